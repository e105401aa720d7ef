# Precompiled headers for the targets with many files that parse the same large
# library headers: the unit tests (the test framework, fmt, cpp-httplib; the tests
# that use the JSON library include it) and the sandbox (also the JSON library). Making the precompiled header costs about as much as one
# heavy file and saves one to two seconds on each, so the end-to-end tests (two
# files) and the sandbox tests (six) would not win it back and parse as they are.
# Off by default: with the unity batches they do not pay (cmake/options.cmake).
# Included after the targets are defined.
if(NOT AS_PCH)
  return()
endif()

set(_as_pch_std
  <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

if(TARGET unit_test_objects)
  # The Windows tests have no loopback servers, so no cpp-httplib.
  set(_as_pch_httplib <httplib.h>)
  if(WIN32)
    set(_as_pch_httplib)
  endif()
  target_precompile_headers(unit_test_objects PRIVATE ${_as_pch_std}
    <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h> <fmt/printf.h> ${_as_pch_httplib})
endif()
if(TARGET sandbox_core)
  target_precompile_headers(sandbox_core PRIVATE ${_as_pch_std}
    <nlohmann/json.hpp> <fmt/format.h> <httplib.h>)
endif()
