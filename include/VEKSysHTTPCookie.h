// One cookie of an HTTP message: name, value and an optional path, as a node of a singly
// linked, reference-counted chain (each node holds one reference on the next). A
// VEKSysHTTPRequest keeps its own chain; nothing is shared between messages unless a chain
// is handed over explicitly.
//
// A value is valid when it is not null and holds neither ';' nor ' ' (empty is valid). No
// text may hold CR or LF, so that a cookie never adds a header line of its own. Each node's
// count and link change under the node's own lock, so chains shared by cloned messages are
// released safely from two threads; the texts themselves are not locked. Texts handed out
// (GetValue, CollectNames) are allocated with the C runtime's malloc: release them with free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKMutex.h"
#include "VEKTypes.h"

class VEK_EXPORT VEKSysHTTPCookie {
 public:
  // Copies the texts (path may be null); outFailure (when given) receives 0 when name and
  // value were stored, 1 for an invalid value, a line break or no memory. The count is 1.
  VEKSysHTTPCookie(const char* name, const char* value, const char* path, int* outFailure);
  VEKSysHTTPCookie(const VEKSysHTTPCookie&) = delete;
  VEKSysHTTPCookie& operator=(const VEKSysHTTPCookie&) = delete;

  // `new` yields null when memory is exhausted; nodes are released, never deleted.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  int AddRef();
  // At 0 the node frees its texts and releases the rest of its chain.
  int Release();

  // Links node at the end of the chain with a new reference; -1 for null or this node.
  int Append(VEKSysHTTPCookie* node);
  // Links node right after this one (new reference), releasing what was linked there.
  void SetNext(VEKSysHTTPCookie* node);
  // Releases the following node and clears the link.
  void RemoveNext();
  // The following node with a new reference, or null.
  VEKSysHTTPCookie* GetNext();
  // The first node of the chain from this one with exactly that name (byte comparison),
  // with a new reference; outPredecessor (when given) receives its predecessor with a new
  // reference, null for this node.
  VEKSysHTTPCookie* Find(const char* name, VEKSysHTTPCookie** outPredecessor);
  // New copies of value and path (null when the node has none); 0, or -1 without memory
  // or texts. Either out-pointer may be null.
  int GetValue(char** outValue, char** outPath);
  // A new null-terminated array of copies of every name in chain order; the number of
  // names, or -1 without memory (the out-pointer then receives null).
  int CollectNames(char*** outArray);
  // A deep copy of the chain from this node on; null and outFailure 1 without memory.
  VEKSysHTTPCookie* Clone(int* outFailure);

  // The cookie lines of the chain for a message of the given method (6: an answer, one
  // "Set-Cookie: " line per cookie; 1 to 5 and 7: a request, one "Cookie: " line): the
  // number of bytes written, -1 for another method, -2 for a node without texts, -3 when
  // size is smaller than HeaderSize. first: this node begins the lines; follow: the
  // following nodes are written too.
  int FormatHeader(int method, char* buffer, uint32_t size, int first, int follow);
  int HeaderSize(int method, int first, int follow);

  // The texts of this node (null when it holds none).
  const char* GetName() const { return m_name; }
  const char* GetValueText() const { return m_value; }
  const char* GetPath() const { return m_path; }

  // Whether a value is valid (not null, no ';', no ' ', no line break).
  static bool IsValidValue(const char* value);

 private:
  ~VEKSysHTTPCookie();
  // Takes this node's link with a new reference (under the lock).
  VEKSysHTTPCookie* TakeNextRef();

  VEKMutex m_lock;
  int m_count = 1;
  char* m_name = nullptr;
  char* m_value = nullptr;
  char* m_path = nullptr;
  VEKSysHTTPCookie* m_next = nullptr;
};
