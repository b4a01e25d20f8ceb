# Helper programs of the load-time, host and command-line tests: each test starts them as
# processes of their own, with an environment and arguments of its choice.
add_executable(system_loadorder_host ${CMAKE_CURRENT_TEST_DIR}/hosts/loadorder_host.cpp)
target_include_directories(system_loadorder_host PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(system_loadorder_host PRIVATE VEKTarnel)
target_compile_definitions(system_loadorder_test PRIVATE
  VEK_LOADORDER_HOST="$<TARGET_FILE:system_loadorder_host>")
add_dependencies(system_loadorder_test system_loadorder_host)

add_executable(system_cmdline_child ${CMAKE_CURRENT_TEST_DIR}/hosts/cmdline_child.cpp)
target_link_libraries(system_cmdline_child PRIVATE VEKTarnel)
target_compile_definitions(system_cmdline_test PRIVATE
  VEK_CMDLINE_CHILD="$<TARGET_FILE:system_cmdline_child>")
add_dependencies(system_cmdline_test system_cmdline_child)

# The option table and the argument split in a process whose code page is 1252.
vek_add_env_target(system_cmdline_cp1252 SOURCES ${CMAKE_CURRENT_TEST_DIR}/cmdline_cp1252.cpp)
target_compile_definitions(system_cmdline_cp1252 PRIVATE
  VEK_CMDLINE_CHILD="$<TARGET_FILE:system_cmdline_child>")
add_dependencies(system_cmdline_cp1252 system_cmdline_child)
foreach(case ValuesAreKeptAsUTF8 ArgumentsComeInTheCodePage)
  vek_add_env_case(system_cmdline_cp1252 QALSysTSArgCodePage1252.${case}
    ENV "LC_ALL=en_US.1252" "LANG=en_US.1252")
endforeach()
