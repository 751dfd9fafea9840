/*
 * Builds a table of text styles from CSS and looks them up by selector type and name. ParseCss
 * decodes the UTF-8 text and ParseCssText runs the parser with a handler that writes straight into
 * the sheet. For a rule, OnSelector creates or blanks a style and collects it, OnProperty applies
 * a value to the collected styles, and OnBlockEnd drops the collection. The table owns the styles
 * through plain pointers, which stay valid until the style is removed or the sheet is cleared or
 * destroyed.
 */
#include "text/TextStyleSheet.h"

#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "kernel/Utf8.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// TextStyleSheet - Table

namespace {

// Adding the type gives a tag and a class of the same name different hashes. Lookups and stored
// keys must both use this function, or entries would not be found.
UInt32 KeyHash(SInt32 type, const char* name, UPInt size) {
  return String::HashText(name, size, 5381) + UInt32(type);
}

TextStyleSheet::StyleEntry* FindEntry(TextStyleSheet::StyleTable* table, SInt32 type, const char* name,
                                      UPInt size) {
  return table->GetWithHash(KeyHash(type, name, size), [&](const TextStyleSheet::StyleEntry& e) {
    // Type and size are compared first, so memcmp runs over equal lengths. The comparison is by
    // bytes and therefore case-sensitive.
    return e.Key.Type == type && e.Key.Name.GetSize() == size &&
           std::memcmp(e.Key.Name.ToCStr(), name, size) == 0;
  });
}

void DestroyStyle(TextStyleSheet::Style* style) { HeapDelete(style); }

}  // namespace

TextStyleSheet::~TextStyleSheet() { ClearStyles(); }

TextStyleSheet::Style* TextStyleSheet::GetStyle(SInt32 type, const String& name) {
  return GetStyle(type, name.ToCStr(), SPInt(name.GetSize()));
}

TextStyleSheet::Style* TextStyleSheet::GetStyle(SInt32 type, const char* name, SPInt size) {
  if (!name) return nullptr;
  // A negative size means the name ends at its terminating zero.
  const UPInt n = size < 0 ? std::strlen(name) : UPInt(size);
  StyleEntry* e = FindEntry(&mTable, type, name, n);
  return e ? e->pStyle : nullptr;
}

TextStyleSheet::Style* TextStyleSheet::GetStyle(SInt32 type, const Char32* name, SPInt count) {
  if (!name) return nullptr;
  // Keys are stored as UTF-8, so a wide name is converted before the lookup.
  String utf8;
  utf8.AppendWide(name, count);
  return GetStyle(type, utf8);
}

// Returns a blank style for the key, so a later rule for the same selector replaces the earlier
// one: after ".a" with a color and then ".a" with a font-size, the color is gone. Returns null
// when out of memory.
TextStyleSheet::Style* TextStyleSheet::ResetStyle(SInt32 type, const String& name) {
  Heap* heap = Memory::HeapOrGlobal(this);
  if (StyleEntry* e = FindEntry(&mTable, type, name.ToCStr(), name.GetSize())) {
    // Reset in place: pointers handed out earlier stay valid.
    Style* style = e->pStyle;
    style->~Style();
    ::new (style) Style(heap);
    return style;
  }
  Style* style = HeapNew<Style>(heap, heap);
  if (!style) return nullptr;
  StyleEntry entry;
  entry.Key.Type = type;
  String::ConstructInHeap(&entry.Key.Name, name, heap);
  entry.Key.Hash = KeyHash(type, name.ToCStr(), name.GetSize());
  entry.pStyle = style;
  if (!mTable.AddWithHash(entry, entry.Key.Hash)) {
    // The table did not take the style, so nothing else would delete it.
    DestroyStyle(style);
    return nullptr;
  }
  return style;
}

void TextStyleSheet::RemoveStyle(SInt32 type, const String& name) {
  RemoveStyle(type, name.ToCStr(), SPInt(name.GetSize()));
}

void TextStyleSheet::RemoveStyle(SInt32 type, const char* name, SPInt size) {
  if (!name) return;
  const UPInt n = size < 0 ? std::strlen(name) : UPInt(size);
  StyleEntry* e = FindEntry(&mTable, type, name, n);
  if (!e) return;
  // Copied out first, because the entry that e points to disappears with the removal while the
  // style must still be deleted afterwards.
  Style* style = e->pStyle;
  mTable.RemoveWithHash(e->Key.Hash, [&](const StyleEntry& x) { return x.pStyle == style; });
  DestroyStyle(style);
}

void TextStyleSheet::ClearStyles() {
  // The styles go before the entries, as Clear would lose the last pointers to them.
  mTable.ForEach([](const StyleEntry& e) { DestroyStyle(e.pStyle); });
  mTable.Clear();
}

bool TextStyleSheet::ParseCss(const char* text, UPInt size) {
  // No text counts as success and leaves the existing styles alone.
  if (!text) return true;
  // One 32-bit character per byte at most, and the terminating 0.
  if (size >= UPInt(-1) / sizeof(Char32)) return false;
  AllocInfo info = {kStat_Container};
  // The check above keeps size + 1 within UPInt(-1) / 4, so this product cannot wrap.
  Char32* wide = static_cast<Char32*>(Memory::Alloc((size + 1) * sizeof(Char32), &info));
  if (!wide) return false;
  const UPInt length = Utf8::DecodeToWide(wide, text, SPInt(size));
  // The result is held back so that the buffer is freed on failure as well.
  const bool ok = ParseCssText(wide, length);
  Memory::Free(wide);
  return ok;
}

bool TextStyleSheet::ParseCssText(const Char32* text, UPInt length) {
  // Nothing is rolled back when Parse fails: styles the handler has already reset or filled stay
  // as they are.
  StyleSheetCssHandler handler(this);
  CssParser parser;
  return parser.Parse(text, length, &handler);
}

// StyleSheetCssHandler - Properties

namespace {

typedef TextStyleSheet::Style Style;
typedef Array<Style*> StyleList;

bool EqualsAscii(const CssToken& token, const char* name) {
  const UPInt n = std::strlen(name);
  // Token text is measured by its Length, not by a terminator, so the lengths must match before
  // characters are compared. Case counts.
  if (token.Length != n) return false;
  for (UPInt i = 0; i < n; ++i) {
    if (token.pText[i] != Char32(UInt8(name[i]))) return false;
  }
  return true;
}

// The text of a keyword value: a name, or the inside of a string of at
// least 3 characters (its quotes and one character).
bool GetKeyword(const CssToken& token, const Char32** textOut, UPInt* lengthOut) {
  if (token.Type == kCssToken_Name) {
    *textOut = token.pText;
    *lengthOut = token.Length;
    return true;
  }
  // A quoted value loses its quotes: 'bold' has 6 characters and yields the 4 inside.
  if (token.Type == kCssToken_String && token.Length >= 3) {
    *textOut = token.pText + 1;
    *lengthOut = token.Length - 2;
    return true;
  }
  return false;
}

// Index in keywords (null-terminated list) of the first one the value
// begins with, or -1.
int MatchKeyword(const CssToken& token, const char* const* keywords) {
  const Char32* text;
  UPInt length;
  if (!GetKeyword(token, &text, &length)) return -1;
  // The list order decides when several keywords fit, and a prefix is enough: "inline-block"
  // matches "inline".
  for (int i = 0; keywords[i]; ++i) {
    if (StartsWithKeywordNoCase(text, length, keywords[i])) return i;
  }
  return -1;
}

// A non-zero number, or false.
bool GetNumber(const CssToken& token, double* out) {
  float v;
  // Zero is treated like a missing value, so a property set to 0 leaves the styles unchanged.
  if (token.Type != kCssToken_Number || !ParseDecimal(&v, token.pText, token.Length) || v == 0.0f) return false;
  *out = v;
  return true;
}

void ApplyColor(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  // Takes # and six digits; the short form #fff is ignored. For #FF8000 the loop shifts in four
  // bits per digit and ends with 0xFF8000.
  if (v.Type != kCssToken_Hash || v.Length != 7) return;
  UInt32 rgb = 0;
  // The tokenizer gives a hash ASCII hex digits only.
  for (UPInt i = 1; i < 7; ++i) rgb = (rgb << 4) | UInt32(HexDigitValue(char(v.pText[i])));
  for (Style* s : styles) s->mCharFormat.SetColor(rgb);
}

void ApplyDisplay(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  static const char* const kKeywords[] = {"inline", "block", "none", nullptr};
  const Char32* text;
  UPInt length;
  // Separates a value that is no keyword, such as a number, from an unknown keyword: MatchKeyword
  // gives -1 for both, but the first must change nothing.
  if (!GetKeyword(v, &text, &length)) return;
  // Any other keyword (inline-block among them) counts as inline.
  const int i = MatchKeyword(v, kKeywords);
  const UInt8 display = i == 1 ? ParaFormat::kDisplay_Block
                        : i == 2 ? ParaFormat::kDisplay_None
                                 : ParaFormat::kDisplay_Inline;
  for (Style* s : styles) s->mParaFormat.SetDisplay(display);
}

void ApplyFontFamily(const CssToken&, const CssTokenArray& values, StyleList& styles) {
  StringBuffer list;
  UPInt i = 0;
  // Takes one keyword per comma-separated item and skips the rest of that item: Times New, Arial
  // gives "Times,Arial", while a quoted "Times New" stays whole.
  while (i < values.GetSize()) {
    if (values[i].Type == kCssToken_Space) ++i;
    const Char32* text;
    UPInt length;
    // Returns before a style is touched, so one bad item discards the whole list.
    if (i >= values.GetSize() || !GetKeyword(values[i], &text, &length)) return;
    if (!list.IsEmpty()) list.AppendChar(',');
    list.AppendWide(text, SPInt(length));
    ++i;
    while (i < values.GetSize() && values[i].Type != kCssToken_Comma) ++i;
    if (i < values.GetSize()) ++i;
  }
  for (Style* s : styles) s->mCharFormat.SetFontName(list.ToCStr(), SPInt(list.GetSize()));
}

void ApplyFontSize(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  double n;
  // A negative size has no meaning; it is ignored.
  if (!GetNumber(v, &n) || n < 0) return;
  // Sizes are stored in twips, 20 to the pixel: 12 becomes 240. From 3276.8 on, the product would
  // reach 65536 and no longer fit in 16 bits, so it is pinned to the maximum.
  const UInt16 twips = n >= 3276.8 ? UInt16(0xFFFF) : UInt16(TruncToRange(n * 20.0, 0, 0xFFFF));
  for (Style* s : styles) s->mCharFormat.SetSize(twips);
}

// Properties of two keywords that turn a style flag off and on.
struct FlagProperty {
  const char* Keywords[3];  // the first that the value begins with wins
  bool OnForFirst;          // the first keyword turns the flag on
  void (CharFormat::*Set)(bool);
};

void ApplyFlag(const FlagProperty& p, const CssToken& v, StyleList& styles) {
  const int i = MatchKeyword(v, p.Keywords);
  if (i < 0) return;
  // For font-weight, OnForFirst is false: "bold" has index 1, so false == false turns the flag on,
  // and "normal" gives true == false, off. For kerning, "true" has index 0 and OnForFirst is true,
  // so the flag goes on.
  for (Style* s : styles) (s->mCharFormat.*p.Set)((i == 0) == p.OnForFirst);
}

const FlagProperty kFontStyle = {{"normal", "italic", nullptr}, false, &CharFormat::SetItalic};
const FlagProperty kFontWeight = {{"normal", "bold", nullptr}, false, &CharFormat::SetBold};
const FlagProperty kKerning = {{"true", "false", nullptr}, true, &CharFormat::SetKerning};
const FlagProperty kTextDecoration = {{"none", "underline", nullptr}, false, &CharFormat::SetUnderline};

void ApplyFontStyle(const CssToken& v, const CssTokenArray&, StyleList& styles) { ApplyFlag(kFontStyle, v, styles); }
void ApplyFontWeight(const CssToken& v, const CssTokenArray&, StyleList& styles) { ApplyFlag(kFontWeight, v, styles); }
void ApplyKerning(const CssToken& v, const CssTokenArray&, StyleList& styles) { ApplyFlag(kKerning, v, styles); }
void ApplyTextDecoration(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  ApplyFlag(kTextDecoration, v, styles);
}

// Pixel values of paragraph formats, limited to their 16-bit fields.
enum ParaValue { kPara_Leading, kPara_Indent, kPara_LeftMargin, kPara_RightMargin };

void ApplyParaValue(ParaValue which, const CssToken& v, StyleList& styles) {
  double n;
  if (!GetNumber(v, &n)) return;
  // Margins are unsigned fields and the other two signed, so -5 becomes 0 as a margin but stays -5
  // as an indent.
  const bool isMargin = which == kPara_LeftMargin || which == kPara_RightMargin;
  const SInt32 pixels = isMargin ? TruncToRange(n, 0, 0xFFFF) : TruncToRange(n, -32768, 32767);
  for (Style* s : styles) {
    ParaFormat& f = s->mParaFormat;
    switch (which) {
      case kPara_Leading: f.SetLeading(SInt16(pixels)); break;
      case kPara_Indent: f.SetIndent(SInt16(pixels)); break;
      case kPara_LeftMargin: f.SetLeftMargin(UInt16(pixels)); break;
      case kPara_RightMargin: f.SetRightMargin(UInt16(pixels)); break;
    }
  }
}

void ApplyLeading(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  ApplyParaValue(kPara_Leading, v, styles);
}
void ApplyTextIndent(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  ApplyParaValue(kPara_Indent, v, styles);
}
void ApplyMarginLeft(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  ApplyParaValue(kPara_LeftMargin, v, styles);
}
void ApplyMarginRight(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  ApplyParaValue(kPara_RightMargin, v, styles);
}

void ApplyLetterSpacing(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  double n;
  if (!GetNumber(v, &n)) return;
  // Kept in twips in a signed field, so negative spacing works; 2000 would be 40000 twips and is
  // limited to 32767.
  const SInt16 twips = SInt16(TruncToRange(n * 20.0, -32768, 32767));
  for (Style* s : styles) s->mCharFormat.SetLetterSpacing(twips);
}

void ApplyTextAlign(const CssToken& v, const CssTokenArray&, StyleList& styles) {
  static const char* const kKeywords[] = {"left", "center", "right", "justify", nullptr};
  // Runs parallel to kKeywords: the index found there selects the value here, so both must change
  // together.
  static const UInt8 kAlign[] = {ParaFormat::kAlign_Left, ParaFormat::kAlign_Center, ParaFormat::kAlign_Right,
                                 ParaFormat::kAlign_Justify};
  const int i = MatchKeyword(v, kKeywords);
  // An unknown keyword leaves the alignment alone, unlike display, where it falls back to inline.
  if (i < 0) return;
  for (Style* s : styles) s->mParaFormat.SetAlign(kAlign[i]);
}

struct CssProperty {
  const char* Name;
  // value: the first value token that is not a space; values: all of them.
  void (*Apply)(const CssToken& value, const CssTokenArray& values, StyleList& styles);
};

// Names are matched exactly, so the order is free, but an entry must be spelled as in the CSS
// text: "fontSize" does not find "font-size".
const CssProperty kCssProperties[] = {
    {"color", ApplyColor},
    {"display", ApplyDisplay},
    {"font-family", ApplyFontFamily},
    {"font-size", ApplyFontSize},
    {"font-style", ApplyFontStyle},
    {"font-weight", ApplyFontWeight},
    {"kerning", ApplyKerning},
    {"leading", ApplyLeading},
    {"letter-spacing", ApplyLetterSpacing},
    {"margin-left", ApplyMarginLeft},
    {"margin-right", ApplyMarginRight},
    {"text-align", ApplyTextAlign},
    {"text-decoration", ApplyTextDecoration},
    {"text-indent", ApplyTextIndent},
};

}  // namespace

void StyleSheetCssHandler::OnSelector(const CssToken& selector) {
  // ".title" becomes the class "title" and "p" the tag "p". The length test guards the read of the
  // first character.
  const bool isClass = selector.Length > 0 && selector.pText[0] == '.';
  String name;
  name.AppendWide(selector.pText + (isClass ? 1 : 0), SPInt(selector.Length - (isClass ? 1 : 0)));
  Style* style = mpSheet->ResetStyle(isClass ? TextStyleSheet::kSelector_Class : TextStyleSheet::kSelector_Tag, name);
  // Styles pile up until the block ends, so selectors reported for one block share its properties.
  // A selector whose style could not be created is left out.
  if (style) mStyles.PushBack(style);
}

// Without this, the properties of the next rule would also be written into the styles of this one.
// The sheet keeps the styles themselves.
void StyleSheetCssHandler::OnBlockEnd() { mStyles.Clear(); }

void StyleSheetCssHandler::OnProperty(const CssToken& name, const CssTokenArray& values) {
  if (values.IsEmpty()) return;
  UPInt first = 0;
  // Steps over one leading space so that the handlers get a real value token; a space alone counts
  // as no value.
  if (values[0].Type == kCssToken_Space) {
    if (values.GetSize() == 1) return;
    first = 1;
  }
  for (const CssProperty& p : kCssProperties) {
    if (EqualsAscii(name, p.Name)) {
      // Passes the whole list as well, because font-family needs more than the first token. A name
      // missing from the table falls through the loop and is ignored.
      p.Apply(values[first], values, mStyles);
      return;
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
