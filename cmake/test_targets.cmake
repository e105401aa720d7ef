# The test programs are compiled for a quick build rather than a fast run: -Og and
# line tables only (enough for failure locations) take less than half the compile
# time of -O2 -g and a third less than -O1, and the tests run in seconds either way. The sanitizer tree keeps its
# -O1 for them, as the sanitizers recommend; it also keeps the warnings that only
# -O1's analyses find. The plugin and the sandbox keep the build type's flags.
# Included after the targets.
foreach(t unit_test_objects sandbox_tests e2e_tests)
  if(TARGET ${t})
    if(AS_SANITIZE)
      target_compile_options(${t} PRIVATE -O1 -g1)
    else()
      target_compile_options(${t} PRIVATE -Og -g1)
    endif()
  endif()
endforeach()
