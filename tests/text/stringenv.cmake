# String representation and pool cases that read the environment once per process.
vek_add_env_target(text_stringenv SOURCES ${CMAKE_CURRENT_TEST_DIR}/stringenv_cases.cpp)

vek_add_env_case(text_stringenv StringDevStage.ExactFalseSwitchesItOff
  ENV "VEKDevelopmentStage=FALSE")
vek_add_env_case(text_stringenv StringDevStage.StringInitOverwritesIt
  ENV "VEKDevelopmentStage=FALSE")
vek_add_env_case(text_stringenv StringDevStage.UnsetLeavesItOn)
set_property(TEST StringDevStage.UnsetLeavesItOn APPEND PROPERTY
  ENVIRONMENT_MODIFICATION "VEKDevelopmentStage=unset:")

# The same test under several values; each CTest entry gets its own name.
foreach(value IN ITEMS "false" "FALSE " "" "FALSE1" " FALSE")
  string(MAKE_C_IDENTIFIER "${value}" id)
  set(name StringDevStage.AnythingElseLeavesItOn.value_${id})
  add_test(NAME ${name} COMMAND text_stringenv --gtest_filter=StringDevStage.AnythingElseLeavesItOn)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};VEKDevelopmentStage=${value}")
endforeach()

vek_add_env_case(text_stringenv StringInit.ReplayPurifyStoresTheStageAndLeavesPoolingOff
  ENV "ReplayPurify=1")
vek_add_env_case(text_stringenv StringInit.WithoutReplayPurifyPoolingGoesOn)
set_property(TEST StringInit.WithoutReplayPurifyPoolingGoesOn APPEND PROPERTY
  ENVIRONMENT_MODIFICATION "ReplayPurify=unset:")
