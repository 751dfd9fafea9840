// The engine's sockets over loopback: argument checks, the listener's
// address, options and taken ports, non-blocking accept, receive-exactly
// with would-block, peer close and partial counts, send-all until the
// socket would block, and a send to a closed peer without SIGPIPE.
#include "audio/src/krel_net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Krel {
namespace {

// Reads back the address the kernel gave the socket, so a test that listens on port 0 can learn
// its ephemeral port. The port and sin_addr are in network byte order, hence the ntohs, ntohl and
// htonl at the callers.
sockaddr_in boundAddress(int socket) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
  return address;
}

// A blocking client connected to 127.0.0.1 at the port, or -1.
int connectTo(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel finishes the handshake from the listen backlog, so this blocking connect returns
  // although the same thread has yet to call Net::accept.
  if (connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

bool nonBlocking(int socket) { return (fcntl(socket, F_GETFL, 0) & O_NONBLOCK) != 0; }

// A listener on an ephemeral loopback port with one accepted connection.
struct Connection {
  // The order matters: the port is known only after listen, and the connection must be queued
  // before the non-blocking accept, which would otherwise report would-block. GoogleTest's ASSERT
  // macros cannot be used in a constructor, so a failure here is recorded and the test body still
  // runs.
  Connection() {
    EXPECT_EQ(Net::listen(Net::kLoopbackAddress, 0, &listener), KREL_OK);
    peer = connectTo(ntohs(boundAddress(listener).sin_port));
    EXPECT_GE(peer, 0);
    EXPECT_EQ(Net::accept(listener, &server), KREL_OK);
  }
  ~Connection() {
    Net::close(server);
    Net::close(listener);
    // A test that closes the peer itself sets it to -1, so the descriptor is not closed twice.
    if (peer >= 0) ::close(peer);
  }
  int listener = -1;
  int server = -1;
  int peer = -1;
};

TEST(KrelNet, ArgumentsAreCheckedBeforeAnySocketCall) {
  uint8_t byte = 0;
  uint32_t count = 7;
  int socket = 5;
  // The calls run while the array is built. Descriptor 3 is just a number that no test opened, so
  // those rows rely on the argument being refused before the descriptor is used.
  struct Case {
    const char *call;
    KREL_RESULT got;
    KREL_RESULT want;
  } cases[] = {
      {"listen null out", Net::listen(static_cast<uint16_t>(0), nullptr), KREL_ERR_INVALID_PARAM},
      {"accept no socket", Net::accept(Net::kNoSocket, &socket), KREL_ERR_NET_SOCKET},
      {"accept null out", Net::accept(3, nullptr), KREL_ERR_INVALID_PARAM},
      {"read no socket", Net::read(Net::kNoSocket, &byte, 1, &count), KREL_ERR_NET_SOCKET},
      {"read null buffer", Net::read(3, nullptr, 1, &count), KREL_ERR_INVALID_PARAM},
      {"read zero length", Net::read(3, &byte, 0, &count), KREL_ERR_INVALID_PARAM},
      {"read null count", Net::read(3, &byte, 1, nullptr), KREL_ERR_INVALID_PARAM},
      {"write no socket", Net::write(Net::kNoSocket, &byte, 1, &count), KREL_ERR_NET_SOCKET},
      {"write null data", Net::write(3, nullptr, 1, &count), KREL_ERR_INVALID_PARAM},
      {"write zero length", Net::write(3, &byte, 0, &count), KREL_ERR_INVALID_PARAM},
      {"close no socket", Net::close(Net::kNoSocket), KREL_OK},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.call;
}

TEST(KrelNet, ListenerBindsTheAddressAskedAndRefusesATakenPort) {
  int loopback = -1;
  ASSERT_EQ(Net::listen(Net::kLoopbackAddress, 0, &loopback), KREL_OK);
  const sockaddr_in bound = boundAddress(loopback);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), Net::kLoopbackAddress);
  EXPECT_NE(ntohs(bound.sin_port), 0);
  EXPECT_TRUE(nonBlocking(loopback));
  int reuse = 0;
  socklen_t length = sizeof reuse;
  getsockopt(loopback, SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
  EXPECT_NE(reuse, 0);

  // SO_REUSEADDR on Linux does not let a second socket bind a port that another is listening on.
  // The start value 123 shows that the failed call overwrites its output.
  int again = 123;
  EXPECT_EQ(Net::listen(Net::kLoopbackAddress, ntohs(bound.sin_port), &again), KREL_ERR_NET_SOCKET);
  EXPECT_EQ(again, Net::kNoSocket);
  Net::close(loopback);

  // The plain form binds every address; closed at once, never accepting.
  int any = -1;
  ASSERT_EQ(Net::listen(static_cast<uint16_t>(0), &any), KREL_OK);
  EXPECT_EQ(boundAddress(any).sin_addr.s_addr, htonl(INADDR_ANY));
  Net::close(any);
}

TEST(KrelNet, AcceptWithNoneWaitingWouldBlockThenGivesANonBlockingSocket) {
  int listener = -1;
  ASSERT_EQ(Net::listen(Net::kLoopbackAddress, 0, &listener), KREL_OK);
  int server = 99;
  EXPECT_EQ(Net::accept(listener, &server), KREL_ERR_NET_WOULD_BLOCK);
  EXPECT_EQ(server, Net::kNoSocket);
  const int peer = connectTo(ntohs(boundAddress(listener).sin_port));
  ASSERT_GE(peer, 0);
  ASSERT_EQ(Net::accept(listener, &server), KREL_OK);
  // Linux does not pass O_NONBLOCK from a listener to the sockets it accepts, so the flag has to
  // be set for each connection.
  EXPECT_TRUE(nonBlocking(server));
  Net::close(server);
  Net::close(listener);
  ::close(peer);
}

TEST(KrelNet, ReadWaitsForNothingAndCountsWhatArrived) {
  Connection c;
  uint8_t buffer[16] = {};
  uint32_t got = 99;
  EXPECT_EQ(Net::read(c.server, buffer, 8, &got), KREL_ERR_NET_WOULD_BLOCK);
  EXPECT_EQ(got, 0u);

  ASSERT_EQ(::send(c.peer, "abcde", 5, 0), 5);
  // Loopback data is there once send returns.
  EXPECT_EQ(Net::read(c.server, buffer, 8, &got), KREL_ERR_NET_WOULD_BLOCK);
  // Eight bytes were asked for and five had come. They are consumed and counted despite the
  // would-block result, so a caller asks next for the remaining three, as below, and not for all
  // eight again.
  EXPECT_EQ(got, 5u);
  ASSERT_EQ(::send(c.peer, "fgh", 3, 0), 3);
  EXPECT_EQ(Net::read(c.server, buffer, 3, &got), KREL_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 3), "fgh");

  // The two bytes are queued ahead of the close, so the read delivers them first and then meets
  // the end: the count is valid with the EOF result too.
  ASSERT_EQ(::send(c.peer, "xy", 2, 0), 2);
  ::close(c.peer);
  c.peer = -1;
  EXPECT_EQ(Net::read(c.server, buffer, 8, &got), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 2u);
}

TEST(KrelNet, WriteSendsAllOrSaysHowMuchWentBeforeItWouldBlock) {
  Connection c;
  uint32_t written = 0;
  ASSERT_EQ(Net::write(c.server, "hello", 5, &written), KREL_OK);
  EXPECT_EQ(written, 5u);
  char echo[5];
  ASSERT_EQ(::recv(c.peer, echo, 5, MSG_WAITALL), 5);

  // The peer reads nothing: the buffers fill and the write stops short.
  const int small = 4096;
  // Small buffers at both ends bring the would-block sooner. Linux doubles the requested size and
  // applies a minimum, so no exact capacity is expected.
  setsockopt(c.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(c.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<uint8_t> block(1 << 20, 0x5A);
  KREL_RESULT result = KREL_OK;
  // At most 64 blocks of 1 MiB are sent, so a write that never blocks ends the loop with KREL_OK
  // and fails the check below.
  for (int i = 0; i < 64 && result == KREL_OK; ++i) {
    result = Net::write(c.server, block.data(), static_cast<uint32_t>(block.size()), &written);
  }
  EXPECT_EQ(result, KREL_ERR_NET_WOULD_BLOCK);
  // The count covers the last call alone, not the total of the loop.
  EXPECT_LT(written, block.size());
}

TEST(KrelNet, WriteToAClosedPeerFailsWithoutSignal) {
  Connection c;
  ::close(c.peer);
  c.peer = -1;
  uint8_t byte = 1;
  uint32_t written = 0;
  KREL_RESULT result = KREL_OK;
  // The first send may still be taken; the reset makes a later one fail.
  for (int i = 0; i < 100 && result == KREL_OK; ++i) {
    result = Net::write(c.server, &byte, 1, &written);
    // The pause gives the peer's reset time to arrive. An unhandled SIGPIPE would end the process,
    // so reaching the check below is part of the test.
    usleep(1000);
  }
  EXPECT_EQ(result, KREL_ERR_NET_SOCKET);
}

}  // namespace
}  // namespace Krel
