// Component creation: by name and by class identifier through the class factories of the
// dictionary, through the COM stand-in's class objects, through a library's class-object
// entry point, external objects, and VEKComCmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VEKICreateInstance.h"
#include "VEKTie.h"
#include "objectmodel/internal/VEKClassRecords.h"
#include "platform/com.h"
#include "tests/objectmodel/QuerySupport.h"
#include "tests/support/TestSupport.h"

namespace {

using omtest::TestObject;
using qtest::Declare;
using qtest::IsLoaded;

// TstQComp must not answer this identifier: the failure table below uses it as the interface the
// component lacks.
constexpr GUID kUnknownIid = tstq::Iid(99);

// Declares without loading: the first test still expects the library to be absent after this call.
// Several tests call it, so repeating the same declarations in one process has to be harmless.
void DeclareComp() {
  Declare("TstQComp", "VEKICreateInstance", "TstQComp");
  Declare("TstQComp", tstq::kGreet, "TstQComp");
  tstq::Interface(tstq::kGreet, tstq::kGreetIid);
}

// Gives -1 when the lookup finds no counting function, so a check against 0 or 1 fails instead of
// passing for want of the library.
int LiveComponents() {
  auto live = qtest::Function<int (*)()>("TstQComp", "TstQCompLive");
  return live ? live() : -1;
}

// ---- by name and by identifier ---------------------------------------------------------------

TEST(VEKInstantiateComponent, CreatesByNameFromALibraryLoadedOnDemand) {
  DeclareComp();
  // Holds only while nothing earlier in the same process has loaded TstQComp; the creation below
  // is what has to load it.
  EXPECT_FALSE(IsLoaded("TstQComp"));
  void* p = &p;
  ASSERT_EQ(VEKInstantiateComponent("TstQComp", tstq::kGreetIid, &p), S_OK);
  EXPECT_TRUE(IsLoaded("TstQComp"));
  EXPECT_EQ(qtest::Value(p), 11);
  // The interface holds the component: one component alive, held through its extension.
  EXPECT_EQ(LiveComponents(), 1);
  // The void pointer was filled for an interface, so it is first taken as IUnknown and then cast
  // down; the second cast can then adjust the address. The count of 1 checked below shows that
  // GetImpl(0) added no reference: impl is borrowed and ends with p.
  VEKBaseUnknown* impl =
      static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p))->GetImpl(0);
  ASSERT_NE(impl, nullptr);
  EXPECT_STREQ(impl->IsA(), "TstQComp");
  EXPECT_EQ(qtest::Count(impl), 1);
  qtest::Release(p);
  EXPECT_EQ(LiveComponents(), 0);
}

TEST(VEKInstantiateComponent, NameThatNoLibraryRegistersGivesNoInterface) {
  // The output starts as a non-null value, its own address. A call that fails without writing it
  // would leave it non-null, and the check for nullptr would catch that.
  void* p = &p;
  EXPECT_EQ(VEKInstantiateComponent("TstQNobody", IID_IUnknown, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The metaclass now exists as an implementation with a process-local identifier.
  VEKMetaClass* meta = QueryMetaObject("TstQNobody");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->GetTypeOfClass(), TypeOfClassImplementation);
  ASSERT_NE(meta->GetClassId(), nullptr);
  // Refers to the identifier kept by the metaclass. Only its first field is set, as the comparison
  // below spells out, and looking it up must lead back to the same metaclass.
  const GUID& id = *meta->GetClassId();
  EXPECT_NE(id.Data1, 0u);
  EXPECT_EQ(id, (GUID{id.Data1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(QueryMetaObject(meta->GetClassId()), meta);
}

// Runs one table over both overloads, by name and by identifier. The rows separate a request that
// names no usable class (E_UNEXPECTED) from one where the class or the interface is not found
// (E_NOINTERFACE).
TEST(VEKCreateClassInstance, ArgumentAndFailureTable) {
  DeclareComp();
  const GUID unknownClass = {0x5A17EEEE, 0, 0, {9, 9, 9, 9, 9, 9, 9, 9}};
  struct Row {
    const char* what;
    const char* name;  // null with byId false: a null name
    bool byId;
    GUID iid;
    HRESULT expected;
  } rows[] = {
      {"null name", nullptr, false, IID_IUnknown, E_UNEXPECTED},
      {"refused name", "VEKNull", false, IID_IUnknown, E_UNEXPECTED},
      {"identifier without class", nullptr, true, IID_IUnknown, E_NOINTERFACE},
      {"interface the component lacks", "TstQComp", false, kUnknownIid, E_NOINTERFACE},
      {"interface the component has", "TstQComp", false, tstq::kGreetIid, S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    void* p = &p;
    // byId picks the overload. A null name with byId false reaches the name overload and expects
    // E_UNEXPECTED, while a null name with byId true is not used at all.
    const HRESULT hr =
        row.byId ? VEKCreateClassInstance(unknownClass, nullptr, 0, row.iid, &p)
                 : VEKCreateClassInstance(row.name, nullptr, 0, row.iid, &p);
    EXPECT_EQ(hr, row.expected);
    // Ties pointer and status together: a failing row must have its output reset to null, and only
    // S_OK may leave an object to release.
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    if (p) qtest::Release(p);
    // A component the caller did not get is released.
    if (IsLoaded("TstQComp")) { EXPECT_EQ(LiveComponents(), 0); }
  }
  // With no place for the answer the call reports E_POINTER, even though the class and interface
  // are valid.
  EXPECT_EQ(VEKCreateClassInstance("TstQComp", nullptr, 0, IID_IUnknown, nullptr), E_POINTER);
}

// A class factory of this executable that fails as the row says.
VEKMetaClass* BrokenFactoryMeta() {
  // Both the factory's GetMetaObject and its creation function come here, so the two always
  // describe the factory by the same metaclass arguments.
  return fct_RetrieveMetaObject("TstQBrokenFactory", TypeOfClassCacheExtension,
                                VEKICreateInstance::MetaObject(), "TstQBroken", "TstQ", 16);
}
// The dictionary makes the factory through NewBroken, which takes no arguments, so the test can
// steer it only through static members. They outlive each factory and must be set again for every
// row.
struct BrokenFactory : VEKICreateInstance {
  static inline HRESULT s_result = S_OK;
  static inline bool s_makes = false;
  // Its address goes to each TestObject made. The test reads 1 here once that object has been
  // destroyed, which shows whether a discarded object was released.
  static inline int s_deleted = 0;
  VEKMetaClass* GetMetaObject() const override { return BrokenFactoryMeta(); }
  // Status and object are set independently, so the factory can also report E_FAIL while handing
  // out a live object.
  HRESULT CreateInstance(void** object) override {
    *object = s_makes ? new TestObject(tstq::Implementation("TstQBroken"), &s_deleted) : nullptr;
    return s_result;
  }
};
VEKBaseUnknown* NewBroken() { return new BrokenFactory; }
// Has the shape of a creation function and is what Provide registers. It passes impl and outer
// through and leaves making the factory to NewBroken.
IUnknown* CreateBroken(const VEKBaseUnknown* impl, const VEKBaseUnknown* outer) {
  return ToCreateBOA(impl, outer, BrokenFactoryMeta(), IID_VEKICreateInstance, &NewBroken);
}

// Only S_OK together with an object counts as success. For example E_FAIL with s_makes true gives
// E_UNEXPECTED and a null output, although the factory did produce something.
TEST(VEKCreateClassInstance, FailingFactoryGivesUnexpected) {
  tstq::Provide("TstQBroken", "VEKICreateInstance", IID_VEKICreateInstance, &CreateBroken);
  struct Row {
    const char* what;
    HRESULT result;
    bool makes;
    HRESULT expected;
  } rows[] = {
      {"fails without object", E_FAIL, false, E_UNEXPECTED},
      {"succeeds without object", S_OK, false, E_UNEXPECTED},
      {"fails and still makes one", E_FAIL, true, E_UNEXPECTED},
      {"succeeds", S_OK, true, S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BrokenFactory::s_result = row.result;
    BrokenFactory::s_makes = row.makes;
    BrokenFactory::s_deleted = 0;
    void* p = &p;
    EXPECT_EQ(VEKInstantiateComponent("TstQBroken", IID_IUnknown, &p), row.expected);
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    if (p) qtest::Release(p);
    // Covers both owners: on success the test released the object just above, and in the row that
    // fails but still makes one, the creation call itself must have released it, since p is null.
    EXPECT_EQ(BrokenFactory::s_deleted, row.makes ? 1 : 0);
  }
}

// ---- COM class objects ------------------------------------------------------------------------

TEST(VEKCoCreateInstance, HandsTheCallToTheClassObjectTable) {
  // Loads the library without asking for a symbol. Nothing here has created a component through
  // the dictionary yet, so the library may not be present when its class-object function is looked
  // up.
  ASSERT_NE(VEKGetEntryPoint("TstQComp", nullptr, nullptr, 0, 0, 0).module, nullptr);
  auto newClassObject = qtest::Function<IClassFactory* (*)()>("TstQComp", "TstQCompNewClassObject");
  ASSERT_NE(newClassObject, nullptr);
  const GUID classId = *tstq::Implementation("TstQComp")->GetClassId();
  void* p = &p;
  // The class is known to the dictionary, but the table of class objects has no entry yet; this
  // call must depend on that table alone.
  EXPECT_EQ(VEKCoCreateInstance(classId, nullptr, vekplat::CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            vekplat::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  IClassFactory* classObject = newClassObject();
  uint32_t cookie = 0;
  ASSERT_EQ(vekplat::CoRegisterClassObject(classId, classObject, vekplat::CLSCTX_INPROC_SERVER,
                                           vekplat::REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  classObject->Release();  // the table holds its own reference
  // The rows still use classObject as the outer object after the release above. The table's
  // reference keeps it alive, so this is valid only until the class object is revoked at the end.
  struct Row {
    const char* what;
    bool byName;
    const char* name;
    uint32_t context;
    IUnknown* outer;
    HRESULT expected;
  } rows[] = {
      {"by identifier", false, nullptr, vekplat::CLSCTX_INPROC_SERVER, nullptr, S_OK},
      {"by name", true, "TstQComp", vekplat::CLSCTX_ALL, nullptr, S_OK},
      {"context not registered", false, nullptr, vekplat::CLSCTX_LOCAL_SERVER, nullptr,
       vekplat::REGDB_E_CLASSNOTREG},
      {"aggregation refused by the class object", false, nullptr, vekplat::CLSCTX_INPROC_SERVER,
       classObject, vekplat::CLASS_E_NOAGGREGATION},
      {"null name", true, nullptr, vekplat::CLSCTX_ALL, nullptr, E_UNEXPECTED},
      {"name without metaclass", true, "VEKNull", vekplat::CLSCTX_ALL, nullptr, E_UNEXPECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    p = &p;
    // All rows ask for the same interface, so the name form and the identifier form must reach the
    // same class object. A null or refused name stops earlier with E_UNEXPECTED.
    const HRESULT hr =
        row.byName ? VEKCoCreateInstance(row.name, row.outer, row.context, tstq::kCondIid, &p)
                   : VEKCoCreateInstance(classId, row.outer, row.context, tstq::kCondIid, &p);
    EXPECT_EQ(hr, row.expected);
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    if (p) {
      EXPECT_EQ(qtest::Value(p), 7);
      qtest::Release(p);
    }
  }
  EXPECT_EQ(LiveComponents(), 0);
  // Revoking by cookie takes the entry out of the process-wide table. The next call proves it: the
  // same class is not registered again, even with every context allowed.
  EXPECT_EQ(vekplat::CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(VEKCoCreateInstance(classId, nullptr, vekplat::CLSCTX_ALL, IID_IUnknown, &p),
            vekplat::REGDB_E_CLASSNOTREG);
}

TEST(VEKGetClassObject, NoClassRecordGivesFail) {
  // A class identifier of the framework, an interface identifier and an arbitrary one: none has a
  // class record, and being known in some other role does not help.
  const GUID ids[] = {CLSID_VEKBaseUnknown, IID_IUnknown, {0x5A17DDDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}};
  for (const GUID& id : ids) {
    SCOPED_TRACE(qtest::GuidText(id));
    void* p = &p;
    EXPECT_EQ(VEKGetClassObject(id, vekplat::CLSCTX_ALL, nullptr, IID_IClassFactory, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(VEKCreateInstance(id, nullptr, vekplat::CLSCTX_ALL, IID_IUnknown, &p), E_FAIL);
    EXPECT_EQ(p, nullptr);
  }
  // The name lookup uses class records as well, so it finds nothing while none has been added for
  // TstQComp, even if the dictionary knows the name. The next test adds such a record.
  EXPECT_EQ(VEKGetCLSIDFromName("TstQComp"), nullptr);
}

TEST(VEKGetClassObject, ClassRecordNamesTheLibraryOfTheEntryPoint) {
  // Uses the identifier the metaclass already has, so the class record and the dictionary speak of
  // the same class.
  const GUID compId = *tstq::Implementation("TstQComp")->GetClassId();
  const GUID noLibrary = {0x5A17CC01, 0, 0, {0}};
  const GUID missingLibrary = {0x5A17CC02, 0, 0, {0}};
  const GUID noEntryPoint = {0x5A17CC03, 0, 0, {0}};
  ASSERT_TRUE(vekom::test::AddClassRecord(noLibrary, "TstQNoLib", nullptr));
  ASSERT_TRUE(vekom::test::AddClassRecord(missingLibrary, "TstQMissing", "TstQNoSuchLibrary"));
  // TstQEmpty loads but lacks the entry point, so of the three failing records it is the only one
  // expected to print a message.
  ASSERT_TRUE(vekom::test::AddClassRecord(noEntryPoint, "TstQHollow", "TstQEmpty"));
  ASSERT_TRUE(vekom::test::AddClassRecord(compId, "TstQComp", "TstQComp"));
  EXPECT_EQ(*VEKGetCLSIDFromName("TstQComp"), compId);
  struct Row {
    const char* what;
    GUID classId;
    HRESULT expected;
    const char* message;  // on standard error
  } rows[] = {
      {"record without library", noLibrary, E_UNEXPECTED, ""},
      {"library that does not load", missingLibrary, E_UNEXPECTED, ""},
      {"library without entry point", noEntryPoint, E_UNEXPECTED,
       "Invalid Symbol VEKDllGetClassObject in DLL\n"},
      {"the component's class object", compId, S_OK, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    void* p = &p;
    vektest::CaptureStderr capture;
    // The capture covers just this call and is finished before the other checks, so each row is
    // compared with its own output only.
    const HRESULT hr =
        VEKGetClassObject(row.classId, vekplat::CLSCTX_ALL, nullptr, IID_IClassFactory, &p);
    EXPECT_EQ(capture.Finish(), row.message);
    EXPECT_EQ(hr, row.expected);
    EXPECT_EQ(p != nullptr, row.expected == S_OK);
    // The pointer was asked for as IID_IClassFactory, so it has to be cast back to that same
    // interface before the release.
    if (p) static_cast<IClassFactory*>(p)->Release();
  }
  // Not finding the entry point does not give the library back: it stays loaded with one use.
  EXPECT_EQ(qtest::UseCount("TstQEmpty.dll"), 1);
  // Through the class object's CreateInstance.
  void* p = nullptr;
  ASSERT_EQ(VEKCreateInstance(compId, nullptr, vekplat::CLSCTX_ALL, tstq::kCondIid, &p), S_OK);
  EXPECT_EQ(qtest::Value(p), 7);
  qtest::Release(p);
  TestObject outer(tstq::Implementation("TstQOuter"));
  // Creation passes on what the class object answers: an outer object is refused with
  // CLASS_E_NOAGGREGATION and p, set by the previous call, must be null again.
  EXPECT_EQ(VEKCreateInstance(compId, &outer, vekplat::CLSCTX_ALL, IID_IUnknown, &p),
            vekplat::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // A failure to get the class object comes through unchanged: the same E_UNEXPECTED that
  // VEKGetClassObject gave for this record.
  EXPECT_EQ(VEKCreateInstance(noLibrary, nullptr, vekplat::CLSCTX_ALL, IID_IUnknown, &p),
            E_UNEXPECTED);
  EXPECT_EQ(LiveComponents(), 0);
}

// ---- external objects ---------------------------------------------------------------------------

TEST(VEKCreateExternalObject, LibraryFileAndSymbol) {
  // Shows how the file name is formed: a leading lib is dropped and .dll is appended, so libBar
  // gives Bar.dll. Without a library the object's name is used, so Foo gives Foo.dll.
  struct Row {
    const char* what;
    const char* name;
    const char* library;
    const char* file;  // the file name the library table records
    const char* message;
  } rows[] = {
      {"library libBar", "Foo", "libBar", "Bar.dll", ""},
      {"library Baz", "Foo", "Baz", "Baz.dll", ""},
      {"no library: the name", "Foo", nullptr, "Foo.dll", ""},
      {"library without the symbol", "TstQNoSymbol", "TstQExt", "TstQExt.dll",
       "Invalid Symbol fctCreateTstQNoSymbol in DLL\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int counter = 0;
    vektest::CaptureStderr capture;
    EXPECT_EQ(VEKCreateExternalObject(row.name, nullptr, row.library, &counter), nullptr);
    EXPECT_EQ(capture.Finish(), row.message);
    // The table keeps an entry for a library even when loading it failed, so the attempted file
    // name can be checked here.
    EXPECT_NE(QueryLoadedLib(row.file), nullptr);
    EXPECT_EQ(counter, 0);
  }
  EXPECT_EQ(QueryLoadedLib("Bar.dll")->state, VEK_LIB_LOAD_FAILED);
}

TEST(VEKCreateExternalObject, CreationFunctionByRecordOrBySymbol) {
  Declare("TstQGizmo", "CreateInterface", "TstQExt");
  struct Row {
    const char* what;
    const char* name;
    const char* library;
    // Each creation function adds a different amount, so 1, 100 or 10 tells which of them ran.
    int added;
  } rows[] = {
      {"symbol fctCreate<name>", "TstQWidget", "libTstQExt", 1},
      {"the same library by its name", "TstQWidget", "TstQExt", 1},
      {"creation function of the record", "TstQGadget", nullptr, 100},
      {"library of the record", "TstQGizmo", nullptr, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int counter = 0;
    // These creation functions answer with the argument they were given, so getting the address of
    // counter back shows that it was passed through.
    EXPECT_EQ(VEKCreateExternalObject(row.name, nullptr, row.library, &counter), &counter);
    EXPECT_EQ(counter, row.added);
  }
  // The record's function is called without looking for a library of the name.
  EXPECT_EQ(QueryLoadedLib("TstQGadget.dll"), nullptr);
}

TEST(VEKCreateExternalObject, DirectoryAndBareNames) {
  // Takes the directory of the running executable from the Linux /proc link, so the explicit
  // directory works from any working directory.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  int counter = 0;
  EXPECT_EQ(VEKCreateExternalObject("TstQWidget", self.c_str(), "TstQExt", &counter), &counter);
  EXPECT_EQ(counter, 1);
  // Names must be bare: separators of both kinds and a name going up are refused. A directory is
  // accepted only as the argument of its own used above.
  struct Row {
    const char* what;
    const char* name;
    const char* library;
  } rows[] = {
      {"null name", nullptr, "TstQExt"},
      {"empty name", "", "TstQExt"},
      {"name with a separator", "a/TstQWidget", "TstQExt"},
      {"name with a backslash", "a\\TstQWidget", "TstQExt"},
      {"library that is a path", "TstQWidget", "../tests/TstQExt"},
      {"library with a backslash", "TstQWidget", "x\\TstQExt"},
      {"name going up", "..", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    counter = 0;
    EXPECT_EQ(VEKCreateExternalObject(row.name, nullptr, row.library, &counter), nullptr);
    EXPECT_EQ(counter, 0);
  }
}

// ---- VEKComCmp -------------------------------------------------------------------------------------

TEST(VEKComCmp, IdentityTable) {
  DeclareComp();
  Declare("TstQComp", tstq::kCache, "TstQComp");
  tstq::Interface(tstq::kCache, tstq::kCacheIid);
  void* p = nullptr;
  ASSERT_EQ(VEKInstantiateComponent("TstQComp", tstq::kGreetIid, &p), S_OK);
  auto* greet = static_cast<IUnknown*>(p);
  IUnknown* comp = qtest::Ask(greet, IID_IUnknown);
  IUnknown* cache = qtest::Ask(comp, tstq::kCacheIid);
  // p is reused for the second component, which is possible because greet already took over the
  // first reference.
  ASSERT_EQ(VEKCreateClassInstance("TstQComp", nullptr, 0, IID_IUnknown, &p), S_OK);
  auto* other = static_cast<IUnknown*>(p);
  auto newClassObject = qtest::Function<IClassFactory* (*)()>("TstQComp", "TstQCompNewClassObject");
  // Stops before the function pointer is called and before null pointers enter the table, where
  // they would turn rows into the null cases.
  ASSERT_TRUE(comp && cache && other && newClassObject);
  // Two separate class objects, so that the table can tell one COM object compared with itself
  // from two of the same kind.
  IClassFactory* foreign = newClassObject();
  IClassFactory* foreign2 = newClassObject();
  // Has no metaclass and lives on the stack, so unlike the other operands it is not released
  // below.
  TestObject noMeta(nullptr);
  struct Row {
    const char* what;
    IUnknown* a;
    IUnknown* b;
    int expected;
  } rows[] = {
      {"both null", nullptr, nullptr, 1},
      {"one null", comp, nullptr, 0},
      {"other null", nullptr, comp, 0},
      {"same pointer", comp, comp, 1},
      {"extension and its implementation", greet, comp, 1},
      {"implementation and its extension", comp, greet, 1},
      {"two extensions of one component", greet, cache, 1},
      {"two components", comp, other, 0},
      {"extension and another component", cache, other, 0},
      {"a COM object and itself", foreign, foreign, 1},
      {"two COM objects", foreign, foreign2, 0},
      {"COM object and a component", foreign, comp, 0},
      {"an object without identity", &noMeta, comp, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(VEKComCmp(row.a, row.b), row.expected);
  }
  // Five references are given back for the class objects and components' interfaces, and greet's
  // is the sixth; one left over would keep a component alive and the final count would not be 0.
  foreign->Release();
  foreign2->Release();
  other->Release();
  cache->Release();
  comp->Release();
  greet->Release();
  EXPECT_EQ(LiveComponents(), 0);
}

// ---- reference counts -----------------------------------------------------------------------------

// What the caller gets carries one reference and holds the component; the component's own
// reference and the factory are given back: the component lives exactly as long as the
// answer. The class-level factory asked directly is one object with one reference, tied to
// no implementation.
TEST(VEKInstantiateComponent, AnswerHoldsTheComponentWithOneReference) {
  DeclareComp();
  struct Row {
    const char* what;
    GUID iid;
    bool isComponent;  // the answer is the component itself
  } rows[] = {
      {"IUnknown: the component", IID_IUnknown, true},
      {"the component under its condition", tstq::kCondIid, true},
      {"a data extension", tstq::kGreetIid, false},
      {"a cache extension", tstq::kCacheIid, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    void* p = nullptr;
    ASSERT_EQ(VEKInstantiateComponent("TstQComp", row.iid, &p), S_OK);
    EXPECT_EQ(LiveComponents(), 1);
    auto* answer = static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p));
    VEKBaseUnknown* impl = answer->GetImpl(0);
    ASSERT_NE(impl, nullptr);
    EXPECT_STREQ(impl->IsA(), "TstQComp");
    // GetImpl(0) on the component gives the component itself, and on an extension the component
    // behind it. That tells the two kinds of answer apart.
    EXPECT_EQ(impl == answer, row.isComponent);
    EXPECT_EQ(qtest::Count(answer), 1);
    EXPECT_EQ(qtest::Count(impl), 1);
    EXPECT_EQ(answer->Release(), 0u);
    EXPECT_EQ(LiveComponents(), 0);
  }
  void* p = nullptr;
  // Asks the class by name for its factory, with no component made yet.
  ASSERT_EQ(VEKBaseUnknown::QueryInterface("TstQComp", IID_VEKICreateInstance, &p), S_OK);
  auto* factory = static_cast<VEKBaseUnknown*>(static_cast<IUnknown*>(p));
  EXPECT_EQ(qtest::Count(factory), 1);
  EXPECT_EQ(VEKBaseUnknown::GetData(factory), nullptr);
  void* made = nullptr;
  ASSERT_EQ(static_cast<VEKICreateInstance*>(factory)->CreateInstance(&made), S_OK);
  EXPECT_EQ(qtest::Count(made), 1);
  EXPECT_EQ(LiveComponents(), 1);
  // The factory goes first on purpose: the component it made must stay alive without it until its
  // own single reference is released.
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(static_cast<IUnknown*>(made)->Release(), 0u);
  EXPECT_EQ(LiveComponents(), 0);
}

}  // namespace
