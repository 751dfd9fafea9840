// A scripted HTTP server on the loopback address for the network file's
// tests and fuzzer: it serves at most `maxConnections` connections, one at
// a time, each with the reply its responder makes of the request (read up
// to the blank line), then closes it or, with `hold`, keeps it open
// without a word until the server is released. Bounded: loopback only, a
// time-out on every wait, requests of at most 64 KiB.
// Invariants: requests() holds one entry per connection served, in order
// (none when the server does not record); the thread ends by the
// destructor at the latest.
#ifndef KREL_HTTP_TEST_SERVER_H
#define KREL_HTTP_TEST_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Krel {

class HttpTestServer {
 public:
  struct Reply {
    std::string bytes;
    bool hold = false;
  };
  // The reply to the index-th connection's request.
  using Responder = std::function<Reply(const std::string &request, int index)>;

  explicit HttpTestServer(Responder responder, int maxConnections = 20, int timeoutMs = 10000, bool record = true)
      : mResponder(std::move(responder)), mMaxConnections(maxConnections), mTimeoutMs(timeoutMs), mRecord(record) {
    mListener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(mListener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(mListener, 8) != 0 ||
        getsockname(mListener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      ::close(mListener);
      mListener = -1;
      return;
    }
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { serve(); });
  }
  // Serves every connection with the same bytes, closing after them.
  static Responder always(const std::string &bytes) {
    return [bytes](const std::string &, int) { return Reply{bytes, false}; };
  }
  ~HttpTestServer() {
    release();
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
    if (mListener >= 0) ::close(mListener);
  }
  HttpTestServer(const HttpTestServer &) = delete;
  HttpTestServer &operator=(const HttpTestServer &) = delete;

  bool ok() const { return mListener >= 0; }
  uint16_t port() const { return mPort; }
  // "http://127.0.0.1:PORT" followed by the path.
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(mLock);
    return mRequests;
  }
  // Lets a held connection close.
  void release() { mReleased.store(true); }

 private:
  // Waits up to the time-out for the socket to become readable; false on
  // the time-out or once the server stops.
  bool waitReadable(int socket) {
    for (int waited = 0; waited < mTimeoutMs && !mStop.load(); waited += 20) {
      pollfd p = {socket, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void serve() {
    for (int index = 0; index < mMaxConnections && !mStop.load(); ++index) {
      if (!waitReadable(mListener)) return;
      const int peer = ::accept(mListener, nullptr, nullptr);
      if (peer < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && waitReadable(peer)) {
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      if (mRecord) {
        std::lock_guard<std::mutex> hold(mLock);
        mRequests.push_back(request);
      }
      const Reply reply = mResponder(request, index);
      size_t sent = 0;
      while (sent < reply.bytes.size()) {
        const ssize_t n = ::send(peer, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      for (int waited = 0; reply.hold && !mReleased.load() && !mStop.load() && waited < mTimeoutMs; waited += 10) {
        usleep(10000);
      }
      ::close(peer);
    }
  }

  Responder mResponder;
  int mMaxConnections;
  int mTimeoutMs;
  bool mRecord;
  int mListener = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mReleased{false};
  std::mutex mLock;
  std::vector<std::string> mRequests;
  std::thread mThread;
};

}  // namespace Krel

#endif
