// glyphdump: the glyph images a movie's embedded fonts make, written as PNG
// files for a person to look at.
//
//   glyphdump --movie FILE.swf --out DIR [--font NAME] [--text TEXT]
//             [--size PIXELS] [--nominal PIXELS] [--cache-size SIDE]
//
// The movie (a font library is one too) is loaded inline with the player's
// font tag reader. Its fonts (or only those named NAME) go through the font
// texture generator, as the loader's font pack state runs it; each texture
// becomes DIR/font-N.png. With --text the first such font's glyphs of TEXT
// are rasterized through a glyph cache of one SIDE x SIDE texture at PIXELS
// per em, and that texture becomes DIR/glyphs.png. Coverage is written as
// gray (white is full). Exit status 0 when every file was written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/KernelSystem.h"
#include "kernel/MessageLog.h"
#include "kernel/StdioFile.h"
#include "kernel/Utf8.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "render/HALBase.h"
#include "render/Image.h"
#include "render/TextureBase.h"
#include "render/image/PngReader.h"
#include "render/text/GlyphCache.h"
#include "text/FontTextureGenerator.h"
#include "text/SwfFontTags.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// The strings point into argv and are not copied. Movie and OutDir stay null until given, which is
// how ParseOptions notices that a required option is absent.
struct Options {
  const char* Movie = nullptr;
  const char* OutDir = nullptr;
  const char* Font = nullptr;
  const char* Text = nullptr;
  float Size = 24.0f;
  UInt32 Nominal = 48;
  UInt32 CacheSide = 256;
};

// The 2 sets a bad command line apart from the 1 that main returns when loading or writing fails.
int Usage() {
  std::fprintf(stderr,
               "usage: glyphdump --movie FILE.swf --out DIR [--font NAME] [--text TEXT] [--size PIXELS]\n"
               "                 [--nominal PIXELS] [--cache-size SIDE]\n");
  return 2;
}

// Arguments are taken in pairs of name and value, so a name at the end without a value is refused.
// When an option is repeated, the later value wins.
bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* name = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (!std::strcmp(name, "--movie"))
      o->Movie = value;
    else if (!std::strcmp(name, "--out"))
      o->OutDir = value;
    else if (!std::strcmp(name, "--font"))
      o->Font = value;
    else if (!std::strcmp(name, "--text"))
      o->Text = value;
    else if (!std::strcmp(name, "--size"))
      o->Size = float(std::atof(value));
    else if (!std::strcmp(name, "--nominal"))
      o->Nominal = UInt32(std::atoi(value));
    else if (!std::strcmp(name, "--cache-size"))
      o->CacheSide = UInt32(std::atoi(value));
    else
      return false;
  }
  // The ranges also catch unreadable numbers: atof and atoi give 0 for text such as "abc", and a
  // nominal size of -1 turns into 4294967295 as a UInt32, which is over 1024.
  return o->Movie && o->OutDir && o->Size > 0 && o->Size <= 1024 && o->Nominal > 0 && o->Nominal <= 1024 &&
         o->CacheSide >= 64 && o->CacheSide <= 4096;
}

// Writes a plane of 8-bit coverage as a gray PNG.
bool WriteCoveragePng(const char* path, const Render::ImagePlane& plane) {
  // Three bytes per pixel, so a plane 256 wide has rows of 768 bytes.
  const UPInt pitch = UPInt(plane.Width) * 3;
  UInt8* rgb = static_cast<UInt8*>(Memory::Alloc(pitch * plane.Height));
  if (!rgb) return false;
  for (UInt32 y = 0; y < plane.Height; ++y) {
    const UInt8* row = plane.GetRow(y);
    // Repeating the coverage byte in all three channels makes the gray: 128 becomes 128, 128, 128.
    for (UInt32 x = 0; x < plane.Width; ++x) memset(rgb + y * pitch + x * 3, row[x], 3);
  }
  Render::ImageData data;
  bool ok = data.Initialize(Render::ImageFormat::R8G8B8, 1, 1, false);
  if (ok) {
    data.SetPlane(0, Render::ImagePlane(plane.Width, plane.Height, pitch, pitch * plane.Height, rgb));
    Ptr<StdioFile> file = Ptr<StdioFile>::Adopt(new StdioFile());
    // Close counts toward success, so an error that shows up only on closing still fails the dump.
    ok = file && file->Open(path, kOpen_Write | kOpen_Truncate | kOpen_Create) &&
         Render::PngFileWriter::GetInstance()->Write(file.Get(), data) && file->Close();
  }
  Memory::Free(rgb);
  if (!ok) std::fprintf(stderr, "glyphdump: cannot write %s\n", path);
  return ok;
}

// Gathers the fonts that have outlines, narrowed to one name if given. It stores bare pointers, so
// the movie definition has to outlive it; main declares the definition first for that.
class FontCollector : public ResourceVisitor {
 public:
  explicit FontCollector(const char* name) : mName(name) {}
  void Visit(MovieDef*, ResourceBase* resource, UInt32, const char*) override {
    // The cast relies on main visiting with kVisit_Fonts, which limits the resources to fonts.
    FontResource* font = static_cast<FontResource*>(resource);
    const FontFace* face = static_cast<const FontFace*>(font->GetFontFace());
    if (!face || !face->HasGlyphShapes()) return;
    // The match is exact and case-sensitive. A face without a name passes only when no name was
    // asked for.
    if (mName && (!face->GetName() || std::strcmp(face->GetName(), mName) != 0)) return;
    Fonts.PushBack(font);
  }
  Array<FontResource*> Fonts;  // the definition holds them

 private:
  const char* mName;
};

// Font textures: every distinct image the generator attached to the faces.
bool DumpFontTextures(const Options& o, const Array<FontResource*>& fonts) {
  FontPackParams params;
  params.NominalSize = o.Nominal;
  UInt32 textureId = 1;
  // The results come back through the faces: the loop below finds the new textures by asking each
  // face for its texture glyphs.
  GenerateFontTextures(params, fonts.GetDataPtr(), fonts.GetSize(), &textureId, nullptr);
  Array<const Render::ImageBase*> written;
  bool ok = true;
  for (UPInt f = 0; f < fonts.GetSize(); ++f) {
    const FontFace* face = static_cast<const FontFace*>(fonts[f]->GetFontFace());
    for (UInt32 glyph = 0; glyph < face->GetGlyphCount(); ++glyph) {
      const Render::TextureGlyph* g = face->GetTextureGlyph(glyph);
      // Glyphs without an image are passed over, and other image types too, because the cast to
      // RawImage below needs this check.
      if (!g || !g->Image || g->Image->GetImageType() != Render::ImageType_Raw) continue;
      const Render::ImageBase* image = g->Image.Get();
      bool seen = false;
      // Many glyphs can share one texture, so images are compared by address. Glyphs with images
      // A, A, B give two files, font-0.png and font-1.png.
      for (UPInt i = 0; i < written.GetSize(); ++i) seen = seen || written[i] == image;
      if (seen) continue;
      written.PushBack(image);
      char path[4096];
      // The image is already in the list, hence the - 1. Numbers run on across fonts instead of
      // starting again for each face.
      std::snprintf(path, sizeof path, "%s/font-%u.png", o.OutDir, unsigned(written.GetSize() - 1));
      const Render::RawImage* raw = static_cast<const Render::RawImage*>(image);
      // The write stands before ok so that one failed file doesn't stop the others.
      ok = WriteCoveragePng(path, raw->GetImageData().pPlanes[0]) && ok;
    }
  }
  std::printf("%u font textures\n", unsigned(written.GetSize()));
  return ok;
}

// GlyphCache - a texture that keeps its texels in memory

class MemoryTexture : public Render::TextureBase {
 public:
  // Only sets up the base; the texels don't exist until Allocate has succeeded, so CreateTexture
  // calls it before handing the texture out.
  MemoryTexture(Render::TextureManagerBase* manager, Render::SizeU size, UInt32 use, Render::ImageBase* image)
      : TextureBase(manager, Render::ImageFormat::A8, size, 1, use, image) {}
  ~MemoryTexture() override { Memory::Free(mTexels); }
  bool Allocate() {
    mTexels = static_cast<UInt8*>(Memory::Alloc(UPInt(GetSize().Width) * GetSize().Height));
    // Cleared so that places no glyph was drawn to come out black in the PNG.
    if (mTexels) memset(mTexels, 0, UPInt(GetSize().Width) * GetSize().Height);
    return mTexels != nullptr;
  }
  // A view of the live texels, not a copy, valid as long as the texture. At one byte per texel the
  // pitch equals the width.
  Render::ImagePlane GetPlane() const {
    const Render::SizeU size = GetSize();
    return Render::ImagePlane(size.Width, size.Height, size.Width, UPInt(size.Width) * size.Height, mTexels);
  }
  // Hands out the texels themselves, so writes through the mapping land at once and Unmap has
  // nothing to copy back.
  bool Map(Render::ImageData* data, UInt32 firstLevel, UInt32 levelCount) override {
    if (firstLevel != 0 || levelCount != 1 || !data->Initialize(Render::ImageFormat::A8, 1, 1, false)) return false;
    data->SetPlane(0, GetPlane());
    return true;
  }
  bool Unmap() override { return true; }
  bool Update() override {
    Render::ImageData data;
    if (!GetImage() || !GetImage()->Decode(&data, nullptr, nullptr)) return false;
    const Render::ImagePlane& plane = data.pPlanes[0];
    // Copies only the area both share: an image 300 wide fills a texture 256 wide with the first
    // 256 bytes of each row.
    for (UInt32 y = 0; y < plane.Height && y < GetSize().Height; ++y)
      memcpy(mTexels + UPInt(y) * GetSize().Width, plane.GetRow(y),
             plane.Width < GetSize().Width ? plane.Width : GetSize().Width);
    return true;
  }
  // Rectangles must lie within the texture, as they are not clipped here. In a texture 256 wide, a
  // rectangle at x1 10, y1 2 starts at byte 522.
  bool UpdateRects(const Render::TextureUpdateRect* rects, UInt32 count, UInt32) override {
    for (UInt32 i = 0; i < count; ++i) {
      const Render::TextureUpdateRect& r = rects[i];
      for (SInt32 y = 0; y < r.DestRect.Height(); ++y)
        memcpy(mTexels + UPInt(r.DestRect.y1 + y) * GetSize().Width + UPInt(r.DestRect.x1),
               r.SourcePlane.GetRow(UInt32(y)), UPInt(r.DestRect.Width()));
    }
    return true;
  }

 private:
  UInt8* mTexels = nullptr;
};

class MemoryTextureManager : public Render::TextureManagerBase {
 public:
  Render::TextureBase* CreateTexture(UInt32 format, UInt32 levels, Render::SizeU size, UInt32 use,
                                     Render::ImageBase* image, const Render::ImageData*) override {
    // MemoryTexture can hold nothing but a single level of A8, so other requests are refused.
    if (format != Render::ImageFormat::A8 || levels != 1) return nullptr;
    MemoryTexture* texture = new MemoryTexture(this, size, use, image);
    if (!texture->Allocate()) {
      texture->Release();
      return nullptr;
    }
    // Set only once the texels exist, which lets DumpGlyphTexture read a null Last as a failed
    // setup.
    Last = texture;
    return texture;
  }
  UInt32 GetFormatCaps(UInt32) const override { return 0; }
  MemoryTexture* Last = nullptr;  // the texture made last, not held
};

class MemoryHAL : public Render::HALBase {
 public:
  // There is no device to start, so the state is marked initialized directly.
  MemoryHAL() { mState |= Render::kHAL_Initialized; }
  Render::TextureManagerBase* GetTextureManager() const override { return const_cast<MemoryTextureManager*>(&Manager); }
  MemoryTextureManager Manager;
};

// Keeps the slot links the cache hands out until the end.
class DumpUser : public Render::GlyphCacheUser {
 public:
  // The cache is borrowed and must outlive this user, whose destructor still calls into it.
  explicit DumpUser(Render::GlyphCache* cache) : mCache(cache) {}
  ~DumpUser() override { ClearFromCache(); }
  void Keep(Render::GlyphSlotUser* link) {
    if (link) mLinks.PushBack(link);
  }
  // Emptying the list means that a later call, such as the destructor's, doesn't remove the same
  // links twice.
  void ClearFromCache() override {
    mCache->Unlink(this);
    for (UPInt i = 0; i < mLinks.GetSize(); ++i) mCache->RemoveLink(mLinks[i]);
    mLinks.Clear();
  }
  void PinAllSlots() override {}
  void UnpinAllSlots() override {}
  UInt32 GetMeshState() const override { return 0; }

 private:
  Render::GlyphCache* mCache;
  Array<Render::GlyphSlotUser*> mLinks;
};

// The text's glyphs of face through a glyph cache into its one texture.
bool DumpGlyphTexture(const Options& o, FontFace* face) {
  Ptr<MemoryHAL> hal = Ptr<MemoryHAL>::Adopt(new MemoryHAL);
  Render::GlyphCache* cache = new Render::GlyphCache();
  Render::GlyphCacheParams params;
  params.TextureWidth = params.TextureHeight = o.CacheSide;
  params.TextureCount = 1;
  cache->SetParams(params);
  cache->Initialize(hal.Get());
  // The cache's texture is made through the manager, so a null Last here means there is nothing to
  // draw into.
  bool ok = hal->Manager.Last != nullptr;
  UInt32 made = 0;
  {
    // Lives in an inner scope so that its links go back to the cache before the cache is deleted.
    DumpUser user(cache);
    Render::GlyphFontHandle* handle = cache->GetFontHandle(face->GetCacheLink(), face);
    ok = ok && handle;
    // DecodeNextChar moves p forward, so the loop has no step of its own, and the continue below
    // can't stall it.
    for (const char* p = o.Text; ok && *p;) {
      const UInt32 code = UInt32(Utf8::DecodeNextChar(&p));
      // The face looks glyphs up by 16-bit code. Without the test, 0x1F600 would be cut to 0xF600
      // and find the wrong glyph. Characters without a glyph are skipped and don't count as
      // failures.
      const SInt32 glyph = code <= 0xFFFF ? face->GetGlyphIndex(UInt16(code)) : -1;
      if (glyph < 0) continue;
      Render::GlyphRunInfo info;
      info.pFace = face;
      info.pFontHandle = handle;
      Ptr<Render::VectorGlyphShape> styled = Ptr<Render::VectorGlyphShape>::Adopt(
          cache->GetVectorGlyph(&info, UInt32(glyph), o.Size, false, false, 0, false));
      Render::GlyphRasterKey key;
      key.pFontHandle = handle;
      key.GlyphIndex = UInt16(glyph);
      key.Strength = 16;
      // The size is kept in sixteenths, so a raster size of 24 becomes 384. The key's other fields
      // are filled in first because GetRasterSize is given the key.
      key.Size = UInt16(16.0f * cache->GetRasterSize(key, o.Size, false));
      Render::GlyphSlotUser* link = nullptr;
      // A glyph already in the cache is reused and not counted: with "AAB", the second A is
      // normally found, and made ends at 2.
      if (!cache->FindGlyph(&user, key, &link) && cache->GetRasterGlyph(&info, &user, key, &link)) ++made;
      user.Keep(link);
    }
    cache->EndOfFrame();
    char path[4096];
    std::snprintf(path, sizeof path, "%s/glyphs.png", o.OutDir);
    // ok is false if Last was null, which guards the access. The texels are read before the cache
    // goes, since the manager doesn't hold the texture.
    ok = ok && WriteCoveragePng(path, hal->Manager.Last->GetPlane());
  }
  delete cache;
  std::printf("%u glyphs in the cache texture\n", unsigned(made));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();
  KernelSystem::Init();
  // Stays 1 on each failure path; only a run in which every dump succeeded sets it to 0.
  int status = 1;
  {
    // The loader and the definition live in this inner scope so that they are destroyed before
    // KernelSystem::Shutdown.
    MovieLoader loader;
    // Has to be in place before CreateMovie, which reads the font tags during the load.
    loader.SetState(kStateId_FontTagReader, Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get());
    Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(loader.CreateMovie(o.Movie, kLoad_Inline, 0, true));
    if (!def) {
      std::fprintf(stderr, "glyphdump: cannot load %s\n", o.Movie);
    } else {
      FontCollector fonts(o.Font);
      def->VisitResources(&fonts, kVisit_Fonts);
      if (fonts.Fonts.GetSize() == 0) {
        std::fprintf(stderr, "glyphdump: %s has no font with outlines%s%s\n", o.Movie, o.Font ? " named " : "",
                     o.Font ? o.Font : "");
      } else {
        bool ok = DumpFontTextures(o, fonts.Fonts);
        // The call stands before ok, so the text is still dumped after a font texture failed.
        // Fonts[0] exists because the empty case was handled above.
        if (o.Text) ok = DumpGlyphTexture(o, static_cast<FontFace*>(fonts.Fonts[0]->GetFontFace())) && ok;
        status = ok ? 0 : 1;
      }
    }
  }
  KernelSystem::Shutdown();
  return status;
}
