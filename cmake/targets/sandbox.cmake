# as-sandbox: a loopback stand-in for the three remote services the plugin talks to
# (Cloud Foundry application query, auto-scaling service, UAA token endpoint), and
# the login helper that writes the host's configuration files for it.
#
# It reads and writes the services' documents with its own code, and shares with the
# plugin only the neutral helpers of as_common (cmake/common.cmake); no plugin header
# is included. The server links the shared libssl/libcrypto pair that cpp-httplib is
# built against.
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(SANDBOX_DIR ${CMAKE_SOURCE_DIR}/sandbox)
file(GLOB SANDBOX_SOURCES CONFIGURE_DEPENDS ${SANDBOX_DIR}/*.cpp)
list(FILTER SANDBOX_SOURCES EXCLUDE REGEX "(_test|/main)\\.cpp$")

# Held at configuration: a plugin header in a sandbox file stops it.
file(GLOB _sandbox_files ${SANDBOX_DIR}/*.cpp ${SANDBOX_DIR}/*.h)
foreach(f ${_sandbox_files})
  file(STRINGS ${f} _plugin_includes REGEX "^#include [\"<]as/")
  if(_plugin_includes)
    message(FATAL_ERROR "${f} includes a plugin header (${_plugin_includes}): the sandbox keeps its own reading "
                        "of the documents and shares only as_common with the plugin")
  endif()
endforeach()

add_library(sandbox_core STATIC ${SANDBOX_SOURCES})
target_include_directories(sandbox_core PUBLIC ${SANDBOX_DIR})
target_compile_definitions(sandbox_core PUBLIC FMT_HEADER_ONLY=1)
target_link_libraries(sandbox_core PUBLIC as_common PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto
  nlohmann_json::nlohmann_json ${RE2_STATIC} Threads::Threads)

add_executable(as-sandbox ${SANDBOX_DIR}/main.cpp)
target_link_libraries(as-sandbox PRIVATE sandbox_core)

if(AS_TESTS AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB SANDBOX_TEST_SOURCES CONFIGURE_DEPENDS ${SANDBOX_DIR}/*_test.cpp)
  add_executable(sandbox_tests ${SANDBOX_TEST_SOURCES} ${TEST_SUPPORT_SOURCES})
  target_link_libraries(sandbox_tests PRIVATE sandbox_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(sandbox_tests PRIVATE AS_SANDBOX_BINARY="$<TARGET_FILE:as-sandbox>")
  add_dependencies(sandbox_tests as-sandbox)
  gtest_discover_tests(sandbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endif()
