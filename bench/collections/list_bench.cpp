// QALSysList against std::list: appending N items to an empty list and walking it with
// the cursor (GetFirst / GetNext), for N = 1,000 and 100,000. The list's subclass stores
// the caller's pointer as its "copy", so that the list itself is measured.
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "QALSysList.h"

namespace {

class PointerList final : public QALSysList {
 public:
  PointerList() : QALSysList(QALSysListAppend, true) {}
  ~PointerList() override { removeall(); }

 protected:
  void* ChildCopyItem(const void* item) const override { return const_cast<void*>(item); }
  void ChildDeleteItem(void*) const override {}
  int ChildCompareItem(const void* stored, const void* item) const override {
    return stored == item ? 0 : 1;
  }
};

std::vector<int> Items(size_t n) { return std::vector<int>(n, 1); }

void BM_QALSysListAppend(benchmark::State& state) {
  std::vector<int> items = Items(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    PointerList l;
    for (int& i : items) benchmark::DoNotOptimize(l.Add(&i));
  }
}
BENCHMARK(BM_QALSysListAppend)->Arg(1000)->Arg(100000);

void BM_StdListAppend(benchmark::State& state) {
  std::vector<int> items = Items(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::list<int*> l;
    for (int& i : items) l.push_back(&i);
    benchmark::DoNotOptimize(l.back());
  }
}
BENCHMARK(BM_StdListAppend)->Arg(1000)->Arg(100000);

void BM_QALSysListWalk(benchmark::State& state) {
  std::vector<int> items = Items(static_cast<size_t>(state.range(0)));
  PointerList l;
  for (int& i : items) l.Add(&i);
  for (auto _ : state) {
    long sum = 0;
    for (void* p = l.GetFirst(); p; p = l.GetNext()) sum += *static_cast<int*>(p);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_QALSysListWalk)->Arg(1000)->Arg(100000);

void BM_StdListWalk(benchmark::State& state) {
  std::vector<int> items = Items(static_cast<size_t>(state.range(0)));
  std::list<int*> l;
  for (int& i : items) l.push_back(&i);
  for (auto _ : state) {
    long sum = 0;
    for (int* p : l) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StdListWalk)->Arg(1000)->Arg(100000);

}  // namespace
