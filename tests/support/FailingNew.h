// Replaces the C++ allocation operators of the test executable with ones that fail on
// request, for tests of what the library does when `new` fails. Include it in exactly one
// source file of an executable. The replacement forwards to malloc, which the sanitizers
// still watch.
#pragma once

#include <cstdlib>
#include <new>

namespace vektest {

inline thread_local bool t_failNew = false;
inline thread_local long t_failNewCountdown = 0;

inline void* NewOrNull(std::size_t size) {
  if (t_failNew) return nullptr;
  if (t_failNewCountdown > 0 && --t_failNewCountdown == 0) return nullptr;
  return std::malloc(size ? size : 1);
}

inline void* NewOrThrow(std::size_t size) {
  if (void* p = NewOrNull(size)) return p;
  throw std::bad_alloc();
}

// Every C++ allocation of this thread fails while it lives.
struct FailingNew {
  FailingNew() { t_failNew = true; }
  ~FailingNew() { t_failNew = false; }
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;
};

// Only the n-th C++ allocation of this thread from now on fails (1 = the next one), while
// it lives; Remaining() tells whether that allocation has been reached (0) or not.
struct FailNthNew {
  explicit FailNthNew(long n) { t_failNewCountdown = n; }
  ~FailNthNew() { t_failNewCountdown = 0; }
  FailNthNew(const FailNthNew&) = delete;
  FailNthNew& operator=(const FailNthNew&) = delete;
  long Remaining() const { return t_failNewCountdown; }
};

}  // namespace vektest

void* operator new(std::size_t size) { return vektest::NewOrThrow(size); }
void* operator new[](std::size_t size) { return vektest::NewOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return vektest::NewOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return vektest::NewOrNull(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
