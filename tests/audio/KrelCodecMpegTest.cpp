// The MPEG codec: the first-frame search, the Xing/Info frame and the three
// ways to the length, reads through damage, "TAG" blocks and rate changes,
// seeks with their pre-roll, RIFF-wrapped data, a leading ID3v2 tag taken
// off by the tag reader, and the compressed-sample description. Streams
// are built here from frames with zero bodies (silent, valid frames).
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_tag.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelMpegCompare.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

const KREL_CODEC_DESCRIPTION_EX *mpeg() { return CodecMPEG::getDescription(); }

// One frame's header fields.
struct Frame {
  int version = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5
  int layer = 3;
  int bitrateIndex = 9;
  int rateIndex = 0;  // within the version
  int mode = 0;       // 3 mono
  int padding = 0;
};

const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
const int kL3V1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int kL2V1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kLsf[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

int frameBytes(const Frame &f) {
  const bool lsf = f.version != 3;
  const int kbps = lsf ? kLsf[f.bitrateIndex] : (f.layer == 2 ? kL2V1 : kL3V1)[f.bitrateIndex];
  const int rate = kRates[f.version][f.rateIndex];
  const int scaled = f.layer == 3 && lsf ? rate * 2 : rate;
  return kbps * 144000 / scaled + f.padding;
}

Bytes header(const Frame &f) {
  return {0xFF, static_cast<uint8_t>(0xE0 | f.version << 3 | (4 - f.layer) << 1 | 1),
          static_cast<uint8_t>(f.bitrateIndex << 4 | f.rateIndex << 2 | f.padding << 1),
          static_cast<uint8_t>(f.mode << 6)};
}

// A whole frame: its header and a zero body.
Bytes frame(const Frame &f) {
  Bytes out = header(f);
  out.resize(static_cast<size_t>(frameBytes(f)), 0);
  return out;
}

Bytes frames(const Frame &f, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const Bytes one = frame(f);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// A frame of `f` holding a Xing tag ("Info" for `info`) after its side
// information, with a frame count when `count` >= 0.
Bytes xingFrame(const Frame &f, long count, bool info = false) {
  Bytes out = frame(f);
  const bool lsf = f.version != 3;
  const size_t at = !lsf ? (f.mode != 3 ? 36 : 21) : (f.mode != 3 ? 21 : 13);
  std::memcpy(&out[at], info ? "Info" : "Xing", 4);
  out[at + 7] = count >= 0 ? 1 : 0;
  if (count >= 0) {
    for (int i = 0; i < 4; ++i) out[at + 8 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An open codec with the bytes its memory file reads.
struct Opened {
  Bytes bytes;
  Codec *codec = nullptr;
  ~Opened() {
    if (codec) codec->release();
  }
  CodecMPEG *mpeg() const { return static_cast<CodecMPEG *>(codec); }
  const KREL_CODEC_WAVEFORMAT &format() const { return *codec->mState.waveFormats; }
  uint32_t position() const {
    uint32_t at = 0;
    codec->mFile->tell(&at);
    return at;
  }
};

KREL_RESULT open(const Bytes &bytes, Opened *out, KREL_MODE mode = 0, DSPSystem *system = nullptr,
                 bool seekable = true) {
  out->bytes = bytes;
  const KREL_RESULT result = openCodec(mpeg(), out->bytes, mode, nullptr, system, &out->codec, seekable);
  if (result == KREL_OK) {
    EXPECT_TRUE(out->mpeg()->checkOpenInvariants());
  }
  return result;
}

// PCM bytes read to the end; bad frames (0 bytes) do not stop it.
size_t readToEnd(Codec *codec) {
  std::vector<uint8_t> buffer(4096);
  size_t total = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(buffer.data(), 4096, &got);
    total += got;
    EXPECT_TRUE(codec->checkInvariants());
    if (result != KREL_OK) break;
  }
  return total;
}

const Frame kStereo44 = {3, 3, 9, 0, 0, 0};   // 128 kbit/s: 417 bytes
const Frame kStereo48 = {3, 3, 9, 1, 0, 0};   // 128 kbit/s: 384 bytes
const Frame kMono22 = {2, 3, 8, 0, 3, 0};     // MPEG-2, 64 kbit/s: 208 bytes
const Frame kStereo22 = {2, 3, 8, 0, 0, 0};
const Frame kLayer2 = {3, 2, 8, 1, 0, 0};     // 128 kbit/s at 48 kHz: 384 bytes

TEST(KrelCodecMpeg, DescribesItself) {
  const KREL_CODEC_DESCRIPTION_EX *d = mpeg();
  EXPECT_STREQ(d->name, "Krel MPEG Codec");
  EXPECT_EQ(d->type, KREL_SOUND_TYPE_MPEG);
  EXPECT_EQ(d->timeUnits, static_cast<KREL_TIMEUNIT>(KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES));
  EXPECT_TRUE(d->open && d->close && d->read && d->setPosition && d->soundCreate && d->reset);
  EXPECT_FALSE(d->getLength || d->getPosition || d->canPoint);
}

// Where the search finds the first frame, or that it refuses the data.
TEST(KrelCodecMpeg, FirstFrameIsAPairOfFramesWithinTheScanLimit) {
  const Bytes zeros4096(4096, 0);
  const Bytes zeros100(100, 0);
  struct Case {
    const char *name;
    Bytes bytes;
    KREL_MODE mode;
    KREL_RESULT result;
    uint32_t dataOffset;
    int frequency;
  } cases[] = {
      {"frames at the start", frames(kStereo44, 4), 0, KREL_OK, 0, 44100},
      {"after 100 junk bytes", cat({zeros100, frames(kStereo44, 4)}), 0, KREL_OK, 100, 44100},
      {"no pair in the first 4096 bytes", cat({zeros4096, frames(kStereo44, 4)}), 0, KREL_ERR_FORMAT, 0, 0},
      {"the same with mode 0x8000", cat({zeros4096, frames(kStereo44, 4)}), KREL_MODE_MPEG_SCAN, KREL_OK, 4096,
       44100},
      {"exactly one frame", frame(kStereo44), 0, KREL_OK, 0, 44100},
      {"a frame followed by another rate", cat({frame(kStereo44), frames(kStereo48, 3)}), 0, KREL_OK,
       static_cast<uint32_t>(frameBytes(kStereo44)), 48000},
      {"a frame followed by another layer", cat({frame(kStereo48), frames(kLayer2, 3)}), 0, KREL_OK,
       static_cast<uint32_t>(frameBytes(kStereo48)), 48000},
      {"a frame followed by mono", cat({frame(kStereo22), frames(kMono22, 3)}), 0, KREL_OK,
       static_cast<uint32_t>(frameBytes(kStereo22)), 22050},
      // A file shorter than the limit ends the search at its end (22).
      {"layer I", frames({3, 1, 9, 0, 0, 0}, 4), 0, KREL_ERR_FILE_EOF, 0, 0},
      {"free format", cat({header({3, 3, 0, 0, 0, 0}), Bytes(400, 0), header({3, 3, 0, 0, 0, 0}), Bytes(400, 0)}),
       0, KREL_ERR_FILE_EOF, 0, 0},
      {"empty", Bytes(), 0, KREL_ERR_FORMAT, 0, 0},
      {"a cut header", Bytes{0xFF, 0xFB}, 0, KREL_ERR_FILE_EOF, 0, 0},
  };
  for (const Case &c : cases) {
    Opened o;
    const KREL_RESULT result = open(c.bytes, &o, c.mode);
    EXPECT_EQ(result, c.result) << c.name;
    if (result != KREL_OK) continue;
    EXPECT_EQ(o.codec->mDataOffset, c.dataOffset) << c.name;
    EXPECT_EQ(o.format().frequency, c.frequency) << c.name;
    EXPECT_EQ(o.position(), c.dataOffset) << c.name;
  }
}

// An MPEG-2 stereo frame whose first granule's big_values is 289.
Bytes badLsfFrame() {
  Bytes out = frame(kStereo22);
  out[4 + 2] = 0x02;  // main_data_begin 8 bits, 2 private bits, part2_3_length 12 bits,
  out[4 + 3] = 0x42;  // then big_values 100100001
  return out;
}

TEST(KrelCodecMpeg, LengthComesFromTheXingCountTheScanOrAnInexactEstimate) {
  constexpr size_t kNotRead = ~size_t(0);
  struct Case {
    const char *name;
    Bytes bytes;
    KREL_MODE mode;
    uint32_t samples;
    bool exact;
    size_t playedFrames;
    int samplesPerFrame;
  } cases[] = {
      {"Xing count of 1000", cat({xingFrame(kStereo44, 1000), frames(kStereo44, 5)}), 0, 1152000, true, 5, 1152},
      {"Info count of 1000", cat({xingFrame(kStereo44, 1000, true), frames(kStereo44, 5)}), 0, 1152000, true, 5,
       1152},
      {"mono Xing", cat({xingFrame({3, 3, 9, 0, 3, 0}, 7), frames({3, 3, 9, 0, 3, 0}, 7)}), 0, 7 * 1152, true, 7,
       1152},
      {"MPEG-2 Xing counts 576", cat({xingFrame(kStereo22, 1000), frames(kStereo22, 5)}), 0, 576000, true, 5, 576},
      {"MPEG-2 mono Xing", cat({xingFrame(kMono22, 1000), frames(kMono22, 5)}), 0, 576000, true, 5, 576},
      {"Xing without a count", cat({xingFrame(kStereo48, -1), frames(kStereo48, 10)}), 0, 12 * 1152, false, 10,
       1152},
      {"estimate", frames(kStereo48, 10), 0, 11 * 1152, false, 10, 1152},
      {"MPEG-2 estimate", frames(kStereo22, 10), 0, 11 * 576, false, 10, 576},
      // Its PCM is the frame decoder's tests' matter: not read here.
      {"layer II estimate", frames(kLayer2, 10), 0, 11 * 1152, false, kNotRead, 1152},
      {"accurate scan", frames(kStereo44, 10), KREL_MODE_EXACT_LENGTH, 10 * 1152, true, 10, 1152},
      {"accurate scan after Xing", cat({xingFrame(kStereo44, 1000), frames(kStereo44, 6)}), KREL_MODE_EXACT_LENGTH,
       6 * 1152, true, 6, 1152},
      // A first frame that does not decode (big_values 289) still counts its
      // 576 samples per frame, and plays as a frame of silence.
      {"MPEG-2 after a bad first frame", cat({badLsfFrame(), frames(kStereo22, 9)}), 0, 11 * 576, false, 10, 576},
      {"accurate MPEG-2 scan", cat({frames(kStereo22, 4), Bytes(50, 0), frames(kStereo22, 3)}),
       KREL_MODE_EXACT_LENGTH, 7 * 576, true, 7, 576},
  };
  for (const Case &c : cases) {
    // A stream gives the same, except that it cannot be scanned.
    for (bool seekable : {true, false}) {
      if (!seekable && c.mode == KREL_MODE_EXACT_LENGTH) continue;
      Opened o;
      ASSERT_EQ(open(c.bytes, &o, c.mode, nullptr, seekable), KREL_OK) << c.name;
      EXPECT_EQ(o.format().lengthInSamples, c.samples) << c.name << " seekable " << seekable;
      EXPECT_EQ((o.codec->mFlags & Codec::FLAG_EXACT_LENGTH) != 0, c.exact) << c.name;
      const size_t pcmFrame = static_cast<size_t>(c.samplesPerFrame) * o.format().channels * 2;
      EXPECT_EQ(o.mpeg()->mPcmBytesPerFrame, pcmFrame) << c.name;
      if (c.playedFrames != kNotRead) {
        EXPECT_EQ(readToEnd(o.codec), c.playedFrames * pcmFrame) << c.name << " seekable " << seekable;
      }
    }
  }
}

TEST(KrelCodecMpeg, TheAccurateModeOnAStreamEstimates) {
  Opened o;
  ASSERT_EQ(open(frames(kStereo48, 10), &o, KREL_MODE_EXACT_LENGTH, nullptr, false), KREL_OK);
  EXPECT_EQ(o.format().lengthInSamples, 11u * 1152);
  EXPECT_EQ(o.codec->mFlags & Codec::FLAG_EXACT_LENGTH, 0);
  EXPECT_EQ(o.mpeg()->mFrameOffsetCount, 0u);
}

TEST(KrelCodecMpeg, ReadsPlayOnPastTagBlocksAndDamage) {
  const Bytes tag = [] {
    Bytes t(128, ' ');
    std::memcpy(t.data(), "TAG", 3);
    return t;
  }();
  struct Case {
    const char *name;
    Bytes bytes;
    size_t frames;
  } cases[] = {
      {"a TAG block between frames", cat({frames(kStereo48, 3), tag, frames(kStereo48, 3)}), 6},
      {"TAG blocks at the end", cat({frames(kStereo48, 3), tag, tag}), 3},
      {"junk between frames", cat({frames(kStereo48, 3), Bytes(77, 0x12), frames(kStereo48, 2)}), 5},
      {"a false sync in junk", cat({frames(kStereo48, 3), Bytes{0x12, 0xFF, 0xFB, 0x94, 0x00, 1, 2}, frames(kStereo48, 2)}),
       5},
      {"a mono frame in stereo", cat({frames(kStereo22, 2), frame(kMono22), frames(kStereo22, 2)}), 4},
      {"a cut last frame", cat({frames(kStereo48, 3), Bytes(header(kStereo48)), Bytes(96, 0)}),
       3},
  };
  for (const Case &c : cases) {
    for (bool seekable : {true, false}) {
      Opened o;
      ASSERT_EQ(open(c.bytes, &o, 0, nullptr, seekable), KREL_OK) << c.name;
      EXPECT_EQ(readToEnd(o.codec), c.frames * o.mpeg()->mPcmBytesPerFrame) << c.name << " seekable " << seekable;
    }
  }
}

TEST(KrelCodecMpeg, AMidStreamRateChangeGivesOneTag) {
  Opened o;
  ASSERT_EQ(open(cat({frames(kStereo44, 3), frames(kStereo48, 3)}), &o), KREL_OK);
  EXPECT_EQ(readToEnd(o.codec), 6u * 4608);
  ASSERT_NE(o.codec->mTags, nullptr);
  int count = 0;
  o.codec->mTags->getNumTags(&count, nullptr);
  ASSERT_EQ(count, 1);
  KREL_TAG t = {};
  ASSERT_EQ(o.codec->mTags->getTag("Sample Rate Change", 0, &t), KREL_OK);
  EXPECT_EQ(t.type, 9);
  EXPECT_EQ(t.dataType, KREL_TAGDATATYPE_FLOAT);
  ASSERT_EQ(t.dataLength, 4u);
  float rate = 0;
  std::memcpy(&rate, t.data, 4);
  EXPECT_EQ(rate, 48000.0f);
  EXPECT_EQ(o.format().frequency, 48000);
}

// Where a seek leaves the file: the frame after the pre-roll and the
// discarded part of the target's frame.
TEST(KrelCodecMpeg, SeeksStartNineFramesEarly) {
  const uint32_t size = static_cast<uint32_t>(frameBytes(kStereo48));
  struct Case {
    const char *name;
    uint32_t sample;
    uint32_t nextFrame;  // the file position after the seek, in frames
    bool accurateOnly;   // the estimated average frame size lands a frame early
  } cases[] = {
      {"sample 0 decodes nothing", 0, 0, false},
      {"inside frame 0", 100, 1, false},
      {"frame 5: pre-roll from frame 0", 5 * 1152, 5, false},
      {"frame 10 = sample 11520: from frame 1", 11520, 10, false},
      {"inside frame 10", 11520 + 100, 11, false},
      {"frame 25", 25 * 1152, 25, false},
      // The pre-roll decodes the last frame: the end of the file follows it.
      {"inside the last frame", 39 * 1152 + 100, 40, true},
  };
  for (KREL_MODE mode : {KREL_MODE(0), KREL_MODE(KREL_MODE_EXACT_LENGTH)}) {
    for (const Case &c : cases) {
      if (c.accurateOnly && mode != KREL_MODE_EXACT_LENGTH) continue;
      Opened o;
      ASSERT_EQ(open(cat({Bytes(50, 0), frames(kStereo48, 40)}), &o, mode), KREL_OK);
      ASSERT_EQ(o.codec->setPosition(0, c.sample, KREL_TIMEUNIT_PCM), KREL_OK) << c.name;
      EXPECT_EQ(o.position(), 50 + c.nextFrame * size) << c.name << " mode " << mode;
      EXPECT_EQ(o.codec->mFlags & Codec::FLAG_VERIFY_NEXT_FRAME, 0) << c.name;
      EXPECT_EQ(readToEnd(o.codec), (40 * 1152 - c.sample) * 4u) << c.name << " mode " << mode;
    }
  }
}

// A Xing frame counting 0 frames leaves no average frame size: such a seek
// walks the frames, which here are of two sizes.
TEST(KrelCodecMpeg, SeeksWithAZeroFrameCountWalkTheFrames) {
  Bytes bytes = xingFrame(kStereo48, 0);
  std::vector<uint32_t> starts;
  for (int i = 0; i < 30; ++i) {
    starts.push_back(static_cast<uint32_t>(bytes.size()));
    const Bytes one = frame({3, 3, i % 3 ? 9 : 13, 1, 0, 0});
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  for (uint32_t target : {0u, 11520u, 20u * 1152, 29u * 1152}) {
    Opened o;
    ASSERT_EQ(open(bytes, &o), KREL_OK);
    EXPECT_EQ(o.format().lengthInSamples, 0u);
    ASSERT_EQ(o.codec->setPosition(0, target, KREL_TIMEUNIT_PCM), KREL_OK) << target;
    EXPECT_EQ(o.position(), starts[target / 1152]) << target;
    EXPECT_EQ(readToEnd(o.codec), (30 * 1152 - target) * 4u) << target;
  }
}

TEST(KrelCodecMpeg, RawByteSeeksAreFromTheDataOffset) {
  Opened o;
  ASSERT_EQ(open(cat({Bytes(50, 0), frames(kStereo48, 4)}), &o), KREL_OK);
  ASSERT_EQ(o.codec->setPosition(0, 384, KREL_TIMEUNIT_RAWBYTES), KREL_OK);
  EXPECT_EQ(o.position(), 50u + 384);
  EXPECT_EQ(readToEnd(o.codec), 3u * 4608);
}

std::vector<uint8_t> fmtBody(uint16_t tag) {
  std::vector<uint8_t> b;
  put16(&b, tag);
  put16(&b, 2);
  put32(&b, 48000);
  put32(&b, 16000);
  put16(&b, 1);
  put16(&b, 0);
  return b;
}

std::vector<uint8_t> smplBody(uint32_t start, uint32_t end) {
  std::vector<uint8_t> b(28, 0);
  put32(&b, 1);
  put32(&b, 0);
  put32(&b, 0);
  put32(&b, 0);
  put32(&b, start);
  put32(&b, end);
  put32(&b, 0);
  put32(&b, 0);
  return b;
}

TEST(KrelCodecMpeg, RiffWrappedMpegKeepsItsLoopAndPcmIsRefused) {
  const Bytes data = frames(kStereo48, 6);
  struct Case {
    const char *name;
    uint16_t tag;
    bool withData;
    KREL_RESULT result;
  } cases[] = {
      {"tag 0x55", 0x55, true, KREL_OK},
      {"tag 0x50", 0x50, true, KREL_OK},
      {"tag 0x01", 0x01, true, KREL_ERR_FORMAT},
      {"no data chunk", 0x01, false, KREL_OK},
  };
  for (const Case &c : cases) {
    Bytes chunks;
    putChunk(&chunks, "fmt ", fmtBody(c.tag));
    putChunk(&chunks, "smpl", smplBody(1000, 5000));
    if (c.withData) {
      putChunk(&chunks, "data", data);
      putChunk(&chunks, "LIST", Bytes(40, 0xFF));  // after the data: not played
    } else {
      chunks.insert(chunks.end(), data.begin(), data.end());
    }
    const Bytes file = riffWave(chunks);
    Opened o;
    ASSERT_EQ(open(file, &o), c.result) << c.name;
    if (c.result != KREL_OK) continue;
    const uint32_t dataAt = static_cast<uint32_t>(file.size() - data.size() - (c.withData ? 48 : 0));
    EXPECT_EQ(o.codec->mDataOffset, dataAt) << c.name;
    EXPECT_EQ(o.format().loopStart, c.withData ? 1000u : 0u) << c.name;
    EXPECT_EQ(o.format().loopEnd, c.withData ? 5000u : 0u) << c.name;
    EXPECT_EQ(o.format().lengthInBytes, c.withData ? data.size() : file.size() - dataAt) << c.name;
    EXPECT_EQ(readToEnd(o.codec), 6u * 4608) << c.name;
  }
}

// The wrapper's cue points and labels go to the sound as its sync points.
TEST(KrelCodecMpeg, RiffCuePointsBecomeTheSoundsSyncPoints) {
  Bytes cue;
  put32(&cue, 2);
  for (uint32_t id : {3u, 4u}) {
    put32(&cue, id);
    put32(&cue, 0);
    cue.insert(cue.end(), {'d', 'a', 't', 'a'});
    put32(&cue, 0);
    put32(&cue, 0);
    put32(&cue, id == 3 ? 5000u : 700u);
  }
  Bytes list = {'a', 'd', 't', 'l'};
  Bytes label;
  put32(&label, 3);
  label.insert(label.end(), {'e', 'n', 'd', 0});
  putChunk(&list, "labl", label);
  Bytes chunks;
  putChunk(&chunks, "fmt ", fmtBody(0x55));
  putChunk(&chunks, "cue ", cue);
  putChunk(&chunks, "LIST", list);
  putChunk(&chunks, "data", frames(kStereo48, 3));
  Opened o;
  ASSERT_EQ(open(riffWave(chunks), &o), KREL_OK);
  ASSERT_EQ(o.mpeg()->mSyncPointCount, 2);
  SoundI sound;
  ASSERT_EQ(o.codec->mDescription.soundCreate(&o.codec->mState, 0, &sound), KREL_OK);
  EXPECT_EQ(o.mpeg()->mSyncPoints, nullptr);
  ASSERT_EQ(sound.mSyncPointCount, 2);
  const SyncPoint *first = sound.mSyncHead->next;
  EXPECT_EQ(first->offset, 700u);
  EXPECT_EQ(first->next->offset, 5000u);
  EXPECT_STREQ(first->next->name, "end");
  EXPECT_TRUE(sound.checkInvariants());
  sound.releaseSyncPoints();
}

// A leading ID3v2 tag of about 4 KB before the frames.
Bytes id3v2Tag(const char *title) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x1F, 0x76};  // body 4086 bytes
  const Bytes frameHeader = {'T', 'I', 'T', '2', 0, 0, 0, static_cast<uint8_t>(std::strlen(title) + 1), 0, 0, 0};
  tag.insert(tag.end(), frameHeader.begin(), frameHeader.end());
  tag.insert(tag.end(), title, title + std::strlen(title));
  tag.resize(4096, 0);
  return tag;
}

// A 4 KB ID3v2 tag hides the frames from the scan; the tag reader moves
// the file's start past it and the codec then finds them at offset 0.
// A codec of `description` over `file` (which it then owns) as sound
// creation sets it up, told the file is `fileLength` bytes long.
Codec *codecOver(const KREL_CODEC_DESCRIPTION_EX *description, File *file, uint32_t fileLength) {
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  const KREL_RESULT result = factory ? factory->createCodec(description, &codec) : KREL_ERR_MEMORY;
  if (factory) factory->release();
  if (result != KREL_OK) return nullptr;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = fileLength;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  return codec;
}

TEST(KrelCodecMpeg, TheTagReaderMovesALeadingId3v2TagOutOfTheWay) {
  const Bytes bytes = cat({id3v2Tag("A title"), frames(kStereo44, 5)});

  Opened bare;
  EXPECT_EQ(open(bytes, &bare), KREL_ERR_FORMAT);

  File *file = makeMemoryFile(bytes);
  ASSERT_NE(file, nullptr);
  Codec *tags = codecOver(CodecTag::getDescription(), file, static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->mDescription.open(&tags->mState, 0, nullptr), KREL_ERR_FORMAT);
  KREL_TAG t = {};
  ASSERT_NE(tags->mTags, nullptr);
  EXPECT_EQ(tags->mTags->getTag("TIT2", 0, &t), KREL_OK);
  tags->mFile = nullptr;  // the file goes on to the next codec
  tags->mState.file = nullptr;
  tags->release();

  uint32_t size = 0;
  file->getSize(&size);
  Codec *codec = codecOver(mpeg(), file, size);
  ASSERT_NE(codec, nullptr);
  ASSERT_EQ(codec->mDescription.open(&codec->mState, 0, nullptr), KREL_OK);
  EXPECT_EQ(codec->mDataOffset, 0u);
  EXPECT_EQ(codec->mState.waveFormats->lengthInBytes, 5u * frameBytes(kStereo44));
  EXPECT_EQ(readToEnd(codec), 5u * 4608);
  codec->release();
}

// A file that cannot tell its length gives a sound of unknown length,
// whatever a Xing frame says; it still plays.
TEST(KrelCodecMpeg, AnUnknownFileLengthGivesAnUnknownLength) {
  for (bool xing : {false, true}) {
    const Bytes bytes = cat({xing ? xingFrame(kStereo48, 1000) : Bytes(), frames(kStereo48, 4)});
    Codec *codec = codecOver(mpeg(), makeMemoryFile(bytes), 0xFFFFFFFFu);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->mDescription.open(&codec->mState, 0, nullptr), KREL_OK) << xing;
    EXPECT_EQ(codec->mState.waveFormats->lengthInBytes, 0xFFFFFFFFu) << xing;
    EXPECT_EQ(codec->mState.waveFormats->lengthInSamples, 0xFFFFFFFFu) << xing;
    EXPECT_EQ(readToEnd(codec), 4u * 4608) << xing;
    codec->release();
  }
}

// The first of `tools` that is not installed, or null.
const char *missingTool(std::initializer_list<const char *> tools) {
  for (const char *tool : tools) {
    if (!haveTool(tool)) return tool;
  }
  return nullptr;
}

// Encodes sox's `synth` effect (its arguments) at `rate` and `channels` with
// `command`, whose IN is the sox file in `dir` and OUT `out`: the file's
// bytes, empty when a step fails.
Bytes encodeFile(const std::string &dir, const std::string &out, int rate, int channels, const std::string &synth,
                 std::string command) {
  const std::string in = dir + "/in.wav";
  if (!runCommand("sox -D -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + in +
                  "' synth " + synth)) {
    return {};
  }
  command.replace(command.find("IN"), 2, "'" + in + "'");
  for (size_t at = command.find("OUT"); at != std::string::npos; at = command.find("OUT", at + out.size())) {
    command.replace(at, 3, out);
  }
  return runCommand(command) ? readFileBytes(out) : Bytes();
}

// Files of the reference encoders: the length from the Xing/Info count and
// from the accurate scan is the frames ffprobe reads times the samples per
// frame; without such a frame the estimate is marked inexact.
class KrelCodecMpegTools : public ::testing::Test {
 protected:
  void SetUp() override { mDir = makeTempDir(); }
  void TearDown() override {
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }
  // Frames ffprobe reads from the file, or -1. Without skip_manual ffmpeg
  // drops the frames that lie wholly in the encoder's delay and padding.
  long ffprobeFrames(const std::string &path) {
    const std::string command =
        "ffprobe -v error -flags2 +skip_manual -count_frames -select_streams a -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    return got ? std::strtol(line, nullptr, 10) : -1;
  }
  Bytes encode(int rate, int channels, const std::string &synth, const std::string &command) {
    mOut = mDir + "/out.mpa";
    return encodeFile(mDir, mOut, rate, channels, synth, command);
  }
  std::string mDir;
  std::string mOut;
};

TEST_F(KrelCodecMpegTools, LengthIsTheFramesFfprobeReadsTimesTheSamplesPerFrame) {
  if (const char *tool = missingTool({"sox", "lame", "twolame", "ffprobe"})) GTEST_SKIP() << tool << " is not installed";
  ASSERT_FALSE(mDir.empty());
  struct Row {
    const char *name;
    int rate;
    int channels;
    std::string encode;  // IN.wav to OUT
    int samplesPerFrame;
    bool counted;  // a Xing/Info frame gives the count
  } rows[] = {
      {"lame CBR (Info)", 44100, 2, "lame --quiet -b 128 IN OUT", 1152, true},
      {"lame VBR (Xing)", 44100, 2, "lame --quiet -V 4 IN OUT", 1152, true},
      {"lame without a Xing frame", 48000, 1, "lame --quiet -t -b 64 IN OUT", 1152, false},
      {"lame MPEG-2 (Info)", 22050, 1, "lame --quiet -b 64 IN OUT", 576, true},
      {"lame MPEG-2 VBR (Xing)", 22050, 1, "lame --quiet -V 2 IN OUT", 576, true},
      {"lame MPEG-2, frames too small for an Info frame", 22050, 1, "lame --quiet -b 32 IN OUT", 576, false},
      {"lame MPEG 2.5 (Info)", 8000, 1, "lame --quiet -b 32 IN OUT", 576, true},
      {"lame MPEG-2 stereo", 24000, 2, "lame --quiet -b 96 IN OUT", 576, true},
      {"twolame layer II", 48000, 2, "twolame --quiet -b 192 IN OUT", 1152, false},
      {"twolame MPEG-2 layer II", 24000, 1, "twolame --quiet -b 64 IN OUT", 1152, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes bytes = encode(r.rate, r.channels, "1.7 sine 300-3000 vol 0.7", r.encode);
    ASSERT_FALSE(bytes.empty());
    const long count = ffprobeFrames(mOut);
    ASSERT_GT(count, 10);
    const uint32_t expected = static_cast<uint32_t>(count * r.samplesPerFrame);
    for (KREL_MODE mode : {KREL_MODE(0), KREL_MODE(KREL_MODE_EXACT_LENGTH)}) {
      Opened o;
      ASSERT_EQ(open(bytes, &o, mode), KREL_OK);
      EXPECT_EQ(o.format().frequency, r.rate);
      EXPECT_EQ(o.format().channels, r.channels);
      const bool exact = mode != 0 || r.counted;
      EXPECT_EQ((o.codec->mFlags & Codec::FLAG_EXACT_LENGTH) != 0, exact) << "mode " << mode;
      if (exact) {
        EXPECT_EQ(o.format().lengthInSamples, expected) << "mode " << mode;
      } else {
        // The estimate counts one frame more than the frames the data holds.
        EXPECT_NEAR(o.format().lengthInSamples, expected + r.samplesPerFrame, 2.0 * r.samplesPerFrame);
      }
    }
  }
}

// PCM read to the end; bad frames (0 bytes) do not stop it.
Bytes decodeToEnd(Codec *codec) {
  Bytes out;
  Bytes buffer(4096);
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(buffer.data(), 4096, &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (result != KREL_OK) break;
  }
  return out;
}

// After a seek the pre-roll has rebuilt the bit reservoir, the overlap and
// the synthesis history: the PCM from there is the full decode's.
TEST_F(KrelCodecMpegTools, ASeekPlaysWhatTheFullDecodePlaysFromThere) {
  if (const char *tool = missingTool({"sox", "lame"})) GTEST_SKIP() << tool << " is not installed";
  ASSERT_FALSE(mDir.empty());
  struct Row {
    const char *name;
    int rate;
    int channels;
    const char *lame;
  } rows[] = {
      {"MPEG-1 stereo VBR", 44100, 2, "lame --quiet -V 2 IN OUT"},
      {"MPEG-1 mono CBR", 32000, 1, "lame --quiet -b 64 IN OUT"},
      {"MPEG-2 stereo", 22050, 2, "lame --quiet -b 64 IN OUT"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes bytes = encode(r.rate, r.channels, "2.5 sine 200-5000 pinknoise vol 0.4", r.lame);
    ASSERT_FALSE(bytes.empty());
    Opened o;
    ASSERT_EQ(open(bytes, &o, KREL_MODE_EXACT_LENGTH), KREL_OK);
    const Bytes full = decodeToEnd(o.codec);
    const size_t frameBytes = static_cast<size_t>(r.channels) * 2;
    ASSERT_EQ(full.size(), o.format().lengthInSamples * frameBytes);
    uint32_t seed = 12345;
    for (int i = 0; i < 20; ++i) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t sample = (seed >> 8) % o.format().lengthInSamples;
      ASSERT_EQ(o.codec->setPosition(0, sample, KREL_TIMEUNIT_PCM), KREL_OK) << sample;
      const Bytes played = decodeToEnd(o.codec);
      ASSERT_EQ(played.size(), full.size() - sample * frameBytes) << sample;
      EXPECT_TRUE(std::equal(played.begin(), played.end(), full.begin() + sample * frameBytes)) << sample;
    }
  }
}

using KrelCodecMpegSystem = SystemFixture;

// Sound creation runs the tag reader first: its tags go to the sound, and
// the MPEG codec, which finds its frames at the start of the shifted file,
// makes a sample of the frames after the Xing frame.
TEST_F(KrelCodecMpegSystem, AnMp3WithAnId3v2TagBecomesASampleWithTheTag) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  const Bytes image = cat({id3v2Tag("Sound title"), xingFrame(kStereo44, 5), frames(kStereo44, 5)});
  SoundI *sound = soundFromMemory(image);
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->isStream());
  EXPECT_EQ(sound->mType, KREL_SOUND_TYPE_MPEG);
  EXPECT_EQ(sound->mFormat, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(sound->mChannels, 2);
  EXPECT_EQ(sound->mDefaultFrequency, 44100.0f);
  EXPECT_EQ(sound->mLength, 5u * 1152);
  KREL_TAG tag = {};
  ASSERT_EQ(sound->getTag("TIT2", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<const char *>(tag.data), "Sound title");
}

// Whole files through sound creation (tag reader, then this codec) against
// ffmpeg's decode of every frame (skip_manual: no gapless trimming): the
// sample holds the same frames, unshifted, within the frame decoder's
// tolerance of ffmpeg.
class KrelCodecMpegSystemTools : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    mDir = makeTempDir();
  }
  void TearDown() override {
    SystemFixture::TearDown();
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }
  std::string mDir;
};

TEST_F(KrelCodecMpegSystemTools, ASampleHoldsTheFramesFfmpegDecodes) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  ASSERT_FALSE(mDir.empty());
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  struct Row {
    const char *name;
    int rate;
    int channels;
    std::string encode;  // IN to OUT
    int estimatedFrames;  // frames the length counts beyond the data's (no Xing/Info frame)
  } rows[] = {
      {"VBR with ID3v1 and ID3v2 tags", 44100, 2, "lame --quiet -V 3 --add-id3v2 --tt Title --ta Artist IN OUT", 0},
      {"MPEG-2 mono", 22050, 1, "lame --quiet -b 64 IN OUT", 0},
      {"MPEG 2.5 stereo", 11025, 2, "lame --quiet -b 32 IN OUT", 0},
      // ffmpeg leaves the Info frame out of the data chunk.
      {"in RIFF WAVE", 32000, 2, "lame --quiet -b 96 IN OUT.mp3 && ffmpeg -v error -y -i OUT.mp3 -c:a copy -f wav OUT",
       1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = mDir + "/out";
    const Bytes file = encodeFile(mDir, out, r.rate, r.channels, "1.5 sine 100-6000 pinknoise vol 0.4", r.encode);
    ASSERT_FALSE(file.empty());
    const Bytes reference = mpegCommandOutput("ffmpeg -v error -flags2 +skip_manual -i '" + out +
                                              "' -f s16le -acodec pcm_s16le - 2>/dev/null");
    ASSERT_GT(reference.size(), 20000u);
    SoundI *sound = soundFromMemory(file);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->mType, KREL_SOUND_TYPE_MPEG);
    EXPECT_EQ(sound->mChannels, r.channels);
    const size_t frameBytes = (r.rate < 32000 ? 576u : 1152u) * r.channels * 2;
    ASSERT_EQ(static_cast<size_t>(sound->mLength) * r.channels * 2, reference.size() + r.estimatedFrames * frameBytes);
    const int16_t *ours = static_cast<const int16_t *>(sound->mData);
    double squares = 0.0;
    int peak = 0;
    const size_t count = reference.size() / 2;
    for (size_t i = 0; i < count; ++i) {
      const int theirs = static_cast<int16_t>(reference[2 * i] | reference[2 * i + 1] << 8);
      const int d = std::abs(ours[i] - theirs);
      peak = d > peak ? d : peak;
      squares += static_cast<double>(d) * d;
    }
    EXPECT_LE(std::sqrt(squares / static_cast<double>(count)), 1.0);
    EXPECT_LE(peak, 4);
  }
}

// A frame that fails to decode in the middle of a file plays as one frame
// of silence: the sample keeps every frame after it, in place.
TEST_F(KrelCodecMpegSystemTools, AFrameThatFailsToDecodeLeavesTheFramesAfterItInPlace) {
  if (const char *tool = missingTool({"sox", "lame", "ffmpeg"})) GTEST_SKIP() << tool << " is not installed";
  ASSERT_FALSE(mDir.empty());
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  const std::string out = mDir + "/out";
  Bytes file = encodeFile(mDir, out, 44100, 2, "1.5 sine 100-6000 pinknoise vol 0.4", "lame --quiet -b 128 IN OUT");
  ASSERT_FALSE(file.empty());
  const Bytes reference = mpegCommandOutput("ffmpeg -v error -flags2 +skip_manual -i '" + out +
                                            "' -f s16le -acodec pcm_s16le - 2>/dev/null");
  const size_t frameBytes = 1152u * 2 * 2;
  ASSERT_GT(reference.size(), 40 * frameBytes);
  // Frame 3 after the Info frame: big_values of granule 0, channel 0 (bits
  // 32-40 after the header) set to 289, which no frame may carry.
  std::vector<size_t> starts;
  for (const MpegWalkedFrame &span : mpegWalkFrames(file)) starts.push_back(span.offset);
  ASSERT_GT(starts.size(), 10u);
  uint8_t *side = &file[starts[3] + 4];
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | side[i];
  bits = (bits & ~(uint64_t{0x1FF} << (64 - 41))) | (uint64_t{289} << (64 - 41));
  for (int i = 0; i < 8; ++i) side[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));

  SoundI *sound = soundFromMemory(file);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(static_cast<size_t>(sound->mLength) * 4, reference.size());
  const int16_t *ours = static_cast<const int16_t *>(sound->mData);
  const size_t from = 6 * frameBytes / 2;  // past the frames whose reservoir or overlap the damage reaches
  const size_t count = reference.size() / 2;
  int peak = 0;
  for (size_t i = from; i < count; ++i) {
    const int theirs = static_cast<int16_t>(reference[2 * i] | reference[2 * i + 1] << 8);
    peak = std::max(peak, std::abs(ours[i] - theirs));
  }
  EXPECT_LE(peak, 4);
  for (size_t i = 3 * frameBytes / 2; i < 4 * frameBytes / 2; ++i) ASSERT_EQ(ours[i], 0) << i;
}

int gPools = 0;
KREL_RESULT countPool(DSPSystem *) {
  ++gPools;
  return KREL_OK;
}

TEST(KrelCodecMpeg, CompressedSamplesAreDescribedForTheDspCodecUnits) {
  struct Case {
    KREL_MODE mode;
    bool hook;
    KREL_RESULT result;
    KREL_MODE modeFlags;
  } cases[] = {
      {KREL_MODE_KEEP_COMPRESSED, true, KREL_OK, KREL_MODE_MIXER_VOICE},
      {KREL_MODE_KEEP_COMPRESSED | KREL_MODE_DEVICE_VOICE, true, KREL_OK, 0},
      {KREL_MODE_KEEP_COMPRESSED, false, KREL_ERR_FORMAT, 0},
  };
  for (const Case &c : cases) {
    DSPSystem system{};
    system.prepareMpegPool = c.hook ? countPool : nullptr;
    gPools = 0;
    Opened o;
    ASSERT_EQ(open(frames(kStereo48, 4), &o, c.mode, &system), c.result);
    if (c.result != KREL_OK) continue;
    EXPECT_EQ(gPools, 1);
    EXPECT_EQ(o.format().format, KREL_SOUND_FORMAT_MPEG);
    EXPECT_EQ(o.format().modeFlags, c.modeFlags);
    EXPECT_EQ(o.format().frameBytes, 4608);
    EXPECT_EQ(o.codec->mPcmBufferBytes, 0u);
    EXPECT_EQ(o.mpeg()->mDecoder, nullptr);
  }
}

}  // namespace
}  // namespace Krel
