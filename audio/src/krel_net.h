// The engine's TCP sockets (IPv4 stream sockets, file descriptors; -1 is
// no socket): a non-blocking listener with address reuse and a backlog of
// 3, accept, a client connect bounded by the network time-out,
// receive-exactly, send-all, read-line, shutdown and close; and Base64.
// Sends never raise SIGPIPE. Stateless: any thread may call them, one
// thread per socket (shutdown may come from another thread).
#ifndef KREL_NET_H
#define KREL_NET_H

#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {
namespace Net {

constexpr int kNoSocket = -1;
// IPv4 addresses in host byte order.
constexpr uint32_t kAnyAddress = 0x00000000u;
constexpr uint32_t kLoopbackAddress = 0x7F000001u;
constexpr int kListenBacklog = 3;

// A listening socket bound to every address on the port. 37 for a null
// out, 43 when no socket can be had, 51 when an option, the bind or the
// listen fails (the socket is closed then).
KREL_RESULT listen(uint16_t port, int *socketOut);
// The same bound to one address only.
KREL_RESULT listen(uint32_t address, uint16_t port, int *socketOut);
// One waiting connection, made non-blocking. 51 for no socket, 37 for a
// null out, 53 when none is waiting, 51 on other failures.
KREL_RESULT accept(int listenSocket, int *socketOut);
// Receives until `length` bytes have arrived (0); *readOut counts what
// came. 51 for no socket, 37 for a null buffer or out or a zero length, 53
// when the socket would block, 22 when the peer closed first, 51 on other
// failures.
KREL_RESULT read(int socket, void *buffer, uint32_t length, uint32_t *readOut);
// Sends until all `length` bytes are written (0); *writtenOut counts what
// went. 51 for no socket, 37 for null data or out or a zero length, 53
// when the socket would block, 51 on other failures.
KREL_RESULT write(int socket, const void *data, uint32_t length, uint32_t *writtenOut);
// Closes the socket unless it is -1; 0.
KREL_RESULT close(int socket);

// A blocking client socket connected to host:port. The host is a dotted
// IPv4 address or a name resolved (IPv4, first address) under the network
// layer's lock. The connect, and afterwards every blocked receive and send,
// give up after KREL_OS_Net_Timeout() ms. 37 for a null host or out, 43
// when no socket can be had, 52 when the name does not resolve, 50 when
// the connect fails or times out.
KREL_RESULT connect(const char *host, uint16_t port, int *socketOut);
// Reads one line a byte at a time into buffer (size - 1 characters at
// most, always terminated): carriage returns are dropped, the line feed
// ends it and is not stored. 37 for a null buffer or size 0, 51 for no
// socket, 53 when a receive would block (or timed out); else 0, also when
// the connection ended or failed (the text so far is kept).
KREL_RESULT readLine(int socket, char *buffer, uint32_t size);
// Ends both directions so that a receive blocked in another thread returns;
// the descriptor stays open until close. 0, also for -1.
KREL_RESULT shutdown(int socket);

// Base64 (standard alphabet, "=" padding) of `length` bytes, terminated.
// 37 for null arguments or when the text and its terminator do not fit.
KREL_RESULT base64Encode(const void *data, uint32_t length, char *out, uint32_t outSize);

}  // namespace Net
}  // namespace Krel

#endif
