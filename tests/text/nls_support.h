// Test helpers for the language core: a supported-languages file of the test's own, and a
// language applied through the core as an installation would choose it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "QALSysNLSCore.h"
#include "support/TestSupport.h"

namespace vektest {

// A supported-languages file with the given text, in a directory of its own below the
// temporary directory, named by "QALSysNLSInstallPath" while the object lives.
class LanguageFile {
 public:
  explicit LanguageFile(const std::string& text)
      : m_path(MakePath()), m_env("QALSysNLSInstallPath", m_path.string()) {
    std::ofstream(m_path, std::ios::binary) << text;
  }
  ~LanguageFile() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path.parent_path(), ignored);
  }
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

 private:
  static std::filesystem::path MakePath() {
    static std::atomic<int> counter{0};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vek-nls-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(dir);
    return dir / "SUPPLANG_K4";
  }

  std::filesystem::path m_path;
  ScopedEnv m_env;
};

// The code page the process runs in now.
inline std::string CurrentCodePage() {
  QALSysNLSEnv env;
  EXPECT_EQ(GetEnvNLSData(&env), S_OK);
  return env.codePage;
}

// Makes the core apply `language` with the language string "<ll_CC>.<the current code
// page>" (LANG says the same), so that the converter keeps its code page: the state's
// Windows locale name becomes that of ll_CC.
inline void ApplyLanguage(const std::string& language, const std::string& llCC) {
  const std::string page = CurrentCodePage();
  const std::string languageString = llCC + "." + page;
  LanguageFile file("*NT*\n" + language + " X " + languageString + " " + page + "\n*END*\n");
  ScopedEnv lang("LANG", languageString);
  DeInitNLSCore(0);
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied) << languageString;
}

}  // namespace vektest
