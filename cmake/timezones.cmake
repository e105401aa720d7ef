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
