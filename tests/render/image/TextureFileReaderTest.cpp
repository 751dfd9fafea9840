// The TGA, PVR and KVT readers: TGA against ImageMagick's decodes, and the
// header limits, refusals and plain copies of all three.
#include "render/image/KvtReader.h"
#include "render/image/PvrReader.h"
#include "render/image/ScanlineBuffer.h"
#include "render/image/TgaReader.h"
#include "tests/render/image/ImageFixtures.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace {

using namespace Fixtures;

// Tests three texture readers, mostly on files built byte by byte in memory, so that a single
// header field can be wrong at a time. Matches asks a reader only whether it recognises the bytes,
// while Decode goes on to the pixels; a refusal shows as false or an empty Ptr. The builders
// MappedTga, Pvr3 and KvtFile write little-endian fields through PutLE16 and AppendLE32, or push
// single bytes. TGA pixels are converted to the requested format, whereas PVR and KVT keep the
// format stored in the file. The last test covers the line buffer that holds a row before and
// after conversion.
const ImageFileReader* Tga() { return TgaFileReader::GetInstance(); }
const ImageFileReader* Pvr() { return PvrFileReader::GetInstance(); }
const ImageFileReader* Kvt() { return KvtFileReader::GetInstance(); }

// Overwrites two bytes that must already exist, low byte first: 20000 (0x4E20) is stored as 0x20,
// 0x4E. Bits above the sixteenth are dropped.
void PutLE16(Bytes* b, UPInt at, UInt32 v) {
  (*b)[at] = UInt8(v);
  (*b)[at + 1] = UInt8(v >> 8);
}
// Grows the vector by four bytes, low byte first, so 0x03525650 comes out as 'P', 'V', 'R', 3.
void AppendLE32(Bytes* b, UInt32 v) {
  for (int i = 0; i < 4; ++i) b->push_back(UInt8(v >> (8 * i)));
}

bool Matches(const ImageFileReader* reader, const Bytes& bytes) {
  MemoryFileObject file("f", bytes.data(), bytes.size());
  return reader->MatchFormat(&file, nullptr, 0);
}

TEST(TgaReader, DecodesTrueColourAndColourMappedFilesAsTheReference) {
  struct Case {
    const char* File;
    const char* Reference;
    UInt32 SourceFormat;
  };
  // The _top files share the reference of their twins, so the order in which a file stores its
  // rows must not show in the result.
  const Case cases[] = {
      {"tga24.tga", "tga24.rgba", ImageFormat::B8G8R8},
      {"tga24_top.tga", "tga24.rgba", ImageFormat::B8G8R8},
      {"tga32.tga", "tga32.rgba", ImageFormat::B8G8R8A8},
      {"tga32_top.tga", "tga32.rgba", ImageFormat::B8G8R8A8},
      {"tgamap24.tga", "tgamap24.rgba", ImageFormat::B8G8R8},
      {"tgamap32.tga", "tgamap32.rgba", ImageFormat::B8G8R8A8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    Bytes file = Load(c.File);
    EXPECT_TRUE(Matches(Tga(), file));
    UInt32 format = 0;
    Ptr<ImageBase> image = Decode(Tga(), file, ImageFormat::R8G8B8A8, &format);
    ASSERT_TRUE(image);
    // The reported format is the file's own, before conversion to the RGBA asked for.
    EXPECT_EQ(format, c.SourceFormat);
    EXPECT_EQ(PackedPixels(image), Load(c.Reference));
  }
}

TEST(TgaReader, RefusesRunLengthShortSixteenBitAndEmptyEntryFiles) {
  Bytes rle = Load("tgarle.tga"), shortFile = Load("tgashort.tga"), good = Load("tga24.tga");
  Bytes sixteen = good;
  // Each variant below changes one header field of a file that otherwise decodes: byte 16 is the
  // bits per pixel, byte 7 the bits per colour-map entry, byte 17 the descriptor with its
  // interleave bits, and bytes 12 and 13 the width.
  sixteen[16] = 16;
  Bytes emptyEntries = Load("tgamap24.tga");
  emptyEntries[7] = 0;
  Bytes interleaved = good;
  interleaved[17] = 0x40;
  Bytes tooWide = good;
  PutLE16(&tooWide, 12, 20000);
  Bytes oddEntrySize = good;
  oddEntrySize[7] = 16;
  for (const Bytes* b : {&rle, &sixteen, &emptyEntries, &interleaved, &tooWide, &oddEntrySize}) {
    EXPECT_FALSE(Matches(Tga(), *b));
    EXPECT_FALSE(Decode(Tga(), *b, 0));
  }
  // One byte short of its pixels: not matched, and a header read alone
  // gives a source whose decode fails.
  EXPECT_FALSE(Matches(Tga(), shortFile));
  EXPECT_FALSE(Decode(Tga(), shortFile, 0));
}

// A 3x1 colour-mapped file: two 24-bit entries, indices 0, 1 and 200.
Bytes MappedTga() {
  // The 18 header bytes, by offset: 1 says that a colour map is present, 2 is the type
  // (uncompressed, colour-mapped), 5 the number of entries, 7 the bits per entry, 12 and 14 the
  // width and height, 16 the bits per index. The zeros left elsewhere mean no ID text and a map
  // that starts at entry 0.
  Bytes t(18, 0);
  t[1] = 1;
  t[2] = 1;
  PutLE16(&t, 5, 2);
  t[7] = 24;
  PutLE16(&t, 12, 3);
  PutLE16(&t, 14, 1);
  t[16] = 8;
  const UInt8 rest[] = {10, 20, 30, 40, 50, 60, 0, 1, 200};
  t.insert(t.end(), rest, rest + sizeof(rest));
  return t;
}

TEST(TgaReader, IndexPastTheColourMapReadsAZeroEntry) {
  Ptr<ImageBase> image = Decode(Tga(), MappedTga(), ImageFormat::B8G8R8A8);
  ASSERT_TRUE(image);
  // The two real entries have no alpha of their own and get 255. Index 200 lies past them and
  // gives four zeros, so alpha 0 tells it apart from an opaque black entry.
  const UInt8 expected[] = {10, 20, 30, 255, 40, 50, 60, 255, 0, 0, 0, 0};
  EXPECT_EQ(PackedPixels(image), Bytes(expected, expected + 12));
}

TEST(TgaReader, PaletteIndexRequestKeepsIndicesAndAttachesThePalette) {
  Ptr<ImageBase> image = Decode(Tga(), MappedTga(), ImageFormat::P8);
  ASSERT_TRUE(image);
  const UInt8 indices[] = {0, 1, 200};
  EXPECT_EQ(PackedPixels(image), Bytes(indices, indices + 3));
  const Palette* palette = static_cast<RawImage*>(image.Get())->GetImageData().pPalette;
  ASSERT_TRUE(palette);
  // Entry 1 is stored as blue 40, green 50, red 60, that is 0x28, 0x32, 0x3C, which reads
  // 0xFF3C3228 as ARGB with full alpha.
  EXPECT_EQ(palette->GetColor(1), 0xFF3C3228u);
  EXPECT_EQ(palette->GetColor(200), 0u);
}

// A PVR version-3 file over data; metadata bytes of junk when asked.
Bytes Pvr3(UInt32 low, UInt32 high, UInt32 w, UInt32 h, UInt32 mips, const Bytes& data,
           UInt32 metadata = 0) {
  Bytes b;
  // Thirteen words make the 52-byte header. Height comes before width, and the metadata length is
  // last, directly ahead of the metadata itself.
  const UInt32 words[] = {0x03525650, 0, low, high, 0, 0, h, w, 1, 1, 1, mips, metadata};
  for (UInt32 v : words) AppendLE32(&b, v);
  b.insert(b.end(), metadata, 0xEE);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The low format word names the channels in order, one character per byte from the lowest; the
// high word passed with it gives the bits of each, 0x08080808 for four times eight.
constexpr UInt32 kRGBA = 'r' | ('g' << 8) | ('b' << 16) | ('a' << 24);

TEST(PvrReader, MetadataIsSkippedAndRequestedFormatsAreIgnored) {
  Bytes pixels;
  for (int i = 0; i < 5 * 3 * 4; ++i) pixels.push_back(UInt8(i * 7));
  Bytes plain = Pvr3(kRGBA, 0x08080808, 5, 3, 1, pixels);
  // Differs from the plain file in two ways: 24 bytes of 0xEE that would show up as pixels if not
  // skipped, and a level count of 0, which must still load as one level.
  Bytes withMetadata = Pvr3(kRGBA, 0x08080808, 5, 3, 0, pixels, 24);
  ASSERT_TRUE(Matches(Pvr(), plain));
  Ptr<ImageBase> a = Decode(Pvr(), plain, 0);
  Ptr<ImageBase> b = Decode(Pvr(), withMetadata, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(PackedPixels(a), pixels);
  EXPECT_EQ(PackedPixels(b), pixels);
  // The stored bytes are copied as they are: a request for RGB still
  // gives the file's RGBA.
  Ptr<ImageBase> asked = Decode(Pvr(), plain, ImageFormat::R8G8B8);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->GetFormat(), UInt32(ImageFormat::R8G8B8A8));
  EXPECT_EQ(PackedPixels(asked), pixels);
  // Short of the last byte of the data.
  plain.pop_back();
  EXPECT_FALSE(Decode(Pvr(), plain, 0));
}

TEST(PvrReader, MapsFormatsAndLimitsSidesAndLevels) {
  Bytes blocks(64 + 16 + 16 + 16, 0x3C);  // 8x8 4-bit blocks, four levels
  struct Case {
    Bytes File;
    UInt32 Format;  // 0: refused
    UInt32 Mips;
  };
  // The older header also has 52 bytes but begins with its own size, puts height and width at 4
  // and 8 and the level count at 12, and carries its tag at 44. Byte 16 selects the pixel format.
  Bytes legacy(52, 0);
  legacy[0] = 52;
  PutLE16(&legacy, 4, 8);
  PutLE16(&legacy, 8, 8);
  legacy[12] = 4;
  legacy[16] = 25;
  legacy[17] = 0x80;  // alpha
  memcpy(&legacy[44], "PVR!", 4);
  legacy.insert(legacy.end(), blocks.begin(), blocks.end());
  // Copied once the blocks are in place, so these two variants differ from the accepted file in a
  // single byte: the alpha flag or the first letter of the tag.
  Bytes legacyOpaque = legacy;
  legacyOpaque[17] = 0;
  Bytes legacyUntagged = legacy;
  legacyUntagged[44] = 'X';
  // An 8x8 image has the levels 8, 4, 2 and 1, hence four accepted and five refused. In the last
  // row 2^31 * 2^31 is 2^62, which wraps to 0 in 32 bits, so a size check made on the product
  // could take the file for long enough.
  const Case cases[] = {
      {Pvr3(3, 0, 8, 8, 4, blocks), ImageFormat::Block4_RGBA, 4},
      {Pvr3(6, 0, 8, 8, 1, blocks), ImageFormat::Block4_Opaque, 1},
      {legacy, ImageFormat::Block4_RGBA, 4},
      {legacyOpaque, ImageFormat::Block4_RGB, 4},
      {legacyUntagged, 0, 0},
      {Pvr3(kRGBA, 0x00050605, 8, 8, 1, blocks), 0, 0},  // 5-6-5 bits
      {Pvr3(4, 0, 8, 8, 1, blocks), 0, 0},
      {Pvr3(3, 0, 8, 8, 5, blocks), 0, 0},  // more levels than 8x8 has
      {Pvr3(3, 0, 20000, 8, 1, blocks), 0, 0},
      {Pvr3(3, 0, 0x80000000u, 0x80000000u, 1, blocks), 0, 0},
  };
  for (UPInt i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    MemoryFileObject file("f.pvr", c.File.data(), c.File.size());
    Ptr<ImageSourceBase> source =
        Ptr<ImageSourceBase>::Adopt(Pvr()->ReadImageSource(&file, ImageCreateArgs()));
    if (!c.Format) {
      // Refusal has to come from the header stage, with no source created at all.
      EXPECT_FALSE(source);
      continue;
    }
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFormat(), c.Format);
    EXPECT_EQ(source->GetMipmapCount(), c.Mips);
    // Accepting the header is not enough: the pixel data must load as well.
    ImageCreateArgs args;
    args.UseFlags = ImageUse_MapLocal;
    EXPECT_TRUE(Ptr<ImageBase>::Adopt(source->CreateImage(args)));
  }
}

// A KVT file of a w x h RGBA image, one level, with a palette of count.
Bytes KvtFile(UInt8 version, UInt32 w, UInt32 h, UInt32 pitch, UInt32 size, UInt16 paletteCount) {
  // Up to the pixels the file takes 33 bytes: tag and version 5, format and a zero word 8, four
  // single bytes, then width, height, pitch and size. The size argument also sets how many bytes
  // follow, so a wrong size still gives a file that is consistent in itself.
  Bytes b = {'K', 'V', 'T', ' ', version};
  AppendLE32(&b, ImageFormat::R8G8B8A8);
  AppendLE32(&b, 0);
  b.push_back(0);  // flags
  b.push_back(1);  // levels
  b.push_back(0);
  b.push_back(0);
  AppendLE32(&b, w);
  AppendLE32(&b, h);
  AppendLE32(&b, pitch);
  AppendLE32(&b, size);
  for (UInt32 i = 0; i < size; ++i) b.push_back(UInt8(i * 3));
  b.push_back(UInt8(paletteCount));
  b.push_back(UInt8(paletteCount >> 8));
  // A count of 0 ends the file here. Otherwise one more byte and four bytes per entry follow.
  if (paletteCount) {
    b.push_back(1);
    for (UInt32 i = 0; i < paletteCount * 4u; ++i) b.push_back(UInt8(i));
  }
  return b;
}

TEST(KvtReader, CopiesPlanesThatMatchTheDestinationLayout) {
  // Three RGBA pixels make a pitch of 12, and two rows make 24 bytes; this is the layout that the
  // refusals below depart from.
  Bytes good = KvtFile(17, 3, 2, 12, 24, 0);
  ASSERT_TRUE(Matches(Kvt(), good));
  Ptr<ImageBase> image = Decode(Kvt(), good, ImageFormat::R8G8B8);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetFormat(), UInt32(ImageFormat::R8G8B8A8));
  EXPECT_FALSE(static_cast<RawImage*>(image.Get())->GetImageData().pPalette);
  Bytes expected;
  for (UInt32 i = 0; i < 24; ++i) expected.push_back(UInt8(i * 3));
  EXPECT_EQ(PackedPixels(image), expected);

  Ptr<ImageBase> withPalette = Decode(Kvt(), KvtFile(17, 3, 2, 12, 24, 2), 0);
  ASSERT_TRUE(withPalette);
  const Palette* palette = static_cast<RawImage*>(withPalette.Get())->GetImageData().pPalette;
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->GetColorCount(), 2u);
  // Entry 1 is the palette bytes 4, 5, 6, 7 read as a little-endian word.
  EXPECT_EQ(palette->GetColor(1), 0x07060504u);

  // Version 17 is accepted, its neighbours on both sides are not.
  EXPECT_FALSE(Decode(Kvt(), KvtFile(16, 3, 2, 12, 24, 0), 0));
  EXPECT_FALSE(Decode(Kvt(), KvtFile(18, 3, 2, 12, 24, 0), 0));
  EXPECT_FALSE(Decode(Kvt(), KvtFile(17, 3, 2, 12, 20, 0), 0));  // size
  EXPECT_FALSE(Decode(Kvt(), KvtFile(17, 3, 2, 16, 24, 0), 0));  // pitch
  EXPECT_FALSE(Decode(Kvt(), KvtFile(17, 3, 20000, 12, 24, 0), 0));
  Bytes cut = KvtFile(17, 3, 2, 12, 24, 2);
  // Takes the last byte of the second palette entry. The pixels are complete, yet the image is
  // refused as a whole.
  cut.pop_back();
  EXPECT_FALSE(Decode(Kvt(), cut, 0));
}

TEST(KvtReader, ReadsEachPlaneOfAPlanarFormatWithItsOwnLayout) {
  // 6x4 Y, U, V: the chroma planes are 3x2 with their own pitch.
  const UInt32 format = ImageFormat::Y8_U2_V2;
  SizeU size(6, 4);
  Bytes b = {'K', 'V', 'T', ' ', 17};
  AppendLE32(&b, format);
  AppendLE32(&b, 0);
  const UInt8 levels[] = {0, 1, 0, 0};
  b.insert(b.end(), levels, levels + 4);
  AppendLE32(&b, size.Width);
  AppendLE32(&b, size.Height);
  Bytes planes[3];
  for (UInt32 p = 0; p < 3; ++p) {
    if (p) {
      AppendLE32(&b, 0xDEAD);  // two words the reader skips
      AppendLE32(&b, 0xBEEF);
    }
    // Pitch and size come from ImageFormat, not from constants, because the reader accepts a plane
    // only if it matches the destination's layout.
    SizeU planeSize = ImageFormat::GetPlaneSize(format, p, size);
    UPInt pitch = ImageFormat::GetPlanePitch(format, p, planeSize.Width);
    UPInt bytes = ImageFormat::GetPlaneDataSize(format, p, size);
    AppendLE32(&b, UInt32(pitch));
    AppendLE32(&b, UInt32(bytes));
    // The planes start at 0, 50 and 100, so swapped planes would not compare equal.
    for (UPInt i = 0; i < bytes; ++i) planes[p].push_back(UInt8(p * 50 + i));
    b.insert(b.end(), planes[p].begin(), planes[p].end());
  }
  b.push_back(0);
  b.push_back(0);
  // With equal sizes, a reader applying the first plane's layout to all three could still pass.
  ASSERT_NE(planes[0].size(), planes[1].size());
  MemoryFileObject file("yuv.kvt", b.data(), b.size());
  Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(Kvt()->ReadImageSource(&file, ImageCreateArgs()));
  ASSERT_TRUE(source);
  ImageCreateArgs args;
  args.UseFlags = ImageUse_MapLocal;
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(source->CreateImage(args));
  ASSERT_TRUE(image);
  const ImageData& data = static_cast<RawImage*>(image.Get())->GetImageData();
  for (UInt32 p = 0; p < 3; ++p)
    EXPECT_EQ(Bytes(data.pPlanes[p].pData, data.pPlanes[p].pData + data.pPlanes[p].DataSize), planes[p]) << p;
}

TEST(FileImageSources, DecodeTwiceGivesTheSamePixels) {
  Bytes tga = Load("tga32.tga");
  Bytes pixels;
  for (int i = 0; i < 2 * 2 * 4; ++i) pixels.push_back(UInt8(i + 1));
  Bytes pvr = Pvr3(kRGBA, 0x08080808, 2, 2, 1, pixels);
  Bytes kvt = KvtFile(17, 3, 2, 12, 24, 0);
  for (auto c : {std::make_pair(Tga(), &tga), std::make_pair(Pvr(), &pvr), std::make_pair(Kvt(), &kvt)}) {
    // Stays in scope for both CreateImage calls, since the source may go back to it for the
    // pixels.
    MemoryFileObject file("f", c.second->data(), c.second->size());
    Ptr<ImageSourceBase> source =
        Ptr<ImageSourceBase>::Adopt(c.first->ReadImageSource(&file, ImageCreateArgs()));
    ASSERT_TRUE(source);
    ImageCreateArgs args;
    args.UseFlags = ImageUse_MapLocal;
    Bytes first = PackedPixels(Ptr<ImageBase>::Adopt(source->CreateImage(args)));
    // Two failed decodes could compare equal as empty vectors, so the first must hold something.
    EXPECT_FALSE(first.empty());
    // The second decode must not depend on where the first left the file position.
    EXPECT_EQ(PackedPixels(Ptr<ImageBase>::Adopt(source->CreateImage(args))), first);
  }
}

TEST(ScanlineBuffer, UsesTheCallersMemoryUntilALineNeedsMore) {
  UInt8 stack[ScanlineBuffer::kStackBytes];
  ScanlineBuffer small, wide, none;
  // 100 pixels need 300 bytes as read and 400 as stored, which fit the caller's array; the 1000
  // pixels below need 3000 and 4000, so that buffer allocates its own.
  ASSERT_TRUE(small.Init(ImageFormat::B8G8R8, 100, ImageFormat::R8G8B8A8, stack, sizeof(stack)));
  EXPECT_FALSE(small.IsOwned());
  ASSERT_TRUE(wide.Init(ImageFormat::B8G8R8, 1000, ImageFormat::R8G8B8A8, stack, sizeof(stack)));
  EXPECT_TRUE(wide.IsOwned());
  EXPECT_EQ(wide.GetSourceLineSize(), 3000u);
  EXPECT_EQ(wide.GetStoredLineSize(), 4000u);
  // With no conversion from B8G8R8 to R5G6B5, Init fails even for a short line, and the buffer
  // stays unusable.
  EXPECT_FALSE(none.Init(ImageFormat::B8G8R8, 10, ImageFormat::R5G6B5, stack, sizeof(stack)));
  EXPECT_FALSE(none.IsUsable());
  // The converted line is what the writer gets.
  memcpy(wide.GetLine(), "\x01\x02\x03", 3);
  // Flush hands over a whole stored line, so the row needs all 4000 bytes although only the first
  // pixel is set and compared. Its blue 1, green 2, red 3 become 3, 2, 1 with alpha 255.
  UInt8 row[4000];
  wide.Flush(row, nullptr, CopyLine, nullptr);
  const UInt8 expected[] = {3, 2, 1, 255};
  EXPECT_EQ(memcmp(row, expected, 4), 0);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
