# Characters and wide-string conversions under the Windows code pages 1252 and 932: the
# environment converter follows the process locale's code page (LANG), read once per
# process, so each case runs in its own process.
vek_add_env_target(text_chars_env SOURCES ${CMAKE_CURRENT_TEST_DIR}/chars_env_cases.cpp)

# code page | LANG
foreach(run IN ITEMS "1252|en_US.1252" "932|ja_JP.932")
  string(REPLACE "|" ";" fields "${run}")
  list(GET fields 0 page)
  list(GET fields 1 lang)
  foreach(test IN ITEMS CharactersOfThePage WideStringsOfThePage)
    set(name CodePageChars.${test}.cp${page})
    add_test(NAME ${name} COMMAND text_chars_env --gtest_filter=CodePageChars.${test}_${page})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "VEK_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR};LANG=${lang}"
      ENVIRONMENT_MODIFICATION "LC_ALL=unset:")
  endforeach()
endforeach()
