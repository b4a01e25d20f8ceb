// The text streaming mode: values read up to their separator and texts whose length the
// peer announces, over a stream of hostile bytes. Texts stay within the text limit and are
// always NUL-terminated.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > vekfuzz::kMaxStreamInput) return 0;
  const unsigned limit = (data[0] & 0x3F) + 1;
  vekfuzz::StreamInput input(data + 1, size - 1);
  VEKSockets* s = input.socket;
  if (!s) return 0;
  s->SetProtocol(VEKSocketTextStream);
  CHECK(s->SetTextLimit(limit) == 0);
  for (int round = 0; round < 256; ++round) {
    int rc = 0;
    switch (round % 4) {
      case 0: {
        int value = 1;
        *s >> value;
        rc = s->GetStreamResult();
        if (rc != 0) CHECK(value == 0);
        break;
      }
      case 1: {
        double value = 0;
        *s >> value;
        rc = s->GetStreamResult();
        break;
      }
      case 2: {
        float value = 0;
        *s >> value;
        rc = s->GetStreamResult();
        break;
      }
      default: {
        std::unique_ptr<char[]> text(new char[limit]);
        std::memset(text.get(), 'x', limit);
        *s >> text.get();
        rc = s->GetStreamResult();
        CHECK(std::memchr(text.get(), '\0', limit) != nullptr);
        if (rc == VEKSOCK_BUFFER_TOO_SMALL) {
          CHECK(text[0] == '\0');
          // the text waits for a larger buffer
          std::unique_ptr<char[]> larger(new char[4096]);
          unsigned needed = 0;
          rc = s->ReceiveText(larger.get(), 4096, &needed);
          CHECK(needed > limit);
          CHECK(std::memchr(larger.get(), '\0', 4096) != nullptr);
        }
        break;
      }
    }
    if (rc != 0 && rc != VEKSOCK_BUFFER_TOO_SMALL) break;
  }
  return 0;
}
