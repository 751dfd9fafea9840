// The kernel string: one word pointing to shared, atomically counted UTF-8
// text (DataDesc). Copies share the text; changes build new text, or reuse
// the text in place when no other string shares it.
//
// A string's heap is the heap that holds its text; the empty text of the
// global heap is one static DataDesc. Binding an empty string to another
// heap gives it an empty text of its own in that heap, so later texts go
// there too. Strings may be copied between threads; one string object is
// not changed from two threads at once.
#ifndef AMBREL_KERNEL_STRING_H
#define AMBREL_KERNEL_STRING_H

#include "kernel/Array.h"
#include "kernel/Heap.h"

#include <atomic>

namespace Ambrel {

class StringBuffer;

// Source of bytes for String::AssignFromProducer.
class ByteProducer {
 public:
  virtual ~ByteProducer() {}
  // Writes exactly size bytes to dest.
  virtual void ProduceBytes(char* dest, UPInt size) = 0;
};

class String {
 public:
  struct DataDesc {
    UPInt Size;
    std::atomic<SInt32> RefCount;
    char Data[1];
  };

  String();
  String(const char* text);
  String(const char* text, UPInt size);
  String(const String& o);
  String(String&& o) noexcept;
  ~String();

  String& operator=(const String& o) {
    AssignString(o);
    return *this;
  }
  String& operator=(String&& o) noexcept;
  String& operator=(const char* text) {
    AssignCString(text);
    return *this;
  }

  // In-place construction into raw memory.
  static void InitEmpty(String* raw);
  static void InitEmptyInHeap(String* raw, Heap* heap);
  // Bound to the heap that owns the string's own address.
  static void InitEmptyLocal(String* raw);
  static void ConstructLocalFromCString(String* raw, const char* text);
  // Copy in heap (null: the source's heap), sharing the text when the
  // heaps match.
  static void ConstructInHeap(String* raw, const String& source, Heap* heap);
  static void ConstructLocal(String* raw, const String& source);
  static void CopyConstruct(String* raw, const String& source);

  // Shares the source text when both use the same heap, else copies.
  void AssignString(const String& source);
  // Null gives the empty text.
  void AssignCString(const char* text);
  void Assign(const char* bytes, UPInt size);
  // Replaces the text with size bytes written by the producer.
  bool AssignFromProducer(ByteProducer* producer, UPInt size);

  // size -1 appends up to the terminating zero; null appends nothing.
  void Append(const char* bytes, SPInt size = -1);
  void Append(const String& o) { Append(o.ToCStr(), SPInt(o.GetSize())); }
  void AppendChar(Char32 ch);
  // 32-bit characters as UTF-8; count -1 up to a 0; null appends nothing.
  void AppendWide(const Char32* text, SPInt count = -1);

  // Empties the text, keeping the heap binding.
  void Clear();

  const char* ToCStr() const { return mpData->Data; }
  UPInt GetSize() const { return mpData->Size; }
  bool IsEmpty() const { return mpData->Size == 0; }
  // Characters (UTF-8 decoded).
  UPInt GetLength() const;
  // The character at a character index, 0 past the end.
  Char32 GetCharAt(UPInt index) const;
  // Characters [start, end), clipped to the text.
  String Substring(UPInt start, UPInt end) const;
  String ToLower() const;
  String ToUpper() const;
  Heap* GetHeap() const;

  static String Concat(const String& a, const String& b);
  static String ConcatCString(const String& a, const char* b);
  static String Concat3(const char* a, const char* b, const char* c);
  static String FromBytes(const char* bytes, UPInt size);
  static String FromBuffer(const StringBuffer& buffer);

  // h = seed; for each byte from the last to the first h = h * 33 ^ byte.
  static UInt32 HashText(const void* data, UPInt size, UInt32 seed = 5381);
  // The same with the bytes 'A' to 'Z' folded to lower case. In line: names
  // joined at run time hash their short texts on every join.
  static UInt32 HashTextNoCase(const void* data, UPInt size, UInt32 seed = 5381) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    UInt32 h = seed;
    while (size > 0) {
      const UInt32 c = p[--size];
      h = (h * 33) ^ (c + (UInt32(c - 'A' < 26u) << 5));
    }
    return h;
  }
  // Compares two zero-terminated UTF-8 texts, characters folded with the
  // Unicode case tables: negative, zero or positive.
  static int CompareNoCase(const char* a, const char* b);
  // The same over at most n bytes of each.
  static int CompareNoCaseN(const char* a, const char* b, UPInt n);
  // strtod with '.' as the decimal point whatever the locale; 0 with
  // *endOut == text when no number starts the text.
  static double ParseDouble(const char* text, const char** endOut);

  bool operator==(const String& o) const;
  bool operator!=(const String& o) const { return !(*this == o); }
  bool operator==(const char* text) const;
  bool operator<(const String& o) const;

  static DataDesc* GetEmptyDesc();

 private:
  explicit String(DataDesc* adopted) : mpData(adopted) {}
  static DataDesc* AllocDesc(Heap* heap, UPInt size);
  static void AddRefDesc(DataDesc* d);
  static void ReleaseDesc(DataDesc* d);
  static DataDesc* EmptyDescIn(Heap* heap);
  void SetDesc(DataDesc* d);
  // Makes the text size bytes long, unshared, keeping the first keep bytes;
  // false when out of memory (the text is then unchanged).
  bool ResizeUnique(UPInt size, UPInt keep);

  DataDesc* mpData;
};

template <>
struct IsRelocatable<String> : std::true_type {};

typedef Array<String> StringArray;

// The part of a path after the last '/' or '\\'.
const char* GetShortFilename(const char* path);

// A view of bytes that it does not own.
struct StringSlice {
  const char* pData;
  UPInt Size;
  // Index of the last occurrence of ch at or before pos (-1: the end);
  // -1 when absent.
  static SPInt FindLastChar(const StringSlice& slice, char ch, SPInt pos = -1);
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_STRING_H
