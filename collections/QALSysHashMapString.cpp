#include "QALSysHashMapString.h"

#include <cstdint>
#include <cstring>

#include "QALSysUCAlgorithm.h"
#include "platform/base.h"

QALSysHashMapString::QALSysHashMapString() : m_table(32, &_HashIt, &_Compare) {}

QALSysHashMapString::~QALSysHashMapString() {
  for (int i = 0; i < m_table.Size(); ++i) vekplat::Free(m_table.Get(i));
}

namespace {

constexpr uint32_t k37 = 37u, k37_2 = k37 * k37, k37_3 = k37_2 * k37, k37_4 = k37_3 * k37;

bool Ascii(unsigned char c) { return c != 0 && c < 0x80; }

}  // namespace

// HashV3FromUTF8 over the key's bytes up to its NUL. Its reader takes each ASCII byte as
// one unit, so the ASCII bytes before the first other byte are hashed here
// (h = h * 37 + byte, four at a time) and the rest of the key, from that byte to the NUL,
// goes to HashV3FromUTF8 with the hash so far as its seed.
unsigned int vek::test::HashMapStringHash(const char* key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key);
  uint32_t h = 0;
  for (;;) {
    if (Ascii(p[0]) && Ascii(p[1]) && Ascii(p[2]) && Ascii(p[3])) {
      h = h * k37_4 + p[0] * k37_3 + p[1] * k37_2 + p[2] * k37 + p[3];
      p += 4;
    } else if (Ascii(*p)) {
      h = h * k37 + *p++;
    } else if (*p == 0) {
      return h;
    } else {
      const char* rest = reinterpret_cast<const char*>(p);
      return QALSysUCAlgorithm::HashV3FromUTF8(rest, static_cast<unsigned int>(std::strlen(rest)), h);
    }
  }
}

unsigned int QALSysHashMapString::_HashIt(void* entry) {
  return vek::test::HashMapStringHash(static_cast<Entry*>(entry)->key);
}

int QALSysHashMapString::_Compare(void* stored, void* probe) {
  return std::strcmp(static_cast<Entry*>(stored)->key, static_cast<Entry*>(probe)->key) == 0;
}

void QALSysHashMapString::Put(const char* key, const char* value) {
  if (!key) return;
  Entry probe{key, value};
  if (auto* found = static_cast<Entry*>(m_table.Locate(&probe))) {
    found->value = value;
    return;
  }
  auto* entry = static_cast<Entry*>(vekplat::Alloc(sizeof(Entry)));
  if (!entry) return;
  *entry = probe;
  if (m_table.Insert(entry) != 1) vekplat::Free(entry);
}

const char* QALSysHashMapString::Get(const char* key) const {
  if (!key) return nullptr;
  Entry probe{key, nullptr};
  const auto* found = static_cast<Entry*>(m_table.Locate(&probe));
  return found ? found->value : nullptr;
}
