// Behaviour of the object model's switches read once per process ("OmDebugTraces",
// "TraceExtensionsType", "Disable_Tiechain", "MlkTrackerDeactivateNew", "ReplayPurify").
// Each test runs in its own process with its environment (om_switches.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VEKBaseUnknown.h"
#include "VEKDictionary.h"
#include "VEKInternedNames.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKObjectModelState.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "objectmodel/internal/VEKInternedNamesTestHooks.h"

namespace {

// Compares captured output, allocation counts and metaclass kinds with literal expectations, for
// one environment setting per process. The helpers supply the shared material: a registered
// component and interface, the failure report about them, and the output of two dictionary
// initialisations. Several tests confirm the setting they depend on before anything else, and some
// tests of one suite need opposite settings, so they cannot share a process. The allocation tests
// first store the names or identifiers they use, then count or fail what follows. The address
// below serves as a non-null creation function: the tests register it and look its records up, but
// make no object through it.
void* const Fct = reinterpret_cast<void*>(0xF00);

// Fills a text with blanks up to the report's column width; a text of 37 characters or more stays
// as it is. The early return also keeps the unsigned 37 - s.size() from wrapping round. An
// identifier takes 36 characters and gets one blank, while "OmEnvComp" takes 9 and gets 28.
std::string Pad37(const std::string& s) {
  return s.size() >= 37 ? s : s + std::string(37 - s.size(), ' ');
}

// The comparison with this text is exact, so the leading newline, the blanks and the empty line at
// the end all count. The 1 at the end of the second line is also the return value that InitOutput
// expects.
const char* const kInitLines =
    "\n >>>>  InitDictionary : reading of .dic files\n <<<<  InitDictionary -> 1\n\n";

// A component and an interface with fixed identifiers, registered under both pairs.
void RegisterReportClasses() {
  // All sixteen bytes differ, so a swapped or reordered field would show in the printed form
  // 12345678-9ABC-DEF0-0123-456789ABCDEF. Static storage keeps the address valid after the
  // function returns.
  static const GUID comp = {
      0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // The small values exercise zero padding: 0xBEEF must come out as 0000BEEF, 1 as 0001, and the
  // last byte 0x2A after ten zeros as 00000000002A.
  static const GUID itf = {0x0000BEEF, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 0x2A}};
  // Neither metaclass is deleted here, because the dictionary is given the bare pointers and
  // Report finds the objects through it after this function has returned.
  auto* c = new VEKMetaClass(&comp, "OmEnvComp", nullptr, nullptr, TypeOfClassImplementation);
  auto* i = new VEKMetaClass(&itf, "OmEnvItf", nullptr, nullptr, TypeOfClassInterface);
  // The metaclass goes into the argument where other registrations pass their creation function.
  // This record is what lets QueryMetaObject find the class by name.
  AddDictionary(&comp, &CLSID_VEKMetaClass, "OmEnvComp", "MetaObject", nullptr, c, nullptr, nullptr,
                1, 0, 2, nullptr);
  AddDictionary(&itf, &CLSID_VEKMetaClass, "OmEnvItf", "MetaObject", nullptr, i, nullptr, nullptr,
                1, 0, 2, nullptr);
}

// Gives only the identifiers to the report function, so the names in the expected text have to be
// found again from the registered classes. Registration and lookups come before the capture
// starts, which keeps anything they print out of the result.
std::string Report() {
  RegisterReportClasses();
  const VEKMetaClass* c = QueryMetaObject("OmEnvComp");
  const VEKMetaClass* i = QueryMetaObject("OmEnvItf");
  vektest::CaptureStdout out;
  ReportQueryInterfaceFailure("OmEnvLib", c->GetClassId(), i->GetClassId());
  return out.Finish();
}

// Builds the whole report as one string that must match byte for byte, spelling and blanks before
// newlines included. Neighbouring literals are joined without a separator, so a sentence split
// over several source lines is one printed line; only \n ends it.
std::string ExpectedReport() {
  std::string r = "\n";
  r += " | QueryInterface failure (QueryInterne) : creation function is not found in library "
       "OmEnvLib for "
       "following couple (Component/Interface) \n";
  r += " |   " + Pad37("OmEnvComp") + " / " + Pad37("OmEnvItf") + "\n";
  r += " |   " + Pad37("12345678-9ABC-DEF0-0123-456789ABCDEF") + " / " +
       Pad37("0000BEEF-0001-0002-0000-00000000002A") + "\n";
  r += " |\n";
  r += " | You can check following usual problems :\n";
  r += " |    1) The most probable cause is an error in your dictionary file. Your line "
       "corresponding to this "
       "QueryInterface is like :\n";
  r += " |       OmEnvComp  OmEnvItf  OmEnvLib \n";
  r += " |       Check if these component and interface names are correct. They should be equal to "
       "REAL "
       "implementation and interface names.\n";
  r += " |       In case the QueryInterface is called by the VEKInstantiateComponent method, check "
       "also the late "
       "type name to be same \n";
  r += " |       as real implementation name.\n";
  r += " |    2) Another possible cause : the QueryInterface has been called during a library "
       "loading, which is "
       "forbidden.\n";
  r += " |       Check that it's not the case.\n";
  r += " |\n";
  r += " | You can also use following variables to see entries in dictionary during runtime\n";
  r += " |       set OmDebugImpl=SubStringComp  : print interfaces implemented by components with "
       "a name including "
       "SubStringComp\n";
  r += " |       set OmDebugItf=SubStringItf    : print compenents implementing interfaces with a "
       "name including "
       "SubStringItf\n";
  r += " | Using the two variables at same time will focus on few entries in the dictionary.\n";
  r += "\n";
  return r;
}

// Runs both initialisations inside one capture. Both must return 1, yet the result may hold the
// lines a single time, so a second call that printed again would break the comparison with
// kInitLines.
std::string InitOutput() {
  vektest::CaptureStdout out;
  EXPECT_EQ(InitDictionary(nullptr, nullptr), 1);
  EXPECT_EQ(InitDictionary(nullptr, nullptr), 1);  // the lines come once
  return out.Finish();
}

}  // namespace

// ---- "OmDebugTraces" ------------------------------------------------------------------

TEST(OmDebugTraces, Level1PrintsInitLinesAndReport) {
  // Checking the level first tells a process started with the wrong environment apart from one
  // that prints a wrong text.
  EXPECT_EQ(vekom::internal::DictionaryDebugLevel(), 1);
  EXPECT_EQ(InitOutput(), kInitLines);
  EXPECT_EQ(Report(), ExpectedReport());
}

// Level 3 is checked for the report alone; this test makes no statement about the initialisation
// lines.
TEST(OmDebugTraces, Level3PrintsTheReport) {
  EXPECT_EQ(vekom::internal::DictionaryDebugLevel(), 3);
  EXPECT_EQ(Report(), ExpectedReport());
}

// The report is asked for before the initialisation here, the reverse of the level 1 test. The
// lines must therefore still appear when classes have already been registered.
TEST(OmDebugTraces, Level4PrintsOnlyInitLines) {
  EXPECT_EQ(vekom::internal::DictionaryDebugLevel(), 4);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(InitOutput(), kInitLines);
}

TEST(OmDebugTraces, OtherValuesPrintNothing) {
  // Registered with "5", "12", "" and "dic2": without the variable it would pass unseen.
  ASSERT_NE(std::getenv("OmDebugTraces"), nullptr) << "run by CTest with OmDebugTraces set";
  // The value has to match as a whole: "12" must not be read as level 1, nor "dic2" as the value
  // that turns the registration trace on.
  EXPECT_EQ(vekom::internal::DictionaryDebugLevel(), 0);
  EXPECT_FALSE(vekom::internal::DictionaryTracesRegistrations());
  EXPECT_EQ(InitOutput(), "");
  EXPECT_EQ(Report(), "");
  vektest::CaptureStdout out;
  AddDictionary("OmEnvQuiet", "I", nullptr, Fct, nullptr, nullptr, nullptr, 1, 0, 2, nullptr,
                nullptr);
  EXPECT_EQ(out.Finish(), "");
}

// The trace is separate from the numeric level, which stays 0 here. That is why the initialisation
// at the end of the test must still print nothing while every registration prints its line.
TEST(OmDebugTraces, Dic1TracesEveryRegistration) {
  EXPECT_EQ(vekom::internal::DictionaryDebugLevel(), 0);
  EXPECT_TRUE(vekom::internal::DictionaryTracesRegistrations());
  // Registered outside a capture, so its own trace line is not compared. The cast is needed
  // because AddDictionary returns a const record but takes a mutable one; the third row passes it
  // and expects the fixed word prendre_info instead of its content.
  info_dic* shared =
      const_cast<info_dic*>(AddDictionary("OmEnvShared", "IShared", nullptr, Fct, nullptr, nullptr,
                                          nullptr, 1, 0, 2, nullptr, nullptr));
  struct Row {
    const char* what;
    const char* cls;
    const char* itf;
    const char* lib;
    const char* sym;
    info_dic* record;
    int priority, level, value;
    const char* annotation;
    const char* condLib;
    const char* line;
  };
  const Row rows[] = {
      {"every text given", "OmEnvA", "IA", "LibA", "SymA", nullptr, 2, 1, 2, "note", "CondLib",
       "AddDictionary2( OmEnvA, IA, LibA, SymA, NULL, 2, 1, 2, note, CondLib )\n"},
      {"absent texts print NULL", "OmEnvB", "IB", nullptr, nullptr, nullptr, 1, 0, 7, nullptr,
       nullptr, "AddDictionary2( OmEnvB, IB, NULL, NULL, NULL, 1, 0, 7, NULL, NULL )\n"},
      {"a passed record", "OmEnvC", "IC", nullptr, nullptr, shared, 3, 0, 2, nullptr, nullptr,
       "AddDictionary2( OmEnvC, IC, NULL, NULL, prendre_info, 3, 0, 2, NULL, NULL )\n"},
      {"a refused registration is traced too", nullptr, "ID", nullptr, nullptr, nullptr, 1, 0, 2,
       nullptr, nullptr, "AddDictionary2( NULL, ID, NULL, NULL, NULL, 1, 0, 2, NULL, NULL )\n"},
  };
  // Twelve arguments go in and ten are printed: the creation function and the condition function
  // have no place in the line. In the first row SymA is thus followed directly by NULL for the
  // record, then by 2, 1, 2.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vektest::CaptureStdout out;
    AddDictionary(row.cls, row.itf, row.lib, Fct, row.sym, nullptr, row.record, row.priority,
                  row.level, row.value, row.annotation, row.condLib);
    EXPECT_EQ(out.Finish(), row.line);
  }
  {
    vektest::CaptureStdout out;
    // Delegation has a line format of its own: no blank after the parenthesis or the comma, but
    // one before the newline. The return value 0 means success; the failure tests below expect 1.
    EXPECT_EQ(AddDictionaryForDelegation("OmEnvDeleg", "IDeleg"), 0);
    EXPECT_EQ(out.Finish(), "AddDictionaryForDelegation(OmEnvDeleg,IDeleg) \n");
  }
  {
    // The identifier form traces its registration by names.
    const GUID id = {0x7777, 1, 1, {0, 0, 0, 0, 0, 0, 0, 1}};
    vektest::CaptureStdout out;
    // The word prendre_info in the expected line shows that a record was handed on to the
    // registration by names, as in the third row above, although this call passes none itself.
    AddDictionary(&id, &IID_VEKIUnknown, "OmEnvG", "VEKIUnknown", "LibG", Fct, nullptr, nullptr, 2,
                  0, 2, nullptr);
    EXPECT_EQ(
        out.Finish(),
        "AddDictionary2( OmEnvG, VEKIUnknown, LibG, NULL, prendre_info, 2, 0, 2, NULL, NULL )\n");
  }
  EXPECT_EQ(InitOutput(), "");
}

// ---- "TraceExtensionsType" ------------------------------------------------------------

TEST(TraceExtensionsType, ReportsFormsThatDoNotMatchTheKind) {
  // The three bases separate the cache extension cases: an interface, a plain class derived from
  // that interface, and a plain class with no interface beneath it.
  VEKMetaClass* itf =
      fct_RetrieveMetaObject("OmEnvItfBase", TypeOfClassInterface, nullptr, nullptr, nullptr);
  VEKMetaClass* overItf =
      fct_RetrieveMetaObject("OmEnvOverItf", TypeOfClassPlain, itf, nullptr, nullptr);
  VEKMetaClass* plain = fct_FindMetaObject("OmEnvPlainBase");
  struct Row {
    const char* what;
    ENUMTypeOfClass kind;
    int form;
    VEKMetaClass* base;
    const char* prefix;  // null: no line
  };
  // Form 16 is the code form, while 0 and 1 both count as data form. A cache extension in code
  // form is accepted when its base is an interface or derives from one, and gets an [I] line
  // otherwise; in data form it gets an [E] line with either base.
  const Row rows[] = {
      {"data extension in code form", TypeOfClassDataExtension, 16, plain, "[W] Data / Code  : "},
      {"data extension in data form", TypeOfClassDataExtension, 0, plain, nullptr},
      {"code extension in data form", TypeOfClassCodeExtension, 0, plain, "[E] Code / Data  : "},
      {"code extension in code form", TypeOfClassCodeExtension, 16, plain, nullptr},
      {"cache extension of an interface, code form", TypeOfClassCacheExtension, 16, itf, nullptr},
      {"cache extension below an interface, code form", TypeOfClassCacheExtension, 16, overItf,
       nullptr},
      {"cache extension of an interface, data form", TypeOfClassCacheExtension, 0, itf,
       "[E] Cache / Data : "},
      {"cache extension, code form", TypeOfClassCacheExtension, 16, plain, "[I] Cache / Code : "},
      {"cache extension, data form", TypeOfClassCacheExtension, 1, plain, "[E] Cache / Data : "},
      {"listed extension", TypeOfClassListedExtension, 0, plain, nullptr},
      {"implementation", TypeOfClassImplementation, 0, plain, nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh name per row makes each call create its metaclass. Retrieving a known one can be
    // silent whatever its form, as the last block of this test shows, and would hide a missing
    // line.
    const std::string name = "OmEnvTraced" + std::to_string(n++);
    vektest::CaptureStdout out;
    fct_RetrieveMetaObject(name.c_str(), row.kind, row.base, "OmEnvExtended", "OmEnvFw", row.form);
    const std::string expected =
        row.prefix ? std::string(row.prefix) + "OmEnvFw / " + name + " / OmEnvExtended\n"
                   : std::string();
    EXPECT_EQ(out.Finish(), expected);
  }
  {
    SCOPED_TRACE("absent framework and extended class");
    vektest::CaptureStdout out;
    // Also prepares the next block, which retrieves OmEnvTracedBare as an existing metaclass. The
    // two blocks must keep their order.
    fct_RetrieveMetaObject("OmEnvTracedBare", TypeOfClassCodeExtension, plain, nullptr, nullptr, 0);
    EXPECT_EQ(out.Finish(), "[E] Code / Data  : NULL / OmEnvTracedBare / NULL\n");
  }
  {
    SCOPED_TRACE("an existing metaclass retrieved without base, and the form-less call");
    vektest::CaptureStdout out;
    // The same name, kind and form printed an [E] line in the block above; now that the metaclass
    // exists and no base is given, nothing may be printed.
    fct_RetrieveMetaObject("OmEnvTracedBare", TypeOfClassCodeExtension, nullptr, nullptr, nullptr,
                           0);
    fct_RetrieveMetaObject("OmEnvTracedFormless", TypeOfClassCodeExtension, plain, nullptr,
                           nullptr);
    EXPECT_EQ(out.Finish(), "");
  }
}

TEST(TraceExtensionsType, UnsetPrintsNothing) {
  // The call below uses a code extension in data form, which prints an [E] line when the switch is
  // on. The environment must therefore be free of the variable for the silence to mean anything.
  ASSERT_EQ(std::getenv("TraceExtensionsType"), nullptr);
  vektest::CaptureStdout out;
  fct_RetrieveMetaObject("OmEnvUntraced", TypeOfClassCodeExtension,
                         fct_FindMetaObject("OmEnvPlainBase"), nullptr, nullptr, 0);
  EXPECT_EQ(out.Finish(), "");
}

// ---- "Disable_Tiechain" ---------------------------------------------------------------

TEST(DisableTiechain, ChainedTieMadeDuringACreationIsPlain) {
  EXPECT_TRUE(vekom::internal::TieChainingDisabled());
  auto* outside =
      new VEKMetaClass(nullptr, "OmEnvTieOutside", nullptr, nullptr, TypeOfClassChainedTie);
  EXPECT_EQ(outside->GetTypeOfClass(), TypeOfClassChainedTie);
  // From here to the end of the test the thread counts as being inside a creation. Apart from the
  // name, this scope is the one difference between the tie made before it and the one made after
  // it; the cache extension shows that other kinds are left alone.
  vekom::internal::CreationScope scope(nullptr, &IID_VEKIUnknown);
  auto* inside =
      new VEKMetaClass(nullptr, "OmEnvTieInside", nullptr, nullptr, TypeOfClassChainedTie);
  EXPECT_EQ(inside->GetTypeOfClass(), TypeOfClassTie);
  auto* cache =
      new VEKMetaClass(nullptr, "OmEnvCacheInside", nullptr, nullptr, TypeOfClassCacheExtension);
  EXPECT_EQ(cache->GetTypeOfClass(), TypeOfClassCacheExtension);
}

// ---- "MlkTrackerDeactivateNew" and "ReplayPurify" ------------------------------------------

TEST(MlkTrackerDeactivateNew, PoolsAllocateEveryNodeSeparately) {
  // The first use of the pool may allocate things that later uses share, so it happens before the
  // counting starts.
  ASSERT_NE(AddStringInDico("warm-up", 1), nullptr);
  // The ten texts below take 5 bytes each with their terminator, 50 in all, so the free space is
  // enough and text storage adds nothing to the count. What remains is one allocation per node.
  ASSERT_GT(vekom::test::StringPoolArenaFree(), 200);
  long before = vekplat::test::AllocationCount();
  for (int i = 0; i < 10; ++i)
    ASSERT_NE(AddStringInDico(("mlk" + std::to_string(i)).c_str(), 1), nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 10);
  before = vekplat::test::AllocationCount();
  // The values 0x3100 to 0x3109 are new to the pool, so each needs a node. The counter is unsigned
  // because a signed value would be a narrowing conversion inside the braces.
  for (uint32_t i = 0; i < 10; ++i) {
    const GUID g = {0x3100 + i, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_NE(InternGUID(&g), nullptr);
  }
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 10);
  // A node that cannot be allocated: null, and the text is not half-stored.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(AddStringInDico("mlk-failed", 1), nullptr);
  // Zero ends the failure injection. The next call must then store the text anew, and the one
  // after it must return the same pointer, which shows that the failed attempt left nothing behind
  // that disturbs the pool.
  vekplat::test::FailNthAllocation(0);
  const char* p = AddStringInDico("mlk-failed", 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(AddStringInDico("mlk-failed", 1), p);
}

TEST(MlkTrackerDeactivateNew, UnsetUsesSlabs) {
  ASSERT_EQ(std::getenv("MlkTrackerDeactivateNew"), nullptr);
  ASSERT_NE(AddStringInDico("warm-up", 1), nullptr);
  ASSERT_GT(vekom::test::StringPoolArenaFree(), 200);
  const long before = vekplat::test::AllocationCount();
  for (int i = 0; i < 10; ++i)
    ASSERT_NE(AddStringInDico(("slab" + std::to_string(i)).c_str(), 1), nullptr);
  // The same steps as in the test above, which expects 10. Here the ten nodes and texts must all
  // fit into storage obtained before the counting began.
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 0);
}

TEST(ReplayPurify, DictionaryAllocatesRecordsAndNodesOneByOne) {
  // Both names are interned beforehand, so that the count below covers the dictionary's own two
  // allocations and no string nodes. The identifier part does the same with InternGUID.
  ASSERT_NE(AddStringInDico("OmPurifyA", 1), nullptr);
  ASSERT_NE(AddStringInDico("IPurify", 1), nullptr);
  long before = vekplat::test::AllocationCount();
  ASSERT_NE(AddDictionary("OmPurifyA", "IPurify", nullptr, Fct, nullptr, nullptr, nullptr, 1, 0, 2,
                          nullptr, nullptr),
            nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 2);  // a name node and a record
  const GUID cls = {0x4100, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  ASSERT_NE(InternGUID(&cls), nullptr);
  ASSERT_NE(InternGUID(&IID_VEKIUnknown), nullptr);
  before = vekplat::test::AllocationCount();
  ASSERT_NE(vekom::internal::AddDictionaryByGuid(&cls, &IID_VEKIUnknown, Fct, nullptr, nullptr, 1,
                                                 0, nullptr),
            nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount() - before, 2);  // an identifier node and a record
}

TEST(ReplayPurify, EachFailedAllocationHasItsMessage) {
  for (const char* name :
       {"OmPurifyF1", "OmPurifyF2", "OmPurifyF3", "IPurify", "OmPurifyD1", "IPurifyD"})
    ASSERT_NE(AddStringInDico(name, 1), nullptr);
  const GUID cls = {0x4200, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  ASSERT_NE(InternGUID(&cls), nullptr);
  ASSERT_NE(InternGUID(&IID_VEKIUnknown), nullptr);
  struct Row {
    const char* what;
    long failAt;
    int which;  // 0 by names, 1 by identifiers, 2 delegation
    const char* cls;
    const char* message;
  };
  // failAt counts from the moment the injection is set: 1 hits the table node, 2 lets the node be
  // made and hits the record. Both identifier rows use the same pair, so the first failure must
  // leave no node behind, or the second row's record would be allocation 1.
  const Row rows[] = {
      {"name-table node", 1, 0, "OmPurifyF1", "Problem allocating structure dico\n"},
      {"record by names", 2, 0, "OmPurifyF2", "Problem allocating structure info_dic\n"},
      {"identifier-table node", 1, 1, nullptr, "Problem allocating structure dico_guid\n"},
      {"record by identifiers", 2, 1, nullptr, "Problem allocating structure info_dic\n"},
      {"delegation node", 1, 2, "OmPurifyD1", "Problem allocating structure dico for delegation\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vektest::CaptureStderr err;
    vekplat::test::FailNthAllocation(row.failAt);
    bool failed = false;
    if (row.which == 0)
      failed = !AddDictionary(row.cls, "IPurify", nullptr, Fct, nullptr, nullptr, nullptr, 1, 0, 2,
                              nullptr, nullptr);
    else if (row.which == 1)
      failed = !vekom::internal::AddDictionaryByGuid(&cls, &IID_VEKIUnknown, Fct, nullptr, nullptr,
                                                     1, 0, nullptr);
    else
      failed = AddDictionaryForDelegation(row.cls, "IPurifyD") == 1;
    // Ends the injection before the checks, so that they and the lookups below cannot run into it.
    vekplat::test::FailNthAllocation(0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(err.Finish(), row.message);
    // A failed registration must stay invisible. In the second row the name node was already made
    // when the record failed, and the lookup still has to answer null.
    if (row.which == 0) { EXPECT_EQ(QueryDictionary(row.cls, "IPurify"), nullptr); }
    if (row.which == 1) { EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 0), nullptr); }
    if (row.which == 2) { EXPECT_EQ(QueryDelegationDictionary(row.cls, "IPurifyD"), 0); }
  }
}

TEST(ReplayPurify, DelegationNamesThatCannotBeInterned) {
  // With "MlkTrackerDeactivateNew" too, interning a new name allocates one node.
  ASSERT_NE(AddStringInDico("warm-up", 1), nullptr);
  struct Row {
    const char* what;
    long failAt;
    const char* cls;
    const char* itf;
    const char* message;
  };
  // Both names are new in each row, so a delegation makes three allocations in order: its own
  // node, the class name, the interface name. Failing the second or third selects the message. The
  // second row needs names of its own, because a class name already interned would shift the count
  // by one.
  const Row rows[] = {
      {"class name", 2, "OmPurifyNewClass", "IPurifyNewItf", "Problem allocating classe name\n"},
      {"interface name", 3, "OmPurifyNewClass2", "IPurifyNewItf2",
       "Problem allocating interface name\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vektest::CaptureStderr err;
    vekplat::test::FailNthAllocation(row.failAt);
    EXPECT_EQ(AddDictionaryForDelegation(row.cls, row.itf), 1);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(err.Finish(), row.message);
    EXPECT_EQ(QueryDelegationDictionary(row.cls, row.itf), 0);
  }
}
