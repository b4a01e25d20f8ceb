// The query failure report of a library that loads and registers no creation function,
// which depends on "OmDebugTraces" (read once per process): each test runs in its own
// process with its environment (query.cmake).
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "tests/objectmodel/QuerySupport.h"

namespace {

constexpr const char* kHeader =
    " | QueryInterface failure (QueryInterne) : creation function is not found in library ";

std::string Pad37(const std::string& s) {
  return s.size() >= 37 ? s : s + std::string(37 - s.size(), ' ');
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Queries (TstQHollow, TstQIHollow), declared for TstQEmpty, twice; the output of each.
std::pair<std::string, std::string> QueryHollowTwice() {
  qtest::Declare("TstQHollow", tstq::kHollow, "TstQEmpty");
  tstq::Interface(tstq::kHollow, tstq::kHollowIid);
  auto* impl = new omtest::TestObject(tstq::Implementation("TstQHollow"));
  std::string first, second;
  void* p = nullptr;
  {
    vektest::CaptureStdout out;
    EXPECT_EQ(impl->QueryInterface(tstq::kHollowIid, &p), E_NOINTERFACE);
    first = out.Finish();
  }
  {
    vektest::CaptureStdout out;
    EXPECT_EQ(impl->QueryInterface(tstq::kHollowIid, &p), E_NOINTERFACE);
    second = out.Finish();
  }
  EXPECT_EQ(qtest::UseCount("TstQEmpty"), 1);
  impl->Release();
  return {first, second};
}

TEST(QueryFailureReport, PrintedOnceThenTheMissIsCached) {
  const auto [first, second] = QueryHollowTwice();
  EXPECT_EQ(Occurrences(first, kHeader), 1u) << first;
  EXPECT_NE(first.find(std::string(kHeader) + "TstQEmpty for following couple"), std::string::npos);
  EXPECT_NE(first.find(" |   " + Pad37("TstQHollow") + " / " + Pad37(tstq::kHollow) + "\n"),
            std::string::npos)
      << first;
  // The class's process-local identifier, then the interface's.
  EXPECT_NE(first.find(" / " + Pad37("5A170006-0000-4000-8000-000000000000") + "\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find(" |       TstQHollow  TstQIHollow  TstQEmpty \n"), std::string::npos);
  EXPECT_EQ(second, "");
}

TEST(QueryFailureReport, NotPrintedAtLevelFour) {
  const auto [first, second] = QueryHollowTwice();
  EXPECT_EQ(Occurrences(first, kHeader), 0u) << first;
  EXPECT_EQ(second, "");
}

// A host whose dictionary names the wrong library for a class: VEKInstantiateComponent
// loads it, finds no class factory and reports the pair with VEKICreateInstance.
TEST(QueryFailureReport, MisnamedComponentOfVEKInstantiateComponent) {
  qtest::Declare("TstQMisnamed", "VEKICreateInstance", "TstQEmpty");
  void* p = &p;
  vektest::CaptureStdout out;
  EXPECT_EQ(VEKInstantiateComponent("TstQMisnamed", IID_IUnknown, &p), E_NOINTERFACE);
  const std::string text = out.Finish();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Occurrences(text, kHeader), 1u) << text;
  EXPECT_NE(text.find(" |   " + Pad37("TstQMisnamed") + " / " + Pad37("VEKICreateInstance")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" / " + Pad37("80D896C8-AB94-0000-0280-020BCB000000") + "\n"),
            std::string::npos)
      << text;
}

}  // namespace
