// The socket-call trace: when "VEKSocketTrace" is present (read once, under a thread-safe
// guard, by the first socket constructed), every operation writes one line on standard
// output: "[YYYY-MM-DD@hh:mm:ss.mmm][<thread id, 8 hex digits>]<message>", the message cut
// to 199 bytes. Nothing is formatted while the trace is off.
#pragma once

#include <cinttypes>
#include <cstdint>

// Addresses in trace lines: "0x" and lowercase hexadecimal digits of the full pointer.
#define VEK_SOCK_ADDR "0x%" PRIxPTR

namespace vek::net {

bool SocketTraceOn();
void SocketTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline uintptr_t TraceAddr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace vek::net

#define VEK_SOCK_TRACE(...)                                         \
  do {                                                              \
    if (vek::net::SocketTraceOn()) vek::net::SocketTraceLine(__VA_ARGS__); \
  } while (0)
