// Tags for timeline test movies, written with the SWF writer: shapes,
// PlaceObject2 adds and moves, removes, labels, background, sprites and
// whole AS3 movies.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_TIMELINETAGS_H
#define AMBREL_TESTS_MOVIE_DISPLAY_TIMELINETAGS_H

#include "tests/movie/load/SwfWriter.h"

#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

using Ambrel::Test::Concat;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

inline Bytes ShapeTag(uint16_t id) {
  SwfWriter body;
  body.U16(id).Rect(0, 400, 0, 400).U8(0).U8(0).Bits(0, 4).Bits(0, 4).Bits(0, 6).Align();
  return SwfWriter().Tag(2, body).GetBytes();
}
// PlaceObject2 adding character id at depth, moved by tx twips.
inline Bytes Place(uint16_t depth, uint16_t id, int32_t tx, uint16_t clipDepth = 0) {
  SwfWriter body;
  body.U8(0x02 | 0x04 | (clipDepth ? 0x40 : 0)).U16(depth).U16(id).Matrix(false, 0, 0, false, 0, 0, tx, 0);
  if (clipDepth) body.U16(clipDepth);
  return SwfWriter().Tag(26, body).GetBytes();
}
// PlaceObject2 moving the object at depth to tx.
inline Bytes Move(uint16_t depth, int32_t tx) {
  return SwfWriter().Tag(26, SwfWriter().U8(0x01 | 0x04).U16(depth).Matrix(false, 0, 0, false, 0, 0, tx, 0)).GetBytes();
}
inline Bytes Remove2(uint16_t depth) { return SwfWriter().Tag(28, SwfWriter().U16(depth)).GetBytes(); }
inline Bytes Remove(uint16_t depth, uint16_t id) { return SwfWriter().Tag(5, SwfWriter().U16(id).U16(depth)).GetBytes(); }
inline Bytes Label(const char* text) { return SwfWriter().Tag(43, SwfWriter().String(text)).GetBytes(); }
inline Bytes Background(uint32_t rgb) { return SwfWriter().Tag(9, SwfWriter().Rgb(rgb)).GetBytes(); }
inline Bytes Show() { return Ambrel::Test::ShowFrame(); }

// The tags of frames, each closed by a ShowFrame.
inline Bytes Frames(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) out = Concat({out, f, Show()});
  return out;
}
inline Bytes SpriteTag(uint16_t id, const std::vector<Bytes>& frames) {
  return SwfWriter().Tag(39, SwfWriter().U16(id).U16(uint16_t(frames.size())).Raw(Frames(frames)).EndTag()).GetBytes();
}
// An AS3 movie at 24 fps: definitions, then the root's frames.
inline Bytes MovieFile(const Bytes& definitions, const std::vector<Bytes>& frames, uint16_t frameRate = 0x1800) {
  Bytes body = Concat({Ambrel::Test::FileAttributes(0x08), definitions, Frames(frames), Ambrel::Test::End()});
  return SwfWriter::File("FWS", 10, body, 0, frameRate, uint16_t(frames.size()));
}

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_TIMELINETAGS_H
