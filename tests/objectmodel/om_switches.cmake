# The object model's switches are read once per process: one CTest entry per case,
# each with its own environment.
vek_add_env_target(objectmodel_switches SOURCES ${CMAKE_CURRENT_TEST_DIR}/om_env_cases.cpp)
vek_add_env_case(objectmodel_switches OmDebugTraces.Level1PrintsInitLinesAndReport ENV "OmDebugTraces=1")
vek_add_env_case(objectmodel_switches OmDebugTraces.Level3PrintsTheReport ENV "OmDebugTraces=3")
vek_add_env_case(objectmodel_switches OmDebugTraces.Level4PrintsOnlyInitLines ENV "OmDebugTraces=4")
vek_add_env_case(objectmodel_switches OmDebugTraces.Dic1TracesEveryRegistration ENV "OmDebugTraces=dic1")
foreach(pair IN ITEMS "5=5" "12=12" "dic2=dic2" "empty=")
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 label)
  string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
  add_test(NAME OmDebugTraces.OtherValuesPrintNothing/${label}
           COMMAND objectmodel_switches --gtest_filter=OmDebugTraces.OtherValuesPrintNothing)
  set_tests_properties(OmDebugTraces.OtherValuesPrintNothing/${label} PROPERTIES
    ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};OmDebugTraces=${value}")
endforeach()
vek_add_env_case(objectmodel_switches TraceExtensionsType.ReportsFormsThatDoNotMatchTheKind
  ENV "TraceExtensionsType=1")
vek_add_env_case(objectmodel_switches TraceExtensionsType.UnsetPrintsNothing ENV "VEK_TEST_UNSET=1")
vek_add_env_case(objectmodel_switches DisableTiechain.ChainedTieMadeDuringACreationIsPlain ENV "Disable_Tiechain=")
vek_add_env_case(objectmodel_switches MlkTrackerDeactivateNew.PoolsAllocateEveryNodeSeparately
  ENV "MlkTrackerDeactivateNew=1")
vek_add_env_case(objectmodel_switches MlkTrackerDeactivateNew.UnsetUsesSlabs ENV "VEK_TEST_UNSET=1")
vek_add_env_case(objectmodel_switches ReplayPurify.DictionaryAllocatesRecordsAndNodesOneByOne ENV "ReplayPurify=1")
vek_add_env_case(objectmodel_switches ReplayPurify.EachFailedAllocationHasItsMessage ENV "ReplayPurify=1")
vek_add_env_case(objectmodel_switches ReplayPurify.DelegationNamesThatCannotBeInterned
  ENV "ReplayPurify=1" "MlkTrackerDeactivateNew=1")

# The component-list tests again with every node allocated on its own, so that the
# sanitizers see each node's lifetime.
vek_add_env_target(objectmodel_baseunknown_purify SOURCES ${CMAKE_CURRENT_TEST_DIR}/baseunknown_test.cpp)
target_compile_definitions(objectmodel_baseunknown_purify PRIVATE VEK_TEST_REQUIRES_REPLAY_PURIFY)
foreach(test IN ITEMS
    ReleaseByKindOfExtension ListedExtensionDeletedByTheTeardownItCauses
    TeardownByLastReleaseHandlesEveryNodeKind TeardownByDeleteMatchesTheLastRelease
    DeletingALinkedExtensionGivesBackItsReferences FailedNodeAllocationLeavesTheListUnchanged
    RemoveComponentNodeRules DelegationBothWays StateChangesReachEveryExtension
    StateChangeReachesEachExtensionOnceWhateverTheCallbacksQuery StateChangeWalkHoldsItsImplementation
    AddGuidFromBUPurgesIdleEntries WeakReferenceOutlivesItsComponent WeakReferenceReleasedFirstLeavesTheList)
  add_test(NAME VEKBaseUnknown.${test}/ReplayPurify
           COMMAND objectmodel_baseunknown_purify --gtest_filter=VEKBaseUnknown.${test})
  set_tests_properties(VEKBaseUnknown.${test}/ReplayPurify PROPERTIES
    ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR};ReplayPurify=1")
endforeach()
