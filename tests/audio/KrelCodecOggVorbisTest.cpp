// The Ogg Vorbis codec: files from oggenc and ffmpeg decode exactly as
// oggdec decodes them (whole, after random seeks, and as system sounds), a
// chained stream reports each link's comments once, a stream that cannot
// seek opens with the stream length, 5.1 comes out in the engine's order,
// the RIFF WAVE wrapper, failed seeks and input that is not Ogg Vorbis.
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace Krel {
namespace {

const KREL_CODEC_DESCRIPTION_EX *description() { return CodecOggVorbis::getDescription(); }

CodecOggVorbis *oggOf(Codec *codec) { return static_cast<CodecOggVorbis *>(codec); }

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A PCM16 WAV of `frames` frames: channel c holds a tone of its own
// frequency under a little deterministic noise.
std::vector<uint8_t> toneWave(int channels, int rate, uint32_t frames) {
  std::vector<uint8_t> samples;
  uint32_t seed = 7;
  for (uint32_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double tone = 9000.0 * std::sin(2.0 * M_PI * (220.0 + 170.0 * c) * i / rate);
      put16(&samples, static_cast<uint32_t>(static_cast<int32_t>(tone) + static_cast<int32_t>(seed >> 24) - 128) & 0xFFFF);
    }
  }
  return pcmWave(channels, rate, 16, samples);
}

// The first `bytes` bytes of a system sample's data (fewer when the lock
// gives fewer; empty for a sound that is not a sample).
std::vector<uint8_t> sampleData(SoundI *sound, uint32_t bytes) {
  Sample *sample = sound->asSample();
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  if (!sample || sample->lock(0, bytes, &p1, &p2, &l1, &l2) != KREL_OK) return {};
  std::vector<uint8_t> out(static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p1) + l1);
  EXPECT_EQ(sample->unlock(p1, p2, l1, l2), KREL_OK);
  return out;
}

// Reads to the end like readAll, reading on after empty successful reads
// (a hole in the data), up to 8 of them in a row.
std::vector<uint8_t> readPastHoles(Codec *codec) {
  std::vector<uint8_t> out, buffer(4096);
  for (int empty = 0; empty < 8;) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(buffer.data(), 4096, &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (result != KREL_OK) break;
    empty = got ? 0 : empty + 1;
  }
  return out;
}

// The Ogg page checksum: CRC-32 of polynomial 0x04C11DB7, MSB first, no
// reflection, initial value and final XOR 0, with the field itself zero.
uint32_t oggPageCrc(const uint8_t *page, size_t length) {
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint32_t>(i >= 22 && i < 26 ? 0 : page[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Replaces the first `from` in the file by `to` (of the same length) and
// rewrites the checksum of the page holding it; false when not found.
bool patchPage(std::vector<uint8_t> *ogg, const std::string &from, const std::string &to) {
  auto at = std::search(ogg->begin(), ogg->end(), from.begin(), from.end());
  if (at == ogg->end() || from.size() != to.size()) return false;
  std::copy(to.begin(), to.end(), at);
  const size_t position = static_cast<size_t>(at - ogg->begin());
  size_t page = position;
  while (page > 0 && std::memcmp(ogg->data() + page, "OggS", 4) != 0) --page;
  uint8_t *p = ogg->data() + page;
  size_t length = 27 + p[26];
  for (int i = 0; i < p[26]; ++i) length += p[27 + i];
  if (page + length > ogg->size() || position >= page + length) return false;
  const uint32_t crc = oggPageCrc(p, length);
  for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return true;
}

// Records what the codec reports through its tag callback.
struct TagCall {
  KREL_TAGTYPE type;
  std::string name;
  std::string value;
  int unique;
};
std::vector<TagCall> sTagCalls;
KREL_RESULT recordTag(KREL_CODEC_STATE *, KREL_TAGTYPE type, const char *name, const void *data, uint32_t length,
                      KREL_TAGDATATYPE dataType, int unique) {
  EXPECT_EQ(dataType, KREL_TAGDATATYPE_STRING);
  sTagCalls.push_back({type, name, std::string(static_cast<const char *>(data), length), unique});
  return KREL_OK;
}

// A memory file whose device refuses every seek once `failing` is set.
class SeekFailingFile : public MemoryFile {
 public:
  KREL_RESULT reallySeek(uint32_t position) override {
    return failing ? KREL_ERR_FILE_BAD : MemoryFile::reallySeek(position);
  }
  bool failing = false;
};

SeekFailingFile *makeSeekFailingFile(const std::vector<uint8_t> &bytes) {
  void *storage = KREL_Memory_Calloc(sizeof(SeekFailingFile));
  SeekFailingFile *file = new (storage) SeekFailingFile();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(file->init(nullptr, length, 0), KREL_OK);
  EXPECT_EQ(file->open(reinterpret_cast<const char *>(bytes.data()), length, 0, nullptr), KREL_OK);
  return file;
}

class KrelCodecOggVorbis : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    if (!haveTool("oggenc") || !haveTool("oggdec")) GTEST_SKIP() << "vorbis-tools are not installed";
    mDir = makeTempDir();
    ASSERT_FALSE(mDir.empty());
  }
  void TearDown() override {
    if (mCodec) {
      EXPECT_TRUE(oggOf(mCodec)->checkInvariants());
      mCodec->release();
    }
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
    SystemFixture::TearDown();
  }
  std::string path(const std::string &name) const { return mDir + "/" + name; }
  // The WAV written as `name`.wav; returns its path.
  std::string wave(const std::string &name, const std::vector<uint8_t> &image) {
    const std::string p = path(name + ".wav");
    writeFile(p, image);
    return p;
  }
  std::vector<uint8_t> oggenc(const std::string &wav, const std::string &name, const std::string &options = "") {
    const std::string out = path(name + ".ogg");
    EXPECT_TRUE(runCommand("oggenc -Q " + options + " -o " + out + " " + wav));
    return readFileBytes(out);
  }
  // oggdec's raw 16-bit little-endian decode of `ogg` (in Vorbis order).
  std::vector<uint8_t> oggdec(const std::vector<uint8_t> &ogg, const std::string &name) {
    const std::string in = path(name + ".ref.ogg");
    const std::string out = path(name + ".raw");
    writeFile(in, ogg);
    EXPECT_TRUE(runCommand("oggdec -Q -b 16 -R -o " + out + " " + in));
    return readFileBytes(out);
  }
  KREL_RESULT open(const std::vector<uint8_t> &bytes, bool seekable = true) {
    mImage = bytes;
    return openCodec(description(), mImage, 0, nullptr, nullptr, &mCodec, seekable);
  }
  const KREL_CODEC_WAVEFORMAT &format() const { return *mCodec->mState.waveFormats; }

  std::string mDir;
  std::vector<uint8_t> mImage;
  Codec *mCodec = nullptr;
};

TEST_F(KrelCodecOggVorbis, DecodesAsOggdecWholeAfterSeeksAndAsASystemSound) {
  const bool ffmpeg = haveTool("ffmpeg");
  struct Row {
    const char *what;
    int channels;
    int rate;
    uint32_t frames;
    const char *encoder;  // "oggenc" options or "ffmpeg"
  } const rows[] = {
      {"oggenc mono", 1, 22050, 30000, "-q 2"},
      {"oggenc stereo", 2, 44100, 70000, "-q 5"},
      {"oggenc stereo, low rate", 2, 8000, 9000, "-q 0"},
      {"ffmpeg stereo", 2, 48000, 60000, nullptr},
  };
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  std::mt19937 random(20261230);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::string name = "t" + std::to_string(&r - rows);
    const std::string wav = wave(name, toneWave(r.channels, r.rate, r.frames));
    std::vector<uint8_t> ogg;
    if (r.encoder) {
      ogg = oggenc(wav, name, r.encoder);
    } else {
      if (!ffmpeg) continue;
      ASSERT_TRUE(runCommand("ffmpeg -v error -y -i " + wav + " -c:a libvorbis -q:a 3 " + path(name + ".ogg")));
      ogg = readFileBytes(path(name + ".ogg"));
    }
    ASSERT_GT(ogg.size(), 100u);
    const std::vector<uint8_t> expected = oggdec(ogg, name);
    const uint32_t frameBytes = 2u * static_cast<uint32_t>(r.channels);
    ASSERT_EQ(expected.size(), static_cast<size_t>(r.frames) * frameBytes);

    ASSERT_EQ(open(ogg), KREL_OK);
    EXPECT_EQ(mCodec->mType, KREL_SOUND_TYPE_OGGVORBIS);
    EXPECT_EQ(format().format, KREL_SOUND_FORMAT_PCM16);
    EXPECT_EQ(format().channels, r.channels);
    EXPECT_EQ(format().frequency, r.rate);
    EXPECT_EQ(format().frameBytes, static_cast<int>(frameBytes));
    EXPECT_EQ(format().lengthInSamples, r.frames);
    EXPECT_EQ(format().lengthInBytes, ogg.size());
    EXPECT_GT(mCodec->mDataOffset, 0u) << "the position after the headers";
    EXPECT_TRUE(readAll(mCodec, 4000) == expected);

    for (int i = 0; i < 20; ++i) {
      const uint32_t at = static_cast<uint32_t>(random() % r.frames);
      SCOPED_TRACE(at);
      ASSERT_EQ(mCodec->setPosition(0, at, KREL_TIMEUNIT_PCM), KREL_OK);
      std::vector<uint8_t> got(std::min<size_t>(3000u * frameBytes, expected.size() - at * frameBytes));
      uint32_t filled = 0;
      while (filled < got.size()) {
        uint32_t n = 0;
        ASSERT_EQ(mCodec->read(got.data() + filled, static_cast<uint32_t>(got.size()) - filled, &n), KREL_OK);
        ASSERT_GT(n, 0u);
        filled += n;
      }
      ASSERT_EQ(std::memcmp(got.data(), expected.data() + static_cast<size_t>(at) * frameBytes, got.size()), 0);
    }
    mCodec->release();
    mCodec = nullptr;

    SoundI *sound = soundFromMemory(ogg);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->mLength, r.frames);
    EXPECT_EQ(sound->mChannels, r.channels);
    EXPECT_TRUE(sampleData(sound, static_cast<uint32_t>(expected.size())) == expected);
  }
}

TEST_F(KrelCodecOggVorbis, AChainedStreamReportsEachLinksCommentsOnce) {
  const std::string wav = wave("chain", toneWave(2, 22050, 20000));
  std::vector<uint8_t> chained = oggenc(wav, "first", "-c TITLE=first -c ARTIST=one");
  const std::vector<uint8_t> second = oggenc(wav, "second", "-c TITLE=second -c GENRE=two");
  ASSERT_GT(chained.size(), 100u);
  chained.insert(chained.end(), second.begin(), second.end());
  const std::vector<uint8_t> expected = oggdec(chained, "chain");
  ASSERT_EQ(expected.size(), 2u * 20000 * 4);
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "stream");
    ASSERT_EQ(open(chained, seekable), KREL_OK);
    EXPECT_EQ(format().lengthInSamples, seekable ? 40000u : 0x7FFFFFFFu);
    // At open: the first link's comments, not unique.
    KREL_TAG tag = {};
    ASSERT_NE(mCodec->mTags, nullptr);
    ASSERT_EQ(mCodec->mTags->getTag("TITLE", 0, &tag), KREL_OK);
    EXPECT_EQ(tag.type, CodecOggVorbis::kTagComment);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "first");
    sTagCalls.clear();
    mCodec->mState.tagFn = recordTag;
    // Reads run on into the next link.
    EXPECT_TRUE(readPastHoles(mCodec) == expected);
    mCodec->mState.tagFn = Codec::defaultMetaData;
    std::vector<std::string> seen;
    for (const TagCall &c : sTagCalls) {
      EXPECT_EQ(c.type, CodecOggVorbis::kTagComment);
      EXPECT_EQ(c.unique, 1);
      seen.push_back(c.name + "=" + c.value);
    }
    const std::vector<std::string> once = {"TITLE=first", "ARTIST=one", "TITLE=second", "GENRE=two"};
    EXPECT_EQ(seen, once);
    mCodec->release();
    mCodec = nullptr;
  }
}

// Short links (a few kilobytes each): the library's seekable open leaves
// such a chain standing at its second link. A stream fill takes an empty
// successful read for a stalled source and plays silence for the rest of
// its block; a stream that cannot seek meets every new link (each track of
// a chained radio stream) as a hole.
TEST_F(KrelCodecOggVorbis, EveryLinkOfAChainOfShortLinksPlaysWithoutAnEmptyRead) {
  const std::string wav = wave("links", toneWave(1, 16000, 9000));
  std::vector<uint8_t> chained, expected;
  int serial = 0;
  for (const char *title : {"a", "b", "c"}) {
    const std::string name = std::string("link_") + title;
    const std::vector<uint8_t> link = oggenc(wav, name, "-s " + std::to_string(++serial) + " -c TITLE=" + title);
    const std::vector<uint8_t> decoded = oggdec(link, name);
    chained.insert(chained.end(), link.begin(), link.end());
    expected.insert(expected.end(), decoded.begin(), decoded.end());
  }
  ASSERT_EQ(expected.size(), 3u * 9000 * 2);
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "stream");
    ASSERT_EQ(open(chained, seekable), KREL_OK);
    if (seekable) EXPECT_EQ(format().lengthInSamples, 3u * 9000);
    std::vector<uint8_t> out, buffer(3000);
    KREL_RESULT result = KREL_OK;
    int empty = 0;
    while (out.size() <= expected.size()) {
      uint32_t got = 0;
      result = mCodec->read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
      if (result != KREL_OK) break;
      if (got == 0) ++empty;
    }
    EXPECT_EQ(result, KREL_ERR_FILE_EOF);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    mCodec->release();
    mCodec = nullptr;
  }
}

// A file whose data has not arrived yet is no end of the stream: reads give
// 21 until it has, then the decode goes on where it stood.
TEST_F(KrelCodecOggVorbis, AStarvedFileGives21AndTheDecodeGoesOn) {
  const std::vector<uint8_t> ogg = oggenc(wave("starve", toneWave(2, 22050, 40000)), "starve");
  const std::vector<uint8_t> expected = oggdec(ogg, "starve");
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "buffered stream");
    StarvedRead read;
    ASSERT_EQ(readThroughStarving(description(), ogg, seekable, 4096, &read), KREL_OK);
    EXPECT_EQ(read.end, KREL_ERR_FILE_EOF);
    EXPECT_GE(read.starved, 1);
    EXPECT_EQ(read.bytes.size(), expected.size());
    EXPECT_TRUE(read.bytes == expected);
  }
}

TEST_F(KrelCodecOggVorbis, ACommentWithoutEqualsIsSkippedAtOpenAndNamedNONAMEAtRead) {
  std::vector<uint8_t> ogg = oggenc(wave("noname", toneWave(1, 8000, 4000)), "noname", "-c NOTE=xyz -c TITLE=t");
  ASSERT_TRUE(patchPage(&ogg, "NOTE=xyz", "NOTE_xyz"));
  ASSERT_EQ(oggdec(ogg, "noname").size(), 8000u) << "the patched page's checksum holds";
  ASSERT_EQ(open(ogg), KREL_OK);
  ASSERT_NE(mCodec->mTags, nullptr);
  int count = 0, updated = 0;
  ASSERT_EQ(mCodec->mTags->getNumTags(&count, &updated), KREL_OK);
  KREL_TAG tag = {};
  ASSERT_EQ(mCodec->mTags->getTag(nullptr, 0, &tag), KREL_OK);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(tag.name, "TITLE");
  sTagCalls.clear();
  mCodec->mState.tagFn = recordTag;
  readAll(mCodec);
  mCodec->mState.tagFn = Codec::defaultMetaData;
  ASSERT_EQ(sTagCalls.size(), 2u);
  EXPECT_EQ(sTagCalls[0].name, "NONAME");
  EXPECT_EQ(sTagCalls[0].value, "NOTE_xyz");
  EXPECT_EQ(sTagCalls[1].name, "TITLE");
  EXPECT_EQ(sTagCalls[1].value, "t");
}

TEST_F(KrelCodecOggVorbis, AStreamThatCannotSeekOpensWithTheStreamLength) {
  const std::vector<uint8_t> ogg = oggenc(wave("stream", toneWave(1, 16000, 12000)), "stream");
  const std::vector<uint8_t> expected = oggdec(ogg, "stream");
  ASSERT_EQ(open(ogg, false), KREL_OK);
  EXPECT_EQ(format().lengthInSamples, 0x7FFFFFFFu);
  EXPECT_EQ(format().channels, 1);
  EXPECT_EQ(mCodec->setPosition(0, 100, KREL_TIMEUNIT_PCM), KREL_ERR_FILE_CANNOT_SEEK);
  EXPECT_TRUE(readAll(mCodec, 1000) == expected);
}

TEST_F(KrelCodecOggVorbis, SixAndEightChannelsComeOutInTheEnginesOrder) {
  // oggenc maps the WAV order (FL FR C LFE RL RR [SL SR]) to Vorbis order;
  // channel c of the WAV holds the level 1000 (c + 1).
  ASSERT_EQ(mSystem->setSoftwareFormat(48000, KREL_SOUND_FORMAT_PCM16, 8), KREL_OK);
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  for (int channels : {6, 8}) {
    SCOPED_TRACE(channels);
    const uint32_t frames = 8000;
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) put16(&samples, 1000u * (c + 1));
    }
    std::vector<uint8_t> image = pcmWave(channels, 32000, 16, samples);
    const std::string name = "multi" + std::to_string(channels);
    const std::vector<uint8_t> ogg = oggenc(wave(name, image), name);
    ASSERT_GT(ogg.size(), 100u);
    SoundI *sound = soundFromMemory(ogg);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->mChannels, channels);
    const std::vector<uint8_t> data = sampleData(sound, frames * 2u * static_cast<uint32_t>(channels));
    ASSERT_EQ(data.size(), frames * 2u * static_cast<uint32_t>(channels));
    std::vector<int16_t> s(data.size() / 2);
    std::memcpy(s.data(), data.data(), data.size());
    for (int c = 0; c < channels; ++c) {
      double sum = 0;
      for (uint32_t i = 1000; i < frames - 1000; ++i) sum += s[i * channels + c];
      EXPECT_NEAR(sum / (frames - 2000), 1000.0 * (c + 1), 100.0) << "channel " << c;
    }
  }
  // Other counts keep their order.
  int16_t four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CodecOggVorbis::reorderChannels(four, 2, 4);
  const int16_t same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(four, same, sizeof four), 0);
}

TEST_F(KrelCodecOggVorbis, ARiffWaveWrapperOfTag6750PlaysItsDataChunk) {
  const std::vector<uint8_t> ogg = oggenc(wave("riff", toneWave(2, 11025, 9000)), "riff");
  const std::vector<uint8_t> expected = oggdec(ogg, "riff");
  auto wrap = [&](uint16_t tag) {
    std::vector<uint8_t> fmt;
    put16(&fmt, tag);
    put16(&fmt, 2);
    put32(&fmt, 11025);
    put32(&fmt, 16000);
    put16(&fmt, 1);
    put16(&fmt, 0);
    std::vector<uint8_t> smpl(60, 0);
    smpl[28] = 1;         // one loop
    smpl[36 + 8] = 100;   // start
    smpl[36 + 13] = 0x10; // end 0x1000
    std::vector<uint8_t> cue;
    put32(&cue, 1);
    for (uint32_t word : {9u, 0u, 0x61746164u, 0u, 0u, 777u}) put32(&cue, word);
    std::vector<uint8_t> chunks;
    putChunk(&chunks, "fmt ", fmt);
    putChunk(&chunks, "smpl", smpl);
    putChunk(&chunks, "cue ", cue);
    putChunk(&chunks, "data", ogg);
    putChunk(&chunks, "note", std::vector<uint8_t>(37, 'x'));
    return riffWave(chunks);
  };
  const std::vector<uint8_t> wrapped = wrap(0x6750);
  ASSERT_EQ(open(wrapped), KREL_OK);
  EXPECT_EQ(format().lengthInBytes, ogg.size());
  EXPECT_EQ(format().lengthInSamples, 9000u);
  EXPECT_EQ(mCodec->mDataOffset, 12u + 8 + 16 + 8 + 60 + 8 + 28 + 8);
  EXPECT_EQ(format().loopStart, 100u);
  EXPECT_EQ(format().loopEnd, 0x1000u);
  // The wrapper's cue point becomes the sound's sync point.
  SoundI sound;
  ASSERT_EQ(mCodec->mDescription.soundCreate(&mCodec->mState, 0, &sound), KREL_OK);
  EXPECT_EQ(oggOf(mCodec)->mSyncPointCount, 0);
  ASSERT_EQ(sound.mSyncPointCount, 1);
  EXPECT_EQ(sound.mSyncHead->next->offset, 777u);
  sound.releaseSyncPoints();
  EXPECT_TRUE(readAll(mCodec) == expected);
  ASSERT_EQ(mCodec->setPosition(0, 4321, KREL_TIMEUNIT_PCM), KREL_OK);
  std::vector<uint8_t> got(400);
  uint32_t n = 0;
  ASSERT_EQ(mCodec->read(got.data(), 400, &n), KREL_OK);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::memcmp(got.data(), expected.data() + 4321 * 4, n), 0);
  mCodec->release();
  mCodec = nullptr;
  for (uint16_t tag : {0x0001, 0x0055, 0x674F}) {
    EXPECT_EQ(open(wrap(tag)), KREL_ERR_FORMAT) << tag;
  }
}

TEST_F(KrelCodecOggVorbis, AFailedSeekIsReportedAsOne) {
  const std::vector<uint8_t> ogg = oggenc(wave("seek", toneWave(1, 22050, 40000)), "seek");
  const std::vector<uint8_t> expected = oggdec(ogg, "seek");
  SeekFailingFile *file = makeSeekFailingFile(ogg);
  ASSERT_EQ(openCodecOnFile(description(), file, static_cast<uint32_t>(ogg.size()), 0, nullptr, nullptr, &mCodec),
            KREL_OK);
  ASSERT_EQ(mCodec->setPosition(0, 20000, KREL_TIMEUNIT_PCM), KREL_OK);
  std::vector<uint8_t> got(2000);
  uint32_t n = 0;
  ASSERT_EQ(mCodec->read(got.data(), 2000, &n), KREL_OK);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::memcmp(got.data(), expected.data() + 20000 * 2, n), 0);
  file->failing = true;
  EXPECT_EQ(mCodec->setPosition(0, 30000, KREL_TIMEUNIT_PCM), KREL_ERR_FILE_CANNOT_SEEK);
  // The library gives up on the file after a failed seek; reads and seeks
  // fail from then on, and nothing breaks.
  file->failing = false;
  EXPECT_NE(mCodec->setPosition(0, 100, KREL_TIMEUNIT_PCM), KREL_OK);
  for (int i = 0; i < 3; ++i) mCodec->read(got.data(), 2000, &n);
}

TEST(KrelCodecOggVorbisCallbacks, SeekFailsAsMinusOneAndTheEndIsNoReadError) {
  const std::vector<uint8_t> bytes(5000, 0x5A);
  const ov_callbacks callbacks = CodecOggVorbis::fileCallbacks();
  SeekFailingFile *failing = makeSeekFailingFile(bytes);
  File *stream = makeMemoryFile(bytes, 2048);
  stream->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  OggVorbisSource whole = {failing, 0, 0xFFFFFFFFu};
  OggVorbisSource inner = {failing, 1000, 3000};  // a wrapper's data chunk
  OggVorbisSource unseekable = {stream, 0, 0xFFFFFFFFu};
  struct Row {
    const char *what;
    OggVorbisSource *source;
    bool failDevice;
    ogg_int64_t offset;
    int origin;
    int result;
    long tell;  // after a successful seek
  } const rows[] = {
      {"seekable", &whole, false, 100, 0, 0, 100},
      {"from the end", &whole, false, -10, 2, 0, 4990},
      {"from here", &whole, false, -90, 1, 0, 4900},
      {"inside the chunk", &inner, false, 5, 0, 0, 5},
      {"from the chunk's end", &inner, false, -16, 2, 0, 1984},
      {"before the chunk", &inner, false, -5, 0, -1, 0},
      {"after the chunk", &inner, false, 2001, 0, -1, 0},
      {"device refuses", &whole, true, 100, 0, -1, 0},
      {"past 32-bit offsets", &whole, false, 0x100000000LL + 5, 0, -1, 0},
      {"bad origin", &whole, false, 0, 3, -1, 0},
      {"not seekable", &unseekable, false, 0, 0, -1, 0},
  };
  for (const Row &r : rows) {
    failing->failing = r.failDevice;
    ASSERT_EQ(callbacks.seek_func(r.source, r.offset, r.origin), r.result) << r.what;
    if (r.result == 0) EXPECT_EQ(callbacks.tell_func(r.source), r.tell) << r.what;
  }
  failing->failing = false;
  uint8_t buffer[64];
  // Reads end at the source's end, and the end is no read error.
  for (OggVorbisSource *source : {&whole, &inner}) {
    ASSERT_EQ(callbacks.seek_func(source, -10, 2), 0);
    errno = EINVAL;
    EXPECT_EQ(callbacks.read_func(buffer, 1, sizeof buffer, source), 10u);
    errno = EINVAL;
    EXPECT_EQ(callbacks.read_func(buffer, 1, sizeof buffer, source), 0u);
    EXPECT_EQ(errno, 0) << "the end of the data is not a read error";
  }
  ASSERT_EQ(callbacks.seek_func(&inner, -10, 2), 0);
  EXPECT_EQ(callbacks.read_func(buffer, 4, 16, &inner), 2u) << "whole elements only";
  for (File *f : {static_cast<File *>(failing), stream}) {
    f->close();
    f->~File();
    KREL_Memory_Free(f);
  }
}

TEST(KrelCodecOggVorbisInput, RefusesWhatIsNotOggVorbis) {
  std::vector<uint8_t> pageOfNothing = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5};
  pageOfNothing.resize(pageOfNothing.size() + 5, 'x');
  const std::vector<uint8_t> rows[] = {
      {},
      {'O', 'g', 'g'},
      {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
      std::vector<uint8_t>(300, 0),
      pageOfNothing,
  };
  for (const std::vector<uint8_t> &bytes : rows) {
    for (bool seekable : {true, false}) {
      Codec *codec = nullptr;
      EXPECT_EQ(openCodec(CodecOggVorbis::getDescription(), bytes, 0, nullptr, nullptr, &codec, seekable),
                KREL_ERR_FORMAT)
          << bytes.size();
    }
  }
}

}  // namespace
}  // namespace Krel
