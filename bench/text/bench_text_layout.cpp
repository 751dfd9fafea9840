// Text layout: the text view formatting 100 word-wrapped paragraphs of 200
// characters in full, and again after an edit of one paragraph (the
// incremental pass keeps the other 99); one keystroke (a typed character,
// then Backspace, through the editor) in a 10,000-character field, as 50
// paragraphs and as one.
// Pango (over fontconfig and FreeType) lays out the same texts, in DejaVu
// Sans at 20 px, 400 px wide, as the reference: it has no incremental
// layout, so a keystroke costs it a full layout.
#include "app/linux/LinuxFontProvider.h"
#include "bench/text/PangoReference.h"
#include "movie/load/TextKeyMap.h"
#include "text/FontResolver.h"
#include "text/TextEditor.h"
#include "text/TextView.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr int kWidthPx = 400;
constexpr int kSizePx = 20;

// Words of 2 to 9 letters from a fixed generator; each paragraph holds
// paragraphLength characters and ends with a line feed but the last.
std::string MakeText(int paragraphs, int paragraphLength) {
  std::string s;
  UInt32 seed = 12345;
  for (int p = 0; p < paragraphs; ++p) {
    int n = 0;
    while (n < paragraphLength) {
      seed = seed * 1103515245u + 12345u;
      int word = 2 + int((seed >> 16) % 8);
      if (word > paragraphLength - n - 1) word = paragraphLength - n - 1;
      for (int i = 0; i < word; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += char('a' + (seed >> 16) % 26);
      }
      n += word;
      if (n < paragraphLength) {
        s += ' ';
        ++n;
      }
    }
    if (p + 1 < paragraphs) s += '\n';
  }
  return s;
}

// Device fonts through fontconfig: the view resolves "DejaVu Sans" as a
// movie would with device fonts on.
class NoMovieFonts : public FontSource {
 public:
  FontFace* FindMovieFont(const char*, UInt32, FontLookupResult*) override { return nullptr; }
  bool HasRegisteredFonts() const override { return false; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override { return nullptr; }
  ResourceLib* GetResourceLib() override { return nullptr; }
};

struct Fonts {
  NoMovieFonts Movie;
  Ptr<LinuxFontProvider> Provider = Ptr<LinuxFontProvider>::Adopt(new LinuxFontProvider);
  Ptr<FontStates> States = Ptr<FontStates>::Adopt(new FontStates(nullptr));
  Ptr<FontResolver> Resolver;
  bool Ok = false;
  Fonts() {
    if (!Provider->Init()) return;
    States->SetStates(nullptr, nullptr, Provider.Get(), nullptr);
    Resolver = Ptr<FontResolver>::Adopt(new FontResolver(&Movie, States.Get()));
    Ok = Resolver->Init();
  }
};

Fonts& GetFonts() {
  static Fonts sFonts;
  return sFonts;
}

// A word-wrapped multiline view of the text, formatted once; null when
// DejaVu Sans is not found.
TextView* MakeView(TextFormatPool* pool, const std::string& text) {
  Fonts& fonts = GetFonts();
  if (!fonts.Ok) return nullptr;
  Ptr<FontHandle> font = Ptr<FontHandle>::Adopt(fonts.Resolver->FindFont("DejaVu Sans", FF_DeviceFont, false, nullptr));
  if (!font || std::strcmp(font->GetFace()->GetName(), "DejaVu Sans") != 0) return nullptr;
  TextView* v = new TextView(pool, fonts.Resolver.Get(), nullptr);
  if (!v->Init()) {
    v->Release();
    return nullptr;
  }
  v->SetOptions(TextView::kOpt_Multiline | TextView::kOpt_WordWrap | TextView::kOpt_DeviceFonts);
  CharFormat format;
  format.SetFontName("DejaVu Sans");
  format.SetSize(kSizePx * 20);
  v->GetDocument()->SetDefaultCharFormat(format);
  v->SetViewRect(Render::RectF(0, 0, kWidthPx * 20 + 2 * TextView::kGutter, 100000));
  v->SetText(text.data(), SPInt(text.size()));
  v->FormatIfNeeded();
  return v;
}

struct ViewFixture {
  TextFormatPool* Pool = new TextFormatPool();
  TextView* View = nullptr;
  explicit ViewFixture(const std::string& text) { View = MakeView(Pool, text); }
  ~ViewFixture() {
    if (View) View->Release();
    Pool->ReleaseLocal();
  }
};

void BM_TextViewFormatFull(benchmark::State& state) {
  ViewFixture f(MakeText(100, 200));
  if (!f.View) return state.SkipWithError("DejaVu Sans not found");
  for (auto _ : state) {
    f.View->Invalidate(TextView::kReason_Replaced);
    f.View->FormatIfNeeded();
  }
  state.counters["lines"] = f.View->GetLineCount();
}
BENCHMARK(BM_TextViewFormatFull)->Unit(benchmark::kMicrosecond);

// One character typed into paragraph 50 and taken out again, alternately.
void BM_TextViewFormatOneParagraphEdit(benchmark::State& state) {
  ViewFixture f(MakeText(100, 200));
  if (!f.View) return state.SkipWithError("DejaVu Sans not found");
  TextDocument* doc = f.View->GetDocument();
  const UPInt at = doc->GetParagraph(50)->GetStart() + 100;
  const Char32 x = 'x';
  bool inserted = false;
  for (auto _ : state) {
    if (inserted) {
      doc->RemoveText(at, 1);
    } else {
      doc->InsertText(&x, at, 1);
    }
    inserted = !inserted;
    f.View->FormatIfNeeded();
  }
  state.counters["lines"] = f.View->GetLineCount();
}
BENCHMARK(BM_TextViewFormatOneParagraphEdit)->Unit(benchmark::kMicrosecond);

// A key typed in the middle of the field, then Backspace, alternately,
// through the editor with the default key map; each is followed by the
// pass the next frame runs. Argument: the field's paragraphs.
void BM_TextViewKeystroke(benchmark::State& state) {
  const int paragraphs = int(state.range(0));
  ViewFixture f(MakeText(paragraphs, 10000 / paragraphs));
  if (!f.View) return state.SkipWithError("DejaVu Sans not found");
  TextEditor* editor = TextEditor::Create(Memory::GetGlobalHeap(), f.View);
  Ptr<TextKeyMap> keys = Ptr<TextKeyMap>::Adopt(new TextKeyMap);
  if (!editor || !keys->AddDefaults()) return state.SkipWithError("no editor");
  editor->SetKeyMap(keys.Get());
  editor->SetCursorPos(f.View->GetDocument()->GetLength() / 2, false);
  constexpr UInt32 kBackspace = 8;
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      editor->OnKeyDown(kBackspace, 0x80);
    } else {
      editor->OnChar('x');
    }
    typed = !typed;
    f.View->FormatIfNeeded();
  }
  state.counters["lines"] = f.View->GetLineCount();
}
BENCHMARK(BM_TextViewKeystroke)->Arg(50)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PangoLayoutFull(benchmark::State& state) {
  Bench::PangoFixture p(kSizePx, kWidthPx);
  const std::string text = MakeText(100, 200);
  int lines = 0;
  for (auto _ : state) lines = p.LayOut(text);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_PangoLayoutFull)->Unit(benchmark::kMicrosecond);

void BM_PangoKeystroke(benchmark::State& state) {
  const int paragraphs = int(state.range(0));
  Bench::PangoFixture p(kSizePx, kWidthPx);
  const std::string text = MakeText(paragraphs, 10000 / paragraphs);
  std::string typed = text;
  typed.insert(text.size() / 2, 1, 'x');
  bool withKey = false;
  int lines = 0;
  for (auto _ : state) {
    lines = p.LayOut(withKey ? text : typed);
    withKey = !withKey;
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_PangoKeystroke)->Arg(50)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
