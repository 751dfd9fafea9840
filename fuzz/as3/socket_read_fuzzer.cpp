// The reads of a script socket over what an untrusted peer sends: the
// input arrives in the receive buffer in the worker's pieces, then each
// read member's native half runs, chosen by the next byte of the stream,
// until the buffer is empty. A read that finds too few bytes must take
// none; one that succeeds takes exactly what it reports; wide text comes
// out well-formed; numbers written back in their byte order give the
// bytes they came from.
#include <cstring>

#include "as3/lib/flash_net/Socket.h"
#include "as3/lib/toplevel/Pcre2Adapter.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 16;

void ReadOneValue(SocketChannel* channel, UInt8 op, bool littleEndian) {
  const UInt32 before = channel->GetBytesAvailable();
  // The low three bits pick the member, the rest a length (0 to 31).
  const UInt32 length = op >> 3;
  switch (op & 7) {
    case 0:
    case 1:
    case 2:
    case 3: {
      const UInt32 size = 1u << (op & 3);
      UInt8 wire[8] = {};
      const bool enough = channel->Peek(wire, size);
      UInt64 v = 0;
      FUZZ_CHECK(ReadSocketNumber(channel, size, littleEndian, &v) == enough);
      if (!enough) break;
      FUZZ_CHECK(channel->GetBytesAvailable() == before - size);
      FUZZ_CHECK(size == 8 || (v >> (8 * size)) == 0);
      for (UInt32 i = 0; i < size; ++i) {
        const UInt32 shift = 8 * (littleEndian ? i : size - 1 - i);
        FUZZ_CHECK(UInt8(v >> shift) == wire[i]);
      }
      return;
    }
    case 4: {
      UByteArray bytes;
      const bool enough = length <= before;
      FUZZ_CHECK(channel->ReadBytes(&bytes, length) == enough);
      if (!enough) break;
      FUZZ_CHECK(bytes.GetSize() == (length ? length : before));
      FUZZ_CHECK(channel->GetBytesAvailable() == before - UInt32(bytes.GetSize()));
      return;
    }
    default: {
      const SocketTextRead kinds[] = {kTextRead_Utf, kTextRead_UtfBytes, kTextRead_Utf8, kTextRead_Wide};
      const SocketTextRead kind = kinds[(op & 7) - 5 + (length & 1)];
      StringBuffer text;
      UInt32 taken = 0;
      if (!PeekSocketText(channel, kind, length, littleEndian, &text, &taken)) break;
      FUZZ_CHECK(channel->GetBytesAvailable() == before);
      FUZZ_CHECK(taken <= before);
      if (kind != kTextRead_Utf) FUZZ_CHECK(taken == length);
      if (kind == kTextRead_Wide)
        FUZZ_CHECK(IsValidUtf8(text.ToCStr(), text.GetSize()));
      else
        FUZZ_CHECK(text.GetSize() <= taken);
      channel->Discard(taken);
      FUZZ_CHECK(channel->GetBytesAvailable() == before - taken);
      return;
    }
  }
  // A short read took nothing; the stream moves on by one byte.
  FUZZ_CHECK(channel->GetBytesAvailable() == before);
  channel->Discard(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size == 0 || size > kMaxInput) return 0;
  // The first byte picks the byte order.
  const bool littleEndian = (data[0] & 1) != 0;
  SocketChannel channel;
  FUZZ_CHECK(channel.Init());
  for (size_t at = 1; at < size; at += SocketChannel::kPieceBytes) {
    const UInt32 n = UInt32(size - at < SocketChannel::kPieceBytes ? size - at : SocketChannel::kPieceBytes);
    FUZZ_CHECK(channel.Receive(data + at, n));
    FUZZ_CHECK(channel.EndReceivePass(n));
  }
  FUZZ_CHECK(channel.GetBytesAvailable() == size - 1);
  UInt8 op = 0;
  while (channel.ReadByte(&op)) ReadOneValue(&channel, op, littleEndian);
  FUZZ_CHECK(channel.GetBytesAvailable() == 0);
  SocketEventList events;
  channel.TakeEvents(&events);
  return 0;
}
