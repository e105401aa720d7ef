# Install layout: `cmake --install` and scripts/release (which makes the Debian
# package and the archive from it) put the same files in the same places.
#   bin/auto-scaling                    the plugin
#   share/man/man1/auto-scaling.1.gz    its manual page
#   share/doc/auto-scaling/             README.md, LICENSE
# The component "sandbox" (not installed by default) adds bin/as-sandbox, which the
# archive carries so that policies can be tried offline.
include(GNUInstallDirs)

set(AS_MANPAGE_GZ ${CMAKE_BINARY_DIR}/auto-scaling.1.gz)
# -n: no name or time stamp in the gzip header, so that the page is the same bytes
# in every build.
add_custom_command(OUTPUT ${AS_MANPAGE_GZ}
  COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/man/auto-scaling.1' > '${AS_MANPAGE_GZ}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/man/auto-scaling.1
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${AS_MANPAGE_GZ})

install(TARGETS auto-scaling RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${AS_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/auto-scaling)
# Included after sandbox.cmake (which Windows builds leave out: the stand-in's TLS
# needs OpenSSL).
if(TARGET as-sandbox)
  install(TARGETS as-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sandbox EXCLUDE_FROM_ALL)
endif()
