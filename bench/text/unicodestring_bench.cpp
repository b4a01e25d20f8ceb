// VEKUnicodeString against std::u16string and ICU's UnicodeString: append growth, appending
// one unit at a time, search (also ICU's u_strFindFirst on near misses), split (also a
// hand-written std::u16string_view split) and replace-all; and WildMatch on a pattern that
// makes a recursive matcher explode.
#include <benchmark/benchmark.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>
#include <vector>

#include "QALStringPool.h"
#include "QALVectorOfUnicodeString.h"
#include "VEKUnicodeString.h"

namespace {

// A text of n units: words of letters separated by commas, one "needle" near the end.
std::u16string Corpus(int n) {
  // Builds exactly n units, for n of at least 6. One round of the six words with their commas is
  // 30 units, so for n = 1000 the loop stops at 1001 units: 33 rounds, then "alpha," and "beta,".
  std::u16string text;
  // Each character here takes one UTF-16 unit, and no word has an 'n', so a search for "needle"
  // meets no partial match before the real one.
  const char16_t* words[] = {u"alpha", u"beta", u"gamma", u"delta", u"\u00e9t\u00e9", u"\u4e2d\u6587"};
  for (int i = 0; text.size() < static_cast<size_t>(n); ++i) {
    text += words[i % 6];
    text += u',';
  }
  // Makes room for the six units of "needle", even in the middle of a word: for n = 1000 the text
  // ends in "alphneedle". With n below 6 the unsigned subtraction would wrap to a huge size and
  // resize would throw.
  text.resize(static_cast<size_t>(n) - 6);
  text += u"needle";
  return text;
}

VEKUnicodeString Vek(const std::u16string& s) {
  VEKUnicodeString v;
  // The length is passed along, so the end of the text does not depend on a terminator; it has to
  // fit an int.
  v.BuildFromUCChar(s.data(), static_cast<int>(s.size()));
  return v;
}

// ---- append growth ----------------------------------------------------------------------

void BM_AppendVEK(benchmark::State& state) {
  const VEKUnicodeString piece = Vek(u"word ");
  for (auto _ : state) {
    // A new empty string in each iteration puts the whole growth into the timing, up to 50,000
    // units for 10,000 appends of five.
    VEKUnicodeString s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.ConvertToUCChar());
  }
  // An item is one append, so the rates for 100 and 10,000 appends compare directly: a falling
  // rate means that appends get dearer as the string grows.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendVEK)->Arg(100)->Arg(10000);

void BM_AppendMultibyteVEK(benchmark::State& state) {
  // The same loop as BM_AppendVEK, but the piece comes from char text and the result is read
  // through ConvertToChar.
  const VEKUnicodeString piece("word ");
  for (auto _ : state) {
    VEKUnicodeString s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.ConvertToChar());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendMultibyteVEK)->Arg(100)->Arg(10000);

void BM_AppendStd(benchmark::State& state) {
  const std::u16string piece = u"word ";
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendStd)->Arg(100)->Arg(10000);

void BM_AppendICU(benchmark::State& state) {
  const icu::UnicodeString piece(u"word ");
  for (auto _ : state) {
    icu::UnicodeString s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.getBuffer());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendICU)->Arg(100)->Arg(10000);

// One UTF-16 unit at a time onto a UTF-16 string, 1,000 and 100,000 times.
void BM_AppendUnitVEK(benchmark::State& state) {
  // U+4E2D fits in one UTF-16 unit, so this appends the same text as push_back in
  // BM_AppendUnitStd.
  const VEKUnicodeChar c = VEKUnicodeChar::BuildFromUCChar32(0x4E2D);
  for (auto _ : state) {
    VEKUnicodeString s = Vek(u"x");
    for (int i = 0; i < state.range(0); ++i) s += c;
    benchmark::DoNotOptimize(s.ConvertToUCChar());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendUnitVEK)->Arg(1000)->Arg(100000);

void BM_AppendUnitStd(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string s = u"x";
    for (int i = 0; i < state.range(0); ++i) s.push_back(u'\u4E2D');
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendUnitStd)->Arg(1000)->Arg(100000);

// ---- search -----------------------------------------------------------------------------

// 64 KiB (32,768 units) of near misses of an 8-unit needle (each copy has one unit
// changed, at a position that moves on), the needle itself at the end; or the comma text.
std::u16string Haystack(bool nearMisses, const std::u16string& needle) {
  if (!nearMisses) {
    // Asks for six units more than wanted because the resize below drops Corpus's own "needle".
    // For an 8-unit needle: 32,766 units, cut to 32,760, plus 8 makes 32,768.
    std::u16string text = Corpus(32768 - static_cast<int>(needle.size()) + 6);
    text.resize(text.size() - 6);
    return text + needle;
  }
  std::u16string text;
  // Goes on while both another copy and the final needle fit. With 8 units that gives 4,095
  // copies, or 32,760 units, and the padding loop adds nothing; it only fills up for lengths that
  // don't divide evenly.
  for (size_t k = 0; text.size() + 2 * needle.size() <= 32768; ++k) {
    std::u16string miss = needle;
    // The changed unit moves from copy to copy: "xbcdefgh", "axcdefgh" and so on, so a comparison
    // from the front fails after 0 to 7 equal units. The needle itself must not contain 'x', or a
    // copy could stay a true match.
    miss[k % needle.size()] = u'x';
    text += miss;
  }
  while (text.size() + needle.size() < 32768) text += u'x';
  return text + needle;
}

const std::u16string kNeedle = u"abcdefgh";

void BM_FindVEK(benchmark::State& state) {
  // Argument 1 selects the near misses and 0 the comma text. Either way the first match is at unit
  // 32,760, so a forward search has to pass the whole haystack before it succeeds.
  const std::u16string h = Haystack(state.range(0) != 0, kNeedle);
  const VEKUnicodeString text = Vek(h);
  const VEKUnicodeString needle = Vek(kNeedle);
  for (auto _ : state) benchmark::DoNotOptimize(text.SearchSubString(needle, 0, VEKSearchForward));
  state.SetLabel(state.range(0) ? "near misses" : "text");
  // Counts bytes, two per unit: 65,536 for each search.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(h.size() * 2));
}
BENCHMARK(BM_FindVEK)->Arg(1)->Arg(0);

void BM_FindICU(benchmark::State& state) {
  const std::u16string h = Haystack(state.range(0) != 0, kNeedle);
  for (auto _ : state)
    benchmark::DoNotOptimize(u_strFindFirst(h.data(), static_cast<int32_t>(h.size()), kNeedle.data(),
                                            static_cast<int32_t>(kNeedle.size())));
  state.SetLabel(state.range(0) ? "near misses" : "text");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(h.size() * 2));
}
BENCHMARK(BM_FindICU)->Arg(1)->Arg(0);

void BM_FindStd(benchmark::State& state) {
  const std::u16string h = Haystack(state.range(0) != 0, kNeedle);
  // The view only wraps h, so no copy of the haystack enters the timing.
  for (auto _ : state) benchmark::DoNotOptimize(std::u16string_view(h).find(kNeedle));
  state.SetLabel(state.range(0) ? "near misses" : "text");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(h.size() * 2));
}
BENCHMARK(BM_FindStd)->Arg(1)->Arg(0);

void BM_SearchVEK(benchmark::State& state) {
  // The match is in the last six units, at 994 for a text of 1000, so counting the whole text as
  // processed is fair to within the needle's length.
  const VEKUnicodeString text = Vek(Corpus(static_cast<int>(state.range(0))));
  const VEKUnicodeString needle = Vek(u"needle");
  for (auto _ : state) benchmark::DoNotOptimize(text.SearchSubString(needle, 0, VEKSearchForward));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SearchVEK)->Arg(1000)->Arg(100000);

void BM_SearchStd(benchmark::State& state) {
  const std::u16string text = Corpus(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(text.find(u"needle"));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SearchStd)->Arg(1000)->Arg(100000);

void BM_SearchICU(benchmark::State& state) {
  // The constructor reads up to the terminating zero, which works because the corpus contains no
  // zero unit. It copies the units, so the temporary string may go away afterwards.
  const icu::UnicodeString text(Corpus(static_cast<int>(state.range(0))).c_str());
  const icu::UnicodeString needle(u"needle");
  for (auto _ : state) benchmark::DoNotOptimize(text.indexOf(needle));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SearchICU)->Arg(1000)->Arg(100000);

// ---- split ------------------------------------------------------------------------------

void BM_SplitVEK(benchmark::State& state) {
  const VEKUnicodeString text = Vek(Corpus(static_cast<int>(state.range(0))));
  const VEKUnicodeString comma(",");
  // Declared outside the loop, so each Split call gets the same vector and its final destruction
  // is not timed.
  QALVectorOfUnicodeString parts;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QAL::Split(text, comma, parts));
    benchmark::DoNotOptimize(parts.GetLength());
  }
}
BENCHMARK(BM_SplitVEK)->Arg(1000)->Arg(100000);

// The same with the thread's string pool on (QALStringPoolSetForCurrentThrd): the pieces'
// blocks come from and return to the pool instead of the heap.
void BM_SplitVEKPooled(benchmark::State& state) {
  // Switched on before the strings below are built, so the setting is in force for the whole
  // measurement.
  QALStringPoolSetForCurrentThrd(true);
  const VEKUnicodeString text = Vek(Corpus(static_cast<int>(state.range(0))));
  const VEKUnicodeString comma(",");
  {
    // The inner block destroys the vector and its pieces while the pool is still on, so that their
    // blocks can go back to it.
    QALVectorOfUnicodeString parts;
    for (auto _ : state) {
      benchmark::DoNotOptimize(QAL::Split(text, comma, parts));
      benchmark::DoNotOptimize(parts.GetLength());
    }
  }
  // The setting belongs to the thread, so leaving it on would change the benchmarks that run on
  // this thread afterwards.
  QALStringPoolSetForCurrentThrd(false);
}
BENCHMARK(BM_SplitVEKPooled)->Arg(1000)->Arg(100000);

void BM_SplitStd(benchmark::State& state) {
  const std::u16string text = Corpus(static_cast<int>(state.range(0)));
  std::vector<std::u16string> parts;
  for (auto _ : state) {
    // Destroys the old pieces but keeps the vector's capacity; after the first iteration the cost
    // is mainly that of searching and building the pieces.
    parts.clear();
    size_t from = 0;
    // Each comma ends a piece and the search resumes behind it; "a,,b" would give "a", an empty
    // piece and "b". The text of 1000 units has 198 commas, so with the tail added after the loop
    // there are 199 pieces.
    for (size_t at; (at = text.find(u',', from)) != std::u16string::npos; from = at + 1)
      parts.emplace_back(text, from, at - from);
    parts.emplace_back(text, from);
    benchmark::DoNotOptimize(parts.size());
  }
}
BENCHMARK(BM_SplitStd)->Arg(1000)->Arg(100000);

// The pieces as views into the text: nothing is copied.
void BM_SplitStdView(benchmark::State& state) {
  const std::u16string text = Corpus(static_cast<int>(state.range(0)));
  // The views point into text, which therefore has to outlive parts and stay unchanged.
  const std::u16string_view view(text);
  std::vector<std::u16string_view> parts;
  for (auto _ : state) {
    parts.clear();
    size_t from = 0;
    for (size_t at; (at = view.find(u',', from)) != std::u16string_view::npos; from = at + 1)
      parts.push_back(view.substr(from, at - from));
    parts.push_back(view.substr(from));
    benchmark::DoNotOptimize(parts.data());
  }
}
BENCHMARK(BM_SplitStdView)->Arg(1000)->Arg(100000);

void BM_SplitICU(benchmark::State& state) {
  const icu::UnicodeString text(Corpus(static_cast<int>(state.range(0))).c_str());
  std::vector<icu::UnicodeString> parts;
  for (auto _ : state) {
    parts.clear();
    int32_t from = 0;
    // indexOf reports a miss as a negative number, hence the signed index and the test for >= 0
    // where the std loops compare with npos.
    for (int32_t at; (at = text.indexOf(u',', from)) >= 0; from = at + 1)
      parts.emplace_back(text, from, at - from);
    parts.emplace_back(text, from);
    benchmark::DoNotOptimize(parts.size());
  }
}
BENCHMARK(BM_SplitICU)->Arg(1000)->Arg(100000);

// ---- replace-all ------------------------------------------------------------------------

void BM_ReplaceAllVEK(benchmark::State& state) {
  const VEKUnicodeString text = Vek(Corpus(static_cast<int>(state.range(0))));
  const VEKUnicodeString comma(","), with(" ; ");
  for (auto _ : state) {
    // ReplaceAll changes the string in place, so each iteration needs a new copy; otherwise the
    // second pass would find no commas left. The copy is part of the time.
    VEKUnicodeString s(text);
    benchmark::DoNotOptimize(s.ReplaceAll(comma, with));
  }
}
BENCHMARK(BM_ReplaceAllVEK)->Arg(1000)->Arg(100000);

void BM_ReplaceAllStd(benchmark::State& state) {
  const std::u16string text = Corpus(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::u16string out;
    // Twice the text is enough to avoid growing: each comma becomes three units, so 1000 units
    // with 198 commas end up as 1396.
    out.reserve(text.size() * 2);
    size_t from = 0;
    for (size_t at; (at = text.find(u',', from)) != std::u16string::npos; from = at + 1) {
      out.append(text, from, at - from);
      out += u" ; ";
    }
    out.append(text, from);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReplaceAllStd)->Arg(1000)->Arg(100000);

void BM_ReplaceAllICU(benchmark::State& state) {
  const icu::UnicodeString text(Corpus(static_cast<int>(state.range(0))).c_str());
  for (auto _ : state) {
    // A new copy for the same reason as in BM_ReplaceAllVEK: findAndReplace works in place.
    icu::UnicodeString s(text);
    s.findAndReplace(u",", u" ; ");
    benchmark::DoNotOptimize(s.getBuffer());
  }
}
BENCHMARK(BM_ReplaceAllICU)->Arg(1000)->Arg(100000);

// ---- wildcard match -----------------------------------------------------------------------

// Every star can take any share of the 10,000 units: a matcher that tries them all by
// recursion takes time exponential in the number of stars.
void BM_WildMatchPathological(benchmark::State& state) {
  const VEKUnicodeString text(VEKUnicodeChar('a'), static_cast<unsigned>(state.range(0)));
  // Six stars and a final 'b' that the text of 'a's does not contain: the match must fail, so a
  // matcher cannot get away with an early success.
  const VEKUnicodeString pattern("*a*a*a*a*a*b");
  for (auto _ : state) benchmark::DoNotOptimize(text.WildMatch(pattern));
}
BENCHMARK(BM_WildMatchPathological)->Arg(10000);

}  // namespace
