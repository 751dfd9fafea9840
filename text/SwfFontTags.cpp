/*
 * Builds font faces for the movie loader out of SWF font tags. ReadFont picks the face type from
 * the tag code and the compaction settings, and for plain and converted faces fills a SwfFontFace
 * through ReadSwfFont. The glyph shape array must be sized before codes are read, because
 * ReadCodes takes its count from it and pairs code i with glyph i. A DefineFont face gets its name
 * and codes from a later ReadFontInfo call. In the free readers false reports a failed allocation,
 * while malformed data returns true with whatever the face still holds.
 */
#include "text/SwfFontTags.h"

#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieHeader.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/SwfShapeData.h"
#include "text/CompactFont.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kShapeTag_DefineShape = 2;
constexpr SInt32 kShapeTag_DefineShape2 = 22;

const char* NameForLog(const SwfFontFace* face) { return face->Name ? face->Name : "<noname>"; }

void WarnCorrupt(Stream* stream, const SwfFontFace* face, const char* part) {
  stream->LogWarningf("Corrupted file %s, %s of the font '%s' is longer than tagLength.",
                      stream->GetFileName().ToCStr(), part, NameForLog(face));
}

// A length byte and that many bytes, as the face's name (none for 0).
bool ReadName(SwfFontFace* face, Stream* stream) {
  // A tag that ends before the length byte clears the name instead of failing.
  if (stream->GetBytesLeft() < 1) return face->SetName(nullptr);
  UInt32 length = stream->ReadU8();
  // The length byte allows at most 255 characters, so the terminating 0 always has room.
  char name[256];
  length = UInt32(stream->ReadToBuffer(name, SInt32(length)));
  name[length] = 0;
  return face->SetName(length ? name : nullptr);
}

// Saturates before the cast, since converting an out-of-range float to an integer is undefined;
// fractions are cut toward zero.
SInt16 ClampS16(float v) { return SInt16(v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v); }
UInt16 ClampU16(float v) { return UInt16(v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v); }

// The layout box of a glyph outline in glyph units times 20; zero for an
// inverted (empty) box.
void SetBox(GlyphLayout* layout, const SwfShapeData* shape) {
  Render::RectF r;
  ComputeShapeBounds(shape, &r);
  // The early return leaves the entry as it was, so callers pass one that is still at its initial
  // values.
  if (r.x2 < r.x1 || r.y2 < r.y1) return;
  layout->X1 = ClampS16(r.x1 * 20.0f);
  layout->Y1 = ClampS16(r.y1 * 20.0f);
  // An outline from x = -10 to 50 gives X1 = -200 and Width = 1200. Widths above 3276.75 units
  // saturate at 65535.
  layout->Width = ClampU16((r.x2 - r.x1) * 20.0f);
  layout->Height = ClampU16((r.y2 - r.y1) * 20.0f);
}

// Reads one glyph outline of length bytes at position; null when the
// shape failed to read (or out of memory).
Ptr<SwfShapeData> ReadGlyphShape(MovieLoadJob* job, SInt32 position, UInt32 length, SInt32 shapeTag) {
  job->GetStream()->SetPosition(position);
  Ptr<SwfShapeData> shape = Ptr<SwfShapeData>::Adopt(new (job->GetHeap()) SwfShapeDataNoStyles());
  if (!shape || !shape->Read(job, shapeTag, length, false)) return Ptr<SwfShapeData>();
  return shape;
}

// *completeOut is false when the tag ended inside the table (warned).
bool ReadCodes(SwfFontFace* face, Stream* stream, bool* completeOut) {
  const UPInt count = face->GlyphShapes.GetSize();
  const bool wide = (face->Flags & FF_WideCodes) != 0;
  // Reserves a quarter more slots than there are codes, 125 for 100 glyphs, before the loop starts
  // adding.
  if (face->CodeTable.GetSize() < count && !face->CodeTable.GetSet().SetCapacity(count * 5 / 4)) return false;
  for (UPInt i = 0; i < count; ++i) {
    if (stream->GetBytesLeft() < (wide ? 2 : 1)) {
      // Codes added so far stay, and the result is still true; only the flag tells the caller that
      // whatever follows the table cannot be read.
      WarnCorrupt(stream, face, "code table");
      *completeOut = false;
      break;
    }
    const UInt16 code = wide ? stream->ReadU16() : stream->ReadU8();
    if (!face->CodeTable.Add(code, UInt16(i))) return false;
  }
  return true;
}

// DefineFont: offsets of u16, the first giving the glyph count; outlines
// only, names and codes come from DefineFontInfo.
bool ReadDefineFont(SwfFontFace* face, MovieLoadJob* job) {
  Stream* stream = job->GetStream();
  const SInt32 table = stream->Tell();
  const SInt32 tagEnd = stream->GetTagEndPosition();
  if (stream->GetBytesLeft() < 2) return true;
  const UInt32 first = stream->ReadU16();
  // Offsets count from the start of the table, and the first outline follows the table directly,
  // so the first offset is also the table's size in bytes: 6 means three 2-byte entries.
  const UInt32 count = first / 2;
  if (count == 0) return true;
  // The offset table must fit in the tag, every offset inside it and in
  // order; a font breaking that keeps no outlines.
  if (SInt64(table) + SInt64(count) * 2 > tagEnd) {
    WarnCorrupt(stream, face, "offset table");
    return true;
  }
  ArrayLH<UInt32> offsets;
  if (!offsets.Resize(count)) return false;
  offsets[0] = first;
  bool stripped = false;
  for (UInt32 i = 1; i < count; ++i) {
    offsets[i] = stream->ReadU16();
    // A zero offset cannot point at an outline, as it would be the table itself; one is enough to
    // treat the whole font as having none.
    if (offsets[i] == 0) stripped = true;
  }
  // Sized even for a stripped font, whose entries stay null: the code table read later needs the
  // glyph count.
  if (!face->GlyphShapes.Resize(count)) return false;
  if (stripped) {
    face->Flags |= FF_GlyphShapesStripped;
    return true;
  }
  for (UInt32 i = 0; i < count; ++i) {
    const SInt64 start = SInt64(table) + offsets[i];
    // No end offset is stored for the last glyph, so it runs to the end of the tag. The sums are
    // 64-bit to keep large offsets from wrapping before the check.
    const SInt64 end = i + 1 < count ? SInt64(table) + offsets[i + 1] : SInt64(tagEnd);
    if (end < start || end > tagEnd) {
      WarnCorrupt(stream, face, "glyph table");
      // Glyphs before i were checked and read already; the array is cut to them.
      if (!face->GlyphShapes.Resize(i)) return false;
      return true;
    }
    face->GlyphShapes[i] = ReadGlyphShape(job, SInt32(start), UInt32(end - start), kShapeTag_DefineShape);
    // A glyph whose outline failed to read stays, empty.
    if (!face->GlyphShapes[i]) face->GlyphShapes[i] = Ptr<SwfShapeData>::Adopt(new (job->GetHeap()) SwfShapeDataNoStyles());
    if (!face->GlyphShapes[i]) return false;
  }
  return true;
}

}  // namespace

bool ReadCodeTable(SwfFontFace* face, Stream* stream) {
  bool complete = true;
  // Nothing is read after the codes here, so a truncated table needs no separate report.
  return ReadCodes(face, stream, &complete);
}


bool ReadFontInfo(SwfFontFace* face, Stream* stream, SInt32 tagCode) {
  if (!ReadName(face, stream)) return false;
  if (stream->GetBytesLeft() < 1) return true;
  const UInt8 bits = stream->ReadU8();
  if (tagCode == kTag_DefineFontInfo2 && stream->GetBytesLeft() > 0) stream->ReadU8();  // language
  // Clears just the bits this tag defines; others, such as FF_GlyphShapesStripped from the outline
  // tag, survive. The new flags must be stored before ReadCodeTable, which takes the code width
  // from FF_WideCodes.
  UInt32 flags = face->Flags & ~UInt32(FF_CodePage_Mask | FF_Italic | FF_Bold | FF_WideCodes);
  flags |= (bits & 0x10) ? FF_CodePage_ShiftJis : (bits & 0x08) ? FF_CodePage_Ansi : FF_CodePage_Unicode;
  if (bits & 0x04) flags |= FF_Italic;
  if (bits & 0x02) flags |= FF_Bold;
  if (bits & 0x01) flags |= FF_WideCodes;
  face->Flags = flags;
  return ReadCodeTable(face, stream);
}

bool ReadSwfFont(SwfFontFace* face, MovieLoadJob* job, SInt32 tagCode) {
  if (tagCode != kTag_DefineFont2 && tagCode != kTag_DefineFont3) return ReadDefineFont(face, job);
  Stream* stream = job->GetStream();
  const SInt32 tagEnd = stream->GetTagEndPosition();
  // DefineFont3 stores metrics in twentieths of a unit: a raw advance of 10240 becomes 512.
  const float scale = tagCode == kTag_DefineFont3 ? 0.05f : 1.0f;
  if (stream->GetBytesLeft() < 2) return true;
  const UInt8 bits = stream->ReadU8();
  const bool hasLayout = bits & 0x80, wideOffsets = bits & 0x08;
  UInt32 flags = 0;
  if (hasLayout) flags |= FF_HasLayout;
  flags |= (bits & 0x40) ? FF_CodePage_ShiftJis : (bits & 0x10) ? FF_CodePage_Ansi : FF_CodePage_Unicode;
  if (bits & 0x20) flags |= FF_SmallText;
  if (bits & 0x04) flags |= FF_WideCodes;
  if (bits & 0x02) flags |= FF_Italic;
  if (bits & 0x01) flags |= FF_Bold;
  face->Flags = flags;
  stream->ReadU8();  // language code
  if (!ReadName(face, stream)) return false;
  if (stream->GetBytesLeft() < 2) return true;
  const UInt32 count = stream->ReadU16();
  const SInt32 table = stream->Tell();
  const SInt32 width = wideOffsets ? 4 : 2;
  auto readOffset = [&]() -> UInt32 { return wideOffsets ? stream->ReadU32() : stream->ReadU16(); };

  // Offsets and the code-table offset, counted from the table's start.
  ArrayLH<UInt32> offsets;
  bool outlines = false;
  UInt32 codeOffset = 0;
  if (stream->GetBytesLeft() < width) return true;
  if (count == 0) {
    codeOffset = readOffset();
  } else {
    const UInt32 first = readOffset();
    // A zero first offset means the font carries no outlines; the code-table offset then follows
    // it at once, whatever the glyph count.
    if (first != 0) {
      // With the first offset consumed, count - 1 offsets and the code-table offset remain, which
      // is count entries: three glyphs with 2-byte offsets need 6 more bytes.
      if (SInt64(count) * width > stream->GetBytesLeft()) {
        WarnCorrupt(stream, face, "offset table");
        return true;
      }
      if (!offsets.Resize(count)) return false;
      offsets[0] = first;
      for (UInt32 i = 1; i < count; ++i) offsets[i] = readOffset();
      outlines = true;
    } else if (stream->GetBytesLeft() < width) {
      return true;
    }
    codeOffset = readOffset();
  }
  const SInt64 codeTable = SInt64(table) + codeOffset;
  if (!face->GlyphShapes.Resize(count)) return false;

  if (outlines) {
    // Non-decreasing offsets that end at the code table inside the tag:
    // every glyph length is then next - this, within the tag.
    bool ordered = codeTable <= tagEnd;
    for (UInt32 i = 0; ordered && i < count; ++i) {
      // The code table starts where the last outline ends, so its offset closes the last glyph's
      // range.
      const UInt32 next = i + 1 < count ? offsets[i + 1] : codeOffset;
      ordered = offsets[i] <= next;
    }
    if (!ordered) {
      WarnCorrupt(stream, face, "glyph table");
      face->GlyphShapes.Clear();
      return true;
    }
    if (hasLayout && !face->Layout.Resize(count)) return false;
    const SInt32 shapeTag = tagCode == kTag_DefineFont3 ? kTag_DefineFont3 : kShapeTag_DefineShape2;
    for (UInt32 i = 0; i < count; ++i) {
      const UInt32 next = i + 1 < count ? offsets[i + 1] : codeOffset;
      Ptr<SwfShapeData> shape = ReadGlyphShape(job, SInt32(table + SInt64(offsets[i])), next - offsets[i], shapeTag);
      if (!shape) {
        // Unlike DefineFont, which puts an empty shape in place of an unreadable one, this cuts
        // the font at the first failure. Shapes and layout shrink together so their indices keep
        // matching, and codes and metrics are not read.
        face->GlyphShapes.Resize(i);
        if (hasLayout) face->Layout.Resize(i);
        return true;
      }
      if (hasLayout) SetBox(&face->Layout[i], shape.Get());
      face->GlyphShapes[i] = shape;
    }
    // Codes and metrics are read only when the last outline ended exactly at the code table;
    // otherwise the face keeps its outlines alone.
    if (stream->Tell() != codeTable) return true;
  } else {
    if (codeTable >= tagEnd) return true;
    stream->SetPosition(SInt32(codeTable));
    face->Flags |= FF_GlyphShapesStripped;
  }

  bool complete = true;
  if (!ReadCodes(face, stream, &complete)) return false;
  // The metrics directly follow the codes, so a cut-off code table leaves nothing to read them
  // from.
  if (!hasLayout || !complete) return true;
  if (stream->GetBytesLeft() < 6) {
    WarnCorrupt(stream, face, "layout");
    return true;
  }
  face->Ascent = float(stream->ReadS16()) * scale;
  face->Descent = float(stream->ReadS16()) * scale;
  face->Leading = float(stream->ReadS16()) * scale;
  const UPInt glyphs = face->GlyphShapes.GetSize();
  // Without outlines the layout has not been sized yet; with them it already has this size and
  // holds the boxes from SetBox.
  if (!face->Layout.Resize(glyphs)) return false;
  for (UPInt i = 0; i < glyphs; ++i) {
    if (stream->GetBytesLeft() < 2) {
      WarnCorrupt(stream, face, "layout");
      return true;
    }
    face->Layout[i].Advance = float(stream->ReadU16()) * scale;
  }
  // The boxes come from the outlines; the tag's rectangles are skipped.
  for (UPInt i = 0; i < glyphs; ++i) {
    if (stream->GetBytesLeft() < 1) {
      WarnCorrupt(stream, face, "layout");
      return true;
    }
    Render::RectF dropped;
    // A SWF rectangle has a variable bit length, so it must be parsed to reach the kerning data,
    // and its end can be compared with the tag's only afterwards.
    stream->ReadRect(&dropped);
    if (stream->Tell() > tagEnd) {
      WarnCorrupt(stream, face, "layout");
      return true;
    }
  }
  if (stream->GetBytesLeft() < 2) return true;
  const UInt32 kerningCount = stream->ReadU16();
  // Two codes and a 16-bit adjustment: 2 + 2 + 2 bytes with wide codes, 1 + 1 + 2 otherwise.
  const SInt32 recordSize = (face->Flags & FF_WideCodes) ? 6 : 4;
  for (UInt32 k = 0; k < kerningCount; ++k) {
    if (stream->GetBytesLeft() < recordSize) {
      WarnCorrupt(stream, face, "kerning table");
      break;
    }
    const bool wide = (face->Flags & FF_WideCodes) != 0;
    const UInt16 code1 = wide ? stream->ReadU16() : stream->ReadU8();
    const UInt16 code2 = wide ? stream->ReadU16() : stream->ReadU8();
    const float adjustment = float(stream->ReadS16()) * scale;
    if (!face->KerningTable.Add(KerningPairKey{code1, code2}, adjustment)) return false;
  }
  return true;
}

// SwfFontTagReader

namespace {

// The compaction parameters that apply to a tagCode font of the job's
// file, or null.
const FontCompactorParams* CompactorParamsFor(MovieLoadJob* job, SInt32 tagCode) {
  if (tagCode != kTag_DefineFont2 && tagCode != kTag_DefineFont3) return nullptr;
  const LoaderStates* states = job->GetLoaderStates()->GetLoaderStates();
  const State* params = states ? states->GetLoaderExtra() : nullptr;
  if (!params) return nullptr;
  const ExporterInfo* exporter = job->GetContent() ? job->GetContent()->GetExporterInfo() : nullptr;
  // Compaction is opt-out: a file without exporter info is compacted as well.
  if (exporter && (exporter->Flags & kExporter_NoFontCompaction)) return nullptr;
  // The cast relies on the host installing nothing but a FontCompactorParams as the loader extra
  // state.
  return static_cast<const FontCompactorParams*>(params);
}

}  // namespace

LoaderFontFace* SwfFontTagReader::ReadFont(MovieLoadJob* job, const TagInfo& tag) {
  if (tag.TagCode == kTag_DefineCompactedFont) {
    Ptr<CompactFontFace> face = Ptr<CompactFontFace>::Adopt(new (job->GetHeap()) CompactFontFace());
    if (!face) return nullptr;
    face->Read(job->GetStream(), tag);
    // Detach hands the reference to the caller; on the failing paths the Ptr releases the face.
    return face.Detach();
  }
  if (const FontCompactorParams* params = CompactorParamsFor(job, tag.TagCode)) {
    // The outlines are read as for the plain face, then compacted.
    Ptr<SwfFontFace> source = Ptr<SwfFontFace>::Adopt(new (job->GetHeap()) SwfFontFace());
    Ptr<ConvertedFontFace> face = Ptr<ConvertedFontFace>::Adopt(new (job->GetHeap()) ConvertedFontFace());
    if (!source || !face || !ReadSwfFont(source.Get(), job, tag.TagCode) ||
        !face->CompactFrom(*source, params->GetNominalSize(), params->GetMerge(), job->GetStream()))
      return nullptr;
    return face.Detach();
  }
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new (job->GetHeap()) SwfFontFace());
  if (!face || !ReadSwfFont(face.Get(), job, tag.TagCode)) return nullptr;
  return face.Detach();
}

bool SwfFontTagReader::ReadFontInfo(LoaderFontFace* face, Stream* stream, SInt32 tagCode) {
  // The check guards the cast below, so false here can also mean a null face or one of another
  // type.
  if (!face || !face->IsSwfFontFace()) return false;
  // The qualifier is required: a plain ReadFontInfo would find this member and call itself without
  // end.
  return Vyx::ReadFontInfo(static_cast<SwfFontFace*>(face), stream, tagCode);
}

LoaderFontFace* SwfFontTagReader::CreateNameOnlyFace(const char* name, UInt32 flags, Heap* heap) {
  return new (heap) SwfFontFace(name, flags);
}

}  // namespace Vyx
}  // namespace Ambrel
