# Build options. Included first: the compiler flags and every target file read them.
option(AS_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(AS_TESTS "Build the tests" ON)
option(AS_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(AS_WERROR "Treat compiler warnings as errors" OFF)
# Measured with bench/build (normal tree, 8 cores): with the unity batches the
# precompiled headers cost more than they save (254 s of compile time against 224 s:
# making them is a heavy unit each, and a batch parses its headers once anyway), so
# they are off. Without the batches they pay (599 s against 697 s), but the build
# takes close to three times as long either way.
option(AS_PCH "Precompile the heavy library headers of the test targets" OFF)
option(AS_UNITY "Compile the large targets a batch of sources at a time" ON)
# Sources per unity batch (cmake/unity.cmake). Under the sanitizers a batch of 32 test
# files takes two and a half minutes by itself and sets the tree's wall time, so the
# sanitizer and fuzz trees keep batches of 8 (the sanitizer tree on 8 cores: 126 s
# wall and 755 s compile time with 8, 159 s and 602 s with 32).
if(AS_SANITIZE OR AS_FUZZ)
  set(AS_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
else()
  set(AS_UNITY_BATCH 32 CACHE STRING "Sources per unity batch")
endif()
# Debug information in RelWithDebInfo trees: "lines" (-g1: functions and line tables,
# all a backtrace, a failure location or a sanitizer stack needs) or "full" (-g: also
# types and variables, for a debugger). "full" makes the normal tree's compile time
# about an eighth longer (253 s against 224 s on 8 cores); scripts/release uses it for
# the debug files it ships.
set(AS_DEBUG_INFO "lines" CACHE STRING "Debug information of RelWithDebInfo trees: lines or full")
set_property(CACHE AS_DEBUG_INFO PROPERTY STRINGS lines full)
if(NOT AS_DEBUG_INFO MATCHES "^(lines|full)$")
  message(FATAL_ERROR "AS_DEBUG_INFO is lines or full, not '${AS_DEBUG_INFO}'")
endif()

# Default secret of the host layer's IAM client. NUVRACLOUD_IAM_CLIENT_SECRET or
# SKYLOOM_IAM_CLIENT_SECRET override it at run time.
# It reaches iam.cpp through a generated header rather than a definition on that one
# source, which would keep the source out of its unity batch.
set(AS_IAM_CLIENT_SECRET "sk" CACHE STRING "Default secret of the host layer's IAM client")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/iam_client_secret.h
  CONTENT "#pragma once\n#define AS_IAM_CLIENT_SECRET \"@AS_IAM_CLIENT_SECRET@\"\n" @ONLY)
