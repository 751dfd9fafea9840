#include "text/CssParser.h"

#include "kernel/Unicode.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Vyx {

// CssParser - Tokenizer

namespace {

bool IsCssNameStart(Char32 ch) {
  return Unicode::IsAlpha(ch) || ch == '$' || ch == '.' || ch == '_';
}
bool IsCssNameChar(Char32 ch) {
  return Unicode::IsAlpha(ch) || Unicode::IsDigit(ch) || ch == '-' || ch == '_';
}

}  // namespace

const CssToken& CssTokenizer::NextToken() {
  const Char32* p = mpCursor;
  mToken.pText = p;
  if (p >= mpEnd) {
    mToken.Type = kCssToken_End;
    mToken.Length = 0;
    return mToken;
  }
  const Char32 ch = *p++;
  CssTokenType type;
  if (Unicode::IsSpace(ch)) {
    type = kCssToken_Space;
    while (p < mpEnd && Unicode::IsSpace(*p)) ++p;
  } else if (ch == '/') {
    if (p < mpEnd && *p == '*') {
      type = kCssToken_Space;
      ++p;
      while (p < mpEnd && !(p[0] == '*' && p + 1 < mpEnd && p[1] == '/')) ++p;
      p = p < mpEnd ? p + 2 : mpEnd;
    } else {
      // A lone slash: the rest of the text is ignored.
      mpCursor = mpEnd;
      mToken.pText = mpEnd;
      mToken.Type = kCssToken_End;
      mToken.Length = 0;
      return mToken;
    }
  } else if (IsCssNameStart(ch)) {
    type = kCssToken_Name;
    while (p < mpEnd && IsCssNameChar(*p)) ++p;
  } else if (ch == '"') {
    type = kCssToken_String;
    while (p < mpEnd && *p != '"') ++p;
    if (p < mpEnd) ++p;
  } else if (Unicode::IsDigit(ch) || ch == '-') {
    type = kCssToken_Number;
    while (p < mpEnd && (Unicode::IsDigit(*p) || *p == '.')) ++p;
  } else if (ch == '#') {
    type = kCssToken_Hash;
    while (p < mpEnd && Unicode::IsXDigit(*p)) ++p;
  } else {
    switch (ch) {
      case ',': type = kCssToken_Comma; break;
      case '{': type = kCssToken_OpenBrace; break;
      case '}': type = kCssToken_CloseBrace; break;
      case ';': type = kCssToken_Semicolon; break;
      case ':': type = kCssToken_Colon; break;
      default: type = kCssToken_Other; break;
    }
  }
  mToken.Type = type;
  mToken.Length = UPInt(p - mToken.pText);
  mpCursor = p;
  return mToken;
}

// CssParser - State machine

namespace {

enum ParseState { kState_Selector, kState_Property, kState_Value };

// Makes selector cover everything from its start to the end of token
// (they are adjacent in the text).
void ExtendOver(CssToken* selector, const CssToken& token) {
  selector->Length = UPInt(token.pText + token.Length - selector->pText);
}

}  // namespace

bool CssParser::Parse(const Char32* text, UPInt length, CssHandler* handler) {
  CssTokenizer tokenizer(text, length);
  ParseState state = kState_Selector;
  mPseudoClass = false;
  mValueStarted = false;
  mValues.Clear();
  // Each pass takes one token; a step that reads ahead leaves the token it
  // read for the next pass to examine.
  const CssToken* token = &tokenizer.NextToken();
  for (;;) {
    if (token->Type == kCssToken_End) return true;
    switch (state) {
      case kState_Selector: {
        if (token->Type == kCssToken_Space) {
          if (mPseudoClass) return false;
          token = &tokenizer.NextToken();
          continue;
        }
        if (token->Type != kCssToken_Name) return false;
        if (!mPseudoClass) {
          mSelector = *token;
          token = &tokenizer.NextToken();
          if (token->Type == kCssToken_Colon) {
            ExtendOver(&mSelector, *token);
            mPseudoClass = true;
            token = &tokenizer.NextToken();
            continue;
          }
        } else {
          ExtendOver(&mSelector, *token);
          token = &tokenizer.NextToken();
        }
        handler->OnSelector(mSelector);
        mPseudoClass = false;
        if (token->Type == kCssToken_Space) token = &tokenizer.NextToken();
        if (token->Type == kCssToken_OpenBrace) {
          state = kState_Property;
        } else if (token->Type != kCssToken_Comma) {
          return token->Type == kCssToken_End;
        }
        token = &tokenizer.NextToken();
        continue;
      }
      case kState_Property:
        if (token->Type == kCssToken_Space) {
        } else if (token->Type == kCssToken_CloseBrace) {
          handler->OnBlockEnd();
          state = kState_Selector;
        } else if (token->Type == kCssToken_Name) {
          mPropertyName = *token;
          token = &tokenizer.NextToken();
          if (token->Type == kCssToken_Space) token = &tokenizer.NextToken();
          if (token->Type != kCssToken_Colon) return token->Type == kCssToken_End;
          // A value left from an earlier property never reaches this one.
          mValues.Clear();
          mValueStarted = false;
          state = kState_Value;
        } else {
          return false;
        }
        token = &tokenizer.NextToken();
        continue;
      case kState_Value:
        if (token->Type == kCssToken_CloseBrace) {
          handler->OnProperty(mPropertyName, mValues);
          handler->OnBlockEnd();
          state = kState_Selector;
        } else if (token->Type == kCssToken_Semicolon) {
          handler->OnProperty(mPropertyName, mValues);
          state = kState_Property;
        } else {
          if (!mValueStarted) {
            mValueStarted = true;
            mValues.Clear();
            // A leading space gives way to the token after it, whatever
            // that is: a value of spaces alone takes the next ";" as text.
            if (token->Type == kCssToken_Space) {
              token = &tokenizer.NextToken();
              if (token->Type == kCssToken_End) return true;
            }
          }
          mValues.PushBack(*token);
        }
        token = &tokenizer.NextToken();
        continue;
    }
  }
}

// CssParser - Shared readers

bool ParseDecimal(float* out, const Char32* text, UPInt length) {
  if (length == 0) return false;
  UPInt i = 0;
  double sign = 1.0;
  if (text[0] == '+' || text[0] == '-') {
    sign = text[0] == '-' ? -1.0 : 1.0;
    i = 1;
  }
  double value = 0.0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10.0 + double(text[i] - '0');
  if (i < length) {
    if (text[i] != '.' && text[i] != ',') return false;
    ++i;
    double scale = 1.0;
    for (; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      scale *= 10.0;
      value += double(text[i] - '0') / scale;
    }
  }
  // Past the float range the value is an infinity (the conversion of such
  // a double is undefined).
  value = value > double(FLT_MAX) ? double(INFINITY) : value;
  *out = float(sign * value);
  return true;
}

int CompareKeywordNoCase(const Char32* text, const char* keyword, UPInt length) {
  const UPInt keywordLength = std::strlen(keyword);
  if (length == 0) return -int(keywordLength);
  for (UPInt i = 0; i < length && i < keywordLength; ++i) {
    const Char32 a = Unicode::ToLowerChar(text[i]);
    const Char32 b = Unicode::ToLowerChar(Char32(UInt8(keyword[i])));
    if (a != b) return int(SInt64(a) - SInt64(b));
  }
  return int(SInt64(length) - SInt64(keywordLength));
}

bool StartsWithKeywordNoCase(const Char32* text, UPInt length, const char* keyword) {
  return CompareKeywordNoCase(text, keyword, Min(length, UPInt(std::strlen(keyword)))) == 0;
}

SInt32 TruncToRange(double value, SInt32 lo, SInt32 hi) {
  if (value != value) return Clamp(SInt32(0), lo, hi);
  if (value <= double(lo)) return lo;
  if (value >= double(hi)) return hi;
  return SInt32(value);
}

}  // namespace Vyx
}  // namespace Ambrel
