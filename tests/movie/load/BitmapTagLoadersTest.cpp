// The bitmap tags through the tag loop: header fields, the pixel layout
// each lossless tag and format selects, the JPEG forms (shared tables,
// prefixed data, alpha planes), registration now (with an image creator)
// or at bind time (without one), nothing inside sprite bodies, unknown
// formats, PNG data in DefineBitsJPEG2 and the messages of missing loader
// states.
#include "movie/load/BitmapTagLoaders.h"

#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoadJob.h"
#include "movie/load/ZlibSupport.h"
#include "render/image/FileDataImage.h"
#include "render/image/PngReader.h"
#include "tests/movie/load/ImagePixels.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "tests/render/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using Ambrel::Test::Concat;
using Ambrel::Test::SwfWriter;

namespace {

using Bytes = std::vector<uint8_t>;

// SWF tag codes. The fixed uint32_t type lets them go straight into the tag helpers and the Code
// fields of the cases.
enum : uint32_t {
  kDefineBits = 6,
  kJpegTables = 8,
  kDefineBitsLossless = 20,
  kDefineBitsJpeg2 = 21,
  kDefineBitsJpeg3 = 35,
  kDefineBitsLossless2 = 36,
  kDefineSprite = 39,
  kDefineBitsJpeg4 = 90,
};

// Each test first calls InstallStates, then writes a tag stream, loads it and asks for the results
// by character id.
class BitmapTagLoadersTest : public Ambrel::Test::TagLoadFixture {
 protected:
  // Rebuilds the bundle with the zlib state, an image creator and the
  // image readers (JPEG only, or the game's set) as asked.
  enum Readers { kNoReaders, kPngOnly, kGameReaders };
  // The order matters: the states go into the registry, the state set is initialised from that
  // registry, and the movie is made last. The flags only add states, so passing false does not
  // take away one that an earlier call set on the same registry. With kNoReaders no reader
  // registry exists at all, while kPngOnly gives one that has no JPEG reader; the loaders report
  // these two differently.
  void InstallStates(bool zlib, bool imageCreator, Readers readers = kGameReaders) {
    if (readers != kNoReaders) {
      Ptr<Vyx::ImageReaderRegistryState> registry =
          Ptr<Vyx::ImageReaderRegistryState>::Adopt(new Vyx::ImageReaderRegistryState);
      if (readers == kPngOnly) ASSERT_TRUE(registry->AddReader(Render::PngFileReader::GetInstance()));
      else ASSERT_TRUE(registry->AddDefaultReaders());
      ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_ImageReaders, registry.Get()));
    }
    if (zlib)
      ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_Zlib, Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState).Get()));
    if (imageCreator)
      ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_ImageCreator,
                                      Ptr<Vyx::ImageCreator>::Adopt(new Vyx::ImageCreator).Get()));
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }

  // Writes id, format, width and height, then the table byte, then the zlib data. The byte is the
  // number of table entries minus one, so 1 announces two entries; a negative tableSize leaves it
  // out, as formats 4 and 5 need. The raw bytes are compressed here, which lets the cases list
  // them in plain form.
  static Bytes LosslessTag(uint32_t code, uint32_t id, uint32_t format, uint32_t w, uint32_t h, int tableSize,
                           const Bytes& raw) {
    SwfWriter body;
    body.U16(id).U8(format).U16(w).U16(h);
    if (tableSize >= 0) body.U8(uint32_t(tableSize));
    body.Raw(SwfWriter::Compress(raw));
    return SwfWriter().Tag(code, body).GetBytes();
  }

  // The image registered under id now, or null.
  Render::ImageBase* RegisteredImage(UInt32 id) {
    Vyx::ResourceBase* r = Resource(id);
    // The type check guards the cast, so an id that belongs to a sprite also gives null.
    return Vyx::IsImageResource(r) ? static_cast<Vyx::ImageResource*>(r)->GetImage() : nullptr;
  }
};

struct LosslessCase {
  const char* Name;
  uint32_t Code, Format, Width, Height;
  int TableSize;  // -1: no table byte
  Bytes Raw;
  UInt32 ImageFormat;
  Bytes Expected;
};

// GoogleTest finds this by overload and prints the case's name in failures instead of dumping its
// bytes.
void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.Name; }

class LosslessTagTest : public BitmapTagLoadersTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessTagTest, TagAndFormatChooseTheLayoutAndImageFormat) {
  const LosslessCase& c = GetParam();
  InstallStates(true, true);
  SwfWriter body;
  body.Raw(LosslessTag(c.Code, 7, c.Format, c.Width, c.Height, c.TableSize, c.Raw)).EndTag();
  Load(body);
  Render::ImageBase* image = RegisteredImage(7);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetFormat(), c.ImageFormat);
  EXPECT_EQ(image->GetSize(), Render::SizeU(c.Width, c.Height));
  EXPECT_EQ(Ambrel::Test::DecodedPixels(image), c.Expected);
  // With an image creator the image is made during the load, so nothing is left to do at bind
  // time.
  EXPECT_EQ(Content()->GetResourceDataRecords(), nullptr);
  EXPECT_TRUE(mLog.Texts.empty());
}

// In the first case the table is (1,2,3), (4,5,6) and the indices are 1, 0, so the second colour
// comes out first. The 15-bit pixel 1F 7C is the little-endian value 0x7C1F: red 31, green 0, blue
// 31, and 31 times 8 is 248. Lossless2 colours are stored premultiplied: with alpha 128 the factor
// is 65280 / 128 = 510, so 64 becomes 64 * 510 >> 8 = 127, and 200 is first cut to 128 and becomes
// 255.
INSTANTIATE_TEST_SUITE_P(
    Tags, LosslessTagTest,
    ::testing::Values(
        // A table of 2 entries (size byte 1), one row of 2 indices padded to 4.
        LosslessCase{"Lossless3Mapped", kDefineBitsLossless, 3, 2, 1, 1, {1, 2, 3, 4, 5, 6, 1, 0, 0, 0},
                     Render::ImageFormat::R8G8B8, {4, 5, 6, 1, 2, 3}},
        LosslessCase{"Lossless4Rgb15", kDefineBitsLossless, 4, 1, 1, -1, {0x1F, 0x7C, 0, 0},
                     Render::ImageFormat::R8G8B8, {248, 0, 248}},
        LosslessCase{"Lossless5Xrgb", kDefineBitsLossless, 5, 1, 1, -1, {0, 7, 8, 9},
                     Render::ImageFormat::R8G8B8, {7, 8, 9}},
        LosslessCase{"Lossless2_3MappedAlpha", kDefineBitsLossless2, 3, 1, 1, 0, {64, 0, 0, 128, 0, 0, 0, 0},
                     Render::ImageFormat::R8G8B8A8, {127, 0, 0, 128}},
        LosslessCase{"Lossless2_4Rgb15", kDefineBitsLossless2, 4, 1, 1, -1, {0x1F, 0x7C, 0, 0},
                     Render::ImageFormat::R8G8B8A8, {248, 0, 248, 255}},
        LosslessCase{"Lossless2_5Argb", kDefineBitsLossless2, 5, 1, 1, -1, {128, 200, 0, 64},
                     Render::ImageFormat::R8G8B8A8, {255, 0, 127, 128}}),
    [](const ::testing::TestParamInfo<LosslessCase>& info) { return info.param.Name; });

TEST_F(BitmapTagLoadersTest, WithoutAnImageCreatorTheImageIsMadeWhenTheFrameIsBound) {
  InstallStates(true, false);
  SwfWriter body;
  body.Raw(LosslessTag(kDefineBitsLossless2, 3, 5, 1, 1, -1, {255, 1, 2, 3}))
      .Raw(LosslessTag(kDefineBitsLossless2, 4, 5, 1, 1, -1, {255, 4, 5, 6}))
      .EndTag();
  Load(body);
  Vyx::ResourceHandle handle;
  ASSERT_TRUE(Content()->GetResourceHandle(3, &handle));
  // The id does not lead to an image yet, only to a slot that is filled when the frame is bound.
  EXPECT_TRUE(handle.IsBindIndex());
  Vyx::ResourceDataRecord* record = Content()->GetResourceDataRecords();
  ASSERT_TRUE(record && record->pNext);
  EXPECT_EQ(record->pCreator, Vyx::GetImageSourceCreator());
  // The records stand in tag order, id 3 before id 4. The tag stores alpha first and the image
  // last, so 255, 1, 2, 3 reads back as 1, 2, 3, 255.
  EXPECT_EQ(Ambrel::Test::DecodedPixels(static_cast<Render::ImageBase*>(record->pData)), (Bytes{1, 2, 3, 255}));
  EXPECT_EQ(Ambrel::Test::DecodedPixels(static_cast<Render::ImageBase*>(record->pNext->pData)), (Bytes{4, 5, 6, 255}));
}

TEST_F(BitmapTagLoadersTest, ImagesInsideASpriteBodyAreNotRegistered) {
  InstallStates(true, true);
  SwfWriter sprite;
  sprite.U16(9).U16(1).Raw(LosslessTag(kDefineBitsLossless2, 5, 5, 1, 1, -1, {255, 1, 2, 3}));
  sprite.Raw(Ambrel::Test::ShowFrame()).EndTag();
  SwfWriter body;
  body.Tag(kDefineSprite, sprite).EndTag();
  Load(body);
  EXPECT_EQ(Resource(5), nullptr);
  // The sprite itself is registered, which shows that the load got through the body and skipped
  // just the image.
  EXPECT_NE(Resource(9), nullptr);
}

// Format 7 is none of the known 3, 4 and 5, and the other two tags have a width of 0 and of 20000.
// Such tags are dropped without a message, unlike those that lack a loader state.
TEST_F(BitmapTagLoadersTest, UnknownFormatsAndBadSidesRegisterNothing) {
  InstallStates(true, true);
  SwfWriter body;
  body.Raw(LosslessTag(kDefineBitsLossless, 1, 7, 1, 1, -1, {0, 1, 2, 3}))
      .Raw(LosslessTag(kDefineBitsLossless2, 2, 5, 0, 4, -1, {}))
      .Raw(LosslessTag(kDefineBitsLossless2, 3, 5, 20000, 1, -1, {}))
      .EndTag();
  Load(body);
  for (UInt32 id : {1u, 2u, 3u}) EXPECT_EQ(Resource(id), nullptr) << id;
  EXPECT_TRUE(mLog.Texts.empty());
}

TEST_F(BitmapTagLoadersTest, WithoutZlibStateTheTagIsLoggedAndSkipped) {
  InstallStates(false, true);
  SwfWriter body;
  body.Raw(LosslessTag(kDefineBitsLossless, 1, 5, 1, 1, -1, {0, 1, 2, 3})).EndTag();
  Load(body);
  EXPECT_EQ(Resource(1), nullptr);
  // This wording belongs to the lossless tags. The JPEG tags with alpha log a different text for
  // the same missing state, so the two strings cannot be shared.
  EXPECT_EQ(CountMessages("Error: VyxZlibState is not set - can't load zipped image data\n"), 1);
}

// JPEG tags

Bytes Fixture(const char* name) { return Render::Fixtures::Load(name); }

// For the tags that carry a character id before the data. A JPEGTables tag has none, so the
// decoding cases write that one directly.
Bytes JpegTag(uint32_t code, uint32_t id, const Bytes& data) {
  return SwfWriter().Tag(code, SwfWriter().U16(id).Raw(data)).GetBytes();
}

// DefineBitsJPEG3 (or 4) of jpeg with a zlib plane of alpha bytes; the
// offset is the JPEG's size unless given.
Bytes AlphaTag(uint32_t code, uint32_t id, const Bytes& jpeg, const Bytes& alpha, int64_t offset = -1) {
  SwfWriter body;
  // The offset counts from the start of the JPEG data to the alpha plane. The parameter is 64 bits
  // wide so that an explicit 0xFFFFFFFF stays apart from the default -1.
  body.U16(id).U32(offset < 0 ? uint32_t(jpeg.size()) : uint32_t(offset));
  // DefineBitsJPEG4 has a 16-bit deblocking field between the offset and the image. It is not zero
  // here, so a loader that failed to skip it would hand wrong bytes to the JPEG reader.
  if (code == kDefineBitsJpeg4) body.U16(0x1234);
  body.Raw(jpeg).Raw(SwfWriter::Compress(alpha));
  return SwfWriter().Tag(code, body).GetBytes();
}

// The baseline fixture's pixels as RGBA with every alpha a, colours
// un-premultiplied as the filter does for alpha above 15.
Bytes BaselineWithAlpha(uint8_t a) {
  UInt32 w, h;
  const Bytes rgb = Render::Fixtures::LoadPpmPixels("baseline.ppm", &w, &h);
  Bytes out;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // A colour is cut to the alpha, then scaled in 8-bit fixed point. For a = 255 the factor is
    // 256 and colours stay as they are; for a = 128 it is 510, so 100 becomes 199 and 200 becomes
    // 255. The division needs a to be non-zero.
    for (int k = 0; k < 3; ++k) out.push_back(uint8_t((std::min<uint32_t>(rgb[i + k], a) * (65280 / a)) >> 8));
    out.push_back(a);
  }
  return out;
}

struct JpegCase {
  const char* Name;
  // Whole tags, so a case can put JPEGTables in front of the image.
  Bytes Tags;
  Bytes Expected;  // pixels of id 1; empty: registered but not decodable
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.Name; }

class JpegTagTest : public BitmapTagLoadersTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegTagTest, TagsDecodeAsTheReferenceDoes) {
  const JpegCase& c = GetParam();
  InstallStates(true, true);
  SwfWriter body;
  body.Raw(c.Tags).EndTag();
  Load(body);
  Render::ImageBase* image = RegisteredImage(1);
  ASSERT_TRUE(image);
  // The size must be right even for the case whose pixels cannot be decoded, and that case logs
  // nothing either.
  EXPECT_EQ(image->GetSize(), Render::SizeU(37, 29));
  EXPECT_EQ(Ambrel::Test::DecodedPixels(image), c.Expected);
  EXPECT_TRUE(mLog.Texts.empty());
}

Bytes BaselineRgb() {
  UInt32 w, h;
  return Render::Fixtures::LoadPpmPixels("baseline.ppm", &w, &h);
}

// One alpha byte for each pixel, 37 * 29 = 1073 in all.
const Bytes kAlpha255(37 * 29, 255), kAlpha128(37 * 29, 128);

// The decodable cases are all held to the same reference picture, as RGB for the tags without
// alpha and as RGBA for those with it. In the second case the abbreviated image has no tables of
// its own, so it would fail if the empty tag replaced the earlier ones. The short plane has 37 *
// 28 = 1036 of the 1073 bytes.
INSTANTIATE_TEST_SUITE_P(
    Tags, JpegTagTest,
    ::testing::Values(
        JpegCase{"DefineBitsUsesTheJpegTables",
                 Concat({SwfWriter().Tag(kJpegTables, Fixture("swf_tables.bin")).GetBytes(),
                         JpegTag(kDefineBits, 1, Fixture("swf_abbreviated.bin"))}),
                 BaselineRgb()},
        JpegCase{"EmptyJpegTablesKeepThePreviousOnes",
                 Concat({SwfWriter().Tag(kJpegTables, Fixture("swf_tables.bin")).GetBytes(),
                         SwfWriter().Tag(kJpegTables, Bytes()).GetBytes(),
                         JpegTag(kDefineBits, 1, Fixture("swf_abbreviated.bin"))}),
                 BaselineRgb()},
        JpegCase{"DefineBitsJpeg2WithTheStrayPrefix", JpegTag(kDefineBitsJpeg2, 1, Fixture("swf_prefix.bin")),
                 BaselineRgb()},
        JpegCase{"DefineBitsJpeg2WithTablesFirst",
                 JpegTag(kDefineBitsJpeg2, 1, Fixture("swf_tables_then_image.bin")), BaselineRgb()},
        JpegCase{"DefineBitsJpeg3OpaqueAlpha", AlphaTag(kDefineBitsJpeg3, 1, Fixture("baseline.jpg"), kAlpha255),
                 BaselineWithAlpha(255)},
        JpegCase{"DefineBitsJpeg4HalfAlpha", AlphaTag(kDefineBitsJpeg4, 1, Fixture("baseline.jpg"), kAlpha128),
                 BaselineWithAlpha(128)},
        // The plane ends a row early: the image cannot be decoded.
        JpegCase{"DefineBitsJpeg3ShortAlpha",
                 AlphaTag(kDefineBitsJpeg3, 1, Fixture("baseline.jpg"), Bytes(37 * 28, 255)), {}}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return info.param.Name; });

TEST_F(BitmapTagLoadersTest, PngDataInDefineBitsJpeg2KeepsOnlyItsOwnBytes) {
  InstallStates(true, true);
  const Bytes png = Fixture("rgba.png");
  SwfWriter body;
  // A second tag after the image: the image must not keep it.
  body.Raw(JpegTag(kDefineBitsJpeg2, 1, png)).Raw(JpegTag(kDefineBitsJpeg2, 2, Fixture("swf_prefix.bin"))).EndTag();
  Load(body);
  Render::ImageBase* image = RegisteredImage(1);
  ASSERT_TRUE(image);
  // Decoding the same bytes directly gives the expected pixels, so the test depends on the tag
  // handling and not on a stored picture.
  Ptr<Render::ImageBase> reference = Render::Fixtures::Decode(Render::PngFileReader::GetInstance(), png, 0);
  ASSERT_TRUE(reference);
  EXPECT_EQ(Ambrel::Test::DecodedPixels(image), Render::Fixtures::PackedPixels(reference));
  Render::FileDataImage* kept = Render::FindFileDataImage(image, Render::ImageFileType::Png);
  ASSERT_TRUE(kept);
  // The size equals the PNG's own length, so neither the tag's id nor the tag that follows is
  // counted in.
  EXPECT_EQ(kept->GetDataSize(), png.size());
  // The second image shows that the stream stood at the right place after the PNG.
  EXPECT_TRUE(RegisteredImage(2));
}

// Both offsets point far past the data. Added to a position in 32 bits, 0xFFFFFFFF wraps round to
// one less than that position, so a simple check of the sum against the end would let it pass. The
// last tag has a single byte, half an id; ids are little-endian, so id 5 is the one that a
// careless read would register.
TEST_F(BitmapTagLoadersTest, DataThatCannotStartAnImageMakesNone) {
  InstallStates(true, true);
  const Bytes jpeg = Fixture("baseline.jpg");
  SwfWriter body;
  // Alpha offsets past the tag's data.
  body.Raw(AlphaTag(kDefineBitsJpeg3, 1, jpeg, kAlpha255, 0x7FFFFFF0))
      .Raw(AlphaTag(kDefineBitsJpeg3, 2, jpeg, kAlpha255, 0xFFFFFFFF));
  // Abbreviated data before any JPEGTables, and tags too short for data.
  body.Raw(JpegTag(kDefineBits, 3, Fixture("swf_abbreviated.bin")))
      .Raw(JpegTag(kDefineBitsJpeg2, 4, Bytes()))
      .Tag(kDefineBits, SwfWriter().U8(5))
      .EndTag();
  Load(body);
  for (UInt32 id : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(Resource(id), nullptr) << id;
}

// The states are checked in a fixed order: reader registry, then zlib for tags with alpha, then
// the JPEG reader. DefineBitsJPEG3 shows all three steps: without readers and zlib it names the
// registry, with only the PNG reader and no zlib it names zlib, and with zlib added it names the
// JPEG reader.
TEST_F(BitmapTagLoadersTest, MissingStatesAreLoggedInTheirOrder) {
  const char* noRegistry = "Image file handler registry is not installed - can't load jpeg image data";
  const char* noJpeg = "Jpeg System is not installed - can't load jpeg image data";
  const char* noZlib = "ZlibState is not set - can't load zipped image data";
  struct Case {
    bool Zlib;
    Readers Installed;
    uint32_t Code;
    const char* Message;
  } cases[] = {
      {true, kNoReaders, kDefineBitsJpeg2, noRegistry}, {true, kPngOnly, kDefineBitsJpeg2, noJpeg},
      {true, kPngOnly, kDefineBits, noJpeg},            {true, kNoReaders, kJpegTables, noRegistry},
      {false, kNoReaders, kDefineBitsJpeg3, noRegistry}, {false, kPngOnly, kDefineBitsJpeg3, noZlib},
      {true, kPngOnly, kDefineBitsJpeg3, noJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Code << " " << c.Message);
    // States set for the previous case would stay in the old registry, so each case starts with a
    // new one, which needs the log set again.
    mRegistry = Ptr<Vyx::StateRegistryImpl>::Adopt(new Vyx::StateRegistryImpl);
    ASSERT_TRUE(mRegistry->SetLog(&mLog));
    InstallStates(c.Zlib, true, c.Installed);
    SwfWriter body;
    if (c.Code == kDefineBitsJpeg3) body.Raw(AlphaTag(c.Code, 1, Fixture("baseline.jpg"), kAlpha255));
    else body.Raw(JpegTag(c.Code, 1, Fixture("swf_prefix.bin")));
    body.EndTag();
    Load(body);
    EXPECT_EQ(Resource(1), nullptr);
    // Exactly one message: the load of a tag stops at the first state it misses.
    ASSERT_EQ(mLog.Texts.size(), 1u);
    EXPECT_EQ(mLog.Texts[0], c.Message);
    EXPECT_EQ(mLog.Ids[0], kMsg_Error);
  }
}

}  // namespace
