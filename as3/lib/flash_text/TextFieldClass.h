// flash.text.TextField: the script face of a dynamic or input text field.
// The instance is an InteractiveObject that holds the movie's text field
// (Vyx::TextField); every member converts its arguments and reads or
// changes the field, its text view and its editor. A TextField made by a
// script gets a field of the movie's built-in edit-text definition, 100 by
// 100 pixels and empty, before its constructor runs. A style sheet given
// to a field lives in the field's holder (TextFieldCSSHolder of
// StyleSheet.h), which the field owns from the first assignment on. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_TEXT_TEXTFIELDCLASS_H
#define AMBREL_AS3_LIB_FLASH_TEXT_TEXTFIELDCLASS_H

#include "as3/lib/flash_display/InteractiveObjectClass.h"

namespace Ambrel {
namespace Vyx {
class TextField;
}
namespace AS3 {

extern const NativeTypeRecord kTextFieldType;
extern const NativeClassRecord kTextFieldClassRecord;

class TextField : public InteractiveObject {
 public:
  explicit TextField(TypeTraits* traits) : InteractiveObject(traits) {}
  // Made by a script (false): the field now, 100 by 100 pixels, with an
  // empty HTML text.
  void OnCreated(bool forDisplayObject) override;
  // Makes the field of the built-in edit-text definition on first use.
  Vyx::DisplayObjectBase* GetDisplayObject() override;

  // The movie text field, made on first use; null when there is none.
  Vyx::TextField* GetField();

  static TextField* FromValue(const Value& v);
};

// What the member files share: the receiver, and the thunks of the line,
// character, scroll and selection members for the member table.
namespace TextFieldMembers {

// The receiver's text field; TypeError kError_NullPointer or
// kError_CoercionFailed for a receiver of another class; null also when the
// field cannot be made.
Vyx::TextField* ThisField(VirtualMachine* vm, const Value* thisValue);

// Defined in TextFieldQueries.cpp.
void ScrollVGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void ScrollVSet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void ScrollHGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void ScrollHSet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void MaxScrollVGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void MaxScrollHGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void BottomScrollVGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void NumLinesGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void TextWidthGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void TextHeightGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void CaretIndexGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void SelectionBeginIndexGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void SelectionEndIndexGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void SelectedTextGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void SetSelectionMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineTextMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineOffsetMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineLengthMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineIndexOfCharMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetFirstCharInParagraphMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetParagraphLengthMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineIndexAtPointMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetCharIndexAtPointMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetCharBoundariesMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);
void GetLineMetricsMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*);

}  // namespace TextFieldMembers

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_TEXT_TEXTFIELDCLASS_H
