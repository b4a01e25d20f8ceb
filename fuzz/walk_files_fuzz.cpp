// The dependency walk over objects written into a temporary directory, against a model of
// the walk (recursive, as the rules read): each input describes up to 48 objects and what
// each needs, with cycles, chains, names that many entries share, names that differ only
// in their first three characters (the ring's hash skips them), absolute paths, missing
// objects, files that are not ELF objects and objects beyond the reader's caps. The
// reports, the cycles and the result must be the model's.
//
// Input: byte 0 gives the number of objects (1 to 48); then per object a kind byte (0-1 an ELF
// object, 2 a file that is not one, 3 not written, 4 an object over the caps), a count
// byte and that many name bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "VEKThrLibraryManagerAndroid.h"
#include "objectmodel/internal/ElfNeededNames.h"
#include "platform/base.h"
#include "tests/objectmodel/ElfWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxObjects = 48;
constexpr int kRing = 7;

struct Report {
  std::string name;
  int result, flags, depth;
  bool operator==(const Report&) const = default;
};
using Cycle = std::pair<std::string, std::string>;

std::vector<Report> g_reports;
std::vector<Cycle> g_cycles;
void OnReport(const char* name, int result, int flags, int depth) {
  g_reports.push_back({name, result, flags, depth});
}
void OnCycle(const char* name, const char* partner) { g_cycles.emplace_back(name, partner); }

// The directory of this process, made and given to the walk once.
const std::string& Directory() {
  static const std::string dir = [] {
    const fs::path d = fs::temp_directory_path() / ("vek-walk-fuzz-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    std::atexit([] {
      std::error_code error;
      fs::remove_all(fs::temp_directory_path() / ("vek-walk-fuzz-" + std::to_string(getpid())),
                     error);
    });
    unsetenv("LD_LIBRARY_PATH");
    CHECK(VEKThrLibraryManagerAndroidInit(d.string().c_str()) == 2);
    return d.string();
  }();
  return dir;
}

// The file names of the objects: 0-39 "obj??.so", 40-47 "xyz??.so", which the ring's hash
// takes for objects 0-7 (it skips the first three characters).
std::string ObjectName(int i) {
  const int k = i < 40 ? i : i - 40;
  return std::string(i < 40 ? "obj" : "xyz") + static_cast<char>('a' + k / 26) +
         static_cast<char>('a' + k % 26) + ".so";
}

// Name bytes: 0-47 the objects, 48-55 the absolute paths of objects 0-7, 56-63 names that
// no object has.
std::string NameOf(uint8_t byte) {
  const int j = byte % 64;
  if (j < 48) return ObjectName(j);
  if (j < 56) return Directory() + "/" + ObjectName(j - 48);
  return "none" + std::to_string(j) + ".so";
}

enum Kind { kElf, kNotElf, kMissing, kOverCaps };

struct Object {
  Kind kind = kMissing;
  std::vector<std::string> needs;
};

// ---- the model -------------------------------------------------------------------------

uint32_t RingHash(const std::string& name) {
  uint32_t h = 5381;
  for (size_t i = 3; i < name.size(); ++i)
    h = h * 33u + static_cast<uint32_t>(static_cast<signed char>(name[i]));
  return h;
}

struct Model {
  std::map<std::string, Object> files;  // by the name as a directory entry
  std::vector<Report> records;          // newest first
  std::vector<Cycle> cycles;
  uint32_t ringHash[kRing] = {};
  std::string ringName[kRing];
  int ringIndex = 0;
  std::string partner;
  bool overCaps = false;

  const Object* Find(const std::string& name) const {
    std::string entry = name;
    if (name[0] == '/') {
      const std::string prefix = Directory() + "/";
      if (name.compare(0, prefix.size(), prefix) != 0) return nullptr;
      entry = name.substr(prefix.size());
    }
    auto it = files.find(entry);
    return it == files.end() || it->second.kind == kMissing ? nullptr : &it->second;
  }
  void EmptyRing() {
    for (uint32_t& h : ringHash) h = 0;
    ringIndex = 0;
  }
  bool RingCycle(const std::string& name) {
    ringName[ringIndex] = name;
    ringHash[ringIndex] = RingHash(name);
    ringIndex = (ringIndex + 1) % kRing;
    if (ringHash[kRing - 1] == 0) return false;
    for (int i = 0; i < kRing; ++i)
      for (int j = i + 1; j < kRing; ++j) {
        if (ringHash[i] != ringHash[j]) continue;
        partner = j == i + 2 ? ringName[i + 1] : "";
        EmptyRing();
        return true;
      }
    return false;
  }
  int Walk(const std::string& name, std::vector<std::pair<std::string, int>>& path, int depth) {
    if (depth > 0)
      for (const Report& r : records)
        if (r.name == name) return r.result;
    int flags = 0, result = 0;
    const Object* object = Find(name);
    if (!object) {
      flags = VEK_ANDROID_NOT_FOUND;
    } else if (RingCycle(name)) {
      cycles.emplace_back(name, partner);
      flags = VEK_ANDROID_CYCLE;
    } else {
      bool farAbove = false;
      for (const auto& [n, d] : path) farAbove = farAbove || (n == name && depth - d >= kRing);
      if (farAbove) {
        partner.clear();
        EmptyRing();
        cycles.emplace_back(name, "");
        flags = VEK_ANDROID_CYCLE;
      } else {
        if (object->kind == kOverCaps) {
          overCaps = true;
          return 0;
        }
        path.emplace_back(name, depth);
        const std::vector<std::string> none;
        for (const std::string& n : object->kind == kElf ? object->needs : none) {
          Walk(n, path, depth + 1);
          if (overCaps) return 0;
        }
        path.pop_back();
        result = VEK_ANDROID_FOUND_TOKEN;
      }
    }
    records.insert(records.begin(), Report{name, result, flags, depth});
    return result;
  }
};

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::string& dir = Directory();
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove(e.path());

  Model model;
  size_t at = 0;
  const int count = 1 + data[at++] % kMaxObjects;
  for (int i = 0; i < count && at < size; ++i) {
    Object object;
    const int kind = data[at++] % 5;
    object.kind = kind <= 1 ? kElf : kind == 2 ? kNotElf : kind == 3 ? kMissing : kOverCaps;
    const int needs = at < size ? data[at++] % 41 : 0;
    for (int k = 0; k < needs && at < size; ++k) object.needs.push_back(NameOf(data[at++]));
    const std::string path = dir + "/" + ObjectName(i);
    switch (object.kind) {
      case kElf:
        WriteFile(path, elfwriter::Object(object.needs));
        break;
      case kNotElf:
        WriteFile(path, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
        break;
      case kOverCaps:
        WriteFile(path, elfwriter::Object(std::vector<std::string>(
                            vekom::internal::kMaxNeededNames + 1, ObjectName(0))));
        break;
      case kMissing:
        break;
    }
    model.files[ObjectName(i)] = object;
  }

  g_reports.clear();
  g_cycles.clear();
  const std::string top = ObjectName(0);
  vekplat::SetLastError(0);
  const int result = VEKThrLibraryManagerAndroidDlopen(top.c_str(), &OnReport, &OnCycle);
  const uint32_t error = vekplat::GetLastError();

  std::vector<std::pair<std::string, int>> path;
  const int expected = model.Walk(top, path, 0);
  if (model.overCaps) {
    CHECK(result == 0);
    CHECK(error == ERROR_FILE_TOO_LARGE);
    CHECK(g_reports.empty());
    return 0;
  }
  CHECK(result == expected);
  CHECK(g_reports == model.records);
  CHECK(g_cycles == model.cycles);
  return 0;
}
