// flash.text.StyleSheet: a dynamic EventDispatcher that owns one text
// engine style sheet, filled from CSS text (parseCSS) or from style
// objects (setStyle, written out as CSS and parsed), read back as plain
// objects (getStyle) and turned into TextFormats (transform). Text fields
// hold the StyleSheet object counted and lay out their HTML with its
// engine sheet through a TextFieldCSSHolder; a change sets the change
// state that the fields read and reset. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_TEXT_STYLESHEET_H
#define AMBREL_AS3_LIB_FLASH_TEXT_STYLESHEET_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "movie/display/TextField.h"
#include "text/TextStyleSheet.h"

namespace Ambrel {
class StringBuffer;
namespace AS3 {

class TextFormat;

extern const NativeTypeRecord kStyleSheetType;
extern const NativeClassRecord kStyleSheetClassRecord;

class StyleSheet : public EventDispatcher {
 public:
  explicit StyleSheet(TypeTraits* traits) : EventDispatcher(traits) {}

  static StyleSheet* FromValue(const Value& v) { return NativeInstanceOf<StyleSheet>(v, &kStyleSheetClassRecord); }

  Vyx::TextStyleSheet* GetTextStyleSheet() { return &mSheet; }
  // A TextFieldStyleSheetHolder change state: a change of the styles
  // sets kChange_Reapply (the fields set their text again); a field
  // writes kChange_None back.
  UInt32 GetChangeState() const { return mChangeState; }
  void SetChangeState(UInt32 state) { mChangeState = state; }

  // Parses UTF-8 CSS into the sheet; on success marks the sheet changed
  // and asks the movie to rebuild its advance lists, so that the fields
  // that use it pick the change up. The parser's answer.
  bool ParseCss(const char* text, UPInt size);
  // Marks the sheet changed (as ParseCss does on success).
  void MarkChanged();

  // Applies one property of a style object to format (color, fontFamily,
  // fontSize, fontStyle, fontWeight, kerning, leading, letterSpacing,
  // marginLeft, marginRight, textAlign, textDecoration, textIndent; other
  // names are ignored). false with an exception pending when the value's
  // text could not be made.
  static bool ApplyStyleProperty(TextFormat* format, const ScriptString& name, const Value& value);
  // Writes "name:value;" with the CSS name of a style property, the value
  // in double quotes when its text holds white space. false with an
  // exception pending when the value's text could not be made, or when
  // memory ran out.
  static bool AppendCssDeclaration(VirtualMachine* vm, StringBuffer* buffer, const ScriptString& name,
                                   const Value& value);

 private:
  Vyx::TextStyleSheet mSheet;
  UInt32 mChangeState = Vyx::TextFieldStyleSheetHolder::kChange_None;
};

// The style-sheet holder of a text field that a script gave a StyleSheet:
// it holds the StyleSheet counted (null after the script set null) and
// answers its engine sheet and change state. Made on the first non-null
// assignment, owned by the field from then on.
class TextFieldCSSHolder : public Vyx::TextFieldStyleSheetHolder {
 public:
  TextFieldCSSHolder() {}
  ~TextFieldCSSHolder() override;

  bool HasStyleSheet() const override { return mStyleSheet.Get() != nullptr; }
  Vyx::TextStyleSheet* GetTextStyleSheet() const override;
  UInt32 GetChangeState() const override;
  void SetChangeState(UInt32 state) override;

  StyleSheet* GetStyleSheetObject() const { return mStyleSheet.Get(); }
  // Holds sheet (counted; null drops the held one).
  void SetStyleSheetObject(StyleSheet* sheet) { mStyleSheet = GcRef<StyleSheet>(sheet); }

 private:
  GcRef<StyleSheet> mStyleSheet;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_TEXT_STYLESHEET_H
