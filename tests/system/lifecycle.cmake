# Two component libraries that the life-cycle tests load and unload by name.
foreach(letter A B)
  vek_add_test_module(TstLife${letter}
    SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/TstLifeModule.cpp
    FOR system_lifecycle_modules_test system_lifecycle_threads_test)
  target_compile_definitions(TstLife${letter} PRIVATE TST_LIFE_LETTER="${letter}")
endforeach()

# The development-phase module whose presence QALSysDevelopmentStage probes.
vek_add_test_module(RT0DevPhase SOURCES ${CMAKE_CURRENT_TEST_DIR}/modules/RT0DevPhase.cpp
  FOR system_envlookup_test)
