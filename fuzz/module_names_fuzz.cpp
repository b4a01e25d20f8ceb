// The mapping of library names to files and the bare-name check, against a model of their
// rules (nothing is loaded):
// - a bare name is not empty and has no "/", "\" or "..";
// - the stem is the name without a trailing ".dll" of any case; the two file names are
//   "lib<stem>.so" and "<stem>.so";
// - a name with "/" or "\" is a path ("\" read as "/"): the two file names in its
//   directory, then the path itself;
// - any other name: in each search directory the file names that exist there (exactly, or
//   else differing only in letter case), then the two file names for the loader's default
//   search. So a bare name never reaches a file outside the search directories.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/modules.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Stem(const std::string& name) {
  if (name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".dll"))
    return name.substr(0, name.size() - 4);
  return name;
}

bool ModelBare(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const std::string name(text, strnlen(text, size));
  CHECK(vekplat::IsBareName(name.c_str()) == ModelBare(name));

  const std::vector<std::string> files = vekplat::test::ModuleFileCandidates(name.c_str());
  if (name.find_first_of("/\\") != std::string::npos) {
    std::string path = name;
    for (char& c : path)
      if (c == '\\') c = '/';
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash + 1);
    const std::string stem = Stem(path.substr(slash + 1));
    const std::vector<std::string> expected = {dir + "lib" + stem + ".so", dir + stem + ".so",
                                               path};
    CHECK(files == expected);
    return 0;
  }
  const std::string stem = Stem(name);
  const std::string names[2] = {"lib" + stem + ".so", stem + ".so"};
  CHECK(files.size() >= 2);
  CHECK(files[files.size() - 2] == names[0] && files.back() == names[1]);
  const std::vector<std::string> dirs = vekplat::test::ModuleSearchDirectories();
  for (size_t i = 0; i + 2 < files.size(); ++i) {
    const std::string& file = files[i];
    bool inside = false;
    for (const std::string& dir : dirs) {
      if (file.compare(0, dir.size() + 1, dir + "/") != 0) continue;
      const std::string base = file.substr(dir.size() + 1);
      inside = base.find('/') == std::string::npos &&
               (EqualNoCase(base, names[0]) || EqualNoCase(base, names[1]));
      if (inside) break;
    }
    CHECK(inside);
  }
  return 0;
}
