// Typing into an input text field: a Haxe movie's field (400 pixels wide,
// word wrapped, DejaVu Sans at 20 pixels) takes 1,000 characters, one per
// frame, each through the movie's input queue; a frame is the character's
// key, the editor's insertion, the reformatting of the field's text, its
// layout and the capture of the render tree.
// Pango (over fontconfig and FreeType) lays out the same text in the same
// font, size and width after each character, as the reference: it has no
// incremental layout, so every character costs it a full layout of the
// paragraph, as the field's single growing paragraph costs the text view.
// Measured (Release, 15 cores, other builds running at a load of 15;
// median of 5): 75 ms for the 1,000 frames (0.075 ms a character, 29
// lines; runs of 52 to 104 ms) against Pango's 276 ms, a ratio of 0.27.
// Before the device faces kept each glyph's advance and bounds, FreeType
// loaded the glyph again for them on every layout: 269 ms (233 to 427).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/as3/TextFieldMovie.h"
#include "bench/text/PangoReference.h"
#include "movie/display/MovieEvent.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr int kCharacters = 1000;

// The typed characters: words of 2 to 9 letters from a fixed generator.
std::string TypedText() {
  std::string s;
  UInt32 seed = 12345;
  while (int(s.size()) < kCharacters) {
    seed = seed * 1103515245u + 12345u;
    const int word = 2 + int((seed >> 16) % 8);
    for (int i = 0; i < word && int(s.size()) < kCharacters; ++i) {
      seed = seed * 1103515245u + 12345u;
      s += char('a' + (seed >> 16) % 26);
    }
    if (int(s.size()) < kCharacters) s += ' ';
  }
  return s;
}

void BM_TypeIntoInputField(benchmark::State& state) {
  Bench::TextFieldMovie fieldMovie(VYX_BENCH_TYPING_SWF);
  Ptr<TextField> field = fieldMovie.Field;
  if (!field) {
    state.SkipWithError("the benchmark movie did not make its field cleanly");
    return;
  }
  MovieImpl* movie = fieldMovie.Script.GetMovie();
  movie->SetKeyboardFocusTo(field.Get(), 0, MovieImpl::kFocusReason_Press);
  Ptr<Render::DisplayRootHandle> display = movie->GetDisplayRootHandle();
  const float frameTime = movie->GetFrameTime();
  const std::string text = TypedText();
  UPInt typed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    field->SetText("", false, true);
    movie->Advance(frameTime, 0, true);
    display->NextCapture(nullptr);
    state.ResumeTiming();
    for (char c : text) {
      movie->HandleEvent(CharEvent(UInt32(UInt8(c))));
      movie->Advance(frameTime, 0, true);
      // The render thread takes each capture.
      display->NextCapture(nullptr);
    }
    typed = field->GetDocument() ? field->GetDocument()->GetLength() : 0;
  }
  if (typed != text.size()) state.SkipWithError("the field did not take every character");
  if (fieldMovie.Script.Log.Others != 0) state.SkipWithError("script errors while running");
  state.counters["lines"] = field->GetTextView()->GetLineCount();
  state.counters["us_per_char"] = benchmark::Counter(
      double(kCharacters), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  display->ReleaseRenderData();
}
BENCHMARK(BM_TypeIntoInputField)->Unit(benchmark::kMillisecond);

void BM_PangoRelayoutPerCharacter(benchmark::State& state) {
  Bench::PangoFixture pango(20, 400);
  const std::string text = TypedText();
  int lines = 0;
  for (auto _ : state) {
    for (size_t n = 1; n <= text.size(); ++n) lines = pango.LayOut(text.substr(0, n));
  }
  state.counters["lines"] = lines;
  state.counters["us_per_char"] = benchmark::Counter(
      double(kCharacters), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PangoRelayoutPerCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
