// The configuration sources of the trace manager beyond the option line: command tokens,
// the variable "QALSysTrace" with both syntaxes, option files and their directory, and the
// order in which the manager tries the sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <utility>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "QALSysTrace.h"
#include "QALSysTraceParse.h"
#include "TraceTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using vektest::ScopedEnv;
using vektest::TempDir;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The manager, as a host learns it: QALSysTraceOpFileParser hands it to the callbacks.
QALSysTraceManager* g_seen = nullptr;
int SeeStream(int, const char*, const char*, void* context) {
  g_seen = static_cast<QALSysTraceManager*>(context);
  return 0;
}
int SeeOption(const char*, int, int, void*) { return 0; }
QALSysTraceManager* Manager() {
  g_seen = nullptr;
  char line[] = "-o probe\n";
  std::FILE* f = fmemopen(line, sizeof line - 1, "rb");
  if (!f) return nullptr;
  QALSysTraceOpFileParser(f, SeeStream, SeeOption, nullptr, nullptr);
  std::fclose(f);
  return g_seen;
}

// Where the lines of a trace go: "-" when no stream lists it, "disabled" when its stream
// starts disabled, else "STDOUT", "STDERR" or the name of its file under root, with
// " local" when the time stamp is local time. Streams defined since the last open are
// opened first (as QALSysTraceManagerAddStreamTrace opens them).
std::string Where(const std::string& root, const std::string& trace) {
  (void)QALSysTraceManagerAddStreamTrace("STDOUT_COMMON", "", 0, 0);
  QALSysTrace t(trace.c_str());
  if (!t.IsConfigured()) return "-";
  if (!t.IsActive()) return "disabled";
  const std::string marker = "marker of " + trace;
  std::string out, err;
  {
    vektest::CaptureStdout o;
    {
      vektest::CaptureStderr e;
      t.Info("%s", marker.c_str());
      err = e.Finish();
    }
    out = o.Finish();
  }
  // The line holding the marker, and the place.
  auto local = [&](const std::string& text) {
    const size_t at = text.find(marker);
    const size_t start = text.rfind('\n', at);
    return text.substr(start == std::string::npos ? 0 : start, at - start).find('@') != std::string::npos
               ? " local"
               : "";
  };
  if (out.find(marker) != std::string::npos) return std::string("STDOUT") + local(out);
  if (err.find(marker) != std::string::npos) return std::string("STDERR") + local(err);
  if (!root.empty() && fs::exists(root))
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      const std::string text = tracetest::Read(e.path().string());
      if (text.find(marker) != std::string::npos) return e.path().filename().string() + local(text);
    }
  return "nowhere";
}

int ReadFile(const std::string& path) {
  std::u16string wide;
  for (unsigned char c : path) wide += static_cast<char16_t>(c);  // the tests' paths are ASCII
  return QALSysTraceReadOptionFile(reinterpret_cast<const VEKUC2Bytes*>(wide.c_str()), Manager());
}

}  // namespace

TEST(QALSysTraceParseCommandToken, TokensAndWhatTheyDefine) {
  TempDir root;
  ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  ASSERT_NE(Manager(), nullptr);
  const std::string long64(64, 'f');
  struct Row {
    const char* what;
    std::string token;
    int result;
    std::vector<std::pair<std::string, std::string>> where;  // trace, where its lines go
  } rows[] = {
      {"a file stream with two traces", "--name RPC LifeCycle --file rpc.txt", 0,
       {{"RPC", "rpc.txt"}, {"LifeCycle", "rpc.txt"}}},
      {"standard output", "-o --name A1", 0, {{"A1", "STDOUT"}}},
      {"local time", "--name L1 --local-time --file local.txt", 0, {{"L1", "local.txt local"}}},
      {"starts disabled", "-n --name D1 --file off.txt", 0, {{"D1", "disabled"}}},
      {"-e comes before --file", "-e --name E1 --file ignored", 0, {{"E1", "STDERR"}}},
      {"a word before any long option", "-e RPC2", -1, {{"RPC2", "-"}}},
      {"no --name", "--file noname", -1, {}},
      {"--name without a value", "--file f1 --name", -1, {}},
      {"--name followed by an option", "--name --file f2", -1, {{"--file", "-"}}},
      {"two values of --file", "--name N1 --file f3 f4", -1, {{"N1", "-"}}},
      {"no destination", "--name N2", -1, {{"N2", "-"}}},
      {"an unknown long option", "--name N3 --file f5 --colour", -1, {{"N3", "-"}}},
      {"a repeated option", "--name N4 --file f6 --name N5", -1, {{"N4", "-"}, {"N5", "-"}}},
      {"an unknown letter", "-x --name N6 --file f7", -1, {{"N6", "-"}}},
      {"a repeated letter", "-oo --name N7", -1, {{"N7", "-"}}},
      {"a stream name longer than 63 characters", "--name N8 --file " + long64, -1, {{"N8", "-"}}},
      {"the empty token", "", -1, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(QALSysTraceParseCommandToken(row.token.c_str(), Manager()), row.result) << row.what;
    for (const auto& [trace, where] : row.where) EXPECT_EQ(Where(root.Path(), trace), where) << row.what;
  }
  EXPECT_EQ(QALSysTraceParseCommandToken(nullptr, Manager()), -1);
  EXPECT_EQ(QALSysTraceParseCommandToken("--name X --file x", nullptr), -1);
}

TEST(QALSysTraceParseCommandToken, RotationCountAndSize) {
  TempDir root;
  ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  ASSERT_EQ(QALSysTraceParseCommandToken("--file rot.log --name R1 --rotate-file-count 3 --rotate-file-size 300",
                                         Manager()),
            0);
  ASSERT_EQ(QALSysTraceParseCommandToken("--file plain.log --name P1 --rotate-file-count 0 --rotate-file-size 300",
                                         Manager()),
            0);
  EXPECT_EQ(Where(root.Path(), "R1"), "rot.log");
  QALSysTrace r1("R1"), p1("P1");
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(r1.Info("line %d", i), 0);
    EXPECT_EQ(p1.Info("line %d", i), 0);
  }
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root.Path()))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"rot.log", "rot.1.log", "rot.2.log", "rot.3.log", "plain.log"}))
      << "a count of 0 rotates nothing";
}

TEST(QALSysTraceParseEnvironment, CommandTokenOrOptionLinePerPiece) {
  TempDir root;
  ScopedEnv dir("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  struct Row {
    const char* what;
    std::optional<std::string> value;
    int result;
    std::vector<std::pair<std::string, std::string>> where;
  } rows[] = {
      {"a command token", "--name T1 T2 --file ct", 0, {{"T1", "ct"}, {"T2", "ct"}}},
      {"an option line", "-e T3", 0, {{"T3", "STDERR"}}},
      {"pieces of both kinds", "-fol T4;--name T5 --file ct2|", 0, {{"T4", "ol"}, {"T5", "ct2"}}},
      {"the first piece that both refuse ends it", "-fkept T6,COMMON2,-fnever T7", -1,
       {{"T6", "kept"}, {"T7", "-"}}},
      {"unset", std::nullopt, -1, {}},
      {"empty", "", -1, {}},
      {"510 characters", "-fmax T8 " + std::string(501, 'M'), 0, {{"T8", "max"}}},
      {"511 characters", "-ftoo T9 " + std::string(502, 'M'), -1, {{"T9", "-"}}},
  };
  for (const auto& row : rows) {
    ScopedEnv env("QALSysTrace", row.value);
    EXPECT_EQ(QALSysTraceParseEnvironment(Manager()), row.result) << row.what;
    for (const auto& [trace, where] : row.where) EXPECT_EQ(Where(root.Path(), trace), where) << row.what;
  }
  EXPECT_EQ(QALSysTraceParseEnvironment(nullptr), -1);
}

TEST(QALSysTraceReadOptionFile, LinesLoseOnlyTheirLineEnd) {
  TempDir root, dir;
  ScopedEnv env("VEKTraceDir", root.Path());
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  struct Row {
    const char* what;
    std::string content;
    int result;
    std::vector<std::pair<std::string, std::string>> where;
  } rows[] = {
      {"the last line without a line end keeps its last character", "-fa1 A B", 0, {{"A", "a1"}, {"B", "a1"}}},
      {"LF", "-fa2 C\n-fa3 D\n", 0, {{"C", "a2"}, {"D", "a3"}}},
      {"CR LF", "-fa4 E\r\n-fa5 F\r\n", 0, {{"E", "a4"}, {"F", "a5"}}},
      {"a lone CR stays in the last word", "-fa6 G\r", 0, {{"G", "-"}, {"G\r", "a6"}}},
      {"a line without destination", "-fa7 H\nCOMMON2\n-fa8 I\n", -1, {{"H", "a7"}, {"I", "a8"}}},
      {"an empty line is rejected", "-fa9 J\n\n", -1, {{"J", "a9"}}},
      {"a line of 511 characters is read", "-fb1 K " + std::string(504, 'k') + "\n", 0, {{"K", "b1"}}},
      {"also with CR LF", "-fb5 P " + std::string(504, 'p') + "\r\n", 0, {{"P", "b5"}}},
      {"a longer line is refused whole, the next is read", "-fb2 L " + std::string(505, 'l') + "\n-fb3 M\n", -1,
       {{"L", "-"}, {"M", "b3"}}},
      {"text after a NUL is not read", std::string("-fb4 N\0 O", 9) + "\n", 0, {{"N", "b4"}, {"O", "-"}}},
      {"an empty file", "", 0, {}},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string path = dir / ("OPFILE." + std::to_string(++n));
    WriteFile(path, row.content);
    EXPECT_EQ(ReadFile(path), row.result) << row.what;
    for (const auto& [trace, where] : row.where) EXPECT_EQ(Where(root.Path(), trace), where) << row.what;
  }
  EXPECT_EQ(ReadFile(dir / "missing"), -1);
  EXPECT_EQ(ReadFile(dir.Path() + "/" + std::string(520, 'p')), -1) << "longer than 512";
  EXPECT_EQ(QALSysTraceReadOptionFile(nullptr, Manager()), -1);
}

TEST(QALSysTraceGetOpFileInDirectory, TakesTheOptionFileNames) {
  TempDir dir;
  const char* const taken[] = {"OPFILE.3", ".optionsX1", "opfile.5", "OpFiLe.x9", ".option9"};
  const char* const passed[] = {"OPFILE.0", "OPFILE.", "OPFILEX1", "xOPFILE.1", ".optio1", "OPFILE.1a"};
  for (const char* n : taken) WriteFile(dir / n, "");
  for (const char* n : passed) WriteFile(dir / n, "");
  struct Seen {
    std::set<std::string> paths;
    int fail = 0;
  } seen;
  auto record = [](const VEKUC2Bytes* path, void* context) {
    auto* s = static_cast<Seen*>(context);
    std::string p;
    for (; *path; ++path) p += static_cast<char>(*path);
    s->paths.insert(p);
    return s->fail;
  };
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory(dir.Path().c_str(), record, &seen), 0);
  std::set<std::string> expected;
  for (const char* n : taken) expected.insert(dir.Path() + "\\" + n);
  EXPECT_EQ(seen.paths, expected);
  // A trailing separator is not doubled.
  seen.paths.clear();
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory((dir.Path() + "/").c_str(), record, &seen), 0);
  EXPECT_EQ(seen.paths.count(dir.Path() + "/OPFILE.3"), 1u);
  // A failing callback: -1, and every file is still handed over.
  seen.paths.clear();
  seen.fail = 1;
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory(dir.Path().c_str(), record, &seen), -1);
  EXPECT_EQ(seen.paths.size(), std::size(taken));
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory((dir / "missing").c_str(), record, &seen), -1);
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory("", record, &seen), -1) << "names nothing";
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory(nullptr, record, &seen), -1);
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory(dir.Path().c_str(), nullptr, &seen), -1);
}

TEST(QALSysTraceGetOpFileInDirectory, PathsBeyond512AreNotHandedOver) {
  TempDir dir;
  std::string deep = dir.Path();
  while (deep.size() + 41 < 470) {
    deep += "/" + std::string(40, 'd');
    fs::create_directory(deep);
  }
  // deep, a separator and a name: 512 characters, then 553.
  const std::string name = "OPFILE." + std::string(512 - deep.size() - 1 - 8, 'f') + "1";
  ASSERT_EQ(deep.size() + 1 + name.size(), 512u);
  WriteFile(deep + "/" + name, "");
  WriteFile(deep + "/OPFILE." + std::string(40, 'g') + "2", "");
  int calls = 0;
  auto count = [](const VEKUC2Bytes*, void* context) {
    ++*static_cast<int*>(context);
    return 0;
  };
  EXPECT_EQ(QALSysTraceGetOpFileInDirectory(deep.c_str(), count, &calls), -1);
  EXPECT_EQ(calls, 1) << "the path that fits is still handed over";
}

TEST(QALSysTraceGetConfigDirectory, ValueOrBackslash) {
  struct Row {
    const char* what;
    std::optional<std::string> value;
    unsigned size;
    int result;
    const char* text;  // null: the buffer is not looked at
  } rows[] = {
      {"set, size 0", "/etc/x", 0, 0, nullptr},
      {"unset, size 0", std::nullopt, 0, -1, nullptr},
      {"set and fits", "/etc/x", 7, 0, "/etc/x"},
      {"set but too long: the backslash", "/etc/x", 6, 0, "\\"},
      {"unset: the backslash", std::nullopt, 2, 0, "\\"},
      {"no room for the backslash", std::nullopt, 1, -1, nullptr},
      {"set to the empty value", "", 1, 0, ""},
  };
  for (const auto& row : rows) {
    ScopedEnv env("VEKTraDecDir", row.value);
    char buffer[16] = "untouched";
    EXPECT_EQ(QALSysTraceGetConfigDirectory(buffer, row.size), row.result) << row.what;
    if (row.text) {
      EXPECT_STREQ(buffer, row.text) << row.what;
    }
  }
  EXPECT_EQ(QALSysTraceGetConfigDirectory(nullptr, 10), -1);
}

namespace {
std::vector<std::string> g_calls;
void* g_context = nullptr;
int RecordStream(int kind, const char* stream, const char* trace, void* context) {
  g_context = context;
  g_calls.push_back("stream " + std::to_string(kind) + " " + stream + (trace ? std::string(" ") + trace : ""));
  return 0;
}
int RecordOption(const char* stream, int code, int value, void* context) {
  g_context = context;
  g_calls.push_back("option " + std::string(stream) + " " + std::to_string(code) + " " + std::to_string(value));
  return 0;
}
}  // namespace

TEST(QALSysTraceOpFileParser, ReadsAnOpenFileWithTheHostsCallbacks) {
  TempDir dir;
  WriteFile(dir / "opts", "-fhost H -l7\r\nnothing\n-e E\n");
  std::FILE* f = std::fopen((dir / "opts").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int mine = 0;
  EXPECT_EQ(QALSysTraceOpFileParser(f, RecordStream, RecordOption, &mine, nullptr), 0);
  EXPECT_TRUE(g_calls.empty()) << "without a manager nothing is read";
  ASSERT_EQ(QALSysTraceCreateManager("-o COMMON", nullptr), 0);
  EXPECT_EQ(QALSysTraceOpFileParser(f, RecordStream, RecordOption, &mine, nullptr), 0);
  std::fclose(f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"stream 0 host", "stream 0 host H", "option host 8 7",
                                               "stream 0 STDERR", "stream 0 STDERR E"}));
  EXPECT_EQ(g_context, Manager()) << "the callbacks receive the manager";
  EXPECT_EQ(QALSysTraceOpFileParser(nullptr, RecordStream, RecordOption, nullptr, nullptr), 0);
}

// The manager tries the sources in order; a later one only when the earlier ones failed.
TEST(QALSysTraceManagerConfiguration, CommandTokenInTheEnvironment) {
  TempDir root;
  ScopedEnv dir("VEKTraceDir", root.Path());
  ScopedEnv value("QALSysTrace", "--name RPC LifeCycle --file rpc.txt");
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  EXPECT_EQ(Where(root.Path(), "RPC"), "rpc.txt");
  EXPECT_EQ(Where(root.Path(), "LifeCycle"), "rpc.txt");
}

TEST(QALSysTraceManagerConfiguration, OptionLineInTheEnvironmentSendsToStandardError) {
  ScopedEnv value("QALSysTrace", "-e RPC");
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  vektest::CaptureStderr err;
  QALSysTrace rpc("RPC");
  EXPECT_EQ(rpc.Info("to standard error"), 0);
  EXPECT_NE(err.Finish().find("to standard error"), std::string::npos);
}

TEST(QALSysTraceManagerConfiguration, OptionFilesWhenTheVariableIsRefused) {
  TempDir root, options;
  ScopedEnv dir("VEKTraceDir", root.Path());
  ScopedEnv value("QALSysTrace", "-e " + std::string(508, 'V'));  // 511 characters
  ScopedEnv decDir("VEKTraDecDir", options.Path() + "/");
  WriteFile(options / "OPFILE.0", "-fzero Z0\n");
  WriteFile(options / "OPFILE.3", "-fthree T3 -n\r\n");
  WriteFile(options / ".optionsX1", "-fx1 TX\n");
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  EXPECT_EQ(Where(root.Path(), std::string(508, 'V')), "-") << "the variable defined nothing";
  EXPECT_EQ(Where(root.Path(), "Z0"), "-") << "OPFILE.0 is not an option file";
  EXPECT_EQ(Where(root.Path(), "T3"), "disabled");
  EXPECT_EQ(Where(root.Path(), "TX"), "x1");
}

TEST(QALSysTraceManagerConfiguration, HostLineFirstThenNoOtherSource) {
  TempDir options;
  ScopedEnv value("QALSysTrace", "-fenv ENV");
  ScopedEnv decDir("VEKTraDecDir", options.Path());
  WriteFile(options / "OPFILE.1", "-ffile FILE\n");
  ASSERT_EQ(QALSysTraceCreateManager("-o HOST", nullptr), 0);
  EXPECT_EQ(Where("", "HOST"), "STDOUT");
  EXPECT_EQ(Where("", "ENV"), "-");
  EXPECT_EQ(Where("", "FILE"), "-");
}

// Without "VEKTraDecDir" the directory is "\" without its separator: no directory at all,
// not the current one.
TEST(QALSysTraceManagerConfiguration, NoDirectoryWithoutTheVariable) {
  TempDir cwd;
  const fs::path before = fs::current_path();
  fs::current_path(cwd.Path());
  WriteFile(cwd / "OPFILE.1", "-fcwd CWD\n");
  ScopedEnv value("QALSysTrace", std::nullopt);
  ScopedEnv decDir("VEKTraDecDir", std::nullopt);
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  fs::current_path(before);
  EXPECT_EQ(Where("", "CWD"), "-");
  EXPECT_EQ(Where("", "COMMON"), "STDOUT");
}
