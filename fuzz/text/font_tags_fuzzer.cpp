// The font and text tag loaders under untrusted bytes, with the player's
// font tag reader installed. The input's first byte picks the case: a
// DefineFont, DefineFont2 or DefineFont3 tag, compacted as it loads when
// the byte says so (then, when the byte says so, the rest after a zero
// byte as a DefineFontInfo or DefineFontInfo2 tag naming the same font), a
// DefineCompactedFont tag (every glyph's path written and read back), a
// FontTextureInfo tag after a DefineFont2 of three glyphs, or a
// DefineEditText, DefineText or DefineText2 tag.
// Every glyph of a face is walked, bounded and measured; every static text
// run is checked against the tag's size; a font texture tag that is read
// holds its invariants, and texture glyphs stay within the font and their
// texture, bound or not.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontTextureInfo.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/StaticTextDef.h"
#include "text/CompactFont.h"
#include "text/GlyphPath.h"
#include "text/SwfFontTags.h"

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
const SInt32 kFontCodes[3] = {kTag_DefineFont, kTag_DefineFont2, kTag_DefineFont3};
const SInt32 kTextCodes[3] = {37, 11, 33};

// The movie header and tag helpers of the movie targets are not used:
// they bring the whole player along.
void PutU16(std::vector<UInt8>* out, UInt32 v) {
  out->push_back(UInt8(v));
  out->push_back(UInt8(v >> 8));
}

// A version-10 FWS file of tags (zero frame RECT, rate 24, one frame).
std::vector<UInt8> MakeMovie(const std::vector<UInt8>& tags) {
  std::vector<UInt8> file = {'F', 'W', 'S', 10, 0, 0, 0, 0, 0x00, 0x00, 0x18, 0x01, 0x00};
  file.insert(file.end(), tags.begin(), tags.end());
  const UInt32 length = UInt32(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = UInt8(length >> (8 * i));
  return file;
}

// Loads file inline with a silent log (and the compactor parameters when
// given); the movie data, or null when the header is refused.
Ptr<MovieData> LoadMovie(const std::vector<UInt8>& file, FontCompactorParams* params = nullptr) {
  static MessageLog sSilentLog;
  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<LogState> log = Ptr<LogState>::Adopt(new LogState(&sSilentLog));
  registry->SetState(kStateId_Log, log.Get());
  registry->SetState(kStateId_FontTagReader, Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get());
  if (params) registry->SetState(kStateId_LoaderExtra, params);
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  FUZZ_CHECK(states->Init(nullptr, nullptr, registry.Get(), nullptr, nullptr));
  Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(
      MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("fuzz.swf"), nullptr, false, 0));
  FUZZ_CHECK(movieData);
  Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movieData.Get(), states.Get(), 0));
  Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), file.data(), file.size()));
  if (!job->BeginLoad(f.Get())) return Ptr<MovieData>();
  job->Execute();
  FUZZ_CHECK(job->GetStream()->GetTagDepth() == 0);
  return movieData;
}

void PutTag(std::vector<UInt8>* tags, SInt32 code, const uint8_t* body, size_t size) {
  PutU16(tags, UInt32(code) << 6 | 0x3F);
  PutU16(tags, UInt32(size) & 0xFFFF);
  PutU16(tags, UInt32(size) >> 16);
  tags->insert(tags->end(), body, body + size);
}

void WalkFace(const SwfFontFace* face, size_t tagSize) {
  // Glyph count and codes are bounded by what the tag can hold.
  FUZZ_CHECK(face->GetGlyphCount() <= 65535);
  FUZZ_CHECK(face->CodeTable.GetSize() <= face->GetGlyphCount());
  FUZZ_CHECK(face->KerningTable.GetSize() <= tagSize / 4 + 1);
  for (UInt32 g = 0; g < face->GetGlyphCount() && g < 512; ++g) {
    Render::RectF box;
    face->GetGlyphBounds(g, &box);
    face->GetAdvance(g);
    face->GetGlyphCode(g);
    const SwfShapeData* shape = face->GetGlyphShape(g);
    if (!shape) continue;
    const UInt64 maxSteps = UInt64(shape->GetRecordSize()) * 8 / 6 + 2;
    UInt64 steps = 0;
    Render::ShapePosInfo pos;
    float start[2], c[6];
    UInt32 styles[3];
    while (shape->ReadPathInfo(&pos, start, styles) != Render::kPath_End) {
      FUZZ_CHECK(++steps <= maxSteps);
      while (shape->ReadEdge(&pos, c) != Render::kEdge_End) FUZZ_CHECK(++steps <= maxSteps);
    }
  }
  String ranges;
  face->GetCharRanges(&ranges);
}

void CheckText(ResourceBase* resource, size_t tagSize) {
  if (!resource || resource->GetResourceTypeCode() != kResourceType_StaticTextDef) return;
  UInt64 glyphs = 0;
  for (const StaticTextRecord& r : static_cast<StaticTextDef*>(resource)->GetRecords()) {
    FUZZ_CHECK(!r.Glyphs.IsEmpty() && r.Glyphs.GetSize() <= 255);
    glyphs += r.Glyphs.GetSize();
  }
  // Glyphs take at least one byte per run beyond their bits, or none with
  // zero-width fields: at most 255 per run, one run per two bytes.
  FUZZ_CHECK(glyphs <= UInt64(tagSize) * 255);
}

// The face the loaders registered under the id at the start of body, or
// null.
LoaderFontFace* FontOf(MovieData* movie, const uint8_t* body) {
  const UInt32 id = UInt32(body[0]) | UInt32(body[1]) << 8;
  return movie ? movie->GetContent()->FindFontById(id) : nullptr;
}

// Every glyph's path of a compacted face stays within what its edge cap
// allows and reads back whole.
void WalkPaths(const CompactFontFaceBase* face) {
  ArrayLH<UInt8> records;
  for (UInt32 g = 0; g < face->GetGlyphCount() && g < 256; ++g) {
    GlyphPathWriter w(&records);
    Render::RectF box;
    face->GetGlyphBounds(g, &box);
    face->GetGlyphIndex(UInt16(face->GetGlyphCode(g)));
    if (!face->GetGlyphPath(g, 0, &w)) {
      FUZZ_CHECK(records.IsEmpty());
      continue;
    }
    // Each edge takes at most 16 bytes, each path header and end 14.
    FUZZ_CHECK(records.GetSize() <= UPInt(CompactFontData::kMaxGlyphEdges + 2) * 16 + 32767 * 14 + 1);
    GlyphPathReader r(records.GetDataPtr(), UInt32(records.GetSize()));
    UInt32 styles[3];
    SInt32 p[4];
    while (r.ReadPath(styles, p) != 0) {
      while (r.ReadEdge(p) != 0) {
      }
    }
    FUZZ_CHECK(!r.HasError() && r.GetPosition() == records.GetSize());
  }
  String ranges;
  face->GetCharRanges(&ranges);
}

// A DefineCompactedFont tag of font 1 and body.
void CompactFont(const uint8_t* body, size_t size) {
  std::vector<UInt8> tag = {1, 0};
  tag.insert(tag.end(), body, body + size);
  std::vector<UInt8> tags;
  PutTag(&tags, kTag_DefineCompactedFont, tag.data(), tag.size());
  PutU16(&tags, 0);
  Ptr<MovieData> movie = LoadMovie(MakeMovie(tags));
  LoaderFontFace* found = FontOf(movie.Get(), tag.data());
  if (!found) return;
  FUZZ_CHECK(!found->IsSwfFontFace());
  const CompactFontFace* face = static_cast<CompactFontFace*>(found);
  FUZZ_CHECK(face->GetGlyphCount() <= size / 8);
  WalkPaths(face);
}

// A FontTextureInfo tag of body after a DefineFont2 (font 1) of three
// empty glyphs.
void FontTextures(const uint8_t* body, size_t size) {
  static MessageLog sSilentLog;
  Stream stream(body, SInt32(size), nullptr, &sSilentLog, 0);
  FontTextureInfo info;
  if (ReadFontTextureInfo(&stream, &info, &sSilentLog)) {
    FUZZ_CHECK(info.CheckInvariants());
    FUZZ_CHECK(info.Glyphs.GetSize() <= size / kFontTextureGlyphBytes);
    FUZZ_CHECK(info.Refs.GetSize() <= size / kFontTextureRefBytes);
  }
  FUZZ_CHECK(stream.Tell() <= SInt32(size));

  // Three glyphs coded 'a' to 'c', each a shape of one fill bit and its
  // end record only.
  static const uint8_t kEmptyShape[] = {0x10, 0x00};
  std::vector<UInt8> font = {1, 0, 0x00, 0, 1, 'F', 3, 0};
  const UInt32 glyphs = 3, tableBytes = (glyphs + 1) * 2;
  for (UInt32 i = 0; i <= glyphs; ++i) PutU16(&font, tableBytes + i * UInt32(sizeof(kEmptyShape)));
  for (UInt32 i = 0; i < glyphs; ++i) font.insert(font.end(), kEmptyShape, kEmptyShape + sizeof(kEmptyShape));
  for (UInt8 code : {'a', 'b', 'c'}) font.push_back(code);
  std::vector<UInt8> tags;
  PutTag(&tags, kTag_DefineFont2, font.data(), font.size());
  PutTag(&tags, 1002, body, size);
  PutU16(&tags, 0);
  Ptr<MovieData> movie = LoadMovie(MakeMovie(tags));
  const UInt8 id[2] = {1, 0};
  LoaderFontFace* found = FontOf(movie.Get(), id);
  if (!found) return;
  FUZZ_CHECK(found->IsSwfFontFace());
  SwfFontFace* face = static_cast<SwfFontFace*>(found);
  const TextureGlyphData* data = face->GetTextureGlyphData();
  if (!data) return;
  FUZZ_CHECK(data->Exported == 1 && data->NominalGlyphSize && data->TextureWidth && data->TextureHeight);
  FUZZ_CHECK(data->GetGlyphCount() == face->GetGlyphCount());
  FUZZ_CHECK(!data->Textures.IsEmpty());
  for (UInt32 g = 0; g < data->GetGlyphCount(); ++g) {
    const TextureGlyph& tg = data->GetTextureGlyph(g);
    for (float v : tg.UvBounds) FUZZ_CHECK(v >= 0.0f && v <= 1.0f);
    FUZZ_CHECK(tg.UvBounds[0] <= tg.UvBounds[2] && tg.UvBounds[1] <= tg.UvBounds[3]);
  }
  // A binding without the texture's image leaves every glyph to its outline.
  Ptr<ForwardingFontFace> forward = Ptr<ForwardingFontFace>::Adopt(new ForwardingFontFace(face));
  FUZZ_CHECK(forward->BindTextureGlyphs(nullptr));
  for (UInt32 g = 0; g <= face->GetGlyphCount(); ++g) FUZZ_CHECK(!forward->GetTextureGlyph(g));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 3 || size > kMaxInput) return 0;
  static MessageLog sSilentLog;
  static const bool sSetUp = (MessageLog::SetGlobalLog(&sSilentLog), true);
  (void)sSetUp;
  const UInt8 pick = data[0];
  const uint8_t* body = data + 1;
  const size_t bodySize = size - 1;
  std::vector<UInt8> tags;
  if (pick & 0x80) {
    const UInt32 id = UInt32(body[0]) | UInt32(body[1]) << 8;
    PutTag(&tags, kTextCodes[pick % 3], body, bodySize);
    PutU16(&tags, 0);
    Ptr<MovieData> movie = LoadMovie(MakeMovie(tags));
    ResourceHandle handle;
    if (movie && movie->GetContent()->GetResourceHandle(id, &handle)) CheckText(handle.GetResource(), bodySize);
    return 0;
  }
  if ((pick & 0x98) == 0x18) {
    CompactFont(body, bodySize);
    return 0;
  }
  if ((pick & 0x98) == 0x08) {
    FontTextures(body, bodySize);
    return 0;
  }
  const SInt32 fontCode = kFontCodes[pick % 3];
  const SInt32 infoCode = (pick & 0x40) ? kTag_DefineFontInfo2 : kTag_DefineFontInfo;
  // With bit 0x20 the body splits at its first zero byte after the id:
  // the font first, then the info, which names the font's id.
  size_t fontSize = bodySize;
  if (pick & 0x20) {
    const void* zero = bodySize > 2 ? std::memchr(body + 2, 0, bodySize - 2) : nullptr;
    if (zero) fontSize = size_t(static_cast<const uint8_t*>(zero) - body);
  }
  PutTag(&tags, fontCode, body, fontSize);
  if (fontSize < bodySize) {
    std::vector<UInt8> info(body, body + 2);
    info.insert(info.end(), body + fontSize + 1, body + bodySize);
    PutTag(&tags, infoCode, info.data(), info.size());
  }
  PutU16(&tags, 0);
  // With bit 0x10 DefineFont2 and DefineFont3 are compacted as they load.
  Ptr<FontCompactorParams> params;
  if (pick & 0x10)
    params = Ptr<FontCompactorParams>::Adopt(new FontCompactorParams((pick & 0x01) ? 64 : 1024, pick & 0x04));
  Ptr<MovieData> movie = LoadMovie(MakeMovie(tags), params.Get());
  LoaderFontFace* face = FontOf(movie.Get(), body);
  if (!face) return 0;
  if (face->IsSwfFontFace()) {
    WalkFace(static_cast<SwfFontFace*>(face), bodySize);
    return 0;
  }
  FUZZ_CHECK(params && fontCode != kTag_DefineFont);
  // The glyph count is the tag's, outlines or not.
  FUZZ_CHECK(face->GetGlyphCount() <= 65535);
  WalkPaths(static_cast<ConvertedFontFace*>(face));
  return 0;
}
