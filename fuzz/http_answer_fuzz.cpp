// The HTTP answer reader: SetHeader over hostile heads (copied into exact-size blocks), and
// the receive of the request/response plug-in with the chunk reading after it, from a
// stream of hostile bytes. Bodies are bounded by a small content limit.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "NetFuzzSupport.h"
#include "VEKSysHTTPRequest.h"
#include "VEKSysSHProtocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VEKSysHTTPRequest::SetMaxContentLength(1 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > vekfuzz::kMaxStreamInput) return 0;
  {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    VEKSysHTTPRequest head;
    HRESULT rc = head.SetHeader(text.get(), static_cast<uint32_t>(size));
    CHECK(rc == S_OK || rc == S_FALSE || rc == E_FAIL || rc == E_INVALIDARG);
    uint32_t length = 0;
    head.GetContentLength(&length);
    CHECK(length <= (1u << 20));
    CHECK(std::memcmp(text.get(), data, size) == 0);  // the caller's text is never written
    uint32_t messageSize = 0;
    if (head.GetFullMessageSize(&messageSize) == S_OK && messageSize < (1u << 21)) {
      std::unique_ptr<char[]> message(new char[messageSize + 1]);
      CHECK(head.GetFullMessage(message.get(), messageSize + 1, nullptr) == S_OK);
    }
  }
  vekfuzz::StreamInput input(data, size);
  VEKSockets* s = input.socket;
  if (!s) return 0;
  VEKSysSHProtocol* protocol = new VEKSysSHProtocol;
  CHECK(s->SetExternalProtocol(protocol) == 0);
  protocol->Release(1);
  for (int round = 0; round < 8 && s->GetHandler() != -1; ++round) {
    VEKISysSockProtocolRq* received = nullptr;
    if (round % 2) {
      auto* answer = new VEKSysHTTPRequest;
      answer->SetMethod(VEKSysSHAnswer, VEKSysSHFlagHeadAnswer);
      received = answer;
    }
    VEKSysSPResult result = VEKSysSPOK;
    (void)s->ReceiveWithProtocol(&received, &result);
    auto* message = static_cast<VEKSysHTTPRequest*>(received);
    if (result != VEKSysSPOK) {
      CHECK(message == nullptr);
      break;
    }
    if (message && message->IsChunked()) {
      for (int chunk = 0; chunk < 16; ++chunk) {
        if (message->WaitForNextChunk(s, 0) != S_OK) break;
        uint32_t next = 0;
        message->GetNextChunkSize(&next);
        CHECK(next <= (1u << 20));
        if (next == 0 || message->ReceiveNextChunkAsContent(s) != S_OK) break;
      }
    }
    delete message;
  }
  return 0;
}
