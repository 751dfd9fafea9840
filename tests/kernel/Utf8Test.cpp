/*
 * Checks UTF-8 decoding, encoding, character indexing and the conversion to and from Char32
 * strings. Decoding tests record each call as a step of character and bytes consumed, so they
 * check both the value and where decoding resumes after malformed input. Text bounded by an end
 * pointer and text ended by a zero are tested apart, because they stop by different rules.
 * Conversion tests fill their buffers first to reveal writes behind the terminator.
 */
#include "kernel/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace {

// Expected wherever the input is malformed; the byte count of the step then tells how much was
// skipped.
constexpr Char32 kBad = Utf8::kReplacementChar;

struct Step {
  Char32 Ch;
  UPInt Bytes;
};

// The byte counts of a row add up to the input size, plus one for the zero in the terminated test.
struct DecodeCase {
  std::string Input;
  std::vector<Step> Steps;
};

// Bounded decoding over an exactly sized heap copy: ASan reports any read
// past the end pointer.
std::vector<Step> DecodeBounded(const std::string& text) {
  std::vector<char> bytes(text.begin(), text.end());
  std::vector<Step> steps;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  // Ends only because each call moves p by at least one byte, also over malformed input.
  while (p < end) {
    const char* before = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    steps.push_back({ch, UPInt(p - before)});
  }
  return steps;
}

void ExpectSteps(const std::vector<Step>& actual, const std::vector<Step>& expected, const std::string& what) {
  // A fatal assertion leaves only this helper. It keeps the loop from indexing past the shorter
  // list, and the caller goes on with its next case.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t k = 0; k < actual.size(); ++k) {
    EXPECT_EQ(actual[k].Ch, expected[k].Ch) << what << " step " << k;
    EXPECT_EQ(actual[k].Bytes, expected[k].Bytes) << what << " step " << k;
  }
}

TEST(Utf8, DecodeNextCharReadsWellFormedAndReplacesMalformedSequences) {
  // A sequence of the right shape with a forbidden value is replaced as a whole: E0 80 80 is one
  // step of 3 bytes. A bad lead byte takes only itself, so C0 80 is two steps. The literal "\xBF"
  // "a" is split because the hexadecimal escape would swallow the "a".
  const DecodeCase cases[] = {
      {"A", {{'A', 1}}},
      {"\xC2\x80", {{0x80, 2}}},
      {"\xC3\xA9", {{0xE9, 2}}},
      {"\xDF\xBF", {{0x7FF, 2}}},
      {"\xE0\xA0\x80", {{0x800, 3}}},
      {"\xE2\x82\xAC", {{0x20AC, 3}}},
      {"\xED\x9F\xBF", {{0xD7FF, 3}}},
      {"\xEF\xBF\xBF", {{0xFFFF, 3}}},
      {"\xF0\x90\x80\x80", {{0x10000, 4}}},
      {"\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
      // Bad lead bytes: lone continuation, C0/C1, F5 and above.
      {"\x80", {{kBad, 1}}},
      {"\xBF" "a", {{kBad, 1}, {'a', 1}}},
      {"\xC0\x80", {{kBad, 1}, {kBad, 1}}},
      {"\xC1\xBF", {{kBad, 1}, {kBad, 1}}},
      {"\xF5\x80", {{kBad, 1}, {kBad, 1}}},
      {"\xFF", {{kBad, 1}}},
      // Overlong forms, surrogates and values past U+10FFFF.
      {"\xE0\x80\x80", {{kBad, 3}}},
      {"\xF0\x8F\xBF\xBF", {{kBad, 4}}},
      {"\xED\xA0\x80", {{kBad, 3}}},
      {"\xED\xBF\xBF", {{kBad, 3}}},
      {"\xF4\x90\x80\x80", {{kBad, 4}}},
      // A missing continuation ends the sequence before the next character.
      {"\xE2\x41", {{kBad, 1}, {'A', 1}}},
      {"\xC3\xC3\xA9", {{kBad, 1}, {0xE9, 2}}},
      {"\xF0\x9F\x98" "!", {{kBad, 3}, {'!', 1}}},
      // Sequences cut by the end of the range.
      {"\xC3", {{kBad, 1}}},
      {"\xE2\x82", {{kBad, 2}}},
      {"\xF0\x9F\x98", {{kBad, 3}}},
      {"a\xF4", {{'a', 1}, {kBad, 1}}},
      // A zero byte inside the range is character 0.
      {std::string("a\0b", 3), {{'a', 1}, {0, 1}, {'b', 1}}},
  };
  for (const DecodeCase& c : cases) ExpectSteps(DecodeBounded(c.Input), c.Steps, c.Input);
}

TEST(Utf8, DecodeNextCharStopsAtTheTerminatingZero) {
  // Each text is copied with its zero and nothing after it.
  const DecodeCase cases[] = {
      {"", {{0, 1}}},
      {"\xC3\xA9", {{0xE9, 2}, {0, 1}}},
      {"\xC3", {{kBad, 1}, {0, 1}}},
      {"\xE2\x82", {{kBad, 2}, {0, 1}}},
      {"\xF0\x9F\x98", {{kBad, 3}, {0, 1}}},
      {"\xF4", {{kBad, 1}, {0, 1}}},
  };
  // A sequence cut short by the zero must not consume it: E2 82 gives one step of 2 bytes, and the
  // zero follows as its own step.
  for (const DecodeCase& c : cases) {
    std::vector<char> bytes(c.Input.begin(), c.Input.end());
    bytes.push_back(0);
    std::vector<Step> steps;
    const char* p = bytes.data();
    for (;;) {
      const char* before = p;
      Char32 ch = Utf8::DecodeNextChar(&p);
      steps.push_back({ch, UPInt(p - before)});
      if (ch == 0) break;
    }
    ExpectSteps(steps, c.Steps, c.Input);
    // The zero counts as a consumed byte, so a further call after a result of 0 would read beyond
    // the text.
    EXPECT_EQ(p, bytes.data() + bytes.size()) << "advanced past the zero";
  }
}

TEST(Utf8, EncodeCharWritesTheShortestForm) {
  struct {
    Char32 Ch;
    std::string Bytes;
  } cases[] = {
      {0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},  // out of range: U+FFFD
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    char buf[4] = {};
    UPInt n = Utf8::EncodeChar(buf, c.Ch);
    EXPECT_EQ(std::string(buf, n), c.Bytes) << std::hex << c.Ch;
    // Callers can size a buffer with this, so it must agree with EncodeChar, including the 3 bytes
    // for values out of range.
    EXPECT_EQ(Utf8::GetEncodeCharSize(c.Ch), c.Bytes.size()) << std::hex << c.Ch;
    // Larger values come back as U+FFFD and cannot make the round trip.
    if (c.Ch <= 0x10FFFF) {
      const char* p = buf;
      EXPECT_EQ(Utf8::DecodeNextChar(&p, buf + n), c.Ch) << "round trip " << std::hex << c.Ch;
    }
  }
}

TEST(Utf8, CharacterIndexingCountsDecodedCharacters) {
  // "a é € 😀": 1, 2, 3 and 4 bytes.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  const char* t = bytes.data();
  const SPInt size = SPInt(text.size());

  // A bound of -1 reads up to the zero, the other one stops after 10 bytes; both must give the
  // same answers.
  for (SPInt bound : {SPInt(-1), size}) {
    EXPECT_EQ(Utf8::GetLength(t, bound), 4u);
    // The characters start at bytes 0, 1, 3 and 6. An index past the last character stays at the
    // end, 10, and GetCharAt answers 0 there.
    const UPInt byteIndex[] = {0, 1, 3, 6, 10, 10, 10};
    for (UPInt k = 0; k < 7; ++k) EXPECT_EQ(Utf8::GetByteIndex(k, t, bound), byteIndex[k]) << k;
    const Char32 chars[] = {'a', 0xE9, 0x20AC, 0x1F600, 0, 0};
    for (UPInt k = 0; k < 6; ++k) EXPECT_EQ(Utf8::GetCharAt(k, t, bound), chars[k]) << k;
  }

  // Bounded in the middle of the euro sign: its two bytes are one bad character.
  EXPECT_EQ(Utf8::GetLength(t, 5), 3u);
  // The first two characters take 3 bytes, so a bound of 5 leaves E2 82 as the third.
  EXPECT_EQ(Utf8::GetCharAt(2, t, 5), kBad);
  EXPECT_EQ(Utf8::GetCharAt(3, t, 5), 0u);
  EXPECT_EQ(Utf8::GetByteIndex(3, t, 5), 5u);
  // A bound of 0 means empty text, unlike -1.
  EXPECT_EQ(Utf8::GetLength(t, 0), 0u);
  EXPECT_EQ(Utf8::GetCharAt(0, t, 0), 0u);

  // A null text counts as empty.
  EXPECT_EQ(Utf8::GetLength(nullptr), 0u);
  EXPECT_EQ(Utf8::GetByteIndex(3, nullptr), 0u);
  EXPECT_EQ(Utf8::GetCharAt(0, nullptr), 0u);
}

TEST(Utf8, DecodeToWideReplacesCharactersFromFFFFUp) {
  const std::string text = "a\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\x98\x80\xFF" "b";
  Char32 dest[8];
  for (Char32& d : dest) d = 0x55555555;
  UPInt n = Utf8::DecodeToWide(dest, text.data(), SPInt(text.size()));
  // U+FFFE is kept, while U+FFFF and U+1F600 are replaced just like the malformed FF. The returned
  // 6 leaves out the terminator, which is the seventh value written.
  const Char32 expected[] = {'a', 0xFFFE, kBad, kBad, kBad, 'b', 0};
  ASSERT_EQ(n, 6u);
  for (UPInt k = 0; k < 7; ++k) EXPECT_EQ(dest[k], expected[k]) << k;
  EXPECT_EQ(dest[7], 0x55555555u) << "nothing written past the terminator";

  // The terminator is written even for a null text, over the 'a' left from before.
  EXPECT_EQ(Utf8::DecodeToWide(dest, nullptr), 0u);
  EXPECT_EQ(dest[0], 0u);
}

TEST(Utf8, EncodeStringWritesCharactersAndTerminator) {
  const Char32 wide[] = {'a', 0xE9, 0x20AC, 0x1F600, 0x110000, 0};
  const std::string expected = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD";
  // The size leaves out the terminator: 1 + 2 + 3 + 4 + 3 = 13 bytes, the last three for the
  // out-of-range value written as U+FFFD.
  EXPECT_EQ(Utf8::GetEncodeStringSize(wide), expected.size());
  char buf[32];
  std::memset(buf, 0x55, sizeof buf);
  UPInt n = Utf8::EncodeString(buf, wide);
  EXPECT_EQ(std::string(buf, n), expected);
  EXPECT_EQ(buf[n], 0);
  EXPECT_EQ(buf[n + 1], 0x55);

  // The limit counts characters, not bytes: two of them take 1 + 2 = 3 bytes.
  EXPECT_EQ(Utf8::GetEncodeStringSize(wide, 2), 3u);
  n = Utf8::EncodeString(buf, wide, 2);
  // Comparing n + 1 bytes includes the terminator, which is written although the source goes on.
  EXPECT_EQ(std::string(buf, n + 1), std::string("a\xC3\xA9\0", 4));
  EXPECT_EQ(Utf8::GetEncodeStringSize(nullptr), 0u);
}

}  // namespace
}  // namespace Ambrel
