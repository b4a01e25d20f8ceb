// Writes every document of the generated corpus, each with the description of its value,
// into the file named by VEKTEST_JSON_OUT, for tests/util/json_witness.py, which parses
// them back with Python's json and compares the values (the JSON tests record theirs the
// same way when it runs them). One record per line: the description, a tab and the JSON
// text (the writer escapes every control character, so no text holds a line end or a tab).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JsonCases.h"
#include "QALSysJSON.h"

TEST(QALSysJSONWitness, WritesEveryDocument) {
  ASSERT_NE(std::getenv("VEKTEST_JSON_OUT"), nullptr) << "VEKTEST_JSON_OUT names the file of the records";
  size_t count = 0;
  for (const auto& doc : jsontest::Corpus()) {
    HRESULT hr = E_FAIL;
    const std::string text = jsontest::Written(doc, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(text.find_first_of("\t\n"), std::string::npos);
    ++count;
  }
  std::printf("VEKTEST_JSON_RECORDS %zu\n", count);
}
