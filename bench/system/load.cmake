# The load benchmark starts a child program that is not linked to the library, so that
# each measured load happens in a fresh process, and compares with a trivial library.
add_executable(bench_system_load_child ${CMAKE_CURRENT_LIST_DIR}/load_child.cpp)
target_link_libraries(bench_system_load_child PRIVATE ${CMAKE_DL_LIBS})
add_library(VEKBenchTrivial SHARED ${CMAKE_CURRENT_LIST_DIR}/load_trivial.c)
target_compile_definitions(bench_system_load_bench PRIVATE
  VEK_BENCH_LOAD_CHILD="$<TARGET_FILE:bench_system_load_child>"
  VEK_BENCH_TRIVIAL_LIBRARY="$<TARGET_FILE:VEKBenchTrivial>"
  VEK_BENCH_VEKTARNEL_LIBRARY="$<TARGET_FILE:VEKTarnel>")
add_dependencies(bench_system_load_bench bench_system_load_child VEKBenchTrivial)
