// Streamed sound playback: the engine stream over stream data, the ring
// sample and its channels, and the renderer's aux-stream table and update
// thread.
#include "sound/EngineAuxStream.h"

#include "audio/src/krel_channel.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "kernel/TickTimer.h"
#include "sound/EngineSoundRenderer.h"

#include <cstring>

namespace Ambrel {

namespace {

// Stands in for a length that is not known up front: Open passes it as the stream's length and
// FileOpen reports it as the file size.
constexpr UInt32 kStreamLength = 0xFFFFFFF;
constexpr UInt32 kStreamDecodeFrames = 8192;
constexpr UPInt kUpdateThreadStack = 0x8000;
constexpr SInt32 kUpdateThreadFirstWaitMs = 2000;
// The floor for the waits computed by Update, so that a stream with no data is polled about 50
// times a second and does not spin.
constexpr float kMinRefillSeconds = 0.02f;
constexpr float kPausedRefillSeconds = 0.1f;

Krel::SoundI* SoundOf(Krel::Sound* sound) { return reinterpret_cast<Krel::SoundI*>(sound); }

AppendableSoundData* DataOf(void* userData) { return static_cast<AppendableSoundData*>(userData); }

void ZeroRegions(void* p1, UInt32 l1, void* p2, UInt32 l2) {
  if (p1) std::memset(p1, 0, l1);
  if (p2) std::memset(p2, 0, l2);
}

// Swaps channels 2 with 4 and 3 with 5 in each of frames six-channel
// frames of T.
template <typename T>
void ReorderSixChannels(UInt8* bytes, UInt32 frames) {
  // A frame 0 1 2 3 4 5 becomes 0 1 4 5 2 3. The copy through v avoids reading T from a byte
  // address that may not be aligned for it.
  for (UInt32 f = 0; f < frames; ++f) {
    UInt8* frame = bytes + UPInt(f) * 6 * sizeof(T);
    T v[6];
    std::memcpy(v, frame, sizeof(v));
    T t = v[2];
    v[2] = v[4];
    v[4] = t;
    t = v[3];
    v[3] = v[5];
    v[5] = t;
    std::memcpy(frame, v, sizeof(v));
  }
}

// A negative argument, from a clock already past the buffered end, also gives the minimum.
float AtLeastMinRefill(double seconds) {
  return seconds > kMinRefillSeconds ? float(seconds) : kMinRefillSeconds;
}

}  // namespace

// EngineStreamedSample

EngineStreamedSample::EngineStreamedSample(EngineSoundRenderer* renderer, AppendableSoundData* data)
    : mpData(data), mpRenderer(renderer) {
  renderer->LinkResource(this);
}

// The stream goes first, while mpData still holds the data its callbacks read. After
// ReleaseResource both pointers are null and the link is already undone, so nothing is left to do
// here.
EngineStreamedSample::~EngineStreamedSample() {
  if (mpStream) mpStream->release();
  mpStream = nullptr;
  if (mpRenderer) {
    Mutex::Locker lock(&mpRenderer->GetResourceLock());
    Unlink();
  }
}

// Creates the engine stream that decodes mpData through the File callbacks. False, with mpStream
// left null, for a format other than PCM or MP3, a renderer without an engine system or a failed
// createStream.
bool EngineStreamedSample::Open() {
  KREL_SOUND_CREATE_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.size = sizeof(info);
  info.length = kStreamLength;
  info.decodeBufferSize = kStreamDecodeFrames;
  info.userOpen = &FileOpen;
  info.userClose = &FileClose;
  info.userRead = &FileRead;
  info.userSeek = &FileSeek;
  const UInt32 format = mpData->GetFormat();
  KREL_MODE mode;
  switch (format & 0x700) {
    case kSoundFlag_Pcm:
      // Raw PCM has no header to read the layout from, so rate and format are described here; for
      // MP3 just the container format is set.
      DescribePcm(format, mpData->GetRate(), &info);
      mode = KREL_MODE(KREL_MODE_SKIP_TAGS | KREL_MODE_OPEN_ONLY | KREL_MODE_RAW_PCM | KREL_MODE_MIXER_VOICE);
      break;
    case kSoundFlag_Mp3:
      info.format = KREL_SOUND_FORMAT_MPEG;
      mode = KREL_MODE(KREL_MODE_SKIP_TAGS | KREL_MODE_OPEN_ONLY | KREL_MODE_MIXER_VOICE);
      break;
    default:
      return false;
  }
  Krel::SoundI* stream = nullptr;
  Krel::System* system = mpRenderer->GetEngineSystem();
  if (!system) return false;
  // The name argument carries the address of the stream data, not a path; FileOpen casts it back.
  const KREL_RESULT r =
      system->createStream(reinterpret_cast<const char*>(mpData.Get()), mode, &info, &stream);
  if (r != KREL_OK || !stream) return false;
  mpStream = reinterpret_cast<Krel::Sound*>(stream);
  return true;
}

// The result code is not passed on: the caller learns of the end of data or a failure from a count
// below byteCount.
UInt32 EngineStreamedSample::GetPCMData(UInt8* buffer, UInt32 byteCount) {
  if (!mpStream) return 0;
  uint32_t read = 0;
  mpStream->readData(buffer, byteCount, &read);
  return read;
}

bool EngineStreamedSample::SetPosition(float seconds) {
  if (!mpStream || !mpData) return false;
  float frequency = 0.0f;
  if (mpStream->getDefaults(&frequency, nullptr, nullptr, nullptr) != KREL_OK) return false;
  // The data's own seek offset is added to the requested time. With an offset of 1000 frames, 2
  // seconds at 44100 Hz seeks to 88200 + 1000 = 89200.
  const UInt32 frame = SaturatedAdd(mpData->GetSeekSamples(), ClampedUnsigned(double(seconds) * frequency));
  return mpStream->seekData(frame) == KREL_OK;
}

void EngineStreamedSample::ReleaseResource() {
  // Cleared first, so that a destructor run from here on neither takes the resource lock nor
  // unlinks a second time.
  mpRenderer = nullptr;
  if (!TryAddRef()) {
    Unlink();
    return;
  }
  // The temporary reference keeps the object alive through these steps; the final Release may
  // destroy it, and the destructor then finds mpStream null.
  if (mpStream) mpStream->release();
  mpStream = nullptr;
  Unlink();
  Release();
}

// Hands the data pointer on as the user data of the other callbacks. No reference is taken: the
// sample's mpData must outlive the engine stream.
KREL_RESULT EngineStreamedSample::FileOpen(const char* name, int, uint32_t* sizeOut, void**, void** userDataOut) {
  AppendableSoundData* data = reinterpret_cast<AppendableSoundData*>(const_cast<char*>(name));
  // The data keeps its own read position, which an earlier reader may have moved, so each open
  // starts from the beginning.
  data->SeekTo(0);
  *userDataOut = data;
  *sizeOut = kStreamLength;
  return KREL_OK;
}

KREL_RESULT EngineStreamedSample::FileClose(void*, void* userData) {
  DataOf(userData)->SeekTo(0);
  return KREL_OK;
}

// A short or empty read is still reported as success; the count in readOut is the sole sign that
// data ran out.
KREL_RESULT EngineStreamedSample::FileRead(void*, void* buffer, uint32_t sizeBytes, uint32_t* readOut,
                                           void* userData) {
  *readOut = DataOf(userData)->Read(static_cast<UInt8*>(buffer), sizeBytes);
  return KREL_OK;
}

KREL_RESULT EngineStreamedSample::FileSeek(void*, uint32_t position, void* userData) {
  return DataOf(userData)->SeekTo(position) ? KREL_OK : KREL_ERR_FILE_CANNOT_SEEK;
}

// EngineAuxStreamSample

EngineAuxStreamSample::EngineAuxStreamSample(EngineSoundRenderer* renderer, AuxStreamer* streamer,
                                             UInt32 channels, UInt32 rate, bool isFloat)
    : EngineSoundSample(renderer, nullptr),
      mpStreamer(streamer),
      mChannels(channels),
      mRate(rate),
      mBits(isFloat ? 32 : 16),
      mSampleFormat(isFloat ? KREL_SOUND_FORMAT_PCMFLOAT : KREL_SOUND_FORMAT_PCM16) {
  // Whole frames per millisecond, with the division first: 44100 Hz counts as 44 frames, so 16-bit
  // stereo takes 2 * 44 * 2 = 176 bytes per millisecond of ring. A rate below 1000 gives size 0
  // and no sound, and Start then returns null.
  mRingSize = (mBits / 8) * (rate / 1000) * channels * kRingMs;
  Krel::System* system = renderer->GetEngineSystem();
  if (!system || mRingSize == 0) return;
  KREL_SOUND_CREATE_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.size = sizeof(info);
  info.length = mRingSize;
  info.channels = SInt32(channels);
  info.defaultFrequency = SInt32(rate);
  info.format = mSampleFormat;
  Krel::SoundI* sound = nullptr;
  // Looping makes the sound a ring: the channel runs on from the end to the start while Fill
  // writes ahead of it.
  const KREL_MODE mode = KREL_MODE(KREL_MODE_USER_DATA | KREL_MODE_MIXER_VOICE | KREL_MODE_LOOP_FORWARD);
  if (system->createSound(nullptr, mode, &info, &sound) == KREL_OK && sound) {
    mpSound = reinterpret_cast<Krel::Sound*>(sound);
  }
}

EngineAuxStreamSample::~EngineAuxStreamSample() {
  Memory::Free(mpFillBuffer);
  mpFillBuffer = nullptr;
}

// Starts the engine channel, sets up the fill buffer and registers the new channel for updates.
// The caller gets the creation reference; the table takes one of its own. Null on any failure.
EngineSoundChannel* EngineAuxStreamSample::Start(bool paused) {
  if (!mpSound || !mpRenderer) return nullptr;
  Krel::System* system = mpRenderer->GetEngineSystem();
  if (!system) return nullptr;
  Krel::Channel* channel = nullptr;
  if (system->playSound(-2, SoundOf(mpSound), paused, &channel) != KREL_OK) return nullptr;
  // Here the rate is multiplied before the division, so the part of 44100 Hz below a full thousand
  // is kept. The result is a whole number of frames.
  const UInt32 fillSize = mChannels * (mRate * kFillMs / 1000) * (mBits / 8);
  UInt8* buffer = static_cast<UInt8*>(Memory::Alloc(fillSize ? fillSize : 1));
  if (!buffer) {
    channel->stop();
    return nullptr;
  }
  // Replaces the buffer of an earlier Start. It must be in place before the channel is made,
  // because the channel's constructor calls Fill when not paused.
  Memory::Free(mpFillBuffer);
  mpFillBuffer = buffer;
  mFillSize = fillSize;
  EngineAuxStreamChannel* aux = new EngineAuxStreamChannel(mpRenderer, this, channel);
  mpRenderer->AttachAuxStreamChannel(aux);
  return aux;
}

// Moves one block from the streamer into the ring at mWritePos. Returns the bytes the streamer
// delivered, without the silence added behind them; 0 tells Update that there was nothing new.
UInt32 EngineAuxStreamSample::Fill() {
  if (!mpFillBuffer || !mpStreamer) return 0;
  const UInt32 n = mpStreamer->GetPCMData(mpFillBuffer, mFillSize);
  // Silence behind a short read, so that leftovers of the previous block are not played.
  if (n < mFillSize) std::memset(mpFillBuffer + n, 0, mFillSize - n);
  if (mChannels == 6) {
    // Just the delivered frames need reordering; the padding is zero in every channel.
    const UInt32 frames = n / (6 * (mBits / 8));
    if (mBits == 32) {
      ReorderSixChannels<float>(mpFillBuffer, frames);
    } else {
      ReorderSixChannels<SInt16>(mpFillBuffer, frames);
    }
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  // The locked range may come in two pieces when it crosses the end of the ring. If 300 bytes are
  // wanted and l1 is 100, the first 100 go to p1 and the other 200 to p2; any room beyond the
  // block is zeroed.
  if (mpSound && mpSound->lock(mWritePos, mFillSize, &p1, &p2, &l1, &l2) == KREL_OK) {
    if (l1 < mFillSize) {
      if (p1) std::memcpy(p1, mpFillBuffer, l1);
      const UInt32 rest = mFillSize - l1;
      const UInt32 second = rest < l2 ? rest : l2;
      if (p2) {
        std::memcpy(p2, mpFillBuffer + l1, second);
        std::memset(static_cast<UInt8*>(p2) + second, 0, l2 - second);
      }
    } else {
      std::memcpy(p1, mpFillBuffer, mFillSize);
      std::memset(static_cast<UInt8*>(p1) + mFillSize, 0, l1 - mFillSize);
      if (p2) std::memset(p2, 0, l2);
    }
    if (mpSound->unlock(p1, p2, l1, l2) != KREL_OK) return 0;
  }
  // Position and byte count advance by the delivered bytes, not by mFillSize, so the next block
  // overwrites the silence and GetWrittenTime counts real audio.
  mBytesWritten += n;
  mWritePos += n;
  // One subtraction is enough as long as a block is no larger than the ring: in a ring of 1000,
  // 900 + 300 wraps to 200.
  if (mWritePos >= mRingSize) mWritePos -= mRingSize;
  return n;
}

// Silences the whole ring. Update calls this for a stalled channel without new data, since the
// looping sound would otherwise repeat old audio.
void EngineAuxStreamSample::ClearRing() {
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  if (!mpSound || mpSound->lock(0, mRingSize, &p1, &p2, &l1, &l2) != KREL_OK) return;
  ZeroRegions(p1, l1, p2, l2);
  mpSound->unlock(p1, p2, l1, l2);
}

// Microseconds of audio written since the last reset, compared directly with tick differences by
// the channel. 176400 bytes of 16-bit stereo are 88200 samples or 44100 frames, which at 44100 Hz
// is 1000000. The widening to 64 bits comes before the multiplications.
UInt64 EngineAuxStreamSample::GetWrittenTime() const {
  if (mBits == 0 || mChannels == 0 || mRate == 0) return 0;
  return UInt64(mBytesWritten) * 8 / mBits / mChannels * 1000000 / mRate;
}

// The ring size must match the constructor's formula, the write position must lie inside the ring,
// and a fill size needs a buffer.
bool EngineAuxStreamSample::CheckInvariants() const {
  if (mRingSize != (mBits / 8) * (mRate / 1000) * mChannels * kRingMs) return false;
  if (mRingSize ? mWritePos >= mRingSize : mWritePos != 0) return false;
  if (!mpFillBuffer && mFillSize != 0) return false;
  return EngineSoundSample::CheckInvariants();
}

// EngineAuxStreamChannel

EngineAuxStreamChannel::EngineAuxStreamChannel(EngineSoundRenderer* renderer, EngineAuxStreamSample* sample,
                                               Krel::Channel* channel)
    : EngineSoundChannel(renderer, sample, channel), mpAuxSample(sample) {
  mStartTime = TickTimer::GetRawTicks();
  bool paused = false;
  channel->getPaused(&paused);
  mPaused = paused;
  // A channel started paused leaves the ring unfilled. After the resume, Update finds nothing
  // written ahead and does the first fill.
  if (mPaused) {
    mStopTime = mStartTime;
    return;
  }
  sample->Fill();
  // Read again after the fill, so that the time spent decoding does not count as played.
  mStartTime = TickTimer::GetRawTicks();
  mBufferedEnd = sample->GetWrittenTime();
}

EngineAuxStreamChannel::~EngineAuxStreamChannel() {}

void EngineAuxStreamChannel::Stop() {
  // Detaching drops the table's reference, which may be the last: hold one
  // until the fields are written.
  if (!TryAddRef()) return;
  // Called without mLock. The update thread takes the table lock and then mLock, and Detach takes
  // the table lock and may join that thread, so holding mLock here could deadlock.
  if (mpRenderer) mpRenderer->DetachAuxStreamChannel(this);
  {
    Mutex::Locker lock(&mLock);
    mStopTime = TickTimer::GetRawTicks();
  }
  Release();
}

void EngineAuxStreamChannel::ReleaseResource() {
  // Stop may drop the table's reference, the last one when the owner has
  // already let go.
  if (!TryAddRef()) {
    EngineSoundChannel::ReleaseResource();
    return;
  }
  EngineSoundChannel::ReleaseResource();
  Release();
}

void EngineAuxStreamChannel::Pause(bool pause) {
  Mutex::Locker lock(&mLock);
  // A repeated call must not get through, or the same stretch of time would be added to mPlayed
  // twice.
  if (pause == mPaused) return;
  if (mpChannel) mpChannel->setPaused(pause);
  mPaused = pause;
  const UInt64 now = TickTimer::GetRawTicks();
  if (pause) {
    mStopTime = now;
    // Not beyond what was written: a stalled or starving channel stands there.
    const UInt64 written = mpAuxSample ? mpAuxSample->GetWrittenTime() : 0;
    mPlayed += now - mStartTime;
    if (mPlayed > written) mPlayed = written;
  } else {
    mStartTime = now;
    // The thread may be in a long wait; waking it lets the channel be refilled soon after the
    // resume.
    if (mpRenderer) mpRenderer->WakeUpdateThread();
  }
}

void EngineAuxStreamChannel::SetPosition(float seconds) {
  Mutex::Locker lock(&mLock);
  EngineAuxStreamSample* sample = mpAuxSample.Get();
  // The streamer seeks first; if it cannot, the channel's state stays as it was.
  if (!sample || !sample->GetStreamer() || !sample->GetStreamer()->SetPosition(seconds)) return;
  // Written time now counts from the new position; mPositionOffset adds the seek target back in
  // GetPosition.
  sample->ResetBytesWritten();
  mPositionOffset = seconds;
  mPlayed = 0;
  mBufferedEnd = 0;
  mStartTime = TickTimer::GetRawTicks();
  // Taken before Fill moves it on: the new audio starts at this byte, and moving the channel there
  // skips what was still queued from the old position.
  const UInt32 writePos = sample->GetWritePosition();
  sample->Fill();
  if (mpChannel) mpChannel->setPosition(writePos, KREL_TIMEUNIT_PCMBYTES);
  mStalled = false;
  mBufferedEnd = sample->GetWrittenTime();
}

// Derived from the clock, not from the engine channel. With 500000 in mPlayed, 250000 ticks since
// mStartTime and an offset of 10, the result is 10.75 seconds. A clock past the written audio
// marks the channel stalled here too, and holds the position there until Update refills it.
float EngineAuxStreamChannel::GetPosition() const {
  Mutex::Locker lock(&mLock);
  UInt64 position = mPlayed;
  if (!mPaused && !mStalled) {
    const UInt64 now = TickTimer::GetRawTicks();
    const UInt64 written = mpAuxSample ? mpAuxSample->GetWrittenTime() : 0;
    position = now - mStartTime + mPlayed;
    if (position > written) {
      mStalled = true;
      mStopTime = now;
      mPlayed = written;
      position = written;
    }
  }
  return float(double(position) / 1000000.0) + mPositionOffset;
}

// Refills the ring when it runs low and returns the seconds until the next call is wanted. The
// update thread calls it with the table lock held.
float EngineAuxStreamChannel::Update() {
  Mutex::Locker lock(&mLock);
  if (!IsPlaying()) return EngineSoundRenderer::kUpdateIntervalSeconds;
  if (mPaused) return kPausedRefillSeconds;
  EngineAuxStreamSample* sample = mpAuxSample.Get();
  const UInt64 written = sample->GetWrittenTime();
  const UInt64 now = TickTimer::GetRawTicks();
  UInt64 elapsed = now - mStartTime + mPlayed;
  UInt32 ahead = 0;
  // More time has passed than audio was written, so the ring has run dry. The position is frozen
  // at the written time, and ahead stays 0, which leads to the refill below.
  if (!mStalled && elapsed > written) {
    mStalled = true;
    mStopTime = now;
    mPlayed = written;
  } else if (!mStalled) {
    uint32_t position = 0;
    if (!mpChannel || mpChannel->getPosition(&position, KREL_TIMEUNIT_PCMBYTES) != KREL_OK) return 0.0f;
    const UInt32 writePos = sample->GetWritePosition();
    // Unsigned arithmetic that wraps and is then corrected: in a ring of 1000 with the write
    // position at 200 and playback at 900, the distance is 200 - 900 + 1000 = 300.
    ahead = writePos - position;
    if (writePos < position) ahead += sample->GetRingSize();
  }
  if (ahead >= sample->GetFillSize() / 3) {
    // At least a third of a block is still queued, so wait for half of what remains: 0.2 seconds
    // left gives 0.1. The values become doubles before the subtraction because the difference can
    // be negative.
    return AtLeastMinRefill(0.5 * (double(mBufferedEnd) - double(elapsed)) / 1000000.0);
  }
  if (mStalled) {
    // Restarts at the beginning of the ring, where the channel is moved once there is data.
    sample->SetWritePosition(0);
    if (sample->Fill() == 0) {
      sample->ClearRing();
      return kMinRefillSeconds;
    }
    mpChannel->setPosition(0, KREL_TIMEUNIT_PCMBYTES);
    mStalled = false;
    // The clock resumes from now with mPlayed kept, so the silent gap does not count as playback.
    mStartTime = TickTimer::GetRawTicks();
    elapsed = mPlayed;
  } else if (sample->Fill() == 0) {
    return kMinRefillSeconds;
  }
  mBufferedEnd = sample->GetWrittenTime();
  // Come back after two thirds of the buffered time: with 0.3 seconds ahead, in 0.2.
  return AtLeastMinRefill(2.0 / 3.0 * (double(mBufferedEnd) - double(elapsed)) / 1000000.0);
}

bool EngineAuxStreamChannel::CheckInvariants() const {
  Mutex::Locker lock(&mLock);
  if (mpAuxSample && mPlayed > mpAuxSample->GetWrittenTime()) return false;
  return mpAuxSample ? mpAuxSample->CheckInvariants() : true;
}

// The renderer's stream path, aux-stream table and update thread.

SoundSample* EngineSoundRenderer::CreateStreamSample(AppendableSoundData* data) {
  if (!data) return nullptr;
  EngineStreamedSample* streamer = new EngineStreamedSample(this, data);
  if (!streamer->Open()) {
    streamer->Release();
    return nullptr;
  }
  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_NONE;
  int channels = 0;
  float frequency = 0.0f;
  Krel::Sound* stream = streamer->GetStream();
  SoundSample* sample = nullptr;
  // The decoded format must be 16-bit or float PCM, the two the ring sample handles; otherwise the
  // result is null.
  if (stream->getFormat(nullptr, &format, &channels, nullptr) == KREL_OK &&
      stream->getDefaults(&frequency, nullptr, nullptr, nullptr) == KREL_OK &&
      (format == KREL_SOUND_FORMAT_PCM16 || format == KREL_SOUND_FORMAT_PCMFLOAT)) {
    sample = CreateSampleFromAuxStreamer(streamer, UInt32(channels), UInt32(frequency),
                                         format == KREL_SOUND_FORMAT_PCMFLOAT);
  }
  // Drops the creation reference on both paths; without a sample it would otherwise leak.
  streamer->Release();
  return sample;
}

SoundSample* EngineSoundRenderer::CreateSampleFromAuxStreamer(AuxStreamer* streamer, UInt32 channels, UInt32 rate,
                                                              bool isFloat) {
  Mutex::Locker lock(&mResourceLock);
  return new EngineAuxStreamSample(this, streamer, channels, rate, isFloat);
}

void EngineSoundRenderer::AttachAuxStreamChannel(EngineAuxStreamChannel* channel) {
  if (!channel || !channel->GetAuxSample() || !channel->GetAuxSample()->GetStreamer()) return;
  AuxStreamer* streamer = channel->GetAuxSample()->GetStreamer();
  {
    Mutex::Locker lock(&mTableLock);
    if (!mpAuxTable) mpAuxTable = new AuxStreamTable;
    Array<EngineAuxStreamChannel*>* list = mpAuxTable->Get(streamer);
    if (!list) {
      mpAuxTable->Set(streamer, Array<EngineAuxStreamChannel*>());
      // Looked up again to get the list stored in the table, not the temporary passed to Set.
      list = mpAuxTable->Get(streamer);
    }
    list->PushBack(channel);
    channel->AddRef();
  }
  if (mThreaded && !mpUpdateThread) {
    // StopUpdateThread leaves the flag set, so it must be cleared before a new thread starts, or
    // its loop would end at once.
    mStopFlag.store(false);
    KernelThread::CreateParams params;
    params.Function = &UpdateThreadMain;
    params.pUserData = this;
    params.StackSize = kUpdateThreadStack;
    Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(params));
    if (thread->Start()) {
      thread->SetName("Ambrel Krel Update");
      Mutex::Locker lock(&mTableLock);
      mpUpdateThread = thread;
    } else {
      mStopFlag.store(true);
      // After a failed start no later attach tries to create the thread again.
      mThreaded = false;
    }
  }
  mWakeEvent.Pulse();
}

// Takes the channel out of the table, stops its engine channel and drops the table's reference. A
// second call finds no entry and does neither, so the reference is not dropped twice.
void EngineSoundRenderer::DetachAuxStreamChannel(EngineAuxStreamChannel* channel) {
  if (!channel || !channel->GetAuxSample() || !channel->GetAuxSample()->GetStreamer()) return;
  AuxStreamer* streamer = channel->GetAuxSample()->GetStreamer();
  bool found = false;
  bool stopThread = false;
  {
    Mutex::Locker lock(&mTableLock);
    Array<EngineAuxStreamChannel*>* list = mpAuxTable ? mpAuxTable->Get(streamer) : nullptr;
    if (list) {
      bool any = false;
      for (UPInt i = 0; i < list->GetSize(); ++i) {
        if ((*list)[i] == channel) {
          (*list)[i] = nullptr;
          found = true;
        }
        any = any || (*list)[i] != nullptr;
      }
      // Detached entries stay as null slots, which the walkers skip; the list goes once all are
      // null. From [A, B], detaching A leaves [null, B], and detaching B removes the list.
      if (!any) mpAuxTable->Remove(streamer);
    }
    if (mpAuxTable && mpAuxTable->IsEmpty()) {
      delete mpAuxTable;
      mpAuxTable = nullptr;
      // The last list is gone, so the thread has nothing to update; the next attach starts a new
      // one.
      stopThread = mThreaded && mpUpdateThread;
    }
  }
  // The thread takes the table lock: join it outside.
  if (stopThread) StopUpdateThread();
  if (found) {
    if (channel->GetChannel()) channel->GetChannel()->stop();
    channel->Release();
  }
}

// The pointer carries no reference; StopUpdateThread may drop the thread after the lock is
// released.
KernelThread* EngineSoundRenderer::GetUpdateThread() const {
  Mutex::Locker lock(&mTableLock);
  return mpUpdateThread.Get();
}

UPInt EngineSoundRenderer::GetAuxStreamChannelCount() const {
  Mutex::Locker lock(&mTableLock);
  UPInt count = 0;
  if (!mpAuxTable) return 0;
  for (auto& entry : mpAuxTable->GetSet()) {
    for (UPInt i = 0; i < entry.Second.GetSize(); ++i) count += entry.Second[i] ? 1 : 0;
  }
  return count;
}

// The caller holds mTableLock. Returns the shortest wait any channel asked for, at most
// kUpdateIntervalSeconds.
float EngineSoundRenderer::UpdateAuxStreams() {
  float next = kUpdateIntervalSeconds;
  if (!mpAuxTable) return next;
  for (auto& entry : mpAuxTable->GetSet()) {
    for (UPInt i = 0; i < entry.Second.GetSize(); ++i) {
      EngineAuxStreamChannel* channel = entry.Second[i];
      if (!channel) continue;
      const float wanted = channel->Update();
      if (wanted < next) next = wanted;
    }
  }
  return next;
}

int EngineSoundRenderer::UpdateThreadMain(KernelThread*, void* userData) {
  EngineSoundRenderer* self = static_cast<EngineSoundRenderer*>(userData);
  self->mWakeEvent.Wait(kUpdateThreadFirstWaitMs);
  while (!self->mStopFlag.load()) {
    float next;
    {
      // Held for the update alone: waiting with the table locked would block Attach and Detach for
      // the whole interval.
      Mutex::Locker lock(&self->mTableLock);
      next = self->UpdateAuxStreams();
    }
    self->mWakeEvent.Wait(SInt32(next * 1000.0f));
  }
  return 0;
}

void EngineSoundRenderer::StopUpdateThread() {
  Ptr<KernelThread> thread;
  {
    Mutex::Locker lock(&mTableLock);
    // Taking the pointer out under the lock leaves a second caller nothing to join and lets a
    // later attach see that no thread exists.
    thread = mpUpdateThread;
    mpUpdateThread.Clear();
  }
  if (!thread) return;
  // A set event cannot be missed by a thread that is not waiting yet.
  mStopFlag.store(true);
  mWakeEvent.Set();
  // Waits without a time limit, so the caller must hold neither the table lock nor a channel's
  // lock, both of which the thread may need to finish its pass.
  SyncObject::WaitFor(thread.Get(), -1);
  // Left set, the event would end the waits of the next thread at once.
  mWakeEvent.Reset();
}

void EngineSoundRenderer::FreeAuxStreamTable() {
  // The update thread walks the table under this lock, so the table must not be deleted without
  // it.
  Mutex::Locker lock(&mTableLock);
  delete mpAuxTable;
  mpAuxTable = nullptr;
}

}  // namespace Ambrel
