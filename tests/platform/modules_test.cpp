/*
 * Tests the Windows-style module calls by loading libTstModA.so from the directory of the test
 * executable and by asking for built-in modules such as kernel32. Names go in through LoadLibrary
 * or GetModuleHandle, the resulting handle goes to GetProcAddress and GetModuleFileNameW, and the
 * functions found are called to show which image answered. The loaded library and its reference
 * count are shared by the whole process, so the tests that load it hold an Unloader that drops
 * leftover references. Failures are checked through the last error, which is usually set to 0
 * first so that an older code cannot pass for the new one.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "platform/base.h"
#include "platform/sync.h"

namespace {

using AnswerFn = int (*)();
using SetValueFn = void (*)(int);
using GetValueFn = int (*)();

// Returns the directory without a trailing slash. readlink adds no NUL, so the string is built
// from the returned count; if it fails, the result is empty.
std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

// Copies each byte into one 16-bit unit, which is correct for ASCII text only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string FileNameOf(HMODULE module) {
  VEKUC2Bytes buf[PATH_MAX];
  uint32_t n = vekplat::GetModuleFileNameW(module, buf, PATH_MAX);
  return std::string(buf, buf + n);  // the test paths are ASCII
}

// Drops every reference the test took, so that each case starts with the library unloaded.
struct Unloader {
  // Looking up a handle takes no reference, so each round frees exactly one until the module is no
  // longer found. The break keeps a failing FreeLibrary from looping forever. As a destructor it
  // also runs when an ASSERT leaves the test early.
  ~Unloader() {
    while (HMODULE h = vekplat::GetModuleHandleA("TstModA"))
      if (!vekplat::FreeLibrary(h)) break;
  }
};

}  // namespace

TEST(PlatformModules, DocumentedNamesMapToTheLibraryFile) {
  Unloader unload;
  std::string dir = ExecutableDirectory();
  struct Row {
    std::string name;
    const char* what;
  } rows[] = {
      {"TstModA", "bare name: lib<name>.so"},
      {"libTstModA", "second file name <name>.so"},
      {"TstModA.dll", "extension dropped"},
      {"TstModA.DLL", "extension in any case"},
      {"TSTMODA.DLL", "letter case of the name ignored"},
      {"tstmoda", "lower case"},
      {dir + "/TstModA.dll", "path, documented name in its directory"},
      {dir + "/libTstModA.so", "path to the file as it is"},
  };
  // Each row frees what it loaded, so the next spelling has to find the file by itself and not a
  // module that is still loaded.
  for (const Row& r : rows) {
    HMODULE h = vekplat::LoadLibraryA(r.name.c_str());
    ASSERT_NE(h, nullptr) << r.what << ": " << r.name;
    auto answer = reinterpret_cast<AnswerFn>(vekplat::GetProcAddress(h, "TstModAAnswer"));
    ASSERT_NE(answer, nullptr) << r.what;
    EXPECT_EQ(answer(), 42) << r.what;
    // The lookup must accept the same spelling as the load and give the same handle.
    EXPECT_EQ(vekplat::GetModuleHandleA(r.name.c_str()), h) << r.what;
    EXPECT_EQ(FileNameOf(h), dir + "/libTstModA.so") << r.what;
    EXPECT_TRUE(vekplat::FreeLibrary(h)) << r.what;
  }
}

TEST(PlatformModules, WideNamesAndWindowsSeparators) {
  Unloader unload;
  std::string dir = ExecutableDirectory();
  HMODULE h = vekplat::LoadLibraryW(u"TstModA.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vekplat::GetModuleHandleW(u"TSTMODA"), h);
  std::string backslashed = dir + "\\TstModA.dll";
  HMODULE p = vekplat::LoadLibraryW(Widen(backslashed).c_str());
  EXPECT_EQ(p, h) << "\"\\\" separates like \"/\"";
  // The second load took a reference of its own, although it returned the same handle.
  vekplat::FreeLibrary(p);
  // 0xD800 must be followed by a low surrogate; with "x" after it the name has no UTF-8 form. The
  // error is therefore about the name and not about a module that was not found.
  const VEKUC2Bytes lone[] = {u'T', 0xD800, u'x', 0};
  EXPECT_EQ(vekplat::LoadLibraryW(lone), nullptr) << "lone surrogate";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_NAME);
  vekplat::FreeLibrary(h);
}

TEST(PlatformModules, MissingModulesAndSymbolsSetTheLastError) {
  Unloader unload;
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::LoadLibraryA("TstModNoSuch"), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_MOD_NOT_FOUND);
  vekplat::SetLastError(0);
  // Dropping the extension leaves an empty name, which is reported like a module that does not
  // exist.
  EXPECT_EQ(vekplat::LoadLibraryA(".dll"), nullptr) << "nothing but the extension";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_MOD_NOT_FOUND);
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER);
  vekplat::SetLastError(0);
  // Asking for a handle must not load the library, though the file is there to be found.
  EXPECT_EQ(vekplat::GetModuleHandleA("TstModA"), nullptr) << "not loaded yet";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE h = vekplat::LoadLibraryA("TstModA");
  ASSERT_NE(h, nullptr);
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::GetProcAddress(h, "TstModANoSuch"), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(vekplat::GetProcAddress(h, "tstmodaanswer"), nullptr) << "symbols keep their case";
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::GetProcAddress(nullptr, "TstModAAnswer"), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_HANDLE);
  // Windows callers pass an ordinal as a small number in place of the name pointer. It has to be
  // recognised by its value, since reading a string at address 1 would crash.
  EXPECT_EQ(vekplat::GetProcAddress(h, reinterpret_cast<const char*>(static_cast<uintptr_t>(1))),
            nullptr)
      << "ordinals are not served";
  EXPECT_FALSE(vekplat::FreeLibrary(nullptr));
  vekplat::FreeLibrary(h);
}

// dlsym on a library handle also searches the libraries it depends on, whereas GetProcAddress must
// answer only for the module itself. The test therefore has to compare the owner of a symbol, not
// just whether one was found.
TEST(PlatformModules, SymbolIsAnsweredOnlyByItsOwnModule) {
  Unloader unload;
  HMODULE mod = vekplat::LoadLibraryA("TstModA");
  ASSERT_NE(mod, nullptr);
  // The exported name of a libVEKTarnel function, which the test library calls.
  Dl_info info{};
  // dladdr supplies the exported, mangled name, so the test does not have to spell it out.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&vekplat::GetLastError), &info), 0);
  ASSERT_NE(info.dli_sname, nullptr);
  // Establishes the precondition: if the loader could not find the symbol through the dependency,
  // the null results below would prove nothing.
  ASSERT_NE(dlsym(reinterpret_cast<void*>(mod), info.dli_sname), nullptr)
      << "the loader would find it through the dependency";
  struct Row {
    const char* symbol;
    const char* what;
  } rows[] = {
      {info.dli_sname, "function of libVEKTarnel.so"},
      {"malloc", "function of libc"},
      {"strlen", "another function of libc"},
  };
  for (const Row& r : rows) {
    vekplat::SetLastError(0);
    EXPECT_EQ(vekplat::GetProcAddress(mod, r.symbol), nullptr) << r.what;
    EXPECT_EQ(vekplat::GetLastError(), ERROR_PROC_NOT_FOUND) << r.what;
  }
  HMODULE lib = vekplat::GetModuleHandleA("VEKTarnel");
  ASSERT_NE(lib, nullptr) << "found under its versioned file name";
  // The same name is answered when the module that defines it is asked, so the refusals above
  // depend on the owner and not on the name.
  EXPECT_EQ(reinterpret_cast<void*>(vekplat::GetProcAddress(lib, info.dli_sname)),
            reinterpret_cast<void*>(&vekplat::GetLastError));
  EXPECT_EQ(vekplat::GetProcAddress(lib, "TstModAAnswer"), nullptr) << "nor the other way round";
  vekplat::FreeLibrary(mod);
}

TEST(PlatformModules, FreeLibraryCountsReferences) {
  Unloader unload;
  HMODULE first = vekplat::LoadLibraryA("TstModA");
  HMODULE second = vekplat::LoadLibraryA("TSTMODA.DLL");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second, first) << "one module, two references";
  // The value 7 marks this image: it survives as long as the library stays loaded and is lost when
  // a new copy starts from 0.
  auto set = reinterpret_cast<SetValueFn>(vekplat::GetProcAddress(first, "TstModASetValue"));
  ASSERT_NE(set, nullptr);
  set(7);

  EXPECT_TRUE(vekplat::FreeLibrary(first));
  // Takes no reference, so the count stays at one and the next FreeLibrary is the last.
  ASSERT_EQ(vekplat::GetModuleHandleA("TstModA"), first) << "one reference left";
  auto get = reinterpret_cast<GetValueFn>(vekplat::GetProcAddress(first, "TstModAGetValue"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(), 7) << "still the same image";

  EXPECT_TRUE(vekplat::FreeLibrary(second));
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::GetModuleHandleA("TstModA"), nullptr) << "unloaded with its last reference";
  EXPECT_EQ(vekplat::GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE again = vekplat::LoadLibraryA("TstModA");
  ASSERT_NE(again, nullptr);
  // Looked up again because the earlier pointer belongs to the image that was unloaded.
  get = reinterpret_cast<GetValueFn>(vekplat::GetProcAddress(again, "TstModAGetValue"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(), 0) << "a fresh image after unloading";
  vekplat::FreeLibrary(again);
}

// LoadLibraryBareName takes a name without separators or "..", even where LoadLibraryA would
// accept the path, as with the first row. The refusal is ERROR_INVALID_NAME and not
// ERROR_MOD_NOT_FOUND, which shows that the name was rejected for its form.
TEST(PlatformModules, BareNamesAreNeverPaths) {
  Unloader unload;
  std::string dir = ExecutableDirectory();
  struct Row {
    std::string name;
    const char* what;
  } rows[] = {
      {dir + "/TstModA", "absolute path"},
      {"./TstModA", "relative path"},
      {"sub/TstModA", "slash"},
      {"sub\\TstModA", "backslash"},
      {"..", "parent"},
      {"..TstModA", "dots at the start"},
      {"TstModA..dll", "dots inside"},
      {"", "empty"},
  };
  for (const Row& r : rows) {
    vekplat::SetLastError(0);
    EXPECT_EQ(vekplat::LoadLibraryBareName(r.name.c_str()), nullptr) << r.what << ": " << r.name;
    EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_NAME) << r.what;
  }
  HMODULE h = vekplat::LoadLibraryBareName("TstModA.dll");
  ASSERT_NE(h, nullptr) << "a bare name loads";
  // Built-in modules can be reached by bare name too. They stay loaded whatever the count, so this
  // handle is not freed.
  EXPECT_EQ(vekplat::LoadLibraryBareName("kernel32.dll"), vekplat::GetModuleHandleA("kernel32"));
  vekplat::FreeLibrary(h);
}

TEST(PlatformModules, ModuleFileNames) {
  Unloader unload;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string exePath(exe, static_cast<size_t>(n));
  // A null module means the executable itself, and the handle that GetModuleHandleA gives for null
  // leads to the same path.
  EXPECT_EQ(FileNameOf(nullptr), exePath);
  EXPECT_EQ(FileNameOf(vekplat::GetModuleHandleA(nullptr)), exePath);
  EXPECT_NE(vekplat::GetModuleHandleA(nullptr), nullptr);

  std::string lib = FileNameOf(vekplat::GetModuleHandleA("VEKTarnel"));
  EXPECT_NE(lib.find("/libVEKTarnel.so"), std::string::npos) << lib;
  EXPECT_EQ(FileNameOf(vekplat::GetModuleHandleA("kernel32.dll")), lib)
      << "a built-in module names the library that implements it";

  // A buffer too small: cut to size - 1 units, NUL-terminated, size returned.
  VEKUC2Bytes small[6];
  // Fills every unit with 0x5555. The array has 6 units but the call is told 5, so the last one
  // shows whether anything is written past the end.
  std::memset(small, 0x55, sizeof small);
  vekplat::SetLastError(0);
  // Of the 5 units, 4 hold characters and the last the NUL. The return value is the buffer size
  // and not the length of the text.
  EXPECT_EQ(vekplat::GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), Widen(exePath.substr(0, 4)));
  EXPECT_EQ(small[5], 0x5555) << "nothing written past the buffer";
  // Exactly the length: no room for the NUL, so also cut.
  std::u16string exact(exePath.size(), u'x');
  // With a buffer of exactly the path's length the return value equals the full length, just as on
  // success; only the last error tells that the text was cut.
  EXPECT_EQ(vekplat::GetModuleFileNameW(nullptr, exact.data(), static_cast<uint32_t>(exact.size())),
            exact.size());
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // One more: it fits.
  std::u16string fits(exePath.size() + 1, u'x');
  // With room for the NUL the return value is the length without it, one less than the buffer
  // size.
  EXPECT_EQ(vekplat::GetModuleFileNameW(nullptr, fits.data(), static_cast<uint32_t>(fits.size())),
            exePath.size());
  EXPECT_EQ(fits.substr(0, exePath.size()), Widen(exePath));
  EXPECT_EQ(fits.back(), u'\0');
  EXPECT_EQ(vekplat::GetModuleFileNameW(nullptr, small, 0), 0u);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Built-in modules are found without a load and keep their handle after FreeLibrary, which reports
// success all the same. No Unloader is needed here, as none of these calls loads the test library.
TEST(PlatformModules, BuiltInModules) {
  struct Row {
    const char* name;
    const char* same;  // another spelling of the same module
  } rows[] = {
      {"kernel32.dll", "KERNEL32"},
      {"Ntdll.dll", "ntdll.DLL"},
      {"User32.dll", "user32"},
      {"Shcore.dll", "SHCORE.dll"},
      {"ucrtbase.dll", "UcrtBase"},
  };
  for (const Row& r : rows) {
    HMODULE h = vekplat::GetModuleHandleA(r.name);
    ASSERT_NE(h, nullptr) << r.name << " is always loaded";
    EXPECT_EQ(vekplat::GetModuleHandleA(r.same), h) << r.same;
    EXPECT_EQ(vekplat::LoadLibraryA(r.same), h) << r.same;
    EXPECT_TRUE(vekplat::FreeLibrary(h)) << r.name;
    EXPECT_EQ(vekplat::GetModuleHandleA(r.name), h) << r.name << " stays";
    vekplat::SetLastError(0);
    EXPECT_EQ(vekplat::GetProcAddress(h, "NoSuchEntryPoint"), nullptr) << r.name;
    EXPECT_EQ(vekplat::GetLastError(), ERROR_PROC_NOT_FOUND) << r.name;
  }
  // Modules built into the same library still have handles of their own, so their entry points can
  // be told apart.
  EXPECT_NE(vekplat::GetModuleHandleA("kernel32.dll"), vekplat::GetModuleHandleA("Ntdll.dll"));
}

TEST(PlatformModules, Kernel32ServesItsEntryPoints) {
  HMODULE k32 = vekplat::GetModuleHandleA("Kernel32.dll");
  ASSERT_NE(k32, nullptr);
  // The table gives plain names, unlike the mangled one used for libVEKTarnel itself, and compares
  // addresses, so a wrapper or a swapped pair of functions would fail.
  struct Row {
    const char* name;
    void* address;
  } rows[] = {
      {"GetLastError", reinterpret_cast<void*>(&vekplat::GetLastError)},
      {"SetLastError", reinterpret_cast<void*>(&vekplat::SetLastError)},
      {"InitializeSRWLock", reinterpret_cast<void*>(&vekplat::InitializeSRWLock)},
      {"AcquireSRWLockExclusive", reinterpret_cast<void*>(&vekplat::AcquireSRWLockExclusive)},
      {"ReleaseSRWLockExclusive", reinterpret_cast<void*>(&vekplat::ReleaseSRWLockExclusive)},
      {"TryAcquireSRWLockExclusive", reinterpret_cast<void*>(&vekplat::TryAcquireSRWLockExclusive)},
      {"AcquireSRWLockShared", reinterpret_cast<void*>(&vekplat::AcquireSRWLockShared)},
      {"ReleaseSRWLockShared", reinterpret_cast<void*>(&vekplat::ReleaseSRWLockShared)},
      {"TryAcquireSRWLockShared", reinterpret_cast<void*>(&vekplat::TryAcquireSRWLockShared)},
      {"InitializeConditionVariable", reinterpret_cast<void*>(&vekplat::InitializeConditionVariable)},
      {"SleepConditionVariableSRW", reinterpret_cast<void*>(&vekplat::SleepConditionVariableSRW)},
      {"WakeConditionVariable", reinterpret_cast<void*>(&vekplat::WakeConditionVariable)},
      {"WakeAllConditionVariable", reinterpret_cast<void*>(&vekplat::WakeAllConditionVariable)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(reinterpret_cast<void*>(vekplat::GetProcAddress(k32, r.name)), r.address) << r.name;
  EXPECT_EQ(vekplat::GetProcAddress(k32, "getlasterror"), nullptr) << "symbols keep their case";

  // Called through the looked-up addresses, as the lock layer does.
  using LockFn = void (*)(vekplat::SRWLOCK*);
  using TryFn = vekplat::BOOLEAN (*)(vekplat::SRWLOCK*);
  auto init = reinterpret_cast<LockFn>(vekplat::GetProcAddress(k32, "InitializeSRWLock"));
  auto acquire = reinterpret_cast<LockFn>(vekplat::GetProcAddress(k32, "AcquireSRWLockExclusive"));
  auto release = reinterpret_cast<LockFn>(vekplat::GetProcAddress(k32, "ReleaseSRWLockExclusive"));
  auto trySh = reinterpret_cast<TryFn>(vekplat::GetProcAddress(k32, "TryAcquireSRWLockShared"));
  vekplat::SRWLOCK lock;
  init(&lock);
  acquire(&lock);
  // The try call returns 0 at once; a blocking shared acquire on this thread would wait for a lock
  // that the thread itself holds.
  EXPECT_EQ(trySh(&lock), 0) << "held exclusively";
  release(&lock);
  EXPECT_EQ(trySh(&lock), 1) << "free again";
  // The successful try above took the lock in shared mode, so it has to be given back.
  vekplat::ReleaseSRWLockShared(&lock);
}

TEST(PlatformModules, HiddenEntryIsNotFound) {
  HMODULE k32 = vekplat::GetModuleHandleA("kernel32.dll");
  ASSERT_NE(vekplat::GetProcAddress(k32, "GetLastError"), nullptr);
  // The module name is matched in any letter case: the entry is hidden under KERNEL32.DLL and
  // shown again under kernel32.dll.
  ASSERT_TRUE(vekplat::test::HidePseudoSymbol("KERNEL32.DLL", "GetLastError", true));
  vekplat::SetLastError(0);
  EXPECT_EQ(vekplat::GetProcAddress(k32, "GetLastError"), nullptr);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(vekplat::GetProcAddress(k32, "SetLastError"), nullptr) << "only that entry";
  // Restores the entry for later tests in this process that look it up. The checks in between use
  // EXPECT, so that a failing one does not skip this line.
  ASSERT_TRUE(vekplat::test::HidePseudoSymbol("kernel32.dll", "GetLastError", false));
  EXPECT_NE(vekplat::GetProcAddress(k32, "GetLastError"), nullptr);
  // An entry that is not in the table cannot be hidden, and the call says so, which would reveal a
  // misspelt name in a test.
  EXPECT_FALSE(vekplat::test::HidePseudoSymbol("kernel32.dll", "NoSuchEntryPoint", true));
  EXPECT_FALSE(vekplat::test::HidePseudoSymbol("TstModA", "TstModAAnswer", true))
      << "only built-in tables";
}
