// Readers of the SWF font tags into a SwfFontFace: DefineFont (10),
// DefineFont2 (48), DefineFont3 (75), DefineFontInfo (13) and
// DefineFontInfo2 (62), following the public SWF file format. Each reads
// the rest of the job's (or stream's) open tag after the font id and never
// past its end: offsets, glyph lengths, layout and kerning are checked
// against the bytes the tag holds, and a tag that breaks them keeps what
// was read before the break (with a warning). Loading thread only, before
// the face is published.
#ifndef AMBREL_TEXT_SWFFONTTAGS_H
#define AMBREL_TEXT_SWFFONTTAGS_H

#include "movie/load/Stream.h"
#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class MovieLoadJob;

enum : SInt32 {
  kTag_DefineCompactedFont = 1005,
  kTag_DefineFont = 10,
  kTag_DefineFontInfo = 13,
  kTag_DefineFont2 = 48,
  kTag_DefineFontInfo2 = 62,
  kTag_DefineFont3 = 75,
};

// Fills face (freshly built) from the DefineFont, DefineFont2 or
// DefineFont3 body in the job's stream; glyph outlines go to the movie
// data's pages. false only when out of memory; a malformed tag keeps the
// glyphs read before the fault.
bool ReadSwfFont(SwfFontFace* face, MovieLoadJob* job, SInt32 tagCode);

// Replaces the name, style flags and code table of face from a
// DefineFontInfo or DefineFontInfo2 body. false only when out of memory.
bool ReadFontInfo(SwfFontFace* face, Stream* stream, SInt32 tagCode);

// Adds one code per glyph of face (16-bit with FF_WideCodes, else 8-bit);
// a code listed twice finds the later glyph. Stops at the tag end. false
// only when out of memory.
bool ReadCodeTable(SwfFontFace* face, Stream* stream);

// State 27, installed by the host: DefineFont2 and DefineFont3 fonts of
// files whose exporter flags lack kExporter_NoFontCompaction are compacted
// while they load, at nominalSize units per em (merge: equal contours and
// glyphs share their records).
class FontCompactorParams : public State {
 public:
  FontCompactorParams(UInt32 nominalSize, bool merge)
      : State(kStateId_LoaderExtra), mNominalSize(nominalSize), mMerge(merge) {}
  UInt32 GetNominalSize() const { return mNominalSize; }
  bool GetMerge() const { return mMerge; }

 private:
  UInt32 mNominalSize;
  bool mMerge;
};

constexpr UInt32 kExporter_NoFontCompaction = 0x10;

// The font tag reader the player installs (state 37): SwfFontFace for
// DefineFont 1-3 and the name-only faces, ConvertedFontFace for DefineFont2
// and DefineFont3 under FontCompactorParams, CompactFontFace for tag 1005.
class SwfFontTagReader : public FontTagReader {
 public:
  LoaderFontFace* ReadFont(MovieLoadJob* job, const TagInfo& tag) override;
  bool ReadFontInfo(LoaderFontFace* face, Stream* stream, SInt32 tagCode) override;
  LoaderFontFace* CreateNameOnlyFace(const char* name, UInt32 flags, Heap* heap) override;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_SWFFONTTAGS_H
