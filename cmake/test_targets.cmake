# The test programs are compiled for a quick build rather than a fast run: -O1 and
# line tables only (enough for failure locations and sanitizer stacks) take about
# half the compile time of -O2 -g, and the tests run in seconds either way. The
# plugin and the sandbox keep the build type's flags. Included after the targets.
foreach(t unit_test_objects sandbox_tests e2e_tests)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -O1 -g1)
  endif()
endforeach()
