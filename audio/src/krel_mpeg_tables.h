// The MPEG audio tables given as data rather than by formula: the layer III
// Huffman codes and the 512-tap synthesis window.
#ifndef KREL_MPEG_TABLES_H
#define KREL_MPEG_TABLES_H

#include <cstdint>

namespace Krel {

// One code word: its value in the low `length` bits, sent most significant
// first.
struct MpegHuffmanCode {
  uint16_t code;
  uint8_t length;
};

// A big-values table: size x size codes for the pairs (x, y), row-major by
// x; pairs with x or y of 15 carry `linbits` more bits. Tables 0, 4 and 14
// have no codes (`codes` null). Invariant: each table's codes are prefix-free
// and complete (their Kraft sum is 1).
struct MpegHuffmanTable {
  const MpegHuffmanCode *codes;
  int size;
  int linbits;
};

extern const MpegHuffmanTable kMpegHuffmanTables[32];

// Count1 tables A and B: 16 codes each, index v * 8 + w * 4 + x * 2 + y.
extern const MpegHuffmanCode *const kMpegCount1Tables[2];

// The synthesis window D[i] times 65536 (every coefficient is a whole
// multiple of 2^-16).
extern const int32_t kMpegSynthesisWindow[512];

}  // namespace Krel

#endif
