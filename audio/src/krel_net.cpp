#include "audio/src/krel_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Krel {
namespace Net {

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Non-blocking, closed on exec, and (where sends cannot say so) without
// SIGPIPE.
bool prepare(int socket) {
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
  while (got < length) {
    const ssize_t n = ::recv(socket, bytes + got, length - got, 0);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      *readOut = got;
    } else if (n == 0) {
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

KREL_RESULT close(int socket) {
  if (socket != kNoSocket) {
    ::close(socket);
  }
  return KREL_OK;
}

}  // namespace Net
}  // namespace Krel
