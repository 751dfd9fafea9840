// Break opportunities of the line breaker, checked against ICU's line
// BreakIterator where the two rule sets agree (ideographs and kana) and
// against the fixed rules where they differ on purpose (Korean words).
#include "text/TextDocument.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr UInt32 kFormatterRules = 7;

// The ICU boundaries of text (BMP only) strictly inside it: boundary[i] is
// whether a line may break before text[i].
std::vector<bool> IcuBreaks(const std::u32string& text) {
  icu::UnicodeString u;
  for (char32_t c : text) u.append(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getJapanese(), status));
  EXPECT_TRUE(U_SUCCESS(status));
  it->setText(u);
  std::vector<bool> out(text.size(), false);
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
    if (b > 0 && b < int32_t(text.size())) out[b] = true;
  return out;
}

TEST(LineBreakRule, JapaneseWithoutSpacesBreaksBetweenAnyTwoIdeographsLikeIcu) {
  // Kanji and kana, no spaces, no small kana, no punctuation.
  const std::u32string text = U"日本語の文章を書く東京都庁舎";
  const std::vector<bool> icu = IcuBreaks(text);
  for (size_t i = 1; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(icu[i]);
    EXPECT_TRUE(CanBreakBetween(kFormatterRules, text[i - 1], text[i]));
  }
}

TEST(LineBreakRule, ClosingPunctuationNeverBeginsALineLikeIcu) {
  const std::u32string text = U"東京。大阪、京都";
  const std::vector<bool> icu = IcuBreaks(text);
  for (size_t i = 1; i < text.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CanBreakBetween(kFormatterRules, text[i - 1], text[i]), bool(icu[i]));
  }
}

TEST(LineBreakRule, FixedCases) {
  struct Case {
    UInt32 flags;
    Char32 previous, current;
    bool breaks;
  } cases[] = {
      {7, 0, 'a', false},           // the first character of a line
      {7, ' ', 'a', true},          // after a space
      {7, 9, 'a', true},            // after a tab
      {7, 0x3000, 'a', true},       // after an ideographic space
      {7, 'a', 'b', false},         // inside a Latin word
      {7, 'a', ' ', false},         // before a space
      {7, '-', 'b', true},          // after a hyphen
      {7, 0xAC00, 0xAC01, false},   // two Hangul syllables
      {7, 'a', 0xAC00, false},      // Latin then Hangul
      {7, 0x65E5, 0xAC00, true},    // ideograph then Hangul
      {3, 0xAC00, 0xAC01, true},    // without Korean word rules
      {7, 0x6771, 0x3002, false},   // before a full stop that cannot begin a line
      {5, 0x6771, 0x3002, true},    // the same without the classes
      {7, 'a', 0x65E5, true},       // Latin then ideograph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.previous << " " << c.current);
    EXPECT_EQ(CanBreakBetween(c.flags, c.previous, c.current), c.breaks);
  }
}

}  // namespace
