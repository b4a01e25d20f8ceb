// Writes small 32-bit little-endian ELF objects that need the given names: a file header,
// a loadable segment over the whole file and the dynamic segment, the section-name table,
// .dynstr, .dynamic (one DT_NEEDED entry per name, then DT_STRTAB, DT_STRSZ and DT_NULL)
// and four section headers. Equal names share one string of .dynstr. For the tests of the
// dependency walk and its fuzz targets; readelf reads them as the linker's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace elfwriter {

inline void Put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// `repeat` times the entries of `needed`, in order.
inline std::vector<unsigned char> Object(const std::vector<std::string>& needed,
                                         size_t repeat = 1) {
  const std::string shstrtab = std::string("\0.shstrtab\0.dynstr\0.dynamic\0", 28);
  std::string dynstr(1, '\0');
  std::map<std::string, uint32_t> at;
  std::vector<uint32_t> offsets;
  for (const std::string& n : needed) {
    auto [it, added] = at.emplace(n, static_cast<uint32_t>(dynstr.size()));
    if (added) dynstr.append(n).push_back('\0');
    offsets.push_back(it->second);
  }
  const std::vector<uint32_t> once = offsets;
  for (size_t r = 1; r < repeat; ++r) offsets.insert(offsets.end(), once.begin(), once.end());
  const size_t programHeadersAt = 52;
  const size_t shstrtabAt = programHeadersAt + 2 * 32;
  const size_t dynstrAt = shstrtabAt + shstrtab.size();
  const size_t dynamicAt = (dynstrAt + dynstr.size() + 3) & ~size_t{3};
  const size_t dynamicSize = (offsets.size() + 3) * 8;
  const size_t headersAt = (dynamicAt + dynamicSize + 3) & ~size_t{3};
  std::vector<unsigned char> b(headersAt + 4 * 40, 0);
  const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(b.data(), ident, sizeof ident);
  Put16(b, 0x10, 3);   // ET_DYN
  Put16(b, 0x12, 3);   // EM_386
  Put32(b, 0x14, 1);   // EV_CURRENT
  Put32(b, 0x1C, static_cast<uint32_t>(programHeadersAt));
  Put32(b, 0x20, static_cast<uint32_t>(headersAt));
  Put16(b, 0x28, 52);  // e_ehsize
  Put16(b, 0x2A, 32);  // e_phentsize
  Put16(b, 0x2C, 2);   // e_phnum
  Put16(b, 0x2E, 40);  // e_shentsize
  Put16(b, 0x30, 4);   // e_shnum
  Put16(b, 0x32, 1);   // e_shstrndx
  std::memcpy(&b[shstrtabAt], shstrtab.data(), shstrtab.size());
  std::memcpy(&b[dynstrAt], dynstr.data(), dynstr.size());
  // PT_LOAD over the whole file at address 0, so that addresses are file offsets; PT_DYNAMIC.
  const uint32_t segments[2][3] = {{1, 0, static_cast<uint32_t>(b.size())},
                                   {2, static_cast<uint32_t>(dynamicAt),
                                    static_cast<uint32_t>(dynamicSize)}};
  for (int i = 0; i < 2; ++i) {
    const size_t h = programHeadersAt + 32 * static_cast<size_t>(i);
    Put32(b, h + 0x00, segments[i][0]);
    Put32(b, h + 0x04, segments[i][1]);
    Put32(b, h + 0x08, segments[i][1]);
    Put32(b, h + 0x0C, segments[i][1]);
    Put32(b, h + 0x10, segments[i][2]);
    Put32(b, h + 0x14, segments[i][2]);
    Put32(b, h + 0x18, 6);  // read, write
    Put32(b, h + 0x1C, i == 0 ? 0x1000 : 4);
  }
  size_t e = dynamicAt;
  for (uint32_t offset : offsets) {
    Put32(b, e, 1);  // DT_NEEDED
    Put32(b, e + 4, offset);
    e += 8;
  }
  Put32(b, e, 5);  // DT_STRTAB
  Put32(b, e + 4, static_cast<uint32_t>(dynstrAt));
  Put32(b, e + 8, 10);  // DT_STRSZ
  Put32(b, e + 12, static_cast<uint32_t>(dynstr.size()));
  struct Section {
    uint32_t name, type, flags, offset, size, link, entsize;
  };
  // Sections at the addresses of their bytes (sh_addr = sh_offset for the loaded ones).
  const Section sections[4] = {
      {0, 0, 0, 0, 0, 0, 0},
      {1, 3, 0, static_cast<uint32_t>(shstrtabAt), static_cast<uint32_t>(shstrtab.size()), 0, 0},
      {11, 3, 2, static_cast<uint32_t>(dynstrAt), static_cast<uint32_t>(dynstr.size()), 0, 0},
      {19, 6, 3, static_cast<uint32_t>(dynamicAt), static_cast<uint32_t>(dynamicSize), 2, 8},
  };
  for (int i = 0; i < 4; ++i) {
    const size_t h = headersAt + 40 * static_cast<size_t>(i);
    Put32(b, h + 0x00, sections[i].name);
    Put32(b, h + 0x04, sections[i].type);
    Put32(b, h + 0x08, sections[i].flags);
    Put32(b, h + 0x0C, sections[i].flags ? sections[i].offset : 0);
    Put32(b, h + 0x10, sections[i].offset);
    Put32(b, h + 0x14, sections[i].size);
    Put32(b, h + 0x18, sections[i].link);
    Put32(b, h + 0x20, i == 0 ? 0 : 1);  // sh_addralign
    Put32(b, h + 0x24, sections[i].entsize);
  }
  return b;
}

}  // namespace elfwriter
