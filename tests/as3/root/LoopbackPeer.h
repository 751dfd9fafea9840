// Loopback peers for the socket tests, run with plain BSD calls: a
// listening socket on an ephemeral port that serves its first accepted
// peer in a thread of its own (joined when the server goes), and an echo
// body.
#ifndef AMBREL_TESTS_AS3_ROOT_LOOPBACKPEER_H
#define AMBREL_TESTS_AS3_ROOT_LOOPBACKPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace Ambrel {
namespace AS3 {
namespace Test {

// The longest a peer waits for a connection or for bytes.
constexpr int kPeerWaitMs = 10000;

class LoopbackServer {
 public:
  LoopbackServer() {
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(mFd, 4) != 0) return;
    getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &size);
    mPort = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    if (mThread.joinable()) mThread.join();
    if (mFd >= 0) close(mFd);
  }
  int GetPort() const { return mPort; }
  // The peer of the next connection within waitMs, or -1.
  int Accept(int waitMs) {
    pollfd p = {mFd, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1) return -1;
    return accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
  }
  void Serve(std::function<void(int)> body) {
    mThread = std::thread([this, body] {
      const int peer = Accept(kPeerWaitMs);
      if (peer < 0) return;
      body(peer);
      close(peer);
    });
  }

 private:
  int mFd = -1;
  int mPort = 0;
  std::thread mThread;
};

// Echoes until the other end closes (or nothing comes for the long wait).
inline void Echo(int peer) {
  char buffer[4096];
  for (;;) {
    pollfd p = {peer, POLLIN, 0};
    if (poll(&p, 1, kPeerWaitMs) != 1) return;
    const ssize_t n = recv(peer, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t m = send(peer, buffer + done, size_t(n - done), MSG_NOSIGNAL);
      if (m <= 0) return;
      done += m;
    }
  }
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_ROOT_LOOPBACKPEER_H
