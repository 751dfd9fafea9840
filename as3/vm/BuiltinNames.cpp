// BuiltinNames - the 70 interned names of a movie's script side.
#include "as3/vm/BuiltinNames.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

// Interns a fixed table of names once, so that bindings can pick them by position. Each text must
// sit at the index of its BuiltinName enumerator: kName_true is 4 and selects "true". The two
// lists have to change together, since a text left out would leave a null pointer at the end for
// strlen to read.
const char* const kBuiltinNameTexts[kBuiltinNameCount] = {
    "", "undefined", "null", "void", "true", "false", "boolean", "number", "string", "function", "object",
    "xml", "unknown", "hitArea", ",", "0", "NaN", "Infinity", "-Infinity", "[object ", "]", "namespace",
    "global", "length", "toString", "valueOf", "Class", "Date", "activate", "added", "addedToStage",
    "removed", "removedFromStage", "deactivate", "enterFrame", "frameConstructed", "exitFrame", "timer",
    "timerComplete", "complete", "progress", "socketData", "open", "init", "render", "resize",
    "mouseCursorChange", "click", "doubleClick", "mouseDown", "mouseMove", "mouseOut", "mouseOver",
    "mouseUp", "mouseWheel", "rollOut", "rollOver", "keyDown", "keyUp", "touchBegin", "touchEnd",
    "touchMove", "touchTap", "touchOver", "touchOut", "touchRollOver", "touchRollOut", "textInput",
    "change", "scroll",
};

BuiltinNames::BuiltinNames(ScriptStringManager* strings) : mpStrings(strings), mValid(true) {
  for (UInt32 i = 0; i < kBuiltinNameCount; ++i) {
    const char* text = kBuiltinNameTexts[i];
    mNames[i] = ScriptString::Adopt(strings->CreateConstNode(text, std::strlen(text)));
    // One failure makes the whole table invalid, though the loop still interns the remaining
    // names.
    if (!mNames[i].IsValid()) mValid = false;
  }
}

}  // namespace AS3
}  // namespace Ambrel
