// The 70 names that the script side of a movie interns once, in a fixed
// order (bindings address them by position), followed by the string
// manager that interns every other string of the movie.
#ifndef AMBREL_AS3_VM_BUILTINNAMES_H
#define AMBREL_AS3_VM_BUILTINNAMES_H

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

enum BuiltinName : UInt32 {
  kName_Empty, kName_undefined, kName_null, kName_void, kName_true, kName_false, kName_boolean, kName_number,
  kName_string, kName_function, kName_object, kName_xml, kName_unknown, kName_hitArea, kName_Comma, kName_Zero,
  kName_NaN, kName_Infinity, kName_MinusInfinity, kName_ObjectOpen, kName_ObjectClose, kName_namespace,
  kName_global, kName_length, kName_toString, kName_valueOf, kName_Class, kName_Date, kName_activate, kName_added,
  kName_addedToStage, kName_removed, kName_removedFromStage, kName_deactivate, kName_enterFrame,
  kName_frameConstructed, kName_exitFrame, kName_timer, kName_timerComplete, kName_complete, kName_progress,
  kName_socketData, kName_open, kName_init, kName_render, kName_resize, kName_mouseCursorChange, kName_click,
  kName_doubleClick, kName_mouseDown, kName_mouseMove, kName_mouseOut, kName_mouseOver, kName_mouseUp,
  kName_mouseWheel, kName_rollOut, kName_rollOver, kName_keyDown, kName_keyUp, kName_touchBegin, kName_touchEnd,
  kName_touchMove, kName_touchTap, kName_touchOver, kName_touchOut, kName_touchRollOver, kName_touchRollOut,
  kName_textInput, kName_change, kName_scroll,
  kBuiltinNameCount
};

// The texts, in table order.
extern const char* const kBuiltinNameTexts[kBuiltinNameCount];

class BuiltinNames {
 public:
  // Interns the 70 names; IsValid is false when out of memory.
  explicit BuiltinNames(ScriptStringManager* strings);

  bool IsValid() const { return mValid; }
  const ScriptString& Get(BuiltinName name) const { return mNames[name]; }
  const ScriptString& operator[](BuiltinName name) const { return mNames[name]; }
  ScriptStringManager* GetStringManager() const { return mpStrings; }

 private:
  ScriptString mNames[kBuiltinNameCount];
  ScriptStringManager* mpStrings;
  bool mValid;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_BUILTINNAMES_H
