# libcurl in the forms an executable links:
#   as_http_shared  Debian's shared libcurl.
#   as_http_static  the libcurl that scripts/static-deps builds from Debian's source
#                   package (AS_STATIC_DEPS names the directory it printed), with
#                   c-ares as its resolver; defined only when AS_STATIC_DEPS is set.
#                   OpenSSL, c-ares and zlib are named as plain -l names: a -static
#                   link takes Debian's static archives of them, while the test
#                   programs take the shared libraries their test servers use too
#                   (one OpenSSL per process).
# On Windows there is one form: as_http_shared is the static libcurl that
# scripts/windows-deps builds (found through cmake/toolchains/windows-amd64.cmake).
# Included by CMakeLists.txt after as_core is defined.
if(WIN32)
  add_library(as_http_shared INTERFACE)
  target_link_libraries(as_http_shared INTERFACE CURL::libcurl ZLIB::ZLIB)
  return()
endif()

set(AS_STATIC_DEPS "" CACHE PATH "Directory of the static libcurl made by scripts/static-deps")

add_library(as_http_shared INTERFACE)
target_link_libraries(as_http_shared INTERFACE CURL::libcurl)

if(AS_STATIC_DEPS)
  if(NOT EXISTS ${AS_STATIC_DEPS}/lib/libcurl.a)
    message(FATAL_ERROR "AS_STATIC_DEPS: no lib/libcurl.a in ${AS_STATIC_DEPS} (run scripts/static-deps)")
  endif()
  add_library(as_http_static INTERFACE)
  target_link_libraries(as_http_static INTERFACE ${AS_STATIC_DEPS}/lib/libcurl.a
    ssl crypto cares z Threads::Threads ${CMAKE_DL_LIBS})
endif()
