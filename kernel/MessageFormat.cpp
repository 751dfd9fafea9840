/*
 * Turns templates and printf directives into text for a String, a StringBuffer or a char array.
 * Parse cuts a template into a table of pieces, literal runs and placeholder specs, which point
 * into the template's own bytes. The binders then take the argument numbers upward from 0 and give
 * matching placeholders a formatter that has read the spec. Finalize converts the formatters, adds
 * up the sizes and joins the pieces for the sink, so the order is Parse, binders, Finalize.
 * VSPrintf is a separate path over vsnprintf and uses no pieces.
 */
#include "kernel/MessageFormat.h"

#include "kernel/StringBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Ambrel {

namespace {

const char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at *pp (before end), saturating at limit.
unsigned ReadNumber(const char** pp, const char* end, unsigned limit) {
  unsigned v = 0;
  const char* p = *pp;
  for (; p < end && IsDigit(*p); ++p) {
    v = v * 10 + unsigned(*p - '0');
    // Clamping after each digit keeps v from overflowing on long runs, which are still consumed
    // whole: with limit 64, "999" goes 9, 64, 64.
    if (v > limit) v = limit;
  }
  *pp = p;
  return v;
}

}  // namespace

// ArgFormatter

void ArgFormatter::ParseSpec(const char*, UPInt) {}

// Each step moves p on, so unknown characters are skipped. A later width, precision or letter
// replaces an earlier one, while flags add up: "-08.3x" gives left-adjust, zero-fill, Width 8,
// Precision 3 and Letter 'x'.
void ArgFormatter::ParseNumberSpec(const char* spec, UPInt size, NumberSpec* specOut) {
  const char* p = spec;
  const char* end = spec + size;
  while (p < end) {
    char c = *p;
    switch (c) {
      case ':': ++p; break;
      case '-': specOut->Flags |= kFlag_LeftAdjust; ++p; break;
      case '+': specOut->Flags |= kFlag_Sign; ++p; break;
      case ' ': specOut->Flags |= kFlag_Blank; ++p; break;
      case '#': specOut->Flags |= kFlag_Alternate; ++p; break;
      case ',': specOut->Flags |= kFlag_Grouping; ++p; break;
      // Reached only at the start of an item: the zeros in "10" and ".05" are eaten by ReadNumber
      // and set no flag.
      case '0': specOut->Flags |= kFlag_ZeroFill; ++p; break;
      case '.':
        ++p;
        // A '.' without digits gives precision 0, which counts as given, unlike -1.
        specOut->Precision = int(ReadNumber(&p, end, kMaxWidth));
        break;
      default:
        if (IsDigit(c)) {
          specOut->Width = ReadNumber(&p, end, kMaxWidth);
        } else {
          if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) specOut->Letter = c;
          ++p;
        }
        break;
    }
  }
}

// IntArgFormatter

void IntArgFormatter::ParseSpec(const char* spec, UPInt size) {
  NumberSpec s;
  ParseNumberSpec(spec, size, &s);
  switch (s.Letter) {
    case 'd': mBase = 10; break;
    case 'x': mBase = 16; mUpperCase = false; break;
    case 'X': mBase = 16; mUpperCase = true; break;
    case 'o': mBase = 8; break;
    case 'b': mBase = 2; break;
    default: break;
  }
  // Items missing from the spec keep the settings made before binding. ".0" still leaves one
  // digit, because SetMinDigits clamps to 1.
  if (s.Precision >= 0) SetMinDigits(unsigned(s.Precision));
  if (s.Width) SetWidth(s.Width);
  mFlags |= s.Flags;
}

bool IntArgFormatter::Convert() {
  // Digits from the least significant one.
  char digits[64];
  unsigned count = 0;
  // Base 0 would divide by zero and base 1 would never shrink v. Base 2 needs the most digits, 64
  // for a 64-bit value, which is the size of the array.
  if (mBase >= 2 && mBase <= 36) {
    const char* set = mUpperCase ? kDigitsUpper : kDigitsLower;
    for (UInt64 v = mMagnitude; v; v /= mBase) digits[count++] = set[v % mBase];
  }
  // Value 0 makes no digits, but mMinDigits is at least 1. That prints the "0" and keeps total - 1
  // below from wrapping.
  unsigned total = Max(count, unsigned(mMinDigits));
  bool group = (mFlags & kFlag_Grouping) && mBase == 10;
  // The front group gets no separator: 7 digits need (7 - 1) / 3 = 2 commas, 6 digits need 5 / 3 =
  // 1.
  unsigned separators = group ? (total - 1) / 3 : 0;
  char sign = 0;
  if (mNegative) sign = '-';
  else if (mFlags & kFlag_Sign) sign = '+';
  else if (mFlags & kFlag_Blank) sign = ' ';
  unsigned body = (sign ? 1 : 0) + total + separators;
  unsigned pad = mWidth > body ? mWidth - body : 0;
  bool left = (mFlags & kFlag_LeftAdjust) != 0;
  // Left-adjust wins over zero-fill, since zeros behind the digits would change the number.
  bool zeroFill = !left && (mFlags & kFlag_ZeroFill);
  AMB_ASSERT(body + pad <= kBufferSize);

  char* out = mBuffer;
  if (!left && !zeroFill) out = static_cast<char*>(std::memset(out, ' ', pad)) + pad;
  if (sign) *out++ = sign;
  // Zeros go between the sign and the digits, while spaces go before the sign: -42 in width 6 has
  // body 3 and pad 3 and reads "-00042" when zero-filled. These zeros get no separators.
  if (zeroFill) out = static_cast<char*>(std::memset(out, '0', pad)) + pad;
  // i counts the digits still to write; those past count are the leading zeros of the minimum. A
  // comma follows when a multiple of three digits is left, so 1234567 gets one after i = 7 and one
  // after i = 4.
  for (unsigned i = total; i > 0; --i) {
    *out++ = i - 1 < count ? digits[i - 1] : '0';
    if (group && i > 1 && (i - 1) % 3 == 0) *out++ = ',';
  }
  if (left) out = static_cast<char*>(std::memset(out, ' ', pad)) + pad;
  mStart = 0;
  mSize = UInt8(out - mBuffer);
  return true;
}

// FloatArgFormatter

FloatArgFormatter::~FloatArgFormatter() { Memory::Free(mpHeapText); }

void FloatArgFormatter::ParseSpec(const char* spec, UPInt size) {
  NumberSpec s;
  ParseNumberSpec(spec, size, &s);
  switch (s.Letter) {
    case 'f': case 'F': mMode = kMode_Fixed; break;
    case 'e': mMode = kMode_Exponent; mUpperCase = false; break;
    case 'E': mMode = kMode_Exponent; mUpperCase = true; break;
    case 'g': mMode = kMode_General; mUpperCase = false; break;
    case 'G': mMode = kMode_General; mUpperCase = true; break;
    default: break;
  }
  if (s.Precision >= 0) SetPrecision(unsigned(s.Precision));
  if (s.Width) SetWidth(s.Width);
  // Grouping has no printf form without a locale; it is dropped.
  mFlags |= s.Flags & UInt8(~kFlag_Grouping);
}

void FloatArgFormatter::FixDecimalPoint(char* text, UPInt size) {
  // The format built in Convert never asks for grouping, so a comma can only be the decimal one
  // and the first is enough.
  void* comma = std::memchr(text, ',', size);
  if (comma) *static_cast<char*>(comma) = '.';
}

bool FloatArgFormatter::Convert() {
  // The longest format is '%', five flags, "64.31", a letter and the NUL, 13 bytes in all.
  char format[24];
  char* f = format;
  *f++ = '%';
  if (mFlags & kFlag_LeftAdjust) *f++ = '-';
  if (mFlags & kFlag_Sign) *f++ = '+';
  if (mFlags & kFlag_Blank) *f++ = ' ';
  if (mFlags & kFlag_Alternate) *f++ = '#';
  if (mFlags & kFlag_ZeroFill) *f++ = '0';
  char letter = 'f';
  if (mMode == kMode_Exponent) letter = mUpperCase ? 'E' : 'e';
  else if (mMode == kMode_General) letter = mUpperCase ? 'G' : 'g';
  UPInt room = sizeof(format) - UPInt(f - format);
  // Widths 0 and 1 are left out, as they would pad nothing. Width 8 and precision 2 in fixed mode
  // give "%8.2f".
  if (mWidth > 1) std::snprintf(f, room, "%u.%u%c", unsigned(mWidth), unsigned(mPrecision), letter);
  else std::snprintf(f, room, ".%u%c", unsigned(mPrecision), letter);

  mpText = mInline;
  // Set before anything can fail, so that a false return leaves an empty result.
  mSize = 0;
  int n = std::snprintf(mInline, kInlineSize, format, mValue);
  if (n < 0) return false;
  // snprintf answers the full length without the NUL: 47 characters fit inline, while a text of 58
  // is printed again into a block of 59.
  if (UPInt(n) >= kInlineSize) {
    // The block of an earlier Convert goes first. mpHeapText takes the new pointer, null included,
    // before it is tested, so the destructor never sees the old one.
    Memory::Free(mpHeapText);
    Heap* heap = mpFormat && mpFormat->GetHeap() ? mpFormat->GetHeap() : Memory::HeapOrGlobal(this);
    mpHeapText = static_cast<char*>(heap->Alloc(UPInt(n) + 1));
    if (!mpHeapText) return false;
    n = std::snprintf(mpHeapText, UPInt(n) + 1, format, mValue);
    if (n < 0) return false;
    mpText = mpHeapText;
  }
  mSize = UPInt(n);
  FixDecimalPoint(mpText, mSize);
  return true;
}

// BoolArgFormatter

void BoolArgFormatter::ParseSpec(const char* spec, UPInt size) {
  // Any other spec is ignored and keeps "true" and "false". "sw:on:off" gives "on" and "off",
  // "sw:on" an empty false text, and a bare "sw" two empty texts.
  if (size < 2 || spec[0] != 's' || spec[1] != 'w' || (size > 2 && spec[2] != ':')) return;
  mHasSpec = true;
  // Min keeps p inside a bare "sw", which has no ':' to step over.
  const char* p = spec + Min<UPInt>(size, 3);
  const char* end = spec + size;
  const void* colon = std::memchr(p, ':', UPInt(end - p));
  const char* trueEnd = colon ? static_cast<const char*>(colon) : end;
  mpTrue = p;
  mTrueSize = UPInt(trueEnd - p);
  mpFalse = colon ? trueEnd + 1 : end;
  mFalseSize = UPInt(end - mpFalse);
}

bool BoolArgFormatter::Convert() {
  if (mHasSpec) {
    mpResult = mValue ? mpTrue : mpFalse;
    mResultSize = mValue ? mTrueSize : mFalseSize;
  } else {
    mpResult = mValue ? "true" : "false";
    mResultSize = mValue ? 4 : 5;
  }
  return true;
}

// StrArgFormatter

StrArgFormatter::StrArgFormatter(const char* text)
    : mpText(text ? text : ""), mSize(text ? std::strlen(text) : 0) {}

// A null text also drops the size passed with it, so nothing is read past the "" put in its place.
StrArgFormatter::StrArgFormatter(const char* text, UPInt size)
    : mpText(text ? text : ""), mSize(text ? size : 0) {}

void StrArgFormatter::InitFromString(const String& text) {
  mString = text;
  // Taken from the member copy and not from the argument, which the caller may destroy before
  // Finalize.
  mpText = mString.ToCStr();
  mSize = mString.GetSize();
}

// MessageFormat - Template

MessageFormat::MessageFormat(const Sink& sink, Heap* heap)
    : mSink(sink), mpHeap(heap), mpPieces(mInlinePieces) {
  mSink.Size = 0;
}

MessageFormat::~MessageFormat() { Reset(); }

// Formatters are released before the table that points to them, and the scratch area counts as
// empty only after its objects are destroyed. The sink and mFinalized are left alone.
void MessageFormat::Reset() {
  for (UPInt i = 0; i < mPieceCount; ++i) {
    Piece& piece = mpPieces[i];
    if (piece.pFormatter && piece.Owned) ReleaseFormatter(piece.pFormatter);
  }
  if (mpPieces != mInlinePieces) Memory::Free(mpPieces);
  mpPieces = mInlinePieces;
  mPieceCapacity = kInlinePieces;
  mPieceCount = 0;
  mSearchPos = 0;
  mCurrent = kNone;
  mArgNumber = 0;
  mScratchUsed = 0;
}

// The destructor is run by hand because the binders build formatters with placement new. Memory
// outside mScratch goes to Memory::Free, so an owned formatter must lie in the scratch area or be
// a kernel heap block of its own.
void MessageFormat::ReleaseFormatter(ArgFormatter* formatter) {
  formatter->~ArgFormatter();
  const char* p = reinterpret_cast<const char*>(formatter);
  if (p < mScratch || p >= mScratch + kScratchSize) Memory::Free(formatter);
}

bool MessageFormat::AddPiece(UInt32 argNumber, const char* text, UPInt size) {
  // Empty literals are dropped, but a placeholder with an empty spec still needs its piece.
  if (argNumber == kLiteral && size == 0) return true;
  if (mPieceCount == mPieceCapacity) {
    UPInt capacity = mPieceCapacity * 2;
    Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
    Piece* pieces = static_cast<Piece*>(heap->AllocAligned(capacity * sizeof(Piece), alignof(Piece)));
    if (!pieces) return false;
    // A byte copy is enough for the plain fields of Piece, and ownership of the formatters moves
    // with it. The old table stays in use when the allocation fails.
    std::memcpy(pieces, mpPieces, mPieceCount * sizeof(Piece));
    if (mpPieces != mInlinePieces) Memory::Free(mpPieces);
    mpPieces = pieces;
    mPieceCapacity = capacity;
  }
  mpPieces[mPieceCount++] = Piece{text, size, argNumber, false, false, nullptr};
  return true;
}

bool MessageFormat::Parse(const char* text) { return Parse(text, text ? std::strlen(text) : 0); }

bool MessageFormat::Parse(const char* text, UPInt size) {
  Reset();
  mFinalized = false;
  if (!text) return true;
  const char* end = text + size;
  // Start of the text not yet stored as a piece. "100%% {0}" becomes the pieces "100", "% " and
  // placeholder 0.
  const char* literal = text;
  UInt32 nextAuto = 0;
  const char* p = text;
  bool ok = true;
  while (p < end && ok) {
    if (*p == '%') {
      // A '%' at the very end stays as it is.
      if (p + 1 == end) break;
      // The escaped character starts the next literal run.
      ok = AddPiece(kLiteral, literal, UPInt(p - literal));
      literal = p + 1;
      // Stepping over both characters keeps an escaped one from being examined: "%{0}" writes
      // "{0}".
      p += 2;
      continue;
    }
    if (*p != '{') {
      ++p;
      continue;
    }
    // '{' digits* (':' spec)? '}'
    const char* q = p + 1;
    UInt32 number = 0;
    bool hasNumber = false, tooLarge = false;
    for (; q < end && IsDigit(*q); ++q) {
      hasNumber = true;
      number = number * 10 + UInt32(*q - '0');
      if (number > kMaxArgNumber) {
        tooLarge = true;
        // Held just above the limit, number stays too large through further digits and cannot
        // overflow.
        number = kMaxArgNumber + 1;
      }
    }
    const char* spec = q;
    const char* close = nullptr;
    if (q < end && *q == '}') {
      close = q;
    } else if (q < end && *q == ':') {
      ++spec;
      const void* c = std::memchr(spec, '}', UPInt(end - spec));
      close = static_cast<const char*>(c);
    }
    if (!close || tooLarge) {
      // Only the '{' is passed, and it stays in the literal run, so a placeholder may still begin
      // behind it: "{a{0}" gives "{a" and placeholder 0.
      ++p;
      continue;
    }
    if (!hasNumber) number = nextAuto;
    // Explicit numbers move the automatic count too: "{}{3}{}" takes arguments 0, 3 and 4.
    nextAuto = number + 1;
    ok = AddPiece(kLiteral, literal, UPInt(p - literal)) &&
         AddPiece(number, spec, UPInt(close - spec));
    p = close + 1;
    literal = p;
  }
  if (ok) ok = AddPiece(kLiteral, literal, UPInt(end - literal));
  // Without this, Finalize would write the part of the template stored so far.
  if (!ok) Reset();
  return ok;
}

// MessageFormat - Arguments

bool MessageFormat::FindNextArg() {
  // The search resumes behind the last hit, so repeated calls visit each matching placeholder
  // once. After a miss it stays at the end until AdvanceArg sets it back to 0.
  for (UPInt i = mSearchPos; i < mPieceCount; ++i) {
    if (mpPieces[i].ArgNumber == mArgNumber && mArgNumber != kLiteral) {
      mCurrent = i;
      mSearchPos = i + 1;
      return true;
    }
  }
  mCurrent = kNone;
  mSearchPos = mPieceCount;
  return false;
}

bool MessageFormat::BindFormatter(ArgFormatter* formatter, bool owned) {
  if (mCurrent == kNone) {
    if (owned) ReleaseFormatter(formatter);
    return false;
  }
  Piece& piece = mpPieces[mCurrent];
  // A placeholder bound before gives up its owned formatter, but binding the same object again
  // must not destroy it.
  if (piece.pFormatter && piece.Owned && piece.pFormatter != formatter) ReleaseFormatter(piece.pFormatter);
  piece.pFormatter = formatter;
  piece.Owned = owned;
  formatter->SetFormat(this);
  // Comes last, on a formatter that already has its value and settings, so that the placeholder's
  // spec has the final word.
  formatter->ParseSpec(piece.pText, piece.Size);
  return true;
}

void MessageFormat::AdvanceArg() {
  ++mArgNumber;
  mSearchPos = 0;
  mCurrent = kNone;
}

void* MessageFormat::AllocFormatter(UPInt size, UPInt align) {
  UPInt at = AlignUp(mScratchUsed, align);
  // Testing at first keeps the subtraction from wrapping. With 500 bytes used and alignment 16, at
  // is 512 and the object goes to the heap, as do alignments above 16, which mScratch does not
  // promise.
  if (align <= kScratchAlign && at <= kScratchSize && size <= kScratchSize - at) {
    mScratchUsed = at + size;
    return mScratch + at;
  }
  Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
  return heap->AllocAligned(size, align);
}

// Each placeholder needs its own object because specs differ: "{0} {0:x}" with 255 prints "255
// ff". AdvanceArg also runs without a match, which keeps argument numbers in step with the binder
// calls.
template <typename T, typename MakeFn>
void MessageFormat::BindEach(MakeFn make) {
  while (FindNextArg()) {
    void* place = AllocFormatter(sizeof(T), alignof(T));
    if (place) BindFormatter(make(place), true);
  }
  AdvanceArg();
}

void MessageFormat::AddIntArg(SInt32 value) {
  BindEach<IntArgFormatter>([value](void* place) {
    IntArgFormatter* f = ::new (place) IntArgFormatter();
    f->InitSigned(value);
    return f;
  });
}

void MessageFormat::BindIntArg(UInt32 value) {
  BindEach<IntArgFormatter>([value](void* place) {
    IntArgFormatter* f = ::new (place) IntArgFormatter();
    f->InitUnsigned(value);
    return f;
  });
}

void MessageFormat::AddFloatArg(double value) {
  BindEach<FloatArgFormatter>([value](void* place) { return ::new (place) FloatArgFormatter(value); });
}

void MessageFormat::AddCStringArg(const char* text) {
  AddTextArg(text, text ? std::strlen(text) : 0);
}

void MessageFormat::AddTextArg(const char* text, UPInt size) {
  BindEach<StrArgFormatter>([text, size](void* place) { return ::new (place) StrArgFormatter(text, size); });
}

void MessageFormat::AddStringArg(const String& text) {
  BindEach<StrArgFormatter>([&text](void* place) {
    StrArgFormatter* f = ::new (place) StrArgFormatter();
    f->InitFromString(text);
    return f;
  });
}

void MessageFormat::AddBoolArg(bool value) {
  BindEach<BoolArgFormatter>([value](void* place) { return ::new (place) BoolArgFormatter(value); });
}

// MessageFormat - Output

bool MessageFormat::Finalize() {
  // A second pass would append the text again; only Parse clears the flag.
  if (mFinalized) return true;
  mFinalized = true;
  UPInt total = 0;
  for (UPInt i = 0; i < mPieceCount; ++i) {
    Piece& piece = mpPieces[i];
    if (piece.ArgNumber != kLiteral) {
      // The copy loop below relies on this one conversion. A placeholder without a formatter, or
      // whose Convert failed, adds nothing to total and is passed over there.
      piece.Converted = piece.pFormatter && piece.pFormatter->Convert();
      if (piece.Converted) total += piece.pFormatter->GetSize();
    } else {
      total += piece.Size;
    }
  }

  // The pieces are joined first so that the sink is changed in one step.
  char local[256];
  char* text = local;
  if (mSink.Type == Sink::kKind_CharArray) {
    if (mSink.Capacity == 0 || !mSink.pChars) {
      mSink.Size = 0;
      return true;
    }
    text = mSink.pChars;
    // One byte is kept for the NUL, and the copy loop stops at total: capacity 8 takes at most 7
    // bytes of text.
    total = Min(total, mSink.Capacity - 1);
  } else if (total > sizeof(local)) {
    Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
    // Needed only above 256 bytes; no room for a NUL is added, because Deliver passes the size
    // along.
    text = static_cast<char*>(heap->Alloc(total));
    if (!text) return false;
  }
  UPInt at = 0;
  for (UPInt i = 0; i < mPieceCount && at < total; ++i) {
    const Piece& piece = mpPieces[i];
    const char* bytes = piece.pText;
    UPInt size = piece.Size;
    if (piece.ArgNumber != kLiteral) {
      if (!piece.Converted) continue;
      bytes = piece.pFormatter->GetResult();
      size = piece.pFormatter->GetSize();
    }
    size = Min(size, total - at);
    std::memmove(text + at, bytes, size);  // an argument may lie in a char-array sink
    at += size;
  }
  bool ok = true;
  if (mSink.Type == Sink::kKind_CharArray) {
    text[at] = 0;
    mSink.Size = at;
  } else {
    ok = Deliver(text, at);
    if (text != local) Memory::Free(text);
  }
  return ok;
}

bool MessageFormat::Deliver(const char* text, UPInt size) {
  mSink.Size = 0;
  if (size == 0) return true;
  if (mSink.Type == Sink::kKind_StringBuffer) {
    if (!mSink.pBuffer->Append(text, SPInt(size))) return false;
  } else {
    // Success is read from the string's growth, which must be exactly size. Until then mSink.Size
    // stays 0.
    UPInt before = mSink.pString->GetSize();
    mSink.pString->Append(text, SPInt(size));
    if (mSink.pString->GetSize() != before + size) return false;
  }
  mSink.Size = size;
  return true;
}

// printf-style text

UPInt MessageFormat::VSPrintf(const Sink& sink, const char* format, va_list args) {
  if (sink.Type == Sink::kKind_CharArray) {
    if (!sink.pChars || sink.Capacity == 0) return 0;
    int n = std::vsnprintf(sink.pChars, sink.Capacity, format, args);
    if (n < 0) {
      sink.pChars[0] = 0;
      return 0;
    }
    // vsnprintf answers the length of the uncut text: 11 characters into capacity 8 give n = 11,
    // but 7 were written.
    return Min(UPInt(n), sink.Capacity - 1);
  }
  char local[256];
  va_list measure;
  // A va_list cannot be walked twice, so the measuring pass uses a copy and args stays fresh for
  // the second print.
  va_copy(measure, args);
  int n = std::vsnprintf(local, sizeof(local), format, measure);
  va_end(measure);
  if (n <= 0) return 0;
  char* text = local;
  // At 256 characters local holds only 255 and the NUL, so the text is printed again in full. The
  // sink changes only after that, so arguments may point into its text.
  if (UPInt(n) >= sizeof(local)) {
    Heap* heap = sink.Type == Sink::kKind_StringBuffer ? sink.pBuffer->GetHeap() : sink.pString->GetHeap();
    text = static_cast<char*>(heap->Alloc(UPInt(n) + 1));
    if (!text) return 0;
    n = std::vsnprintf(text, UPInt(n) + 1, format, args);
  }
  UPInt written = 0;
  if (n > 0) {
    if (sink.Type == Sink::kKind_StringBuffer) {
      if (sink.pBuffer->Append(text, n)) written = UPInt(n);
    } else {
      UPInt before = sink.pString->GetSize();
      sink.pString->Append(text, n);
      // Counts what the string really gained, not what was asked for.
      written = sink.pString->GetSize() - before;
    }
  }
  if (text != local) Memory::Free(text);
  return written;
}

// A '...' cannot be passed on as such, so the variadic forms only wrap it in a va_list for
// VSPrintf.
UPInt MessageFormat::SPrintf(const Sink& sink, const char* format, ...) {
  va_list args;
  va_start(args, format);
  UPInt n = VSPrintf(sink, format, args);
  va_end(args);
  return n;
}

UPInt MessageFormat::SPrintf(char* chars, UPInt capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  UPInt n = VSPrintf(Sink(chars, capacity), format, args);
  va_end(args);
  return n;
}

UPInt FormatToBuffer(char* buffer, UPInt size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  UPInt n = MessageFormat::VSPrintf(MessageFormat::Sink(buffer, size), format, args);
  va_end(args);
  return n;
}

}  // namespace Ambrel
