/*
 * Splits markup text into start tags, end tags, text and "/>" marks as the caller asks for them.
 * mState records what is due to be read, and NextToken first skips whatever the caller left
 * unread. The cursor holds one current character; entities are decoded into it while text and
 * attribute values are read, but not in names. Results are slices of the source where possible and
 * otherwise lie in one scratch buffer that later texts reuse. Malformed tags and lack of memory
 * lead to an error state, which NextToken then keeps reporting.
 */
#include "text/HtmlTokenizer.h"

#include "kernel/TextCodecs.h"
#include "kernel/Unicode.h"
#include "kernel/Utf8.h"
#include "text/CssParser.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// HtmlTokenizer - Reader

namespace {

bool IsNameStopper(Char32 ch) {
  return ch == '/' || ch == '<' || ch == '=' || ch == '>' || HtmlTokenizer::IsWhiteSpace(ch);
}
bool IsQuote(Char32 ch) { return ch == '"' || ch == '\''; }
// Letters and digits of the 16-bit code points (the kernel's tables).
bool IsLetterOrDigit(Char32 ch) { return ch <= 0xFFFF && Unicode::IsAlnum(ch); }

// Beyond this a reference is out of range whatever digits follow.
constexpr UInt32 kMaxCodePoint = 0x10FFFF;

// A decoded reference that names no character: U+0000 (it would cut the
// text), the surrogates and values past U+10FFFF.
Char32 ValidCharOrReplacement(UInt32 value) {
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > kMaxCodePoint) return Utf8::kReplacementChar;
  return value;
}

struct NamedEntity {
  const char* Name;  // with its ";"
  Char32 Value;
};
// Longest names first: the tests are made only when enough characters
// remain.
const NamedEntity kNamedEntities[] = {
    {"quot;", 0x22}, {"apos;", 0x27}, {"nbsp;", 0xA0}, {"amp;", 0x26}, {"lt;", 0x3C}, {"gt;", 0x3E},
};

}  // namespace

bool HtmlTokenizer::IsWhiteSpace(Char32 ch) {
  // The two early tests settle the ASCII range. U+00A0 counts as white space, so condensed text
  // folds "&nbsp;" like a space.
  if (ch <= 0x20) return ch == 0x20 || (ch >= 0x09 && ch <= 0x0D);
  if (ch < 0xA0) return false;
  return ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200B) || ch == 0x2028 || ch == 0x2029 ||
         ch == 0x202F || ch == 0x3000;
}

HtmlTokenizer::HtmlTokenizer(Heap* heap, const Char32* text, UPInt length, bool condenseWhite)
    : mpHeap(heap), mpBegin(text), mpNext(text), mpEnd(text + length), mCondenseWhite(condenseWhite) {
  if (length > 0) {
    mCurrent = text[0];
    mpNext = text + 1;
  }
}

HtmlTokenizer::~HtmlTokenizer() { Memory::Free(mpScratch); }

// mCurrent is the character at mpBegin, and mpNext is the place after its source, which for an
// entity lies several characters on. At the end mCurrent keeps its old value, so callers test
// IsAtEnd() before they look at it.
void HtmlTokenizer::Advance() {
  mpBegin = mpNext;
  if (mpBegin >= mpEnd) {
    mpBegin = mpNext = mpEnd;
    return;
  }
  if (mDecodeEntities && *mpBegin == '&') {
    DecodeEntity();
    return;
  }
  mCurrent = *mpBegin;
  mpNext = mpBegin + 1;
}

// Reads the character at the cursor again, as NextToken loaded it with decoding off and an entity
// there would show as a bare "&".
void HtmlTokenizer::ReloadDecoding() {
  mDecodeEntities = true;
  if (IsAtEnd()) return;
  mpNext = mpBegin;
  Advance();
}

void HtmlTokenizer::DecodeEntity() {
  // Begins with the plain reading, so a return without a valid entity leaves a literal "&" and
  // what follows it is read as text. A decoded result is not scanned again: "&amp;lt;" yields
  // "&lt;".
  mCurrent = '&';
  mpNext = mpBegin + 1;
  const UPInt remaining = UPInt(mpEnd - mpNext);
  for (const NamedEntity& e : kNamedEntities) {
    const UPInt n = std::strlen(e.Name);
    if (remaining >= n && CompareKeywordNoCase(mpNext, e.Name, n) == 0) {
      mCurrent = e.Value;
      mpNext += n;
      return;
    }
  }
  // Two characters must remain, so that *p below lies inside the text.
  if (remaining < 2 || mpNext[0] != '#') return;
  const Char32* p = mpNext + 1;
  const bool hex = *p == 'x' || *p == 'X';
  if (hex) {
    ++p;
  } else if (*p < '0' || *p > '9') {
    return;
  }
  // Saturates past the last code point, so that no long reference wraps
  // round to a character.
  UInt32 value = 0;
  // A missing ";" is accepted at the end of the text: "&#65" there gives "A", while in "&#65 b"
  // the space makes the reference plain text. "&#x41;" gives 4 * 16 + 1 = 65.
  for (; p < mpEnd && *p != ';'; ++p) {
    const Char32 ch = *p;
    const int digit = ch < 128 ? HexDigitValue(char(ch)) : -1;
    if (digit < 0 || (!hex && digit > 9)) return;
    if (value <= kMaxCodePoint) value = value * (hex ? 16 : 10) + UInt32(digit);
  }
  if (p < mpEnd) ++p;  // the ";"
  mCurrent = ValidCharOrReplacement(value);
  mpNext = p;
}

void HtmlTokenizer::SkipWhiteSpace() {
  while (!IsAtEnd() && IsWhiteSpace(mCurrent)) Advance();
}

// HtmlTokenizer - Collected texts

void HtmlTokenizer::BeginCollect(Collector* c) const {
  // Starts as a slice of the source; nothing is copied while the collected characters match the
  // source one for one.
  c->pStart = mpBegin;
  c->Length = 0;
  c->InScratch = false;
}

void HtmlTokenizer::MoveToScratch(Collector* c) {
  if (c->InScratch) return;
  c->InScratch = true;
  // There is one scratch buffer, so this overwrites the text last collected in it.
  mScratchCount = 0;
  AppendScratch(c->pStart, c->Length);
}

// Must be called before Advance, because it asks about the current character. The first one that
// differs from its source, an entity or a substitute, moves the text so far to the scratch buffer,
// where the rest follows.
void HtmlTokenizer::Collect(Collector* c, Char32 ch, bool substitute) {
  if (!c->InScratch && (substitute || !CurrentIsPlain())) MoveToScratch(c);
  if (c->InScratch) {
    AppendScratch(&ch, 1);
  } else {
    ++c->Length;
  }
}

bool HtmlTokenizer::AppendScratch(const Char32* chars, UPInt n) {
  if (n == 0) return true;
  // With 10 characters in a buffer of 10, one more asks for 10 + 1 + 5 + 6 = 22.
  if (mScratchCount + n > mScratchCapacity) {
    // Geometric growth: a long text with an entity near its start is
    // copied a bounded number of times.
    const UPInt capacity = mScratchCount + n + (mScratchCapacity / 2) + 6;
    AllocInfo info = {kStat_Container};
    Char32* p = static_cast<Char32*>(mpScratch ? Memory::Realloc(mpScratch, capacity * sizeof(Char32))
                                               : mpHeap->Alloc(capacity * sizeof(Char32), &info));
    if (!p) {
      // Collect does not pass the result on, so the failure is kept in this flag. The readers test
      // it when they finish, and NextToken turns it into the error state.
      mScratchFailed = true;
      return false;
    }
    mpScratch = p;
    mScratchCapacity = capacity;
  }
  std::memcpy(mpScratch + mScratchCount, chars, n * sizeof(Char32));
  mScratchCount += n;
  return true;
}

void HtmlTokenizer::EndCollect(const Collector& c, const Char32** textOut, UPInt* lengthOut) const {
  if (c.InScratch) {
    *textOut = mpScratch;
    *lengthOut = mScratchCount;
  } else {
    *textOut = c.pStart;
    *lengthOut = c.Length;
  }
}

// HtmlTokenizer - Tokens

UInt32 HtmlTokenizer::NextToken() {
  if (mState == kState_Error) return kState_Error;
  if (mScratchFailed) return mState = kState_Error;
  mDecodeEntities = false;
  // Finishes the previous token according to how far its reader got. Where the reader completed
  // it, the state includes kState_Done and no case applies.
  switch (mState) {
    case kState_StartTag:
    case kState_AttrName:
    case kState_AttrValue:
    case kState_TagEnd:
      if (mState == kState_StartTag) {
        while (!IsAtEnd() && !IsNameStopper(mCurrent)) Advance();
      }
      // A turn drops one attribute and ends in kState_AttrName, kState_TagEnd or the error state,
      // so the loop runs out with the tag.
      while (mState == kState_AttrName || mState == kState_AttrValue) {
        if (mState == kState_AttrName) {
          SkipAttributeFromName();
        } else {
          SkipAttributeFromValue();
        }
      }
      if (mState == kState_Error) return kState_Error;
      if (!IsAtEnd() && mCurrent == '>') {
        Advance();
        mState = kState_StartTag | kState_Done;
      }
      break;
    case kState_Text:
      while (!IsAtEnd() && mCurrent != '<') Advance();
      mState = kState_Text | kState_Done;
      break;
    case kState_EndTag:
      while (!IsAtEnd() && mCurrent != '>') Advance();
      if (IsAtEnd()) return mState = kState_Error;
      Advance();
      mState = kState_EndTag | kState_Done;
      break;
    default:
      break;
  }
  for (;;) {
    if (IsAtEnd()) return mState = kState_End;
    if (mCurrent == 0) return mState = kState_Error;
    if (mCurrent == '/') {
      // A slash closes an element straight after a tag name or its attributes; elsewhere it begins
      // ordinary text.
      if (mState == kState_TagSlash || mState == kState_TagEnd) {
        Advance();
        if (IsAtEnd() || mCurrent != '>') return mState = kState_Error;
        Advance();
        return mState = kState_EmptyEnd;
      }
      return mState = kState_Text;
    }
    if (mCurrent != '<') return mState = kState_Text;
    Advance();
    if (!IsAtEnd() && mCurrent == '/') {
      Advance();
      return mState = kState_EndTag;
    }
    if (!IsAtEnd() && mCurrent == '!') {
      SkipComment();
      mState = kState_Idle;
      continue;
    }
    return mState = kState_StartTag;
  }
}

// Runs to a ">" that follows at least two dashes, so "--->" ends a comment too. A zero character
// also stops it and is left for NextToken, which reports the error.
void HtmlTokenizer::SkipComment() {
  Advance();  // the "!"
  int dashes = 0;
  while (!IsAtEnd() && mCurrent != 0) {
    const Char32 ch = mCurrent;
    Advance();
    if (ch == '-') {
      dashes = Min(dashes + 1, 2);
    } else if (ch == '>') {
      if (dashes >= 2) return;
    } else {
      dashes = 0;
    }
  }
}

void HtmlTokenizer::ReadName(const Char32** textOut, UPInt* lengthOut) {
  // Decoding is off here, so the name is a plain slice and stays valid as long as the source text
  // does; the parser's open elements keep such pointers. The length may be 0.
  const Char32* start = mpBegin;
  while (!IsAtEnd() && !IsNameStopper(mCurrent)) Advance();
  *textOut = start;
  *lengthOut = UPInt(mpBegin - start);
}

bool HtmlTokenizer::ReadTagName(const Char32** textOut, UPInt* lengthOut) {
  if (mState != kState_StartTag) return false;
  ReadName(textOut, lengthOut);
  if (!IsAtEnd() && mCurrent == '/') {
    // The slash stays unread; NextToken checks that ">" follows and reports kState_EmptyEnd.
    mState = kState_TagSlash;
  } else if (!IsAtEnd() && mCurrent == '>') {
    Advance();
    mState = kState_StartTag | kState_Done;
  } else {
    SkipWhiteSpace();
    mState = kState_AttrName;
  }
  return true;
}

bool HtmlTokenizer::FinishEndTag() {
  if (IsAtEnd() || mCurrent != '>') {
    mState = kState_Error;
    return false;
  }
  Advance();
  mState = kState_EndTag | kState_Done;
  return true;
}

bool HtmlTokenizer::ReadAttributeName(const Char32** textOut, UPInt* lengthOut) {
  if (mState == kState_Error) return false;
  // The caller passed over the last value without reading it.
  if (mState == kState_AttrValue) SkipAttributeFromValue();
  while (mState == kState_AttrName && !IsAtEnd()) {
    ReadName(textOut, lengthOut);
    SkipWhiteSpace();
    if (!IsAtEnd() && mCurrent == '=') {
      Advance();
      SkipWhiteSpace();
      mState = kState_AttrValue;
      return true;
    }
    // A name without "=" goes, and the attribute after it with it.
    SkipAttributeFromName();
  }
  if (mState == kState_AttrName) mState = kState_Error;
  return false;
}

bool HtmlTokenizer::ReadAttributeValue(const Char32** textOut, UPInt* lengthOut) {
  // Values have to be quoted; an unquoted one leads to the error state and ends the parse.
  if (mState != kState_AttrValue || IsAtEnd() || !IsQuote(mCurrent)) {
    mState = kState_Error;
    return false;
  }
  const Char32 quote = mCurrent;
  // Switched on before the opening quote is passed, so that an entity in first place is decoded as
  // well.
  mDecodeEntities = true;
  Advance();
  Collector c;
  BeginCollect(&c);
  // A quote that an entity produced closes the value too.
  while (!IsAtEnd() && mCurrent != quote) {
    Collect(&c, mCurrent, false);
    Advance();
  }
  mDecodeEntities = false;
  if (IsAtEnd() || mScratchFailed) {
    mState = kState_Error;
    return false;
  }
  EndCollect(c, textOut, lengthOut);
  Advance();
  SkipWhiteSpace();
  // The value is complete and still returned, but the tag was cut off, so the error state stops
  // the parse at the next token.
  if (IsAtEnd()) {
    mState = kState_Error;
  } else {
    mState = (mCurrent == '/' || mCurrent == '>') ? kState_TagEnd : kState_AttrName;
  }
  return true;
}

bool HtmlTokenizer::ReadText(const Char32** textOut, UPInt* lengthOut) {
  if (mState != kState_Text) return false;
  ReloadDecoding();
  Collector c;
  BeginCollect(&c);
  bool inWhiteRun = false;
  // A "<" from "&lt;" is text; only a literal one ends the run.
  while (!IsAtEnd() && !(mCurrent == '<' && CurrentIsPlain())) {
    if (mCondenseWhite && IsWhiteSpace(mCurrent)) {
      // Dropping a character breaks the slice, hence the move to scratch. In "a", space, newline,
      // "b" the newline is dropped and "a b" is built there.
      if (inWhiteRun) {
        MoveToScratch(&c);
      } else {
        Collect(&c, ' ', mCurrent != ' ');
        inWhiteRun = true;
      }
    } else {
      Collect(&c, mCurrent, false);
      inWhiteRun = false;
    }
    Advance();
  }
  mDecodeEntities = false;
  EndCollect(c, textOut, lengthOut);
  mState = kState_Text | kState_Done;
  return !mScratchFailed;
}

// HtmlTokenizer - Skipping

void HtmlTokenizer::SkipAttributeFromName() {
  // Consumes one attribute with its value. The cursor may already stand at the closing "/" or ">",
  // which just marks the end of the tag.
  SkipWhiteSpace();
  while (!IsAtEnd() && IsLetterOrDigit(mCurrent)) Advance();
  if (IsAtEnd()) {
    mState = kState_Error;
  } else if (mCurrent == '/' || mCurrent == '>') {
    mState = kState_TagEnd;
  } else if (mCurrent == '=') {
    Advance();
    SkipWhiteSpace();
    SkipAttributeFromValue();
  } else {
    mState = kState_Error;
  }
}

void HtmlTokenizer::SkipAttributeFromValue() {
  if (IsAtEnd() || !IsQuote(mCurrent)) {
    mState = kState_Error;
    return;
  }
  const Char32 quote = mCurrent;
  Advance();
  while (!IsAtEnd() && mCurrent != quote) Advance();
  if (IsAtEnd()) {
    mState = kState_Error;
    return;
  }
  Advance();
  SkipWhiteSpace();
  // At the end of the text this leaves kState_AttrName, which the callers then turn into the error
  // state.
  mState = (!IsAtEnd() && (mCurrent == '/' || mCurrent == '>')) ? kState_TagEnd : kState_AttrName;
}

}  // namespace Vyx
}  // namespace Ambrel
