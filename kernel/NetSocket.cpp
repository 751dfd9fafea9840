#include "kernel/NetSocket.h"

#include "kernel/Mutex.h"
#include "kernel/String.h"
#include "kernel/TickTimer.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace Ambrel {

namespace {

void WriteMessage(String* messageOut, const char* format, int value) {
  if (!messageOut) return;
  char text[96];
  std::snprintf(text, sizeof(text), format, value);
  messageOut->AssignCString(text);
}

bool FailWith(String* messageOut, const char* format, int value) {
  WriteMessage(messageOut, format, value);
  return false;
}

const char kConnectFailedFormat[] = "Could not connect to server. Error %d\n";
const char kCreateFailedFormat[] = "Could not create socket. Error %d";
const char kConnectedFormat[] = "Socket connection established on port %d\n";

constexpr UPInt kMaxTransfer = UPInt(SSIZE_MAX);

// NetSocket - BSD implementation

class BsdNetSocket : public NetSocketImpl, public NewOverrideBase {
 public:
  ~BsdNetSocket() override { Close(); }

  bool Connect(const char* host, int port, SInt32 timeoutMs, String* messageOut) override;
  SPInt Send(const void* bytes, UPInt count) override;
  SPInt Receive(void* buffer, UPInt capacity) override;
  void SetBlocking(bool blocking) override;
  bool IsConnected() override { return mFd >= 0 && !mPeerClosed && !mFailed; }
  bool IsShuttingDown() override { return false; }
  void SetCancelFlag(const std::atomic<bool>* flag) override { mpCancel = flag; }
  void Close() override;

 private:
  void ApplyBlocking();
  bool ProbeConnection();

  int mFd = -1;
  const std::atomic<bool>* mpCancel = nullptr;
  bool mBlocking = true;
  bool mPeerClosed = false;
  bool mFailed = false;
};

// Longest single wait of a connect, so that a cancel flag is seen.
constexpr int kConnectSliceMs = 10;

// 0 once fd (non-blocking) is connected, else the errno value; ETIMEDOUT
// when deadlineMs (on the system clock) passes first, ECANCELED once
// cancel (when not null) is set. timeoutMs < 0 waits as long as the
// system does.
int ConnectWithin(int fd, const sockaddr* address, socklen_t size, SInt32 timeoutMs, UInt64 deadlineMs,
                  const std::atomic<bool>* cancel) {
  if (connect(fd, address, size) == 0) return 0;
  // An interrupted non-blocking connect goes on in the background.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_acquire)) return ECANCELED;
    int waitMs = kConnectSliceMs;
    if (timeoutMs >= 0) {
      UInt64 now = TickTimer::GetSystemTicks() / 1000u;
      if (now >= deadlineMs) return ETIMEDOUT;
      waitMs = int(Min<UInt64>(deadlineMs - now, kConnectSliceMs));
    }
    pollfd p = {fd, POLLOUT, 0};
    int n = poll(&p, 1, waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) continue;
    int error = 0;
    socklen_t errorSize = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0) return errno;
    return error;
  }
}

bool BsdNetSocket::Connect(const char* host, int port, SInt32 timeoutMs, String* messageOut) {
  Close();
  UPInt hostSize = host ? strnlen(host, NetSocket::kMaxHostSize + 1) : 0;
  if (hostSize == 0 || hostSize > NetSocket::kMaxHostSize || port < 1 || port > 65535)
    return FailWith(messageOut, kConnectFailedFormat, EINVAL);

  char service[16];
  std::snprintf(service, sizeof(service), "%d", port);
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  int rc = getaddrinfo(host, service, &hints, &addresses);
  if (rc != 0) return FailWith(messageOut, kConnectFailedFormat, rc == EAI_SYSTEM ? errno : rc);

  UInt64 deadlineMs = TickTimer::GetSystemTicks() / 1000u + UInt64(Max<SInt32>(timeoutMs, 0));
  bool created = false;
  int createError = 0;
  int connectError = ECONNREFUSED;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      createError = errno;
      continue;
    }
    created = true;
    int error = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs, deadlineMs, mpCancel);
    if (error == 0) {
      mFd = fd;
      break;
    }
    connectError = error;
    close(fd);
    if (error == ECANCELED) break;
  }
  freeaddrinfo(addresses);
  if (mFd < 0) {
    if (!created) return FailWith(messageOut, kCreateFailedFormat, createError);
    return FailWith(messageOut, kConnectFailedFormat, connectError);
  }
  ApplyBlocking();
  WriteMessage(messageOut, kConnectedFormat, port);
  return true;
}

void BsdNetSocket::ApplyBlocking() {
  if (mFd < 0) return;
  int flags = fcntl(mFd, F_GETFL, 0);
  if (flags < 0) return;
  int wanted = mBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags) fcntl(mFd, F_SETFL, wanted);
}

void BsdNetSocket::SetBlocking(bool blocking) {
  mBlocking = blocking;
  ApplyBlocking();
}

// A peer that closed the connection leaves the socket readable with no
// bytes to peek; unread data still counts as a live connection.
bool BsdNetSocket::ProbeConnection() {
  if (mFd < 0 || mFailed || mPeerClosed) return false;
  pollfd p = {mFd, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 || (p.revents & (POLLERR | POLLNVAL))) {
    mFailed = true;
    return false;
  }
  if (n == 0) return true;
  char byte;
  ssize_t r;
  do {
    r = recv(mFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  if (r > 0) return true;
  if (r == 0) {
    mPeerClosed = true;
    return false;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
  mFailed = true;
  return false;
}

SPInt BsdNetSocket::Send(const void* bytes, UPInt count) {
  if (count == 0) return ProbeConnection() ? 0 : -1;
  if (mFd < 0 || mFailed || !bytes) return -1;
  for (;;) {
    // MSG_NOSIGNAL: a closed peer gives EPIPE instead of killing the process.
    ssize_t r = send(mFd, bytes, Min(count, kMaxTransfer), MSG_NOSIGNAL);
    if (r >= 0) return SPInt(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    mFailed = true;
    return -1;
  }
}

SPInt BsdNetSocket::Receive(void* buffer, UPInt capacity) {
  if (mFd < 0 || !buffer || capacity == 0) return 0;
  for (;;) {
    ssize_t r = recv(mFd, buffer, Min(capacity, kMaxTransfer), 0);
    if (r > 0) return SPInt(r);
    if (r == 0) {
      mPeerClosed = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) mFailed = true;
    return 0;
  }
}

void BsdNetSocket::Close() {
  if (mFd >= 0) {
    shutdown(mFd, SHUT_RDWR);
    close(mFd);
    mFd = -1;
  }
  mPeerClosed = false;
  mFailed = false;
}

class BsdSocketFactory : public NetSocketFactory {
 public:
  NetSocketImpl* CreateSocket(bool) override { return new BsdNetSocket(); }
  void DestroySocket(NetSocketImpl* socket) override { delete static_cast<BsdNetSocket*>(socket); }
};

BsdSocketFactory sDefaultFactory;

// Holds the attached mutex, when there is one, for the length of a call.
class OptionalLock {
 public:
  explicit OptionalLock(Mutex* mutex) : mpMutex(mutex) {
    if (mpMutex) mpMutex->Lock();
  }
  ~OptionalLock() {
    if (mpMutex) mpMutex->Unlock();
  }

 private:
  Mutex* mpMutex;
};

}  // namespace

// NetSocket

NetSocketFactory* NetSocket::GetDefaultFactory() { return &sDefaultFactory; }

bool NetSocket::Init(bool networkStartup, NetSocketFactory* factory) {
  Destroy();
  NetSocketFactory* source = factory ? factory : GetDefaultFactory();
  NetSocketImpl* impl = source->CreateSocket(networkStartup);
  if (!impl) return false;
  impl->SetBlocking(mBlocking);
  impl->SetCancelFlag(mpCancel);
  mpImpl = impl;
  mpFactory = source;
  return true;
}

void NetSocket::SetCancelFlag(const std::atomic<bool>* flag) {
  OptionalLock lock(mpMutex);
  mpCancel = flag;
  if (mpImpl) mpImpl->SetCancelFlag(flag);
}

bool NetSocket::Connect(const char* host, int port, String* messageOut) {
  OptionalLock lock(mpMutex);
  // Without an implementation there is no socket to make.
  if (!mpImpl) return FailWith(messageOut, kCreateFailedFormat, EBADF);
  return mpImpl->Connect(host, port, mConnectTimeoutMs, messageOut);
}

SPInt NetSocket::Send(const void* bytes, UPInt count) {
  OptionalLock lock(mpMutex);
  return mpImpl ? mpImpl->Send(bytes, count) : -1;
}

SPInt NetSocket::Receive(void* buffer, UPInt capacity) {
  OptionalLock lock(mpMutex);
  return mpImpl ? mpImpl->Receive(buffer, capacity) : 0;
}

void NetSocket::SetBlocking(int flag) {
  OptionalLock lock(mpMutex);
  mBlocking = flag != 0;
  if (mpImpl) mpImpl->SetBlocking(mBlocking);
}

bool NetSocket::IsConnected() {
  OptionalLock lock(mpMutex);
  return mpImpl && mpImpl->IsConnected();
}

bool NetSocket::IsShuttingDown() {
  OptionalLock lock(mpMutex);
  return mpImpl && mpImpl->IsShuttingDown();
}

// Runs without the attached mutex: owners destroy their mutexes before the
// connection, and nobody else uses the socket by then.
void NetSocket::Destroy() {
  if (!mpImpl) return;
  mpImpl->Close();
  mpFactory->DestroySocket(mpImpl);
  mpImpl = nullptr;
  mpFactory = nullptr;
}

}  // namespace Ambrel
