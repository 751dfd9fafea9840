// Compacted fonts: a whole font (name, metrics, outlines, codes, kerning)
// in one little-endian byte block read in place, outlines decoded on each
// GetGlyphPath. Block layout (N = name bytes with their zero):
//
//   0       name, zero-terminated
//   N       u16 flags (low half of the face flags)   N+2  u16 nominal size
//   N+4     s16 ascent, s16 descent, s16 leading (nominal units)
//   N+10    u32 glyph count G                        N+14 u32 glyph data size S
//   N+18    glyph records and shared edge blocks (S bytes)
//   N+18+S  G entries {u16 code, u16 advance, u32 record offset}, by code
//   then    UI30 pair count K, K entries {u16 code1, u16 code2, s16 value}
//
// Glyph record: SI15 x1 y1 x2 y2, UI15 contour count, per contour SI15 x y
// and UI30 E: E even, E >> 1 edges follow; E odd, E >> 1 is the offset of
// a shared block {UI30 2 x count, edges}. Edge records: kind in bits 0-3,
// then two's-complement fields LSB first: 0/1 hline 12/20, 2/3 vline
// 12/20, 4-7 line 6/10/14/18, 8-15 curve 5-19 (odd widths); a curve's end
// is measured from its control point. SI15/UI15: bit 0 set means a second
// byte; UI30: bits 0-1 count further bytes.
//
// Readers never read past the block: a header whose tables do not fit
// leaves the face without glyphs (or kerning); a record running out of the
// block, or a glyph of more than kMaxGlyphEdges edges, gives no outline.
// Faces are immutable once parsed and read by any thread.
#ifndef AMBREL_TEXT_COMPACTFONT_H
#define AMBREL_TEXT_COMPACTFONT_H

#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class Stream;
struct TagInfo;

// The compactor's output: bytes in 4096-byte pages that never move, byte o
// at page o >> 12. Grows at the end; Truncate cuts the tail.
class CompactFontPages {
 public:
  static constexpr UInt32 kPageShift = 12;
  static constexpr UInt32 kPageSize = 1u << kPageShift;
  static constexpr UInt32 kMaxSize = 0x40000000u;

  CompactFontPages() {}
  ~CompactFontPages() { Clear(); }
  CompactFontPages(const CompactFontPages&) = delete;
  CompactFontPages& operator=(const CompactFontPages&) = delete;

  UInt32 GetSize() const { return mSize; }
  // false when out of memory or past kMaxSize (the size is then as before).
  bool Append(const UInt8* bytes, UInt32 count);
  // Overwrites count bytes at offset (offset + count <= size).
  void WriteAt(UInt32 offset, const UInt8* bytes, UInt32 count);
  UInt8 At(UInt32 offset) const {
    AMB_ASSERT(offset < mSize);
    return mPages[offset >> kPageShift][offset & (kPageSize - 1)];
  }
  // The count bytes at offset (inside the size) when one page holds them,
  // else null.
  const UInt8* GetSpan(UInt32 offset, UInt32 count) const {
    AMB_ASSERT(offset < mSize && count <= mSize - offset);
    const UInt32 inPage = offset & (kPageSize - 1);
    return inPage + count <= kPageSize ? mPages[offset >> kPageShift] + inPage : nullptr;
  }
  void Truncate(UInt32 size) {
    AMB_ASSERT(size <= mSize);
    mSize = size;
  }
  void Clear();

 private:
  UInt32 mSize = 0;
  ArrayLH<UInt8*> mPages;  // in the heap that holds this object
};

// The parsed header over a flat block or the paged buffer, and every face
// query on it. Fields stay zero until a successful Parse; G and K are then
// only as large as the block holds.
class CompactFontData {
 public:
  // A path of more edges than this (shared blocks can repeat) is refused.
  static constexpr UInt32 kMaxGlyphEdges = 0x4000;

  CompactFontData() {}

  // Sets the store: the flat bytes (kept by the caller) or the pages.
  void SetStore(const UInt8* bytes, UInt32 size) {
    mpBytes = bytes;
    mpPages = nullptr;
    mSize = size;
  }
  void SetStore(const CompactFontPages* pages) {
    mpPages = pages;
    mpBytes = nullptr;
    mSize = pages->GetSize();
  }
  // Reads the header at offset 0; answers the bytes the block spans (0
  // when the store is shorter than 15 bytes or has no name end).
  // *tablesCutOut (may be null) is set when the header announced tables
  // the block does not hold.
  UInt32 Parse(bool* tablesCutOut);
  // Makes the font glyph-less (a nominal size of 0 gives no metrics).
  void DropGlyphs() {
    GlyphCount = 0;
    KerningCount = 0;
  }

  UInt32 GetSize() const { return mSize; }
  UInt8 At(UInt32 offset) const {
    AMB_ASSERT(offset < mSize);
    return mpBytes ? mpBytes[offset] : mpPages->At(offset);
  }
  // The count bytes at offset (inside the store) when they lie together,
  // else null.
  const UInt8* GetSpan(UInt32 offset, UInt32 count) const {
    return mpBytes ? mpBytes + offset : mpPages->GetSpan(offset, count);
  }
  const char* GetFontName() const { return FontName.IsEmpty() ? nullptr : FontName.GetDataPtr(); }

  // Face queries; glyph is valid when its low 16 bits are not 0xFFFF and it
  // is below GlyphCount.
  bool IsValidGlyph(UInt32 glyph) const { return !IsNoGlyph(glyph) && glyph < GlyphCount; }
  SInt32 GetGlyphIndex(UInt16 code) const;
  // Nominal units of entry glyph (valid).
  UInt32 GetEntryAdvance(UInt32 glyph) const;
  UInt16 GetEntryCode(UInt32 glyph) const;
  UInt32 GetEntryOffset(UInt32 glyph) const;
  // The adjustment in nominal units, 0 when absent.
  SInt32 GetKerning(UInt16 first, UInt16 second) const;
  // The record's box in nominal units; false when empty or unreadable.
  bool GetGlyphBox(UInt32 glyph, SInt32* boxOut) const;
  float ToGlyphUnits(SInt32 nominal) const { return float(nominal) * 1024.0f / float(NominalSize); }
  bool GetGlyphPath(UInt32 glyph, GlyphPathWriter* out) const;

  UInt32 GlyphCount = 0;
  UInt32 GlyphTableOffset = 0;
  UInt32 KerningCount = 0;
  UInt32 KerningTableOffset = 0;
  ArrayLH<char> FontName;  // with its zero; empty before a parse
  UInt32 HeaderFlags = 0;
  UInt32 NominalSize = 0;
  float HeaderAscent = 0;
  float HeaderDescent = 0;
  float HeaderLeading = 0;

 private:
  UInt32 ReadU16(UInt32 offset) const { return UInt32(At(offset)) | UInt32(At(offset + 1)) << 8; }
  UInt32 ReadU32(UInt32 offset) const { return ReadU16(offset) | ReadU16(offset + 2) << 16; }

  const UInt8* mpBytes = nullptr;
  const CompactFontPages* mpPages = nullptr;
  UInt32 mSize = 0;
};

// The face operations shared by both compacted kinds, over Header.
class CompactFontFaceBase : public FontFace {
 public:
  const char* GetName() const override { return Header.GetFontName(); }
  SInt32 GetGlyphIndex(UInt16 code) const override { return Header.GetGlyphIndex(code); }
  float GetAdvance(UInt32 glyph) const override;
  float GetKerningAdjustment(UInt16 first, UInt16 second) const override;
  float GetGlyphWidth(UInt32 glyph) const override;
  float GetGlyphHeight(UInt32 glyph) const override;
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override;
  SwfShapeData* GetGlyphShape(UInt32) const override { return nullptr; }
  bool GetGlyphPath(UInt32 glyph, UInt32 fittedSize, GlyphPathWriter* out) const override;
  SInt32 GetGlyphCode(UInt32 glyph) const override;
  bool HasGlyphs() const override { return GetGlyphCount() != 0; }
  void GetCharRanges(String* textOut) const override;

  CompactFontData Header;

 protected:
  // Metrics and flags from the parsed header; a nominal size of 0 makes
  // the face glyph-less with ascent 960 and descent 64 (warned through
  // stream when not null).
  void ApplyHeader(Stream* stream);
};

// A compacted font read from tag 1005 (the player's own file variant).
class CompactFontFace : public CompactFontFaceBase {
 public:
  CompactFontFace() {}
  ~CompactFontFace() override {}

  // Reads the rest of the tag (after the u16 font id) into Data and parses
  // it. Short bodies and bad headers are warned; the face keeps what
  // arrived and answers only what its tables hold.
  void Read(Stream* stream, const TagInfo& tag);
  UInt32 GetGlyphCount() const override { return Header.GlyphCount; }

  ArrayLH<UInt8> Data;
};

// A DefineFont2/DefineFont3 font turned into the compacted form at load
// time; the compactor writes Pages, then ParsePages reads the header.
class ConvertedFontFace : public CompactFontFaceBase {
 public:
  ConvertedFontFace() {}
  ~ConvertedFontFace() override {}

  // Parses the block the compactor finished in Pages.
  void ParsePages(Stream* stream);
  // Compacts a font read from DefineFont2/DefineFont3 at nominalSize
  // units per em (merge: share equal contours and glyphs): its outlines,
  // codes, metrics, advances and kerning, each value truncated and scaled
  // by nominalSize / 1024; then parses the block. A font without outlines
  // keeps no glyphs. false when out of memory (the face is then empty).
  bool CompactFrom(const SwfFontFace& source, UInt32 nominalSize, bool merge, Stream* stream);
  UInt32 GetGlyphCount() const override { return TagGlyphCount; }

  CompactFontPages Pages;
  UInt32 TagGlyphCount = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_COMPACTFONT_H
