// VEKSysHTTPRequest: the message's cookies, and reading them from a received head.
#include <cstdio>
#include <cstring>

#include "VEKSysHTTPCookie.h"
#include "VEKSysHTTPRequest.h"
#include "net/internal/HttpHead.h"
#include "net/internal/HttpText.h"
#include "platform/base.h"

using vek::net::DupRange;

namespace {

constexpr size_t kStoreLineSize = 2048;

bool IsPathName(const char* name, size_t length) {
  return length == 4 && (std::memcmp(name, "path", 4) == 0 || std::memcmp(name, "Path", 4) == 0 ||
                         std::memcmp(name, "PATH", 4) == 0);
}

const char* SkipSpaces(const char* p, const char* end) {
  while (p < end && *p == ' ') ++p;
  return p;
}

// One "name=value" piece of [p, end): false without '='.
bool SplitPair(const char* p, const char* end, const char** name, size_t* nameLength,
               const char** value, size_t* valueLength) {
  const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
  if (!eq) return false;
  *name = p;
  *nameLength = static_cast<size_t>(eq - p);
  *value = eq + 1;
  *valueLength = static_cast<size_t>(end - eq - 1);
  return true;
}

}  // namespace

HRESULT VEKSysHTTPRequest::SetServerCookie(const char* name, const char* value, const char* path) {
  int failed = 1;
  VEKSysHTTPCookie* node = new VEKSysHTTPCookie(name, value, path, &failed);
  if (!node) return E_FAIL;
  if (failed) {
    node->Release();
    return E_FAIL;
  }
  if (!m_cookies) {
    m_cookies = node;
    return S_OK;
  }
  int rc = m_cookies->Append(node);
  node->Release();
  return rc == 0 ? S_OK : E_FAIL;
}

HRESULT VEKSysHTTPRequest::SetClientCookie(const char* name, const char* value) {
  return SetServerCookie(name, value, nullptr);
}

HRESULT VEKSysHTTPRequest::GetCookie(const char* name, char** outValue, char** outPath) {
  if (outValue) *outValue = nullptr;
  if (outPath) *outPath = nullptr;
  if (!name || !m_cookies) return E_FAIL;
  VEKSysHTTPCookie* node = m_cookies->Find(name, nullptr);
  if (!node) return E_FAIL;
  int rc = node->GetValue(outValue, outPath);
  node->Release();
  return rc == 0 ? S_OK : E_FAIL;
}

HRESULT VEKSysHTTPRequest::GetCookieNamesList(char*** outArray) {
  if (!outArray) return E_FAIL;
  *outArray = nullptr;
  if (!m_cookies) return E_FAIL;
  return m_cookies->CollectNames(outArray) < 0 ? E_FAIL : S_OK;
}

HRESULT VEKSysHTTPRequest::ResetCookie(const char* name) {
  if (!name || !m_cookies) return E_FAIL;
  VEKSysHTTPCookie* predecessor = nullptr;
  VEKSysHTTPCookie* node = m_cookies->Find(name, &predecessor);
  if (!node) return E_FAIL;
  VEKSysHTTPCookie* next = node->GetNext();
  if (predecessor) {
    predecessor->SetNext(next);  // releases the predecessor's link to node
    predecessor->Release();
    if (next) next->Release();
  } else {
    m_cookies = next;  // takes over the reference of GetNext
    node->Release();   // the list's reference
  }
  node->Release();  // Find's reference
  return S_OK;
}

HRESULT VEKSysHTTPRequest::ResetAllCookies() {
  if (m_cookies) m_cookies->Release();
  m_cookies = nullptr;
  return S_OK;
}

HRESULT VEKSysHTTPRequest::SetCookiesFromString(const char* text, int flags) {
  if (!text) return S_OK;
  size_t total = std::strlen(text);
  const char* lineEnd = vek::net::FindLineEnd(text, total);
  const char* end = lineEnd ? lineEnd : text + total;
  // With flag bit 0 a cookie waits for a following "path=" pair.
  char* pendingName = nullptr;
  char* pendingValue = nullptr;
  auto flush = [&](const char* path) {
    if (pendingName && pendingValue) SetServerCookie(pendingName, pendingValue, path);
    vek::net::FreeText(pendingName);
    vek::net::FreeText(pendingValue);
  };
  const char* p = text;
  for (;;) {
    const char* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
    if (!space) break;
    const char* pair = space + 1;
    const char* stop = static_cast<const char*>(std::memchr(pair, ';', static_cast<size_t>(end - pair)));
    if (!stop) stop = end;
    const char *name, *value;
    size_t nameLength, valueLength;
    if (!SplitPair(pair, stop, &name, &nameLength, &value, &valueLength)) break;
    bool dollarPath = nameLength == 5 && name[0] == '$' && IsPathName(name + 1, 4);
    bool plainPath = IsPathName(name, nameLength);
    if ((flags & 1) && (dollarPath || plainPath)) {
      char* path = DupRange(value, valueLength);
      flush(path);
      vek::net::FreeText(path);
    } else if (!dollarPath) {
      flush(nullptr);
      pendingName = DupRange(name, nameLength);
      pendingValue = DupRange(value, valueLength);
      if (!(flags & 1)) flush(nullptr);
    }
    p = stop;
  }
  flush(nullptr);
  return S_OK;
}

HRESULT VEKSysHTTPRequest::StoreCookies(const char* context, int (*callback)(const char*, const char*, int)) {
  if (!callback) return E_FAIL;
  VEKSysHTTPCookie* node = m_cookies;
  if (node) node->AddRef();
  while (node) {
    const char* path = node->GetPath();
    if (node->GetName() && node->GetValueText() && path) {
      char line[kStoreLineSize];
      int n = std::snprintf(line, sizeof line, "%s=%s ; path=%s", node->GetName(), node->GetValueText(), path);
      size_t length = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
      if (std::strlen(path) > 1 && length > 0 && line[length - 1] == '/') line[length - 1] = '\0';
      callback(context, line, 0);
    }
    VEKSysHTTPCookie* next = node->GetNext();
    node->Release();
    node = next;
  }
  return S_OK;
}

HRESULT VEKSysHTTPRequest::ReadCookies(const char* text, size_t length) {
  (void)length;
  vek::net::HeadView head;
  if (head.Parse(text) != S_OK) return E_INVALIDARG;
  const bool answer = m_method == VEKSysSHAnswer;
  head.ForEachLine([&](const char* line, size_t lineLength) {
    const char* end = line + lineLength;
    if (answer) {
      if (!vek::net::StartsWith(line, lineLength, "Set-Cookie: ")) return true;
      const char* p = SkipSpaces(line + 12, end);
      const char* stop = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
      if (!stop) return true;  // no path: not taken
      const char *name, *value;
      size_t nameLength, valueLength;
      if (!SplitPair(p, stop, &name, &nameLength, &value, &valueLength)) return true;
      // The path attribute, wherever it stands among the attributes; it ends at the next ';'.
      const char* path = nullptr;
      size_t pathLength = 0;
      for (const char* a = stop; a < end;) {
        const char* attribute = SkipSpaces(a + 1, end);
        const char* next = static_cast<const char*>(std::memchr(attribute, ';', static_cast<size_t>(end - attribute)));
        if (!next) next = end;
        if (next - attribute >= 5 && IsPathName(attribute, 4) && attribute[4] == '=') {
          path = attribute + 5;
          pathLength = static_cast<size_t>(next - path);
          while (pathLength > 0 && path[pathLength - 1] == ' ') --pathLength;
          break;
        }
        a = next;
      }
      if (!path) return true;
      char* n = DupRange(name, nameLength);
      char* v = DupRange(value, valueLength);
      char* pa = DupRange(path, pathLength);
      if (n && v && pa) SetServerCookie(n, v, pa);
      vekplat::Free(n);
      vekplat::Free(v);
      vekplat::Free(pa);
      return true;
    }
    if (!vek::net::StartsWith(line, lineLength, "Cookie: ")) return true;
    const char* p = line + 8;
    while (p < end) {
      p = SkipSpaces(p, end);
      const char* stop = vek::net::FindInRange(p, static_cast<size_t>(end - p), "; ");
      if (!stop) stop = end;
      const char *name, *value;
      size_t nameLength, valueLength;
      if (SplitPair(p, stop, &name, &nameLength, &value, &valueLength) && nameLength > 0 && name[0] != '$') {
        char* n = DupRange(name, nameLength);
        char* v = DupRange(value, valueLength);
        if (n && v) SetClientCookie(n, v);
        vekplat::Free(n);
        vekplat::Free(v);
      }
      p = stop == end ? end : stop + 2;
    }
    return false;  // the first Cookie line only
  });
  return S_OK;
}
