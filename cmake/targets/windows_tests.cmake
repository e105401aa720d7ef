# The Windows test executable: the unit and command tests, run as a Windows program
# under Wine (the toolchain's emulator). The tests that cross a socket to the test
# servers are left out: those servers speak TLS through OpenSSL, which has no build
# for Windows here; under Windows the end-to-end tests cross the same sockets
# against the Linux stand-in. Tests listed in cmake/windows_skipped_tests.txt are
# POSIX by nature and do not run. Included after unit_test_objects is defined.
add_executable(unit_tests)
target_link_libraries(unit_tests PRIVATE unit_test_objects as_http_shared)

# Discovery and the runs go through Wine; one persistent wineserver keeps each start
# at a fraction of a second (scripts/test starts it).
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 300 PROPERTIES TIMEOUT 300)
list(APPEND AS_UNIT_TEST_TARGETS unit_tests)

# The skipped tests are marked disabled once discovery has named them, so that
# ctest reports each as not run instead of passing it silently.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/windows_skipped_tests.txt _as_skip_lines REGEX "^[A-Za-z]")
set(_as_skip_script "# Made by cmake/targets/windows_tests.cmake from cmake/windows_skipped_tests.txt\n")
foreach(line ${_as_skip_lines})
  string(REGEX MATCH "^[^ \t]+" name "${line}")
  string(APPEND _as_skip_script "set_tests_properties(${name} PROPERTIES DISABLED TRUE)\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/windows_skipped_tests.cmake "${_as_skip_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/windows_skipped_tests.cmake)
