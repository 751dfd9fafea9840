// Classes of a movie's code bound to symbols it imports from a library
// movie (tests/movies/ImportedAssets.hx): a Sound subclass plays the
// library's sound data, a Bitmap and a BitmapData subclass show its image,
// and a Font subclass has its font, also for Font.registerFont.
#include "as3/lib/flash_media/MediaClasses.h"
#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/lib/flash_media/SoundObject.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieDef.h"
#include "sound/SoundData.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/movie/load/SwfFontWriter.h"
#include "tests/support/RecordingSound.h"
#include "tests/support/TempDir.h"
#include "text/SwfFontTags.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Ambrel::Test::Concat;
using Ambrel::Test::End;
using Ambrel::Test::FileAttributes;
using Ambrel::Test::ShowFrame;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;
using Symbols = std::initializer_list<std::pair<uint16_t, const char*>>;

constexpr uint32_t kAS3 = 0x08;
constexpr char kFontName[] = "LibFont";
constexpr uint32_t kImageWidth = 3, kImageHeight = 2;

SwfWriter SymbolList(SwfWriter body, Symbols symbols) {
  body.U16(uint32_t(symbols.size()));
  for (const auto& s : symbols) body.U16(s.first).String(s.second);
  return body;
}

// Four stereo frames of 16-bit PCM, each byte distinct.
Bytes SoundSamples() {
  Bytes samples(16);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(0x11 * (i + 1));
  return samples;
}

// DefineSound of id 1: little-endian PCM (format 3) at 44 kHz, 16-bit,
// stereo.
Bytes SoundTag(const Bytes& samples) {
  SwfWriter body;
  body.U16(1).U8((3 << 4) | (3 << 2) | (1 << 1) | 1).U32(uint32_t(samples.size() / 4)).Raw(samples);
  return SwfWriter().Tag(14, body).GetBytes();
}

// DefineBitsLossless of id 2: a kImageWidth x kImageHeight image of
// 32-bit pixels.
Bytes ImageTag() {
  Bytes pixels;
  for (uint32_t i = 0; i < kImageWidth * kImageHeight; ++i)
    pixels.insert(pixels.end(), {0xFF, uint8_t(i * 40), 0, 0});
  SwfWriter body;
  body.U16(2).U8(5).U16(kImageWidth).U16(kImageHeight).Raw(SwfWriter::Compress(pixels));
  return SwfWriter().Tag(20, body).GetBytes();
}

// DefineFont3 of id 3: one square glyph for 'A', with layout.
Bytes FontTag() {
  Ambrel::Test::Font2 font;
  font.id = 3;
  font.name = kFontName;
  font.glyphs = {Ambrel::Test::Square(0, 0, 20 * 20)};
  font.codes = {'A'};
  font.layout = true;
  font.ascent = 800;
  font.descent = 200;
  font.advances = {1024};
  return SwfWriter().Tag(75, font.Body()).GetBytes();
}

// The library: its sound, image and font exported under the class names
// (the image under both image classes').
Bytes LibraryMovie() {
  const Bytes exports = SwfWriter()
                            .Tag(56, SymbolList(SwfWriter(), {{1, "ImportedSound"},
                                                              {2, "ImportedPicture"},
                                                              {2, "ImportedPixels"},
                                                              {3, "ImportedFont"}}))
                            .GetBytes();
  const Bytes body = Concat({FileAttributes(kAS3), SoundTag(SoundSamples()), ImageTag(), FontTag(), exports,
                             ShowFrame(), End()});
  return SwfWriter::File("FWS", 11, body);
}

// The Haxe movie's tags with the library's symbols imported under new ids
// before its code, and, when linked, bound to the classes by SymbolClass.
Bytes MainMovie(const std::vector<uint8_t>& haxeBody, bool linked) {
  const Bytes import = SwfWriter()
                           .Tag(71, SymbolList(SwfWriter().String("lib.swf").U8(1).U8(0),
                                               {{11, "ImportedSound"},
                                                {12, "ImportedPicture"},
                                                {13, "ImportedPixels"},
                                                {14, "ImportedFont"}}))
                           .GetBytes();
  const Bytes symbols =
      SwfWriter()
          .Tag(76, SymbolList(SwfWriter(), {{11, "ImportedSound"},
                                            {12, "ImportedPicture"},
                                            {13, "ImportedPixels"},
                                            {14, "ImportedFont"}}))
          .GetBytes();
  Bytes tags;
  bool inserted = false;
  Ambrel::Test::ForEachSwfTag(haxeBody, [&](uint32_t code, const uint8_t* data, size_t length) {
    if (code == 82 && !inserted) {
      tags = Concat({tags, import, linked ? symbols : Bytes()});
      inserted = true;
    }
    tags = Concat({tags, SwfWriter().Tag(code, Bytes(data, data + length), true).GetBytes()});
  });
  return inserted ? SwfWriter::File("FWS", 11, Concat({tags, End()})) : Bytes();
}

// The parameter: the main movie binds the imported ids to the classes by
// SymbolClass (else only the import names them).
class ImportedAssetsTest : public ScriptRootFixture, public ::testing::WithParamInterface<bool> {
 protected:
  const LibraryServices* Services() override { return GetMediaServices(); }

  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(mDir.IsValid());
    std::vector<uint8_t> haxe;
    if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/ImportedAssets.swf", &haxe))
      GTEST_SKIP() << "the movie was not built (no haxe)";
    ASSERT_TRUE(Ambrel::Test::SwfBody(haxe, &mHaxeBody));
    const Bytes lib = LibraryMovie();
    ASSERT_FALSE(mDir.Write("lib.swf", lib.data(), lib.size()).empty());
  }

  // Plays main.swf (the Haxe movie importing the library) from the folder
  // with the recording renderer; false when it could not be played.
  bool PlayMain(bool linked) {
    const Bytes main = MainMovie(mHaxeBody, linked);
    if (main.empty() || mDir.Write("main.swf", main.data(), main.size()).empty()) return false;
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    mLoader->SetLog(&mLog);
    Ptr<Vyx::AudioState> audio = Ptr<Vyx::AudioState>::Adopt(new Vyx::AudioState(mRenderer.Get()));
    Ptr<Vyx::SwfFontTagReader> fonts = Ptr<Vyx::SwfFontTagReader>::Adopt(new Vyx::SwfFontTagReader);
    Ptr<Vyx::ImageCreator> images = Ptr<Vyx::ImageCreator>::Adopt(new Vyx::ImageCreator);
    if (!mLoader->SetState(Vyx::kStateId_Audio, audio.Get()) ||
        !mLoader->SetState(Vyx::kStateId_FontTagReader, fonts.Get()) ||
        !mLoader->SetState(Vyx::kStateId_ImageCreator, images.Get()))
      return false;
    const std::string path = mDir.PathOf("main.swf");
    mDef = Ptr<Vyx::MovieDef>::Adopt(mLoader->CreateMovie(path.c_str(), Vyx::kLoad_Inline, 0, true));
    if (!mDef || !mpRoot->SetRootMovie(mDef.Get())) return false;
    // main ran as the root clip was constructed; the first frame plays as
    // the player starts a movie.
    mpMovie->Advance(0.0f, 0, false);
    return true;
  }
  // What main kept in the static variable name of its class.
  CountedValue Kept(const char* name) {
    ClassObject* main = Vm()->GetClassByName("ImportedAssets", 14, Vm()->GetDefaultDomain());
    EXPECT_NE(main, nullptr);
    return main ? Read(ObjectValue(main), name) : CountedValue();
  }
  std::string Text(const Value& v) {
    ScriptStringNode* node = v.IsKind(ValueKind::String) ? v.GetStringNode() : nullptr;
    return node ? std::string(node->pData, node->Size) : std::string("(not a string)");
  }

  Ambrel::Test::TempDir mDir{"vyx_imported"};
  std::vector<uint8_t> mHaxeBody;
  Ptr<Ambrel::Test::RecordingSoundRenderer> mRenderer =
      Ptr<Ambrel::Test::RecordingSoundRenderer>::Adopt(new Ambrel::Test::RecordingSoundRenderer);
};

TEST_P(ImportedAssetsTest, ASoundBitmapAndFontClassLinkedToAnImportedSymbolFindTheirResource) {
  ASSERT_TRUE(PlayMain(GetParam()));
  // Every import resolved, and no class missed its symbol.
  EXPECT_TRUE(mLog.Lines.empty()) << (mLog.Lines.empty() ? std::string() : mLog.Lines[0].second);

  // The Sound's sample is made from the library's sound data. main made
  // it while the root clip was being constructed, before the movie had its
  // root sprite; it plays through that sprite.
  Sound* sound = Sound::FromValue(Kept("sound"));
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(sound->GetSoundObject(), nullptr);
  auto* sample = static_cast<Ambrel::Test::RecordingSample*>(sound->GetSoundObject()->GetSample());
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(mRenderer->SamplesMade, 1u);
  auto* data = static_cast<SoundData*>(sample->pData.Get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetRate(), 44100u);
  EXPECT_EQ(data->GetSampleCount(), 4u);
  EXPECT_EQ(data->GetFormat() & (kSoundFlag_Pcm | kSoundFlag_SizeMask | kSoundFlag_Stereo),
            kSoundFlag_Pcm | kSoundFlag_Size16 | kSoundFlag_Stereo);
  const Bytes samples = SoundSamples();
  ASSERT_EQ(data->GetDataSize(), samples.size());
  EXPECT_EQ(std::memcmp(data->GetData(), samples.data(), samples.size()), 0);
  Call(ObjectValue(sound), "play");
  ASSERT_EQ(mRenderer->PlayedSamples.size(), 1u);
  EXPECT_EQ(mRenderer->PlayedSamples[0], sample);

  // The Bitmap shows the library image, and so does the BitmapData.
  CountedValue pictureData = Read(Kept("picture"), "bitmapData");
  ASSERT_NE(GetScriptObject(pictureData), nullptr);
  EXPECT_EQ(Read(pictureData, "width").GetInt(), int(kImageWidth));
  EXPECT_EQ(Read(pictureData, "height").GetInt(), int(kImageHeight));
  CountedValue pixels = Kept("pixels");
  ASSERT_NE(GetScriptObject(pixels), nullptr);
  EXPECT_EQ(Read(pixels, "width").GetInt(), int(kImageWidth));
  EXPECT_EQ(Read(pixels, "height").GetInt(), int(kImageHeight));

  // The Font has the library font, which registerFont registered.
  EXPECT_EQ(Text(Read(Kept("font"), "fontName")), kFontName);
  Vyx::MovieDef* registeredBy = nullptr;
  EXPECT_NE(mpMovie->FindRegisteredFont(kFontName, 0, &registeredBy), nullptr);
  EXPECT_EQ(registeredBy, mDef.Get());
}

INSTANTIATE_TEST_SUITE_P(Linking, ImportedAssetsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BoundBySymbolClass" : "NamedByTheImportOnly");
                         });

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
