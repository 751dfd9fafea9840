// StaticTextSnapshot: the text of a set of static texts, in the order
// they were added, with character indices that count glyph characters
// only (the line feeds put in before each new line have no index).
// Entry k covers the indices from the sum of the earlier counts up to
// that sum plus its own count; the text always holds exactly
// GetCharCount() characters other than line feeds. Each entry holds one
// reference to its static text. Selection highlights live in the static
// texts' highlighters (made on the first selection, shared by every
// snapshot of the text); hit tests and run records read their lines. An
// entry added without a static text has text only. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H
#define AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/display/StaticTextCharacter.h"

namespace Ambrel {
namespace Vyx {

class StaticTextCharacter;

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
  float Matrix[6];  // a, b, c, d of the text's rotation; tx, ty the glyph origin in twips
  float Corners[8];  // x, y of (left, bottom), (right, bottom), (right, top), (left, top), twips
  const char* FontName;
  UInt32 Color;
  float FontSize;  // pixels, as the glyph stores it
  SInt32 IndexInRun;  // among the visited glyphs of its run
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

  // Appends the characters of the text's lines (AddStaticText over the
  // codes its fonts give its glyphs) and the entry {text, count}. false
  // (nothing added) when memory runs out.
  bool AddCharacter(StaticTextCharacter* text);
  // Appends the characters of glyph records: a line feed before every
  // record after the first whose x offset equals the first one's, then
  // each glyph's code (glyphs without one skipped); then the entry
  // {text, count}; text may be null. false (nothing added) when memory
  // runs out.
  bool AddStaticText(StaticTextCharacter* text, const StaticTextLine* lines, UPInt lineCount);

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
  // Some character of [a, b) is highlighted.
  bool IsSelected(SInt32 a, SInt32 b) const;
  // Highlights [a, b) in the selection colour, or removes the highlights
  // there; each static text touched lays out again. false when a
  // highlighter could not be made.
  bool SetSelected(SInt32 a, SInt32 b, bool select);
  // Recolours every highlight of the entries' texts.
  void SetSelectColor(UInt32 color);
  UInt32 GetSelectColor() const { return mSelectColor; }
  // The character at or nearest (below maxDistance) to (x, y), twips in
  // the texts' parent space; -1 when none. Inside a text rectangle (edges
  // included) the first such text is taken; else the nearest rectangle,
  // the first on ties. The point must then lie on a line's glyphs.
  SInt32 HitTestNearPos(float xTwips, float yTwips, float maxDistanceTwips) const;
  // One record per character with index in [a, b), in index order.
  void VisitTextRuns(TextRunVisitor* visitor, SInt32 a, SInt32 b) const;

  const String& GetText() const { return mText; }

 private:
  struct Entry {
    Ptr<StaticTextCharacter> Text;
    SInt32 Count = 0;
  };
  // The entry holding character index, or null; *startOut its first index.
  const Entry* FindEntry(SInt32 index, SInt32* startOut) const;

  ArrayLH<Entry> mEntries;
  String mText;
  UInt32 mSelectColor = kInitialSelectColor;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_STATICTEXTSNAPSHOT_H
