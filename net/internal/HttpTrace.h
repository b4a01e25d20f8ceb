// The HTTP and request/response diagnostics on standard error, switched by
// "VEKSysHTTPtrace" (read once; present means on).
#pragma once

namespace vek::net {
bool HttpTraceOn();
}  // namespace vek::net
