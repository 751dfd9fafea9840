// MouseCursorNames - cursor types by name, per mouse.
#include "as3/root/MouseCursorNames.h"

#include <cstring>

#include "movie/display/MovieImpl.h"
#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace AS3 {

namespace {

struct CursorName {
  const char* Text;
  SInt32 Type;
};
// Both directions search this table, so a type added here can be read and written by name at once.
const CursorName kCursorNames[] = {{"arrow", 0}, {"hand", 1}, {"ibeam", 2}, {"button", 3}};

// The state record of the mouse; null outside 0 .. 5 or without a movie.
Vyx::MouseState* MouseStateOf(Vyx::ScriptRootBase* root, SInt32 mouseIndex) {
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  // Negative indices stop here, because the cast below would turn -1 into 4294967295.
  if (!movie || mouseIndex < 0) return nullptr;
  return movie->GetMouseStateRecord(UInt32(mouseIndex));
}

}  // namespace

const char* CursorNameOf(SInt32 type) {
  for (const CursorName& n : kCursorNames)
    if (n.Type == type) return n.Text;
  return "auto";
}

SInt32 CursorTypeOf(const char* text, UPInt size) {
  if (!text) return kCursor_Auto;
  // The length is compared first: text need not end in a null, and memcmp then reads exactly size
  // bytes of both. "hand" with size 4 gives 1, while "handy" with size 5 matches nothing.
  for (const CursorName& n : kCursorNames)
    if (std::strlen(n.Text) == size && std::memcmp(n.Text, text, size) == 0) return n.Type;
  return kCursor_Auto;
}

void GetCursorName(Vyx::ScriptRootBase* root, ScriptString* out, SInt32 type) {
  *out = ScriptString(root->GetStringManager(), CursorNameOf(type));
}

void GetMouseCursorName(Vyx::ScriptRootBase* root, ScriptString* out, SInt32 mouseIndex) {
  const Vyx::MouseState* state = MouseStateOf(root, mouseIndex);
  GetCursorName(root, out, state ? state->GetCursorType() : kCursor_Auto);
}

void SetMouseCursorByName(Vyx::ScriptRootBase* root, const ScriptString& name, SInt32 mouseIndex) {
  Vyx::MouseState* state = MouseStateOf(root, mouseIndex);
  if (!state) return;
  const SInt32 type = CursorTypeOf(name.ToCStr(), name.GetSize());
  // The root hears of the change before the record is written, so at the start of the call the
  // record still holds the previous type. An unknown name goes out as UInt32(-1), that is
  // 0xFFFFFFFF, and is stored as -1.
  root->OnCursorTypeChanged(UInt32(mouseIndex), UInt32(type));
  state->SetCursorType(type);
  state->SetCursorOverride(type);
}

}  // namespace AS3
}  // namespace Ambrel
