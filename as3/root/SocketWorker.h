// The worker thread behind a script socket: it connects, sends what the
// script wrote and receives what arrives, so that the main thread never
// waits on the network.
//
// Only peers on the host list are ever tried; any other Connect logs and
// fails at once. The worker's SocketChannel holds the two buffers and the
// posted events (its own mutexes guard them); the main thread delivers the
// events in ProcessEvents. The stop flag is written by the main thread and
// read by the worker, also while it waits for a connection, so Close
// returns within about 10 ms of the wait it interrupts. The channel is
// remade only while no thread runs.
#ifndef AMBREL_AS3_ROOT_SOCKETWORKER_H
#define AMBREL_AS3_ROOT_SOCKETWORKER_H

#include "as3/vm/support/SocketBuffer.h"
#include "kernel/Array.h"
#include "kernel/NetSocket.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "kernel/Thread.h"

#include <atomic>

namespace Ambrel {

class MessageLog;

namespace AS3 {

class ScriptObject;

// The peers sockets may reach, from "host:port,host:port".
class SocketHostList {
 public:
  // Replaces the list. Entries are trimmed of blanks; one without a host,
  // with a port outside 1..65535 or longer than a host name may be is
  // skipped, and the answer is then false. Out of memory also gives false.
  bool Parse(const char* text);
  // Host names compare without regard to case; the port must match.
  bool Allows(const char* host, SInt32 port) const;
  UPInt GetCount() const { return mEntries.GetSize(); }

 private:
  struct Entry {
    String Host;
    SInt32 Port = 0;
  };
  ArrayLH<Entry> mEntries;
};

// Receives the events of a worker on the main thread.
class SocketEventSink {
 public:
  virtual ~SocketEventSink() {}
  // kind is a SocketEvent kind; bytesLoaded the count of a data event
  // (0 for the others).
  virtual void OnSocketEvent(ScriptObject* socketObject, SInt32 kind, SInt32 bytesLoaded) = 0;
};

class SocketWorker : public RefCounted {
 public:
  static constexpr SInt32 kDefaultConnectTimeoutMs = 20000;
  static constexpr UInt32 kStackSizeBytes = 0x20000;
  // Idle wait of the transfer loop and longest wait of a connect attempt.
  static constexpr UInt32 kPollMs = 10;

  // hosts is copied; null allows no peer. log (not held) must outlive the
  // worker; null logs nothing. socketObject is not counted.
  SocketWorker(bool networkStartup, NetSocketFactory* factory, ScriptObject* socketObject,
               const SocketHostList* hosts, MessageLog* log);
  // Close.
  ~SocketWorker() override;
  // false when the worker could not be made (out of memory).
  bool IsValid() const { return mValid; }

  // Ends a running thread, then starts one for host:port with empty
  // buffers. false (logged) for a peer off the host list, or when no
  // thread can be started; nothing is tried then.
  bool Connect(const char* host, SInt32 port);
  // Stops the thread and waits for it (at most one 10 ms slice of a
  // connect, plus the pass in progress).
  void Close();
  // The thread exists and has not finished.
  bool IsRunning() const;
  // The events posted since the last call, oldest first, to sink.
  void ProcessEvents(SocketEventSink* sink);
  // Bounds the connect phase of later connections (ms, above 0).
  void SetConnectTimeoutMs(SInt32 ms) { mConnectTimeoutMs = ms > 0 ? ms : kDefaultConnectTimeoutMs; }
  SInt32 GetConnectTimeoutMs() const { return mConnectTimeoutMs; }
  // The peer of the last Connect, listed or not (empty and 0 before).
  const String& GetHost() const { return mHost; }
  SInt32 GetPort() const { return mPort; }
  // host:port is on the worker's host list.
  bool Allows(const char* host, SInt32 port) const { return mHosts.Allows(host, port); }

  // The script side's reads and writes.
  SocketChannel* GetChannel() { return &mChannel; }
  ScriptObject* GetSocketObject() const { return mpSocketObject; }
  // Forgets the socket object (it is going away).
  void DetachSocketObject() { mpSocketObject = nullptr; }

 private:
  SocketWorker(const SocketWorker&) = delete;
  SocketWorker& operator=(const SocketWorker&) = delete;

  static int RunLoop(KernelThread* thread, void* userData);
  // One connection: connect, then transfer until it ends. Whether to try
  // again (the connection ended without a stop request).
  bool RunOnce();
  bool ConnectPhase();
  void TransferLoop();
  bool IsStopped() const { return mStop.load(std::memory_order_acquire); }
  void Post(SInt32 kind);
  // Sleeps ms in kPollMs slices; false as soon as the stop flag is set.
  bool SleepUnlessStopped(UInt32 ms);

  ScriptObject* mpSocketObject;  // not counted
  MessageLog* mpLog;
  SocketHostList mHosts;
  Ptr<KernelThread> mpThread;
  SocketChannel mChannel;
  Mutex mSocketMutex;
  NetSocket mConnection;
  String mHost;
  SInt32 mPort = 0;
  SInt32 mConnectTimeoutMs = kDefaultConnectTimeoutMs;
  NetSocketFactory* mpFactory = nullptr;  // null: the default one
  bool mNetworkStartup = true;
  // Set by Close (main thread) and by a lost connection (worker).
  std::atomic<bool> mStop{false};
  bool mValid = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_SOCKETWORKER_H
