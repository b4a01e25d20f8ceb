// Reference-counted messages of the message queues (VEKThrMessageQueue.h). A host defines
// its messages by deriving from VEKThrMessage and overriding the naming and streaming
// operations; a message that travels to another process is re-created there by the
// factory "VEKThrMsgCreate<class name>" of the library that GetLoadName names.
//
// A message is built with one reference, held by whoever built it; AddRef and Release may
// run on any thread, and the last Release deletes the message. Nothing else of a message is
// guarded: the sender does not change a message once it is put into a queue. Messages are
// allocated through the library's allocator: `new` of a message yields null when memory is
// exhausted.
//
// VEKThrMessage_var holds one reference to a message (or null) and releases it when it is
// destroyed or given another message. A copy adds a reference of its own; a move hands its
// reference over and leaves the source null. Not thread-safe itself, like any value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VEKTypes.h"

class VEKSockets;
class VEKThrMessage;

class VEK_EXPORT VEKThrMessage {
 public:
  VEKThrMessage();
  // A copy is a new message: its own reference count of 1, the same version.
  VEKThrMessage(const VEKThrMessage& other);
  // Copies the version; the reference count stays as it is.
  VEKThrMessage& operator=(const VEKThrMessage& other);

  // The class name, a constant text; "VEKThrMessage" for the base.
  virtual const char* IsA();
  // The library that holds the class's factory; "RL0MT" for the base.
  virtual const char* GetLoadName();
  // -1 when name is the very pointer that the class's IsA returns (texts are not
  // compared), else 0. A subclass compares with its own name and then asks its base.
  virtual int IsAKindOf(const char* name);
  // Fills *data with a buffer that the caller frees with free and *length with its size;
  // 0 on success. The base stores null and 0 and returns 0.
  virtual int StreamData(void** data, int32_t* length);
  // Rebuilds the message's fields from a buffer made by StreamData; the base returns 0.
  virtual int UnstreamData(const void* data, int32_t length);
  virtual ~VEKThrMessage();
  // The count before the increment. A message whose count has reached 0 is not revived:
  // 0 is returned and nothing changes.
  virtual uint32_t AddRef();
  // The count after the decrement; at 0 the message deletes itself.
  virtual uint32_t Release();
  // StreamData's result: 0 when *data and *length hold the message.
  virtual int Stream(void** data, int32_t* length);
  // UnstreamData's result.
  virtual int Unstream(const void* data, int32_t length);

  void GetVersion(unsigned short& version) const { version = m_version; }
  void SetVersion(unsigned short version) { m_version = version; }

  // Writes the message on a connection of a connected queue: a 16-byte header in network
  // byte order {version, 0, load-name length, class-name length, data length, parameter},
  // the class name, the load name and the streamed data, without terminators. A null
  // message sends nothing and gives 0. Otherwise 0 once every byte is sent; -1 when there
  // is no connection, the message does not stream (its Stream failure is returned), a
  // name is longer than a receiver accepts (1023 bytes for the class name, 255 for the
  // load name) or a send fails.
  [[nodiscard]] static int SendOnSocket(VEKThrMessage* message, VEKSockets* connection,
                                        uint32_t parameter);

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend struct VEKThrMessageAccess;

  std::atomic<uint32_t> m_refCount;
  unsigned short m_version;
};

class VEK_EXPORT VEKThrMessage_var {
 public:
  VEKThrMessage_var() noexcept : m_msg(nullptr) {}
  // Holds message with a reference added (nothing for null).
  VEKThrMessage_var(VEKThrMessage* message) noexcept : m_msg(message) {
    if (m_msg) m_msg->AddRef();
  }
  VEKThrMessage_var(const VEKThrMessage_var& other) noexcept : VEKThrMessage_var(other.m_msg) {}
  VEKThrMessage_var(VEKThrMessage_var&& other) noexcept : m_msg(other.m_msg) {
    other.m_msg = nullptr;
  }
  ~VEKThrMessage_var() {
    if (m_msg) m_msg->Release();
  }
  // Assigning the held message changes nothing; otherwise the new one gains a reference
  // and the old one loses one.
  VEKThrMessage_var& operator=(VEKThrMessage* message) noexcept {
    if (message != m_msg) {
      if (message) message->AddRef();
      VEKThrMessage* old = m_msg;
      m_msg = message;
      if (old) old->Release();
    }
    return *this;
  }
  VEKThrMessage_var& operator=(const VEKThrMessage_var& other) noexcept {
    return *this = other.m_msg;
  }
  VEKThrMessage_var& operator=(VEKThrMessage_var&& other) noexcept {
    if (this != &other) {
      VEKThrMessage* old = m_msg;
      m_msg = other.m_msg;
      other.m_msg = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  int operator!() const noexcept { return m_msg == nullptr; }
  // Compare the held pointer with a raw one.
  template <class T>
  bool operator==(T* message) const noexcept {
    return m_msg == message;
  }
  template <class T>
  bool operator!=(T* message) const noexcept {
    return m_msg != message;
  }
  bool operator==(std::nullptr_t) const noexcept { return m_msg == nullptr; }
  bool operator!=(std::nullptr_t) const noexcept { return m_msg != nullptr; }
  VEKThrMessage* operator->() const noexcept { return m_msg; }
  operator VEKThrMessage*() const noexcept { return m_msg; }

 private:
  friend class VEKThrMessageQueue;
  struct Adopt {};
  // Takes over a reference that the caller owns.
  VEKThrMessage_var(VEKThrMessage* message, Adopt) noexcept : m_msg(message) {}

  VEKThrMessage* m_msg;
};
