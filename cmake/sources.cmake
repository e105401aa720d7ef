# The sources under src/, listed rather than collected, so that a build compiles
# exactly what was reviewed. The check at the end stops the configuration when a
# source sits in a unit's folder without being listed here (it would never be
# compiled or run).

# The neutral helpers the sandbox shares with the plugin (cmake/common.cmake).
set(AS_COMMON_SOURCES
  sdk/common/base64/base64.cpp
  sdk/common/file_helpers/file_helpers.cpp
  sdk/common/json/json_writer.cpp
  sdk/common/text/text.cpp)

# The host layer and the plugin.
set(CORE_SOURCES
  as/plugin/api/endpoint.cpp
  as/plugin/api/repositories.cpp
  as/plugin/commands/app_lookup.cpp
  as/plugin/commands/attach.cpp
  as/plugin/commands/create.cpp
  as/plugin/commands/create_rules.cpp
  as/plugin/commands/create_schedules.cpp
  as/plugin/commands/detach.cpp
  as/plugin/commands/disable.cpp
  as/plugin/commands/enable.cpp
  as/plugin/commands/formatters.cpp
  as/plugin/commands/history_show.cpp
  as/plugin/commands/json_input.cpp
  as/plugin/commands/show.cpp
  as/plugin/commands/timezones.cpp
  as/plugin/errors/errors.cpp
  as/plugin/i18n/detection/detection.cpp
  as/plugin/i18n/i18n.cpp
  as/plugin/models/models.cpp
  as/plugin/plugin.cpp
  as/plugin/resources/resources.cpp
  sdk/common/cli/cli.cpp
  sdk/common/json/json_fields.cpp
  sdk/common/json/json_reader.cpp
  sdk/common/json/stored_json.cpp
  sdk/common/textfmt/textfmt.cpp
  sdk/common/time/time.cpp
  sdk/common/time/zone_rule.cpp
  sdk/i18n/catalogue.cpp
  sdk/i18n/i18n.cpp
  sdk/plugin/context.cpp
  sdk/plugin/init_context.cpp
  sdk/plugin/metadata.cpp
  sdk/plugin/plugin_config.cpp
  sdk/plugin/session.cpp
  sdk/plugin/start.cpp
  sdk/plugin/token_refresh.cpp
  sdk/resources/resources.cpp
  sdk/skyloom/authentication/authentication.cpp
  sdk/skyloom/authentication/iam/iam.cpp
  sdk/skyloom/authentication/uaa/uaa.cpp
  sdk/skyloom/configuration/config_helpers/config_helpers.cpp
  sdk/skyloom/configuration/core_config/core_config.cpp
  sdk/skyloom/configuration/core_config/records.cpp
  sdk/skyloom/configuration/core_config/token_info.cpp
  sdk/skyloom/configuration/persistor.cpp
  sdk/skyloom/configuration/startup_locale.cpp
  sdk/skyloom/env.cpp
  sdk/skyloom/http/client.cpp
  sdk/skyloom/http/curl_transport.cpp
  sdk/skyloom/http/header.cpp
  sdk/skyloom/http/internal.cpp
  sdk/skyloom/http/message.cpp
  sdk/skyloom/http/proxy.cpp
  sdk/skyloom/http/trace_transport.cpp
  sdk/skyloom/http/trust_store.cpp
  sdk/skyloom/http/url.cpp
  sdk/skyloom/rest/rest.cpp
  sdk/skyloom/terminal/color.cpp
  sdk/skyloom/terminal/console.cpp
  sdk/skyloom/terminal/prompt.cpp
  sdk/skyloom/terminal/table.cpp
  sdk/skyloom/terminal/ui.cpp
  sdk/skyloom/trace/trace.cpp
  sdk/skyloom/version.cpp)

# Their tests, one file beside each unit.
set(TEST_SOURCES
  as/plugin/api/endpoint_test.cpp
  as/plugin/commands/attach_test.cpp
  as/plugin/commands/commands_test.cpp
  as/plugin/commands/create_command_test.cpp
  as/plugin/commands/create_test.cpp
  as/plugin/commands/formatters_test.cpp
  as/plugin/commands/history_show_test.cpp
  as/plugin/commands/show_test.cpp
  as/plugin/commands/terminal_text_test.cpp
  as/plugin/errors/errors_test.cpp
  as/plugin/i18n/detection/detection_test.cpp
  as/plugin/i18n/i18n_test.cpp
  as/plugin/models/models_test.cpp
  sdk/common/base64/base64_test.cpp
  sdk/common/cli/cli_test.cpp
  sdk/common/file_helpers/file_helpers_test.cpp
  sdk/common/json/json_writer_test.cpp
  sdk/common/system/system_test.cpp
  sdk/common/text/text_test.cpp
  sdk/common/textfmt/textfmt_test.cpp
  sdk/common/time/time_test.cpp
  sdk/common/time/zone_rule_test.cpp
  sdk/i18n/catalogue_files_test.cpp
  sdk/i18n/catalogue_test.cpp
  sdk/i18n/i18n_test.cpp
  sdk/plugin/context_test.cpp
  sdk/plugin/metadata_test.cpp
  sdk/plugin/plugin_config_test.cpp
  sdk/plugin/session_test.cpp
  sdk/resources/resources_test.cpp
  sdk/skyloom/authentication/answers_test.cpp
  sdk/skyloom/authentication/authentication_test.cpp
  sdk/skyloom/authentication/iam/iam_test.cpp
  sdk/skyloom/authentication/uaa/uaa_test.cpp
  sdk/skyloom/configuration/config_helpers/config_helpers_test.cpp
  sdk/skyloom/configuration/core_config/core_config_test.cpp
  sdk/skyloom/configuration/core_config/records_test.cpp
  sdk/skyloom/configuration/core_config/token_info_test.cpp
  sdk/skyloom/configuration/startup_locale_test.cpp
  sdk/skyloom/http/http_test.cpp
  sdk/skyloom/terminal/console_test.cpp
  sdk/skyloom/terminal/output_test.cpp
  sdk/skyloom/terminal/prompt_test.cpp
  sdk/skyloom/terminal/table_test.cpp
  sdk/skyloom/trace/trace_test.cpp)

# Tests that cross a socket to the loopback test servers (cpp-httplib over OpenSSL),
# built wherever those servers are.
set(LOOPBACK_TEST_SOURCES
  as/plugin/api/refresh_test.cpp
  as/plugin/api/repositories_test.cpp
  as/plugin/connections_test.cpp
  as/plugin/plugin_test.cpp
  sdk/skyloom/http/answer_size_test.cpp
  sdk/skyloom/http/connection_cache_test.cpp
  sdk/skyloom/http/curl_transport_test.cpp
  sdk/skyloom/http/redirect_test.cpp
  sdk/skyloom/http/trace_transport_test.cpp
  sdk/skyloom/http/trust_store_test.cpp
  sdk/skyloom/rest/rest_test.cpp)

# Operating-system concerns: one header per concern, one source per platform
# (name_posix.cpp, name_windows.cpp). Each list goes with the list named before
# "_POSIX"/"_WINDOWS" on its own platform only.
set(AS_COMMON_SOURCES_POSIX
  sdk/common/file_helpers/file_helpers_posix.cpp)
set(AS_COMMON_SOURCES_WINDOWS
  sdk/common/file_helpers/file_helpers_windows.cpp
  sdk/common/system/utf16_windows.cpp)
set(CORE_SOURCES_POSIX
  sdk/common/system/system_posix.cpp
  sdk/common/time/local_time_posix.cpp
  sdk/skyloom/http/trust_store_posix.cpp
  sdk/skyloom/terminal/console_posix.cpp)
set(CORE_SOURCES_WINDOWS
  sdk/common/system/system_windows.cpp
  sdk/common/time/local_time_windows.cpp
  sdk/skyloom/http/trust_store_windows.cpp
  sdk/skyloom/terminal/console_windows.cpp)
# Tests of one platform's implementation (or that are of one platform by nature).
set(TEST_SOURCES_POSIX
  as/plugin/commands/create_posix_test.cpp
  sdk/common/file_helpers/file_helpers_posix_test.cpp
  sdk/common/time/zone_rule_posix_test.cpp
  sdk/skyloom/terminal/prompt_posix_test.cpp)
set(TEST_SOURCES_WINDOWS
  sdk/common/file_helpers/file_helpers_windows_test.cpp
  sdk/skyloom/terminal/console_windows_test.cpp)

if(NOT WIN32)
  list(APPEND TEST_SOURCES ${LOOPBACK_TEST_SOURCES})
endif()
set(_as_lists AS_COMMON_SOURCES CORE_SOURCES TEST_SOURCES)
set(_as_all_lists)
foreach(_list ${_as_lists})
  list(APPEND _as_all_lists ${_list} ${_list}_POSIX ${_list}_WINDOWS)
endforeach()
foreach(_list ${_as_all_lists})
  list(TRANSFORM ${_list} PREPEND ${SRC}/)
endforeach()
list(TRANSFORM LOOPBACK_TEST_SOURCES PREPEND ${SRC}/)
set(_as_listed ${LOOPBACK_TEST_SOURCES})
foreach(_list ${_as_all_lists})
  list(APPEND _as_listed ${${_list}})
endforeach()
foreach(_list ${_as_lists})
  if(WIN32)
    list(APPEND ${_list} ${${_list}_WINDOWS})
  else()
    list(APPEND ${_list} ${${_list}_POSIX})
  endif()
endforeach()

# The test support every test program links: its system calls, one source per system.
if(WIN32)
  set(TEST_SUPPORT_SOURCES ${SRC}/testing/helpers.cpp ${SRC}/testing/helpers_windows.cpp)
else()
  set(TEST_SUPPORT_SOURCES ${SRC}/testing/helpers.cpp ${SRC}/testing/helpers_posix.cpp)
endif()

file(GLOB_RECURSE _as_present RELATIVE ${SRC} ${SRC}/sdk/*.cpp ${SRC}/as/*.cpp)
foreach(f ${_as_present})
  if(NOT ${SRC}/${f} IN_LIST _as_listed)
    message(FATAL_ERROR "src/${f} is in no source list: add it to cmake/sources.cmake")
  endif()
endforeach()
