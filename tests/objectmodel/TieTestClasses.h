// Tie adapters and BOA extensions written the way a component library's generated code
// writes them, with the classes they tie, for the Tie, BOA and identity tests.
//
// A Tie class is TiePing<T> where T describes it:
//   kName         name of the Tie class (its metaclass is made on first use)
//   kTieKind      TypeOfClassTie or TypeOfClassChainedTie
//   kMode         the Tie_Query mode (2 for a Tie deriving from VEKBaseDispatch)
//   kDeleteDirectly
//   kImplName     the implementation class the Tie is made for
//   kTiedName, kTiedKind  the class it ties (the implementation itself for kind 1)
//   Interface     TstIPing or TstIDispatchPing
#pragma once

#include <cstdint>
#include <gtest/gtest.h>

#include "VEKBaseDispatch.h"
#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKMetaClass.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKBaseUnknownAccess.h"
#include "support/ObjectCounts.h"

namespace tietest {

struct Counters {
  int created = 0;
  int deleted = 0;
  int Alive() const { return created - deleted; }
};

using vektest::CountOf;
inline const void* LinkOf(const VEKBaseUnknown* o) { return VEKBaseUnknown::GetData(o); }

// A class of the tests, created or completed by name.
inline VEKMetaClass* ClassMeta(const char* name, ENUMTypeOfClass kind,
                               const char* extends = nullptr) {
  return fct_RetrieveMetaObject(name, kind, VEKBaseUnknown::MetaObject(), extends, nullptr);
}

// ---- interfaces ----------------------------------------------------------------------

class TstIPing : public VEKBaseUnknown {
 public:
  static VEKMetaClass* MetaObject() {
    static VEKMetaClass* const meta = fct_RetrieveMetaObject(
        "TstIPing", TypeOfClassInterface, VEKBaseUnknown::MetaObject(), nullptr, nullptr);
    return meta;
  }
  static const GUID& Iid() { return *MetaObject()->GetClassId(); }
  virtual int Ping() = 0;
};

// The interface of Ties that derive from VEKBaseDispatch (Tie_Query mode 2).
class TstIDispatchPing : public VEKBaseDispatch {
 public:
  static VEKMetaClass* MetaObject() {
    static VEKMetaClass* const meta = fct_RetrieveMetaObject(
        "TstIDispatchPing", TypeOfClassInterface, VEKBaseUnknown::MetaObject(), nullptr, nullptr);
    return meta;
  }
  static const GUID& Iid() { return *MetaObject()->GetClassId(); }
  virtual int Ping() = 0;
};

// ---- tied objects ----------------------------------------------------------------------

// An implementation or extension of the tests: its metaclass is given; Ping counts its
// calls and notes the implementation it belongs to at that moment.
class PingObject : public VEKBaseUnknown {
 public:
  PingObject(VEKMetaClass* meta, Counters* counters, int answer)
      : m_meta(meta), m_counters(counters), m_answer(answer) {
    if (m_counters) ++m_counters->created;
  }
  ~PingObject() override {
    if (m_counters) ++m_counters->deleted;
  }
  VEKMetaClass* GetMetaObject() const override { return m_meta; }
  virtual int Ping() {
    ++calls;
    implSeen = GetImpl(0);
    return m_answer;
  }

  int calls = 0;
  const VEKBaseUnknown* implSeen = nullptr;

 private:
  VEKMetaClass* m_meta;
  Counters* m_counters;
  int m_answer;
};

// The metaclass of a Tie class, made on its first use the way generated code makes it:
// base the interface, extending the tied class, registered by name.
inline VEKMetaClass* MakeTieMeta(const char* name, ENUMTypeOfClass kind, VEKMetaClass* itf,
                                 VEKMetaClass* tied) {
  auto* meta = new VEKMetaClass(nullptr, name, itf, tied, kind);
  (void)AddDictionary(name, "MetaObject", nullptr, meta, nullptr, nullptr, nullptr, 1, 0, 2,
                      nullptr, nullptr);
  return meta;
}

struct TieTraits {
  static constexpr int kMode = 0;
  static constexpr int kDeleteDirectly = 0;
  using Interface = TstIPing;
};

template <class T>
class TiePing final : public T::Interface {
 public:
  static inline Counters counters;                               // Ties made and deleted
  static inline Counters tiedCounters;                           // tied extensions made and deleted
  static inline Counters implCounters;                           // implementations made and deleted
  static inline const VEKBaseUnknown* tiePointerSeen = nullptr;  // TIEPointer in CreateTied

  static VEKMetaClass* ImplMeta() { return ClassMeta(T::kImplName, TypeOfClassImplementation); }
  static VEKMetaClass* TiedMeta() {
    return T::kTiedKind == TypeOfClassImplementation
               ? ImplMeta()
               : ClassMeta(T::kTiedName, T::kTiedKind, T::kImplName);
  }
  static VEKMetaClass* Meta() {
    static VEKMetaClass* meta = nullptr;
    if (!meta) meta = MakeTieMeta(T::kName, T::kTieKind, T::Interface::MetaObject(), TiedMeta());
    return meta;
  }
  // An implementation whose metaclass caches this Tie's creation function for the
  // interface (so the query finds it without the dictionary).
  static PingObject* NewImpl() {
    static const bool cached = [] {
      return ImplMeta()->AddInterfaceFactory(T::Interface::Iid(), &Create, nullptr, nullptr, 0) ==
             0;
    }();
    (void)cached;
    return new PingObject(ImplMeta(), &implCounters, 1);
  }
  // The creation function that the dictionary would hold for the pair.
  static IUnknown* Create(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
    auto* tie = new TiePing(impl, outer);
    if (!tie) return nullptr;
    if (!tie->m_tied) {
      delete tie;
      return nullptr;
    }
    return static_cast<typename T::Interface*>(tie);
  }
  static VEKBaseUnknown* CreateTied() {
    tiePointerSeen = TIEPointer;
    if (T::kTiedKind == TypeOfClassImplementation) return nullptr;
    return new PingObject(TiedMeta(), &tiedCounters, 100 + T::kTiedKind);
  }

  TiePing(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
    ++counters.created;
    m_extension =
        Tie_Construct(this, Meta(), &m_tied, T::kDeleteDirectly, impl, T::Interface::Iid(),
                      T::kTiedKind, nullptr, &CreateTied, outer, &m_outer);
  }
  ~TiePing() override {
    ++counters.deleted;
    Tie_Destruct(this, &m_tied, Meta()->GetTypeOfClass(), *Tie_CountWord(this));
    if (T::kTiedKind == TypeOfClassCodeExtension) delete m_extension;
  }

  using T::Interface::QueryInterface;
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return Tie_Query(this, m_tied, m_outer, Meta(), T::kMode, iid, ppv);
  }
  ULONG AddRef() override {
    return static_cast<ULONG>(Tie_AddRef(m_tied, Meta()->GetTypeOfClass(), Tie_CountWord(this)));
  }
  ULONG Release() override {
    int deleteMe = 0;
    const int32_t remaining =
        Tie_Release(&deleteMe, &m_tied, m_outer, Meta()->GetTypeOfClass(), Tie_CountWord(this));
    if (deleteMe) delete this;
    return static_cast<ULONG>(remaining);
  }
  VEKMetaClass* GetMetaObject() const override { return Meta(); }

  int Ping() override {
    if constexpr (T::kTiedKind == TypeOfClassCodeExtension) {
      Tie_StackCtx ctx;
      return static_cast<PingObject*>(ctx.Run(m_extension, m_tied))->Ping();
    } else {
      return static_cast<PingObject*>(m_tied)->Ping();
    }
  }

  VEKBaseUnknown* Tied() const { return m_tied; }
  VEKBaseUnknown* Extension() const { return m_extension; }
  VEKBaseUnknown* Outer() const { return m_outer; }

 private:
  VEKBaseUnknown* m_tied = nullptr;
  VEKBaseUnknown* m_outer = nullptr;
  VEKBaseUnknown* m_extension = nullptr;
};

// ---- BOA extensions ----------------------------------------------------------------------

// A BOA extension class described by T: kName, kKind, kImplName (the class it extends) and
// kAddRefInConstructor.
template <class T>
class BoaPing final : public TstIPing {
 public:
  static inline Counters counters;

  static VEKMetaClass* Meta() {
    static VEKMetaClass* const meta = ClassMeta(T::kName, T::kKind, T::kImplName);
    return meta;
  }
  static VEKBaseUnknown* CreateItself() { return new BoaPing; }
  static IUnknown* Create(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
    return ToCreateBOA(impl, outer, Meta(), TstIPing::Iid(), &CreateItself);
  }

  BoaPing() {
    ++counters.created;
    if (T::kAddRefInConstructor) AddRef();
  }
  ~BoaPing() override { ++counters.deleted; }
  VEKMetaClass* GetMetaObject() const override { return Meta(); }
  int Ping() override { return ++calls; }

  int calls = 0;
};

struct BoaTraits {
  static constexpr bool kAddRefInConstructor = false;
};

// The Tie (or object) that answers TstIPing on impl; the query must succeed.
template <class T = void>
TstIPing* QueryPing(VEKBaseUnknown* impl) {
  void* answer = nullptr;
  EXPECT_EQ(impl->QueryInterface(TstIPing::Iid(), &answer), S_OK);
  return static_cast<TstIPing*>(answer);
}

}  // namespace tietest
