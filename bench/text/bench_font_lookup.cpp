// Font lookup: a request answered from the resolver's cache against the
// same request searched cold (cache emptied first), over a movie of 64
// fonts walked like the loader's bound fonts. Plain finds the face; bold
// finds only the plain face and makes a faux-bold handle (two searches
// when cold).
#include "text/FontResolver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

class TableMovie : public FontSource {
 public:
  TableMovie() {
    char name[32];
    for (int i = 0; i < 64; ++i) {
      std::snprintf(name, sizeof name, "Family %02d", i);
      Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace(name, 0));
      face->CodeTable.Set(0x41, 0);
      Faces.push_back(face);
    }
  }
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult*) override {
    for (const Ptr<SwfFontFace>& face : Faces) {
      if ((face->Flags & 3) != (flags & 3) || String::CompareNoCase(face->GetName(), name) != 0) continue;
      face->AddRef();
      return face.Get();
    }
    return nullptr;
  }
  bool HasRegisteredFonts() const override { return false; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override { return nullptr; }
  ResourceLib* GetResourceLib() override { return nullptr; }
  std::vector<Ptr<SwfFontFace>> Faces;
};

void Lookup(benchmark::State& state, bool cold, UInt32 flags) {
  TableMovie movie;
  Ptr<FontStates> states = Ptr<FontStates>::Adopt(new FontStates(nullptr));
  Ptr<FontResolver> resolver = Ptr<FontResolver>::Adopt(new FontResolver(&movie, states.Get()));
  if (!resolver->Init()) return state.SkipWithError("out of memory");
  // A text format holds the handle, as it does while a field is shown.
  Ptr<FontHandle> held = Ptr<FontHandle>::Adopt(resolver->FindFont("family 48", flags, false, nullptr));
  for (auto _ : state) {
    if (cold) resolver->CleanCache();
    Ptr<FontHandle> h = Ptr<FontHandle>::Adopt(resolver->FindFont("family 48", flags, false, nullptr));
    benchmark::DoNotOptimize(h.Get());
    if (cold) held = h;
  }
}

void BM_CachedLookupPlain(benchmark::State& state) { Lookup(state, false, 0); }
void BM_ColdLookupPlain(benchmark::State& state) { Lookup(state, true, 0); }
void BM_CachedLookupFauxBold(benchmark::State& state) { Lookup(state, false, FF_Bold); }
void BM_ColdLookupFauxBold(benchmark::State& state) { Lookup(state, true, FF_Bold); }

BENCHMARK(BM_CachedLookupPlain);
BENCHMARK(BM_ColdLookupPlain);
BENCHMARK(BM_CachedLookupFauxBold);
BENCHMARK(BM_ColdLookupFauxBold);

}  // namespace
