/*
 * Wraps a format's callback table in an object that can be read and positioned. createCodec
 * allocates the object, copies the description into it and supplies a default wave format query;
 * read, getLength, setPosition and getPosition then forward to those callbacks. Reads go straight
 * to the decoder or drain a PCM buffer that is refilled when its read position is 0, and
 * setPosition relies on the same rule to drop stale data. release ends the object and its storage,
 * so it must be the last call.
 */
#include "audio/src/krel_codec.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace Krel {

// Krel codec - construction and release

Codec::Codec()
    : mNodeSort(-1),
      mSystem(nullptr),
      mGlobal(global()),
      mState(),
      mUnused(0),
      mWaveFormatBlock(nullptr),
      mType(KREL_SOUND_TYPE_UNKNOWN),
      mDescription(),
      mDataOffset(0),
      mLoopStart(0),
      mLoopEnd(0),
      mCurrentSubSound(0),
      mFlags(0),
      mBlockBuffer(nullptr),
      mBlockBytes(0),
      mPcmBuffer(nullptr),
      mPcmBufferAlloc(nullptr),
      mSamplesPerBlock(0),
      mPcmBufferBytes(0),
      mPcmReadPos(0),
      mPcmValidBytes(0),
      mMode(0),
      mRequestedMode(0),
      mTags(nullptr),
      mFile(nullptr) {
  mNode.initNode();
  mNode.data = this;
  mState.readFn = defaultFileRead;
  mState.seekFn = defaultFileSeek;
  mState.tagFn = defaultMetaData;
}

// `state` must be the mState inside a codec object: the step back is plain pointer arithmetic, so
// a copy of the state kept elsewhere would lead to no codec.
Codec *Codec::fromState(KREL_CODEC_STATE *state) {
  // The state is a member of every codec object; its offset is fixed by the
  // base class alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static constexpr size_t kStateOffset = offsetof(Codec, mState);
#pragma GCC diagnostic pop
  return reinterpret_cast<Codec *>(reinterpret_cast<char *>(state) - kStateOffset);
}

// The close callback runs first, while the file and state it may use still exist; the tags and the
// object go last. createCodec built the object in raw storage, so it is destroyed by hand and its
// address handed to KREL_Memory_Free.
KREL_RESULT Codec::release() {
  if (mDescription.close) {
    mDescription.close(&mState);
  }
  if (mFile) {
    mFile->close();
    mFile->~File();
    KREL_Memory_Free(mFile);
    mFile = nullptr;
    mState.file = nullptr;
  }
  if (mType == KREL_SOUND_TYPE_QPK && mWaveFormatBlock) {
    KREL_Memory_Free(mWaveFormatBlock);
    mWaveFormatBlock = nullptr;
  }
  if (mTags) {
    mTags->release();
    mTags = nullptr;
  }
  this->~Codec();
  KREL_Memory_Free(this);
  return KREL_OK;
}

bool Codec::checkInvariants() const {
  if (mPcmBuffer && mPcmBufferBytes) {
    if (mPcmReadPos > mPcmValidBytes || mPcmValidBytes > mPcmBufferBytes) {
      return false;
    }
  }
  return mState.file == static_cast<void *>(mFile);
}

// Krel codec - reading through the PCM buffer

KREL_RESULT Codec::read(void *buffer, uint32_t bytes, uint32_t *readOut) {
  KREL_ASSERT(checkInvariants());
  if (!mDescription.read) {
    return KREL_ERR_UNSUPPORTED;
  }
  // Without a PCM buffer the decoder writes into the caller's memory, and `readOut` is set even on
  // failure, so bytes that came with an end-of-file result are reported.
  if (!mPcmBuffer || !mPcmBufferBytes) {
    uint32_t n = 0;
    const KREL_RESULT result = mDescription.read(&mState, buffer, bytes, &n);
    if (readOut) {
      *readOut = n;
    }
    if (result != KREL_OK) {
      return result;
    }
    updateFileMetadata();
    return KREL_OK;
  }

  uint8_t *destination = static_cast<uint8_t *>(buffer);
  uint32_t copied = 0;
  bool refilled = false;
  KREL_RESULT result = KREL_OK;
  // Example with a 4096-byte buffer that each decode fills and a request for 6000 bytes: the first
  // pass copies 4096 and the read position returns to 0; the second decodes again and copies 1904,
  // where the next call goes on.
  while (copied < bytes) {
    uint32_t count = bytes - copied;
    // Position 0 stands for an empty buffer. That works because a drained buffer is set back to 0
    // below, while a partial copy leaves the position past 0.
    if (mPcmReadPos == 0) {
      uint32_t got = 0;
      result = mDescription.read(&mState, mPcmBuffer, mPcmBufferBytes, &got);
      if (result != KREL_OK) {
        break;
      }
      refilled = true;
      mPcmValidBytes = got > mPcmBufferBytes ? mPcmBufferBytes : got;
      if (count > mPcmValidBytes) {
        count = mPcmValidBytes;
      }
    }
    if (mPcmReadPos + count > mPcmValidBytes) {
      count = mPcmValidBytes - mPcmReadPos;
    }
    // A decode that succeeds with 0 bytes ends the loop; the call returns KREL_OK with a short
    // count.
    if (count == 0) {
      break;
    }
    std::memcpy(destination + copied, mPcmBuffer + mPcmReadPos, count);
    copied += count;
    mPcmReadPos += count;
    if (mPcmReadPos >= mPcmValidBytes) {
      mPcmReadPos = 0;
    }
  }
  if (refilled) {
    updateFileMetadata();
  }
  if (readOut) {
    *readOut = copied;
  }
  KREL_ASSERT(checkInvariants());
  return result;
}

// Krel codec - lengths and positions

KREL_RESULT Codec::getLength(uint32_t *lengthOut, KREL_TIMEUNIT unit) {
  if (unit == KREL_TIMEUNIT_RAWBYTES) {
    KREL_CODEC_WAVEFORMAT format;
    const KREL_RESULT result = mDescription.getWaveFormat(&mState, mCurrentSubSound, &format);
    if (result != KREL_OK) {
      return result;
    }
    *lengthOut = format.lengthInBytes;
    return KREL_OK;
  }
  if (!mDescription.getLength) {
    *lengthOut = 0;
    return KREL_ERR_UNSUPPORTED;
  }
  return mDescription.getLength(&mState, lengthOut, unit);
}

namespace {

// Formats whose byte counts have a fixed ratio to sample counts.
bool hasRatio(KREL_SOUND_FORMAT format) { return format >= 0 && format <= 9; }

// A float count truncated into 32 bits: a file's rate may be anything, so
// the product is clamped to the range first.
uint32_t truncateCount(float value) {
  // The negated comparison also sends not a number, which compares false, to 0.
  if (!(value > 0.0f)) {
    return 0;
  }
  // 4294967296 is 2^32, the first value that does not fit; casting it directly would be undefined
  // behaviour.
  return value >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

uint32_t msToSamples(uint32_t ms, int frequency) {
  return truncateCount(static_cast<float>(ms) / 1000.0f * static_cast<float>(frequency));
}

uint32_t pcmBytesToSamples(uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format) {
  if (format.channels <= 0 || !hasRatio(format.format)) {
    return bytes;
  }
  uint32_t samples = bytes;
  samplesFromBytes(bytes, format.format, format.channels, &samples);
  return samples;
}

}  // namespace

// Converts the position to a unit the codec accepts, then calls its callback. A negative
// `subSound` means the current one, and a sub-sound count of 0 forces the index to 0. The new
// index is kept when the callback succeeds or reports end of file.
KREL_RESULT Codec::setPosition(int subSound, uint32_t position, KREL_TIMEUNIT unit) {
  if (mState.subSoundCount > 0 && subSound >= mState.subSoundCount) {
    return KREL_ERR_INVALID_POSITION;
  }
  if (!mDescription.setPosition) {
    return KREL_ERR_UNSUPPORTED;
  }
  if (subSound < 0) {
    subSound = mCurrentSubSound;
  }
  if (mState.subSoundCount == 0) {
    subSound = 0;
  }
  KREL_CODEC_WAVEFORMAT format;
  KREL_RESULT result = mDescription.getWaveFormat(&mState, subSound, &format);
  if (result != KREL_OK) {
    return result;
  }

  const KREL_TIMEUNIT accepted = mDescription.timeUnits;
  if (accepted & KREL_TIMEUNIT_PCM) {
    if (unit == KREL_TIMEUNIT_PCMBYTES) {
      position = pcmBytesToSamples(position, format);
      unit = KREL_TIMEUNIT_PCM;
    } else if (unit == KREL_TIMEUNIT_MS) {
      position = msToSamples(position, format.frequency);
      unit = KREL_TIMEUNIT_PCM;
    }
  } else if (accepted & KREL_TIMEUNIT_PCMBYTES) {
    // Milliseconds take two steps, first to samples and then, in the next block, to bytes: 500 ms
    // at 48000 Hz becomes 24000 samples before the byte conversion.
    if (unit == KREL_TIMEUNIT_MS) {
      position = msToSamples(position, format.frequency);
      unit = KREL_TIMEUNIT_PCM;
    }
    if (unit == KREL_TIMEUNIT_PCM) {
      if (format.channels > 0 && hasRatio(format.format)) {
        uint32_t bytes = 0;
        if (bytesFromSamples(position, format.format, format.channels, &bytes) == KREL_OK) {
          position = bytes;
        }
      }
      unit = KREL_TIMEUNIT_PCMBYTES;
    }
  } else if (accepted & KREL_TIMEUNIT_MS) {
    if (unit == KREL_TIMEUNIT_PCMBYTES) {
      position = pcmBytesToSamples(position, format);
      unit = KREL_TIMEUNIT_PCM;
    }
    // 22050 samples at 44100 Hz give 500 ms. With a frequency of 0 the unit stays PCM, which the
    // check below refuses.
    if (unit == KREL_TIMEUNIT_PCM && format.frequency > 0) {
      position = truncateCount(static_cast<float>(position) / static_cast<float>(format.frequency) * 1000.0f);
      unit = KREL_TIMEUNIT_MS;
    }
  }
  if (!(unit & accepted)) {
    return KREL_ERR_FORMAT;
  }

  // Marks the PCM buffer empty before the callback runs, so the next read decodes from the new
  // place. celtSetPosition depends on this, as it calls read from within the callback.
  mPcmReadPos = 0;
  result = mDescription.setPosition(&mState, subSound, position, unit);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  mCurrentSubSound = subSound;
  return KREL_OK;
}

// Raw positions are the file's position less the data offset. Other units must be ones the codec
// accepts: nothing is converted here, unlike in setPosition.
KREL_RESULT Codec::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (unit == KREL_TIMEUNIT_RAWBYTES) {
    if (!mFile) {
      *positionOut = 0;
      return KREL_OK;
    }
    uint32_t position = 0;
    const KREL_RESULT result = mFile->tell(&position);
    if (result != KREL_OK) {
      *positionOut = 0;
      return result;
    }
    *positionOut = position - mDataOffset;
    return KREL_OK;
  }
  if (!mDescription.getPosition) {
    return KREL_ERR_UNSUPPORTED;
  }
  if (!(unit & mDescription.timeUnits)) {
    return KREL_ERR_FORMAT;
  }
  return mDescription.getPosition(&mState, positionOut, unit);
}

// Krel codec - tags and memory

KREL_RESULT Codec::metaData(KREL_TAGTYPE type, const char *name, const void *data, uint32_t length,
                            KREL_TAGDATATYPE dataType, int unique) {
  if (!mTags) {
    mTags = Metadata::create();
    if (!mTags) {
      return KREL_ERR_MEMORY;
    }
  }
  return mTags->addTag(type, name, data, length, dataType, unique != 0);
}

// Merges the file's tags into the codec's own store. read ignores the result, so a failure here
// does not fail the read.
KREL_RESULT Codec::updateFileMetadata() {
  if (!mFile) {
    return KREL_OK;
  }
  Metadata *fileTags = nullptr;
  const KREL_RESULT result = mFile->getMetadata(&fileTags);
  if (result != KREL_OK) {
    return result;
  }
  if (!mTags) {
    mTags = Metadata::create();
    if (!mTags) {
      return KREL_ERR_MEMORY;
    }
  }
  return fileTags ? mTags->add(fileTags) : KREL_OK;
}

KREL_RESULT Codec::getMemoryUsed(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, 0x80, mDescription.size);
  if (mFile) {
    const KREL_RESULT result = mFile->getMemoryUsed(tracker);
    if (result != KREL_OK) {
      return result;
    }
  }
  if (KREL_PLUGIN_FUNC fn = mDescription.more[KREL_CODEC_MORE_GETMEMORYUSED]) {
    return reinterpret_cast<KREL_CODEC_GETMEMORYCALLBACK>(fn)(&mState, tracker);
  }
  return KREL_OK;
}

// Krel codec - the default callbacks

KREL_RESULT Codec::defaultGetWaveFormat(KREL_CODEC_STATE *state, int index, KREL_CODEC_WAVEFORMAT *formatOut) {
  if (!state->waveFormats) {
    return KREL_ERR_INTERNAL;
  }
  // A count of 0 still means one sound, so index 0 is valid there and index 1 is not.
  if (index < 0 || (state->subSoundCount == 0 && index > 0) ||
      (state->subSoundCount > 0 && index >= state->subSoundCount)) {
    return KREL_ERR_INVALID_PARAM;
  }
  *formatOut = state->waveFormats[index];
  return KREL_OK;
}

KREL_RESULT Codec::defaultFileRead(void *file, void *buffer, uint32_t bytes, uint32_t *readOut, void *) {
  return static_cast<File *>(file)->read(buffer, 1, bytes, readOut);
}

KREL_RESULT Codec::defaultFileSeek(void *file, uint32_t position, void *) {
  return static_cast<File *>(file)->seek(static_cast<int32_t>(position), 0);
}

KREL_RESULT Codec::defaultMetaData(KREL_CODEC_STATE *state, KREL_TAGTYPE type, const char *name, const void *data,
                                   uint32_t length, KREL_TAGDATATYPE dataType, int unique) {
  return fromState(state)->metaData(type, name, data, length, dataType, unique == 1 ? 1 : 0);
}

// Krel plug-in factory - codec objects

KREL_RESULT PluginFactory::createCodec(const KREL_CODEC_DESCRIPTION_EX *description, Codec **codecOut) {
  if (!description || !codecOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t size = description->size;
  if (size < sizeof(Codec)) {
    size = sizeof(Codec);
  }
  void *storage = KREL_Memory_Calloc(size);
  if (!storage) {
    return KREL_ERR_MEMORY;
  }
  // `construct` builds a derived object in the storage. The object must start at `storage`, since
  // release passes its own address to KREL_Memory_Free.
  Codec *codec = description->construct ? description->construct(storage) : new (storage) Codec();
  // Copied after construction, which clears mDescription. Refilling the static description later
  // does not alter this codec.
  codec->mDescription = *description;
  if (!codec->mDescription.getWaveFormat) {
    codec->mDescription.getWaveFormat = Codec::defaultGetWaveFormat;
  }
  *codecOut = codec;
  return KREL_OK;
}

// An end-of-file result is held back until the counts are compared: a read that got all its bytes
// right at the end of the file is a success.
KREL_RESULT codecReadExactly(File *file, void *destination, uint32_t bytes) {
  uint32_t got = 0;
  const KREL_RESULT result = file->read(destination, 1, bytes, &got);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  return got == bytes ? KREL_OK : KREL_ERR_FILE_EOF;
}

KREL_RESULT codecSeekTo(File *file, uint32_t position) {
  uint32_t current = 0;
  const KREL_RESULT result = file->tell(&current);
  if (result != KREL_OK || current == position) {
    return result;
  }
  return file->seek(static_cast<int32_t>(position), 0);
}

}  // namespace Krel
