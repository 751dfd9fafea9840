// The smaller classes of flash.text: StaticText (the script face of a
// static text display object), TextSnapshot (a StaticTextSnapshot that
// scripts search and select in), the value classes TextLineMetrics and
// CSMSettings (Number fields that scripts read and write) and the nine
// constant classes AntiAliasType, GridFitType, TextColorType,
// TextDisplayMode, TextFieldAutoSize, TextFieldType, TextFormatAlign,
// FontStyle and FontType. A TextSnapshot
// owns its snapshot, which holds its static texts until the object dies.
// Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_TEXT_TEXTCLASSES_H
#define AMBREL_AS3_LIB_FLASH_TEXT_TEXTCLASSES_H

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "movie/display/StaticTextSnapshot.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kTextSnapshotType;
extern const NativeTypeRecord kTextLineMetricsType;

extern const NativeClassRecord kStaticTextClassRecord;
extern const NativeClassRecord kTextSnapshotClassRecord;
extern const NativeClassRecord kTextLineMetricsClassRecord;
extern const NativeClassRecord kCSMSettingsClassRecord;
extern const NativeClassRecord kAntiAliasTypeClassRecord;
extern const NativeClassRecord kGridFitTypeClassRecord;
extern const NativeClassRecord kTextColorTypeClassRecord;
extern const NativeClassRecord kTextDisplayModeClassRecord;
extern const NativeClassRecord kTextFieldAutoSizeClassRecord;
extern const NativeClassRecord kTextFieldTypeClassRecord;
extern const NativeClassRecord kTextFormatAlignClassRecord;
extern const NativeClassRecord kFontStyleClassRecord;
extern const NativeClassRecord kFontTypeClassRecord;

// The script face of a static text display object; scripts cannot construct one
// (ArgumentError kError_CannotInstantiate).
class StaticTextInstance : public DisplayObject {
 public:
  explicit StaticTextInstance(TypeTraits* traits) : DisplayObject(traits) {}
  // Refuses an instance without a display object: one a script made.
  void InitInstance(UInt32 argc, Value* argv) override;
};

class TextSnapshotObject : public PlainObject {
 public:
  explicit TextSnapshotObject(TypeTraits* traits) : PlainObject(traits) {}

  static TextSnapshotObject* FromValue(const Value& v) {
    return NativeInstanceOf<TextSnapshotObject>(v, &kTextSnapshotClassRecord);
  }

  Vyx::StaticTextSnapshot Snapshot;
};

// Fields in the order scripts see them; the constructor fills them in
// this order.
class TextLineMetricsObject : public PlainObject {
 public:
  explicit TextLineMetricsObject(TypeTraits* traits) : PlainObject(traits) {}
  // Up to six Numbers: ascent, descent, height, leading, width, x; stops
  // at the first conversion that raises.
  void InitInstance(UInt32 argc, Value* argv) override;

  double Ascent = 0;
  double Descent = 0;
  double Height = 0;
  double Leading = 0;
  double Width = 0;
  double X = 0;
};

// The constructor ignores its arguments.
class CSMSettingsObject : public PlainObject {
 public:
  explicit CSMSettingsObject(TypeTraits* traits) : PlainObject(traits) {}
  void InitInstance(UInt32, Value*) override {}

  double FontSize = 0;
  double InsideCutoff = 0;
  double OutsideCutoff = 0;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_TEXT_TEXTCLASSES_H
