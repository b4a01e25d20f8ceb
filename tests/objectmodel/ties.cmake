# The Tie switches, read once per process: one CTest entry per case with its environment.
vek_add_env_target(objectmodel_ties_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/ties_env.cpp)
vek_add_env_case(objectmodel_ties_env ChainTieCodeExt.TiesOverCodeExtensionsStayChained
  ENV "ChainTieCodeExt=1")
foreach(test TieMetaClassMadeDuringACreationIsPlain ChainedTieMetaClassIsNotRecorded
             DataExtensionStillRecordedOnce)
  vek_add_env_case(objectmodel_ties_env DisableTiechain.${test} ENV "Disable_Tiechain=1")
endforeach()

# The teardown tests again with every component-list node allocated on its own, so that the
# sanitizers see each node's lifetime.
vek_add_env_target(objectmodel_tie_purify SOURCES ${CMAKE_CURRENT_TEST_DIR}/tie_test.cpp)
target_compile_definitions(objectmodel_tie_purify PRIVATE VEK_TEST_REQUIRES_REPLAY_PURIFY)
foreach(test IN ITEMS
    Tie.ChainedTieReleasedByTheTeardown Tie.ChainedTieDeletedByTheTeardown
    Tie.ChainedTieOverADataExtension Tie.DataExtensionMadeOncePerImplementation
    Tie.IdentityRulesHoldOverImplementationsExtensionsAndTies Tie_Destruct.Rules
    ToCreateBOA.DataAndListedExtensionsMadeOncePerImplementation)
  add_test(NAME ${test}/ReplayPurify COMMAND objectmodel_tie_purify --gtest_filter=${test})
  set_tests_properties(${test}/ReplayPurify PROPERTIES
    ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};ReplayPurify=1")
endforeach()
