// VEKBaseUnknown: reference counting per kind, component lists, teardown, delegation,
// extensions, weak references and the answers of the instance query.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "OmTestObjects.h"
#include "RequireReplayPurify.h"
#include "VEKBaseUnknown.h"
#include "VEKInternedNames.h"
#include "VEKSysWeakRef.h"
#include "platform/base.h"


using omtest::Extension;
using omtest::FakeTie;
using omtest::Iid;
using omtest::Impl;
using omtest::Nodes;
using omtest::TestObject;

namespace {
// Reads the link as a number so that tests can see its tag. A plain link is the address of another
// object, 0 means no link, and bit 0 is set once the word has carried a component list, which
// leaves the value 1 when that list becomes empty again.
uintptr_t LinkWord(const VEKBaseUnknown* o) {
  return reinterpret_cast<uintptr_t>(VEKBaseUnknown::GetData(o));
}
}  // namespace

// The original is given a link and a second reference first, so count 1 and a null link in the
// copy can only come from the copy constructor starting afresh. Copying either value would leave
// the copy with references nobody took.
TEST(VEKBaseUnknown, ConstructionAndCopyStartFresh) {
  TestObject impl(Impl());
  EXPECT_EQ(impl.Count(), 1);
  EXPECT_EQ(LinkWord(&impl), 0u);
  EXPECT_EQ(impl.Delegation(), 0u);
  VEKBaseUnknown::SetData(&impl, &impl);
  impl.AddRef();
  VEKBaseUnknown copy(impl);
  EXPECT_EQ(vekom::internal::BaseUnknownAccess::Count(&copy), 1);
  EXPECT_EQ(VEKBaseUnknown::GetData(&copy), nullptr);
  // The link set by hand is cleared before impl goes out of scope, so its destructor does not find
  // an object linked to itself.
  VEKBaseUnknown::SetData(&impl, nullptr);
  EXPECT_EQ(VEKBaseUnknown::GetData(nullptr), nullptr);
  VEKBaseUnknown::SetData(nullptr, &impl);  // nothing happens
}

// The answers an object gives without any list or link. For the calls that return 0 or 1 as a
// status, 0 means accepted and 1 refused, the same convention as AddExtension and
// AddDelegatedInterface. IsAKindOf goes by class name through the base classes, and a null name
// matches nothing.
TEST(VEKBaseUnknown, FixedAnswers) {
  TestObject impl(Impl());
  UINT count = 0;
  EXPECT_EQ(impl.GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(impl.GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(impl.GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(impl.Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(impl.SetImpl(&impl), 0);
  EXPECT_EQ(impl.IsNull(), 0);
  EXPECT_EQ(impl.ChangeComponentState(ComponentState{1}, ComponentState{2}, nullptr), 0);
  EXPECT_STREQ(impl.IsA(), "OmTestImpl");
  EXPECT_EQ(impl.IsAKindOf("OmTestImpl"), 1);
  EXPECT_EQ(impl.IsAKindOf("VEKBaseUnknown"), 1);
  EXPECT_EQ(impl.IsAKindOf("OmTestOther"), 0);
  EXPECT_EQ(impl.IsAKindOf(nullptr), 0);
  EXPECT_EQ(impl.RemoveExtension(&impl), 1);
}

// Compares metaclass pointers, not contents: the static accessor, the lookup by name, the lookup
// by class identifier and a plain instance must lead to the same metaclass object.
TEST(VEKBaseUnknown, OwnMetaClass) {
  VEKMetaClass* meta = VEKBaseUnknown::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(VEKBaseUnknown::MetaObject(), meta);
  EXPECT_STREQ(VEKBaseUnknown::ClassName(), "VEKBaseUnknown");
  EXPECT_TRUE(*VEKBaseUnknown::ClassId() == CLSID_VEKBaseUnknown);
  EXPECT_EQ(QueryMetaObject("VEKBaseUnknown"), meta);
  EXPECT_EQ(QueryMetaObject(&CLSID_VEKBaseUnknown), meta);
  VEKBaseUnknown plain;
  EXPECT_EQ(plain.GetMetaObject(), meta);
  EXPECT_STREQ(plain.IsA(), "VEKBaseUnknown");
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassPlain);
}

TEST(VEKBaseUnknown, NewReturnsNullWhenMemoryRunsOut) {
  // The metaclass is fetched before the failure is armed. Otherwise an allocation made while
  // creating it could use up the one planned failure and the object itself would be allocated
  // normally.
  VEKMetaClass* meta = Impl();
  vekplat::test::FailNthAllocation(1);
  // The class's operator new reports failure by returning null instead of throwing, so the
  // constructor is skipped and callers have to test the pointer.
  auto* o = new TestObject(meta);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(o, nullptr);
}

TEST(VEKBaseUnknown, ImplementationLastReleaseDeletes) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  EXPECT_EQ(impl->AddRef(), 2u);
  EXPECT_EQ(impl->Release(), 1u);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 1);
}

// Covers the releases that must not pass through to anything else: an object with no metaclass,
// whose count stays at 1, and an extension already at 0.
TEST(VEKBaseUnknown, ReleaseAtZeroOrWithoutMetaClassChangesNothing) {
  int deleted = 0;
  TestObject noMeta(nullptr, &deleted);
  EXPECT_EQ(noMeta.Release(), 0u);
  EXPECT_EQ(noMeta.Count(), 1);
  auto* impl = new TestObject(Impl(), &deleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  // The implementation went from 1 to 2 when the extension was added. This release takes the
  // extension to 0 and the implementation back to 1, and the value returned is that 1, not the
  // extension's own count.
  EXPECT_EQ(ext->Release(), 1u);  // the implementation's answer
  EXPECT_EQ(ext->Count(), 0);
  // At 0 there is no mirrored reference left to give back. If these calls still reached the
  // implementation, its count would fall from 1 to 0 and it would be deleted under the test.
  EXPECT_EQ(ext->Release(), 0u);
  EXPECT_EQ(ext->Release(), 0u);
  EXPECT_EQ(impl->Count(), 1);
  EXPECT_EQ(deleted, 0);
  impl->Release();
  EXPECT_EQ(deleted, 2);  // the teardown deleted the data extension with the implementation
}

// Runs the same sequence for four kinds of extension. The implementation's count goes 2, 3, 2, 1
// in each row; what differs is the value of the last Release and who deletes the extension.
TEST(VEKBaseUnknown, ReleaseByKindOfExtension) {
  struct Row {
    const char* what;
    ENUMTypeOfClass kind;
    bool viaAddExtension;  // else linked with SetData and one mirrored reference
    unsigned releaseResult;
    // A value of -1 means the extension has deleted itself, so its count can no longer be read.
    int extCount;
    int extDeleted;
    int implCount;
  };
  // The implementation starts at count 1 and receives one reference for the extension.
  const Row rows[] = {
      {"data extension stays linked at 0", TypeOfClassDataExtension, true, 1, 0, 0, 1},
      {"code extension never deletes itself", TypeOfClassCodeExtension, false, 0, 0, 0, 1},
      {"cache extension deletes itself", TypeOfClassCacheExtension, false, 0, -1, 1, 1},
      {"listed extension leaves the list and deletes itself", TypeOfClassListedExtension, true, 0,
       -1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int implDeleted = 0, extDeleted = 0;
    auto* impl = new TestObject(Impl(), &implDeleted);
    auto* ext = new TestObject(Extension(row.kind), &extDeleted);
    if (row.viaAddExtension) {
      ASSERT_EQ(impl->AddExtension(ext, 0), 0);
    } else {
      // By hand, what AddExtension does for the other rows: link the extension, then give the
      // implementation one reference for the count of 1 the extension was created with. Without
      // that reference the last Release would take the implementation to 0.
      VEKBaseUnknown::SetData(ext, impl);
      impl->AddRef();
    }
    EXPECT_EQ(impl->Count(), 2);
    EXPECT_EQ(ext->AddRef(), 2u);
    // References to a linked extension are mirrored on its implementation: the extension goes from
    // 1 to 2 and the implementation from 2 to 3.
    EXPECT_EQ(impl->Count(), 3);
    ext->Release();
    EXPECT_EQ(impl->Count(), 2);
    EXPECT_EQ(ext->Release(), row.releaseResult);
    EXPECT_EQ(extDeleted, row.extDeleted);
    EXPECT_EQ(impl->Count(), row.implCount);
    // Skipped for the cache and listed extensions, because reading the count would touch freed
    // memory.
    if (row.extCount >= 0) { EXPECT_EQ(ext->Count(), row.extCount); }
    if (row.kind == TypeOfClassListedExtension) {
      EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByObject(impl, ext, 1, 0, nullptr), nullptr); }
    if (row.kind == TypeOfClassCodeExtension) {
      // Deleting it while linked gives back what it held (nothing beyond its creation).
      delete ext;
      EXPECT_EQ(impl->Count(), 1);
    }
    impl->Release();
    EXPECT_EQ(implDeleted, 1);
    // One deletion in each row, reached in different ways: the data extension goes with the
    // implementation's teardown, the code extension by the delete above, the other two by their
    // own last Release.
    EXPECT_EQ(extDeleted, 1);
  }
}

// The extension's own Release starts the teardown of the implementation that lists it. Both paths
// could delete the extension, so extDeleted must be exactly 1.
TEST(VEKBaseUnknown, ListedExtensionDeletedByTheTeardownItCauses) {
  int implDeleted = 0, extDeleted = 0;
  auto* impl = new TestObject(Impl(), &implDeleted);
  auto* ext = new TestObject(Extension(TypeOfClassListedExtension), &extDeleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  // Takes the implementation from 2 to 1. The remaining reference is the one mirrored for the
  // extension, so nothing is deleted until the extension is released.
  impl->Release();  // the extension holds the last reference
  EXPECT_EQ(implDeleted, 0);
  EXPECT_EQ(ext->Release(), 0u);
  EXPECT_EQ(implDeleted, 1);
  EXPECT_EQ(extDeleted, 1);
}

// Fills one list with an extension (kind 1), Ties of kinds 4 and 3, both directions of a
// delegation (kinds 5 and 6) and a weak reference (kind 7), then lets the last Release take it
// apart. Extensions and Ties are deleted, while delegation partners and the weak reference are
// only detached.
TEST(VEKBaseUnknown, TeardownByLastReleaseHandlesEveryNodeKind) {
  int implDeleted = 0, extDeleted = 0, tie4Deleted = 0, tie3Deleted = 0, otherDeleted = 0;
  bool tie3SawTeardown = false;
  auto* impl = new TestObject(Impl(), &implDeleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &extDeleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  auto* tie4 = new TestObject(Extension(TypeOfClassChainedTie), &tie4Deleted);
  VEKBaseUnknown::SetData(tie4, impl);
  const GUID i4 = Iid(4), i3 = Iid(3);
  ASSERT_EQ(VEKBaseUnknown::AddComponentNode(impl, tie4, &i4, 4, 0, 0, 1), S_OK);
  // The kind 3 Tie has to learn during its destruction that a teardown is running. FakeTie notes
  // in tie3SawTeardown whether that signal reached it.
  auto* tie3 = new FakeTie(Extension(TypeOfClassChainedTie), &tie3Deleted, &tie3SawTeardown);
  VEKBaseUnknown::SetData(tie3, impl);
  ASSERT_EQ(VEKBaseUnknown::AddComponentNode(impl, tie3, &i3, 3, 0, 0, 1), S_OK);
  auto* delegated = new TestObject(omtest::BaseImpl(), &otherDeleted);
  ASSERT_EQ(impl->AddDelegatedInterface(delegated), 0);
  auto* delegating = new TestObject(omtest::DerivedImpl(), &otherDeleted);
  ASSERT_EQ(delegating->AddDelegatedInterface(impl), 0);
  // The delegation word holds the object's own address while it delegates to something. It falls
  // back to 2 when the last delegated object is gone, as checked after the teardown.
  EXPECT_EQ(delegating->Delegation(), reinterpret_cast<uintptr_t>(delegating));
  VEKSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);

  ext->Release();  // stays in the list at count 0
  // The implementation had 1 reference of its own and 1 for the extension, now released. A count
  // of 1 shows that the two Ties, both delegations and the weak reference hold no counted
  // reference, so the next Release is the last.
  EXPECT_EQ(impl->Count(), 1);
  EXPECT_EQ(impl->Release(), 0u);

  EXPECT_EQ(implDeleted, 1);
  EXPECT_EQ(extDeleted, 1);
  EXPECT_EQ(tie4Deleted, 1);
  EXPECT_TRUE(tie3SawTeardown);
  EXPECT_EQ(tie3Deleted, 1);
  // The signal must have been used up by the kind 3 Tie. If it stayed pending, a later destruction
  // on which no teardown is running could pick it up.
  EXPECT_FALSE(vekom::internal::ConsumeTieTeardown());
  // Both sides of the delegations forget the implementation.
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(delegated, 6), nullptr);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(delegating, 5), nullptr);
  EXPECT_EQ(delegating->Delegation(), 2u);
  // The weak reference survives with no component.
  EXPECT_EQ(weak->GetComponent(), nullptr);
  // The weak reference has a count of its own, and the caller owns the one reference it was
  // handed. It therefore outlives the component and is freed here.
  EXPECT_EQ(weak->Release(), 0u);
  EXPECT_EQ(otherDeleted, 0);
  // Delegation does not transfer ownership: both partners still have their creation reference,
  // which the test has to release.
  delegated->Release();
  delegating->Release();
  EXPECT_EQ(otherDeleted, 2);
}

// Deletes the implementation directly while its count is still 2 and the listed extension's is 1.
// The destructor must do the same clean-up as the last Release, without relying on the counts
// having reached 0.
TEST(VEKBaseUnknown, TeardownByDeleteMatchesTheLastRelease) {
  int implDeleted = 0, extDeleted = 0, otherDeleted = 0;
  auto* impl = new TestObject(Impl(), &implDeleted);
  auto* ext = new TestObject(Extension(TypeOfClassListedExtension), &extDeleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  auto* delegated = new TestObject(omtest::BaseImpl(), &otherDeleted);
  ASSERT_EQ(impl->AddDelegatedInterface(delegated), 0);
  auto* delegating = new TestObject(omtest::DerivedImpl(), &otherDeleted);
  ASSERT_EQ(delegating->AddDelegatedInterface(impl), 0);
  VEKSysWeakRef* weak = impl->GetComponentWeakRef();
  delete impl;
  EXPECT_EQ(implDeleted, 1);
  EXPECT_EQ(extDeleted, 1);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(delegated, 6), nullptr);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(delegating, 5), nullptr);
  EXPECT_EQ(weak->GetComponent(), nullptr);
  weak->Release();
  delegated->Release();
  delegating->Release();
  EXPECT_EQ(otherDeleted, 2);
}

// A linked extension holds as many references on its implementation as its own count. Here that is
// 1 from creation plus 2 from AddRef, so the implementation stands at 1 + 3 = 4, and deleting the
// extension has to give back 3 at once and remove its node.
TEST(VEKBaseUnknown, DeletingALinkedExtensionGivesBackItsReferences) {
  int implDeleted = 0, extDeleted = 0;
  auto* impl = new TestObject(Impl(), &implDeleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &extDeleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  ext->AddRef();
  ext->AddRef();
  EXPECT_EQ(impl->Count(), 4);
  delete ext;
  EXPECT_EQ(extDeleted, 1);
  EXPECT_EQ(impl->Count(), 1);
  EXPECT_TRUE(Nodes(impl).empty());
  impl->Release();
  EXPECT_EQ(implDeleted, 1);
}

// The arguments after the identifier are kind, level, whether duplicates are looked up by object
// instead of by identifier, and whether to check for duplicates at all. Plain ints stand in for
// objects, since the rules depend on their addresses alone.
TEST(VEKBaseUnknown, AddComponentNodeRules) {
  TestObject impl(Impl());
  TestObject ext(Extension(TypeOfClassDataExtension));
  int o1 = 0, o2 = 0;
  // xCopy has the value of x at another address, so a comparison of the caller's pointers would
  // miss the duplicate.
  const GUID x = Iid(10), y = Iid(11), xCopy = Iid(10);
  struct Row {
    const char* what;
    VEKBaseUnknown* impl;
    void* object;
    const GUID* iid;
    int kind, level, byObject, check;
    HRESULT result;
  };
  // The rows share one list and depend on their order: a refusal is caused by a node that an
  // earlier row added. Seven rows succeed, so the list ends with seven nodes.
  const Row rows[] = {
      {"null implementation", nullptr, &o1, &x, 1, 0, 0, 1, E_FAIL},
      {"null object", &impl, nullptr, &x, 1, 0, 0, 1, E_FAIL},
      {"not an implementation", &ext, &o1, &x, 1, 0, 0, 1, E_FAIL},
      {"first node", &impl, &o1, &x, 1, 0, 0, 1, S_OK},
      {"same identifier, level and kind", &impl, &o2, &x, 1, 0, 0, 1, E_FAIL},
      {"same identifier by value (copy)", &impl, &o2, &xCopy, 1, 0, 0, 1, E_FAIL},
      {"same identifier at level 1", &impl, &o2, &x, 1, 1, 0, 1, S_OK},
      {"kind 2 window holds kind 1", &impl, &o2, &x, 2, 0, 0, 1, E_FAIL},
      {"kind 0 window does not hold kind 1", &impl, &o2, &x, 0, 0, 0, 1, S_OK},
      {"kind 5 window is kind 5 only", &impl, &o2, &x, 5, 0, 0, 1, S_OK},
      {"second kind 5", &impl, &o1, &x, 5, 0, 0, 1, E_FAIL},
      {"no duplicate check", &impl, &o1, &x, 5, 0, 0, 0, S_OK},
      {"by object: new object", &impl, &o1, &y, 6, 0, 1, 1, S_OK},
      {"by object: same object, kind 6", &impl, &o1, &y, 6, 0, 1, 1, E_FAIL},
      {"by object: same object, kind 7", &impl, &o1, nullptr, 7, 0, 1, 1, S_OK},
  };
  size_t expectedNodes = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(VEKBaseUnknown::AddComponentNode(row.impl, row.object, row.iid, row.kind, row.level,
                                               row.byObject, row.check),
              row.result);
    if (row.result == S_OK) {
      ++expectedNodes;
      // New nodes go to the head. Later tests rely on this when they work out the order of a list.
      VEKComponentNode* head = Nodes(&impl).front();
      EXPECT_EQ(head->object, row.object);
      EXPECT_EQ(head->Kind(), row.kind);
      EXPECT_EQ(head->Level(), row.level);
      // The node keeps the interned identifier and not the caller's pointer, so the caller's GUID
      // need not outlive the node. A null identifier stays null, as in the kind 7 row.
      EXPECT_EQ(head->iid, row.iid ? InternGUID(row.iid) : nullptr);
    }
    // Checked after refused rows too, so a refusal must leave no node behind.
    EXPECT_EQ(Nodes(&impl).size(), expectedNodes);
  }
  // Bit 0 of the link word tells a list from a plain link. Code that follows the word as a pointer
  // has to look at this bit first.
  EXPECT_EQ(LinkWord(&impl) & 1u, 1u);
  EXPECT_EQ(impl.Delegation(), 2u);
  for (VEKComponentNode* n : Nodes(&impl)) n->object = nullptr;  // plain ints: nothing to delete
}

TEST(VEKBaseUnknown, FailedNodeAllocationLeavesTheListUnchanged) {
  TestObject impl(Impl());
  int o = 0;
  const GUID x = Iid(20);
  // Interning may allocate, so it is done beforehand. The armed failure then hits the allocation
  // of the node and not that of the identifier.
  ASSERT_NE(InternGUID(&x), nullptr);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(VEKBaseUnknown::AddComponentNode(&impl, &o, &x, 1, 0, 0, 1), E_FAIL);
  vekplat::test::FailNthAllocation(0);
  // Both words are still 0, as in a new object: the list tag and the delegation word may be
  // written only after the node exists. The same call then succeeds, which shows that no trace of
  // the failed one blocks it.
  EXPECT_EQ(LinkWord(&impl), 0u);
  EXPECT_EQ(impl.Delegation(), 0u);
  EXPECT_EQ(VEKBaseUnknown::AddComponentNode(&impl, &o, &x, 1, 0, 0, 1), S_OK);
  // The node points to an int on the stack. It is cleared so that the teardown of impl has no
  // object to delete.
  Nodes(&impl).front()->object = nullptr;
}

// Lookup by identifier reorders the list, lookup by object does not. The nodes are added a, b, c
// and so start as c, b, a; finding b gives b, c, a, and finding a then gives a, b, c.
TEST(VEKBaseUnknown, FindByIdentifierMovesToTheHead) {
  TestObject impl(Impl());
  int a = 0, b = 0, c = 0;
  const GUID ia = Iid(30), ib = Iid(31), ic = Iid(32);
  (void)VEKBaseUnknown::AddComponentNode(&impl, &a, &ia, 1, 0, 0, 1);
  (void)VEKBaseUnknown::AddComponentNode(&impl, &b, &ib, 5, 0, 0, 1);
  (void)VEKBaseUnknown::AddComponentNode(&impl, &c, &ic, 1, 1, 0, 1);
  int kind = -1;
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByIID(&impl, &ia, 4, 1, &kind),
            nullptr);  // wrong level
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByIID(&impl, &ib, 4, 0, &kind),
            nullptr);  // kind 5 outside 0..4
  // Asking for kind 5 finds the node that a search with kind 4 missed, since kind 5 is matched on
  // its own. The node's actual kind comes back through the last argument, which may be null.
  VEKComponentNode* nb = VEKBaseUnknown::FindComponentNodeByIID(&impl, &ib, 5, 0, &kind);
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(Nodes(&impl).front(), nb);
  VEKComponentNode* na = VEKBaseUnknown::FindComponentNodeByIID(&impl, &ia, 4, 0, nullptr);
  ASSERT_NE(na, nullptr);
  // The third element is compared with itself, so the check rests on the first two positions and
  // on the length being 3.
  EXPECT_EQ(Nodes(&impl), (std::vector<VEKComponentNode*>{na, nb, Nodes(&impl)[2]}));
  // By object: no reordering.
  VEKComponentNode* nc = VEKBaseUnknown::FindComponentNodeByObject(&impl, &c, 1, 1, &kind);
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(Nodes(&impl).back(), nc);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(&impl, 5), nb);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(&impl, 7), nullptr);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByIID(nullptr, &ia, 4, 0, nullptr), nullptr);
  for (VEKComponentNode* n : Nodes(&impl)) n->object = nullptr;
}

// The last three arguments are whether to remove dependents as well, whether to check the kind,
// and the kind expected. The first half removes single nodes, the second half an object together
// with its Ties.
TEST(VEKBaseUnknown, RemoveComponentNodeRules) {
  TestObject impl(Impl());
  int plain = 0;
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, &plain, 0, 0, 0), E_FAIL);  // no list
  const GUID i1 = Iid(40), i2 = Iid(41), i3 = Iid(42), i4 = Iid(43);
  int o = 0;
  (void)VEKBaseUnknown::AddComponentNode(&impl, &o, &i1, 5, 0, 0, 0);
  (void)VEKBaseUnknown::AddComponentNode(&impl, &o, &i2, 1, 0, 0, 0);
  // checkKind: the first node holding o has kind 1, not 5.
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, &o, 0, 1, 5), E_FAIL);
  EXPECT_EQ(Nodes(&impl).size(), 2u);
  // Without dependents only the first node holding o goes.
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, &o, 0, 0, 0), S_OK);
  ASSERT_EQ(Nodes(&impl).size(), 1u);
  EXPECT_EQ(Nodes(&impl).front()->Kind(), 5);
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, &plain, 0, 0, 0), E_FAIL);  // not present
  // Removing the last node keeps the tag: the link word is 1 (no list).
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, &o, 0, 1, 5), S_OK);
  EXPECT_EQ(LinkWord(&impl), 1u);

  // With dependents: every node of the object and every chained Tie linked to it.
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension));
  // The list built below is, from the head, ext at level 1, tie3, tie4, ext at level 0,
  // unrelatedTie. Removing ext with dependents takes out the first four nodes.
  int tie4Deleted = 0, tie3Deleted = 0;
  bool sawTeardown = false;
  auto* tie4 = new TestObject(Extension(TypeOfClassChainedTie), &tie4Deleted);
  auto* tie3 = new FakeTie(Extension(TypeOfClassChainedTie), &tie3Deleted, &sawTeardown);
  auto* unrelatedTie = new TestObject(Extension(TypeOfClassChainedTie));
  // Linking the Ties to ext, not to impl, is what makes them dependents. unrelatedTie has no such
  // link and therefore stays.
  VEKBaseUnknown::SetData(tie4, ext);
  VEKBaseUnknown::SetData(tie3, ext);
  (void)VEKBaseUnknown::AddComponentNode(&impl, unrelatedTie, &i4, 4, 0, 0, 0);
  (void)VEKBaseUnknown::AddComponentNode(&impl, ext, &i1, 1, 0, 0, 0);
  (void)VEKBaseUnknown::AddComponentNode(&impl, tie4, &i2, 4, 0, 0, 0);
  (void)VEKBaseUnknown::AddComponentNode(&impl, tie3, &i3, 3, 0, 0, 0);
  (void)VEKBaseUnknown::AddComponentNode(&impl, ext, &i4, 1, 1, 0, 0);
  EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(&impl, ext, 1, 0, 0), S_OK);
  EXPECT_EQ(tie4Deleted, 1);
  EXPECT_EQ(tie3Deleted, 1);
  // The teardown signal for kind 3 Ties is also given when a single object is removed, not just
  // when the whole implementation goes.
  EXPECT_TRUE(sawTeardown);
  ASSERT_EQ(Nodes(&impl).size(), 1u);
  EXPECT_EQ(Nodes(&impl).front()->object, unrelatedTie);
  // The node is emptied before the test deletes the Tie itself, otherwise the teardown of impl
  // would reach a deleted object. ext was removed but not deleted, so it is freed here as well.
  Nodes(&impl).front()->object = nullptr;
  delete unrelatedTie;
  delete ext;
}

// With flag 0 GetImpl goes on to the implementation, with flag 1 it may stop earlier: at the data
// extension itself, or at the object a Tie is linked to. A code extension leads to its
// implementation even with flag 1.
TEST(VEKBaseUnknown, GetImplByKind) {
  TestObject impl(Impl());
  TestObject data(Extension(TypeOfClassDataExtension));
  TestObject code(Extension(TypeOfClassCodeExtension));
  TestObject loose(Extension(TypeOfClassCacheExtension));
  TestObject itf(Extension(TypeOfClassInterface));
  TestObject noMeta(nullptr);
  // A Tie over the implementation and a Tie over a data extension.
  TestObject tieOnImpl(Extension(TypeOfClassTie));
  TestObject tieOnData(Extension(TypeOfClassChainedTie, "OmTestDataExt"));
  TestObject tieOnNothing(
      fct_RetrieveMetaObject("OmTestLooseTie", TypeOfClassTie, nullptr, nullptr, nullptr));
  VEKBaseUnknown::SetData(&data, &impl);
  VEKBaseUnknown::SetData(&code, &impl);
  VEKBaseUnknown::SetData(&tieOnImpl, &impl);
  // Gives a path of two links: tieOnData to data, then data to impl. Flag 0 follows both, flag 1
  // just the first.
  VEKBaseUnknown::SetData(&tieOnData, &data);
  VEKBaseUnknown::SetData(&tieOnNothing, &impl);
  struct Row {
    const char* what;
    const VEKBaseUnknown* object;
    int flag;
    const VEKBaseUnknown* expected;
  };
  const Row rows[] = {
      {"implementation", &impl, 0, &impl},
      {"data extension, flag 0", &data, 0, &impl},
      {"data extension, flag 1", &data, 1, &data},
      {"code extension, flag 1", &code, 1, &impl},
      {"unlinked cache extension, no creation running", &loose, 0, nullptr},
      {"unlinked cache extension, flag 1", &loose, 1, &loose},
      {"interface", &itf, 0, nullptr},
      {"no metaclass", &noMeta, 0, nullptr},
      {"Tie over the implementation", &tieOnImpl, 0, &impl},
      {"Tie over a data extension", &tieOnData, 0, &impl},
      {"Tie, flag 1: its link", &tieOnData, 1, &data},
      {"Tie extending nothing", &tieOnNothing, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.object->GetImpl(row.flag), row.expected);
  }
  {
    // An unlinked extension belongs to the implementation being extended on this thread.
    vekom::internal::CreationScope scope(&impl, &IID_VEKIUnknown);
    EXPECT_EQ(loose.GetImpl(0), &impl);
  }
  // The scope has ended, so the unlinked extension again has no implementation. The answer must
  // not be remembered in the object.
  EXPECT_EQ(loose.GetImpl(0), nullptr);
  // These links were set without taking references on impl. Destroying a linked extension gives
  // references back, so the links are removed first to keep impl's count right.
  for (TestObject* o : {&data, &code, &tieOnImpl, &tieOnData, &tieOnNothing})
    VEKBaseUnknown::SetData(o, nullptr);
}

// IsEqual compares the implementations the two objects lead to, not their addresses. An object
// without implementation leads to null and so equals a null argument, while an implementation does
// not.
TEST(VEKBaseUnknown, IsEqualTable) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* other = new TestObject(Impl(), &deleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  TestObject loose(Extension(TypeOfClassCacheExtension));
  struct Row {
    const char* what;
    const VEKBaseUnknown* a;
    const VEKBaseUnknown* b;
    int expected;
  };
  const Row rows[] = {
      {"extension and its implementation", ext, impl, 1},
      {"implementation and its extension", impl, ext, 1},
      {"implementation and itself", impl, impl, 1},
      {"two implementations", impl, other, 0},
      {"implementation and null", impl, nullptr, 0},
      {"object without implementation and null", &loose, nullptr, 1},
      {"object without implementation and an implementation", &loose, impl, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.a->IsEqual(row.b), row.expected);
  }
  ext->Release();
  impl->Release();
  other->Release();
  EXPECT_EQ(deleted, 3);
}

// Delegating writes to two lists: the delegating object gets a node of kind 5 and the delegated
// one a node of kind 6 pointing back. Adding and removing have to keep the two in step.
TEST(VEKBaseUnknown, DelegationBothWays) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* a = new TestObject(omtest::BaseImpl(), &deleted);
  auto* b = new TestObject(omtest::DerivedImpl(), &deleted);
  EXPECT_EQ(impl->AddDelegatedInterface(nullptr), 1);
  EXPECT_EQ(impl->AddDelegatedInterface(impl), 1);
  EXPECT_EQ(impl->AddDelegatedInterface(a), 0);
  EXPECT_EQ(impl->Delegation(), reinterpret_cast<uintptr_t>(impl));
  // Twice with the same object: refused, nothing changes.
  const size_t implNodes = Nodes(impl).size(), aNodes = Nodes(a).size();
  EXPECT_EQ(impl->AddDelegatedInterface(a), 1);
  EXPECT_EQ(Nodes(impl).size(), implNodes);
  EXPECT_EQ(Nodes(a).size(), aNodes);
  EXPECT_EQ(impl->AddDelegatedInterface(b), 0);
  // Listed in reverse list order: the list holds b then a, the listing a then b.
  ListOfDelegated* list = impl->ListDelegatedInterface();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->delegated, a);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->delegated, b);
  EXPECT_EQ(list->next->next, nullptr);
  // The caller owns the elements of the listing. The second is deleted first, as it is reached
  // through the head; the delegated objects themselves are not affected.
  delete list->next;
  delete list;
  // The node of kind 6 in a's list is a back link and does not count as a delegation of its own.
  EXPECT_EQ(a->ListDelegatedInterface(), nullptr);
  TestObject ext(Extension(TypeOfClassDataExtension));
  EXPECT_EQ(ext.ListDelegatedInterface(), nullptr);

  EXPECT_EQ(impl->RemoveDelegatedInterface(nullptr, 0), 1);
  EXPECT_EQ(impl->RemoveDelegatedInterface(a, 0), 0);
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(a, 6), nullptr);
  EXPECT_EQ(impl->Delegation(), reinterpret_cast<uintptr_t>(impl));  // b is still delegated
  EXPECT_EQ(impl->RemoveDelegatedInterface(a, 0), 1);
  EXPECT_EQ(impl->RemoveDelegatedInterface(b, 1), 0);  // keeps b's back link
  EXPECT_EQ(impl->Delegation(), 2u);
  // With the back link kept, b still points to impl. The node is then removed by hand, before impl
  // is deleted, so that b's list does not hold the address of a deleted object.
  EXPECT_NE(VEKBaseUnknown::FindComponentNodeByObject(b, impl, 6, 0, nullptr), nullptr);
  (void)VEKBaseUnknown::RemoveComponentNode(b, impl, 0, 1, 6);
  impl->Release();
  a->Release();
  b->Release();
  EXPECT_EQ(deleted, 3);
}

TEST(VEKBaseUnknown, AddExtensionRules) {
  int deleted = 0;
  auto* impl = new TestObject(omtest::DerivedImpl(), &deleted);
  auto* viaBase = new TestObject(Extension(TypeOfClassDataExtension, "OmTestBaseImpl"), &deleted);
  auto* foreign =
      new TestObject(Extension(TypeOfClassDataExtension), &deleted);  // extends OmTestImpl
  auto* code = new TestObject(Extension(TypeOfClassCodeExtension, "OmTestBaseImpl"), &deleted);
  TestObject noMeta(nullptr);
  TestObject notImpl(Extension(TypeOfClassCacheExtension));
  struct Row {
    const char* what;
    VEKBaseUnknown* on;
    VEKBaseUnknown* ext;
    int noCheck;
    int result;
  };
  // Row order matters here too: viaBase is refused on notImpl, accepted on impl, and then refused
  // because it is already linked.
  const Row rows[] = {
      {"null extension", impl, nullptr, 0, 1},
      {"extension without metaclass", impl, &noMeta, 0, 1},
      {"extension of another class", impl, foreign, 0, 1},
      {"code extension", impl, code, 0, 1},
      {"on an object that is not an implementation", &notImpl, viaBase, 0, 1},
      {"extension of a base class", impl, viaBase, 0, 0},
      {"already linked", impl, viaBase, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.on->AddExtension(row.ext, row.noCheck), row.result);
  }
  // One row out of seven succeeded, so the count is 1 + 1 = 2. A refused extension must not have
  // added its reference.
  EXPECT_EQ(impl->Count(), 2);
  EXPECT_EQ(VEKBaseUnknown::GetData(viaBase), impl);
  // noCheck: any extension is linked, its count is not added; a duplicate identifier is
  // still refused.
  EXPECT_EQ(impl->AddExtension(code, 1), 0);
  EXPECT_EQ(impl->Count(), 2);
  // Made from the same metaclass as viaBase, so it brings the same identifier. Its link must stay
  // null after the refusal, which lets the test delete it without touching impl's count.
  auto* second = new TestObject(Extension(TypeOfClassDataExtension, "OmTestBaseImpl"), &deleted);
  EXPECT_EQ(impl->AddExtension(second, 1), 1);
  EXPECT_EQ(VEKBaseUnknown::GetData(second), nullptr);
  delete second;
  delete foreign;
  viaBase->Release();
  impl->Release();
  // second and foreign were deleted by the test, then impl, viaBase and code went together. code
  // had added no reference, so it did not keep impl alive.
  EXPECT_EQ(deleted, 5);  // the teardown deleted viaBase and code
}

// A callback may remove its own node while the list is being walked. The node is marked busy
// during the call, so it can be emptied at once but is freed only when the walk no longer needs
// it.
TEST(VEKBaseUnknown, StateChangesReachEveryExtension) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* e1 = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  auto* e2 = new TestObject(Extension(TypeOfClassListedExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(e1, 0), 0);
  ASSERT_EQ(impl->AddExtension(e2, 0), 0);
  auto* delegated = new TestObject(omtest::BaseImpl(), &deleted);
  ASSERT_EQ(impl->AddDelegatedInterface(delegated), 0);
  uint16_t busySeen = 0;
  // e2 takes its own node out during the call: the node is emptied and freed afterwards.
  e2->onState = [&](TestObject* self) {
    busySeen = VEKBaseUnknown::FindComponentNodeByObject(impl, self, 1, 0, nullptr)->busy;
    EXPECT_EQ(VEKBaseUnknown::RemoveComponentNode(impl, self, 0, 0, 0), S_OK);
  };
  EXPECT_EQ(impl->InvokeChangeComponentState(ComponentState{0}, ComponentState{1}, nullptr), S_OK);
  EXPECT_EQ(e1->states, 1);
  EXPECT_EQ(e2->states, 1);
  EXPECT_EQ(busySeen, 1);
  EXPECT_EQ(Nodes(impl).size(), 2u);  // e1 and the delegation
  for (VEKComponentNode* n : Nodes(impl)) EXPECT_NE(n->object, nullptr);
  EXPECT_EQ(impl->InvokeChangeComponentState(ComponentState{1}, ComponentState{2}, nullptr), S_OK);
  EXPECT_EQ(e1->states, 2);
  EXPECT_EQ(e2->states, 1);
  // Only the call on the implementation is accepted here; an extension does not pass it on and
  // answers E_FAIL.
  EXPECT_EQ(e1->InvokeChangeComponentState(ComponentState{0}, ComponentState{1}, nullptr), E_FAIL);
  // e2 is no longer recorded: unlink it and give back its reference by hand.
  VEKBaseUnknown::SetData(e2, nullptr);
  delete e2;
  // The implementation stands at 3: its own reference and one each for e1 and e2. This call gives
  // back the one left by e2, e1's Release brings the count to 1, and the last call deletes.
  impl->Release();
  e1->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 3);  // impl, e1, e2
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(delegated, 6), nullptr);
  delegated->Release();
  EXPECT_EQ(deleted, 4);
}

// Three data extensions of their own classes, recorded in impl's list.
std::vector<TestObject*> ThreeExtensions(TestObject* impl, int* deleted) {
  std::vector<TestObject*> exts;
  for (const char* name : {"OmTestNotifyExtA", "OmTestNotifyExtB", "OmTestNotifyExtC"}) {
    // Separate class names give separate identifiers. With one shared metaclass the second
    // AddExtension would be refused as a duplicate.
    VEKMetaClass* meta = fct_RetrieveMetaObject(name, TypeOfClassDataExtension,
                                                VEKBaseUnknown::MetaObject(), "OmTestImpl", nullptr);
    exts.push_back(new TestObject(meta, deleted));
    EXPECT_EQ(impl->AddExtension(exts.back(), 0), 0) << name;
  }
  return exts;
}

// A callback that queries its implementation moves the answering node to the head of the
// list; every extension is still notified exactly once.
TEST(VEKBaseUnknown, StateChangeReachesEachExtensionOnceWhateverTheCallbacksQuery) {
  // Following next pointers alone would not be enough. If the list is C, B, A and C is called
  // first, its queries for A and then B turn it into B, A, C, and a walk going on from C would end
  // there with two extensions not notified.
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  std::vector<TestObject*> exts = ThreeExtensions(impl, &deleted);
  for (TestObject* e : exts) {
    e->onState = [&, e](TestObject*) {
      for (TestObject* other : exts) {
        if (other == e) continue;
        void* answer = nullptr;
        ASSERT_EQ(impl->QueryInterface(*other->GetMetaObject()->GetClassId(), &answer), S_OK);
        EXPECT_EQ(answer, other);
        // The query added a reference to the extension and, mirrored, to the implementation. It is
        // given back so that the counts at the end still come out.
        other->Release();
      }
    };
  }
  // The second round shows that the marks of the first were cleared; a mark wrongly kept or
  // missing would show as a count different from the round.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(impl->InvokeChangeComponentState(ComponentState{0}, ComponentState{1}, nullptr), S_OK);
    for (TestObject* e : exts) EXPECT_EQ(e->states, round) << e->IsA();
    EXPECT_EQ(Nodes(impl).size(), 3u);
    for (VEKComponentNode* n : Nodes(impl))
      EXPECT_EQ(n->flags & VEKComponentNode::kNotificationDue, 0) << "no mark left behind";
  }
  for (TestObject* e : exts) e->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 4);
}

// A callback that drops the implementation's last reference: the walk goes on over a live
// list, and the implementation dies when the walk ends.
TEST(VEKBaseUnknown, StateChangeWalkHoldsItsImplementation) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  std::vector<TestObject*> exts = ThreeExtensions(impl, &deleted);
  // The extensions stay listed at count 0 and are still notified. Their mirrored references are
  // gone, so the one Release in the callback would be the last if the walk held none of its own.
  for (TestObject* e : exts) e->Release();  // the implementation's count is 1 again
  ASSERT_EQ(impl->Count(), 1);
  // Starts at -1, so a later 0 also proves that a callback ran after the one that released the
  // implementation.
  int deletedDuringWalk = -1;
  int notified = 0;
  for (TestObject* e : exts) {
    e->onState = [&](TestObject*) {
      if (++notified == 1)
        impl->Release();
      else
        deletedDuringWalk = deleted;
    };
  }
  EXPECT_EQ(impl->InvokeChangeComponentState(ComponentState{1}, ComponentState{2}, nullptr), S_OK);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(deletedDuringWalk, 0) << "nothing was deleted while the walk ran";
  EXPECT_EQ(deleted, 4) << "the implementation and its extensions died after the walk";
}

// AddGuidFromBU removes list entries whose object has a count of 0 and deletes those objects. It
// answers 1 if anything was removed and 0 if not: one call below purges two objects and still
// returns 1.
TEST(VEKBaseUnknown, AddGuidFromBUPurgesIdleEntries) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* data = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  auto* listed = new TestObject(Extension(TypeOfClassListedExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(data, 0), 0);
  ASSERT_EQ(impl->AddExtension(listed, 0), 0);
  auto* tie = new TestObject(Extension(TypeOfClassChainedTie), &deleted);
  const GUID it = Iid(50);
  ASSERT_EQ(VEKBaseUnknown::AddComponentNode(impl, tie, &it, 4, 0, 0, 1), S_OK);
  EXPECT_EQ(VEKBaseUnknown::AddGuidFromBU(nullptr), E_FAIL);
  EXPECT_EQ(VEKBaseUnknown::AddGuidFromBU(data), E_FAIL);  // not its own implementation
  EXPECT_EQ(VEKBaseUnknown::AddGuidFromBU(impl), 0);       // nothing idle yet
  data->Release();
  // The count is set directly so that the Tie stays in the list as an idle entry.
  tie->SetCount(0);
  EXPECT_EQ(impl->Count(), 2);
  EXPECT_EQ(VEKBaseUnknown::AddGuidFromBU(impl), 1);
  EXPECT_EQ(deleted, 2);
  // The implementation had 3 references and lost one when data was released. The purge itself must
  // not take another, so it stays at 2: its own and the one for the listed extension, which is
  // still in use.
  EXPECT_EQ(impl->Count(), 2);
  EXPECT_EQ(Nodes(impl).size(), 1u);
  EXPECT_EQ(VEKBaseUnknown::AddGuidFromBU(impl), 0);
  listed->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 4);
}

TEST(VEKBaseUnknown, WeakReferenceOutlivesItsComponent) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  VEKSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);
  // Asked through the extension, the same object comes back with a second reference. That is why
  // two releases are needed at the end.
  EXPECT_EQ(ext->GetComponentWeakRef(), weak);  // the implementation's, one per component
  VEKBaseUnknown* component = weak->GetComponent();
  EXPECT_EQ(component, impl);
  // GetComponent hands out a counted reference: 1 from creation, 1 for the extension and 1 for
  // this answer. The caller has to release it.
  EXPECT_EQ(impl->Count(), 3);
  component->Release();
  ext->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(weak->GetComponent(), nullptr);
  EXPECT_EQ(weak->Release(), 1u);
  EXPECT_EQ(weak->Release(), 0u);
}

TEST(VEKBaseUnknown, WeakReferenceReleasedFirstLeavesTheList) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  VEKSysWeakRef* weak = impl->GetComponentWeakRef();
  ASSERT_NE(weak, nullptr);
  EXPECT_NE(VEKBaseUnknown::FindComponentNodeByKind(impl, 7), nullptr);
  weak->Release();
  // The weak reference takes its node out of the list when it dies first. A node left there would
  // make the component's teardown reach a freed object.
  EXPECT_EQ(VEKBaseUnknown::FindComponentNodeByKind(impl, 7), nullptr);
  TestObject loose(Extension(TypeOfClassCacheExtension));
  EXPECT_EQ(loose.GetComponentWeakRef(), nullptr);
  impl->Release();
  EXPECT_EQ(deleted, 1);
}

// Goes through the sources of an answer in turn: the object's metaclass, the implementation
// itself, its component list, and finally failure. Except for the metaclass, a successful answer
// carries a reference that the test releases.
TEST(VEKBaseUnknown, QueryAnswersFromTheObjectAndItsList) {
  int deleted = 0;
  auto* impl = new TestObject(Impl(), &deleted);
  auto* ext = new TestObject(Extension(TypeOfClassDataExtension), &deleted);
  ASSERT_EQ(impl->AddExtension(ext, 0), 0);
  void* p = nullptr;
  // The metaclass, without a reference: an extension answers with its own.
  EXPECT_EQ(ext->QueryInterface(CLSID_VEKMetaClass, &p), S_OK);
  EXPECT_EQ(p, ext->GetMetaObject());
  EXPECT_EQ(ext->Count(), 1);
  // The implementation itself for IUnknown, its identity and IDispatch.
  for (const GUID* iid : {&IID_IUnknown, &CLSID_VEKBaseUnknown, &IID_IDispatch}) {
    EXPECT_EQ(impl->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, impl);
    impl->Release();
  }
  // An extension forwards to its implementation.
  EXPECT_EQ(ext->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, impl);
  impl->Release();
  // A data extension released to 0 is found again in the list.
  ext->Release();
  EXPECT_EQ(impl->Count(), 1);
  // The query brings the idle extension back into use: it goes from 0 to 1 and, by the mirrored
  // reference, the implementation from 1 to 2.
  EXPECT_EQ(impl->QueryInterface(*ext->GetMetaObject()->GetClassId(), &p), S_OK);
  EXPECT_EQ(p, ext);
  EXPECT_EQ(ext->Count(), 1);
  EXPECT_EQ(impl->Count(), 2);
  EXPECT_EQ(GetResultFromLastQueryInterface(), S_OK);
  // Nothing answers another identifier.
  const GUID none = Iid(60);
  // p is made non-null first, so that the null below shows the failed query cleared it.
  p = &p;
  EXPECT_EQ(impl->QueryInterface(none, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(GetResultFromLastQueryInterface(), E_NOINTERFACE);
  EXPECT_EQ(impl->QueryInterface(none, nullptr), E_POINTER);
  // Without metaclass, or an object with nothing to forward to.
  TestObject noMeta(nullptr);
  EXPECT_EQ(noMeta.QueryInterface(IID_IUnknown, &p), E_UNEXPECTED);
  TestObject loose(Extension(TypeOfClassCacheExtension));
  EXPECT_EQ(loose.QueryInterface(IID_IUnknown, &p), E_UNEXPECTED);
  EXPECT_EQ(GetResultFromLastQueryInterface(), E_UNEXPECTED);
  // By name: the interface metaclass retrieved as an interface.
  const char* extName = ext->IsA();
  // The overload taking a name returns the object directly, with a reference, and null for a null
  // name.
  VEKBaseUnknown* byName = impl->QueryInterface(extName);
  EXPECT_EQ(byName, ext);
  byName->Release();
  EXPECT_EQ(impl->QueryInterface(static_cast<const char*>(nullptr)), nullptr);
  ext->Release();
  EXPECT_EQ(impl->Release(), 0u);
  EXPECT_EQ(deleted, 2);
}

TEST(VEKBaseUnknown, LastQueryResultIsPerThread) {
  TestObject impl(Impl());
  void* p = nullptr;
  EXPECT_EQ(impl.QueryInterface(Iid(70), &p), E_NOINTERFACE);
  // Starts with a value that is neither S_OK nor the error above, so S_OK must have come from the
  // new thread. join runs before the value is read.
  HRESULT onFreshThread = -1;
  std::thread([&] { onFreshThread = GetResultFromLastQueryInterface(); }).join();
  EXPECT_EQ(onFreshThread, S_OK);
  EXPECT_EQ(GetResultFromLastQueryInterface(), E_NOINTERFACE);
}

TEST(VEKBaseUnknown, QueryMacQIKeepsTheAnswer) {
  TestObject impl(Impl());
  void* answer = VEKBaseUnknown::QueryMacQI(&impl, IID_IUnknown);
  EXPECT_EQ(answer, &impl);
  // The answer carried a reference, so the count is 2 and this returns it to 1. impl lives on the
  // stack and must not be released to 0, which would delete it.
  impl.Release();
  EXPECT_EQ(VEKBaseUnknown::QueryMacQI(&impl, Iid(80)), nullptr);
  EXPECT_EQ(VEKBaseUnknown::QueryMacQI(nullptr, IID_IUnknown), nullptr);
}
