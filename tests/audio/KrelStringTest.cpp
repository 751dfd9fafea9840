// The engine's string helpers, including the size-0 format case.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Krel {
namespace {

TEST(KrelString, CopyAndAppendBounds) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  // The count is a plain limit on characters: three are copied and the fourth byte keeps its x.
  strCopyN(buffer, "abcdef", 3);
  EXPECT_EQ(std::memcmp(buffer, "abcx", 4), 0);  // no terminator
  std::memset(buffer, 'x', sizeof(buffer));
  // Unlike the standard strncpy, the rest of the count is not padded with zeros, so the last two
  // bytes stay x.
  strCopyN(buffer, "ab", 5);
  EXPECT_EQ(std::memcmp(buffer, "ab\0xx", 5), 0);  // stops after the terminator
  char cat[16] = "ab";
  strCatN(cat, "cdef", 2);
  EXPECT_STREQ(cat, "abcd");
  strCatN(cat, "zz", 0);
  EXPECT_STREQ(cat, "abcd");
  strCat(cat, "!");
  EXPECT_STREQ(cat, "abcd!");
  EXPECT_STREQ(strUpper(cat), "ABCD!");
  EXPECT_EQ(strLength(cat), 5);
}

TEST(KrelString, Comparisons) {
  EXPECT_LT(strCompareNoCase("ABC", "abd"), 0);
  EXPECT_EQ(strCompareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(strCompare("b", "a"), 1);
  EXPECT_EQ(strCompareN("abc", "abd", 2), 0);
  EXPECT_LT(strCompareN("abc", "abd", 3), 0);
  EXPECT_EQ(strCompareN("x", "y", 0), -1);  // the first pair always
  EXPECT_EQ(strCompareNoCaseN("ABx", "aby", 2), 0);
  // The result is the difference of the first unequal bytes, 5 - 3 = 2, not just a sign.
  EXPECT_EQ(memCompare("\x01\x05", "\x01\x03", 2), 2);
  EXPECT_EQ(memCompare("a", "b", 0), 0);
  const uint16_t a[] = {'A', 'B', 'C', 0}, b[] = {'a', 'b', 'd', 0};
  EXPECT_EQ(wideCompareNoCaseN(a, b, 2), 0);
  EXPECT_EQ(wideCompareNoCaseN(a, b, 3), -1);
  EXPECT_EQ(wideLength(a), 3);
}

TEST(KrelString, FindSkipAndMove) {
  const char *hay = "one two";
  EXPECT_EQ(strFind(hay, ""), hay);
  EXPECT_EQ(strFind(hay, "two"), hay + 4);
  EXPECT_EQ(strFind(hay, "three"), nullptr);
  const char *cr = "\r x";
  // A carriage return does not count as whitespace here, so the pointer comes back unmoved; tab,
  // newline and space are skipped.
  EXPECT_EQ(skipWhitespace(cr), cr);
  EXPECT_STREQ(skipWhitespace("\t\n x"), "x");
  char overlap[] = "abcdef";
  // The target overlaps the end of the source. A plain forward copy would read bytes it had
  // already overwritten and give "ababab".
  memMove(overlap + 2, overlap, 4);
  EXPECT_STREQ(overlap, "ababcd");
}

TEST(KrelString, FormatStringTerminatesAndSizeZeroWritesNothing) {
  char buffer[4] = {'q', 'q', 'q', 'q'};
  // The return value is the length of the whole text, 5, although only 3 characters and the
  // terminator fit.
  EXPECT_EQ(formatString(buffer, 4, "%d", 12345), 5);
  EXPECT_STREQ(buffer, "123");
  char guard[3] = {'g', 'g', 'g'};
  // Size 0 returns 0, where the standard snprintf would return 1. Passing guard + 1 also exposes a
  // terminator written at size - 1, which would land on guard[0].
  EXPECT_EQ(formatString(guard + 1, 0, "%d", 1), 0);
  EXPECT_EQ(guard[0], 'g');
  EXPECT_EQ(guard[1], 'g');
}

TEST(KrelString, WideAndNarrowInPlace) {
  // The buffer is reused for 16-bit units, hence the alignment. Two characters and a terminator
  // need 3 * 2 = 6 bytes, so 5 is refused and the text stays intact for the next call.
  alignas(2) char two[6] = "ab";
  EXPECT_EQ(narrowToWide(two, 5), nullptr);
  uint16_t *wide = narrowToWide(two, 6);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], 'a');
  EXPECT_EQ(wide[1], 'b');
  EXPECT_EQ(wide[2], 0);
  EXPECT_STREQ(wideToNarrow(two), "ab");
  EXPECT_EQ(wideToNarrow(nullptr), nullptr);
  uint16_t copy[4] = {9, 9, 9, 9};
  const uint16_t src[] = {'x', 'y', 0};
  // Copying exactly 2 units leaves no terminator, so the third keeps its 9.
  wideCopyN(copy, src, 2);
  EXPECT_EQ(copy[2], 9);
}

TEST(KrelString, DupComesFromTheEnginePool) {
  const uint32_t before = global()->memPool->currentBytes();
  char *copy = strDup("sound");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "sound");
  EXPECT_GT(global()->memPool->currentBytes(), before);
  KREL_Memory_Free(copy);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

}  // namespace
}  // namespace Krel
