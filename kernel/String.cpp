/*
 * Keeps text as a pointer to a counted record of size, reference count and zero-terminated bytes.
 * Copies within one heap share a record, and a change goes through a new record unless the string
 * is its sole owner. The heap is not stored in the string but looked up from the record's address,
 * so even an empty string outside the global heap needs a record of its own. When an allocation
 * fails, assigning and appending leave the old text in place.
 */
#include "kernel/String.h"

#include "kernel/StringBuffer.h"
#include "kernel/Unicode.h"
#include "kernel/Utf8.h"

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Ambrel {

namespace {

// Shared by empty strings of the global heap and never counted or freed. Its count stays 1, which
// looks like sole ownership, so code that writes in place must compare the address first.
String::DataDesc sEmptyDesc = {0, {1}, {0}};

const AllocInfo kStringInfo = {kStat_Default};

}  // namespace

// String - Text records

String::DataDesc* String::GetEmptyDesc() { return &sEmptyDesc; }

String::DataDesc* String::AllocDesc(Heap* heap, UPInt size) {
  // The limit of a quarter of the UPInt range keeps the sum of header, text and terminator from
  // wrapping.
  if (size > (UPInt(-1) >> 2)) return nullptr;
  DataDesc* d = static_cast<DataDesc*>(heap->Alloc(offsetof(DataDesc, Data) + size + 1, &kStringInfo));
  if (!d) return nullptr;
  d->Size = size;
  ::new (&d->RefCount) std::atomic<SInt32>(1);
  d->Data[size] = 0;
  return d;
}

void String::AddRefDesc(DataDesc* d) {
  if (d != &sEmptyDesc) d->RefCount.fetch_add(1, std::memory_order_relaxed);
}

void String::ReleaseDesc(DataDesc* d) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other owners' earlier accesses finish before the record is freed.
  if (d != &sEmptyDesc && d->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    Memory::Free(d);
}

String::DataDesc* String::EmptyDescIn(Heap* heap) {
  if (!heap || heap == Memory::GetGlobalHeap()) return &sEmptyDesc;
  DataDesc* d = AllocDesc(heap, 0);
  // If the allocation fails, the string falls back to the shared record and so belongs to the
  // global heap from then on.
  return d ? d : &sEmptyDesc;
}

void String::SetDesc(DataDesc* d) {
  // Takes over one reference to d that the caller already holds; sharing callers must call
  // AddRefDesc first.
  DataDesc* old = mpData;
  mpData = d;
  ReleaseDesc(old);
}

Heap* String::GetHeap() const {
  if (mpData == &sEmptyDesc) return Memory::GetGlobalHeap();
  return Memory::HeapOrGlobal(mpData);
}

bool String::ResizeUnique(UPInt size, UPInt keep) {
  // A sole owner may grow in place, and Realloc carries the old bytes over. Otherwise a new record
  // gets the first keep bytes and the other owners keep theirs. Bytes between the old and the new
  // size are left for the caller to fill.
  if (mpData != &sEmptyDesc && mpData->RefCount.load(std::memory_order_acquire) == 1) {
    DataDesc* d = static_cast<DataDesc*>(Memory::Realloc(mpData, offsetof(DataDesc, Data) + size + 1));
    if (!d) return false;
    d->Size = size;
    d->Data[size] = 0;
    mpData = d;
    return true;
  }
  DataDesc* d = AllocDesc(GetHeap(), size);
  if (!d) return false;
  std::memcpy(d->Data, mpData->Data, Min(keep, size));
  SetDesc(d);
  return true;
}

// String - Construction

String::String() : mpData(&sEmptyDesc) {}

String::String(const char* text) : mpData(&sEmptyDesc) { AssignCString(text); }

String::String(const char* text, UPInt size) : mpData(&sEmptyDesc) { Assign(text, size); }

String::String(const String& o) : mpData(o.mpData) { AddRefDesc(mpData); }

String::String(String&& o) noexcept : mpData(o.mpData) { o.mpData = &sEmptyDesc; }

String::~String() { ReleaseDesc(mpData); }

String& String::operator=(String&& o) noexcept {
  if (this != &o) {
    // The record moves together with its heap, unlike AssignString, which keeps the target's heap.
    SetDesc(o.mpData);
    o.mpData = &sEmptyDesc;
  }
  return *this;
}

void String::InitEmpty(String* raw) { ::new (raw) String(); }

void String::InitEmptyInHeap(String* raw, Heap* heap) { ::new (raw) String(EmptyDescIn(heap)); }

void String::InitEmptyLocal(String* raw) { InitEmptyInHeap(raw, Memory::HeapOrGlobal(raw)); }

void String::ConstructLocalFromCString(String* raw, const char* text) {
  InitEmptyLocal(raw);
  raw->AssignCString(text);
}

void String::ConstructInHeap(String* raw, const String& source, Heap* heap) {
  if (!heap) heap = source.GetHeap();
  // Sharing is allowed only within one heap; for another heap the bytes are copied, so the new
  // string does not depend on the source's heap.
  if (heap == source.GetHeap()) {
    ::new (raw) String(source);
    return;
  }
  InitEmptyInHeap(raw, heap);
  raw->Assign(source.ToCStr(), source.GetSize());
}

void String::ConstructLocal(String* raw, const String& source) {
  ConstructInHeap(raw, source, Memory::HeapOrGlobal(raw));
}

void String::CopyConstruct(String* raw, const String& source) { ::new (raw) String(source); }

// String - Assignment and appending

void String::AssignString(const String& source) {
  if (source.mpData == mpData) return;
  if (source.GetHeap() == GetHeap()) {
    // The reference is added before SetDesc releases the old record.
    AddRefDesc(source.mpData);
    SetDesc(source.mpData);
    return;
  }
  Assign(source.ToCStr(), source.GetSize());
}

void String::AssignCString(const char* text) { Assign(text, text ? std::strlen(text) : 0); }

void String::Assign(const char* bytes, UPInt size) {
  if (!bytes) size = 0;
  if (size == 0) {
    Clear();
    return;
  }
  // A new record, so that bytes may point into the present text.
  DataDesc* d = AllocDesc(GetHeap(), size);
  if (!d) return;
  std::memcpy(d->Data, bytes, size);
  SetDesc(d);
}

bool String::AssignFromProducer(ByteProducer* producer, UPInt size) {
  if (size == 0) {
    Clear();
    return true;
  }
  DataDesc* d = AllocDesc(GetHeap(), size);
  if (!d) return false;
  producer->ProduceBytes(d->Data, size);
  // Ends the text properly whatever the producer left behind its bytes.
  d->Data[size] = 0;
  SetDesc(d);
  return true;
}

void String::Append(const char* bytes, SPInt size) {
  if (!bytes) return;
  UPInt n = size < 0 ? std::strlen(bytes) : UPInt(size);
  if (n == 0) return;
  UPInt old = mpData->Size;
  // The bytes may lie inside the present text, which may move.
  const char* base = mpData->Data;
  bool inside = bytes >= base && bytes <= base + old;
  // Meaningful only when inside is true.
  UPInt offset = UPInt(bytes - base);
  DataDesc* before = mpData;
  if (!inside) {
    if (!ResizeUnique(old + n, old)) return;
    std::memcpy(mpData->Data + old, bytes, n);
    return;
  }
  AddRefDesc(before);  // keeps the source alive and forces a new record
  // With "abc" and the two bytes at offset 1, the result is "abcbc". A sole owner's count goes
  // from 1 to 2, SetDesc drops it to 1, and the last release frees the old record. If resizing
  // fails, that release just restores the count.
  bool ok = ResizeUnique(old + n, old);
  if (ok) std::memcpy(mpData->Data + old, before->Data + offset, n);
  ReleaseDesc(before);
}

void String::AppendChar(Char32 ch) {
  char buf[4];
  UPInt n = Utf8::EncodeChar(buf, ch);
  Append(buf, SPInt(n));
}

void String::AppendWide(const Char32* text, SPInt count) {
  if (!text) return;
  UPInt n = Utf8::GetEncodeStringSize(text, count);
  if (n == 0) return;
  UPInt old = mpData->Size;
  if (!ResizeUnique(old + n, old)) return;
  Utf8::EncodeString(mpData->Data + old, text, count);
}

void String::Clear() {
  if (mpData == &sEmptyDesc) return;
  // A sole owner keeps its block, which also keeps its heap and needs no allocation. Other owners
  // of a shared record must still see their text, so there the string changes to an empty record.
  if (mpData->RefCount.load(std::memory_order_acquire) == 1) {
    mpData->Size = 0;
    mpData->Data[0] = 0;
    return;
  }
  SetDesc(EmptyDescIn(GetHeap()));
}

// String - Queries

UPInt String::GetLength() const { return Utf8::GetLength(mpData->Data, SPInt(mpData->Size)); }

Char32 String::GetCharAt(UPInt index) const {
  return Utf8::GetCharAt(index, mpData->Data, SPInt(mpData->Size));
}

String String::Substring(UPInt start, UPInt end) const {
  const char* text = mpData->Data;
  SPInt size = SPInt(mpData->Size);
  if (end <= start) return String(EmptyDescIn(GetHeap()));
  UPInt b0 = Utf8::GetByteIndex(start, text, size);
  // Positions count characters, not bytes, and the second search starts at b0. For "aéb" with
  // start 1 and end 3, b0 is 1 and b1 is 1 + 3 = 4, because é takes two bytes.
  UPInt b1 = b0 + Utf8::GetByteIndex(end - start, text + b0, size - SPInt(b0));
  String r(EmptyDescIn(GetHeap()));
  r.Assign(text + b0, b1 - b0);
  return r;
}

namespace {

template <typename MapFn>
String MapCase(const String& s, MapFn map) {
  const char* p = s.ToCStr();
  const char* end = p + s.GetSize();
  // A mapped character may need a different number of bytes than its source, so a first pass
  // measures the result.
  UPInt bytes = 0;
  for (const char* q = p; q < end;) bytes += Utf8::GetEncodeCharSize(map(Utf8::DecodeNextChar(&q, end)));
  String r;
  String::InitEmptyInHeap(&r, s.GetHeap());
  // The mapped text is built in a buffer of the right size, then adopted.
  char* tmp = static_cast<char*>(Memory::Alloc(bytes + 1));
  if (!tmp) return r;
  UPInt n = 0;
  for (const char* q = p; q < end;) n += Utf8::EncodeChar(tmp + n, map(Utf8::DecodeNextChar(&q, end)));
  r.Assign(tmp, n);
  Memory::Free(tmp);
  return r;
}

}  // namespace

String String::ToLower() const { return MapCase(*this, Unicode::ToLowerChar); }
String String::ToUpper() const { return MapCase(*this, Unicode::ToUpperChar); }

// String - Making new strings

String String::Concat(const String& a, const String& b) {
  // Shares a's record at first; the append then finds it shared and writes to a new one, so a
  // stays unchanged.
  String r(a);
  r.Append(b);
  return r;
}

String String::ConcatCString(const String& a, const char* b) {
  String r(a);
  r.Append(b);
  return r;
}

String String::Concat3(const char* a, const char* b, const char* c) {
  // A null piece counts as empty text.
  String r(a);
  r.Append(b);
  r.Append(c);
  return r;
}

String String::FromBytes(const char* bytes, UPInt size) { return String(bytes, size); }

String String::FromBuffer(const StringBuffer& buffer) {
  return String(buffer.ToCStr(), buffer.GetSize());
}

// String - Hashing, comparing, parsing

UInt32 String::HashText(const void* data, UPInt size, UInt32 seed) {
  // Runs from the last byte to the first. With seed 0, "ab" gives 98 for 'b', then 98 * 33 = 3234,
  // and 3234 ^ 97 = 3267.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  UInt32 h = seed;
  while (size > 0) h = (h * 33) ^ p[--size];
  return h;
}

namespace {

int CompareFolded(const char* a, const char* b, const char* aEnd, const char* bEnd) {
  for (;;) {
    bool aDone = aEnd ? a >= aEnd : *a == 0;
    bool bDone = bEnd ? b >= bEnd : *b == 0;
    // The text that ends first sorts first: "abc" against "ab" gives 1 - 0 = 1, and two texts
    // ending together give 0.
    if (aDone || bDone) return int(!aDone) - int(!bDone);
    Char32 ca, cb;
    unsigned char ua = static_cast<unsigned char>(*a), ub = static_cast<unsigned char>(*b);
    // The short path needs both bytes to be ASCII; otherwise both sides are decoded, so each
    // pointer moves by a whole character.
    if (ua < 0x80 && ub < 0x80) {
      ca = (ua >= 'A' && ua <= 'Z') ? ua + 32 : ua;
      cb = (ub >= 'A' && ub <= 'Z') ? ub + 32 : ub;
      ++a;
      ++b;
    } else {
      ca = Unicode::ToLowerChar(aEnd ? Utf8::DecodeNextChar(&a, aEnd) : Utf8::DecodeNextChar(&a));
      cb = Unicode::ToLowerChar(bEnd ? Utf8::DecodeNextChar(&b, bEnd) : Utf8::DecodeNextChar(&b));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

}  // namespace

int String::CompareNoCase(const char* a, const char* b) { return CompareFolded(a, b, nullptr, nullptr); }

int String::CompareNoCaseN(const char* a, const char* b, UPInt n) {
  return CompareFolded(a, b, a + strnlen(a, n), b + strnlen(b, n));
}

double String::ParseDouble(const char* text, const char** endOut) {
  // Created once, on first use. The fixed locale keeps '.' as the decimal point whatever locale
  // the process has set.
  static locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!text) {
    if (endOut) *endOut = text;
    return 0.0;
  }
  char* end = nullptr;
  double v = strtod_l(text, &end, sCLocale);
  if (endOut) *endOut = end;
  return v;
}

bool String::operator==(const String& o) const {
  // Sizes are compared first and then raw bytes, so zero bytes inside the text count too.
  return mpData == o.mpData ||
         (mpData->Size == o.mpData->Size && std::memcmp(mpData->Data, o.mpData->Data, mpData->Size) == 0);
}

bool String::operator==(const char* text) const {
  if (!text) return IsEmpty();
  UPInt n = std::strlen(text);
  return n == mpData->Size && std::memcmp(mpData->Data, text, n) == 0;
}

bool String::operator<(const String& o) const {
  UPInt n = Min(mpData->Size, o.mpData->Size);
  int c = std::memcmp(mpData->Data, o.mpData->Data, n);
  // When the common part is equal the shorter text comes first, as "ab" before "abc".
  return c < 0 || (c == 0 && mpData->Size < o.mpData->Size);
}

// Paths and slices

const char* GetShortFilename(const char* path) {
  if (!path) return path;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    // Both separators count: "a/b\c.txt" gives "c.txt", and a path ending in a separator gives an
    // empty name.
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

SPInt StringSlice::FindLastChar(const StringSlice& slice, char ch, SPInt pos) {
  if (slice.Size == 0) return -1;
  // A negative or too large pos means the last byte. In "a.b.c", searching for '.' from -1 finds 3
  // and from 2 finds 1.
  SPInt i = (pos < 0 || UPInt(pos) >= slice.Size) ? SPInt(slice.Size) - 1 : pos;
  for (; i >= 0; --i) {
    if (slice.pData[i] == ch) return i;
  }
  return -1;
}

}  // namespace Ambrel
