// Pieces of the font lookup that need no face: the style text of a flag
// word, the search log the lookup writes when asked why a font is missing,
// and the scan of a comma-separated list of family names. Movie thread.
#ifndef AMBREL_TEXT_FONTLOOKUP_H
#define AMBREL_TEXT_FONTLOOKUP_H

#include "kernel/StringBuffer.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// "[Bold]", "[Italic,Device]", ... for the bold, italic and device bits of
// flags; "" when none is set.
const char* GetFontStyleText(UInt32 flags);

// Lines of a logged search: each is the indent level times three blanks,
// the text and a line break, appended to the caller's buffer.
struct FontSearchLog {
  explicit FontSearchLog(StringBuffer* buffer) : pBuffer(buffer) {}
  // false when out of memory (the buffer keeps what fitted).
  bool AddLine(const char* text);
  // One line of prefix, name, suffix, the style text of flags and tail.
  bool AddLine(const char* prefix, const char* name, const char* suffix, UInt32 flags, const char* tail);

  SInt32 IndentLevel = 0;
  StringBuffer* pBuffer;
};

// Pieces of a list are copied into a buffer of this many bytes.
constexpr UPInt kFontListPieceBytes = 128;

// With isList false, search(name) once. Otherwise search(piece) for the
// text before each comma and after the last one, in order, until one
// answers true; blanks around pieces stay. A piece before a comma that
// does not fit kFontListPieceBytes with its terminator (UTF-8 bytes, not
// characters) is skipped and the scan goes on; the last piece is searched
// in place whatever its length. Answers whether a search answered true.
template <typename Search>
bool ScanFontList(const char* name, bool isList, Search&& search) {
  if (!isList) return search(name);
  const char* p = name;
  for (const char* comma; (comma = std::strchr(p, ',')) != nullptr; p = comma + 1) {
    const UPInt size = UPInt(comma - p);
    if (size >= kFontListPieceBytes) continue;
    char piece[kFontListPieceBytes];
    std::memcpy(piece, p, size);
    piece[size] = 0;
    if (search(static_cast<const char*>(piece))) return true;
  }
  return search(p);
}

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTLOOKUP_H
