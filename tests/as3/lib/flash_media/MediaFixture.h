// A script root over the media library playing the PlaySounds Haxe movie
// (its ClickSound class bound to an embedded DefineSound) from memory,
// with a recording sound renderer in the loader's audio state, and
// listeners that record the events they hear. One fixture at a time.
#ifndef AMBREL_TESTS_AS3_LIB_FLASH_MEDIA_MEDIAFIXTURE_H
#define AMBREL_TESTS_AS3_LIB_FLASH_MEDIA_MEDIAFIXTURE_H

#include <string>
#include <vector>

#include "as3/lib/flash_media/MediaClasses.h"
#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/lib/flash_media/SoundObject.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/SoundDef.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/support/RecordingSound.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class MediaFixture : public ScriptRootFixture {
 protected:
  static constexpr UInt32 kAnyArgs = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);

  const LibraryServices* Services() override { return GetMediaServices(); }

  void TearDown() override {
    mAudio.Clear();
    ScriptRootFixture::TearDown();
    mRenderer.Clear();
  }

  // The PlaySounds movie as a plain file; empty when it was not built.
  static Ambrel::Test::SwfWriter::Bytes SoundsMovie() {
    std::vector<uint8_t> file, body;
#ifdef VYX_TEST_MOVIES_DIR
    if (!Ambrel::Test::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/PlaySounds.swf", &file)) return {};
#endif
    if (!Ambrel::Test::SwfBody(file, &body) || file.size() < 4) return {};
    const uint32_t length = uint32_t(body.size() + 8);
    Ambrel::Test::SwfWriter::Bytes plain = {'F', 'W', 'S', file[3], uint8_t(length), uint8_t(length >> 8),
                                           uint8_t(length >> 16), uint8_t(length >> 24)};
    plain.insert(plain.end(), body.begin(), body.end());
    return plain;
  }

  // Loads the movie with the renderer in the loader's audio state (the
  // sound tags need one) and plays it; without keepAudio the state goes
  // before the movie plays. false when the movie was not built.
  bool PlaySounds(bool keepAudio = true) {
    const Ambrel::Test::SwfWriter::Bytes file = SoundsMovie();
    if (file.empty()) return false;
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    mAudio = Ptr<Vyx::AudioState>::Adopt(new Vyx::AudioState(mRenderer.Get()));
    EXPECT_TRUE(mLoader->SetState(Vyx::kStateId_Audio, mAudio.Get()));
    mDef = Ptr<Vyx::MovieDef>::Adopt(MovieDefFromBytes(mLoader.get(), file));
    EXPECT_TRUE(mDef);
    if (!keepAudio) mLoader->SetState(Vyx::kStateId_Audio, nullptr);
    EXPECT_TRUE(mDef && mpRoot->SetRootMovie(mDef.Get()));
    mpMovie->Advance(0.0f, 0, false);
    return true;
  }

  // new <qualified name>(args...)
  CountedValue Make(const char* qualifiedName, std::vector<CountedValue> args = {}) {
    ClassObject* c =
        Vm()->GetClassByName(qualifiedName, std::char_traits<char>::length(qualifiedName), Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr) << qualifiedName;
    GcRef<ScriptObject> made;
    if (c) {
      EXPECT_TRUE(Vm()->ConstructInstance(&made, c, UInt32(args.size()), args.empty() ? nullptr : args.data()))
          << qualifiedName;
    }
    return ObjectValue(made.Get());
  }
  CountedValue Request(const char* url) { return Make("flash.net.URLRequest", {StringValue(url)}); }
  // Adds a listener of type to dispatcher that records the type's name.
  void Listen(const Value& dispatcher, const NativeMethodRecord* record) {
    Call(dispatcher, "addEventListener", {StringValue(record->Name), Listener(record)});
  }
  // Listens to open, complete and ioError.
  void ListenToLoads(const Value& sound) {
    static const NativeMethodRecord kRecords[] = {{RecordCall, nullptr, "open", nullptr, kAnyArgs},
                                                   {RecordCall, nullptr, "complete", nullptr, kAnyArgs},
                                                   {RecordCall, nullptr, "ioError", nullptr, kAnyArgs}};
    for (const NativeMethodRecord& r : kRecords) Listen(sound, &r);
  }
  void ListenToCompletion(const Value& channel) {
    static const NativeMethodRecord kRecord = {RecordCall, nullptr, "soundComplete", nullptr, kAnyArgs};
    Listen(channel, &kRecord);
  }
  double NumberOf(const Value& v) {
    double d = 0.0;
    EXPECT_TRUE(v.ToNumber(&d));
    return d;
  }
  std::string TextOf(const Value& v) {
    ScriptString s;
    EXPECT_TRUE(v.ToString(Vm(), &s));
    return s.GetNode() ? std::string(s.ToCStr(), s.GetSize()) : std::string();
  }
  // The sound symbol the movie exports for ClickSound.
  Vyx::ResourceBase* ClickSoundResource() {
    Vyx::ResourceBindData bound;
    EXPECT_TRUE(mDef->GetExportedResource(&bound, "ClickSound", nullptr));
    return bound.pResource.Get();
  }
  SoundDataBase* ClickSoundData() {
    Vyx::ResourceBase* resource = ClickSoundResource();
    SoundInfo* info = resource ? static_cast<Vyx::SoundResource*>(resource)->GetSoundInfo() : nullptr;
    return info ? info->GetSoundData() : nullptr;
  }
  Ambrel::Test::RecordingChannel* LastChannel() {
    return mRenderer->Channels.empty() ? nullptr : mRenderer->Channels.back().Get();
  }

  Ptr<Ambrel::Test::RecordingSoundRenderer> mRenderer =
      Ptr<Ambrel::Test::RecordingSoundRenderer>::Adopt(new Ambrel::Test::RecordingSoundRenderer);
  Ptr<Vyx::AudioState> mAudio;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_FLASH_MEDIA_MEDIAFIXTURE_H
