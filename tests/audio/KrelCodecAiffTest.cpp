// The AIFF codec: forms and COMM fields it takes and refuses, the 80-bit
// rate, the chunk walk (order, padding, a cut file, data bounds), byte
// order of the samples it reads, seeks, and its samples against sox's
// decodes of sox-made AIFF and AIFC files.
#include "audio/src/krel_codec_aiff.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Extended = std::array<uint8_t, 10>;

// The first two bytes hold the sign and a 15-bit exponent biased by 16383, the other eight a
// mantissa with its integer bit written out. Here 0x400E gives 15, so the top mantissa word
// 0xAC44, which is 44100, is scaled by 2^(15-15) and stands for itself.
const Extended k44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
// Exponent 0x400B gives 12, so the top word 0xFA00, 64000, is scaled by 2^(12-15): 64000 / 8 =
// 8000.
const Extended k8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

// Only the low 16 bits of v are kept, high byte first; be32 relies on this to send its two halves
// through here.
void be16(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void be32(std::vector<uint8_t> *out, uint32_t v) {
  be16(out, v >> 16);
  be16(out, v & 0xFFFF);
}
// `more` must not be `*out` itself, because inserting a vector's own range into it is undefined.
void append(std::vector<uint8_t> *out, const std::vector<uint8_t> &more) { out->insert(out->end(), more.begin(), more.end()); }

// An AIFF chunk: id, big-endian size, body, one pad byte after odd sizes.
std::vector<uint8_t> chunk(const char id[4], const std::vector<uint8_t> &body) {
  std::vector<uint8_t> c(id, id + 4);
  // The size counts the body alone, without the eight header bytes or the pad byte, so a reader
  // has to add the padding itself to reach the next chunk.
  be32(&c, static_cast<uint32_t>(body.size()));
  append(&c, body);
  if (body.size() & 1) c.push_back(0);
  return c;
}

// The size field counts the four type bytes and the chunks but not the first eight bytes, so a
// whole file is size + 8 bytes long and its first chunk starts at offset 12.
std::vector<uint8_t> form(const char type[4], const std::vector<uint8_t> &chunks) {
  std::vector<uint8_t> f = {'F', 'O', 'R', 'M'};
  be32(&f, static_cast<uint32_t>(chunks.size() + 4));
  f.insert(f.end(), type, type + 4);
  append(&f, chunks);
  return f;
}

// A COMM body; `compression` (AIFC only) adds the type and an empty name.
std::vector<uint8_t> comm(uint32_t channels, uint32_t bits, const Extended &rate = k8000,
                          const char *compression = nullptr, uint32_t frames = 0) {
  // The plain body is 2 + 4 + 2 + 10 = 18 bytes, which makes a 26-byte chunk; with a compression
  // type it is 24 bytes and the chunk 32. `frames` is 0 unless a test passes it, so the lengths
  // most tests expect can only come from the size of the SSND data.
  std::vector<uint8_t> b;
  be16(&b, channels);
  be32(&b, frames);
  be16(&b, bits);
  b.insert(b.end(), rate.begin(), rate.end());
  if (compression) {
    b.insert(b.end(), compression, compression + 4);
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

std::vector<uint8_t> ssnd(const std::vector<uint8_t> &samples) {
  // The eight zero bytes are the offset and block size fields that precede the samples. With the
  // chunk header they put the first sample 16 bytes after the start of the chunk.
  std::vector<uint8_t> b(8, 0);
  append(&b, samples);
  return b;
}

// Since 7 is odd, 256 bytes in a row are all different, so a swapped, shifted or skipped byte
// shows up in a comparison. The pattern repeats after 256 bytes.
std::vector<uint8_t> counting(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

// A file of `channels` x `bits` whose SSND holds `samples`.
std::vector<uint8_t> aiffFile(uint32_t channels, uint32_t bits, const std::vector<uint8_t> &samples,
                          const char *compression = nullptr) {
  // COMM comes first, so the samples start at 12 + 26 + 16 = 54 in an AIFF file and at 60 in an
  // AIFC one. Tests that patch bytes in the result depend on this layout.
  std::vector<uint8_t> chunks = chunk("COMM", comm(channels, bits, k8000, compression));
  append(&chunks, chunk("SSND", ssnd(samples)));
  return form(compression ? "AIFC" : "AIFF", chunks);
}

// Holds one open codec at a time together with the bytes it was opened from. The fixture owns
// mCodec: open() replaces it and TearDown releases the last one, so tests don't release it
// themselves.
class KrelCodecAiff : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mCodec) {
      // The invariants are checked again after the test's reads and seeks, and this has to come
      // before the release.
      EXPECT_TRUE(aiff()->checkOpenInvariants());
      mCodec->release();
    }
  }
  KREL_RESULT open(const std::vector<uint8_t> &bytes, bool seekable = true) {
    // Rows of a table call open() again and again. The old codec goes before mBytes is
    // overwritten, and the pointer is cleared so that a null after a refused open is the result of
    // this call and not a leftover.
    if (mCodec) {
      mCodec->release();
      mCodec = nullptr;
    }
    mBytes = bytes;
    const KREL_RESULT result = openCodec(CodecAIFF::getDescription(), mBytes, 0, nullptr, nullptr, &mCodec, seekable);
    if (mCodec) {
      EXPECT_TRUE(aiff()->checkOpenInvariants());
    }
    return result;
  }
  // The cast holds because open() passes no description but CodecAIFF's. Call it only after an
  // open that succeeded.
  CodecAIFF *aiff() { return static_cast<CodecAIFF *>(mCodec); }
  // The reference points into the codec's own state, so it must not be kept across another open().
  const KREL_CODEC_WAVEFORMAT &format() { return mCodec->mState.waveFormats[0]; }
  std::vector<uint8_t> mBytes;
  Codec *mCodec = nullptr;
};

// A rate outside 1 to 1,000,000 Hz, or a value that is no finite positive number, gives 0. For
// 1,000,000 the exponent is 19 and the top word 62500, so 62500 * 2^4. The low word row has
// exponent 63, which leaves the 64-bit mantissa unscaled: 0x5622 is 22050, though its integer bit
// is clear.
TEST(KrelCodecAiffRate, ExtendedValuesGiveWholeRatesOfOneToAMillionHz) {
  struct Row {
    const char *what;
    Extended value;
    int32_t rate;
  } rows[] = {
      {"44100", k44100, 44100},
      {"8000", k8000, 8000},
      {"1", {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"1,000,000", {0x40, 0x12, 0xF4, 0x24, 0, 0, 0, 0, 0, 0}, 1000000},
      {"44100.5 truncates", {0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0}, 44100},
      {"22050 in the low word", {0x40, 0x3E, 0, 0, 0, 0, 0, 0, 0x56, 0x22}, 22050},
      {"1,000,001", {0x40, 0x12, 0xF4, 0x24, 0x10, 0, 0, 0, 0, 0}, 0},
      {"0.5", {0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"-44100", {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},
      {"infinity", {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"not a number", {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"2^32767", {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"2^64 (past 32 bits)", {0x40, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"denormal", {0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(CodecAIFF::rateFromExtended(r.value.data()), r.rate) << r.what;
  }
}

TEST_F(KrelCodecAiff, OpensAPlainFileAndDescribesIt) {
  std::vector<uint8_t> chunks = chunk("COMM", comm(2, 16, k44100, nullptr, 25));
  // 100 bytes at 2 channels of 2 bytes make the 25 frames that COMM states, so the two sources of
  // the length agree here.
  append(&chunks, chunk("SSND", ssnd(counting(100))));
  ASSERT_EQ(open(form("AIFF", chunks)), KREL_OK);
  EXPECT_EQ(mCodec->mType, KREL_SOUND_TYPE_AIFF);
  EXPECT_EQ(mCodec->mState.subSoundCount, 0);
  EXPECT_FALSE(aiff()->mIsAifc);
  EXPECT_EQ(format().format, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(format().channels, 2);
  EXPECT_EQ(format().frequency, 44100);
  EXPECT_EQ(format().lengthInBytes, 100u);
  EXPECT_EQ(format().lengthInSamples, 25u);
  EXPECT_EQ(format().frameBytes, 4);
  // The form header takes 12 bytes, the COMM chunk 26, and the SSND header with its two fields 16,
  // so the samples start at 54.
  EXPECT_EQ(mCodec->mDataOffset, 12u + 26u + 16u);
  KREL_CODEC_WAVEFORMAT copy;
  ASSERT_EQ(mCodec->mDescription.getWaveFormat(&mCodec->mState, 0, &copy), KREL_OK);
  EXPECT_EQ(copy.frequency, 44100);
}

TEST_F(KrelCodecAiff, RefusesWhatItCannotPlay) {
  const std::vector<uint8_t> samples = counting(64);
  std::vector<uint8_t> wave = aiffFile(1, 16, samples);
  // The form type sits at offset 8, after the FORM id and the size; everything else in the file
  // stays valid, so the type alone causes the refusal.
  std::memcpy(&wave[8], "WAVE", 4);
  std::vector<uint8_t> riff = aiffFile(1, 16, samples);
  std::memcpy(&riff[0], "RIFF", 4);
  // Exponent 0x4013 gives 20, and 62500 * 2^(20-15) = 2,000,000, twice the highest rate that is
  // taken.
  const Extended tooFast = {0x40, 0x13, 0xF4, 0x24, 0, 0, 0, 0, 0, 0};  // 2,000,000
  const Extended negative = {0xC0, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
  const Extended zero = {};
  // Wraps any COMM body in an otherwise good file, for the rates that aiffFile() cannot set
  // because it always writes 8000 Hz.
  auto withComm = [&](const std::vector<uint8_t> &body) {
    std::vector<uint8_t> chunks = chunk("COMM", body);
    append(&chunks, chunk("SSND", ssnd(samples)));
    return form("AIFF", chunks);
  };
  struct Row {
    const char *what;
    std::vector<uint8_t> file;
    KREL_RESULT result;
  } rows[] = {
      {"empty", {}, KREL_ERR_FORMAT},
      {"a cut header", std::vector<uint8_t>(wave.begin(), wave.begin() + 10), KREL_ERR_FORMAT},
      {"RIFF", riff, KREL_ERR_FORMAT},
      {"FORM WAVE", wave, KREL_ERR_FORMAT},
      {"AIFC ima4", aiffFile(1, 16, samples, "ima4"), KREL_ERR_FORMAT},
      {"AIFC fl32", aiffFile(1, 32, samples, "fl32"), KREL_ERR_FORMAT},
      {"AIFC lower-case none", aiffFile(1, 16, samples, "none"), KREL_ERR_FORMAT},
      {"12 bits", aiffFile(1, 12, samples), KREL_ERR_FORMAT},
      {"0 bits", aiffFile(1, 0, samples), KREL_ERR_FORMAT},
      {"64 bits", aiffFile(1, 64, samples), KREL_ERR_FORMAT},
      {"2 MHz", withComm(comm(1, 16, tooFast)), KREL_ERR_FORMAT},
      {"negative rate", withComm(comm(1, 16, negative)), KREL_ERR_FORMAT},
      {"zero rate", withComm(comm(1, 16, zero)), KREL_ERR_FORMAT},
      {"no SSND", form("AIFF", chunk("COMM", comm(1, 16))), KREL_ERR_FILE_BAD},
      {"no COMM", form("AIFF", chunk("SSND", ssnd(samples))), KREL_ERR_INVALID_PARAM},
      {"0 channels", aiffFile(0, 16, samples), KREL_ERR_INVALID_PARAM},
      {"COMM cut by the end", form("AIFF", chunk("COMM", {0, 1, 0})), KREL_ERR_FILE_EOF},
  };
  // The result tells the causes apart: an unknown form, compression, sample size or rate is a
  // format error, a missing SSND a bad file, a missing COMM or zero channels an invalid parameter,
  // and a COMM body that ends too early an end of file.
  for (const Row &r : rows) {
    EXPECT_EQ(open(r.file), r.result) << r.what;
    EXPECT_EQ(mCodec, nullptr) << r.what;
  }
}

TEST_F(KrelCodecAiff, FindsItsChunksInAnyOrderPastOthersAndPadding) {
  const std::vector<uint8_t> samples = counting(30);
  const std::vector<uint8_t> comm16 = chunk("COMM", comm(1, 16, k44100));
  const std::vector<uint8_t> data = chunk("SSND", ssnd(samples));
  std::vector<uint8_t> ssndFirst = data;
  append(&ssndFirst, comm16);
  // The three-byte body takes 8 + 3 + 1 = 12 bytes. A walk that left out the pad byte would look
  // for MARK one byte early and lose every later chunk, COMM and SSND included.
  std::vector<uint8_t> padded = chunk("NAME", {'a', 'b', 'c'});  // odd: one pad byte
  append(&padded, chunk("MARK", {0, 0}));
  append(&padded, comm16);
  append(&padded, chunk("INST", std::vector<uint8_t>(20, 0xFF)));
  append(&padded, data);
  struct Row {
    const char *what;
    std::vector<uint8_t> chunks;
    uint32_t dataOffset;
  } rows[] = {
      {"SSND before COMM", ssndFirst, 12 + 16},
      {"odd chunk, MARK and INST", padded, 12 + 12 + 10 + 26 + 28 + 16},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(open(form("AIFF", r.chunks)), KREL_OK);
    EXPECT_EQ(format().frequency, 44100);
    EXPECT_EQ(mCodec->mDataOffset, r.dataOffset);
    std::vector<uint8_t> expected = samples;
    // The file holds big-endian 16-bit samples and the codec gives little-endian ones, so each
    // pair of bytes is swapped.
    for (size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
    EXPECT_EQ(readAll(mCodec, 7), expected);
  }
}

// A small AIFC file ends within a few hundred bytes of its COMM chunk.
TEST_F(KrelCodecAiff, ASmallAifcWhoseCommIsLastOpens) {
  // The form is 12 + 20 + 32 = 64 bytes and ends with COMM. The sample data is passed before its
  // format and byte order are known, and "sowt" then leaves the bytes as they are.
  std::vector<uint8_t> chunks = chunk("SSND", ssnd({1, 2, 3, 4}));
  append(&chunks, chunk("COMM", comm(1, 16, k8000, "sowt")));
  ASSERT_EQ(open(form("AIFC", chunks)), KREL_OK);
  EXPECT_TRUE(aiff()->mIsAifc);
  EXPECT_TRUE(aiff()->mLittleEndian);
  EXPECT_EQ(readAll(mCodec), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST_F(KrelCodecAiff, ReadsStopAtTheEndOfTheSampleData) {
  const std::vector<uint8_t> samples = counting(40);
  std::vector<uint8_t> chunks = chunk("COMM", comm(2, 8));
  append(&chunks, chunk("SSND", ssnd(samples)));
  // 0xEE does not occur in the 40 sample bytes, so a read that ran on into this chunk would be
  // plain to see.
  append(&chunks, chunk("ANNO", std::vector<uint8_t>(50, 0xEE)));
  ASSERT_EQ(open(form("AIFF", chunks)), KREL_OK);
  EXPECT_EQ(format().lengthInSamples, 20u);
  EXPECT_EQ(readAll(mCodec, 16), samples);
}

// The file is 78 bytes long and its samples start at 54, so 24 bytes are there whatever the header
// claims. A size of 4 does not even cover the eight bytes of offset fields, and the length has to
// be 0 instead of wrapping below zero.
TEST_F(KrelCodecAiff, AnSsndSizeIsHeldToTheBytesTheFileHas) {
  struct Row {
    const char *what;
    uint32_t ssndSize;
    uint32_t lengthInBytes;
  } rows[] = {
      {"claims 1 GB", 1u << 30, 24},
      {"claims 0xFFFFFFFF", 0xFFFFFFFFu, 24},
      {"smaller than its offset fields", 4, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> file = aiffFile(1, 24, counting(24));
    // The SSND chunk follows the form header and COMM at 38, and its size field lies behind the
    // four id bytes, at 42.
    const size_t sizeAt = 12 + 26 + 4;
    for (int k = 0; k < 4; ++k) file[sizeAt + k] = static_cast<uint8_t>(r.ssndSize >> (24 - 8 * k));
    file[4] = file[5] = file[6] = 0;
    file[7] = 40;  // the form ends in the SSND chunk's header
    ASSERT_EQ(open(file), KREL_OK);
    EXPECT_EQ(format().lengthInBytes, r.lengthInBytes);
    EXPECT_EQ(format().lengthInSamples, r.lengthInBytes / 3);
    EXPECT_EQ(readAll(mCodec).size(), r.lengthInBytes);
  }
}

TEST_F(KrelCodecAiff, AFileCutShortOfItsFormSizeStillOpens) {
  std::vector<uint8_t> file = aiffFile(1, 16, counting(20));
  // This is the top byte of the big-endian size, so the stated 66 becomes 0x10000042 while the
  // file has 74 bytes.
  file[4] = 0x10;  // a form size far past the file
  ASSERT_EQ(open(file), KREL_OK);
  EXPECT_EQ(format().lengthInBytes, 20u);
}

TEST_F(KrelCodecAiff, SamplesComeOutLittleEndian) {
  // 24 bytes divide evenly into samples of 1, 2, 3 and 4 bytes, so no row ends in a partial
  // sample.
  const std::vector<uint8_t> in = counting(24);
  struct Row {
    uint32_t bits;
    const char *compression;
    std::vector<uint8_t> first8;  // of the 24 counting bytes 1, 8, 15, ...
  } rows[] = {
      {8, nullptr, {1, 8, 15, 22, 29, 36, 43, 50}},
      {16, nullptr, {8, 1, 22, 15, 36, 29, 50, 43}},
      {24, nullptr, {15, 8, 1, 36, 29, 22, 57, 50}},
      {32, nullptr, {22, 15, 8, 1, 50, 43, 36, 29}},
      {16, "NONE", {8, 1, 22, 15, 36, 29, 50, 43}},
      {24, "NONE", {15, 8, 1, 36, 29, 22, 57, 50}},
      {8, "sowt", {1, 8, 15, 22, 29, 36, 43, 50}},
      {16, "sowt", {1, 8, 15, 22, 29, 36, 43, 50}},
      {24, "sowt", {1, 8, 15, 22, 29, 36, 43, 50}},
      {32, "sowt", {1, 8, 15, 22, 29, 36, 43, 50}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.bits << " " << (r.compression ? r.compression : "AIFF"));
    ASSERT_EQ(open(aiffFile(1, r.bits, in, r.compression)), KREL_OK);
    // The null test comes first because strcmp must not be given a null pointer. Only "sowt" sets
    // the flag; "NONE" is big-endian like a plain AIFF.
    EXPECT_EQ(aiff()->mLittleEndian, r.compression && std::strcmp(r.compression, "sowt") == 0);
    const std::vector<uint8_t> out = readAll(mCodec, 12);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), r.first8);
  }
}

TEST_F(KrelCodecAiff, ReadsTakeWholeSamples) {
  // 24 bits: 10 bytes give 9, and the next read starts on a sample.
  ASSERT_EQ(open(aiffFile(1, 24, counting(24))), KREL_OK);
  uint8_t buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(mCodec->read(buffer, 10, &got), KREL_OK);
  EXPECT_EQ(got, 9u);
  EXPECT_EQ(buffer[0], 15);
  ASSERT_EQ(mCodec->read(buffer, 3, &got), KREL_OK);
  EXPECT_EQ(got, 3u);
  // The first read used bytes 0 to 8, so the next sample is bytes 9 to 11, and its low byte,
  // stored last, comes out first.
  EXPECT_EQ(buffer[0], counting(24)[11]);
  // 16 and 32 bits alike: an odd request never splits a sample.
  for (uint32_t bits : {16u, 32u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(open(aiffFile(1, bits, counting(24))), KREL_OK);
    ASSERT_EQ(mCodec->read(buffer, 7, &got), KREL_OK);
    EXPECT_EQ(got, bits == 16 ? 6u : 4u);
    ASSERT_EQ(mCodec->read(buffer, 16, &got), KREL_OK);
    // At 16 bits the second read starts at byte 6, at 32 bits at byte 4. Either way the sample
    // ends with byte 7, which comes out first once the order is reversed.
    EXPECT_EQ(buffer[0], counting(24)[7]);
  }
}

TEST_F(KrelCodecAiff, SeeksBySamplesAcrossItsChannels) {
  const std::vector<uint8_t> in = counting(120);  // 20 frames of 2 x 24 bits
  ASSERT_EQ(open(aiffFile(2, 24, in, "sowt")), KREL_OK);
  // A position counts frames, not single values: 5 frames of 2 * 3 bytes put the read at byte 30.
  ASSERT_EQ(mCodec->setPosition(0, 5, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(readAll(mCodec), std::vector<uint8_t>(in.begin() + 30, in.end()));
  // 1 ms at 8000 Hz through the frame's conversion: sample 8.
  ASSERT_EQ(mCodec->setPosition(0, 1, KREL_TIMEUNIT_MS), KREL_OK);
  // Sample 8 lies at 8 * 6 = 48 bytes.
  EXPECT_EQ(readAll(mCodec), std::vector<uint8_t>(in.begin() + 48, in.end()));
  ASSERT_EQ(mCodec->setPosition(0, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(readAll(mCodec), in);
  EXPECT_EQ(mCodec->setPosition(0, 0, KREL_TIMEUNIT_RAWBYTES), KREL_ERR_FORMAT);
  // The target is far past the 20 frames and is refused, not clamped to the end.
  EXPECT_EQ(mCodec->setPosition(0, 0xFFFFFFFFu, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
}

TEST_F(KrelCodecAiff, AStreamOpensAndReadsWithoutSeekingBack) {
  const std::vector<uint8_t> in = counting(3000);
  // The false makes the file unseekable, so the chunk walk and the reads must get by going forward
  // only.
  ASSERT_EQ(open(aiffFile(1, 16, in), false), KREL_OK);
  const std::vector<uint8_t> out = readAll(mCodec, 500);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(out[0], in[1]);
  EXPECT_EQ(out[2999], in[2998]);
}

class KrelCodecAiffTools : public KrelCodecAiff {
 protected:
  void SetUp() override { mDir = makeTempDir(); }
  void TearDown() override {
    // This override hides the base version, which has to be called by hand. It comes first so the
    // codec is released before its directory is removed.
    KrelCodecAiff::TearDown();
    // An empty name means that no directory was made, so there is nothing to remove.
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }
  std::string mDir;
};

TEST_F(KrelCodecAiffTools, SamplesEqualSoxDecode) {
  if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ASSERT_FALSE(mDir.empty());
  // -R makes the noise the same on each run and -D turns dither off, so converting to the sample
  // size adds no random bits. -n stands for the missing input file.
  const std::string sox = "sox -D -R -n -r 22050 ";
  const std::string noise = " synth 0.2 whitenoise vol 0.9";
  struct Row {
    std::string make;  // writes the fixture to OUT
    const char *compression;
  } rows[] = {
      {sox + "-t aiff -e signed-integer -b 8 -c 1 OUT" + noise, nullptr},
      {sox + "-t aiff -e signed-integer -b 16 -c 2 OUT" + noise, nullptr},
      {sox + "-t aiff -e signed-integer -b 24 -c 2 OUT" + noise, nullptr},
      {sox + "-t aiff -e signed-integer -b 32 -c 1 OUT" + noise, nullptr},
      {sox + "-t aifc -e signed-integer -b 8 -c 2 OUT" + noise, "NONE"},
      {sox + "-t aifc -e signed-integer -b 16 -c 1 OUT" + noise, "NONE"},
      {sox + "-t aifc -e signed-integer -b 24 -c 1 OUT" + noise, "NONE"},
      {sox + "-t aifc -e signed-integer -b 32 -c 2 OUT" + noise, "NONE"},
      // sox writes no "sowt": ffmpeg rewraps sox's samples as it.
      {sox + "-t aiff -e signed-integer -b 16 -c 2 OUT.src.aiff" + noise +
           " && ffmpeg -v error -y -i OUT.src.aiff -c:a pcm_s16le -f aiff OUT",
       "sowt"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.make);
    const std::string path = mDir + "/in.aif";
    const std::string rawPath = mDir + "/out.raw";
    std::string make = r.make;
    // The search resumes behind the inserted path. Starting again at `at` could find an "OUT"
    // inside the path itself and never finish. The "sowt" row has three places to fill.
    for (size_t at = make.find("OUT"); at != std::string::npos; at = make.find("OUT", at + path.size())) {
      make.replace(at, 3, path);
    }
    // Without ffmpeg only this row is left out; the rows that need sox alone still count.
    if (make.find("ffmpeg") != std::string::npos && !haveTool("ffmpeg")) continue;
    ASSERT_TRUE(runCommand(make));
    // Raw output has no header, so the file is nothing but the samples and can be compared byte
    // for byte.
    ASSERT_TRUE(runCommand("sox -D " + path + " -t raw " + rawPath));
    ASSERT_EQ(open(readFileBytes(path)), KREL_OK);
    EXPECT_EQ(aiff()->mIsAifc, r.compression != nullptr);
    EXPECT_EQ(format().frequency, 22050);
    const std::vector<uint8_t> expected = readFileBytes(rawPath);
    // 0.2 s at 22050 Hz is 4410 frames, and the smallest row, 8-bit mono, has one byte for each.
    // The bound keeps an empty or failed decode from matching an empty read.
    ASSERT_GT(expected.size(), 4000u);
    EXPECT_EQ(format().lengthInSamples * static_cast<uint32_t>(format().frameBytes), expected.size());
    EXPECT_TRUE(readAll(mCodec, 1000) == expected);
  }
}

using KrelCodecAiffSystem = SystemFixture;

TEST_F(KrelCodecAiffSystem, AnAiffFileFromMemoryBecomesASample) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // The mantissa word is the 44100 one with an exponent lower by one, 14 in place of 15, which
  // halves the value to 22050.
  const Extended k22050 = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> samples = counting(4000);  // 1000 frames of 2 x 16 bits
  std::vector<uint8_t> chunks = chunk("COMM", comm(2, 16, k22050, nullptr, 1000));
  append(&chunks, chunk("SSND", ssnd(samples)));
  const std::vector<uint8_t> image = form("AIFF", chunks);
  SoundI *sound = soundFromMemory(image);
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->isStream());
  EXPECT_EQ(sound->mType, KREL_SOUND_TYPE_AIFF);
  EXPECT_EQ(sound->mFormat, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(sound->mChannels, 2);
  EXPECT_EQ(sound->mDefaultFrequency, 22050.0f);
  // The length is in frames: 4000 bytes / (2 channels * 2 bytes).
  EXPECT_EQ(sound->mLength, 1000u);
  ASSERT_NE(sound->mData, nullptr);
  std::vector<uint8_t> expected = samples;
  for (size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
  EXPECT_EQ(std::memcmp(sound->mData, expected.data(), expected.size()), 0);
}

}  // namespace
}  // namespace Krel
