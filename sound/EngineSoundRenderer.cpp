/*
 * Creates sound samples from file names or movie sound data, starts them, and controls volume and
 * mute through the engine's master group. Initialize has to supply a system first, since sample
 * creation answers null without one. Growing stream sounds go to CreateStreamSample, while files
 * and in-memory sounds become engine sounds wrapped in a sample on the shared resource list.
 * Update then paces the owner's calls and services the aux streams when no update thread does.
 * Finalize empties the list, after which the objects live on without their engine sounds.
 */
#include "sound/EngineSoundRenderer.h"

#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <cstdint>

namespace Ambrel {

namespace {

constexpr KREL_MODE kFileMode = KREL_MODE_MIXER_VOICE | KREL_MODE_2D | KREL_MODE_LOOP_OFF;
constexpr KREL_MODE kDataFileMode = KREL_MODE_EXACT_LENGTH | KREL_MODE_MIXER_VOICE;
constexpr KREL_MODE kDataStreamedFileMode = KREL_MODE_STREAM | KREL_MODE_MIXER_VOICE;
// With FROM_MEMORY the first argument of createSound is the bytes themselves, not a path, so the
// create info must carry their length. Raw PCM has no header either, so the info must also
// describe the sample layout.
constexpr KREL_MODE kPcmMode =
    KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_RAW_PCM | KREL_MODE_FROM_MEMORY | KREL_MODE_MIXER_VOICE;
constexpr KREL_MODE kMp3Mode =
    KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_FROM_MEMORY | KREL_MODE_KEEP_COMPRESSED | KREL_MODE_MIXER_VOICE;

Krel::ChannelGroup* MasterGroup(Krel::System* system, KREL_RESULT* resultOut) {
  Krel::ChannelGroupI* group = nullptr;
  *resultOut = system ? system->getMasterChannelGroup(&group) : KREL_ERR_INVALID_HANDLE;
  // A success without a group becomes an error, so callers that return the result when the group
  // is null cannot report KREL_OK for work they did not do.
  if (*resultOut == KREL_OK && !group) *resultOut = KREL_ERR_INVALID_HANDLE;
  return *resultOut == KREL_OK ? reinterpret_cast<Krel::ChannelGroup*>(group) : nullptr;
}

}  // namespace

EngineSoundRenderer::EngineSoundRenderer() {
  mResources.mpNext = &mResources;
  mResources.mpPrev = &mResources;
}

EngineSoundRenderer::~EngineSoundRenderer() {
  // Finalize joins the update thread, so the thread is gone before the table is freed.
  Finalize();
  FreeAuxStreamTable();
}

EngineSoundRenderer* EngineSoundRenderer::CreateEngineSoundRenderer() { return new EngineSoundRenderer(); }

bool EngineSoundRenderer::Initialize(Krel::System* system, bool callUpdate, bool threaded) {
  mCallUpdate = callUpdate;
  mThreaded = threaded;
  mpSystem = system;
  if (!system) return false;
  int rate = 0;
  // A failed query leaves the rate at 0 but does not fail Initialize.
  if (system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr) == KREL_OK) {
    mOutputRate = static_cast<float>(rate);
  }
  return true;
}

void EngineSoundRenderer::Finalize() {
  // The thread ends before any resource is released, so it cannot be refilling a ring whose sound
  // is going away. It is also joined before the resource lock is taken.
  StopUpdateThread();
  Mutex::Locker lock(&mResourceLock);
  // The tail is read afresh on each pass because ReleaseResource may change the list. Nodes are
  // appended at the tail, so the newest go first.
  while (mResources.mpPrev != &mResources) {
    RendererResource* tail = mResources.mpPrev;
    tail->ReleaseResource();
    // A resource that kept its place would be released for ever.
    if (mResources.mpPrev == tail) tail->Unlink();
  }
}

bool EngineSoundRenderer::GetCaps(UInt32* capsOut) {
  if (!capsOut) return false;
  *capsOut = 0;
  return true;
}

SoundSample* EngineSoundRenderer::CreateSampleFromFile(const char* path, bool streamed) {
  if (!path || !mpSystem) return nullptr;
  EngineSoundSample* sample;
  {
    // The lock covers only the construction, which touches the resource list; opening the file may
    // be slow and runs outside it.
    Mutex::Locker lock(&mResourceLock);
    sample = new EngineSoundSample(this, nullptr);
  }
  Krel::SoundI* sound = nullptr;
  const KREL_RESULT r = streamed ? mpSystem->createStream(path, kFileMode, nullptr, &sound)
                                 : mpSystem->createSound(path, kFileMode, nullptr, &sound);
  if (r == KREL_OK && sound) {
    sample->SetSound(reinterpret_cast<Krel::Sound*>(sound));
    return sample;
  }
  sample->SetSound(nullptr);
  sample->Release();
  return nullptr;
}

SoundSample* EngineSoundRenderer::CreateSampleFromData(SoundDataBase* data) {
  if (!data || !mpSystem) return nullptr;
  Mutex::Locker lock(&mResourceLock);
  const UInt32 format = data->GetFormat();
  // Stream sounds that grow while the movie loads play through a ring.
  if ((format & (kSoundFlag_Streamed | kSoundFlag_File)) == kSoundFlag_Streamed) {
    return CreateStreamSample(data->AsAppendable());
  }

  const char* nameOrData = nullptr;
  KREL_MODE mode = 0;
  KREL_SOUND_CREATE_INFO info = {};
  KREL_SOUND_CREATE_INFO* infoArg = nullptr;
  if (format & kSoundFlag_File) {
    SoundFileData* file = data->AsFileData();
    if (!file) return nullptr;
    nameOrData = file->GetFileName();
    mode = (format & kSoundFlag_Streamed) ? kDataStreamedFileMode : kDataFileMode;
  } else {
    SoundData* memory = data->AsMemoryData();
    if (!memory) return nullptr;
    info.size = sizeof info;
    // The engine's length field has 32 bits, so a 5 GiB block is passed as 4294967295 bytes
    // instead of wrapping round to 1 GiB.
    info.length = memory->GetDataSize() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(memory->GetDataSize());
    switch (format & 0x700) {
      case kSoundFlag_Pcm:
        DescribePcm(format, data->GetRate(), &info);
        mode = kPcmMode;
        break;
      case kSoundFlag_Mp3:
        info.format = KREL_SOUND_FORMAT_MPEG;
        mode = kMp3Mode;
        break;
      default:
        // A format the loader keeps undecoded.
        return nullptr;
    }
    nameOrData = reinterpret_cast<const char*>(memory->GetData());
    infoArg = &info;
  }
  if (!nameOrData) return nullptr;

  EngineSoundSample* sample = new EngineSoundSample(this, data);
  Krel::SoundI* sound = nullptr;
  const bool made = mpSystem->createSound(nameOrData, mode, infoArg, &sound) == KREL_OK && sound;
  if (made) {
    sample->SetSound(reinterpret_cast<Krel::Sound*>(sound));
    // Success goes from one reference to two and back to one, which the caller owns. On failure
    // the Release below drops the only reference.
    sample->AddRef();
  }
  sample->Release();
  return made ? sample : nullptr;
}

SoundRendererChannel* EngineSoundRenderer::PlaySample(SoundSample* sample, bool paused) {
  // Samples come from this renderer.
  return sample ? static_cast<EngineSoundSample*>(sample)->Start(paused) : nullptr;
}

float EngineSoundRenderer::GetMasterVolume() {
  KREL_RESULT r;
  Krel::ChannelGroup* group = MasterGroup(mpSystem, &r);
  float volume = 1.0f;
  if (!group || group->getVolume(&volume) != KREL_OK) return 1.0f;
  return volume;
}

int EngineSoundRenderer::SetMasterVolume(float volume) {
  KREL_RESULT r;
  Krel::ChannelGroup* group = MasterGroup(mpSystem, &r);
  return group ? group->setVolume(volume) : r;
}

int EngineSoundRenderer::Mute(bool mute) {
  KREL_RESULT r;
  Krel::ChannelGroup* group = MasterGroup(mpSystem, &r);
  return group ? group->setMute(mute) : r;
}

float EngineSoundRenderer::Update() {
  // An update thread refills the aux streams itself.
  float interval = HasUpdateThread() ? kUpdateIntervalSeconds : UpdateAuxStreams();
  // Written as a negated comparison so that NaN is capped too: 0.1 stays 0.1, while 2.0 and NaN
  // both become 0.5.
  if (!(interval <= kUpdateIntervalSeconds)) interval = kUpdateIntervalSeconds;
  if (mCallUpdate && mpSystem) mpSystem->update();
  return interval;
}

UPInt EngineSoundRenderer::GetResourceCount() const {
  Mutex::Locker lock(&mResourceLock);
  UPInt n = 0;
  for (const RendererResource* r = mResources.mpNext; r != &mResources; r = r->mpNext) ++n;
  return n;
}

bool EngineSoundRenderer::CheckInvariants() const {
  Mutex::Locker lock(&mResourceLock);
  if (!mpSystem && mOutputRate != 0.0f) return false;
  const RendererResource* r = &mResources;
  do {
    // The null tests come first, so a broken link is reported rather than followed. The loop tests
    // at its end, so the head is checked even when the list is empty.
    if (!r->mpNext || !r->mpPrev || r->mpNext->mpPrev != r || r->mpPrev->mpNext != r) return false;
    r = r->mpNext;
  } while (r != &mResources);
  return true;
}

}  // namespace Ambrel
