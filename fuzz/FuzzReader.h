// Shared by the fuzz targets that build records from their input: bytes,
// little-endian words and floats that are either a special value of the
// target's table (a byte below 0xF0 picks one) or raw float bits.
#ifndef AMBREL_FUZZ_FUZZREADER_H
#define AMBREL_FUZZ_FUZZREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzReader {
 public:
  FuzzReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool AtEnd() const { return mPos >= mSize; }
  // 0 past the end.
  uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
  uint32_t Word() { return uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24; }
  // With mirrored, bit 0x80 of the picking byte negates the special value.
  template <size_t N>
  float Value(const float (&specials)[N], bool mirrored = false) {
    const uint8_t b = Byte();
    if (b < 0xF0) return specials[b % N] * (mirrored && (b & 0x80) ? -1.0f : 1.0f);
    const uint32_t bits = Word();
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};

#endif  // AMBREL_FUZZ_FUZZREADER_H
