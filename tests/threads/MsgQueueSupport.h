// Messages, queues and stand-ins for the socket layer and the hidden window, shared by the
// message-queue tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VEKThrMessage.h"
#include "VEKThrMessageQueue.h"
#include "VEKThreads.h"
#include "threads/internal/VEKThrMessageQueueHooks.h"

namespace mqtest {

// The count of a message, read without changing it.
inline uint32_t Refs(VEKThrMessage* m) {
  const uint32_t before = m->AddRef();
  m->Release();
  return before;
}

template <class Pred>
void Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// A message with a number, counting its destruction.
class NumberedMsg : public VEKThrMessage {
 public:
  NumberedMsg(int id, std::atomic<int>* destroyed = nullptr) : m_id(id), m_destroyed(destroyed) {}
  ~NumberedMsg() override {
    if (m_destroyed) m_destroyed->fetch_add(1);
  }
  int Id() const { return m_id; }

 private:
  int m_id;
  std::atomic<int>* m_destroyed;
};

inline int IdOf(VEKThrMessage* m) { return m ? static_cast<NumberedMsg*>(m)->Id() : -1; }

// Messages 1..n, each held once by the vector.
inline std::vector<VEKThrMessage_var> MakeMessages(int n, std::atomic<int>* destroyed = nullptr) {
  std::vector<VEKThrMessage_var> out;
  for (int i = 1; i <= n; ++i) {
    VEKThrMessage* m = new NumberedMsg(i, destroyed);
    out.emplace_back(m);
    m->Release();  // the vector's reference is the only one
  }
  return out;
}

// A queue whose handlers record what they get and answer from a script (then VEKMsgQStop).
class RecordingQueue : public VEKThrMessageQueue {
 public:
  using VEKThrMessageQueue::VEKThrMessageQueue;

  VEKMsgQLoopControl MessageHandler(VEKThrMessage_var msg) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    single.push_back(IdOf(msg));
    threads.push_back(VEKThreads::GetCurrentThreadId());
    return Next();
  }
  VEKMsgQLoopControl MultipleMessagesHandler(VEKThrMessage** list) override {
    std::vector<int> ids;
    for (VEKThrMessage** p = list; p && *p; ++p) ids.push_back(IdOf(*p));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      lists.push_back(list ? ids : std::vector<int>{-1});
      threads.push_back(VEKThreads::GetCurrentThreadId());
    }
    VEKThrMessageQueue::MultipleMessagesHandler(list);  // releases and frees
    return Next();
  }
  // Results of the following handler calls, in order.
  void Script(std::vector<VEKMsgQLoopControl> results) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.assign(results.begin(), results.end());
  }
  size_t Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return single.size() + lists.size();
  }

  std::vector<int> single;              // ids given to MessageHandler (-1: null)
  std::vector<std::vector<int>> lists;  // lists given to MultipleMessagesHandler ({-1}: null)
  std::vector<uint32_t> threads;        // thread of each call

 private:
  VEKMsgQLoopControl Next() {
    if (m_script.empty()) return VEKMsgQStop;
    VEKMsgQLoopControl r = m_script.front();
    m_script.pop_front();
    return r;
  }
  std::mutex m_mutex;
  std::deque<VEKMsgQLoopControl> m_script;
};

// The socket layer's part of a connected queue: connections are records of this test,
// sends append to them.
struct FakeConnection {
  std::string bytes;
  std::vector<size_t> pieces;  // size of each send that went
  int attempts = 0;            // sends tried
  bool failSends = false;
  bool closed = false;
};

struct FakeSockets {
  static FakeSockets& Get() {
    static FakeSockets instance;
    return instance;
  }
  static VEKSockets* Connect(const char* host, unsigned short port) {
    FakeSockets& f = Get();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.connects.push_back(std::string(host ? host : "") + ":" + std::to_string(port));
    if (f.refuse) return nullptr;
    f.made.push_back(std::make_unique<FakeConnection>());
    return reinterpret_cast<VEKSockets*>(f.made.back().get());
  }
  static int Send(VEKSockets* c, const void* bytes, size_t length) {
    auto* fc = reinterpret_cast<FakeConnection*>(c);
    ++fc->attempts;
    if (fc->failSends) return -1;
    fc->bytes.append(static_cast<const char*>(bytes), length);
    fc->pieces.push_back(length);
    return 0;
  }
  static void Close(VEKSockets* c) { reinterpret_cast<FakeConnection*>(c)->closed = true; }
  static void Install() {
    static const vek::internal::QueueConnectionOps ops{&Connect, &Send, &Close};
    vek::internal::SetQueueConnectionOps(&ops);
  }
  FakeConnection* Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return made.empty() ? nullptr : made.back().get();
  }

  std::mutex mutex;
  bool refuse = false;
  std::vector<std::string> connects;
  std::vector<std::unique_ptr<FakeConnection>> made;
};

// A hidden window: wake-ups are posted to it and handled by Drain on the thread that calls
// it (the window's thread): a null function dispatches the queue through
// DispatchLiveQueue, another function is called.
class FakeWindow {
 public:
  static FakeWindow& Get() {
    static FakeWindow* instance = new FakeWindow();  // outlives the test's statics
    return *instance;
  }
  static void Ensure() { Get().ensures.fetch_add(1); }
  static int Send(void* argument, void (*fn)(void*)) {
    FakeWindow& w = Get();
    if (w.refuse.load()) return 1;
    std::lock_guard<std::mutex> lock(w.m_mutex);
    w.m_posted.push_back({argument, fn});
    return 0;
  }
  static void Install() {
    static const vek::internal::HiddenWindowOps ops{&Ensure, &Send};
    vek::internal::SetHiddenWindowOps(&ops);
  }
  // Handles what is posted, oldest first; DispatchLiveQueue's result of each wake-up.
  std::vector<int> Drain() {
    std::vector<int> results;
    for (;;) {
      Item item;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_posted.empty()) return results;
        item = m_posted.front();
        m_posted.pop_front();
      }
      if (item.fn) {
        item.fn(item.argument);
      } else {
        results.push_back(
            vek::internal::DispatchLiveQueue(static_cast<VEKThrMessageQueue*>(item.argument)));
      }
    }
  }
  size_t PostedCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_posted.size();
  }

  std::atomic<int> ensures{0};
  std::atomic<bool> refuse{false};

 private:
  struct Item {
    void* argument = nullptr;
    void (*fn)(void*) = nullptr;
  };
  std::mutex m_mutex;
  std::deque<Item> m_posted;
};

}  // namespace mqtest
