#include "VEKSysHTTPCookie.h"

#include <climits>
#include <cstring>

#include "net/internal/HttpText.h"
#include "platform/base.h"

using vek::net::DupText;
using vek::net::FreeText;
using vek::net::HasLineBreak;

namespace {

constexpr char kSetCookie[] = "Set-Cookie: ";
constexpr char kCookie[] = "Cookie: ";
constexpr char kPath[] = "; path=";
constexpr int kAnswer = 6;

size_t Length(const char* text) { return text ? std::strlen(text) : 0; }

char* Put(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

}  // namespace

void* VEKSysHTTPCookie::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void VEKSysHTTPCookie::operator delete(void* p) noexcept { vekplat::Free(p); }

bool VEKSysHTTPCookie::IsValidValue(const char* value) {
  return value && std::strpbrk(value, "; \r\n") == nullptr;
}

VEKSysHTTPCookie::VEKSysHTTPCookie(const char* name, const char* value, const char* path,
                                   int* outFailure) {
  bool ok = name && IsValidValue(value) && !HasLineBreak(name) && !HasLineBreak(path);
  if (ok) {
    m_name = DupText(name);
    m_value = DupText(value);
    m_path = path ? DupText(path) : nullptr;
    ok = m_name && m_value && (!path || m_path);
    if (!ok) {
      FreeText(m_name);
      FreeText(m_value);
      FreeText(m_path);
    }
  }
  if (outFailure) *outFailure = ok ? 0 : 1;
}

VEKSysHTTPCookie::~VEKSysHTTPCookie() {
  FreeText(m_name);
  FreeText(m_value);
  FreeText(m_path);
}

int VEKSysHTTPCookie::AddRef() {
  m_lock.Lock();
  int count = ++m_count;
  m_lock.Unlock();
  return count;
}

int VEKSysHTTPCookie::Release() {
  // Iterative, so that a long chain does not nest one call per node.
  VEKSysHTTPCookie* node = this;
  int result = 0;
  bool first = true;
  while (node) {
    node->m_lock.Lock();
    int count = --node->m_count;
    VEKSysHTTPCookie* next = nullptr;
    if (count == 0) {
      next = node->m_next;
      node->m_next = nullptr;
    }
    node->m_lock.Unlock();
    if (first) {
      result = count;
      first = false;
    }
    if (count != 0) break;
    delete node;
    node = next;
  }
  return result;
}

VEKSysHTTPCookie* VEKSysHTTPCookie::TakeNextRef() {
  m_lock.Lock();
  VEKSysHTTPCookie* next = m_next;
  if (next) next->AddRef();
  m_lock.Unlock();
  return next;
}

namespace {
// Whether target is this node or one of the nodes after it.
bool ChainHolds(VEKSysHTTPCookie* chain, VEKSysHTTPCookie* target) {
  VEKSysHTTPCookie* node = chain;
  if (node) node->AddRef();
  while (node) {
    if (node == target) {
      node->Release();
      return true;
    }
    VEKSysHTTPCookie* next = node->GetNext();
    node->Release();
    node = next;
  }
  return false;
}
}  // namespace

int VEKSysHTTPCookie::Append(VEKSysHTTPCookie* node) {
  // A node already in either chain would close a loop.
  if (!node || node == this || ChainHolds(this, node) || ChainHolds(node, this)) return -1;
  VEKSysHTTPCookie* current = this;
  current->AddRef();
  for (;;) {
    current->m_lock.Lock();
    VEKSysHTTPCookie* next = current->m_next;
    if (!next) {
      node->AddRef();
      current->m_next = node;
      current->m_lock.Unlock();
      current->Release();
      return 0;
    }
    next->AddRef();
    current->m_lock.Unlock();
    current->Release();
    current = next;
  }
}

void VEKSysHTTPCookie::SetNext(VEKSysHTTPCookie* node) {
  if (node && (node == this || ChainHolds(node, this))) return;
  if (node) node->AddRef();
  m_lock.Lock();
  VEKSysHTTPCookie* old = m_next;
  m_next = node;
  m_lock.Unlock();
  if (old) old->Release();
}

void VEKSysHTTPCookie::RemoveNext() { SetNext(nullptr); }

VEKSysHTTPCookie* VEKSysHTTPCookie::GetNext() { return TakeNextRef(); }

VEKSysHTTPCookie* VEKSysHTTPCookie::Find(const char* name, VEKSysHTTPCookie** outPredecessor) {
  if (outPredecessor) *outPredecessor = nullptr;
  if (!name) return nullptr;
  VEKSysHTTPCookie* previous = nullptr;
  VEKSysHTTPCookie* node = this;
  node->AddRef();
  while (node) {
    if (node->m_name && std::strcmp(node->m_name, name) == 0) {
      if (outPredecessor) {
        *outPredecessor = previous;
      } else if (previous) {
        previous->Release();
      }
      return node;
    }
    VEKSysHTTPCookie* next = node->TakeNextRef();
    if (previous) previous->Release();
    previous = node;
    node = next;
  }
  if (previous) previous->Release();
  return nullptr;
}

int VEKSysHTTPCookie::GetValue(char** outValue, char** outPath) {
  if (outValue) *outValue = nullptr;
  if (outPath) *outPath = nullptr;
  if (!m_value) return -1;
  char* value = outValue ? DupText(m_value) : nullptr;
  char* path = outPath && m_path ? DupText(m_path) : nullptr;
  if ((outValue && !value) || (outPath && m_path && !path)) {
    FreeText(value);
    FreeText(path);
    return -1;
  }
  if (outValue) *outValue = value;
  if (outPath) *outPath = path;
  return 0;
}

int VEKSysHTTPCookie::CollectNames(char*** outArray) {
  if (!outArray) return -1;
  *outArray = nullptr;
  size_t count = 0;
  for (VEKSysHTTPCookie* node = this; node;) {
    ++count;
    VEKSysHTTPCookie* next = node->TakeNextRef();
    if (node != this) node->Release();
    node = next;
  }
  auto** names = static_cast<char**>(vekplat::Alloc((count + 1) * sizeof(char*)));
  if (!names) return -1;
  size_t filled = 0;
  bool ok = true;
  for (VEKSysHTTPCookie* node = this; node;) {
    if (ok && filled < count) {
      names[filled] = DupText(node->m_name ? node->m_name : "");
      if (names[filled]) {
        ++filled;
      } else {
        ok = false;
      }
    }
    VEKSysHTTPCookie* next = node->TakeNextRef();
    if (node != this) node->Release();
    node = next;
  }
  names[filled] = nullptr;
  if (!ok) {
    for (size_t i = 0; i < filled; ++i) vekplat::Free(names[i]);
    vekplat::Free(names);
    return -1;
  }
  *outArray = names;
  return static_cast<int>(filled);
}

VEKSysHTTPCookie* VEKSysHTTPCookie::Clone(int* outFailure) {
  if (outFailure) *outFailure = 0;
  VEKSysHTTPCookie* head = nullptr;
  VEKSysHTTPCookie* tail = nullptr;
  VEKSysHTTPCookie* node = this;
  node->AddRef();
  bool ok = true;
  while (node) {
    int failed = 1;
    VEKSysHTTPCookie* copy = new VEKSysHTTPCookie(node->m_name, node->m_value, node->m_path, &failed);
    if (!copy || failed) {
      if (copy) copy->Release();
      ok = false;
      node->Release();
      break;
    }
    if (tail) {
      tail->m_next = copy;  // not shared yet: no lock needed, the reference moves in
    } else {
      head = copy;
    }
    tail = copy;
    VEKSysHTTPCookie* next = node->TakeNextRef();
    node->Release();
    node = next;
  }
  if (!ok) {
    if (head) head->Release();
    if (outFailure) *outFailure = 1;
    return nullptr;
  }
  return head;
}

int VEKSysHTTPCookie::HeaderSize(int method, int first, int follow) {
  if (method <= 0 || method >= 8) return -1;
  size_t total = 0;
  bool lead = first != 0;
  for (VEKSysHTTPCookie* node = this; node;) {
    if (!node->m_name || !node->m_value) {
      if (node != this) node->Release();
      return -2;
    }
    size_t pair = Length(node->m_name) + 1 + Length(node->m_value);
    if (method == kAnswer) {
      total += (lead ? 0 : 2) + (sizeof kSetCookie - 1) + pair + (sizeof kPath - 1) +
               (node->m_path ? Length(node->m_path) : 1);
    } else {
      total += (lead ? sizeof kCookie - 1 : 2) + pair;
    }
    lead = false;
    VEKSysHTTPCookie* next = follow ? node->TakeNextRef() : nullptr;
    if (node != this) node->Release();
    node = next;
  }
  if (first) total += 2;
  return total > static_cast<size_t>(INT_MAX) ? -3 : static_cast<int>(total);
}

int VEKSysHTTPCookie::FormatHeader(int method, char* buffer, uint32_t size, int first, int follow) {
  int needed = HeaderSize(method, first, follow);
  if (needed < 0) return needed;
  if (!buffer || static_cast<uint32_t>(needed) > size) return -3;
  char* out = buffer;
  bool lead = first != 0;
  for (VEKSysHTTPCookie* node = this; node;) {
    if (method == kAnswer) {
      if (!lead) out = Put(out, "\r\n", 2);
      out = Put(out, kSetCookie, sizeof kSetCookie - 1);
    } else {
      out = lead ? Put(out, kCookie, sizeof kCookie - 1) : Put(out, "; ", 2);
    }
    out = Put(out, node->m_name, Length(node->m_name));
    *out++ = '=';
    out = Put(out, node->m_value, Length(node->m_value));
    if (method == kAnswer) {
      out = Put(out, kPath, sizeof kPath - 1);
      out = node->m_path ? Put(out, node->m_path, Length(node->m_path)) : Put(out, "/", 1);
    }
    lead = false;
    VEKSysHTTPCookie* next = follow ? node->TakeNextRef() : nullptr;
    if (node != this) node->Release();
    node = next;
  }
  if (first) out = Put(out, "\r\n", 2);
  return static_cast<int>(out - buffer);
}
