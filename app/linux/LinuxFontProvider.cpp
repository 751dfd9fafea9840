/*
 * Finds installed fonts through fontconfig and reads their glyphs through FreeType. CreateFontFace
 * has Match pick a font file, accepts it only if its family fits the request, and opens it as a
 * LinuxFontFace, which serves metrics and outlines scaled from font units. Outlines pass from
 * FreeType's callbacks through PathWalk into a GlyphPathWriter. The faces share one
 * FreeTypeLibrary by reference, so it lives on while a face does, and its lock guards their
 * FreeType calls. Init must succeed before faces can be created; fontconfig is loaded at the first
 * lookup.
 */
#include "app/linux/LinuxFontProvider.h"

#include "app/linux/DeviceFonts.h"
#include "kernel/HashSet.h"
#include "kernel/Mutex.h"
#include "text/GlyphPath.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Vyx {

// LinuxFontProvider - FreeType

// The FreeType library and the lock every call on it or its faces holds.
class FreeTypeLibrary : public RefCounted {
 public:
  FreeTypeLibrary() : mLock(false) {}
  // Faces hold a reference to this object, so it ends only after they have closed theirs. The
  // library is null when Init failed.
  ~FreeTypeLibrary() override {
    if (mLibrary) FT_Done_FreeType(mLibrary);
  }
  bool Init() { return FT_Init_FreeType(&mLibrary) == 0; }
  FT_Library Get() const { return mLibrary; }
  Mutex* GetLock() { return &mLock; }

 private:
  FT_Library mLibrary = nullptr;
  Mutex mLock;
};

namespace {

// Without scaling FreeType reports font units, so no pixel size has to be set on a face before
// loading; mScale does the conversion.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Families that stand in for others with the same metrics.
const char* const kMetricAliases[][2] = {
    {"arial", "liberation sans"},          {"helvetica", "liberation sans"},
    {"times new roman", "liberation serif"}, {"times", "liberation serif"},
    {"courier new", "liberation mono"},    {"courier", "liberation mono"},
    {"arial narrow", "liberation sans narrow"},
};

// The fontconfig family of the player's generic names; null for others.
const char* GenericFamily(const char* name) {
  if (String::CompareNoCase(name, "_sans") == 0) return "sans-serif";
  if (String::CompareNoCase(name, "_serif") == 0) return "serif";
  if (String::CompareNoCase(name, "_typewriter") == 0) return "monospace";
  return nullptr;
}

// fontconfig answers with its closest font even when the requested one is not installed, so the
// name has to be compared. Aliases work in one direction: a request for Arial accepts Liberation
// Sans, but not the reverse.
bool IsAcceptedFamily(const char* requested, const char* matched) {
  if (String::CompareNoCase(requested, matched) == 0) return true;
  for (const auto& alias : kMetricAliases) {
    if (String::CompareNoCase(requested, alias[0]) == 0 && String::CompareNoCase(matched, alias[1]) == 0)
      return true;
  }
  return false;
}

// One FreeType face; glyph metrics and outlines are read unhinted in font
// units and scaled to 1024 per em, y downwards. Each glyph's advance and
// bounds are loaded once and kept (layout asks for them per character).
class LinuxFontFace : public FontFace {
 public:
  LinuxFontFace(FreeTypeLibrary* library, FT_Face face, const char* family) : mpLibrary(library), mFace(face) {
    // With 2048 font units per em the scale is 1024 / 2048 = 0.5, so an ascender of 1900 becomes
    // 950. The test avoids dividing by zero.
    mScale = face->units_per_EM ? float(kGlyphUnitsPerEm) / float(face->units_per_EM) : 1.0f;
    const size_t n = std::strlen(family);
    // The name is copied because family points into a fontconfig pattern that CreateFontFace
    // destroys soon after. If the allocation fails, the name stays null.
    mName = static_cast<char*>(Memory::AllocInHeapOf(this, n + 1));
    if (mName) std::memcpy(mName, family, n + 1);
    Ascent = float(face->ascender) * mScale;
    // FreeType's descender is negative below the baseline; the minus makes Descent a positive
    // distance.
    Descent = -float(face->descender) * mScale;
    // What the line height leaves beyond ascender and descender. Height 2400, ascender 1900 and
    // descender -400 give 2400 - 2300 = 100, or 50 at scale 0.5. A negative rest is set to 0
    // below.
    Leading = float(face->height - (face->ascender - face->descender)) * mScale;
    if (Leading < 0) Leading = 0;
    Flags = FF_DeviceFont | FF_HasLayout | FF_WideCodes;
    if (face->style_flags & FT_STYLE_FLAG_BOLD) Flags |= FF_Bold;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) Flags |= FF_Italic;
  }
  ~LinuxFontFace() override {
    // Closing a face changes the library's own data, hence the lock. mpLibrary is released only
    // after this body and the locker have ended, so library and lock are still there.
    Mutex::Locker lock(mpLibrary->GetLock());
    FT_Done_Face(mFace);
    Memory::Free(mName);
  }

  const char* GetName() const override { return mName; }
  SInt32 GetGlyphIndex(UInt16 code) const override {
    Mutex::Locker lock(mpLibrary->GetLock());
    const FT_UInt glyph = FT_Get_Char_Index(mFace, code);
    // FreeType gives 0 for a character the font lacks. Indices from kNoGlyph up are refused too,
    // so a real glyph is not taken for the marker.
    return glyph && glyph < kNoGlyph ? SInt32(glyph) : -1;
  }
  float GetAdvance(UInt32 glyph) const override {
    if (IsNoGlyph(glyph)) return GetNominalGlyphWidth();
    Mutex::Locker lock(mpLibrary->GetLock());
    return MetricsLocked(glyph).Advance;
  }
  float GetKerningAdjustment(UInt16 first, UInt16 second) const override {
    Mutex::Locker lock(mpLibrary->GetLock());
    // Takes characters, not glyph indices like GetAdvance, and looks the glyphs up itself. The
    // unscaled mode gives font units, which mScale converts.
    if (!FT_HAS_KERNING(mFace)) return 0.0f;
    FT_Vector delta;
    if (FT_Get_Kerning(mFace, FT_Get_Char_Index(mFace, first), FT_Get_Char_Index(mFace, second),
                       FT_KERNING_UNSCALED, &delta) != 0)
      return 0.0f;
    return float(delta.x) * mScale;
  }
  // The width of the glyph's bounds, not its advance. No lock is taken here because GetGlyphBounds
  // takes it.
  float GetGlyphWidth(UInt32 glyph) const override {
    Render::RectF r;
    GetGlyphBounds(glyph, &r);
    return r.x2 - r.x1;
  }
  float GetGlyphHeight(UInt32 glyph) const override {
    Render::RectF r;
    GetGlyphBounds(glyph, &r);
    return r.y2 - r.y1;
  }
  Render::RectF* GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const override {
    if (IsNoGlyph(glyph)) {
      *boundsOut = Render::RectF(0, 0, GetNominalGlyphWidth(), GetNominalGlyphHeight());
      return boundsOut;
    }
    Mutex::Locker lock(mpLibrary->GetLock());
    *boundsOut = MetricsLocked(glyph).Bounds;
    return boundsOut;
  }
  SwfShapeData* GetGlyphShape(UInt32) const override { return nullptr; }
  bool GetGlyphPath(UInt32 glyph, UInt32 fittedSize, GlyphPathWriter* out) const override;
  UInt32 GetGlyphCount() const override { return UInt32(mFace->num_glyphs); }
  void GetCharRanges(String* textOut) const override {
    Array<UInt16> codes;
    {
      // The lock covers only the walk over the character map; the formatting below works on copied
      // codes.
      Mutex::Locker lock(mpLibrary->GetLock());
      FT_UInt glyph = 0;
      // FreeType returns codes in rising order and sets glyph to 0 at the end, so the first code
      // above 0xFFFF, which UInt16 cannot hold, ends the walk. When memory runs out the list is
      // merely shorter.
      for (FT_ULong c = FT_Get_First_Char(mFace, &glyph); glyph != 0 && c <= 0xFFFF;
           c = FT_Get_Next_Char(mFace, c, &glyph)) {
        if (!codes.PushBack(UInt16(c))) break;
      }
    }
    FormatCharRanges(codes.GetDataPtr(), codes.GetSize(), textOut);
  }

 private:
  struct GlyphMetrics {
    float Advance = 0;
    Render::RectF Bounds = Render::RectF(0, 0, 0, 0);
  };

  // The caller holds the library's lock and keeps it while it reads the result: FreeType loads
  // into the face's one glyph slot, which the next load overwrites.
  bool LoadLocked(UInt32 glyph) const {
    return glyph < UInt32(mFace->num_glyphs) && FT_Load_Glyph(mFace, glyph, kLoadFlags) == 0;
  }
  // The glyph's metrics, all zero for a glyph the face cannot load.
  GlyphMetrics MetricsLocked(UInt32 glyph) const {
    if (const GlyphMetrics* kept = mMetrics.Get(glyph)) return *kept;
    GlyphMetrics metrics;
    // A failed load is not kept, so the glyph is tried again at the next request.
    if (!LoadLocked(glyph)) return metrics;
    const FT_Glyph_Metrics& m = mFace->glyph->metrics;
    // The bearing runs up from the baseline to the top edge, so it is negated for y downwards. At
    // scale 0.5, bearing 1400 and height 1420 give a top of -700 and a bottom of 10, just below
    // the baseline.
    const float x1 = float(m.horiBearingX) * mScale, y1 = -float(m.horiBearingY) * mScale;
    metrics.Advance = float(m.horiAdvance) * mScale;
    metrics.Bounds = Render::RectF(x1, y1, x1 + float(m.width) * mScale, y1 + float(m.height) * mScale);
    mMetrics.Set(glyph, metrics);  // out of memory: loaded again next time
    return metrics;
  }

  Ptr<FreeTypeLibrary> mpLibrary;
  FT_Face mFace;
  char* mName = nullptr;
  float mScale = 1.0f;
  // Metrics of the glyphs loaded so far, at most one entry per glyph of the
  // face; read and written under the library's lock.
  mutable Hash<UInt32, GlyphMetrics, IdentityHash<UInt32>, DefaultEqual<UInt32>, ArrayHeapLocal> mMetrics;
};

// FreeType's outline walk into glyph path records. Points are scaled and
// rounded once; every edge is measured from the last written point, so
// rounding never drifts.
struct PathWalk {
  GlyphPathWriter* Out;
  float Scale;  // font units to the writer's units
  SInt32 X = 0, Y = 0;
  SInt32 StartX = 0, StartY = 0;
  bool Open = false;
  // FreeType does not pass a curve's start point, so Cubic takes it from here; X and Y would bring
  // their rounding into the curve.
  double LastX = 0, LastY = 0;  // unrounded, font units

  // Rounds the position, not the step. At scale 0.4 the points 1, 2 and 3 become 0, 1 and 1,
  // whereas rounding each step of 0.4 would never leave 0.
  SInt32 Px(double x) const { return SInt32(std::lround(x * Scale)); }
  SInt32 Py(double y) const { return SInt32(std::lround(-y * Scale)); }
  // FreeType announces the start of a contour but not its end, so the next Move ends it, and
  // GetGlyphPath ends the last one. The closing edge is written only when the pen is not back at
  // the start already.
  void Close() {
    if (!Open) return;
    if (X != StartX || Y != StartY) Out->WriteAnyLine(StartX - X, StartY - Y);
    Out->EndPath();
    Open = false;
  }
  void Move(double x, double y) {
    Close();
    X = StartX = Px(x);
    Y = StartY = Py(y);
    Out->StartPath(X, Y);
    Open = true;
    LastX = x;
    LastY = y;
  }
  void Line(double x, double y) {
    const SInt32 nx = Px(x), ny = Py(y);
    // A line that rounds to no length is not written, but the exact point still moves on for a
    // cubic that may follow.
    if (nx != X || ny != Y) Out->WriteAnyLine(nx - X, ny - Y);
    X = nx;
    Y = ny;
    LastX = x;
    LastY = y;
  }
  void Conic(double cx, double cy, double x, double y) {
    const SInt32 ncx = Px(cx), ncy = Py(cy), nx = Px(x), ny = Py(y);
    // Control point and end point are both offsets from the current point; the end is not measured
    // from the control point.
    Out->WriteCurve(ncx - X, ncy - Y, nx - X, ny - Y);
    X = nx;
    Y = ny;
    LastX = x;
    LastY = y;
  }
  // Halves the cubic at t = 0.5 and fits each half with one quadratic
  // whose control point is (3 (c1 + c2) - p0 - p3) / 4.
  void Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    // Copied first, because the first Conic below overwrites LastX and LastY.
    const double p0x = LastX, p0y = LastY;
    const double ax = (p0x + c1x) / 2, ay = (p0y + c1y) / 2, bx = (c1x + c2x) / 2, by = (c1y + c2y) / 2;
    const double cx = (c2x + x) / 2, cy = (c2y + y) / 2;
    const double abx = (ax + bx) / 2, aby = (ay + by) / 2, bcx = (bx + cx) / 2, bcy = (by + cy) / 2;
    const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
    // The first half has the controls a and ab and ends at m; the second has bc and c. For x
    // values 0, 0, 8, 8 this gives a = 0, ab = 2, m = 4, bc = 6, c = 8, so the control points are
    // (6 - 4) / 4 = 0.5 and (42 - 12) / 4 = 7.5.
    Conic((3 * (ax + abx) - p0x - mx) / 4, (3 * (ay + aby) - p0y - my) / 4, mx, my);
    Conic((3 * (bcx + cx) - mx - x) / 4, (3 * (bcy + cy) - my - y) / 4, x, y);
  }
};

// The four callbacks get the PathWalk back through user. They return 0 because any other value
// would stop FreeType's walk.
int MoveTo(const FT_Vector* to, void* user) {
  static_cast<PathWalk*>(user)->Move(double(to->x), double(to->y));
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<PathWalk*>(user)->Line(double(to->x), double(to->y));
  return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<PathWalk*>(user)->Conic(double(c->x), double(c->y), double(to->x), double(to->y));
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<PathWalk*>(user)->Cubic(double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x),
                                      double(to->y));
  return 0;
}

// The size is ignored, since unhinted outlines are the same at each size. The lock is held to the
// end because the outline being walked lies in the face's glyph slot. Glyphs without an outline
// give false.
bool LinuxFontFace::GetGlyphPath(UInt32 glyph, UInt32, GlyphPathWriter* out) const {
  if (IsNoGlyph(glyph)) return false;
  Mutex::Locker lock(mpLibrary->GetLock());
  if (!LoadLocked(glyph) || mFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  static const FT_Outline_Funcs kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  PathWalk walk{out, mScale * out->GetMultiplier()};
  if (FT_Outline_Decompose(&mFace->glyph->outline, &kFuncs, &walk) != 0) {
    out->Clear();
    return false;
  }
  // Ends the last contour, which no further Move would do, before the shape is ended.
  walk.Close();
  out->EndShape();
  // The walk does not check single writes, so a writer that failed on the way is noticed here.
  return !out->HasFailed();
}

// The family value i of a pattern, or null.
const char* FamilyOf(FcPattern* pattern, int i) {
  // The string belongs to the pattern and is valid only until that is destroyed.
  FcChar8* family = nullptr;
  return FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch ? reinterpret_cast<const char*>(family)
                                                                             : nullptr;
}

// fontconfig's best match for name and style (the caller destroys it), or
// null.
FcPattern* Match(FcConfig* config, const char* name, UInt32 styleFlags) {
  const char* generic = GenericFamily(name);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic ? generic : name));
  FcPatternAddInteger(pattern, FC_WEIGHT, (styleFlags & FF_Bold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (styleFlags & FF_Italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig needs both substitutions before a match, the configuration's rules first and then
  // defaults for what is still unset.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  return match;
}

}  // namespace

// LinuxFontProvider

LinuxFontProvider::LinuxFontProvider() {}

LinuxFontProvider::~LinuxFontProvider() {
  if (mpConfig) FcConfigDestroy(static_cast<FcConfig*>(mpConfig));
}

bool LinuxFontProvider::Init() {
  mpLibrary = Ptr<FreeTypeLibrary>::Adopt(new FreeTypeLibrary);
  if (!mpLibrary || !mpLibrary->Init()) {
    // Dropping the library makes mpLibrary null, which CreateFontFace tests before using it.
    mpLibrary.Clear();
    return false;
  }
  return true;
}

// Loads fontconfig at the first call; threads that arrive meanwhile wait for that one load. A
// failed load is not repeated, so later calls keep returning null. Users of mpConfig call this
// first.
void* LinuxFontProvider::Config() {
  std::call_once(mConfigOnce, [this] { mpConfig = FcInitLoadConfigAndFonts(); });
  return mpConfig;
}

String LinuxFontProvider::MatchFamily(const char* name, UInt32 styleFlags) {
  if (!name || !Config()) return String();
  FcPattern* match = Match(static_cast<FcConfig*>(mpConfig), name, styleFlags);
  if (!match) return String();
  const char* family = FamilyOf(match, 0);
  // Copied before the pattern that owns family goes. The result is whatever matched, without the
  // name test of CreateFontFace, so it may differ from the request.
  String out(family ? family : "");
  FcPatternDestroy(match);
  return out;
}

FontFace* LinuxFontProvider::CreateFontFace(const char* name, UInt32 styleFlags) {
  if (!mpLibrary || !name || !*name || !Config()) return nullptr;
  FcPattern* match = Match(static_cast<FcConfig*>(mpConfig), name, styleFlags);
  if (!match) return nullptr;
  const bool generic = GenericFamily(name) != nullptr;
  const char* family = nullptr;
  // A font can list several family names, so each is tried until one fits. A generic request takes
  // the first, as any family may answer it.
  for (int i = 0; const char* f = FamilyOf(match, i); ++i) {
    if (generic || IsAcceptedFamily(name, f)) {
      family = f;
      break;
    }
  }
  FcChar8* file = nullptr;
  int index = 0;
  FontFace* face = nullptr;
  if (family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // A collection file holds several faces; the index picks one and stays 0 when the pattern has
    // none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    Mutex::Locker lock(mpLibrary->GetLock());
    FT_Face ftFace = nullptr;
    if (FT_New_Face(mpLibrary->Get(), reinterpret_cast<const char*>(file), index, &ftFace) == 0) {
      // Asking for a scalable font only influences the match, so the opened face is tested again.
      if (FT_IS_SCALABLE(ftFace)) {
        face = new LinuxFontFace(mpLibrary.Get(), ftFace, family);
        // The new object closes ftFace in its destructor; without an object it must be closed
        // here.
        if (!face) FT_Done_Face(ftFace);
      } else {
        FT_Done_Face(ftFace);
      }
    }
  }
  // family and file point into match, so it is destroyed only after the face has been opened and
  // has copied its name.
  FcPatternDestroy(match);
  return face;
}

void LinuxFontProvider::GetFontNames(Array<String>* namesOut) {
  if (!Config()) return;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // An empty pattern matches all fonts, and the object set limits the answer to their family
  // names.
  FcFontSet* set = pattern && objects ? FcFontList(static_cast<FcConfig*>(mpConfig), pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      const char* family = FamilyOf(set->fonts[i], 0);
      if (!family) continue;
      bool seen = false;
      // Compares with the whole list, including names the caller had in it before, because this
      // method appends and does not clear.
      for (const String& s : *namesOut) seen = seen || String::CompareNoCase(s.ToCStr(), family) == 0;
      if (!seen) namesOut->PushBack(String(family));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
}

// Starts FreeType only. If fontconfig fails to load later, lookups give null, an empty name or no
// names. On failure here, Release drops the provider's only reference.
State* CreateDeviceFontProvider() {
  LinuxFontProvider* provider = new LinuxFontProvider;
  if (!provider || !provider->Init()) {
    if (provider) provider->Release();
    return nullptr;
  }
  return provider;
}

}  // namespace Vyx
}  // namespace Ambrel
