// flash.text.TextFormat: eighteen optional format properties kept as the
// script values they were given (null means not set), and the two
// conversions to and from the text engine's CharFormat and ParaFormat
// that text fields use when they apply or report a format. Clamping and
// units happen only in the conversions. The object owns its values and
// its tab-stop Array; it is never bound to a text field (TextFormatAlign
// is in TextClasses). Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_TEXT_TEXTFORMATCLASS_H
#define AMBREL_AS3_LIB_FLASH_TEXT_TEXTFORMATCLASS_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace Vyx {
class CharFormat;
class ParaFormat;
}  // namespace Vyx
namespace AS3 {

extern const NativeTypeRecord kTextFormatType;
extern const NativeClassRecord kTextFormatClassRecord;

class TextFormat : public PlainObject {
 public:
  explicit TextFormat(TypeTraits* traits);
  ~TextFormat() override;
  // (font, size, color, bold, italic, underline, url, target, align,
  // leftMargin, rightMargin, indent, leading); stops at the first
  // conversion that raises.
  void InitInstance(UInt32 argc, Value* argv) override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  static TextFormat* FromValue(const Value& v) { return NativeInstanceOf<TextFormat>(v, &kTextFormatClassRecord); }
  // A new TextFormat with every property null, constructed through the
  // class flash.text.TextFormat of the current domain. A reference for the
  // caller; null with an exception pending when it cannot be made.
  static TextFormat* Create(VirtualMachine* vm);

  // Fills para and chr, which the caller has just made empty (chr with the
  // heap its strings belong in), from format's set properties. A
  // conversion that raises leaves the exception pending and the rest
  // converted.
  static void ToEngineFormats(TextFormat* format, Vyx::ParaFormat* para, Vyx::CharFormat* chr);
  // Overwrites all eighteen properties of format from the formats: a
  // property not present reads null. false with an exception pending when
  // memory ran out (properties then partly written).
  static bool FromEngineFormats(TextFormat* format, const Vyx::ParaFormat& para, const Vyx::CharFormat& chr);

  // The name of an engine alignment code: "left", "right", "justify" or
  // "center".
  static const char* GetAlignName(UInt8 code);

  // Property slots, in the order of the instance fields. Alignment, font,
  // target and url hold a String or null; the others any value.
  enum Property : UInt32 {
    kAlign,
    kBlockIndent,
    kBullet,
    kBold,
    kColor,
    kFont,
    kItalic,
    kIndent,
    kKerning,
    kLeading,
    kLeftMargin,
    kRightMargin,
    kLetterSpacing,
    kSize,
    kTarget,
    kUnderline,
    kUrl,
    kValueCount
  };
  // Set: neither undefined nor null.
  bool IsSet(Property p) const;
  const Value& Get(Property p) const { return mValues[p]; }
  // Stores v unchanged.
  void Set(Property p, const Value& v) { mValues[p] = v; }
  // null stores null, anything else its ToString text; false with the
  // conversion's exception pending.
  bool SetText(Property p, const Value& v);

  // The tab stops: an Array or null.
  ScriptObject* GetTabStops() const { return mTabStops.Get(); }
  void SetTabStops(ScriptObject* array) { mTabStops = GcRef<ScriptObject>(array); }

 private:
  CountedValue mValues[kValueCount];
  GcRef<ScriptObject> mTabStops;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_TEXT_TEXTFORMATCLASS_H
