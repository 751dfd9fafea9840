// The socket worker against a loopback server run by the test: an echo
// peer, a peer that says a word and closes, and one that resets the
// connection.
#include "as3/root/SocketWorker.h"

#include "tests/as3/root/LoopbackPeer.h"
#include "tests/as3/root/ScriptRootFixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Runs the worker mostly without a VM: the tests write and read through its channel and compare
// the events it reports, in order, as words. The network side runs on a thread of the worker, but
// its events come out when ProcessEvents is called, so waiting for one means pumping until a
// deadline. A host list is parsed before the worker is made, and a Connect to a peer that is not
// on it fails at once. Teardown closes the worker, drops it and then waits for the threads. The
// last test goes through the script root, which keeps a list of the workers it created.
constexpr int kLongWaitMs = 10000;

struct Event {
  SInt32 Kind;
  SInt32 Bytes;
};

// The list needs no lock: it is filled while the test thread processes events, and the same thread
// reads it.
class RecordingSink : public SocketEventSink {
 public:
  void OnSocketEvent(ScriptObject*, SInt32 kind, SInt32 bytes) override { Events.push_back({kind, bytes}); }
  bool Saw(SInt32 kind) const {
    for (const Event& e : Events)
      if (e.Kind == kind) return true;
    return false;
  }
  // The kinds in order, with runs of data events as one "data".
  std::string Kinds() const {
    // How many data events arrive depends on timing, so runs are joined: connect, data, data,
    // close gives "connect data close". The Bytes values don't show up here.
    std::string out;
    for (const Event& e : Events) {
      const char* word = e.Kind == SocketEvent::kConnect ? "connect" : e.Kind == SocketEvent::kClose ? "close" : "data";
      // The size test has to come first. With fewer than four characters the subtraction would
      // wrap and compare would throw for a position past the end.
      if (e.Kind == SocketEvent::kData && out.size() >= 4 && out.compare(out.size() - 4, 4, "data") == 0) continue;
      if (!out.empty()) out += ' ';
      out += word;
    }
    return out;
  }
  std::vector<Event> Events;
};

// Any non-null object: the worker only hands it back.
ScriptObject* const kSocketObject = reinterpret_cast<ScriptObject*>(0x10);

class SocketWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(mServer.GetPort(), 0); }
  // A test may end without a worker, hence the check. Close stops the connection before the
  // reference goes, and the wait for the threads comes last because a worker still running would
  // use it up.
  void TearDown() override {
    if (mWorker) mWorker->Close();
    mWorker.Clear();
    EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs));
  }
  // A worker that may reach the server's port only.
  void MakeWorker(SInt32 connectTimeoutMs = SocketWorker::kDefaultConnectTimeoutMs) {
    SocketHostList hosts;
    ASSERT_TRUE(hosts.Parse(("127.0.0.1:" + std::to_string(mServer.GetPort())).c_str()));
    mWorker = Ptr<SocketWorker>::Adopt(new SocketWorker(true, nullptr, kSocketObject, &hosts, &mLog));
    ASSERT_TRUE(mWorker->IsValid());
    // Set before any Connect, so that it covers the whole connect phase.
    mWorker->SetConnectTimeoutMs(connectTimeoutMs);
  }
  // Delivers events until done() holds or the long wait passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // Events are delivered before done() is asked. The predicate runs on this thread and may do
      // part of the work itself, as the writing and reading in the megabyte test does.
      mWorker->ProcessEvents(&mSink);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  LoopbackServer mServer;
  CaptureLog mLog;
  RecordingSink mSink;
  // Declared last and so destroyed first, while the log and the sink it was given still exist.
  Ptr<SocketWorker> mWorker;
};

// Makes lost, repeated or moved blocks visible. The values repeat every 253 bytes, which fits
// neither the chunks of 1000 nor a power of two, and i >> 11 shifts the pattern by one every 2048
// bytes. Byte 1 is 31 and byte 2048 is 239, where it would be 238 without the shift.
UInt8 PatternByte(UInt32 i) { return UInt8((i * 31 + (i >> 11)) % 253); }

TEST_F(SocketWorkerTest, AMegabyteComesBackFromAnEchoPeerIntact) {
  constexpr UInt32 kMegabyte = 1u << 20;
  mServer.Serve(Echo);
  MakeWorker();
  ASSERT_TRUE(mWorker->Connect("127.0.0.1", mServer.GetPort()));
  EXPECT_TRUE(mWorker->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return mSink.Saw(SocketEvent::kConnect); }));

  SocketChannel* channel = mWorker->GetChannel();
  UByteArray got;
  UInt32 written = 0;
  SInt64 dataBytes = 0;
  // Writes run ahead of the echo, so sends meet a full socket.
  ASSERT_TRUE(PumpUntil([&] {
    // Writing pauses at 256 KiB pending so that the same predicate also gets to read. If it only
    // wrote, the echo would pile up unread and the peer would stall. The last chunk may pass the
    // mark by up to 999 bytes.
    while (written < kMegabyte && channel->GetBytesPending() < 256 * 1024) {
      UInt8 chunk[1000];
      // 1048576 is no multiple of 1000, so the last chunk has 576 bytes.
      const UInt32 n = Min<UInt32>(sizeof(chunk), kMegabyte - written);
      for (UInt32 i = 0; i < n; ++i) chunk[i] = PatternByte(written + i);
      EXPECT_TRUE(channel->WriteBytes(chunk, n));
      written += n;
    }
    // A length of 0 takes everything that is there and appends it to got, which grows over the
    // passes to the full megabyte.
    channel->ReadBytes(&got, 0);
    return got.GetSize() >= kMegabyte;
  }));
  for (const Event& e : mSink.Events)
    if (e.Kind == SocketEvent::kData) dataBytes += e.Bytes;
  ASSERT_EQ(got.GetSize(), kMegabyte);
  // ASSERT stops at the first wrong byte; EXPECT could print a million failures.
  for (UInt32 i = 0; i < kMegabyte; ++i) ASSERT_EQ(got[i], PatternByte(i)) << i;
  // Bytes read before their pass ended are not announced again.
  EXPECT_GT(dataBytes, 0);
  EXPECT_LE(dataBytes, SInt64(kMegabyte)) << "no byte is counted twice";
  EXPECT_EQ(mSink.Kinds(), "connect data");
  EXPECT_TRUE(mWorker->IsRunning());
}

TEST_F(SocketWorkerTest, PeerEndsTheConnection) {
  struct Case {
    const char* Name;
    bool Reset;
    // The reset peer sends nothing, so its sequence has no data event although bytes went the
    // other way.
    const char* Kinds;
  } cases[] = {
      {"close", false, "connect data close"},
      // A reset must neither kill the process (SIGPIPE) nor go unnoticed.
      {"reset", true, "connect close"},
  };
  for (const Case& c : cases) {
    LoopbackServer server;
    ASSERT_GT(server.GetPort(), 0);
    std::atomic<bool> sawBytes{false};
    server.Serve([&](int peer) {
      if (c.Reset) {
        // Wait for the worker's bytes, then close with unread data and no
        // linger: the peer answers with a reset.
        char b;
        pollfd p = {peer, POLLIN, 0};
        // MSG_PEEK looks at the byte without taking it, which is what keeps unread data in the
        // socket for the close.
        if (poll(&p, 1, kLongWaitMs) == 1 && recv(peer, &b, 1, MSG_PEEK) == 1) sawBytes = true;
        linger l = {1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
      } else {
        send(peer, "bye", 3, MSG_NOSIGNAL);
      }
    });
    SocketHostList hosts;
    // The target is the second entry and follows a space, so the connect also depends on the list
    // being read past its first entry.
    ASSERT_TRUE(hosts.Parse(("localhost:1, 127.0.0.1:" + std::to_string(server.GetPort())).c_str()));
    // The sink is shared by both cases, and events of the first would show up in the Kinds of the
    // second.
    mSink.Events.clear();
    mWorker = Ptr<SocketWorker>::Adopt(new SocketWorker(true, nullptr, kSocketObject, &hosts, &mLog));
    ASSERT_TRUE(mWorker->Connect("127.0.0.1", server.GetPort())) << c.Name;
    if (c.Reset) {
      // Written straight after Connect, without waiting for the connect event: the channel takes
      // bytes early and they go out once the connection stands.
      ASSERT_TRUE(mWorker->GetChannel()->WriteBytes("ping", 4));
    }
    // The script keeps writing; a send into the reset connection must fail
    // quietly.
    EXPECT_TRUE(PumpUntil([&] {
      // The result is ignored on purpose, since the connection may break between any two of these
      // writes.
      if (c.Reset) mWorker->GetChannel()->WriteBytes("more", 4);
      return mSink.Saw(SocketEvent::kClose);
    })) << c.Name;
    EXPECT_EQ(mSink.Kinds(), c.Kinds) << c.Name;
    // The worker can still be running when its close event is delivered, so the end of the thread
    // is awaited separately.
    EXPECT_TRUE(PumpUntil([&] { return !mWorker->IsRunning(); })) << c.Name;
    if (c.Reset) {
      EXPECT_TRUE(sawBytes) << c.Name;
    } else {
      UByteArray got;
      // Bytes received before the peer left stay in the channel after the worker has stopped.
      ASSERT_TRUE(mWorker->GetChannel()->ReadBytes(&got, 0));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetDataPtr()), got.GetSize()), "bye");
    }
    mWorker->Close();
  }
}

TEST_F(SocketWorkerTest, UnlistedPeersAreNeverTried) {
  MakeWorker();
  struct Case {
    const char* Host;
    SInt32 Port;
  } cases[] = {
      {"127.0.0.1", mServer.GetPort() + 1 > 65535 ? 1 : mServer.GetPort() + 1},
      {"localhost", mServer.GetPort()},
      {"127.0.0.2", mServer.GetPort()},
      {"", mServer.GetPort()},
      {nullptr, mServer.GetPort()},
  };
  for (const Case& c : cases) {
    mLog.Lines.clear();
    EXPECT_FALSE(mWorker->Connect(c.Host, c.Port)) << (c.Host ? c.Host : "(null)");
    EXPECT_FALSE(mWorker->IsRunning());
    // Each refusal logs exactly one line, which is why the log is cleared at the top of every
    // round.
    ASSERT_EQ(mLog.Lines.size(), 1u);
    EXPECT_NE(mLog.Lines[0].second.find("not listed in --SocketHosts"), std::string::npos) << mLog.Lines[0].second;
  }
  EXPECT_EQ(mServer.Accept(100), -1) << "no connection reached the listed port either";
  // A worker made without a list reaches nothing.
  Ptr<SocketWorker> bare = Ptr<SocketWorker>::Adopt(new SocketWorker(true, nullptr, kSocketObject, nullptr, &mLog));
  EXPECT_FALSE(bare->Connect("127.0.0.1", mServer.GetPort()));
  EXPECT_EQ(mServer.Accept(100), -1);
}

TEST(SocketHostList, ParsesEntriesAndSkipsBadOnes) {
  // Ok turns false as soon as one entry is bad, but the good ones are kept: "a:80,bad,b:81" fails
  // with a count of 2. Empty text and a trailing comma are no errors. The last colon separates the
  // port, so "::1:81" is host ::1 with port 81, and ports run from 1 to 65535.
  struct Case {
    const char* Text;
    bool Ok;
    UPInt Count;
  } cases[] = {
      {"", true, 0},
      {"a:1", true, 1},
      {" a:1 , b.example:65535,", true, 2},
      {"[::1]:80,::1:81", true, 2},
      {"a", false, 0},
      {"a:", false, 0},
      {":80", false, 0},
      {"a:0,b:65536,c:8x,d:123456", false, 0},
      {"a:80,bad,b:81", false, 2},
  };
  for (const Case& c : cases) {
    SocketHostList list;
    EXPECT_EQ(list.Parse(c.Text), c.Ok) << c.Text;
    EXPECT_EQ(list.GetCount(), c.Count) << c.Text;
  }
  SocketHostList list;
  // Host names match without regard to case, and the brackets of an IPv6 entry are not part of the
  // host.
  ASSERT_TRUE(list.Parse("Game.Example:843,[::1]:81"));
  EXPECT_TRUE(list.Allows("game.example", 843));
  EXPECT_FALSE(list.Allows("game.example", 844));
  // The whole name has to match; a listed name at the start of a longer one is not enough.
  EXPECT_FALSE(list.Allows("game.example.evil", 843));
  EXPECT_TRUE(list.Allows("::1", 81));
  EXPECT_FALSE(list.Allows(nullptr, 81));
}

// A port nobody listens on: every attempt is refused at once.
int ClosedPort() {
  // The port number is read before the server is destroyed at the return, which closes the
  // listener.
  LoopbackServer server;
  return server.GetPort();
}

TEST_F(SocketWorkerTest, ConnectPhaseEndsAtItsTimeOutWithoutEvents) {
  const int port = ClosedPort();
  SocketHostList hosts;
  ASSERT_TRUE(hosts.Parse(("127.0.0.1:" + std::to_string(port)).c_str()));
  mWorker = Ptr<SocketWorker>::Adopt(new SocketWorker(true, nullptr, kSocketObject, &hosts, &mLog));
  mWorker->SetConnectTimeoutMs(300);
  ASSERT_TRUE(mWorker->Connect("127.0.0.1", port));
  EXPECT_TRUE(mWorker->IsRunning()) << "running while it tries";
  EXPECT_TRUE(PumpUntil([&] { return !mWorker->IsRunning(); }));
  // One more pass after the worker stopped, to collect an event that was queued at the very end.
  // The empty result means that a time-out is silent.
  mWorker->ProcessEvents(&mSink);
  EXPECT_EQ(mSink.Kinds(), "");
}

TEST_F(SocketWorkerTest, CloseStopsAConnectPhaseAndReconnectStartsEmpty) {
  const int port = ClosedPort();
  SocketHostList hosts;
  const std::string list = "127.0.0.1:" + std::to_string(port) + ",127.0.0.1:" + std::to_string(mServer.GetPort());
  ASSERT_TRUE(hosts.Parse(list.c_str()));
  mWorker = Ptr<SocketWorker>::Adopt(new SocketWorker(true, nullptr, kSocketObject, &hosts, &mLog));
  ASSERT_TRUE(mWorker->Connect("127.0.0.1", port));
  // Queued for a connection that never comes. If the next Connect kept it, the echo would start
  // with "stale" and the comparison with "new" would fail.
  ASSERT_TRUE(mWorker->GetChannel()->WriteBytes("stale", 5));
  // The default time-out is 20 s; Close must not wait for it.
  const auto start = std::chrono::steady_clock::now();
  mWorker->Close();
  // Five seconds is far below the time-out, so passing shows that Close interrupted the attempts.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(mWorker->IsRunning());

  mServer.Serve(Echo);
  ASSERT_TRUE(mWorker->Connect("127.0.0.1", mServer.GetPort()));
  ASSERT_TRUE(mWorker->GetChannel()->WriteBytes("new", 3));
  UByteArray got;
  EXPECT_TRUE(PumpUntil([&] {
    mWorker->GetChannel()->ReadBytes(&got, 0);
    return got.GetSize() >= 3;
  }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetDataPtr()), got.GetSize()), "new");
  // A data event may not come: the bytes can be read before their pass ends.
  EXPECT_EQ(mSink.Kinds().compare(0, 7, "connect"), 0) << mSink.Kinds();
}

// The root keeps its workers until only its list holds them, and they
// reach only the support's hosts.
TEST_F(ScriptRootFixture, SocketWorkersLiveWhileTheirSocketHoldsThem) {
  RecordingSink sink;
  // Set before the worker connects, so that its connect event finds a receiver.
  mpRoot->SetSocketEventSink(&sink);
  LoopbackServer server;
  ASSERT_GT(server.GetPort(), 0);
  server.Serve(Echo);
  mSupport->SetSocketHosts(("127.0.0.1:" + std::to_string(server.GetPort())).c_str());
  Ptr<SocketWorker> worker = Ptr<SocketWorker>::Adopt(mpRoot->CreateSocketWorker(true, nullptr, kSocketObject));
  ASSERT_TRUE(worker);
  EXPECT_EQ(mpRoot->GetSocketWorkerCount(), 1u);
  // Refused although the root made the worker: the hosts given to the support apply here too, and
  // the next port is not among them.
  EXPECT_FALSE(worker->Connect("127.0.0.1", server.GetPort() == 65535 ? 1 : server.GetPort() + 1));
  ASSERT_TRUE(worker->Connect("127.0.0.1", server.GetPort()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
  while (!sink.Saw(SocketEvent::kConnect) && std::chrono::steady_clock::now() < deadline) {
    mpRoot->ExecuteActions();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sink.Kinds(), "connect");
  // With the test still holding its reference, a pass must leave the worker in the list.
  mpRoot->ProcessSocketEvents();
  EXPECT_EQ(mpRoot->GetSocketWorkerCount(), 1u);
  worker.Clear();
  // Dropping the reference does not remove the entry by itself; the count falls in this pass over
  // the workers.
  mpRoot->ProcessSocketEvents();
  EXPECT_EQ(mpRoot->GetSocketWorkerCount(), 0u) << "the last reference went and the thread stopped";
  // The sink is a local of this test and the root outlives it, so the root must not keep the
  // pointer.
  mpRoot->SetSocketEventSink(nullptr);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
