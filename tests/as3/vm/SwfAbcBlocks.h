// Test support: the ABC blocks of a SWF file (DoABC tags, code 82 with
// flags and name, and 72 without), read straight from the file with zlib
// for compressed movies. LZMA movies and damaged files give no blocks.
// Tests and benchmarks only.
#ifndef AMBREL_TESTS_AS3_VM_SWFABCBLOCKS_H
#define AMBREL_TESTS_AS3_VM_SWFABCBLOCKS_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

inline bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// The movie's bytes after the 8-byte header, inflated when compressed.
inline bool SwfBody(const std::vector<uint8_t>& file, std::vector<uint8_t>* body) {
  if (file.size() < 8 || file[1] != 'W' || file[2] != 'S') return false;
  const uint32_t length = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 |
                          uint32_t(file[7]) << 24;
  if (file[0] == 'F') {
    body->assign(file.begin() + 8, file.end());
    return true;
  }
  if (file[0] != 'C' || length < 8 || length > (256u << 20)) return false;
  body->resize(length - 8);
  uLongf size = uLongf(body->size());
  const int rc = uncompress(body->data(), &size, file.data() + 8, uLong(file.size() - 8));
  if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  body->resize(size);
  return true;
}

// Calls visit(code, data, length) for each top-level tag of a movie body
// (after the header), up to the end tag or a tag that does not fit.
template <typename Visit>
void ForEachSwfTag(const std::vector<uint8_t>& body, Visit visit) {
  if (body.empty()) return;
  // The frame rectangle: 5 bits of field size, four fields.
  const size_t rectBits = 5 + 4 * size_t(body[0] >> 3);
  size_t pos = (rectBits + 7) / 8 + 4;
  while (pos + 2 <= body.size()) {
    const uint32_t header = uint32_t(body[pos]) | uint32_t(body[pos + 1]) << 8;
    pos += 2;
    const uint32_t code = header >> 6;
    uint32_t length = header & 0x3F;
    if (length == 0x3F) {
      if (pos + 4 > body.size()) break;
      length = uint32_t(body[pos]) | uint32_t(body[pos + 1]) << 8 | uint32_t(body[pos + 2]) << 16 |
               uint32_t(body[pos + 3]) << 24;
      pos += 4;
    }
    if (length > body.size() - pos || code == 0) break;
    visit(code, body.data() + pos, size_t(length));
    pos += length;
  }
}

// Every ABC block of the movie's top-level tags, in file order.
inline std::vector<std::vector<uint8_t>> SwfAbcBlocks(const std::string& path) {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> file, body;
  if (!ReadWholeFile(path, &file) || !SwfBody(file, &body)) return blocks;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* tag, size_t length) {
    if (code == 82 && length >= 4) {
      size_t p = 4;
      while (p < length && tag[p] != 0) ++p;
      if (p < length) blocks.emplace_back(tag + p + 1, tag + length);
    } else if (code == 72) {
      blocks.emplace_back(tag, tag + length);
    }
  });
  return blocks;
}

// The class name the SymbolClass tags give character id; empty when none.
inline std::string SwfSymbolClassName(const std::vector<uint8_t>& body, uint32_t id) {
  std::string name;
  ForEachSwfTag(body, [&](uint32_t code, const uint8_t* tag, size_t length) {
    if (code != 76 || length < 2 || !name.empty()) return;
    const uint32_t count = uint32_t(tag[0]) | uint32_t(tag[1]) << 8;
    size_t p = 2;
    for (uint32_t i = 0; i < count && p + 2 <= length; ++i) {
      const uint32_t symbol = uint32_t(tag[p]) | uint32_t(tag[p + 1]) << 8;
      p += 2;
      const size_t start = p;
      while (p < length && tag[p] != 0) ++p;
      if (p >= length) return;
      if (symbol == id) {
        name.assign(reinterpret_cast<const char*>(tag + start), p - start);
        return;
      }
      ++p;
    }
  });
  return name;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_SWFABCBLOCKS_H
