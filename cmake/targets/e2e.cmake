# e2e_tests: the built plugin executable run as the host runs it, against the built
# sandbox and other servers started by the tests themselves (a TLS sandbox, a real
# proxy, ports where nothing listens). It links no plugin code: what it checks is
# what a user sees. Included after sandbox.cmake, whose targets it needs.
# With a static executable in the tree, every test runs once more against it
# (named static.*). In a cross-compiled tree they are not built: scripts/test runs
# this tree's e2e_tests against the other architecture's executable under qemu.
if(NOT AS_TESTS OR CMAKE_CROSSCOMPILING)
  return()
endif()
file(GLOB E2E_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/e2e/*_test.cpp)
add_executable(e2e_tests ${E2E_TEST_SOURCES} ${TEST_SUPPORT_SOURCES})
target_include_directories(e2e_tests PRIVATE ${SRC} ${CMAKE_SOURCE_DIR}/sandbox)
target_link_libraries(e2e_tests PRIVATE sandbox_core GTest::gmock GTest::gtest GTest::gtest_main)
target_compile_definitions(e2e_tests PRIVATE
  AS_BINARY="$<TARGET_FILE:auto-scaling>" AS_SANDBOX_BINARY="$<TARGET_FILE:as-sandbox>"
  AS_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(e2e_tests auto-scaling as-sandbox)
gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
if(TARGET auto-scaling-static)
  add_dependencies(e2e_tests auto-scaling-static)
  gtest_discover_tests(e2e_tests TEST_PREFIX "static." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
    ENVIRONMENT "AS_TEST_BINARY=$<TARGET_FILE:auto-scaling-static>")
endif()
