// Growable, zero-terminated UTF-8 text buffer on a heap, and the buffer of
// 32-bit characters. Storage grows in steps of 512 bytes; an empty buffer
// owns no memory and reads as "". Not thread-safe.
#ifndef AMBREL_KERNEL_STRINGBUFFER_H
#define AMBREL_KERNEL_STRINGBUFFER_H

#include "kernel/Heap.h"

namespace Ambrel {

class String;

class StringBuffer {
 public:
  static constexpr UPInt kGrowSize = 512;

  // heap null: the global heap.
  explicit StringBuffer(Heap* heap = nullptr);
  StringBuffer(const StringBuffer& o);
  ~StringBuffer();
  StringBuffer& operator=(const StringBuffer& o);

  const char* ToCStr() const { return mpData ? mpData : ""; }
  UPInt GetSize() const { return mSize; }
  bool IsEmpty() const { return mSize == 0; }
  // Characters (UTF-8 decoded).
  UPInt GetLength() const;
  Heap* GetHeap() const { return mpHeap; }

  // Replaces the content with a zero-terminated text (null: empty).
  void Assign(const char* text);
  // size -1 appends up to the terminating zero; null or empty appends
  // nothing. false when out of memory (the content is then unchanged).
  bool Append(const char* bytes, SPInt size = -1);
  bool Append(const String& s);
  bool AppendChar(Char32 ch);
  bool AppendWide(const Char32* text, SPInt count = -1);
  // Empties the content and keeps the storage.
  void Clear();
  // Sets the byte size; new bytes are zero. false when out of memory.
  bool Resize(UPInt size);

 private:
  bool Reserve(UPInt size);

  Heap* mpHeap;
  char* mpData;
  UPInt mSize;
  UPInt mCapacity;
};

// A buffer of 32-bit characters, kept terminated by 0.
class WideStringBuffer {
 public:
  explicit WideStringBuffer(Heap* heap = nullptr);
  ~WideStringBuffer();
  WideStringBuffer(const WideStringBuffer&) = delete;
  WideStringBuffer& operator=(const WideStringBuffer&) = delete;

  const Char32* ToWStr() const;
  UPInt GetLength() const { return mLength; }

  // count -1 copies up to a 0; null gives the empty text.
  bool AssignWide(const Char32* text, SPInt count = -1);
  // Decodes UTF-8 (size -1: up to the terminating zero).
  bool AssignUtf8(const char* text, SPInt size = -1);
  // Sets the length; new characters are 0.
  bool Resize(UPInt length);
  Char32* GetBuffer() { return mpData; }

 private:
  bool Reserve(UPInt length);

  Heap* mpHeap;
  Char32* mpData;
  UPInt mLength;
  UPInt mCapacity;
};

namespace WideString {
// Characters before the terminating 0.
UPInt Length(const Char32* text);
}

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_STRINGBUFFER_H
