#include "kernel/Unicode.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace {

struct CaseMapping {
  Char32 From, Lower, Upper;
};

TEST(Unicode, SimpleCaseMappingsCoverAllPlanes) {
  const CaseMapping cases[] = {
      {'A', 'a', 'A'},
      {'z', 'z', 'Z'},
      {'1', '1', '1'},
      {0xC9, 0xE9, 0xC9},          // É
      {0xE9, 0xE9, 0xC9},          // é
      {0xFF, 0xFF, 0x178},         // ÿ to Ÿ, outside Latin-1
      {0x3A3, 0x3C3, 0x3A3},       // Σ
      {0x3C2, 0x3C2, 0x3A3},       // final ς has only an upper mapping
      {0x130, 0x69, 0x130},        // dotted capital I
      {0x131, 0x131, 0x49},        // dotless small i
      {0xDF, 0xDF, 0xDF},          // ß has no simple upper mapping
      {0x1E9E, 0xDF, 0x1E9E},      // capital sharp s
      {0x1C5, 0x1C6, 0x1C4},       // title-case Dž
      {0x2160, 0x2170, 0x2160},    // Roman numeral one
      {0x10400, 0x10428, 0x10400},  // Deseret
      {0x10428, 0x10428, 0x10400},
      {0x4E00, 0x4E00, 0x4E00},    // no case
      {0xFFFD, 0xFFFD, 0xFFFD},
      {0x110000, 0x110000, 0x110000},
  };
  for (const CaseMapping& c : cases) {
    EXPECT_EQ(Unicode::ToLowerChar(c.From), c.Lower) << std::hex << c.From;
    EXPECT_EQ(Unicode::ToUpperChar(c.From), c.Upper) << std::hex << c.From;
  }
}

struct ClassCase {
  Char32 Ch;
  bool Space, Alpha, Digit, XDigit;
};

TEST(Unicode, CharacterClassesFollowTheDatabase) {
  const ClassCase cases[] = {
      //  ch      space  alpha  digit  xdigit
      {9,        true,  false, false, false},
      {13,       true,  false, false, false},
      {' ',      true,  false, false, false},
      {0x85,     true,  false, false, false},
      {0xA0,     true,  false, false, false},
      {0x1680,   true,  false, false, false},
      {0x2000,   true,  false, false, false},
      {0x200A,   true,  false, false, false},
      {0x2028,   true,  false, false, false},
      {0x2029,   true,  false, false, false},
      {0x202F,   true,  false, false, false},
      {0x205F,   true,  false, false, false},
      {0x3000,   true,  false, false, false},
      {0x200B,   false, false, false, false},  // zero width space is not White_Space
      {0x180E,   false, false, false, false},
      {0xFEFF,   false, false, false, false},
      {0,        false, false, false, false},
      {'_',      false, false, false, false},
      {'a',      false, true,  false, true},
      {'F',      false, true,  false, true},
      {'g',      false, true,  false, false},
      {'0',      false, false, true,  true},
      {'9',      false, false, true,  true},
      {0xE9,     false, true,  false, false},  // Ll
      {0x3A3,    false, true,  false, false},  // Lu
      {0x1C5,    false, true,  false, false},  // Lt
      {0x2B0,    false, true,  false, false},  // Lm
      {0x5D0,    false, true,  false, false},  // Lo, Hebrew
      {0x4E00,   false, true,  false, false},  // Lo, first of a database range
      {0x9FA5,   false, true,  false, false},
      {0xAC00,   false, true,  false, false},  // Hangul syllable range
      {0x660,    false, false, true,  false},  // Arabic-Indic zero
      {0x669,    false, false, true,  false},
      {0x6F5,    false, false, true,  false},  // extended Arabic-Indic
      {0x966,    false, false, true,  false},  // Devanagari
      {0xFF10,   false, false, true,  false},  // fullwidth zero: a digit, not hexadecimal
      {0xFF21,   false, true,  false, false},  // fullwidth A
      {0xB2,     false, false, false, false},  // superscript two is No, not Nd
      {0x2160,   false, false, false, false},  // Nl is not a letter
      {0x20AC,   false, false, false, false},
      {0x300,    false, false, false, false},  // combining mark
      {0xFFFF,   false, false, false, false},
      {0x10400,  false, false, false, false},  // past the 16-bit tables
  };
  for (const ClassCase& c : cases) {
    EXPECT_EQ(Unicode::IsSpace(c.Ch), c.Space) << std::hex << c.Ch;
    EXPECT_EQ(Unicode::IsAlpha(c.Ch), c.Alpha) << std::hex << c.Ch;
    EXPECT_EQ(Unicode::IsDigit(c.Ch), c.Digit) << std::hex << c.Ch;
    EXPECT_EQ(Unicode::IsXDigit(c.Ch), c.XDigit) << std::hex << c.Ch;
    EXPECT_EQ(Unicode::IsAlnum(c.Ch), c.Alpha || c.Digit) << std::hex << c.Ch;
  }
}

}  // namespace
}  // namespace Ambrel
