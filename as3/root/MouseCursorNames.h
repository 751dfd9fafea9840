// The names of the mouse cursor types that the movie stores per mouse
// (0 "arrow", 1 "hand", 2 "ibeam", 3 "button", any other "auto"), and
// the script root's read and write of a mouse's cursor by name. The movie
// keeps a state record for the mice 0 to 5 only; other indices (negative
// ones included) read "auto" and writes to them change nothing and tell
// nobody. Main thread only.
#ifndef AMBREL_AS3_ROOT_MOUSECURSORNAMES_H
#define AMBREL_AS3_ROOT_MOUSECURSORNAMES_H

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace Vyx {
class ScriptRootBase;
}
namespace AS3 {

// The automatic cursor that the setter stores for an unknown name.
constexpr SInt32 kCursor_Auto = -1;

// The name of a cursor type; constant text.
const char* CursorNameOf(SInt32 type);
// The type of a name by exact comparison (letter case counts); -1 for
// any other text.
SInt32 CursorTypeOf(const char* text, UPInt size);

// The interned name of type into out (the previous string released).
void GetCursorName(Vyx::ScriptRootBase* root, ScriptString* out, SInt32 type);
// The name of the cursor type of mouse mouseIndex; "auto" for a mouse
// without a state record.
void GetMouseCursorName(Vyx::ScriptRootBase* root, ScriptString* out, SInt32 mouseIndex);
// Maps name to a type, tells the script root (its cursor-change
// operation) and stores the type in both cursor fields of the mouse's
// state record. Nothing for a mouse without a state record.
void SetMouseCursorByName(Vyx::ScriptRootBase* root, const ScriptString& name, SInt32 mouseIndex);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_MOUSECURSORNAMES_H
