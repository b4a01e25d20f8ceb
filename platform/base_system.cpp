// base: the reported Windows version and local-time conversion.
#include <atomic>
#include <ctime>

#include "platform/base.h"

namespace vekplat {

namespace {

struct VersionOverride {
  std::atomic<bool> set{false};
  std::atomic<uint32_t> major{0}, minor{0}, servicePack{0};
};
VersionOverride g_version;

}  // namespace

OsVersion GetOsVersion() {
  // Acquire pairs with the release store of the flag in SetOsVersion, so the relaxed loads below
  // see the numbers stored before it.
  if (g_version.set.load(std::memory_order_acquire))
    return OsVersion{g_version.major.load(std::memory_order_relaxed),
                     g_version.minor.load(std::memory_order_relaxed),
                     g_version.servicePack.load(std::memory_order_relaxed)};
  return OsVersion{10, 0, 0};
}

long long LocalTimeRoundTrip(long long seconds, bool* dst) {
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (!localtime_r(&t, &local)) {
    if (dst) *dst = false;
    return seconds;
  }
  if (dst) *dst = local.tm_isdst > 0;
  const time_t back = mktime(&local);
  // mktime reads the tm_isdst that localtime_r set, which settles which of two equal wall-clock
  // times is meant when clocks go back. Its -1 can mean failure or the second before 1970;
  // returning the input suits both.
  return back == static_cast<time_t>(-1) ? seconds : static_cast<long long>(back);
}

namespace test {
void SetOsVersion(const OsVersion* version) {
  if (!version) {
    g_version.set.store(false, std::memory_order_release);
    return;
  }
  g_version.major.store(version->major, std::memory_order_relaxed);
  g_version.minor.store(version->minor, std::memory_order_relaxed);
  g_version.servicePack.store(version->servicePackMajor, std::memory_order_relaxed);
  // Stored last: a reader that sees the flag must also find the numbers.
  g_version.set.store(true, std::memory_order_release);
}
}  // namespace test

}  // namespace vekplat
