// Loopback throughput of a script socket's worker thread against a plain
// blocking socket: 1 MB goes to an echo peer and comes back, per
// iteration. The worker moves 512-byte pieces and sleeps 10 ms when a pass
// moved nothing; the blocking socket moves 64 KiB at a time.
#include "as3/root/SocketWorker.h"
#include "kernel/NetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

using namespace Ambrel;

namespace {

// A multiple of the 64 KiB chunk below, so the blocking benchmark sends exactly 1048576 / 65536 =
// 16 chunks per iteration.
constexpr UInt32 kMegabyte = 1u << 20;

// Accepts one connection on a loopback port and echoes it until it ends.
class EchoPeer {
 public:
  // Binding with port 0 lets the system pick a free port, which getsockname then reads back. The
  // thread starts last, once the socket listens; if socket, bind or listen fails, the port stays 0
  // and no thread runs.
  EchoPeer() {
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(mFd, 1) != 0) return;
    getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &size);
    mPort = ntohs(a.sin_port);
    mThread = std::thread([this] { Run(); });
  }
  // Joins before closing because Run still uses mFd. The join waits until the client's connection
  // ends, or until the poll times out if nobody connected.
  ~EchoPeer() {
    if (mThread.joinable()) mThread.join();
    if (mFd >= 0) close(mFd);
  }
  int GetPort() const { return mPort; }

 private:
  void Run() {
    // Waits at most 10 seconds for a client, so the destructor's join cannot hang when no
    // connection arrives.
    pollfd p = {mFd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return;
    const int peer = accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = recv(peer, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      // send may take only part of the piece, so the rest is sent from done onward. MSG_NOSIGNAL
      // turns a closed connection into an error return instead of a SIGPIPE.
      for (ssize_t done = 0; done < n;) {
        const ssize_t m = send(peer, buffer.data() + done, size_t(n - done), MSG_NOSIGNAL);
        if (m <= 0) break;
        done += m;
      }
    }
    close(peer);
  }

  int mFd = -1;
  int mPort = 0;
  std::thread mThread;
};

void BM_SocketWorkerEcho(benchmark::State& state) {
  EchoPeer peer;
  AS3::SocketHostList hosts;
  hosts.Parse(("127.0.0.1:" + std::to_string(peer.GetPort())).c_str());
  Ptr<AS3::SocketWorker> worker =
      Ptr<AS3::SocketWorker>::Adopt(new AS3::SocketWorker(true, nullptr, nullptr, &hosts, nullptr));
  if (!worker->Connect("127.0.0.1", peer.GetPort())) {
    state.SkipWithError("no connection");
    return;
  }
  AS3::SocketChannel* channel = worker->GetChannel();
  std::vector<UInt8> data(kMegabyte, 0x5A);
  UByteArray got;
  for (auto _ : state) {
    channel->WriteBytes(data.data(), kMegabyte);
    got.Clear();
    // Checking IsRunning ends the wait if the worker stops before the whole megabyte is back.
    while (got.GetSize() < kMegabyte && worker->IsRunning()) {
      if (!channel->ReadBytes(&got, 0) || channel->GetBytesAvailable() == 0) std::this_thread::yield();
    }
    benchmark::DoNotOptimize(got.GetSize());
  }
  // Counts both directions, so an iteration is 2 MiB.
  state.SetBytesProcessed(SInt64(state.iterations()) * kMegabyte * 2);
  worker->Close();
}
// Wall time, because the worker and the echo peer run on threads of their own.
BENCHMARK(BM_SocketWorkerEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockingSocketEcho(benchmark::State& state) {
  EchoPeer peer;
  NetSocket socket;
  if (!socket.Init(true) || !socket.Connect("127.0.0.1", peer.GetPort())) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr UInt32 kChunk = 1u << 16;
  std::vector<UInt8> data(kChunk, 0x5A);
  std::vector<UInt8> back(kChunk);
  for (auto _ : state) {
    // Each chunk is read back before the next goes out. Sending the whole megabyte first could
    // fill the buffers both ways and leave both sides blocked in send.
    for (UInt32 sent = 0; sent < kMegabyte; sent += kChunk) {
      for (UInt32 done = 0; done < kChunk;) {
        const SPInt n = socket.Send(data.data() + done, kChunk - done);
        if (n <= 0) return state.SkipWithError("send failed");
        done += UInt32(n);
      }
      for (UInt32 done = 0; done < kChunk;) {
        const SPInt n = socket.Receive(back.data() + done, kChunk - done);
        if (n <= 0) return state.SkipWithError("receive failed");
        done += UInt32(n);
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(SInt64(state.iterations()) * kMegabyte * 2);
  // Ends the connection before peer is destroyed, since its destructor joins a thread that loops
  // until recv reports the end.
  socket.Destroy();
}
BENCHMARK(BM_BlockingSocketEcho)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
