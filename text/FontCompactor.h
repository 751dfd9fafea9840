// The font compactor: writes a font given as outlines, codes, advances and
// kerning into the compacted block (CompactFont.h) in a face's paged
// buffer, at load time. Outlines are cleaned up as they come (straight
// curves become lines, a closing vertex equal to the start goes, contours
// of two vertices or fewer vanish, each contour starts at its top-left
// line end) and each edge takes the narrowest kind. With the merge flag,
// byte-equal contours share one edge block and byte-equal glyph records
// one record. Written bytes never move; sharing only cuts the tail. One
// compactor per font, on the loading thread.
#ifndef AMBREL_TEXT_FONTCOMPACTOR_H
#define AMBREL_TEXT_FONTCOMPACTOR_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/RefCount.h"

namespace Ambrel {
namespace Render {
class ShapeDataBase;
}
namespace Vyx {

class CompactFontPages;

// Calling order: StartFont; per glyph StartGlyph, MoveTo/LineTo/QuadTo,
// EndGlyph; then SetGlyphCode/SetGlyphAdvance, AddKerningPair, SetMetrics;
// EndFont. Glyph table entries go out in glyph order, so codes must ascend
// for the face's bisection (the SWF font tags list them so).
class FontCompactor : public LocalRefCountBase {
 public:
  // output: the face's buffer, empty; it must outlive the compactor.
  explicit FontCompactor(CompactFontPages* output) : mpOutput(output) {}
  ~FontCompactor() override {}

  void StartFont(const char* name, UInt32 flags, UInt32 nominalSize, SInt32 ascent, SInt32 descent,
                 SInt32 leading);
  void SetMetrics(SInt32 ascent, SInt32 descent, SInt32 leading);
  void StartGlyph();
  // Coordinates are nominal units; x is cut to 15 bits, y to 16.
  void MoveTo(SInt32 x, SInt32 y);
  void LineTo(SInt32 x, SInt32 y);
  void QuadTo(SInt32 cx, SInt32 cy, SInt32 x, SInt32 y);
  void EndGlyph(bool merge);
  // Feeds every path of shape (glyph units) between StartGlyph and
  // EndGlyph, each coordinate as trunc(nominalSize * v / 1024). A path that
  // starts where the open contour stands continues it.
  void AddGlyphShape(const Render::ShapeDataBase& shape, UInt32 nominalSize);
  // Indices beyond the glyphs ended so far are ignored.
  void SetGlyphCode(UInt32 glyph, UInt16 code);
  void SetGlyphAdvance(UInt32 glyph, UInt16 advance);
  // Kept only when both codes were given to SetGlyphCode.
  void AddKerningPair(UInt16 code1, UInt16 code2, SInt32 adjustment);
  void EndFont();
  // Sticky: the output ran out of memory (the block is then unusable).
  bool HasFailed() const { return mFailed; }

 private:
  struct Vertex {
    SInt32 X, Y;
    bool Control;
    bool SamePoint(const Vertex& o) const { return X == o.X && Y == o.Y && Control == o.Control; }
  };
  struct Contour {
    UInt32 First;
    UInt32 Count;
  };
  struct GlyphEntry {
    UInt16 Code;
    UInt16 Advance;
    UInt32 Offset;
  };
  struct KerningEntry {
    UInt16 Code1;
    UInt16 Code2;
    SInt32 Adjustment;
  };
  // A shared contour (Pos: its edge count) or glyph record (Pos: its
  // start, Size: its bytes).
  struct Shared {
    UInt32 HashValue;
    UInt32 Pos;
    UInt32 Size;
  };
  struct SharedHash {
    UPInt operator()(const Shared& s) const { return s.HashValue; }
  };
  struct SharedEqual {
    bool operator()(const Shared& a, const Shared& b) const { return a.Pos == b.Pos; }
  };
  typedef HashSetBase<Shared, SharedHash, SharedEqual, ArrayHeapLocal> SharedSet;
  struct CodeHash {
    UPInt operator()(UInt16 c) const { return c; }
  };

  void NormalizeContour();
  void ComputeBounds(SInt32* boxOut) const;
  // The vertex after index i of contour c, cyclically.
  const Vertex& Next(const Contour& c, UInt32 i) const {
    return mVertices[c.First + (i + 1 < c.Count ? i + 1 : 0)];
  }
  void WriteContourEdges(const Contour& c);
  UInt32 HashRange(UInt32 from, UInt32 to) const;
  bool EqualRanges(UInt32 a, UInt32 b, UInt32 size) const;

  void Append(const UInt8* bytes, UInt32 count);
  void AppendU16(UInt32 v);
  void AppendU32(UInt32 v);
  void AppendSI15(SInt32 v);
  void AppendUI15(UInt32 v);
  void AppendUI30(UInt32 v);
  void WriteU32At(UInt32 offset, UInt32 v);

  CompactFontPages* mpOutput;
  SharedSet mContourSet;
  SharedSet mGlyphSet;
  ArrayLH<Vertex> mVertices;  // the current glyph's, contour after contour
  ArrayLH<Contour> mContours;
  ArrayLH<Vertex> mScratch;
  HashSetBase<UInt16, CodeHash, DefaultEqual<UInt16>, ArrayHeapLocal> mCodeSet;
  ArrayLH<GlyphEntry> mGlyphTable;
  ArrayLH<KerningEntry> mKerning;
  UInt32 mHeaderPos = 0;  // of the u16 flags
  UInt32 mGlyphDataSize = 0;
  UInt32 mCountsPos = 0;  // of the u32 glyph count
  UInt32 mGlyphCount = 0;
  bool mFailed = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTCOMPACTOR_H
