// Named queues of reference-counted messages (VEKThrMessage.h). Any thread puts messages
// in with PutMsg; the thread that calls Wait hands them to the handlers, which a host
// overrides. A queue that reacts from the main loop is also dispatched on the thread of the
// library's hidden window, and a connected queue sends what is put into it to the queue of
// another process instead of storing it.
//
// Every member may be called from any thread. A stored message holds one reference, which
// goes to whoever takes it: the dispatch of Wait releases each message after its handler
// has run, so a message taken by Wait is never kept alive by the queue. Handlers run with
// no lock of the queue held.
//
// Destruction: the destructor may run while other threads wait on the queue or put
// messages into it. A wait ends without calling another handler, a handler that is running
// returns first (the destructor waits for it, unless the destructor runs inside that
// handler), a message put in before the destructor began is released with the queue, and
// one put in afterwards is refused. A derived queue's own part is destroyed before this
// class's destructor begins: stop other threads' waits on such a queue before destroying it
// when its handlers use that part.
//
// Results: 0 on success, -1 for a queue without state (its allocation failed) or one that
// is being destroyed, and the codes given per member.
#pragma once

#include <cstdint>

#include "VEKThrMessage.h"

// The dispatch policy: how many stored messages one pass of Wait hands to the handlers.
// Any other value dispatches nothing.
enum VEKMsgQSchedulePolicy : int {
  VEKMsgQOneAtATime = 0,    // the oldest message, to MessageHandler
  VEKMsgQNewestOnly = 1,    // the newest message; older ones are released unhandled
  VEKMsgQAllAtOnce = 2,     // every stored message, to MultipleMessagesHandler
};

// When Wait stops.
enum VEKMsgQStopPolicy : int {
  VEKMsgQKeepDispatching = 0,
  VEKMsgQStopAfterOnePass = 1,
  VEKMsgQStopOnRequest = 2,  // when a handler returns VEKMsgQStop
};

// What a handler returns.
enum VEKMsgQLoopControl : int {
  VEKMsgQContinue = 0,
  VEKMsgQStop = 1,
};

// Result codes of Connect and AcceptExternConnections.
constexpr int VEKMsgQAlreadyAccepting = 30721;  // 0x7801
constexpr int VEKMsgQNoListener = 30722;        // 0x7802

struct VEKThrMessageQueueState;

class VEK_EXPORT VEKThrMessageQueue {
 public:
  // name is copied; null makes an unnamed queue. A queue is built unconnected, with
  // policy 0 and without reaction from the main loop.
  explicit VEKThrMessageQueue(const char* name = nullptr);
  virtual ~VEKThrMessageQueue();
  VEKThrMessageQueue(const VEKThrMessageQueue&) = delete;
  VEKThrMessageQueue& operator=(const VEKThrMessageQueue&) = delete;

  // Stores the message (one reference taken) and wakes a waiter: 0; 1 when the queue
  // reacts from the main loop and the hidden window could not be asked to dispatch it (the
  // message is stored all the same). A connected queue sends the message instead and
  // returns what the send gave (VEKThrMessage::SendOnSocket). -1, with nothing stored or
  // sent, for a null message, a queue without state or being destroyed, and when the
  // queue cannot grow to hold the message.
  virtual int PutMsg(VEKThrMessage_var msg);
  // Takes the oldest stored message (null when none). Wait calls it with the queue's lock
  // held (policy 0): an override must not wait for other threads.
  virtual VEKThrMessage_var GetFirstMessage();
  // Takes the newest stored message and releases all older ones (null when none).
  virtual VEKThrMessage_var GetLastMessage();
  // Takes every stored message: a null-terminated array, oldest first, allocated with
  // malloc, that the caller frees with free after releasing each message. Null when
  // nothing is stored, or when the array cannot be allocated (the messages stay stored).
  virtual VEKThrMessage** GetMessages();
  // Joins the queue to the queue that accepts connections at host:port; from then on
  // PutMsg sends. 0; VEKMsgQAlreadyAccepting when this queue accepts connections itself;
  // -1 when the connection cannot be made. An earlier connection is closed first.
  virtual int32_t Connect(const char* host, unsigned short port);
  // Listens on port for queues of other processes. 0; VEKMsgQAlreadyAccepting when it
  // already does; VEKMsgQNoListener when the listening socket cannot be made.
  virtual int32_t AcceptExternConnections(unsigned short port);
  virtual int SetPolicy(VEKMsgQSchedulePolicy policy);
  // Waits for messages and, when dispatch is non-zero, hands them to the handlers by the
  // policy, pass after pass until the stop policy ends the loop. A pass waits (timeoutMs,
  // -1 without limit) only when nothing is stored; after a time-out, policy 0 calls
  // MessageHandler with a null message. With dispatch 0 the call only waits: it returns 0
  // when a message is stored, -1 when none came within the time-out. Otherwise 0.
  virtual int Wait(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop);
  // From now on PutMsg also asks the hidden window to dispatch the queue on the window's
  // thread (not for a connected queue). Returns -1.
  virtual int ReactFromMainLoop();
  virtual int CeaseReactingFromMainLoop();
  // The default releases the message and returns VEKMsgQStop.
  virtual VEKMsgQLoopControl MessageHandler(VEKThrMessage_var msg);
  // The default releases every message of the null-terminated list, frees the list and
  // returns VEKMsgQStop; a null list returns VEKMsgQStop.
  virtual VEKMsgQLoopControl MultipleMessagesHandler(VEKThrMessage** list);
  // 0.
  virtual int GetHandler();
  // The port of the listening socket, 0 when none.
  virtual unsigned short GetPort();

  // Wait as the hidden window runs it.
  int WaitFromThrMessageQ(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop);

  // The queue of the main thread, from "InstallVEKMainThreadMessageQueue" of
  // "VEKSysMainThreadMQ", looked up on the first call; null when it is missing (reported
  // once on the thread-debug channel).
  static VEKThrMessageQueue* GetMainThreadMessageQueue();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

 private:
  friend struct VEKThrMessageQueueInternals;

  int RunWait(int dispatch, int timeoutMs, VEKMsgQStopPolicy stop);
  VEKMsgQLoopControl DispatchPass(int policy);

  VEKThrMessageQueueState* m_state;
  char* m_name;
};

// Server mode: queues that react from the main loop announce their messages through
// "VEKCsbMessageQueueEvt" of "VEKSrvMainInfra" instead of the hidden window. Call it
// before the first ReactFromMainLoop of the process.
VEK_EXPORT void VEKSysThrMQDeclareMainLight();
