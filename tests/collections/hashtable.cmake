# The table's diagnostics on the thread-debug channel, which reads its environment once.
vek_add_env_target(collections_hashtable_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/hashtable_env.cpp)
foreach(test CollisionLineNamesSlotPredecessorAndKey LookUpsShowPassedEntriesByLength
             DestroyingALongChainNamesItsHead)
  vek_add_env_case(collections_hashtable_env QALSysHashTableDiagnostics.${test}
    ENV "VEKThrDebug=STDOUT")
endforeach()
