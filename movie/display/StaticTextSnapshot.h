// StaticTextSnapshot: the text of a set of static texts, in the order
// they were added, with character indices that count glyph characters
// only (the line feeds put in before each new line have no index).
// Entry k covers the indices from the sum of the earlier counts up to
// that sum plus its own count; the text always holds exactly
// GetCharCount() characters other than line feeds. Each entry holds one
// reference to its display object. Selection highlights, text rectangles
// and glyph runs belong to the static text display objects; a snapshot
// whose entries carry none answers no selection, no hit and no run.
// Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H
#define AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"

namespace Ambrel {
namespace Vyx {

class DisplayObjectBase;

// One glyph record of a static text as the snapshot takes it: the
// record's x offset and the character codes of its glyphs, -1 for a
// glyph that has no code.
struct StaticTextLine {
  float XTwips;
  const SInt32* Codes;
  UPInt CodeCount;
};

// What VisitTextRuns fills for one character.
struct TextRunRecord {
  float Matrix[6];  // a, b, c, d, tx, ty (translation in twips)
  float Corners[8];  // x, y of (left, bottom), (right, bottom), (right, top), (left, top), twips
  const char* FontName;
  UInt32 Color;
  float HeightTwips;
  SInt32 IndexInRun;
  bool Selected;
};

// Receives the records of VisitTextRuns in index order.
class TextRunVisitor {
 public:
  virtual ~TextRunVisitor() {}
  // run holds the character's record during the call only.
  virtual void Visit(const TextRunRecord& run) = 0;
};

class StaticTextSnapshot {
 public:
  static constexpr UInt32 kInitialSelectColor = 0xFFFFFF00;

  StaticTextSnapshot();
  // Releases the entries' display objects.
  ~StaticTextSnapshot();
  StaticTextSnapshot(const StaticTextSnapshot&) = delete;
  StaticTextSnapshot& operator=(const StaticTextSnapshot&) = delete;

  // Appends the characters of object's glyph records: a line feed before
  // every record after the first whose x offset equals the first one's,
  // then each glyph's code (glyphs without one skipped); then the entry
  // {object, count}. false (nothing added) when memory runs out.
  bool AddStaticText(DisplayObjectBase* object, const StaticTextLine* lines, UPInt lineCount);

  SInt32 GetCharCount() const;
  // Characters with indices [a, b); line feeds between two of them only
  // when withNewlines. Stops at the end of the text.
  void GetSubString(String* out, SInt32 a, SInt32 b, bool withNewlines) const;
  // The selected characters of every entry in order.
  void GetSelectedText(String* out, bool withNewlines) const;
  // Index of the first match of the UTF-8 pattern at or after start, or
  // -1; line feeds of the text are skipped, only ASCII letters fold when
  // not caseSensitive, an empty pattern never matches.
  SInt32 FindText(SInt32 start, const char* pattern, UPInt patternSize, bool caseSensitive) const;
  bool IsSelected(SInt32 a, SInt32 b) const;
  void SetSelected(SInt32 a, SInt32 b, bool select);
  void SetSelectColor(UInt32 color) { mSelectColor = color; }
  UInt32 GetSelectColor() const { return mSelectColor; }
  // The character at or nearest (below maxDistance) to (x, y), twips in
  // the texts' parent space; -1 when none.
  SInt32 HitTestNearPos(float xTwips, float yTwips, float maxDistanceTwips) const;
  // One record per character with index in [a, b).
  void VisitTextRuns(TextRunVisitor* visitor, SInt32 a, SInt32 b) const;

  const String& GetText() const { return mText; }

 private:
  struct Entry {
    Ptr<DisplayObjectBase> Object;
    SInt32 Count = 0;
  };
  ArrayLH<Entry> mEntries;
  String mText;
  UInt32 mSelectColor = kInitialSelectColor;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H
