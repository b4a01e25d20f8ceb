// The interface dictionary: priority and level rules of both registration paths, the
// delegation table, the listings and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VEKDictionary.h"
#include "VEKInternedNames.h"
#include "VEKMetaClass.h"
#include "objectmodel/internal/VEKDictionaryTables.h"
#include "objectmodel/internal/VEKHash37.h"
#include "platform/base.h"
#include "support/TestSupport.h"

using vekom::internal::AddDictionaryByGuid;

namespace {

// Stand-ins for creation and condition functions: the dictionary only stores them.
void* const A = reinterpret_cast<void*>(0xA000);
void* const B = reinterpret_cast<void*>(0xB000);
void* const C = reinterpret_cast<void*>(0xC000);
void* const CondX = reinterpret_cast<void*>(0xC0D1);
void* const CondY = reinterpret_cast<void*>(0xC0D2);

// Shortens AddDictionary for registrations by names. It never passes a condition symbol or
// condition library, so tests of those call AddDictionary directly. The order differs as well:
// there the library comes before the creation function.
const info_dic* ByNames(const std::string& cls, const char* itf, void* create, int priority,
                        int level = 0, void* condition = nullptr, const char* library = nullptr,
                        const char* annotation = nullptr) {
  return AddDictionary(cls.c_str(), itf, library, create, nullptr, condition, nullptr, priority,
                       level, 2, annotation, nullptr);
}

// Only the first field varies with n. No test here removes its registrations, so each uses numbers
// of its own, such as 100 and up or 700 and up; an overlap would find another test's record.
GUID Id(uint32_t n) { return GUID{0xD1C70000u + n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// One registration in a sequence; the rows apply their steps in order to the same class and
// interface.
struct Step {
  void* create;
  int priority;
};

}  // namespace

// A lower number is stronger, except that 1 never replaces a function. A registration replaces
// when its priority is above 1 and not higher than the record's: 2 after 3 stores B and 2, while 3
// after 2 leaves B and 2. Any priority may fill in a missing function.
TEST(AddDictionary, PriorityRulesByNames) {
  struct Row {
    const char* what;
    std::vector<Step> steps;
    void* create;
    int priority;
  };
  const Row rows[] = {
      {"a stronger registration replaces", {{A, 3}, {B, 2}}, B, 2},
      {"a weaker registration does not replace", {{B, 2}, {A, 3}}, B, 2},
      {"priority 2 wins over 3 and 3 does not win back", {{A, 3}, {B, 2}, {C, 3}}, B, 2},
      {"priority 1 never replaces", {{A, 1}, {B, 1}}, A, 1},
      {"priority 1 does not replace a priority 2 record", {{A, 2}, {B, 1}}, A, 2},
      {"priority 1 fills in a missing creation function", {{nullptr, 1}, {A, 1}}, A, 1},
      {"a later registration of equal priority wins", {{A, 2}, {B, 2}}, B, 2},
      {"priority 3 over a priority 1 record counts as weaker", {{A, 1}, {B, 3}}, A, 1},
      {"a strong registration without function changes nothing", {{A, 3}, {nullptr, 2}}, A, 3},
      {"a strong registration fills an empty strong record", {{nullptr, 2}, {A, 2}}, A, 2},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A class name for each row gives it a fresh record; the outcome depends on what the record
    // held before.
    const std::string cls = "DicPrio" + std::to_string(n++);
    const info_dic* first = nullptr;
    for (const Step& s : row.steps) {
      const info_dic* r = ByNames(cls, "IPrio", s.create, s.priority);
      ASSERT_NE(r, nullptr);
      if (!first) first = r;
      EXPECT_EQ(r, first);  // one record per pair and level
    }
    const info_dic* r = QueryDictionary(cls.c_str(), "IPrio", 0);
    ASSERT_EQ(r, first);
    // Registrations update the record in place, so the pointer from the first step shows the
    // result of the last one.
    EXPECT_EQ(r->create, row.create);
    EXPECT_EQ(r->priority, row.priority);
    EXPECT_STREQ(r->className, cls.c_str());
    // Compares pointers, not text: the record must hold the interned copy of the name. The
    // identifier below stays null because only names were given.
    EXPECT_EQ(r->className, AddStringInDico(cls.c_str(), 1));
    EXPECT_EQ(r->classId, nullptr);
  }
}

TEST(AddDictionary, StrongRegistrationWithoutFunctionPrintsAMessage) {
  ASSERT_NE(ByNames("DicNoFct", "IPrio", A, 3), nullptr);
  // Capturing starts after the first registration, so the message can only come from the second
  // one, which is strong (2 against 3) but brings no function.
  vektest::CaptureStdout out;
  ASSERT_NE(ByNames("DicNoFct", "IPrio", nullptr, 2), nullptr);
  EXPECT_EQ(out.Finish(), "MethodShouldNotBeCalled should not be called\n");
}

TEST(AddDictionary, ConditionAnnotationAndLibraryRules) {
  // Weak path: only what is missing.
  ByNames("DicCond1", "I", A, 1, 0, CondX, nullptr, "first");
  // Priority 1 on an existing record takes the weak path: CondX and the first annotation stay,
  // while the library, missing so far, becomes LibOne.
  const info_dic* r = ByNames("DicCond1", "I", B, 1, 0, CondY, "LibOne", "second");
  EXPECT_EQ(r->condition, CondX);
  EXPECT_STREQ(r->annotation, "first");
  EXPECT_STREQ(r->library, "LibOne");
  r = ByNames("DicCond1", "I", B, 1, 0, nullptr, "LibTwo");
  EXPECT_STREQ(r->library, "LibOne");  // a library is only filled in

  // Strong path: a given condition replaces; a missing annotation is filled in.
  ByNames("DicCond2", "I", A, 3, 0, CondX);
  // 2 against 3 is the strong path, so B and CondY replace A and CondX. The annotation was missing
  // and is filled in.
  r = ByNames("DicCond2", "I", B, 2, 0, CondY, nullptr, "note");
  EXPECT_EQ(r->condition, CondY);
  EXPECT_EQ(r->create, B);
  EXPECT_STREQ(r->annotation, "note");
  // Equal priority is still strong, but a null condition does not erase CondY, and an annotation
  // already present is not replaced on this path.
  r = ByNames("DicCond2", "I", C, 2, 0, nullptr, nullptr, "other");
  EXPECT_EQ(r->condition, CondY);
  EXPECT_STREQ(r->annotation, "note");

  // Weak path with a creation function filled in replaces annotation and priority.
  ByNames("DicCond3", "I", nullptr, 4, 0, nullptr, "Lib3", "declared");
  // 5 is weaker than 4, yet the record has no function. Filling it in brings the new annotation
  // and priority along, so the priority number goes up from 4 to 5.
  r = ByNames("DicCond3", "I", A, 5, 0, nullptr, nullptr, "filled");
  EXPECT_EQ(r->create, A);
  EXPECT_EQ(r->priority, 5);
  EXPECT_STREQ(r->annotation, "filled");
}

TEST(AddDictionary, ConditionSymbolBringsItsLibrary) {
  // A new record stores the condition library even without a symbol. A record found again behaves
  // differently, as a later test shows.
  const info_dic* r = AddDictionary("DicSym", "I", "LibA", nullptr, nullptr, nullptr, nullptr, 1, 0,
                                    2, nullptr, "CondLibA");
  EXPECT_EQ(r->conditionSymbol, nullptr);
  EXPECT_STREQ(r->conditionLibrary, "CondLibA");
  // The library passed as the same text is the same interned pointer.
  r = AddDictionary("DicSym2", "I", "LibB", A, "IsOk", nullptr, nullptr, 1, 0, 2, nullptr, "LibB");
  EXPECT_STREQ(r->conditionSymbol, "IsOk");
  // Pointer equality holds because both texts are interned; comparing the text alone would not
  // show the sharing.
  EXPECT_EQ(r->conditionLibrary, r->library);
  // A found record gets a missing symbol and, with it, a missing condition library.
  ByNames("DicSym3", "I", A, 1);
  // No creation function is passed, so this registration can only add what the record lacks.
  r = AddDictionary("DicSym3", "I", nullptr, nullptr, "Check", nullptr, nullptr, 1, 0, 2, nullptr,
                    "CondLib3");
  EXPECT_STREQ(r->conditionSymbol, "Check");
  EXPECT_STREQ(r->conditionLibrary, "CondLib3");
}

TEST(AddDictionary, LevelIsPartOfTheKey) {
  // Level 1 is registered before level 0 on purpose: the lookup without level must then return
  // level 1, which shows that it goes by registration and not by the lowest level.
  const info_dic* level1 = ByNames("DicLevel", "I", A, 2, 1);
  const info_dic* level0 = ByNames("DicLevel", "I", B, 2, 0);
  ASSERT_NE(level1, nullptr);
  ASSERT_NE(level0, nullptr);
  EXPECT_NE(level1, level0);
  EXPECT_EQ(QueryDictionary("DicLevel", "I", 1), level1);
  EXPECT_EQ(QueryDictionary("DicLevel", "I", 0), level0);
  // Without level: the one registered first.
  EXPECT_EQ(QueryDictionary("DicLevel", "I"), level1);
  EXPECT_EQ(DoesComponentSupportInterface("DicLevel", "I"), 1);
  ByNames("DicLevelOnly1", "I", A, 2, 1);
  // The support question looks at level 0, so a pair registered only at level 1 counts as not
  // supported.
  EXPECT_EQ(DoesComponentSupportInterface("DicLevelOnly1", "I"), 0);
}

TEST(AddDictionary, NullNamesAndLookups) {
  EXPECT_EQ(
      AddDictionary(nullptr, "I", nullptr, A, nullptr, nullptr, nullptr, 1, 0, 2, nullptr, nullptr),
      nullptr);
  // Either name missing is enough to refuse the registration, and the lookups below answer null in
  // the same way instead of failing.
  EXPECT_EQ(
      AddDictionary("X", nullptr, nullptr, A, nullptr, nullptr, nullptr, 1, 0, 2, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(QueryDictionary(nullptr, "I"), nullptr);
  EXPECT_EQ(QueryDictionary("X", nullptr, 0), nullptr);
  EXPECT_EQ(QueryDictionaryByGuid(nullptr, &CLSID_VEKMetaClass, 0), nullptr);
  EXPECT_EQ(QueryDictionary("DicNeverRegistered", "I"), nullptr);
  EXPECT_EQ(DoesComponentSupportInterface(nullptr, nullptr), 0);
  // Both name lookups are expected to give null, although other tests here register this interface
  // by identifier together with its name.
  EXPECT_EQ(QueryDicoIIDNameByIID(&IID_VEKIUnknown), nullptr);
  EXPECT_EQ(QueryDicoIIDNameByName("VEKIUnknown"), nullptr);
}

TEST(AddDictionary, TooLongNameIsReported) {
  // As long as the limit itself, which is already too long. The registration returns null and
  // reports it with the message also used for a failed allocation.
  const std::string tooLong(VEKInternedTextLimit, 'n');
  vektest::CaptureStderr err;
  EXPECT_EQ(ByNames(tooLong, "I", A, 1), nullptr);
  EXPECT_EQ(err.Finish(), "Problem allocating class\n");
}

// The same rules as by names, run on the identifier table: the lower number wins, equal numbers
// let the later one win, and 1 does not replace.
TEST(AddDictionaryByGuid, PriorityRulesByIdentifiers) {
  struct Row {
    const char* what;
    std::vector<Step> steps;
    void* create;
    int priority;
  };
  const Row rows[] = {
      {"a stronger registration replaces", {{A, 3}, {B, 2}}, B, 2},
      {"a weaker registration does not replace", {{B, 2}, {A, 3}}, B, 2},
      {"priority 1 never replaces", {{A, 1}, {B, 1}}, A, 1},
      {"equal priority: the later wins", {{A, 2}, {B, 2}}, B, 2},
  };
  uint32_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const GUID cls = Id(100 + n++);
    const info_dic* first = nullptr;
    for (const Step& s : row.steps) {
      // The null after the condition means that no existing record is shared, so the first step
      // creates one that has identifiers but no class name.
      const info_dic* r = AddDictionaryByGuid(&cls, &IID_VEKIUnknown, s.create, nullptr, nullptr,
                                              s.priority, 0, nullptr);
      ASSERT_NE(r, nullptr);
      if (!first) first = r;
      EXPECT_EQ(r, first);
    }
    const info_dic* r = QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 0);
    ASSERT_EQ(r, first);
    EXPECT_EQ(r->create, row.create);
    EXPECT_EQ(r->priority, row.priority);
    EXPECT_EQ(r->classId, InternGUID(&cls));
    EXPECT_EQ(r->className, nullptr);
  }
}

TEST(AddDictionaryByGuid, RefusalsAndLevels) {
  const GUID cls = Id(200);
  EXPECT_EQ(AddDictionaryByGuid(nullptr, &IID_VEKIUnknown, A, nullptr, nullptr, 1, 0, nullptr),
            nullptr);
  EXPECT_EQ(AddDictionaryByGuid(&cls, nullptr, A, nullptr, nullptr, 1, 0, nullptr), nullptr);
  // Unlike the form by names, a new entry by identifiers needs a creation function. The refused
  // call must leave no entry, which the lookup below checks.
  EXPECT_EQ(AddDictionaryByGuid(&cls, &IID_VEKIUnknown, nullptr, nullptr, nullptr, 1, 0, nullptr),
            nullptr);
  EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 0), nullptr);
  const info_dic* l0 =
      AddDictionaryByGuid(&cls, &IID_VEKIUnknown, A, nullptr, nullptr, 1, 0, nullptr);
  // The level is part of the key here too, so this makes a second record and leaves the one at
  // level 0 alone.
  const info_dic* l1 = AddDictionaryByGuid(&cls, &IID_VEKIUnknown, B, CondX, nullptr, 1, 1, "one");
  ASSERT_NE(l0, nullptr);
  ASSERT_NE(l1, nullptr);
  EXPECT_NE(l0, l1);
  EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 1)->create, B);
  EXPECT_EQ(l1->condition, CondX);
  // A copy of the identifier finds the record: comparison by value.
  GUID copy = cls;
  EXPECT_EQ(QueryDictionaryByGuid(&copy, &IID_VEKIUnknown, 0), l0);
  // Weak path fills in a missing condition only.
  AddDictionaryByGuid(&cls, &IID_VEKIUnknown, C, CondY, nullptr, 1, 0, nullptr);
  // The weak registration changed the record that l0 points to: its function is kept, and only the
  // empty condition takes CondY.
  EXPECT_EQ(l0->create, A);
  EXPECT_EQ(l0->condition, CondY);
}

// One call with identifiers and names fills both tables, and both must lead to a single record;
// otherwise a later update through one key would not be seen through the other.
TEST(AddDictionary, IdentifierFormSharesOneRecordWithTheNames) {
  const GUID cls = Id(300);
  const info_dic* r = AddDictionary(&cls, &IID_VEKIUnknown, "DicShared", "VEKIUnknown", "LibShared",
                                    A, nullptr, nullptr, 2, 0, 2, "note");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 0), r);
  EXPECT_EQ(QueryDictionary("DicShared", "VEKIUnknown", 0), r);
  EXPECT_STREQ(r->library, "LibShared");
  EXPECT_EQ(r->create, A);
  EXPECT_EQ(r->priority, 2);
  // Without names only the identifier table is updated.
  const GUID cls2 = Id(301);
  // With null names there is no key for the name table, so the record carries identifiers only.
  const info_dic* onlyIds = AddDictionary(&cls2, &IID_VEKIUnknown, nullptr, nullptr, nullptr, B,
                                          nullptr, nullptr, 1, 0, 2, nullptr);
  ASSERT_NE(onlyIds, nullptr);
  EXPECT_EQ(onlyIds->className, nullptr);
  // A names-only registration is shared by a later registration with identifiers.
  const info_dic* named = ByNames("DicShared2", "VEKIUnknown", C, 2);
  const GUID cls3 = Id(302);
  EXPECT_EQ(AddDictionary(&cls3, &IID_VEKIUnknown, "DicShared2", "VEKIUnknown", nullptr, C, nullptr,
                          nullptr, 2, 0, 2, nullptr),
            named);
  EXPECT_EQ(QueryDictionaryByGuid(&cls3, &IID_VEKIUnknown, 0), named);
}

TEST(AddDictionary, NewestMetaObjectWins) {
  // Metaclass registrations are an exception to the rule that priority 1 never replaces. Both
  // calls use priority 1, yet the second function has to be found through both tables. The
  // exception depends on the identifier form, as the registration by names at the end shows.
  const GUID cls = Id(400);
  void* firstMeta = A;
  void* secondMeta = B;
  AddDictionary(&cls, &CLSID_VEKMetaClass, "DicMeta", "MetaObject", nullptr, firstMeta, nullptr,
                nullptr, 1, 0, 2, nullptr);
  const info_dic* r = AddDictionary(&cls, &CLSID_VEKMetaClass, "DicMeta", "MetaObject", nullptr,
                                    secondMeta, nullptr, nullptr, 1, 0, 2, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(QueryDictionary("DicMeta", "MetaObject", 0)->create, secondMeta);
  EXPECT_EQ(QueryDictionaryByGuid(&cls, &CLSID_VEKMetaClass, 0)->create, secondMeta);
  // By names alone priority 1 keeps the first.
  ByNames("DicMetaNames", "MetaObject", firstMeta, 1);
  ByNames("DicMetaNames", "MetaObject", secondMeta, 1);
  EXPECT_EQ(QueryDictionary("DicMetaNames", "MetaObject", 0)->create, firstMeta);
}

// The two functions report in opposite senses: adding returns 0 for success and 1 for a refused
// null name, while the query returns 1 when the pair is there. Adding a pair twice is still a
// success.
TEST(AddDictionaryForDelegation, PairsAreRegisteredOnce) {
  EXPECT_EQ(QueryDelegationDictionary("DicDeleg", "IOne"), 0);
  EXPECT_EQ(AddDictionaryForDelegation("DicDeleg", "IOne"), 0);
  EXPECT_EQ(QueryDelegationDictionary("DicDeleg", "IOne"), 1);
  EXPECT_EQ(AddDictionaryForDelegation("DicDeleg", "IOne"), 0);
  EXPECT_EQ(QueryDelegationDictionary("DicDeleg", "ITwo"), 0);
  EXPECT_EQ(AddDictionaryForDelegation(nullptr, "IOne"), 1);
  EXPECT_EQ(AddDictionaryForDelegation("DicDeleg", nullptr), 1);
  EXPECT_EQ(QueryDelegationDictionary(nullptr, nullptr), 0);
}

TEST(GetSupportedClasses, ListsInTableOrder) {
  ByNames("DicSupA", "IDicList", A, 1);
  // Has a condition but no creation function; such a record is listed all the same and is the one
  // marked conditional.
  ByNames("DicSupB", "IDicList", nullptr, 1, 0, CondX);
  ByNames("DicSupB", "IDicOther", A, 1);
  ByNames("DicSupB", "IDicList", A, 1, 1);  // level 1: a second record
  SupportedClass* classes = GetSupportedClasses("IDicList");
  std::vector<std::string> names;
  // The names are copied into strings first, because the cleaner frees the list they are read
  // from.
  for (SupportedClass* c = classes; c; c = c->next) names.push_back(c->className);
  // Takes the list head by reference and resets it, which the check that follows relies on.
  VEKMetaClass::ListOfSupportingClassesCleaner(classes);
  EXPECT_EQ(classes, nullptr);
  // The listing order depends on hash buckets, so it is sorted away here; a test further down
  // checks the order itself.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DicSupA", "DicSupB", "DicSupB"}));
  EXPECT_EQ(GetSupportedClasses("IDicNobody"), nullptr);
  EXPECT_EQ(GetSupportedClasses(nullptr), nullptr);

  SupportedInterface* itfs = GetSupportedInterfaces("DicSupB");
  int lists = 0, others = 0, conditional = 0;
  while (itfs) {
    // The successor has to be read before the entry is deleted. The caller owns this list and
    // frees it entry by entry.
    SupportedInterface* next = itfs->next;
    if (std::string(itfs->interfaceName) == "IDicList") ++lists;
    if (std::string(itfs->interfaceName) == "IDicOther") ++others;
    conditional += itfs->conditional;
    delete itfs;
    itfs = next;
  }
  // IDicList is counted twice since levels 0 and 1 are separate records; only the one at level 0
  // has a condition, hence one conditional entry.
  EXPECT_EQ(lists, 2);
  EXPECT_EQ(others, 1);
  EXPECT_EQ(conditional, 1);
  EXPECT_EQ(GetSupportedInterfaces(nullptr), nullptr);
}

TEST(AddDictionary, AllocationFailuresAreReportedAndLeaveNoEntry) {
  // Fail each allocation of a first registration in turn: every failure is reported
  // with one known message and leaves no entry; the registration succeeds at last.
  const std::vector<std::string> messages = {"Problem allocating class\n",
                                             "Problem allocating structure dico\n",
                                             "Problem allocating structure info_dic\n"};
  bool registered = false;
  // Each round fails one allocation later than the round before, until a registration needs fewer
  // than n allocations and succeeds. The upper bound only keeps the loop finite.
  for (long n = 1; n < 20 && !registered; ++n) {
    SCOPED_TRACE(n);
    // Every round needs a new class name: the point is a first registration, which has to allocate
    // its entry and record.
    const std::string cls = "DicFail" + std::to_string(n);
    vektest::CaptureStderr err;
    // Armed directly before the call so that the count starts with the registration's own
    // allocations, and switched off with 0 right after it, before the lookups.
    vekplat::test::FailNthAllocation(n);
    const info_dic* r = ByNames(cls, "IFail", A, 1);
    vekplat::test::FailNthAllocation(0);
    const std::string text = err.Finish();
    if (r) {
      registered = true;
      EXPECT_EQ(text, "");
      EXPECT_EQ(QueryDictionary(cls.c_str(), "IFail", 0), r);
    } else {
      EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
      // A failure half way must not leave a key without a usable record, or a later lookup would
      // find it.
      EXPECT_EQ(QueryDictionary(cls.c_str(), "IFail", 0), nullptr);
    }
  }
  // Without this the loop could end at its bound with failures only, and the test would still
  // pass.
  EXPECT_TRUE(registered);
}

TEST(AddDictionaryByGuid, AllocationFailuresAreReported) {
  const std::vector<std::string> messages = {"Problem allocating class\n",
                                             "Problem allocating structure dico_guid\n",
                                             "Problem allocating structure info_dic\n"};
  bool registered = false;
  for (long n = 1; n < 20 && !registered; ++n) {
    SCOPED_TRACE(n);
    // A fresh identifier for each round, so that no round finds an entry made by another; here too
    // the failing allocation moves by one each time.
    const GUID cls = Id(500 + static_cast<uint32_t>(n));
    vektest::CaptureStderr err;
    vekplat::test::FailNthAllocation(n);
    const info_dic* r =
        AddDictionaryByGuid(&cls, &IID_VEKICreateInstance, A, nullptr, nullptr, 1, 0, nullptr);
    vekplat::test::FailNthAllocation(0);
    const std::string text = err.Finish();
    if (r) {
      registered = true;
      EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKICreateInstance, 0), r);
    } else {
      EXPECT_NE(std::find(messages.begin(), messages.end(), text), messages.end()) << text;
      EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKICreateInstance, 0), nullptr);
    }
  }
  EXPECT_TRUE(registered);
}

TEST(InitDictionary, ReturnsStatusOneAndPrintsNothingWithoutDebugLevel) {
  vektest::CaptureStdout out;
  EXPECT_EQ(InitDictionary(nullptr, nullptr), 1);
  // A second call must answer 1 as the first did and print nothing either.
  EXPECT_EQ(InitDictionary(nullptr, nullptr), 1);
  ReportQueryInterfaceFailure("LibX", &CLSID_VEKBaseUnknown, &IID_VEKIUnknown);
  EXPECT_EQ(out.Finish(), "");
}

TEST(VEKQueryFramework, NoRegistrationSetsIt) {
  const GUID cls = Id(600);
  AddDictionary(&cls, &IID_VEKIUnknown, "DicFw", "VEKIUnknown", nullptr, A, nullptr, nullptr, 1, 0,
                2, nullptr);
  // Null does not mean that the pair is unknown: the first two lookups ask for one that was just
  // registered, and the third for one that never was.
  EXPECT_EQ(VEKQueryFramework(&cls, &IID_VEKIUnknown, 0), nullptr);
  EXPECT_EQ(VEKQueryFramework("DicFw", "VEKIUnknown", 0), nullptr);
  EXPECT_EQ(VEKQueryFramework("DicFwNone", "VEKIUnknown", 0), nullptr);
}

// A record found again by names: a missing condition symbol is filled in and, only with it,
// a missing condition library; what the record has stays.
TEST(AddDictionary, FoundRecordGetsConditionLibraryOnlyWithItsSymbol) {
  struct Row {
    const char* what;
    const char* firstSymbol;
    const char* firstLibrary;
    const char* symbol;
    const char* library;
    // Null is a valid expectation here: EXPECT_STREQ treats two null pointers as equal and a null
    // and a text as different.
    const char* expectedSymbol;
    const char* expectedLibrary;
  } rows[] = {
      {"both filled in", nullptr, nullptr, "SymNew", "CondNew", "SymNew", "CondNew"},
      {"symbol filled in, library kept", nullptr, "CondOld", "SymNew", "CondNew", "SymNew",
       "CondOld"},
      {"both kept", "SymOld", "CondOld", "SymNew", "CondNew", "SymOld", "CondOld"},
      {"a library without symbol is not filled in", nullptr, nullptr, nullptr, "CondNew", nullptr,
       nullptr},
      {"symbol kept, missing library not filled in", "SymOld", nullptr, "SymNew", "CondNew",
       "SymOld", nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string cls = "DicCondFill" + std::to_string(n++);
    const info_dic* first = AddDictionary(cls.c_str(), "I", nullptr, A, row.firstSymbol, nullptr,
                                          nullptr, 1, 0, 2, nullptr, row.firstLibrary);
    ASSERT_NE(first, nullptr);
    // 2 against the record's 1 is the weak path, which shows that the symbol and library rules do
    // not need a replacing registration. With SymOld stored and no library, CondNew is dropped
    // because the symbol was not the thing filled in.
    const info_dic* r = AddDictionary(cls.c_str(), "I", nullptr, B, row.symbol, nullptr, nullptr,
                                      2, 0, 2, nullptr, row.library);
    ASSERT_EQ(r, first);
    EXPECT_STREQ(r->conditionSymbol, row.expectedSymbol);
    EXPECT_STREQ(r->conditionLibrary, row.expectedLibrary);
  }
}

// A strong registration without creation function: the message, then its condition
// function replaces the record's and a missing annotation is filled in; the creation
// function and the priority stay.
TEST(AddDictionary, StrongRegistrationWithoutFunctionStillTakesConditionAndAnnotation) {
  struct Row {
    const char* what;
    void* firstCondition;
    const char* firstAnnotation;
    void* condition;
    const char* annotation;
    void* expectedCondition;
    const char* expectedAnnotation;
  } rows[] = {
      {"condition and annotation taken", nullptr, nullptr, CondY, "late", CondY, "late"},
      {"condition replaced, annotation kept", CondX, "early", CondY, "late", CondY, "early"},
      {"no condition given: kept", CondX, nullptr, nullptr, "late", CondX, "late"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string cls = "DicNoFctKeeps" + std::to_string(n++);
    ASSERT_NE(ByNames(cls, "I", A, 3, 0, row.firstCondition, nullptr, row.firstAnnotation),
              nullptr);
    vektest::CaptureStdout out;
    // Strong by number, 2 against 3, but without a function. The record must keep A and 3 while
    // its condition and annotation are still handled: CondX gives way to CondY, and a missing
    // annotation becomes the late one.
    const info_dic* r = ByNames(cls, "I", nullptr, 2, 0, row.condition, nullptr, row.annotation);
    EXPECT_EQ(out.Finish(), "MethodShouldNotBeCalled should not be called\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->create, A);
    EXPECT_EQ(r->priority, 3);
    EXPECT_EQ(r->condition, row.expectedCondition);
    EXPECT_STREQ(r->annotation, row.expectedAnnotation);
  }
}

// The identifier table update of an existing record: a strong registration takes the
// creation function, the annotation and the priority, and a condition function when one is
// given; a weak one fills in a missing condition function and, only without creation
// function, the creation function with its annotation and priority.
TEST(AddDictionaryByGuid, UpdateOfAnExistingRecord) {
  struct Row {
    const char* what;
    bool firstWithoutCreation;  // the first record shares a names-only record without function
    int firstPriority;
    void* firstCondition;
    void* create;
    void* condition;
    int priority;
    const char* annotation;
    void* expectedCreate;
    void* expectedCondition;
    int expectedPriority;
    const char* expectedAnnotation;
  } rows[] = {
      {"strong: everything replaced", false, 3, CondX, B, CondY, 2, "new", B, CondY, 2, "new"},
      {"strong without condition keeps it", false, 3, CondX, B, nullptr, 3, nullptr, B, CondX, 3,
       nullptr},
      {"weak: only a missing condition", false, 2, nullptr, B, CondY, 3, "new", A, CondY, 2,
       "first"},
      {"weak: a condition is kept", false, 2, CondX, B, CondY, 1, "new", A, CondX, 2, "first"},
      {"weak fills a missing creation function", true, 1, nullptr, B, nullptr, 1, "new", B,
       nullptr, 1, "new"},
  };
  uint32_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const GUID cls = Id(700 + n);
    const std::string name = "DicGuidUpdate" + std::to_string(n++);
    const info_dic* first;
    if (row.firstWithoutCreation) {
      // A record without creation function shared by a new identifier entry that is not
      // stronger keeps its values: it is reached by identifiers with no function.
      auto* named = const_cast<info_dic*>(ByNames(name, "I", nullptr, row.firstPriority));
      // Offers A at the same priority as the shared record. Equal is not stronger, so the record
      // is linked to the identifiers but its function stays null, which sets up the weak update
      // that fills it in.
      first = AddDictionaryByGuid(&cls, &IID_VEKIUnknown, A, nullptr, named, row.firstPriority, 0,
                                  "first");
      ASSERT_EQ(first, named);
      EXPECT_EQ(first->create, nullptr);
    } else {
      first = AddDictionaryByGuid(&cls, &IID_VEKIUnknown, A, row.firstCondition, nullptr,
                                  row.firstPriority, 0, "first");
    }
    ASSERT_NE(first, nullptr);
    // The update under test: the entry exists by now, so no shared record is passed, and first
    // must be changed in place.
    const info_dic* r = AddDictionaryByGuid(&cls, &IID_VEKIUnknown, row.create, row.condition,
                                            nullptr, row.priority, 0, row.annotation);
    ASSERT_EQ(r, first);
    EXPECT_EQ(r->create, row.expectedCreate);
    EXPECT_EQ(r->condition, row.expectedCondition);
    EXPECT_EQ(r->priority, row.expectedPriority);
    EXPECT_STREQ(r->annotation, row.expectedAnnotation);
  }
}

// A new identifier entry sharing a record: a stronger registration overwrites the record's
// function, condition, annotation and priority; one that is not stronger leaves them. The
// record gets the interned identifiers either way and is reached by both keys.
TEST(AddDictionaryByGuid, NewEntrySharingARecord) {
  struct Row {
    const char* what;
    int sharedPriority;
    int priority;
    bool overwritten;
  } rows[] = {
      {"stronger overwrites", 3, 2, true},
      {"equal keeps", 2, 2, false},
      {"weaker keeps", 2, 3, false},
      {"priority 1 below 2 overwrites", 2, 1, true},
  };
  uint32_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const GUID cls = Id(800 + n);
    const std::string name = "DicGuidShare" + std::to_string(n++);
    // ByNames returns a const record, while the identifier form needs a changeable one because it
    // writes the identifiers, and possibly more, into it.
    auto* shared = const_cast<info_dic*>(
        ByNames(name, "I", A, row.sharedPriority, 0, CondX, nullptr, "shared"));
    ASSERT_NE(shared, nullptr);
    const info_dic* r =
        AddDictionaryByGuid(&cls, &IID_VEKIUnknown, B, CondY, shared, row.priority, 0, "new");
    ASSERT_EQ(r, shared);
    // All four values go together: either the whole set of the new registration is taken or the
    // whole shared set stays, never a mixture.
    EXPECT_EQ(r->create, row.overwritten ? B : A);
    EXPECT_EQ(r->condition, row.overwritten ? CondY : CondX);
    EXPECT_STREQ(r->annotation, row.overwritten ? "new" : "shared");
    EXPECT_EQ(r->priority, row.overwritten ? row.priority : row.sharedPriority);
    EXPECT_EQ(r->classId, InternGUID(&cls));
    EXPECT_EQ(r->interfaceId, InternGUID(&IID_VEKIUnknown));
    EXPECT_EQ(QueryDictionaryByGuid(&cls, &IID_VEKIUnknown, 0), r);
    EXPECT_EQ(QueryDictionary(name.c_str(), "I", 0), r);
  }
}

// The listings walk the name table bucket by bucket and each bucket from its head, so
// their order is that of the buckets, then of registration within a bucket.
TEST(GetSupportedClasses, OrderIsBucketsThenRegistration) {
  // Has to equal the bucket count of the name table. With another number the hash would give other
  // positions and the expected order would no longer match the listing.
  constexpr uint32_t kNameBuckets = 20480;
  const char* const itf = "IDicOrder";
  auto bucket = [&](const std::string& cls) {
    return vekom::internal::DictionaryNameHash37(cls.c_str(), itf, kNameBuckets);
  };
  // Two classes sharing a bucket, and three more in other buckets.
  std::vector<std::string> classes;
  const std::string firstOfPair = "DicOrder0";
  std::string secondOfPair;
  // Searches for a name that falls into the same bucket as DicOrder0. Without such a pair the
  // order inside a bucket would go untested, so the test stops if none turns up.
  for (int i = 1; secondOfPair.empty() && i < 200000; ++i) {
    const std::string candidate = "DicOrder" + std::to_string(i);
    if (bucket(candidate) == bucket(firstOfPair)) secondOfPair = candidate;
  }
  ASSERT_FALSE(secondOfPair.empty());
  // The second of the pair is registered before the first, so their registration order differs
  // from the order in which the search met them.
  classes = {"DicOrderX", secondOfPair, "DicOrderY", firstOfPair, "DicOrderZ"};
  for (const std::string& cls : classes) ByNames(cls, itf, A, 1);
  // Expected: by bucket, then in registration order (second of the pair registered first).
  std::vector<std::pair<uint32_t, size_t>> keys;
  // Sorting pairs of bucket and index orders by bucket first; for classes in the same bucket the
  // smaller index, the earlier registration, comes first.
  for (size_t i = 0; i < classes.size(); ++i) keys.emplace_back(bucket(classes[i]), i);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected;
  for (const auto& key : keys) expected.push_back(classes[key.second]);

  SupportedClass* list = GetSupportedClasses(itf);
  std::vector<std::string> listed;
  for (SupportedClass* c = list; c; c = c->next) listed.push_back(c->className);
  VEKMetaClass::ListOfSupportingClassesCleaner(list);
  EXPECT_EQ(listed, expected);

  // The same order for the interfaces of one class.
  const char* const itfs[] = {"IDicOrderA", "IDicOrderB", "IDicOrderC", "IDicOrderD"};
  for (const char* i : itfs) ByNames("DicOrderOne", i, A, 1);
  // Ties in a bucket are broken by name here. This equals registration order only because the
  // interfaces are registered from A to D, so a new one must keep that alphabetical order.
  std::vector<std::pair<uint32_t, std::string>> byBucket;
  for (const char* i : itfs)
    byBucket.emplace_back(vekom::internal::DictionaryNameHash37("DicOrderOne", i, kNameBuckets), i);
  std::sort(byBucket.begin(), byBucket.end());
  std::vector<std::string> expectedItfs;
  for (const auto& b : byBucket) expectedItfs.push_back(b.second);
  std::vector<std::string> listedItfs;
  // The loop has no step of its own: the body saves the successor, deletes the entry and moves on,
  // which frees the whole list.
  for (SupportedInterface* e = GetSupportedInterfaces("DicOrderOne"); e;) {
    listedItfs.push_back(e->interfaceName);
    SupportedInterface* next = e->next;
    delete e;
    e = next;
  }
  EXPECT_EQ(listedItfs, expectedItfs);
}
