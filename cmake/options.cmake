# Build options. Included first: the compiler flags and every target file read them.
option(AS_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(AS_TESTS "Build the tests" ON)
option(AS_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(AS_WERROR "Treat compiler warnings as errors" OFF)
option(AS_PCH "Precompile the heavy library headers of the test targets" ON)
option(AS_UNITY "Compile the large targets a batch of sources at a time" ON)

# Default secret of the host layer's IAM client. NUVRACLOUD_IAM_CLIENT_SECRET or
# SKYLOOM_IAM_CLIENT_SECRET override it at run time.
set(AS_IAM_CLIENT_SECRET "sk" CACHE STRING "Default secret of the host layer's IAM client")
set_property(SOURCE ${SRC}/sdk/skyloom/authentication/iam/iam.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "AS_IAM_CLIENT_SECRET=\"${AS_IAM_CLIENT_SECRET}\"")
