// Typing into an input text field: a Haxe movie's field (400 pixels wide,
// word wrapped, DejaVu Sans at 20 pixels) takes 1,000 characters, one per
// frame, each through the movie's input queue; a frame is the character's
// key, the editor's insertion, the reformatting of the field's text, its
// layout and the capture of the render tree.
// Pango (over fontconfig and FreeType) lays out the same text in the same
// font, size and width after each character, as the reference: it has no
// incremental layout, so every character costs it a full layout of the
// paragraph, as the field's single growing paragraph costs the text view.
// Measured (Release, 15 cores, other builds running at a load of 10 to
// 18; median of 5): 415 ms for the 1,000 frames (0.42 ms a character, 29
// lines) against Pango's 360 ms, a ratio of 1.15 (a run of 3 under more
// load: 389 ms against 206 ms); most of the field's time goes to FreeType
// loading each glyph again for its advance and bounds.
#include <benchmark/benchmark.h>

#include <string>

#include "app/linux/LinuxFontProvider.h"
#include "bench/as3/BenchMovie.h"
#include "bench/text/PangoReference.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"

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

// The movie's field as a text field, or null.
TextField* FindField(MovieImpl* movie) {
  Sprite* root = movie->GetRootSprite();
  if (!root || root->GetDisplayList().GetCount() == 0) return nullptr;
  DisplayObjectBase* o = root->GetDisplayList().GetObject(0);
  return o && o->GetObjectType() == TextField::kObjectType_TextField ? static_cast<TextField*>(o) : nullptr;
}

void BM_TypeIntoInputField(benchmark::State& state) {
  Ptr<LinuxFontProvider> fonts = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
  Bench::ScriptMovie script(VYX_BENCH_TYPING_SWF, fonts->Init() ? fonts.Get() : nullptr);
  MovieImpl* movie = script.GetMovie();
  Ptr<TextField> field = movie ? FindField(movie) : nullptr;
  if (!field || script.Log.Others != 0) {
    state.SkipWithError("the benchmark movie did not make its field cleanly");
    return;
  }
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
  if (script.Log.Others != 0) state.SkipWithError("script errors while running");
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
