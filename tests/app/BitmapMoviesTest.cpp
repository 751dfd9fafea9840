// The Haxe movie with @:bitmap classes (tests/movies/AssetBitmaps.hx): its
// PNG and JPEG images, which Haxe writes as DefineBitsJPEG2 tags, load
// through the game's readers into image resources that the classes'
// SymbolClass entries find, with the pixels of the files; the player finds
// every class's resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "as3/vm/abc/DoAbcTags.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/TagLoaders.h"
#include "tests/app/PlayerRun.h"
#include "tests/movie/load/ImagePixels.h"
#include "tests/support/RecordingLog.h"

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR) && defined(VYX_PLAYER_PATH)

const std::string kMovie = std::string(VYX_TEST_MOVIES_DIR) + "/AssetBitmaps.swf";

class BitmapMoviesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ReadText(kMovie).empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
    AS3::RegisterAbcTagLoaders();
    mpLoader = new Vyx::MovieLoader();
    ASSERT_TRUE(mpLoader->IsValid());
    ASSERT_TRUE(mpLoader->SetLog(&mLog));
    Ptr<Vyx::ImageReaderRegistryState> readers =
        Ptr<Vyx::ImageReaderRegistryState>::Adopt(new Vyx::ImageReaderRegistryState);
    ASSERT_TRUE(readers->AddDefaultReaders());
    ASSERT_TRUE(mpLoader->SetState(Vyx::kStateId_ImageReaders, readers.Get()));
    ASSERT_TRUE(mpLoader->SetState(Vyx::kStateId_ImageCreator,
                                   Ptr<Vyx::ImageCreator>::Adopt(new Vyx::ImageCreator).Get()));
  }
  void TearDown() override {
    delete mpLoader;
    *Vyx::GetTagLoaderTable() = mSavedTable;
  }

  // The image of the resource exported under a class name, or null.
  Render::ImageBase* ExportedImage(Vyx::MovieDef* def, const char* name) {
    Vyx::ResourceHandle handle;
    if (!def->GetMovieData()->GetContent()->GetExportHandle(name, &handle)) return nullptr;
    Vyx::ResourceBase* r = handle.GetResource();
    return Vyx::IsImageResource(r) ? static_cast<Vyx::ImageResource*>(r)->GetImage() : nullptr;
  }

  Vyx::TagLoaderTable mSavedTable = *Vyx::GetTagLoaderTable();
  RecordingLog mLog;
  Vyx::MovieLoader* mpLoader = nullptr;
};

TEST_F(BitmapMoviesTest, BitmapClassesFindImagesWithTheFilesPixels) {
  Ptr<Vyx::MovieDef> def =
      Ptr<Vyx::MovieDef>::Adopt(mpLoader->CreateMovie(kMovie.c_str(), Vyx::kLoad_Inline, 0, true));
  ASSERT_TRUE(def);
  for (const std::string& text : mLog.Texts) EXPECT_EQ(text.find("can't find Resource"), std::string::npos) << text;

  Render::ImageBase* png = ExportedImage(def.Get(), "PixelsPng");
  ASSERT_TRUE(png);
  ASSERT_EQ(png->GetSize(), Render::SizeU(4, 2));
  ASSERT_EQ(png->GetFormat(), Render::ImageFormat::R8G8B8A8);
  // The rows assets/make_bitmaps.py wrote, straight alpha kept.
  const std::vector<uint8_t> rows = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255,
                                     255, 255, 255, 255, 0, 0, 0, 255, 200, 100, 50, 255, 10, 20, 30, 64};
  EXPECT_EQ(Ambrel::Test::DecodedPixels(png), rows);

  Render::ImageBase* jpeg = ExportedImage(def.Get(), "BoxJpeg");
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->GetSize(), Render::SizeU(8, 8));
  const std::vector<uint8_t> pixels = Ambrel::Test::DecodedPixels(jpeg);
  ASSERT_EQ(pixels.size(), 8u * 8u * 3u);
  // One flat colour (200, 40, 40): lossy coding moves no channel by more
  // than 3, with no outliers.
  const int colour[3] = {200, 40, 40};
  for (size_t i = 0; i < pixels.size(); ++i) EXPECT_LE(std::abs(int(pixels[i]) - colour[i % 3]), 3) << i;
}

TEST_F(BitmapMoviesTest, PlayerFindsTheResourceOfEveryBitmapClass) {
  Ambrel::Test::TempDir dir("vyx_bitmaps");
  const RunResult r = PlayFrames(VYX_PLAYER_PATH, dir, kMovie, 2);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err.find("can't find Resource"), std::string::npos) << r.Err;
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
