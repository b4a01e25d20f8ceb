# The slim-lock fallback: each case hides one slim entry point of the built-in
# "kernel32.dll" in its own process before any lock looks the entry points up.
vek_add_env_target(threads_srw_fallback SOURCES ${CMAKE_CURRENT_TEST_DIR}/srw_fallback_env.cpp)
foreach(symbol InitializeSRWLock AcquireSRWLockExclusive ReleaseSRWLockExclusive
               TryAcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockShared
               TryAcquireSRWLockShared SleepConditionVariableSRW)
  vek_add_env_case(threads_srw_fallback Hidden/SRWFallback.LocksTakeTheirOtherForm/${symbol}
    ENV "VEK_TEST_HIDDEN_SYMBOL=${symbol}")
endforeach()
vek_add_env_case(threads_srw_fallback SRWFallback.HidingAnotherSymbolChangesNothing
  ENV "VEK_TEST_HIDDEN_SYMBOL=WakeAllConditionVariable")
