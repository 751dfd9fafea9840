// The DSP codec units and their pool: pool sizes and re-initialisation,
// lending units out and back, the unit's read (exact end, loop count,
// seek requests taken once), each kind decoding as its codec does (MPEG
// from lame, IMA ADPCM of two block sizes, raw PCM, Vorbis packets, CELT
// over the fake backend), reads that stop short inside a decoded frame,
// and release giving back every byte.
#include "audio/src/krel_dsp_codec.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelFakeCelt.h"
#include "tests/audio/support/KrelGraphSystem.h"
#include "tests/audio/support/KrelVorbisPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace Krel {
namespace {

using Pcm = std::vector<int16_t>;

// Installed in place of the system's own pool preparation; both do nothing and report success, so
// the tests that want units prepared call prepareMpegUnits or prepareAdpcmUnits on their pool
// themselves.
KREL_RESULT poolReady(DSPSystem *) { return KREL_OK; }
KREL_RESULT adpcmPoolReady(DSPSystem *, int) { return KREL_OK; }

// A codec opened as sound creation opens one, released with the test.
struct OpenCodec {
  Codec *codec = nullptr;
  // Units are handed pointers into this copy, so the holder has to live as long as the play that
  // reads from it.
  std::vector<uint8_t> bytes;
  ~OpenCodec() {
    // A holder whose open never filled the pointer still destructs quietly.
    if (codec) codec->release();
  }
  const KREL_CODEC_WAVEFORMAT &format() const { return *codec->mState.waveFormats; }
  // The bytes the sample keeps: the codec's data from its data offset on.
  std::vector<uint8_t> data() const {
    // An offset of 44 and a length of 100 would give bytes 44 to 143. Nothing is clamped, so the
    // codec's offset and length together must stay within bytes.
    const uint32_t from = codec->mDataOffset;
    const uint32_t n = format().lengthInBytes;
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + n);
  }
};

class KrelDspCodec : public ::testing::Test {
 protected:
  static GraphShape shape() {
    GraphShape s;
    s.outputRate = 44100;
    return s;
  }
  void SetUp() override {
    // The graph has to be up before the system is given to the pool; a fatal failure here skips
    // the test body.
    ASSERT_EQ(mGraph.initResult(), KREL_OK);
    mSystem.prepareMpegPool = poolReady;
    mSystem.prepareAdpcmPool = adpcmPoolReady;
    // init needs the system to be set first: a pool without one answers KREL_ERR_NEEDS_SOFTWARE,
    // as the orphan in the first test shows.
    mPool.mSystem = &mSystem;
  }
  // Runs after the locals of the test body are destroyed, so the sample data and codecs given to a
  // unit may be gone by now. It also runs on pools that were never initialised or were already
  // released, and release must report success on those too.
  void TearDown() override {
    EXPECT_TRUE(mPool.checkInvariants());
    EXPECT_EQ(mPool.release(), KREL_OK);
  }

  KREL_RESULT open(OpenCodec *out, const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes,
                   KREL_MODE mode, KREL_SOUND_CREATE_INFO *info = nullptr) {
    // Copied first, so that the codec is opened on the holder's bytes and not on the caller's
    // vector, which may be a temporary.
    out->bytes = bytes;
    return openCodec(description, out->bytes, mode, info, &mSystem, &out->codec);
  }

  // A unit of a fresh pool of `count` units of `kind`.
  DSPCodec *unitOf(int kind, uint32_t blockLength, int count = 2) {
    // EXPECT and not ASSERT, because gtest's fatal checks can't be used in a function that returns
    // a value. On failure the caller may get null, hence the null checks after most calls.
    EXPECT_EQ(mPool.init(kind, blockLength, count), KREL_OK);
    DSPCodec *unit = nullptr;
    EXPECT_EQ(mPool.acquire(&unit), KREL_OK);
    return unit;
  }

  // One block through the record's read callback into a buffer of exactly
  // `frames` frames.
  static Pcm block(DSPCodec *unit, uint32_t frames, int channels, KREL_RESULT *result) {
    // The fill is neither silence nor, as a rule, the expected sample, so a frame the callback
    // leaves unwritten shows up in the comparison. The exact size means that a write past the last
    // frame leaves the vector.
    Pcm out(static_cast<size_t>(frames) * channels, 0x5555);
    *result = unit->mDescription.read(&unit->mState, nullptr, reinterpret_cast<float *>(out.data()), frames,
                                      channels, channels);
    // Every block read by a test goes through here, so the unit's invariants are checked after
    // each one, including those that end or fail.
    EXPECT_TRUE(unit->checkInvariants());
    return out;
  }
  // Blocks until the unit reports the end (at most `most` blocks); the
  // frames after the end are left out.
  static Pcm playOut(DSPCodec *unit, uint32_t frames, int channels, int most = 10000) {
    Pcm all;
    // The bound lets a loop that never ends return after `most` blocks instead of hanging the
    // test.
    for (int i = 0; i < most; ++i) {
      KREL_RESULT r = KREL_OK;
      const Pcm b = block(unit, frames, channels, &r);
      // Whole blocks are appended, the last one with its padding: 250 frames read in blocks of 64
      // come back as 256 samples in mono. Callers therefore compare a prefix, or pad what they
      // expect.
      all.insert(all.end(), b.begin(), b.end());
      // A result other than the end is recorded as a failure, but still stops the play.
      if (r != KREL_OK) {
        EXPECT_EQ(r, KREL_ERR_FILE_EOF);
        break;
      }
    }
    return all;
  }

  // mGraph comes first because mSystem is bound to *mGraph as it is initialised. Members are
  // destroyed in reverse, so the pool goes before the system it points to.
  GraphSystem mGraph{shape()};
  SystemI &mSystem = *mGraph;
  DSPCodecPool mPool;
};

// Mono or stereo PCM16 where frame i, channel c holds i x channels + c.
std::vector<uint8_t> rampPcm(uint32_t frames, int channels) {
  std::vector<uint8_t> bytes;
  // The samples simply count up across channels: in stereo, frame 3 holds 6 and 7. The mask wraps
  // the count after 65535.
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) put16(&bytes, i & 0xFFFF);
  return bytes;
}

// Matches rampPcm for one channel only, where a sample's value is its frame number.
Pcm rampFrames(const std::vector<uint32_t> &frames) {
  Pcm out;
  for (uint32_t f : frames) out.push_back(static_cast<int16_t>(f));
  return out;
}

// Both ends are included: span(0, 255) has 256 entries.
std::vector<uint32_t> span(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST_F(KrelDspCodec, PoolSizesAndReinitialisation) {
  DSPCodecPool other;
  other.mSystem = &mSystem;
  // 256 units are more than a pool takes; the call is refused before any unit counts.
  EXPECT_EQ(other.init(KREL_DSP_IMPL_CODEC_RAW, 256, 256), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(other.init(3, 256, 4), KREL_ERR_FORMAT);
  // A refused init leaves the pool empty, so it could still be initialised with good values.
  EXPECT_EQ(other.count, 0);
  DSPCodecPool orphan;
  EXPECT_EQ(orphan.init(KREL_DSP_IMPL_CODEC_RAW, 256, 4), KREL_ERR_NEEDS_SOFTWARE);

  ASSERT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_MPEG, 1152, 32), KREL_OK);
  EXPECT_TRUE(mPool.checkInvariants());
  // Asking again for what the pool already holds succeeds and changes nothing; asking for another
  // number of units is an error and leaves the 32 in place.
  EXPECT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_MPEG, 1152, 32), KREL_OK);
  EXPECT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_MPEG, 1152, 16), KREL_ERR_INTERNAL);
  EXPECT_EQ(mPool.count, 32);
  // Each unit as the pool made it: its record, its codec, parked finished.
  for (int i = 0; i < mPool.count; ++i) {
    DSPCodec *u = mPool.units[i];
    EXPECT_STREQ(u->mDescription.name, "Krel DSP Codec");
    EXPECT_EQ(u->mDescription.dspType, 1000);
    EXPECT_EQ(u->mDescription.channels, 2);
    EXPECT_EQ(u->mDescription.sampleFormat, KREL_SOUND_FORMAT_PCM16);
    EXPECT_EQ(u->blockLength, 1152u);
    EXPECT_EQ(u->ringAllocation, nullptr);  // the ring lies in the unit
    EXPECT_STREQ(u->codec()->mDescription.name, "Krel MPEG Codec");
    bool finished = false;
    EXPECT_EQ(u->getFinished(&finished), KREL_OK);
    EXPECT_TRUE(finished);
  }
  // A report counts each unit once under the codec-unit bit.
  MemoryTracker tracker = {};
  // Both passes use the same tracker, so the second must add nothing: the total stays the size of
  // one unit, not two.
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(mPool.units[0]->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), sizeof(DSPCodecMPEG));
  mPool.units[0]->getMemoryUsed(nullptr);
}

TEST_F(KrelDspCodec, FactoryBuildsTheUnitClassOfEachCodecKind) {
  struct Case {
    int kind;
    uint32_t blockLength;
    bool ringInside;
    const std::type_info &type;
  } cases[] = {
      {KREL_DSP_IMPL_CODEC_MPEG, 1152, true, typeid(DSPCodecMPEG)},
      {KREL_DSP_IMPL_CODEC_IMAADPCM, 64, true, typeid(DSPCodecADPCM)},
      {KREL_DSP_IMPL_CODEC_CELT, 512, true, typeid(DSPCodecCELT)},
      {KREL_DSP_IMPL_CODEC_VORBIS, 1024, false, typeid(DSPCodecVorbis)},
      {KREL_DSP_IMPL_CODEC_RAW, 256, true, typeid(DSPCodecRaw)},
  };
  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // A copy, so the fields changed per case don't reach the description that getDescription
    // points to.
    KREL_DSP_DESCRIPTION_EX record = *DSPCodec::getDescription();
    record.channels = 2;
    record.sampleFormat = KREL_SOUND_FORMAT_PCM16;
    record.unitKind = c.kind;
    record.blockLength = c.blockLength;
    void *made = nullptr;
    ASSERT_EQ(factory->createDSP(&record, &made, &mSystem), KREL_OK);
    // The factory hands back a DSPI pointer through void, so the cast goes back to DSPI first and
    // only then down to DSPCodec. Casting the void pointer straight to DSPCodec would skip any
    // adjustment between the two types.
    DSPCodec *unit = static_cast<DSPCodec *>(static_cast<DSPI *>(made));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(unit) % 16, 0u);
    // Only the Vorbis case has its ring in an allocation of its own; the other kinds keep it
    // inside the unit object.
    EXPECT_EQ(unit->ringAllocation == nullptr, c.ringInside);
    // The ring holds two blocks: 2 x 1152 = 2304 frames for MPEG, 2 x 64 = 128 for ADPCM.
    EXPECT_EQ(unit->ringLength, 2 * c.blockLength);
    EXPECT_EQ(unit->controlRecord.seekRequest, -1);  // the create callback ran
    EXPECT_TRUE(unit->checkInvariants());
    // typeid of the dereferenced pointer gives the dynamic class, so this tells the derived unit
    // apart from its DSPCodec base.
    EXPECT_TRUE(typeid(*unit) == c.type);
    // These units belong to no pool, so TearDown would not free them.
    mSystem.freeUnit(unit);
  }
  // Another kind is not a codec unit.
  KREL_DSP_DESCRIPTION_EX plain = *DSPCodec::getDescription();
  plain.unitKind = KREL_DSP_IMPL_FILTER;
  DSPI *none = nullptr;
  EXPECT_EQ(createCodecUnit(&mSystem, &plain, &none), KREL_ERR_INVALID_PARAM);
  factory->release();
}

TEST_F(KrelDspCodec, LendsUntilNoneIsFreeAndTakesThemBack) {
  ASSERT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_RAW, 256, 3), KREL_OK);
  DSPCodec *lent[3] = {};
  // The loop variable is a reference to the array's pointer, so acquire fills lent itself.
  for (DSPCodec *&u : lent) ASSERT_EQ(mPool.acquire(&u), KREL_OK);
  EXPECT_NE(lent[0], lent[1]);
  EXPECT_NE(lent[1], lent[2]);
  DSPCodec *none = nullptr;
  EXPECT_EQ(mPool.hasFree(), KREL_ERR_NO_FREE_CHANNEL);
  EXPECT_EQ(mPool.acquire(&none), KREL_ERR_NO_FREE_CHANNEL);
  // With the other two still out, this is the one unit that the next acquire can return, which is
  // why the pointers are compared below.
  mPool.giveBack(lent[1]);
  EXPECT_EQ(mPool.hasFree(), KREL_OK);
  DSPCodec *again = nullptr;
  ASSERT_EQ(mPool.acquire(&again), KREL_OK);
  EXPECT_EQ(again, lent[1]);
  // A unit given back while still playing is not lent again.
  mPool.giveBack(lent[0]);
  // All three are out again except lent[0], which is now free by the pool's books but marked as
  // playing. A unit must be both given back and finished to be lent.
  lent[0]->setFinished(0, 0);
  EXPECT_EQ(mPool.acquire(&none), KREL_ERR_NO_FREE_CHANNEL);
  // The voice stops it; it counts as finished once the mixer has passed.
  lent[0]->setFinished(1, 0);
  EXPECT_EQ(mPool.acquire(&none), KREL_ERR_NO_FREE_CHANNEL);
  // The test moves the mixer's tick on by hand. Until then the stop above is only asked for, and
  // lending the unit could hand it over while a mix still reads it.
  mSystem.soundCard->mMixTick += 2;
  EXPECT_EQ(mPool.acquire(&none), KREL_OK);
  EXPECT_EQ(none, lent[0]);
}

// The read algorithm over raw PCM, where every frame names its place.
class KrelDspCodecRead : public KrelDspCodec {
 protected:
  // Mono ramp data makes each output sample the number of its source frame, so a wrong jump shows
  // where it went.
  void SetUp() override {
    KrelDspCodec::SetUp();
    KREL_SOUND_CREATE_INFO info = {};
    // Raw PCM has no header, so its format, channels and rate come from the create info. For the
    // same reason the whole byte vector can be passed to setData below.
    info.format = KREL_SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.defaultFrequency = 44100;
    ASSERT_EQ(open(&mSource, CodecRaw::getDescription(), rampPcm(kFrames, 1), 0, &info), KREL_OK);
    mUnit = unitOf(KREL_DSP_IMPL_CODEC_RAW, 256);
    ASSERT_NE(mUnit, nullptr);
    ASSERT_EQ(mUnit->setData(mSource.bytes.data(), static_cast<uint32_t>(mSource.bytes.size()), mSource.format(),
                             *mSource.codec),
              KREL_OK);
    EXPECT_EQ(mUnit->length, kFrames);
  }
  // Fills the control record as a request from the resampler would. The raised serial is what
  // marks the count as new, so the same count can be asked for again; it goes up last, after the
  // values it announces.
  void loop(uint32_t start, uint32_t length, int count) {
    ResamplerControl &c = *mUnit->control;
    c.mode = DSPResampler::kLoopNormal;
    c.loopStart = start;
    c.loopLength = length;
    c.loopCountRequest = count;
    ++c.loopCountSerial;
  }

  // Not a multiple of the block sizes used here, so the end falls inside a block: 300 = 256 + 44
  // and 300 = 4 x 64 + 44.
  static constexpr uint32_t kFrames = 300;
  OpenCodec mSource;
  DSPCodec *mUnit = nullptr;
};

TEST_F(KrelDspCodecRead, ExactLengthStopsAtTheLastFrameAndPadsSilence) {
  KREL_RESULT r = KREL_OK;
  EXPECT_EQ(block(mUnit, 256, 1, &r), rampFrames(span(0, 255)));
  EXPECT_EQ(r, KREL_OK);
  // The second block holds the last 44 frames and then 212 of silence. The end is reported by the
  // call that delivers those frames, not by the one after it.
  Pcm expected = rampFrames(span(256, 299));
  expected.resize(256, 0);
  EXPECT_EQ(block(mUnit, 256, 1, &r), expected);
  EXPECT_EQ(r, KREL_ERR_FILE_EOF);
  // The end stays the end.
  EXPECT_EQ(block(mUnit, 16, 1, &r), Pcm(16, 0));
  EXPECT_EQ(r, KREL_ERR_FILE_EOF);
}

TEST_F(KrelDspCodecRead, EmptyLoopsAndLengthsEndThePlay) {
  struct Case {
    const char *what;
    uint32_t length, loopStart, loopLength;
    int loopCount;
    // The frames expected before silence. While the loop count is not 0 the loop's end governs the
    // play; once it has run out, or where the loop lies beyond the data, the length does.
    std::vector<uint32_t> frames;
  } cases[] = {
      {"a length of 0", 0, 0, 0, 0, {}},
      {"an endless loop of 0 frames", kFrames, 0, 0, -1, {}},
      {"an endless loop past the data", kFrames, 5000, 10, -1, span(0, 299)},
      // Once through the loop and back: then the length ends it.
      {"a loop run out over a length of 0", 0, 0, 20, 1, span(0, 19)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The cases share one unit, so each starts by going back to frame 0. The raised serial makes
    // this a new request even though its value is the same as last time.
    mUnit->control->seekRequest = 0;
    ++mUnit->control->seekSerial;
    mUnit->length = k.length;
    loop(k.loopStart, k.loopLength, k.loopCount);
    const Pcm got = playOut(mUnit, 64, 1, 8);
    // Fewer than 8 full blocks means that playOut stopped on the end and not on its bound. The
    // longest case, 300 frames, ends in its fifth block, at 320 samples.
    ASSERT_LT(got.size(), 8u * 64) << "the play did not end";
    ASSERT_GE(got.size(), k.frames.size());
    EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(k.frames.size())), rampFrames(k.frames));
    for (size_t i = k.frames.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
  }
}

TEST_F(KrelDspCodecRead, LoopCountPlaysTheLoopThenRunsToTheEnd) {
  struct Case {
    int count;
    // A count is the number of jumps back, so the loop is heard count + 1 times: a count of 2
    // plays frames 50 to 149 three times.
    int loops;  // passes over [50, 149]
  } cases[] = {{2, 3}, {0, 1}, {1, 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.count);
    mUnit->control->seekRequest = 0;
    ++mUnit->control->seekSerial;
    loop(50, 100, k.count);
    // For a count of 2 this builds 50 + 3 x 100 + 150 = 500 frames, which are then played as eight
    // blocks of 64 with 12 silent frames at the end.
    std::vector<uint32_t> frames = span(0, 49);
    for (int i = 0; i < k.loops; ++i) {
      const std::vector<uint32_t> pass = span(50, 149);
      frames.insert(frames.end(), pass.begin(), pass.end());
    }
    const std::vector<uint32_t> tail = span(150, 299);
    frames.insert(frames.end(), tail.begin(), tail.end());
    Pcm got = playOut(mUnit, 64, 1);
    ASSERT_GE(got.size(), frames.size());
    EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(frames.size())), rampFrames(frames));
    for (size_t i = frames.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
    // Each jump back uses up one count, so none may be left at the end.
    EXPECT_EQ(mUnit->loopCount, 0);
  }
}

TEST_F(KrelDspCodecRead, EndlessLoopStaysInTheLoop) {
  // The loop covers frames 10 to 16 and is far shorter than a block, so one read has to jump back
  // several times.
  loop(10, 7, -1);
  const Pcm got = playOut(mUnit, 64, 1, 3);
  ASSERT_EQ(got.size(), 192u);
  // Sample 16 is frame 16, and sample 17 is 10 + 7 % 7 = 10, the first frame of the next pass.
  for (size_t i = 10; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int16_t>(10 + (i - 10) % 7)) << i;
}

TEST_F(KrelDspCodecRead, SeekPostedTwiceAppliesOnceTheNewer) {
  KREL_RESULT r = KREL_OK;
  // Moves the unit off frame 0, so that the seek is made from the middle of a play.
  block(mUnit, 16, 1, &r);
  // Through the record's set-position callback, as the resampler posts it.
  ASSERT_EQ(mUnit->mDescription.setPosition(&mUnit->mState, 100), KREL_OK);
  ASSERT_EQ(mUnit->mDescription.setPosition(&mUnit->mState, 200), KREL_OK);
  // The request is a single slot: the post of 200 replaces 100 before the unit has looked at it.
  EXPECT_EQ(block(mUnit, 16, 1, &r), rampFrames(span(200, 215)));
  // Carrying on at 216 shows that the seek was taken once; a unit that applied it on each read
  // would return frame 200 again.
  EXPECT_EQ(block(mUnit, 16, 1, &r), rampFrames(span(216, 231)));
  EXPECT_EQ(mUnit->decodePosition, 232u);
  // A request of -1 is none; a pending seek wins over the request.
  mUnit->control->seekRequest = -1;
  ++mUnit->control->seekSerial;
  EXPECT_EQ(block(mUnit, 4, 1, &r), rampFrames(span(232, 235)));
  mUnit->control->seekRequest = 5;
  ++mUnit->control->seekSerial;
  // Both are set before one read: the unit goes to 40 and not to 5.
  mUnit->pendingSeek = 40;
  EXPECT_EQ(block(mUnit, 4, 1, &r), rampFrames(span(40, 43)));
}

TEST_F(KrelDspCodecRead, PendingDisconnectWritesSilence) {
  mUnit->mFlags |= KREL_DSP_FLAG_DISCONNECT_PENDING;
  // Starts as an error, so the KREL_OK below has to come from the read.
  KREL_RESULT r = KREL_ERR_INTERNAL;
  EXPECT_EQ(block(mUnit, 32, 1, &r), Pcm(32, 0));
  EXPECT_EQ(r, KREL_OK);
  mUnit->mFlags &= ~KREL_DSP_FLAG_DISCONNECT_PENDING;
  // The silent block did not use up any source: the play begins at frame 0 once the flag is
  // cleared.
  EXPECT_EQ(block(mUnit, 4, 1, &r), rampFrames(span(0, 3)));
}

// A sentence of two sub-sounds of raw PCM: entry 0 holds frames 0-99
// (values 0-99), entry 1 frames 100-249 (values 1000-1149).
class KrelDspCodecSentence : public KrelDspCodec {
 protected:
  void SetUp() override {
    KrelDspCodec::SetUp();
    const uint32_t lengths[2] = {100, 150};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> pcm;
      // Entry 1 starts at 1000, so a sample's value tells both its entry and its place there: 1030
      // is frame 30 of entry 1.
      for (uint32_t f = 0; f < lengths[i]; ++f) put16(&pcm, 1000u * i + f);
      KREL_SOUND_CREATE_INFO info = {};
      info.format = KREL_SOUND_FORMAT_PCM16;
      info.channels = 1;
      info.defaultFrequency = 44100;
      ASSERT_EQ(open(&mSources[i], CodecRaw::getDescription(), pcm, 0, &info), KREL_OK);
      SoundI &sub = mSubs[i];
      // The sounds are put together by hand, with just the fields set here. They point into
      // mSources, mSubPointers and mEntries, which are fixture members so that they outlast the
      // test body.
      sub.mMode = KREL_MODE_KEEP_COMPRESSED;
      sub.mCodec = mSources[i].codec;
      sub.mData = mSources[i].bytes.data();
      sub.mLengthBytes = static_cast<uint32_t>(pcm.size());
      sub.mLength = lengths[i];
      sub.mParent = &mSentence;
      mSubPointers[i] = &sub;
      mEntries[i] = SoundSequenceEntry{i, lengths[i]};
    }
    mSentence.mMode = KREL_MODE_KEEP_COMPRESSED;
    mSentence.mSubSounds = mSubPointers;
    mSentence.mSubSoundCount = 2;
    mSentence.mSequence = mEntries;
    mSentence.mSequenceCount = 2;
    // The sum of the entries, 100 + 150. The sentence's own length is what ends the play, as the
    // test with longer entries shows.
    mSentence.mLength = 250;
    mUnit = unitOf(KREL_DSP_IMPL_CODEC_RAW, 256);
    ASSERT_NE(mUnit, nullptr);
    ASSERT_EQ(mUnit->setSound(&mSentence), KREL_OK);
  }
  static std::vector<uint32_t> values(const std::vector<uint32_t> &frames) {
    std::vector<uint32_t> v;
    // Turns a frame of the sentence into its sample: frame 99 gives 99, frame 100 gives 1000 and
    // frame 249 gives 1149.
    for (uint32_t f : frames) v.push_back(f < 100 ? f : 900 + f);
    return v;
  }

  OpenCodec mSources[2];
  SoundI mSubs[2], mSentence;
  SoundI *mSubPointers[2] = {};
  SoundSequenceEntry mEntries[2] = {};
  DSPCodec *mUnit = nullptr;
};

TEST_F(KrelDspCodecSentence, PlaysItsEntriesInTurn) {
  EXPECT_EQ(mUnit->mSentenceEntries, 2);
  EXPECT_EQ(mUnit->length, 250u);
  const Pcm got = playOut(mUnit, 64, 1);
  // 250 frames fill four blocks of 64 and leave 6 frames of silence.
  ASSERT_EQ(got.size(), 256u);
  Pcm expected = rampFrames(values(span(0, 249)));
  expected.resize(256, 0);
  EXPECT_EQ(got, expected);
}

TEST_F(KrelDspCodecSentence, EntriesLongerThanTheirDataWrapUntilTheSentenceEnds) {
  mEntries[1].length = 300;  // its data holds 150 frames
  mSentence.mLength = 400;
  // Set again so that the unit takes up the changed lengths and starts from the beginning.
  ASSERT_EQ(mUnit->setSound(&mSentence), KREL_OK);
  const Pcm got = playOut(mUnit, 64, 1, 20);
  std::vector<uint32_t> frames = span(0, 249);
  // Entry 1 runs out of data after 150 frames although its length says 300. The play then goes
  // round to entry 0: frames 0 to 99 again, then the first 50 of entry 1, until 250 + 150 = 400
  // frames have been given.
  const std::vector<uint32_t> again = span(0, 149);
  frames.insert(frames.end(), again.begin(), again.end());
  // 400 frames need seven blocks of 64, so 448 samples; running to the bound of 20 blocks would
  // give 1280.
  ASSERT_EQ(got.size(), 448u) << "the play did not end";
  Pcm expected = rampFrames(values(frames));
  expected.resize(448, 0);
  EXPECT_EQ(got, expected);
}

TEST_F(KrelDspCodecSentence, SeeksAndLoopsAcrossEntries) {
  // Frame 130 lies 30 frames into entry 1, so the samples expected are 1030 to 1033.
  mUnit->control->seekRequest = 130;
  ++mUnit->control->seekSerial;
  KREL_RESULT r = KREL_OK;
  EXPECT_EQ(block(mUnit, 4, 1, &r), rampFrames(values(span(130, 133))));
  EXPECT_EQ(mUnit->mSentenceEntry, 1);
  // A loop over the join, once: back into entry 0 and on to the end.
  mUnit->control->seekRequest = 0;
  ++mUnit->control->seekSerial;
  ResamplerControl &c = *mUnit->control;
  c.mode = DSPResampler::kLoopNormal;
  // The loop covers frames 80 to 179 with the join at 100 inside it. The jump back therefore
  // changes the entry as well as the place in the data.
  c.loopStart = 80;
  c.loopLength = 100;
  c.loopCountRequest = 1;
  ++c.loopCountSerial;
  // One repeat gives 0 to 179 and then 80 to 249, 350 frames in all.
  std::vector<uint32_t> frames = span(0, 179);
  const std::vector<uint32_t> again = span(80, 249);
  frames.insert(frames.end(), again.begin(), again.end());
  const Pcm got = playOut(mUnit, 64, 1);
  ASSERT_GE(got.size(), frames.size());
  EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(frames.size())), rampFrames(values(frames)));
}

TEST_F(KrelDspCodec, RawUnitReproducesStereoPcmThroughTheResampler) {
  KREL_SOUND_CREATE_INFO info = {};
  info.format = KREL_SOUND_FORMAT_PCM16;
  info.channels = 2;
  info.defaultFrequency = 44100;
  OpenCodec source;
  ASSERT_EQ(open(&source, CodecRaw::getDescription(), rampPcm(1000, 2), 0, &info), KREL_OK);
  DSPCodec *unit = unitOf(KREL_DSP_IMPL_CODEC_RAW, 256);
  ASSERT_NE(unit, nullptr);
  const std::vector<uint8_t> data = source.data();
  ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), source.format(), *source.codec), KREL_OK);
  // Played at 1:1 by the resampler: the mixer sees the PCM as floats.
  ASSERT_EQ(unit->assignDepth(1), KREL_OK);
  // Equal to the output rate in shape(), so the resampler steps one source frame per output frame
  // and needs no interpolation.
  unit->setFrequency(44100.0f);
  // Pool units start out finished; this marks the unit as playing before it is read.
  unit->setFinished(0, 0);
  std::vector<float> mixed;
  // Four ticks of 256 stereo frames give 2048 samples for the 2000 of the source. The 48 past the
  // end are not compared.
  for (uint32_t tick = 1; mixed.size() < 2000; ++tick) {
    float *out = nullptr;
    int channels = 0;
    uint32_t frames = 256;
    ASSERT_EQ(unit->read(&out, &channels, &frames, 2, 2, tick), KREL_OK);
    ASSERT_EQ(channels, 2);
    ASSERT_NE(out, nullptr);
    mixed.insert(mixed.end(), out, out + 512);
    // Done here by the test, so each read is made with a tick newer than the unit's own.
    unit->mMixTick = tick;
  }
  // PCM16 reaches the mixer divided by 32768, so sample 1000 arrives as about 0.0305 and scales
  // back to 1000.
  for (size_t i = 0; i < 2000; ++i) ASSERT_FLOAT_EQ(mixed[i] * 32768.0f, static_cast<float>(i)) << i;
  unit->setFinished(1, 1);
}

TEST_F(KrelDspCodec, UnitRefusesAnotherFormatOrMoreChannels) {
  DSPCodec *unit = unitOf(KREL_DSP_IMPL_CODEC_RAW, 256);
  ASSERT_NE(unit, nullptr);
  KREL_SOUND_CREATE_INFO info = {};
  info.format = KREL_SOUND_FORMAT_PCM8;
  info.channels = 1;
  info.defaultFrequency = 8000;
  OpenCodec eight;
  ASSERT_EQ(open(&eight, CodecRaw::getDescription(), std::vector<uint8_t>(64, 1), 0, &info), KREL_OK);
  EXPECT_EQ(unit->setData(eight.bytes.data(), 64, eight.format(), *eight.codec), KREL_ERR_FORMAT);
  // Starts from the 8-bit format and corrects the sample format, so the three channels are the one
  // thing left to refuse.
  KREL_CODEC_WAVEFORMAT wide = eight.format();
  wide.format = KREL_SOUND_FORMAT_PCM16;
  wide.channels = 3;
  EXPECT_EQ(unit->setData(eight.bytes.data(), 64, wide, *eight.codec), KREL_ERR_FORMAT);
  // A Vorbis unit takes its framing and set-up from a Vorbis codec alone;
  // refused data plays as the end.
  DSPCodecPool vorbis;
  // A second pool, since mPool already holds raw units. TearDown doesn't know it, so the test
  // releases it itself.
  vorbis.mSystem = &mSystem;
  ASSERT_EQ(vorbis.init(KREL_DSP_IMPL_CODEC_VORBIS, 1024, 1), KREL_OK);
  // The format claims Vorbis while the codec passed with it is a raw one; the format alone must
  // not be believed.
  KREL_CODEC_WAVEFORMAT packets = eight.format();
  packets.format = KREL_SOUND_FORMAT_VORBIS;
  DSPCodec *v = vorbis.units[0];
  EXPECT_EQ(v->setData(eight.bytes.data(), 64, packets, *eight.codec), KREL_ERR_FORMAT);
  KREL_RESULT r = KREL_OK;
  EXPECT_EQ(block(v, 16, 1, &r), Pcm(16, 0));
  EXPECT_EQ(r, KREL_ERR_FILE_EOF);
  EXPECT_EQ(vorbis.release(), KREL_OK);
}

// MPEG: an MP3 lame made, decoded whole by CodecMPEG and by a unit.
class KrelDspCodecMpeg : public KrelDspCodec {
 protected:
  void SetUp() override {
    KrelDspCodec::SetUp();
    // A skip in SetUp leaves out the test body, but TearDown still runs, on a pool that was never
    // initialised.
    if (!haveTool("sox") || !haveTool("lame")) GTEST_SKIP() << "sox or lame is not installed";
    const std::string dir = makeTempDir();
    const std::string wav = dir + "/in.wav", mp3 = dir + "/out.mp3";
    // A different tone in each channel makes swapped channels visible in the comparison. 0.6
    // seconds at 44100 Hz is 26460 frames, or 52920 samples, before the encoder adds its own
    // padding.
    ASSERT_TRUE(runCommand("sox -n -r 44100 -c 2 -b 16 '" + wav +
                           "' synth 0.6 sine 440 sine 1250 vol 0.5 2>/dev/null && lame --quiet -b 128 '" + wav +
                           "' '" + mp3 + "'"));
    mMp3 = readFileBytes(mp3);
    ASSERT_FALSE(mMp3.empty());
    OpenCodec whole;
    // Opened without the compressed mode, the codec decodes to PCM, which becomes the reference
    // for the units.
    ASSERT_EQ(open(&whole, CodecMPEG::getDescription(), mMp3, 0), KREL_OK);
    const std::vector<uint8_t> pcm = readAll(whole.codec);
    mReference.resize(pcm.size() / 2);
    std::memcpy(mReference.data(), pcm.data(), mReference.size() * 2);
    // The same file opened a second time, now kept compressed: its format is MPEG and its data are
    // the encoded frames a unit is to decode.
    ASSERT_EQ(open(&mSource, CodecMPEG::getDescription(), mMp3, KREL_MODE_KEEP_COMPRESSED), KREL_OK);
    ASSERT_EQ(mSource.format().format, KREL_SOUND_FORMAT_MPEG);
    mData = mSource.data();
  }
  DSPCodec *mpegUnit() {
    DSPCodec *unit = unitOf(KREL_DSP_IMPL_CODEC_MPEG, 1152);
    EXPECT_NE(unit, nullptr);
    // The expectation above doesn't leave the function, so null has to be caught here before the
    // unit is used.
    if (!unit) return nullptr;
    EXPECT_EQ(mPool.prepareMpegUnits(), KREL_OK);
    EXPECT_EQ(unit->setData(mData.data(), static_cast<uint32_t>(mData.size()), mSource.format(), *mSource.codec),
              KREL_OK);
    return unit;
  }

  std::vector<uint8_t> mMp3, mData;
  Pcm mReference;
  OpenCodec mSource;
};

TEST_F(KrelDspCodecMpeg, UnitDecodesAsTheCodecDoes) {
  DSPCodec *unit = mpegUnit();
  ASSERT_NE(unit, nullptr);
  const Pcm got = playOut(unit, 1152, 2);
  ASSERT_GE(got.size(), mReference.size());
  // Guards against a pass on a reference that is empty or cut short.
  ASSERT_GT(mReference.size(), 40000u);
  for (size_t i = 0; i < mReference.size(); ++i) ASSERT_EQ(got[i], mReference[i]) << i;
}

TEST_F(KrelDspCodecMpeg, LoopEndInsideAFrameStopsShort) {
  DSPCodec *unit = mpegUnit();
  ASSERT_NE(unit, nullptr);
  // 1000 frames of loop: each pass ends 152 frames into a decoded frame.
  ResamplerControl &c = *unit->control;
  c.mode = DSPResampler::kLoopNormal;
  c.loopStart = 0;
  // The loop end falls inside a block of 1152 decoded frames, so the 152 left over must be dropped
  // and not played after the jump.
  c.loopLength = 1000;
  c.loopCountRequest = -1;
  ++c.loopCountSerial;
  KREL_RESULT r = KREL_OK;
  Pcm got = block(unit, 1152, 2, &r);
  EXPECT_EQ(r, KREL_OK);
  const Pcm more = block(unit, 1152, 2, &r);
  got.insert(got.end(), more.begin(), more.end());
  // Frames 0-999, then 0-999 again from a clean decoder, then 0-303.
  for (size_t f = 0; f < 2304; ++f) {
    // Two blocks are 2304 frames: frame 1000 is reference frame 0 again and frame 2303 is 303.
    // MPEG frames overlap with the ones before them, so the second pass matches only if the
    // decoder's state was cleared at the jump.
    const size_t from = f % 1000;
    ASSERT_EQ(got[2 * f], mReference[2 * from]) << f;
    ASSERT_EQ(got[2 * f + 1], mReference[2 * from + 1]) << f;
  }
}

TEST_F(KrelDspCodecMpeg, UnitPlaysASoundKeptCompressed) {
  SoundI sound;
  sound.mMode = KREL_MODE_KEEP_COMPRESSED;
  sound.mCodec = mSource.codec;
  sound.mData = mData.data();
  sound.mLengthBytes = static_cast<uint32_t>(mData.size());
  sound.mLength = mSource.format().lengthInSamples;
  DSPCodec *unit = unitOf(KREL_DSP_IMPL_CODEC_MPEG, 1152);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->setSound(&sound), KREL_OK);
  EXPECT_EQ(unit->mSound, &sound);
  // A sound without sub-sounds is not a sentence, so there are no entries to step through.
  EXPECT_EQ(unit->mSentenceEntries, 0);
  const Pcm got = playOut(unit, 1152, 2);
  ASSERT_GE(got.size(), mReference.size());
  for (size_t i = 0; i < mReference.size(); ++i) ASSERT_EQ(got[i], mReference[i]) << i;
  // Only a sound kept compressed, and only with a codec.
  sound.mMode = 0;
  EXPECT_EQ(unit->setSound(&sound), KREL_ERR_FORMAT);
  sound.mMode = KREL_MODE_KEEP_COMPRESSED;
  sound.mCodec = nullptr;
  EXPECT_EQ(unit->setSound(&sound), KREL_ERR_INTERNAL);
}

TEST_F(KrelDspCodecMpeg, SeekLandsOnTheFrameTheCodecSeeksTo) {
  DSPCodec *unit = mpegUnit();
  ASSERT_NE(unit, nullptr);
  // A second codec makes the same seek, and its output is the reference. mReference would not do:
  // a decoder started in the middle lacks the earlier frames, so its first samples may differ from
  // those of a straight decode.
  OpenCodec seeking;
  ASSERT_EQ(open(&seeking, CodecMPEG::getDescription(), mMp3, 0), KREL_OK);
  ASSERT_EQ(seeking.codec->setPosition(0, 12000, KREL_TIMEUNIT_PCM), KREL_OK);
  Pcm expected(2 * 500);
  uint32_t got = 0;
  // 500 stereo PCM16 frames take 500 x 4 = 2000 bytes.
  ASSERT_EQ(seeking.codec->read(expected.data(), 2000, &got), KREL_OK);
  unit->control->seekRequest = 12000;
  ++unit->control->seekSerial;
  KREL_RESULT r = KREL_OK;
  EXPECT_EQ(block(unit, 500, 2, &r), expected);
  EXPECT_EQ(unit->decodePosition, 12500u);
}

// IMA ADPCM WAV of `blocks` blocks with headers the decoder takes and
// pseudo-random nibbles.
std::vector<uint8_t> adpcmWave(int channels, uint16_t blockAlign, uint16_t samplesPerBlock, int blocks) {
  std::vector<uint8_t> fmt;
  put16(&fmt, KREL_WAVE_FORMAT_IMA_ADPCM);
  put16(&fmt, static_cast<uint32_t>(channels));
  put32(&fmt, 22050);
  // Average bytes per second: for 256-byte blocks of 505 samples, 22050 x 256 / 505 = 11177,
  // rounded down. The product also fits 32 bits for the largest align.
  put32(&fmt, 22050u * blockAlign / samplesPerBlock);
  put16(&fmt, blockAlign);
  put16(&fmt, 4);
  // The size of the extra format data, which is the 16-bit sample count that follows.
  put16(&fmt, 2);
  put16(&fmt, samplesPerBlock);
  std::vector<uint8_t> data;
  uint32_t seed = 99;
  for (int b = 0; b < blocks; ++b) {
    // Each channel has a 4-byte header: the first sample, the step index and a zero byte. The mask
    // turns a negative sample into its 16-bit form, so -1000 is stored as 64536.
    for (int c = 0; c < channels; ++c) {
      put16(&data, static_cast<uint32_t>(b * 300 - c * 1000) & 0xFFFF);
      // IMA's step table has 89 entries, so the remainder keeps the index within 0 to 88.
      data.push_back(static_cast<uint8_t>((b * 7 + c * 11) % 89));
      data.push_back(0);
    }
    // Fills up to the next block boundary. That works because the blocks before are complete and
    // the headers are shorter than a block. A mono block of 256 bytes has 252 bytes of nibbles,
    // 504 samples, and with the header's sample that makes 505.
    while (data.size() % blockAlign) {
      // A plain linear congruential step from a fixed seed, so each run makes the same file.
      seed = seed * 1103515245u + 12345u;
      data.push_back(static_cast<uint8_t>(seed >> 16));
    }
  }
  std::vector<uint8_t> chunks;
  putChunk(&chunks, "fmt ", fmt);
  putChunk(&chunks, "data", data);
  return riffWave(chunks);
}

Pcm pcmOf(const std::vector<uint8_t> &bytes) {
  Pcm out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST_F(KrelDspCodec, AdpcmUnitsDecodeFilesOfLargerBlocksThanTheFirst) {
  struct File {
    const char *what;
    int channels;
    // The last file's block could hold 131063 samples, but states 65535, the most its 16-bit field
    // can say. The stated count is what must be played.
    uint16_t blockAlign, samplesPerBlock;
  } files[] = {
      {"mono 256-byte blocks first", 1, 256, 505},
      {"stereo 2048-byte blocks", 2, 2048, 2041},
      {"mono blocks of the largest align", 1, 0xFFFF, 0xFFFF},
  };
  ASSERT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_IMAADPCM, 64, 2), KREL_OK);
  // Prepares for blocks of 505 samples only. The same unit then has to cope with 2041 and 65535
  // samples a block, so room sized for the first file would be too small for the others.
  ASSERT_EQ(mPool.prepareAdpcmUnits(files[0].samplesPerBlock), KREL_OK);
  DSPCodec *unit = nullptr;
  ASSERT_EQ(mPool.acquire(&unit), KREL_OK);
  for (const File &f : files) {
    SCOPED_TRACE(f.what);
    const std::vector<uint8_t> wave = adpcmWave(f.channels, f.blockAlign, f.samplesPerBlock, 3);
    OpenCodec whole, source;
    ASSERT_EQ(open(&whole, CodecWav::getDescription(), wave, 0), KREL_OK);
    const Pcm reference = pcmOf(readAll(whole.codec));
    ASSERT_EQ(reference.size(), 3u * f.samplesPerBlock * f.channels);
    ASSERT_EQ(open(&source, CodecWav::getDescription(), wave, KREL_MODE_KEEP_COMPRESSED), KREL_OK);
    const std::vector<uint8_t> data = source.data();
    ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), source.format(), *source.codec),
              KREL_OK);
    // 64 frames are far fewer than a decoded block, so each one is handed out over many reads, and
    // reads also cross from one block to the next.
    const Pcm got = playOut(unit, 64, f.channels);
    ASSERT_GE(got.size(), reference.size());
    EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(reference.size())), reference);
    // A seek into the second block skips its first samples as PCM.
    unit->control->seekRequest = f.samplesPerBlock + 7;
    ++unit->control->seekSerial;
    KREL_RESULT r = KREL_OK;
    // Counts samples, not frames: (505 + 7) x 1 = 512 for the first file and (2041 + 7) x 2 = 4096
    // for the stereo one.
    const size_t at = (static_cast<size_t>(f.samplesPerBlock) + 7) * f.channels;
    EXPECT_EQ(block(unit, 3, f.channels, &r), Pcm(reference.begin() + static_cast<long>(at),
                                                  reference.begin() + static_cast<long>(at) + 3 * f.channels));
  }
}

TEST_F(KrelDspCodec, ABlockThatFailsToDecodeEndsTheBlockInSilence) {
  const std::vector<uint8_t> wave = adpcmWave(1, 256, 505, 3);
  OpenCodec source;
  ASSERT_EQ(open(&source, CodecWav::getDescription(), wave, KREL_MODE_KEEP_COMPRESSED), KREL_OK);
  std::vector<uint8_t> data = source.data();
  // Block 2 begins at byte 256, and its step index is the third byte of the header. 88 is the last
  // valid index.
  data[256 + 2] = 89;  // the second block's step index is past the table
  ASSERT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_IMAADPCM, 64, 1), KREL_OK);
  DSPCodec *unit = mPool.units[0];
  ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), source.format(), *source.codec), KREL_OK);
  KREL_RESULT r = KREL_OK;
  // Read block by block and not with playOut, which accepts no result but the end of the data.
  for (int b = 0; b < 7; ++b) block(unit, 64, 1, &r);  // 448 of the first block's 505 samples
  ASSERT_EQ(r, KREL_OK);
  const Pcm got = block(unit, 64, 1, &r);
  EXPECT_EQ(r, KREL_ERR_FILE_BAD);
  // 505 - 448 = 57 samples of the good block are still due in this read; the 7 after them must be
  // silence, not leftovers of the failed decode.
  for (size_t i = 57; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(KrelDspCodec, CeltPoolNeedsADecoderAndDecodesThroughTheBackend) {
  // Without a backend there is no decoder to give the units, so init refuses and leaves the pool
  // empty.
  EXPECT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_CELT, 512, 2), KREL_ERR_FORMAT);
  EXPECT_EQ(mPool.count, 0);
  CodecCELT::setBackend(KrelTest::fakeCeltBackend());
  for (int channels = 1; channels <= 2; ++channels) {
    SCOPED_TRACE(channels);
    std::vector<uint8_t> data;
    // Each packet is 16 bytes: the marker, a length of 8 and 8 bytes of payload, made up of two
    // 16-bit values and a 32-bit zero.
    for (int step = 0; step < 3; ++step) {
      put32(&data, CodecCELT::kMarker);
      put32(&data, 8);
      put16(&data, static_cast<uint32_t>(step * 1000));
      put16(&data, 1);
      put32(&data, 0);
    }
    KREL_RESULT setUp = KREL_ERR_INTERNAL;
    CodecCELT *source = KrelTest::makeCeltCodec(makeMemoryFile(data), static_cast<uint32_t>(data.size()), channels,
                                                3 * 512, 0, &setUp);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(setUp, KREL_OK);
    const Pcm reference = pcmOf(readAll(source));
    ASSERT_EQ(reference.size(), 3u * 512 * channels);
    // Initialised in the first round only: the same units then play the mono and the stereo data.
    if (mPool.count == 0) ASSERT_EQ(mPool.init(KREL_DSP_IMPL_CODEC_CELT, 512, 2), KREL_OK);
    DSPCodec *unit = mPool.units[0];
    ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), *source->mState.waveFormats, *source),
              KREL_OK);
    const Pcm got = playOut(unit, 512, channels);
    ASSERT_GE(got.size(), reference.size());
    EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(reference.size())), reference);
    source->release();
  }
  // Released while the backend is still set, because the units' decoder states came from it.
  // TearDown's own release then finds an empty pool.
  EXPECT_EQ(mPool.release(), KREL_OK);
  CodecCELT::setBackend(nullptr);
}

TEST_F(KrelDspCodec, VorbisUnitDecodesThePacketsAsTheCodecDoes) {
  const VorbisEncoded &stream = vorbisTestStream();
  const int channels = kVorbisTestChannels, rate = kVorbisTestRate;
  constexpr uint32_t kKey = 0xD5C0DEC;
  ASSERT_EQ(CodecVorbis::registerSetup(channels, rate, kKey, stream.setup.data(),
                                       static_cast<uint32_t>(stream.setup.size())),
            KREL_OK);
  const std::vector<uint8_t> data = framedVorbisPackets(stream, false);
  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  Codec *made = nullptr;
  ASSERT_EQ(factory->createCodec(CodecVorbis::getDescription(), &made), KREL_OK);
  factory->release();
  CodecVorbis *source = static_cast<CodecVorbis *>(made);
  File *file = makeMemoryFile(data);
  // The codec is put together by hand instead of being opened, so the file, its length and the
  // wave format are filled in here before setupForSample.
  source->mFile = file;
  source->mState.file = file;
  source->mState.fileLength = static_cast<uint32_t>(data.size());
  KREL_CODEC_WAVEFORMAT *format = static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(*format)));
  ASSERT_NE(format, nullptr);
  format->format = KREL_SOUND_FORMAT_VORBIS;
  format->channels = channels;
  format->frequency = rate;
  format->lengthInBytes = static_cast<uint32_t>(data.size());
  format->lengthInSamples = 4u * rate;
  source->mWaveFormatBlock = format;
  source->mState.waveFormats = format;
  ASSERT_EQ(CodecVorbis::setupForSample(source, channels, rate, kKey, nullptr, 0), KREL_OK);
  const Pcm reference = pcmOf(readAll(source));
  ASSERT_GT(reference.size(), static_cast<size_t>(4 * rate));
  // The reference read has run the codec to its end, so it is set up again before the unit takes
  // its framing and set-up from it.
  ASSERT_EQ(CodecVorbis::setupForSample(source, channels, rate, kKey, nullptr, 0), KREL_OK);

  DSPCodec *unit = unitOf(KREL_DSP_IMPL_CODEC_VORBIS, 1024);
  ASSERT_NE(unit, nullptr);
  EXPECT_NE(unit->ringAllocation, nullptr);
  ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), *format, *source), KREL_OK);
  const Pcm got = playOut(unit, 1024, channels);
  ASSERT_GE(got.size(), reference.size());
  EXPECT_EQ(Pcm(got.begin(), got.begin() + static_cast<long>(reference.size())), reference);

  // The unit holds a use of its set-up: the set-up outlives its owners'
  // releases until the unit forgets the data.
  ASSERT_EQ(unit->setData(data.data(), static_cast<uint32_t>(data.size()), *format, *source), KREL_OK);
  source->release();
  EXPECT_EQ(CodecVorbis::releaseSetup(kKey), KREL_OK);
  // The codec and the registration have both given up their use, so the one left is the unit's,
  // and the second play depends on it.
  EXPECT_EQ(CodecVorbis::setupCount(), 1);
  const Pcm again = playOut(unit, 1024, channels);
  ASSERT_GE(again.size(), reference.size());
  EXPECT_EQ(Pcm(again.begin(), again.begin() + static_cast<long>(reference.size())), reference);
  // Drops the last use, which frees the set-up: the count falls to 0.
  unit->forgetData();
  EXPECT_EQ(CodecVorbis::setupCount(), 0);
  EXPECT_EQ(mPool.release(), KREL_OK);
}

TEST_F(KrelDspCodec, ReleaseGivesBackEveryByte) {
  MemoryPool *pool = global()->memPool;
  // Taken after the fixture is up and before any init, so the only difference left to see is what
  // the pool itself allocates.
  const uint32_t before = pool->currentBytes();
  const int kinds[] = {KREL_DSP_IMPL_CODEC_MPEG, KREL_DSP_IMPL_CODEC_IMAADPCM, KREL_DSP_IMPL_CODEC_CELT,
                       KREL_DSP_IMPL_CODEC_VORBIS, KREL_DSP_IMPL_CODEC_RAW};
  CodecCELT::setBackend(KrelTest::fakeCeltBackend());  // its decoder states are the units' too
  for (int kind : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(mPool.init(kind, 64, 5), KREL_OK);
    // Shows that the count moves with the pool's memory; otherwise the equality after the release
    // would prove nothing.
    EXPECT_GT(pool->currentBytes(), before);
    EXPECT_EQ(mPool.release(), KREL_OK);
    // The base is the same for each kind, so bytes kept by one round would also make the later
    // ones fail.
    EXPECT_EQ(pool->currentBytes(), before);
    EXPECT_EQ(mPool.count, 0);
    EXPECT_EQ(mPool.units, nullptr);
    EXPECT_EQ(mPool.sharedBlock, nullptr);
  }
  CodecCELT::setBackend(nullptr);
}

}  // namespace
}  // namespace Krel
