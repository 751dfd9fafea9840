/*
 * Reads outlines, metrics and kerning straight from a compacted font's bytes, and converts
 * ordinary fonts to that form. The bytes come either from a tag in the stream or from a
 * FontCompactor that writes into paged storage. In both cases the store is set first, then parsed
 * for its name, header and table positions, and then the header is applied to the face. Lookups
 * depend on that order, because they use the parsed offsets and the nominal size. Glyphs are
 * decoded again on each request, with a cursor that turns reads past the end into an error.
 */
#include "text/CompactFont.h"

#include "movie/load/Stream.h"
#include "text/FontCompactor.h"
#include "text/GlyphPath.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// CompactFontPages

bool CompactFontPages::Append(const UInt8* bytes, UInt32 count) {
  // Subtracting from the limit avoids the wraparound that mSize + count could suffer with a huge
  // count.
  if (count > kMaxSize - mSize) return false;
  const UInt32 end = mSize + count;
  const UInt32 pagesNeeded = (end + kPageSize - 1) >> kPageShift;
  while (mPages.GetSize() < pagesNeeded) {
    static constexpr AllocInfo kInfo = {kStat_Container};
    UInt8* page = static_cast<UInt8*>(Memory::AllocInHeapOf(this, kPageSize, &kInfo));
    // On failure mSize is unchanged, so the stored bytes stay valid and pages already added serve
    // a later Append.
    if (!page) return false;
    if (!mPages.PushBack(page)) {
      // The page never reached the list, so Clear would not find it.
      Memory::Free(page);
      return false;
    }
  }
  UInt32 at = mSize;
  // The size is raised before the copy because WriteAt asserts that its range lies within mSize.
  mSize = end;
  WriteAt(at, bytes, count);
  return true;
}

// Overwrites stored bytes and cannot grow the store. The copy is split wherever the range crosses
// a page boundary, since pages are not adjacent in memory.
void CompactFontPages::WriteAt(UInt32 offset, const UInt8* bytes, UInt32 count) {
  AMB_ASSERT(offset <= mSize && count <= mSize - offset);
  while (count > 0) {
    const UInt32 inPage = offset & (kPageSize - 1);
    UInt32 n = kPageSize - inPage;
    if (n > count) n = count;
    std::memcpy(mPages[offset >> kPageShift] + inPage, bytes, n);
    offset += n;
    bytes += n;
    count -= n;
  }
}

void CompactFontPages::Clear() {
  for (UInt8* page : mPages) Memory::Free(page);
  mPages.Clear();
  mSize = 0;
}

// CompactFontData - bounded reading

namespace {

// A read position over the store; reads past the end give 0 and set the
// sticky error.
struct Cursor {
  const CompactFontData* Data;
  UInt32 Pos;
  bool Error = false;

  Cursor(const CompactFontData* data, UInt32 pos) : Data(data), Pos(pos) {}
  UInt32 U8() {
    if (Pos >= Data->GetSize()) {
      Error = true;
      return 0;
    }
    return Data->At(Pos++);
  }
  // Bit 0 of the first byte tells whether a second follows. One byte holds -64 to 63, so 0xFE
  // gives -1; two hold -16384 to 16383, so 0x59 0x02 gives 44 + 2 * 128 = 300.
  SInt32 SI15() {
    UInt32 b0 = U8();
    if (!(b0 & 1)) return SInt32(SInt8(UInt8(b0))) >> 1;
    return SInt32(b0 >> 1) + SInt32(SInt8(UInt8(U8()))) * 128;
  }
  // Uses the same length bit as SI15 but without a sign, so two bytes reach 32767.
  UInt32 UI15() {
    UInt32 b0 = U8();
    if (!(b0 & 1)) return b0 >> 1;
    return (b0 >> 1) | U8() << 7;
  }
  // The low two bits count the extra bytes, none to three. The first byte gives six value bits and
  // the others eight each, lowest first: 0x05 0x02 gives 1 + 2 * 64 = 129.
  UInt32 UI30() {
    UInt32 b0 = U8();
    UInt32 v = b0 >> 2;
    for (UInt32 i = 0; i < (b0 & 3); ++i) v |= U8() << (6 + 8 * i);
    return v;
  }
};

// Field width of each edge kind; kinds below 4 have one field, below 8
// two, the curves four.
const UInt8 kEdgeWidths[16] = {12, 20, 12, 20, 6, 10, 14, 18, 5, 7, 9, 11, 13, 15, 17, 19};

UInt32 EdgeFieldCount(UInt32 kind) { return kind < 4 ? 1 : kind < 8 ? 2 : 4; }

// Decodes one edge record at the cursor; kind gets its kind.
bool ReadEdge(Cursor* c, UInt32* kindOut, SInt32* fields) {
  if (c->Pos >= c->Data->GetSize()) {
    c->Error = true;
    return false;
  }
  const UInt32 kind = c->Data->At(c->Pos) & 0xF;
  const UInt32 count = EdgeFieldCount(kind);
  // The four kind bits and the fields, rounded up to whole bytes. Kind 4 takes 4 + 2 * 6 = 16
  // bits, or 2 bytes; kind 15 takes 4 + 4 * 19 = 80 bits, or 10 bytes, the most possible and the
  // size of record below.
  const UInt32 bytes = (4 + count * kEdgeWidths[kind] + 7) / 8;
  if (bytes > c->Data->GetSize() - c->Pos) {
    c->Error = true;
    return false;
  }
  const UInt8* span = c->Data->GetSpan(c->Pos, bytes);
  UInt8 record[10];
  // Without a direct pointer to the whole record, its bytes are gathered one by one into the local
  // buffer.
  if (!span) {
    for (UInt32 i = 0; i < bytes; ++i) record[i] = c->Data->At(c->Pos + i);
    span = record;
  }
  c->Pos += bytes;
  GlyphBits::Unpack(span, count, kEdgeWidths[kind], fields);
  *kindOut = kind;
  return true;
}

// f truncated toward zero, held to the 32-bit range.
SInt32 TruncToInt(float f) {
  // 2147483520 is the largest float below 2^31; converting a larger one to SInt32 would be
  // undefined.
  if (f >= 2147483520.0f) return 0x7FFFFF80;
  if (f <= -2147483648.0f) return SInt32(0x80000000u);
  return SInt32(f);
}

// Subtracts in unsigned arithmetic, so coordinates held at opposite ends of the range wrap instead
// of overflowing a signed type.
SInt32 Sub(SInt32 a, SInt32 b) { return SInt32(UInt32(a) - UInt32(b)); }

}  // namespace

// Returns the offset just past the last part that fitted, or 0 if the name and header could not be
// read. Damaged tables are left out one by one: a bad kerning table still leaves the glyphs
// usable.
UInt32 CompactFontData::Parse(bool* tablesCutOut) {
  bool cut = false;
  // Cleared first, so that an early return cannot leave counts and offsets from an earlier store
  // in use.
  GlyphCount = GlyphTableOffset = KerningCount = KerningTableOffset = 0;
  if (mSize < 15) {
    if (tablesCutOut) *tablesCutOut = false;
    return 0;
  }
  UInt32 nameEnd = 0;
  while (nameEnd < mSize && At(nameEnd) != 0) ++nameEnd;
  const UInt64 n = UInt64(nameEnd) + 1;
  // Also catches a name with no terminator: nameEnd then equals mSize, and the sum is too large.
  if (n + 18 > mSize) {
    if (tablesCutOut) *tablesCutOut = true;
    return 0;
  }
  if (!FontName.Resize(UPInt(n))) return 0;
  for (UInt32 i = 0; i < n; ++i) FontName[i] = char(At(i));
  const UInt32 base = UInt32(n);
  HeaderFlags = ReadU16(base);
  NominalSize = ReadU16(base + 2);
  HeaderAscent = float(SInt16(ReadU16(base + 4)));
  HeaderDescent = float(SInt16(ReadU16(base + 6)));
  HeaderLeading = float(SInt16(ReadU16(base + 8)));
  const UInt64 glyphs = ReadU32(base + 10);
  // The stored offset counts from the end of the 18-byte header. With a two-letter name, base is 3
  // and a stored 0 means offset 21.
  const UInt64 tableOffset = UInt64(base) + 18 + ReadU32(base + 14);
  UInt32 span = base + 18;
  // Sums are done in 64 bits so that a damaged glyph count cannot wrap past the check. Entries
  // take 8 bytes, and at least one byte must remain for the pair count.
  if (tableOffset + glyphs * 8 >= mSize) {
    cut = true;  // no room for the tables and the pair count after them
  } else {
    GlyphCount = UInt32(glyphs);
    GlyphTableOffset = UInt32(tableOffset);
    Cursor c(this, UInt32(tableOffset + glyphs * 8));
    const UInt64 pairs = c.UI30();
    span = c.Pos;
    if (c.Error || pairs * 6 > mSize - c.Pos) {
      cut = true;
    } else {
      KerningCount = UInt32(pairs);
      KerningTableOffset = c.Pos;
      span = c.Pos + KerningCount * 6;
    }
  }
  if (tablesCutOut) *tablesCutOut = cut;
  return span;
}

// Binary search, which relies on the table being sorted by ascending code. Returns -1 for a code
// not found; an empty table gives hi = -1 and skips the loop.
SInt32 CompactFontData::GetGlyphIndex(UInt16 code) const {
  SInt32 lo = 0, hi = SInt32(GlyphCount) - 1;
  while (lo <= hi) {
    const SInt32 mid = lo + (hi - lo) / 2;
    const UInt32 entry = ReadU16(GlyphTableOffset + UInt32(mid) * 8);
    if (code < entry) {
      hi = mid - 1;
    } else if (code > entry) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

UInt16 CompactFontData::GetEntryCode(UInt32 glyph) const {
  AMB_ASSERT(glyph < GlyphCount);
  return UInt16(ReadU16(GlyphTableOffset + glyph * 8));
}

UInt32 CompactFontData::GetEntryAdvance(UInt32 glyph) const {
  AMB_ASSERT(glyph < GlyphCount);
  return ReadU16(GlyphTableOffset + glyph * 8 + 2);
}

// The offset counts from the start of the store and is not checked here; the cursor that reads
// from it reports a bad one.
UInt32 CompactFontData::GetEntryOffset(UInt32 glyph) const {
  AMB_ASSERT(glyph < GlyphCount);
  return ReadU32(GlyphTableOffset + glyph * 8 + 4);
}

SInt32 CompactFontData::GetKerning(UInt16 first, UInt16 second) const {
  // Pairs are sorted by first code, then second, so both join into one key: 0x0041 and 0x0056 give
  // 0x00410056.
  const UInt32 key = UInt32(first) << 16 | second;
  SInt32 lo = 0, hi = SInt32(KerningCount) - 1;
  while (lo <= hi) {
    const SInt32 mid = lo + (hi - lo) / 2;
    const UInt32 at = KerningTableOffset + UInt32(mid) * 6;
    const UInt32 entry = ReadU16(at) << 16 | ReadU16(at + 2);
    if (key < entry) {
      hi = mid - 1;
    } else if (key > entry) {
      lo = mid + 1;
    } else {
      return SInt16(ReadU16(at + 4));
    }
  }
  return 0;
}

// Returns false for an empty or inverted box as well as for a failed read. boxOut is written in
// either case, so callers must test the result.
bool CompactFontData::GetGlyphBox(UInt32 glyph, SInt32* boxOut) const {
  Cursor c(this, GetEntryOffset(glyph));
  for (int i = 0; i < 4; ++i) boxOut[i] = c.SI15();
  return !c.Error && boxOut[0] < boxOut[2] && boxOut[1] < boxOut[3];
}

bool CompactFontData::GetGlyphPath(UInt32 glyph, GlyphPathWriter* out) const {
  // This also protects the division below: ApplyHeader drops the glyphs when the nominal size is
  // 0.
  if (glyph >= GlyphCount) return false;
  out->Clear();
  const float m = out->GetMultiplier();
  const float scale = 1024.0f / float(NominalSize);
  auto conv = [&](SInt64 v) { return TruncToInt(m * (float(v) * scale)); };
  Cursor header(this, GetEntryOffset(glyph));
  // The box is not needed here, but its values vary in length and must be read to reach the
  // contour count.
  for (int i = 0; i < 4; ++i) header.SI15();
  const UInt32 contours = header.UI15();
  UInt32 edges = 0;
  for (UInt32 k = 0; k < contours && !header.Error; ++k) {
    SInt64 x = header.SI15();
    SInt64 y = header.SI15();
    const UInt32 e = header.UI30();
    if (header.Error) break;
    const SInt32 sx = conv(x);
    const SInt32 sy = TruncToInt(m * float((y * 1024) / SInt64(NominalSize)));
    Cursor edge(this, header.Pos);
    UInt32 count = e >> 1;
    // The low bit chooses where the edges are. A value of 10 means five edges follow here; 401
    // means a list at offset 200 with its own count. The low bit of that second count is dropped,
    // so references do not chain.
    if (e & 1) {
      edge.Pos = count;
      count = edge.UI30() >> 1;
    }
    // The limit covers the whole glyph, since contours may refer to the same list and make a small
    // store expand into very many edges.
    if (count > kMaxGlyphEdges - edges) {
      out->Clear();
      return false;
    }
    edges += count;
    out->StartPath(sx, sy);
    SInt32 px = sx, py = sy;
    for (UInt32 i = 0; i < count; ++i) {
      UInt32 kind;
      SInt32 f[4];
      // A failed read sets edge.Error, which is tested after the loop and discards the whole path.
      if (!ReadEdge(&edge, &kind, f)) break;
      if (kind < 8) {
        if (kind < 2) {
          x += f[0];
        } else if (kind < 4) {
          y += f[0];
        } else {
          x += f[0];
          y += f[1];
        }
        const SInt32 ex = conv(x), ey = conv(y);
        // Deltas are taken between converted absolute positions, so rounding does not build up. At
        // a nominal size of 2048 and a multiplier of 1, three steps of 1 land on 0, 1 and 1;
        // converting each step alone would give 0 throughout.
        out->WriteAnyLine(Sub(ex, px), Sub(ey, py));
        px = ex;
        py = ey;
      } else {
        // The control point is stored relative to the current point and the end point relative to
        // the control. WriteCurve gets both relative to the current point: from 10, fields 5 and 3
        // become 5 and 8 at scale 1.
        const SInt64 cx = x + f[0], cy = y + f[1];
        x = cx + f[2];
        y = cy + f[3];
        const SInt32 ex = conv(x), ey = conv(y);
        out->WriteCurve(Sub(conv(cx), px), Sub(conv(cy), py), Sub(ex, px), Sub(ey, py));
        px = ex;
        py = ey;
      }
    }
    if (edge.Error) {
      out->Clear();
      return false;
    }
    // Closes a contour whose last point differs from its start.
    if (px != sx || py != sy) out->WriteAnyLine(Sub(sx, px), Sub(sy, py));
    out->EndPath();
    // Inline edges lie between this contour and the next, so the header skips them; after a
    // reference it already stands at the next contour.
    if (!(e & 1)) header.Pos = edge.Pos;
  }
  if (header.Error || out->IsEmpty()) {
    out->Clear();
    return false;
  }
  out->EndShape();
  return !out->HasFailed();
}

// CompactFontFaceBase

float CompactFontFaceBase::GetAdvance(UInt32 glyph) const {
  if (!Header.IsValidGlyph(glyph)) return GetNominalGlyphWidth();
  return Header.ToGlyphUnits(SInt32(Header.GetEntryAdvance(glyph)));
}

float CompactFontFaceBase::GetKerningAdjustment(UInt16 first, UInt16 second) const {
  if (Header.KerningCount == 0) return 0;
  return Header.ToGlyphUnits(Header.GetKerning(first, second));
}

float CompactFontFaceBase::GetGlyphWidth(UInt32 glyph) const {
  if (!Header.IsValidGlyph(glyph)) return GetNominalGlyphWidth();
  SInt32 box[4];
  if (Header.GetGlyphBox(glyph, box)) return Header.ToGlyphUnits(box[2] - box[0]);
  // A glyph without a usable box, such as a blank one, takes its advance as its width.
  return GetAdvance(glyph);
}

float CompactFontFaceBase::GetGlyphHeight(UInt32 glyph) const {
  if (!Header.IsValidGlyph(glyph)) return GetNominalGlyphHeight();
  SInt32 box[4];
  if (Header.GetGlyphBox(glyph, box)) return Header.ToGlyphUnits(box[3] - box[1]);
  return 0;
}

Render::RectF* CompactFontFaceBase::GetGlyphBounds(UInt32 glyph, Render::RectF* boundsOut) const {
  if (!Header.IsValidGlyph(glyph)) {
    *boundsOut = Render::RectF(0, 0, GetNominalGlyphWidth(), GetNominalGlyphHeight());
    return boundsOut;
  }
  SInt32 box[4];
  if (Header.GetGlyphBox(glyph, box)) {
    *boundsOut = Render::RectF(Header.ToGlyphUnits(box[0]), Header.ToGlyphUnits(box[1]),
                               Header.ToGlyphUnits(box[2]), Header.ToGlyphUnits(box[3]));
  } else {
    *boundsOut = Render::RectF(0, 0, GetAdvance(glyph), 0);
  }
  return boundsOut;
}

bool CompactFontFaceBase::GetGlyphPath(UInt32 glyph, UInt32 fittedSize, GlyphPathWriter* out) const {
  (void)fittedSize;
  return Header.GetGlyphPath(glyph, out);
}

SInt32 CompactFontFaceBase::GetGlyphCode(UInt32 glyph) const {
  return glyph < Header.GlyphCount ? SInt32(Header.GetEntryCode(glyph)) : -1;
}

// Leaves the text empty if there is no memory for the list of codes.
void CompactFontFaceBase::GetCharRanges(String* textOut) const {
  Array<UInt16> codes;
  if (!codes.Resize(Header.GlyphCount)) {
    textOut->Clear();
    return;
  }
  for (UInt32 g = 0; g < Header.GlyphCount; ++g) codes[g] = Header.GetEntryCode(g);
  FormatCharRanges(codes.GetDataPtr(), codes.GetSize(), textOut);
}

// Must follow Parse. A nominal size of 0 would make scaling divide by zero, so such a font gets
// default metrics and loses its glyphs. The stream is used just for the warning and may be null.
void CompactFontFaceBase::ApplyHeader(Stream* stream) {
  if (Header.NominalSize == 0) {
    if (stream) {
      const char* name = GetName();
      stream->LogWarningf("Invalid nominal size for DefineCompactedFont, font %s. Broken vyx file.",
                          name ? name : "");
    }
    Ascent = 960.0f;
    Descent = 64.0f;
    Leading = 0.0f;
    Flags = 0;
    Header.DropGlyphs();
    return;
  }
  Ascent = Header.ToGlyphUnits(SInt32(Header.HeaderAscent));
  Descent = Header.ToGlyphUnits(SInt32(Header.HeaderDescent));
  Leading = Header.ToGlyphUnits(SInt32(Header.HeaderLeading));
  Flags = Header.HeaderFlags;
}

// CompactFontFace

void CompactFontFace::Read(Stream* stream, const TagInfo& tag) {
  // TagLength includes the two bytes of the font id, which are not part of the body.
  SInt32 length = tag.TagLength - 2;
  if (length < 0) {
    stream->LogWarningf("DefineCompactedFont tag of %d bytes has no font id and body. Broken vyx file.",
                        tag.TagLength);
    length = 0;
  }
  // The body grows as it arrives: a length from a damaged header reserves
  // nothing the file does not hold.
  constexpr SInt32 kChunk = 4096;
  Data.Clear();
  // Reserves at most 64 KB up front, whatever length the tag claims.
  Data.Reserve(UPInt(length < 16 * kChunk ? length : 16 * kChunk));
  UInt8 chunk[kChunk];
  for (SInt32 left = length; left > 0;) {
    const SInt32 ask = left < kChunk ? left : kChunk;
    const SInt32 got = stream->ReadToBuffer(chunk, ask);
    if (got > 0 && !Data.Append(chunk, UPInt(got))) break;
    // A short read ends the loop, but the bytes that did arrive are kept and parsed below.
    if (got < ask) {
      stream->LogWarningf("Could not read tag DefineCompactedFont. Broken vyx file.");
      break;
    }
    left -= got;
  }
  // Set after the loop, because growing Data may move its buffer and the final size is needed.
  Header.SetStore(Data.GetDataPtr(), UInt32(Data.GetSize()));
  bool cut = false;
  Header.Parse(&cut);
  if (cut) {
    const char* name = GetName();
    stream->LogWarningf("DefineCompactedFont font %s: its tables run past the tag. Broken vyx file.",
                        name ? name : "");
  }
  ApplyHeader(stream);
}

// ConvertedFontFace

void ConvertedFontFace::ParsePages(Stream* stream) {
  Header.SetStore(&Pages);
  Header.Parse(nullptr);
  ApplyHeader(stream);
  // Keeps the count in step with the header, whose glyphs ApplyHeader has just dropped.
  if (Header.NominalSize == 0) TagGlyphCount = 0;
}

bool ConvertedFontFace::CompactFrom(const SwfFontFace& source, UInt32 nominalSize, bool merge, Stream* stream) {
  // The header stores the nominal size in 16 bits, so higher bits are cut off here too.
  const SInt32 n = SInt32(nominalSize & 0xFFFF);
  // Drops the fraction before scaling from 1024 units: at a nominal size of 2048, 500.7 becomes
  // 500 and then 1000. The product is 64-bit so that it cannot overflow.
  auto nominal = [n](float glyphUnits) { return SInt32(SInt64(SInt32(glyphUnits)) * n / 1024); };
  Pages.Clear();
  TagGlyphCount = source.GetGlyphCount();
  FontCompactor* compactor = new (Memory::HeapOrGlobal(this)) FontCompactor(&Pages);
  if (!compactor) return false;
  compactor->StartFont(source.GetName(), source.Flags & 0xFFFF & ~UInt32(FF_SmallText), UInt32(n), 0, 0, 0);
  const bool outlines = !(source.Flags & FF_GlyphShapesStripped);
  for (UInt32 g = 0; outlines && g < TagGlyphCount; ++g) {
    // A glyph without a shape is still started and ended, so later glyphs keep the indices that
    // the code map and layout refer to.
    compactor->StartGlyph();
    if (const SwfShapeData* shape = source.GetGlyphShape(g)) compactor->AddGlyphShape(*shape, UInt32(n));
    compactor->EndGlyph(merge);
  }
  // Of a glyph listed under two codes the table keeps one.
  const_cast<SwfFontFace::CodeMap&>(source.CodeTable).GetSet().ForEach([&](const SwfFontFace::CodeMap::Node& e) {
    compactor->SetGlyphCode(e.Second, e.First);
  });
  if (source.Flags & FF_HasLayout) {
    compactor->SetMetrics(nominal(source.Ascent), nominal(source.Descent), nominal(source.Leading));
    for (UInt32 g = 0; g < source.Layout.GetSize(); ++g) {
      compactor->SetGlyphAdvance(g, UInt16(nominal(source.Layout[g].Advance)));
    }
    const_cast<SwfFontFace::KerningMap&>(source.KerningTable)
        .GetSet()
        .ForEach([&](const SwfFontFace::KerningMap::Node& k) {
          compactor->AddKerningPair(k.First.Code1, k.First.Code2, nominal(k.Second));
        });
  }
  compactor->EndFont();
  // The result must be read before ReleaseLocal gives up the compactor.
  const bool failed = compactor->HasFailed();
  compactor->ReleaseLocal();
  if (failed) {
    // A failed conversion may have written part of a font, so the pages are emptied rather than
    // parsed.
    Pages.Clear();
    TagGlyphCount = 0;
    return false;
  }
  ParsePages(stream);
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
