// Text parsers under untrusted input: UTF-8 decoding, number parsing and
// caseless comparison (the percent codecs are the class library's, with
// a target of their own). Input layout: byte 0 picks the radix, byte 1 a
// split point for the comparison pair, the rest is text.
#include "kernel/KernelSystem.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/NumberUtil.h"
#include "kernel/String.h"
#include "kernel/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

constexpr size_t kMaxInput = 1 << 16;

bool IsExactNaN(double v) {
  UInt64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0xFFF8000000000000ull;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Decodes the text step by step and answers its normal form: every
// malformed sequence replaced by the UTF-8 form of U+FFFD.
std::string CheckUtf8(const char* text, size_t size) {
  std::string normal;
  const char* p = text;
  const char* end = text + size;
  UPInt count = 0;
  while (p < end) {
    const char* before = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    FUZZ_CHECK(p > before && p <= end && p - before <= 4);
    FUZZ_CHECK(ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF));
    char buf[4];
    UPInt n = Utf8::EncodeChar(buf, ch);
    FUZZ_CHECK(n == Utf8::GetEncodeCharSize(ch));
    // A character that decoded cleanly has exactly its bytes in the text.
    if (ch != Utf8::kReplacementChar) FUZZ_CHECK(n == UPInt(p - before) && std::memcmp(buf, before, n) == 0);
    normal.append(buf, n);
    ++count;
  }
  FUZZ_CHECK(Utf8::GetLength(text, SPInt(size)) == count);
  FUZZ_CHECK(Utf8::GetByteIndex(count, text, SPInt(size)) == size);
  FUZZ_CHECK(Utf8::GetCharAt(count, text, SPInt(size)) == 0);

  std::vector<Char32> wide(count + 1);
  FUZZ_CHECK(Utf8::DecodeToWide(wide.data(), text, SPInt(size)) == count);
  FUZZ_CHECK(wide[count] == 0);
  std::vector<char> encoded(Utf8::GetEncodeStringSize(wide.data(), SPInt(count)) + 1);
  UPInt bytes = Utf8::EncodeString(encoded.data(), wide.data(), SPInt(count));
  FUZZ_CHECK(bytes + 1 == encoded.size() && encoded[bytes] == 0);
  FUZZ_CHECK(Utf8::GetLength(encoded.data(), SPInt(bytes)) == count);
  return normal;
}

void CheckNumbers(const char* text, size_t size, int radix) {
  UPInt white = NumberUtil::SkipWhitespace(text, size);
  FUZZ_CHECK(white <= size);
  FUZZ_CHECK(NumberUtil::CountLeadingWhitespace(text, size) <= white);

  UPInt end = 0;
  double v = NumberUtil::ParseNumber(text, size, &end);
  FUZZ_CHECK(end >= white && end <= size);
  if (std::isnan(v)) FUZZ_CHECK(IsExactNaN(v));

  v = NumberUtil::ParseInteger(text, size, radix, &end);
  FUZZ_CHECK(end <= size);
  if (std::isnan(v)) {
    FUZZ_CHECK(IsExactNaN(v));
    FUZZ_CHECK(end == 0 || end == white);
  } else {
    FUZZ_CHECK(radix == 0 || (radix >= 2 && radix <= 36));
    FUZZ_CHECK(std::isinf(v) || std::floor(v) == v);
    FUZZ_CHECK(end >= white);
  }
}

void CheckCompare(const char* text, size_t size, size_t split) {
  std::string a(text, split), b(text + split, size - split);
  const char* pa = a.c_str();
  const char* pb = b.c_str();
  FUZZ_CHECK(String::CompareNoCase(pa, pa) == 0);
  int ab = String::CompareNoCase(pa, pb);
  FUZZ_CHECK(Sign(ab) == -Sign(String::CompareNoCase(pb, pa)));
  FUZZ_CHECK(Sign(String::CompareNoCaseN(pa, pb, size)) == Sign(ab));
  FUZZ_CHECK(String::CompareNoCaseN(pa, pb, 0) == 0);
  UPInt n = split / 2;
  FUZZ_CHECK(Sign(String::CompareNoCaseN(pa, pb, n)) == -Sign(String::CompareNoCaseN(pb, pa, n)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 2 || size > kMaxInput) return 0;
  int radix = int(data[0] % 40) - 1;  // -1 to 38: the invalid radixes too
  const char* text = reinterpret_cast<const char*>(data + 2);
  size_t textSize = size - 2;
  size_t split = textSize ? data[1] % (textSize + 1) : 0;

  CheckUtf8(text, textSize);
  CheckNumbers(text, textSize, radix);
  CheckCompare(text, textSize, split);
  return 0;
}
