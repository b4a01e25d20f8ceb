// VEKThrMessage, VEKThrMessage_var and the library's own messages.
#include <gtest/gtest.h>

#include <string>

#include "VEKSysThrMsgTTI.h"
#include "VEKThrConnexionCloseMsg.h"
#include "VEKThrLibraryManager.h"
#include "VEKThrMessage.h"
#include "VEKThrMessageQueue.h"
#include "platform/base.h"
#include "threads/MsgQueueSupport.h"
#include "threads/internal/VEKThrMessageTestHooks.h"

using mqtest::NumberedMsg;
using mqtest::Refs;

namespace {

// A host message: its own name, a base of its own, and fields that stream.
class HostMsg : public VEKThrMessage {
 public:
  static const char* ClassName() { return kName; }
  const char* IsA() override { return kName; }
  const char* GetLoadName() override { return "HostLib"; }
  // Compares addresses, not characters: the constant itself gives -1, and any other pointer goes
  // on to the base's check, which is how base.IsA() matches a host message as well.
  int IsAKindOf(const char* name) override {
    return name == kName ? -1 : VEKThrMessage::IsAKindOf(name);
  }
  static constexpr char kName[] = "HostMsg";
};

}  // namespace

TEST(VEKThrMessage, BuiltWithOneReferenceAndVersionZero) {
  // Lives outside the message, so it can still be read once the last Release has deleted m.
  std::atomic<int> destroyed{0};
  auto* m = new NumberedMsg(1, &destroyed);
  EXPECT_EQ(Refs(m), 1u);
  unsigned short version = 99;
  m->GetVersion(version);
  EXPECT_EQ(version, 0);
  m->SetVersion(7);
  m->GetVersion(version);
  EXPECT_EQ(version, 7);
  // The two calls report different moments: AddRef takes the count from 1 to 2 and gives 1, while
  // the Release after it goes from 2 back to 1 and also gives 1.
  EXPECT_EQ(m->AddRef(), 1u) << "AddRef returns the count before";
  EXPECT_EQ(m->Release(), 1u) << "Release returns the count after";
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(m->Release(), 0u);
  EXPECT_EQ(destroyed.load(), 1) << "the last Release deletes";
}

TEST(VEKThrMessage, AddRefAtZeroChangesNothing) {
  VEKThrMessage m;  // never released to 0 through Release: the count is set directly
  // The message is on the stack and the last Release deletes, so going to 0 through Release would
  // delete an object that new never made.
  vek::test::SetMessageRefCount(m, 0);
  EXPECT_EQ(m.AddRef(), 0u);
  EXPECT_EQ(m.AddRef(), 0u) << "still 0";
  // Puts back the count of a fresh message before the stack object is destroyed.
  vek::test::SetMessageRefCount(m, 1);
}

TEST(VEKThrMessage, NamesAndKinds) {
  VEKThrMessage base;
  VEKThrConnexionCloseMsg close;
  VEKSysThrMsgTTI tti;
  HostMsg host;
  // These strings hold the same text as the class names at other addresses. Their rows expect 0
  // where the constants give -1, which pins the comparison to the pointer: a caller has to pass
  // ClassName() or IsA(), not a text of its own.
  const std::string closeCopy = "VEKThrConnexionCloseMsg";
  const std::string baseCopy = "VEKThrMessage";
  struct Row {
    const char* what;
    VEKThrMessage* message;
    const char* name;
    int kind;
  } rows[] = {
      {"base, its own IsA", &base, base.IsA(), -1},
      {"base, a copy of its name text", &base, baseCopy.c_str(), 0},
      {"base, a subclass's name", &base, VEKThrConnexionCloseMsg::ClassName(), 0},
      {"base, null", &base, nullptr, 0},
      {"close, its own name", &close, VEKThrConnexionCloseMsg::ClassName(), -1},
      {"close, a copy of its name text", &close, closeCopy.c_str(), 0},
      {"close, its base's name", &close, base.IsA(), -1},
      {"TTI, its own name", &tti, VEKSysThrMsgTTI::ClassName(), -1},
      {"TTI, the other library message", &tti, VEKThrConnexionCloseMsg::ClassName(), 0},
      {"TTI, its base's name", &tti, base.IsA(), -1},
      {"host, its own name", &host, HostMsg::ClassName(), -1},
      {"host, the base's name", &host, base.IsA(), -1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.message->IsAKindOf(r.name), r.kind) << r.what;

  EXPECT_STREQ(base.IsA(), "VEKThrMessage");
  EXPECT_STREQ(base.GetLoadName(), "RL0MT");
  EXPECT_STREQ(close.IsA(), "VEKThrConnexionCloseMsg");
  // EXPECT_EQ on two char pointers compares addresses. IsAKindOf depends on this identity, so
  // equal text in two separate constants would not be enough.
  EXPECT_EQ(close.IsA(), VEKThrConnexionCloseMsg::ClassName()) << "one constant";
  EXPECT_STREQ(close.GetLoadName(), "RL0MT");
  EXPECT_STREQ(tti.IsA(), "VEKSysThrMsgTTI");
  EXPECT_EQ(tti.IsA(), VEKSysThrMsgTTI::ClassName());
  EXPECT_STREQ(tti.GetLoadName(), "VEKSysMainThreadMQ");
}

TEST(VEKThrMessage, Streaming) {
  VEKThrMessage base;
  // Both outputs start with values other than null and 0, so the checks below prove that
  // StreamData writes them and does not just leave them alone.
  void* data = &base;
  int32_t length = 5;
  EXPECT_EQ(base.StreamData(&data, &length), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(base.Stream(&data, &length), 0);
  EXPECT_EQ(base.UnstreamData("x", 1), 0);
  EXPECT_EQ(base.Unstream("x", 1), 0);

  // Unlike the base message, this one refuses with -1 in both directions, yet it still clears the
  // outputs, so a caller that fails here is not left with a stale pointer or length.
  VEKThrConnexionCloseMsg close;
  data = &close;
  length = 5;
  EXPECT_EQ(close.StreamData(&data, &length), -1) << "it never travels";
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(close.Stream(&data, &length), -1) << "Stream gives StreamData's failure";
  EXPECT_EQ(close.UnstreamData("x", 1), -1);
  EXPECT_EQ(close.Unstream("x", 1), -1);
}

TEST(VEKThrConnexionCloseMsg, CarriesItsQueue) {
  VEKThrConnexionCloseMsg empty;
  EXPECT_EQ(empty.GetMessageQueue(), nullptr);
  VEKThrMessageQueue queue;
  VEKThrConnexionCloseMsg withQueue(&queue);
  EXPECT_EQ(withQueue.GetMessageQueue(), &queue);
  withQueue.SetMessageQueue(nullptr);
  EXPECT_EQ(withQueue.GetMessageQueue(), nullptr);
}

TEST(VEKThrMessage, FactoriesFoundByName) {
  struct Row {
    const char* symbol;
    const char* className;
  } rows[] = {
      {"VEKThrMsgCreateVEKThrConnexionCloseMsg", "VEKThrConnexionCloseMsg"},
      {"VEKThrMsgCreateVEKSysThrMsgTTI", "VEKSysThrMsgTTI"},
  };
  for (const Row& r : rows) {
    FARPROC f = VEKThrLibraryManager::GetFunctionAddress("VEKTarnel", r.symbol).address;
    ASSERT_NE(f, nullptr) << r.symbol;
    // The look-up gives an untyped function pointer, so the cast has to name the signature the
    // factory is called with: no arguments, a message pointer back. The caller owns the single
    // reference and gives it up with Release.
    VEKThrMessage* m = reinterpret_cast<VEKThrMessage* (*)()>(f)();
    ASSERT_NE(m, nullptr) << r.symbol;
    EXPECT_STREQ(m->IsA(), r.className) << r.symbol;
    EXPECT_EQ(Refs(m), 1u) << r.symbol;
    m->Release();
  }
  // The failure is armed anew before each factory call, and the call with 0 ends the sequence so
  // that later allocations are not meant to fail.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(VEKThrMsgCreateVEKThrConnexionCloseMsg(), nullptr) << "no memory: null";
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(VEKThrMsgCreateVEKSysThrMsgTTI(), nullptr);
  vekplat::test::FailNthAllocation(0);
}

TEST(VEKThrMessage, CopyIsANewMessage) {
  NumberedMsg a(1);
  a.SetVersion(3);
  // Raises a's count to 2, so a copy that took over the count would show 2 and not 1. The Release
  // at the end brings a back to 1, never to 0, because it is on the stack.
  a.AddRef();
  NumberedMsg b(a);
  unsigned short version = 0;
  b.GetVersion(version);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(Refs(&b), 1u) << "a count of its own";
  NumberedMsg c(2);
  c = a;
  c.GetVersion(version);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(Refs(&c), 1u) << "assignment keeps the count";
  a.Release();
}

TEST(VEKThrMessage_var, CountsItsReference) {
  std::atomic<int> destroyed{0};
  // The creator's references to m and n are kept through the whole block, so no reassignment below
  // can delete a message whose count is read next.
  auto* m = new NumberedMsg(1, &destroyed);
  auto* n = new NumberedMsg(2, &destroyed);
  {
    VEKThrMessage_var v(m);
    EXPECT_EQ(Refs(m), 2u) << "construction adds one";
    VEKThrMessage_var copy(v);
    EXPECT_EQ(Refs(m), 3u) << "a copy adds one";
    // The total stays at 3: the creator, v and now moved. The source is left empty and can be
    // assigned again, as the next steps do.
    VEKThrMessage_var moved(std::move(copy));
    EXPECT_EQ(Refs(m), 3u) << "a move hands its reference over";
    EXPECT_TRUE(!copy);
    copy = moved;
    EXPECT_EQ(Refs(m), 4u);
    copy = m;
    EXPECT_EQ(Refs(m), 4u) << "assigning the held message changes nothing";
    copy = copy;
    EXPECT_EQ(Refs(m), 4u) << "self-assignment changes nothing";
    copy = n;
    EXPECT_EQ(Refs(m), 3u) << "reassignment releases the old one";
    EXPECT_EQ(Refs(n), 2u);
    copy = nullptr;
    EXPECT_EQ(Refs(n), 1u);
    EXPECT_TRUE(!copy);
    EXPECT_FALSE(!v);
    EXPECT_TRUE(v == m);
    EXPECT_TRUE(v != n);
    EXPECT_EQ(v->IsA(), m->IsA());
    VEKThrMessage_var empty;
    EXPECT_TRUE(!empty);
    EXPECT_TRUE(empty == nullptr);
  }
  // Before the block ended, v and moved still held m, so its count falls from 3 to 1; n was
  // already back at 1 when copy was set to null.
  EXPECT_EQ(Refs(m), 1u) << "every holder released";
  EXPECT_EQ(destroyed.load(), 0);
  m->Release();
  n->Release();
  EXPECT_EQ(destroyed.load(), 2);
}
