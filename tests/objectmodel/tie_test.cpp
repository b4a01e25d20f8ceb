// Tie adapters and BOA extensions: the objects they tie, how they count, how they enter and
// leave the implementation's component list, their queries, and COM's identity rules over
// implementations, extensions and Ties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OmTestObjects.h"
#include "RequireReplayPurify.h"
#include "TieTestClasses.h"
#include "VEKBaseUnknown.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "support/TestSupport.h"


using omtest::Nodes;
using tietest::BoaPing;
using tietest::BoaTraits;
using tietest::ClassMeta;
using tietest::CountOf;
using tietest::LinkOf;
using tietest::PingObject;
using tietest::TiePing;
using tietest::TieTraits;
using tietest::TstIDispatchPing;
using tietest::TstIPing;

namespace {

// Traits for TiePing: kTieKind is the kind the Tie's metaclass asks for, kTiedName and kTiedKind
// name the class it ties. Here kTiedName equals kImplName, so the Tie ties the implementation
// itself with no extension between them.
struct PlainOverImpl : TieTraits {
  static constexpr const char* kName = "TieTstPlain";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassTie;
  static constexpr const char* kImplName = "TieTstPlainImpl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassImplementation;
};
struct ChainedReleased : TieTraits {
  static constexpr const char* kName = "TieTstChained3";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieTstChainedImpl3";
  static constexpr const char* kTiedName = kImplName;
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassImplementation;
};
// Same chained Tie as its base except for kDeleteDirectly, which shows in the implementation's
// list as a node of kind 4 where ChainedReleased gives kind 3.
struct ChainedDeleted : ChainedReleased {
  static constexpr const char* kName = "TieTstChained4";
  static constexpr const char* kImplName = "TieTstChainedImpl4";
  // Has to be declared again: the inherited kTiedName was initialised from the base's own
  // kImplName, so without this line the Tie would still name TieTstChainedImpl3 as its tied class.
  static constexpr const char* kTiedName = kImplName;
  static constexpr int kDeleteDirectly = 1;
};
// Three objects in a row: the Tie, the data extension it ties and the implementation that
// extension belongs to. The extension answers Ping with 102, the implementation with 1, so the
// result tells which of them got the call.
struct ChainedOverData : TieTraits {
  static constexpr const char* kName = "TieTstChainedData";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieTstChainedDataImpl";
  static constexpr const char* kTiedName = "TieTstChainedDataExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassDataExtension;
};
struct PlainOverData : TieTraits {
  static constexpr const char* kName = "TieTstPlainData";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassTie;
  static constexpr const char* kImplName = "TieTstDataImpl";
  static constexpr const char* kTiedName = "TieTstDataExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassDataExtension;
};
// Asks for a chained Tie, but the kind in force after the first query is plain, because the tied
// class is a cache extension. Code using these traits must read the kind from the metaclass, not
// from kTieKind.
struct OverCache : TieTraits {
  static constexpr const char* kName = "TieTstCache";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieTstCacheImpl";
  static constexpr const char* kTiedName = "TieTstCacheExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassCacheExtension;
};
struct OverCode : TieTraits {
  static constexpr const char* kName = "TieTstCode";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieTstCodeImpl";
  static constexpr const char* kTiedName = "TieTstCodeExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassCodeExtension;
};
// Differs from PlainOverImpl in its query mode and its interface. The mode decides which
// identifiers the Tie answers itself and which it passes on; QueryByMode lists the answers for
// modes 0, 1 and 2.
struct DispatchMode : PlainOverImpl {
  static constexpr const char* kName = "TieTstDispatch";
  static constexpr const char* kImplName = "TieTstDispatchImpl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr int kMode = 2;
  using Interface = TstIDispatchPing;
};
struct OwnDispatchMode : PlainOverImpl {
  static constexpr const char* kName = "TieTstMode1";
  static constexpr const char* kImplName = "TieTstMode1Impl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr int kMode = 1;
};

// A chained Tie is recorded once, reused by every query, stays at count 0 in the list and
// leaves with its implementation: released (node kind 3) or deleted (node kind 4).
template <class T>
void CheckChainedTie(int nodeKind) {
  using TieT = TiePing<T>;
  // The counters are static members of TiePing<T>, and the checks below compare them with exact
  // values such as created == 1. They must therefore stand at zero for this T when the check
  // starts, although other tests use the same traits.
  PingObject* impl = TieT::NewImpl();
  TstIPing* tie = QueryPing<T>(impl);
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), TypeOfClassChainedTie);
  // The search is made with 4 for both variants and finds nodes of kind 3 as well as 4, so finding
  // the node doesn't settle its kind. That is why Kind() is compared separately.
  VEKComponentNode* node = VEKBaseUnknown::FindComponentNodeByObject(impl, tie, 4, 0, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Kind(), nodeKind);
  // A chained Tie is recorded under the identifier of the interface it serves, which is how a
  // later query for that interface finds it. A data extension's node carries its class identifier
  // instead.
  EXPECT_TRUE(*node->iid == TstIPing::Iid());
  EXPECT_EQ(QueryPing<T>(impl), tie);
  // Two queries gave two references to one Tie. Each is also counted on the implementation, which
  // began at 1, hence 1 + 2 = 3 there.
  EXPECT_EQ(CountOf(tie), 2);
  EXPECT_EQ(CountOf(impl), 3);
  EXPECT_EQ(tie->Ping(), T::kTiedKind == TypeOfClassImplementation ? 1 : 102);
  // GetImpl gets to the implementation even when a data extension is tied in between, so it
  // answers more than just the tied object.
  EXPECT_EQ(tie->GetImpl(0), impl);
  EXPECT_EQ(tie->IsEqual(impl), 1);
  // Released to 0 the Tie answers its tied object's release and stays recorded.
  tie->Release();
  // The implementation went from 3 to 1 over the two releases, and this 1 is the caller's own
  // reference to it. It is not a count left on the Tie, so a caller can't take a result other than
  // 0 to mean that the Tie is still held.
  EXPECT_EQ(tie->Release(), 1u);
  EXPECT_EQ(CountOf(tie), 0);
  EXPECT_EQ(TieT::counters.deleted, 0);
  // A Tie at count 0 is still usable through the list: the query finds the node and raises the
  // count to 1 again, without making a second Tie.
  EXPECT_EQ(QueryPing<T>(impl), tie);
  EXPECT_EQ(tie->Release(), 1u);
  EXPECT_EQ(TieT::counters.created, 1);
  // The implementation's last release empties its component list. Only now does the Tie go, which
  // is why deleted was still 0 above and is 1 just after.
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(TieT::counters.deleted, 1);
  EXPECT_EQ(TieT::implCounters.Alive(), 0);
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
}

}  // namespace

TEST(Tie, PlainTieCountsOnTheImplementationAndDeletesItself) {
  using TieT = TiePing<PlainOverImpl>;
  // The implementation starts at count 1, held by this test. The two queries below each make a Tie
  // whose single reference is passed on to it, giving 3.
  PingObject* impl = TieT::NewImpl();
  TstIPing* a = QueryPing<PlainOverImpl>(impl);
  TstIPing* b = QueryPing<PlainOverImpl>(impl);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);  // made for every query
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), TypeOfClassTie);
  // A plain Tie leaves no trace in the component list, so the implementation can't find it again
  // and the next query has to build another one.
  EXPECT_TRUE(Nodes(impl).empty());
  EXPECT_EQ(CountOf(impl), 3);
  EXPECT_EQ(a->Ping(), 1);
  EXPECT_EQ(impl->calls, 1);
  // Neither GetImpl nor IsEqual takes a reference: the implementation still stands at 3 before the
  // AddRef below brings it to 4.
  EXPECT_EQ(a->GetImpl(0), impl);
  EXPECT_EQ(a->GetImpl(1), impl);
  // Two different Ties compare equal because IsEqual looks at the implementation behind them, not
  // at the addresses of the adapters.
  EXPECT_EQ(a->IsEqual(b), 1);
  // The result is the Tie's own count, 1 + 1 = 2, while the same call also raises the
  // implementation from 3 to 4. Both counts have to move together, or the later releases would not
  // balance.
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(CountOf(impl), 4);
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(CountOf(impl), 3);
  // The last reference on a plain Tie deletes it, unlike a chained one, which would stay recorded
  // at 0. The pointer a must not be used after this line.
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(TieT::counters.deleted, 1);
  EXPECT_EQ(CountOf(impl), 2);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(TieT::implCounters.Alive(), 0);
}

TEST(Tie, ChainedTieReleasedByTheTeardown) { CheckChainedTie<ChainedReleased>(3); }
TEST(Tie, ChainedTieDeletedByTheTeardown) { CheckChainedTie<ChainedDeleted>(4); }
// Runs the common check with an extension between Tie and implementation, then confirms that the
// three queries made in it shared one extension.
TEST(Tie, ChainedTieOverADataExtension) {
  CheckChainedTie<ChainedOverData>(3);
  EXPECT_EQ(TiePing<ChainedOverData>::tiedCounters.created, 1);
}

TEST(Tie, ChainedTieMadeForAnOuterObjectIsNotRecorded) {
  using TieT = TiePing<ChainedReleased>;
  PingObject* impl = TieT::NewImpl();
  PingObject* outer =
      new PingObject(ClassMeta("TieTstOuter", TypeOfClassImplementation), nullptr, 9);
  // Create returns an IUnknown pointer, so the cast goes down through TstIPing first. The outer
  // object is given at creation and turns a Tie that would otherwise be recorded into a private
  // one.
  auto* tie = static_cast<TieT*>(static_cast<TstIPing*>(TieT::Create(impl, outer)));
  ASSERT_NE(tie, nullptr);
  impl->AddRef();  // what the query gives the implementation for the new adapter
  EXPECT_EQ(tie->Outer(), outer);
  // With no node in the list, no later query can hand this Tie out again and the teardown will not
  // reach it. Its lifetime hangs on its own count alone.
  EXPECT_TRUE(Nodes(impl).empty());
  // Its own last release lets go of the implementation and deletes it.
  EXPECT_EQ(tie->Release(), 0u);
  EXPECT_EQ(TieT::counters.deleted, 1);
  // Creation left the implementation at 1, the AddRef above made it 2, and the Tie's last release
  // gave that one back.
  EXPECT_EQ(CountOf(impl), 1);
  impl->Release();
  outer->Release();
}

TEST(Tie, DataExtensionMadeOncePerImplementation) {
  using TieT = TiePing<PlainOverData>;
  PingObject* impl = TieT::NewImpl();
  // The first query makes both the extension and a Tie over it. The second finds the extension in
  // the implementation's list and makes only a new Tie.
  auto* a = static_cast<TieT*>(QueryPing<PlainOverData>(impl));
  auto* b = static_cast<TieT*>(QueryPing<PlainOverData>(impl));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Tied(), b->Tied());
  // For a data extension Tied() and Extension() are the same object. Over a code extension they
  // differ: there Tied() is the implementation.
  EXPECT_EQ(a->Extension(), a->Tied());
  EXPECT_EQ(TieT::tiedCounters.created, 1);
  // The extension was made while the first Tie was being constructed.
  EXPECT_EQ(TieT::tiePointerSeen, static_cast<const VEKBaseUnknown*>(a));
  // TIEPointer is set only while the Tie is being constructed. If it stayed set, an extension made
  // later without a Tie would take this one for its own.
  EXPECT_EQ(TIEPointer, nullptr);
  VEKBaseUnknown* ext = a->Tied();
  // The links form a chain: each Tie points to the extension and the extension points to the
  // implementation. GetImpl on a Tie has to follow both steps.
  EXPECT_EQ(LinkOf(ext), impl);
  EXPECT_EQ(LinkOf(a), ext);
  VEKComponentNode* node = VEKBaseUnknown::FindComponentNodeByObject(impl, ext, 1, 0, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Kind(), 1);
  // The extension is recorded under its class identifier, not under the interface that was asked
  // for, so that any Tie over the same class can find it.
  EXPECT_TRUE(*node->iid == *TieT::TiedMeta()->GetClassId());
  EXPECT_EQ(Nodes(impl).size(), 1u);  // the plain Ties are not recorded
  // Each Tie holds one reference on the extension, and each of those is counted on the
  // implementation too: 2 here, and 1 + 2 = 3 below.
  EXPECT_EQ(CountOf(ext), 2);
  EXPECT_EQ(CountOf(impl), 3);
  EXPECT_EQ(a->Ping(), 102);
  EXPECT_EQ(b->Ping(), 102);
  // Both Ties called the same extension, so its call counter has gone up twice.
  EXPECT_EQ(static_cast<PingObject*>(ext)->calls, 2);
  EXPECT_EQ(a->GetImpl(0), impl);
  a->Release();
  b->Release();
  EXPECT_EQ(TieT::counters.deleted, 2);
  EXPECT_EQ(CountOf(ext), 0);  // stays in the list at count 0
  EXPECT_EQ(CountOf(impl), 1);
  // A new Tie picks up the extension that was resting at count 0 and raises it to 1, so any state
  // kept in a data extension outlives the Ties made over it.
  auto* c = static_cast<TieT*>(QueryPing<PlainOverData>(impl));
  EXPECT_EQ(c->Tied(), ext);
  EXPECT_EQ(CountOf(ext), 1);
  EXPECT_EQ(TieT::tiedCounters.created, 1);
  c->Release();
  // The extension already stands at 0 here, yet it is deleted only now, when the implementation
  // goes and takes its component list with it.
  impl->Release();
  EXPECT_EQ(TieT::tiedCounters.deleted, 1);
  EXPECT_EQ(TieT::implCounters.Alive(), 0);
}

TEST(Tie, CacheExtensionMadeForEveryQuery) {
  using TieT = TiePing<OverCache>;
  PingObject* impl = TieT::NewImpl();
  auto* a = static_cast<TieT*>(QueryPing<OverCache>(impl));
  auto* b = static_cast<TieT*>(QueryPing<OverCache>(impl));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A Tie over a cache extension is plain.
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), TypeOfClassTie);
  // Each query makes its own extension as well as its own Tie, so state put into one cache
  // extension can't be seen through the other.
  EXPECT_NE(a->Tied(), b->Tied());
  EXPECT_EQ(TieT::tiedCounters.created, 2);
  EXPECT_EQ(LinkOf(a->Tied()), impl);
  // Neither the Ties nor the extensions are recorded. The extension still links to the
  // implementation, which is how GetImpl works without a node.
  EXPECT_TRUE(Nodes(impl).empty());
  EXPECT_EQ(a->Ping(), 104);
  EXPECT_EQ(a->GetImpl(0), impl);
  EXPECT_EQ(CountOf(impl), 3);
  // Releasing the Tie ends its extension too, since nothing else holds it. The implementation
  // drops by one, from 3 to 2.
  a->Release();
  EXPECT_EQ(TieT::tiedCounters.deleted, 1);
  EXPECT_EQ(CountOf(impl), 2);
  b->Release();
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(Tie, CodeExtensionIsLinkedForTheCallOnly) {
  using TieT = TiePing<OverCode>;
  PingObject* impl = TieT::NewImpl();
  auto* tie = static_cast<TieT*>(QueryPing<OverCode>(impl));
  ASSERT_NE(tie, nullptr);
  // Without "ChainTieCodeExt" a Tie over a code extension is plain.
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), TypeOfClassTie);
  // The Tie links to the implementation and keeps the code extension apart, reachable through
  // Extension(). Counting and identity therefore go straight to the implementation.
  EXPECT_EQ(tie->Tied(), impl);
  auto* code = static_cast<PingObject*>(tie->Extension());
  ASSERT_NE(code, nullptr);
  // Outside a call the extension has no link, so its code may ask for its implementation only
  // while a method of the Tie is running.
  EXPECT_EQ(LinkOf(code), nullptr);
  EXPECT_EQ(tie->Ping(), 103);
  // implSeen holds the implementation the extension saw during Ping. Together with the null links
  // before and after, it shows that the link was set for the call and then taken away.
  EXPECT_EQ(code->implSeen, impl);
  EXPECT_EQ(LinkOf(code), nullptr);
  EXPECT_TRUE(Nodes(impl).empty());
  // One for this test and one for the Tie. The code extension adds nothing to the implementation's
  // count.
  EXPECT_EQ(CountOf(impl), 2);
  tie->Release();
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(Tie, QueryByMode) {
  using Mode0 = TiePing<PlainOverImpl>;
  using Mode1 = TiePing<OwnDispatchMode>;
  using Mode2 = TiePing<DispatchMode>;
  PingObject* impl0 = Mode0::NewImpl();
  PingObject* impl1 = Mode1::NewImpl();
  PingObject* impl2 = Mode2::NewImpl();
  IUnknown* tie0 = QueryPing<PlainOverImpl>(impl0);
  IUnknown* tie1 = QueryPing<OwnDispatchMode>(impl1);
  void* raw2 = nullptr;
  // The mode 2 Tie serves TstIDispatchPing, so the implementation is asked for that identifier.
  // The void pointer must be cast to the same type before it can be widened to IUnknown.
  ASSERT_EQ(impl2->QueryInterface(TstIDispatchPing::Iid(), &raw2), S_OK);
  IUnknown* tie2 = static_cast<TstIDispatchPing*>(raw2);
  ASSERT_TRUE(tie0 && tie1 && tie2);

  // What a row expects back. kTieMeta and kNone carry no reference, so those two leave the loop
  // body early; every other answer has to be released.
  enum Answer { kImpl, kTieItself, kTieMeta, kOtherTie, kAdapter, kNone };
  struct Row {
    const char* name;
    IUnknown* tie;
    VEKBaseUnknown* impl;
    const GUID* iid;
    HRESULT result;
    Answer answer;
  };
  // An identifier that no class here offers, used for the refusal row.
  const GUID unknownIid = omtest::Iid(77);
  const Row rows[] = {
      {"mode 0, IUnknown goes to the tied object", tie0, impl0, &IID_IUnknown, S_OK, kImpl},
      {"mode 0, identity", tie0, impl0, &CLSID_VEKBaseUnknown, S_OK, kImpl},
      {"mode 0, IDispatch answered by the implementation", tie0, impl0, &IID_IDispatch, S_OK,
       kImpl},
      {"mode 0, own interface through the implementation", tie0, impl0, &TstIPing::Iid(), S_OK,
       kOtherTie},
      {"mode 0, metaclass", tie0, impl0, &CLSID_VEKMetaClass, S_OK, kTieMeta},
      {"mode 0, unknown interface", tie0, impl0, &unknownIid, E_NOINTERFACE, kNone},
      {"mode 1, IDispatch is the Tie", tie1, impl1, &IID_IDispatch, S_OK, kTieItself},
      {"mode 1, IUnknown goes to the tied object", tie1, impl1, &IID_IUnknown, S_OK, kImpl},
      {"mode 2, IUnknown is the Tie", tie2, impl2, &IID_IUnknown, S_OK, kTieItself},
      {"mode 2, IDispatch is the Tie's adapter", tie2, impl2, &IID_IDispatch, S_OK, kAdapter},
      {"mode 2, an identifier the Tie is a kind of", tie2, impl2, &TstIDispatchPing::Iid(), S_OK,
       kTieItself},
      {"mode 2, identity still the implementation", tie2, impl2, &CLSID_VEKBaseUnknown, S_OK,
       kImpl},
      {"mode 2, metaclass", tie2, impl2, &CLSID_VEKMetaClass, S_OK, kTieMeta},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The Ties live through the whole table, so each row is measured against the count it finds
    // and must leave that count behind.
    const int implCount = CountOf(row.impl);
    // A pointer that is not null to begin with. If it were null, the kNone row could not show that
    // a refused query clears its output.
    void* answer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(row.tie->QueryInterface(*row.iid, &answer), row.result);
    switch (row.answer) {
      case kImpl:
        EXPECT_EQ(answer, static_cast<void*>(row.impl));
        break;
      case kTieItself:
        EXPECT_EQ(answer, static_cast<void*>(row.tie));
        break;
      case kTieMeta:
        EXPECT_EQ(answer, static_cast<VEKBaseUnknown*>(row.tie)->GetMetaObject());
        EXPECT_EQ(CountOf(row.impl), implCount);  // no reference
        // Goes on with the next row, not just out of the switch. Falling through to the release
        // below would take away a reference that the query never gave.
        continue;
      case kOtherTie:
        ASSERT_NE(answer, nullptr);
        EXPECT_NE(answer, static_cast<void*>(row.tie));
        // In mode 0 the request goes on to the implementation, which makes a fresh plain Tie. The
        // answer therefore has the same metaclass as the Tie that was asked, but another address.
        EXPECT_EQ(static_cast<TstIPing*>(answer)->GetMetaObject(), Mode0::Meta());
        break;
      case kAdapter: {
        ASSERT_NE(answer, nullptr);
        EXPECT_NE(answer, static_cast<void*>(row.tie));
        auto* adapter = static_cast<IDispatch*>(answer);
        // The adapter is a separate object in front of the Tie, and Invoke on it with null
        // arguments fails without crashing.
        EXPECT_EQ(adapter->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr),
                  E_FAIL);
        break;
      }
      case kNone:
        EXPECT_EQ(answer, nullptr);
        continue;
    }
    // Whatever object answers, be it the implementation, this Tie, a new Tie or the adapter, its
    // one reference ends up on the implementation. So a single comparison covers all remaining
    // rows.
    EXPECT_EQ(CountOf(row.impl), implCount + 1);
    static_cast<IUnknown*>(answer)->Release();
    EXPECT_EQ(CountOf(row.impl), implCount);
  }

  void* out = nullptr;
  // A missing output pointer is told apart from a missing metaclass or tied object: E_POINTER for
  // the first, E_UNEXPECTED for the other two.
  EXPECT_EQ(Tie_Query(tie0, impl0, nullptr, Mode0::Meta(), 0, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(Tie_Query(tie0, impl0, nullptr, nullptr, 0, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(Tie_Query(tie0, nullptr, nullptr, Mode0::Meta(), 0, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Tie_GetTypeInfoCount(nullptr, Mode0::Meta(), nullptr), E_FAIL);

  tie0->Release();
  tie1->Release();
  tie2->Release();
  // The Ties were released first, since each still held a reference. With those given back, one
  // release per implementation reaches 0.
  for (PingObject* impl : {impl0, impl1, impl2}) EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(Mode2::counters.Alive(), 0);
}

TEST(Tie, QueryGoesToTheDelegatingOuterObject) {
  using TieT = TiePing<PlainOverImpl>;
  PingObject* impl = TieT::NewImpl();
  PingObject* outer =
      new PingObject(ClassMeta("TieTstOuter", TypeOfClassImplementation), nullptr, 9);
  auto* tie = static_cast<TieT*>(static_cast<TstIPing*>(TieT::Create(impl, outer)));
  ASSERT_NE(tie, nullptr);
  // Create gave the Tie a count of 1 but none to the implementation. This supplies the matching
  // one, which the Tie's last release gives back.
  impl->AddRef();
  void* answer = nullptr;
  // The outer object does not delegate to the implementation: the tied object answers.
  ASSERT_EQ(tie->QueryInterface(IID_IUnknown, &answer), S_OK);
  EXPECT_EQ(answer, static_cast<void*>(impl));
  static_cast<IUnknown*>(answer)->Release();
  // After this the outer object delegates to the implementation, and the same query on the same
  // Tie is answered by the outer object. Having an outer object is not enough; the delegation
  // decides.
  ASSERT_EQ(outer->AddDelegatedInterface(impl), 0);
  ASSERT_EQ(tie->QueryInterface(IID_IUnknown, &answer), S_OK);
  EXPECT_EQ(answer, static_cast<void*>(outer));
  // This reference belongs to the outer object, not to the implementation, so it has to be
  // released through the pointer that was returned.
  static_cast<IUnknown*>(answer)->Release();
  tie->Release();
  impl->Release();
  outer->Release();
  EXPECT_EQ(TieT::implCounters.Alive(), 0);
}

TEST(Tie_Release, Rules) {
  // Lies outside every real result in the table. Rows that use it expect the count left on the
  // tied object, worked out in the loop as 10 - implReleases, for example 9.
  constexpr int kImplResult = -100;  // the tied object's own release result
  // One call of Tie_Release. The first fields are its input; deleteMe, tiedAfter and implReleases
  // tell whether the caller must delete the Tie, whether the tied pointer is kept and how often
  // the tied object was released.
  struct Row {
    const char* name;
    ENUMTypeOfClass kind;
    int32_t count;
    bool teardown;
    bool withTied;
    bool withOwner;
    int32_t result;
    int32_t countAfter;
    int deleteMe;
    bool tiedAfter;
    int implReleases;
  };
  // Three patterns: the teardown flag lowers the count by one, asks for deletion and leaves the
  // tied object alone, so 2 becomes 1 and 0 becomes -1. A plain Tie, or a chained one with an
  // owner, asks for deletion at its last release. A chained one without an owner keeps its tied
  // object at 0. A count of -3 is treated as 1.
  const Row rows[] = {
      {"count 0 does nothing", TypeOfClassTie, 0, false, true, false, 0, 0, 0, true, 0},
      {"count 0 with the teardown flag", TypeOfClassChainedTie, 0, true, true, false, 0, -1, 1,
       false, 0},
      {"teardown whatever the count", TypeOfClassChainedTie, 2, true, true, false, 0, 1, 1, false,
       0},
      {"plain, count left", TypeOfClassTie, 2, false, true, false, 1, 1, 0, true, 1},
      {"plain, last release", TypeOfClassTie, 1, false, true, false, 0, 0, 1, false, 1},
      {"chained answers the tied release", TypeOfClassChainedTie, 1, false, true, false,
       kImplResult, 0, 0, true, 1},
      {"chained with owner, last release", TypeOfClassChainedTie, 1, false, true, true, 0, 0, 1,
       false, 1},
      {"chained with owner, count left", TypeOfClassChainedTie, 2, false, true, true, kImplResult,
       1, 0, true, 1},
      {"chained without tied object", TypeOfClassChainedTie, 1, false, false, false, 0, 0, 1, false,
       0},
      {"negative count corrected", TypeOfClassTie, -3, false, true, false, 0, 0, 1, false, 1},
  };
  PingObject* impl =
      new PingObject(ClassMeta("TieTstReleaseImpl", TypeOfClassImplementation), nullptr, 1);
  PingObject owner(ClassMeta("TieTstReleaseOwner", TypeOfClassImplementation), nullptr, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set afresh for each row so that no release can bring the object to 0 and delete it, and so
    // that rows don't depend on each other.
    vekom::internal::BaseUnknownAccess::Count(impl) = 10;
    VEKBaseUnknown* tied = row.withTied ? impl : nullptr;
    int32_t count = row.count;
    // Neither 0 nor 1, so the check below also shows that Tie_Release writes the answer even when
    // nothing is to be deleted.
    int deleteMe = -1;
    // The flag is not an argument but state shared with the object model, so it must be set
    // directly before the call it is meant for.
    if (row.teardown) vekom::internal::SetTieTeardown();
    const int32_t result =
        Tie_Release(&deleteMe, &tied, row.withOwner ? &owner : nullptr, row.kind, &count);
    // Tie_Release has to use up the flag. If it were still set, the next ordinary release of some
    // Tie would be taken for a teardown and delete it whatever its count.
    EXPECT_FALSE(vekom::internal::ConsumeTieTeardown());
    EXPECT_EQ(result, row.result == kImplResult ? 10 - row.implReleases : row.result);
    EXPECT_EQ(count, row.countAfter);
    EXPECT_EQ(deleteMe, row.deleteMe);
    EXPECT_EQ(tied != nullptr, row.tiedAfter);
    EXPECT_EQ(CountOf(impl), 10 - row.implReleases);
  }
  // Brings the altered count back to the one reference this test owns, so that the release below
  // really deletes the object.
  vekom::internal::BaseUnknownAccess::Count(impl) = 1;
  impl->Release();

  int32_t count = 3;
  // Without a tied object only the Tie's own count moves, from 3 to 4.
  EXPECT_EQ(Tie_AddRef(nullptr, TypeOfClassTie, &count), 4);
  EXPECT_EQ(count, 4);
}

TEST(Tie_AddRef, CountsOnTheTieAndTheTiedObject) {
  PingObject* impl =
      new PingObject(ClassMeta("TieTstAddRefImpl", TypeOfClassImplementation), nullptr, 1);
  // The rows share one running count and one implementation, so the expected values build on each
  // other: the count goes 3, 4, 5, 5 and the implementation 1, 2, 2, 3. Changing the order changes
  // the numbers.
  struct Row {
    const char* name;
    bool withTied;
    bool withCount;
    int32_t result;
    int implCount;
  } rows[] = {
      {"tied object and count", true, true, 4, 2},
      {"no tied object", false, true, 5, 2},
      {"no count word: 0, the tied object still counted", true, false, 0, 3},
  };
  int32_t count = 3;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t before = count;
    EXPECT_EQ(Tie_AddRef(row.withTied ? impl : nullptr, TypeOfClassTie,
                         row.withCount ? &count : nullptr),
              row.result);
    // Where no count was passed, the local one must be left as it was.
    EXPECT_EQ(count, row.withCount ? before + 1 : before);
    EXPECT_EQ(CountOf(impl), row.implCount);
  }
  EXPECT_EQ(Tie_CountWord(nullptr), nullptr);
  EXPECT_EQ(Tie_CountWord(impl), &vekom::internal::BaseUnknownAccess::Count(impl));
  // The table left three references: the first one and those from the two rows with a tied object.
  impl->Release();
  impl->Release();
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(Tie_Link, Rules) {
  using TieT = TiePing<ChainedReleased>;
  PingObject* impl = TieT::NewImpl();
  TstIPing* tie = QueryPing<ChainedReleased>(impl);
  ASSERT_NE(tie, nullptr);
  const int implCount = CountOf(impl);
  // Tie_Link looks for a recorded Tie. It gives null with an outer object, with no implementation
  // and for an identifier without a node, and none of these leaves a reference behind.
  EXPECT_EQ(Tie_Link(impl, impl, TstIPing::Iid()), nullptr);
  EXPECT_EQ(Tie_Link(nullptr, nullptr, TstIPing::Iid()), nullptr);
  EXPECT_EQ(Tie_Link(impl, nullptr, omtest::Iid(5)), nullptr);
  EXPECT_EQ(CountOf(impl), implCount);
  EXPECT_EQ(Tie_Link(impl, nullptr, TstIPing::Iid()), static_cast<IUnknown*>(tie));
  EXPECT_EQ(CountOf(tie), 2);
  EXPECT_EQ(CountOf(impl), implCount);  // the Tie's reference, minus one
  // The Tie has two references but the implementation got only one for them. This adds the one the
  // query would give, so the count goes 2, 3, then down to 1 after both Tie releases and 0 after
  // the last line.
  impl->AddRef();
  tie->Release();
  tie->Release();
  impl->Release();
  EXPECT_EQ(TieT::counters.Alive(), 0);
}

TEST(Tie_Destruct, Rules) {
  VEKMetaClass* chainedMeta =
      tietest::MakeTieMeta("TieTstDestructChained", TypeOfClassChainedTie, TstIPing::MetaObject(),
                           ClassMeta("TieTstDestructImpl", TypeOfClassImplementation));
  // Uses the implementation class that the chained metaclass already extends, so both kinds of Tie
  // belong to the same class.
  VEKMetaClass* plainMeta = tietest::MakeTieMeta(
      "TieTstDestructPlain", TypeOfClassTie, TstIPing::MetaObject(), chainedMeta->IsExtensionOf());
  // recorded and linked describe the state of the Tie before it is destructed. implReleases is
  // either 2, the count handed to Tie_Destruct, or 0.
  struct Row {
    const char* name;
    ENUMTypeOfClass kind;
    bool recorded;
    bool linked;
    int implReleases;
  };
  const Row rows[] = {
      {"chained and recorded: leaves the list, releases count times", TypeOfClassChainedTie, true,
       true, 2},
      {"chained but not recorded: releases nothing", TypeOfClassChainedTie, false, true, 0},
      {"plain: releases count times", TypeOfClassTie, false, true, 2},
      {"let go by the list: releases nothing", TypeOfClassTie, false, false, 0},
  };
  PingObject* impl = new PingObject(chainedMeta->IsExtensionOf(), nullptr, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vekom::internal::BaseUnknownAccess::Count(impl) = 10;
    // A plain PingObject with a Tie's metaclass is enough here, because Tie_Destruct is called
    // directly. It lives on the stack at count 0 and must not be released.
    PingObject tie(row.kind == TypeOfClassChainedTie ? chainedMeta : plainMeta, nullptr, 0);
    // Left out for the row in which the list has let go already. The tied pointer is still passed
    // in that row, so it is the missing link that stops the releases.
    if (row.linked) VEKBaseUnknown::SetData(&tie, impl);
    if (row.recorded) {
      ASSERT_EQ(VEKBaseUnknown::AddComponentNode(impl, &tie, &TstIPing::Iid(), 3, 0, 0, 0), S_OK); }
    VEKBaseUnknown* tied = impl;
    // The last argument is the count the Tie still had. Each of those references was also taken on
    // the implementation, so 2 gives two releases, 10 down to 8.
    Tie_Destruct(&tie, &tied, row.kind, 2);
    EXPECT_EQ(tied, nullptr);
    EXPECT_EQ(LinkOf(&tie), nullptr);
    EXPECT_EQ(CountOf(impl), 10 - row.implReleases);
    // The Tie is destroyed at the end of this pass, so a node left in the list would point to an
    // object that no longer exists.
    EXPECT_TRUE(Nodes(impl).empty() ||
                !VEKBaseUnknown::FindComponentNodeByObject(impl, &tie, 4, 0, nullptr));
  }
  vekom::internal::BaseUnknownAccess::Count(impl) = 1;
  impl->Release();
}

TEST(Tie_StackCtx, LinksForItsScope) {
  PingObject code(ClassMeta("TieTstStackCode", TypeOfClassCodeExtension), nullptr, 0);
  PingObject first(ClassMeta("TieTstStackImpl", TypeOfClassImplementation), nullptr, 0);
  PingObject second(ClassMeta("TieTstStackImpl", TypeOfClassImplementation), nullptr, 0);
  // The link that must be back when the context is gone.
  VEKBaseUnknown::SetData(&code, &first);
  {
    Tie_StackCtx ctx;
    // Links the code extension to the implementation of this call and returns the object the call
    // should go to.
    EXPECT_EQ(ctx.Run(&code, &second), &code);
    EXPECT_EQ(LinkOf(&code), &second);
    EXPECT_EQ(code.GetImpl(0), &second);
    // With no code extension the call goes to the implementation itself. Since the context can be
    // used again, a new Run first undoes what the previous one did.
    EXPECT_EQ(ctx.Run(nullptr, &second), &second);  // puts the first link back
    EXPECT_EQ(LinkOf(&code), &first);
    // Even a null implementation replaces the link for the time being; the former one is
    // remembered just the same.
    EXPECT_EQ(ctx.Run(&code, nullptr), &code);
    EXPECT_EQ(LinkOf(&code), nullptr);
  }
  // This time no further Run put the link back; the end of the context's scope did.
  EXPECT_EQ(LinkOf(&code), &first);
  // Locals are destroyed in reverse order, so first goes before code. Clearing the link keeps code
  // from pointing to a destroyed object.
  VEKBaseUnknown::SetData(&code, nullptr);
}

// Tie_Construct called directly, for the kinds of tied class that no query above takes:
// the implementation itself, a data extension without implementation, a code extension
// given or not made, a creation function that makes nothing, and other kinds. The outer
// object goes out through outerOut.
// The Tie metaclass is plain, so nothing is recorded in impl's list.
namespace {
// ClassMeta gives the same metaclass whenever it is asked with this name, so the test can compare
// a made extension's metaclass with this function's result.
VEKMetaClass* DirectDataMeta() {
  return ClassMeta("TieTstDirectData", TypeOfClassDataExtension, "TieTstDirectImpl");
}
VEKBaseUnknown* NewDirectData() { return new PingObject(DirectDataMeta(), nullptr, 7); }
VEKBaseUnknown* NewNothing() { return nullptr; }
}  // namespace

TEST(Tie_Construct, DirectKindsTable) {
  VEKMetaClass* implMeta = ClassMeta("TieTstDirectImpl", TypeOfClassImplementation);
  VEKMetaClass* tieMeta = tietest::MakeTieMeta("TieTstDirectTie", TypeOfClassTie,
                                               TstIPing::MetaObject(), DirectDataMeta());
  // These objects live on the stack, so the calls under test must leave their counts balanced: a
  // release to 0 would try to delete them.
  PingObject impl(implMeta, nullptr, 1);
  PingObject existing(implMeta, nullptr, 2);
  PingObject outer(implMeta, nullptr, 3);
  // What the tied pointer must name afterwards: nothing, the implementation, or the extension just
  // made. The return value is judged separately, since for some kinds the two differ.
  enum Tied { kNothing, kImpl, kMade };
  enum Result { kExisting, kNew, kNull };
  struct Row {
    const char* what;
    ENUMTypeOfClass kind;
    bool withImpl;
    VEKCreateItselfFunction create;
    bool withOuter;
    bool withExisting;
    Tied tied;
    Result result;
  } rows[] = {
      {"implementation: tied to impl, result existing", TypeOfClassImplementation, true,
       &NewDirectData, false, true, kImpl, kExisting},
      {"data extension without impl: made, not recorded", TypeOfClassDataExtension, false,
       &NewDirectData, false, false, kMade, kNew},
      {"data extension whose creation makes nothing", TypeOfClassDataExtension, true, &NewNothing,
       false, false, kNothing, kNull},
      {"existing code extension: one more count, tied to impl", TypeOfClassCodeExtension, true,
       &NewNothing, false, true, kImpl, kExisting},
      // Tying impl would send the calls meant for the code extension to the implementation.
      {"code extension whose creation makes nothing: nothing tied", TypeOfClassCodeExtension, true,
       &NewNothing, false, false, kNothing, kNull},
      {"plain class: nothing tied, result existing", TypeOfClassPlain, true, &NewDirectData, true,
       true, kNothing, kExisting},
      {"interface: nothing tied, result existing", TypeOfClassInterface, true, &NewDirectData,
       false, true, kNothing, kExisting},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PingObject tie(tieMeta, nullptr, 0);
    // Starts out pointing at an object so that the rows expecting null show that the construction
    // clears it.
    VEKBaseUnknown* tied = &existing;  // overwritten by the construction
    VEKBaseUnknown* outerOut = nullptr;
    const int32_t existingCount = CountOf(&existing);
    VEKBaseUnknown* result = Tie_Construct(
        &tie, tieMeta, &tied, 0, row.withImpl ? &impl : nullptr, TstIPing::Iid(), row.kind,
        row.withExisting ? &existing : nullptr, row.create, row.withOuter ? &outer : nullptr,
        &outerOut);
    // Only a code extension handed in from outside gains a reference; for the other kinds the
    // existing object is merely returned.
    EXPECT_EQ(CountOf(&existing),
              existingCount + (row.kind == TypeOfClassCodeExtension && row.withExisting ? 1 : 0));
    EXPECT_EQ(TIEPointer, nullptr);
    EXPECT_EQ(outerOut, row.withOuter ? &outer : nullptr);
    if (row.result == kNull) {
      EXPECT_EQ(result, nullptr);
    } else if (row.result == kNew) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->GetMetaObject(), DirectDataMeta());
      EXPECT_EQ(CountOf(result), 1);
    } else {
      EXPECT_EQ(result, &existing);
    }
    switch (row.tied) {
      case kNothing: EXPECT_EQ(tied, nullptr); break;
      case kImpl: EXPECT_EQ(tied, &impl); break;
      case kMade: EXPECT_EQ(tied, result); break;
    }
    // The Tie's link and the tied pointer must agree, since later calls may go by either of them.
    EXPECT_EQ(LinkOf(&tie), tied);
    EXPECT_TRUE(Nodes(&impl).empty());
    EXPECT_EQ(CountOf(&impl), 1);
    if (row.result == kNew) {
      // This extension was made without an implementation, so it has no link and sits in no list.
      // Nothing else will free it, hence the delete.
      EXPECT_EQ(LinkOf(result), nullptr);
      delete result;
    }
    // The Tie is destroyed at the end of this pass; its link is taken away first, as it may name
    // an extension that was deleted just above.
    VEKBaseUnknown::SetData(&tie, nullptr);
  }
  EXPECT_EQ(tieMeta->GetTypeOfClass(), TypeOfClassTie);
}

// A new extension made by Tie_Construct: made while TIEPointer names the Tie, checked for
// count 1 (not a code extension), and a default extension marks the Tie's metaclass
// default, so that a chained Tie over it is recorded at level 1 beside the extension.
namespace {
// The creation function takes no arguments, so each row passes its wishes to NewRowExtension
// through these variables and reads back the TIEPointer seen there.
VEKMetaClass* g_rowExtMeta = nullptr;
bool g_rowAddsRef = false;
const VEKBaseUnknown* g_rowTiePointer = nullptr;
VEKBaseUnknown* NewRowExtension() {
  g_rowTiePointer = TIEPointer;
  auto* ext = new PingObject(g_rowExtMeta, nullptr, 8);
  // Leaves the new object at count 2, which is how Tie_Construct recognises an extension that took
  // a reference while being made.
  if (g_rowAddsRef) ext->AddRef();
  return ext;
}
}  // namespace

TEST(Tie_Construct, NewExtensionIsCheckedAndMarksTheTieDefault) {
  constexpr int kNone = -1;
  struct Row {
    const char* name;  // also names the row's classes
    ENUMTypeOfClass kind;
    ENUMTypeOfClass tieKind;
    int extDefault;
    bool addsRef;
    bool reported;
    // The kind asked for and the kind in force can differ: over a data extension a chained Tie
    // stays chained, over a cache or code extension it becomes plain and so is not recorded.
    ENUMTypeOfClass tieKindAfter;
    int extLevel;  // level of the extension's node, kNone when not recorded
    int tieLevel;  // level of the Tie's node, kNone when not recorded
  } rows[] = {
      {"TieTstMarkDataDefault", TypeOfClassDataExtension, TypeOfClassChainedTie, 1, false, false,
       TypeOfClassChainedTie, 1, 1},
      {"TieTstMarkData", TypeOfClassDataExtension, TypeOfClassChainedTie, 0, false, false,
       TypeOfClassChainedTie, 0, 0},
      {"TieTstMarkDataAddRef", TypeOfClassDataExtension, TypeOfClassTie, 0, true, true,
       TypeOfClassTie, 0, kNone},
      {"TieTstMarkCacheDefault", TypeOfClassCacheExtension, TypeOfClassChainedTie, 1, false, false,
       TypeOfClassTie, kNone, kNone},
      {"TieTstMarkCacheAddRef", TypeOfClassCacheExtension, TypeOfClassChainedTie, 0, true, true,
       TypeOfClassTie, kNone, kNone},
      // A code extension's count is not checked.
      {"TieTstMarkCodeDefault", TypeOfClassCodeExtension, TypeOfClassChainedTie, 1, true, false,
       TypeOfClassTie, kNone, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets classes of its own, because the construction changes the Tie's metaclass,
    // both its default mark and its kind, and those changes would carry over to the next row.
    const std::string name = row.name;
    auto* impl = new PingObject(ClassMeta((name + "Impl").c_str(), TypeOfClassImplementation),
                                nullptr, 1);
    g_rowExtMeta = ClassMeta((name + "Ext").c_str(), row.kind, (name + "Impl").c_str());
    // Has to be done before Tie_Construct, which reads the mark to choose the level of the nodes
    // and to mark the Tie's metaclass.
    g_rowExtMeta->SetDefault(row.extDefault);
    g_rowAddsRef = row.addsRef;
    g_rowTiePointer = nullptr;
    VEKMetaClass* tieMeta = tietest::MakeTieMeta((name + "Tie").c_str(), row.tieKind,
                                                 TstIPing::MetaObject(), g_rowExtMeta);
    PingObject tie(tieMeta, nullptr, 0);
    VEKBaseUnknown* tied = nullptr;
    // Opened just before the construction and finished just after, so that the message can be
    // compared as a whole and an unexpected one is noticed as well.
    vektest::CaptureStderr err;
    VEKBaseUnknown* ext = Tie_Construct(&tie, tieMeta, &tied, 0, impl, TstIPing::Iid(), row.kind,
                                        nullptr, &NewRowExtension, nullptr, nullptr);
    const std::string message = err.Finish();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(g_rowTiePointer, static_cast<const VEKBaseUnknown*>(&tie));
    EXPECT_EQ(TIEPointer, nullptr);
    EXPECT_EQ(message, row.reported ? "!!! Error : OM extension " + name +
                                          "Ext must not call AddRef in its constructor\n"
                                    : std::string());
    EXPECT_EQ(tieMeta->GetDefault(), row.extDefault);
    EXPECT_EQ(tieMeta->GetTypeOfClass(), row.tieKindAfter);
    // The additional reference is reported but not taken back, so such an extension is handed on
    // with count 2.
    EXPECT_EQ(CountOf(ext), row.addsRef ? 2 : 1);
    // The construction itself takes no reference on the implementation; in normal use the query
    // adds it afterwards.
    EXPECT_EQ(CountOf(impl), 1);
    int kind = -1;
    // Where nothing should be recorded, the level asked for is kNone, and the list's size below
    // makes sure that no node sits at some other level.
    const VEKComponentNode* extNode =
        VEKBaseUnknown::FindComponentNodeByObject(impl, ext, 1, row.extLevel, &kind);
    EXPECT_EQ(extNode != nullptr, row.extLevel != kNone);
    if (extNode) { EXPECT_EQ(kind, 1); }
    const VEKComponentNode* tieNode =
        VEKBaseUnknown::FindComponentNodeByObject(impl, &tie, 4, row.tieLevel, &kind);
    EXPECT_EQ(tieNode != nullptr, row.tieLevel != kNone);
    if (tieNode) { EXPECT_EQ(kind, 3); }
    // For a default data extension under a chained Tie this is 1 + 1 = 2, under a plain Tie 1 + 0
    // = 1, and for cache and code extensions 0.
    EXPECT_EQ(Nodes(impl).size(),
              static_cast<size_t>((row.extLevel != kNone) + (row.tieLevel != kNone)));
    (void)VEKBaseUnknown::RemoveComponentNode(impl, ext, 0, 0, 0);
    (void)VEKBaseUnknown::RemoveComponentNode(impl, &tie, 0, 0, 0);
    // Both nodes are out of the list by now. Left there, they would be handled again when the
    // implementation is torn down, after the extension has been deleted.
    VEKBaseUnknown::SetData(ext, nullptr);
    VEKBaseUnknown::SetData(&tie, nullptr);
    delete ext;
    EXPECT_EQ(impl->Release(), 0u);
  }
}

// ---- BOA extensions ------------------------------------------------------------------------

namespace {
// The BOA classes below all extend this one implementation class, so a single object from
// NewBoaImpl serves any of them.
constexpr const char* kBoaImpl = "TieTstBoaImpl";
struct BoaData : BoaTraits {
  static constexpr const char* kName = "TieTstBoaData";
  static constexpr ENUMTypeOfClass kKind = TypeOfClassDataExtension;
  static constexpr const char* kImplName = kBoaImpl;
};
struct BoaListed : BoaTraits {
  static constexpr const char* kName = "TieTstBoaListed";
  static constexpr ENUMTypeOfClass kKind = TypeOfClassListedExtension;
  static constexpr const char* kImplName = kBoaImpl;
};
struct BoaCache : BoaTraits {
  static constexpr const char* kName = "TieTstBoaCache";
  static constexpr ENUMTypeOfClass kKind = TypeOfClassCacheExtension;
  static constexpr const char* kImplName = kBoaImpl;
};
struct BoaCode : BoaTraits {
  static constexpr const char* kName = "TieTstBoaCode";
  static constexpr ENUMTypeOfClass kKind = TypeOfClassCodeExtension;
  static constexpr const char* kImplName = kBoaImpl;
};
// A class of its own, because its metaclass is marked default by a test. Marking BoaData itself
// would change the level at which the other tests find their node.
struct BoaDefaultData : BoaData {
  static constexpr const char* kName = "TieTstBoaDefaultData";
};
// Takes a reference in its constructor, which makes the new object start at 2 where a count of 1
// is expected.
struct BoaAddRefData : BoaData {
  static constexpr const char* kName = "TieTstBoaAddRefData";
  static constexpr bool kAddRefInConstructor = true;
};
struct BoaAddRefCache : BoaCache {
  static constexpr const char* kName = "TieTstBoaAddRefCache";
  static constexpr bool kAddRefInConstructor = true;
};

PingObject* NewBoaImpl() {
  return new PingObject(ClassMeta(kBoaImpl, TypeOfClassImplementation), nullptr, 1);
}

// ToCreateBOA as the query calls it: the implementation gets a reference for a new answer.
IUnknown* CreateAsQuery(IUnknown* (*create)(const VEKBaseUnknown*, const VEKBaseUnknown*),
                        VEKBaseUnknown* impl, const VEKBaseUnknown* outer = nullptr) {
  IUnknown* made = create(impl, outer);
  // Added for an extension found in the list just as for a new one, because each answer is
  // released by its caller later and that release reaches the implementation too. A null answer
  // gets nothing.
  if (made && impl) impl->AddRef();
  return made;
}
}  // namespace

TEST(ToCreateBOA, DataAndListedExtensionsMadeOncePerImplementation) {
  PingObject* impl = NewBoaImpl();
  PingObject* outer = NewBoaImpl();
  struct Row {
    const char* name;
    IUnknown* (*create)(const VEKBaseUnknown*, const VEKBaseUnknown*);
    VEKMetaClass* meta;
    tietest::Counters* counters;
  };
  const Row rows[] = {
      {"data extension", &BoaPing<BoaData>::Create, BoaPing<BoaData>::Meta(),
       &BoaPing<BoaData>::counters},
      {"listed extension", &BoaPing<BoaListed>::Create, BoaPing<BoaListed>::Meta(),
       &BoaPing<BoaListed>::counters},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* first =
        static_cast<VEKBaseUnknown*>(static_cast<TstIPing*>(CreateAsQuery(row.create, impl)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LinkOf(first), impl);
    VEKComponentNode* node = VEKBaseUnknown::FindComponentNodeByObject(impl, first, 1, 0, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Kind(), 1);
    EXPECT_TRUE(*node->iid == *row.meta->GetClassId());
    // The second call finds the recorded extension and returns it with one more reference, even
    // though an outer object is passed this time.
    EXPECT_EQ(CreateAsQuery(row.create, impl, outer),
              static_cast<IUnknown*>(static_cast<TstIPing*>(first)));
    EXPECT_EQ(CountOf(first), 2);
    // The reused extension takes over the outer object of the latest call: its delegation word now
    // holds that object's address.
    EXPECT_EQ(vekom::internal::BaseUnknownAccess::Delegation(first),
              reinterpret_cast<uintptr_t>(outer));
    EXPECT_EQ(row.counters->created, 1);
    EXPECT_EQ(row.create(nullptr, nullptr), nullptr);  // no implementation
    // Two answers were given, so two releases follow. Each also gives one back to the
    // implementation, which is why it is at 1 after both rows.
    first->Release();
    first->Release();
  }
  EXPECT_EQ(CountOf(impl), 1);
  // The listed extension, released to 0, left the list and was deleted.
  EXPECT_EQ(BoaPing<BoaListed>::counters.deleted, 1);
  // A data extension stays in the list at count 0, where a listed one has already gone. It is
  // deleted below, together with the implementation.
  EXPECT_EQ(BoaPing<BoaData>::counters.deleted, 0);
  impl->Release();
  outer->Release();
  EXPECT_EQ(BoaPing<BoaData>::counters.deleted, 1);
}

TEST(ToCreateBOA, DefaultExtensionRecordedAtLevelOne) {
  // Set before the first creation, as the level is chosen when the extension is recorded.
  BoaPing<BoaDefaultData>::Meta()->SetDefault(1);
  PingObject* impl = NewBoaImpl();
  IUnknown* ext = CreateAsQuery(&BoaPing<BoaDefaultData>::Create, impl);
  ASSERT_NE(ext, nullptr);
  VEKComponentNode* node =
      VEKBaseUnknown::FindComponentNodeByObject(impl, static_cast<TstIPing*>(ext), 1, 1, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Level(), 1);
  // The lookup for reuse must search at level 1 too; otherwise a second extension would be made
  // next to the first.
  EXPECT_EQ(CreateAsQuery(&BoaPing<BoaDefaultData>::Create, impl), ext);
  ext->Release();
  ext->Release();
  impl->Release();
  EXPECT_EQ(BoaPing<BoaDefaultData>::counters.Alive(), 0);
}

TEST(ToCreateBOA, CacheExtensionMadeForEveryCall) {
  PingObject* impl = NewBoaImpl();
  IUnknown* a = CreateAsQuery(&BoaPing<BoaCache>::Create, impl);
  IUnknown* b = CreateAsQuery(&BoaPing<BoaCache>::Create, impl);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(LinkOf(static_cast<TstIPing*>(a)), impl);
  // Nothing is recorded, so there is nothing to reuse. Each extension lives by its own count and
  // is gone after one release.
  EXPECT_TRUE(Nodes(impl).empty());
  EXPECT_EQ(CountOf(impl), 3);
  a->Release();
  b->Release();
  EXPECT_EQ(BoaPing<BoaCache>::counters.Alive(), 0);
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(ToCreateBOA, ImplementationAnswersItselfAndOtherKindsGiveNothing) {
  PingObject* impl = NewBoaImpl();
  VEKMetaClass* implMeta = impl->GetMetaObject();
  const GUID iid = TstIPing::Iid();
  EXPECT_EQ(ToCreateBOA(impl, impl, implMeta, iid, nullptr), nullptr);  // with an outer object
  EXPECT_EQ(ToCreateBOA(nullptr, nullptr, implMeta, iid, nullptr), nullptr);
  // For an implementation class nothing is created: the object answers for itself and a node is
  // recorded under the identifier asked for. No creation function is needed, so null is passed.
  EXPECT_EQ(ToCreateBOA(impl, nullptr, implMeta, iid, nullptr), static_cast<IUnknown*>(impl));
  // Just one node, although this was the third call: the two refused ones recorded nothing.
  ASSERT_EQ(Nodes(impl).size(), 1u);
  EXPECT_EQ(Nodes(impl)[0]->Kind(), 0);
  EXPECT_EQ(Nodes(impl)[0]->object, impl);
  EXPECT_TRUE(*Nodes(impl)[0]->iid == iid);
  EXPECT_EQ(CountOf(impl), 1);  // no reference: the query gives it
  EXPECT_EQ(ToCreateBOA(impl, nullptr, nullptr, iid, &BoaPing<BoaData>::CreateItself), nullptr);
  // A code extension can't be handed out this way even with a creation function at hand. Neither
  // can an interface class, or a request without a metaclass.
  EXPECT_EQ(
      ToCreateBOA(impl, nullptr, BoaPing<BoaCode>::Meta(), iid, &BoaPing<BoaCode>::CreateItself),
      nullptr);
  EXPECT_EQ(
      ToCreateBOA(impl, nullptr, TstIPing::MetaObject(), iid, &BoaPing<BoaData>::CreateItself),
      nullptr);
  // The refusals come before the creation function is called, so no object is made and thrown
  // away.
  EXPECT_EQ(BoaPing<BoaData>::counters.created, 0);
  EXPECT_EQ(BoaPing<BoaCode>::counters.created, 0);
  // The kind 0 node points back at the implementation without holding a reference, so it doesn't
  // keep the object alive.
  EXPECT_EQ(impl->Release(), 0u);
}

TEST(ToCreateBOA, ThroughTheQuery) {
  VEKMetaClass* meta = ClassMeta("TieTstBoaQueryImpl", TypeOfClassImplementation);
  const GUID dataIid = omtest::Iid(101);
  const GUID cacheIid = omtest::Iid(102);
  const GUID itselfIid = omtest::Iid(103);
  ASSERT_EQ(meta->AddInterfaceFactory(dataIid, &BoaPing<BoaData>::Create, nullptr, nullptr, 0), 0);
  ASSERT_EQ(meta->AddInterfaceFactory(cacheIid, &BoaPing<BoaCache>::Create, nullptr, nullptr, 0),
            0);
  // A lambda that captures can't be turned into a plain function pointer, so the metaclass and the
  // identifier reach the factory through static variables.
  static VEKMetaClass* s_meta = meta;
  static const GUID s_itself = itselfIid;
  ASSERT_EQ(meta->AddInterfaceFactory(
                itselfIid,
                [](const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
                  return ToCreateBOA(impl, outer, s_meta, s_itself, nullptr);
                },
                nullptr, nullptr, 0),
            0);
  PingObject* impl = new PingObject(meta, nullptr, 1);
  void* d1 = nullptr;
  void* d2 = nullptr;
  ASSERT_EQ(impl->QueryInterface(dataIid, &d1), S_OK);
  ASSERT_EQ(impl->QueryInterface(dataIid, &d2), S_OK);
  EXPECT_EQ(d1, d2);
  // Here the real query adds the references that CreateAsQuery adds in the other tests: 2 on the
  // extension, 1 + 2 = 3 on the implementation.
  EXPECT_EQ(CountOf(static_cast<TstIPing*>(d1)), 2);
  EXPECT_EQ(CountOf(impl), 3);
  void* c1 = nullptr;
  void* c2 = nullptr;
  ASSERT_EQ(impl->QueryInterface(cacheIid, &c1), S_OK);
  ASSERT_EQ(impl->QueryInterface(cacheIid, &c2), S_OK);
  EXPECT_NE(c1, c2);
  void* i1 = nullptr;
  void* i2 = nullptr;
  ASSERT_EQ(impl->QueryInterface(itselfIid, &i1), S_OK);
  ASSERT_EQ(impl->QueryInterface(itselfIid, &i2), S_OK);  // from the kind 0 node
  EXPECT_EQ(i1, static_cast<void*>(impl));
  EXPECT_EQ(i2, static_cast<void*>(impl));
  // One from the creation of the object and one for each of the six answers, whether they are
  // shared extensions, separate ones or the implementation itself.
  EXPECT_EQ(CountOf(impl), 7);
  for (void* p : {d1, d2, c1, c2, i1, i2}) static_cast<VEKBaseUnknown*>(p)->Release();
  EXPECT_EQ(CountOf(impl), 1);
  impl->Release();
  EXPECT_EQ(BoaPing<BoaData>::counters.Alive(), 0);
  EXPECT_EQ(BoaPing<BoaCache>::counters.Alive(), 0);
}

TEST(ToCreateBOA, ExtensionAddingAReferenceInItsConstructorIsReported) {
  PingObject* impl = NewBoaImpl();
  const std::string message =
      "!!! Error : OM extension TieTstBoaAddRefData must not call AddRef in its constructor\n";
  IUnknown* data = nullptr;
  {
    vektest::CaptureStderr err;
    data = CreateAsQuery(&BoaPing<BoaAddRefData>::Create, impl);
    EXPECT_EQ(CreateAsQuery(&BoaPing<BoaAddRefData>::Create, impl), data);  // reused: no message
    EXPECT_EQ(err.Finish(), message);
  }
  ASSERT_NE(data, nullptr);
  // One from being made, one from its own constructor and one from the second call, which reused
  // it.
  EXPECT_EQ(CountOf(static_cast<TstIPing*>(data)), 3);
  EXPECT_EQ(static_cast<TstIPing*>(data)->Ping(), 1);  // used anyway
  // Two answers, two releases: the extension goes from 3 to 1 and keeps the constructor's
  // reference. It is deleted with the implementation all the same, as the last check shows.
  data->Release();
  data->Release();
  {
    vektest::CaptureStderr err;
    IUnknown* a = CreateAsQuery(&BoaPing<BoaAddRefCache>::Create, impl);
    IUnknown* b = CreateAsQuery(&BoaPing<BoaAddRefCache>::Create, impl);
    const std::string cacheMessage =
        "!!! Error : OM extension TieTstBoaAddRefCache must not call AddRef in its constructor\n";
    // A cache extension is made anew by each call, so the check reports each of them and the
    // message appears twice.
    EXPECT_EQ(err.Finish(), cacheMessage + cacheMessage);
    // The reference taken in the constructor was never given to the implementation.
    for (IUnknown* p : {a, b}) {
      // Each extension stands at 2 and needs two releases, both of which reach the implementation.
      // It got only one per extension, so one is added here: 1 + 2 + 2 - 4 = 1.
      impl->AddRef();
      p->Release();
      p->Release();
    }
  }
  EXPECT_EQ(BoaPing<BoaAddRefCache>::counters.Alive(), 0);
  EXPECT_EQ(CountOf(impl), 1);
  impl->Release();
  EXPECT_EQ(BoaPing<BoaAddRefData>::counters.Alive(), 0);
}

// ---- COM identity over implementations, extensions and Ties -----------------------------

namespace {
// The traits below share this implementation class, so that one object can answer for each kind of
// adapter and the rules can be checked between them.
constexpr const char* kIdImpl = "TieTstIdImpl";
struct IdPlain : PlainOverImpl {
  static constexpr const char* kName = "TieTstIdPlain";
  static constexpr const char* kImplName = kIdImpl;
  static constexpr const char* kTiedName = kIdImpl;
};
struct IdChained : ChainedReleased {
  static constexpr const char* kName = "TieTstIdChained";
  static constexpr const char* kImplName = kIdImpl;
  static constexpr const char* kTiedName = kIdImpl;
};
struct IdChainedDeleted : ChainedDeleted {
  static constexpr const char* kName = "TieTstIdChained4";
  static constexpr const char* kImplName = kIdImpl;
  static constexpr const char* kTiedName = kIdImpl;
};
// The extension's name differs from that of IdBoaData, which makes them two classes with separate
// nodes in the same implementation's list.
struct IdData : PlainOverData {
  static constexpr const char* kName = "TieTstIdDataTie";
  static constexpr const char* kImplName = kIdImpl;
  static constexpr const char* kTiedName = "TieTstIdDataExt";
};
struct IdCache : OverCache {
  static constexpr const char* kName = "TieTstIdCacheTie";
  static constexpr const char* kImplName = kIdImpl;
  static constexpr const char* kTiedName = "TieTstIdCacheExt";
};
struct IdBoaData : BoaData {
  static constexpr const char* kName = "TieTstIdBoaData";
  static constexpr const char* kImplName = kIdImpl;
};
struct IdBoaCache : BoaCache {
  static constexpr const char* kName = "TieTstIdBoaCache";
  static constexpr const char* kImplName = kIdImpl;
};
}  // namespace

TEST(Tie, IdentityRulesHoldOverImplementationsExtensionsAndTies) {
  VEKMetaClass* meta = ClassMeta(kIdImpl, TypeOfClassImplementation);
  // The order matters: entry k gets the identifier at position k + 2 of iids, and the chained Ties
  // are addressed by position near the end of the test.
  const std::vector<std::pair<const char*, VEKCreationFunction>> interfaces = {
      {"plain Tie", &TiePing<IdPlain>::Create},
      {"chained Tie", &TiePing<IdChained>::Create},
      {"chained Tie deleted directly", &TiePing<IdChainedDeleted>::Create},
      {"Tie over a data extension", &TiePing<IdData>::Create},
      {"Tie over a cache extension", &TiePing<IdCache>::Create},
      {"BOA data extension", &BoaPing<IdBoaData>::Create},
      {"BOA cache extension", &BoaPing<IdBoaCache>::Create},
  };
  // The two identity requests come first and need no factory, as the implementation answers them
  // itself.
  std::vector<GUID> iids = {IID_IUnknown, CLSID_VEKBaseUnknown};
  for (size_t k = 0; k < interfaces.size(); ++k) {
    iids.push_back(omtest::Iid(200 + static_cast<uint32_t>(k)));
    ASSERT_EQ(meta->AddInterfaceFactory(iids.back(), interfaces[k].second, nullptr, nullptr, 0), 0);
  }
  auto name = [&](size_t i) {
    return i < 2 ? std::string(i == 0 ? "IUnknown" : "identity") : interfaces[i - 2].first;
  };
  PingObject* impl = new PingObject(meta, nullptr, 1);
  // One object per interface, obtained from the implementation.
  std::vector<IUnknown*> objects;
  for (const GUID& iid : iids) {
    void* p = nullptr;
    ASSERT_EQ(impl->QueryInterface(iid, &p), S_OK);
    objects.push_back(static_cast<IUnknown*>(p));
  }
  // Keeps every answer until the end. Plain Ties and cache extensions are deleted at their last
  // release, so releasing them early would leave pointers that are still to be asked.
  std::vector<IUnknown*> held;
  auto query = [&](IUnknown* o, const GUID& iid) -> IUnknown* {
    void* p = nullptr;
    if (o->QueryInterface(iid, &p) != S_OK) return nullptr;
    held.push_back(static_cast<IUnknown*>(p));
    return static_cast<IUnknown*>(p);
  };
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE("object obtained as " + name(i));
    // One IUnknown identity.
    EXPECT_EQ(query(objects[i], IID_IUnknown), static_cast<IUnknown*>(impl));
    EXPECT_EQ(static_cast<VEKBaseUnknown*>(objects[i])->IsEqual(impl), 1);
    // Reflexive.
    EXPECT_NE(query(objects[i], iids[i]), nullptr);
    // With nine identifiers this covers every pair of object and request, and the inner loop every
    // triple. The transitive check compares only whether an answer exists, because plain Ties and
    // cache extensions give a new address each time.
    for (size_t j = 0; j < iids.size(); ++j) {
      SCOPED_TRACE("asked for " + name(j));
      IUnknown* p = query(objects[i], iids[j]);
      ASSERT_NE(p, nullptr);
      // Symmetric: back to the interface the object was obtained as.
      EXPECT_NE(query(p, iids[i]), nullptr);
      // Transitive: what p answers, the object answers.
      for (size_t k = 0; k < iids.size(); ++k)
        EXPECT_EQ(query(p, iids[k]) != nullptr, query(objects[i], iids[k]) != nullptr);
    }
  }
  // The chained Ties are the same objects whoever asks.
  for (IUnknown* o : objects) {
    // Position 3 is the chained Tie and 4 the one deleted directly, after the two identity entries
    // and the plain Tie. Being recorded in the list, they keep one address for every caller.
    EXPECT_EQ(query(o, iids[3]), objects[3]);
    EXPECT_EQ(query(o, iids[4]), objects[4]);
  }
  for (IUnknown* p : held) p->Release();
  for (IUnknown* p : objects) p->Release();
  // Each query above, from whatever object, must have put exactly one reference on the
  // implementation for this to come out at 1.
  EXPECT_EQ(CountOf(impl), 1);
  EXPECT_EQ(impl->Release(), 0u);
  // The chained Ties and the data extensions were still in the list at count 0 until the release
  // just before, so these checks have to come after it.
  EXPECT_EQ(TiePing<IdPlain>::counters.Alive(), 0);
  EXPECT_EQ(TiePing<IdChained>::counters.Alive(), 0);
  EXPECT_EQ(TiePing<IdChainedDeleted>::counters.Alive(), 0);
  EXPECT_EQ(TiePing<IdData>::counters.Alive(), 0);
  EXPECT_EQ(TiePing<IdData>::tiedCounters.Alive(), 0);
  EXPECT_EQ(TiePing<IdCache>::tiedCounters.Alive(), 0);
  EXPECT_EQ(BoaPing<IdBoaData>::counters.Alive(), 0);
  EXPECT_EQ(BoaPing<IdBoaCache>::counters.Alive(), 0);
}
