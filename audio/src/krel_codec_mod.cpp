/*
 * Opens a tracker module by reading its header, patterns and sample data in file order, then plays
 * it tick by tick. The open creates a sound for a sample from its header alone and fills it later,
 * once the patterns have been read. During play one pass starts the notes of a row and a second
 * applies its running effects. Both passes work out period, volume, pan and flags on a channel's
 * voice, then hand that voice to updateVoice. The order list, the pattern table and the channels'
 * effect memories are the state they share.
 */
#include "audio/src/krel_codec_mod.h"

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
// 20 bytes of title, 31 sample headers of 30 bytes, the order count, one more byte, 128 orders and
// the 4-byte signature: 20 + 930 + 2 + 128 + 4 = 1084.
constexpr uint32_t kHeaderBytes = 1084;
// Period slides stop here: far below any audible frequency, far from
// overflowing a period that slides down for hours.
constexpr int32_t kMaxPeriod = 1 << 24;

CodecMOD *modOf(KREL_CODEC_STATE *state) { return static_cast<CodecMOD *>(Codec::fromState(state)); }

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// The digit forms are read as decimal, so "12CH" gives 12 and "6CHN" gives 6. A signature such as
// "64CH" still returns 64; openFile applies the limit of 1 to kMaxChannels.
int CodecMOD::channelsOfSignature(const uint8_t s[4]) {
  if (!std::memcmp(s, "M.K.", 4) || !std::memcmp(s, "M!K!", 4) || !std::memcmp(s, "FLT4", 4)) return 4;
  if (!std::memcmp(s, "6CHN", 4)) return 6;
  if (!std::memcmp(s, "8CHN", 4)) return 8;
  if (isDigit(s[0]) && isDigit(s[1]) && s[2] == 'C' && s[3] == 'H') return (s[0] - '0') * 10 + (s[1] - '0');
  if (isDigit(s[0]) && !std::memcmp(s + 1, "CHN", 3)) return s[0] - '0';
  return 0;
}

// The instrument number is split over the high nibbles of bytes 0 and 2, and the period takes 12
// bits. Bytes 11 AC 2C 20 (hex) give instrument 0x12 = 18, period 0x1AC = 428, effect 0xC and
// parameter 0x20.
MusicNote CodecMOD::convertCell(const uint8_t b[4]) {
  MusicNote note = {};
  note.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
  const int32_t period = ((b[0] & 0x0F) << 8) | b[1];
  if (period) {
    // Takes the first table entry at or below the period. A period smaller than all 108 entries
    // leaves note 0, which playback treats as no note.
    for (int i = 0; i < 108; ++i) {
      if (noteTableEntry(24 + i) <= period) {
        note.note = static_cast<uint8_t>(i + 1);
        break;
      }
    }
  }
  note.effect = b[2] & 0x0F;
  note.parameter = b[3];
  return note;
}

// lastInstrument is zero-based. A number beyond the 31 samples falls back to defaultSample, so
// callers need no null check.
MusicSample *CodecMOD::sampleOf(const MusicChannel *channel) {
  return channel->lastInstrument < kSamples ? &mSamples[channel->lastInstrument] : &defaultSample;
}

// A channel without a voice gets the shared dummy, so effects can write to the result
// unconditionally. Comparing with dummyVirtualChannel() is how the passes learn that a voice must
// still be allocated.
MusicVirtualChannel *CodecMOD::voiceOf(MusicChannel *channel) {
  return channel->hasVoice() ? channel->firstVoice : dummyVirtualChannel();
}

// Krel MOD codec - open

KREL_RESULT CodecMOD::loadSample(int index, const uint8_t h[30]) {
  MusicSample &sample = mSamples[index];
  std::memset(&sample, 0, sizeof(sample));
  char name[22];
  // Control characters become terminators. A name that fills all 22 bytes has none, so its size is
  // passed along with it.
  for (int i = 0; i < 22; ++i) name[i] = h[i] < 32 ? 0 : static_cast<char>(h[i]);
  char tagName[32];
  std::snprintf(tagName, sizeof tagName, "Sample name %d", index);
  metaData(kTagMusic, tagName, name, sizeof name, KREL_TAGDATATYPE_STRING, 0);

  // Lengths are stored in 16-bit words: a field of 4000 means 8000 bytes.
  const uint32_t length = codecBigEndian(h + 22, 2) * 2;
  finetuneToRate(h[24], &sample.baseRate);
  sample.defaultVolume = h[25];
  const uint32_t loopWords = codecBigEndian(h + 26, 2);
  // The loop start is normally in words too, but if doubling it would reach the end it is taken as
  // bytes. With length 8000, a field of 3000 gives 6000, while 5000 stays 5000.
  uint32_t loopStart = loopWords * 2 < length ? loopWords * 2 : loopWords;
  uint32_t loopLength = codecBigEndian(h + 28, 2) * 2;
  // A loop starting at or past the end has nothing to loop (the cut
  // below would wrap round).
  if (loopStart >= length) loopLength = 0;
  if (loopLength && loopStart + loopLength > length) loopLength = length - loopStart;
  const bool loops = loopLength >= 3;
  // Loops under 3 bytes count as none. The range then covers the whole sample, because the offset
  // effect uses loopStart + loopLength as the sample's end.
  if (!loops) {
    loopStart = 0;
    loopLength = length;
  }
  sample.loopStart = loopStart;
  sample.loopLength = loopLength;
  // An empty sample keeps a null sound, which the loading loops in openFile skip.
  if (length == 0) return KREL_OK;

  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = length;
  info.channels = 1;
  info.defaultFrequency = static_cast<int32_t>(sample.baseRate);
  info.format = KREL_SOUND_FORMAT_PCM8;
  SoundI *sound = nullptr;
  KREL_RESULT r = static_cast<SystemI *>(mSystem)->createSound(nullptr, loops ? 0x44A : 0x449, &info, &sound);
  if (r != KREL_OK) return r;
  // Stored before the loop points are set, so that on failure the sound is still reachable through
  // mSamples.
  sample.sound = sound;
  if (loops) {
    // The loop end is inclusive: start 6000 with length 2000 ends at 7999.
    r = sound->setLoopPoints(loopStart, KREL_TIMEUNIT_PCM, loopStart + loopLength - 1, KREL_TIMEUNIT_PCM);
    if (r != KREL_OK) return r;
  }
  return KREL_OK;
}

KREL_RESULT CodecMOD::openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  uint8_t header[kHeaderBytes];
  KREL_RESULT r = readModuleHeader(KREL_SOUND_TYPE_MOD, header, kHeaderBytes);
  if (r != KREL_OK) return r;
  const uint32_t fileSize = mState.fileLength;
  const int channels = channelsOfSignature(header + kSignatureOffset);
  if (channels < 1 || channels > kMaxChannels) return KREL_ERR_FORMAT;
  const int32_t channelTag = channels;
  metaData(kTagMusic, "Number of channels", &channelTag, 4, KREL_TAGDATATYPE_INT, 0);

  // The header holds no speed or tempo, so the song starts at 6 ticks a row and tempo 125 until an
  // effect 0xF changes them.
  mPanSeparation = 0.8f;
  mSpeedFactor = 1.0f;
  mLoopForever = true;
  mSampleCount = kSamples;
  mInitialSpeed = 6;
  mInitialTempo = 125;
  mRestartOrder = 0;
  mInitialGlobalVolume = 64;
  std::memcpy(mWaveFormat.name, header, 20);
  // The title may use all 20 bytes without a terminator.
  mWaveFormat.name[20] = 0;

  for (int i = 0; i < kSamples; ++i) {
    r = loadSample(i, header + 20 + 30 * i);
    if (r != KREL_OK) return r;
  }
  mOrderCount = header[950];
  std::memset(mOrderList, 0, sizeof mOrderList);
  std::memcpy(mOrderList, header + 952, 128);
  int highest = 0;
  // All 128 entries are searched, not just the first mOrderCount, since the highest number
  // anywhere in the list decides how many patterns lie before the sample data. A highest entry of
  // 12 means 13 patterns.
  for (int i = 0; i < 128; ++i) highest = mOrderList[i] > highest ? mOrderList[i] : highest;
  const int patterns = highest + 1;

  r = makeChannels(channels);
  if (r != KREL_OK) return r;
  // Left, right, right, left, repeated for further groups of four channels.
  static const uint8_t kPans[4] = {0, 255, 255, 0};
  for (int c = 0; c < channels; ++c) {
    mDefaultPan[c] = kPans[c & 3];
    mDefaultVolume[c] = 64;
  }

  // Four channels make 64 * 4 * 4 = 1024 bytes, so 13 patterns end at 1084 + 13312 = 14396.
  const uint32_t patternBytes = static_cast<uint32_t>(kRows * channels * 4);
  // Patterns the file cannot hold are its end, found before they are made.
  if (fileSize != File::kUnknownLength &&
      static_cast<uint64_t>(kHeaderBytes) + static_cast<uint64_t>(patternBytes) * patterns > fileSize) {
    return KREL_ERR_FILE_EOF;
  }
  // Zeroed memory leaves the notes pointers null until they are filled, which the playback passes
  // test for.
  mPatterns = static_cast<MusicPattern *>(KREL_Memory_Calloc(static_cast<uint32_t>(patterns * sizeof(MusicPattern))));
  if (!mPatterns) return KREL_ERR_MEMORY;
  mPatternCount = mPatternCount2 = patterns;
  uint8_t *raw = static_cast<uint8_t *>(KREL_Memory_Alloc(patternBytes));
  if (!raw) return KREL_ERR_MEMORY;
  // Errors leave the loop through r rather than returning, so that raw is freed in one place
  // below.
  for (int p = 0; p < patterns && r == KREL_OK; ++p) {
    MusicPattern &pattern = mPatterns[p];
    pattern.rows = kRows;
    pattern.notes =
        static_cast<MusicNote *>(KREL_Memory_Calloc(static_cast<uint32_t>(kRows * channels * sizeof(MusicNote))));
    if (!pattern.notes) {
      r = KREL_ERR_MEMORY;
      break;
    }
    r = codecReadExactly(mFile, raw, patternBytes);
    for (int cell = 0; r == KREL_OK && cell < kRows * channels; ++cell) pattern.notes[cell] = convertCell(raw + cell * 4);
  }
  KREL_Memory_Free(raw);
  if (r != KREL_OK) return r;

  uint32_t total = 0;
  for (const MusicSample &sample : mSamples) {
    if (sample.sound) total += sample.sound->mLengthBytes;
  }
  uint32_t position = 0;
  mFile->tell(&position);
  // If the file is too short for the samples to follow the patterns, their data is taken to be its
  // last `total` bytes. With 20000 bytes, 6000 of samples and position 14396, reading moves back
  // to 14000. The test against kHeaderBytes - 4 keeps that point behind the order list.
  if (fileSize != File::kUnknownLength && fileSize > total && fileSize - total > kHeaderBytes - 4 &&
      static_cast<uint64_t>(fileSize) < static_cast<uint64_t>(position) + total) {
    r = codecSeekTo(mFile, fileSize - total);
    if (r != KREL_OK) return r;
  }
  for (MusicSample &sample : mSamples) {
    if (!sample.sound) continue;
    void *p1 = nullptr;
    void *p2 = nullptr;
    uint32_t l1 = 0;
    uint32_t l2 = 0;
    r = sample.sound->lock(0, sample.sound->mLengthBytes, &p1, &p2, &l1, &l2);
    if (r != KREL_OK) return r;
    uint32_t got = 0;
    r = p1 && l1 ? mState.readFn(mState.file, p1, l1, &got, nullptr) : KREL_OK;
    // Unlocked before the result is looked at, so no error path leaves the sound locked.
    sample.sound->unlock(p1, p2, l1, l2);
    // Missing sample data is not an error: the module opens with what was read. A short pattern,
    // by contrast, fails the open.
    if (r == KREL_ERR_FILE_EOF) break;
    if (r != KREL_OK) return r;
  }
  return finishOpen(mode, info, "Krel MOD Target Unit", channels);
}

// Krel MOD codec - playback

KREL_RESULT CodecMOD::runTick(bool voices) {
  // With `voices` false both passes still advance the song's state but do not call updateVoice.
  return tickWith(voices, false, [&] { processRow(voices); }, [&] { processEffects(voices); });
}

void CodecMOD::processRow(bool voices) {
  if (mOrder < 0 || mOrder >= kOrders) mOrder = 0;
  const int patternIndex = mOrderList[mOrder];
  if (patternIndex >= mPatternCount || mRow < 0 || mRow >= kRows) return;
  // A refusal from visitRow ends the song before a channel is touched.
  if (!visitRow(mOrder, mRow)) {
    mFinished = true;
    return;
  }
  const MusicPattern &pattern = mPatterns[patternIndex];
  if (!pattern.notes) return;
  bool jumped = false;
  int jumpOrder = 0;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = pattern.notes[mRow * mChannelCount + c];
    MusicVirtualChannel *voice = voiceOf(channel);
    // Instrument 0 in a cell means none given, and the channel keeps its last one.
    if (cell.instrument) channel->lastInstrument = static_cast<uint8_t>(cell.instrument - 1);
    MusicSample *sample = sampleOf(channel);
    // Kept so that a delayed note (0xE, x = 0xD) can undo this row's changes below.
    const int32_t oldPeriod = voice->period;
    const int32_t oldVolume = voice->volume;
    // When tremolo stops, the swing left by its last tick is folded into the volume before the
    // delta is cleared.
    if (channel->previousEffect == 7 && cell.effect != 7) voice->volume += voice->volumeDelta;
    channel->previousEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->flags = 0;
    if (cell.note) {
      if (voice == dummyVirtualChannel()) {
        MusicVirtualChannel *got = nullptr;
        // If the allocation fails, voice stays the dummy and the writes below land there.
        if (allocVirtualChannel(channel, sample, &got) == KREL_OK) voice = got;
      }
      voice->sample = sample;
      channel->note = cell.note;
      channel->notePeriod = notePeriod(cell.note, sample->baseRate);
      voice->pan = channel->pan;
      // The low nibble of waveControl belongs to vibrato, the high one to tremolo. Bit 2 or 3 of a
      // nibble lets the wave run on through a new note; otherwise it restarts.
      if (!(channel->waveControl & 0x0C)) channel->vibratoPosition = 0;
      if (!(channel->waveControl & 0xC0)) channel->tremoloPosition = 0;
      // Effects 3 and 5 slide towards the new note, so the voice must keep its present period as
      // the starting point.
      if (cell.effect != 3 && cell.effect != 5) voice->period = channel->notePeriod;
      voice->flags = KREL_MUSIC_TRIGGER;
    }
    if (cell.instrument) voice->volume = sample->defaultVolume;
    voice->periodDelta = 0;
    voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_VOLUME | KREL_MUSIC_PAN;
    const int x = cell.parameter >> 4;
    const int y = cell.parameter & 15;
    switch (cell.effect) {
      case 3:
        // Parameter 0 keeps the speed set earlier. Effect 5 shares the rest but not this line,
        // because its parameter is a volume slide.
        if (cell.parameter) channel->portamentoSpeed = cell.parameter;
        [[fallthrough]];
      case 5:
        channel->portamentoTarget = channel->notePeriod;
        // Without the trigger the sample plays on instead of restarting.
        voice->flags &= ~(KREL_MUSIC_TRIGGER | KREL_MUSIC_FREQUENCY);
        break;
      case 4:
        // A zero nibble keeps its old value: parameter 0x80 sets speed 8 and leaves the depth
        // alone.
        if (x) channel->vibratoSpeed = static_cast<uint8_t>(x);
        if (y) channel->vibratoDepth = static_cast<uint8_t>(y);
        break;
      case 7:
        if (x) channel->tremoloSpeed = static_cast<uint8_t>(x);
        if (y) channel->tremoloDepth = static_cast<uint8_t>(y);
        voice->flags &= ~KREL_MUSIC_VOLUME;
        break;
      case 8:
        voice->pan = cell.parameter * 2;
        voice->flags |= KREL_MUSIC_PAN;
        break;
      case 9: {
        if (cell.parameter) channel->offsetMemory = cell.parameter;
        const uint32_t offset = static_cast<uint32_t>(channel->offsetMemory) * 256;
        const uint32_t end = sample->loopStart + sample->loopLength;
        // The start is held inside the sample: parameter 0x20 asks for 8192, which becomes 7999
        // when the end is 8000. An empty sample gives 0.
        voice->startOffset = static_cast<int32_t>(offset < end ? offset : (end ? end - 1 : 0));
        break;
      }
      case 0xB:
        mNextRow = 0;
        mNextOrder = cell.parameter < mOrderCount ? cell.parameter : 0;
        jumped = true;
        jumpOrder = mNextOrder;
        break;
      case 0xC:
        voice->volume = cell.parameter;
        break;
      case 0xD: {
        // The parameter's two nibbles are decimal digits: 0x12 is row 12, and anything from 64 up
        // becomes row 0.
        const int row = x * 10 + y;
        mNextRow = row < kRows ? row : 0;
        // A jump in an earlier channel of this row keeps its order and takes only the row from
        // here: 0xB with 5, then 0xD with 0x12, leads to order 5, row 12. In the opposite channel
        // order the jump sets the row back to 0.
        const int order = jumped ? jumpOrder : mOrder + 1;
        mNextOrder = order < mOrderCount ? order : 0;
        break;
      }
      case 0xE:
        switch (x) {
          case 1:
            voice->period -= 4 * y;
            break;
          case 2:
            voice->period += 4 * y;
            if (voice->period > kMaxPeriod) voice->period = kMaxPeriod;
            break;
          case 4:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y);
            break;
          case 5:
            // Changes the sample itself, so other channels using it are affected. This cell's own
            // note already has its period, so the new rate is heard from later notes.
            if (channel->lastInstrument < kSamples) finetuneToRate(y, &mSamples[channel->lastInstrument].baseRate);
            break;
          case 6:
            patternLoop(channel, y);
            break;
          case 7:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0x0F) | (y << 4));
            break;
          case 8:
            voice->pan = 16 * y;
            voice->flags |= KREL_MUSIC_PAN;
            break;
          case 0xA:
            voice->volume = voice->volume + y > 64 ? 64 : voice->volume + y;
            break;
          case 0xB:
            voice->volume = voice->volume - y < 0 ? 0 : voice->volume - y;
            break;
          case 0xD:
            // The note waits for processEffects to start it at tick y. Its number, period and
            // sample are already stored by now.
            voice->period = oldPeriod;
            voice->volume = oldVolume;
            voice->flags = 0;
            break;
          case 0xE:
            // Counted in ticks: y = 3 at speed 6 holds the row for 18 more.
            mPatternDelay = y * mSpeed;
            break;
          default:
            break;
        }
        break;
      case 0xF:
        // Values from 32 up set the tempo, 1 to 31 the ticks per row, and 0 does nothing.
        if (cell.parameter >= 32) {
          setBPM(cell.parameter);
        } else if (cell.parameter) {
          mSpeed = cell.parameter;
        }
        break;
      default:
        break;
    }
    if (voices) updateVoice(voice, channel);
  }
}

void CodecMOD::processEffects(bool voices) {
  if (mOrder < 0 || mOrder >= kOrders) return;
  const int patternIndex = mOrderList[mOrder];
  if (patternIndex >= mPatternCount || mRow < 0 || mRow >= kRows || !mPatterns[patternIndex].notes) return;
  const MusicPattern &pattern = mPatterns[patternIndex];
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = pattern.notes[mRow * mChannelCount + c];
    MusicVirtualChannel *voice = voiceOf(channel);
    MusicSample *sample = voice->sample ? voice->sample : &defaultSample;
    // The deltas are rebuilt on each call, so vibrato and arpeggio bend the sound without altering
    // the stored period.
    voice->volumeDelta = 0;
    voice->periodDelta = 0;
    voice->flags = 0;
    const int x = cell.parameter >> 4;
    const int y = cell.parameter & 15;
    const auto volumeSlide = [&] {
      // The upward nibble wins when both are set: 0x25 raises the volume by 2.
      if (x) {
        voice->volume = voice->volume + x > 64 ? 64 : voice->volume + x;
      } else if (y) {
        voice->volume = voice->volume - y < 0 ? 0 : voice->volume - y;
      }
      voice->flags |= KREL_MUSIC_VOLUME;
    };
    const auto vibrato = [&] {
      const int value = waveValue(channel->waveControl & 3, channel->vibratoPosition);
      // The mask drops the two lowest bits, leaving steps of 4: a wave value of 255 at depth 4
      // gives 1020 >> 5 = 31, then 28. The sign comes from the wave position.
      int32_t delta = ((value * channel->vibratoDepth) >> 5) & 0x7FC;
      if (channel->vibratoPosition < 0) delta = -delta;
      voice->periodDelta = delta;
      channel->vibratoPosition = advanceWave(channel->vibratoPosition, channel->vibratoSpeed);
      voice->flags |= KREL_MUSIC_FREQUENCY;
    };
    switch (cell.effect) {
      case 0:
        if (cell.parameter) {
          // Arpeggio cycles through base note, +x and +y: parameter 0x47 plays +4 on tick 1, +7 on
          // tick 2 and the base on tick 3.
          const int phase = mTick % 3;
          if (phase) {
            const int step = phase == 1 ? x : y;
            voice->periodDelta = notePeriod(channel->note + step, sample->baseRate) -
                                 notePeriod(channel->note, sample->baseRate);
          }
          voice->flags |= KREL_MUSIC_FREQUENCY;
        }
        break;
      case 1:
        voice->period -= 4 * cell.parameter;
        // The floor stops repeated slides from taking the period to zero or below.
        if (voice->period < 56) voice->period = 56;
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      case 2:
        voice->period += 4 * cell.parameter;
        if (voice->period > kMaxPeriod) voice->period = kMaxPeriod;
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      case 3:
        portamentoStep(channel, voice);
        break;
      case 4:
        vibrato();
        break;
      case 5:
        portamentoStep(channel, voice);
        volumeSlide();
        break;
      case 6:
        vibrato();
        volumeSlide();
        break;
      case 7:
        tremoloStep(channel, voice);
        break;
      case 0xA:
        volumeSlide();
        break;
      case 0xE:
        if (x == 9) {
          // Testing y first avoids a division by zero. With y = 3 the note restarts on ticks 3, 6
          // and so on.
          if (y && mTick % y == 0) voice->flags |= KREL_MUSIC_TRIGGER | KREL_MUSIC_VOLUME | KREL_MUSIC_PAN;
        } else if (x == 0xC) {
          if (mTick == y) {
            // Only the volume drops; the voice stays, and a later volume change can make it heard
            // again.
            voice->volume = 0;
            voice->flags |= KREL_MUSIC_VOLUME;
          }
        } else if (x == 0xD) {
          if (mTick == y) {
            // processRow already tried to allocate a voice for a cell with a note, so this covers
            // a channel still without one. The sample is set even if allocation fails again,
            // because the next step reads through it.
            if (voice == dummyVirtualChannel()) {
              MusicVirtualChannel *got = nullptr;
              if (allocVirtualChannel(channel, sampleOf(channel), &got) == KREL_OK) voice = got;
              voice->sample = sampleOf(channel);
            }
            if (cell.instrument) voice->volume = voice->sample->defaultVolume;
            voice->pan = channel->pan;
            voice->period = channel->notePeriod;
            voice->flags |= KREL_MUSIC_VOLUME | KREL_MUSIC_FREQUENCY | KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER;
          } else {
            voice->flags &= ~(KREL_MUSIC_VOLUME | KREL_MUSIC_FREQUENCY | KREL_MUSIC_TRIGGER);
          }
        }
        break;
      default:
        break;
    }
    if (voices) updateVoice(voice, channel);
  }
}

bool CodecMOD::checkInvariants() const {
  if (!MusicSong::checkInvariants()) return false;
  // Before an open has made patterns there is nothing more to check.
  if (!mPatterns) return true;
  if (mPatternCount < 1 || mPatternCount > 256) return false;
  for (int p = 0; p < mPatternCount; ++p) {
    if (mPatterns[p].rows != kRows || !mPatterns[p].notes) return false;
  }
  for (int i = 0; i < 128; ++i) {
    if (mOrderList[i] >= mPatternCount) return false;
  }
  return true;
}

// Krel MOD codec - callbacks

namespace {

KREL_RESULT modOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  return modOf(state)->openFile(mode, info);
}

KREL_RESULT modClose(KREL_CODEC_STATE *state) {
  CodecMOD *mod = modOf(state);
  // The samples live in this class, so the song's close has to be handed the array and its size.
  mod->closeSong(mod->mSamples, CodecMOD::kSamples);
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

// Storage must hold at least sizeof(CodecMOD) bytes, the size getDescription reports. That pairing
// is what makes the cast in modOf valid.
Codec *CodecMOD::construct(void *storage) { return new (storage) CodecMOD(); }

KREL_CODEC_DESCRIPTION_EX *CodecMOD::getDescription() {
  // One static description is cleared and refilled per call, so returned pointers all refer to the
  // same object.
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel MOD Codec";
  sDescription.open = modOpen;
  sDescription.close = modClose;
  MusicSong::fillSongDescription(&sDescription);
  sDescription.type = KREL_SOUND_TYPE_MOD;
  sDescription.size = sizeof(CodecMOD);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
