// The FLAC codec against the flac program's own decodes: 8-, 16- and
// 24-bit files read and seek sample for sample, through the codec and
// through the system's sounds; an unknown total length, bit depths it
// refuses, a 16384-sample block, Vorbis comments as tags, and files that
// end badly (cut, corrupt, a failing read) end with 22 or 19 instead of
// delivering a frame again.
#include "audio/src/krel_codec_flac.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace Krel {
namespace {

// A file the flac program made and its decode to raw little-endian signed
// samples.
struct Made {
  std::vector<uint8_t> flac;
  std::vector<uint8_t> pcm;
};

class KrelCodecFlac : public SystemFixture {
 protected:
  void SetUp() override {
    if (!haveTool("flac") || !haveTool("sox")) GTEST_SKIP() << "flac or sox is not installed";
    SystemFixture::SetUp();
    mDir = makeTempDir();
    ASSERT_FALSE(mDir.empty());
  }
  void TearDown() override {
    closeCodec();
    SystemFixture::TearDown();
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }
  void closeCodec() {
    if (mCodec) {
      EXPECT_TRUE(flac()->checkOpenInvariants());
      mCodec->release();
      mCodec = nullptr;
    }
  }

  // sox writes `seconds` of pink noise at `rate` with `bits` and `channels`,
  // flac encodes it with `options` and decodes it again.
  Made make(int bits, int channels, int rate, double seconds, const std::string &options = "") {
    const std::string wav = mDir + "/in.wav", out = mDir + "/in.flac", raw = mDir + "/out.raw";
    Made made;
    EXPECT_TRUE(runCommand("sox -D -R -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -c " +
                           std::to_string(channels) + " " + wav + " synth " + std::to_string(seconds) +
                           " pinknoise vol 0.9"));
    EXPECT_TRUE(runCommand("flac -s -f " + options + " -o " + out + " " + wav));
    EXPECT_TRUE(runCommand("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + raw + " " + out));
    made.flac = readFileBytes(out);
    made.pcm = readFileBytes(raw);
    EXPECT_FALSE(made.flac.empty());
    EXPECT_FALSE(made.pcm.empty());
    return made;
  }

  KREL_RESULT open(const std::vector<uint8_t> &bytes, KREL_MODE mode = 0, bool seekable = true) {
    closeCodec();
    mBytes = bytes;
    const KREL_RESULT result =
        openCodec(CodecFLAC::getDescription(), mBytes, mode, nullptr, nullptr, &mCodec, seekable);
    if (mCodec) {
      EXPECT_TRUE(flac()->checkOpenInvariants());
    }
    return result;
  }
  CodecFLAC *flac() { return static_cast<CodecFLAC *>(mCodec); }
  const KREL_CODEC_WAVEFORMAT &format() { return mCodec->mState.waveFormats[0]; }

  // Reads until a read fails; the failing result in *endOut. Never more
  // than `limit` bytes (a codec that repeats itself stops there).
  std::vector<uint8_t> readToEnd(size_t limit, KREL_RESULT *endOut) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(3000);
    *endOut = KREL_OK;
    while (out.size() <= limit) {
      uint32_t got = 0;
      const KREL_RESULT result = mCodec->read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
      if (result != KREL_OK) {
        *endOut = result;
        break;
      }
    }
    return out;
  }

  std::string mDir;
  std::vector<uint8_t> mBytes;
  Codec *mCodec = nullptr;
};

// STREAMINFO follows "fLaC" and its 4-byte block header: its bytes 10-17
// hold rate (20 bits), channels - 1 (3), bits - 1 (5) and the total (36).
constexpr size_t kStreamInfoFields = 8 + 10;

void setTotalSamples(std::vector<uint8_t> *file, uint64_t total) {
  uint8_t *p = file->data() + kStreamInfoFields;
  p[3] = static_cast<uint8_t>((p[3] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
}

void setBitsPerSample(std::vector<uint8_t> *file, uint32_t bits) {
  uint8_t *p = file->data() + kStreamInfoFields;
  p[2] = static_cast<uint8_t>((p[2] & 0xFE) | ((bits - 1) >> 4));
  p[3] = static_cast<uint8_t>((p[3] & 0x0F) | (((bits - 1) & 0x0F) << 4));
}

// Where the first frame starts: after "fLaC" and every metadata block.
size_t firstFrameOffset(const std::vector<uint8_t> &file) {
  size_t at = 4;
  while (at + 4 <= file.size()) {
    const bool last = (file[at] & 0x80) != 0;
    at += 4 + ((size_t{file[at + 1]} << 16) | (size_t{file[at + 2]} << 8) | file[at + 3]);
    if (last) break;
  }
  return at;
}

std::vector<uint8_t> tail(const std::vector<uint8_t> &v, size_t from) {
  return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())), v.end());
}

struct Depth {
  int bits;
  int channels;
  int rate;
  KREL_SOUND_FORMAT format;
};
const Depth kDepths[] = {
    {8, 1, 22050, KREL_SOUND_FORMAT_PCM8},
    {16, 2, 44100, KREL_SOUND_FORMAT_PCM16},
    {24, 2, 48000, KREL_SOUND_FORMAT_PCM24},
    {16, 6, 32000, KREL_SOUND_FORMAT_PCM16},
};

TEST_F(KrelCodecFlac, SamplesEqualTheFlacDecodeAlsoAfterSeeks) {
  for (const Depth &d : kDepths) {
    SCOPED_TRACE(testing::Message() << d.bits << " bits, " << d.channels << " channels");
    const Made made = make(d.bits, d.channels, d.rate, 0.3);
    ASSERT_EQ(open(made.flac), KREL_OK);
    EXPECT_EQ(format().format, d.format);
    EXPECT_EQ(format().channels, d.channels);
    EXPECT_EQ(format().frequency, d.rate);
    const uint32_t frameBytes = static_cast<uint32_t>(d.channels * d.bits / 8);
    EXPECT_EQ(static_cast<uint32_t>(format().frameBytes), frameBytes);
    const uint32_t frames = static_cast<uint32_t>(made.pcm.size() / frameBytes);
    EXPECT_EQ(format().lengthInSamples, frames);
    EXPECT_EQ(format().lengthInBytes, made.flac.size());
    // Odd pieces cross frame and sample boundaries.
    EXPECT_TRUE(readAll(mCodec, 1001) == made.pcm);
    // Frames of flac's default 4096 samples: on, beside and inside them.
    for (uint32_t at : {0u, 1u, 4095u, 4096u, 4097u, frames / 2 + 3, frames - 1, 7u}) {
      SCOPED_TRACE(at);
      ASSERT_EQ(mCodec->setPosition(0, at, KREL_TIMEUNIT_PCM), KREL_OK);
      EXPECT_TRUE(readAll(mCodec, 777) == tail(made.pcm, static_cast<size_t>(at) * frameBytes));
    }
    // A position in milliseconds arrives in samples.
    ASSERT_EQ(mCodec->setPosition(0, 100, KREL_TIMEUNIT_MS), KREL_OK);
    EXPECT_TRUE(readAll(mCodec) == tail(made.pcm, static_cast<size_t>(d.rate / 10) * frameBytes));
  }
}

TEST_F(KrelCodecFlac, TheSystemMakesSamplesAndReadsSoundsAsTheFlacDecode) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  for (const Depth &d : kDepths) {
    SCOPED_TRACE(testing::Message() << d.bits << " bits, " << d.channels << " channels");
    const Made made = make(d.bits, d.channels, d.rate, 0.3);
    const uint32_t frameBytes = static_cast<uint32_t>(d.channels * d.bits / 8);
    SoundI *sample = soundFromMemory(made.flac);
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isStream());
    EXPECT_EQ(sample->mType, KREL_SOUND_TYPE_FLAC);
    EXPECT_EQ(sample->mFormat, d.format);
    EXPECT_EQ(sample->mChannels, d.channels);
    EXPECT_EQ(sample->mDefaultFrequency, static_cast<float>(d.rate));
    EXPECT_EQ(sample->mLength, made.pcm.size() / frameBytes);
    ASSERT_NE(sample->mData, nullptr);
    EXPECT_EQ(std::memcmp(sample->mData, made.pcm.data(), made.pcm.size()), 0);

    SoundI *sound = soundFromMemory(made.flac, KREL_MODE_OPEN_ONLY);
    ASSERT_NE(sound, nullptr);
    const uint32_t frames = static_cast<uint32_t>(made.pcm.size() / frameBytes);
    for (uint32_t at : {frames / 3, 5000u, 0u, frames - 10}) {
      SCOPED_TRACE(at);
      ASSERT_EQ(sound->seekData(at), KREL_OK);
      std::vector<uint8_t> out(made.pcm.size() + 100);
      uint32_t got = 0;
      const KREL_RESULT result = sound->readData(out.data(), static_cast<uint32_t>(out.size()), &got);
      EXPECT_TRUE(result == KREL_OK || result == KREL_ERR_FILE_EOF) << result;
      out.resize(got);
      EXPECT_TRUE(out == tail(made.pcm, static_cast<size_t>(at) * frameBytes));
    }
  }
}

TEST_F(KrelCodecFlac, AnUnknownTotalOpensOnlyAsAStream) {
  Made made = make(16, 1, 44100, 0.2);
  setTotalSamples(&made.flac, 0);
  EXPECT_EQ(open(made.flac), KREL_ERR_FILE_BAD);
  EXPECT_EQ(mCodec, nullptr);
  ASSERT_EQ(open(made.flac, KREL_MODE_STREAM), KREL_OK);
  EXPECT_EQ(format().lengthInSamples, 0xFFFFFFFFu);
  EXPECT_TRUE(readAll(mCodec) == made.pcm);
  // Through the system alike.
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  mData.push_back(made.flac);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(made.flac.size());
  SoundI *sound = nullptr;
  const char *bytes = reinterpret_cast<const char *>(mData.back().data());
  EXPECT_EQ(mSystem->createSound(bytes, KREL_MODE_FROM_MEMORY, &info, &sound), KREL_ERR_FILE_BAD);
  ASSERT_EQ(mSystem->createSound(bytes, KREL_MODE_FROM_MEMORY | KREL_MODE_STREAM, &info, &sound), KREL_OK);
  mSounds.push_back(sound);
  EXPECT_TRUE(sound->isStream());
}

TEST_F(KrelCodecFlac, BitDepthsWithoutAPackingAreRefused) {
  // flac writes 32-bit files; 12 and 20 bits are a 16-bit file's STREAMINFO
  // changed (open reads no frame).
  EXPECT_EQ(open(make(32, 1, 44100, 0.05).flac), KREL_ERR_FORMAT);
  EXPECT_EQ(mCodec, nullptr);
  const Made made = make(16, 2, 44100, 0.05);
  for (uint32_t bits : {12u, 20u, 4u, 31u}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> file = made.flac;
    setBitsPerSample(&file, bits);
    EXPECT_EQ(open(file), KREL_ERR_FORMAT);
  }
  // The same file as it was opens.
  EXPECT_EQ(open(made.flac), KREL_OK);
}

TEST_F(KrelCodecFlac, A16384SampleBlockLosesNothing) {
  const Made made = make(16, 2, 44100, 1.0, "--blocksize=16384 --lax");
  ASSERT_EQ(open(made.flac), KREL_OK);
  EXPECT_EQ(flac()->mBlockFrames, 16384u);
  EXPECT_EQ(mCodec->mPcmBufferBytes, 16384u * 4);
  // The first refill is the whole first block.
  std::vector<uint8_t> first(16384 * 4);
  uint32_t got = 0;
  ASSERT_EQ(mCodec->read(first.data(), static_cast<uint32_t>(first.size()), &got), KREL_OK);
  EXPECT_EQ(got, first.size());
  EXPECT_TRUE(first == std::vector<uint8_t>(made.pcm.begin(), made.pcm.begin() + first.size()));
  EXPECT_TRUE(readAll(mCodec, 5000) == tail(made.pcm, first.size()));
  ASSERT_EQ(mCodec->setPosition(0, 16383, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_TRUE(readAll(mCodec, 5000) == tail(made.pcm, 16383u * 4));
}

TEST_F(KrelCodecFlac, VorbisCommentsBecomeTags) {
  const std::string kept(4095 - 5, 'k'), cut(4096 - 5, 'c');
  Made made = make(16, 1, 44100, 0.05,
                   "-T ARTIST=Somebody -T \"TITLE=A=B\" -T NOEQ=1 -T KEPT=" + kept + " -T LONG=" + cut);
  // A comment without "=".
  const std::string noEq = "NOEQ=1";
  auto at = std::search(made.flac.begin(), made.flac.end(), noEq.begin(), noEq.end());
  ASSERT_NE(at, made.flac.end());
  at[4] = '_';
  ASSERT_EQ(open(made.flac), KREL_OK);
  ASSERT_NE(mCodec->mTags, nullptr);
  struct Row {
    const char *name;
    std::string value;
  } rows[] = {{"ARTIST", "Somebody"}, {"TITLE", "A=B"}, {"KEPT", kept}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    KREL_TAG tag = {};
    ASSERT_EQ(mCodec->mTags->getTag(r.name, 0, &tag), KREL_OK);
    EXPECT_EQ(tag.type, CodecFLAC::kTagVorbisComment);
    EXPECT_EQ(tag.dataType, KREL_TAGDATATYPE_STRING);
    // The text and one terminating zero, as every codec's text tags.
    EXPECT_EQ(tag.dataLength, r.value.size() + 1);
    EXPECT_EQ(std::string(static_cast<const char *>(tag.data)), r.value);
  }
  KREL_TAG tag = {};
  EXPECT_EQ(mCodec->mTags->getTag("LONG", 0, &tag), KREL_ERR_TAG_NOT_FOUND);
  EXPECT_EQ(mCodec->mTags->getTag("NOEQ_1", 0, &tag), KREL_ERR_TAG_NOT_FOUND);
  int count = 0, updated = 0;
  ASSERT_EQ(mCodec->mTags->getNumTags(&count, &updated), KREL_OK);
  EXPECT_EQ(count, 3);
  // The system's sound carries them.
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  SoundI *sound = soundFromMemory(made.flac);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->getTag("ARTIST", 0, &tag), KREL_OK);
  EXPECT_STREQ(static_cast<const char *>(tag.data), "Somebody");
}

TEST_F(KrelCodecFlac, BadEndsEndTheReadsInsteadOfRepeatingAFrame) {
  const Made made = make(16, 2, 44100, 0.5);
  const size_t limit = made.pcm.size() + 4 * 4096 * 4;
  struct Row {
    const char *what;
    size_t cutAt;        // the file ends here (0: whole)
    size_t garbageAt;    // 0x55 bytes overwrite 200 bytes here (0: none)
  } rows[] = {
      {"cut inside a frame", made.flac.size() * 2 / 3, 0},
      {"cut just past the metadata", firstFrameOffset(made.flac) + 10, 0},
      {"a corrupt frame mid-file", 0, made.flac.size() / 2},
      {"corrupt to the end", 0, made.flac.size() - 201},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> file = made.flac;
    if (r.cutAt) file.resize(r.cutAt);
    if (r.garbageAt) std::fill(file.begin() + r.garbageAt, file.begin() + r.garbageAt + 200, 0x55);
    if (open(file) != KREL_OK) {
      // A file cut before its first frame may fail at open; never a crash.
      continue;
    }
    KREL_RESULT end = KREL_OK;
    const std::vector<uint8_t> out = readToEnd(limit, &end);
    EXPECT_TRUE(end == KREL_ERR_FILE_EOF || end == KREL_ERR_FILE_BAD) << end;
    EXPECT_LE(out.size(), made.pcm.size());
    // Reads after the end deliver nothing and say so again.
    uint8_t buffer[64];
    uint32_t got = 99;
    EXPECT_EQ(mCodec->read(buffer, sizeof buffer, &got), end);
    EXPECT_EQ(got, 0u);
    // The frames before the damage are intact.
    const size_t intact = std::min<size_t>(out.size(), 4096 * 4);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(intact), made.pcm.begin()));
  }
}

// A memory file whose device delivers its first `failAt` bytes and then
// fails (19).
class FailingMemoryFile : public MemoryFile {
 public:
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override {
    *deliveredOut = 0;
    if (mPosition >= mFailAt) return KREL_ERR_FILE_BAD;
    return MemoryFile::reallyRead(destination, std::min(bytes, mFailAt - mPosition), deliveredOut);
  }
  uint32_t mFailAt = 0;
};

TEST_F(KrelCodecFlac, AFailingReadEndsWith19AndAFailedSeekWith33) {
  const Made made = make(16, 2, 44100, 0.5);
  void *storage = KREL_Memory_Calloc(sizeof(FailingMemoryFile));
  ASSERT_NE(storage, nullptr);
  FailingMemoryFile *file = new (storage) FailingMemoryFile();
  const uint32_t length = static_cast<uint32_t>(made.flac.size());
  ASSERT_EQ(file->init(nullptr, length, 0), KREL_OK);
  ASSERT_EQ(file->open(reinterpret_cast<const char *>(made.flac.data()), length, 0, nullptr), KREL_OK);
  file->mFailAt = length / 2;
  ASSERT_EQ(openCodecOnFile(CodecFLAC::getDescription(), file, length, 0, nullptr, nullptr, &mCodec), KREL_OK);
  KREL_RESULT end = KREL_OK;
  const std::vector<uint8_t> out = readToEnd(made.pcm.size(), &end);
  EXPECT_EQ(end, KREL_ERR_FILE_BAD);
  EXPECT_LT(out.size(), made.pcm.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), made.pcm.begin()));
  uint32_t got = 99;
  uint8_t buffer[64];
  EXPECT_EQ(mCodec->read(buffer, sizeof buffer, &got), KREL_ERR_FILE_BAD);
  EXPECT_EQ(got, 0u);

  // On a whole file: a seek past the end fails with 33, and a seek back
  // to the start reads everything again.
  ASSERT_EQ(open(made.flac), KREL_OK);
  const uint32_t frames = static_cast<uint32_t>(made.pcm.size() / 4);
  EXPECT_EQ(mCodec->setPosition(0, frames + 10, KREL_TIMEUNIT_PCM), KREL_ERR_INTERNAL);
  ASSERT_EQ(mCodec->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_TRUE(readAll(mCodec) == made.pcm);
  // After the end, too.
  ASSERT_EQ(mCodec->setPosition(0, 123, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_TRUE(readAll(mCodec) == tail(made.pcm, 123 * 4));
}

// A file whose data has not arrived yet is no end of the stream: the read
// gives 21 and decoding goes on. A seekable file resumes after the last
// frame it delivered; one that cannot seek loses the frame it was reading.
TEST_F(KrelCodecFlac, AStarvedFileGives21AndTheDecodeGoesOn) {
  const Made made = make(16, 2, 44100, 0.5);
  const size_t frameBytes = 4096 * 4;
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "buffered stream");
    StarvedRead read;
    ASSERT_EQ(readThroughStarving(CodecFLAC::getDescription(), made.flac, seekable, 3000, &read), KREL_OK);
    const std::vector<uint8_t> &out = read.bytes;
    EXPECT_EQ(read.end, KREL_ERR_FILE_EOF);
    EXPECT_GE(read.starved, 1);
    ASSERT_GT(read.before, 0u);
    const auto before = static_cast<std::ptrdiff_t>(read.before);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + before, made.pcm.begin()));
    if (seekable) {
      EXPECT_TRUE(out == made.pcm);
    } else {
      // The frames after the lost one arrive whole.
      ASSERT_EQ(out.size(), made.pcm.size() - frameBytes);
      EXPECT_TRUE(std::equal(out.begin() + before, out.end(), made.pcm.begin() + before + frameBytes));
    }
  }
}

TEST_F(KrelCodecFlac, OpenRefusesWhatIsNotFlac) {
  const Made made = make(16, 1, 44100, 0.05);
  struct Row {
    const char *what;
    std::vector<uint8_t> bytes;
    KREL_RESULT result;
  } rows[] = {
      {"another signature", {'f', 'L', 'a', 'X', 0, 0, 0, 34}, KREL_ERR_FORMAT},
      {"a RIFF header", pcmWave(1, 8000, 16, std::vector<uint8_t>(64, 1)), KREL_ERR_FORMAT},
      {"shorter than the signature", {'f', 'L', 'a'}, KREL_ERR_FILE_EOF},
      {"the signature alone", {'f', 'L', 'a', 'C'}, KREL_ERR_FILE_BAD},
      {"the signature and half a STREAMINFO",
       std::vector<uint8_t>(made.flac.begin(), made.flac.begin() + 8 + 17), KREL_ERR_FILE_BAD},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(open(r.bytes), r.result);
    EXPECT_EQ(mCodec, nullptr);
  }
}

TEST_F(KrelCodecFlac, AFileThatCannotSeekReadsOnAndIgnoresSeeks) {
  const Made made = make(16, 2, 44100, 0.3);
  ASSERT_EQ(open(made.flac, 0, false), KREL_OK);
  std::vector<uint8_t> first(10000);
  uint32_t got = 0;
  ASSERT_EQ(mCodec->read(first.data(), static_cast<uint32_t>(first.size()), &got), KREL_OK);
  ASSERT_EQ(got, first.size());
  EXPECT_EQ(mCodec->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  std::vector<uint8_t> all = first;
  const std::vector<uint8_t> rest = readAll(mCodec, 999);
  all.insert(all.end(), rest.begin(), rest.end());
  // The seek dropped the buffered rest of the frame it was in.
  const size_t frameBytes = 4096 * 4;
  ASSERT_GE(made.pcm.size(), frameBytes);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), made.pcm.begin()));
  EXPECT_TRUE(rest == tail(made.pcm, frameBytes));
}

}  // namespace
}  // namespace Krel
