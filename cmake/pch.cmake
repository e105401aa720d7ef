# Precompiled headers: the test targets and the sandbox spend most of their compile
# time parsing the same large library headers (the test framework, the JSON library,
# fmt, cpp-httplib) again in every file. Each target gets one precompiled copy.
# Included after the targets are defined.
if(NOT AS_PCH)
  return()
endif()

set(_as_pch_std
  <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

if(TARGET unit_tests)
  target_precompile_headers(unit_tests PRIVATE ${_as_pch_std}
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h> <fmt/printf.h> <httplib.h>)
endif()
if(TARGET sandbox_core)
  target_precompile_headers(sandbox_core PRIVATE ${_as_pch_std}
    <nlohmann/json.hpp> <fmt/format.h> <httplib.h>)
endif()
if(TARGET sandbox_tests)
  target_precompile_headers(sandbox_tests PRIVATE ${_as_pch_std}
    <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h> <httplib.h>)
endif()
if(TARGET e2e_tests)
  target_precompile_headers(e2e_tests PRIVATE ${_as_pch_std}
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <fmt/format.h> <httplib.h>)
endif()
