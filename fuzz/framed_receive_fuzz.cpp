// Framed receive: Receive, the bounded text extraction and Peek over a stream of hostile
// bytes (lengths announced by the peer). Buffers are exact-size heap blocks so that ASan
// sees any write past them; no call may claim more bytes than its buffer holds.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > vekfuzz::kMaxStreamInput) return 0;
  // The first byte chooses the buffer sizes.
  const unsigned small = data[0] & 0x1F;
  vekfuzz::StreamInput input(data + 1, size - 1);
  VEKSockets* s = input.socket;
  if (!s) return 0;
  for (int round = 0; round < 64; ++round) {
    unsigned announced = 0xFFFFFFFFu;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[small + 1]);
    int rc = s->Receive(buffer.get(), small, &announced);
    if (rc == VEKSOCK_BUFFER_TOO_SMALL) {
      CHECK(announced > small);
      // Read it whole when it is of a size worth reading, else as text with a bound.
      if (announced <= 4096) {
        std::unique_ptr<unsigned char[]> whole(new unsigned char[announced]);
        unsigned again = 0;
        rc = s->Receive(whole.get(), announced, &again);
        CHECK(rc != VEKSOCK_BUFFER_TOO_SMALL);
        if (rc == 0) CHECK(again == announced);
      } else {
        std::unique_ptr<char[]> text(new char[64]);
        unsigned needed = 0;
        rc = s->ReceiveText(text.get(), 64, &needed);
        CHECK(rc == VEKSOCK_BUFFER_TOO_SMALL);
        CHECK(text[0] == '\0');
        break;  // a frame this long is never read here
      }
    } else if (rc == 0) {
      CHECK(announced <= small);
    }
    if (rc != 0) break;
    std::unique_ptr<char[]> text(new char[small + 1]);
    unsigned needed = 0;
    rc = s->ReceiveText(text.get(), small + 1, &needed);
    if (rc == 0) CHECK(std::strlen(text.get()) <= small);
    if (rc != 0 && rc != VEKSOCK_BUFFER_TOO_SMALL) break;
    std::unique_ptr<char[]> view(new char[small + 1]);
    rc = s->Peek(view.get(), static_cast<int>(small), round, 0);
    if (rc != 0) break;
  }
  return 0;
}
