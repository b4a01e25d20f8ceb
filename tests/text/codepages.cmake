# The string tests again under the Windows code pages 1252 and 932: the environment
# converter follows the process locale's code page (LANG), so each run is a process of its
# own with that locale. Left out of these runs are the tests about UTF-8 as the
# environment code page: they assert that it is UTF-8, build multibyte strings from UTF-8
# bytes and expect UTF-8 results, or compare with hashes of UTF-8 text. A new test of that
# kind belongs in the list below.
set(VEK_CODEPAGE_RUNS "cp1252|en_US.1252" "cp932|ja_JP.932")

set(VEK_UTF8_ONLY_TESTS
  # interstring_test
  VEKInterUnicodeString.SecondViewsConvertWithTheEnvironmentConverter
  VEKInterUnicodeString.HashKeyMatchesThePeerTable
  VEKInterUnicodeString.WritePreparationOfTheOtherKindConvertsExactly
  # unicodestring_case_icu: Greek given as UTF-8 bytes
  VEKUnicodeStringCase.CompareIgnoresCaseThroughTheRuntimeLocale)

# Also left out under a double-byte page: tests that expect a multibyte text to stay
# multibyte through a case mapping, which is done so only in single-byte and UTF-8 pages.
set(VEK_SINGLE_BYTE_ONLY_TESTS
  VEKUnicodeStringCase.MultibyteMappingIsByteWiseASCII)
set(VEK_EXCLUDED_cp1252 ${VEK_UTF8_ONLY_TESTS})
set(VEK_EXCLUDED_cp932 ${VEK_UTF8_ONLY_TESTS} ${VEK_SINGLE_BYTE_ONLY_TESTS})

# vek_add_codepage_runs(<target>): the target's tests once more per code page, named
# <Suite.Test>.<run>. The tests are discovered when CTest runs; a CTest include file that
# follows the discovery gives them their environment (a discovery property cannot hold a
# list of variables).
function(vek_add_codepage_runs target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(run IN LISTS VEK_CODEPAGE_RUNS)
    string(REPLACE "|" ";" fields "${run}")
    list(GET fields 0 suffix)
    list(GET fields 1 locale)
    list(JOIN VEK_EXCLUDED_${suffix} ":" excluded)
    set(list_var ${target}_${suffix}_TESTS)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_SUFFIX ".${suffix}"
      TEST_FILTER "-${excluded}"
      TEST_LIST ${list_var})
    set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${suffix}_environment.cmake)
    file(WRITE ${env_file}
      "if(DEFINED ${list_var})\n"
      "  set_tests_properties(\${${list_var}} PROPERTIES\n"
      "    ENVIRONMENT \"VEK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};LANG=${locale}\"\n"
      "    ENVIRONMENT_MODIFICATION \"LC_ALL=unset:\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
  endforeach()
endfunction()

# interstring_threads_test is not run again: its shared text is given as UTF-8 bytes.
set(VEK_CODEPAGE_TARGETS text_interstring_test text_stringpool_test
  text_unicodestring_basic_test text_unicodestring_edit_test text_unicodestring_peer_test
  text_unicodestring_case_icu)
function(vek_add_all_codepage_runs)
  foreach(target IN LISTS VEK_CODEPAGE_TARGETS)
    vek_add_codepage_runs(${target})
  endforeach()
endfunction()
# At the end of the directory, when the targets of the other .cmake files exist too.
cmake_language(DEFER CALL vek_add_all_codepage_runs)
