# Paths with variables read once per process: the UNC root (servers found unreachable),
# the operating-system version rules, "VEKDSTSETTING", and the texts computed once. Each
# case has a directory of its own below the test binary directory.
set(VEK_PATH_ENV_DIR ${CMAKE_CURRENT_BINARY_DIR}/path_env)
vek_add_env_target(system_path_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/path_env.cpp)
foreach(test WholeServerNamesAreListed ListedServersFailWithoutALookUp
             OldSystemsShareOneServerKey BadNetNameMarksServersOnSomeSystems
             BadNetNameLeavesServersOnNewSystems PatchedOldSystemKeepsServerKeys)
  set(dir ${VEK_PATH_ENV_DIR}/${test})
  set(extra "")
  if(test STREQUAL "PatchedOldSystemKeepsServerKeys")
    set(extra "VEKSysPatchedWin2000SP2=1")
  endif()
  vek_add_env_case(system_path_env UncServers.${test}
    ENV "VEK_PATH_ENV_DIR=${dir}" "VEKTARNEL_UNC_ROOT=${dir}/unc" ${extra})
endforeach()
vek_add_env_case(system_path_env UncServers.WithoutRootEveryServerIsUnreachable
  ENV "VEK_PATH_ENV_DIR=${VEK_PATH_ENV_DIR}/WithoutRoot")
set(zone "TZ=CET-1CEST,M3.5.0,M10.5.0/3")
vek_add_env_case(system_path_env FileTimes.DaylightSavingSettingAddsItsSeconds
  ENV "VEK_PATH_ENV_DIR=${VEK_PATH_ENV_DIR}/Dst" "VEKDSTSETTING=3600" ${zone})
vek_add_env_case(system_path_env FileTimes.WithoutTheSettingTimesAreUniversal
  ENV "VEK_PATH_ENV_DIR=${VEK_PATH_ENV_DIR}/NoDst" ${zone})
set(dir ${VEK_PATH_ENV_DIR}/Texts)
vek_add_env_case(system_path_env SpecialPlaces.TextsAreComputedOnce
  ENV "VEK_PATH_ENV_DIR=${dir}" "USERPROFILE=C:\\Users\\tester" "TMPDIR=${dir}/tmp"
      "VEKTARNEL_COMMON_DOCUMENTS=${dir}/docs")
# Values with ";" are added on their own, since a list would split them.
set_property(TEST SpecialPlaces.TextsAreComputedOnce APPEND PROPERTY ENVIRONMENT
  "VEKInstallPath=C:\\inst\\one\\\\;D:\\two")
vek_add_env_case(system_path_env SpecialPlaces.ResourceDirectoryNeedsAFirstEntry
  ENV "VEK_PATH_ENV_DIR=${VEK_PATH_ENV_DIR}/Resource")
set_property(TEST SpecialPlaces.ResourceDirectoryNeedsAFirstEntry APPEND PROPERTY ENVIRONMENT
  "VEKInstallPath=\\;C:\\inst")
