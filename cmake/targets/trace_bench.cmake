# bench/trace: masking and dump times on large bodies. Built on demand only.
add_executable(trace_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/trace_bench.cpp)
target_link_libraries(trace_bench PRIVATE as_core as_http_shared)
