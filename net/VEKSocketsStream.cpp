// The typed stream operators of VEKSockets, framed or in the text streaming mode, and the
// bounded text extraction.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VEKSockets.h"
#include "net/internal/SocketState.h"
#include "net/internal/SocketTrace.h"
#include "platform/base.h"
#include "platform/sockets.h"

using vek::net::TraceAddr;

namespace {

// StringifiedReceive's buffer: 63 characters and the NUL.
constexpr size_t kValueTextSize = 64;
constexpr unsigned kMaxTextLimit = 0x7FFFFFFFu;

// Text values go as one write, so that their pieces do not wait on each other (Nagle).
constexpr size_t kTextStackSize = 512;

}  // namespace

int VEKSockets::StringifiedReceive(char* buffer) {
  VEK_SOCK_TRACE("VEKSockets::StringifiedReceive (Buff=<" VEK_SOCK_ADDR ">)", TraceAddr(buffer));
  VEKSocketState* s = m_state;
  if (!s) {
    buffer[0] = '\0';
    return VEKSOCK_NO_STATE;
  }
  size_t pos = 0;
  size_t examined = 0;
  for (;;) {
    if (s->status != 0) {
      buffer[pos] = '\0';
      return VEKSOCK_NOT_OPEN;
    }
    intptr_t n = vekplat::ReceiveSome(s->handle, buffer + pos, 1, 0);
    if (n != 1) {
      // Only the bytes of this value count: the failed position holds nothing of it.
      buffer[pos] = '\0';
      return VEKSOCK_RECEIVE_FAILED;
    }
    if (examined >= kValueTextSize - 1 || buffer[pos] == s->separator) break;
    ++examined;
    ++pos;
    VEK_SOCK_TRACE("VEKSockets::BasicReceive (Buff=<" VEK_SOCK_ADDR ">, Len=<%d>, Flag=<%x>)",
                   TraceAddr(buffer + pos), 1, 0);
  }
  buffer[pos] = '\0';
  return VEKSOCK_OK;
}

int VEKSockets::ReceiveTextLength(int& length) {
  char text[kValueTextSize];
  int rc = StringifiedReceive(text);
  length = rc == VEKSOCK_OK ? std::atoi(text) : 0;
  return rc;
}

VEKSockets& VEKSockets::operator<<(int value) {
  VEK_SOCK_TRACE("VEKSockets::<< (int=<%d>)", value);
  VEKSocketState* s = m_state;
  if (!s) return *this;
  if (s->textMode) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%i%c", value, s->separator);
    s->streamResult = BasicSend(text, static_cast<unsigned>(n));
  } else {
    unsigned char bytes[4];
    vek::net::StoreBigEndian32(bytes, static_cast<uint32_t>(value));
    s->streamResult = Send(bytes, 4);
  }
  return *this;
}

VEKSockets& VEKSockets::operator<<(float value) {
  VEK_SOCK_TRACE("VEKSockets::<< (float=<%f>)", static_cast<double>(value));
  VEKSocketState* s = m_state;
  if (!s) return *this;
  if (s->textMode) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "%f%c", static_cast<double>(value), s->separator);
    s->streamResult = BasicSend(text, static_cast<unsigned>(n));
  } else {
    s->streamResult = Send(&value, sizeof value);
  }
  return *this;
}

VEKSockets& VEKSockets::operator<<(double value) {
  VEK_SOCK_TRACE("VEKSockets::<< (double=<%f>)", value);
  VEKSocketState* s = m_state;
  if (!s) return *this;
  if (s->textMode) {
    char text[400];  // "%.9f" of the largest double
    int n = std::snprintf(text, sizeof text, "%.9f%c", value, s->separator);
    s->streamResult = BasicSend(text, static_cast<unsigned>(n));
  } else {
    s->streamResult = Send(&value, sizeof value);
  }
  return *this;
}

VEKSockets& VEKSockets::operator<<(const char* text) {
  VEK_SOCK_TRACE("VEKSockets::<< (const char*=<" VEK_SOCK_ADDR ">)", TraceAddr(text));
  VEKSocketState* s = m_state;
  if (!s) return *this;
  if (!text) {
    s->streamResult = VEKSOCK_SEND_INCOMPLETE;
    return *this;
  }
  size_t length = std::strlen(text);
  if (length >= kMaxTextLimit) {
    s->streamResult = VEKSOCK_SEND_INCOMPLETE;
    return *this;
  }
  if (!s->textMode) {
    s->streamResult = Send(text, static_cast<unsigned>(length + 1));
    return *this;
  }
  // The length as text, the bytes, the separator.
  char prefix[32];
  int p = std::snprintf(prefix, sizeof prefix, "%i%c", static_cast<int>(length), s->separator);
  size_t total = static_cast<size_t>(p) + length + 1;
  char stack[kTextStackSize];
  char* whole = total <= sizeof stack ? stack : static_cast<char*>(vekplat::Alloc(total));
  if (whole) {
    std::memcpy(whole, prefix, static_cast<size_t>(p));
    std::memcpy(whole + p, text, length);
    whole[total - 1] = s->separator;
    s->streamResult = BasicSend(whole, static_cast<unsigned>(total));
    if (whole != stack) vekplat::Free(whole);
    return *this;
  }
  int rc = BasicSend(prefix, static_cast<unsigned>(p));
  if (rc == VEKSOCK_OK) rc = BasicSend(text, static_cast<unsigned>(length));
  if (rc == VEKSOCK_OK) rc = BasicSend(&s->separator, 1);
  s->streamResult = rc;
  return *this;
}

VEKSockets& VEKSockets::operator>>(int& value) {
  VEKSocketState* s = m_state;
  if (s) {
    if (s->textMode) {
      int parsed = 0;
      s->streamResult = ReceiveTextLength(parsed);
      value = parsed;
    } else {
      unsigned char bytes[4] = {};
      unsigned size = 0;
      int rc = Receive(bytes, 4, &size);
      if (rc == VEKSOCK_OK && size != 4) rc = VEKSOCK_RECEIVE_INCOMPLETE;
      value = rc == VEKSOCK_OK ? static_cast<int>(vek::net::LoadBigEndian32(bytes)) : 0;
      s->streamResult = rc;
    }
  }
  VEK_SOCK_TRACE("VEKSockets::>> (int=<%d>)", value);
  return *this;
}

int VEKSockets::ReceiveFloating(void* value, size_t size, bool single) {
  VEKSocketState* s = m_state;
  if (!s->textMode) return Receive(value, static_cast<unsigned>(size), nullptr);
  char text[kValueTextSize];
  int rc = StringifiedReceive(text);
  if (rc != VEKSOCK_OK) return rc;  // the variable keeps its value
  double parsed = std::atof(text);
  if (single) {
    *static_cast<float*>(value) = static_cast<float>(parsed);
  } else {
    *static_cast<double*>(value) = parsed;
  }
  return VEKSOCK_OK;
}

VEKSockets& VEKSockets::operator>>(float& value) {
  if (m_state) m_state->streamResult = ReceiveFloating(&value, sizeof value, true);
  VEK_SOCK_TRACE("VEKSockets::>> (float=<%f>)", static_cast<double>(value));
  return *this;
}

VEKSockets& VEKSockets::operator>>(double& value) {
  if (m_state) m_state->streamResult = ReceiveFloating(&value, sizeof value, false);
  VEK_SOCK_TRACE("VEKSockets::>> (double=<%f>)", value);
  return *this;
}

VEKSockets& VEKSockets::operator>>(char* buffer) {
  VEK_SOCK_TRACE("VEKSockets::>> (const char*=<" VEK_SOCK_ADDR ">)", TraceAddr(buffer));
  VEKSocketState* s = m_state;
  if (!s) return *this;
  s->streamResult = ReceiveText(buffer, s->textLimit, nullptr);
  return *this;
}

int VEKSockets::ReceiveText(char* buffer, unsigned size, unsigned* outLength) {
  VEKSocketState* s = m_state;
  if (!s) return VEKSOCK_NO_STATE;
  if (!buffer) return VEKSOCK_RECEIVE_INCOMPLETE;
  if (size > 0) buffer[0] = '\0';
  if (s->status != 0) return VEKSOCK_NOT_OPEN;

  if (!s->textMode) {
    unsigned announced = 0;
    int rc = Receive(buffer, size, &announced);
    if (outLength) *outLength = announced;
    if (rc != VEKSOCK_OK) {
      if (size > 0 && rc != VEKSOCK_BUFFER_TOO_SMALL) buffer[0] = '\0';
      return rc;
    }
    // The text travels with its NUL; one that lacks it is ended within the buffer.
    if (announced > 0 && buffer[announced - 1] != '\0') {
      buffer[announced < size ? announced : announced - 1] = '\0';
    }
    return VEKSOCK_OK;
  }

  int length = s->pendingTextLength;
  if (length < 0) {
    int rc = ReceiveTextLength(length);
    if (rc != VEKSOCK_OK) return rc;
    if (length < 0) return VEKSOCK_RECEIVE_INCOMPLETE;
  }
  const unsigned needed = static_cast<unsigned>(length) + 1;
  if (outLength) *outLength = needed;
  if (needed > size) {
    // The bytes stay queued; the next extraction with room for them reads them.
    s->pendingTextLength = length;
    return VEKSOCK_BUFFER_TOO_SMALL;
  }
  s->pendingTextLength = -1;
  size_t got = 0;
  int rc = vek::net::ReceiveExact(s->handle, buffer, static_cast<size_t>(length), &got);
  buffer[got] = '\0';
  if (rc != VEKSOCK_OK) return rc;
  char separator;
  return vek::net::ReceiveExact(s->handle, &separator, 1, nullptr);
}

int VEKSockets::GetStreamResult() const { return m_state ? m_state->streamResult : VEKSOCK_NO_STATE; }

int VEKSockets::SetTextLimit(unsigned bytes) {
  if (!m_state) return VEKSOCK_NO_STATE;
  if (bytes == 0 || bytes > kMaxTextLimit) return VEKSOCK_BAD_ARGUMENT;
  m_state->textLimit = bytes;
  return VEKSOCK_OK;
}

unsigned VEKSockets::GetTextLimit() const { return m_state ? m_state->textLimit : 0; }
