# VEKUnicodeString case mapping and collation checked against ICU directly (the test links
# ICU itself; the library keeps it private).
vek_add_test(text_unicodestring_case_icu
  SOURCES ${CMAKE_CURRENT_TEST_DIR}/unicodestring_case_icu.cpp
  LIBS ICU::uc ICU::i18n)
