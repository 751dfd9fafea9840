// The movie's image services: a one-frame definition made from an image,
// and the image resource an img source names (an exported bitmap; not an
// exported shape; protocol images only through an image creator).
#include "movie/display/MovieImpl.h"

#include "movie/load/ImageCreator.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/movie/display/MovieFixtures.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

// DefineBitsLossless2 of one opaque pixel, exported as name.
Bytes ExportedBitmapTags(uint16_t id, const char* name) {
  SwfWriter bitmap;
  // Format 5 is 32-bit ARGB, so one pixel unpacks to exactly four bytes: alpha 255, then red 10,
  // green 20 and blue 30.
  bitmap.U16(id).U8(5).U16(1).U16(1).Raw(SwfWriter::Compress({255, 10, 20, 30}));
  SwfWriter exports;
  exports.U16(1).U16(id).String(name);
  return Concat({SwfWriter().Tag(36, bitmap).GetBytes(), SwfWriter().Tag(56, exports).GetBytes()});
}

// A name that the export table does hold but that leads to a shape, so a lookup of it can fail
// only over the kind of resource.
Bytes ExportedShapeTags(uint16_t id, const char* name) {
  SwfWriter exports;
  exports.U16(1).U16(id).String(name);
  return Concat({SquareShapeTag(id), SwfWriter().Tag(56, exports).GetBytes()});
}

class MovieImagesTest : public MovieFixtureTest {
 protected:
  void MakeWithCreator(const Bytes& file) {
    // The creator goes onto the loader before Make, so it is already there when the file is loaded
    // and the instance created.
    ASSERT_TRUE(mFixture.GetLoader()->SetState(kStateId_ImageCreator,
                                               Ptr<ImageCreator>::Adopt(new ImageCreator).Get()));
    Make(file);
  }
};

TEST_F(MovieImagesTest, AnImageBecomesAOneFrameDefinitionOfItsSize) {
  MakeWithCreator(MovieFile({{}}));
  Ptr<Render::RawImage> image = Ptr<Render::RawImage>::Adopt(
      Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(3, 2), 0));
  ASSERT_TRUE(image);
  // A null image yields a null definition, even with a usable name.
  EXPECT_EQ(mMovie->CreateImageMovieDef(nullptr, 1, String("none.png")), nullptr);
  Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(mMovie->CreateImageMovieDef(image.Get(), 1, String("dir/pic.png")));
  ASSERT_TRUE(def);
  EXPECT_EQ(def->GetMovieData()->GetKind(), kMovieKind_Image);
  EXPECT_EQ(def->GetFrameCount(), 1u);
  EXPECT_EQ(def->GetBindData()->GetState(), UInt32(kBindState_Done));
  MovieDataContent* content = def->GetContent();
  ResourceHandle handle;
  ASSERT_TRUE(content->GetResourceHandle(0, &handle));
  ASSERT_TRUE(IsImageResource(handle.GetResource()));
  // The definition holds the very image passed in, not a copy of its pixels, as the pointers are
  // compared.
  EXPECT_EQ(static_cast<ImageResource*>(handle.GetResource())->GetImage(), image.Get());
  ASSERT_TRUE(content->GetResourceHandle(1, &handle));
  ASSERT_EQ(handle.GetResource()->GetResourceTypeCode(), kResourceType_ShapeDef);
  Render::RectF bounds;
  static_cast<ShapeDef*>(handle.GetResource())->GetBounds(&bounds);
  // Bounds are in twips, 20 to a pixel: the 3 x 2 image gives 3 * 20 = 60 by 2 * 20 = 40.
  EXPECT_EQ(bounds, Render::RectF(0, 0, 60, 40));
  ExecuteTagList frame;
  content->GetFrameCommands(&frame, 0);
  EXPECT_EQ(frame.Count, 1u);
}

TEST_F(MovieImagesTest, ImgSourcesNameExportedImagesOnly) {
  MakeWithCreator(MovieFile({Concat({ExportedBitmapTags(5, "pic"), ExportedShapeTags(6, "square")})}));
  // "pic" is a real export, so the two prefixed sources show that a protocol name isn't cut down
  // to the export behind it, even with a creator set.
  struct Case {
    const char* Source;
    bool Found;
  } cases[] = {{"pic", true}, {"square", false}, {"missing", false}, {"img://pic", false}, {"imgps://pic", false}};
  for (const Case& c : cases) {
    // A fresh null pointer for each case, so an image found for "pic" can't be mistaken for the
    // result of a later miss.
    Ptr<ResourceBase> out;
    EXPECT_EQ(mMovie->ResolveImageResource(&out, mFixture.GetDef(), c.Source), c.Found) << c.Source;
    EXPECT_EQ(IsImageResource(out.Get()), c.Found) << c.Source;
  }
  Ptr<ResourceBase> out;
  EXPECT_FALSE(mMovie->ResolveImageResource(&out, nullptr, "pic"));
}

// Without a render thread the movie's thread runs the bitmap commands, and
// the end of the movie's rendering runs what is still queued.
TEST_F(MovieImagesTest, DrawableImagesShareOneContextThatRunsTheirQueuesAtShutdown) {
  Make(MovieFile({{}}));
  Render::DrawableImageContext* images = mMovie->GetDrawableImageContext();
  ASSERT_TRUE(images);
  // A second request must give the same context, as images that share it also share the shutdown
  // below.
  EXPECT_EQ(mMovie->GetDrawableImageContext(), images);
  EXPECT_EQ(images->GetMovieContext(), mMovie->GetRenderContext());

  // The alpha byte is 0, yet the pixel reads back as 0xFFFF0000: this image is created opaque and
  // ignores the alpha of its fill colour.
  UInt32 color = 0x00FF0000;
  Ptr<Render::DrawableImage> image = Ptr<Render::DrawableImage>::Adopt(
      Render::DrawableImage::Create(Render::ImageFormat::R8G8B8A8, Render::SizeU(4, 4), false, &color, images));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetPixel32(3, 3), 0xFFFF0000u);
  // The right and bottom edges are exclusive, so the fill covers pixels 0 and 1 each way. That is
  // why (1, 1) turns green below while (2, 2) keeps the first colour.
  image->FillRect(Render::RectI(0, 0, 2, 2), 0xFF00FF00);
  EXPECT_FALSE(image->GetQueue()->IsEmpty()) << "queued until a capture or a read";
  mMovie->ShutdownRendering(true);
  // The queue is checked before any pixel is read, since a read would run the queued commands
  // itself and hide whether the shutdown did.
  EXPECT_TRUE(image->GetQueue()->IsEmpty());
  EXPECT_EQ(image->GetPixel32(1, 1), 0xFF00FF00u);
  EXPECT_EQ(image->GetPixel32(2, 2), 0xFFFF0000u);
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
