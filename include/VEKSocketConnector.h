// The listening side of TCP: binds and listens on a port for IPv4, IPv6 or both (at most
// one listening socket per family), waits for a pending connection with Select and hands
// each accepted connection out as a new VEKSockets with Accept. Port 0 lets the system
// choose; GetPort then reports the chosen port. GetHandler gives a handle for the
// caller's own select sets. Codes are those of VEKSocketCodes.h. No lock: one thread at a
// time uses a connector. Not copyable.
//
// State: made (VEKSOCK_NOT_DECLARED) -> Declare -> listening (0) or failed
// (VEKSOCK_BIND_FAILED, VEKSOCK_LISTEN_FAILED, VEKSOCK_ADDRESS_FAILED); listening ->
// Select finds a connection -> pending -> Accept -> listening. Only destruction closes the
// listening sockets; Declare is for a fresh object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VEKSocketCodes.h"
#include "VEKTypes.h"

class VEKSockets;
struct VEKConnectorRecord;

class VEK_EXPORT VEKSocketConnector {
 public:
  // familyFilter 0 binds every family found, 2 (AF_INET) IPv4 only. Nothing is bound yet.
  VEKSocketConnector(uint16_t port, int backlog, int familyFilter);
  // Port 0, backlog 10, IPv4 only.
  VEKSocketConnector();
  ~VEKSocketConnector();
  VEKSocketConnector(const VEKSocketConnector&) = delete;
  VEKSocketConnector& operator=(const VEKSocketConnector&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Binds and listens on host's addresses (null: every local address).
  [[nodiscard]] int Declare(const char* host);
  // The port of a service name (getservbyname); declares at once when declareNow is set.
  [[nodiscard]] int DeclareAs(const char* service, uint16_t* outPort, int declareNow,
                              const char* protocol);
  // Waits for a pending connection (null: without limit): the number of ready listening
  // sockets, 0 on time-out, negative on failure; VEKSOCK_NOT_LISTENING before Declare.
  [[nodiscard]] int Select(int* timeoutMs);
  // The next connection as a new VEKSockets (waiting when none is pending); *out is null
  // when it could not be allocated. VEKSOCK_BAD_ARGUMENT for a null out.
  [[nodiscard]] int Accept(VEKSockets** out);
  [[nodiscard]] int GetHandler() const;
  // Host byte order; 65535 without state.
  [[nodiscard]] uint16_t GetPort() const;

 private:
  VEKConnectorRecord* m_records;
};
