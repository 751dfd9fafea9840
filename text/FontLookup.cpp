/*
 * Formats the font search log: flag words become style texts, and each line is indented by the
 * current level and appended to the caller's buffer.
 */
#include "text/FontLookup.h"

#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

const char* GetFontStyleText(UInt32 flags) {
  static const char* const kTexts[8] = {"",         "[Italic]",        "[Bold]",         "[Bold,Italic]",
                                        "[Device]", "[Italic,Device]", "[Bold,Device]", "[Bold,Italic,Device]"};
  // Italic adds 1, bold 2 and device 4, so bold with device is 6, "[Bold,Device]"; the table order
  // must match.
  const UInt32 index = ((flags & FF_Italic) ? 1 : 0) | ((flags & FF_Bold) ? 2 : 0) | ((flags & FF_DeviceFont) ? 4 : 0);
  return kTexts[index];
}

bool FontSearchLog::AddLine(const char* text) {
  bool ok = true;
  // The append stands before ok so that it still runs after an earlier failure.
  for (SInt32 i = 0; i < IndentLevel; ++i) ok = pBuffer->Append("   ", 3) && ok;
  ok = pBuffer->Append(text) && ok;
  return pBuffer->Append("\n", 1) && ok;
}

bool FontSearchLog::AddLine(const char* prefix, const char* name, const char* suffix, UInt32 flags,
                            const char* tail) {
  StringBuffer line(pBuffer->GetHeap());
  const bool ok = line.Append(prefix) && line.Append(name) && line.Append(suffix) &&
                  line.Append(GetFontStyleText(flags)) && line.Append(tail);
  return AddLine(line.ToCStr()) && ok;
}

}  // namespace Vyx
}  // namespace Ambrel
