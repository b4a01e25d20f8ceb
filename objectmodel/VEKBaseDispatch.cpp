// VEKBaseDispatch and the IDispatch adapter it hands out.
#include "VEKBaseDispatch.h"

#include "objectmodel/internal/VEKBuiltinMeta.h"
#include "platform/base.h"

// The IDispatch of a VEKBaseDispatch: counts on its owner and forwards the owner's other
// interfaces. Only the owner ends the link, by deleting the adapter in its destructor, so
// the adapter never outlives the object it forwards to.
class VEKInternalDispatch final : public IDispatch {
 public:
  VEKInternalDispatch(VEKBaseDispatch* owner, VEKMetaClass* ownerMeta)
      : m_owner(owner), m_ownerMeta(ownerMeta) {}
  virtual ~VEKInternalDispatch() = default;
  VEKInternalDispatch(const VEKInternalDispatch&) = delete;
  VEKInternalDispatch& operator=(const VEKInternalDispatch&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_FAIL;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    if (!m_owner) {
      *ppv = nullptr;
      return E_FAIL;
    }
    return m_owner->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return m_owner ? m_owner->AddRef() : 0; }
  // The owner's last release deletes this adapter: its result is handed on and nothing of
  // the adapter is touched afterwards.
  ULONG Release() override {
    VEKBaseDispatch* owner = m_owner;
    return owner ? owner->Release() : 0;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_FAIL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_FAIL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_FAIL;
  }

 private:
  VEKBaseDispatch* m_owner;
  [[maybe_unused]] VEKMetaClass* m_ownerMeta;  // kept for type information, not supported
};

namespace {
constinit vekom::internal::BuiltinMetaSlot g_baseDispatchMeta{};
}  // namespace

VEKBaseDispatch::VEKBaseDispatch() : m_adapter(nullptr) {}

VEKBaseDispatch::VEKBaseDispatch(const VEKBaseDispatch& other)
    : VEKBaseUnknown(other), m_adapter(nullptr) {}

VEKBaseDispatch::~VEKBaseDispatch() {
  vekplat::Delete(m_adapter);
  m_adapter = nullptr;
}

HRESULT VEKBaseDispatch::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_FAIL;
  *ppv = nullptr;
  VEKMetaClass* meta = GetMetaObject();
  if (!m_adapter && meta) m_adapter = vekplat::New<VEKInternalDispatch>(this, meta);
  if (!m_adapter) return E_FAIL;
  if (iid == IID_IDispatch) {
    AddRef();
    *ppv = static_cast<IDispatch*>(m_adapter);
    return S_OK;
  }
  if (iid == CLSID_VEKBaseDispatch || (meta && meta->GetClassId() && iid == *meta->GetClassId())) {
    AddRef();
    *ppv = this;
    return S_OK;
  }
  return VEKBaseUnknown::QueryInterface(iid, ppv);
}

VEKMetaClass* VEKBaseDispatch::GetMetaObject() const { return MetaObject(); }

VEKMetaClass* VEKBaseDispatch::MetaObject() {
  return vekom::internal::BuiltinMetaClass(g_baseDispatchMeta, CLSID_VEKBaseDispatch,
                                           "VEKBaseDispatch", TypeOfClassImplementation, nullptr);
}

const GUID* VEKBaseDispatch::ClassId() {
  const VEKMetaClass* meta = MetaObject();
  return meta ? meta->GetClassId() : nullptr;
}

const char* VEKBaseDispatch::ClassName() {
  const VEKMetaClass* meta = MetaObject();
  return meta ? meta->GetClassName() : nullptr;
}

VEKBaseUnknown* VEKBaseDispatch::CreateItself() { return nullptr; }
