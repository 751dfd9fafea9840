#include "audio/linux/src/krel_output_sdl.h"

#include "audio/linux/src/krel_codec_audioqueue.h"
#include "audio/linux/src/krel_output_clocked.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_output.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_string.h"

#include <SDL.h>

#include <cstring>

#include <new>

namespace Krel {

namespace {

// The SDL output that is open; a second open is refused while it is set.
std::atomic<OutputSdl *> sOpenOutput{nullptr};

constexpr uint32_t kSubsystems = SDL_INIT_AUDIO | SDL_INIT_EVENTS;
constexpr const char *kFallbackName = "SDL audio output";

OutputSdl *outputOf(KREL_OUTPUT_STATE *state) {
  return state ? static_cast<OutputSdl *>(Output::fromState(state)) : nullptr;
}

}  // namespace

// Krel SDL output - description

const KREL_OUTPUT_DESCRIPTION_EX *OutputSdl::describe() {
  // Filled once, from a cleared record.
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d;
    std::memset(&d, 0, sizeof d);
    d.name = "Krel SDL Output";
    d.version = kVersion;
    d.polling = 0;
    d.setCountDrivers(countDrivers);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setPumpDevice(pumpDevice);
    d.setGetDeviceHandle(getDeviceHandle);
    d.type = kType;
    d.size = sizeof(OutputSdl);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputSdl(); };
    d.setDescribeDriverEx(describeDriverEx);
    d.setStartDevice(startDevice);
    d.setStopDevice(stopDevice);
    d.setCountRecordDrivers(countRecordDrivers);
    d.setStartRecording(startRecording);
    return d;
  }();
  return &description;
}

OutputSdl::OutputSdl()
    : mSuspended(0),
      mRing(nullptr),
      mRingFrames(0),
      mBlockFrames(0),
      mBytesPerFrame(0),
      mReadFrame(0),
      mWriteFrame(0),
      mFilledFrames(0),
      mDevice(0),
      mRate(0),
      mChannels(0),
      mSdlUp(false),
      mWatching(false),
      mStarted(false),
      mDeviceLost(false),
      mDeviceAdded(false),
      mError{} {}

OutputSdl::~OutputSdl() {
  KREL_ASSERT(!mMixerThread.isRunning());
  KREL_ASSERT(!mRing && !mSdlUp && mDevice.load() == 0);
}

void OutputSdl::noteSdlError() { strCopyN(mError, SDL_GetError(), sizeof mError - 1); }

// Krel SDL output - callbacks

KREL_RESULT OutputSdl::countDrivers(KREL_OUTPUT_STATE *, int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = 1;
  return KREL_OK;
}

KREL_RESULT OutputSdl::describeDriverEx(KREL_OUTPUT_STATE *, int index, char *name, int nameBytes) {
  if (!name || nameBytes <= 0 || index != 0) return KREL_ERR_INVALID_PARAM;
  // Counted: a subsystem another part of the program holds stays up.
  const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  char *defaultName = nullptr;
  SDL_AudioSpec spec;
  const char *text = kFallbackName;
  if (up) {
    if (SDL_GetDefaultAudioInfo(&defaultName, &spec, 0) == 0 && defaultName && *defaultName) {
      text = defaultName;
    } else if (SDL_GetNumAudioDevices(0) > 0) {
      const char *first = SDL_GetAudioDeviceName(0, 0);
      if (first && *first) text = first;
    }
  }
  strCopyN(name, text, static_cast<int>(nameBytes - 1));
  name[nameBytes - 1] = 0;
  SDL_free(defaultName);
  if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return KREL_OK;
}

KREL_RESULT OutputSdl::openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *rateInOut, int channels,
                                  KREL_SOUND_FORMAT *formatInOut, uint32_t blockLength, uint32_t blockCount,
                                  void *) {
  OutputSdl *self = outputOf(state);
  if (!self || !rateInOut || !formatInOut) return KREL_ERR_INVALID_PARAM;
  OutputSdl *none = nullptr;
  if (!sOpenOutput.compare_exchange_strong(none, self)) return KREL_ERR_OUTPUT_INIT;
  *formatInOut = KREL_SOUND_FORMAT_PCM16;
  if (blockLength == 0 || blockCount == 0 || channels <= 0 || *rateInOut <= 0) return KREL_ERR_INVALID_PARAM;
  const uint64_t ringFrames = static_cast<uint64_t>(blockLength) * static_cast<uint64_t>(blockCount);
  const uint64_t ringBytes = ringFrames * static_cast<uint64_t>(channels) * 2u;
  if (ringBytes > 0x7FFFFFFFu) return KREL_ERR_MEMORY;

  if (SDL_InitSubSystem(kSubsystems) != 0) {
    self->noteSdlError();
    return KREL_ERR_OUTPUT_INIT;
  }
  self->mSdlUp = true;
  SDL_AddEventWatch(watchEvent, self);
  self->mWatching = true;

  self->mRate = *rateInOut;
  self->mChannels = channels;
  self->mBlockFrames = blockLength;
  self->mRingFrames = static_cast<uint32_t>(ringFrames);
  self->mBytesPerFrame = static_cast<uint32_t>(channels) * 2u;
  self->mRing = static_cast<uint8_t *>(KREL_Memory_Calloc(static_cast<uint32_t>(ringBytes)));
  if (!self->mRing) return KREL_ERR_MEMORY;
  self->resetRing();
  const KREL_RESULT result = self->openSdlDevice();
  // Additions announced while SDL came up are not devices coming back.
  self->mDeviceAdded.store(false);
  return result;
}

KREL_RESULT OutputSdl::closeDevice(KREL_OUTPUT_STATE *state) {
  OutputSdl *self = outputOf(state);
  if (!self) return KREL_ERR_INVALID_PARAM;
  self->closeSdlDevice();
  if (self->mWatching) {
    SDL_DelEventWatch(watchEvent, self);
    self->mWatching = false;
  }
  if (self->mSdlUp) {
    SDL_QuitSubSystem(kSubsystems);
    self->mSdlUp = false;
  }
  if (self->mRing) {
    KREL_Memory_Free(self->mRing);
    self->mRing = nullptr;
  }
  self->mRingFrames = 0;
  self->mSuspended = 0;
  self->mStarted = false;
  OutputSdl *expected = self;
  sOpenOutput.compare_exchange_strong(expected, nullptr);
  return KREL_OK;
}

KREL_RESULT OutputSdl::pumpDevice(KREL_OUTPUT_STATE *state) {
  OutputSdl *self = outputOf(state);
  if (!self) return KREL_ERR_INVALID_PARAM;
  KREL_RESULT result = KREL_OK;
  if (self->mDeviceLost.exchange(false) && !self->mSuspended) result = self->suspend();
  if (self->mDeviceAdded.exchange(false) && self->mSuspended && result == KREL_OK) result = self->resume();
  return result;
}

KREL_RESULT OutputSdl::getDeviceHandle(KREL_OUTPUT_STATE *state, void **handleOut) {
  OutputSdl *self = outputOf(state);
  if (!self || !handleOut) return KREL_ERR_INVALID_PARAM;
  *handleOut = reinterpret_cast<void *>(static_cast<uintptr_t>(self->mDevice.load()));
  return KREL_OK;
}

KREL_RESULT OutputSdl::startDevice(KREL_OUTPUT_STATE *state) {
  OutputSdl *self = outputOf(state);
  if (!self) return KREL_ERR_INVALID_PARAM;
  // A suspended output starts playing when its device comes back.
  if (self->mSuspended) {
    self->mStarted = true;
    return KREL_OK;
  }
  const uint32_t device = self->mDevice.load();
  if (!device || !self->mRing) return KREL_ERR_OUTPUT_INIT;
  const size_t stack = self->mSystem ? self->mSystem->threadStackSize : 0;
  const KREL_RESULT result =
      self->mMixerThread.start("Krel mixer thread", mixerEntry, self, 1, stack, true, 0, nullptr);
  if (result != KREL_OK) return result;
  self->mStarted = true;
  SDL_PauseAudioDevice(device, 0);
  return KREL_OK;
}

KREL_RESULT OutputSdl::stopDevice(KREL_OUTPUT_STATE *state) {
  OutputSdl *self = outputOf(state);
  if (!self) return KREL_ERR_INVALID_PARAM;
  self->mStarted = false;
  if (self->mSuspended) return KREL_OK;
  // Once paused SDL calls no more callbacks: nothing wakes the thread.
  if (const uint32_t device = self->mDevice.load()) SDL_PauseAudioDevice(device, 1);
  return self->mMixerThread.stop();
}

KREL_RESULT OutputSdl::countRecordDrivers(KREL_OUTPUT_STATE *, int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = 0;
  return KREL_OK;
}

KREL_RESULT OutputSdl::startRecording(KREL_OUTPUT_STATE *, KREL_RECORDING_INFO *, SoundI *, int) {
  return KREL_ERR_NEEDS_HARDWARE;
}

// Krel SDL output - device

KREL_RESULT OutputSdl::openSdlDevice() {
  SDL_AudioSpec want;
  SDL_AudioSpec have;
  std::memset(&want, 0, sizeof want);
  want.freq = mRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(mChannels > 255 ? 255 : mChannels);
  want.samples = static_cast<Uint16>(mBlockFrames > 0x8000u ? 0x8000u : mBlockFrames);
  want.callback = render;
  want.userdata = this;
  // No changes allowed: SDL converts to whatever the device plays.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    noteSdlError();
    return KREL_ERR_OUTPUT_INIT;
  }
  mDevice.store(device);
  return KREL_OK;
}

void OutputSdl::closeSdlDevice() {
  const uint32_t device = mDevice.load();
  if (device) SDL_PauseAudioDevice(device, 1);
  mMixerThread.stop();
  // Neither the callback nor the mixer runs: the ring is at rest.
  KREL_ASSERT(checkInvariants());
  if (device) {
    SDL_CloseAudioDevice(device);
    mDevice.store(0);
  }
}

void OutputSdl::resetRing() {
  std::memset(mRing, 0, static_cast<size_t>(mRingFrames) * mBytesPerFrame);
  mReadFrame = 0;
  mWriteFrame = 0;
  // The first ring the device plays is this silence.
  mFilledFrames.store(mRingFrames);
}

KREL_RESULT OutputSdl::suspend() {
  if (mSuspended) return KREL_OK;
  closeSdlDevice();
  CodecAudioQueue::suspendAll();
  mSuspended = 1;
  return KREL_OK;
}

KREL_RESULT OutputSdl::resume() {
  if (!mSuspended) return KREL_OK;
  if (!mRing) return KREL_ERR_OUTPUT_INIT;
  resetRing();
  KREL_RESULT result = openSdlDevice();
  if (result != KREL_OK) return result;
  // A decoder that cannot be rebuilt fails its own reads; the device plays.
  CodecAudioQueue::resumeAll();
  mSuspended = 0;
  if (mStarted) {
    mStarted = false;
    result = startDevice(&mPluginState);
  }
  return result;
}

int OutputSdl::watchEvent(void *self, SDL_Event *event) {
  OutputSdl *output = static_cast<OutputSdl *>(self);
  if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture) {
    const uint32_t device = output->mDevice.load();
    if (device && event->adevice.which == device) output->mDeviceLost.store(true);
  } else if (event->type == SDL_AUDIODEVICEADDED && !event->adevice.iscapture) {
    output->mDeviceAdded.store(true);
  }
  return 1;
}

// Krel SDL output - ring

void OutputSdl::render(void *userData, uint8_t *stream, int bytes) {
  OutputSdl *self = static_cast<OutputSdl *>(userData);
  if (bytes <= 0) return;
  const uint32_t frames = static_cast<uint32_t>(bytes) / self->mBytesPerFrame;
  if (frames > self->mRingFrames) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  const uint32_t filled = self->mFilledFrames.load(std::memory_order_acquire);
  KREL_ASSERT(filled <= self->mRingFrames);
  const uint32_t take = frames < filled ? frames : filled;
  const uint32_t first = take < self->mRingFrames - self->mReadFrame ? take : self->mRingFrames - self->mReadFrame;
  const size_t bpf = self->mBytesPerFrame;
  std::memcpy(stream, self->mRing + self->mReadFrame * bpf, first * bpf);
  std::memcpy(stream + first * bpf, self->mRing, (take - first) * bpf);
  std::memset(stream + take * bpf, 0, static_cast<size_t>(bytes) - take * bpf);
  self->mReadFrame = (self->mReadFrame + take) % self->mRingFrames;
  self->mFilledFrames.fetch_sub(take, std::memory_order_release);
  self->mMixerThread.wakeUp();
}

void OutputSdl::mixerEntry(void *self) { static_cast<OutputSdl *>(self)->mixPass(); }

KREL_RESULT OutputSdl::mixPass() {
  if (!mRing) return KREL_ERR_UNINITIALIZED;
  // The fill count tells a full ring from an empty one, which equal read
  // and write frames cannot.
  uint32_t freeFrames = mRingFrames - mFilledFrames.load(std::memory_order_acquire);
  TimeStamp *stamp = mSystem ? &mSystem->dspStamp : nullptr;
  if (stamp) stamp->stampIn();
  KREL_RESULT result = KREL_OK;
  while (freeFrames >= mBlockFrames) {
    result = mix(mRing + static_cast<size_t>(mWriteFrame) * mBytesPerFrame, mBlockFrames);
    if (result != KREL_OK) break;
    mWriteFrame = (mWriteFrame + mBlockFrames) % mRingFrames;
    mFilledFrames.fetch_add(mBlockFrames, std::memory_order_release);
    freeFrames -= mBlockFrames;
  }
  if (stamp) stamp->stampOut(95);
  return result;
}

bool OutputSdl::checkInvariants() const {
  if (!mRing) return true;
  const uint32_t filled = mFilledFrames.load();
  return filled <= mRingFrames && mReadFrame < mRingFrames && mWriteFrame < mRingFrames &&
         mWriteFrame % mBlockFrames == 0 && mWriteFrame == (mReadFrame + filled) % mRingFrames;
}

}  // namespace Krel

// Krel SDL output - registration

KREL_RESULT KREL_OS_Output_Register(Krel::PluginFactory *factory, uint32_t *handleOut, int32_t *defaultTypeOut) {
  if (!factory) return KREL_ERR_INVALID_PARAM;
  uint32_t handle = 0;
  const KREL_RESULT result = factory->registerOutput(Krel::OutputSdl::describe(), &handle);
  if (result != KREL_OK) return result;
  // Headless runs mix by the program's clock instead.
  uint32_t clockedHandle = 0;
  const KREL_RESULT clocked = factory->registerOutput(Krel::OutputClocked::describe(), &clockedHandle);
  if (clocked != KREL_OK) return clocked;
  if (handleOut) *handleOut = handle;
  if (defaultTypeOut) *defaultTypeOut = Krel::OutputSdl::kType;
  return KREL_OK;
}
