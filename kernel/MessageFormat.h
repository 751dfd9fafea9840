// Message formatting: templates with numbered placeholders "{N}" or
// "{N:spec}" filled by argument formatter objects, and printf-style text
// into the same sinks (a String, a StringBuffer or a caller's char array).
//
// A MessageFormat keeps pointers into its template and into the texts of
// C-string and pointer-and-size arguments: they must outlive Finalize. Its
// formatter objects live in its 512-byte scratch area, else in its heap (or
// the global heap), and are destroyed with it. A char-array sink is never
// written past capacity - 1 bytes and is always NUL-terminated (capacity
// 0: untouched). Formatters are local to one thread; no shared state.
#ifndef AMBREL_KERNEL_MESSAGEFORMAT_H
#define AMBREL_KERNEL_MESSAGEFORMAT_H

#include "kernel/String.h"

#include <cstdarg>

namespace Ambrel {

class MessageFormat;
class StringBuffer;

// Placeholder spec grammar, shared by the number formatters. A spec is a
// sequence of items, optionally separated by ':':
//   flags   '-' left-adjust, '+' always a sign, ' ' blank for a sign,
//           '#' alternate form (floats), ',' grouping by thousands (decimal
//           integers), '0' zero-fill when it starts a number
//   width   a number not starting with '0' ("8"; "08" is zero-fill and 8)
//   .n      integers: at least n digits; floats: n decimals (precision)
//   letter  integers: d decimal, x / X hexadecimal lower / upper case,
//           o octal, b binary; floats: f fixed, e / E exponent, g / G general
// Items a formatter does not use are ignored. Widths and digit counts stop
// at kMaxWidth, float precision at 31. Bool specs are "sw:a:b": a for true,
// b for false (b runs to the end of the spec and may be empty).
class ArgFormatter {
 public:
  enum Flags : UInt8 {
    kFlag_LeftAdjust = 0x01,
    kFlag_Sign = 0x02,
    kFlag_Blank = 0x04,
    kFlag_Alternate = 0x08,
    kFlag_ZeroFill = 0x10,
    kFlag_Grouping = 0x20,
  };
  static constexpr unsigned kMaxWidth = 64;

  ArgFormatter() {}
  virtual ~ArgFormatter() {}
  ArgFormatter(const ArgFormatter&) = delete;
  ArgFormatter& operator=(const ArgFormatter&) = delete;

  // spec: the placeholder's text after ':' (not zero-terminated, size 0
  // for none). It stays valid while the formatter is used; formatters may
  // point into it. What the spec names replaces or adds to the settings
  // made before binding; the rest is kept.
  virtual void ParseSpec(const char* spec, UPInt size);
  // Builds the text. false when it could not be made (out of memory); the
  // result is then empty.
  virtual bool Convert() = 0;
  // The text made by the last Convert (not zero-terminated) and its size.
  virtual const char* GetResult() const = 0;
  virtual UPInt GetSize() const = 0;

  // The format this formatter is bound to, or null when standalone.
  MessageFormat* GetFormat() const { return mpFormat; }
  void SetFormat(MessageFormat* format) { mpFormat = format; }

 protected:
  struct NumberSpec {
    char Letter = 0;         // last conversion letter seen, 0 for none
    unsigned Width = 0;      // 0: none
    int Precision = -1;      // -1: none
    UInt8 Flags = 0;         // kFlag_* bits
  };
  static void ParseNumberSpec(const char* spec, UPInt size, NumberSpec* specOut);

  MessageFormat* mpFormat = nullptr;
};

// Integer text in bases 2 to 36 of a signed or unsigned value of up to 64
// bits. Outside 2..36 no digits are written (the text reads "0" or "-0").
class IntArgFormatter : public ArgFormatter {
 public:
  IntArgFormatter() {}
  // The decimal text of a 64-bit value.
  explicit IntArgFormatter(SInt64 value) { SetValue(value < 0, Magnitude(value)); }

  void InitSigned(SInt32 value) { SetValue(value < 0, Magnitude(value)); }
  void InitUnsigned(UInt32 value) { SetValue(false, value); }
  void InitUnsigned64(UInt64 value) { SetValue(false, value); }
  void InitSignedBound(MessageFormat* format, SInt32 value) {
    InitSigned(value);
    mpFormat = format;
  }

  // Stored whole; only 2..36 write digits.
  void SetBase(UInt8 base) { mBase = base; }
  UInt8 GetBase() const { return mBase; }
  // Set by default: letters past 9 are 'A'..'Z'.
  void SetUpperCase(bool upper) { mUpperCase = upper; }
  // At least 1; larger counts are padded with leading zeros.
  void SetMinDigits(unsigned digits) { mMinDigits = UInt8(Clamp(digits, 1u, kMaxWidth)); }
  void SetWidth(unsigned width) { mWidth = UInt8(Min(width, kMaxWidth)); }
  void SetFlags(UInt8 flags) { mFlags = flags; }

  void ParseSpec(const char* spec, UPInt size) override;
  bool Convert() override;
  const char* GetResult() const override { return mBuffer + mStart; }
  UPInt GetSize() const override { return mSize; }

 private:
  // Sign, 64 zero-padded digits and 21 separators, or a width of 64.
  static constexpr UPInt kBufferSize = 88;

  static UInt64 Magnitude(SInt64 v) { return v < 0 ? 0 - UInt64(v) : UInt64(v); }
  void SetValue(bool negative, UInt64 magnitude) {
    mNegative = negative;
    mMagnitude = magnitude;
  }

  UInt64 mMagnitude = 0;
  bool mNegative = false;
  UInt8 mBase = 10;
  bool mUpperCase = true;
  UInt8 mMinDigits = 1;
  UInt8 mWidth = 0;
  UInt8 mFlags = 0;
  UInt8 mStart = 0;
  UInt8 mSize = 0;
  char mBuffer[kBufferSize];
};

// A double in printf's fixed, exponent or general conversion. By default
// "%.6f". Convert replaces the first ',' of the C library's text by '.',
// so that a locale with a decimal comma does not change the output.
class FloatArgFormatter : public ArgFormatter {
 public:
  enum Mode : UInt8 { kMode_Fixed = 0, kMode_Exponent = 1, kMode_General = 2 };
  static constexpr unsigned kMaxPrecision = 31;

  explicit FloatArgFormatter(double value = 0.0) : mValue(value) {}
  ~FloatArgFormatter() override;

  void SetValue(double value) { mValue = value; }
  void SetMode(Mode mode) { mMode = mode; }
  void SetPrecision(unsigned precision) { mPrecision = UInt8(Min(precision, kMaxPrecision)); }
  // Set by default; selects 'E' and 'G' (the fixed conversion is always 'f').
  void SetUpperCase(bool upper) { mUpperCase = upper; }
  // 1 (the default) and 0 give no width.
  void SetWidth(unsigned width) { mWidth = UInt8(Min(width, kMaxWidth)); }
  void SetFlags(UInt8 flags) { mFlags = flags; }

  void ParseSpec(const char* spec, UPInt size) override;
  bool Convert() override;
  const char* GetResult() const override { return mpText; }
  UPInt GetSize() const override { return mSize; }

  // Replaces the first ',' of text[0, size) by '.'.
  static void FixDecimalPoint(char* text, UPInt size);

 private:
  // Covers every number up to 1e32 in the default conversion; longer texts
  // (fixed forms of large values) go to a heap block.
  static constexpr UPInt kInlineSize = 48;

  double mValue;
  Mode mMode = kMode_Fixed;
  UInt8 mPrecision = 6;
  bool mUpperCase = true;
  UInt8 mWidth = 1;
  UInt8 mFlags = 0;
  char* mpText = mInline;
  char* mpHeapText = nullptr;
  UPInt mSize = 0;
  char mInline[kInlineSize];
};

// "true" / "false", or the two texts of a "sw:a:b" spec.
class BoolArgFormatter : public ArgFormatter {
 public:
  explicit BoolArgFormatter(bool value = false) : mValue(value) {}

  void ParseSpec(const char* spec, UPInt size) override;
  bool Convert() override;
  const char* GetResult() const override { return mpResult; }
  UPInt GetSize() const override { return mResultSize; }

 private:
  bool mValue;
  bool mHasSpec = false;
  const char* mpTrue = nullptr;
  UPInt mTrueSize = 0;
  const char* mpFalse = nullptr;
  UPInt mFalseSize = 0;
  const char* mpResult = "";
  UPInt mResultSize = 0;
};

// A text written unchanged; specs are ignored. C texts and pointer-and-size
// texts are not copied; a kernel String is held by a counted copy.
class StrArgFormatter : public ArgFormatter {
 public:
  StrArgFormatter() {}
  // Null reads as the empty text.
  explicit StrArgFormatter(const char* text);
  StrArgFormatter(const char* text, UPInt size);

  void InitFromString(const String& text);

  bool Convert() override { return true; }
  const char* GetResult() const override { return mpText; }
  UPInt GetSize() const override { return mSize; }

 private:
  String mString;
  const char* mpText = "";
  UPInt mSize = 0;
};

class MessageFormat {
 public:
  // Where Finalize and SPrintf write. String and StringBuffer sinks are
  // appended to; a char array is overwritten from its start.
  struct Sink {
    enum Kind : UInt8 { kKind_String = 0, kKind_StringBuffer = 1, kKind_CharArray = 2 };

    Sink(String& text) : Type(kKind_String), pString(&text) {}
    Sink(StringBuffer& buffer) : Type(kKind_StringBuffer), pBuffer(&buffer) {}
    Sink(char* chars, UPInt capacity) : Type(kKind_CharArray), pChars(chars), Capacity(capacity) {}

    Kind Type;
    String* pString = nullptr;
    StringBuffer* pBuffer = nullptr;
    char* pChars = nullptr;
    UPInt Capacity = 0;
    // Bytes written by the last Finalize (char array: without the NUL).
    UPInt Size = 0;
  };

  static constexpr UPInt kScratchSize = 512;
  // Placeholder numbers above this make the braces literal text.
  static constexpr UInt32 kMaxArgNumber = 0xFFFF;

  // heap: where formatter objects and tables go once the inline space is
  // used up; null for the global heap.
  explicit MessageFormat(const Sink& sink, Heap* heap = nullptr);
  ~MessageFormat();
  MessageFormat(const MessageFormat&) = delete;
  MessageFormat& operator=(const MessageFormat&) = delete;

  // Splits the template into literal text and placeholders, replacing any
  // earlier template and arguments. '%' makes the next character literal;
  // "{}" takes the number after the previous placeholder's (0 first); a
  // spec runs to the first '}'. Braces that do not form a placeholder are
  // literal. false when out of memory (the format then writes nothing).
  bool Parse(const char* text);
  bool Parse(const char* text, UPInt size);

  // Each binder gives every placeholder numbered with the current argument
  // number its own formatter, then advances the number whether or not a
  // placeholder took the argument.
  void AddIntArg(SInt32 value);
  // Unsigned; "x" / "X" hexadecimal, ".n" at least n digits.
  void BindIntArg(UInt32 value);
  // Without a spec fixed with six decimals.
  void AddFloatArg(double value);
  void AddCStringArg(const char* text);
  void AddTextArg(const char* text, UPInt size);
  void AddStringArg(const String& text);
  void AddKernelStringArg(const String& text) { AddStringArg(text); }
  void AddBoolArg(bool value);

  // Moves to the next placeholder numbered with the current argument
  // number; false (and no current placeholder) when none is left.
  bool FindNextArg();
  // Puts the formatter in place of the current placeholder and hands it
  // the placeholder's spec. owned: the format destroys the formatter (and
  // frees it unless it lies in the scratch area); an owned formatter is
  // bound once. Without a current placeholder an owned formatter is
  // destroyed at once and false is answered.
  bool BindFormatter(ArgFormatter* formatter, bool owned);
  // Moves on to the next argument number (the binders do this themselves).
  void AdvanceArg();
  // Memory for a formatter object: the next aligned place in the scratch
  // area, else the format's heap. Null when out of memory.
  void* AllocFormatter(UPInt size, UPInt align);

  // Converts the bound formatters and writes the text to the sink once;
  // placeholders without an argument write nothing. false when the text
  // could not be delivered (out of memory).
  bool Finalize();
  // Bytes written by Finalize.
  UPInt GetSize() const { return mSink.Size; }
  const Sink& GetSink() const { return mSink; }
  Heap* GetHeap() const { return mpHeap; }
  UInt32 GetArgNumber() const { return mArgNumber; }

  // printf-style text (the C library's directives) appended to the sink;
  // a char array is truncated to capacity - 1 and NUL-terminated. Answers
  // the bytes written (without the NUL).
  static UPInt SPrintf(const Sink& sink, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
  static UPInt SPrintf(char* chars, UPInt capacity, const char* format, ...)
      AMB_PRINTF_FORMAT(3, 4);
  static UPInt VSPrintf(const Sink& sink, const char* format, va_list args);

 private:
  static constexpr UPInt kInlinePieces = 16;
  static constexpr UPInt kScratchAlign = 16;
  static constexpr UInt32 kLiteral = 0xFFFFFFFFu;
  static constexpr UPInt kNone = UPInt(-1);

  struct Piece {
    const char* pText;   // literal bytes, or the placeholder's spec
    UPInt Size;
    UInt32 ArgNumber;    // kLiteral for literal text
    bool Owned;
    bool Converted;      // Finalize made the formatter's text
    ArgFormatter* pFormatter;
  };

  bool AddPiece(UInt32 argNumber, const char* text, UPInt size);
  void ReleaseFormatter(ArgFormatter* formatter);
  void Reset();
  // make(place) constructs a T at place and answers it.
  template <typename T, typename MakeFn>
  void BindEach(MakeFn make);
  bool Deliver(const char* text, UPInt size);

  Sink mSink;
  Heap* mpHeap;
  Piece* mpPieces;
  UPInt mPieceCount = 0;
  UPInt mPieceCapacity = kInlinePieces;
  UPInt mSearchPos = 0;
  UPInt mCurrent = kNone;
  UInt32 mArgNumber = 0;
  bool mFinalized = false;
  UPInt mScratchUsed = 0;
  alignas(kScratchAlign) char mScratch[kScratchSize];
  Piece mInlinePieces[kInlinePieces];
};

// printf-style text into buffer[0, size): truncated to size - 1 bytes and
// NUL-terminated (size 0: untouched). Answers the bytes written without
// the NUL.
UPInt FormatToBuffer(char* buffer, UPInt size, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MESSAGEFORMAT_H
