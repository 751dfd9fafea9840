// flash.net.Socket: a binary TCP connection through a socket worker of
// the movie root (one per socket, with its own thread). The script side
// packs values in the socket's byte order into the worker's send buffer
// and unpacks them from its receive buffer, reports misuse as an
// "ioError" event followed by an exception, and turns the worker's
// notices into "connect", "socketData" and "close". A read that finds
// too few bytes takes none of them; what arrived before the peer ended
// the connection stays readable. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_SOCKET_H
#define AMBREL_AS3_LIB_FLASH_NET_SOCKET_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/root/SocketWorker.h"
#include "kernel/Array.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kSocketClassRecord;

// Socket - decoding, apart from the VM

// How a text read takes its bytes.
enum SocketTextRead {
  kTextRead_Utf,       // a 16-bit length in the byte order, then that many bytes
  kTextRead_UtfBytes,  // length bytes as they are
  kTextRead_Utf8,      // length bytes, a leading byte-order mark skipped
  kTextRead_Wide,      // length bytes as UTF-16 units in the byte order
};

// The UTF-8 text that a read of kind makes of the next bytes, without
// taking any: *takenOut is the count the read takes (the length prefix
// included). false, out unchanged, when fewer bytes are available than
// the read needs, or when out of memory. Wide text is well-formed (lone
// surrogates U+FFFD, a last odd byte taken and dropped); the others are
// the bytes as they came.
bool PeekSocketText(SocketChannel* channel, SocketTextRead kind, UInt32 length, bool littleEndian, StringBuffer* out,
                    UInt32* takenOut);
// The text's UTF-8 bytes as UTF-16 units in the byte order (characters
// past U+FFFF as surrogate pairs, malformed bytes as U+FFFD); false when
// out of memory.
bool AppendWideUnits(const char* text, UPInt size, bool littleEndian, ArrayLH<UInt8>* out);
// size (1, 2, 4 or 8) bytes taken as one number in the byte order, in
// the low bits of *out; false, nothing taken, when fewer are available.
bool ReadSocketNumber(SocketChannel* channel, UInt32 size, bool littleEndian, UInt64* out);

// Socket - instance

class Socket : public EventDispatcher {
 public:
  // Settings: bits 0-2 the object encoding, bits 3-4 the byte order.
  enum : UInt8 { kEncodingMask = 0x07, kLittleEndian = 0x08, kEndianMask = 0x18 };

  // Object encoding 3, big-endian, and a worker of the movie root (none
  // without a root: the socket then never connects).
  explicit Socket(TypeTraits* traits);
  // Detaches and releases the worker; its thread ends when the root
  // drops it.
  ~Socket() override;
  // (host, port): with a host that is neither undefined nor null, a
  // connect at once.
  void InitInstance(UInt32 argc, Value* argv) override;

  static Socket* FromValue(const Value& v) { return NativeInstanceOf<Socket>(v, &kSocketClassRecord); }

  // Closes a running connection first. A peer off the host list logs
  // and sends "securityError"; no thread runs then.
  void Connect(const char* host, SInt32 port);
  bool IsConnected() const { return mpWorker && mpWorker->IsRunning(); }
  bool IsLittleEndian() const { return (mSettings & kEndianMask) != 0; }
  // null without a worker.
  SocketChannel* GetChannel() const { return mpWorker ? mpWorker->GetChannel() : nullptr; }
  SocketWorker* GetWorker() const { return mpWorker.Get(); }

  // The worker's notices, each only when a target-phase listener of its
  // type is there.
  void DispatchConnect();
  void DispatchClose();
  void DispatchSocketData(UInt32 bytesLoaded, UInt32 bytesTotal);
  // Sent whether or not there are listeners.
  void DispatchIOError(const char* text);
  void DispatchSecurityError(const char* text);

  UInt8 mSettings = 3;

 private:
  void DispatchPlain(const char* type);
  // The event (none when it could not be made) to the listeners; a
  // listener's exception is reported and cleared.
  void Send(Event* event);

  // null without a movie root; while the socket lives the worker hands
  // its notices to this socket.
  Ptr<SocketWorker> mpWorker;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_SOCKET_H
