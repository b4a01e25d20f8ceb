#include "platform/siblings/RL0GROUP.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct LogicalName {
  std::u16string name;
  std::u16string real;
};
struct UrlStatus {
  std::string url;
  _stat64 status;
};

// Process-wide, never destroyed.
struct Tables {
  std::mutex lock;
  std::vector<LogicalName> names;
  std::vector<UrlStatus> urls;
  RL0GROUPRecord record{};
};

Tables& State() {
  static Tables* const tables = new Tables;
  return *tables;
}

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 0x20 : c; }

bool SameName(const std::u16string& a, const char16_t* b, size_t n) {
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

extern "C" {

int32_t QALGetRealPath(const VEKUC2Bytes* path, VEKUC2Bytes** real, int reserved1, int reserved2,
                       int reserved3) {
  Tables& t = State();
  std::lock_guard<std::mutex> hold(t.lock);
  ++t.record.realPathCalls;
  t.record.reserved[0] = reserved1;
  t.record.reserved[1] = reserved2;
  t.record.reserved[2] = reserved3;
  if (!path || !real) return E_INVALIDARG;
  *real = nullptr;
  const size_t n = Length(path);
  size_t start;
  static constexpr char16_t kUrl[] = u"VEKDLN://";
  constexpr size_t kUrlLength = sizeof kUrl / sizeof kUrl[0] - 1;
  if (n >= 3 && path[0] == 1 && path[1] == 2 && IsSeparator(path[2])) {
    start = 3;
  } else if (n >= kUrlLength && std::memcmp(path, kUrl, kUrlLength * sizeof(char16_t)) == 0) {
    start = kUrlLength;
  } else {
    return E_INVALIDARG;
  }
  size_t end = start;
  while (end < n && !IsSeparator(path[end])) ++end;
  if (end == start) return E_INVALIDARG;
  for (const LogicalName& entry : t.names) {
    if (!SameName(entry.name, path + start, end - start)) continue;
    const size_t rest = end < n ? n - end - 1 : 0;
    const size_t total = entry.real.size() + (rest ? rest + 1 : 0);
    auto* out = static_cast<VEKUC2Bytes*>(std::malloc((total + 1) * sizeof(VEKUC2Bytes)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, entry.real.data(), entry.real.size() * sizeof(VEKUC2Bytes));
    if (rest) {
      out[entry.real.size()] = u'\\';
      std::memcpy(out + entry.real.size() + 1, path + end + 1, rest * sizeof(VEKUC2Bytes));
    }
    out[total] = 0;
    *real = out;
    return 0;
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

int32_t HttpInfo(const char* url, _stat64* status) {
  Tables& t = State();
  std::lock_guard<std::mutex> hold(t.lock);
  ++t.record.httpInfoCalls;
  if (!url || !status) return E_INVALIDARG;
  for (const UrlStatus& entry : t.urls) {
    if (entry.url == url) {
      *status = entry.status;
      return 0;
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

int RL0GROUPSetLogicalName(const VEKUC2Bytes* name, const VEKUC2Bytes* realPath) {
  if (!name || !name[0]) return -1;
  Tables& t = State();
  std::lock_guard<std::mutex> hold(t.lock);
  try {
    const size_t n = Length(name);
    for (auto it = t.names.begin(); it != t.names.end(); ++it) {
      if (!SameName(it->name, name, n)) continue;
      if (realPath) it->real.assign(realPath, Length(realPath));
      else t.names.erase(it);
      return 0;
    }
    if (realPath) t.names.push_back(LogicalName{std::u16string(name, n), std::u16string(realPath)});
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int RL0GROUPSetHttpInfo(const char* url, const _stat64* status) {
  if (!url || !url[0]) return -1;
  Tables& t = State();
  std::lock_guard<std::mutex> hold(t.lock);
  try {
    for (auto it = t.urls.begin(); it != t.urls.end(); ++it) {
      if (it->url != url) continue;
      if (status) it->status = *status;
      else t.urls.erase(it);
      return 0;
    }
    if (status) t.urls.push_back(UrlStatus{url, *status});
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void RL0GROUPGetRecord(RL0GROUPRecord* record) {
  if (!record) return;
  Tables& t = State();
  std::lock_guard<std::mutex> hold(t.lock);
  *record = t.record;
}

}  // extern "C"
