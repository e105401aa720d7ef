# as_common: the neutral helpers of sdk/common that know nothing of the plugin's
# documents or services (Base64 encoding, atomic file saves, the JSON writer, text
# helpers). as_core links it, and so does the sandbox, which must share these and
# nothing else with the plugin: a document read or written by the plugin's own code
# on both sides would hide the plugin's mistakes from the end-to-end tests.
# Its sources are listed in cmake/sources.cmake.

add_library(as_common STATIC ${AS_COMMON_SOURCES})
target_include_directories(as_common PUBLIC ${SRC})
target_link_libraries(as_common PUBLIC nlohmann_json::nlohmann_json ${UTF8PROC_STATIC})
