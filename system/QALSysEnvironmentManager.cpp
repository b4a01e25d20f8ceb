#include "QALSysEnvironmentManager.h"

#include <cstring>

#include "QALSysCodePage.h"
#include "QALSysEnvironment.h"
#include "QALSysHashTable.h"
#include "VEKResourceLock.h"
#include "collections/internal/QALSysAdoptingList.h"
#include "collections/internal/QALSysTextCopy.h"
#include "platform/base.h"
#include "system/internal/EnvironText.h"

using vek::internal::CopyText;
using Element = QALSysList::QALSysListElementStruct;

namespace {

// The longest entry an expansion makes, as the longest value of a Windows environment
// variable.
constexpr size_t kLongestEntry = 32767;
// Tags are cut to this many characters.
constexpr size_t kLongestTag = 511;

// A value the table no longer holds but a reader may still: kept until the table goes.
struct KeptValue {
  KeptValue* next;
  void* value;
};

}  // namespace

// The name table: copies of names and values. While a writer holds the lock with a spare
// record ready, a value that the table destroys is kept instead.
class QALSysEnvironmentNameTable final : public QALSysHashTable {
 public:
  QALSysEnvironmentNameTable() : QALSysHashTable(512, -1) {}
  ~QALSysEnvironmentNameTable() override {
    Erase();
    for (KeptValue* k = m_kept; k;) {
      KeptValue* next = k->next;
      vekplat::Free(k->value);
      vekplat::Free(k);
      k = next;
    }
    vekplat::Free(m_spare);
  }
  // A record for the next value destroyed; false when memory is exhausted.
  bool Prepare() {
    if (!m_spare) m_spare = static_cast<KeptValue*>(vekplat::Alloc(sizeof(KeptValue)));
    return m_spare != nullptr;
  }

 protected:
  void* ChildCopyValue(const void* value) override { return CopyText(static_cast<const char*>(value)); }
  void ChildDeleteValue(void* stored) override {
    if (!m_spare) {
      vekplat::Free(stored);  // only while the table is destroyed
      return;
    }
    m_spare->value = stored;
    m_spare->next = m_kept;
    m_kept = m_spare;
    m_spare = nullptr;
  }
  int ChildCompareValue(const void* stored, const void* value) override {
    return std::strcmp(static_cast<const char*>(stored), static_cast<const char*>(value));
  }

 private:
  KeptValue* m_kept = nullptr;
  KeptValue* m_spare = nullptr;
};

// An entry of a block that holds a tag: the entry (compared by address, never read
// through this pointer) and a copy of its text.
struct QALSysEnvironExpandable {
  const char* entry;
  char* text;
};

// A block kept alive until the manager goes (an official or static block built again).
struct QALSysEnvironRetiredBlock {
  QALSysEnvironRetiredBlock* next;
  char** block;
};

namespace {

void FreeText(void* p) { vekplat::Free(p); }

void FreeExpandable(void* p) {
  auto* x = static_cast<QALSysEnvironExpandable*>(p);
  vekplat::Free(x->text);
  vekplat::Free(x);
}

void FreeSuite(void* p) {
  auto* item = static_cast<QALSysEnvironArgumentSuiteItem*>(p);
  for (int i = 0; i < item->count; ++i) vekplat::Free(item->argv[i]);
  vekplat::Free(item->argv);
  vekplat::Free(item);
}

void FreeBlock(char** block) {
  if (!block) return;
  for (char** s = block; *s; ++s) vekplat::Free(*s);
  vekplat::Free(block);
}

// The value of name in a block: after the "=" of the first entry whose text before its
// first "=" is the name.
char* FindIn(char** block, const char* name) {
  if (!block) return nullptr;
  const size_t n = std::strlen(name);
  for (char** s = block; *s; ++s) {
    const char* eq = std::strchr(*s, '=');
    if (eq && static_cast<size_t>(eq - *s) == n && std::memcmp(*s, name, n) == 0)
      return const_cast<char*>(eq + 1);
  }
  return nullptr;
}

char** FindSlot(char** block, const char* entry) {
  if (!block) return nullptr;
  for (char** s = block; *s; ++s)
    if (*s == entry) return s;
  return nullptr;
}

// Holds the table's lock in one mode for the life of a scope.
template <void (VEKResourceLock::*Take)(), void (VEKResourceLock::*Give)()>
class LockHold {
 public:
  explicit LockHold(VEKResourceLock* lock) : m_lock(lock) { (m_lock->*Take)(); }
  ~LockHold() { (m_lock->*Give)(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  VEKResourceLock* m_lock;
};
using ReadHold = LockHold<&VEKResourceLock::ReadLock, &VEKResourceLock::ReadUnlock>;
using WriteHold = LockHold<&VEKResourceLock::WriteLock, &VEKResourceLock::WriteUnlock>;

}  // namespace

QALSysEnvironmentManager::QALSysEnvironmentManager() {
  using vek::internal::QALSysAdoptingList;
  m_table = vekplat::New<QALSysEnvironmentNameTable>();
  m_tableLock = new VEKResourceLock(0);
  m_suites = vekplat::New<QALSysAdoptingList>(&FreeSuite);
  m_tags = vekplat::New<QALSysAdoptingList>(&FreeText);
  m_expandable = vekplat::New<QALSysAdoptingList>(&FreeExpandable);
  m_usable = m_table && m_tableLock && m_suites && m_tags && m_expandable;
}

QALSysEnvironmentManager::~QALSysEnvironmentManager() {
  FreeBlock(DynamicEnviron);
  FreeBlock(StaticEnviron);
  FreeBlock(OfficialEnviron);
  for (QALSysEnvironRetiredBlock* r = m_retired; r;) {
    QALSysEnvironRetiredBlock* next = r->next;
    FreeBlock(r->block);
    vekplat::Free(r);
    r = next;
  }
  vekplat::Delete(m_table);
  delete m_tableLock;
  vekplat::Delete(m_suites);
  vekplat::Delete(m_tags);
  vekplat::Delete(m_expandable);
}

// ---- Blocks and entries -----------------------------------------------------------------

int QALSysEnvironmentManager::BuildBlock(char**& block, unsigned int n, bool keepOld) {
  if (n == 0) return -1;
  const size_t slots = static_cast<size_t>(n) + 1;
  auto** fresh = static_cast<char**>(vekplat::Alloc(slots * sizeof(char*)));
  if (!fresh) return -1;
  for (size_t i = 0; i < slots; ++i) fresh[i] = nullptr;
  if (block) {
    if (keepOld) {
      auto* r = static_cast<QALSysEnvironRetiredBlock*>(vekplat::Alloc(sizeof(QALSysEnvironRetiredBlock)));
      if (!r) {
        vekplat::Free(fresh);
        return -1;
      }
      *r = QALSysEnvironRetiredBlock{m_retired, block};
      m_retired = r;
    } else {
      for (char** s = block; *s; ++s) ForgetEntry(*s);
      FreeBlock(block);
    }
  }
  block = fresh;
  return 0;
}

int QALSysEnvironmentManager::BuildDynamicEnviron(unsigned int n) { return BuildBlock(DynamicEnviron, n, false); }
int QALSysEnvironmentManager::BuildStaticEnviron(unsigned int n) { return BuildBlock(StaticEnviron, n, true); }
int QALSysEnvironmentManager::BuildOfficialEnviron(unsigned int n) { return BuildBlock(OfficialEnviron, n, true); }

void QALSysEnvironmentManager::ForgetEntry(const char* entry) {
  if (!m_expandable) return;
  for (Element* e = m_expandable->First(); e; e = e->next) {
    if (static_cast<QALSysEnvironExpandable*>(e->item)->entry == entry) {
      m_expandable->Drop(e->item);
      return;  // at most once
    }
  }
}

int QALSysEnvironmentManager::BuildEnvironString(char** slot, const char* text) {
  if (!slot) return 0;
  if (!text) {
    if (*slot) ForgetEntry(*slot);
    vekplat::Free(*slot);
    *slot = nullptr;
    return -1;
  }
  char* copy = CopyText(text);
  if (!copy) return -1;
  if (*slot) ForgetEntry(*slot);
  vekplat::Free(*slot);
  *slot = copy;
  return RecordTags(copy);
}

int QALSysEnvironmentManager::BuildEnvironString(char** slot, const VEKUC2Bytes* text,
                                                 unsigned int length) {
  if (!slot) return 0;
  if (!text) return BuildEnvironString(slot, static_cast<const char*>(nullptr));
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  const int units = static_cast<int>(length);
  if (units < 0 || (units > 0 && cp.CanConvertUTF16ToMBCS(text, units) != 0)) return -1;
  const size_t size = static_cast<size_t>(cp.GetMaxCharSize()) * length + 1;
  auto* narrow = static_cast<char*>(vekplat::Alloc(size));
  if (!narrow) return -1;
  int count = 0;
  if (units > 0)
    cp.ConvertUTF16ToMBCS(text, units, narrow, &count);
  narrow[count] = '\0';
  const int result = BuildEnvironString(slot, narrow);
  vekplat::Free(narrow);
  return result;
}

int QALSysEnvironmentManager::RecordTags(const char* entry) {
  if (!m_usable) return -1;
  int result = 0;
  bool listed = false;
  for (const char* open = std::strstr(entry, "${"); open;) {
    const char* close = std::strchr(open, '}');
    if (!close) break;
    size_t length = static_cast<size_t>(close - open) + 1;
    if (length > kLongestTag) length = kLongestTag;
    char* tag = CopyText(open, length);
    if (!tag || !m_tags->Adopt(tag)) {
      vekplat::Free(tag);
      result = -1;
    }
    if (!listed) {
      listed = true;
      auto* x = static_cast<QALSysEnvironExpandable*>(vekplat::Alloc(sizeof(QALSysEnvironExpandable)));
      char* text = x ? CopyText(entry) : nullptr;
      bool kept = text != nullptr;
      if (kept) {
        *x = QALSysEnvironExpandable{entry, text};
        kept = m_expandable->Adopt(x);
      }
      if (!kept) {
        vekplat::Free(text);
        vekplat::Free(x);
        result = -1;
      }
    }
    open = std::strstr(close, "${");
  }
  return result;
}

char** QALSysEnvironmentManager::SlotOf(const char* entry) {
  if (char** s = FindSlot(OfficialEnviron, entry)) return s;
  if (char** s = FindSlot(StaticEnviron, entry)) return s;
  return FindSlot(DynamicEnviron, entry);
}

// ---- Look-ups ---------------------------------------------------------------------------

char* QALSysEnvironmentManager::FindInBlocks(const char* name) const {
  if (char* v = FindIn(OfficialEnviron, name)) return v;
  if (char* v = FindIn(StaticEnviron, name)) return v;
  return FindIn(DynamicEnviron, name);
}

char* QALSysEnvironmentManager::GetEnvInTable(const char* name) {
  if (!name || !m_usable) return nullptr;
  ReadHold hold(m_tableLock);
  return static_cast<char*>(m_table->Get(name));
}

char* QALSysEnvironmentManager::GetEnv(const char* name) {
  if (!name) return nullptr;
  if (char* v = GetEnvInTable(name)) return v;
  return FindInBlocks(name);
}

char* QALSysEnvironmentManager::GetOfficialEnv(const char* name) {
  return name ? FindIn(OfficialEnviron, name) : nullptr;
}

int QALSysEnvironmentManager::PutEnvInTable(const char* name, const char* value) {
  if (!name || !value || !m_usable) return -1;
  WriteHold hold(m_tableLock);
  if (!m_table->Prepare()) return -1;
  return m_table->Add(name, value);
}

int QALSysEnvironmentManager::ReplaceEnvInTable(const char* name, const char* value) {
  if (!name || !value || !m_usable) return -1;
  WriteHold hold(m_tableLock);
  if (!m_table->Prepare()) return -1;
  return m_table->Replace(name, value);
}

// ---- Expansion --------------------------------------------------------------------------

int QALSysEnvironmentManager::ExpandAllEnvironStrings() {
  if (!m_usable || !m_expandable->First()) return 0;
  int result = 0;
  char name[kLongestTag];
  for (Element* t = m_tags->First(); t; t = t->next) {
    const char* tag = static_cast<const char*>(t->item);
    const size_t length = std::strlen(tag);
    if (length < 3 || length > kLongestTag) continue;
    std::memcpy(name, tag + 2, length - 3);
    name[length - 3] = '\0';
    const char* found = GetEnv(name);
    if (!found) continue;
    // Copied when first needed: the value may lie in an entry that this tag's
    // replacements free.
    char* value = nullptr;
    // Most recently recorded first.
    for (Element* e = m_expandable->Last(); e; e = e->previous) {
      auto* x = static_cast<QALSysEnvironExpandable*>(e->item);
      char** slot = SlotOf(x->entry);
      if (!slot || std::strcmp(*slot, x->text) != 0 || !std::strstr(*slot, tag)) continue;
      if (!value && !(value = CopyText(found))) {
        result = -1;
        break;
      }
      bool tooLong = false;
      char* replaced = vek::internal::ReplaceAllCopy(*slot, tag, value, kLongestEntry, &tooLong);
      char* text = replaced ? CopyText(replaced) : nullptr;
      if (!text) {
        vekplat::Free(replaced);
        result = -1;
        continue;
      }
      vekplat::Free(*slot);
      *slot = replaced;
      x->entry = replaced;
      vekplat::Free(x->text);
      x->text = text;
    }
    vekplat::Free(value);
  }
  return result;
}

unsigned int QALSysEnvironmentManager::TagCount() const { return m_tags ? m_tags->Count() : 0; }

const char* QALSysEnvironmentManager::Tag(unsigned int i) const {
  if (!m_tags) return nullptr;
  Element* e = m_tags->First();
  for (; e && i > 0; --i) e = e->next;
  return e ? static_cast<const char*>(e->item) : nullptr;
}

// ---- Argument suites --------------------------------------------------------------------

int QALSysEnvironmentManager::AddMain(char** argv, int argc) {
  if (!argv || argc < 1 || !m_usable) return -1;
  auto* item = static_cast<QALSysEnvironArgumentSuiteItem*>(vekplat::Alloc(sizeof(QALSysEnvironArgumentSuiteItem)));
  if (!item) return -1;
  std::memset(item, 0, sizeof *item);
  item->argv = static_cast<char**>(vekplat::Alloc(sizeof(char*) * (static_cast<size_t>(argc) + 1)));
  if (!item->argv) {
    vekplat::Free(item);
    return -1;
  }
  for (int i = 0; i < argc; ++i) {
    item->argv[i] = argv[i] ? CopyText(argv[i]) : CopyText("");
    if (!item->argv[i]) {
      item->count = i;
      FreeSuite(item);
      return -1;
    }
  }
  item->argv[argc] = nullptr;
  item->count = argc;
  item->first = item->argv[0];
  item->current = item->argv[0];
  item->position = -1;
  item->counter = 0;
  if (!m_suites->Adopt(item)) {
    FreeSuite(item);
    return -1;
  }
  return 0;
}

int QALSysEnvironmentManager::AddMain(const char* commandLine) {
  if (!m_usable) return -1;
  if (!commandLine) {
    m_suites->Clear();
    m_walk = nullptr;
    m_currentSuite = nullptr;
    return 0;
  }
  char** argv = nullptr;
  int argc = 0;
  if (QALSysEnvironBuildArgumentFromCommandLine(commandLine, &argv, &argc) != 0) return -1;
  const int result = AddMain(argv, argc);
  QALSysEnvironDeleteArgumentArrayA(&argv, argc);
  return result;
}

QALSysEnvironArgumentSuiteItem* QALSysEnvironmentManager::GetMainFirst() {
  m_walk = m_suites ? m_suites->First() : nullptr;
  return m_walk ? static_cast<QALSysEnvironArgumentSuiteItem*>(static_cast<Element*>(m_walk)->item)
                : nullptr;
}

QALSysEnvironArgumentSuiteItem* QALSysEnvironmentManager::GetMainNext() {
  if (m_walk) m_walk = static_cast<Element*>(m_walk)->next;
  return m_walk ? static_cast<QALSysEnvironArgumentSuiteItem*>(static_cast<Element*>(m_walk)->item)
                : nullptr;
}

int QALSysEnvironmentManager::BuildArgumentArrayA(int n, char*** array) {
  if (n < 1 || !array) return -1;
  auto** a = static_cast<char**>(vekplat::Alloc(sizeof(char*) * static_cast<size_t>(n)));
  if (!a) return -1;
  for (int i = 0; i < n; ++i) a[i] = nullptr;
  *array = a;
  return 0;
}

int QALSysEnvironmentManager::BuildArgumentString(char** slot, const char* text) {
  if (!slot) return -1;
  char* copy = nullptr;
  if (text && !(copy = CopyText(text))) return -1;
  vekplat::Free(*slot);
  *slot = copy;
  return 0;
}
