// A QALSysHashTable of text values for the tests: copies with new[], counts copies and
// deletions, can be told to fail its copies, and shows its hash.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "QALSysHashTable.h"

class TextTable : public QALSysHashTable {
 public:
  explicit TextTable(int slots = 512, int collisions = -1) : QALSysHashTable(slots, collisions) {}
  ~TextTable() override { Erase(); }

  int copies = 0;
  int deletions = 0;
  bool copyFails = false;

  uint32_t Hash(const char* key) const { return ChildHashFunction(key); }
  void EraseNow() { Erase(); }
  std::string Text(const char* key) {
    auto* v = static_cast<const char*>(Get(key));
    return v ? v : "(null)";
  }

 protected:
  void* ChildCopyValue(const void* value) override {
    if (copyFails) return nullptr;
    ++copies;
    const char* text = static_cast<const char*>(value);
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
  }
  void ChildDeleteValue(void* stored) override {
    ++deletions;
    delete[] static_cast<char*>(stored);
  }
  int ChildCompareValue(const void* a, const void* b) override {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  }
};
