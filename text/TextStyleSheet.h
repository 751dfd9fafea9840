// Text styles by selector, filled from CSS text. A style is a character
// and a paragraph format in which only the properties the CSS gave are
// present, so that callers overlay it on their own formats.
//
// The style sheet owns its styles; GetStyle's pointer stays valid until the
// style is removed or cleared (selecting a style again resets it in place).
// Names compare byte for byte, so lookups are case-sensitive. Styles and
// the table live in the heap that holds the style sheet. Movie thread only.
#ifndef AMBREL_TEXT_TEXTSTYLESHEET_H
#define AMBREL_TEXT_TEXTSTYLESHEET_H

#include "kernel/HashSet.h"
#include "kernel/String.h"
#include "text/CssParser.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace Vyx {

class TextStyleSheet {
 public:
  enum SelectorType : SInt32 { kSelector_Tag = 0, kSelector_Class = 1 };

  struct Style {
    explicit Style(Heap* heap) : mCharFormat(heap) {}
    CharFormat mCharFormat;
    ParaFormat mParaFormat;
  };

  // Invariant: Hash == String::HashText(name) + Type.
  struct StyleKey {
    SInt32 Type;
    String Name;
    UInt32 Hash;
  };
  struct StyleEntry {
    StyleKey Key;
    Style* pStyle;  // owned
  };
  struct StyleEntryHash {
    UPInt operator()(const StyleEntry& e) const { return e.Key.Hash; }
  };
  struct StyleEntryEqual {
    bool operator()(const StyleEntry& a, const StyleEntry& b) const {
      return a.Key.Type == b.Key.Type && a.Key.Name == b.Key.Name;
    }
  };
  typedef HashSetBase<StyleEntry, StyleEntryHash, StyleEntryEqual, ArrayHeapLocal> StyleTable;

  TextStyleSheet() {}
  virtual ~TextStyleSheet();
  TextStyleSheet(const TextStyleSheet&) = delete;
  TextStyleSheet& operator=(const TextStyleSheet&) = delete;

  // The style of a selector, or null; no reference is handed over.
  virtual Style* GetStyle(SInt32 type, const String& name);
  // name: UTF-8 bytes, size -1 up to the terminating zero.
  virtual Style* GetStyle(SInt32 type, const char* name, SPInt size);
  // name: 32-bit characters, count -1 up to a 0.
  virtual Style* GetStyle(SInt32 type, const Char32* name, SPInt count);

  // Adds the styles of UTF-8 CSS text and resets those it selects again;
  // false at the first syntax error (what came before stays applied).
  bool ParseCss(const char* text, UPInt size);
  // The same over 32-bit characters.
  bool ParseCssText(const Char32* text, UPInt length);

  void RemoveStyle(SInt32 type, const String& name);
  void RemoveStyle(SInt32 type, const char* name, SPInt size);
  void ClearStyles();

  // For enumeration of the keys.
  const StyleTable& GetStyleTable() const { return mTable; }

  // The style of a selector, made empty when it exists, else added empty;
  // null when out of memory.
  Style* ResetStyle(SInt32 type, const String& name);

 private:
  StyleTable mTable;
};

// Applies the properties of a parse to the styles its selectors name.
class StyleSheetCssHandler : public CssHandler {
 public:
  explicit StyleSheetCssHandler(TextStyleSheet* sheet) : mpSheet(sheet) {}

  void OnSelector(const CssToken& selector) override;
  void OnBlockEnd() override;
  void OnProperty(const CssToken& name, const CssTokenArray& values) override;

 private:
  TextStyleSheet* mpSheet;
  Array<TextStyleSheet::Style*> mStyles;  // styles of the open block
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTSTYLESHEET_H
