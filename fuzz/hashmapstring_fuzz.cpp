// QALSysHashMapString with arbitrary (mostly malformed) UTF-8 keys. The input is split at
// NUL bytes into keys; each key lives in a heap block of exactly its length plus the NUL,
// so reading past a key's end is caught. Every key is put with its index as the value and
// looked up again through another copy: the map must agree with a std::map model, and
// the map's one-pass hash with HashV3FromUTF8 over the key's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysHashMapString.h"
#include "QALSysUCAlgorithm.h"

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Key = std::unique_ptr<char, FreeDeleter>;

Key ExactCopy(const std::string& text) {
  Key key(static_cast<char*>(std::malloc(text.size() + 1)));
  std::memcpy(key.get(), text.data(), text.size());
  key.get()[text.size()] = '\0';
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  std::string current;
  for (size_t i = 0; i < size && texts.size() < 2000; ++i) {
    if (data[i] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  texts.push_back(current);

  // Values are addresses of the index slots; the map keeps the caller's pointers.
  std::vector<int> indices(texts.size());
  std::vector<Key> keys;
  std::map<std::string, int> model;
  QALSysHashMapString map;
  for (size_t i = 0; i < texts.size(); ++i) {
    indices[i] = static_cast<int>(i);
    keys.push_back(ExactCopy(texts[i]));
    map.Put(keys.back().get(), reinterpret_cast<const char*>(&indices[i]));
    model[texts[i]] = static_cast<int>(i);
  }
  CHECK(map.Size() == static_cast<int>(model.size()));
  for (const auto& [text, index] : model) {
    Key probe = ExactCopy(text);
    CHECK(vek::test::HashMapStringHash(probe.get()) ==
          QALSysUCAlgorithm::HashV3FromUTF8(probe.get(), static_cast<unsigned int>(text.size()), 0));
    const char* value = map.Get(probe.get());
    CHECK(value == reinterpret_cast<const char*>(&indices[static_cast<size_t>(index)]));
    // A key one byte longer is another key unless the model has it.
    Key longer = ExactCopy(text + "\x80");
    if (!model.count(text + "\x80")) CHECK(map.Get(longer.get()) == nullptr);
  }
  return 0;
}
