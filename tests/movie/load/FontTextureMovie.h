// A player-format test movie whose font carries pre-rendered glyphs: a
// VYX file (ExporterInfo first) with a DefineFont2 of two square glyphs
// ('a', 'b'), a FontTextureInfo tag whose texture holds glyph 'a' as a
// solid 32 x 32 texel block, and a DefineText of 'a' placed on a white
// stage; and its texture as a 32-bit TGA file. Header-only; test code
// only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_FONTTEXTUREMOVIE_H
#define AMBREL_TESTS_MOVIE_LOAD_FONTTEXTUREMOVIE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/movie/load/SwfFontWriter.h"

namespace Ambrel {
namespace Test {

// An uncompressed 32-bit TGA, top row first; argb(x, y) gives each texel.
inline SwfWriter::Bytes TgaFile(uint16_t width, uint16_t height, const std::function<uint32_t(int, int)>& argb) {
  SwfWriter w;
  w.U8(0).U8(0).U8(2).Fill(0, 5).U16(0).U16(0).U16(width).U16(height).U8(32).U8(0x28);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = argb(x, y);
      w.U8(c).U8(c >> 8).U8(c >> 16).U8(c >> 24);
    }
  return w.GetBytes();
}

// The first tag of a VYX file: exporter version 0x200 with flags (fonts
// are not compacted) and the bitmap format (13, TGA).
inline SwfWriter::Bytes ExporterInfoTag() {
  return SwfWriter().Tag(1000, SwfWriter().U16(0x200).U32(0x10).U16(13).U8(0).U8(0)).GetBytes();
}

struct FontTextureMovie {
  static constexpr uint32_t kBlock = 0xFF00C000;  // the texture's glyph block (ARGB)
  static constexpr uint32_t kTextColor = 0xFF0000;
  static constexpr uint16_t kFontId = 1, kTextId = 2;
  // The pen of the text in stage pixels, and its size, below the 32 px the
  // texture was made for: the block's 32 texels fill 30 x 30 pixels above
  // the baseline from the pen.
  static constexpr int kPenX = 20, kPenY = 100, kPixels = 30;

  // 64 x 64 texels: the block at the top left, the rest clear.
  static SwfWriter::Bytes Texture() {
    return TgaFile(64, 64, [](int x, int y) { return x < 32 && y < 32 ? kBlock : 0u; });
  }
  // The glyph list entry of the block (origin at its bottom left) and the
  // font entry that gives it to glyph 0 ('a').
  static FontTextureTag Tag() {
    FontTextureTag tag;
    tag.glyphs = {{0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f}};
    tag.fonts = {{kFontId, {{0, 0}}}};
    return tag;
  }
  static SwfWriter::Bytes FontTag() {
    Font2 font;
    font.id = kFontId;
    font.name = "Blocky";
    font.layout = true;
    font.ascent = 800;
    font.descent = 224;
    font.glyphs = {Square(0, -700, 500), Square(0, -700, 500)};
    font.codes = {'a', 'b'};
    font.advances = {1024, 1024};
    return SwfWriter().Tag(48, font.Body()).GetBytes();
  }
  // The movie's tags: the definitions (with these 1002 bodies after the
  // font, each in the first frame unless later is set), the text placed at
  // depth 1, and a second frame holding the later bodies.
  static SwfWriter::Bytes File(const std::vector<SwfWriter>& textureTags, const std::vector<SwfWriter>& later = {}) {
    SwfWriter body;
    body.Raw(ExporterInfoTag()).Raw(FileAttributes(0x08)).Raw(FontTag());
    for (const SwfWriter& t : textureTags) body.Tag(1002, t);
    body.Raw(DefineTextTag(kTextId, 0, 2000, 0, 2400,
                           {{kFontId, kPenX * 20, kPenY * 20, kPixels * 20, kTextColor, {0}}}));
    body.Tag(9, SwfWriter().Rgb(0xFFFFFF));
    body.Tag(26, SwfWriter().U8(0x02 | 0x04).U16(1).U16(kTextId).Matrix(false, 0, 0, false, 0, 0, 0, 0));
    body.Raw(ShowFrame());
    for (const SwfWriter& t : later) body.Tag(1002, t);
    body.Raw(ShowFrame()).Raw(End());
    return SwfWriter::File("VYX", 10, body.GetBytes(), 0, 0x1800, 2);
  }
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_FONTTEXTUREMOVIE_H
