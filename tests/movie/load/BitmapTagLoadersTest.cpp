// The lossless bitmap tags through the tag loop: header fields, the pixel
// layout each tag and format selects, registration now (with an image
// creator) or at bind time (without one), nothing inside sprite bodies,
// unknown formats and a missing zlib state.
#include "movie/load/BitmapTagLoaders.h"

#include "movie/load/ImageCreator.h"
#include "movie/load/LoadJob.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/ImagePixels.h"
#include "tests/movie/load/TagLoadFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;

namespace {

using Bytes = std::vector<uint8_t>;

enum : uint32_t { kDefineBitsLossless = 20, kDefineSprite = 39, kDefineBitsLossless2 = 36 };

class BitmapTagLoadersTest : public Ambrel::Test::TagLoadFixture {
 protected:
  // Rebuilds the bundle with the zlib state and, when asked, an image
  // creator in the registry.
  void InstallStates(bool zlib, bool imageCreator) {
    if (zlib)
      ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_Zlib, Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState).Get()));
    if (imageCreator)
      ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_ImageCreator,
                                      Ptr<Vyx::ImageCreator>::Adopt(new Vyx::ImageCreator).Get()));
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }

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
  EXPECT_EQ(Content()->GetResourceDataRecords(), nullptr);
  EXPECT_TRUE(mLog.Texts.empty());
}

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
  EXPECT_TRUE(handle.IsBindIndex());
  Vyx::ResourceDataRecord* record = Content()->GetResourceDataRecords();
  ASSERT_TRUE(record && record->pNext);
  EXPECT_EQ(record->pCreator, Vyx::GetImageSourceCreator());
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
  EXPECT_NE(Resource(9), nullptr);
}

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
  EXPECT_EQ(CountMessages("Error: VyxZlibState is not set - can't load zipped image data\n"), 1);
}

}  // namespace
