// Font and text tags for test fixtures: square glyph outlines, DefineFont2
// or DefineFont3 bodies with codes, layout and kerning, and DefineText
// tags of glyph runs, written with the SWF writer. Header-only; test code
// only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_SWFFONTWRITER_H
#define AMBREL_TESTS_MOVIE_LOAD_SWFFONTWRITER_H

#include <algorithm>
#include <vector>

#include "tests/movie/load/SwfWriter.h"

namespace Ambrel {
namespace Test {

// A square glyph outline (SHAPE with one fill bit) from (x, y) with sides
// of size, in the shape's own units.
inline SwfWriter::Bytes Square(int x, int y, int size) {
  SwfWriter w;
  w.Bits(1, 4).Bits(0, 4);
  unsigned n = std::max(1u, SwfWriter::SignedWidth({x, y}));
  w.Bits(0b000011, 6).Bits(n, 5).SBits(x, n).SBits(y, n).Bits(1, 1);
  const int edges[4][2] = {{size, 0}, {0, size}, {-size, 0}, {0, -size}};
  for (const auto& e : edges) {
    unsigned m = std::max(2u, SwfWriter::SignedWidth({e[0], e[1]}));
    w.Bits(1, 1).Bits(1, 1).Bits(m - 2, 4).Bits(1, 1).SBits(e[0], m).SBits(e[1], m);
  }
  w.Bits(0, 6).Align();
  return w.GetBytes();
}

struct Kerning {
  uint16_t code1, code2;
  int16_t adjust;
};

// A DefineFont2/3 body (font id 1) with these glyphs and codes; layout
// when advances are given.
struct Font2 {
  uint16_t id = 1;
  uint8_t flags = 0;  // HasLayout and WideOffsets are set from the fields
  const char* name = "Test";
  std::vector<SwfWriter::Bytes> glyphs;
  std::vector<uint16_t> codes;
  bool layout = false;
  int16_t ascent = 0, descent = 0, leading = 0;
  std::vector<uint16_t> advances;
  std::vector<Kerning> kerning;
  uint32_t kerningCount = ~0u;  // the count written; the records' count when ~0
  bool stripped = false;        // write the {0, code offset} table

  SwfWriter Body() const {
    const bool wideCodes = flags & 0x04;
    SwfWriter w;
    w.U16(id).U8(flags | (layout ? 0x80 : 0)).U8(0).StringWithLength(name).U16(uint32_t(glyphs.size()));
    const uint32_t n = uint32_t(glyphs.size());
    const bool wideOffsets = flags & 0x08;
    auto offset = [&](uint32_t v) { wideOffsets ? w.U32(v) : w.U16(v); };
    const uint32_t width = wideOffsets ? 4 : 2;
    if (stripped) {
      offset(0);
      offset(2 * width);
    } else {
      uint32_t at = (n + 1) * width;
      for (const auto& g : glyphs) {
        offset(at);
        at += uint32_t(g.size());
      }
      offset(at);
      for (const auto& g : glyphs) w.Raw(g);
    }
    for (uint16_t c : codes) wideCodes ? w.U16(c) : w.U8(c);
    if (layout) {
      w.U16(uint16_t(ascent)).U16(uint16_t(descent)).U16(uint16_t(leading));
      for (uint16_t a : advances) w.U16(a);
      for (size_t i = 0; i < advances.size(); ++i) w.Rect(0, 0, 0, 0);
      w.U16(kerningCount == ~0u ? uint32_t(kerning.size()) : kerningCount);
      for (const Kerning& k : kerning) {
        wideCodes ? w.U16(k.code1).U16(k.code2) : w.U8(k.code1).U8(k.code2);
        w.U16(uint16_t(k.adjust));
      }
    }
    return w;
  }
};

// A FontTextureInfo (1002) body: a texture file of pre-rendered glyphs,
// its glyph list (rectangle and origin in texture units) and, per font,
// which list entry each listed font glyph draws from. Counts are the
// lists' unless set, so tests can write counts that run past the tag.
struct FontTextureTag {
  struct Glyph {
    float x1, y1, x2, y2, ox, oy;
  };
  struct Ref {
    uint16_t fontGlyph, tagGlyph;
  };
  struct Font {
    uint16_t id;
    std::vector<Ref> refs;
    uint32_t refCount = ~0u;  // written instead of refs.size() unless ~0
  };
  uint32_t textureId = 0x60001;
  uint16_t format = 13;
  const char* file = "font.tga";
  uint16_t width = 64, height = 64;
  uint8_t padding = 2;
  uint16_t nominalSize = 48;
  std::vector<Glyph> glyphs;
  std::vector<Font> fonts;
  uint32_t glyphCount = ~0u, fontCount = ~0u;

  SwfWriter Body() const {
    SwfWriter w;
    w.U32(textureId).U16(format).StringWithLength(file).U16(width).U16(height).U8(padding).U16(nominalSize);
    w.U16(glyphCount == ~0u ? uint32_t(glyphs.size()) : glyphCount);
    auto f32 = [&](float v) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof(bits));
      w.U32(bits);
    };
    for (const Glyph& g : glyphs) {
      for (float v : {g.x1, g.y1, g.x2, g.y2, g.ox, g.oy}) f32(v);
    }
    w.U16(fontCount == ~0u ? uint32_t(fonts.size()) : fontCount);
    for (const Font& f : fonts) {
      w.U16(f.id).U16(f.refCount == ~0u ? uint32_t(f.refs.size()) : f.refCount);
      for (const Ref& r : f.refs) w.U16(r.fontGlyph).U16(r.tagGlyph);
    }
    return w;
  }
};

// One glyph run of a DefineText record: font (-1: the style names none),
// pen position, height and colour; each glyph advances Height / 2 twips.
struct TextRun {
  int FontId;
  int32_t X, Y, Height;
  uint32_t Color;
  std::vector<uint32_t> Glyphs;
};

// A DefineText tag of id with bounds (twips) and runs, identity text
// matrix, 8-bit glyph indices and 16-bit advances.
inline SwfWriter::Bytes DefineTextTag(uint16_t id, int32_t x1, int32_t x2, int32_t y1, int32_t y2,
                                      const std::vector<TextRun>& runs) {
  SwfWriter body;
  body.U16(id).Rect(x1, x2, y1, y2).Matrix(false, 0, 0, false, 0, 0, 0, 0).U8(8).U8(16);
  for (const TextRun& r : runs) {
    body.U8(0x80 | (r.FontId >= 0 ? 0x08 : 0) | 0x04 | 0x02 | 0x01);
    if (r.FontId >= 0) body.U16(uint32_t(r.FontId));
    body.Rgb(r.Color).U16(uint32_t(r.X)).U16(uint32_t(r.Y));
    if (r.FontId >= 0) body.U16(uint32_t(r.Height));
    body.U8(uint32_t(r.Glyphs.size()));
    for (uint32_t g : r.Glyphs) body.Bits(g, 8).SBits(r.Height / 2, 16);
    body.Align();
  }
  body.U8(0);
  return SwfWriter().Tag(11, body).GetBytes();
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_SWFFONTWRITER_H
