// The header-less Vorbis codec: shared set-ups per key, refused set-ups and
// framings, packets decoded against oggdec's decode of the same stream in
// Ogg, reads in whole frames, and seeks through the seek table.
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelVorbisPackets.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Krel {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

using Encoded = VorbisEncoded;

const Encoded &stream() { return vorbisTestStream(); }

std::vector<uint8_t> frame(const Encoded &e, bool longHeader, std::vector<uint32_t> *offsets = nullptr) {
  return framedVorbisPackets(e, longHeader, offsets);
}

class KrelCodecQpkVorbis : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mCodec) mCodec->release();
    for (uint32_t key : mKeys) CodecVorbis::releaseSetup(key);
  }

  KREL_RESULT reg(uint32_t key, const std::vector<uint8_t> &bytes) {
    const KREL_RESULT r = CodecVorbis::registerSetup(kChannels, kRate, key, bytes.empty() ? nullptr : bytes.data(),
                                                     static_cast<uint32_t>(bytes.size()));
    if (r == KREL_OK) mKeys.push_back(key);
    return r;
  }

  // A codec over `data`, bound to the stream's set-up.
  CodecVorbis *open(const std::vector<uint8_t> &data, bool longHeader, const std::vector<uint8_t> &seekTable = {}) {
    EXPECT_EQ(reg(0x5EED, stream().setup), KREL_OK);
    PluginFactory *factory = PluginFactory::create();
    Codec *codec = nullptr;
    EXPECT_EQ(factory->createCodec(CodecVorbis::getDescription(), &codec), KREL_OK);
    factory->release();
    if (mCodec) mCodec->release();
    mCodec = static_cast<CodecVorbis *>(codec);
    mData = data;  // the memory file reads it in place
    File *file = makeMemoryFile(mData);
    mCodec->mFile = file;
    mCodec->mState.file = file;
    mCodec->mState.fileLength = static_cast<uint32_t>(data.size());
    EXPECT_EQ(mCodec->setFraming(longHeader ? 4 : 2, longHeader ? 20 : 2), KREL_OK);
    mTable = seekTable;  // the codec reads it in place
    EXPECT_EQ(CodecVorbis::setupForSample(mCodec, kChannels, kRate, 0x5EED, mTable.empty() ? nullptr : mTable.data(),
                                          static_cast<uint32_t>(mTable.size() / 8)),
              KREL_OK);
    EXPECT_TRUE(mCodec->checkInvariants());
    return mCodec;
  }

  std::vector<int16_t> decodeAll(CodecVorbis *codec) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> piece(2048);
    for (;;) {
      uint32_t got = 0;
      const KREL_RESULT r = codec->mDescription.read(&codec->mState, piece.data(), 4096, &got);
      pcm.insert(pcm.end(), piece.begin(), piece.begin() + got / 2);
      if (r != KREL_OK) {
        EXPECT_EQ(r, KREL_ERR_FILE_EOF);
        return pcm;
      }
    }
  }

  CodecVorbis *mCodec = nullptr;
  std::vector<uint8_t> mData, mTable;
  std::vector<uint32_t> mKeys;
};

TEST_F(KrelCodecQpkVorbis, OneKeyRegisteredTwiceParsesOnceAndFreesOnTheSecondRelease) {
  const int before = CodecVorbis::setupCount();
  ASSERT_EQ(CodecVorbis::registerSetup(kChannels, kRate, 0xA1, stream().setup.data(),
                                       static_cast<uint32_t>(stream().setup.size())),
            KREL_OK);
  ASSERT_EQ(CodecVorbis::registerSetup(kChannels, kRate, 0xA1, nullptr, 0), KREL_OK);
  EXPECT_EQ(CodecVorbis::setupCount(), before + 1);
  EXPECT_EQ(CodecVorbis::releaseSetup(0xA1), KREL_OK);
  EXPECT_EQ(CodecVorbis::setupCount(), before + 1);
  EXPECT_EQ(CodecVorbis::releaseSetup(0xA1), KREL_OK);
  EXPECT_EQ(CodecVorbis::setupCount(), before);
  EXPECT_EQ(CodecVorbis::releaseSetup(0xA1), KREL_ERR_INTERNAL);
}

TEST_F(KrelCodecQpkVorbis, RefusedSetupsLeaveTheListUnchanged) {
  std::vector<uint8_t> cut(stream().setup.begin(), stream().setup.begin() + stream().setup.size() / 2);
  std::vector<uint8_t> badTag = stream().setup;
  badTag[3] = 'X';
  // The first codebook (its sync pattern at byte 8): no dimensions; or
  // unordered, not sparse, its first three codewords one bit long.
  std::vector<uint8_t> flatBook = stream().setup;
  flatBook[11] = flatBook[12] = 0;
  std::vector<uint8_t> crowdedBook = stream().setup;
  crowdedBook[16] = 0;
  crowdedBook[17] = 0;
  crowdedBook[18] &= 0xFE;
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
    KREL_RESULT expected;
  } cases[] = {
      {"identification header", stream().ident, KREL_ERR_FORMAT},
      {"not \"vorbis\"", badTag, KREL_ERR_FORMAT},
      {"key in no table and no bytes", {}, KREL_ERR_INTERNAL},
      {"truncated set-up", cut, KREL_ERR_FILE_BAD},
      {"codebook of no dimensions", flatBook, KREL_ERR_FILE_BAD},
      {"codewords overpopulating the tree", crowdedBook, KREL_ERR_FILE_BAD},
  };
  const int before = CodecVorbis::setupCount();
  for (const auto &c : cases) {
    EXPECT_EQ(reg(0xB2, c.bytes), c.expected) << c.what;
    EXPECT_EQ(CodecVorbis::setupCount(), before) << c.what;
  }
}

TEST_F(KrelCodecQpkVorbis, FramingsAboveTheirLimitsGive33) {
  CodecVorbis *codec = open(frame(stream(), false), false);
  EXPECT_EQ(codec->setFraming(5, 20), KREL_ERR_INTERNAL);
  EXPECT_EQ(codec->setFraming(2, 2), KREL_OK);
  for (bool longHeader : {false, true}) {
    std::vector<uint8_t> data;
    if (longHeader) {
      put32(&data, 6145);
      data.insert(data.end(), 16, 0);
    } else {
      put16(&data, 6145);
    }
    data.insert(data.end(), 6145, 0);
    CodecVorbis *c = open(data, longHeader);
    uint32_t got = 7;
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(c->mDescription.read(&c->mState, out.data(), 4096, &got), KREL_ERR_INTERNAL) << longHeader;
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(KrelCodecQpkVorbis, UnknownKeyForASampleGives33) {
  CodecVorbis *codec = open(frame(stream(), false), false);
  EXPECT_EQ(CodecVorbis::setupForSample(codec, kChannels, kRate, 0xDEAD, nullptr, 0), KREL_ERR_INTERNAL);
}

TEST_F(KrelCodecQpkVorbis, ReadsAskForWholeFrames) {
  CodecVorbis *codec = open(frame(stream(), false), false);
  std::vector<uint8_t> out(4096);
  const struct {
    uint32_t bytes, expected;
  } cases[] = {{4096, 4096}, {3, 0}, {4098, 4096}, {6, 4}};
  for (const auto &c : cases) {
    uint32_t got = 99;
    out.resize(c.bytes + 4);
    EXPECT_EQ(codec->mDescription.read(&codec->mState, out.data(), c.bytes, &got), KREL_OK) << c.bytes;
    EXPECT_EQ(got, c.expected) << c.bytes;
  }
}

std::vector<int16_t> oggdecReference(const Encoded &e) {
  const std::string dir = makeTempDir();
  const std::string ogg = dir + "/in.ogg", raw = dir + "/out.raw";
  FILE *f = std::fopen(ogg.c_str(), "wb");
  std::fwrite(e.ogg.data(), 1, e.ogg.size(), f);
  std::fclose(f);
  if (!runCommand("oggdec -Q -b 16 -R -o " + raw + " " + ogg)) return {};
  const std::vector<uint8_t> bytes = readFileBytes(raw);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return pcm;
}

TEST_F(KrelCodecQpkVorbis, PacketsDecodeWithinOneLsbOfOggdec) {
  if (!haveTool("oggdec")) GTEST_SKIP() << "oggdec is not installed";
  ASSERT_EQ(stream().ident[28], 0xB8) << "the encoder's block sizes are 256 and 2048";
  const std::vector<int16_t> reference = oggdecReference(stream());
  ASSERT_GT(reference.size(), static_cast<size_t>(3.9 * kRate * kChannels));
  for (bool longHeader : {false, true}) {
    const std::vector<int16_t> pcm = decodeAll(open(frame(stream(), longHeader), longHeader));
    // oggdec trims the last page to its granule position; the packets alone
    // decode every sample of the last block.
    ASSERT_GE(pcm.size(), reference.size()) << longHeader;
    ASSERT_LE(pcm.size(), reference.size() + 2048 * kChannels) << longHeader;
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(pcm[i] - reference[i]));
    EXPECT_LE(worst, 1) << longHeader;
  }
}

TEST_F(KrelCodecQpkVorbis, SeeksStartAtTheEntryOfTheWholeSecondsBelow) {
  std::vector<uint32_t> offsets;
  const std::vector<uint8_t> data = frame(stream(), false, &offsets);
  const std::vector<int16_t> whole = decodeAll(open(data, false));
  const struct {
    const char *what;
    uint32_t target;
    int entries;
    std::vector<int> bad;
  } cases[] = {
      {"2.5 s uses entry 1", static_cast<uint32_t>(2.5 * kRate), 3, {0, 2}},
      {"0 starts at the data", 0, 3, {0, 1, 2}},
      {"under a second starts at the data", kRate - 5, 3, {0, 1, 2}},
      {"1.2 s uses entry 0", static_cast<uint32_t>(1.2 * kRate), 3, {1, 2}},
      {"past the table uses its last entry", static_cast<uint32_t>(3.7 * kRate), 2, {0}},
  };
  for (const auto &c : cases) {
    CodecVorbis *codec = open(data, false, vorbisSeekTable(stream(), offsets, c.entries, c.bad));
    ASSERT_EQ(codec->mDescription.setPosition(&codec->mState, 0, c.target, KREL_TIMEUNIT_PCM), KREL_OK) << c.what;
    std::vector<int16_t> pcm(2048);
    uint32_t got = 0;
    ASSERT_EQ(codec->mDescription.read(&codec->mState, pcm.data(), 4096, &got), KREL_OK) << c.what;
    ASSERT_EQ(got, 4096u) << c.what;
    int worst = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
      worst = std::max(worst, std::abs(pcm[i] - whole[static_cast<size_t>(c.target) * kChannels + i]));
    }
    EXPECT_LE(worst, 1) << c.what;
    EXPECT_TRUE(codec->checkInvariants()) << c.what;
  }
}

}  // namespace
}  // namespace Krel
