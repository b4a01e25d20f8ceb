// Support of the network tests: the Python loopback peer (net_peer.py) as a child process
// driven through its standard input and output, connected loopback socket pairs, and hex
// text of bytes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VEKSocketConnector.h"
#include "VEKSockets.h"
#include "support/TestSupport.h"

extern char** environ;

namespace vektest {

inline std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}
inline std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The Python peer. A missing interpreter or script fails the test (never skips it).
class NetPeer {
 public:
  NetPeer() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes for the peer";
      return;
    }
    std::string script = DataPath("net/net_peer.py");
    signal(SIGPIPE, SIG_IGN);  // a peer that died fails the test by its answers
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* python = VEKTEST_PYTHON;
    std::vector<char*> argv = {const_cast<char*>(python), const_cast<char*>(script.c_str()), nullptr};
    int rc = posix_spawnp(&m_pid, python, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_to = fdopen(in[1], "w");
    m_from = fdopen(out[0], "r");
    if (rc != 0) {
      m_pid = -1;
      ADD_FAILURE() << "cannot start " << python << " " << script;
      return;
    }
    std::string line = ReadLine();
    if (std::sscanf(line.c_str(), "ports %d %d", &m_scriptPort, &m_httpPort) != 2) {
      ADD_FAILURE() << "the peer did not start: " << line;
    }
  }
  ~NetPeer() {
    if (m_to) {
      std::fputs("quit\n", m_to);
      std::fclose(m_to);
    }
    if (m_from) std::fclose(m_from);
    if (m_pid > 0) {
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  NetPeer(const NetPeer&) = delete;
  NetPeer& operator=(const NetPeer&) = delete;

  uint16_t ScriptPort() const { return static_cast<uint16_t>(m_scriptPort); }
  uint16_t HttpPort() const { return static_cast<uint16_t>(m_httpPort); }
  bool Started() const { return m_scriptPort > 0; }

  // Arms the next script connection.
  void Arm(const std::string& steps) {
    std::string answer = Command("script " + steps);
    EXPECT_EQ(answer, "armed") << steps;
  }
  // The oldest armed script's outcome: "ok <hex>" or "fail <reason>".
  std::string Result() { return Command("wait"); }
  // Expects success and returns the bytes the script kept.
  std::string Kept() {
    std::string r = Result();
    EXPECT_EQ(r.rfind("ok", 0), 0u) << r;
    return r.size() > 3 ? FromHex(r.substr(3)) : std::string();
  }
  int HttpConnections() { return std::atoi(Command("connections").c_str()); }
  // Python's http.cookies reading of header lines: "name=value path" per cookie ("-" for no
  // path), one per line, in order; "fail ..." when the peer failed.
  std::string PythonCookies(const std::string& headerLines) {
    std::string answer = Command("cookies " + Hex(headerLines));
    if (answer.rfind("ok", 0) != 0) return "fail " + answer;
    std::string out;
    size_t at = 2;
    while (at < answer.size()) {
      size_t start = answer.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      size_t end = answer.find(' ', start);
      std::string entry = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t c1 = entry.find(':');
      size_t c2 = entry.find(':', c1 + 1);
      std::string path = entry.substr(c2 + 1);
      out += FromHex(entry.substr(0, c1)) + "=" + FromHex(entry.substr(c1 + 1, c2 - c1 - 1)) + " " +
             (path == "-" ? "-" : FromHex(path)) + "\n";
      at = end == std::string::npos ? answer.size() : end;
    }
    return out;
  }

 private:
  std::string Command(const std::string& line) {
    if (!m_to || !m_from) return "no peer";
    std::fputs((line + "\n").c_str(), m_to);
    std::fflush(m_to);
    return ReadLine();
  }
  std::string ReadLine() {
    std::string line;
    if (!m_from) return line;
    int c;
    while ((c = std::fgetc(m_from)) != EOF && c != '\n') line += static_cast<char>(c);
    return line;
  }

  pid_t m_pid = -1;
  FILE* m_to = nullptr;
  FILE* m_from = nullptr;
  int m_scriptPort = 0;
  int m_httpPort = 0;
};

// A connected pair on the loopback address: client (Connect) and server (Accept) sides.
struct LoopbackPair {
  VEKSocketConnector connector{0, 4, 2};
  VEKSockets client;
  VEKSockets* server = nullptr;

  LoopbackPair() {
    EXPECT_EQ(connector.Declare("127.0.0.1"), 0);
    EXPECT_EQ(client.Connect(connector.GetPort(), "127.0.0.1"), 0);
    EXPECT_EQ(connector.Accept(&server), 0);
    EXPECT_NE(server, nullptr);
  }
  ~LoopbackPair() { delete server; }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;
};

}  // namespace vektest
