/*
 * Wraps POSIX TCP sockets over IPv4 in calls that return KREL_RESULT codes, and adds a small
 * base64 encoder. Listening and accepted sockets are non-blocking, so a caller polls them and
 * takes KREL_ERR_NET_WOULD_BLOCK as "try again". A socket from connect is blocking with send and
 * receive time limits, and an expired limit comes back as that same code. The functions keep no
 * state between calls: the caller owns each descriptor handed out and ends it with close, while a
 * function that fails during set-up closes its own socket and leaves kNoSocket in the output.
 */
#include "audio/src/krel_net.h"

#include "audio/src/krel_os_misc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Krel {
namespace Net {

namespace {

#ifdef MSG_NOSIGNAL
// A send to a peer that has gone then fails with an error code instead of raising SIGPIPE, which
// by default ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Covers an expired SO_RCVTIMEO or SO_SNDTIMEO too, since a blocking socket reports those with the
// same errno values.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Non-blocking, closed on exec, and (where sends cannot say so) without
// SIGPIPE.
bool prepare(int socket) {
  // Flags are read first and written back with one bit added, so those already set survive. On
  // failure the socket stays open; closing it is the caller's job.
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
    return false;
  }
  const int descriptorFlags = fcntl(socket, F_GETFD, 0);
  if (descriptorFlags < 0 || fcntl(socket, F_SETFD, descriptorFlags | FD_CLOEXEC) < 0) {
    return false;
  }
#ifdef SO_NOSIGPIPE
  const int on = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on)) < 0) {
    return false;
  }
#endif
  return true;
}

bool setBlocking(int socket, bool blocking) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) {
    return false;
  }
  return fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// The IPv4 address of a dotted address or a host name (first answer).
bool resolve(const char *host, in_addr *addressOut) {
  if (inet_pton(AF_INET, host, addressOut) == 1) {
    return true;
  }
  addrinfo hints = {};
  // Asking for AF_INET alone is what makes the cast of the first answer to sockaddr_in valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  // The lookup runs under the shared lock when there is one; with a null lock it runs unguarded.
  KREL_OS_CRITICALSECTION lock = KREL_OS_Net_GetLock();
  if (lock) {
    KREL_OS_CriticalSection_Enter(lock);
  }
  const int error = getaddrinfo(host, nullptr, &hints, &found);
  if (lock) {
    KREL_OS_CriticalSection_Leave(lock);
  }
  if (error != 0 || !found) {
    if (found) {
      freeaddrinfo(found);
    }
    return false;
  }
  *addressOut = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Waits until the non-blocking connect ends; true when it succeeded.
bool awaitConnect(int socket, uint32_t timeoutMs) {
  // The host clock, not the engine's (which tests may freeze).
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The time left is worked out anew on every pass, so a poll interrupted by a signal does not
    // restart the full timeout. A timeout of 0 fails here before any poll.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const int64_t left = static_cast<int64_t>(timeoutMs) - static_cast<int64_t>(spent.count());
    if (left <= 0) {
      return false;
    }
    pollfd waiting = {socket, POLLOUT, 0};
    // poll takes an int, while the timeout can be as large as 0xFFFFFFFF ms, hence the cap.
    const int ready = poll(&waiting, 1, static_cast<int>(left < 0x7FFFFFFF ? left : 0x7FFFFFFF));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return false;
    }
    // A socket turns writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart.
    int error = 0;
    socklen_t length = sizeof(error);
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
}

}  // namespace

KREL_RESULT listen(uint16_t port, int *socketOut) { return listen(kAnyAddress, port, socketOut); }

KREL_RESULT listen(uint32_t address, uint16_t port, int *socketOut) {
  if (!socketOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *socketOut = kNoSocket;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) {
    return KREL_ERR_MEMORY;
  }
  // SO_REUSEADDR has to be set before bind to have effect; it lets a restarted server take its
  // port again while old connections linger in TIME_WAIT. The address and port arrive in host byte
  // order.
  const int on = 1;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(address);
  if (!prepare(socket) || setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0 ||
      bind(socket, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) < 0 ||
      ::listen(socket, kListenBacklog) < 0) {
    ::close(socket);
    return KREL_ERR_NET_SOCKET;
  }
  *socketOut = socket;
  return KREL_OK;
}

KREL_RESULT accept(int listenSocket, int *socketOut) {
  if (listenSocket == kNoSocket) {
    return KREL_ERR_NET_SOCKET;
  }
  if (!socketOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *socketOut = kNoSocket;
  int socket;
  do {
    socket = ::accept(listenSocket, nullptr, nullptr);
  } while (socket < 0 && errno == EINTR);
  if (socket < 0) {
    // A connection the peer gave up before it was taken is no connection.
    return wouldBlock(errno) || errno == ECONNABORTED ? KREL_ERR_NET_WOULD_BLOCK : KREL_ERR_NET_SOCKET;
  }
  // Linux does not pass the listening socket's non-blocking flag on to an accepted one, so it is
  // set again here.
  if (!prepare(socket)) {
    ::close(socket);
    return KREL_ERR_NET_SOCKET;
  }
  *socketOut = socket;
  return KREL_OK;
}

KREL_RESULT read(int socket, void *buffer, uint32_t length, uint32_t *readOut) {
  if (socket == kNoSocket) {
    return KREL_ERR_NET_SOCKET;
  }
  if (!buffer || !readOut || length == 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  uint32_t got = 0;
  *readOut = 0;
  // Loops until the whole length has arrived. On an early return readOut still holds the bytes
  // already stored, so a caller that gets KREL_ERR_NET_WOULD_BLOCK must continue behind them.
  while (got < length) {
    const ssize_t n = ::recv(socket, bytes + got, length - got, 0);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      *readOut = got;
    } else if (n == 0) {
      // The request is never empty inside the loop, so 0 can only mean that the peer closed its
      // side.
      return KREL_ERR_FILE_EOF;
    } else if (errno != EINTR) {
      return wouldBlock(errno) ? KREL_ERR_NET_WOULD_BLOCK : KREL_ERR_NET_SOCKET;
    }
  }
  return KREL_OK;
}

KREL_RESULT write(int socket, const void *data, uint32_t length, uint32_t *writtenOut) {
  if (socket == kNoSocket) {
    return KREL_ERR_NET_SOCKET;
  }
  if (!data || !writtenOut || length == 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  uint32_t sent = 0;
  *writtenOut = 0;
  // As in read, writtenOut is kept current after each partial send, so a caller can resume from
  // that offset.
  while (sent < length) {
    const ssize_t n = ::send(socket, bytes + sent, length - sent, kSendFlags);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      *writtenOut = sent;
    } else if (n == 0) {
      return KREL_ERR_NET_SOCKET;
    } else if (errno != EINTR) {
      return wouldBlock(errno) ? KREL_ERR_NET_WOULD_BLOCK : KREL_ERR_NET_SOCKET;
    }
  }
  return KREL_OK;
}

KREL_RESULT connect(const char *host, uint16_t port, int *socketOut) {
  if (!host || !socketOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *socketOut = kNoSocket;
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) {
    return KREL_ERR_MEMORY;
  }
  sockaddr_in remote = {};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (!resolve(host, &remote.sin_addr)) {
    ::close(socket);
    return KREL_ERR_NET_HOST;
  }
  const uint32_t timeoutMs = KREL_OS_Net_Timeout();
  if (!prepare(socket)) {
    ::close(socket);
    return KREL_ERR_NET_CONNECT;
  }
  // The socket is non-blocking only for this step, so that awaitConnect can bound the wait; the
  // name lookup before it is not covered by the timeout.
  int connected;
  do {
    connected = ::connect(socket, reinterpret_cast<const sockaddr *>(&remote), sizeof(remote));
  } while (connected < 0 && errno == EINTR);
  const bool pending = connected < 0 && (errno == EINPROGRESS || wouldBlock(errno));
  if ((connected < 0 && !pending) || (pending && !awaitConnect(socket, timeoutMs)) || !setBlocking(socket, true)) {
    ::close(socket);
    return KREL_ERR_NET_CONNECT;
  }
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
  timeval limit = {};
  limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
  if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) < 0 ||
      setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) < 0) {
    ::close(socket);
    return KREL_ERR_NET_CONNECT;
  }
  *socketOut = socket;
  return KREL_OK;
}

KREL_RESULT readLine(int socket, char *buffer, uint32_t size) {
  if (!buffer || size == 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  buffer[0] = 0;
  if (socket == kNoSocket) {
    return KREL_ERR_NET_SOCKET;
  }
  uint32_t length = 0;
  KREL_RESULT result = KREL_OK;
  // Takes one byte at a time so that nothing after the newline is consumed. One place is kept for
  // the terminator: with size 8, at most 7 characters are stored and the rest of a longer line
  // stays in the socket for the next call.
  while (length + 1 < size) {
    char c = 0;
    const ssize_t n = ::recv(socket, &c, 1, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The characters received so far are already gone from the socket; they are returned,
    // terminated, along with the code.
    if (n < 0 && wouldBlock(errno)) {
      result = KREL_ERR_NET_WOULD_BLOCK;
      break;
    }
    if (n <= 0 || c == '\n') {
      break;
    }
    // Carriage returns are dropped wherever they stand, so CRLF and LF lines read alike.
    if (c != '\r') {
      buffer[length++] = c;
    }
  }
  buffer[length] = 0;
  return result;
}

// Ends traffic in both directions but keeps the descriptor, which still needs close.
KREL_RESULT shutdown(int socket) {
  if (socket != kNoSocket) {
    ::shutdown(socket, SHUT_RDWR);
  }
  return KREL_OK;
}

KREL_RESULT base64Encode(const void *data, uint32_t length, char *out, uint32_t outSize) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (!data || !out) {
    return KREL_ERR_INVALID_PARAM;
  }
  // Four characters per started group of three bytes, plus the terminator: 4 bytes need 6 / 3 * 4
  // + 1 = 9. The 64-bit sum cannot wrap, and the check against outSize keeps length low enough
  // that the loop index cannot either.
  const uint64_t needed = (static_cast<uint64_t>(length) + 2) / 3 * 4 + 1;
  if (needed > outSize) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  char *at = out;
  for (uint32_t i = 0; i < length; i += 3) {
    const uint32_t rest = length - i;
    // Missing bytes count as zero bits and their characters become '='. The single byte 0x4D gives
    // group 0x4D0000, indices 19 and 16, and so "TQ==".
    const uint32_t group = (static_cast<uint32_t>(bytes[i]) << 16) | (rest > 1 ? bytes[i + 1] << 8 : 0) |
                           (rest > 2 ? bytes[i + 2] : 0);
    *at++ = kAlphabet[(group >> 18) & 63];
    *at++ = kAlphabet[(group >> 12) & 63];
    *at++ = rest > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    *at++ = rest > 2 ? kAlphabet[group & 63] : '=';
  }
  *at = 0;
  return KREL_OK;
}

KREL_RESULT close(int socket) {
  if (socket != kNoSocket) {
    ::close(socket);
  }
  return KREL_OK;
}

}  // namespace Net
}  // namespace Krel
