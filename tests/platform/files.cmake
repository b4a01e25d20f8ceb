# The drive and UNC settings of the files module are read once per process: one process
# per case, with directories below the test binary directory that the cases fill.
set(VEK_FILES_ENV_DIR ${CMAKE_CURRENT_BINARY_DIR}/files_env)
vek_add_env_target(platform_files_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/files_env.cpp)
foreach(test DrivesMapToTheirDirectories UncPathsLieBelowTheRoot HostPathsFindTheirDrive)
  set(dir ${VEK_FILES_ENV_DIR}/${test})
  vek_add_env_case(platform_files_env PlatformFilesSettings.${test}
    ENV "VEK_FILES_ENV_DIR=${dir}" "VEKTARNEL_UNC_ROOT=${dir}/unc/")
  # Its entries are separated by ";", which a list would split: added on its own.
  set_property(TEST PlatformFilesSettings.${test} APPEND PROPERTY ENVIRONMENT
    "VEKTARNEL_DRIVES=D=${dir}/d\\;e=${dir}/e/\\;C=/elsewhere\\;X=relative\\;Q")
endforeach()
