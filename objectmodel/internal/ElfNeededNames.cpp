#include "objectmodel/internal/ElfNeededNames.h"

#include <cstring>

#include "platform/base.h"
#include "platform/modules.h"

namespace vekom::internal {

namespace {

constexpr size_t kFileHeaderSize = 52;
constexpr unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned char kClass32 = 1;         // EI_CLASS: ELFCLASS32
constexpr unsigned char kLittleEndian = 1;    // EI_DATA: ELFDATA2LSB
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDynamicEntrySize = 8;
constexpr uint32_t kSectionStringTable = 3;  // SHT_STRTAB
constexpr uint32_t kSectionDynamic = 6;      // SHT_DYNAMIC
constexpr uint32_t kTagNeeded = 1;           // DT_NEEDED
// No section of a real object comes near this; larger sizes are taken as damage.
constexpr uint32_t kMaxSectionBytes = 64u << 20;

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct SectionHeader {
  uint32_t name;
  uint32_t type;
  uint32_t offset;
  uint32_t size;
};

// Section bytes from vekplat::Alloc; released by the destructor.
struct SectionBytes {
  unsigned char* data = nullptr;
  uint32_t size = 0;
  SectionBytes() = default;
  SectionBytes(const SectionBytes&) = delete;
  SectionBytes& operator=(const SectionBytes&) = delete;
  ~SectionBytes() { vekplat::Free(data); }
};

class Reader {
 public:
  explicit Reader(ElfSource& source) : m_source(source), m_size(source.Size()) {}

  // False for data that is not a 32-bit little-endian ELF object.
  bool ReadFileHeader() {
    unsigned char header[kFileHeaderSize];
    if (!m_source.ReadAt(0, header, sizeof header)) return false;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[4] != kClass32 ||
        header[5] != kLittleEndian)
      return false;
    m_shoff = U32(header + 0x20);
    m_shnum = U16(header + 0x30);
    m_shstrndx = U16(header + 0x32);
    return true;
  }

  uint16_t SectionCount() const { return m_shnum; }
  uint16_t SectionNameIndex() const { return m_shstrndx; }

  bool ReadSectionHeader(uint32_t index, SectionHeader& out) {
    const uint64_t offset = uint64_t{m_shoff} + uint64_t{index} * kSectionHeaderSize;
    if (offset > m_size || m_size - offset < kSectionHeaderSize) return false;
    unsigned char raw[kSectionHeaderSize];
    if (!m_source.ReadAt(offset, raw, sizeof raw)) return false;
    out.name = U32(raw + 0x00);
    out.type = U32(raw + 0x04);
    out.offset = U32(raw + 0x10);
    out.size = U32(raw + 0x14);
    return true;
  }

  // The bytes of a section, after checking that they lie inside the data: kNames when
  // read, kNone for a section outside the data or a failed read, kNoMemory.
  ElfNeeds ReadSection(const SectionHeader& header, SectionBytes& out) {
    if (header.size > kMaxSectionBytes) return ElfNeeds::kNone;
    if (uint64_t{header.offset} + header.size > m_size) return ElfNeeds::kNone;
    out.data = static_cast<unsigned char*>(vekplat::Alloc(header.size ? header.size : 1));
    if (!out.data) return ElfNeeds::kNoMemory;
    out.size = header.size;
    return header.size == 0 || m_source.ReadAt(header.offset, out.data, header.size)
               ? ElfNeeds::kNames
               : ElfNeeds::kNone;
  }

 private:
  ElfSource& m_source;
  uint64_t m_size;
  uint32_t m_shoff = 0;
  uint16_t m_shnum = 0;
  uint16_t m_shstrndx = 0;
};

bool NameIs(const SectionBytes& table, uint32_t offset, const char* name) {
  const size_t length = std::strlen(name) + 1;  // with its NUL
  if (offset >= table.size || table.size - offset < length) return false;
  return std::memcmp(table.data + offset, name, length) == 0;
}

// The string at offset of a string table, or null when it does not end inside the table.
const char* StringAt(const SectionBytes& table, uint32_t offset) {
  if (offset >= table.size) return nullptr;
  const void* end = std::memchr(table.data + offset, 0, table.size - offset);
  return end ? reinterpret_cast<const char*>(table.data + offset) : nullptr;
}

using vekplat::CopyText;

class FileSource final : public ElfSource {
 public:
  FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > m_size || m_size - offset < size) return false;
    return vekplat::ReadObjectFile(m_fd, offset, buffer, size);
  }

 private:
  int m_fd;
  uint64_t m_size;
};

class MemorySource final : public ElfSource {
 public:
  MemorySource(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > m_size || m_size - offset < size) return false;
    if (size) std::memcpy(buffer, m_data + offset, size);
    return true;
  }

 private:
  const unsigned char* m_data;
  size_t m_size;
};

}  // namespace

ElfNeeds ReadElfNeededNames(ElfSource& source, NeededNames& names) {
  names = nullptr;
  Reader reader(source);
  if (!reader.ReadFileHeader()) return ElfNeeds::kNone;

  // The section-name table.
  SectionHeader header;
  if (!reader.ReadSectionHeader(reader.SectionNameIndex(), header)) return ElfNeeds::kNone;
  SectionBytes sectionNames;
  if (ElfNeeds r = reader.ReadSection(header, sectionNames); r != ElfNeeds::kNames) return r;

  // The first string table named ".dynstr".
  SectionBytes dynstr;
  bool haveDynstr = false;
  for (uint32_t i = 0; i < reader.SectionCount() && !haveDynstr; ++i) {
    if (!reader.ReadSectionHeader(i, header)) return ElfNeeds::kNone;
    if (header.type != kSectionStringTable || !NameIs(sectionNames, header.name, ".dynstr"))
      continue;
    if (ElfNeeds r = reader.ReadSection(header, dynstr); r != ElfNeeds::kNames) return r;
    haveDynstr = true;
  }
  if (!haveDynstr) return ElfNeeds::kNone;

  // The first dynamic section, over its whole size: a null entry does not end it.
  SectionBytes dynamic;
  bool haveDynamic = false;
  for (uint32_t i = 0; i < reader.SectionCount() && !haveDynamic; ++i) {
    if (!reader.ReadSectionHeader(i, header)) return ElfNeeds::kNone;
    if (header.type != kSectionDynamic) continue;
    if (ElfNeeds r = reader.ReadSection(header, dynamic); r != ElfNeeds::kNames) return r;
    haveDynamic = true;
  }
  if (!haveDynamic) return ElfNeeds::kNone;

  // The names kept and their bytes, within the caps, before anything is copied.
  const size_t entries = dynamic.size / kDynamicEntrySize;
  size_t count = 0;
  size_t bytes = 0;
  for (size_t e = 0; e < entries; ++e) {
    const unsigned char* entry = dynamic.data + e * kDynamicEntrySize;
    if (U32(entry) != kTagNeeded) continue;
    const char* text = StringAt(dynstr, U32(entry + 4));
    if (!text) continue;  // outside the string table: passed over
    bytes += std::strlen(text) + 1;
    if (++count > kMaxNeededNames || bytes > kMaxNeededNameBytes) return ElfNeeds::kOverCaps;
  }
  if (count == 0) return ElfNeeds::kNone;

  auto list = static_cast<NeededNames>(vekplat::Alloc((count + 1) * sizeof(char*)));
  if (!list) return ElfNeeds::kNoMemory;
  size_t kept = 0;
  list[0] = nullptr;
  for (size_t e = 0; e < entries; ++e) {
    const unsigned char* entry = dynamic.data + e * kDynamicEntrySize;
    if (U32(entry) != kTagNeeded) continue;
    const char* text = StringAt(dynstr, U32(entry + 4));
    if (!text) continue;
    char* copy = CopyText(text);
    if (!copy) {
      FreeNeededNames(list);
      return ElfNeeds::kNoMemory;
    }
    list[kept++] = copy;
    list[kept] = nullptr;
  }
  names = list;
  return ElfNeeds::kNames;
}

ElfNeeds ReadElfNeededNamesOfFile(const char* path, NeededNames& names) {
  names = nullptr;
  uint64_t size = 0;
  const int fd = vekplat::OpenObjectFile(path, &size);
  if (fd < 0) return ElfNeeds::kNone;
  FileSource source(fd, size);
  const ElfNeeds result = ReadElfNeededNames(source, names);
  vekplat::CloseObjectFile(fd);
  return result;
}

void FreeNeededNames(NeededNames names) {
  if (!names) return;
  for (char** p = names; *p; ++p) vekplat::Free(*p);
  vekplat::Free(names);
}

}  // namespace vekom::internal

namespace vekom::test {

namespace {
bool TakeNames(vekom::internal::NeededNames list, std::vector<std::string>& names) {
  names.clear();
  if (!list) return false;
  for (char** p = list; *p; ++p) names.emplace_back(*p);
  vekom::internal::FreeNeededNames(list);
  return true;
}
}  // namespace

vekom::internal::ElfNeeds ElfNeededNamesStatusOfBuffer(const unsigned char* data, size_t size,
                                                       std::vector<std::string>& names) {
  vekom::internal::MemorySource source(data, size);
  vekom::internal::NeededNames list = nullptr;
  const vekom::internal::ElfNeeds result = vekom::internal::ReadElfNeededNames(source, list);
  TakeNames(list, names);
  return result;
}

bool ElfNeededNamesOfBuffer(const unsigned char* data, size_t size,
                            std::vector<std::string>& names) {
  return ElfNeededNamesStatusOfBuffer(data, size, names) == vekom::internal::ElfNeeds::kNames;
}

bool ElfNeededNamesOfFile(const char* path, std::vector<std::string>& names) {
  vekom::internal::NeededNames list = nullptr;
  (void)vekom::internal::ReadElfNeededNamesOfFile(path, list);
  return TakeNames(list, names);
}

}  // namespace vekom::test
