# Lists under resources/ that become generated sources at build time, each through
# its own script under cmake/tools/. Included after catalogues.cmake, whose
# GENERATED_SOURCES list it extends.
#   embed_list(<list file> <generated source> <script> <comment>)
function(embed_list list source script comment)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${list} -DOUTPUT=${source} -P ${script}
    DEPENDS ${list} ${script}
    COMMENT "${comment}"
    VERBATIM)
  set(GENERATED_SOURCES ${GENERATED_SOURCES} ${source} PARENT_SCOPE)
endfunction()

# The time zones of policy-create: resources/timezones.txt, the table behind
# as::commands::Timezones().
embed_list(${CMAKE_SOURCE_DIR}/resources/timezones.txt ${CMAKE_BINARY_DIR}/generated/timezones/timezones_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools/embed_timezones.cmake "Embedding the time-zone list")

# The rules of the zone database's zones (resources/zone_rules.txt, made by
# scripts/zone-rules), behind timeutil::RuleOfZone(): where the C library keeps no
# zone database (Windows), TZ=Europe/Berlin is read through them.
embed_list(${CMAKE_SOURCE_DIR}/resources/zone_rules.txt ${CMAKE_BINARY_DIR}/generated/timezones/zone_rules_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tools/embed_zone_rules.cmake "Embedding the zone rules")
