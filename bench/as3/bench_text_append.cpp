// Appending to a text field from script: each frame of a Haxe movie empties
// its field (400 pixels wide, word wrapped, DejaVu Sans at 20 pixels) and
// makes 1,000 appendText calls, each followed by a read of numLines, which
// lays out the text so far. The pieces are words of 2 to 9 letters, each
// followed by a space, every eighth by a line end (125 paragraphs).
// Pango (over fontconfig and FreeType) lays out the same text in the same
// font, size and width after each append, as the reference: it has no
// incremental layout, so every append costs it a full layout of the text;
// a second reference lays out only the paragraph the append changed, as
// the field's text view does.
// Measured (Release, 15 cores, other builds running at a load of 15;
// median of 5): 5.5 ms for the 1,000 appends (5.5 us each, 251 lines;
// runs of 4.5 to 8.1 ms) against Pango's 2,369 ms for the full layouts
// (a ratio of 0.0023) and 15.5 ms for the last paragraph's (0.36). Before
// the device faces kept each glyph's advance and bounds it was 11.4 ms,
// half of it FreeType loading glyphs again for their advances.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/as3/TextFieldMovie.h"
#include "bench/text/PangoReference.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr int kAppends = 1000;

// The movie's pieces, from the same generator.
std::vector<std::string> AppendedPieces() {
  std::vector<std::string> pieces;
  int seed = 12345;
  auto next = [&seed] { return seed = (seed * 75 + 74) % 65537; };
  for (int i = 0; i < kAppends; ++i) {
    std::string word;
    const int n = 2 + next() % 8;
    for (int j = 0; j < n; ++j) word += char('a' + next() % 26);
    pieces.push_back(word + (i % 8 == 7 ? "\n" : " "));
  }
  return pieces;
}

// The counters of a run of the appends that left lines lines.
void SetAppendCounters(benchmark::State& state, double lines) {
  state.counters["lines"] = lines;
  state.counters["us_per_append"] =
      benchmark::Counter(double(kAppends), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AppendTextThenNumLines(benchmark::State& state) {
  Bench::TextFieldMovie fieldMovie(VYX_BENCH_APPEND_SWF);
  TextField* field = fieldMovie.Field.Get();
  if (!field) {
    state.SkipWithError("the benchmark movie did not make its field cleanly");
    return;
  }
  MovieImpl* movie = fieldMovie.Script.GetMovie();
  const float frameTime = movie->GetFrameTime();
  for (auto _ : state) movie->Advance(frameTime, 0, false);
  UPInt length = 0;
  for (const std::string& p : AppendedPieces()) length += p.size();
  if (!field->GetDocument() || field->GetDocument()->GetLength() != length)
    state.SkipWithError("the field did not take every piece");
  if (fieldMovie.Script.Log.Others != 0) state.SkipWithError("script errors while running");
  SetAppendCounters(state, field->GetTextView()->GetLineCount());
}
BENCHMARK(BM_AppendTextThenNumLines)->Unit(benchmark::kMillisecond);

void BM_PangoRelayoutPerAppend(benchmark::State& state) {
  Bench::PangoFixture pango(20, 400);
  const std::vector<std::string> pieces = AppendedPieces();
  int lines = 0;
  for (auto _ : state) {
    std::string text;
    for (const std::string& p : pieces) {
      text += p;
      lines = pango.LayOut(text);
    }
  }
  SetAppendCounters(state, lines);
}
BENCHMARK(BM_PangoRelayoutPerAppend)->Unit(benchmark::kMillisecond);

// Pango as an incremental layout would use it: only the paragraph an
// append changed is laid out again, the earlier ones keep their lines.
void BM_PangoRelayoutLastParagraph(benchmark::State& state) {
  Bench::PangoFixture pango(20, 400);
  const std::vector<std::string> pieces = AppendedPieces();
  int lines = 0;
  for (auto _ : state) {
    std::string paragraph;
    int earlier = 0, last = 0;
    for (const std::string& p : pieces) {
      paragraph += p;
      if (paragraph.back() == '\n') {
        earlier += pango.LayOut(paragraph.substr(0, paragraph.size() - 1));
        paragraph.clear();
        last = 1;  // the empty paragraph after the line end
      } else {
        last = pango.LayOut(paragraph);
      }
      lines = earlier + last;
    }
  }
  SetAppendCounters(state, lines);
}
BENCHMARK(BM_PangoRelayoutLastParagraph)->Unit(benchmark::kMillisecond);

}  // namespace
