#include "kernel/TextCodecs.h"

#include <gtest/gtest.h>

#include <string>

namespace Ambrel {
namespace {

// Space, '+', '%', '/', '@', U+00E9, '~', '*', '-', '.' and '_'.
const std::string kTricky = " +%/@\xC3\xA9~*-._";

std::string Encoded(UriEncoding encoding, const std::string& text) {
  StringBuffer out;
  EXPECT_TRUE(UriEncode(text.data(), text.size(), encoding, &out));
  return std::string(out.ToCStr(), out.GetSize());
}

std::string Escaped(const char* kept, const std::string& text) {
  StringBuffer out;
  EXPECT_TRUE(EscapeBytes(text.data(), text.size(), &out, kept));
  return std::string(out.ToCStr(), out.GetSize());
}

// Each caller's form of the same characters: encodeURIComponent,
// encodeURI, escape, URLVariables values, escapeMultiByte's code page and
// save file names.
TEST(TextCodecsTest, EachEncodingKeepsItsOwnCharacters) {
  EXPECT_EQ(Encoded(kUriEncode_Component, kTricky), "%20%2B%25%2F%40%E9~*-._");
  EXPECT_EQ(Encoded(kUriEncode_Uri, kTricky), "%20+%25/@%E9~*-._");
  EXPECT_EQ(Encoded(kUriEncode_Escape, kTricky), "%20+%25/@%E9%7E*-._");
  EXPECT_EQ(Encoded(kUriEncode_Variable, kTricky), "%20%2B%25%2F@%E9%7E%2A%2D%2E_");
  EXPECT_EQ(Escaped("", kTricky), "%20%2B%25%2F%40%C3%A9%7E%2A%2D%2E%5F");
  EXPECT_EQ(Escaped("-.", kTricky), "%20%2B%25%2F%40%C3%A9%7E%2A-.%5F");
  // Past U+00FF: UTF-8 bytes for the component and variable forms, %u
  // units for the others.
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(Encoded(kUriEncode_Component, euro), "%E2%82%AC");
  EXPECT_EQ(Encoded(kUriEncode_Variable, euro), "%E2%82%AC");
  EXPECT_EQ(Encoded(kUriEncode_Uri, euro), "%u20AC");
  EXPECT_EQ(Encoded(kUriEncode_Escape, euro), "%u20AC");
  // A zero byte is always escaped.
  EXPECT_EQ(Escaped("-.", std::string("a\0b", 3)), "a%00b");
}

TEST(TextCodecsTest, DecodingFormsTreatEscapesAsTheirCallersDo) {
  struct Case {
    UriDecoding Decoding;
    UriMalformed Malformed;
    const char* Input;
    UriDecodeResult Result;
    std::string Output;
  };
  const Case cases[] = {
      // unescape: %u units, code points, malformed escapes kept.
      {kUriDecode_CodePoints, kUriMalformed_Keep, "a%41%u0041%4", kUriDecode_Done, "aAA%4"},
      {kUriDecode_CodePoints, kUriMalformed_Keep, "%E9+", kUriDecode_Done, "\xC3\xA9+"},
      // decodeURIComponent: bytes; a malformed escape stops.
      {kUriDecode_Bytes, kUriMalformed_Stop, "%C3%A9%2f", kUriDecode_Done, "\xC3\xA9/"},
      {kUriDecode_Bytes, kUriMalformed_Stop, "a%zz", kUriDecode_Malformed, "a"},
      // Escaped paths and escapeMultiByte's code page: "%u" is no escape,
      // a malformed "%" goes with the two bytes after it.
      {kUriDecode_PlainBytes, kUriMalformed_Drop, "a%41%u0041%4", kUriDecode_Done, "aA041"},
      {kUriDecode_PlainBytes, kUriMalformed_Drop, "%20%2B%25x%", kUriDecode_Done, " +%x"},
      // Save file names: any malformed escape refuses the name.
      {kUriDecode_PlainBytes, kUriMalformed_Stop, "a%u0041", kUriDecode_Malformed, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    StringBuffer out;
    EXPECT_EQ(UriDecode(c.Input, std::string(c.Input).size(), c.Decoding, &out, c.Malformed), c.Result);
    EXPECT_EQ(std::string(out.ToCStr(), out.GetSize()), c.Output);
  }
}

}  // namespace
}  // namespace Ambrel
