# Message catalogues: each set's JSON files are gzip-compressed at build time into one
# generated source that carries them inside the executable as an asset table.
#
# Sources: resources/i18n/plugin/<locale>.all.json and resources/i18n/sdk/<locale>.all.json.
# Every file present is embedded; the catalogue tests check that each set is complete.

add_executable(embed_assets ${CMAKE_CURRENT_LIST_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE ZLIB::ZLIB)
# The tool runs during the build; it needs no sanitizer even in a sanitizer build.
target_compile_options(embed_assets PRIVATE -fno-sanitize=all)
target_link_options(embed_assets PRIVATE -fno-sanitize=all)

set(CATALOGUE_DIR ${CMAKE_SOURCE_DIR}/resources/i18n)
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# embed_catalogue_set(<set dir> <asset prefix> <output> <namespace> <function>)
function(embed_catalogue_set set_dir prefix output ns fn)
  file(GLOB files CONFIGURE_DEPENDS ${CATALOGUE_DIR}/${set_dir}/*.all.json)
  list(SORT files)
  set(args)
  foreach(f ${files})
    get_filename_component(base ${f} NAME)
    list(APPEND args "${prefix}${base}=${f}")
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND embed_assets ${output} ${ns} ${fn} ${args}
    DEPENDS embed_assets ${files}
    COMMENT "Embedding ${set_dir} message catalogues"
    VERBATIM)
endfunction()

file(MAKE_DIRECTORY ${GENERATED_DIR}/catalogues)
embed_catalogue_set(plugin "as/plugin/i18n/resources/"
  ${GENERATED_DIR}/catalogues/plugin_assets.cpp as::resources embeddedAssets)
embed_catalogue_set(sdk "i18n/resources/"
  ${GENERATED_DIR}/catalogues/sdk_assets.cpp resources embeddedAssets)

set(GENERATED_SOURCES
  ${GENERATED_DIR}/catalogues/plugin_assets.cpp
  ${GENERATED_DIR}/catalogues/sdk_assets.cpp)
