// Static texts placed by the timeline from DefineText with a DefineFont2
// font: their lines (positions, sizes, format records), the layout their
// render node gets, undefined fonts, and snapshots over them: text with
// line feeds, searches, hit tests near a position and selections across
// two texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/StaticTextCharacter.h"
#include "movie/display/StaticTextSnapshot.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "render/Filters.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"
#include "render/text/TextLayout.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/movie/load/SwfFontWriter.h"
#include "tests/support/RecordingLog.h"
#include "text/SwfFontTags.h"

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::DefineTextTag;
using Ambrel::Test::Font2;
using Ambrel::Test::Square;
using Ambrel::Test::SwfWriter;
using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;

constexpr uint16_t kFont = 1;
// Glyph i of the font has code kCodes[i]; glyph 9 is past its table.
const uint16_t kCodes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'A', 'B', 0xE9};
constexpr uint32_t kNoCodeGlyph = 9;

// DefineFont2 kFont: one 500-unit square per code, advances of 512 units,
// ascent 800 and descent 224 (1024 units per em), wide codes.
Bytes FontTag() {
  Font2 f;
  f.id = kFont;
  f.flags = 0x04;
  f.layout = true;
  f.ascent = 800;
  f.descent = 224;
  for (uint16_t code : kCodes) {
    f.glyphs.push_back(Square(0, -700, 500));
    f.codes.push_back(code);
    f.advances.push_back(512);
  }
  return SwfWriter().Tag(48, f.Body()).GetBytes();
}

class StaticTextTest : public ::testing::Test {
 protected:
  // Plays one frame of definitions (the font after the texts, as files
  // may order them) and places, with the text library's font reader.
  void Play(const Bytes& texts, const Bytes& places) {
    Ptr<SwfFontTagReader> reader = Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader);
    ASSERT_TRUE(mFixture.GetLoader()->SetState(kStateId_FontTagReader, reader.Get()));
    ASSERT_TRUE(mFixture.LoadAndPlay(MovieFile({Concat({texts, FontTag(), places})}), &mLog));
    mFixture.Start();
  }
  StaticTextCharacter* TextAt(SInt32 depth) {
    Sprite* root = mFixture.GetRoot();
    DisplayObjectBase* o = root->GetDisplayList().GetDisplayObjectAtDepth(root, depth);
    if (!o || o->GetObjectType() != StaticTextCharacter::kObjectType) return nullptr;
    return static_cast<StaticTextCharacter*>(o);
  }
  // The text node's layout, or null.
  static const Render::TextLayout* LayoutOf(StaticTextCharacter* text) {
    const Render::ContextEntry* e = text->PeekRenderNode();
    const Render::NodeData* d = e ? e->GetNative() : nullptr;
    if (!d || d->GetType() != Render::kNodeType_Text) return nullptr;
    return static_cast<const Render::TextLayout*>(static_cast<const Render::TextNodeData*>(d)->pLayout.Get());
  }
  // Records of code in the layout.
  static int CountRecords(const Render::TextLayout* layout, UInt8 code) {
    int n = 0;
    Render::TextLayout::Record r;
    for (UInt32 p = 0; (p = layout->ReadRecord(p, &r)) != 0;) n += r.Code == code;
    return n;
  }
  // Two one-line texts of four 200-twip glyphs, "abcd" at (0, 0) and
  // "efab" at (3000, 0), at depths 1 and 2; each line box spans y 200 to
  // 688 in text space. Both in *snapshot.
  void PlayTwoTexts(StaticTextSnapshot* snapshot) {
    const Bytes first = DefineTextTag(2, 0, 800, 0, 700, {{kFont, 0, 600, 400, 0, {0, 1, 2, 3}}});
    const Bytes second = DefineTextTag(3, 0, 800, 0, 700, {{kFont, 0, 600, 400, 0, {4, 5, 0, 1}}});
    Play(Concat({first, second}), Concat({PlaceTag(1, 2, 0, 0), PlaceTag(2, 3, 3000, 0)}));
    ASSERT_TRUE(mFixture.GetRoot()->BuildTextSnapshot(snapshot));
    ASSERT_EQ(snapshot->GetCharCount(), 8);
  }
  bool Logged(const std::string& part) const {
    for (const std::string& t : mLog.Texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  void TearDown() override { EXPECT_TRUE(Ambrel::Test::InvariantsHold(mFixture)); }

  Ambrel::RecordingLog mLog;
  Vyx::Test::CheckedMovieFixture mFixture;
};

std::string Sub(const StaticTextSnapshot& s, SInt32 a, SInt32 b, bool withNewlines) {
  String out;
  s.GetSubString(&out, a, b, withNewlines);
  return out.ToCStr();
}

std::string Selected(const StaticTextSnapshot& s, bool withNewlines) {
  String out;
  s.GetSelectedText(&out, withNewlines);
  return out.ToCStr();
}

TEST_F(StaticTextTest, RunsBecomeLinesWithTheirPositionsFormatsAndLayout) {
  // Two runs on one line, a third back at the first run's x; 20 px type.
  Play(DefineTextTag(2, 100, 3000, 200, 1000,
                     {{kFont, 200, 600, 400, 0xFF0000, {0, 1}},
                      {kFont, 1000, 600, 400, 0x00FF00, {2, 3}},
                      {kFont, 200, 1200, 400, 0x0000FF, {4, 5}}}),
       PlaceTag(1, 2, 0, 0));
  StaticTextCharacter* text = TextAt(1);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->HasTextRect());
  const TextLineStore& lines = text->GetLines();
  ASSERT_EQ(lines.GetCount(), 3u);
  // The bounds lie right of and below the origin: the rectangle starts at
  // the origin, so x is the run's x and y the run's baseline less its
  // height (the font has layout metrics).
  const struct {
    SInt32 X, Y, FirstChar;
    UInt32 Color;
  } want[] = {{200, 200, 0, 0xFFFF0000u}, {1000, 200, 2, 0xFF00FF00u}, {200, 800, 4, 0xFF0000FFu}};
  for (UInt32 i = 0; i < 3; ++i) {
    const TextLine* line = lines.GetLine(i);
    EXPECT_EQ(line->GetX(), want[i].X) << i;
    EXPECT_EQ(line->GetY(), want[i].Y) << i;
    EXPECT_EQ(line->GetFirstChar(), want[i].FirstChar) << i;
    EXPECT_EQ(line->GetAscent(), 400u) << i;
    EXPECT_EQ(line->GetWidth(), 400) << i;   // two advances of 200
    EXPECT_EQ(line->GetHeight(), 488) << i;  // height plus descent (87.5), half away from zero
    LineGlyphIterator it(line);
    ASSERT_FALSE(it.IsDone());
    EXPECT_EQ(it.GetGlyph()->Flags & 0x7000, 0x7000) << i;
    EXPECT_EQ(it.GetColor(), want[i].Color) << i;
    ASSERT_NE(it.GetFont(), nullptr);
    EXPECT_EQ(it.GetGlyph()->GetCharCount(), 1u);
  }
  EXPECT_TRUE(lines.CheckInvariants());
  // The rectangle grew to the lowest line's bottom.
  EXPECT_EQ(text->GetTextRect().y2, float(800 + 488));

  const Render::TextLayout* layout = LayoutOf(text);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(CountRecords(layout, Render::TextLayout::kRecord_Glyph), 6);
  EXPECT_EQ(CountRecords(layout, Render::TextLayout::kRecord_Position), 3);
  EXPECT_EQ(CountRecords(layout, Render::TextLayout::kRecord_Color), 3);
  // The pen starts on each run's baseline.
  Render::TextLayout::Record r;
  for (UInt32 p = 0; (p = layout->ReadRecord(p, &r)) != 0;) {
    if (r.Code != Render::TextLayout::kRecord_Position) continue;
    EXPECT_EQ(r.Position.X, 200.0f);
    EXPECT_EQ(r.Position.Y, 600.0f);
    break;
  }

  StaticTextSnapshot snapshot;
  ASSERT_TRUE(mFixture.GetRoot()->BuildTextSnapshot(&snapshot));
  EXPECT_EQ(snapshot.GetCharCount(), 6);
  // One line feed, before the run back at the first x.
  EXPECT_EQ(Sub(snapshot, 0, 6, true), "abcd\nef");
  // Three characters, the third to fifth, the line feed not counted.
  EXPECT_EQ(Sub(snapshot, 2, 5, false), "cde");
  EXPECT_EQ(Sub(snapshot, 2, 5, true), "cd\ne");
}

TEST_F(StaticTextTest, FontSizesAreStoredInSixteenthsBelow256PixelsOnly) {
  const struct {
    int32_t HeightTwips;
    UInt32 Stored;
    bool Sixteenths;
  } cases[] = {{250, 200, true}, {6000, 300, false}, {240, 12, false}, {5110, 4088, true}};
  Bytes tags, places;
  uint16_t id = 2;
  for (const auto& c : cases) {
    tags = Concat({tags, DefineTextTag(id, 0, 8000, 0, 8000, {{kFont, 0, c.HeightTwips, c.HeightTwips, 0, {0}}})});
    places = Concat({places, PlaceTag(id, id, 0, 0)});
    ++id;
  }
  Play(tags, places);
  for (SInt32 i = 0; i < SInt32(sizeof(cases) / sizeof(cases[0])); ++i) {
    StaticTextCharacter* text = TextAt(2 + i);
    ASSERT_NE(text, nullptr);
    const LineGlyph* g = text->GetLines().GetLine(0)->GetGlyphs();
    EXPECT_EQ(g->SizeAndCount & 0x0FFF, cases[i].Stored & 0x0FFF) << cases[i].HeightTwips;
    EXPECT_EQ(g->HasFlag(LineGlyph::kFlag_SizeInSixteenths), cases[i].Sixteenths) << cases[i].HeightTwips;
  }
}

TEST_F(StaticTextTest, GlyphWithoutCodeAddsNoCharacter) {
  Play(DefineTextTag(2, 0, 3000, 0, 2000, {{kFont, 0, 400, 400, 0, {0, kNoCodeGlyph, 1}}}), PlaceTag(1, 2, 0, 0));
  StaticTextSnapshot snapshot;
  ASSERT_NE(TextAt(1), nullptr);
  ASSERT_TRUE(snapshot.AddCharacter(TextAt(1)));
  EXPECT_EQ(snapshot.GetCharCount(), 2);
  EXPECT_EQ(Sub(snapshot, 0, 5, true), "ab");
}

TEST_F(StaticTextTest, UndefinedFontKeepsTheLinesBeforeItAndDrawsNothing) {
  Play(DefineTextTag(2, 0, 3000, 0, 2000, {{kFont, 0, 400, 400, 0, {0}}, {9, 0, 800, 400, 0, {1}}}),
       PlaceTag(1, 2, 0, 0));
  StaticTextCharacter* text = TextAt(1);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(Logged("Text style with undefined font; FontId = 9"));
  EXPECT_EQ(text->GetLines().GetCount(), 1u);
  EXPECT_FALSE(text->HasTextRect());
  EXPECT_EQ(LayoutOf(text), nullptr);
  StaticTextSnapshot snapshot;
  ASSERT_TRUE(snapshot.AddCharacter(text));
  EXPECT_EQ(Sub(snapshot, 0, 5, true), "a");
  EXPECT_EQ(snapshot.HitTestNearPos(10, 350, 0), -1);
}

TEST_F(StaticTextTest, FindTextFoldsAsciiLettersOnly) {
  // "aBé" then "Ab" on the next line.
  Play(DefineTextTag(2, 0, 3000, 0, 2000, {{kFont, 0, 400, 400, 0, {0, 7, 8}}, {kFont, 0, 800, 400, 0, {6, 1}}}),
       PlaceTag(1, 2, 0, 0));
  StaticTextSnapshot snapshot;
  ASSERT_TRUE(mFixture.GetRoot()->BuildTextSnapshot(&snapshot));
  const struct {
    const char* Pattern;
    bool CaseSensitive;
    SInt32 Want;
  } cases[] = {
      {"Ab", false, 0},  // a capital in the pattern matches a small letter and back
      {"Ab", true, 3},   // exact only on the next line
      {"\xc3\xa9"
       "a",
       false, 2},               // the line feed is skipped inside a match
      {"\xc3\x89", false, -1},  // no accented letter folds
      {"b\xc3\x89", false, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snapshot.FindText(0, c.Pattern, std::strlen(c.Pattern), c.CaseSensitive), c.Want)
        << c.Pattern << " " << c.CaseSensitive;
}

TEST_F(StaticTextTest, HitTestNearPosTakesTheTextUnderThePointOrTheNearestWithinTheDistance) {
  StaticTextSnapshot snapshot;
  PlayTwoTexts(&snapshot);
  if (HasFatalFailure()) return;
  const struct {
    float X, Y, Distance;
    SInt32 Want;
  } cases[] = {
      {50, 400, 0, 0},       // first glyph of the first text
      {450, 400, 0, 2},      // third glyph
      {3650, 400, 0, 7},     // the second text's last glyph
      {1000, 400, 0, -1},    // between the texts, no distance
      {1000, 400, 250, 3},   // nearest edge: the first text's right end (the last glyph)
      {2700, 400, 400, 4},   // nearer the second text
      {1900, 400, 1200, 3},  // both equally near: the first
      {400, 100, 0, -1},     // inside the rectangle but above the line box
      {-400, 400, 300, -1},  // out of reach
  };
  for (const auto& c : cases)
    EXPECT_EQ(snapshot.HitTestNearPos(c.X, c.Y, c.Distance), c.Want) << c.X << ", " << c.Y << " within " << c.Distance;
}

TEST_F(StaticTextTest, SetSelectedOverTwoTextsHighlightsTheTailAndTheHeadAndLaysBothOut) {
  StaticTextSnapshot snapshot;
  PlayTwoTexts(&snapshot);
  if (HasFatalFailure()) return;
  StaticTextCharacter* a = TextAt(1);
  StaticTextCharacter* b = TextAt(2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(CountRecords(LayoutOf(a), Render::TextLayout::kRecord_Highlight), 0);

  ASSERT_TRUE(snapshot.SetSelected(2, 6, true));
  EXPECT_EQ(Selected(snapshot, false), "cdef");
  const struct {
    SInt32 A, B;
    bool Want;
  } ranges[] = {{0, 2, false}, {1, 3, true}, {3, 4, true}, {4, 5, true}, {5, 6, true}, {6, 8, false}};
  for (const auto& r : ranges) EXPECT_EQ(snapshot.IsSelected(r.A, r.B), r.Want) << r.A << ".." << r.B;
  // Both texts drew their part of the selection in the selection colour.
  for (StaticTextCharacter* t : {a, b}) {
    const Render::TextLayout* layout = LayoutOf(t);
    ASSERT_NE(layout, nullptr);
    Render::TextLayout::Record r;
    int highlights = 0;
    for (UInt32 p = 0; (p = layout->ReadRecord(p, &r)) != 0;) {
      if (r.Code != Render::TextLayout::kRecord_Highlight) continue;
      ++highlights;
      EXPECT_EQ(r.Highlight.Color, StaticTextSnapshot::kInitialSelectColor);
      EXPECT_FLOAT_EQ(r.Highlight.X2 - r.Highlight.X1, 400.0f);  // two glyphs
    }
    EXPECT_EQ(highlights, 1);
  }
  // A second snapshot of the same texts sees the selection.
  StaticTextSnapshot again;
  ASSERT_TRUE(mFixture.GetRoot()->BuildTextSnapshot(&again));
  EXPECT_EQ(Selected(again, false), "cdef");

  snapshot.SetSelectColor(0xFF00FF00u);
  Render::TextLayout::Record r;
  for (UInt32 p = 0; (p = LayoutOf(b)->ReadRecord(p, &r)) != 0;)
    if (r.Code == Render::TextLayout::kRecord_Highlight) EXPECT_EQ(r.Highlight.Color, 0xFF00FF00u);

  ASSERT_TRUE(snapshot.SetSelected(3, 5, false));
  EXPECT_EQ(Selected(snapshot, false), "cf");
  EXPECT_FALSE(snapshot.IsSelected(3, 5));
}

// Keeps the records it is given.
class RunCollector : public TextRunVisitor {
 public:
  void Visit(const TextRunRecord& run) override { Runs.push_back(run); }
  std::vector<TextRunRecord> Runs;
};

TEST_F(StaticTextTest, TextRunsGiveEachCharacterItsOriginSizeColourAndSelection) {
  StaticTextSnapshot snapshot;
  PlayTwoTexts(&snapshot);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(snapshot.SetSelected(2, 3, true));
  RunCollector runs;
  snapshot.VisitTextRuns(&runs, 1, 5);
  ASSERT_EQ(runs.Runs.size(), 4u);
  const struct {
    float X;
    SInt32 IndexInRun;
    bool Selected;
  } want[] = {{200, 1, false}, {400, 2, true}, {600, 3, false}, {3000, 0, false}};
  for (size_t i = 0; i < 4; ++i) {
    const TextRunRecord& r = runs.Runs[i];
    EXPECT_EQ(r.Matrix[4], want[i].X) << i;  // pen x on the baseline, in the parent's space
    EXPECT_EQ(r.Matrix[5], 600.0f) << i;
    EXPECT_EQ(r.Matrix[0], 1.0f) << i;  // no rotation
    EXPECT_EQ(r.Matrix[1], 0.0f) << i;
    EXPECT_EQ(r.IndexInRun, want[i].IndexInRun) << i;
    EXPECT_EQ(r.Selected, want[i].Selected) << i;
    EXPECT_EQ(r.FontSize, 20.0f) << i;
    EXPECT_EQ(r.Color, 0xFF000000u) << i;
    EXPECT_STREQ(r.FontName, "Test") << i;
  }
  RunCollector none;
  snapshot.VisitTextRuns(&none, 5, 5);
  snapshot.VisitTextRuns(&none, 8, 20);
  EXPECT_TRUE(none.Runs.empty());
}

TEST_F(StaticTextTest, FiltersBecomeTheGlyphsTextFilter) {
  Play(DefineTextTag(2, 0, 3000, 0, 2000, {{kFont, 0, 400, 400, 0, {0, 1}}}), PlaceTag(1, 2, 0, 0));
  StaticTextCharacter* text = TextAt(1);
  ASSERT_NE(text, nullptr);
  Ptr<Render::BlurFilter> blur = Ptr<Render::BlurFilter>::Adopt(new Render::BlurFilter());
  blur->BlurX = blur->BlurY = 4 * 20.0f;
  Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr, blur.Get()));
  ASSERT_TRUE(set);
  text->SetFilters(set.Get());
  // The glyphs are blurred in the layout (1/16 pixels); the node keeps no
  // filter of its own.
  EXPECT_EQ(LayoutOf(text)->GetParams().GlyphKey.BlurX, 4 * 16);
  EXPECT_EQ(LayoutOf(text)->GetParams().GlyphKey.BlurY, 4 * 16);
  EXPECT_EQ(text->GetFilters(), nullptr);
  EXPECT_EQ(Render::NodeRef(text->PeekRenderNode()).GetFilters(), nullptr);
  text->SetFilters(nullptr);
  EXPECT_EQ(LayoutOf(text)->GetParams().GlyphKey.BlurX, 0);
}

TEST_F(StaticTextTest, RunsPastTheGlyphLimitAreDropped) {
  // Zero-bit glyph fields: 255 glyphs in two bytes, 4200 runs of them.
  SwfWriter body;
  body.U16(2).Rect(0, 2000, 0, 2000).Matrix(false, 0, 0, false, 0, 0, 0, 0).U8(0).U8(0);
  body.U8(0x88).U16(kFont).U16(400).U8(255);
  for (int i = 1; i < 4200; ++i) body.U8(0x80).U8(255);
  body.U8(0);
  Play(SwfWriter().Tag(11, body).GetBytes(), PlaceTag(1, 2, 0, 0));
  StaticTextCharacter* text = TextAt(1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetLines().GetCount(), UInt32(StaticTextCharacter::kMaxGlyphs / 255));
  EXPECT_TRUE(Logged("runs past 1048576 glyphs are not shown"));
  EXPECT_TRUE(text->HasTextRect());
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
