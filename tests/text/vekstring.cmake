# VEKString cases that read "VEKDevelopmentStage" and "VEKStringWarningSuppress" once per
# process: each case is a process of its own with the variables set or removed.
vek_add_env_target(text_vekstringenv SOURCES ${CMAKE_CURRENT_TEST_DIR}/vekstring_env_cases.cpp)

# vek_vekstring_env_case(<Suite.Test> <name suffix> <VEKDevelopmentStage|-> <VEKStringWarningSuppress|->)
#   "-" removes the variable from the environment.
function(vek_vekstring_env_case filter suffix stage suppress)
  set(name ${filter}${suffix})
  add_test(NAME ${name} COMMAND text_vekstringenv --gtest_filter=${filter})
  set(env "VEK_TEST_DATA=${CMAKE_CURRENT_TEST_DIR}")
  set(mods)
  if(stage STREQUAL "-")
    list(APPEND mods "VEKDevelopmentStage=unset:")
  else()
    list(APPEND env "VEKDevelopmentStage=${stage}")
  endif()
  if(suppress STREQUAL "-")
    list(APPEND mods "VEKStringWarningSuppress=unset:")
  else()
    list(APPEND env "VEKStringWarningSuppress=${suppress}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "${mods}")
endfunction()

vek_vekstring_env_case(VEKStringEnv.DevelopmentStageRefusesAndPrintsTheBox "" - -)
vek_vekstring_env_case(VEKStringEnv.DevelopmentStageRefusesAndPrintsTheBox .value_false false -)
vek_vekstring_env_case(VEKStringEnv.DevelopmentStageOffKeepsTextSilently "" FALSE -)
vek_vekstring_env_case(VEKStringEnv.SuppressedWarningsStillRefuse "" - 1)
vek_vekstring_env_case(VEKStringEnv.SuppressedWarningsStillRefuse .empty_value - "")
vek_vekstring_env_case(VEKStringEnv.SuppressedWarningsWithoutTheDevelopmentStage "" FALSE 1)
vek_vekstring_env_case(VEKStringEnv.NarrowingNonAsciiPrintsTheRiskBox "" - -)
vek_vekstring_env_case(VEKStringEnv.CastToCharPtrOfRefusedTextPrintsOnce "" - -)

# The VEKString and VEKSysTSUnicodeString tests again under the Windows code pages of
# codepages.cmake. Left out there: the tests that build multibyte strings from UTF-8 bytes.
list(APPEND VEK_CODEPAGE_TARGETS text_vekstring_test text_tsunicodestring_test text_vekstring_sharing_test)
set(VEK_VEKSTRING_UTF8_ONLY_TESTS
  VEKSysTSUnicodeString.SubRangeOfDoubleByteTextCountsUnits
  VEKSysTSUnicodeString.AppendRangeIsCheckedInTheViewItCopies
  VEKSysTSUnicodeString.InsertRangeIsCheckedInTheViewItCopies)
list(APPEND VEK_EXCLUDED_cp1252 ${VEK_VEKSTRING_UTF8_ONLY_TESTS})
list(APPEND VEK_EXCLUDED_cp932 ${VEK_VEKSTRING_UTF8_ONLY_TESTS})
