// Writing a JSON document that is already built: the library's SaveAsJSON against
// RapidJSON's Writer over a Document (Accept) and nlohmann's dump, each into a new string
// per run. Documents: the anchor of 1,000 name/number pairs (doubles, and integers), and a
// nested document of objects, arrays, strings with escapes, booleans and nulls.
#include <benchmark/benchmark.h>

#include <string>

#include "QALSysJSON.h"

#ifdef VEK_BENCH_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#ifdef VEK_BENCH_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

// Members of the flat document. Each library builds its own from this count and the helpers below,
// so the writers get the same data.
constexpr int kPairs = 1000;

std::string Name(int i) { return "key" + std::to_string(i); }
// Exercises the formatting of fractions: index 0 gives 0.25, 1 gives 1.62 and 2 gives 2.99.
double DoubleOf(int i) { return i * 1.37 + 0.25; }
// Mixes signs and digit counts: index 0 gives -250000, 31 gives -4511, 32 gives 3408 and 999 gives
// 7661081.
long long IntegerOf(int i) { return static_cast<long long>(i) * 7919 - 250000; }
constexpr int kRecords = 100;
// Holds characters a JSON writer must escape (newline, quote, backslash, tab) and two-byte UTF-8
// sequences. A hex escape runs on over hex digits, so it is the t that ends the one before it; a
// letter from a to f there would become part of the escape.
const char kNote[] = "line one\nline \"two\" \\ tab\t\xc3\xa9t\xc3\xa9";

// ---- the library --------------------------------------------------------------------------

QALSysJSONObject LibraryPairs(bool doubles) {
  QALSysJSONObject o;
  for (int i = 0; i < kPairs; ++i) {
    QALSysJSONPair p;
    // The argument type, double or long long, selects the Set overload, so one document holds
    // numbers of one kind.
    if (doubles)
      (void)p.Set(Name(i).c_str(), DoubleOf(i));
    else
      (void)p.Set(Name(i).c_str(), IntegerOf(i));
    (void)o.Add(p);
  }
  return o;
}

// Builds each record from the inside out: values go into an array, the array into child, child
// into the record, the record into the result. Each container is filled before it is wrapped, so
// nothing depends on a later change reaching what was wrapped. The pair p is set again for each
// member, which relies on Add keeping what p held at the call. Record 3 has ok false and values
// 1.5 to 10.5.
QALSysJSONArray LibraryNested() {
  QALSysJSONArray records;
  for (int r = 0; r < kRecords; ++r) {
    QALSysJSONObject record;
    QALSysJSONPair p;
    (void)p.Set("id", r);
    (void)record.Add(p);
    (void)p.Set("note", kNote);
    (void)record.Add(p);
    (void)p.Set("ok", r % 2 == 0);
    (void)record.Add(p);
    QALSysJSONValue none;
    (void)p.Set("none", none);
    (void)record.Add(p);
    QALSysJSONArray values;
    for (int k = 0; k < 10; ++k) {
      QALSysJSONValue v;
      (void)v.Set(r * 0.5 + k);
      (void)values.Add(v);
    }
    QALSysJSONValue inner;
    (void)inner.Set(values);
    QALSysJSONObject child;
    (void)p.Set("values", inner);
    (void)child.Add(p);
    QALSysJSONValue childValue;
    (void)childValue.Set(child);
    (void)p.Set("child", childValue);
    (void)record.Add(p);
    QALSysJSONValue recordValue;
    (void)recordValue.Set(record);
    (void)records.Add(recordValue);
  }
  return records;
}

// Works for an object or an array, since it needs only SaveAsJSON. The callers build the document
// as an argument, so building is not timed; the new string and ConvertToChar are. The bytes
// counter shows the size of the last output, to check that the libraries write documents of
// comparable length.
template <class Node>
void Library(benchmark::State& state, const Node& doc) {
  size_t bytes = 0;
  for (auto _ : state) {
    VEKUnicodeString out;
    if (doc.SaveAsJSON(out) != S_OK) state.SkipWithError("SaveAsJSON failed");
    bytes = static_cast<size_t>(out.GetLengthInByte());
    benchmark::DoNotOptimize(out.ConvertToChar());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Pairs_Doubles_Library(benchmark::State& state) { Library(state, LibraryPairs(true)); }
void BM_Pairs_Integers_Library(benchmark::State& state) { Library(state, LibraryPairs(false)); }
void BM_Nested_Library(benchmark::State& state) { Library(state, LibraryNested()); }
BENCHMARK(BM_Pairs_Doubles_Library);
BENCHMARK(BM_Pairs_Integers_Library);
BENCHMARK(BM_Nested_Library);

// ---- RapidJSON ------------------------------------------------------------------------------

#ifdef VEK_BENCH_HAVE_RAPIDJSON
void RapidPairs(rapidjson::Document& d, bool doubles) {
  // A new Document is null, and AddMember needs an object.
  d.SetObject();
  auto& a = d.GetAllocator();
  for (int i = 0; i < kPairs; ++i) {
    // Name(i) is a temporary, so its text is copied into the document's allocator; a mere
    // reference would dangle after this statement. AddMember moves from name and leaves it null,
    // so each pass makes a new one.
    rapidjson::Value name(Name(i).c_str(), a);
    // The integer is cast to int64_t because long long can be a different type from it, which
    // would make the choice of Value constructor ambiguous.
    if (doubles)
      d.AddMember(name, rapidjson::Value(DoubleOf(i)), a);
    else
      d.AddMember(name, rapidjson::Value(static_cast<int64_t>(IntegerOf(i))), a);
  }
}

void RapidNested(rapidjson::Document& d) {
  d.SetArray();
  auto& a = d.GetAllocator();
  for (int r = 0; r < kRecords; ++r) {
    rapidjson::Value record(rapidjson::kObjectType);
    // Literal names are stored as references without a copy, which works because literals outlive
    // the document.
    record.AddMember("id", r, a);
    record.AddMember("note", rapidjson::Value(kNote, a), a);
    record.AddMember("ok", r % 2 == 0, a);
    record.AddMember("none", rapidjson::Value(), a);
    rapidjson::Value values(rapidjson::kArrayType);
    for (int k = 0; k < 10; ++k) values.PushBack(r * 0.5 + k, a);
    rapidjson::Value child(rapidjson::kObjectType);
    // AddMember and PushBack move their value and leave null behind, so values, child and record
    // must be complete before they are handed on.
    child.AddMember("values", values, a);
    record.AddMember("child", child, a);
    d.PushBack(record, a);
  }
}

void Rapid(benchmark::State& state, const rapidjson::Document& d) {
  size_t bytes = 0;
  for (auto _ : state) {
    // Buffer and writer are made anew in each pass, so their allocations are timed, like the new
    // string in the other writers.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Pairs_Doubles_RapidJSON(benchmark::State& state) {
  // A Document cannot be copied, so the builders fill the caller's by reference.
  rapidjson::Document d;
  RapidPairs(d, true);
  Rapid(state, d);
}
void BM_Pairs_Integers_RapidJSON(benchmark::State& state) {
  rapidjson::Document d;
  RapidPairs(d, false);
  Rapid(state, d);
}
void BM_Nested_RapidJSON(benchmark::State& state) {
  rapidjson::Document d;
  RapidNested(d);
  Rapid(state, d);
}
BENCHMARK(BM_Pairs_Doubles_RapidJSON);
BENCHMARK(BM_Pairs_Integers_RapidJSON);
BENCHMARK(BM_Nested_RapidJSON);
#endif

// ---- nlohmann ---------------------------------------------------------------------------------

#ifdef VEK_BENCH_HAVE_NLOHMANN
// ordered_json keeps insertion order, as the library's objects do.
nlohmann::ordered_json NlohmannPairs(bool doubles) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (int i = 0; i < kPairs; ++i) {
    if (doubles)
      j[Name(i)] = DoubleOf(i);
    else
      j[Name(i)] = IntegerOf(i);
  }
  return j;
}

nlohmann::ordered_json NlohmannNested() {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (int r = 0; r < kRecords; ++r) {
    // Starts as null and becomes an object at the first access by name; child below does the same.
    nlohmann::ordered_json record;
    record["id"] = r;
    record["note"] = kNote;
    record["ok"] = r % 2 == 0;
    record["none"] = nullptr;
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (int k = 0; k < 10; ++k) values.push_back(r * 0.5 + k);
    record["child"]["values"] = values;
    records.push_back(record);
  }
  return records;
}

void Nlohmann(benchmark::State& state, const nlohmann::ordered_json& j) {
  size_t bytes = 0;
  for (auto _ : state) {
    // Without an indent argument dump writes compact text, with no spaces or line breaks between
    // the elements.
    std::string text = j.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Pairs_Doubles_Nlohmann(benchmark::State& state) { Nlohmann(state, NlohmannPairs(true)); }
void BM_Pairs_Integers_Nlohmann(benchmark::State& state) { Nlohmann(state, NlohmannPairs(false)); }
void BM_Nested_Nlohmann(benchmark::State& state) { Nlohmann(state, NlohmannNested()); }
BENCHMARK(BM_Pairs_Doubles_Nlohmann);
BENCHMARK(BM_Pairs_Integers_Nlohmann);
BENCHMARK(BM_Nested_Nlohmann);
#endif

}  // namespace
