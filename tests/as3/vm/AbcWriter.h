// Test support: a small ABC byte writer for hand-built blocks, and
// helpers for the empty parts of a block.
#ifndef AMBREL_TESTS_AS3_VM_ABCWRITER_H
#define AMBREL_TESTS_AS3_VM_ABCWRITER_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Ambrel {

class AbcWriter {
 public:
  AbcWriter& U8(uint8_t v) {
    mBytes.push_back(v);
    return *this;
  }
  AbcWriter& Bytes(std::initializer_list<uint8_t> bytes) {
    mBytes.insert(mBytes.end(), bytes);
    return *this;
  }
  AbcWriter& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  // Shortest encoding of a 32-bit value.
  AbcWriter& U30(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      U8(v ? (b | 0x80) : b);
    } while (v);
    return *this;
  }
  AbcWriter& Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) U8(uint8_t(bits >> (8 * i)));
    return *this;
  }
  AbcWriter& Str(const std::string& s) {
    U30(uint32_t(s.size()));
    mBytes.insert(mBytes.end(), s.begin(), s.end());
    return *this;
  }
  AbcWriter& Version(uint16_t minor = 16, uint16_t major = 46) { return U16(minor).U16(major); }
  // Ints, uints, doubles, strings, namespaces, sets, multinames: none.
  AbcWriter& EmptyPool() { return Bytes({0, 0, 0, 0, 0, 0, 0}); }
  // No methods, metadata, classes, scripts or bodies.
  AbcWriter& EmptyTail() { return Bytes({0, 0, 0, 0, 0}); }

  const std::vector<uint8_t>& Data() const { return mBytes; }
  size_t Size() const { return mBytes.size(); }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_ABCWRITER_H
