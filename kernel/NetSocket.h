// A TCP client connection over an implementation taken from a socket
// factory; the default factory makes BSD sockets (IPv4 and IPv6).
//
// NetSocket owns its implementation from Init until Destroy (or its
// destructor), which hands it back to the factory. Host names and ports
// come from scripts: they only ever reach the resolver, the host is bounded
// by kMaxHostSize and the port must lie in 1..65535. A NetSocket is used by
// one thread at a time; when a mutex is attached the connection's calls run
// under it (Connect holds it for up to the connect timeout). Init and
// Destroy do not take it and run while no other thread uses the socket.
#ifndef AMBREL_KERNEL_NETSOCKET_H
#define AMBREL_KERNEL_NETSOCKET_H

#include "kernel/Types.h"

#include <atomic>

namespace Ambrel {

class Mutex;
class String;

// One connection. Called by one thread at a time.
class NetSocketImpl {
 public:
  virtual ~NetSocketImpl() {}
  // Closes any earlier connection, then connects to host:port within
  // timeoutMs. On return messageOut (when not null) holds the outcome text.
  virtual bool Connect(const char* host, int port, SInt32 timeoutMs, String* messageOut) = 0;
  // count 0 tests the connection: 0 while it stands, -1 once the peer has
  // closed it or it failed. Otherwise the bytes accepted (0 when a
  // non-blocking socket has no room), -1 on error.
  virtual SPInt Send(const void* bytes, UPInt count) = 0;
  // Bytes received into buffer; 0 when nothing is there, the peer has
  // closed the connection, or on error (IsConnected tells them apart).
  virtual SPInt Receive(void* buffer, UPInt capacity) = 0;
  // Applies now and to later connections.
  virtual void SetBlocking(bool blocking) = 0;
  // false before a connection, after the peer closed it or after an error.
  virtual bool IsConnected() = 0;
  virtual bool IsShuttingDown() = 0;
  // While a Connect waits, a set flag ends it (failed) within about
  // 10 ms. The flag outlives the implementation's use of it; null: none.
  virtual void SetCancelFlag(const std::atomic<bool>* flag) { (void)flag; }
  // Shuts the connection down and closes it; the object stays usable.
  virtual void Close() = 0;
};

class NetSocketFactory {
 public:
  virtual ~NetSocketFactory() {}
  // A new implementation owned by the caller until DestroySocket, or null.
  // networkStartup asks it to start the platform's network first.
  virtual NetSocketImpl* CreateSocket(bool networkStartup) = 0;
  // Takes back a socket this factory made (after Close).
  virtual void DestroySocket(NetSocketImpl* socket) = 0;
};

class NetSocket {
 public:
  static constexpr SInt32 kDefaultConnectTimeoutMs = 20000;
  // Longest host name accepted, in bytes (a DNS name has at most 253).
  static constexpr UPInt kMaxHostSize = 255;

  NetSocket() {}
  ~NetSocket() { Destroy(); }

  // The BSD socket factory; its start-up is a no-op on POSIX.
  static NetSocketFactory* GetDefaultFactory();

  // Takes an implementation from factory (null: the default). An earlier
  // one is destroyed first. false when the factory has none to give.
  bool Init(bool networkStartup, NetSocketFactory* factory = nullptr);
  // The mutex stays owned by the caller; it may be destroyed before Destroy.
  void SetMutex(Mutex* mutex) { mpMutex = mutex; }
  Mutex* GetMutex() const { return mpMutex; }
  // Bounds each Connect; a negative value leaves it to the system.
  void SetConnectTimeout(SInt32 timeoutMs) { mConnectTimeoutMs = timeoutMs; }
  SInt32 GetConnectTimeout() const { return mConnectTimeoutMs; }
  // Passed to the implementation (now and at Init): a set flag ends a
  // waiting Connect. Owned by the caller; it must outlive the socket's use.
  void SetCancelFlag(const std::atomic<bool>* flag);

  // Writes "Socket connection established on port %d\n", "Could not
  // connect to server. Error %d\n" (errno, or the negative resolver code
  // when the host did not resolve) or "Could not create socket. Error %d"
  // into messageOut when it is not null.
  bool Connect(const char* host, int port, String* messageOut = nullptr);
  SPInt Send(const void* bytes, UPInt count);
  SPInt Receive(void* buffer, UPInt capacity);
  // 1 blocking (the default), 0 non-blocking.
  void SetBlocking(int flag);
  bool IsConnected();
  bool IsShuttingDown();
  // Closes the connection and returns the implementation to its factory.
  void Destroy();

 private:
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  NetSocketImpl* mpImpl = nullptr;
  NetSocketFactory* mpFactory = nullptr;
  Mutex* mpMutex = nullptr;
  const std::atomic<bool>* mpCancel = nullptr;
  bool mBlocking = true;
  SInt32 mConnectTimeoutMs = kDefaultConnectTimeoutMs;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_NETSOCKET_H
