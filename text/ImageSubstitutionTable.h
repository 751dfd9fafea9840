// The image substitutions of a text view: character patterns that are shown
// as an inline image instead of their characters (an emoticon table, say).
// Entries are sorted by pattern; a pattern that an earlier one starts is
// never added, so a lookup finds the one entry that starts a text. Each
// entry holds a local reference to its image. Movie thread only.
#ifndef AMBREL_TEXT_IMAGESUBSTITUTIONTABLE_H
#define AMBREL_TEXT_IMAGESUBSTITUTIONTABLE_H

#include "kernel/Array.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace Vyx {

struct ImageSubstitution {
  static constexpr UPInt kMaxPattern = 20;
  Char32 Pattern[kMaxPattern];
  TextImageDesc* pImage;  // local reference
  UInt8 Length;
};

class ImageSubstitutionTable : public NewOverrideBase {
 public:
  // The longest pattern a line entry can cover.
  static constexpr UPInt kMaxUsedPattern = 15;

  ImageSubstitutionTable() {}
  ~ImageSubstitutionTable() { Clear(); }
  ImageSubstitutionTable(const ImageSubstitutionTable&) = delete;
  ImageSubstitutionTable& operator=(const ImageSubstitutionTable&) = delete;

  UPInt GetCount() const { return mEntries.GetSize(); }
  // The image (no reference) whose pattern starts text[0, length), with
  // the pattern's length; null when none does.
  TextImageDesc* Find(const Char32* text, UPInt length, UPInt* patternLengthOut) const;
  // Adds pattern (1..15 characters, no 0) for image, which gets a
  // reference; false when the pattern is refused, an entry already starts
  // it, or out of memory.
  bool Add(const Char32* pattern, UPInt length, TextImageDesc* image);
  // Removes every entry showing image.
  void RemoveImage(const TextImageDesc* image);
  void Clear();

 private:
  // The first entry not below text.
  UPInt LowerBound(const Char32* text, UPInt length) const;

  ArrayLH<ImageSubstitution> mEntries;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_IMAGESUBSTITUTIONTABLE_H
