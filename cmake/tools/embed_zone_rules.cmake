# Turns resources/zone_rules.txt (a zone, a blank, its rule; "#" comments; sorted)
# into the C++ table behind timeutil::RuleOfZone().
#   cmake -DINPUT=<list> -DOUTPUT=<source> -P embed_zone_rules.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=<list> -DOUTPUT=<source> -P embed_zone_rules.cmake")
endif()
file(STRINGS ${INPUT} lines ENCODING UTF-8)
set(rows "")
set(previous "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  # Names and rules are plain ASCII without quotes or backslashes.
  if(NOT line MATCHES "^([A-Za-z0-9_+/-]+) ([A-Za-z0-9<>+,./:-]+)$")
    message(FATAL_ERROR "${INPUT}: not a zone and its rule: '${line}'")
  endif()
  set(zone "${CMAKE_MATCH_1}")
  set(rule "${CMAKE_MATCH_2}")
  if(NOT previous STREQUAL "" AND NOT previous STRLESS zone)
    message(FATAL_ERROR "${INPUT}: '${zone}' is out of order (the table is searched by halves)")
  endif()
  set(previous "${zone}")
  string(APPEND rows "    {\"${zone}\", \"${rule}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Generated from resources/zone_rules.txt by cmake/tools/embed_zone_rules.cmake.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include \"sdk/common/time/zone_rule.h\"

namespace timeutil {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, ${count}> kRules{{
${rows}}};
}  // namespace

std::optional<std::string_view> RuleOfZone(std::string_view zone) {
    auto it = std::lower_bound(kRules.begin(), kRules.end(), zone,
                               [](const auto& row, std::string_view z) { return row.first < z; });
    if (it == kRules.end() || it->first != zone) return std::nullopt;
    return it->second;
}

}  // namespace timeutil
")
