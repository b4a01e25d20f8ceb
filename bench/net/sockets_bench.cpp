// Loopback transfers: framed round trips of 64 B and 64 KiB and a 1 MiB framed transfer
// against raw send/recv of the same bytes; keep-alive HTTP GET requests of
// VEKSysHTTPRequest against libcurl's easy interface on the same local server.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "VEKSysHTTPRequest.h"

#ifdef VEK_BENCH_HAVE_CURL
#include <curl/curl.h>
#endif

namespace {

// A raw loopback TCP pair (TCP_NODELAY on both ends, as for the library's sockets below).
struct RawPair {
  // The pair owns both descriptors: the constructor opens them and the destructor closes them, so
  // a thread using one must be joined before the pair goes out of scope.
  int client = -1;
  int server = -1;
  RawPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname then
    // writes that port into the same structure, which connect uses below.
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    client = socket(AF_INET, SOCK_STREAM, 0);
    // One thread can do both ends, since the kernel completes the connection into the listen
    // backlog before accept is called.
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = accept(listener, nullptr, nullptr);
    close(listener);
    int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~RawPair() {
    close(client);
    close(server);
  }
};

// True once n bytes have arrived, at once when n is 0. End of stream and errors both give false,
// and bytes read before that stay in the buffer. The loop is needed because MSG_WAITALL can still
// return short, for example after a signal.
bool RecvAll(int fd, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n) {
    ssize_t r = recv(fd, p, n, MSG_WAITALL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool SendAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    // With MSG_NOSIGNAL a peer that has closed shows up as a failed call, which ends the loop; a
    // plain send would raise SIGPIPE and by default end the process.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The library's pair: a connector on the loopback address, a client and the accepted side.
struct FramedPair {
  VEKSocketConnector connector{0, 4, 2};
  VEKSockets client;
  VEKSockets* server = nullptr;
  FramedPair() {
    // The order matters: the port is asked for after Declare, and the client connects before the
    // same thread calls Accept. The first failing step stops the chain and aborts the run.
    if (connector.Declare("127.0.0.1") != 0 || client.Connect(connector.GetPort(), "127.0.0.1") != 0 ||
        connector.Accept(&server) != 0 || !server) {
      std::abort();
    }
    (void)client.SetOptions(VEKSocketNoDelay);
    (void)server->SetOptions(VEKSocketNoDelay);
  }
  // The accepted socket is deleted here, before the client and the connector, which are destroyed
  // as members afterwards.
  ~FramedPair() { delete server; }
};

// Round trip of one message: the peer thread echoes it back.
void BM_FramedRoundTrip(benchmark::State& state) {
  const unsigned size = static_cast<unsigned>(state.range(0));
  FramedPair pair;
  std::thread echo([&] {
    std::vector<char> buffer(size);
    // The echo has no stop flag: it runs until a transfer reports something other than 0, which
    // the client's Close brings about.
    while (pair.server->Receive(buffer.data(), size, nullptr) == 0) {
      if (pair.server->Send(buffer.data(), size) != 0) break;
    }
  });
  std::vector<char> out(size, 'm'), in(size);
  for (auto _ : state) {
    if (pair.client.Send(out.data(), size) != 0 || pair.client.Receive(in.data(), size, nullptr) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  // Close must come before join, because the echo thread may be blocked in Receive. A failed
  // transfer leaves the loop by break and so passes here too.
  pair.client.Close();
  echo.join();
  // Payload is counted in both directions: a size of 64 gives 128 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
}
BENCHMARK(BM_FramedRoundTrip)->Arg(64)->Arg(64 * 1024);

// The same bytes (4-byte length and payload) with raw send and recv.
void BM_RawRoundTrip(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  RawPair pair;
  std::thread echo([&] {
    std::vector<char> buffer(size + 4);
    while (RecvAll(pair.server, buffer.data(), size + 4)) {
      if (!SendAll(pair.server, buffer.data(), size + 4)) break;
    }
  });
  std::vector<char> out(size + 4, 'm'), in(size + 4);
  // The length is there to match the framed byte count and is not decoded by the echo, which reads
  // a fixed size + 4. A payload of 64 makes 68 bytes, the first four being 0, 0, 0, 64.
  uint32_t length = htonl(static_cast<uint32_t>(size));
  std::memcpy(out.data(), &length, 4);
  for (auto _ : state) {
    if (!SendAll(pair.client, out.data(), size + 4) || !RecvAll(pair.client, in.data(), size + 4)) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  // Ending the write side makes the echo's recv return 0, so RecvAll gives false and the thread
  // finishes. The descriptors stay open until the pair is destroyed, after the join.
  shutdown(pair.client, SHUT_WR);
  echo.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size) * 2);
}
BENCHMARK(BM_RawRoundTrip)->Arg(64)->Arg(64 * 1024);

constexpr unsigned kMiB = 1 << 20;

// 1 MiB framed messages one way; the peer answers each with one byte.
void BM_FramedThroughput1MiB(benchmark::State& state) {
  FramedPair pair;
  std::thread sink([&] {
    std::vector<char> buffer(kMiB);
    while (pair.server->Receive(buffer.data(), kMiB, nullptr) == 0) {
      // The one-byte answer goes out through BasicSend and is read with BasicReceive on the other
      // side. Waiting for it makes an iteration last until the whole message has been received,
      // not just until it has been handed to the socket buffers.
      if (pair.server->BasicSend("k", 1) != 0) break;
    }
  });
  std::vector<char> out(kMiB, 'b');
  char ack;
  for (auto _ : state) {
    if (pair.client.Send(out.data(), kMiB) != 0 || pair.client.BasicReceive(&ack, 1, 0) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  pair.client.Close();
  sink.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_FramedThroughput1MiB);

void BM_RawThroughput1MiB(benchmark::State& state) {
  RawPair pair;
  std::thread sink([&] {
    // The four extra bytes equal the frame's length field in size only; here they are filled with
    // 'b' like the payload, since the sink counts bytes and does not read a length.
    std::vector<char> buffer(kMiB + 4);
    while (RecvAll(pair.server, buffer.data(), kMiB + 4)) {
      if (!SendAll(pair.server, "k", 1)) break;
    }
  });
  std::vector<char> out(kMiB + 4, 'b');
  char ack;
  for (auto _ : state) {
    if (!SendAll(pair.client, out.data(), kMiB + 4) || !RecvAll(pair.client, &ack, 1)) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  shutdown(pair.client, SHUT_WR);
  sink.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_RawThroughput1MiB);

// A local HTTP/1.1 server that keeps connections: each request head (up to its empty line)
// gets the same small answer.
class LocalServer {
 public:
  LocalServer() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listener, 16);
    socklen_t len = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, because the thread uses the listener and the connection vector as soon as it
    // runs.
    m_thread = std::thread([this] { Serve(); });
  }
  // Shutting the listener down wakes the blocked accept, whose error ends Serve. That thread is
  // joined first, as it is the one that appends to m_connections. A connection thread ends when
  // its client closes, so clients must be gone before the server is destroyed.
  ~LocalServer() {
    m_stop = true;
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
    for (std::thread& t : m_connections) t.join();
  }
  uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    for (;;) {
      int c = accept(m_listener, nullptr, nullptr);
      if (c < 0) return;
      int on = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      m_connections.emplace_back([c] {
        // Content-Length is the 13 characters of "Hello, world!". The send below uses sizeof
        // answer - 1 to leave out the terminating null, which would otherwise be taken as the
        // start of the next answer.
        static const char answer[] =
            "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Type: text/plain\r\n"
            "Content-Length: 13\r\n\r\nHello, world!";
        std::string held;
        char buffer[4096];
        for (;;) {
          ssize_t n = recv(c, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          // A head may arrive in pieces, or several in one read. With one full head followed by
          // "GE", one answer is sent and "GE" is held for the next recv. Bodies are not parsed,
          // which is enough for GET.
          held.append(buffer, static_cast<size_t>(n));
          size_t end;
          while ((end = held.find("\r\n\r\n")) != std::string::npos) {
            held.erase(0, end + 4);
            if (!SendAll(c, answer, sizeof answer - 1)) break;
          }
        }
        close(c);
      });
    }
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<std::thread> m_connections;
};

void BM_HttpKeepAliveGet(benchmark::State& state) {
  LocalServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/hello";
  VEKSysHTTPRequest request;
  request.SetMethod(VEKSysSHGet, 0);
  request.SetURI(url.c_str());
  // Declared outside the loop so that the same pointer goes into successive Send calls and the
  // connection can be kept between requests.
  VEKSockets* socket = nullptr;
  for (auto _ : state) {
    VEKSysHTTPRequest* answer = nullptr;
    if (request.Send(VEKSysSHFlagAwaitAnswer, &answer, &socket, nullptr) != S_OK || !answer) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(answer);
    delete answer;
  }
  // Must precede the end of the scope: the server's destructor joins the connection thread, which
  // waits in recv until this side closes.
  delete socket;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HttpKeepAliveGet);

#ifdef VEK_BENCH_HAVE_CURL
// Returning the full size tells libcurl that the data was taken; another count would make the
// transfer fail.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlKeepAliveGet(benchmark::State& state) {
  LocalServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/hello";
  // One handle serves the whole loop, since libcurl keeps the connection in the handle and reuses
  // it for the next perform.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("request failed");
      break;
    }
  }
  // Closes the kept connection, without which the server's destructor would wait for its
  // connection thread.
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CurlKeepAliveGet);
#endif

}  // namespace
