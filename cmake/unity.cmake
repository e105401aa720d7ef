# Unity builds: the sources of each large target are compiled a batch at a time,
# so that the heavy library headers (the JSON library, fmt, the test framework,
# cpp-httplib) are parsed and their templates instantiated once a batch rather
# than once a file. The tests spend most of their compile time parsing those headers
# and instantiating their templates, the plugin a third of it, so large batches pay:
# batches of 32 (AS_UNITY_BATCH) take a third less compile time than batches of 8
# (224 s against 334 s for the normal tree on 8 cores), in the same wall time.
# Included after the targets are defined.
if(NOT AS_UNITY)
  return()
endif()
foreach(t as_common as_core unit_test_objects sandbox_core sandbox_tests e2e_tests)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${AS_UNITY_BATCH})
  endif()
endforeach()
# The generated catalogues are large data tables: their own files, as before.
set_source_files_properties(${GENERATED_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
