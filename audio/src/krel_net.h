// The engine's TCP sockets (IPv4 stream sockets, file descriptors; -1 is
// no socket): a non-blocking listener with address reuse and a backlog of
// 3, accept, receive-exactly, send-all and close. Sends never raise
// SIGPIPE. Stateless: any thread may call them, one thread per socket.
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

}  // namespace Net
}  // namespace Krel

#endif
