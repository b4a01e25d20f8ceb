// Tie adapters: the library side of the generated Tie and BOA code.
#include <atomic>

#include "objectmodel/internal/VEKObjectModelState.h"

namespace {
constinit std::atomic<bool> g_tieTeardown{false};
}  // namespace

namespace vekom::internal {

void SetTieTeardown() { g_tieTeardown.store(true, std::memory_order_relaxed); }

bool ConsumeTieTeardown() { return g_tieTeardown.exchange(false, std::memory_order_relaxed); }

}  // namespace vekom::internal
