// NetSocket over loopback only: the test listens on an ephemeral port with
// plain BSD calls and talks to the kernel socket from the other end.
#include "kernel/NetSocket.h"

#include "kernel/Mutex.h"
#include "kernel/String.h"
#include "kernel/Thread.h"
#include "kernel/TickTimer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ambrel;

constexpr int kLongWaitMs = 10000;

// The test main counts heap blocks after the last test, and a finished
// thread may still be dropping its own reference: tests that start threads
// wait for all of them at their end.
struct FinishThreadsAtEnd {
  ~FinishThreadsAtEnd() { EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs)); }
};

// Builds the expected message texts, each with one number in it. Text beyond 95 characters would
// be cut.
std::string Format(const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// A listening loopback socket on an ephemeral port.
class Listener {
 public:
  // On failure mFd ends as -1 and IsOpen answers false, so the test decides whether to skip or
  // fail.
  explicit Listener(int family) : mFamily(family) {
    mFd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFd < 0) return;
    sockaddr_storage address;
    socklen_t size = Bind(&address);
    // The queue of 4 is kept short; the cancel test below relies on filling it with at most 16
    // connections that nobody accepts.
    if (bind(mFd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(mFd, 4) != 0) {
      Close();
      return;
    }
    size = sizeof(address);
    // The address was bound with port 0, which lets the system choose a free one. The chosen port
    // has to be read back, and it comes in network byte order.
    getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &size);
    mPort = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~Listener() { Close(); }

  bool IsOpen() const { return mFd >= 0; }
  int GetPort() const { return mPort; }
  const char* GetHost() const { return mFamily == AF_INET ? "127.0.0.1" : "::1"; }
  // Can be called repeatedly: mFd becomes -1, so the destructor does not close the descriptor a
  // second time.
  void Close() {
    if (mFd >= 0) close(mFd);
    mFd = -1;
  }
  // The accepted peer's descriptor, or -1 when none came in time.
  int Accept() {
    // Polling first bounds the wait, since accept4 alone would block for as long as nobody
    // connects.
    pollfd p = {mFd, POLLIN, 0};
    if (poll(&p, 1, kLongWaitMs) != 1) return -1;
    return accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  // Only fills in the loopback address and answers its length for the family; the constructor
  // makes the bind call. Clearing the memory is what leaves the port at 0.
  socklen_t Bind(sockaddr_storage* address) {
    std::memset(address, 0, sizeof(*address));
    if (mFamily == AF_INET) {
      sockaddr_in* a = reinterpret_cast<sockaddr_in*>(address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return sizeof(*a);
    }
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    return sizeof(*a);
  }

  int mFamily;
  int mFd = -1;
  int mPort = 0;
};

// Reads exactly size bytes from a peer descriptor within the long wait.
std::string ReadPeer(int fd, size_t size) {
  std::string text;
  // A time-out, an error or a closed peer ends the loop early. The caller then gets a short text,
  // and its comparison fails instead of the test hanging.
  while (text.size() < size) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, kLongWaitMs) != 1) break;
    char chunk[256];
    // Never asks for more than is still missing, so later bytes stay in the connection for the
    // next read.
    ssize_t n = recv(fd, chunk, std::min(sizeof(chunk), size - text.size()), 0);
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  return text;
}

// Receives until size bytes came in (non-blocking sockets answer 0 while
// nothing is there).
std::string ReceiveAll(NetSocket* socket, size_t size) {
  std::string text;
  UInt64 start = TickTimer::GetSystemTicks();
  // The limit is in microseconds and is checked between calls to Receive. The result can be longer
  // than size, because each call takes up to a full chunk.
  while (text.size() < size && TickTimer::GetSystemTicks() - start < UInt64(kLongWaitMs) * 1000u) {
    char chunk[256];
    SPInt n = socket->Receive(chunk, sizeof(chunk));
    if (n > 0) text.append(chunk, size_t(n));
    else SleepMs(1);
  }
  return text;
}

// The parameter is the address family, so each test of this class runs once for IPv4 and once for
// IPv6.
class NetSocketLoopback : public ::testing::TestWithParam<int> {};

TEST_P(NetSocketLoopback, ExchangesBytesBothWays) {
  Listener listener(GetParam());
  // A machine without IPv6 loopback is no failure of the socket class.
  if (!listener.IsOpen()) GTEST_SKIP() << "no loopback for this address family";
  NetSocket socket;
  // A null factory makes the socket use its built-in implementation.
  ASSERT_TRUE(socket.Init(true, nullptr));
  String message;
  ASSERT_TRUE(socket.Connect(listener.GetHost(), listener.GetPort(), &message));
  EXPECT_EQ(std::string(message.ToCStr()), Format("Socket connection established on port %d\n", listener.GetPort()));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_FALSE(socket.IsShuttingDown());
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  EXPECT_EQ(socket.Send("hello", 5), 5);
  EXPECT_EQ(ReadPeer(peer, 5), "hello");
  ASSERT_EQ(send(peer, "world!", 6, 0), 6);
  // Blocking mode (the default): Receive waits for the bytes.
  EXPECT_EQ(ReceiveAll(&socket, 6), "world!");
  // Sending zero bytes serves as a probe: 0 while connected, -1 once the connection is gone.
  EXPECT_EQ(socket.Send(nullptr, 0), 0) << "the connection still stands";
  close(peer);
  socket.Destroy();
  EXPECT_FALSE(socket.IsConnected());
  // After Destroy there is no implementation left to send with, so Send fails.
  EXPECT_EQ(socket.Send("x", 1), -1);
}

INSTANTIATE_TEST_SUITE_P(Families, NetSocketLoopback, ::testing::Values(AF_INET, AF_INET6));

struct DelayedSend {
  int Fd;
};

// The delay lets the receiver start waiting on an empty connection. Exit code 1 means all four
// bytes were sent.
int SendAfterDelayBody(KernelThread*, void* data) {
  SleepMs(50);
  return send(static_cast<DelayedSend*>(data)->Fd, "late", 4, 0) == 4 ? 1 : 0;
}

TEST(NetSocket, BlockingReceiveWaitsForData) {
  FinishThreadsAtEnd finish;
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.IsOpen());
  NetSocket socket;
  ASSERT_TRUE(socket.Init(false));
  ASSERT_TRUE(socket.Connect(listener.GetHost(), listener.GetPort()));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  DelayedSend delayed = {peer};
  Ptr<KernelThread> sender = Ptr<KernelThread>::Adopt(new KernelThread(SendAfterDelayBody, &delayed, 0));
  ASSERT_TRUE(sender && sender->Start());
  // A socket left non-blocking after the connect would answer 0 here.
  char buffer[8];
  // Receive answers as soon as some bytes are there; it does not wait to fill all 8.
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(buffer, 4), "late");
  // The sender uses both peer and delayed, so it must have finished before the descriptor is
  // closed and the test returns.
  EXPECT_TRUE(SyncObject::WaitFor(sender.Get(), kLongWaitMs));
  close(peer);
}

TEST(NetSocket, NonBlockingReceiveAnswersZeroWhenIdle) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.IsOpen());
  NetSocket socket;
  ASSERT_TRUE(socket.Init(false));
  // Chosen before the connection and kept by it.
  socket.SetBlocking(0);
  ASSERT_TRUE(socket.Connect(listener.GetHost(), listener.GetPort()));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  char buffer[16];
  // Receive answers 0 both for an idle connection and for a closed one. IsConnected is what tells
  // them apart.
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 0);
  EXPECT_TRUE(socket.IsConnected()) << "nothing to read is not a closed peer";
  ASSERT_EQ(send(peer, "data", 4, 0), 4);
  EXPECT_EQ(ReceiveAll(&socket, 4), "data");
  EXPECT_EQ(socket.Receive(buffer, 0), 0);
  close(peer);
}

TEST(NetSocket, ClosedPeerIsReportedWithoutSignal) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.IsOpen());
  NetSocket socket;
  ASSERT_TRUE(socket.Init(false));
  socket.SetBlocking(0);
  ASSERT_TRUE(socket.Connect(listener.GetHost(), listener.GetPort()));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  close(peer);
  // The close travels asynchronously; the probe must see it in time.
  SPInt probe = 0;
  UInt64 start = TickTimer::GetSystemTicks();
  // Repeats the zero-byte probe until it answers -1 or the long wait has passed.
  while ((probe = socket.Send(nullptr, 0)) >= 0 && TickTimer::GetSystemTicks() - start < UInt64(kLongWaitMs) * 1000u)
    SleepMs(1);
  EXPECT_EQ(probe, -1);
  EXPECT_FALSE(socket.IsConnected());
  char buffer[4];
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 0);
  // Writing into the closed connection fails instead of raising SIGPIPE.
  SPInt sent = 0;
  // TCP can accept a write before the peer's reset has come back, so the first sends may succeed.
  // The loop goes on until one fails.
  for (int i = 0; i < 100 && sent >= 0; ++i) sent = socket.Send("abc", 3);
  EXPECT_EQ(sent, -1);
}

TEST(NetSocket, ConnectToClosedPortFails) {
  int port;
  {
    // The listener closes at the end of this block, so its port is known to have been valid but
    // nobody listens there any more. That is why the system answers ECONNREFUSED.
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.IsOpen());
    port = listener.GetPort();
  }
  NetSocket socket;
  ASSERT_TRUE(socket.Init(false));
  String message;
  EXPECT_FALSE(socket.Connect("127.0.0.1", port, &message));
  EXPECT_EQ(std::string(message.ToCStr()), Format("Could not connect to server. Error %d\n", ECONNREFUSED));
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(socket.Send(nullptr, 0), -1);
}

TEST(NetSocket, RejectsBadHostsAndPorts) {
  // One character over the limit.
  std::string longHost(NetSocket::kMaxHostSize + 1, 'a');
  std::string invalidArgument = Format("Could not connect to server. Error %d\n", EINVAL);
  // InvalidArgument marks cases that must report exactly EINVAL. For the others the error number
  // depends on the resolver, so only the start of the message is compared.
  struct Case {
    const char* Host;
    int Port;
    bool InvalidArgument;
  } cases[] = {
      {nullptr, 80, true},
      {"", 80, true},
      {longHost.c_str(), 80, true},
      {"127.0.0.1", 0, true},
      {"127.0.0.1", -1, true},
      {"127.0.0.1", 65536, true},
      // Reserved never to resolve; may still ask the resolver.
      {"vyx-unit-test.invalid", 80, false},
      {"127.0.0.1; echo no", 80, false},
  };
  NetSocket socket;
  ASSERT_TRUE(socket.Init(false));
  // Keeps the cases that may reach the resolver from using the default time-out.
  socket.SetConnectTimeout(2000);
  for (const Case& c : cases) {
    String message;
    EXPECT_FALSE(socket.Connect(c.Host, c.Port, &message)) << (c.Host ? c.Host : "(null)");
    std::string text = message.ToCStr();
    if (c.InvalidArgument) EXPECT_EQ(text, invalidArgument);
    else EXPECT_EQ(text.rfind("Could not connect to server. Error ", 0), 0u) << text;
  }
  EXPECT_FALSE(socket.IsConnected());
}

// Init is not called here, so there is no implementation behind the socket. Each call must still
// answer its failure value, and Destroy must accept having nothing to give back.
TEST(NetSocket, WithoutImplementationNothingWorks) {
  NetSocket socket;
  String message;
  EXPECT_FALSE(socket.Connect("127.0.0.1", 80, &message));
  // Unlike the other connection messages, this one ends without a line feed.
  EXPECT_EQ(std::string(message.ToCStr()), Format("Could not create socket. Error %d", EBADF));
  EXPECT_EQ(socket.Send("x", 1), -1);
  char buffer[4];
  EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 0);
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_FALSE(socket.IsShuttingDown());
  socket.Destroy();
}

// Factory path

class RecordingSocket : public NetSocketImpl {
 public:
  // Keeps the arguments and succeeds without any network, so the host name in the test need not
  // exist.
  bool Connect(const char*, int port, SInt32 timeoutMs, String*) override {
    LastPort = port;
    LastTimeoutMs = timeoutMs;
    return true;
  }
  SPInt Send(const void*, UPInt count) override {
    // Records whether the calling NetSocket held its mutex around this call. Without a mutex to
    // ask, the answer is false.
    LockedDuringSend = pMutex && pMutex->IsLockedByCurrentThread();
    return SPInt(count);
  }
  SPInt Receive(void*, UPInt) override { return 0; }
  void SetBlocking(bool blocking) override { Blocking = blocking; }
  bool IsConnected() override { return true; }
  bool IsShuttingDown() override { return true; }
  // Counted rather than flagged, so that a second close would show.
  void Close() override { ++Closes; }

  Mutex* pMutex = nullptr;
  bool LockedDuringSend = false;
  bool Blocking = true;
  int LastPort = 0;
  SInt32 LastTimeoutMs = 0;
  int Closes = 0;
};

class RecordingFactory : public NetSocketFactory {
 public:
  // Hands out the address of a member, so the socket stays owned by the factory. DestroySocket
  // therefore only counts and must not delete it.
  NetSocketImpl* CreateSocket(bool networkStartup) override {
    Startup = networkStartup;
    ++Created;
    return Refuse ? nullptr : &Socket;
  }
  void DestroySocket(NetSocketImpl* socket) override {
    EXPECT_EQ(socket, &Socket);
    ++Destroyed;
  }

  RecordingSocket Socket;
  bool Refuse = false;
  bool Startup = false;
  int Created = 0;
  int Destroyed = 0;
};

TEST(NetSocket, TakesImplementationFromFactoryAndGivesItBack) {
  RecordingFactory factory;
  Mutex mutex;
  // The factory, and the mutex it points to, are declared before the NetSocket. They outlive it,
  // which matters because its destructor calls back into the factory.
  factory.Socket.pMutex = &mutex;
  {
    NetSocket socket;
    // There is no implementation yet, so the mode has to be remembered and passed on by Init.
    socket.SetBlocking(0);
    ASSERT_TRUE(socket.Init(true, &factory));
    EXPECT_TRUE(factory.Startup);
    EXPECT_FALSE(factory.Socket.Blocking) << "the mode chosen before Init reaches the implementation";
    EXPECT_EQ(socket.GetConnectTimeout(), NetSocket::kDefaultConnectTimeoutMs);
    socket.SetMutex(&mutex);
    EXPECT_TRUE(socket.Connect("example", 1234));
    EXPECT_EQ(factory.Socket.LastPort, 1234);
    EXPECT_EQ(factory.Socket.LastTimeoutMs, NetSocket::kDefaultConnectTimeoutMs);
    EXPECT_EQ(socket.Send("abc", 3), 3);
    EXPECT_TRUE(factory.Socket.LockedDuringSend);
    EXPECT_TRUE(socket.IsShuttingDown());
    EXPECT_EQ(factory.Destroyed, 0);
  }
  // Leaving the block destroyed the socket, which must close the implementation once and hand it
  // back once.
  EXPECT_EQ(factory.Socket.Closes, 1);
  EXPECT_EQ(factory.Destroyed, 1);

  // The factory now answers null: Init must fail and leave the socket unusable. The false passed
  // for startup replaces the true recorded earlier.
  factory.Refuse = true;
  NetSocket refused;
  EXPECT_FALSE(refused.Init(false, &factory));
  EXPECT_FALSE(factory.Startup);
  EXPECT_EQ(refused.Send("x", 1), -1);
}

// The flag is atomic because this thread sets it while the test thread is inside Connect.
struct CancelLater {
  std::atomic<bool>* Flag;
};

int SetFlagAfterDelayBody(KernelThread*, void* data) {
  SleepMs(50);
  static_cast<CancelLater*>(data)->Flag->store(true);
  return 1;
}

// A connect that the peer never answers (its accept queue is full, so the
// handshake is dropped) ends when the cancel flag is set, long before the
// time-out.
TEST(NetSocket, CancelFlagEndsAWaitingConnect) {
  FinishThreadsAtEnd finish;
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.IsOpen());
  // Keeps the filler sockets alive, since their unaccepted connections are what occupies the
  // queue.
  std::vector<std::unique_ptr<NetSocket>> fillers;
  // Fill the accept queue; a connect that still succeeds at once means the
  // system answers anyway.
  bool hangs = false;
  for (int i = 0; i < 16 && !hangs; ++i) {
    fillers.emplace_back(new NetSocket);
    NetSocket& filler = *fillers.back();
    ASSERT_TRUE(filler.Init(false));
    filler.SetConnectTimeout(200);
    // The first connect that fails within its 200 ms is taken as the sign that the queue is full.
    hangs = !filler.Connect(listener.GetHost(), listener.GetPort());
  }
  if (!hangs) GTEST_SKIP() << "the system accepts every handshake";
  std::atomic<bool> cancel{false};
  NetSocket socket;
  // Only the address is passed, so cancel is declared before the socket and outlives it.
  socket.SetCancelFlag(&cancel);
  ASSERT_TRUE(socket.Init(false));
  socket.SetConnectTimeout(kLongWaitMs);
  CancelLater later = {&cancel};
  Ptr<KernelThread> setter = Ptr<KernelThread>::Adopt(new KernelThread(SetFlagAfterDelayBody, &later, 0));
  ASSERT_TRUE(setter && setter->Start());
  const UInt64 start = TickTimer::GetSystemTicks();
  String message;
  EXPECT_FALSE(socket.Connect(listener.GetHost(), listener.GetPort(), &message));
  // The flag is set after about 50 ms and the time-out is 10 seconds. The limit of 5 seconds lies
  // between them, so a slow machine passes but a connect that ignores the flag does not.
  EXPECT_LT(TickTimer::GetSystemTicks() - start, UInt64(kLongWaitMs / 2) * 1000u) << "the time-out was not waited for";
  EXPECT_EQ(std::string(message.ToCStr()), Format("Could not connect to server. Error %d\n", ECANCELED));
  // The thread uses later and cancel, both on this stack, so it must finish before the test
  // returns.
  EXPECT_TRUE(SyncObject::WaitFor(setter.Get(), kLongWaitMs));
}

}  // namespace
