# The tests start loopback HTTP and HTTPS servers (cpp-httplib). Linked once the
# test target exists, at the end of the top-level directory.
if(AS_TESTS)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  function(as_link_loopback_servers)
    if(TARGET unit_tests)
      target_link_libraries(unit_tests PRIVATE PkgConfig::CPP_HTTPLIB)
    endif()
  endfunction()
  cmake_language(DEFER CALL as_link_loopback_servers)
endif()
