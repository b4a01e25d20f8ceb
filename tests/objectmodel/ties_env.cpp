// The Tie switches read once per process: "ChainTieCodeExt" and "Disable_Tiechain". Each
// test runs in its own process with its environment (ties.cmake).
#include <gtest/gtest.h>

#include "OmTestObjects.h"
#include "TieTestClasses.h"
#include "objectmodel/internal/VEKObjectModelState.h"

using omtest::Nodes;
using tietest::CountOf;
using tietest::PingObject;
using tietest::TiePing;
using tietest::TieTraits;
using tietest::TstIPing;

namespace {

struct OverCode : TieTraits {
  static constexpr const char* kName = "TieEnvCode";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieEnvCodeImpl";
  static constexpr const char* kTiedName = "TieEnvCodeExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassCodeExtension;
};
struct ChainedMadeInCreation : TieTraits {
  static constexpr const char* kName = "TieEnvChained";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieEnvChainedImpl";
  static constexpr const char* kTiedName = kImplName;
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassImplementation;
};
struct ChainedMadeBefore : ChainedMadeInCreation {
  static constexpr const char* kName = "TieEnvChainedEarly";
  static constexpr const char* kImplName = "TieEnvChainedEarlyImpl";
  static constexpr const char* kTiedName = kImplName;
};
struct ChainedOverData : TieTraits {
  static constexpr const char* kName = "TieEnvChainedData";
  static constexpr ENUMTypeOfClass kTieKind = TypeOfClassChainedTie;
  static constexpr const char* kImplName = "TieEnvDataImpl";
  static constexpr const char* kTiedName = "TieEnvDataExt";
  static constexpr ENUMTypeOfClass kTiedKind = TypeOfClassDataExtension;
};

// With chaining disabled a Tie is never recorded: every query makes one, every release
// releases what it ties and the last one deletes it.
template <class T>
void CheckUnchained(ENUMTypeOfClass expectedMetaKind) {
  using TieT = TiePing<T>;
  PingObject* impl = TieT::NewImpl();
  TstIPing* a = QueryPing<T>(impl);
  TstIPing* b = QueryPing<T>(impl);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), expectedMetaKind);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByObject(impl, a, 4, 0, nullptr), nullptr);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByObject(impl, b, 4, 0, nullptr), nullptr);
  EXPECT_EQ(CountOf(impl), 3);
  a->AddRef();
  EXPECT_EQ(CountOf(impl), 4);
  EXPECT_EQ(a->Release(), 1u);
  EXPECT_EQ(CountOf(impl), 3);
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(TieT::counters.deleted, 1);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(CountOf(impl), 1);
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
}

}  // namespace

TEST(ChainTieCodeExt, TiesOverCodeExtensionsStayChained) {
  using TieT = TiePing<OverCode>;
  PingObject* impl = TieT::NewImpl();
  auto* tie = static_cast<TieT*>(QueryPing<OverCode>(impl));
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(TieT::Meta()->GetTypeOfClass(), TypeOfClassChainedTie);
  ASSERT_EQ(Nodes(impl).size(), 1u);
  EXPECT_EQ(Nodes(impl)[0]->Kind(), 3);
  EXPECT_EQ(Nodes(impl)[0]->object, static_cast<VEKBaseUnknown*>(tie));
  EXPECT_EQ(QueryPing<OverCode>(impl), tie);
  EXPECT_EQ(tie->Ping(), 103);
  EXPECT_EQ(static_cast<PingObject*>(tie->Extension())->implSeen, impl);
  tie->Release();
  tie->Release();
  EXPECT_EQ(TieT::counters.deleted, 0);
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
}

TEST(DisableTiechain, TieMetaClassMadeDuringACreationIsPlain) {
  EXPECT_TRUE(vekom::internal::TieChainingDisabled());
  CheckUnchained<ChainedMadeInCreation>(TypeOfClassTie);
}

TEST(DisableTiechain, ChainedTieMetaClassIsNotRecorded) {
  // Made outside a creation, the metaclass keeps its kind; the Tie still acts as a plain one.
  EXPECT_EQ(TiePing<ChainedMadeBefore>::Meta()->GetTypeOfClass(), TypeOfClassChainedTie);
  CheckUnchained<ChainedMadeBefore>(TypeOfClassChainedTie);
}

TEST(DisableTiechain, DataExtensionStillRecordedOnce) {
  using TieT = TiePing<ChainedOverData>;
  PingObject* impl = TieT::NewImpl();
  auto* a = static_cast<TieT*>(QueryPing<ChainedOverData>(impl));
  auto* b = static_cast<TieT*>(QueryPing<ChainedOverData>(impl));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Tied(), b->Tied());
  ASSERT_EQ(Nodes(impl).size(), 1u);
  EXPECT_EQ(Nodes(impl)[0]->Kind(), 1);
  a->Release();
  b->Release();
  EXPECT_EQ(TieT::counters.Alive(), 0);
  EXPECT_EQ(CountOf(impl), 1);
  impl->Release();
  EXPECT_EQ(TieT::tiedCounters.Alive(), 0);
}
