// The supported-languages file reader against a model of its rules. The input is written
// as the file that "QALSysNLSInstallPath" names; the list query must give exactly the
// model's entries:
//   - lines end at "\n"; a CR before it is dropped; a NUL ends what a line holds;
//   - a line of more than 511 characters is skipped whole;
//   - lines up to and including the first that contains "*NT*" are skipped; a line that
//     contains "*END*" ends the entries; at most QALSysNLSMaxEntries entries;
//   - an entry's first four fields are the runs of characters other than blank and "\n".
// Then the core chooses from the file (it must not crash, whatever the entries say), and
// the other list queries run over it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"

namespace {

std::string g_path;

std::vector<QALSysNLSEntry> Model(const uint8_t* data, size_t size) {
  std::vector<QALSysNLSEntry> entries;
  bool inSection = false;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    std::string line(reinterpret_cast<const char*>(data + at), end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 511) continue;
    line = line.substr(0, line.find('\0'));
    if (!inSection) {
      inSection = line.find("*NT*") != std::string::npos;
      continue;
    }
    if (line.find("*END*") != std::string::npos) break;
    if (entries.size() == QALSysNLSMaxEntries) break;
    QALSysNLSEntry e;
    std::string* fields[] = {&e.language, &e.second, &e.languageString, &e.codePage};
    size_t field = 0, p = 0;
    while (field < 4) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\n')) ++p;
      if (p == line.size()) break;
      const size_t start = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\n') ++p;
      *fields[field++] = line.substr(start, p - start);
    }
    entries.push_back(e);
  }
  return entries;
}

int All(const QALSysNLSEntry&, const char*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = "/tmp/vek-nls-fuzz-" + std::to_string(::getpid()) + ".txt";
  setenv("QALSysNLSInstallPath", g_path.c_str(), 1);
  unsetenv("VEKReffilesPath");
  unsetenv("VEKInstallPath");
  setenv("LANG", "en_US.UTF-8", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(g_path.c_str(), "wb");
  CHECK(f);
  CHECK(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);

  const std::vector<QALSysNLSEntry> want = Model(data, size);
  QALSysNLSFilter filter;
  filter.match = &All;
  int count = 1 << 20;
  QALSysNLSNode* list = nullptr;
  const HRESULT hr = GetNLSInformationA(filter, 1, count, &list);
  CHECK(hr == (want.empty() ? E_UNEXPECTED : S_OK));
  CHECK(static_cast<size_t>(count) == want.size());
  size_t i = 0;
  for (QALSysNLSNode* node = list; node; ++i) {
    CHECK(i < want.size());
    CHECK(node->entry.language == want[i].language);
    CHECK(node->entry.second == want[i].second);
    CHECK(node->entry.languageString == want[i].languageString);
    CHECK(node->entry.codePage == want[i].codePage);
    QALSysNLSNode* next = node->next;
    delete node;
    node = next;
  }
  CHECK(i == want.size());

  // The core and the other queries over whatever the entries hold.
  DeInitNLSCore(0);
  const int chosen = InitNLSCore(want.empty() ? nullptr : want[size % want.size()].language.c_str(), false);
  CHECK(chosen == QALSysNLSCoreApplied || chosen == QALSysNLSCoreNothingApplied);
  QALSysNLSEnv env;
  CHECK(GetEnvNLSData(&env) == S_OK);
  CHECK(std::strlen(env.codePage) < sizeof env.codePage);
  QALSysNLSEntry entry;
  (void)DetectNLSCoreFromEnvironment(entry);
  if (!want.empty()) {
    HRESULT found = E_FAIL;
    CHECK(GetCodePageByLanguage(want[0].language.c_str(), &found) == want[0].codePage);
    CHECK(found == S_OK);
    const int kind = GetLocaleTypeFromCP(want[0].codePage.c_str());
    CHECK(kind >= 0 && kind <= 4);
  }
  char runtime[QALSysNLSLocaleNameSize];
  CHECK(std::strlen(QALSysCLocaleEnvironGet(runtime)) < sizeof runtime);
  return 0;
}
