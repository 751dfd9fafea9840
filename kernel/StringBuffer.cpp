#include "kernel/StringBuffer.h"

#include "kernel/String.h"
#include "kernel/Utf8.h"

#include <cstring>

namespace Ambrel {

// StringBuffer

StringBuffer::StringBuffer(Heap* heap)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mpData(nullptr), mSize(0), mCapacity(0) {}

StringBuffer::StringBuffer(const StringBuffer& o)
    : mpHeap(o.mpHeap), mpData(nullptr), mSize(0), mCapacity(0) {
  Append(o.ToCStr(), SPInt(o.mSize));
}

StringBuffer::~StringBuffer() { Memory::Free(mpData); }

StringBuffer& StringBuffer::operator=(const StringBuffer& o) {
  if (this != &o) {
    Clear();
    Append(o.ToCStr(), SPInt(o.mSize));
  }
  return *this;
}

bool StringBuffer::Reserve(UPInt size) {
  if (size + 1 <= mCapacity) return true;
  if (size > (UPInt(-1) >> 2)) return false;
  // Half as much again as the present capacity at least, so that many
  // appends copy the text a bounded number of times.
  UPInt want = size + 1;
  if (want < mCapacity + mCapacity / 2) want = mCapacity + mCapacity / 2;
  UPInt cap = AlignUp(want, kGrowSize);
  char* data = mpData ? static_cast<char*>(Memory::Realloc(mpData, cap))
                      : static_cast<char*>(mpHeap->Alloc(cap));
  if (!data) return false;
  mpData = data;
  mCapacity = cap;
  return true;
}

UPInt StringBuffer::GetLength() const { return Utf8::GetLength(ToCStr(), SPInt(mSize)); }

void StringBuffer::Assign(const char* text) {
  Clear();
  Append(text);
}

bool StringBuffer::Append(const char* bytes, SPInt size) {
  if (!bytes) return true;
  UPInt n = size < 0 ? std::strlen(bytes) : UPInt(size);
  if (n == 0) return true;
  // The bytes may lie inside this buffer, which may move.
  bool inside = mpData && bytes >= mpData && bytes < mpData + mCapacity;
  UPInt offset = inside ? UPInt(bytes - mpData) : 0;
  if (!Reserve(mSize + n)) return false;
  std::memmove(mpData + mSize, inside ? mpData + offset : bytes, n);
  mSize += n;
  mpData[mSize] = 0;
  return true;
}

bool StringBuffer::Append(const String& s) { return Append(s.ToCStr(), SPInt(s.GetSize())); }

bool StringBuffer::AppendChar(Char32 ch) {
  char buf[4];
  UPInt n = Utf8::EncodeChar(buf, ch);
  return Append(buf, SPInt(n));
}

bool StringBuffer::AppendWide(const Char32* text, SPInt count) {
  if (!text) return true;
  UPInt n = Utf8::GetEncodeStringSize(text, count);
  if (n == 0) return true;
  if (!Reserve(mSize + n)) return false;
  mSize += Utf8::EncodeString(mpData + mSize, text, count);
  return true;
}

void StringBuffer::Clear() {
  mSize = 0;
  if (mpData) mpData[0] = 0;
}

bool StringBuffer::Resize(UPInt size) {
  if (size > mSize) {
    if (!Reserve(size)) return false;
    std::memset(mpData + mSize, 0, size - mSize);
  }
  mSize = size;
  if (mpData) mpData[mSize] = 0;
  return true;
}

// WideStringBuffer

namespace {
const Char32 kEmptyWide[1] = {0};
}

WideStringBuffer::WideStringBuffer(Heap* heap)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mpData(nullptr), mLength(0), mCapacity(0) {}

WideStringBuffer::~WideStringBuffer() { Memory::Free(mpData); }

const Char32* WideStringBuffer::ToWStr() const { return mpData ? mpData : kEmptyWide; }

bool WideStringBuffer::Reserve(UPInt length) {
  if (length + 1 <= mCapacity) return true;
  if (length > (UPInt(-1) >> 4)) return false;
  UPInt cap = AlignUp(length + 1, 32);
  Char32* data = mpData ? static_cast<Char32*>(Memory::Realloc(mpData, cap * sizeof(Char32)))
                        : static_cast<Char32*>(mpHeap->Alloc(cap * sizeof(Char32)));
  if (!data) return false;
  mpData = data;
  mCapacity = cap;
  return true;
}

bool WideStringBuffer::AssignWide(const Char32* text, SPInt count) {
  UPInt n = !text ? 0 : count < 0 ? WideString::Length(text) : UPInt(count);
  // The text may lie inside this buffer, which may move.
  bool inside = mpData && text >= mpData && text < mpData + mCapacity;
  UPInt offset = inside ? UPInt(text - mpData) : 0;
  if (!Reserve(n)) return false;
  if (n) std::memmove(mpData, inside ? mpData + offset : text, n * sizeof(Char32));
  mLength = n;
  mpData[n] = 0;
  return true;
}

bool WideStringBuffer::AssignUtf8(const char* text, SPInt size) {
  UPInt n = Utf8::GetLength(text, size);
  if (!Reserve(n)) return false;
  // Decoding keeps every code point; only the wide-text conversion for the
  // text engine narrows to 16 bits.
  const char* p = text;
  const char* end = size >= 0 ? text + size : nullptr;
  for (UPInt i = 0; i < n; ++i) mpData[i] = end ? Utf8::DecodeNextChar(&p, end) : Utf8::DecodeNextChar(&p);
  mLength = n;
  mpData[n] = 0;
  return true;
}

bool WideStringBuffer::Resize(UPInt length) {
  if (!Reserve(length)) return false;
  for (UPInt i = mLength; i < length; ++i) mpData[i] = 0;
  mLength = length;
  mpData[length] = 0;
  return true;
}

namespace WideString {
UPInt Length(const Char32* text) {
  UPInt n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  return n;
}
}  // namespace WideString

}  // namespace Ambrel
