# The time zones of policy-create: resources/timezones.txt becomes, at build time, a
# generated source holding the table behind as::commands::Timezones(). Included
# after catalogues.cmake, whose GENERATED_SOURCES list it extends.
set(TIMEZONES_LIST ${CMAKE_SOURCE_DIR}/resources/timezones.txt)
set(TIMEZONES_SOURCE ${CMAKE_BINARY_DIR}/generated/timezones/timezones_table.cpp)
add_custom_command(
  OUTPUT ${TIMEZONES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TIMEZONES_LIST} -DOUTPUT=${TIMEZONES_SOURCE}
          -P ${CMAKE_CURRENT_LIST_DIR}/tools/embed_timezones.cmake
  DEPENDS ${TIMEZONES_LIST} ${CMAKE_CURRENT_LIST_DIR}/tools/embed_timezones.cmake
  COMMENT "Embedding the time-zone list"
  VERBATIM)
list(APPEND GENERATED_SOURCES ${TIMEZONES_SOURCE})

# The rules of the zone database's zones (resources/zone_rules.txt, made by
# scripts/zone-rules), behind timeutil::RuleOfZone(): where the C library keeps no
# zone database (Windows), TZ=Europe/Berlin is read through them.
set(ZONE_RULES_LIST ${CMAKE_SOURCE_DIR}/resources/zone_rules.txt)
set(ZONE_RULES_SOURCE ${CMAKE_BINARY_DIR}/generated/timezones/zone_rules_table.cpp)
add_custom_command(
  OUTPUT ${ZONE_RULES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${ZONE_RULES_LIST} -DOUTPUT=${ZONE_RULES_SOURCE}
          -P ${CMAKE_CURRENT_LIST_DIR}/tools/embed_zone_rules.cmake
  DEPENDS ${ZONE_RULES_LIST} ${CMAKE_CURRENT_LIST_DIR}/tools/embed_zone_rules.cmake
  COMMENT "Embedding the zone rules"
  VERBATIM)
list(APPEND GENERATED_SOURCES ${ZONE_RULES_SOURCE})
