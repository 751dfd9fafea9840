// Font glyphs: reading a 3,134-glyph DefineFont3 (DejaVu Sans as a Haxe
// embed) into a SWF face, compacting it, and decoding every glyph path of
// the compacted face, against FreeType loading the same outlines from the
// TrueType file (FT_LOAD_NO_SCALE) and walking them. One iteration covers
// every glyph.
#include "kernel/MemoryFile.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TagLoaders.h"
#include "movie/load/ZlibSupport.h"
#include "text/CompactFont.h"
#include "text/GlyphPath.h"
#include "text/SwfFontTags.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// FreeType opens this file in Fixture::Init. If it can't be opened, the fixture fails as a whole,
// so the SWF benchmarks are skipped along with the FreeType one.
const char* const kTrueTypeFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Carries the destination list from LoadEmbeds to the DefineFont3 loader, which is handed just the
// job and the tag. Null outside a load, and the loader then drops the face it read. Being one
// shared pointer, it allows one load at a time.
std::vector<Ptr<SwfFontFace>>* sFaces = nullptr;

// Loads the embeds movie; its DefineFont3 faces land in *faces. The movie
// data holds the outlines: it is handed back and outlives the faces.
Ptr<MovieData> LoadEmbeds(const std::vector<UInt8>& file, std::vector<Ptr<SwfFontFace>>* faces) {
  // Static because LogState is given its address; the log thus outlives the states of every load.
  static MessageLog sSilentLog;
  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  registry->SetState(kStateId_Log, Ptr<LogState>::Adopt(new LogState(&sSilentLog)).Get());
  registry->SetState(kStateId_Zlib, Ptr<ZlibState>::Adopt(new ZlibState).Get());
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  states->Init(nullptr, nullptr, registry.Get(), nullptr, nullptr);
  Ptr<MovieData> movie = Ptr<MovieData>::Adopt(
      MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("FontEmbeds.swf"), nullptr, false, 0));
  Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movie.Get(), states.Get(), 0));
  Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("FontEmbeds.swf"), file.data(), file.size()));
  // Set before the job starts, as the tag loader appends to the list while tags are read.
  sFaces = faces;
  // A load that can't begin still returns the movie, with *faces left empty; Init notices this by
  // finding no DejaVu Sans face.
  if (job->BeginLoad(f.Get())) job->Execute();
  sFaces = nullptr;
  return movie;
}

// Inputs shared by the benchmarks, filled in by Init. DejaVu is a plain pointer to a face that
// Faces keeps alive. Movie is declared before Faces, so destruction in reverse order would release
// the faces first.
struct Fixture {
  std::vector<UInt8> File;
  Ptr<MovieData> Movie;
  std::vector<Ptr<SwfFontFace>> Faces;
  const SwfFontFace* DejaVu = nullptr;
  Ptr<ConvertedFontFace> Compacted;
  FT_Library Library = nullptr;
  FT_Face TrueType = nullptr;
  std::vector<FT_UInt> TrueTypeGlyphs;  // of the embed's codes

  bool Init() {
    std::ifstream in(VYX_BENCH_FONT_MOVIE, std::ios::binary);
    File.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Must be registered before LoadEmbeds runs. BM_ReadDefineFont3 relies on the same
    // registration for its own loads.
    RegisterTagLoader(kTag_DefineFont3, [](MovieLoadJob* job, const TagInfo&) {
      // A DefineFont3 body opens with its 16-bit character id. It is read past so that ReadSwfFont
      // starts at the font data, and dropped because the face is looked up by name.
      job->GetStream()->ReadU16();
      Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace());
      ReadSwfFont(face.Get(), job, kTag_DefineFont3);
      if (sFaces) sFaces->push_back(face);
    });
    Movie = LoadEmbeds(File, &Faces);
    for (const Ptr<SwfFontFace>& f : Faces) {
      if (f->GetName() && std::strcmp(f->GetName(), "DejaVu Sans") == 0) DejaVu = f.Get();
    }
    if (!DejaVu) return false;
    Compacted = Ptr<ConvertedFontFace>::Adopt(new ConvertedFontFace());
    // Same arguments as the Arg(1) run of BM_CompactFont.
    if (!Compacted->CompactFrom(*DejaVu, 1024, true, nullptr)) return false;
    // Both calls return 0 on success, and || keeps FT_New_Face from running on a library that
    // failed to initialise.
    if (FT_Init_FreeType(&Library) || FT_New_Face(Library, kTrueTypeFile, 0, &TrueType)) return false;
    // Maps character codes, not glyph indices, since the two fonts may number their glyphs
    // differently. A code the TrueType font lacks yields index 0, its missing-glyph outline, and
    // stays in the list.
    const_cast<SwfFontFace::CodeMap&>(DejaVu->CodeTable).GetSet().ForEach([&](const SwfFontFace::CodeMap::Node& e) {
      TrueTypeGlyphs.push_back(FT_Get_Char_Index(TrueType, e.First));
    });
    return true;
  }
};

// Builds the fixture on the first call and keeps it for the life of the process. A failure is kept
// as well: later calls get null without another attempt. Benchmarks call this ahead of their
// timing loops, so the set-up isn't measured.
Fixture* GetFixture() {
  static Fixture* sFixture = [] {
    Fixture* f = new Fixture;
    if (!f->Init()) {
      std::fprintf(stderr, "bench_font_glyphs: fixture %s or %s missing\n", VYX_BENCH_FONT_MOVIE, kTrueTypeFile);
      return static_cast<Fixture*>(nullptr);
    }
    return f;
  }();
  return sFixture;
}

void BM_ReadDefineFont3(benchmark::State& state) {
  Fixture* f = GetFixture();
  if (!f) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    std::vector<Ptr<SwfFontFace>> faces;
    Ptr<MovieData> movie = LoadEmbeds(f->File, &faces);
    benchmark::DoNotOptimize(faces.data());
    // Locals are destroyed in reverse order, which would release movie before faces. Clearing here
    // lets go of the faces while the outlines they use still exist.
    faces.clear();
  }
  state.SetItemsProcessed(state.iterations() * f->DejaVu->GetGlyphCount());
}

// The argument, 0 or 1, becomes the third parameter of CompactFrom. Each iteration compacts into a
// new face, so its creation and release are timed too.
void BM_CompactFont(benchmark::State& state) {
  Fixture* f = GetFixture();
  if (!f) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    Ptr<ConvertedFontFace> face = Ptr<ConvertedFontFace>::Adopt(new ConvertedFontFace());
    face->CompactFrom(*f->DejaVu, 1024, state.range(0) != 0, nullptr);
    benchmark::DoNotOptimize(face.Get());
  }
  state.SetItemsProcessed(state.iterations() * f->DejaVu->GetGlyphCount());
}

// GetGlyphPath of every glyph, its records read back point by point.
void BM_CompactedGlyphPaths(benchmark::State& state) {
  Fixture* f = GetFixture();
  if (!f) return state.SkipWithError("no fixture");
  const ConvertedFontFace& face = *f->Compacted;
  ArrayLH<UInt8> records;
  for (auto _ : state) {
    SInt64 sum = 0;
    for (UInt32 g = 0; g < face.Header.GlyphCount; ++g) {
      GlyphPathWriter w(&records);
      if (!face.GetGlyphPath(g, 0, &w)) continue;
      // Made after GetGlyphPath has written the records, because growing the array can move its
      // storage.
      GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
      UInt32 styles[3];
      SInt32 p[4];
      while (r.ReadPath(styles, p) != 0) {
        // Edges are read until 0 ends the path, which leaves the reader at the next path for
        // ReadPath. The sum merely gives the decoded values a use.
        for (UInt32 kind; (kind = r.ReadEdge(p)) != 0;) sum += p[0] + p[1];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * face.Header.GlyphCount);
}

// The SWF face's own outlines, walked as the glyph cache walks shapes.
void BM_SwfShapeGlyphPaths(benchmark::State& state) {
  Fixture* f = GetFixture();
  if (!f) return state.SkipWithError("no fixture");
  const SwfFontFace& face = *f->DejaVu;
  for (auto _ : state) {
    float sum = 0;
    for (UInt32 g = 0; g < face.GetGlyphCount(); ++g) {
      const SwfShapeData* shape = face.GetGlyphShape(g);
      if (!shape) continue;
      // Holds the read position within one shape, so each glyph starts with a new one.
      Render::ShapePosInfo pos;
      float start[2], c[6];
      UInt32 styles[3];
      while (shape->ReadPathInfo(&pos, start, styles) != Render::kPath_End) {
        while (shape->ReadEdge(&pos, c) != Render::kEdge_End) sum += c[0] + c[1];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * face.GetGlyphCount());
}

// Serves as both the move and the line callback, which share a signature. Returning 0 tells
// FT_Outline_Decompose to go on; any other value would stop the walk.
int MoveTo(const FT_Vector* to, void* user) {
  *static_cast<long*>(user) += to->x + to->y;
  return 0;
}
// Takes one coordinate from each point: control (10, 20) and end (30, 40) add 10 + 40 = 50.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  *static_cast<long*>(user) += c->x + to->y;
  return 0;
}
// Completes the callback table; TrueType outlines have quadratic curves, which arrive at ConicTo.
int CubicTo(const FT_Vector* c1, const FT_Vector*, const FT_Vector* to, void* user) {
  *static_cast<long*>(user) += c1->x + to->y;
  return 0;
}

// The reference: FreeType loads each glyph's outline unscaled and walks it.
void BM_FreeTypeGlyphOutlines(benchmark::State& state) {
  Fixture* f = GetFixture();
  if (!f) return state.SkipWithError("no fixture");
  // The last two fields are shift and delta; zeros pass the coordinates through unchanged.
  FT_Outline_Funcs funcs = {MoveTo, MoveTo, ConicTo, CubicTo, 0, 0};
  for (auto _ : state) {
    long sum = 0;
    for (FT_UInt gi : f->TrueTypeGlyphs) {
      // Nonzero means the load failed. Each load overwrites the face's single glyph slot, so the
      // outline is walked before the next one.
      if (FT_Load_Glyph(f->TrueType, gi, FT_LOAD_NO_SCALE)) continue;
      FT_Outline_Decompose(&f->TrueType->glyph->outline, &funcs, &sum);
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts character codes, so a glyph shared by two codes is loaded and counted twice.
  state.SetItemsProcessed(state.iterations() * f->TrueTypeGlyphs.size());
}

}  // namespace

BENCHMARK(BM_ReadDefineFont3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactFont)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactedGlyphPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwfShapeGlyphPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeGlyphOutlines)->Unit(benchmark::kMillisecond);
