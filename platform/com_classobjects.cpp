// The process-local class-object table behind CoCreateInstance.
#include "platform/base.h"
#include "platform/com.h"
#include "platform/sync.h"

namespace vekplat {

namespace {

struct Registration {
  CLSID clsid;
  IUnknown* object;  // one reference held by the table
  uint32_t context;
  uint32_t flags;
  uint32_t cookie;
  Registration* next;
};

// Newest registration first; a request takes the newest that answers.
constinit SRWLOCK g_lock = SRWLOCK_INIT;
constinit Registration* g_head = nullptr;
constinit uint32_t g_lastCookie = 0;

class Exclusive {
 public:
  Exclusive() { AcquireSRWLockExclusive(&g_lock); }
  ~Exclusive() { ReleaseSRWLockExclusive(&g_lock); }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
};

// Unlinks the registration that `link` points at; the caller releases its object.
IUnknown* Unlink(Registration** link) {
  Registration* r = *link;
  *link = r->next;
  IUnknown* object = r->object;
  Delete(r);
  return object;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, uint32_t context, uint32_t flags,
                              uint32_t* cookie) {
  if (!object || !cookie || !(context & CLSCTX_ALL)) return E_INVALIDARG;
  *cookie = 0;
  auto* r = New<Registration>(Registration{clsid, object, context, flags, 0, nullptr});
  if (!r) return E_OUTOFMEMORY;
  object->AddRef();
  {
    Exclusive lock;
    // Cookies are never 0 and not reused while the counter lasts.
    if (++g_lastCookie == 0) ++g_lastCookie;
    r->cookie = g_lastCookie;
    r->next = g_head;
    g_head = r;
  }
  *cookie = r->cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  IUnknown* object = nullptr;
  {
    Exclusive lock;
    for (Registration** link = &g_head; *link; link = &(*link)->next)
      if ((*link)->cookie == cookie) {
        object = Unlink(link);
        break;
      }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, COSERVERINFO* server, REFIID iid,
                         void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (server || !(context & CLSCTX_ALL)) return E_INVALIDARG;
  // One reference for the duration of the request: the table's own for a single-use
  // registration, which leaves the table, else a new one.
  IUnknown* object = nullptr;
  {
    Exclusive lock;
    for (Registration** link = &g_head; *link; link = &(*link)->next) {
      Registration* r = *link;
      if (r->clsid != clsid || !(r->context & context)) continue;
      if (r->flags == REGCLS_SINGLEUSE) {
        object = Unlink(link);
      } else {
        object = r->object;
        object->AddRef();
      }
      break;
    }
  }
  if (!object) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = object->QueryInterface(iid, ppv);
  object->Release();
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  void* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &factory);
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  auto* classFactory = static_cast<IClassFactory*>(factory);
  hr = classFactory->CreateInstance(outer, iid, ppv);
  classFactory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

}  // namespace vekplat
