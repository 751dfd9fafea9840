// SocketBuffer and SocketChannel - the buffers a script socket shares
// with its worker thread.
#include "as3/vm/support/SocketBuffer.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {
constexpr AllocInfo kSocketInfo = {327};
}

// SocketBuffer

SocketBuffer::~SocketBuffer() { Memory::Free(mpData); }

bool SocketBuffer::Reserve(UPInt bytes) {
  if (bytes <= mCapacity) return true;
  const UPInt cap = AlignUp(bytes, 4);
  if (cap > kMaxSizeBytes + UPInt(1)) return false;
  void* data = mpData ? Memory::Realloc(mpData, cap) : Memory::AllocInHeapOf(this, cap, &kSocketInfo);
  if (!data) return false;
  mpData = static_cast<UInt8*>(data);
  mCapacity = UInt32(cap);
  return true;
}

SInt32 SocketBuffer::Write(const void* buffer, SInt32 count) {
  if (count < 0) return -1;
  if (count == 0) return 0;
  const UPInt need = UPInt(mSize) + UPInt(count);
  if (need > kMaxSizeBytes) return -1;
  if (need > mCapacity) {
    const UPInt grown = need + need / 4;
    // Near the limit the quarter would pass it: take what fits.
    if (!Reserve(Min<UPInt>(grown, kMaxSizeBytes + UPInt(1)))) return -1;
  }
  std::memcpy(mpData + mSize, buffer, UPInt(count));
  mSize = UInt32(need);
  return count;
}

SInt32 SocketBuffer::Read(void* buffer, SInt32 count) {
  if (count < 0) return -1;
  const SInt32 n = Min(count, BytesAvailable());
  if (n > 0) std::memcpy(buffer, mpData + mPosition, UPInt(n));
  mPosition += n;
  return n;
}

SInt32 SocketBuffer::Skip(SInt32 count) {
  if (count < 0) return -1;
  const SInt32 n = Min(count, BytesAvailable());
  mPosition += n;
  return n;
}

SInt32 SocketBuffer::Seek(SInt32 offset, int) {
  if (offset < 0 || UInt32(offset) > mSize) return -1;
  mPosition = offset;
  return offset;
}

void SocketBuffer::Compact() {
  if (mPosition == 0) return;
  const UInt32 rest = mSize - UInt32(mPosition);
  if (rest) std::memmove(mpData, mpData + mPosition, rest);
  mSize = rest;
  mPosition = 0;
}

// SocketChannel

SocketChannel::~SocketChannel() {
  if (mpInput) mpInput->Release();
  if (mpOutput) mpOutput->Release();
}

bool SocketChannel::Init() {
  Heap* heap = Memory::HeapOrGlobal(this);
  SocketBuffer* input = new (heap, &kSocketInfo) SocketBuffer();
  SocketBuffer* output = new (heap, &kSocketInfo) SocketBuffer();
  if (!input || !output) {
    if (input) input->Release();
    if (output) output->Release();
    return false;
  }
  SocketEventList dropped;
  {
    Mutex::Locker lock(&mInputMutex);
    if (mpInput) mpInput->Release();
    mpInput = input;
  }
  {
    Mutex::Locker lock(&mOutputMutex);
    if (mpOutput) mpOutput->Release();
    mpOutput = output;
  }
  TakeEvents(&dropped);
  return true;
}

bool SocketChannel::WriteLocked(const void* bytes, UInt32 count) {
  if (count > kMaxPendingBytes) return false;
  Mutex::Locker lock(&mOutputMutex);
  if (UInt32(mpOutput->BytesAvailable()) > kMaxPendingBytes - count) return false;
  return mpOutput->Write(bytes, SInt32(count)) == SInt32(count);
}

bool SocketChannel::WriteByte(UInt32 value) {
  const UInt8 b = UInt8(value);
  return WriteLocked(&b, 1);
}

bool SocketChannel::WriteBoolean(bool value) { return WriteByte(value ? 1 : 0); }

bool SocketChannel::WriteShort(UInt32 value) {
  const UInt16 v = UInt16(value);
  return WriteLocked(&v, 2);
}

bool SocketChannel::WriteInt(UInt32 value) { return WriteLocked(&value, 4); }
bool SocketChannel::WriteFloat(float value) { return WriteLocked(&value, 4); }
bool SocketChannel::WriteDouble(double value) { return WriteLocked(&value, 8); }
bool SocketChannel::WriteBytes(const void* bytes, UInt32 count) {
  return count == 0 || WriteLocked(bytes, count);
}

UInt32 SocketChannel::GetBytesPending() {
  Mutex::Locker lock(&mOutputMutex);
  return mpOutput->GetSize();
}

bool SocketChannel::ReadValue(void* out, UInt32 count) {
  Mutex::Locker lock(&mInputMutex);
  if (UInt32(mpInput->BytesAvailable()) < count) return false;
  mpInput->Read(out, SInt32(count));
  return true;
}

bool SocketChannel::ReadByte(UInt8* out) { return ReadValue(out, 1); }

bool SocketChannel::ReadBoolean(bool* out) {
  UInt8 b;
  if (!ReadValue(&b, 1)) return false;
  *out = b != 0;
  return true;
}

bool SocketChannel::ReadShort(UInt16* out) { return ReadValue(out, 2); }
bool SocketChannel::ReadInt(UInt32* out) { return ReadValue(out, 4); }
bool SocketChannel::ReadFloat(float* out) { return ReadValue(out, 4); }
bool SocketChannel::ReadDouble(double* out) { return ReadValue(out, 8); }

bool SocketChannel::ReadBytes(UByteArray* dest, UInt32 count) {
  Mutex::Locker lock(&mInputMutex);
  const UInt32 available = UInt32(mpInput->BytesAvailable());
  if (count == 0) count = available;
  if (count > available) return false;
  if (count == 0) return true;
  if (!dest->Append(mpInput->GetData() + mpInput->Tell(), count)) return false;
  mpInput->Skip(SInt32(count));
  return true;
}

bool SocketChannel::Peek(void* out, UInt32 count) {
  Mutex::Locker lock(&mInputMutex);
  if (UInt32(mpInput->BytesAvailable()) < count) return false;
  if (count) std::memcpy(out, mpInput->GetData() + mpInput->Tell(), count);
  return true;
}

void SocketChannel::Discard(UInt32 count) {
  Mutex::Locker lock(&mInputMutex);
  mpInput->Skip(SInt32(Min(count, UInt32(mpInput->BytesAvailable()))));
}

UInt32 SocketChannel::GetBytesAvailable() {
  Mutex::Locker lock(&mInputMutex);
  return UInt32(mpInput->BytesAvailable());
}

bool SocketChannel::Receive(const void* bytes, UInt32 count) {
  if (count > SocketBuffer::kMaxSizeBytes) return false;
  Mutex::Locker lock(&mInputMutex);
  return mpInput->Write(bytes, SInt32(count)) == SInt32(count);
}

bool SocketChannel::EndReceivePass(UInt32 receivedBytes) {
  Mutex::Locker lock(&mInputMutex);
  mpInput->Compact();
  if (mpInput->GetSize() == 0) return true;
  const SInt32 value = SInt32(receivedBytes);
  return PostEvent(SocketEvent::kData, &value, 1);
}

bool SocketChannel::SendOutput(SendFunction send, void* userData, UInt32* sentOut) {
  Mutex::Locker lock(&mOutputMutex);
  bool ok = true;
  UInt32 sent = 0;
  while (mpOutput->BytesAvailable() > 0) {
    const UInt32 piece = Min(UInt32(mpOutput->BytesAvailable()), kPieceBytes);
    const SPInt taken = send(userData, mpOutput->GetData() + mpOutput->Tell(), piece);
    if (taken < 0) {
      ok = false;
      break;
    }
    const UInt32 count = UInt32(Min<SPInt>(taken, SPInt(piece)));
    mpOutput->Skip(SInt32(count));
    sent += count;
    if (count < piece) break;
  }
  if (mpOutput->BytesAvailable() == 0)
    mpOutput->Empty();
  else
    mpOutput->Compact();
  if (sentOut) *sentOut = sent;
  return ok;
}

bool SocketChannel::PostEvent(SInt32 kind, const SInt32* values, UInt32 count) {
  SocketEvent* event = new (Memory::HeapOrGlobal(this), &kSocketInfo) SocketEvent(kind);
  if (!event) return false;
  Ptr<SocketEvent> held = Ptr<SocketEvent>::Adopt(event);
  for (UInt32 i = 0; i < count; ++i) {
    if (!event->AddValue(values[i])) return false;
  }
  Mutex::Locker lock(&mEventMutex);
  return mEvents.PushBack(held);
}

void SocketChannel::TakeEvents(SocketEventList* eventsOut) {
  SocketEventList taken;
  {
    Mutex::Locker lock(&mEventMutex);
    taken = static_cast<SocketEventList&&>(mEvents);
  }
  // Released outside the mutex.
  *eventsOut = static_cast<SocketEventList&&>(taken);
}

}  // namespace AS3
}  // namespace Ambrel
