// The network fuzz targets feed their input through a local stream socket pair: the
// bytes are written to one end, which is then shut, and a VEKSockets reads the other end
// as an accepted connection. Every read ends at the end of the stream: nothing waits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "platform/sockets.h"

namespace vekfuzz {

// At most what a socket pair holds without a reader.
constexpr size_t kMaxStreamInput = 60000;

struct StreamInput {
  VEKSocketConnector idle;  // only makes the socket an accepted, open one
  VEKSockets* socket = nullptr;

  StreamInput(const uint8_t* data, size_t size) {
    SOCKET pair[2];
    if (!vekplat::test::StreamSocketPair(pair)) return;
    size_t sent = 0;
    while (sent < size) {
      intptr_t n = vekplat::SendSome(pair[0], data + sent, size - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    vekplat::CloseSocket(pair[0]);
    socket = new VEKSockets(static_cast<int>(pair[1]), &idle);
  }
  ~StreamInput() { delete socket; }
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;
};

}  // namespace vekfuzz
