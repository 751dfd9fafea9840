// The font-name map: the application's table of font-name substitutions,
// installed as a loader state and consulted by the font lookup. Names are
// matched ignoring letter case. Filled by the host before it is installed;
// read-only afterwards, so any thread may look names up.
#ifndef AMBREL_TEXT_FONTMAP_H
#define AMBREL_TEXT_FONTMAP_H

#include "kernel/HashSet.h"
#include "kernel/String.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

struct FontMapEntry {
  String MappedName;
  float ScaleFactor = 1.0f;
  UInt32 MapFlags = 0x10;  // 0x10 keeps the request's style; others are read by the lookup
};

class FontMap : public State {
 public:
  FontMap() : State(kStateId_FontMap) {}
  ~FontMap() override {}
  // Maps name (any letter case) to entry, replacing an earlier mapping of
  // the name; false when out of memory.
  bool MapFont(const char* name, const FontMapEntry& entry);
  // Copies the mapping of name into *out; false for a name not mapped.
  bool GetFontMapping(const char* name, FontMapEntry* out) const;

 private:
  struct NoCaseHash {
    UPInt operator()(const String& s) const { return String::HashTextNoCase(s.ToCStr(), s.GetSize(), 5381); }
  };
  struct NoCaseEqual {
    bool operator()(const String& a, const String& b) const {
      return String::CompareNoCase(a.ToCStr(), b.ToCStr()) == 0;
    }
  };
  Hash<String, FontMapEntry, NoCaseHash, NoCaseEqual> mEntries;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTMAP_H
