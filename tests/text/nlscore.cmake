# The language the process starts with comes from "LANG" (and, when that is unset or begins
# with ".", from the user's locale, which "LC_ALL", else "LANG", names), read when the core
# runs: one process per case, without a supported-languages file.
vek_add_env_target(text_nlscore_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/nlscore_env_cases.cpp)

# name | LC_ALL | LANG | code page | language string | maximum character size
set(cases
  "windows_932|unset|ja_JP.932|932|ja_JP.932|2"
  "utf8_by_name|unset|en_US.UTF-8|UTF-8|en_US.UTF-8|4"
  "utf8_glibc_spelling|unset|C.utf8|UTF-8|C.utf8|4"
  "cp_prefix|unset|de_DE.CP1252|1252|de_DE.CP1252|1"
  "modifier|unset|sr_RS.1251@latin|1251|sr_RS.1251@latin|1"
  "no_codeset_no_locale|unset|C|UTF-8|C|4"
  "no_codeset_ansi_page|unset|de_DE|1252|de_DE|1"
  "no_codeset_double_byte|unset|ja_JP|932|ja_JP|2"
  "other_codeset|unset|en_US.ISO-8859-1|UTF-8|en_US.ISO-8859-1|4"
  "unset_is_the_user_default|unset|unset|1252|en_US.1252|1"
  "unset_user_default_from_lc_all|ja_JP.UTF-8|unset|932|ja_JP.932|2"
  "lc_all_is_not_lang|ko_KR.949|ja_JP.932|932|ja_JP.932|2"
  "empty_lang|unset|empty|UTF-8||4"
  "dot_utf8|unset|.UTF-8|UTF-8|en_US.UTF-8|4"
  "dot_1252|unset|.1252|1252|en_US.1252|1"
  "dot_after_the_user_default|ja_JP.UTF-8|.1252|1252|ja_JP.1252|1")
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 id)
  list(GET f 1 lcall)
  list(GET f 2 lang)
  list(GET f 3 page)
  list(GET f 4 langstring)
  list(GET f 5 size)
  set(name NLSCoreEnvironment.CodePageOfTheProcessLocale.${id})
  add_test(NAME ${name} COMMAND text_nlscore_env
    --gtest_filter=NLSCoreEnvironment.CodePageOfTheProcessLocale)
  set(env "VEK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}" "EXPECT_CODE_PAGE=${page}"
    "EXPECT_LANGUAGE_STRING=${langstring}" "EXPECT_MAX_CHAR_SIZE=${size}")
  set(mods "VEKReffilesPath=unset:" "VEKInstallPath=unset:" "QALSysNLSInstallPath=unset:")
  foreach(var IN ITEMS LC_ALL LANG)
    if(var STREQUAL "LC_ALL")
      set(value "${lcall}")
    else()
      set(value "${lang}")
    endif()
    if(value STREQUAL "unset")
      list(APPEND mods "${var}=unset:")
    elseif(value STREQUAL "empty")
      list(APPEND mods "${var}=set:")
    else()
      list(APPEND mods "${var}=set:${value}")
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" ENVIRONMENT_MODIFICATION "${mods}")
endforeach()
