#include "audio/src/krel_codec_s3m.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr KREL_TAGTYPE kTagMusic = 9;
constexpr uint32_t kSignatureOffset = 44;
// Periods slide no further than this either way: far below any audible
// frequency, far from overflowing a period that slides for hours.
constexpr int32_t kMaxPeriod = 1 << 24;
// Samples of one channel a stereo sample's data is read in.
constexpr uint32_t kStereoBlock = 512;


uint32_t little(const uint8_t *p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

int32_t heldPeriod(int64_t period) {
  return static_cast<int32_t>(period > kMaxPeriod ? kMaxPeriod : (period < -kMaxPeriod ? -kMaxPeriod : period));
}

int heldVolume(int volume) { return volume < 0 ? 0 : (volume > 64 ? 64 : volume); }

// The packed pattern bytes, read through a small buffer; a read past the
// file's end is 22.
class PatternReader {
 public:
  explicit PatternReader(KREL_CODEC_STATE *state) : mState(state) {}
  KREL_RESULT next(uint8_t *out) {
    if (mPosition == mValid) {
      uint32_t got = 0;
      const KREL_RESULT r = mState->readFn(mState->file, mBuffer, sizeof mBuffer, &got, nullptr);
      if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
      if (got == 0) return KREL_ERR_FILE_EOF;
      mPosition = 0;
      mValid = got > sizeof mBuffer ? static_cast<uint32_t>(sizeof mBuffer) : got;
    }
    *out = mBuffer[mPosition++];
    return KREL_OK;
  }

 private:
  KREL_CODEC_STATE *mState;
  uint8_t mBuffer[512];
  uint32_t mPosition = 0;
  uint32_t mValid = 0;
};

}  // namespace

uint8_t CodecS3M::convertNote(uint8_t b) {
  if (b == 254) return 255;
  if (b == 255) return 0;
  return static_cast<uint8_t>((b & 0x0F) + ((b >> 4) & 0x3F) * 12 + 1);
}

int32_t CodecS3M::periodOf(int note, uint32_t baseRate) {
  // Octave and semitone nibbles reach note 196: the top notes share the
  // table's last entry.
  const int index = note < 0 ? 0 : (note >= kNoteTableSize ? kNoteTableSize - 1 : note);
  const uint32_t entry = static_cast<uint32_t>(noteTableEntry(index));
  return static_cast<int32_t>(baseRate ? entry * 8363u / baseRate : entry);
}

int CodecS3M::mapChannels(const uint8_t settings[kFileChannels], int map[kFileChannels]) {
  int count = 0;
  for (int c = 0; c < kFileChannels; ++c) map[c] = -1;
  for (int setting = 0; setting < 16; ++setting) {
    for (int c = 0; c < kFileChannels; ++c) {
      if (settings[c] == setting) map[c] = count++;
    }
  }
  return count;
}

MusicSample *CodecS3M::sampleOf(const MusicChannel *channel) {
  return channel->lastInstrument < mSampleCount ? &mSamples[channel->lastInstrument] : &defaultSample;
}

MusicVirtualChannel *CodecS3M::voiceOf(MusicChannel *channel) {
  return channel->hasVoice() ? channel->firstVoice : dummyVirtualChannel();
}

float CodecS3M::voiceVolumeScale() const { return static_cast<float>(mGlobalVolume) / 64.0f; }

// Krel S3M codec - open

KREL_RESULT CodecS3M::loadInstrument(int index, uint32_t offset, uint32_t fileSize) {
  MusicSample &sample = mSamples[index];
  std::memset(&sample, 0, sizeof(sample));
  uint8_t h[kInstrumentBytes];
  KREL_RESULT r = codecSeekTo(mFile, offset);
  if (r == KREL_OK) r = codecReadExactly(mFile, h, kInstrumentBytes);
  if (r != KREL_OK) return r;
  const uint32_t dataOffset = ((static_cast<uint32_t>(h[13]) << 16) | little(h + 14, 2)) * 16;
  uint32_t length = little(h + 16, 4);
  const uint32_t loopBegin = little(h + 20, 4);
  const uint32_t loopEnd = little(h + 24, 4);
  const uint8_t flags = h[31];
  const bool stereo = (flags & 2) != 0;
  const bool sixteen = (flags & 4) != 0;
  const uint32_t frameBytes = (sixteen ? 2u : 1u) * (stereo ? 2u : 1u);
  sample.defaultVolume = h[28];
  sample.baseRate = little(h + 32, 2);
  mSampleOffsets[index] = dataOffset;
  mSampleFormats[index] = static_cast<uint8_t>((stereo ? 1 : 0) | (sixteen ? 2 : 0));
  char tagName[32];
  std::snprintf(tagName, sizeof tagName, "Sample name %d", index);
  metaData(kTagMusic, tagName, h + 48, 28, KREL_TAGDATATYPE_STRING, 0);

  // A sample holds no more than the file has from its data on: a length
  // field is never an allocation the file cannot back.
  const uint32_t room = fileSize != File::kUnknownLength && dataOffset < fileSize ? fileSize - dataOffset : 0;
  if (length > room / frameBytes) length = room / frameBytes;
  bool loops = (flags & 1) != 0;
  uint32_t loopStart = loopBegin;
  // A loop ending before it starts, or past the sample, loops what lies
  // inside the sample.
  uint32_t loopLength = loopEnd > loopBegin ? loopEnd - loopBegin : 0;
  if (loopStart >= length) {
    loopLength = 0;
  } else if (loopLength > length - loopStart) {
    loopLength = length - loopStart;
  }
  if (loopLength < 3) loops = false;
  if (!loops) {
    loopStart = 0;
    loopLength = length;
  }
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  if (length == 0) return KREL_OK;

  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = length * frameBytes;
  info.channels = stereo ? 2 : 1;
  // A rate of 0 plays the table's periods; the sound still needs a rate.
  info.defaultFrequency = static_cast<int32_t>(sample.baseRate ? sample.baseRate : 8363);
  info.format = sixteen ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_PCM8;
  SoundI *sound = nullptr;
  r = static_cast<SystemI *>(mSystem)->createSound(nullptr, loops ? 0x44A : 0x449, &info, &sound);
  if (r != KREL_OK) return r;
  sample.sound = sound;
  if (loops) {
    r = sound->setLoopPoints(loopStart, KREL_TIMEUNIT_PCM, loopStart + loopLength - 1, KREL_TIMEUNIT_PCM);
    if (r != KREL_OK) return r;
  }
  return KREL_OK;
}

KREL_RESULT CodecS3M::loadPattern(MusicPattern *pattern, uint32_t offset) {
  KREL_RESULT r = codecSeekTo(mFile, offset);
  uint8_t length[2];
  if (r == KREL_OK) r = codecReadExactly(mFile, length, 2);
  if (r != KREL_OK) return r;
  PatternReader reader(&mState);
  for (int row = 0; row < kRows; ++row) {
    for (;;) {
      uint8_t what = 0;
      r = reader.next(&what);
      if (r != KREL_OK) return r;
      if (what == 0) break;
      // Absent fields: no note (255), no instrument, volume or effect.
      uint8_t note = 255, instrument = 0, volume = 0, effect = 0, parameter = 0;
      if (what & 0x20) {
        r = reader.next(&note);
        if (r == KREL_OK) r = reader.next(&instrument);
      }
      if (r == KREL_OK && (what & 0x40)) {
        r = reader.next(&volume);
        volume = static_cast<uint8_t>(volume + 1);  // 0: none
      }
      if (r == KREL_OK && (what & 0x80)) {
        r = reader.next(&effect);
        if (r == KREL_OK) r = reader.next(&parameter);
      }
      if (r != KREL_OK) return r;
      const int channel = mChannelMap[what & 0x1F];
      if (channel < 0) continue;
      MusicNote &cell = pattern->notes[row * mChannelCount + channel];
      cell.note = convertNote(note);
      cell.instrument = instrument;
      cell.volume = volume;
      cell.effect = effect;
      cell.parameter = parameter;
    }
  }
  return KREL_OK;
}

KREL_RESULT CodecS3M::loadSampleData(MusicSample *sample, uint32_t offset, bool stereo, bool sixteen) {
  SoundI *sound = sample->sound;
  KREL_RESULT r = codecSeekTo(mFile, offset);
  if (r != KREL_OK) return r;
  void *p1 = nullptr;
  void *p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  r = sound->lock(0, sound->mLengthBytes, &p1, &p2, &l1, &l2);
  if (r != KREL_OK) return r;
  uint8_t *data = static_cast<uint8_t *>(p1);
  const uint32_t sampleBytes = sixteen ? 2 : 1;
  // Unsigned to signed; 16-bit values little-endian in the file, native
  // in the sound.
  const auto convert = [&](const uint8_t *from, uint32_t samples, uint32_t slot, uint32_t stride) {
    for (uint32_t i = 0; i < samples; ++i, slot += stride) {
      if (sixteen) {
        const uint16_t value = static_cast<uint16_t>(little(from + 2 * i, 2) + 0x8000u);
        std::memcpy(data + 2 * slot, &value, 2);
      } else {
        data[slot] = static_cast<uint8_t>(from[i] + 128);
      }
    }
  };
  if (!data || !l1) {
    r = KREL_OK;
  } else if (!stereo) {
    uint32_t got = 0;
    r = mState.readFn(mState.file, data, l1, &got, nullptr);
    got = got > l1 ? l1 : got;
    // In place: each value is read before its slot is written.
    convert(data, got / sampleBytes, 0, 1);
  } else {
    const uint32_t frames = l1 / (2 * sampleBytes);
    uint8_t block[kStereoBlock * 2];
    r = KREL_OK;
    for (uint32_t channel = 0; channel < 2 && r == KREL_OK; ++channel) {
      for (uint32_t done = 0; done < frames && r == KREL_OK;) {
        const uint32_t want = frames - done < kStereoBlock ? frames - done : kStereoBlock;
        uint32_t got = 0;
        r = mState.readFn(mState.file, block, want * sampleBytes, &got, nullptr);
        const uint32_t samples = (got > want * sampleBytes ? want * sampleBytes : got) / sampleBytes;
        convert(block, samples, 2 * done + channel, 2);
        done += samples;
        if (r == KREL_OK && samples < want) r = KREL_ERR_FILE_EOF;
      }
    }
  }
  sound->unlock(p1, p2, l1, l2);
  return r == KREL_ERR_FILE_EOF ? KREL_OK : r;
}

KREL_RESULT CodecS3M::openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  mType = KREL_SOUND_TYPE_S3M;
  mState.subSoundCount = 0;
  mState.waveFormats = nullptr;
  if (!mFile || !(mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_ERR_FORMAT;
  if (!mSystem) return KREL_ERR_UNINITIALIZED;
  const uint32_t fileSize = mState.fileLength;
  uint8_t header[kHeaderBytes];
  KREL_RESULT r = codecSeekTo(mFile, kSignatureOffset);
  if (r == KREL_OK) r = codecReadExactly(mFile, header, 4);
  if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
  if (std::memcmp(header, "SCRM", 4)) return KREL_ERR_FORMAT;

  mPanSeparation = 0.8f;
  mSpeedFactor = 1.0f;
  mInitialSpeed = 6;
  mInitialTempo = 125;
  mInitialGlobalVolume = 64;
  mRestartOrder = 0;
  r = codecSeekTo(mFile, 0);
  if (r == KREL_OK) r = codecReadExactly(mFile, header, kHeaderBytes);
  if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
  if (std::memcmp(header + kSignatureOffset, "SCRM", 4)) return KREL_ERR_FORMAT;
  std::memcpy(mWaveFormat.name, header, 28);
  mWaveFormat.name[28] = 0;
  const uint32_t orders = little(header + 32, 2);
  const uint32_t instruments = little(header + 34, 2);
  const uint32_t headerPatterns = little(header + 36, 2);
  mFastVolumeSlides = (little(header + 38, 2) & 0x40) || (little(header + 40, 2) & 0xFFF) == 0x12C;
  mFormatFlags = mFastVolumeSlides ? 1 : 0;
  // The song holds 256 orders and 99 samples.
  if (orders > static_cast<uint32_t>(kOrders) || instruments > static_cast<uint32_t>(kSamples)) {
    return KREL_ERR_FORMAT;
  }
  mInitialGlobalVolume = header[48];
  mInitialSpeed = header[49];
  mInitialTempo = header[50];
  const bool mono = !(header[51] & 0x80);
  const bool panTable = header[53] == 0xFC;

  const int channels = mapChannels(header + 64, mChannelMap);
  if (channels < 1) return KREL_ERR_FORMAT;
  const int32_t channelTag = channels;
  metaData(kTagMusic, "Number of channels", &channelTag, 4, KREL_TAGDATATYPE_INT, 0);
  r = makeChannels(channels);
  if (r != KREL_OK) return r;
  for (int c = 0; c < kFileChannels; ++c) {
    if (mChannelMap[c] < 0) continue;
    mDefaultPan[mChannelMap[c]] = header[64 + c] < 8 ? 0 : 255;
    mDefaultVolume[mChannelMap[c]] = 64;
  }

  uint8_t list[kOrders];
  r = codecReadExactly(mFile, list, orders);
  if (r != KREL_OK) return r;
  std::memset(mOrderList, 0, sizeof mOrderList);
  mOrderCount = 0;
  int highest = -1;
  for (uint32_t i = 0; i < orders; ++i) {
    if (list[i] >= 254) continue;
    mOrderList[mOrderCount++] = list[i];
    highest = list[i] > highest ? list[i] : highest;
  }
  const int derivedPatterns = highest + 1 > 0 ? highest + 1 : 1;
  uint8_t pointers[2 * kSamples];
  r = codecReadExactly(mFile, pointers, 2 * instruments);
  if (r != KREL_OK) return r;
  const uint32_t readPatterns = headerPatterns < kPlayablePatterns ? headerPatterns : kPlayablePatterns;
  uint8_t patternPointers[2 * kPlayablePatterns];
  r = codecReadExactly(mFile, patternPointers, 2 * readPatterns);
  if (r != KREL_OK) return r;
  if (panTable) {
    uint8_t pans[kFileChannels];
    r = codecSeekTo(mFile, kHeaderBytes + orders + 2 * instruments + 2 * headerPatterns);
    if (r == KREL_OK) r = codecReadExactly(mFile, pans, kFileChannels);
    if (r != KREL_OK) return r;
    for (int c = 0; c < kFileChannels; ++c) {
      if (mChannelMap[c] >= 0 && (pans[c] & 0x10)) mDefaultPan[mChannelMap[c]] = static_cast<uint8_t>((pans[c] & 0x0F) * 16);
    }
  }
  if (mono) {
    for (int c = 0; c < channels; ++c) mDefaultPan[c] = 128;
  }

  mSampleCount = static_cast<int32_t>(instruments);
  mInstrumentCount = static_cast<int32_t>(instruments);
  for (uint32_t i = 0; i < instruments; ++i) {
    r = loadInstrument(static_cast<int>(i), little(pointers + 2 * i, 2) * 16, fileSize);
    if (r != KREL_OK) return r;
  }

  const int patterns = static_cast<int>(headerPatterns) > derivedPatterns ? static_cast<int>(headerPatterns)
                                                                            : derivedPatterns;
  mPatterns = static_cast<MusicPattern *>(KREL_Memory_Calloc(static_cast<uint32_t>(patterns * sizeof(MusicPattern))));
  if (!mPatterns) return KREL_ERR_MEMORY;
  mPatternCount = patterns;
  mPatternCount2 = static_cast<int32_t>(headerPatterns);
  const uint32_t cellBytes = static_cast<uint32_t>(kRows * channels * sizeof(MusicNote));
  for (int p = 0; p < patterns; ++p) {
    MusicPattern &pattern = mPatterns[p];
    pattern.rows = kRows;
    if (p >= kPlayablePatterns) continue;
    pattern.notes = static_cast<MusicNote *>(KREL_Memory_Calloc(cellBytes));
    if (!pattern.notes) return KREL_ERR_MEMORY;
    if (static_cast<uint32_t>(p) >= readPatterns) continue;
    r = loadPattern(&pattern, little(patternPointers + 2 * p, 2) * 16);
    if (r != KREL_OK) return r;
  }

  for (int i = 0; i < mSampleCount; ++i) {
    if (!mSamples[i].sound) continue;
    r = loadSampleData(&mSamples[i], mSampleOffsets[i], mSampleFormats[i] & 1, mSampleFormats[i] & 2);
    if (r != KREL_OK) return r;
  }
  return finishOpen(mode, info, "Krel S3M Target Unit", channels);
}

// Krel S3M codec - playback

KREL_RESULT CodecS3M::runTick(bool voices) { return runPatternTick(voices); }

void CodecS3M::processRowTick(bool voices) {
  const MusicNote *row = patternRow(true);
  if (!row) return;
  int jumpOrder = -1;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = row[c];
    MusicVirtualChannel *voice = voiceOf(channel);
    const bool note = cell.note && cell.note != 255;
    if (cell.instrument) channel->lastInstrument = static_cast<uint8_t>(cell.instrument - 1);
    if (note) channel->note = static_cast<uint8_t>(cell.note - 1);
    MusicSample *sample = sampleOf(channel);
    const int32_t oldPeriod = voice->period;
    const int32_t oldVolume = voice->volume;
    if (channel->previousEffect == kTremolo && cell.effect != kTremolo) voice->volume += voice->volumeDelta;
    channel->previousEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->flags = 0;
    if (note) {
      if (voice == dummyVirtualChannel()) {
        MusicVirtualChannel *got = nullptr;
        if (allocVirtualChannel(channel, sample, &got) == KREL_OK) voice = got;
      }
      voice->sample = sample;
      channel->notePeriod = periodOf(channel->note, sample->baseRate);
      voice->pan = channel->pan;
      if (cell.effect != kPortamento && cell.effect != kPortamentoSlide) voice->period = channel->notePeriod;
      voice->flags = KREL_MUSIC_TRIGGER;
    }
    if (cell.instrument) {
      voice->volume = sample->defaultVolume;
      channel->tremorCounter = 0;
      if (!(channel->waveControl & 0x0C)) channel->vibratoPosition = 0;
      if (!(channel->waveControl & 0xC0)) channel->tremoloPosition = 0;
    }
    voice->periodDelta = 0;
    voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_VOLUME | KREL_MUSIC_PAN;
    if (cell.volume) voice->volume = cell.volume - 1;
    if (cell.note == 255) voice->volume = 0;
    const int x = cell.parameter >> 4;
    const int y = cell.parameter & 15;
    switch (cell.effect) {
      case kSpeed:
        if (cell.parameter) mSpeed = cell.parameter;
        break;
      case kJump:
        jumpOrder = jumpToOrder(cell.parameter);
        break;
      case kBreak:
        breakToRow(x * 10 + y, jumpOrder);
        break;
      case kVolumeSlide: {
        if (cell.parameter) channel->volumeSlideMemory = cell.parameter;
        const int m = channel->volumeSlideMemory;
        if ((m & 15) == 15) {
          voice->volume += m >> 4;
        } else if (m >= 0xF0) {
          voice->volume -= m & 15;
        }
        if (mFastVolumeSlides) {
          if ((m & 15) == 0) voice->volume += m >> 4;
          if (m < 16) voice->volume -= m & 15;
        }
        voice->volume = heldVolume(voice->volume);
        break;
      }
      case kSlideDown:
      case kSlideUp: {
        if (cell.parameter) channel->slideMemory = cell.parameter;
        const int m = channel->slideMemory;
        const int sign = cell.effect == kSlideDown ? 1 : -1;
        if (m >= 0xF0) {
          voice->period = heldPeriod(static_cast<int64_t>(voice->period) + sign * 4 * (m & 15));
        } else if (m >= 0xE0) {
          voice->period = heldPeriod(static_cast<int64_t>(voice->period) + sign * (m & 15));
        }
        break;
      }
      case kPortamento:
      case kPortamentoSlide:
        if (cell.parameter) {
          if (cell.effect == kPortamento) {
            channel->portamentoSpeed = cell.parameter;
          } else {
            channel->volumeSlideMemory = cell.parameter;
          }
        }
        channel->portamentoTarget = channel->notePeriod;
        voice->flags &= ~(KREL_MUSIC_TRIGGER | KREL_MUSIC_FREQUENCY);
        break;
      case kVibrato:
      case kFineVibrato:
        if (x) channel->vibratoSpeed = static_cast<uint8_t>(x);
        if (y) channel->vibratoDepth = static_cast<uint8_t>(y);
        break;
      case kTremolo:
        if (x) channel->tremoloSpeed = static_cast<uint8_t>(x);
        if (y) channel->tremoloDepth = static_cast<uint8_t>(y);
        break;
      case kTremor:
        if (cell.parameter) {
          channel->tremorOn = static_cast<uint8_t>(x + 1);
          channel->tremorOff = static_cast<uint8_t>(y + 1);
        }
        if (channel->tremorCounter >= channel->tremorOn) voice->volumeDelta = -voice->volume;
        if (++channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case kArpeggio:
        if (cell.parameter) channel->arpeggioMemory = cell.parameter;
        break;
      case kVibratoSlide:
        if (cell.parameter) channel->volumeSlideMemory = cell.parameter;
        break;
      case kOffset: {
        const uint32_t offset = static_cast<uint32_t>(cell.parameter) * 256;
        if (offset < sample->loopStart + sample->loopLength) {
          voice->startOffset = static_cast<int32_t>(offset);
        } else {
          voice->flags &= ~KREL_MUSIC_TRIGGER;
          voice->flags |= KREL_MUSIC_STOP;
        }
        break;
      }
      case kRetrigger:
        if (cell.parameter) {
          channel->retriggerType = static_cast<uint8_t>(x);
          channel->retriggerInterval = static_cast<uint8_t>(y);
        }
        break;
      case kSpecial:
        switch (x) {
          case 2:
            if (channel->lastInstrument < mSampleCount) finetuneToRate(y, &mSamples[channel->lastInstrument].baseRate);
            break;
          case 3:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y);
            break;
          case 4:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0x0F) | (y << 4));
            break;
          case 8:
            voice->pan = 16 * y;
            break;
          case 0xA:
            voice->pan = ((y < 8 ? y : y - 16) + 8) * 16;
            break;
          case 0xB:
            patternLoop(channel, y);
            break;
          case 0xD:
            voice->period = oldPeriod;
            voice->volume = oldVolume;
            voice->flags &= ~(KREL_MUSIC_FREQUENCY | KREL_MUSIC_PAN | KREL_MUSIC_VOLUME | KREL_MUSIC_TRIGGER);
            break;
          case 0xE:
            mPatternDelay = y * mSpeed;
            break;
          default:
            break;
        }
        break;
      case kTempo:
        if (cell.parameter >= 32) setBPM(cell.parameter);
        break;
      case kGlobalVolume:
        mGlobalVolume = cell.parameter < 64 ? cell.parameter : 64;
        break;
      case kPan:
        voice->pan = cell.parameter * 2;
        break;
      default:
        break;
    }
    if (voices) updateVoice(voice, channel);
  }
}

void CodecS3M::processEffectTick(bool voices) {
  const MusicNote *row = patternRow(false);
  if (!row) return;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = row[c];
    MusicVirtualChannel *voice = voiceOf(channel);
    const MusicSample *sample = voice->sample ? voice->sample : &defaultSample;
    voice->volumeDelta = 0;
    voice->periodDelta = 0;
    voice->flags = 0;
    const int y = cell.parameter & 15;
    const auto volumeSlide = [&] {
      const int m = channel->volumeSlideMemory;
      if ((m & 15) == 0) {
        voice->volume += m >> 4;
      } else if (m < 16) {
        voice->volume -= m & 15;
      }
      voice->volume = heldVolume(voice->volume);
      voice->flags |= KREL_MUSIC_VOLUME;
    };
    switch (cell.effect) {
      case kVolumeSlide:
        volumeSlide();
        break;
      case kSlideDown:
        if (channel->slideMemory < 0xE0) {
          voice->period = heldPeriod(static_cast<int64_t>(voice->period) + 4 * channel->slideMemory);
        }
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      case kSlideUp:
        if (channel->slideMemory < 0xE0) {
          voice->period = heldPeriod(static_cast<int64_t>(voice->period) - 4 * channel->slideMemory);
          voice->flags |= voice->period > 0 ? KREL_MUSIC_FREQUENCY : KREL_MUSIC_STOP;
        }
        break;
      case kPortamento:
        slideToTarget(voice, channel);
        break;
      case kPortamentoSlide:
        slideToTarget(voice, channel);
        volumeSlide();
        break;
      case kVibratoSlide:
        vibrate(voice, channel, false);
        volumeSlide();
        break;
      case kVibrato:
        vibrate(voice, channel, false);
        break;
      case kFineVibrato:
        vibrate(voice, channel, true);
        break;
      case kTremolo:
        tremble(voice, channel, true);
        break;
      case kTremor:
        if (channel->tremorCounter >= channel->tremorOn) voice->volumeDelta = -voice->volume;
        if (++channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case kArpeggio: {
        const int phase = mTick % 3;
        if (phase) {
          const int m = channel->arpeggioMemory;
          const int step = phase == 1 ? m >> 4 : m & 15;
          voice->periodDelta = periodOf(channel->note + step, sample->baseRate) - periodOf(channel->note, sample->baseRate);
        }
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      }
      case kRetrigger: {
        const int interval = channel->retriggerInterval;
        if (!interval || mTick % interval) break;
        const int type = channel->retriggerType;
        static const int8_t kChange[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
        int volume = voice->volume + kChange[type];
        if (type == 6) volume = 0;
        if (type == 7) volume = voice->volume / 2;
        if (type == 15) volume = voice->volume * 2;
        voice->volume = type == 0 || type == 6 ? volume : heldVolume(volume);
        voice->pan = channel->pan;
        voice->period = channel->notePeriod;
        voice->periodDelta = 0;
        voice->flags |= KREL_MUSIC_VOLUME | KREL_MUSIC_PAN | KREL_MUSIC_FREQUENCY | KREL_MUSIC_TRIGGER;
        break;
      }
      case kSpecial:
        if ((cell.parameter >> 4) == 0xC) {
          if (mTick == y) {
            voice->volume = 0;
            voice->flags |= KREL_MUSIC_VOLUME;
          }
        } else if ((cell.parameter >> 4) == 0xD) {
          if (mTick == y) {
            if (voice == dummyVirtualChannel()) {
              MusicVirtualChannel *got = nullptr;
              if (allocVirtualChannel(channel, sampleOf(channel), &got) == KREL_OK) voice = got;
              voice->sample = sampleOf(channel);
            }
            if (cell.instrument) {
              voice->volume = voice->sample->defaultVolume;
              if (!(channel->waveControl & 0x0C)) channel->vibratoPosition = 0;
              if (!(channel->waveControl & 0xC0)) channel->tremoloPosition = 0;
              channel->tremorCounter = 0;
              voice->flags |= KREL_MUSIC_VOLUME;
            }
            voice->pan = channel->pan;
            voice->period = channel->notePeriod;
            voice->periodDelta = 0;
            voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_PAN;
            if (cell.volume) {
              voice->volume = cell.volume - 1;
              voice->flags |= KREL_MUSIC_VOLUME;
            }
            voice->flags |= KREL_MUSIC_TRIGGER;
          } else {
            voice->flags &= ~(KREL_MUSIC_VOLUME | KREL_MUSIC_FREQUENCY | KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER);
          }
        }
        break;
      default:
        break;
    }
    if (voices) updateVoice(voice, channel);
  }
}

bool CodecS3M::checkInvariants() const {
  if (!MusicSong::checkInvariants()) return false;
  if (mSampleCount < 0 || mSampleCount > kSamples) return false;
  if (!mPatterns) return true;
  if (mChannelCount < 1 || mChannelCount > kFileChannels) return false;
  if (mOrderCount < 0 || mOrderCount > kOrders || mPatternCount < 1) return false;
  for (int p = 0; p < mPatternCount; ++p) {
    if (mPatterns[p].rows != kRows || (p < kPlayablePatterns && !mPatterns[p].notes)) return false;
  }
  for (int i = 0; i < kOrders; ++i) {
    if (mOrderList[i] >= mPatternCount || mOrderList[i] >= kPlayablePatterns) return false;
  }
  return true;
}

// Krel S3M codec - description

Codec *CodecS3M::construct(void *storage) { return new (storage) CodecS3M(); }

KREL_CODEC_DESCRIPTION_EX *CodecS3M::getDescription() {
  static KREL_CODEC_DESCRIPTION_EX sDescription;
  return describe<CodecS3M>(&sDescription, "Krel S3M Codec", KREL_SOUND_TYPE_S3M);
}

}  // namespace Krel
