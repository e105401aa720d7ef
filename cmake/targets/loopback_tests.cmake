# Tests that cross a real socket run cpp-httplib servers (HTTP and HTTPS) on
# loopback. Debian ships it as a compiled library; its pkg-config flags carry the
# feature switches (OpenSSL, zlib, brotli) the library was built with, which every
# test file must see alike. The test certificates are made with libcrypto directly.
# Included after unit_test_objects is defined.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(unit_test_objects PUBLIC PkgConfig::CPP_HTTPLIB ssl crypto)
