# as_common: the neutral helpers of sdk/common that know nothing of the plugin's
# documents or services (Base64 encoding, atomic file saves, the JSON writer, text
# helpers). as_core links it, and so does the sandbox, which must share these and
# nothing else with the plugin: a document read or written by the plugin's own code
# on both sides would hide the plugin's mistakes from the end-to-end tests.
# Included before as_core is defined: its sources leave CORE_SOURCES.
set(AS_COMMON_SOURCES
  ${SRC}/sdk/common/base64/base64.cpp
  ${SRC}/sdk/common/file_helpers/file_helpers.cpp
  ${SRC}/sdk/common/types/json_writer.cpp
  ${SRC}/sdk/common/types/text.cpp)
list(REMOVE_ITEM CORE_SOURCES ${AS_COMMON_SOURCES})

add_library(as_common STATIC ${AS_COMMON_SOURCES})
target_include_directories(as_common PUBLIC ${SRC})
target_link_libraries(as_common PUBLIC nlohmann_json::nlohmann_json ${UTF8PROC_STATIC})
