// Sound creation and playing: a name, a memory block or caller data
// through the registered codecs into a sample (decoded at once) or a
// stream (with its decode ring), blocking or on a nonblocking worker; and
// the start of a sound on a virtual channel with its voices.
#include "audio/src/krel_systemi_sound.h"

#include "audio/src/krel_async.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_file_disk.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_file_net.h"
#include "audio/src/krel_file_null.h"
#include "audio/src/krel_file_user.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_emulated.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_sample_software.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_string.h"

#include <atomic>
#include <initializer_list>
#include <cstring>
#include <new>
#include <type_traits>

namespace Krel {

namespace {

// Slots a stream may be given for sub-sounds attached later.
constexpr int kMaxSubSoundSlots = 65536;

// Either bit means the name argument is the address of sound data, not text, so it is never
// measured, copied or used to title the sound.
constexpr KREL_MODE kMemoryModes = KREL_MODE_FROM_MEMORY | KREL_MODE_MEMORY_IN_PLACE;
constexpr KREL_MODE kLoopBits = KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG;
// The time release sleeps between looks at whether the worker has let go of the sound.
constexpr uint32_t kPollMs = 2;
// The most a bank's samples may take, in times the bank file's bytes: more
// than any of its codecs decodes to.
constexpr uint64_t kBankExpansion = 64;
// The longest decode ring a stream gets, in frames.
constexpr uint32_t kMaxDecodeFrames = 1u << 19;

// Both slash forms of each scheme are listed. The entries must stay in lower case, because
// isNetworkNameWide lowers only the name's letters before comparing.
const char *const kSchemes[] = {"http://", "http:\\\\", "https://", "https:\\\\", "mms://", "mms:\\\\"};

// The formats for which buildSample honours a request to keep the data compressed. Any other
// format drops the request and is decoded as usual. Being listed is not enough to load, as
// buildSample then refuses CELT and OPAQUE10 by itself.
bool keptCompressed(KREL_SOUND_FORMAT format) {
  return format == KREL_SOUND_FORMAT_IMAADPCM || format == KREL_SOUND_FORMAT_OPAQUE10 ||
         format == KREL_SOUND_FORMAT_MPEG || format == KREL_SOUND_FORMAT_CELT || format == KREL_SOUND_FORMAT_VORBIS;
}

// A sound made for a nonblocking open: the sound's class with the request
// record and the side its worker drives; both go with the sound.
// Invariants: the sound's mAsyncData is mRecord; mRecord.node is linked in
// at most its worker's queue; a stream's voice, once made, is its
// mStreamVoice until the sound is freed.
template <class Base>
class AsyncOpenSound : public Base {
 public:
  // The face the worker sees of the sound. It is a member of the sound and only points back at it,
  // so it needs no freeing of its own and must not be used once the sound has gone.
  class Side : public AsyncSound {
   public:
    explicit Side(AsyncOpenSound *sound) : mSound(sound) {}
    KREL_OPENSTATE getOpenState() const override { return mSound->mOpenState; }
    // The state is copied to the parent and to the current sub-sound, so a bank stream and its
    // shared decoding stream report the same progress whichever of the two the request was queued
    // on.
    void setOpenState(KREL_OPENSTATE state) override {
      mSound->mOpenState = state;
      SoundI *parent = mSound->mParent;
      if (parent && parent != mSound) parent->mOpenState = state;
      // A stream's current sub-sound of its own: a bank's shared decoding
      // stream, or its only one.
      const int index = mSound->mSubSoundIndex;
      if (mSound->isStream() && mSound->mSubSounds && index >= 0 && index < mSound->mSubSoundCount) {
        SoundI *sub = mSound->mSubSounds[index];
        // Every slot of a bank stream holds the same shared stream, so one write through the
        // current index covers them all. A sub-sound attached by the program has no such link to
        // this stream and is touched only when it is the sole one.
        const bool shared = sub && sub->isStream() && static_cast<Stream *>(sub)->mBankStream == static_cast<SoundI *>(mSound);
        if (sub && sub != mSound && (shared || mSound->mSubSoundCount == 1)) sub->mOpenState = state;
      }
    }
    AsyncData *asyncData() override { return &mSound->mRecord; }
    // This covers the time after the open state has settled while the worker is still completing
    // the request. idle() reads it, so release cannot free the sound under the worker.
    void setFinishing(bool finishing) override { mSound->mFinishing.store(finishing ? 1 : 0); }
    uint32_t streamFlags() const override { return mSound->mFlags; }
    void setUserData(void *userData) override { mSound->mUserData = userData; }
    SoundI *callbackSound() override { return mSound; }
    // Runs the whole creation on the worker from the arguments saved in the record. The sound goes
    // in through self, so createSoundInternal fills the object the caller already holds and makes
    // no second one. The create info is copied to a local first, which leaves the record as it was
    // queued.
    KREL_RESULT openNonBlocking(const AsyncData &data) override {
      SoundI *self = mSound;
      const bool memory = (mSound->mMode & kMemoryModes) != 0;
      const char *name = memory ? static_cast<const char *>(data.memory) : data.name;
      KREL_SOUND_CREATE_INFO info = data.exInfo;
      return mSound->mOwner->createSoundInternal(name, mSound->mMode, data.fileBufferSize, data.fileBufferSizeType,
                                                 data.hasExInfo ? &info : nullptr, true, &self);
    }
    // A bank's shared decoding stream to the sub-sound stored for it, from
    // its start (a sequence keeps the sub-sound its entry chose).
    KREL_RESULT switchSubSoundNonBlocking() override {
      // A sample has none of the stream members used here, so the branch is dropped at compile
      // time for it and the request just succeeds.
      if constexpr (std::is_base_of<Stream, Base>::value) {
        Stream *stream = mSound;
        KREL_RESULT result = KREL_OK;
        // The order matters: the sub-sound must be current before the seek, and the seek must be
        // done before the refill, or the ring would be filled from the old sub-sound or the old
        // position. A failure in one step skips the rest and is returned.
        if (!stream->mSequence) result = stream->updateSubSound(stream->mSubSoundIndex, true);
        if (result == KREL_OK) result = stream->setPosition(0, KREL_TIMEUNIT_PCM);
        if (result == KREL_OK) result = stream->refill();
        return result;
      }
      return KREL_OK;
    }
    // Through the voice the stream plays on: a bank's shared decoding
    // stream plays on the bank stream's.
    KREL_RESULT setPositionNonBlocking(uint32_t position, KREL_TIMEUNIT unit) override {
      if constexpr (std::is_base_of<Stream, Base>::value) {
        // A stream that has no voice has nothing to reposition, which counts as success.
        ChannelStream *voice = mSound->mStreamVoice;
        return voice ? voice->completeReposition(position, unit) : KREL_OK;
      }
      return KREL_OK;
    }

   private:
    AsyncOpenSound *mSound;
  };

  explicit AsyncOpenSound(SystemI *system) : mSide(this), mOwner(system) {
    // idle() asks this node whether it is empty, so it has to be a valid empty node before any
    // release can run.
    mRecord.node.initNode();
    this->mAsyncData = &mRecord;
  }
  // Runs after release has waited for the worker, which reads the strings in mTail through the
  // saved create info. The voice was built by placement new in library memory, so it is destroyed
  // by hand before its memory is freed. A sample leaves mVoice null.
  ~AsyncOpenSound() override {
    if (mTail) KREL_Memory_Free(mTail);
    if (mVoice) {
      mVoice->~ChannelStream();
      KREL_Memory_Free(mVoice);
    }
  }
  // Blocks until the worker has finished with the sound. It must therefore not be called by the
  // worker while it serves a request of this same sound, since it would wait for itself. A second
  // release is refused with KREL_ERR_INVALID_HANDLE.
  KREL_RESULT release(int free) override {
    if (this->mFlags & SoundI::FLAG_RELEASED) return KREL_ERR_INVALID_HANDLE;
    // The worker must have let go of the sound first: no request queued or
    // being served (the open state is 0 or 2 again) and its completion done.
    // Without a stream thread nothing else ends a reposition the worker waits
    // on: the stream's decoding is marked stopped for it.
    // A bank stream's shared decoding stream may have a request of its own
    // queued or being served: the worker still reads the bank's ring.
    AsyncOpenSound *shared = sharedStream();
    if (this->isStream() && !mOwner->mStreamThreadRunning) {
      this->mFlags |= SoundI::FLAG_STREAM_STOPPED;
      if (shared) shared->mFlags |= SoundI::FLAG_STREAM_STOPPED;
    }
    while (!idle() || (shared && !shared->idle())) KREL_OS_Time_Sleep(kPollMs);
    // The voice belongs to this object and dies in the destructor, so it is stopped before the
    // base class takes the sound apart.
    if (mVoice && mVoice->mStreamLink.data) mVoice->stop();
    return Base::release(free);
  }
  // No request of the worker's queued, being served or being finished.
  bool idle() const {
    // Without a thread the sound counts as idle whatever its open state says. createSound relies
    // on this: when it runs out of memory for the strings, the state is already LOADING but no
    // thread is set, and its release returns without waiting for a worker that was never asked.
    return !mFinishing.load() && !(mRecord.thread && (!mRecord.node.isEmpty() || !settled(this->mOpenState)));
  }
  // A bank stream's shared decoding stream (in every slot), else null.
  AsyncOpenSound *sharedStream() const {
    // Slot 0 is enough to look at, because buildSharedStream puts one pointer in every slot. The
    // mBankStream test tells that stream from an ordinary one the program attached.
    if constexpr (std::is_base_of<Stream, Base>::value) {
      if (this->mSubSounds && this->mSubSoundCount > 0) {
        SoundI *sub = this->mSubSounds[0];
        if (sub && sub != this && sub->isStream() && static_cast<Stream *>(sub)->mBankStream == this) {
          // The downcast holds because makeSound gives every stream the AsyncOpenSound class,
          // blocking or not.
          return static_cast<AsyncOpenSound *>(static_cast<Stream *>(sub));
        }
      }
    }
    return nullptr;
  }
  static bool settled(KREL_OPENSTATE state) {
    return state == KREL_OPENSTATE_READY || state == KREL_OPENSTATE_ERROR;
  }

  Side mSide;
  AsyncData mRecord;
  // Set at construction, unlike the sound's mSystem, which is filled in later. Release can
  // therefore use it on a sound that was never completed.
  SystemI *mOwner;
  void *mTail = nullptr;  // the copied inclusion list and strings
  ChannelStream *mVoice = nullptr;  // a stream's voice, made with it
  // Atomic because the worker writes it while another thread polls it in release.
  std::atomic<int> mFinishing{0};
};

using SystemStream = AsyncOpenSound<Stream>;

// A stream gets the request record and worker side even when it is opened blocking, since later
// repositions and sub-sound switches are queued through them, and buildStream and
// queueStreamRequest downcast to that class without a check. A sample gets them only for a
// nonblocking open. The memory is zeroed before construction, and null is returned when there is
// none.
template <class T>
T *makeSound(SystemI *system, bool async) {
  if (async || std::is_same<T, Stream>::value) {
    void *memory = KREL_Memory_Calloc(sizeof(AsyncOpenSound<T>));
    return memory ? new (memory) AsyncOpenSound<T>(system) : nullptr;
  }
  void *memory = KREL_Memory_Calloc(sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

// The counterpart of newFile and the one way a file is freed here. A codec that lives on must have
// its mFile and mState.file cleared first, or it would keep pointing at freed memory.
void freeFile(File *file) {
  if (!file) return;
  file->close();
  file->~File();
  KREL_Memory_Free(file);
}

template <class T>
T *newFile() {
  void *memory = KREL_Memory_Calloc(sizeof(T));
  return memory ? new (memory) T() : nullptr;
}

}  // namespace

bool isNetworkName(const char *name) {
  if (!name) return false;
  for (const char *scheme : kSchemes) {
    if (strCompareNoCaseN(name, scheme, strLength(scheme)) == 0) return true;
  }
  return false;
}

// The same test on 16-bit units. Only A to Z are lowered, which is enough for the schemes.
bool isNetworkNameWide(const uint16_t *name) {
  if (!name) return false;
  for (const char *scheme : kSchemes) {
    const int n = strLength(scheme);
    int i = 0;
    for (; i < n; ++i) {
      uint16_t c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<uint16_t>(c - 'A' + 'a');
      // A name shorter than the scheme stops here at its terminator, since no scheme character is
      // 0, so nothing past the end of the name is read.
      if (c != static_cast<uint8_t>(scheme[i])) break;
    }
    if (i == n) return true;
  }
  return false;
}

FileKind chooseFileKind(const char *name, KREL_MODE mode, const KREL_SOUND_CREATE_INFO *info, bool systemCallbacks) {
  if (mode & kMemoryModes) return FILE_KIND_MEMORY;
  if (mode & KREL_MODE_USER_DATA) return FILE_KIND_NULL;
  // Open and close are needed together with one complete pair, either read and seek or
  // asynchronous read and cancel. With open, close and read alone the sound falls through to the
  // later choices. Setting ignoreSetFileSystem turns off the sound's own callbacks too.
  if (info && info->userOpen && info->userClose &&
      ((info->userRead && info->userSeek) || (info->userAsyncRead && info->userAsyncCancel)) &&
      info->ignoreSetFileSystem == 0) {
    return FILE_KIND_USER;
  }
  if (!systemCallbacks || (info && info->ignoreSetFileSystem)) {
    const bool network = (mode & KREL_MODE_WIDE_NAMES)
                             ? isNetworkNameWide(reinterpret_cast<const uint16_t *>(name)) || isNetworkName(name)
                             : isNetworkName(name);
    return network ? FILE_KIND_NETWORK : FILE_KIND_DISK;
  }
  return FILE_KIND_SYSTEM_USER;
}

// Decoded PCM cannot outgrow the data it comes from: a codec claiming
// more data bytes than the file has keeps that share of its frames (for
// PCM stored as it plays, the frames the file has bytes for; a codec
// without a byte count is held as such PCM).
void holdToFile(KREL_CODEC_WAVEFORMAT *format, uint32_t fileSize) {
  // A length can be checked only for PCM with a known file size, a known frame count and at least
  // one channel. Anything else is left as the codec reported it.
  if (!fileSize || format->format < KREL_SOUND_FORMAT_PCM8 || format->format > KREL_SOUND_FORMAT_PCMFLOAT ||
      format->channels <= 0 || format->lengthInSamples == 0xFFFFFFFF) {
    return;
  }
  uint32_t held = format->lengthInSamples;
  if (format->lengthInBytes == 0 || format->lengthInBytes == 0xFFFFFFFF) {
    uint32_t fileFrames = 0;
    // For example, 16-bit stereo takes 4 bytes a frame, so a 1000-byte file claiming 4000 frames
    // is held to 250.
    if (samplesFromBytes(fileSize, format->format, format->channels, &fileFrames) == KREL_OK && fileFrames < held) {
      held = fileFrames;
    }
  } else if (format->lengthInBytes > fileSize) {
    // The frames are cut in proportion. A codec claiming 8000 frames from 2000 data bytes, in a
    // file of 1000 bytes, keeps 8000 * 1000 / 2000 = 4000 frames. The product is taken in 64 bits
    // because it can exceed 32.
    held = static_cast<uint32_t>(static_cast<uint64_t>(format->lengthInSamples) * fileSize / format->lengthInBytes);
  }
  if (held < format->lengthInSamples) {
    format->lengthInSamples = held;
    bytesFromSamples(held, format->format, format->channels, &format->lengthInBytes);
    // loopEnd is the last frame of the loop, not one past it, so with 250 frames held it becomes
    // at most 249. A loop start that now lies beyond the end goes back to 0.
    if (format->loopEnd >= held) format->loopEnd = held ? held - 1 : 0;
    if (format->loopStart > format->loopEnd) format->loopStart = 0;
  }
}

uint32_t streamBlockFrames(uint32_t blockAlignBytes, KREL_SOUND_FORMAT format, int channels, uint32_t decodeFrames,
                           bool userData) {
  uint32_t block = 0;
  if (!userData && blockAlignBytes && channels > 0) {
    uint32_t frames = 0;
    if (samplesFromBytes(blockAlignBytes, format, channels, &frames) == KREL_OK) block = frames;
  }
  // With no usable block size from the codec, or with caller data, one block is the whole decode
  // size. The floor of 1 keeps the divisions by the block, here and in streamDecodeFrames, from
  // dividing by zero.
  if (block == 0) block = decodeFrames;
  if (block == 0) block = 1;
  // Small blocks are raised to the first whole multiple that reaches 256 frames, so a refill still
  // ends on a codec block. A block of 1 becomes 256, and one of 100 becomes (255 / 100 + 1) * 100
  // = 300. Caller data keeps the size it asked for.
  if (block < 256 && !userData) block = (255 / block + 1) * block;
  return block;
}

uint32_t streamDecodeFrames(uint32_t block, uint32_t decodeFrames) {
  // The ring is cut down to whole blocks but holds at least two, so one can be refilled while the
  // other plays. With blocks of 256, a request for 1000 frames gives 768, and one for 400 rounds
  // to a single block and is raised to 512.
  const uint32_t rounded = block ? decodeFrames / block * block : decodeFrames;
  return rounded <= block ? 2 * block : rounded;
}

// Krel system - creation

KREL_RESULT SystemI::createSound(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info,
                                 SoundI **soundOut) {
  if (!mInitialised) return KREL_ERR_UNINITIALIZED;
  if (!soundOut || (!nameOrData && !(mode & KREL_MODE_USER_DATA))) return KREL_ERR_INVALID_PARAM;
  // A sound meant only for the mixer can be made without an output; any other needs one.
  if (!(mode & KREL_MODE_MIXER_VOICE) && !mOutput) return KREL_ERR_NO_OUTPUT;
  *soundOut = nullptr;
  if (checkCreateInfo(info) != KREL_OK) return KREL_ERR_INVALID_PARAM;
  // A nonblocking open that names no kind of voice asks for a device voice here.
  // createSoundInternal still turns that into a mixer voice when the output has no channel pool.
  if ((mode & KREL_MODE_ASYNC_OPEN) && !(mode & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE))) {
    mode |= KREL_MODE_DEVICE_VOICE;
  }
  if (!(mode & KREL_MODE_ASYNC_OPEN)) {
    // Codecs receive the create info through a pointer they may write to, so they are handed a
    // copy and the caller's structure stays as it was.
    KREL_SOUND_CREATE_INFO copy;
    if (info) copy = *info;
    SoundI *sound = nullptr;
    KREL_RESULT r = createSoundInternal(nameOrData, mode, mStreamBufferSize, mStreamBufferUnit, info ? &copy : nullptr,
                                        false, &sound);
    if (r != KREL_OK) return r;
    // createSoundInternal may already have put the sound in the master group, so this moves it to
    // the group asked for. Group membership is changed under the sound list lock.
    if (info && info->initialSoundGroup) {
      lockSoundList();
      sound->setSoundGroup(info->initialSoundGroup);
      unlockSoundList();
    }
    *soundOut = sound;
    return KREL_OK;
  }

  // Nonblocking: the sound now, its creation on a worker.
  const bool memory = (mode & kMemoryModes) != 0;
  const bool wide = (mode & KREL_MODE_WIDE_NAMES) != 0;
  if (!memory && !(mode & KREL_MODE_USER_DATA)) {
    const int units = wide ? wideLength(reinterpret_cast<const uint16_t *>(nameOrData)) : strLength(nameOrData);
    // A longer name would open another file once cut.
    if (units > AsyncData::kNameUnits) return KREL_ERR_INVALID_PARAM;
  }
  SoundI *sound = nullptr;
  AsyncSound *async = nullptr;
  // The sound's class is fixed here, before a codec has looked at the data. If a song turns out to
  // need a stream but the mode did not ask for one, the worker's createSoundInternal ends with
  // KREL_ERR_INVALID_PARAM.
  if (mode & KREL_MODE_STREAM) {
    AsyncOpenSound<Stream> *s = static_cast<AsyncOpenSound<Stream> *>(makeSound<Stream>(this, true));
    sound = s;
    async = s ? &s->mSide : nullptr;
  } else {
    AsyncOpenSound<SampleSoftware> *s =
        static_cast<AsyncOpenSound<SampleSoftware> *>(makeSound<SampleSoftware>(this, true));
    sound = s;
    async = s ? &s->mSide : nullptr;
  }
  if (!sound) return KREL_ERR_MEMORY;
  AsyncData *data = async->asyncData();
  if (memory) {
    // Only the address is stored. The caller's data must stay in place until the worker has
    // finished the open, and longer if the sound plays from it. Names, in contrast, are copied.
    data->memory = nameOrData;
  } else if (nameOrData && wide) {
    wideCopyN(data->wideName, reinterpret_cast<const uint16_t *>(nameOrData), AsyncData::kNameUnits);
  } else if (nameOrData) {
    strCopyN(data->name, nameOrData, AsyncData::kNameUnits);
  }
  data->fileBufferSize = mStreamBufferSize;
  data->fileBufferSizeType = mStreamBufferUnit;
  sound->mMode = mode;
  sound->mSystem = this;
  // Set before the sound is handed out. The zeroed memory would otherwise read as READY, and a
  // caller could try to play a sound that has not been built.
  sound->mOpenState = KREL_OPENSTATE_LOADING;
  if (info) {
    data->exInfo = *info;
    data->hasExInfo = true;
    if (info->initialSoundGroup) {
      lockSoundList();
      sound->setSoundGroup(info->initialSoundGroup);
      unlockSoundList();
    }
    // The inclusion list and the strings go with the sound.
    const uint32_t listBytes =
        info->inclusionList && info->inclusionListNum > 0 ? static_cast<uint32_t>(info->inclusionListNum) * 4u : 0u;
    const uint32_t bankBytes = info->dlsName ? static_cast<uint32_t>(strLength(info->dlsName)) + 1 : 0;
    const uint32_t keyBytes = info->encryptionKey ? static_cast<uint32_t>(strLength(info->encryptionKey)) + 1 : 0;
    // One block holds the list, the bank name and the key, in that order; the list comes first so
    // that its integers are aligned. With 3 list entries, the name "a.dls" and the key "k" the
    // block is 12 + 6 + 2 = 20 bytes, the name starts at 12 and the key at 18. The saved create
    // info is pointed at these copies, so the caller may free its own as soon as the call returns.
    if (listBytes + bankBytes + keyBytes) {
      uint8_t *tail = static_cast<uint8_t *>(KREL_Memory_Alloc(listBytes + bankBytes + keyBytes));
      if (!tail) {
        sound->release(1);
        return KREL_ERR_MEMORY;
      }
      // The two classes share no base that has mTail, so the sound is cast back to the one it was
      // made as.
      if (sound->isStream()) {
        static_cast<AsyncOpenSound<Stream> *>(static_cast<Stream *>(sound))->mTail = tail;
      } else {
        static_cast<AsyncOpenSound<SampleSoftware> *>(static_cast<SampleSoftware *>(sound))->mTail = tail;
      }
      if (listBytes) {
        std::memcpy(tail, info->inclusionList, listBytes);
        data->exInfo.inclusionList = reinterpret_cast<int32_t *>(tail);
      }
      if (bankBytes) {
        std::memcpy(tail + listBytes, info->dlsName, bankBytes);
        data->exInfo.dlsName = reinterpret_cast<const char *>(tail + listBytes);
      }
      if (keyBytes) {
        std::memcpy(tail + listBytes + bankBytes, info->encryptionKey, keyBytes);
        data->exInfo.encryptionKey = reinterpret_cast<const char *>(tail + listBytes + bankBytes);
      }
    }
  }
  AsyncThread *thread = nullptr;
  KREL_RESULT r = AsyncThread::getThread(this, info ? info->nonBlockThreadId : 0, &thread);
  if (r != KREL_OK) {
    sound->mOpenState = KREL_OPENSTATE_ERROR;
    sound->release(1);
    return r;
  }
  // From here on release waits for the worker, so the thread is stored only once nothing but the
  // queueing is left to do.
  data->thread = thread;
  *soundOut = sound;
  r = thread->queueRequest(async, KREL_OPENSTATE_LOADING, 0, 0);
  return r;
}

KREL_RESULT SystemI::openFile(const char *name, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI *asyncSound,
                              File **fileOut) {
  *fileOut = nullptr;
  // The system-wide callbacks count only as a full set of four; with one missing, names go to the
  // disk or the network.
  const bool systemCallbacks = userOpen && userClose && userRead && userSeek;
  File *file = nullptr;
  switch (chooseFileKind(name, mode, info, systemCallbacks)) {
    case FILE_KIND_MEMORY:
      file = newFile<MemoryFile>();
      break;
    case FILE_KIND_NULL:
      file = newFile<NullFile>();
      break;
    case FILE_KIND_USER: {
      UserFile *user = newFile<UserFile>();
      if (user) {
        user->setCallbacks(info->userOpen, info->userClose, info->userRead, info->userSeek, info->userAsyncRead,
                           info->userAsyncCancel);
      }
      file = user;
      break;
    }
    case FILE_KIND_SYSTEM_USER: {
      UserFile *user = newFile<UserFile>();
      if (user) user->setCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      file = user;
      break;
    }
    case FILE_KIND_NETWORK:
      // Set before the network is touched, so that a caller polling a nonblocking open sees the
      // connecting stage.
      if (asyncSound) asyncSound->mOpenState = KREL_OPENSTATE_CONNECTING;
      // Only a program that asked for network sounds reaches the network.
      if (!(DSPSystem::initFlags & KREL_INIT_NETWORK_STREAMS)) return KREL_ERR_FORMAT;
      file = newFile<NetFile>();
      break;
    case FILE_KIND_DISK:
      file = newFile<DiskFile>();
      break;
  }
  if (!file) return KREL_ERR_MEMORY;
  // Each step runs only if the one before it worked. The start offset is set between the open and
  // the final seek, so the codec begins reading from the sound's own start within a larger file.
  // After a failure the file is freed and the caller's pointer stays null.
  KREL_RESULT r = file->init(this, info ? info->length : 0, fileBlockSize);
  if (r == KREL_OK) {
    r = file->open(name, info ? info->length : 0, (mode & KREL_MODE_WIDE_NAMES) ? 1 : 0,
                   info ? info->encryptionKey : nullptr);
  }
  if (r == KREL_OK && info && info->fileOffset) r = file->setStartOffset(info->fileOffset);
  if (r == KREL_OK) r = file->seek(0, 0);
  if (r != KREL_OK) {
    freeFile(file);
    return r;
  }
  *fileOut = file;
  return KREL_OK;
}

// Offers the file to the registered codecs in the factory's order and takes the first whose open
// succeeds, so that order decides between codecs that would both accept it. On success the codec
// owns the file. On failure the file is still the caller's, who must free it.
KREL_RESULT SystemI::openCodec(File *file, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, Codec **codecOut) {
  *codecOut = nullptr;
  if (!pluginFactory) return KREL_ERR_UNINITIALIZED;
  const KREL_SOUND_TYPE suggested = info ? info->suggestedSoundType : KREL_SOUND_TYPE_UNKNOWN;
  int count = 0;
  pluginFactory->getNumCodecs(&count);
  // The first refusing tag reader's tags, for the codec that opens the file.
  Metadata *kept = nullptr;
  for (int i = 0; i < count; ++i) {
    uint32_t handle = 0;
    CodecRegistration *registration = nullptr;
    if (pluginFactory->getCodecHandle(i, &handle) != KREL_OK ||
        pluginFactory->getCodec(handle, &registration) != KREL_OK) {
      continue;
    }
    const KREL_SOUND_TYPE type = registration->description.type;
    // A suggested type narrows the search to that type. The tag reader is still let through for
    // MPEG, because the tags it gathers in front of the audio are passed on to the codec that
    // opens the file.
    if (suggested && !(mode & KREL_MODE_USER_DATA) && type != suggested &&
        !(suggested == KREL_SOUND_TYPE_MPEG && type == KREL_SOUND_TYPE_TAGS)) {
      continue;
    }
    // Raw and caller data have no header to recognise, so their codecs are chosen by the mode
    // alone and are never tried on ordinary data.
    if (mode & KREL_MODE_RAW_PCM) {
      if (type != KREL_SOUND_TYPE_RAW) continue;
    } else if (mode & KREL_MODE_USER_DATA) {
      if (type != KREL_SOUND_TYPE_USER) continue;
    } else if (type == KREL_SOUND_TYPE_RAW || type == KREL_SOUND_TYPE_USER) {
      continue;
    }
    Codec *codec = nullptr;
    KREL_RESULT r = pluginFactory->createCodec(&registration->description, &codec);
    // Running out of memory ends the search. Any other failure to make a codec only rules out that
    // codec.
    if (r == KREL_ERR_MEMORY) {
      if (kept) kept->release();
      return r;
    }
    if (r != KREL_OK) continue;
    // The codec tried before may have read some way into the file, so it is rewound for each
    // attempt.
    file->seek(0, 0);
    uint32_t size = 0;
    file->getSize(&size);
    codec->mFile = file;
    codec->mState.file = file;
    codec->mState.fileLength = size;
    codec->mSystem = this;
    codec->mMode = mode;
    codec->mRequestedMode = mode;
    if (mode & KREL_MODE_EXACT_LENGTH) codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
    r = codec->mDescription.open ? codec->mDescription.open(&codec->mState, mode, info) : KREL_ERR_FORMAT;
    if (r == KREL_OK) {
      codec->mType = type;
      // The kept tags change hands exactly once. A codec without tags takes the object itself;
      // otherwise its entries are added to the codec's own tags and the object is released.
      if (kept && !codec->mTags) {
        codec->mTags = kept;
      } else if (kept) {
        r = codec->mTags->add(kept);
        kept->release();
        if (r != KREL_OK) {
          // Detached before the release because a codec releases the file it holds, while after a
          // failure the caller frees that same file. The refusal path below does the same.
          codec->mFile = nullptr;
          codec->mState.file = nullptr;
          codec->release();
          return r;
        }
      }
      *codecOut = codec;
      return KREL_OK;
    }
    // The tags are taken off the codec before it is released, or they would go with it. Only the
    // first refusing tag reader's are kept.
    if (type == KREL_SOUND_TYPE_TAGS && !kept) {
      kept = codec->mTags;
      codec->mTags = nullptr;
    }
    codec->mFile = nullptr;
    codec->mState.file = nullptr;
    codec->release();
    // Wrong format and end of file mean only that this codec does not know the data, so the next
    // is tried. Any other error would say nothing about the format and is returned at once.
    if (r != KREL_ERR_FILE_EOF && r != KREL_ERR_FORMAT) {
      if (kept) kept->release();
      return r;
    }
  }
  if (kept) kept->release();
  return KREL_ERR_FORMAT;
}

KREL_RESULT SystemI::createSoundInternal(const char *name, KREL_MODE mode, uint32_t bufferSize,
                                         KREL_TIMEUNIT bufferUnit, KREL_SOUND_CREATE_INFO *info, bool async,
                                         SoundI **soundInOut) {
  // Serves both the blocking call and the worker. With async set, *soundInOut is the sound to
  // fill, and after a failure it stays with its owner. Without it, the pointer is output only, and
  // a partly built sound is released here.
  if (!soundInOut) return KREL_ERR_INVALID_PARAM;
  if (!async) *soundInOut = nullptr;
  if (checkCreateInfo(info) != KREL_OK) return KREL_ERR_INVALID_PARAM;
  // When modes conflict, streaming wins over both ways of loading a sample, and keeping the data
  // compressed wins over decoding it on load.
  if (mode & KREL_MODE_STREAM) mode &= ~(KREL_MODE_DECODE_ON_LOAD | KREL_MODE_KEEP_COMPRESSED);
  if (mode & KREL_MODE_KEEP_COMPRESSED) mode &= ~KREL_MODE_DECODE_ON_LOAD;
  mode = normalizeMode(mode);
  // Device voices come from the output's channel pool, so without one the sound is made for the
  // mixer.
  if (!(mode & KREL_MODE_MIXER_VOICE) && !(mOutput && mOutput->mChannelPool)) {
    mode = (mode & ~KREL_MODE_DEVICE_VOICE) | KREL_MODE_MIXER_VOICE;
  }
  const bool userData = (mode & KREL_MODE_USER_DATA) != 0;
  // Neither kind of data describes itself, so the format, channel count and rate must come from
  // the create info.
  if ((mode & (KREL_MODE_RAW_PCM | KREL_MODE_USER_DATA)) &&
      (!info || info->format == KREL_SOUND_FORMAT_NONE || info->channels <= 0 || info->defaultFrequency == 0)) {
    return KREL_ERR_INVALID_PARAM;
  }
  // With both modes set, caller data wins. openCodec tests the raw mode first and would otherwise
  // pick the raw codec.
  if (userData) mode &= ~KREL_MODE_RAW_PCM;
  SoundI *asyncSound = async ? *soundInOut : nullptr;

  File *file = nullptr;
  KREL_RESULT r = openFile(name, mode, info, asyncSound, &file);
  if (r != KREL_OK) return r;
  Codec *codec = nullptr;
  r = openCodec(file, mode, info, &codec);
  if (r != KREL_OK) {
    freeFile(file);
    return r;
  }
  // From here the codec owns the file.
  KREL_CODEC_WAVEFORMAT format = {};
  if (codec->mDescription.getWaveFormat) r = codec->mDescription.getWaveFormat(&codec->mState, 0, &format);
  // Songs render themselves: they open as streams unless asked for a
  // sample, and their length is not the file's.
  const bool song = codec->mDescription.defaultAsStream != 0;
  if (song && !(mode & KREL_MODE_DECODE_ON_LOAD)) mode |= KREL_MODE_STREAM;
  // A sample needs memory for its whole length, so data of unknown length can only be streamed.
  if (r == KREL_OK && format.lengthInSamples == 0xFFFFFFFF && !(mode & KREL_MODE_STREAM)) r = KREL_ERR_MEMORY;
  uint32_t fileSize = 0;
  file->getSize(&fileSize);
  if (r == KREL_OK && !userData && !song) holdToFile(&format, fileSize);
  // The caller's count replaces the codec's. For a bank stream buildSharedStream raises it again
  // if it is below the number the codec has.
  const int subSounds = info && info->numSubSounds > 0 ? info->numSubSounds : codec->mState.subSoundCount;
  // A playlist plays nothing: its sound is a sample without data that keeps
  // the codec, whose tags name the entries.
  const bool playlist = codec->mType == KREL_SOUND_TYPE_PLAYLIST;
  if (playlist) mode &= ~(KREL_MODE_STREAM | KREL_MODE_KEEP_COMPRESSED);
  if (r == KREL_OK && (format.channels > maxInputChannels || format.channels > 16)) r = KREL_ERR_TOO_MANY_CHANNELS;
  if (r == KREL_OK && format.channels < 1 && !playlist) r = KREL_ERR_FORMAT;
  // A bank (sub-sounds of the codec's own) is made of samples, or of one
  // stream whose slots share one decoding stream. A stream may also be made
  // with empty slots for sub-sounds attached later.
  const bool bank = codec->mState.subSoundCount > 0;
  if (r == KREL_OK && subSounds > 0 && !bank && !(mode & KREL_MODE_STREAM)) r = KREL_ERR_UNSUPPORTED;
  if (r == KREL_OK && subSounds > kMaxSubSoundSlots) r = KREL_ERR_INVALID_PARAM;
  // The checks above only collect an error in r, so that this one place gives up the codec, and
  // the file with it.
  if (r != KREL_OK) {
    codec->release();
    return r;
  }
  SoundI *sound = nullptr;
  if (mode & KREL_MODE_STREAM) {
    Stream *stream = asyncSound ? static_cast<Stream *>(asyncSound) : nullptr;
    if (asyncSound && !asyncSound->isStream()) r = KREL_ERR_INVALID_PARAM;
    if (r == KREL_OK) r = buildStream(codec, mode, format, subSounds, info, userData, &stream);
    sound = stream;
    if (r == KREL_OK && subSounds > 0 && !stream->mSubSounds) {
      stream->mSubSounds = static_cast<SoundI **>(KREL_Memory_Calloc(static_cast<uint32_t>(subSounds) * sizeof(SoundI *)));
      if (!stream->mSubSounds) r = KREL_ERR_MEMORY;
      if (r == KREL_OK) stream->mSubSoundCount = subSounds;
    }
    if (r == KREL_OK) {
      // The file's buffer in raw bytes.
      uint32_t bytes = bufferSize;
      // The buffer size is turned into frames first, then into file bytes by the file's average
      // bytes per frame. With 400 ms at 44100 Hz that is 17640 frames; a file of 400000 bytes and
      // 100000 frames has 4 bytes a frame, which gives 70560 bytes. Without a known length, the
      // format's own frame size is used.
      if (bufferUnit != KREL_TIMEUNIT_RAWBYTES && format.channels > 0) {
        uint32_t frames = bufferSize;
        if (bufferUnit == KREL_TIMEUNIT_PCMBYTES) {
          samplesFromBytes(bufferSize, format.format, format.channels, &frames);
        } else if (bufferUnit == KREL_TIMEUNIT_MS) {
          frames = static_cast<uint32_t>(static_cast<uint64_t>(bufferSize) * static_cast<uint32_t>(format.frequency) / 1000u);
        }
        uint32_t size = 0;
        file->getSize(&size);
        if (size && format.lengthInSamples && format.lengthInSamples != 0xFFFFFFFF) {
          bytes = static_cast<uint32_t>(static_cast<uint64_t>(frames) * (size / format.lengthInSamples));
        } else {
          bytesFromSamples(frames, format.format, format.channels, &bytes);
        }
      }
      if (!userData && bytes) file->setBufferSize(bytes, nullptr);
    }
  } else {
    Sample *sample = asyncSound ? asyncSound->asSample() : nullptr;
    if (asyncSound && !sample) r = KREL_ERR_INVALID_PARAM;
    // A PCM sample holds the decoded frames, whatever the codec's data
    // bytes were (IMA ADPCM and VAG decode to several times theirs).
    KREL_CODEC_WAVEFORMAT decoded = format;
    if (format.format >= KREL_SOUND_FORMAT_PCM8 && format.format <= KREL_SOUND_FORMAT_PCMFLOAT &&
        format.lengthInSamples != 0xFFFFFFFF) {
      bytesFromSamples(format.lengthInSamples, format.format, format.channels, &decoded.lengthInBytes);
    }
    if (r == KREL_OK && playlist) {
      r = createSample(mode, &format, &sample);
      if (r == KREL_OK) {
        sample->mCodec = codec;
        sample->mType = codec->mType;
      }
    } else if (r == KREL_OK && bank) {
      r = buildBank(codec, mode, format, info, &sample);
    } else if (r == KREL_OK) {
      r = buildSample(codec, mode, decoded, info, 0, &sample);
    }
    sound = sample;
    // A collection opened with an inclusion list keeps its file for the
    // members loaded later.
    const bool keepFile = codec->mType == KREL_SOUND_TYPE_DLS && info && info->inclusionList &&
                          info->inclusionListNum > 0;
    // A sample that is fully loaded needs its file no more. The codec lives on with the sound, so
    // its pointers are cleared first; loadBankMember later reads the null mFile as the sign that
    // nothing more can be loaded. An open-only sound keeps the file for reads still to come.
    if (r == KREL_OK && !(mode & KREL_MODE_OPEN_ONLY) && !keepFile) {
      codec->mFile = nullptr;
      codec->mState.file = nullptr;
      freeFile(file);
    }
  }
  if (r != KREL_OK) {
    if (sound && sound != asyncSound) {
      sound->release(1);  // releases the codec with it
    } else {
      // The nonblocking sound stays for its owner's release: nothing of its
      // partial build may keep the codec.
      if (sound) {
        sound->mCodec = nullptr;
        // The shared decoding stream and the bank members point at the same codec as their parent.
        // Those pointers are cleared too, so the codec is released only once, by the call below.
        for (int i = 0; sound->mSubSounds && i < sound->mSubSoundCount; ++i) {
          SoundI *sub = sound->mSubSounds[i];
          if (sub && sub->mCodec == codec) sub->mCodec = nullptr;
        }
      }
      codec->release();
    }
    return r;
  }
  // Naming: the title tag, else the file's name after its last separator.
  if (!(mode & KREL_MODE_NO_NAMES)) {
    if (!sound->mName) sound->mName = static_cast<char *>(KREL_Memory_Calloc(256));
    // A name the codec put in the format has already been stored by createSample and is kept.
    if (sound->mName && !sound->mName[0]) {
      KREL_TAG tag = {};
      bool named = false;
      // The tag names are tried in this order, and the first with data wins.
      for (const char *title : {"TIT2", "TT2", "TITLE"}) {
        if (named || sound->getTag(title, 0, &tag) != KREL_OK || !tag.data) continue;
        const char *text = static_cast<const char *>(tag.data);
        uint32_t length = tag.dataLength;
        if (tag.dataType == KREL_TAGDATATYPE_STRING_UTF16 && length >= 2) {
          text += 2;
          length -= 2;
        }
        strCopyN(sound->mName, text, static_cast<int>(length < 255 ? length : 255));
        named = true;
      }
      // Either slash counts as a separator, so "music/a\b.wav" gives "b.wav". Memory, caller data
      // and wide names have no byte text to take a name from.
      if (!named && !(mode & (kMemoryModes | KREL_MODE_USER_DATA)) && name && !(mode & KREL_MODE_WIDE_NAMES)) {
        const char *base = name;
        for (const char *p = name; *p; ++p) {
          if (*p == '/' || *p == '\\') base = p + 1;
        }
        strCopyN(sound->mName, base, 255);
      }
    }
  }
  // A nonblocking sound that was given its group in createSound keeps it.
  if (sound->mSoundGroup == nullptr && mMasterSoundGroup) {
    lockSoundList();
    sound->setSoundGroup(mMasterSoundGroup);
    unlockSoundList();
  }
  *soundInOut = sound;
  return KREL_OK;
}

KREL_RESULT SystemI::buildStream(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &first, int subSounds,
                                 KREL_SOUND_CREATE_INFO *info, bool userData, Stream **streamInOut) {
  // A bank's ring is sized by the largest channel count and rate over its
  // sub-sounds (the codec widens every sub-sound to that count), and its
  // block by the sub-sound with the most channels.
  const bool bank = !userData && codec->mState.subSoundCount > 0;
  KREL_CODEC_WAVEFORMAT format = first;
  // The first sub-sound's format came in as the start value, so the search for the largest begins
  // at 1.
  for (int i = 1; bank && i < codec->mState.subSoundCount; ++i) {
    KREL_CODEC_WAVEFORMAT wave = {};
    const KREL_RESULT result = codec->waveFormat(i, &wave);
    if (result != KREL_OK) return result;
    if (wave.channels > format.channels) {
      format.channels = wave.channels;
      format.frameBytes = wave.frameBytes;
    }
    if (wave.frequency > format.frequency) format.frequency = wave.frequency;
  }
  // Checked again, because a later sub-sound of the bank may have more channels than the first,
  // which is the one createSoundInternal tested.
  if (format.channels > maxInputChannels || format.channels > 16) return KREL_ERR_TOO_MANY_CHANNELS;
  Stream *stream = *streamInOut;
  if (!stream) stream = makeSound<Stream>(this, false);
  if (!stream) return KREL_ERR_MEMORY;
  *streamInOut = stream;
  stream->mSystem = this;
  // The stream is handed to the caller and given its codec before anything below can fail, so that
  // a release of the partial stream also gives up the codec.
  stream->mCodec = codec;
  SystemStream *owned = static_cast<SystemStream *>(stream);
  // The voice is made once and kept until the sound is freed, since channels and the shared
  // decoding stream hold plain pointers to it.
  if (!owned->mVoice) {
    void *memory = KREL_Memory_Calloc(sizeof(ChannelStream));
    if (!memory) return KREL_ERR_MEMORY;
    owned->mVoice = new (memory) ChannelStream(stream, this);
  }
  stream->mStreamVoice = owned->mVoice;
  // The caller's size is in frames and is used as it stands. The default is a time: at 44100 Hz
  // and 400 ms it comes to 17640 frames.
  uint64_t decode = info && info->decodeBufferSize
                        ? info->decodeBufferSize
                        : static_cast<uint64_t>(format.frequency > 0 ? format.frequency : 0) * mDefaultDecodeBufferMs / 1000u;
  // Whatever the rate or the request claims, the ring stays bounded.
  if (decode > kMaxDecodeFrames) decode = kMaxDecodeFrames;
  const uint32_t decodeFrames = static_cast<uint32_t>(decode);
  uint32_t ring = decodeFrames;
  uint32_t block = decodeFrames;
  // A codec that asks to be kept as opened gets a ring of exactly the decode size, without
  // rounding to blocks, and is not filled at the end of this method.
  if (!(codec->mFlags & Codec::FLAG_KEEP_AS_OPENED)) {
    block = streamBlockFrames(static_cast<uint32_t>(format.frameBytes > 0 ? format.frameBytes : 0), format.format,
                              format.channels, decodeFrames, userData);
    ring = streamDecodeFrames(block, decodeFrames);
    // A sound shorter than its ring gets a ring of its own length: 3000 frames need no ring of
    // 17640. A bank is left out because its one ring serves sub-sounds of different lengths.
    if (!userData && !bank && (mode & KREL_MODE_MIXER_VOICE) && format.lengthInSamples != 0xFFFFFFFF &&
        ring >= format.lengthInSamples && format.lengthInSamples > 0) {
      ring = format.lengthInSamples;
    }
  }
  KREL_CODEC_WAVEFORMAT ringFormat = format;
  // The ring is a sample of its own that loops forward over all its frames, whether or not the
  // stream loops, because decoding keeps refilling it behind the play position. loopEnd is the
  // last frame, hence ring - 1.
  ringFormat.lengthInSamples = ring;
  ringFormat.lengthInBytes = 0xFFFFFFFF;
  ringFormat.loopStart = 0;
  ringFormat.loopEnd = ring - 1;
  Sample *ringSample = nullptr;
  // The ring needs memory it can write decoded frames to, so the modes that play the source data
  // directly are taken out.
  const KREL_MODE ringMode =
      ((mode & ~(KREL_MODE_MEMORY_IN_PLACE | KREL_MODE_KEEP_COMPRESSED | kLoopBits)) | KREL_MODE_LOOP_FORWARD);
  KREL_RESULT r = createSample(ringMode, &ringFormat, &ringSample);
  if (r != KREL_OK) return r;
  stream->mRingSample = ringSample;
  ringSample->mCodec = codec;
  ringSample->mParent = nullptr;
  if (info) {
    ringSample->mPcmReadCallback = info->pcmReadCallback;
    ringSample->mPcmSetPosCallback = info->pcmSetPosCallback;
    ringSample->mUserData = info->userData;
    stream->mUserData = info->userData;
    stream->mPcmReadCallback = info->pcmReadCallback;
    stream->mPcmSetPosCallback = info->pcmSetPosCallback;
    if (info->speakerMap) ringSample->mSpeakerMask = static_cast<uint32_t>(info->speakerMap);
  }
  stream->mLength = format.lengthInSamples;
  stream->mLengthBytes = format.lengthInBytes;
  stream->mDefaultFrequency = static_cast<float>(format.frequency);
  stream->mFormat = format.format;
  stream->mChannels = format.channels;
  stream->mFillBlock = block;
  stream->mType = codec->mType;
  const KREL_MODE asked = mode | format.modeFlags;
  // The loop may be asked for by the caller or by the codec's format, but a LOOP_OFF from either
  // one wins. A ping-pong request does not loop a stream.
  const bool loops = (asked & KREL_MODE_LOOP_FORWARD) && !(asked & KREL_MODE_LOOP_OFF);
  // The voice kind and the 2D or 3D bits are read back from the ring sample, because createSample
  // may have settled them from the format. A stream has one ring and one voice, so it is marked
  // single instance, and findChannel stops its running play before starting another.
  stream->mMode = ((mode & ~(KREL_MODE_KEEP_COMPRESSED | KREL_MODE_LOOP_FORWARD | kLoopBits)) |
                   KREL_MODE_SINGLE_INSTANCE | KREL_MODE_STREAM) |
                  (ringSample->mMode & (KREL_MODE_2D | KREL_MODE_3D | KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE)) |
                  (loops ? KREL_MODE_LOOP_FORWARD : KREL_MODE_LOOP_OFF);
  stream->mLoopCount = loops ? -1 : 0;
  stream->mLoopsLeft = stream->mLoopCount;
  stream->mLoopStart = format.loopStart;
  // Both loop points are inclusive: 100 to 499 is 499 - 100 + 1 = 400 frames. A loopEnd of 0, or
  // one before the start, means the whole length.
  stream->mLoopLength = format.loopEnd && format.loopEnd >= format.loopStart ? format.loopEnd - format.loopStart + 1
                                                                              : format.lengthInSamples;
  if (bank) {
    // The highest rate over the sub-sounds was needed only to size the ring; the bank itself
    // reports the rate of its first one.
    stream->mDefaultFrequency = static_cast<float>(first.frequency);
    r = buildSharedStream(stream, subSounds);
    if (r != KREL_OK) return r;
  } else if (codec->mDescription.soundCreate) {
    r = codec->mDescription.soundCreate(&codec->mState, 0, stream);
    if (r != KREL_OK) return r;
  }
  // The list of streams is changed only under its lock, when there is one, and the node gets its
  // data before it is linked so that nobody walking the list meets an empty entry.
  if (mStreamListLock) KREL_OS_CriticalSection_Enter(mStreamListLock);
  stream->mStreamNode.data = stream;
  stream->mStreamNode.addBefore(&mStreams);
  if (mStreamListLock) KREL_OS_CriticalSection_Leave(mStreamListLock);
  uint32_t start = 0;
  if (info && info->initialSeekPosition) {
    // The start is converted to frames, so 500 ms at 48000 Hz is frame 24000. A unit of 0 means
    // the field was left unset and is read as frames.
    switch (info->initialSeekPosType) {
      case KREL_TIMEUNIT_MS:
        start = static_cast<uint32_t>(static_cast<uint64_t>(info->initialSeekPosition) * static_cast<uint32_t>(format.frequency) / 1000u);
        break;
      case KREL_TIMEUNIT_PCMBYTES:
        samplesFromBytes(info->initialSeekPosition, format.format, format.channels, &start);
        break;
      case 0:
      case KREL_TIMEUNIT_PCM:
        start = info->initialSeekPosition;
        break;
      default:
        return KREL_ERR_INVALID_PARAM;
    }
  }
  r = stream->setPosition(start, KREL_TIMEUNIT_PCM);
  // A refusal of frame 0, the default start, does not fail the open. A start the caller chose must
  // be reachable.
  if (r == KREL_ERR_INVALID_POSITION && start == 0) r = KREL_OK;
  if (r == KREL_OK && !(mode & KREL_MODE_OPEN_ONLY) && !(codec->mFlags & Codec::FLAG_KEEP_AS_OPENED)) {
    r = stream->refill();
    // Reaching the end of the data during the first fill only means that the sound is shorter than
    // the ring.
    if (r == KREL_ERR_FILE_EOF) r = KREL_OK;
  }
  return r;
}

// Makes the one stream that decodes for every sub-sound of a bank. It borrows the bank's codec,
// ring and voice, so whichever sub-sound is current takes all three, and two sub-sounds of one
// bank stream cannot play at once.
KREL_RESULT SystemI::buildSharedStream(Stream *stream, int subSounds) {
  Codec *codec = stream->mCodec;
  // The caller may ask for more slots than the codec has sub-sounds, but not for fewer.
  if (subSounds < codec->mState.subSoundCount) subSounds = codec->mState.subSoundCount;
  stream->mSubSounds = static_cast<SoundI **>(KREL_Memory_Calloc(static_cast<uint32_t>(subSounds) * sizeof(SoundI *)));
  if (!stream->mSubSounds) return KREL_ERR_MEMORY;
  stream->mSubSoundCount = subSounds;
  Stream *shared = makeSound<Stream>(this, false);
  if (!shared) return KREL_ERR_MEMORY;
  // It decodes through the bank's codec into the bank's ring and plays on
  // the bank's stream voice; the bank's release takes them back from it.
  shared->mSystem = this;
  shared->mCodec = codec;
  shared->mRingSample = stream->mRingSample;
  shared->mStreamVoice = stream->mStreamVoice;
  shared->mParent = stream;
  shared->mBankStream = stream;
  shared->mMode = stream->mMode;
  shared->mType = stream->mType;
  shared->mFillBlock = stream->mFillBlock;
  shared->mLoopCount = stream->mLoopCount;
  shared->mLoopsLeft = stream->mLoopsLeft;
  shared->mUserData = stream->mUserData;
  shared->mPcmReadCallback = stream->mPcmReadCallback;
  shared->mPcmSetPosCallback = stream->mPcmSetPosCallback;
  // All slots hold the same pointer, so code that walks them must treat the repeats as one object,
  // above all when releasing.
  for (int i = 0; i < subSounds; ++i) stream->mSubSounds[i] = shared;
  stream->mAttachedCount = subSounds;
  if (!(stream->mMode & KREL_MODE_NO_NAMES)) {
    shared->mName = static_cast<char *>(KREL_Memory_Calloc(256));
    if (!shared->mName) return KREL_ERR_MEMORY;
  }
  // The codec's soundCreate is called for every sub-sound, with the shared stream describing that
  // sub-sound at the time. The last line puts it back on the first, where play begins.
  for (int i = 0; i < codec->mState.subSoundCount; ++i) {
    KREL_RESULT r = shared->updateSubSound(i, true);
    if (r == KREL_OK && codec->mDescription.soundCreate) r = codec->mDescription.soundCreate(&codec->mState, i, shared);
    if (r != KREL_OK) return r;
  }
  stream->mSubSoundIndex = 0;
  return shared->updateSubSound(0, true);
}

// Makes one sample, alone or as a bank member, and loads its data unless the mode is open-only or
// in-place. The caller's pointer is set once createSample has succeeded, and the codec is attached
// right after it, so a later failure leaves a sample that can be released as a whole.
KREL_RESULT SystemI::buildSample(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &format,
                                 KREL_SOUND_CREATE_INFO *info, int subSound, Sample **sampleInOut) {
  KREL_CODEC_WAVEFORMAT wave = format;
  if (mode & KREL_MODE_KEEP_COMPRESSED) {
    // A format that cannot stay compressed is not an error: the request is dropped and the sample
    // is decoded.
    if (!keptCompressed(wave.format)) {
      mode &= ~KREL_MODE_KEEP_COMPRESSED;
    } else if (wave.format == KREL_SOUND_FORMAT_CELT) {
      // CELT and Vorbis samples kept compressed come from sample banks.
      const KREL_RESULT r = CodecCELT::requireBackend();
      return r != KREL_OK ? r : KREL_ERR_FORMAT;
    } else if (wave.format == KREL_SOUND_FORMAT_OPAQUE10) {
      // No decoder unit plays format 10.
      return KREL_ERR_FORMAT;
    }
  }
  // The sample holds the compressed bytes as they are; decoder units read
  // them while mixing.
  const bool compressed = (mode & KREL_MODE_KEEP_COMPRESSED) != 0;
  if ((mode & KREL_MODE_MEMORY_IN_PLACE) && !compressed) {
    // Playing from the caller's memory works only if the codec says its data can be used as it
    // lies there. A codec without the callback cannot say so. Compressed samples skip the question
    // because their decoder units read the raw bytes.
    if (!codec->mDescription.canPoint) return KREL_ERR_CANNOT_POINT;
    KREL_RESULT r = codec->mDescription.canPoint(&codec->mState);
    if (r != KREL_OK) return r;
  }
  Sample *sample = *sampleInOut;
  KREL_RESULT r = createSample(mode, &wave, &sample);
  if (r != KREL_OK) return r;
  *sampleInOut = sample;
  sample->mCodec = codec;
  sample->mType = codec->mType;
  if (info) {
    sample->mUserData = info->userData;
    sample->mPcmReadCallback = info->pcmReadCallback;
    sample->mPcmSetPosCallback = info->pcmSetPosCallback;
  }
  if (codec->mDescription.soundCreate) {
    r = codec->mDescription.soundCreate(&codec->mState, subSound, sample);
    if (r != KREL_OK) return r;
  }
  // Bank members share one codec, so decoded bytes left from the member before must be dropped, or
  // they would end up at the start of this one.
  codec->mPcmReadPos = codec->mPcmValidBytes = 0;
  // Compressed data is copied in bytes and so is sought in bytes; decoded data is sought in
  // frames. A codec that does not support seeking is read from where it stands.
  r = codec->setPosition(subSound, 0, compressed ? KREL_TIMEUNIT_RAWBYTES : KREL_TIMEUNIT_PCM);
  if (r != KREL_OK && r != KREL_ERR_UNSUPPORTED) return r;
  if (info && info->pcmSetPosCallback) {
    // For a bank member the callback gets the bank and the member's index, as the program knows
    // the bank and not the member still being made. A lone sample is passed itself, with index 0.
    if (sample->mParent) {
      info->pcmSetPosCallback(sample->mParent, subSound, 0, KREL_TIMEUNIT_PCM);
    } else {
      info->pcmSetPosCallback(sample, 0, 0, KREL_TIMEUNIT_PCM);
    }
  }
  if (mode & KREL_MODE_MEMORY_IN_PLACE) {
    // The codec's data in place, after the file's start and its data offset.
    const uint8_t *base = reinterpret_cast<const uint8_t *>(static_cast<MemoryFile *>(codec->mFile)->mData);
    // One pointer can describe only one block of data, so a sample split into one part per channel
    // cannot play in place.
    if (sample->mSubSampleCount > 0 || !base) return KREL_ERR_FORMAT;
    uint32_t start = 0;
    codec->mFile->getStartOffset(&start);
    // With a file offset of 100 and data that begins 44 bytes into the sound, this points 144
    // bytes into the caller's memory. The sample does not copy that memory, which must outlive it.
    sample->mData = const_cast<uint8_t *>(base) + start + codec->mDataOffset;
    return KREL_OK;
  }
  if (mode & KREL_MODE_OPEN_ONLY) return KREL_OK;
  uint32_t got = 0;
  if (compressed) {
    // Compressed data is read in bytes; its frames are the codec's count.
    r = sample->readIntoSample(sample, 0, wave.lengthInBytes, &got);
    return r == KREL_ERR_FILE_EOF ? KREL_OK : r;
  }
  r = sample->readIntoSample(sample, 0, sample->mLength, &got);
  if (r == KREL_ERR_FILE_EOF) r = KREL_OK;
  // Fewer frames than promised were decoded and the loop ran to the end, so it is shortened to
  // what arrived. With 1000 frames promised, a loop from 200 of 800 frames and 900 decoded, the
  // loop becomes 700 frames. A loop that ends earlier is left alone.
  if (r == KREL_OK && got < sample->mLength && sample->mLoopStart + sample->mLoopLength == sample->mLength) {
    sample->mLoopLength = got > sample->mLoopStart ? got - sample->mLoopStart : got;
  }
  return r;
}

KREL_RESULT SystemI::buildBank(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &first,
                               KREL_SOUND_CREATE_INFO *info, Sample **parentOut) {
  const int count = codec->mState.subSoundCount;
  if (count > kMaxSubSoundSlots) return KREL_ERR_INVALID_PARAM;
  // The members' data are not one block of the file.
  if (mode & KREL_MODE_MEMORY_IN_PLACE) return KREL_ERR_FORMAT;
  // A nonblocking bank's parent is the sound its caller already holds.
  Sample *parent = *parentOut ? *parentOut : makeSound<Sample>(this, false);
  if (!parent) return KREL_ERR_MEMORY;
  *parentOut = parent;
  // The parent plays nothing (its length is 0); it holds the codec and the
  // members, which go with it.
  parent->mSystem = this;
  parent->mCodec = codec;
  parent->mType = codec->mType;
  parent->mMode = mode & ~KREL_MODE_KEEP_COMPRESSED;
  parent->mFormat = first.format;
  parent->mChannels = first.channels;
  parent->mDefaultFrequency = static_cast<float>(first.frequency);
  parent->mLength = 0;
  parent->mLoopLength = 0;
  if (info) parent->mUserData = info->userData;
  const uint32_t n = static_cast<uint32_t>(count);
  // The members lie side by side in one zeroed block, each at its sub-sound number, and the
  // pointer array tells which have been built: a null entry is a member not loaded. The count is
  // set only after both allocations, so a release after a failure does not walk a missing array.
  parent->mSubSounds = static_cast<SoundI **>(KREL_Memory_Calloc(n * sizeof(SoundI *)));
  parent->mSubSoundBlock = KREL_Memory_Calloc(n * sizeof(SampleSoftware));
  if (!parent->mSubSounds || !parent->mSubSoundBlock) return KREL_ERR_MEMORY;
  parent->mSubSoundCount = count;
  if (info) {
    parent->mPcmReadCallback = info->pcmReadCallback;
    parent->mPcmSetPosCallback = info->pcmSetPosCallback;
  }
  // With an inclusion list the codec left to the system, only the members
  // it names are made now; the others may be loaded later.
  const bool listed = info && info->inclusionList && info->inclusionListNum > 0;
  for (int i = 0; i < count; ++i) {
    bool wanted = !listed;
    // The list holds indices counted from 0. A repeated index still makes one member, and an index
    // outside the bank matches none.
    for (int j = 0; listed && j < info->inclusionListNum && !wanted; ++j) wanted = info->inclusionList[j] == i;
    if (!wanted) continue;
    const KREL_RESULT r = buildBankMember(codec, parent, mode, info, i);
    // One member that fails makes the whole bank fail; those already built go with the parent.
    if (r != KREL_OK) return r;
  }
  return KREL_OK;
}

KREL_RESULT SystemI::buildBankMember(Codec *codec, Sample *parent, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info,
                                     int index) {
  // Each member is held to the file as one sound is, and all of them
  // together to kBankExpansion times the file: a header's lengths alone
  // never size the memory.
  uint32_t fileSize = 0;
  if (codec->mFile) codec->mFile->getSize(&fileSize);
  // A bank file of 1 MB may fill at most 64 MB of samples. If the file's size is unknown the
  // budget is 0, and no member with data is accepted.
  const uint64_t budget = static_cast<uint64_t>(fileSize) * kBankExpansion;
  KREL_CODEC_WAVEFORMAT wave = {};
  KREL_RESULT r = codec->waveFormat(index, &wave);
  if (r != KREL_OK) return r;
  if (wave.channels > maxInputChannels || wave.channels > 16) return KREL_ERR_TOO_MANY_CHANNELS;
  if (wave.channels < 1) return KREL_ERR_FORMAT;
  holdToFile(&wave, fileSize);
  if (wave.format >= KREL_SOUND_FORMAT_PCM8 && wave.format <= KREL_SOUND_FORMAT_PCMFLOAT &&
      wave.lengthInSamples != 0xFFFFFFFF) {
    bytesFromSamples(wave.lengthInSamples, wave.format, wave.channels, &wave.lengthInBytes);
  }
  if (parent->mSubSoundBlockBytes + wave.lengthInBytes > budget) return KREL_ERR_MEMORY;
  // Constructed in place in the parent's block, so the slot must still be empty when this is
  // called.
  SampleSoftware *member = new (&static_cast<SampleSoftware *>(parent->mSubSoundBlock)[index]) SampleSoftware();
  // Owned: only the parent's release frees a member.
  member->mFlags |= SoundI::FLAG_OWNED;
  member->mParent = parent;
  member->mSubSoundIndex = index;
  Sample *sample = member;
  r = buildSample(codec, mode, wave, info, index, &sample);
  if (r != KREL_OK) {
    // Its slot stays empty; the block's memory is the parent's.
    member->mFlags &= ~SoundI::FLAG_OWNED;
    member->mCodec = nullptr;
    member->release(0);
    return r;
  }
  member->setReadCursor(0);
  if (mMasterSoundGroup) {
    lockSoundList();
    member->setSoundGroup(mMasterSoundGroup);
    unlockSoundList();
  }
  // The member is counted and published only once it is complete, so a failed one uses up none of
  // the budget and is never seen in the array.
  parent->mSubSoundBlockBytes += wave.lengthInBytes;
  parent->mSubSounds[index] = member;
  ++parent->mAttachedCount;
  return KREL_OK;
}

// Builds a member that the inclusion list left out. It reads through the codec and file the bank
// kept, which is why modes that name another source of data, or a stream, are refused.
KREL_RESULT SystemI::loadBankMember(Sample *parent, int index, KREL_MODE mode, SoundI **memberOut) {
  Codec *codec = parent->mCodec;
  if (!parent->mSubSoundBlock || !codec || index >= codec->mState.subSoundCount) return KREL_ERR_INVALID_PARAM;
  // The file went with the bank's creation: nothing more can be read.
  if (!codec->mFile) return KREL_ERR_FILE_BAD;
  if (mode & (KREL_MODE_STREAM | KREL_MODE_MEMORY_IN_PLACE | kMemoryModes | KREL_MODE_USER_DATA)) {
    return KREL_ERR_INVALID_PARAM;
  }
  // The caller's original create info is long gone, so the user data and callbacks come from the
  // parent, and the new member behaves like those made with the bank.
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.userData = parent->mUserData;
  info.pcmReadCallback = parent->mPcmReadCallback;
  info.pcmSetPosCallback = parent->mPcmSetPosCallback;
  const KREL_RESULT r = buildBankMember(codec, parent, mode, &info, index);
  if (r != KREL_OK) return r;
  *memberOut = parent->mSubSounds[index];
  return KREL_OK;
}

KREL_RESULT SystemI::createSample(KREL_MODE mode, const KREL_CODEC_WAVEFORMAT *format, Sample **sampleInOut) {
  if (!sampleInOut || !format) return KREL_ERR_INVALID_PARAM;
  if (format->lengthInSamples == 0xFFFFFFFF) return KREL_ERR_MEMORY;
  // Without a choice by the caller the format's is taken, and without a channel pool the mixer's
  // voice. If both bits are set, the mixer wins below.
  if (!(mode & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE))) {
    mode |= format->modeFlags & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE);
    if (!(mOutput && mOutput->mChannelPool)) mode = (mode & ~KREL_MODE_DEVICE_VOICE) | KREL_MODE_MIXER_VOICE;
  }
  Output *maker = nullptr;
  if (mode & KREL_MODE_MIXER_VOICE) {
    if (!mSoftware) return KREL_ERR_NEEDS_SOFTWARE;
    mode &= ~KREL_MODE_DEVICE_VOICE;
    maker = mSoftware;
  } else {
    mode |= KREL_MODE_DEVICE_VOICE;
    maker = mOutput;
  }
  if (!(mode & (KREL_MODE_2D | KREL_MODE_3D))) mode |= format->modeFlags & (KREL_MODE_2D | KREL_MODE_3D);
  // A sound ends up with exactly one of the two bits: 3D wins if both are set, and 2D is the
  // default.
  mode = (mode & KREL_MODE_3D) ? mode & ~KREL_MODE_2D : mode | KREL_MODE_2D;
  if (!(mode & kLoopBits)) mode |= format->modeFlags & kLoopBits;
  // Leaves exactly one loop bit set: forward wins over ping-pong, and ping-pong over off.
  if (mode & KREL_MODE_LOOP_FORWARD) {
    mode &= ~(KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_PINGPONG);
  } else if (mode & KREL_MODE_LOOP_PINGPONG) {
    mode &= ~KREL_MODE_LOOP_OFF;
  } else {
    mode |= KREL_MODE_LOOP_OFF;
  }
  if (format->modeFlags & KREL_MODE_KEEP_COMPRESSED) mode = (mode | KREL_MODE_KEEP_COMPRESSED) & ~KREL_MODE_DECODE_ON_LOAD;

  // An output that does not state a limit takes one channel per sample. Sound with more channels
  // than the limit becomes a container with one mono part per channel: 6 channels against a limit
  // of 1 give six parts, against a limit of 16 a single sample.
  int limit = 1;
  if (KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK channelLimit = maker->mDescription.getSampleChannelLimit()) {
    limit = channelLimit(&maker->mPluginState, mode, format->format);
  }
  const int channels = format->channels;
  if (channels > limit && channels > 16) return KREL_ERR_TOO_MANY_CHANNELS;
  const bool container = channels > limit && channels >= 2;

  // Used for the container and for each part, so that they agree on length, mode and loop. The
  // type is a placeholder that the callers overwrite with the codec's.
  const auto fill = [&](Sample *s, int sampleChannels) {
    s->mSystem = this;
    s->mChannels = sampleChannels;
    s->mDefaultFrequency = static_cast<float>(format->frequency);
    s->mSpeakerMask = format->speakerMask;
    s->mLength = format->lengthInSamples;
    s->mMode = mode;
    s->mFormat = format->format;
    s->mType = KREL_SOUND_TYPE_USER;
    s->mMinDistance = mDistanceFactor;
    s->mMaxDistance = 10000.0f * mDistanceFactor;
    s->mLoopStart = 0;
    s->mLoopLength = format->lengthInSamples;
    // A looping sound loops for ever until told otherwise.
    s->mLoopCount = (mode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) ? -1 : 0;
    if (format->name[0]) {
      if (!s->mName) s->mName = static_cast<char *>(KREL_Memory_Calloc(256));
      if (s->mName) strCopyN(s->mName, format->name, 255);
    }
  };
  Sample *sample = *sampleInOut;
  // Only a sample made in this call is released on failure. One passed in, as for a nonblocking
  // open, stays with its holder.
  const bool made = sample == nullptr;
  KREL_RESULT r = KREL_OK;
  if (container) {
    if (!sample) sample = makeSound<Sample>(this, false);
    if (!sample) return KREL_ERR_MEMORY;
    fill(sample, channels);
    // Containers use the system's one scratch block for interleaving and own no buffer. A sample
    // that already has it does not acquire it again.
    if (!sample->mInterleaveBuffer) {
      if (!mScratchBlock.acquire(Sample::kInterleaveBytes, __FILE__, __LINE__)) {
        if (made) sample->release(1);
        return KREL_ERR_MEMORY;
      }
      sample->mInterleaveBuffer = &mScratchBlock;
    }
    sample->mLengthBytes = 0;
    KREL_CODEC_WAVEFORMAT part = *format;
    part.channels = 1;
    // Each part holds its share of the bytes: 12000 bytes in 6 channels are 2000 each. The value
    // for an unknown size is passed on undivided.
    if (part.lengthInBytes != 0xFFFFFFFF) part.lengthInBytes /= static_cast<uint32_t>(channels);
    for (int i = 0; i < channels && r == KREL_OK; ++i) {
      SampleSoftware *sub = nullptr;
      r = mSoftware ? mSoftware->createSample(mode, &part, &sub) : KREL_ERR_NEEDS_SOFTWARE;
      if (r != KREL_OK) break;
      fill(sub, 1);
      sub->mParent = sample;
      // The container is what plays: its play count, sync points and the
      // channels its release stops.
      sub->mPlayOwner = sample;
      sample->mSubSamples[sample->mSubSampleCount++] = sub;
      // The total is summed from what the parts really hold, not taken from the format.
      sample->mLengthBytes += sub->mLengthBytes;
    }
  } else {
    // A sample passed in to be filled must be a SampleSoftware, as the cast does not check it.
    SampleSoftware *software = static_cast<SampleSoftware *>(sample);
    r = mSoftware ? mSoftware->createSample(mode, format, &software) : KREL_ERR_NEEDS_SOFTWARE;
    if (r == KREL_OK) {
      sample = software;
      fill(sample, channels);
    }
  }
  if (r != KREL_OK) {
    if (made && sample) sample->release(1);
    return r;
  }
  KREL_ASSERT(!container || sample->checkInvariants());
  // Loop points in frames: the format's, or the whole sound.
  const uint32_t end = format->loopEnd ? format->loopEnd : (format->lengthInSamples ? format->lengthInSamples - 1 : 0);
  // The loop runs from the first to the last frame inclusive: 200 to 599 gives 400 frames, and a
  // loopEnd of 0 in a sound of 1000 frames gives 999, the whole sound. If the end lies before the
  // start, the whole-sound loop set by fill stays. The parts get the same points, or the channels
  // would drift apart.
  if (end >= format->loopStart && format->lengthInSamples) {
    sample->mLoopStart = format->loopStart;
    sample->mLoopLength = end - format->loopStart + 1;
    for (int i = 0; i < sample->mSubSampleCount; ++i) {
      sample->mSubSamples[i]->mLoopStart = sample->mLoopStart;
      sample->mSubSamples[i]->mLoopLength = sample->mLoopLength;
    }
  }
  *sampleInOut = sample;
  return KREL_OK;
}

// Krel system - playing

KREL_RESULT SystemI::playSound(int index, SoundI *sound, bool paused, uint32_t *handleInOut) {
  // Only a current handle of one of this system's channels names a channel
  // to reuse; a stale one leaves none.
  ChannelI *reuse = nullptr;
  if (index == -2 && handleInOut && *handleInOut) {
    ChannelI *named = nullptr;
    if (ChannelI::validate(*handleInOut, &named) == KREL_OK && named->mHost == this) reuse = named;
  }
  // Remembered now because findChannel may stop the channel and change its handle, and the
  // caller's variable is cleared on the next line so that a failed play leaves no old handle in
  // it.
  const uint32_t kept = reuse ? reuse->mHandle : 0;
  if (handleInOut) *handleInOut = 0;
  if (!sound) return KREL_ERR_INVALID_PARAM;
  if (!mInitialised) return KREL_ERR_UNINITIALIZED;
  if (sound->mOpenState != KREL_OPENSTATE_READY) return KREL_ERR_NOT_READY;
  if (sound->mType == KREL_SOUND_TYPE_PLAYLIST) return KREL_ERR_FORMAT;
  bool startMuted = false;
  ChannelI *channel = reuse;
  if (SoundGroupI *group = sound->mSoundGroup) {
    SoundGroupChannel *stolen = nullptr;
    // The sound's group may refuse the play, let it start muted, or give up one of its own playing
    // channels. A stolen channel overrides both the index and the channel named for reuse.
    lockSoundList();
    KREL_RESULT r = group->admitPlay(&stolen, &startMuted);
    unlockSoundList();
    if (r != KREL_OK) return r;
    if (stolen) {
      channel = static_cast<ChannelI *>(stolen);
      index = channel->mIndex;
    }
  }
  // A reuse request whose handle was stale or empty is served like a request for any free channel.
  if (index == -2 && !channel) index = -1;
  KREL_RESULT r = findChannel(index, sound, &channel);
  if (r != KREL_OK) return r;
  r = channel->playSound(sound, paused, true, startMuted);
  if (r != KREL_OK) {
    // findChannel has already put the channel in the in-use list and given it voices, so it is
    // stopped here to give them back.
    channel->stopWithFlags(0x56);
    return r;
  }
  // A channel that got an emulated voice only for want of real ones may
  // become real later.
  if (channel->mVoices[0] && channel->mVoices[0]->mPool == emulatedPool()) channel->mFlags |= KREL_CHANNELI_WAS_PENDING;
  channel->updateAudibility();
  // A reused channel keeps the handle of its play. One never played (named
  // through generation "any"), one that had ended (its current handle one
  // past its play's) or one that findChannel's stop ended gets a new handle
  // like any other, so a later stop ends the handle given.
  const bool keep = channel == reuse && handleGeneration(kept) != 0 && kept == channel->mPlayHandle &&
                    channel->mHandle == kept;
  if (!keep) channel->advanceHandle();
  KREL_ASSERT(channel->checkInvariants());
  if (handleInOut) *handleInOut = channel->mHandle;
  return KREL_OK;
}

KREL_RESULT SystemI::playSound(int index, SoundI *sound, bool paused, ChannelI **channelInOut) {
  // The pointer form goes through the handle form and turns the handle back into a channel at the
  // end, so both follow the same reuse rules. The caller's pointer is null after a failure.
  uint32_t handle = index == -2 && channelInOut && *channelInOut ? (*channelInOut)->mHandle : 0;
  if (channelInOut) *channelInOut = nullptr;
  const KREL_RESULT r = playSound(index, sound, paused, &handle);
  if (r != KREL_OK || !channelInOut) return r;
  const KREL_RESULT named = ChannelI::validate(handle, channelInOut);
  KREL_ASSERT(named == KREL_OK);
  return named;
}

KREL_RESULT SystemI::findChannel(int index, SoundI *sound, ChannelI **channelInOut) {
  if (!channelInOut) return KREL_ERR_INVALID_PARAM;
  // A single-instance sound ends its running play first, before a channel or voice is chosen, so
  // that what it frees can be used for this play.
  if (sound && (sound->mMode & KREL_MODE_SINGLE_INSTANCE)) stopSound(sound);
  ChannelI *channel = nullptr;
  if (index == -2) {
    channel = *channelInOut;
    if (!channel) {
      index = -1;
    } else {
      bool playing = false;
      if (channel->mVoices[0]) channel->isPlaying(&playing);
      if (channel->mVoices[0]) channel->stopWithFlags(playing ? 0x18 : 0x5F);
    }
  }
  if (index >= 0) {
    if (index >= mChannelCount) return KREL_ERR_INVALID_PARAM;
    channel = &mChannels[index];
    if (channel->mVoices[0]) channel->stopWithFlags(0x5F);
  } else if (index == -1) {
    // A free channel is preferred. With none left, the channel at the tail of the priority list is
    // stopped and taken over.
    if (!mFreeList.isEmpty()) {
      channel = static_cast<ChannelI *>(mFreeList.next->data);
    } else if (mPriorityList.node.prev != &mPriorityList.node) {
      channel = static_cast<ChannelI *>(mPriorityList.node.prev->data);
      channel->stopWithFlags(0x1D);
    } else {
      return KREL_ERR_NO_FREE_CHANNEL;
    }
  }
  if (!channel) return KREL_ERR_INVALID_PARAM;
  channel->mSystemNode.removeNode();
  // Linked as in use before the voices are found, because stopSound walks this list to find what
  // plays a sound.
  channel->mSystemNode.addBefore(&mInUseList);

  // One voice per part of a per-channel sample (of the ring for streams);
  // one voice plays all channels of any other.
  int n = 1;
  if (sound) {
    Sample *sample = sound->isStream() ? static_cast<Stream *>(sound)->mRingSample : sound->asSample();
    // A six-channel container needs six voices, one per mono part, while an ordinary stereo sample
    // needs one. The count is then held between 1 and kMaxVoices, the size of the array below.
    if (sample && sample->mSubSampleCount > 0) n = sample->mChannels;
  }
  if (n < 1) n = 1;
  if (n > ChannelI::kMaxVoices) n = ChannelI::kMaxVoices;
  ChannelReal *voices[ChannelI::kMaxVoices] = {};
  int got = 0;
  // A sample kept compressed plays on a software voice only with an idle
  // decoder unit of its format.
  const bool compressed = sound && (sound->mMode & KREL_MODE_KEEP_COMPRESSED);
  const bool decodable =
      compressed && (sound->mMode & KREL_MODE_MIXER_VOICE) && mSoftware && hasIdleDecoder(sound->mFormat);
  if (!compressed || decodable) {
    Output *source = sound && (sound->mMode & KREL_MODE_DEVICE_VOICE) && mOutput && mOutput->mChannelPool ? mOutput
                                                                                                          : mSoftware;
    int found = 0;
    // All the voices are needed or none: a partial set would play only some of the channels.
    if (source && source->getFreeChannel(voices, n, &found, 0) == KREL_OK) got = n;
  }
  if (got < n) {
    ChannelPool *emulated = emulatedPool();
    if (!emulated) return KREL_ERR_NO_FREE_CHANNEL;
    // One emulated voice stands for the whole sound, however many parts it has, so n drops to 1.
    // This is also where a compressed sample ends up when no decoder unit is idle.
    KREL_RESULT r = emulated->allocateChannel(voices, -1, 1, nullptr, 0);
    if (r != KREL_OK) return r;
    n = 1;
  }
  KREL_RESULT r = KREL_OK;
  if (sound && sound->isStream()) {
    // The channel holds the stream voice, the stream voice the voices.
    ChannelStream *voice = static_cast<Stream *>(sound)->mStreamVoice;
    if (!voice) return KREL_ERR_INVALID_PARAM;
    // The unused entries are cleared, so that voices from an earlier play with more channels do
    // not stay attached.
    for (int i = 0; i < ChannelStream::kMaxRingVoices; ++i) voice->mRingVoices[i] = i < n ? voices[i] : nullptr;
    voice->mRingVoiceCount = n;
    voice->mSystem = this;
    ChannelReal *one = voice;
    r = channel->setVoices(&one, 1);
  } else {
    r = channel->setVoices(voices, n);
  }
  if (r != KREL_OK) return r;
  *channelInOut = channel;
  return KREL_OK;
}

// Queues work for a stream that is already open. A stream opened blocking has no worker yet; it
// gets one on its first request and keeps it, which makes release wait for the worker from then
// on.
KREL_RESULT SystemI::queueStreamRequest(Stream *stream, KREL_OPENSTATE state, uint32_t position, KREL_TIMEUNIT unit) {
  if (!stream) return KREL_ERR_INVALID_PARAM;
  SystemStream *owned = static_cast<SystemStream *>(stream);
  AsyncThread *thread = owned->mRecord.thread;
  if (!thread) {
    KREL_RESULT r = AsyncThread::getThread(this, 0, &thread);
    if (r != KREL_OK) return r;
    owned->mRecord.thread = thread;
  }
  // The state is changed before the request is queued, so that playSound refuses the stream from
  // this moment and release knows it is busy. The parent is marked too, as a bank and its shared
  // stream are one to the caller.
  stream->mOpenState = state;
  if (stream->mParent) stream->mParent->mOpenState = state;
  return thread->queueRequest(&owned->mSide, state, position, unit);
}

KREL_RESULT SystemI::queueReposition(Stream *stream, uint32_t position, KREL_TIMEUNIT unit) {
  return queueStreamRequest(stream, KREL_OPENSTATE_SETPOSITION, position, unit);
}

// The request carries no index. The switch uses the shared stream's mSubSoundIndex, which must be
// stored before this call.
KREL_RESULT SystemI::queueSharedSwitch(Stream *shared) {
  return queueStreamRequest(shared, KREL_OPENSTATE_SEEKING, 0, KREL_TIMEUNIT_PCM);
}

KREL_RESULT SystemI::stopSound(SoundI *sound) {
  if (!sound) return KREL_ERR_INVALID_PARAM;
  if (mOutput && mOutput->mRecordingCount > 0) {
    for (LinkedListNode *n = mOutput->mRecordingHead.node.next; n != &mOutput->mRecordingHead.node; n = n->next) {
      // The list node is the recording record itself, so the link must remain its first member for
      // this cast to hold.
      KREL_RECORDING_INFO *recording = reinterpret_cast<KREL_RECORDING_INFO *>(n);
      if (recording->sound == sound) {
        mOutput->stopRecording(recording);
        // stopRecording may unlink the node, so the walk ends here instead of reading its next
        // pointer.
        break;
      }
    }
  }
  if (sound->isStream()) {
    ChannelStream *voice = static_cast<Stream *>(sound)->mStreamVoice;
    // The next node is read before the stop, because stopping a channel takes it off this list. A
    // stream without a voice cannot be playing, and the walk is skipped.
    for (LinkedListNode *n = mInUseList.next, *next = n->next; voice && n != &mInUseList; n = next, next = n->next) {
      ChannelI *channel = static_cast<ChannelI *>(n->data);
      // A stream is found by its voice, not by the sound the channel reports: the shared decoding
      // stream of a bank uses the bank's voice, so stopping either one stops the play.
      if (channel->mVoices[0] == voice) channel->stopWithFlags(0x57);
    }
    return KREL_OK;
  }
  // A sample that was not played since its last stop needs no walk over the channels.
  if (sound->mFlags & SoundI::FLAG_PLAYED) {
    const bool mixer = (sound->mMode & KREL_MODE_MIXER_VOICE) != 0;
    if (sound->mPlayCount != 0) {
      for (LinkedListNode *n = mInUseList.next, *next = n->next; n != &mInUseList; n = next, next = n->next) {
        ChannelI *channel = static_cast<ChannelI *>(n->data);
        SoundI *current = nullptr;
        channel->getCurrentSound(&current);
        // The voices' graph edits take the graph lock; the mixer takes it
        // before the DSP lock, so no DSP lock is held here.
        if (current == sound) channel->stopWithFlags(0x57);
      }
    } else if (mixer && dspLock) {
      KREL_OPENSTATE state = KREL_OPENSTATE_READY;
      sound->getOpenState(&state, nullptr, nullptr, nullptr);
      if (state == KREL_OPENSTATE_PLAYING) {
        // No channel counts the sound as playing, but the mixer may still be reading it. Taking
        // the lock and dropping it waits until the current holder is done.
        KREL_OS_CriticalSection_Enter(dspLock);
        KREL_OS_CriticalSection_Leave(dspLock);
      }
    }
  }
  // Cleared so that the next stop returns early until the sample is played again.
  if (!sound->isStream()) sound->mFlags &= ~SoundI::FLAG_PLAYED;
  return KREL_OK;
}

}  // namespace Krel
