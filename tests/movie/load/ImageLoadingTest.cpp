// Image loading: the files the image creator opens for a name (".tga" for
// names without an extension, the texture capabilities' packed file when
// it exists, one ".dds" retry for exported images), image files loaded as
// one-frame movies, and the player's own tags' image files becoming image
// resources when the movie is bound, inside the movie's folder only.
#include "movie/load/ImageCreator.h"

#include "movie/load/ImageReaders.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/TagLoaders.h"
#include "render/TextureBase.h"
#include "tests/movie/load/ImagePixels.h"
#include "tests/movie/load/SwfWriter.h"
#include "render/image/PngReader.h"
#include "tests/render/image/ImageFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;

namespace {

using Bytes = std::vector<uint8_t>;

// The default opener, recording every path it is asked for.
class RecordingOpener : public FileOpener {
 public:
  FileObject* OpenFile(const char* path, SInt32 flags, SInt32 mode) override {
    Paths.push_back(path);
    return FileOpener::OpenFile(path, flags, mode);
  }
  std::vector<std::string> Paths;
};

// Answers only texture capabilities.
class CapsManager : public Render::TextureManagerBase {
 public:
  explicit CapsManager(UInt32 caps) : mCaps(caps) {}
  Render::TextureBase* CreateTexture(UInt32, UInt32, Render::SizeU, UInt32, Render::ImageBase*,
                                     const Render::ImageData*) override {
    return nullptr;
  }
  UInt32 GetTextureCaps() const override { return mCaps; }
  UInt32 GetFormatCaps(UInt32) const override { return 0; }

 private:
  UInt32 mCaps;
};

class ImageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.IsValid());
    mReaders = Ptr<ImageReaderRegistryState>::Adopt(new ImageReaderRegistryState);
    ASSERT_TRUE(mReaders->AddDefaultReaders());
    mOpener = Ptr<RecordingOpener>::Adopt(new RecordingOpener);
  }
  std::string Put(const std::string& name, const Bytes& bytes) {
    return mTemp.Write(name, bytes.data(), bytes.size());
  }
  ImageCreateInfo Info() {
    ImageCreateInfo info;
    info.pFileOpener = mOpener.Get();
    info.pReaders = mReaders.Get();
    return info;
  }

  Ambrel::Test::TempDir mTemp{"vyx_images"};
  Ptr<ImageReaderRegistryState> mReaders;
  Ptr<RecordingOpener> mOpener;
};

TEST_F(ImageLoadingTest, NamesWithoutExtensionChooseTheirFileByTextureCaps) {
  Put("plain.tga", Render::Fixtures::Load("tga24.tga"));
  Put("packed.tga", Render::Fixtures::Load("tga24.tga"));
  Put("packed.dds", Bytes{1, 2, 3});
  const std::string dir = mTemp.GetPath() + "/";
  struct Case {
    const char* Name;
    UInt32 Caps;  // 0: no texture manager
    const char* Chosen;
  } cases[] = {
      {"plain", 0, "plain.tga"},
      // 0x1 asks for ".dds"; without one the ".tga" stands, not ".pvr".
      {"plain", 0x1, "plain.tga"},
      {"plain", 0x8, "plain.tga"},
      {"packed", 0x1, "packed.dds"},
      {"packed", 0x10, "packed.tga"},
      {"plain.png", 0x1, "plain.png"},
  };
  for (const Case& c : cases) {
    CapsManager manager(c.Caps);
    ImageCreator creator(c.Caps ? &manager : nullptr);
    EXPECT_EQ(std::string(creator.ChooseImageFile(String((dir + c.Name).c_str())).ToCStr()), dir + c.Chosen)
        << c.Name << " " << c.Caps;
  }
  ImageCreator creator;
  Ptr<Render::ImageBase> image =
      Ptr<Render::ImageBase>::Adopt(creator.LoadImageFile(Info(), String((dir + "plain").c_str())));
  ASSERT_TRUE(image);
  EXPECT_EQ(mOpener->Paths, std::vector<std::string>{dir + "plain.tga"});
  // Without registry or opener nothing is opened.
  ImageCreateInfo noReaders = Info();
  noReaders.pReaders = nullptr;
  EXPECT_EQ(creator.LoadImageFile(noReaders, String((dir + "plain").c_str())), nullptr);
  EXPECT_EQ(mOpener->Paths.size(), 1u);
}

TEST_F(ImageLoadingTest, ExportedImagesRetryOnceAsDds) {
  const std::string dir = mTemp.GetPath() + "/";
  Put("b.dds", Bytes{'D', 'D', 'S', ' '});
  struct Case {
    const char* Name;
    std::vector<std::string> Opened;
  } cases[] = {
      {"a.png", {dir + "a.png", dir + "a.dds"}},
      {"a.PNG", {dir + "a.PNG", dir + "a.dds"}},
      {"a.dds", {dir + "a.dds"}},
      {"a.DDS", {dir + "a.DDS"}},
      {"b.png", {dir + "b.png", dir + "b.dds"}},
  };
  ImageCreator creator;
  for (const Case& c : cases) {
    mOpener->Paths.clear();
    EXPECT_EQ(creator.LoadExportedImage(Info(), String((dir + c.Name).c_str())), nullptr) << c.Name;
    EXPECT_EQ(mOpener->Paths, c.Opened) << c.Name;
  }
}

// Loads through a movie loader with the game's readers and an image
// creator, messages recorded.
class ImageMovieLoadTest : public ImageLoadingTest {
 protected:
  void SetUp() override {
    ImageLoadingTest::SetUp();
    mSavedTable = *GetTagLoaderTable();
    mpLoader = new MovieLoader(mOpener.Get(), nullptr);
    ASSERT_TRUE(mpLoader->IsValid());
    ASSERT_TRUE(mpLoader->SetLog(&mLog));
    ASSERT_TRUE(mpLoader->SetState(kStateId_ImageReaders, mReaders.Get()));
    ASSERT_TRUE(mpLoader->SetState(kStateId_ImageCreator, Ptr<ImageCreator>::Adopt(new ImageCreator).Get()));
  }
  void TearDown() override {
    delete mpLoader;
    *GetTagLoaderTable() = mSavedTable;
  }
  Ptr<MovieDef> Load(const std::string& path, UInt32 flags) {
    return Ptr<MovieDef>::Adopt(mpLoader->CreateMovie(path.c_str(), flags | kLoad_Inline, 0, true));
  }
  // The resource the definition bound for id, or null.
  Ptr<ResourceBase> Bound(MovieDef* def, UInt32 id) {
    ResourceHandle handle;
    if (!def->GetMovieData()->GetContent()->GetResourceHandle(id, &handle)) return nullptr;
    ResourceBindData data;
    handle.Resolve(&data, def->GetBindData()->GetBindTable());
    return data.pResource;
  }

  TagLoaderTable mSavedTable;
  RecordingLog mLog;
  MovieLoader* mpLoader = nullptr;
};

TEST_F(ImageMovieLoadTest, APngLoadedAsAMovieIsOneFrameHoldingOneImageShape) {
  const std::string path = Put("picture.png", Render::Fixtures::Load("rgba.png"));
  Ptr<MovieDef> def = Load(path, kLoad_ImageMovies);
  ASSERT_TRUE(def) << (mLog.Texts.empty() ? "" : mLog.Texts[0]);
  MovieDataContent* content = def->GetMovieData()->GetContent();
  EXPECT_EQ(def->GetMovieData()->GetKind(), kMovieKind_Image);
  EXPECT_EQ(content->GetFrameCount(), 1u);
  EXPECT_EQ(content->GetLoadState(), UInt32(kLoadState_Loaded));
  ExecuteTagList frame;
  content->GetFrameCommands(&frame, 0);
  EXPECT_EQ(frame.Count, 1u);
  Ptr<ResourceBase> image = Bound(def.Get(), 0);
  ASSERT_TRUE(IsImageResource(image.Get()));
  Render::ImageBase* pixels = static_cast<ImageResource*>(image.Get())->GetImage();
  ASSERT_TRUE(pixels);
  Ptr<Render::ImageBase> reference =
      Render::Fixtures::Decode(Render::PngFileReader::GetInstance(), Render::Fixtures::Load("rgba.png"), 0);
  ASSERT_TRUE(reference);
  EXPECT_EQ(pixels->GetSize(), reference->GetSize());
  EXPECT_EQ(Ambrel::Test::DecodedPixels(pixels), Render::Fixtures::PackedPixels(reference));
  Ptr<ResourceBase> shape = Bound(def.Get(), 1);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->GetResourceTypeCode(), kResourceType_ShapeDef);
  Render::RectF bounds;
  static_cast<ShapeDef*>(shape.Get())->GetBounds(&bounds);
  EXPECT_EQ(bounds.Width(), float(reference->GetSize().Width) * 20.0f);
  EXPECT_EQ(bounds.Height(), float(reference->GetSize().Height) * 20.0f);
  // The movie's frame is the image.
  EXPECT_EQ(def->GetWidth(), reference->GetSize().Width);
  EXPECT_EQ(def->GetHeight(), reference->GetSize().Height);
}

// The image of an image movie is decoded while it loads: a file whose
// header reads but whose data does not decode is no movie.
TEST_F(ImageMovieLoadTest, APngWhoseDataDoesNotDecodeLoadsNoMovie) {
  Bytes broken = Render::Fixtures::Load("rgba.png");
  // The first IDAT chunk starts after the signature (8) and IHDR (25);
  // its data, 8 bytes on, becomes no zlib stream.
  ASSERT_GT(broken.size(), 60u);
  ASSERT_EQ(std::string(broken.begin() + 37, broken.begin() + 41), "IDAT");
  for (size_t i = 41; i < 49; ++i) broken[i] = 0xFF;
  const std::string path = Put("broken.png", broken);
  EXPECT_FALSE(Load(path, kLoad_ImageMovies));
  bool found = false;
  for (const std::string& text : mLog.Texts) found = found || text == "Can't decode image file '" + path + "'";
  EXPECT_TRUE(found);
}

// A PNG cut short names the file and "truncated" in one line, whether the
// cut falls in the pixel data (found while decoding) or in the header.
TEST_F(ImageMovieLoadTest, ATruncatedPngNamesTheFileAndTheCause) {
  const Bytes whole = Render::Fixtures::Load("rgba.png");
  ASSERT_GT(whole.size(), 60u);
  struct Case {
    const char* Name;
    size_t Keep;
    const char* Line;
  } cases[] = {
      {"cut-data.png", whole.size() - 20, "Image file '%s' does not decode: truncated"},
      {"cut-header.png", 20, "Can't read image file '%s': truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Put(c.Name, Bytes(whole.begin(), whole.begin() + c.Keep));
    mLog.Texts.clear();
    EXPECT_FALSE(Load(path, kLoad_ImageMovies));
    char expected[512];
    std::snprintf(expected, sizeof(expected), c.Line, path.c_str());
    int found = 0;
    for (const std::string& text : mLog.Texts) found += text.find(expected) == 0;
    EXPECT_EQ(found, 1) << expected;
  }
}

TEST_F(ImageMovieLoadTest, AGifLoadedAsAMovieHasNoReader) {
  const std::string path = Put("anim.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B});
  EXPECT_FALSE(Load(path, kLoad_ImageMovies));
  bool found = false;
  for (size_t i = 0; i < mLog.Texts.size(); ++i)
    if (mLog.Texts[i] == "Default image loader failed to load '" + path + "'") {
      found = true;
      EXPECT_EQ(mLog.Ids[i], kMsg_Output);
    }
  EXPECT_TRUE(found);
}

TEST_F(ImageMovieLoadTest, OwnTagImageFilesBecomeImagesWhenBound) {
  Put("hero.png", Render::Fixtures::Load("rgba.png"));
  Ptr<Render::ImageBase> reference =
      Render::Fixtures::Decode(Render::PngFileReader::GetInstance(), Render::Fixtures::Load("rgba.png"), 0);
  ASSERT_TRUE(reference);
  SwfWriter body;
  // DefineExternalImage2: id 3, PNG, shown at 2x its size.
  body.Tag(1009, SwfWriter()
                     .U32(3)
                     .U16(11)
                     .U16(reference->GetSize().Width * 2)
                     .U16(reference->GetSize().Height * 2)
                     .StringWithLength("")
                     .StringWithLength("hero.png"));
  // Names that would leave the movie's folder, and a missing file.
  body.Tag(1009, SwfWriter().U32(4).U16(11).U16(1).U16(1).StringWithLength("").StringWithLength("../hero.png"));
  body.Tag(1009, SwfWriter().U32(5).U16(11).U16(1).U16(1).StringWithLength("").StringWithLength("/tmp/hero.png"));
  body.Tag(1009, SwfWriter().U32(6).U16(11).U16(1).U16(1).StringWithLength("").StringWithLength("gone.png"));
  body.Raw(Ambrel::Test::ShowFrame()).EndTag();
  const Bytes file = SwfWriter::File("FWS", 10, body.GetBytes());
  Ptr<MovieDef> def = Load(Put("own.swf", file), 0);
  ASSERT_TRUE(def);
  Ptr<ResourceBase> hero = Bound(def.Get(), 3);
  ASSERT_TRUE(IsImageResource(hero.Get()));
  Render::ImageBase* image = static_cast<ImageResource*>(hero.Get())->GetImage();
  EXPECT_EQ(Ambrel::Test::DecodedPixels(image), Render::Fixtures::PackedPixels(reference));
  Render::Matrix2D m;
  image->GetMatrix(&m);
  EXPECT_FLOAT_EQ(m.M[0][0], 2.0f);
  EXPECT_FLOAT_EQ(m.M[1][1], 2.0f);
  for (UInt32 id : {4u, 5u, 6u}) EXPECT_FALSE(Bound(def.Get(), id)) << id;
  for (const std::string& p : mOpener->Paths) EXPECT_EQ(p.find(".."), std::string::npos) << p;
  bool failed = false;
  for (const std::string& t : mLog.Texts)
    failed = failed || t == "Failed to load image '" + mTemp.GetPath() + "/gone.png'";
  EXPECT_TRUE(failed);
}

}  // namespace
