// The small CSS dialect of text style sheets: a tokenizer over 32-bit
// characters and a state machine that reports selectors, block ends and
// properties to a CssHandler. Only simple tag or class selectors (with one
// optional pseudo-class) separated by commas are accepted; anything else
// fails the parse at that token, and what the handler got before stays.
// Also the number and keyword readers shared with the HTML parser.
//
// Tokens point into the caller's text, which must outlive them. The parser
// owns its value-token array (global heap). Movie thread only.
#ifndef AMBREL_TEXT_CSSPARSER_H
#define AMBREL_TEXT_CSSPARSER_H

#include "kernel/Array.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace Vyx {

enum CssTokenType : SInt32 {
  kCssToken_Name = 0,
  kCssToken_String = 1,
  kCssToken_Space = 2,
  kCssToken_Number = 3,
  kCssToken_Hash = 4,
  kCssToken_Comma = 5,
  kCssToken_OpenBrace = 6,
  kCssToken_CloseBrace = 7,
  kCssToken_Semicolon = 8,
  kCssToken_Colon = 9,
  kCssToken_End = 10,
  kCssToken_Other = 11,
};

struct CssToken {
  CssTokenType Type = kCssToken_End;
  const Char32* pText = nullptr;
  UPInt Length = 0;  // characters
};

typedef Array<CssToken> CssTokenArray;

// Cuts [text, text + length) into tokens. Comments are Space tokens; a "/"
// that does not open a comment ends the text. Strings are double-quoted,
// without escapes; an unterminated one runs to the end.
class CssTokenizer {
 public:
  CssTokenizer(const Char32* text, UPInt length) : mpCursor(text), mpEnd(text + length) {}

  // Moves past the current token and reads the next; End at the end, and
  // End again on every later call.
  const CssToken& NextToken();
  const CssToken& GetToken() const { return mToken; }

 private:
  const Char32* mpCursor;  // first character after the current token
  const Char32* mpEnd;
  CssToken mToken;
};

class CssHandler {
 public:
  virtual ~CssHandler() {}
  // selector: a name, ".class" or "tag:pseudo", as written.
  virtual void OnSelector(const CssToken& selector) = 0;
  // The closing brace of the block that the selectors since the last block
  // end opened.
  virtual void OnBlockEnd() = 0;
  // name: the property name; values: the tokens after the colon, a leading
  // space dropped (may be empty).
  virtual void OnProperty(const CssToken& name, const CssTokenArray& values) = 0;
};

class CssParser {
 public:
  CssParser() {}

  // true when the text ends (also inside an unfinished block, whose open
  // property is then not reported); false at the first token the dialect
  // does not accept.
  bool Parse(const Char32* text, UPInt length, CssHandler* handler);

 private:
  CssToken mSelector;
  CssToken mPropertyName;
  CssTokenArray mValues;
  bool mPseudoClass = false;
  bool mValueStarted = false;
};

// Reads an optional sign, ASCII digits and an optional fraction after "."
// or ","; false (and *out unchanged) for length 0 or any other character.
bool ParseDecimal(float* out, const Char32* text, UPInt length);

// Compares length characters of text with keyword, both lower-cased: the
// difference at the first unequal character; else 0 only when length is
// the keyword's length, otherwise length minus that length.
int CompareKeywordNoCase(const Char32* text, const char* keyword, UPInt length);

// A keyword value of a style: the first min(length, keyword length)
// characters equal the keyword ignoring case, so the text begins with it.
bool StartsWithKeywordNoCase(const Char32* text, UPInt length, const char* keyword);

// value truncated toward zero and limited to [lo, hi], for the 16-bit
// fields of formats (the conversion of an out-of-range double is
// undefined); NaN gives 0.
SInt32 TruncToRange(double value, SInt32 lo, SInt32 hi);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_CSSPARSER_H
