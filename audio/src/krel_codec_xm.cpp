/*
 * Opens Extended Module songs and plays them tick by tick on the engine's voices. Opening reads
 * the header, then the patterns, then each instrument with its sample headers and sample data, in
 * the order the file stores them. During play, tickWith is given two jobs: processRow begins a
 * row, and processEffects carries the same row's slides and envelopes on through later ticks. Both
 * write pitch, volume and pan into a voice together with flags, and updateXMVoice passes the
 * flagged values to the engine channel. Effect memories live in the channel, so a cell with a zero
 * parameter can reuse the last value. The engine reaches all this through the callbacks that
 * getDescription fills in.
 */
#include "audio/src/krel_codec_xm.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace Krel {

namespace {

constexpr KREL_TAGTYPE kTagMusic = 9;
constexpr uint32_t kHeaderBytes = 80;
constexpr uint32_t kSampleHeaderBytes = 40;
// The scratch buffer is this much longer than the sample it holds, and loadSampleData zeroes that
// tail, so a reader running a little past the sample finds zeros.
constexpr uint32_t kScratchSlack = 72;
// Periods slide no further than this either way: far past any audible
// frequency, far from overflowing.
constexpr int32_t kMaxPeriod = 1 << 24;

// Effect numbers as a cell stores them. Past 0xF they go on through the alphabet, so G is 16 and X
// is 33. The plain effects 1, 2, 4, 6, 8 to 0xF are written as literals in the switches.
enum : uint8_t {
  kEffectArpeggio = 0,
  kEffectPortamento = 3,
  kEffectPortamentoSlide = 5,
  kEffectTremolo = 7,
  kEffectGlobalVolume = 16,  // G
  kEffectGlobalSlide = 17,   // H
  kEffectKeyOff = 20,        // K
  kEffectEnvelope = 21,      // L
  kEffectPanSlide = 25,      // P
  kEffectRetrigger = 27,     // R
  kEffectTremor = 29,        // T
  kEffectExtraFine = 33,     // X
};

// Nothing checks the cast at run time: the state has to belong to a codec made by
// CodecXM::construct.
CodecXM *xmOf(KREL_CODEC_STATE *state) { return static_cast<CodecXM *>(Codec::fromState(state)); }

// Built from single bytes, so neither the host's byte order nor the pointer's alignment matters.
uint32_t le16(const uint8_t *p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t clampPeriod(int32_t p) { return clampInt(p, -kMaxPeriod, kMaxPeriod); }

XMInstrument makeDefaultInstrument() {
  XMInstrument instrument = {};
  for (XMSample &sample : instrument.samples) {
    sample.sound = nullptr;
    sample.baseRate = 8363;
    sample.defaultVolume = 255;
  }
  return instrument;
}

// cellAt returns a reference, so the empty cell has to be an object that outlives the call.
const MusicNote kEmptyNote = {};

}  // namespace

// One instance serves every song, so playback code must not write song data into it.
XMInstrument MusicSong::defaultInstrument = makeDefaultInstrument();

// Krel XM codec - tables and data

int32_t CodecXM::periodOf(int r, int finetune, bool linear) {
  // The clamp lets callers add arpeggio steps or relative notes without minding the table's ends.
  // Linear periods fall by 64 a semitone: note 48 gives 7680 - 3072 = 4608, and finetune 64 takes
  // off 32 more, half a semitone.
  r = clampInt(r, 0, kNoteTableSize - 1);
  if (linear) return 7680 - 64 * r - finetune / 2;
  const int32_t period = noteTableEntry(r);
  // Finetune moves the period towards the neighbouring table entry by that many 128ths of the gap,
  // so -64 lands halfway to the entry below.
  if (finetune < 0 && r > 0) return period - (-finetune) * (period - noteTableEntry(r - 1)) / 128;
  // The last entry has no upper neighbour and ignores a positive finetune. A negative finetune at
  // entry 0 also comes here, and extends the gap between entries 0 and 1 downwards.
  if (r + 1 < kNoteTableSize) return period + finetune * (noteTableEntry(r + 1) - period) / 128;
  return period;
}

// Samples are stored as differences from the previous value, and the running sum wraps at 256 on
// purpose: bytes 5, 255, 3 become 5, 4, 7.
void CodecXM::undelta8(uint8_t *data, uint32_t bytes) {
  uint8_t sum = 0;
  for (uint32_t i = 0; i < bytes; ++i) data[i] = sum = static_cast<uint8_t>(sum + data[i]);
}

// The same running sum over little-endian 16-bit values, wrapping at 65536. An odd last byte is
// left as it was.
void CodecXM::undelta16(uint8_t *data, uint32_t bytes) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    sum = static_cast<uint16_t>(sum + le16(data + i));
    data[i] = static_cast<uint8_t>(sum & 0xFF);
    data[i + 1] = static_cast<uint8_t>(sum >> 8);
  }
}

// Expands packed cells. A first byte with its top bit set is a mask of the fields that follow;
// otherwise it is the note itself and the four other fields follow in full. Bytes 0x83, 0x31, 0x02
// give note 49 with instrument 2, and the fields left out are 0.
void CodecXM::unpackPattern(const uint8_t *packed, uint32_t bytes, MusicNote *cells, uint32_t count) {
  uint32_t at = 0;
  // Past the end of the data this yields 0, so a cell cut short gets empty fields. Cells after it
  // are not written and keep what the caller's buffer held.
  const auto next = [&]() -> uint8_t { return at < bytes ? packed[at++] : 0; };
  for (uint32_t cell = 0; cell < count && at < bytes; ++cell) {
    MusicNote note = {};
    const uint8_t first = next();
    if (first & 0x80) {
      if (first & 0x01) note.note = next();
      if (first & 0x02) note.instrument = next();
      if (first & 0x04) note.volume = next();
      if (first & 0x08) note.effect = next();
      if (first & 0x10) note.parameter = next();
    } else {
      note.note = first;
      note.instrument = next();
      note.volume = next();
      note.effect = next();
      note.parameter = next();
    }
    // The file marks a key-off with note 97; processRow looks for kKeyOff.
    if (note.note == 97) note.note = kKeyOff;
    // 0 means no instrument. Dropping larger numbers keeps instrument - 1 within 0 to 127.
    if (note.instrument > 128) note.instrument = 0;
    cells[cell] = note;
  }
}

// Krel XM codec - open

KREL_RESULT CodecXM::readPatterns(uint32_t fileSize, int headerPatterns) {
  // The order list may name patterns beyond the header's count. The table covers both, so cellAt
  // can index it with each listed order: 3 patterns in the header and an order naming 7 give 8
  // entries. The result is at least 1, so the allocation is not empty.
  int derived = 0;
  for (int i = 0; i < mOrderCount; ++i) derived = mOrderList[i] > derived ? mOrderList[i] : derived;
  ++derived;
  const int count = headerPatterns > derived ? headerPatterns : derived;
  mPatterns = static_cast<MusicPattern *>(KREL_Memory_Calloc(static_cast<uint32_t>(count) * sizeof(MusicPattern)));
  if (!mPatterns) return KREL_ERR_MEMORY;
  mPatternCount = mPatternCount2 = count;
  // Patterns that the file does not hold play as 64 empty rows, since their notes stay null.
  for (int p = 0; p < count; ++p) mPatterns[p].rows = 64;
  uint32_t cells = 0;
  uint8_t *packed = nullptr;
  KREL_RESULT r = KREL_OK;
  for (int p = 0; p < headerPatterns && r == KREL_OK; ++p) {
    uint8_t header[9];
    r = codecReadExactly(mFile, header, sizeof header);
    if (r != KREL_OK) break;
    MusicPattern &pattern = mPatterns[p];
    // The row count sits at byte 5 of the pattern header and the packed size at byte 7.
    pattern.rows = static_cast<int32_t>(le16(header + 5));
    const uint32_t size = le16(header + 7);
    // A pattern without data keeps its row count and null notes, which cellAt reads as empty
    // cells.
    if (size == 0) continue;
    const uint32_t count32 = static_cast<uint32_t>(pattern.rows) * static_cast<uint32_t>(mChannelCount);
    uint32_t position = 0;
    mFile->tell(&position);
    // The sum is made in 64 bits so that it cannot wrap. A file of unknown length skips this test
    // and relies on the read below to fail.
    if (fileSize != File::kUnknownLength && static_cast<uint64_t>(position) + size > fileSize) {
      r = KREL_ERR_FILE_EOF;
      break;
    }
    // A few packed bytes can claim thousands of rows, so the total of cells is limited before
    // memory is taken. Subtracting from the limit cannot wrap, because cells has passed this same
    // test.
    if (count32 > kMaxCells - cells) {
      r = KREL_ERR_FORMAT;
      break;
    }
    cells += count32;
    if (!packed) {
      // The size is a 16-bit field, so one buffer of 65536 bytes fits each pattern and is reused
      // until the loop ends.
      packed = static_cast<uint8_t *>(KREL_Memory_Alloc(0x10000));
      if (!packed) {
        r = KREL_ERR_MEMORY;
        break;
      }
    }
    r = codecReadExactly(mFile, packed, size);
    // The packed bytes are read even when there are no cells to fill, to bring the file to the
    // next pattern. After a failed read, continue reaches the loop condition, which ends the loop
    // and lets the buffer be freed.
    if (r != KREL_OK || count32 == 0) continue;
    pattern.notes = static_cast<MusicNote *>(KREL_Memory_Calloc(count32 * static_cast<uint32_t>(sizeof(MusicNote))));
    if (!pattern.notes) {
      r = KREL_ERR_MEMORY;
      break;
    }
    unpackPattern(packed, size, pattern.notes, count32);
  }
  if (packed) KREL_Memory_Free(packed);
  return r;
}

// Reads one sample from the file's current position and puts it in its sound. An Ogg stream
// replaces the placeholder sound; other data is decoded from its differences and copied into the
// placeholder. The scratch buffer passes from sample to sample and belongs to openFile, which
// frees it.
KREL_RESULT CodecXM::loadSampleData(XMSample *sample, KREL_MODE placeholderMode, uint8_t **scratch,
                                    uint32_t *scratchBytes) {
  const uint32_t bytes = sample->byteLength;
  if (bytes + kScratchSlack > *scratchBytes) {
    // *scratch changes after the new block is known to exist, so on failure openFile still has a
    // pointer to free.
    void *grown = KREL_Memory_ReAlloc(*scratch, bytes + kScratchSlack);
    if (!grown) return KREL_ERR_MEMORY;
    *scratch = static_cast<uint8_t *>(grown);
    *scratchBytes = bytes + kScratchSlack;
  }
  uint8_t *data = *scratch;
  uint32_t got = 0;
  KREL_RESULT r = mState.readFn(mState.file, data, bytes, &got, nullptr);
  // A file that ends early is accepted: the sample keeps what was read.
  if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
  if (got > bytes) got = bytes;
  // What the file did not hold is silence, not an earlier sample's bytes.
  std::memset(data + got, 0, *scratchBytes - got);
  SoundI *sound = sample->sound;
  // An Ogg stream begins four bytes into the data, which is why the length passed on is bytes - 4.
  // At least 8 bytes are needed for the comparison.
  if (bytes >= 8 && !std::memcmp(data + 4, "OggS", 4)) {
    // The mask takes out the 0x2400 that readInstrument added for the placeholder, and 0x800 with
    // it. The loop bits stay.
    const KREL_MODE mode = (placeholderMode & ~static_cast<KREL_MODE>(0x2C00)) | KREL_MODE_FROM_MEMORY;
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = bytes - 4;
    info.suggestedSoundType = KREL_SOUND_TYPE_OGGVORBIS;
    // The pointer is cleared as soon as the placeholder is released. If createSound then fails,
    // closeFile does not release the same sound twice.
    sound->release(1);
    sample->sound = nullptr;
    SoundI *ogg = nullptr;
    r = static_cast<SystemI *>(mSystem)->createSound(reinterpret_cast<const char *>(data + 4), mode, &info, &ogg);
    if (r != KREL_OK) return r;
    sample->sound = ogg;
    return applyLoop(sample, placeholderMode);
  }
  // Decoding must come before the copy. Zeros that fill a short read are differences of 0 here, so
  // they hold the last level reached.
  if (sample->format == 2) {
    undelta16(data, bytes);
  } else {
    undelta8(data, bytes);
  }
  void *p1 = nullptr;
  void *p2 = nullptr;
  uint32_t l1 = 0;
  uint32_t l2 = 0;
  // The locked range can come back as two areas. The second takes up where the first stopped, and
  // neither copy goes beyond the sample's bytes.
  r = sound->lock(0, bytes, &p1, &p2, &l1, &l2);
  if (r != KREL_OK) return r;
  uint32_t copied = 0;
  if (p1 && l1) {
    const uint32_t n = l1 < bytes ? l1 : bytes;
    std::memcpy(p1, data, n);
    copied = n;
  }
  if (p2 && l2 && copied < bytes) std::memcpy(p2, data + copied, l2 < bytes - copied ? l2 : bytes - copied);
  sound->unlock(p1, p2, l1, l2);
  return applyLoop(sample, placeholderMode);
}

// Fits the loop to the sound's real length and sets it. With 1000 frames, a loop at 900 of length
// 200 is cut to 100 and its end point becomes 999, since end points are inclusive. The sample must
// already have a sound.
KREL_RESULT CodecXM::applyLoop(XMSample *sample, KREL_MODE mode) {
  // The loop is kept inside the sound (a decoded Ogg stream's frames, or
  // the PCM frames).
  const uint32_t frames = sample->sound->mLength;
  // A start beyond the end makes the whole sample the loop.
  if (sample->loopStart >= frames) {
    sample->loopStart = 0;
    sample->loopLength = frames;
  } else if (sample->loopLength > frames - sample->loopStart) {
    // The branch above ensures loopStart is below frames, so the subtraction cannot wrap.
    sample->loopLength = frames - sample->loopStart;
  }
  // The trimmed values stay in the sample even when no loop is set, because the sample offset
  // effect uses them to find the end.
  if (!(mode & (KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG)) || sample->loopLength < 2) return KREL_OK;
  return sample->sound->setLoopPoints(sample->loopStart, KREL_TIMEUNIT_PCM,
                                      sample->loopStart + sample->loopLength - 1, KREL_TIMEUNIT_PCM);
}

// Reads one instrument: its header, all its sample headers, then all its sample data. The data
// follows the last header, so a first pass creates the sounds and a second one fills them, in the
// same order. The file must stand at the start of the instrument, and is left at the start of the
// next.
KREL_RESULT CodecXM::readInstrument(XMInstrument *instrument, int index, uint8_t **scratch, uint32_t *scratchBytes,
                                    uint32_t fileSize) {
  uint32_t start = 0;
  KREL_RESULT r = mFile->tell(&start);
  if (r != KREL_OK) return r;
  uint8_t head[29];
  r = codecReadExactly(mFile, head, sizeof head);
  if (r != KREL_OK) return r;
  // The header states its own size, which may exceed what is read here. The seek to headerEnd
  // skips the rest.
  const uint64_t headerEnd = static_cast<uint64_t>(start) + le32(head);
  std::memcpy(instrument->name, head + 4, 22);
  const uint32_t samples = le16(head + 27);
  // The sample array and the local header table have room for kSamplesPerInstrument and no more.
  if (samples > kSamplesPerInstrument) return KREL_ERR_FORMAT;
  instrument->sampleCount = static_cast<int32_t>(samples);
  if (samples) {
    uint8_t rest[212];
    r = codecReadExactly(mFile, rest, sizeof rest);
    if (r != KREL_OK) return r;
    // rest begins 29 bytes into the instrument header, and the key map has one sample index for
    // each of 96 notes.
    std::memcpy(instrument->keyMap, rest + 4, 96);
    XMEnvelope *envelopes[2] = {&instrument->volume, &instrument->pan};
    for (int e = 0; e < 2; ++e) {
      XMEnvelope &envelope = *envelopes[e];
      // The two envelopes lie interleaved by field. For the second, e is 1: points at 148, count
      // at 197, sustain at 201, type at 205.
      const uint8_t *points = rest + 100 + 48 * e;
      envelope.count = rest[196 + e];
      if (envelope.count > kEnvelopePoints) return KREL_ERR_FORMAT;
      for (int i = 0; i < kEnvelopePoints; ++i) {
        envelope.points[i].tick = static_cast<uint16_t>(le16(points + 4 * i));
        const uint32_t value = le16(points + 4 * i + 2);
        // Capping at 64 keeps the fixed-point values in envelopeStep between 0 and 64 << 16, and
        // checkInvariants relies on it.
        envelope.points[i].value = static_cast<uint16_t>(value > 64 ? 64 : value);
      }
      envelope.sustain = rest[198 + 3 * e];
      envelope.loopStart = rest[199 + 3 * e];
      envelope.loopEnd = rest[200 + 3 * e];
      // Playback tests bit 1 for an envelope in use, 2 for its sustain point and 4 for its loop.
      envelope.type = rest[204 + e];
      // A single point has no segment to follow, so the envelope is switched off. Code that sees
      // the type bit set can then count on two points.
      if (envelope.count < 2) envelope.type = 0;
    }
    instrument->vibratoType = rest[206];
    instrument->vibratoSweep = rest[207];
    instrument->vibratoDepth = rest[208];
    instrument->vibratoRate = rest[209];
    // Taken from a level of 65536 on each tick after key-off. A file value of 1024 becomes 2048
    // and fades the voice out in 32 ticks.
    instrument->fadeOut = static_cast<int32_t>(le16(rest + 210)) * 2;
  }
  if (fileSize != File::kUnknownLength && headerEnd > fileSize) return KREL_ERR_FILE_EOF;
  r = codecSeekTo(mFile, static_cast<uint32_t>(headerEnd));
  if (r != KREL_OK) return r;

  uint8_t headers[kSamplesPerInstrument][kSampleHeaderBytes];
  KREL_MODE modes[kSamplesPerInstrument] = {};
  for (uint32_t s = 0; s < samples; ++s) {
    r = codecReadExactly(mFile, headers[s], kSampleHeaderBytes);
    if (r != KREL_OK) return r;
  }
  uint32_t position = 0;
  mFile->tell(&position);
  // Data the file cannot hold is not made room for.
  uint32_t left = fileSize != File::kUnknownLength && fileSize > position ? fileSize - position : 0;
  // Without a known length there is no budget to share out, and short data is dealt with when it
  // is read.
  if (fileSize == File::kUnknownLength) left = 0xFFFFFFFFu;
  for (uint32_t s = 0; s < samples; ++s) {
    const uint8_t *h = headers[s];
    XMSample &sample = instrument->samples[s];
    // Counts samples with no data too, so that the total equals the sum of sampleCount that
    // openFile uses to size mSamplePointers.
    ++mSampleCount;
    uint32_t length = le32(h);
    // The samples share what is left of the file: with 1000 bytes left, two samples claiming 600
    // get 600 and 400.
    if (length > left) length = left;
    left -= length;
    uint32_t loopStart = le32(h + 4);
    uint32_t loopLength = le32(h + 8);
    sample.defaultVolume = h[12];
    sample.finetune = static_cast<int8_t>(h[13]);
    const uint8_t type = h[14];
    sample.pan = h[15];
    sample.relativeNote = static_cast<int8_t>(h[16]);
    sample.byteLength = length;
    sample.format = (type & 0x10) ? 2 : 1;
    sample.baseRate = 0;
    const int kind = type & 3;
    // Without a forward or two-way loop, the loop fields span the whole sample, which gives the
    // offset effect the sample's end.
    if (kind != 1 && kind != 2) {
      loopStart = 0;
      loopLength = length;
    }
    KREL_MODE mode = 0x48;
    // A loop of no length counts as none, whatever the kind says.
    if (loopLength == 0) {
      loopStart = 0;
      loopLength = length;
      mode = 0x49;
    } else if (kind == 2) {
      mode = 0x4C;
    } else if (kind == 1) {
      mode = 0x4A;
    }
    // The file gives loop positions in bytes and the sound wants frames. A 16-bit sample's start
    // of 2000 becomes 1000, and flag 0x20 halves it again.
    const uint32_t divisor = ((type & 0x10) ? 2u : 1u) * ((type & 0x20) ? 2u : 1u);
    loopStart /= divisor;
    loopLength /= divisor;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    char tagName[32];
    // index is the instrument's, so samples of one instrument are tagged under the same name.
    std::snprintf(tagName, sizeof tagName, "Sample name %d", index);
    metaData(kTagMusic, tagName, h + 18, 22, KREL_TAGDATATYPE_STRING, 0);
    // An empty sample keeps a null sound, and the second pass passes over it.
    if (length == 0) continue;
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = length;
    info.channels = 1;
    // A default for creating the sound; the rate heard is set from the note's period in
    // updateXMVoice.
    info.defaultFrequency = 44100;
    info.format = sample.format == 2 ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_PCM8;
    SoundI *sound = nullptr;
    // Kept for the second pass, where applyLoop reads the loop bits.
    modes[s] = mode | 0x2400;
    r = static_cast<SystemI *>(mSystem)->createSound(nullptr, modes[s], &info, &sound);
    if (r != KREL_OK) return r;
    // Stored at once, so closeFile can release it if a later sample fails.
    sample.sound = sound;
  }
  for (uint32_t s = 0; s < samples; ++s) {
    XMSample &sample = instrument->samples[s];
    if (!sample.sound) continue;
    r = loadSampleData(&sample, modes[s], scratch, scratchBytes);
    if (r != KREL_OK) return r;
  }
  return KREL_OK;
}

// Reads the song in file order. An early return leaves what was built in the members, with counts
// that let closeFile clear it away.
KREL_RESULT CodecXM::openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  uint8_t header[kHeaderBytes];
  KREL_RESULT r = readModuleHeader(KREL_SOUND_TYPE_XM, header, kHeaderBytes);
  if (r != KREL_OK) return r;
  const uint32_t fileSize = mState.fileLength;
  // The signature takes 17 bytes, the song name the next 20, and byte 37 has to be 26.
  if (std::memcmp(header, "Extended Module: ", 17) || header[37] != 26) return KREL_ERR_FORMAT;

  mPanSeparation = 1.0f;
  mSpeedFactor = 1.0f;
  mInitialGlobalVolume = 64;
  mRestartOrder = 0;
  mInitialSpeed = 6;
  mInitialTempo = 125;
  std::memcpy(mWaveFormat.name, header + 17, 20);
  // A name that fills all 20 bytes has no terminator of its own.
  mWaveFormat.name[20] = 0;
  const uint32_t headerSize = le32(header + 60);
  mOrderCount = static_cast<int32_t>(le16(header + 64));
  mRestartOrder = static_cast<int32_t>(le16(header + 66));
  const int channels = static_cast<int>(le16(header + 68));
  const int patterns = static_cast<int>(le16(header + 70));
  const int instrumentTotal = static_cast<int>(le16(header + 72));
  mFormatFlags = static_cast<uint16_t>(le16(header + 74));
  mInitialSpeed = static_cast<int32_t>(le16(header + 76));
  mInitialTempo = static_cast<int32_t>(le16(header + 78));
  // Checked before anything is sized or indexed by these numbers.
  if (mOrderCount > kOrders || channels < 1 || channels > kMaxChannels) return KREL_ERR_FORMAT;
  // The order table is stored at its full size however many entries are in use.
  r = codecReadExactly(mFile, mOrderList, kOrders);
  if (r != KREL_OK) return r;
  const int32_t channelTag = channels;
  metaData(kTagMusic, "Number of channels", &channelTag, 4, KREL_TAGDATATYPE_INT, 0);
  r = makeChannels(channels);
  if (r != KREL_OK) return r;
  for (int c = 0; c < channels; ++c) {
    mDefaultPan[c] = 128;
    mDefaultVolume[c] = 64;
  }

  // The stored size counts from offset 60, where the field itself lies: 276 puts the first pattern
  // at byte 336. The sum is made in 64 bits so that it cannot wrap.
  const uint64_t patternStart = 60ull + headerSize;
  if (fileSize != File::kUnknownLength && patternStart > fileSize) return KREL_ERR_FILE_EOF;
  r = codecSeekTo(mFile, static_cast<uint32_t>(patternStart));
  if (r == KREL_OK) r = readPatterns(fileSize, patterns);
  if (r != KREL_OK) return r;

  // Patterns name instruments 1..128 only: later ones cannot sound.
  const int kept = instrumentTotal < kMaxInstruments ? instrumentTotal : kMaxInstruments;
  if (kept) {
    // Zeroed memory matters here: closeFile visits all sample slots, and those not reached must
    // hold null sounds.
    mInstruments = KREL_Memory_Calloc(static_cast<uint32_t>(kept) * static_cast<uint32_t>(sizeof(XMInstrument)));
    if (!mInstruments) return KREL_ERR_MEMORY;
  }
  uint8_t *scratch = nullptr;
  uint32_t scratchBytes = 0;
  for (int i = 0; i < kept && r == KREL_OK; ++i) {
    // Raised before the instrument is read, so that sounds made by a read that fails halfway are
    // still found by closeFile.
    mInstrumentCount = i + 1;
    r = readInstrument(&instruments()[i], i, &scratch, &scratchBytes, fileSize);
  }
  // Freed before the result is tested, so both outcomes pass through here.
  if (scratch) KREL_Memory_Free(scratch);
  if (r != KREL_OK) return r;

  if (mSampleCount) {
    // A flat list of the samples in instrument order. It points into the instrument array, so that
    // array must not move or be freed before it.
    mSamplePointers =
        static_cast<XMSample **>(KREL_Memory_Calloc(static_cast<uint32_t>(mSampleCount) * sizeof(XMSample *)));
    if (!mSamplePointers) return KREL_ERR_MEMORY;
    int n = 0;
    for (int i = 0; i < mInstrumentCount; ++i) {
      for (int s = 0; s < instruments()[i].sampleCount; ++s) mSamplePointers[n++] = &instruments()[i].samples[s];
    }
  }
  r = finishOpen(mode, info, "Krel XM Target Unit", channels);
  mPoolReference = mPool;
  return r;
}

// closeSong goes first, because voices point into the instrument storage freed below. The loop
// covers all sample slots of each instrument, and clearing the pointers and counts lets the sample
// teardown run again without effect.
void CodecXM::closeFile() {
  closeSong(nullptr, 0);
  mPoolReference = nullptr;
  for (int i = 0; mInstruments && i < mInstrumentCount; ++i) {
    for (XMSample &sample : instruments()[i].samples) {
      if (sample.sound) sample.sound->release(1);
      sample.sound = nullptr;
    }
  }
  if (mInstruments) KREL_Memory_Free(mInstruments);
  mInstruments = nullptr;
  mInstrumentCount = 0;
  if (mSamplePointers) KREL_Memory_Free(mSamplePointers);
  mSamplePointers = nullptr;
  mSampleCount = 0;
}

// Krel XM codec - playback

MusicVirtualChannel *CodecXM::voiceOf(MusicChannel *channel) {
  // A channel without a voice gets the shared dummy, so effect code can write freely.
  // updateXMVoice ignores the dummy, and its contents mean nothing to the next channel.
  return channel->hasVoice() ? channel->firstVoice : dummyVirtualChannel();
}

// lastInstrument counts from 0. A song may name an instrument it does not have, and then gets the
// silent default.
XMInstrument *CodecXM::instrumentOf(const MusicChannel *channel) const {
  return channel->lastInstrument < mInstrumentCount ? &instruments()[channel->lastInstrument] : &defaultInstrument;
}

// The key map has 96 entries, so higher notes must not index it. The index is checked against the
// array size, so it may reach an unused slot with no sound.
XMSample *CodecXM::sampleOf(const MusicChannel *channel, XMInstrument *instrument) const {
  if (instrument == &defaultInstrument || channel->note >= 96) return &defaultInstrument.samples[0];
  const uint8_t index = instrument->keyMap[channel->note];
  return index < kSamplesPerInstrument ? &instrument->samples[index] : &defaultInstrument.samples[0];
}

XMSample *CodecXM::xmSample(MusicVirtualChannel *voice) {
  // Every sample this codec gives a voice is an XMSample; a voice made
  // anew holds the engine's default one.
  if (!voice->sample || voice->sample == &MusicSong::defaultSample) return &defaultInstrument.samples[0];
  return static_cast<XMSample *>(voice->sample);
}

// Cells are stored row by row: with 4 channels, row 2 of channel 1 is cell 9. The caller must have
// checked the order, the pattern index and the row.
const MusicNote &CodecXM::cellAt(int channel) const {
  const MusicPattern &pattern = mPatterns[mOrderList[mOrder]];
  return pattern.notes ? pattern.notes[static_cast<size_t>(mRow) * static_cast<size_t>(mChannelCount) +
                                       static_cast<size_t>(channel)]
                       : kEmptyNote;
}

// When voices is false, processRow still tracks speed, jumps and notes, but does not call
// updateXMVoice.
KREL_RESULT CodecXM::runTick(bool voices) {
  return tickWith(voices, true, [&] { processRow(voices); }, [&] { processEffects(); });
}

// Moves an envelope on by one tick. state->point is the point being approached, and value and step
// are fixed point with 16 fraction bits. With points (0, 64) and (32, 0), the first call gives 64
// and a step of -2, the next 62, and the call at tick 32 gives 0 and marks the envelope finished.
void CodecXM::envelopeStep(const XMEnvelope &envelope, MusicEnvelopeState *state, MusicVirtualChannel *voice,
                           uint8_t flag) {
  const int count = envelope.count;
  if (count < 1 || state->point < 0 || state->point >= count) return;
  const XMEnvelopePoint &at = envelope.points[state->point];
  // Points whose ticks do not rise count as reached, so that a tick
  // that passed one goes on from it.
  if (state->tick != 0 && state->tick < at.tick) {
    // Step is rounded towards zero, and the clamp keeps the sum within the range of a point. Tick
    // 0 does not come here, so the first call loads point 0.
    state->value = clampInt(state->value + state->step, 0, 64 << 16);
  } else {
    // Each pass moves on a point but for the loop's jump back; equal
    // ticks inside a loop could otherwise go round for ever.
    for (int pass = 0; pass < 4 * kEnvelopePoints; ++pass) {
      // Tested before the last point, so an envelope whose loop ends there goes round instead of
      // finishing.
      if ((envelope.type & 4) && state->point == envelope.loopEnd && envelope.loopStart < count) {
        state->point = envelope.loopStart;
        state->tick = envelope.points[state->point].tick;
      }
      const XMEnvelopePoint &point = envelope.points[state->point];
      // The last value is held, and callers stop calling once finished is set.
      if (state->point >= count - 1) {
        state->value = point.value << 16;
        state->integerValue = point.value;
        state->finished = 1;
        voice->flags |= flag;
        return;
      }
      // Neither tick nor point moves while the key is held, so after the key-off the envelope goes
      // on from exactly here.
      if ((envelope.type & 2) && state->point == envelope.sustain && !voice->keyOff) {
        state->value = point.value << 16;
        state->integerValue = point.value;
        voice->flags |= flag;
        return;
      }
      const XMEnvelopePoint &next = envelope.points[state->point + 1];
      state->value = point.value << 16;
      const int ticks = next.tick - point.tick;
      // Two points on one tick would divide by zero; the value then jumps with no slope.
      state->step = ticks ? (next.value - point.value) * 65536 / ticks : 0;
      ++state->point;
      // If the next point falls on this same tick, another pass takes it at once.
      if (state->tick != next.tick) break;
    }
  }
  state->integerValue = state->value >> 16;
  ++state->tick;
  voice->flags |= flag;
}

// Adds the instrument's own vibrato to periodDelta. It must run after the effect switch, because
// vibrato and arpeggio assign periodDelta and would wipe it out.
void CodecXM::autoVibrato(XMInstrument *instrument, MusicVirtualChannel *voice) {
  const int position = voice->autoVibratoPosition & 255;
  int value = 0;
  switch (instrument->vibratoType) {
    case 1:
      // Square wave: 64 for the first half of the 256 positions, -64 for the second.
      value = position < 128 ? 64 : -64;
      break;
    case 2:
      // Falls from 0 to -63 at position 127, jumps to 64 at 128, then falls back to 0.
      value = (128 - (position + 128) % 256) / 2;
      break;
    case 3:
      // Rises from 0 to 64 at position 128, jumps to -63 at 129, then rises back to 0.
      value = (128 - (384 - position) % 256) / 2;
      break;
    default:
      value = autoVibratoEntry(position);
      break;
  }
  value *= instrument->vibratoDepth;
  // The depth grows in over vibratoSweep calls. With a sweep of 10 the first call adds nothing,
  // the fifth adds 4/10, and from the eleventh on it is full.
  if (instrument->vibratoSweep && voice->autoVibratoSweep < instrument->vibratoSweep) {
    value = value * voice->autoVibratoSweep / instrument->vibratoSweep;
    ++voice->autoVibratoSweep;
  }
  // The square wave's 64 cancels the shift, so there a depth of 8 swings the period by 8 either
  // way.
  voice->periodDelta += value >> 6;
  voice->autoVibratoPosition = (position + instrument->vibratoRate) & 255;
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

// Sets periodDelta from the wave without touching the period itself, so the pitch returns when the
// effect ends. The row tick passes advance as false and keeps the position; later ticks move it.
void CodecXM::vibrato(MusicChannel *channel, MusicVirtualChannel *voice, bool advance) {
  const int value = waveValue(channel->waveControl & 3, channel->vibratoPosition);
  // The mask drops the two lowest bits, leaving steps of 4: a value of 200 at depth 8 gives 50,
  // then 48.
  const int32_t delta = ((value * channel->vibratoDepth) >> 5) & 0x7FC;
  voice->periodDelta = channel->vibratoPosition >= 0 ? -delta : delta;
  if (advance) channel->vibratoPosition = advanceWave(channel->vibratoPosition, channel->vibratoSpeed);
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

// Mutes through volumeDelta, so the volume itself survives. With tremorOn 3 and tremorOff 2,
// counts 0 to 2 sound, 3 and 4 are silent, and the count starts over. It runs on the row tick as
// well as the later ones.
void CodecXM::tremor(MusicChannel *channel, MusicVirtualChannel *voice) {
  if (channel->tremorCounter >= channel->tremorOn) voice->volumeDelta = -voice->volume;
  ++channel->tremorCounter;
  if (channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
  voice->flags |= KREL_MUSIC_VOLUME;
}

// The upper digit wins: a memory of 0x42 slides up by 4 and ignores the 2. Volume stays within 0
// to 64.
void CodecXM::volumeSlide(MusicChannel *channel, MusicVirtualChannel *voice) {
  const int m = channel->volumeSlideMemory;
  if (m > 15) {
    voice->volume = voice->volume + (m >> 4) > 64 ? 64 : voice->volume + (m >> 4);
  } else {
    voice->volume = voice->volume - (m & 15) < 0 ? 0 : voice->volume - (m & 15);
  }
  voice->flags |= KREL_MUSIC_VOLUME;
}

// The row's share of the volume column. Kinds 6 and 7 slide here and again on each later tick in
// processEffects, while 8 and 9 act just once, here.
void CodecXM::volumeColumnRow(uint8_t value, MusicChannel *channel, MusicVirtualChannel *voice) {
  const int y = value & 15;
  switch (value >> 4) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      // 0x10 to 0x50 set volumes 0 to 64; the rest of the 0x5 range has no meaning and changes
      // nothing.
      if (value > 0x50) return;
      voice->volume = value - 16;
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case 6:
    case 8:
      voice->volume = voice->volume - y < 0 ? 0 : voice->volume - y;
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case 7:
    case 9:
      voice->volume = voice->volume + y > 64 ? 64 : voice->volume + y;
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case 0xA:
      channel->vibratoSpeed = static_cast<uint8_t>(y);
      break;
    case 0xB:
      channel->vibratoDepth = static_cast<uint8_t>(y);
      break;
    case 0xC:
      voice->pan = 16 * y;
      voice->flags |= KREL_MUSIC_PAN;
      break;
    case 0xD:
      voice->pan = voice->pan - y < 0 ? 0 : voice->pan - y;
      voice->flags |= KREL_MUSIC_PAN;
      break;
    case 0xE:
      voice->pan = voice->pan + y > 255 ? 255 : voice->pan + y;
      voice->flags |= KREL_MUSIC_PAN;
      break;
    case 0xF:
      // The digit is scaled to the range of effect 3's parameter, so 0xF4 sets speed 64. Dropping
      // the trigger keeps the running sample from restarting. notePeriod must already hold this
      // row's note.
      if (y) {
        channel->portamentoSpeed = static_cast<uint8_t>(16 * y);
        channel->portamentoTarget = channel->notePeriod;
        voice->flags &= ~KREL_MUSIC_TRIGGER;
      }
      break;
    default:
      break;
  }
}

// An instrument number resets the voice to the sample's defaults and restarts envelopes, fade and
// vibrato; a cell without one leaves them running. The volume column comes last so that it
// overrides the default volume.
void CodecXM::instrumentHandling(const MusicNote &cell, MusicChannel *channel, MusicVirtualChannel *voice,
                                 XMSample *sample) {
  if (cell.instrument) {
    voice->volume = sample->defaultVolume;
    voice->pan = sample->pan;
    voice->volumeEnvelope = MusicEnvelopeState{0, 0, 64 << 16, 64, 0, 0};
    voice->panEnvelope = MusicEnvelopeState{0, 0, 32 << 16, 32, 0, 0};
    voice->fadeOutLevel = 65536;
    voice->keyOff = 0;
    voice->autoVibratoPosition = voice->autoVibratoSweep = 0;
    // Bits 2 and 3 of waveControl let the vibrato run on across notes, and bits 6 and 7 do so for
    // tremolo. Effects E4 and E7 set them.
    if (!(channel->waveControl & 0x0C)) channel->vibratoPosition = 0;
    if (!(channel->waveControl & 0xC0)) channel->tremoloPosition = 0;
    channel->tremorCounter = 0;
    voice->flags |= KREL_MUSIC_VOLUME | KREL_MUSIC_PAN;
  }
  volumeColumnRow(cell.volume, channel, voice);
}

// Plays the first tick of a row. For each channel it settles instrument and sample, starts or
// retargets the note, applies the volume column, steps the envelopes and fade, and then runs the
// effect. Effects that slide over time mostly store their parameters here for processEffects.
void CodecXM::processRow(bool voices) {
  if (mOrder < 0 || mOrder >= kOrders) mOrder = 0;
  const int patternIndex = mOrderList[mOrder];
  if (patternIndex >= mPatternCount || mRow < 0) return;
  // A row that visitRow turns down ends the song.
  if (!visitRow(mOrder, mRow)) {
    mFinished = true;
    return;
  }
  // A break can land on a row beyond a short pattern's end, where there are no cells to read.
  if (mRow >= mPatterns[patternIndex].rows) return;
  bool jumped = false;
  int jumpOrder = 0;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = cellAt(c);
    MusicVirtualChannel *voice = voiceOf(channel);
    // With a tone portamento on a sounding voice the note is just a target: the instrument, sample
    // and playing position stay.
    const bool toneOnLive = (cell.effect == kEffectPortamento || cell.effect == kEffectPortamentoSlide) &&
                            channel->hasVoice();
    const bool hasNote = cell.note >= 1 && cell.note <= 254;
    if (!toneOnLive) {
      if (cell.instrument) channel->lastInstrument = static_cast<uint8_t>(cell.instrument - 1);
      if (hasNote) channel->note = static_cast<uint8_t>(cell.note - 1);
    }
    XMInstrument *instrument = instrumentOf(channel);
    XMSample *sample = sampleOf(channel, instrument);
    if (!toneOnLive) voice->sample = sample;
    // Kept for the note delay, which has to undo this row's changes until its tick comes.
    const int32_t oldPeriod = voice->period;
    const int32_t oldVolume = voice->volume;
    const int32_t oldPan = voice->pan;
    // When a tremolo ends, its last offset becomes part of the volume. This has to happen before
    // the offset is cleared below.
    if (channel->previousEffect == kEffectTremolo && cell.effect != kEffectTremolo) {
      voice->volume += voice->volumeDelta;
    }
    channel->previousEffect = cell.effect;
    voice->volumeDelta = 0;
    voice->flags = 0;
    if (hasNote) {
      // If no voice can be had, the dummy stays in use and the row is worked through without
      // sound.
      if (voice == dummyVirtualChannel()) {
        MusicVirtualChannel *got = nullptr;
        if (allocVirtualChannel(channel, sample, &got) == KREL_OK) voice = got;
      }
      // Cell notes count from 1: note 49 with a relative note of 12 gives table note 60.
      const int real = clampInt(cell.note + sample->relativeNote - 1, 0, kNoteTableSize - 1);
      channel->realNote = static_cast<uint8_t>(real);
      channel->notePeriod = periodOf(real, sample->finetune, linear());
      // A portamento leaves the current period alone, as that is where the slide starts.
      if (cell.effect != kEffectPortamento && cell.effect != kEffectPortamentoSlide) {
        voice->period = channel->notePeriod;
      }
      voice->flags = KREL_MUSIC_TRIGGER;
    }
    voice->periodDelta = 0;
    voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_VOLUME;

    instrumentHandling(cell, channel, voice, sample);
    // Must follow instrumentHandling, which clears keyOff when the cell names an instrument.
    if (cell.note == kKeyOff || cell.effect == kEffectKeyOff) voice->keyOff = 1;
    if ((instrument->volume.type & 1) && !voice->volumeEnvelope.finished) {
      envelopeStep(instrument->volume, &voice->volumeEnvelope, voice, KREL_MUSIC_VOLUME);
    } else if (!(instrument->volume.type & 1) && voice->keyOff) {
      // Without a volume envelope a key-off silences the voice at once, since the level is
      // multiplied by this value.
      voice->volumeEnvelope.integerValue = 0;
    }
    if ((instrument->pan.type & 1) && !voice->panEnvelope.finished) {
      envelopeStep(instrument->pan, &voice->panEnvelope, voice, KREL_MUSIC_PAN);
    }
    if (voice->keyOff) {
      voice->fadeOutLevel = voice->fadeOutLevel - instrument->fadeOut < 0 ? 0 : voice->fadeOutLevel - instrument->fadeOut;
      voice->flags |= KREL_MUSIC_VOLUME;
    }

    const uint8_t p = cell.parameter;
    const int x = p >> 4;
    const int y = p & 15;
    switch (cell.effect) {
      case 1:
        // A zero parameter leaves the memory as it was, and processEffects slides by the memory.
        // The other effects with a memory work alike.
        if (p) channel->slideUpMemory = p;
        break;
      case 2:
        if (p) channel->slideDownMemory = p;
        break;
      case kEffectPortamento:
        if (p) channel->portamentoSpeed = p;
        channel->portamentoTarget = channel->notePeriod;
        // A channel with no voice yet still starts its note.
        if (toneOnLive) voice->flags &= ~KREL_MUSIC_TRIGGER;
        voice->flags &= ~KREL_MUSIC_FREQUENCY;
        break;
      case 4:
        if (x) channel->vibratoSpeed = static_cast<uint8_t>(x);
        if (y) channel->vibratoDepth = static_cast<uint8_t>(y);
        vibrato(channel, voice, false);
        break;
      case kEffectPortamentoSlide:
        channel->portamentoTarget = channel->notePeriod;
        if (p) channel->volumeSlideMemory = p;
        if (toneOnLive) voice->flags &= ~KREL_MUSIC_TRIGGER;
        voice->flags &= ~KREL_MUSIC_FREQUENCY;
        break;
      case 6:
        if (p) channel->volumeSlideMemory = p;
        vibrato(channel, voice, false);
        break;
      case kEffectTremolo:
        if (x) channel->tremoloSpeed = static_cast<uint8_t>(x);
        if (y) channel->tremoloDepth = static_cast<uint8_t>(y);
        break;
      case 8:
        voice->pan = p;
        voice->flags |= KREL_MUSIC_PAN;
        break;
      case 9: {
        if (p) channel->offsetMemory = p;
        // Offsets come in steps of 256, so 0x10 means 4096. Beyond the end of the loop there is
        // nothing to play, and the voice is stopped instead of started.
        const uint32_t offset = static_cast<uint32_t>(channel->offsetMemory) * 256;
        if (offset < sample->loopStart + sample->loopLength) {
          voice->startOffset = static_cast<int32_t>(offset);
        } else {
          voice->flags &= ~KREL_MUSIC_TRIGGER;
          voice->flags |= KREL_MUSIC_STOP;
        }
        break;
      }
      case 0xA:
        if (p) channel->volumeSlideMemory = p;
        break;
      case 0xB:
        mNextRow = 0;
        // A jump outside the song goes back to order 0 and counts as the end.
        if (p < mOrderCount) {
          mNextOrder = p;
        } else {
          mNextOrder = 0;
          mFinished = true;
        }
        jumped = true;
        jumpOrder = mNextOrder;
        break;
      case 0xC:
        voice->volume = p;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case 0xD: {
        // The parameter is read as two decimal digits: 0x25 is row 25. Rows from 64 up become 0.
        const int row = x * 10 + y;
        mNextRow = row < 64 ? row : 0;
        // After a jump in an earlier channel the break keeps the jump's order, so B05 followed by
        // D10 leads to order 5, row 10. In the reverse channel order the jump sets the row back to
        // 0.
        const int order = jumped ? jumpOrder : mOrder + 1;
        mNextOrder = order < mOrderCount ? order : 0;
        break;
      }
      case 0xE:
        switch (x) {
          case 1: {
            // Fine slides use the same units of 4 as effects 1 and 2 but act once, on the row's
            // first tick.
            const int v = y ? y : channel->fineUpMemory;
            if (y) channel->fineUpMemory = static_cast<uint8_t>(y);
            voice->period = clampPeriod(voice->period - 4 * v);
            break;
          }
          case 2: {
            const int v = y ? y : channel->fineDownMemory;
            if (y) channel->fineDownMemory = static_cast<uint8_t>(y);
            voice->period = clampPeriod(voice->period + 4 * v);
            break;
          }
          case 4:
            channel->waveControl = static_cast<uint8_t>((channel->waveControl & 0xF0) | y);
            break;
          case 5:
            // The default instrument is shared by every song: left alone.
            if (instrument != &defaultInstrument && sample != &defaultInstrument.samples[0]) sample->finetune = y;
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
          case 0xB: {
            const int v = y ? y : channel->fineVolumeMemory;
            if (y) channel->fineVolumeMemory = static_cast<uint8_t>(y);
            voice->volume = clampInt(voice->volume + (x == 0xA ? v : -v), 0, 64);
            voice->flags |= KREL_MUSIC_VOLUME;
            break;
          }
          case 0xD:
            // Puts the voice back as it was and drops the flags, so the old note plays on.
            // channel->notePeriod keeps the new pitch until processEffects reaches the chosen
            // tick.
            voice->period = oldPeriod;
            voice->volume = oldVolume;
            voice->pan = oldPan;
            voice->flags &= ~(KREL_MUSIC_FREQUENCY | KREL_MUSIC_VOLUME | KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER);
            break;
          case 0xE:
            // Rows are turned into ticks: a delay of 3 at speed 6 is 18.
            mPatternDelay = y * mSpeed;
            break;
          default:
            break;
        }
        break;
      case 0xF:
        // From 32 up the parameter is a tempo, below that a speed. Zero is ignored, so this effect
        // cannot set the speed to 0.
        if (p >= 32) {
          setBPM(p);
        } else if (p) {
          mSpeed = p;
        }
        break;
      case kEffectGlobalVolume:
        mGlobalVolume = p > 64 ? 64 : p;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case kEffectGlobalSlide:
        if (p) mGlobalSlideMemory = p;
        break;
      case kEffectEnvelope:
        // Moves the volume envelope to tick p. It looks for the first segment ending at or after p
        // and works out the value inside it. With points (0, 0) and (10, 40), tick 5 gives a step
        // of 4 and a value of 20, and the envelope goes on towards point 1.
        if (instrument->volume.type & 1) {
          const XMEnvelope &envelope = instrument->volume;
          MusicEnvelopeState &state = voice->volumeEnvelope;
          int segment = -1;
          for (int j = 0; j + 1 < envelope.count; ++j) {
            if (envelope.points[j + 1].tick >= p) {
              segment = j;
              break;
            }
          }
          if (segment >= 0) {
            const XMEnvelopePoint &a = envelope.points[segment];
            const XMEnvelopePoint &b = envelope.points[segment + 1];
            const int ticks = b.tick - a.tick;
            state.finished = 0;
            state.tick = p;
            state.step = ticks ? (b.value - a.value) * 65536 / ticks : 0;
            state.value = clampInt((a.value << 16) + state.step * (p - a.tick), 0, 64 << 16);
            state.point = segment + 1;
          } else {
            // Beyond the last point its value is held. The type bit ensures there are at least two
            // points, so the index is valid.
            state.value = envelope.points[envelope.count - 1].value << 16;
            state.finished = 1;
          }
          state.integerValue = state.value >> 16;
        }
        break;
      case kEffectPanSlide:
        if (p) channel->panSlideMemory = p;
        break;
      case kEffectRetrigger:
        if (p) {
          channel->retriggerType = static_cast<uint8_t>(x);
          channel->retriggerInterval = static_cast<uint8_t>(y);
        }
        break;
      case kEffectTremor:
        if (p) {
          // Stored one higher than the digit, so each phase lasts at least one tick.
          channel->tremorOn = static_cast<uint8_t>(x + 1);
          channel->tremorOff = static_cast<uint8_t>(y + 1);
        }
        tremor(channel, voice);
        break;
      case kEffectExtraFine:
        // A quarter of the step that E1 and E2 use.
        if (x == 1) {
          const int v = y ? y : channel->extraFineUpMemory;
          if (y) channel->extraFineUpMemory = static_cast<uint8_t>(y);
          voice->period = clampPeriod(voice->period - v);
        } else if (x == 2) {
          const int v = y ? y : channel->extraFineDownMemory;
          if (y) channel->extraFineDownMemory = static_cast<uint8_t>(y);
          voice->period = clampPeriod(voice->period + v);
        }
        break;
      default:
        break;
    }
    autoVibrato(instrument, voice);
    // The length measure runs without them: a song of long patterns of
    // notes would start voices for minutes.
    if (voices) updateXMVoice(voice, channel);
  }
}

// Plays a later tick of the current row. It reads the same cells as processRow did, so mOrder and
// mRow must not have moved in between. Offsets and flags start from zero on each tick, while
// period, volume and pan build up.
void CodecXM::processEffects() {
  if (mOrder < 0 || mOrder >= kOrders) return;
  const int patternIndex = mOrderList[mOrder];
  if (patternIndex >= mPatternCount || mRow < 0 || mRow >= mPatterns[patternIndex].rows) return;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    const MusicNote &cell = cellAt(c);
    MusicVirtualChannel *voice = voiceOf(channel);
    XMInstrument *instrument = instrumentOf(channel);
    // The sample the voice is playing, which can differ from the one the channel's note would now
    // choose.
    XMSample *sample = xmSample(voice);
    voice->volumeDelta = 0;
    voice->periodDelta = 0;
    voice->flags = 0;
    if ((instrument->volume.type & 1) && !voice->volumeEnvelope.finished) {
      envelopeStep(instrument->volume, &voice->volumeEnvelope, voice, KREL_MUSIC_VOLUME);
    }
    if ((instrument->pan.type & 1) && !voice->panEnvelope.finished) {
      envelopeStep(instrument->pan, &voice->panEnvelope, voice, KREL_MUSIC_PAN);
    }
    if (voice->keyOff) {
      voice->fadeOutLevel = voice->fadeOutLevel - instrument->fadeOut < 0 ? 0 : voice->fadeOutLevel - instrument->fadeOut;
      voice->flags |= KREL_MUSIC_VOLUME;
    }

    const int vy = cell.volume & 15;
    switch (cell.volume >> 4) {
      case 6:
        voice->volume = voice->volume - vy < 0 ? 0 : voice->volume - vy;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case 7:
        voice->volume = voice->volume + vy > 64 ? 64 : voice->volume + vy;
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      case 0xB:
        channel->vibratoDepth = static_cast<uint8_t>(vy);
        vibrato(channel, voice, true);
        break;
      case 0xD:
        voice->pan = voice->pan - vy < 0 ? 0 : voice->pan - vy;
        voice->flags |= KREL_MUSIC_PAN;
        break;
      case 0xE:
        voice->pan = voice->pan + vy > 255 ? 255 : voice->pan + vy;
        voice->flags |= KREL_MUSIC_PAN;
        break;
      case 0xF:
        slideToTarget(voice, channel);
        break;
      default:
        break;
    }

    const uint8_t p = cell.parameter;
    const int x = p >> 4;
    const int y = p & 15;
    switch (cell.effect) {
      case kEffectArpeggio:
        // Effect 0 with parameter 0 is an empty cell. Otherwise the ticks cycle through the note,
        // x above it and y above it: 0x47 in linear mode gives offsets 0, -256 and -448. The flag
        // is set in the first phase too, to bring the pitch back.
        if (p) {
          const int phase = mTick % 3;
          if (phase) {
            const int n = phase == 1 ? x : y;
            voice->periodDelta = linear() ? -64 * n
                                          : periodOf(channel->realNote + n, sample->finetune, false) -
                                                periodOf(channel->realNote, sample->finetune, false);
          }
          voice->flags |= KREL_MUSIC_FREQUENCY;
        }
        break;
      case 1:
        voice->period -= 4 * channel->slideUpMemory;
        // Sliding up stops at 56, so the period cannot reach zero or below.
        if (voice->period < 56) voice->period = 56;
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      case 2:
        voice->period = clampPeriod(voice->period + 4 * channel->slideDownMemory);
        voice->flags |= KREL_MUSIC_FREQUENCY;
        break;
      case kEffectPortamento:
        slideToTarget(voice, channel);
        break;
      case 4:
        vibrato(channel, voice, true);
        break;
      case kEffectPortamentoSlide:
        slideToTarget(voice, channel);
        volumeSlide(channel, voice);
        break;
      case 6:
        vibrato(channel, voice, true);
        volumeSlide(channel, voice);
        break;
      case kEffectTremolo:
        tremble(voice, channel, false);
        break;
      case 0xA:
        volumeSlide(channel, voice);
        break;
      case 0xE:
        if (x == 9) {
          // y is tested first, as a zero would divide by zero.
          if (y && mTick % y == 0) voice->flags |= KREL_MUSIC_TRIGGER | KREL_MUSIC_VOLUME | KREL_MUSIC_FREQUENCY;
        } else if (x == 0xC) {
          if (mTick == y) {
            // The cut silences the voice without stopping it, so a later volume change can bring
            // it back.
            voice->volume = 0;
            voice->flags |= KREL_MUSIC_VOLUME;
          }
        } else if (x == 0xD) {
          if (mTick == y) {
            // processRow may have failed to get a voice, so the delayed note asks again.
            if (voice == dummyVirtualChannel()) {
              MusicVirtualChannel *got = nullptr;
              XMSample *chosen = sampleOf(channel, instrument);
              if (allocVirtualChannel(channel, chosen, &got) == KREL_OK) voice = got;
            }
            voice->period = channel->notePeriod;
            voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_TRIGGER;
            // Runs the cell's instrument and volume column a second time, since processRow put
            // back the old volume and pan.
            instrumentHandling(cell, channel, voice, xmSample(voice));
          } else {
            voice->flags &= ~(KREL_MUSIC_VOLUME | KREL_MUSIC_FREQUENCY | KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER);
          }
        }
        break;
      case kEffectGlobalSlide: {
        const int m = mGlobalSlideMemory;
        // The upper digit wins, as in volumeSlide. This voice alone is flagged; others take up the
        // new level when their own volume is next updated.
        mGlobalVolume = m > 15 ? clampInt(mGlobalVolume + (m >> 4), 0, 64) : clampInt(mGlobalVolume - (m & 15), 0, 64);
        voice->flags |= KREL_MUSIC_VOLUME;
        break;
      }
      case kEffectPanSlide: {
        const int m = channel->panSlideMemory;
        voice->pan = m > 15 ? clampInt(voice->pan + (m >> 4), 0, 255) : clampInt(voice->pan - (m & 15), 0, 255);
        voice->flags |= KREL_MUSIC_PAN;
        break;
      }
      case kEffectRetrigger: {
        const int interval = channel->retriggerInterval;
        // Restarts the sample at each multiple of the interval and changes the volume by type.
        // Type 6 takes 48 to 32; type 14 makes it 72, which the clamp brings to 64. Types 0 and 8
        // have no change of their own.
        if (interval && mTick % interval == 0) {
          int v = voice->volume;
          switch (channel->retriggerType) {
            case 1: v -= 1; break;
            case 2: v -= 2; break;
            case 3: v -= 4; break;
            case 4: v -= 8; break;
            case 5: v -= 16; break;
            case 6: v = v * 2 / 3; break;
            case 7: v /= 2; break;
            case 9: v += 1; break;
            case 10: v += 2; break;
            case 11: v += 4; break;
            case 12: v += 8; break;
            case 13: v += 16; break;
            case 14: v = v * 3 / 2; break;
            case 15: v *= 2; break;
            default: break;
          }
          voice->volume = channel->retriggerType ? clampInt(v, 0, 64) : v;
          voice->flags |= KREL_MUSIC_VOLUME | KREL_MUSIC_TRIGGER;
        }
        break;
      }
      case kEffectTremor:
        tremor(channel, voice);
        break;
      default:
        break;
    }
    autoVibrato(instrument, voice);
    updateXMVoice(voice, channel);
  }
}

// Sends what the flags name to the engine channel. The trigger goes first, so that volume, pan and
// frequency apply to the newly started sound, and the stop goes last.
KREL_RESULT CodecXM::updateXMVoice(MusicVirtualChannel *voice, MusicChannel *channel) {
  if (!voice || voice == dummyVirtualChannel()) return KREL_OK;
  // A period and offset that add up to zero give no pitch to set, so the frequency is left alone.
  if (voice->periodDelta == -voice->period) voice->flags &= ~KREL_MUSIC_FREQUENCY;
  ChannelI &ci = voice->channel;
  if (voice->flags & KREL_MUSIC_TRIGGER) startVoice(voice->sample, voice, false, nullptr);
  if (voice->flags & KREL_MUSIC_VOLUME) {
    // With the last four factors at full, 64 * 65536 * 64 * 64 is 2^34, so the level is half of
    // channel->volume. Working in double avoids integer overflow.
    const double level = static_cast<double>(channel->volume) * mGlobalVolume * voice->fadeOutLevel *
                         voice->volumeEnvelope.integerValue * (voice->volume + voice->volumeDelta) /
                         34359738368.0;  // 2^35
    ci.setVolume(level < 0.0 ? 0.0f : static_cast<float>(level));
  }
  if (voice->flags & KREL_MUSIC_PAN) {
    // Pan 128 is the centre and 255 gives exactly 1. Pan 0 would give slightly less than -1, which
    // the bound corrects.
    ci.setPan(boundedFloat(mPanSeparation * static_cast<float>(voice->pan - 128) / 127.0f, -1.0f, 1.0f));
  }
  if (voice->flags & KREL_MUSIC_FREQUENCY) {
    int32_t period = voice->period + voice->periodDelta;
    // Offsets can push the sum below 1, and the conversion needs a positive period.
    if (period < 1) period = 1;
    ci.setFrequency(periodToFrequency(period, linear()));
  }
  if (voice->flags & KREL_MUSIC_STOP) {
    if (ci.mVoices[0]) ci.stopWithFlags(4);
    mSystem->applyPendingGraphChanges(1, nullptr);
    // The offset belonged to the start that was called off, so it must not carry over to a later
    // one.
    voice->startOffset = 0;
  }
  return KREL_OK;
}

// Tests what playback takes for granted: counts within their arrays, the flat sample list matching
// the instruments, and envelope values up to 64. It can fail while openFile is still adding
// instruments, because the sample list is built last.
bool CodecXM::checkInvariants() const {
  if (!MusicSong::checkInvariants()) return false;
  if (mInstrumentCount < 0 || mInstrumentCount > kMaxInstruments) return false;
  int samples = 0;
  for (int i = 0; i < mInstrumentCount; ++i) {
    const XMInstrument &instrument = instruments()[i];
    if (instrument.sampleCount < 0 || instrument.sampleCount > kSamplesPerInstrument) return false;
    for (int s = 0; s < instrument.sampleCount; ++s, ++samples) {
      // A null list passes here; the test further down asks for it once patterns exist.
      if (mSamplePointers && (samples >= mSampleCount || mSamplePointers[samples] != &instrument.samples[s])) {
        return false;
      }
    }
    for (const XMEnvelope *envelope : {&instrument.volume, &instrument.pan}) {
      if (envelope->count > kEnvelopePoints || (envelope->count < 2 && envelope->type)) return false;
      // All slots are tested, not just those in use, as readInstrument caps each of them.
      for (const XMEnvelopePoint &point : envelope->points) {
        if (point.value > 64) return false;
      }
    }
  }
  if (mPatterns) {
    if (samples != mSampleCount || (mSampleCount && !mSamplePointers)) return false;
    uint64_t cells = 0;
    for (int p = 0; p < mPatternCount; ++p) {
      if (mPatterns[p].rows < 0 || mPatterns[p].rows > 0xFFFF) return false;
      // Counts the allocated cells again against the limit that readPatterns kept to.
      if (mPatterns[p].notes) cells += static_cast<uint64_t>(mPatterns[p].rows) * static_cast<uint64_t>(mChannelCount);
    }
    if (cells > kMaxCells) return false;
  }
  return true;
}

// Krel XM codec - callbacks

namespace {

KREL_RESULT xmOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  return xmOf(state)->openFile(mode, info);
}

KREL_RESULT xmClose(KREL_CODEC_STATE *state) {
  xmOf(state)->closeFile();
  return KREL_OK;
}

// Update calls play for real, so voices is true.
KREL_RESULT xmUpdate(KREL_CODEC_STATE *state) { return xmOf(state)->runTick(true); }

// A single copy for all callers: getDescription clears and refills it on each call and returns its
// address.
KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

// Builds the codec in memory the caller provides, which must have at least the sizeof(CodecXM)
// bytes stated in the description's size.
Codec *CodecXM::construct(void *storage) { return new (storage) CodecXM(); }

KREL_CODEC_DESCRIPTION_EX *CodecXM::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel XM Codec";
  sDescription.open = xmOpen;
  sDescription.close = xmClose;
  // Goes before the entries below, so that the ones set for XM are those that remain.
  MusicSong::fillSongDescription(&sDescription);
  sDescription.more[MusicSong::kMoreMusicChannel] = reinterpret_cast<KREL_PLUGIN_FUNC>(MusicSong::getMusicChannelCallback);
  sDescription.more[MusicSong::kMoreUpdateMusic] = reinterpret_cast<KREL_PLUGIN_FUNC>(xmUpdate);
  sDescription.type = KREL_SOUND_TYPE_XM;
  sDescription.size = sizeof(CodecXM);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
