/*
 * Checks percent-encoding and decoding through tables of literal inputs and results, then through
 * round trips, shared buffers and a heap with a limit. The encoders have one signature, so the
 * tables hold function pointers and one helper runs them. Inputs of the table tests go into
 * vectors without a terminating zero, and results are compared by size, so embedded zero bytes
 * count. Output strings of the decoding tests often start with old text, which shows that success
 * replaces it and that a rejected input leaves it alone.
 */
#include "kernel/UriCodec.h"

#include "kernel/Heap.h"
#include "kernel/String.h"
#include "kernel/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace {

// Takes the text, its size in bytes, the output and a flag. With the flag true a non-ASCII
// character becomes one escape per UTF-8 byte; with false it becomes %XX below U+0100 and %uXXXX
// from there on. So U+00E9 gives %C3%A9 or %E9.
typedef bool (*EncodeFn)(const char*, UPInt, String*, bool);

// Passes the size explicitly, because a decoded "%00" would otherwise end the text at its zero.
std::string Text(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }

// Runs an encoder over an exactly sized copy of text, so that ASan reports
// any read past the byte size.
std::string Encode(EncodeFn fn, const std::string& text, bool flag) {
  // No zero follows the bytes, so the encoder has to go by the size alone. For empty text data()
  // may be null, paired with size 0.
  std::vector<char> bytes(text.begin(), text.end());
  String out;
  EXPECT_TRUE(fn(bytes.data(), bytes.size(), &out, flag));
  return Text(out);
}

std::string Utf8Of(Char32 ch) {
  // Four bytes hold the longest UTF-8 form. EncodeChar fills the buffer while the arguments are
  // evaluated, before the string constructor reads it.
  char buf[4];
  return std::string(buf, Utf8::EncodeChar(buf, ch));
}

// Name only labels failures. Input and Expected are std::string so that rows can carry zero bytes.
struct EncodeCase {
  const char* Name;
  EncodeFn Fn;
  std::string Input;
  bool Flag;
  std::string Expected;
};

TEST(UriCodec, EncodersKeepTheirSetsAndEscapeTheRest) {
  EncodeFn component = UriCodec::EncodeUriComponent, uri = UriCodec::EncodeUri;
  EncodeFn escape = UriCodec::Escape, variable = UriCodec::EncodeVariable;
  const std::string alnum = "AZaz09";
  const std::string uriMarks = "#$&+,/:;=?@";
  // The control character row gives its length, since the literal would otherwise stop at its
  // leading zero. In the malformed rows the two bytes E2 82 yield a single U+FFFD, not one for
  // each byte.
  const EncodeCase cases[] = {
      {"component", component, alnum + "-_.!~*'()", true, alnum + "-_.!~*'()"},
      {"component", component, uriMarks, true, "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
      {"component", component, " %\"<>[]^`{|}\\", true, "%20%25%22%3C%3E%5B%5D%5E%60%7B%7C%7D%5C"},
      {"component", component, std::string("\x00\x01\x1F\x7F", 4), true, "%00%01%1F%7F"},
      {"uri", uri, alnum + "-_.!~*'()" + uriMarks, false, alnum + "-_.!~*'()" + uriMarks},
      {"uri", uri, "a b[]%", false, "a%20b%5B%5D%25"},
      {"escape", escape, alnum + "@*_+-./", false, alnum + "@*_+-./"},
      {"escape", escape, "!~'()#,", false, "%21%7E%27%28%29%23%2C"},
      {"variable", variable, alnum + "@_", true, alnum + "@_"},
      {"variable", variable, "-.*+ =&", true, "%2D%2E%2A%2B%20%3D%26"},
      // Characters below U+0100 without the UTF-8 form: two digits.
      {"escape", escape, "\xC3\xA9\xC3\xBF\xC2\x80", false, "%E9%FF%80"},
      {"uri", uri, "\xC3\xA9", false, "%E9"},
      // Above U+00FF without the flag: %u and four upper-case digits.
      {"escape", escape, "\xE2\x82\xAC\xEF\xBF\xBF\xC4\x80", false, "%u20AC%uFFFF%u0100"},
      {"uri", uri, "\xE2\x82\xAC", false, "%u20AC"},
      // With the flag: one escape per UTF-8 byte of every non-ASCII character.
      {"component", component, "\xE2\x82\xAC", true, "%E2%82%AC"},
      {"component", component, "\xC3\xA9", true, "%C3%A9"},
      {"component", component, "\xF0\x9F\x98\x80", true, "%F0%9F%98%80"},
      {"escape", escape, "\xE2\x82\xAC", true, "%E2%82%AC"},
      {"variable", variable, "\xC3\xA9t\xC3\xA9", true, "%C3%A9t%C3%A9"},
      // Malformed UTF-8 reads as U+FFFD.
      {"component", component, "\xFF", true, "%EF%BF%BD"},
      {"escape", escape, "a\xE2\x82", false, "a%uFFFD"},
      {"component", component, "", true, ""},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Encode(c.Fn, c.Input, c.Flag), c.Expected) << c.Name << " \"" << c.Input << "\" flag " << c.Flag;
  }
}

TEST(UriCodec, PercentUFormWritesCharactersPastBmpAsSurrogatePairs) {
  // U+10041 must not collapse to "%41" ("A"): its high bits matter.
  EXPECT_EQ(Encode(UriCodec::Escape, Utf8Of(0x10041), false), "%uD800%uDC41");
  // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, go to D800 and its lower ten, 0x200, to
  // DC00, giving D83D and DE00.
  EXPECT_EQ(Encode(UriCodec::EncodeUri, Utf8Of(0x1F600), false), "%uD83D%uDE00");
  // The last code point and the first one past U+FFFF are the two ends of the surrogate range.
  EXPECT_EQ(Encode(UriCodec::Escape, Utf8Of(0x10FFFF), false), "%uDBFF%uDFFF");
  EXPECT_EQ(Encode(UriCodec::Escape, Utf8Of(0x10000), false), "%uD800%uDC00");
}

// Works on bytes, not characters: FF and 80 are escaped as they are, where the other encoders
// would read malformed UTF-8 as U+FFFD. The marks "-", "_" and "." are escaped too.
TEST(UriCodec, EscapeBytesEscapesEveryByteButLettersAndDigits) {
  struct {
    std::string Input, Expected;
  } cases[] = {
      {"aZ09", "aZ09"},
      {"a b-_.", "a%20b%2D%5F%2E"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\xFF\x00\x80", 3), "%FF%00%80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::vector<char> bytes(c.Input.begin(), c.Input.end());
    // The old text must be gone afterwards, also for empty input, so the result is assigned and
    // not appended.
    String out("old");
    EXPECT_TRUE(UriCodec::EscapeBytes(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(Text(out), c.Expected) << c.Input;
  }
}

// ByteFlag decides what %XX means: a raw byte when true, a code point below U+0100 when false. The
// %u form yields UTF-8 either way.
struct DecodeCase {
  std::string Input;
  bool ByteFlag;
  std::string Expected;
};

TEST(UriCodec, DecodeUriDecodesBothEscapeForms) {
  const std::string replacement = "\xEF\xBF\xBD";
  // A high surrogate is joined only with a low one directly after it. In "%uD83D%uD83D%uDE00" the
  // first half therefore becomes U+FFFD and the other two form U+1F600. The byte mode does not
  // validate its result, so %FF may leave text that is not UTF-8.
  const DecodeCase cases[] = {
      {"abc+ /", false, "abc+ /"},
      {"%41%42%7a", false, "ABz"},
      {"%e9", false, "\xC3\xA9"},                       // the code point U+00E9
      {"%E9", true, "\xE9"},                            // the byte itself
      {"%C3%A9", false, "\xC3\x83\xC2\xA9"},            // two characters
      {"%C3%A9", true, "\xC3\xA9"},
      {"%FF", true, "\xFF"},                            // kept though not UTF-8
      {"%00", false, std::string(1, '\0')},
      {"%u0000", true, std::string(1, '\0')},
      {"%u20AC%u20ac", false, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"%u00E9", true, "\xC3\xA9"},
      {"%uD83D%uDE00", false, "\xF0\x9F\x98\x80"},
      {"%uDBFF%uDFFF", true, "\xF4\x8F\xBF\xBF"},
      {"%uD83D", false, replacement},
      {"%uDE00", false, replacement},
      {"%uD83Dx", false, replacement + "x"},
      {"%uD83D%u0041", false, replacement + "A"},
      {"%uDE00%uD83D", false, replacement + replacement},
      {"%uD83D%uD83D%uDE00", false, replacement + "\xF0\x9F\x98\x80"},
      {"%uD83D%41", false, replacement + "A"},
      {"\xC3\xA9%20", false, "\xC3\xA9 "},
      {"", false, ""},
  };
  for (const DecodeCase& c : cases) {
    std::vector<char> bytes(c.Input.begin(), c.Input.end());
    String out("old");
    EXPECT_TRUE(UriCodec::DecodeUri(bytes.data(), bytes.size(), &out, c.ByteFlag)) << c.Input;
    EXPECT_EQ(Text(out), c.Expected) << c.Input << " byteFlag " << c.ByteFlag;
  }
}

TEST(UriCodec, DecodeUriRejectsMalformedEscapesAndKeepsOutput) {
  // One bad escape fails the whole text, even after good ones as in "%41%42%". In "%uD83D%u12" the
  // broken escape sits where the low surrogate would be looked for. The "u" must be lower case.
  const char* cases[] = {"%", "%4", "%4G", "%G4", "a%", "%%41", "%u", "%u12", "%u123G", "%U0041",
                         "%uD83D%u12", "%41%42%"};
  for (const char* text : cases) {
    std::string input = text;
    std::vector<char> bytes(input.begin(), input.end());
    // The syntax rules are the same in both modes; the flag only changes the meaning of valid
    // pairs.
    for (bool byteFlag : {false, true}) {
      String out("kept");
      EXPECT_FALSE(UriCodec::DecodeUri(bytes.data(), bytes.size(), &out, byteFlag)) << text;
      EXPECT_EQ(Text(out), "kept") << text;
    }
  }
}

TEST(UriCodec, DecodeUriRejectsTruncatedEscapeAfterALongResult) {
  // The result has spilled out of the work buffer before the bad escape.
  std::string text;
  for (int k = 0; k < 700; ++k) text += "%41";
  text += "%4";
  String out("kept");
  EXPECT_FALSE(UriCodec::DecodeUri(text.data(), text.size(), &out, true));
  EXPECT_EQ(Text(out), "kept");
  // Dropping the "4" and the "%" leaves 700 whole escapes, so the same text now decodes.
  text.pop_back();
  text.pop_back();
  EXPECT_TRUE(UriCodec::DecodeUri(text.data(), text.size(), &out, true));
  EXPECT_EQ(Text(out), std::string(700, 'A'));
}

TEST(UriCodec, UnescapeDecodesPairsAndDropsBrokenEscapes) {
  // A "%" takes the next two characters with it whether or not they are hexadecimal: "%u20AC"
  // loses "%u2" and keeps "0AC", and "%%41" loses "%%4" and keeps "1". Valid pairs give raw bytes.
  // ByteFlag is not read in this test.
  const DecodeCase cases[] = {
      {"a%41b%7e", false, "aAb~"},
      {"%ff%00", false, std::string("\xFF\x00", 2)},
      {"%C3%A9", false, "\xC3\xA9"},
      {"%", false, ""},
      {"%4", false, ""},
      {"ab%", false, "ab"},
      {"%zz1", false, "1"},
      {"%4g5", false, "5"},
      {"%u20AC", false, "0AC"},
      {"%%41", false, "1"},
      {"%41%", false, "A"},
      // Whole characters are dropped: no UTF-8 sequence is cut.
      {"%a\xC3\xA9z", false, "z"},
      {"%\xE2\x82\xAC\xE2\x82\xAC!", false, "!"},
      {"+ plain", false, "+ plain"},
  };
  for (const DecodeCase& c : cases) {
    std::vector<char> bytes(c.Input.begin(), c.Input.end());
    String out("old");
    EXPECT_TRUE(UriCodec::Unescape(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(Text(out), c.Expected) << c.Input;
  }
}

TEST(UriCodec, EncodedTextsDecodeToTheOriginal) {
  std::string sample;
  // Covers zero, the control characters, the "%" itself and many two-byte forms.
  for (Char32 ch = 0; ch < 0x300; ++ch) sample += Utf8Of(ch);
  // Values at the borders of the two-, three- and four-byte forms and on both sides of the
  // surrogate range.
  for (Char32 ch : {0x7FFu, 0x800u, 0x20ACu, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10041u, 0x1F600u,
                    0x10FFFFu})
    sample += Utf8Of(ch);
  // Text that already looks escaped must come back unchanged, which works only if the encoders
  // escape the "%" itself.
  sample += "%u0041%41 %%";

  // ByteFlag has to match Utf8Flag. U+00E9 written as %C3%A9 needs the byte mode to become one
  // character again, while %E9 needs the code point mode.
  struct {
    const char* Name;
    EncodeFn Fn;
    bool Utf8Flag, ByteFlag;
  } pairs[] = {
      {"encodeURIComponent", UriCodec::EncodeUriComponent, true, true},
      {"encodeURI", UriCodec::EncodeUri, false, false},
      {"escape", UriCodec::Escape, false, false},
      {"escape utf8", UriCodec::Escape, true, true},
      {"variable", UriCodec::EncodeVariable, true, true},
  };
  for (const auto& p : pairs) {
    std::string encoded = Encode(p.Fn, sample, p.Utf8Flag);
    EXPECT_GT(encoded.size(), 512u) << "the test should spill out of the work buffer";
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass the comparison.
    for (unsigned char c : encoded) ASSERT_LT(c, 0x80) << p.Name << ": encoded text is ASCII";
    String decoded;
    ASSERT_TRUE(UriCodec::DecodeUri(encoded.data(), encoded.size(), &decoded, p.ByteFlag)) << p.Name;
    EXPECT_EQ(Text(decoded), sample) << p.Name;
  }
}

// The output is the very string that is being read, so its text must stay intact until the result
// is complete. Encoding grows it from 6 to 14 bytes, and decoding shrinks it again.
TEST(UriCodec, OutputMayShareTheInputText) {
  String s("a b\xE2\x82\xAC");
  ASSERT_TRUE(UriCodec::EncodeUriComponent(s.ToCStr(), s.GetSize(), &s, true));
  EXPECT_EQ(Text(s), "a%20b%E2%82%AC");
  String copy(s);
  ASSERT_TRUE(UriCodec::DecodeUri(s.ToCStr(), s.GetSize(), &s, true));
  EXPECT_EQ(Text(s), "a b\xE2\x82\xAC");
  EXPECT_EQ(Text(copy), "a%20b%E2%82%AC") << "a string sharing the old text keeps it";
  ASSERT_TRUE(UriCodec::Unescape(copy.ToCStr(), copy.GetSize(), &copy));
  EXPECT_EQ(Text(copy), "a b\xE2\x82\xAC");
}

TEST(UriCodec, EncoderReportsOutOfMemoryAndKeepsOutput) {
  HeapDesc desc;
  // 64 KiB, far below the 384 KiB that the escaped form of the big text needs.
  desc.Limit = 0x10000;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("UriCodecLimit", desc);
  ASSERT_NE(heap, nullptr);
  {
    String out;
    // Binds the string to the limited heap, so that storing the result counts against the limit.
    String::InitEmptyInHeap(&out, heap);
    out = "kept";
    std::string big(0x20000, '\x01');  // escapes to three times its size
    EXPECT_FALSE(UriCodec::EncodeUriComponent(big.data(), big.size(), &out, true));
    EXPECT_EQ(Text(out), "kept");
    // Growing a block may pass the limit (the heap lets reallocations
    // through), so the unescaped copy either fails and keeps the text or
    // is whole.
    if (UriCodec::Unescape(big.data(), big.size(), &out))
      EXPECT_EQ(Text(out), big);
    else
      EXPECT_EQ(Text(out), "kept");
    // After a refused result the string and its heap must still be usable for a small one.
    out = "kept";
    EXPECT_TRUE(UriCodec::Escape("a b", 3, &out, false));
    EXPECT_EQ(Text(out), "a%20b");
  }
  // The string lives in the inner block, so it is destroyed before its heap is released.
  heap->Release();
}

}  // namespace
}  // namespace Ambrel
