// The byte buffers that a script socket shares with its worker thread.
//
// SocketBuffer is a file object over a growable byte array with a read
// position: the worker appends what it receives and the script reads it,
// or the script appends and the worker sends. Storage lives in the heap
// that holds the buffer, grows to (s + n) + (s + n)/4 rounded up to 4 and
// is never given back while the buffer lives. A buffer is not locked:
// SocketChannel guards each of its two buffers with a mutex of its own.
//
// SocketChannel holds the input buffer, the output buffer and the list of
// events the worker posts. Every script-side operation holds the matching
// mutex for its whole duration, so a multi-byte read or write is atomic
// for the worker. The event mutex may be taken inside the input mutex,
// never the other way round; the two buffer mutexes are never held
// together. Values are read and written in the machine's byte order.
#ifndef AMBREL_AS3_VM_SUPPORT_SOCKETBUFFER_H
#define AMBREL_AS3_VM_SUPPORT_SOCKETBUFFER_H

#include "kernel/Array.h"
#include "kernel/File.h"
#include "kernel/Mutex.h"
#include "kernel/RefCount.h"

namespace Ambrel {
namespace AS3 {

class SocketBuffer : public FileObject {
 public:
  // Largest number of bytes a buffer holds: sizes and positions are int32.
  static constexpr UInt32 kMaxSizeBytes = 0x7FFFFFFF;

  SocketBuffer() {}
  ~SocketBuffer() override;

  const char* GetFilePath() override { return "AS3 socket buffer"; }
  bool IsValid() override { return true; }
  bool IsWritable() override { return true; }
  SInt32 Tell() override { return mPosition; }
  SInt64 Tell64() override { return mPosition; }
  SInt32 GetLength() override { return SInt32(mSize); }
  SInt64 GetLength64() override { return SInt64(mSize); }
  SInt32 GetErrorCode() override { return 0; }
  // Appends count bytes; count, or -1 for a negative count, a size past
  // kMaxSizeBytes or no memory (nothing appended then).
  SInt32 Write(const void* buffer, SInt32 count) override;
  // Copies up to count bytes from the read position and moves past them.
  SInt32 Read(void* buffer, SInt32 count) override;
  SInt32 Skip(SInt32 count) override;
  SInt32 BytesAvailable() override { return SInt32(mSize) - mPosition; }
  bool Flush() override { return true; }
  // Sets the read position whatever the origin; -1 (unchanged) outside
  // 0 to the size.
  SInt32 Seek(SInt32 offset, int origin) override;
  SInt64 Seek64(SInt64 offset, int origin) override { return Seek(SInt32(UInt32(offset)), origin); }
  SInt32 Rewind() override { return Seek(0, kSeek_Start); }
  bool SetLength(SInt64) override { return false; }
  SInt32 CopyFrom(FileObject*, SInt32) override { return -1; }
  bool Close() override { return false; }

  // Moves the unread bytes to the start; the read position becomes 0.
  void Compact();
  // Size 0 and position 0; the storage stays.
  void Empty() {
    mSize = 0;
    mPosition = 0;
  }

  const UInt8* GetData() const { return mpData; }
  UInt32 GetSize() const { return mSize; }
  UInt32 GetCapacity() const { return mCapacity; }

 private:
  // Capacity for at least bytes; never smaller than before.
  bool Reserve(UPInt bytes);

  UInt8* mpData = nullptr;
  UInt32 mSize = 0;
  UInt32 mCapacity = 0;
  SInt32 mPosition = 0;
};

// A record the worker posts for the main thread: kind and int32 values.
class SocketEvent : public RefCounted {
 public:
  enum Kind : SInt32 { kClose = 0, kConnect = 1, kData = 3 };

  explicit SocketEvent(SInt32 kind) : mKind(kind) {}

  SInt32 GetKind() const { return mKind; }
  const ArrayLH<SInt32>& GetValues() const { return mValues; }
  bool AddValue(SInt32 v) { return mValues.PushBack(v); }

 private:
  SInt32 mKind;
  ArrayLH<SInt32> mValues;
};

typedef ArrayLH<Ptr<SocketEvent>> SocketEventList;

class SocketChannel {
 public:
  // Most bytes the worker sends or receives in one piece.
  static constexpr UInt32 kPieceBytes = 512;
  // Most bytes the output holds: a write past it fails, so a script that
  // writes faster than the peer takes cannot grow it without bound.
  static constexpr UInt32 kMaxPendingBytes = 16u << 20;

  SocketChannel() {}
  ~SocketChannel();

  // Makes the two buffers in the heap that holds the channel, releasing
  // earlier ones and dropping posted events; false when out of memory
  // (earlier buffers then stay; a channel never initialised is only safe
  // to destroy). Not while a worker uses the channel.
  bool Init();

  // Script side, under the output mutex. False (nothing written) when
  // out of memory or when the output would pass kMaxPendingBytes.
  bool WriteByte(UInt32 value);
  bool WriteBoolean(bool value);
  bool WriteShort(UInt32 value);
  bool WriteInt(UInt32 value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);
  bool WriteBytes(const void* bytes, UInt32 count);
  UInt32 GetBytesPending();

  // Script side, under the input mutex. False (nothing read) when fewer
  // bytes than the value needs are available.
  bool ReadByte(UInt8* out);
  bool ReadBoolean(bool* out);
  bool ReadShort(UInt16* out);
  bool ReadInt(UInt32* out);
  bool ReadFloat(float* out);
  bool ReadDouble(double* out);
  // Appends count bytes (0: all available) to dest. A short read fails
  // and leaves both dest and the read position as they were, so a caller
  // never gets the same bytes twice. False also when dest cannot grow.
  bool ReadBytes(UByteArray* dest, UInt32 count);
  // Copies count bytes from the read position without taking them; false
  // (nothing copied) when fewer are available.
  bool Peek(void* out, UInt32 count);
  // Takes count bytes (at most those available) unread.
  void Discard(UInt32 count);
  UInt32 GetBytesAvailable();

  // Worker side. Appends received bytes under the input mutex.
  bool Receive(const void* bytes, UInt32 count);
  // After a receive pass: compacts the input and, when bytes remain,
  // posts a data event with the count received in the pass.
  bool EndReceivePass(UInt32 receivedBytes);
  // Hands the output to send(userData, bytes, count) in pieces of at most
  // kPieceBytes under the output mutex. send answers the bytes it took or
  // -1 for an error; a piece taken short (a full socket) stops the pass.
  // Bytes not taken stay for the next pass. false after an error;
  // *sentOut (when not null) is the count taken in this pass.
  typedef SPInt (*SendFunction)(void* userData, const UInt8* bytes, UInt32 count);
  bool SendOutput(SendFunction send, void* userData, UInt32* sentOut = nullptr);
  // Posts an event with count values; false when out of memory.
  bool PostEvent(SInt32 kind, const SInt32* values, UInt32 count);

  // Main thread: every posted event, oldest first; the list is left empty.
  void TakeEvents(SocketEventList* eventsOut);

 private:
  bool WriteLocked(const void* bytes, UInt32 count);
  bool ReadValue(void* out, UInt32 count);

  Mutex mInputMutex;
  SocketBuffer* mpInput = nullptr;
  Mutex mOutputMutex;
  SocketBuffer* mpOutput = nullptr;
  Mutex mEventMutex;
  SocketEventList mEvents;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_SUPPORT_SOCKETBUFFER_H
