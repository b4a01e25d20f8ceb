#include "QALSysTSArg.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "QALSysCodePage.h"
#include "VEKResourceLock.h"
#include "VEKSysSimpleHashTable.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/base.h"
#include "platform/cmdline.h"
#include "system/internal/ArgumentVector.h"
#include "system/internal/PublishOnce.h"
#include "system/internal/ResourceLockHold.h"
#include "threads/internal/VEKResourceLockTestHooks.h"

using vekplat::CopyText;
using vek::internal::ReadLockHold;
using vek::internal::WriteLockHold;

namespace {

// One option of the table. The entry owns both texts.
class QALSysTSArgEntry {
 public:
  QALSysTSArgEntry() = default;
  QALSysTSArgEntry(const QALSysTSArgEntry&) = delete;
  QALSysTSArgEntry& operator=(const QALSysTSArgEntry&) = delete;
  virtual ~QALSysTSArgEntry() {
    vekplat::Free(name);
    vekplat::Free(value);
  }

  char* name = nullptr;
  int hasValue = 0;
  int setByProgram = 0;
  uint32_t hash = 0;
  char* value = nullptr;  // UTF-8, or null
};

// h = 5381, then h * 33 + c for each byte read as a signed char.
uint32_t NameHash(std::string_view name) {
  uint32_t h = 5381;
  for (char c : name) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

// An entry that borrows the caller's name, to look the table up with.
class Probe final : public QALSysTSArgEntry {
 public:
  explicit Probe(const char* text) {
    name = const_cast<char*>(text);
    hash = NameHash(text);
  }
  ~Probe() override { name = nullptr; }
};

unsigned int EntryHash(void* entry) {
  return entry ? static_cast<QALSysTSArgEntry*>(entry)->hash : 0;
}

int EntryEqual(void* stored, void* probe) {
  const char* a = static_cast<QALSysTSArgEntry*>(stored)->name;
  const char* b = static_cast<QALSysTSArgEntry*>(probe)->name;
  if (!a || !b) return -1;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

// The lock, made race-free at its first use rather than at load: made at load, the slim
// form would look up its entry points, and the waiting-point form would set up the
// thread-debug channel, before the host can steer either. The slim form: no operation
// takes it twice.
constinit std::atomic<VEKResourceLock*> g_lock{nullptr};
// Guarded by the lock: written only under the write lock.
VEKSysSimpleHashTable* g_table = nullptr;

VEKResourceLock* TableLock() {
  return vek::internal::PublishOnce(
      g_lock,
      [] {
        auto* lock = new VEKResourceLock(0);
        if (lock && vek::test::ResourceLockForm(*lock) == 0) {
          delete lock;
          lock = nullptr;
        }
        return lock;
      },
      [](VEKResourceLock* lock) { delete lock; });
}

// Under the write lock: the table, made when there is none; null when it cannot be made.
VEKSysSimpleHashTable* TableOrCreate() {
  if (g_table) return g_table;
  auto* table = vekplat::New<VEKSysSimpleHashTable>(23, &EntryHash, &EntryEqual);
  if (table && table->Capacity() == 0) {
    vekplat::Delete(table);
    table = nullptr;
  }
  g_table = table;
  return table;
}

void DestroyEntries(VEKSysSimpleHashTable& table) {
  for (int i = 0; i < table.Size(); ++i) vekplat::Delete(static_cast<QALSysTSArgEntry*>(table.Get(i)));
  table.RemoveAll();
}

// A copy of the string's UTF-8 form, or null when memory ran out.
char* UTF8Copy(const VEKUnicodeString& text) {
  const long shortages = vekplat::ShortageCount();
  const char* bytes = nullptr;
  unsigned length = 0;
  const bool owned = QAL::internal::_GetStringAs(bytes, length, text);
  char* copy = vekplat::ShortageCount() == shortages ? CopyText(bytes, length) : nullptr;
  if (owned) delete[] bytes;
  return copy;
}

// The UTF-8 form of n bytes of text of the environment code page, or null.
char* UTF8FromEnvironment(const char* text, size_t n) {
  if (n > static_cast<size_t>(VEKInterUnicodeString::kMaxLength)) return nullptr;
  if (QALSysCodePage::GetEnvConverter().IsUTF8()) return CopyText(text, n);
  const long shortages = vekplat::ShortageCount();
  const VEKUnicodeString converted(text, static_cast<unsigned>(n));
  if (vekplat::ShortageCount() != shortages) return nullptr;
  return UTF8Copy(converted);
}

// A new entry that adopts value (freed when the entry cannot be made); null then.
QALSysTSArgEntry* MakeEntry(std::string_view name, char* value, int hasValue, int setByProgram) {
  auto* entry = vekplat::New<QALSysTSArgEntry>();
  char* copy = entry ? CopyText(name.data(), name.size()) : nullptr;
  if (!copy) {
    vekplat::Free(value);
    vekplat::Delete(entry);
    return nullptr;
  }
  entry->name = copy;
  entry->hasValue = hasValue;
  entry->setByProgram = setByProgram;
  entry->hash = NameHash(name);
  entry->value = value;
  return entry;
}

// Records an entry from the command line unless its name is already there. value: n
// bytes of the environment code page, or null for an entry without value text.
void Record(VEKSysSimpleHashTable& table, std::string_view name, bool hasValue,
            const char* value, size_t n) {
  char* utf8 = nullptr;
  if (value && !(utf8 = UTF8FromEnvironment(value, n))) return;
  QALSysTSArgEntry* entry = MakeEntry(name, utf8, hasValue ? 1 : 0, 0);
  if (entry && table.Insert(entry) != 1) vekplat::Delete(entry);
}

void RecordValue(VEKSysSimpleHashTable& table, std::string_view name, const char* value) {
  Record(table, name, true, value, std::strlen(value));
}

void RecordFlag(VEKSysSimpleHashTable& table, std::string_view name) {
  Record(table, name, false, nullptr, 0);
}

bool Is(const char* argument, const char* text) { return std::strcmp(argument, text) == 0; }
bool Begins(const char* argument, const char* text, size_t n) {
  return std::strncmp(argument, text, n) == 0;
}

// The options that take the next argument as their value: prefix 0 matches exactly,
// otherwise the first prefix characters.
struct ValueOption {
  const char* argument;
  size_t prefix;
  const char* name;
};
constexpr ValueOption kValueOptions[] = {
    {"-object", 0, "object"}, {"-file", 0, "file"}, {"-workbench", 10, "workbench"},
    {"-e", 0, "e"},           {"-env", 4, "env"},   {"-direnv", 7, "direnv"},
    {"-Url", 0, "Url"},       {"-Sli", 0, "Sli"},   {"-Cas", 0, "Cas"},
    {"-Ctx", 0, "Ctx"},
};
constexpr const char* kFlags[][2] = {
    {"-help", "help"}, {"-admin", "admin"}, {"-batch", "batch"},
    {"/regserver", "regserver"}, {"/unregserver", "unregserver"},
};

const ValueOption* ValueOptionOf(const char* argument) {
  for (const ValueOption& o : kValueOptions)
    if (o.prefix ? Begins(argument, o.argument, o.prefix) : Is(argument, o.argument)) return &o;
  return nullptr;
}

// "-e": the next argument, then a blank and each following argument up to one that
// begins with "-" or "\".
void RecordGathered(VEKSysSimpleHashTable& table, int argc, char** argv, int i) {
  size_t total = std::strlen(argv[i + 1]);
  int end = i + 2;
  for (; end < argc && argv[end] && argv[end][0] != '-' && argv[end][0] != '\\'; ++end)
    total += 1 + std::strlen(argv[end]);
  auto* text = static_cast<char*>(vekplat::Alloc(total + 1));
  if (!text) return;
  char* at = text;
  for (int k = i + 1; k < end; ++k) {
    if (k > i + 1) *at++ = ' ';
    const size_t n = std::strlen(argv[k]);
    std::memcpy(at, argv[k], n);
    at += n;
  }
  *at = '\0';
  Record(table, "e", true, text, total);
  vekplat::Free(text);
}

// Under the write lock.
void Fill(VEKSysSimpleHashTable& table, int argc, char** argv) {
  for (int i = 1; i < argc;) {
    const char* a = argv[i];
    if (!a) {
      ++i;
      continue;
    }
    const bool hasNext = i + 1 < argc && argv[i + 1];
    bool done = false;
    for (const auto& flag : kFlags) {
      if (Is(a, flag[0])) {
        RecordFlag(table, flag[1]);
        done = true;
        break;
      }
    }
    if (done) {
      ++i;
      continue;
    }
    if (hasNext) {
      if (const ValueOption* o = ValueOptionOf(a)) {
        if (Is(o->name, "e"))
          RecordGathered(table, argc, argv, i);
        else
          RecordValue(table, o->name, argv[i + 1]);
        i += 2;
        continue;
      }
    }
    if (Is(a, "-maintenance") && i == 2 && argc == 3) {
      Record(table, "maintenance", true, nullptr, 0);
      return;
    }
    if (Begins(a, "-render=", 8)) {
      RecordValue(table, "render", a + 8);
    } else if (a[0] == '-') {
      const char* name = a[1] == '-' ? a + 2 : a + 1;
      if (const char* eq = std::strchr(name, '='))
        RecordValue(table, std::string_view(name, static_cast<size_t>(eq - name)), eq + 1);
      else
        RecordFlag(table, name);
    }
    ++i;
  }
}

// ---- The process command line ----------------------------------------------------------

// The argument in the environment code page as a new array, or null.
char* EnvironmentText(const VEKUC2Bytes* units) {
  size_t n = 0;
  while (units[n]) ++n;
  const QALSysCodePage& converter = QALSysCodePage::GetEnvConverter();
  const size_t maxChar = static_cast<size_t>(converter.GetMaxCharSize());
  if (n > static_cast<size_t>(VEKInterUnicodeString::kMaxLength) / maxChar) return nullptr;
  char* text = new (std::nothrow) char[maxChar * n + 1];
  if (!text) return nullptr;
  const long shortages = vekplat::ShortageCount();
  int count = 0;
  converter.ConvertUTF16ToMBCS(units, static_cast<int>(n), text, &count);
  if (vekplat::ShortageCount() != shortages) {
    delete[] text;
    return nullptr;
  }
  text[count] = '\0';
  return text;
}

struct ProcessArguments {
  int argc;
  char** argv;
};
constinit std::atomic<ProcessArguments*> g_processArguments{nullptr};

}  // namespace

// ---- The table ---------------------------------------------------------------------------

HRESULT QALSysTSSetArg(int argc, char** argv) {
  VEKResourceLock* lock = TableLock();
  if (!lock) return 0;
  WriteLockHold hold(*lock);
  if (g_table)
    DestroyEntries(*g_table);
  else if (!TableOrCreate())
    return 0;
  if (argv) Fill(*g_table, argc, argv);
  return 0;
}

HRESULT QALSysTSGetArg(const char* name, int& hasValue, int& setByProgram, VEKUnicodeString& value) {
  VEKResourceLock* lock = TableLock();
  if (!lock) return E_FAIL;
  ReadLockHold hold(*lock);
  if (!g_table) return E_FAIL;
  if (!name) return VEK_E_NOTFOUND;
  Probe probe(name);
  const auto* entry = static_cast<QALSysTSArgEntry*>(g_table->Locate(&probe));
  if (!entry) return VEK_E_NOTFOUND;
  if (entry->value && value.BuildFromUTF8(entry->value, static_cast<unsigned>(std::strlen(entry->value))) != 0)
    return E_OUTOFMEMORY;
  hasValue = entry->hasValue;
  setByProgram = entry->setByProgram;
  return S_OK;
}

HRESULT QALSysTSGetArg(const char* name, int& hasValue, VEKUnicodeString& value) {
  int setByProgram = 0;
  return QALSysTSGetArg(name, hasValue, setByProgram, value);
}

HRESULT QALSysTSGetArg(const char* name, int& hasValue, int& setByProgram,
                       VEKSysTSUnicodeString& value) {
  VEKUnicodeString text;
  QAL::Copy(text, value);
  const HRESULT hr = QALSysTSGetArg(name, hasValue, setByProgram, text);
  if (hr == S_OK) QAL::Move(value, text);
  return hr;
}

HRESULT QALSysTSGetArg(const char* name, int& hasValue, VEKSysTSUnicodeString& value) {
  int setByProgram = 0;
  return QALSysTSGetArg(name, hasValue, setByProgram, value);
}

HRESULT QALSysTSAddArg(const char* name, const VEKUnicodeString* value) {
  if (!name) return E_FAIL;
  char* utf8 = nullptr;
  if (value && !(utf8 = UTF8Copy(*value))) return E_FAIL;
  QALSysTSArgEntry* entry = MakeEntry(name, utf8, value ? 1 : 0, 1);
  if (!entry) return E_FAIL;
  VEKResourceLock* lock = TableLock();
  if (!lock) {
    vekplat::Delete(entry);
    return E_FAIL;
  }
  WriteLockHold hold(*lock);
  VEKSysSimpleHashTable* table = TableOrCreate();
  // An entry of that name takes the new one's place; nothing is lost when the insertion
  // of a new name is refused.
  if (auto* old = table ? static_cast<QALSysTSArgEntry*>(table->Locate(entry)) : nullptr) {
    std::swap(old->value, entry->value);
    old->hasValue = entry->hasValue;
    old->setByProgram = entry->setByProgram;
    vekplat::Delete(entry);
    return S_OK;
  }
  if (!table || table->Insert(entry) != 1) {
    vekplat::Delete(entry);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT QALSysTSAddArg(const char* name, VEKSysTSUnicodeString* value) {
  if (!value) return QALSysTSAddArg(name, static_cast<const VEKUnicodeString*>(nullptr));
  VEKUnicodeString text;
  QAL::Copy(text, *value);
  return QALSysTSAddArg(name, &text);
}

HRESULT QALSysTSResetArg(const char* name) {
  VEKResourceLock* lock = TableLock();
  if (!lock) return E_FAIL;
  WriteLockHold hold(*lock);
  VEKSysSimpleHashTable* table = TableOrCreate();
  if (!table || !name) return E_FAIL;
  Probe probe(name);
  auto* entry = static_cast<QALSysTSArgEntry*>(table->Remove(&probe));
  if (!entry) return E_FAIL;
  vekplat::Delete(entry);
  return S_OK;
}

// ---- Splitting the command line ----------------------------------------------------------

void QALSysParseCmdLineArgs(const VEKUC2Bytes* commandLine, int& argc, char**& argv) {
  argc = 0;
  argv = nullptr;
  int count = 0;
  VEKUC2Bytes** units = vekplat::CommandLineToArgvW(commandLine, &count);
  if (!units) return;
  char** made = new (std::nothrow) char*[static_cast<size_t>(count) + 1];
  int converted = 0;
  if (made) {
    for (; converted < count; ++converted)
      if (!(made[converted] = EnvironmentText(units[converted]))) break;
    made[converted] = nullptr;
  }
  vekplat::LocalFree(units);
  if (!made || converted < count) {
    vek::internal::FreeArgumentVector(converted, made);
    return;
  }
  argc = count;
  argv = made;
}

void QALSysGetCmdLineArgs(int& argc, char**& argv) {
  ProcessArguments* kept = g_processArguments.load(std::memory_order_acquire);
  if (!kept) {
    kept = vek::internal::PublishOnce(
        g_processArguments,
        [] {
          int count = 0;
          char** vector = nullptr;
          QALSysParseCmdLineArgs(vekplat::GetCommandLineW(), count, vector);
          auto* made = vector ? vekplat::New<ProcessArguments>(ProcessArguments{count, vector}) : nullptr;
          if (!made) {
            vek::internal::FreeArgumentVector(count, vector);
            return made;
          }
          // Filled before the arguments are published, so that no caller sees them before
          // the table; a thread that loses the race has filled it with the same text.
          QALSysTSSetArg(count, vector);
          return made;
        },
        [](ProcessArguments* lost) {
          vek::internal::FreeArgumentVector(lost->argc, lost->argv);
          vekplat::Delete(lost);
        });
  }
  argc = kept ? kept->argc : 0;
  argv = kept ? kept->argv : nullptr;
}

VEKUnicodeString* QALSysGetCmdLineArgs(int& argc) {
  int count = 0;
  VEKUC2Bytes** units = vekplat::CommandLineToArgvW(vekplat::GetCommandLineW(), &count);
  if (!units) return nullptr;
  auto* strings = new (std::nothrow) VEKUnicodeString[static_cast<size_t>(count)];
  for (int i = 0; strings && i < count; ++i) {
    if (units[i][0] && strings[i].BuildFromWChar(units[i]) != 1) {
      delete[] strings;
      strings = nullptr;
    }
  }
  vekplat::LocalFree(units);
  if (strings) argc = count;
  return strings;
}

void vek::internal::FreeArgumentVector(int argc, char** argv) {
  if (!argv) return;
  for (int i = 0; i < argc; ++i) delete[] argv[i];
  delete[] argv;
}
