#include "QALSysSemaphore.h"

#include <atomic>
#include <climits>

#include "VEKMutex.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "threads/internal/QALSysSemaphoreTestHooks.h"

namespace {

constexpr int kLargestCount = 0x7FFFFFFF;

// The calling thread's last system error as a result; E_FAIL when there is none, so that a
// failure is never reported as success.
HRESULT LastErrorResult() {
  uint32_t code = vekplat::GetLastError();
  return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

// A system semaphore with a fixed maximum.
class QALSysFixedSemaphore : public QALSysSemaphore {
 public:
  // The semaphore of the fixed kind; null when the system refuses it.
  static QALSysFixedSemaphore* Create(int maxCount, int initialCount) {
    HANDLE h = NewHandle(initialCount, maxCount);
    if (!h) return nullptr;
    auto* s = new QALSysFixedSemaphore(h, maxCount);
    if (!s) vekplat::CloseHandle(h);
    return s;
  }

  ~QALSysFixedSemaphore() override { vekplat::CloseHandle(m_handle); }

  HRESULT Wait() override {
    if (vekplat::WaitForSingleObject(m_handle, vekplat::INFINITE) == vekplat::WAIT_OBJECT_0)
      return S_OK;
    return LastErrorResult();
  }

  HRESULT TimedWait(int ms) override {
    if (ms == -1) return Wait();
    if (ms < 0) return E_INVALIDARG;
    switch (vekplat::WaitForSingleObject(m_handle, static_cast<uint32_t>(ms))) {
      case vekplat::WAIT_OBJECT_0: return S_OK;
      case WAIT_TIMEOUT: return S_FALSE;
      default: return LastErrorResult();
    }
  }

  HRESULT Post() override {
    return vekplat::ReleaseSemaphore(m_handle, 1, nullptr) ? S_OK : LastErrorResult();
  }

  HRESULT GetMaxCount(int& maxCount) override {
    maxCount = m_maxCount;
    return S_OK;
  }

 protected:
  QALSysFixedSemaphore(HANDLE handle, int maxCount) : m_handle(handle), m_maxCount(maxCount) {}

  static HANDLE NewHandle(int initialCount, int maxCount) {
    HANDLE h = vekplat::CreateSemaphoreW(nullptr, initialCount, maxCount, nullptr);
    if (h && vekplat::GetLastError() == ERROR_ALREADY_EXISTS) {
      vekplat::CloseHandle(h);
      return nullptr;
    }
    return h;
  }

  HANDLE m_handle;
  int m_maxCount;
};

// The inner semaphore of the resizable kind, shared with its waiters by reference count.
// Its system semaphore has the largest maximum, so that the wake-ups a resize sends always
// fit; the resizable semaphore keeps its own count within m_maxCount.
class QALSysCountedSemaphore final : public QALSysFixedSemaphore {
 public:
  static QALSysCountedSemaphore* Create(int maxCount, int initialCount) {
    if (maxCount < 1) return nullptr;  // refused as the system refuses such a maximum
    HANDLE h = NewHandle(initialCount, kLargestCount);
    if (!h) return nullptr;
    auto* s = new QALSysCountedSemaphore(h, maxCount);
    if (!s) vekplat::CloseHandle(h);
    return s;
  }

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  QALSysCountedSemaphore(HANDLE handle, int maxCount) : QALSysFixedSemaphore(handle, maxCount) {}
  std::atomic<int> m_refs{1};
};

// A semaphore whose maximum and count can change. The count kept here is the truth; the
// current inner semaphore holds as many units as this count, less those that waiters have
// taken and not yet booked. A resize builds a new inner semaphore with the new count and
// wakes every waiter of the old one; a waiter that wakes on a semaphore that is no longer
// current (woken by the resize, or holding a unit that the new count already includes)
// waits again on the current one.
class QALSysResizableSemaphore final : public QALSysSemaphore {
 public:
  static QALSysResizableSemaphore* Create(int maxCount, int initialCount) {
    QALSysCountedSemaphore* inner = QALSysCountedSemaphore::Create(maxCount, initialCount);
    if (!inner) return nullptr;
    auto* s = new QALSysResizableSemaphore(inner, initialCount);
    if (!s) inner->Release();
    return s;
  }

  ~QALSysResizableSemaphore() override {
    if (m_inner) m_inner->Release();
  }

  HRESULT Wait() override { return TimedWait(-1); }

  HRESULT TimedWait(int ms) override {
    if (ms < -1) return E_INVALIDARG;
    // A timed wait measures what is left of its time with the performance counter, per
    // call; a wait without limit measures nothing.
    long long deadline = 0;
    if (ms >= 0) deadline = Now() + static_cast<long long>(ms) * kTicksPerMs;
    m_mutex.Lock();
    while (QALSysCountedSemaphore* inner = m_inner) {
      inner->AddRef();
      ++m_waiters;
      m_mutex.Unlock();
      int slice = -1;
      if (ms >= 0) {
        const long long left = deadline - Now();
        slice = left > 0 ? static_cast<int>((left + kTicksPerMs - 1) / kTicksPerMs) : 0;
      }
      HRESULT hr;
      {
        // A thread cancelled in the inner wait leaves the books as they were.
        WaiterBooking booking(*this, inner);
        hr = inner->TimedWait(slice);
        booking.Disarm();
      }
      m_mutex.Lock();
      const bool current = inner == m_inner;
      if (hr != S_OK) {
        if (current) --m_waiters;
        m_mutex.Unlock();
        inner->Release();
        return hr;
      }
      if (current && m_count > 0) {
        --m_count;
        --m_waiters;
        m_mutex.Unlock();
        inner->Release();
        return hr;
      }
      if (current) --m_waiters;
      inner->Release();
    }
    m_mutex.Unlock();
    return E_FAIL;
  }

  HRESULT Post() override {
    m_mutex.Lock();
    HRESULT hr = E_FAIL;
    int maxCount = 0;
    if (m_inner && SUCCEEDED(m_inner->GetMaxCount(maxCount)) && m_count < maxCount) {
      ++m_count;
      hr = m_inner->Post();
      if (FAILED(hr)) --m_count;
    }
    m_mutex.Unlock();
    return hr;
  }

  HRESULT GetMaxCount(int& maxCount) override {
    m_mutex.Lock();
    HRESULT hr = m_inner ? m_inner->GetMaxCount(maxCount) : E_FAIL;
    m_mutex.Unlock();
    return hr;
  }

  HRESULT IncreaseCount(int maxDelta, int countDelta) override {
    if (maxDelta < 1) return E_FAIL;
    return Resize(maxDelta, countDelta);
  }

  HRESULT DecreaseCount(int delta) override {
    if (delta >= 0) return E_FAIL;
    return Resize(delta, delta);
  }

  HRESULT GetCurrentCount(int& count) override {
    m_mutex.Lock();
    count = m_count;
    m_mutex.Unlock();
    return S_OK;
  }

  int Waiters() {
    m_mutex.Lock();
    int n = m_waiters;
    m_mutex.Unlock();
    return n;
  }

 private:
  static constexpr long long kTicksPerMs = vekplat::kPerformanceFrequency / 1000;

  static long long Now() {
    LARGE_INTEGER t{};
    vekplat::QueryPerformanceCounter(&t);
    return t.QuadPart;
  }

  // Undoes the waiter's booking when the stack unwinds through its inner wait.
  class WaiterBooking {
   public:
    WaiterBooking(QALSysResizableSemaphore& s, QALSysCountedSemaphore* inner)
        : m_semaphore(s), m_inner(inner) {}
    ~WaiterBooking() {
      if (!m_armed) return;
      m_semaphore.m_mutex.Lock();
      if (m_inner == m_semaphore.m_inner) --m_semaphore.m_waiters;
      m_semaphore.m_mutex.Unlock();
      m_inner->Release();
    }
    void Disarm() { m_armed = false; }
    WaiterBooking(const WaiterBooking&) = delete;
    WaiterBooking& operator=(const WaiterBooking&) = delete;

   private:
    QALSysResizableSemaphore& m_semaphore;
    QALSysCountedSemaphore* m_inner;
    bool m_armed = true;
  };

  QALSysResizableSemaphore(QALSysCountedSemaphore* inner, int count)
      : m_inner(inner), m_count(count) {}

  HRESULT Resize(int delta, int countDelta) {
    const long long d = delta;
    const long long c = countDelta < 0 ? -static_cast<long long>(countDelta) : countDelta;
    if (delta == INT_MIN || c > (d < 0 ? -d : d)) return E_FAIL;
    if (delta == 0) return S_FALSE;
    m_mutex.Lock();
    int maxCount = 0;
    if (!m_inner || FAILED(m_inner->GetMaxCount(maxCount))) {
      m_mutex.Unlock();
      return E_FAIL;
    }
    const long long m = maxCount;
    const long long n = m_count;
    long long newCount;
    if (d > 0) {
      if (m + d > kLargestCount || n + c > kLargestCount) {
        m_mutex.Unlock();
        return E_FAIL;
      }
      newCount = n + c;
    } else {
      if (m + d < 1 || -d > n) {
        m_mutex.Unlock();
        return E_FAIL;
      }
      newCount = n + d;
    }
    QALSysCountedSemaphore* fresh = QALSysCountedSemaphore::Create(
        static_cast<int>(m + d), static_cast<int>(newCount));
    if (!fresh) {
      m_mutex.Unlock();
      return E_FAIL;
    }
    QALSysCountedSemaphore* old = m_inner;
    m_inner = fresh;
    m_count = static_cast<int>(newCount);
    const int waiters = m_waiters;
    m_waiters = 0;
    m_mutex.Unlock();
    for (int i = 0; i < waiters; ++i) (void)old->Post();
    old->Release();
    return S_OK;
  }

  int m_waiters = 0;
  QALSysCountedSemaphore* m_inner;
  int m_count;
  VEKMutex m_mutex;
};

}  // namespace

void* QALSysSemaphore::operator new(size_t size) noexcept { return vekplat::Alloc(size); }
void QALSysSemaphore::operator delete(void* p) noexcept { vekplat::Free(p); }

QALSysSemaphore::~QALSysSemaphore() = default;

HRESULT QALSysSemaphore::IncreaseCount(int, int) { return E_NOTIMPL; }
HRESULT QALSysSemaphore::DecreaseCount(int) { return E_NOTIMPL; }
HRESULT QALSysSemaphore::GetCurrentCount(int&) { return E_NOTIMPL; }

QALSysSemaphore* QALSysSemaphore::QALSysCreateSemaphore(int maxCount, int initialCount,
                                                       char kind) {
  if (initialCount < 0 || maxCount < -1 || (maxCount >= 0 && initialCount > maxCount))
    return nullptr;
  if (maxCount == -1) maxCount = kLargestCount;
  switch (kind) {
    case kFixed: return QALSysFixedSemaphore::Create(maxCount, initialCount);
    case kResizable: return QALSysResizableSemaphore::Create(maxCount, initialCount);
    default: return nullptr;
  }
}

namespace vek::test {
int ResizableSemaphoreWaiters(QALSysSemaphore* semaphore) {
  auto* r = dynamic_cast<QALSysResizableSemaphore*>(semaphore);
  return r ? r->Waiters() : -1;
}
}  // namespace vek::test
