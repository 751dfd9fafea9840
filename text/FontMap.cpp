/*
 * Keeps font-name substitutions in a hash table that ignores letter case and hands them out as
 * copies.
 */
#include "text/FontMap.h"

namespace Ambrel {
namespace Vyx {

bool FontMap::MapFont(const char* name, const FontMapEntry& entry) {
  // A null name is filed under the empty string.
  return mEntries.Set(String(name ? name : ""), entry);
}

bool FontMap::GetFontMapping(const char* name, FontMapEntry* out) const {
  if (mEntries.IsEmpty() || !name) return false;
  const FontMapEntry* found = mEntries.Get(String(name));
  if (!found) return false;
  *out = *found;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
