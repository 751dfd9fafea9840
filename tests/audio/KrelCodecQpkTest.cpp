// The QPK4 bank codec over banks written by tests/tools/qpk4_writer.py:
// every sub-sound (PCM 8/16/float, IMA ADPCM in both layouts, VAG, MPEG,
// CELT over the test backend) decodes to what its source decodes to,
// plain and scrambled, as a sample and as a stream (widened to the bank's
// channels); the refusals and channel limits; data placement; the
// defaults handed to the sound; compact headers; sync points; the
// inclusion list; compressed samples; memory accounting; and the shared
// headers, with an open that waits on a failing one; and a bank made a
// sound by the system: one sample per sub-sound under a parent, its IMA
// ADPCM and MPEG members kept compressed playing through the mix as their
// sources decode.
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_qpk.h"
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelBankMix.h"
#include "support/KrelCodecHarness.h"
#include "support/KrelFakeCelt.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kWriter = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/qpk4_writer.py'";

std::string hex(const Bytes &bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}
void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The bank the JSON description gives.
Bytes writeBank(const std::string &json) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/bank.json", json);
  EXPECT_TRUE(runCommand(kWriter + " bank '" + dir + "/bank.json' '" + dir + "/bank.qpk'")) << json;
  return readFileBytes(dir + "/bank.qpk");
}

Bytes pattern(size_t n, uint32_t seed) {
  Bytes out(n);
  for (auto &b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// Interleaved PCM16 of a tone per channel.
Bytes tone(int frames, int channels, double step) {
  Bytes out;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int16_t v = static_cast<int16_t>(12000 * std::sin(step * (c + 1) * i) + 3000 * std::sin(0.31 * i));
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return out;
}

struct Pools {
  int adpcmCalls = 0;
  int lastSamplesPerBlock = 0;
  int mpegCalls = 0;
};
Pools sPools;

DSPSystem *testSystem() {
  static DSPSystem system{};
  system.maxInputChannels = 8;
  system.prepareAdpcmPool = [](DSPSystem *, int spb) -> KREL_RESULT {
    ++sPools.adpcmCalls;
    sPools.lastSamplesPerBlock = spb;
    return KREL_OK;
  };
  system.prepareMpegPool = [](DSPSystem *) -> KREL_RESULT {
    ++sPools.mpegCalls;
    return KREL_OK;
  };
  return &system;
}

// A bank codec over a memory file of the bytes (or over `file`, made in
// the engine pool), descrambled with `key`; the bytes outlive the codec.
Codec *makeBankCodec(const Bytes &bytes, KREL_MODE mode, const char *key, MemoryFile *file = nullptr) {
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  EXPECT_EQ(factory->createCodec(CodecQPK::getDescription(), &codec), KREL_OK);
  factory->release();
  if (!file) file = new (KREL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  file->init(nullptr, length, 0);
  file->open(reinterpret_cast<const char *>(bytes.data()), length, 0, key);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;
  codec->mSystem = testSystem();
  return codec;
}

// Opens the bank; a failed open releases the codec.
KREL_RESULT openBank(const Bytes &bytes, KREL_MODE mode, CodecQPK **out, KREL_SOUND_CREATE_INFO *info = nullptr,
                     const char *key = nullptr) {
  Codec *codec = makeBankCodec(bytes, mode, key);
  KREL_SOUND_CREATE_INFO local = {};
  local.size = sizeof(local);
  if (!info) info = &local;
  info->encryptionKey = key;
  const KREL_RESULT r = codec->mDescription.open(&codec->mState, mode, info);
  if (r != KREL_OK) {
    codec->release();
    return r;
  }
  *out = static_cast<CodecQPK *>(codec);
  EXPECT_TRUE(static_cast<CodecQPK *>(codec)->checkInvariants());
  return KREL_OK;
}

KREL_CODEC_WAVEFORMAT formatOf(CodecQPK *q, int index) {
  KREL_CODEC_WAVEFORMAT wf = {};
  EXPECT_EQ(q->mDescription.getWaveFormat(&q->mState, index, &wf), KREL_OK);
  return wf;
}

// The sub-sound as the system reads it: onSoundCreated, seek to 0, then
// `bytes` bytes through the codec's read.
Bytes readSubSound(CodecQPK *q, int index, uint32_t bytes, SoundI *sound = nullptr) {
  SoundI local;
  EXPECT_EQ(q->mDescription.soundCreate(&q->mState, index, sound ? sound : &local), KREL_OK);
  local.releaseSyncPoints();
  EXPECT_EQ(q->setPosition(index, 0, KREL_TIMEUNIT_PCM), KREL_OK);
  Bytes out;
  Bytes piece(4096);
  while (out.size() < bytes) {
    uint32_t got = 0;
    const KREL_RESULT r = q->read(piece.data(), 4096, &got);
    out.insert(out.end(), piece.begin(), piece.begin() + got);
    if (r != KREL_OK || got == 0) break;
  }
  if (out.size() > bytes) out.resize(bytes);
  return out;
}

// Frames of `channels` channels of `unit`-byte values widened to `wide`
// channels as a stream of the bank delivers them (mono into every
// channel, others zero-filled).
Bytes widened(const Bytes &pcm, int channels, int wide, int unit) {
  if (channels >= wide) return pcm;
  Bytes out;
  const size_t frames = pcm.size() / (unit * channels);
  for (size_t f = 0; f < frames; ++f) {
    for (int k = 0; k < wide; ++k) {
      const int from = channels == 1 ? 0 : k;
      const bool zero = channels > 1 && k >= channels;
      for (int b = 0; b < unit; ++b) out.push_back(zero ? 0 : pcm[(f * channels + from) * unit + b]);
    }
  }
  return out;
}

Bytes decodeWith(const KREL_CODEC_DESCRIPTION_EX *description, const Bytes &file, uint32_t bytes) {
  Codec *codec = nullptr;
  EXPECT_EQ(openCodec(description, file, 0, nullptr, testSystem(), &codec), KREL_OK);
  if (!codec) return {};
  Bytes out = readAll(codec);
  codec->release();
  if (out.size() > bytes) out.resize(bytes);
  return out;
}

// ---------------------------------------------------------------------------

struct Source {
  std::string json;   // the sample's description
  Bytes expected;     // what it decodes to (PCM16, PCM8 or float)
  int channels;
  int frameBytes;     // per channel
};

// A bank of PCM 8/16/float, big-endian-free, and IMA ADPCM samples in both
// stereo layouts, with the reference each decodes to.
std::vector<Source> mixedSources(const std::string &dir) {
  std::vector<Source> sources;
  const Bytes pcm8 = pattern(301, 1);
  Bytes pcm8Out = pcm8;
  for (auto &b : pcm8Out) b ^= 0x80;
  sources.push_back({"{\"name\": \"eight\", \"flags\": 8, \"data_hex\": \"" + hex(pcm8) + "\"}", pcm8Out, 1, 1});
  const Bytes pcm16 = pattern(4 * 700, 2);
  sources.push_back(
      {"{\"name\": \"sixteen\", \"flags\": 16, \"channels\": 2, \"data_hex\": \"" + hex(pcm16) + "\"}", pcm16, 2, 2});
  Bytes floats;
  for (int i = 0; i < 500; ++i) {
    const float v = static_cast<float>(std::sin(i * 0.05));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
    floats.insert(floats.end(), p, p + 4);
  }
  sources.push_back({"{\"name\": \"float\", \"flags\": 2097152, \"data_hex\": \"" + hex(floats) + "\"}", floats, 1, 4});
  // IMA ADPCM: the writer encodes a tone; the WAV codec decodes the same
  // blocks from a WAV file as the reference.
  for (int channels : {1, 2}) {
    writeFile(dir + "/tone.raw", tone(64 * 12, channels, 0.02));
    for (const char *layout : {"wav", "units"}) {
      if (channels == 1 && std::string(layout) == "units") continue;
      const std::string base = dir + "/ima" + std::to_string(channels) + layout;
      EXPECT_TRUE(runCommand(kWriter + " ima '" + dir + "/tone.raw' " + std::to_string(channels) + " " + layout +
                             " '" + base + ".adpcm' '" + base + ".wav' 22050"));
      const uint32_t flags = 0x400000u | (std::string(layout) == "wav" && channels == 2 ? 0x20000000u : 0u);
      const Bytes reference = decodeWith(CodecWav::getDescription(), readFileBytes(base + ".wav"),
                                         64u * 12u * 2u * static_cast<uint32_t>(channels));
      EXPECT_EQ(reference.size(), 64u * 12u * 2u * static_cast<uint32_t>(channels));
      sources.push_back({"{\"name\": \"ima\", \"flags\": " + std::to_string(flags) + ", \"channels\": " +
                             std::to_string(channels) + ", \"frequency\": 22050, \"data_file\": \"" + base +
                             ".adpcm\"}",
                         reference, channels, 2});
    }
  }
  return sources;
}

std::string bankJson(const std::vector<Source> &sources, const std::string &extra) {
  std::string json = "{" + extra + "\"samples\": [";
  for (size_t i = 0; i < sources.size(); ++i) json += (i ? ", " : "") + sources[i].json;
  return json + "]}";
}

void expectSources(CodecQPK *q, const std::vector<Source> &sources, bool stream, const std::string &what) {
  ASSERT_EQ(q->mState.subSoundCount, static_cast<int>(sources.size())) << what;
  int wide = 0;
  for (const Source &s : sources) wide = s.channels > wide ? s.channels : wide;
  for (size_t i = 0; i < sources.size(); ++i) {
    const Source &s = sources[i];
    const KREL_CODEC_WAVEFORMAT wf = formatOf(q, static_cast<int>(i));
    EXPECT_EQ(wf.channels, s.channels) << what << " sample " << i;
    // A stream's sub-sound comes widened to the bank's channel count.
    const Bytes expected = stream ? widened(s.expected, s.channels, wide, s.frameBytes) : s.expected;
    const Bytes got = readSubSound(q, static_cast<int>(i), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(got, expected) << what << " sample " << i;
  }
}

TEST(CodecQpk, PlainAndScrambledBanksDecodeToTheirSources) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string dir = makeTempDir();
  const std::vector<Source> sources = mixedSources(dir);
  struct Case {
    const char *what;
    std::string extra;
    const char *key;
  };
  const Case cases[] = {
      {"plain", "", nullptr},
      {"bank order", "\"key\": \"s3cr3t-key\", \"key_order\": \"bank\", ", "s3cr3t-key"},
      {"file order", "\"key\": \"k\", \"key_order\": \"file\", ", "k"},
      {"hashed", "\"hash\": \"0102030405060708090a0b0c0d0e0f10\", ", nullptr},
  };
  for (const Case &c : cases) {
    const Bytes bank = writeBank(bankJson(sources, c.extra));
    for (bool stream : {false, true}) {
      CodecQPK *q = nullptr;
      ASSERT_EQ(openBank(bank, stream ? static_cast<KREL_MODE>(KREL_MODE_STREAM) : 0u, &q, nullptr, c.key), KREL_OK) << c.what;
      expectSources(q, sources, stream, c.what + std::string(stream ? " stream" : " sample"));
      q->release();
    }
  }
}

TEST(CodecQpk, BigEndianPcmIsSwapped) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes little = pattern(400, 7);
  Bytes big = little;
  for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
  Bytes bigFloat = little;
  for (size_t i = 0; i + 3 < bigFloat.size(); i += 4) {
    std::swap(bigFloat[i], bigFloat[i + 3]);
    std::swap(bigFloat[i + 1], bigFloat[i + 2]);
  }
  const Bytes bank = writeBank("{\"flags\": 8, \"samples\": [{\"flags\": 16, \"data_hex\": \"" + hex(big) +
                               "\"}, {\"flags\": 2097152, \"data_hex\": \"" + hex(bigFloat) + "\"}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  EXPECT_EQ(readSubSound(q, 0, 400), little);
  EXPECT_EQ(readSubSound(q, 1, 400), little);
  q->release();
}

// VAG lines of a few filters and shifts; the VAG codec decodes each
// channel's lines from a VAG file as the reference.
TEST(CodecQpk, VagSamplesDecodeAsTheVagCodecDoes) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  for (int channels : {1, 2}) {
    std::vector<Bytes> perChannel(channels);
    Bytes interleaved;
    const int lines = 20;
    for (int l = 0; l < lines; ++l) {
      for (int c = 0; c < channels; ++c) {
        Bytes line = pattern(16, static_cast<uint32_t>(l * 7 + c));
        line[0] = static_cast<uint8_t>(((l + c) % 5) << 4 | (l % 12));
        line[1] = 0;
        perChannel[c].insert(perChannel[c].end(), line.begin(), line.end());
        interleaved.insert(interleaved.end(), line.begin(), line.end());
      }
    }
    std::vector<Bytes> decoded;
    Bytes afterSeek(56 * channels);
    for (int c = 0; c < channels; ++c) {
      Bytes vag(48, 0);
      std::memcpy(vag.data(), "VAGp", 4);
      const uint32_t size = static_cast<uint32_t>(perChannel[c].size());
      for (int k = 0; k < 4; ++k) vag[12 + k] = static_cast<uint8_t>(size >> (24 - 8 * k));
      vag[18] = 0xAC;
      vag[19] = 0x44;
      vag.insert(vag.end(), perChannel[c].begin(), perChannel[c].end());
      decoded.push_back(decodeWith(CodecVAG::getDescription(), vag, lines * 28 * 2));
      // The VAG codec's own seek to sample 56 (a line start, history cleared).
      Codec *reference = nullptr;
      ASSERT_EQ(openCodec(CodecVAG::getDescription(), vag, 0, nullptr, testSystem(), &reference), KREL_OK);
      ASSERT_EQ(reference->setPosition(0, 56, KREL_TIMEUNIT_PCM), KREL_OK);
      Bytes line(56);
      uint32_t got = 0;
      reference->read(line.data(), 56, &got);
      reference->release();
      for (int i = 0; i < 28; ++i) std::memcpy(&afterSeek[(i * channels + c) * 2], &line[i * 2], 2);
    }
    Bytes expected;
    for (int i = 0; i < lines * 28; ++i) {
      for (int c = 0; c < channels; ++c) expected.insert(expected.end(), &decoded[c][i * 2], &decoded[c][i * 2] + 2);
    }
    for (const char *key : {static_cast<const char *>(nullptr), "vag key"}) {
    const std::string scrambling = key ? "\"key\": \"" + std::string(key) + "\", " : "";
    const Bytes bank = writeBank("{" + scrambling + "\"samples\": [{\"flags\": 8388608, \"channels\": " +
                                 std::to_string(channels) + ", \"data_hex\": \"" + hex(interleaved) + "\"}]}");
    for (KREL_MODE mode : {0u, static_cast<KREL_MODE>(KREL_MODE_STREAM)}) {
      CodecQPK *q = nullptr;
      ASSERT_EQ(openBank(bank, mode, &q, nullptr, key), KREL_OK);
      const KREL_CODEC_WAVEFORMAT wf = formatOf(q, 0);
      EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_PCM16);
      EXPECT_EQ(wf.frameBytes, 56 * channels);
      EXPECT_EQ(wf.lengthInSamples, static_cast<uint32_t>(lines * 28));
      EXPECT_EQ(readSubSound(q, 0, static_cast<uint32_t>(expected.size())), expected) << channels;
      // A seek lands on the line holding the position, history cleared.
      EXPECT_EQ(q->setPosition(0, 56, KREL_TIMEUNIT_PCM), KREL_OK);
      Bytes piece(56 * channels);
      uint32_t got = 0;
      EXPECT_EQ(q->read(piece.data(), static_cast<uint32_t>(piece.size()), &got), KREL_OK);
      EXPECT_EQ(piece, afterSeek);
      q->release();
    }
    }
  }
}

TEST(CodecQpk, MpegSamplesDecodeAsTheMpegCodecDoes) {
  if (!haveTool("ffmpeg") || !haveTool("python3")) GTEST_SKIP() << "ffmpeg or python3 missing";
  const std::string dir = makeTempDir();
  ASSERT_TRUE(runCommand("ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=0.4' "
                         "-ac 1 -c:a mp2 -b:a 96k -f mp2 '" + dir + "/tone.mp2'"));
  const Bytes mp2 = readFileBytes(dir + "/tone.mp2");
  Codec *reference = nullptr;
  ASSERT_EQ(openCodec(CodecMPEG::getDescription(), mp2, 0, nullptr, testSystem(), &reference), KREL_OK);
  const Bytes expected = readAll(reference);
  reference->release();
  ASSERT_GT(expected.size(), 4608u);
  const uint32_t samples = static_cast<uint32_t>(expected.size() / 2);
  const std::string sample = "{\"flags\": 512, \"length\": " + std::to_string(samples) +
                             ", \"loop_start\": 1000, \"loop_end\": 5000, \"data_file\": \"" + dir + "/tone.mp2\"}";
  const Bytes bank = writeBank("{\"samples\": [" + sample + ", " + sample + "]}");
  const Bytes scrambled = writeBank("{\"key\": \"mpeg\", \"samples\": [" + sample + ", " + sample + "]}");
  for (KREL_MODE mode : {0u, static_cast<KREL_MODE>(KREL_MODE_STREAM)}) {
    for (const char *key : {static_cast<const char *>(nullptr), "mpeg"}) {
      CodecQPK *q = nullptr;
      ASSERT_EQ(openBank(key ? scrambled : bank, mode, &q, nullptr, key), KREL_OK);
      EXPECT_EQ(formatOf(q, 1).format, KREL_SOUND_FORMAT_PCM16);
      EXPECT_EQ(readSubSound(q, 1, static_cast<uint32_t>(expected.size())), expected);
      EXPECT_EQ(readSubSound(q, 0, static_cast<uint32_t>(expected.size())), expected);
      q->release();
    }
  }
  // Kept compressed: format 11 for the DSP codec units, the pool made, the
  // loop start on a 576-sample step, the frames read as bytes.
  sPools = Pools();
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, KREL_MODE_KEEP_COMPRESSED, &q), KREL_OK);
  const KREL_CODEC_WAVEFORMAT wf = formatOf(q, 0);
  EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_MPEG);
  EXPECT_TRUE(wf.modeFlags & KREL_MODE_KEEP_COMPRESSED);
  EXPECT_EQ(wf.loopStart, 576u);
  EXPECT_EQ(wf.frameBytes, 2304);
  EXPECT_EQ(sPools.mpegCalls, 1);
  EXPECT_EQ(q->mDescription.canPoint(&q->mState), KREL_ERR_CANNOT_POINT);
  EXPECT_EQ(q->setPosition(1, 0, KREL_TIMEUNIT_RAWBYTES), KREL_OK);
  Bytes raw(mp2.size());
  uint32_t got = 0;
  q->mFile->read(raw.data(), 1, static_cast<uint32_t>(raw.size()), &got);
  EXPECT_EQ(raw, mp2);
  q->release();
}

TEST(CodecQpk, ImaAdpcmKeptCompressedIsHandedOutAsItIs) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  Bytes blocks = pattern(72 * 3, 9);
  for (size_t b = 0; b < blocks.size(); b += 36) blocks[b + 2] = 10;
  const Bytes bank = writeBank("{\"samples\": [{\"flags\": 541065216, \"channels\": 2, \"data_hex\": \"" +
                               hex(blocks) + "\"}]}");
  sPools = Pools();
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, KREL_MODE_KEEP_COMPRESSED, &q), KREL_OK);
  const KREL_CODEC_WAVEFORMAT wf = formatOf(q, 0);
  EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_IMAADPCM);
  EXPECT_EQ(wf.frameBytes, 72);
  EXPECT_EQ(wf.lengthInSamples, 192u);
  EXPECT_EQ(sPools.adpcmCalls, 1);
  EXPECT_EQ(sPools.lastSamplesPerBlock, 64);
  EXPECT_EQ(q->setPosition(0, 0, KREL_TIMEUNIT_RAWBYTES), KREL_OK);
  Bytes raw(blocks.size());
  uint32_t got = 0;
  q->mFile->read(raw.data(), 1, static_cast<uint32_t>(raw.size()), &got);
  EXPECT_EQ(raw, blocks);
  q->release();
}

// Decoded IMA ADPCM seeks to the block and drops the samples before the
// position: the same frames as reading from the start.
TEST(CodecQpk, ImaAdpcmSeeksWithinABlock) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string dir = makeTempDir();
  writeFile(dir + "/tone.raw", tone(64 * 6, 2, 0.03));
  ASSERT_TRUE(runCommand(kWriter + " ima '" + dir + "/tone.raw' 2 units '" + dir + "/t.adpcm'"));
  const Bytes bank = writeBank("{\"samples\": [{\"flags\": 4194304, \"channels\": 2, \"data_file\": \"" + dir +
                               "/t.adpcm\"}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  const Bytes all = readSubSound(q, 0, 64 * 6 * 4);
  for (uint32_t position : {0u, 1u, 63u, 64u, 150u}) {
    ASSERT_EQ(q->setPosition(0, position, KREL_TIMEUNIT_PCM), KREL_OK);
    Bytes piece(400);
    uint32_t got = 0;
    EXPECT_EQ(q->read(piece.data(), 400, &got), KREL_OK);
    ASSERT_EQ(got, 400u);
    EXPECT_EQ(piece, Bytes(all.begin() + position * 4, all.begin() + position * 4 + 400)) << position;
  }
  q->release();
}

// CELT frames through the inner CELT codec over the test backend, whose
// frames carry the PCM they decode to (start + i x stride + channel).
TEST(CodecQpk, CeltSamplesDecodeThroughTheInnerCodec) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  CodecCELT::setBackend(KrelTest::fakeCeltBackend());
  for (int channels : {1, 2}) {
    Bytes data;
    Bytes expected;
    const int steps = 3;
    for (int step = 0; step < steps; ++step) {
      put32(&data, CodecCELT::kMarker);
      put32(&data, 64);
      Bytes frame(64, 0);
      frame[0] = static_cast<uint8_t>(step * 2);  // start = step * 2 * 256 + ...
      frame[1] = static_cast<uint8_t>(step);
      frame[2] = 2;
      data.insert(data.end(), frame.begin(), frame.end());
      const int start = static_cast<int16_t>(frame[0] | frame[1] << 8);
      for (int i = 0; i < 512; ++i) {
        for (int k = 0; k < channels; ++k) put16(&expected, static_cast<uint16_t>(start + i * 2 + k));
      }
    }
    const Bytes bank = writeBank("{\"samples\": [{\"flags\": 134217728, \"channels\": " + std::to_string(channels) +
                                 ", \"length\": 1536, \"celt_version\": 2147483664, \"data_hex\": \"" + hex(data) +
                                 "\"}]}");
    CodecQPK *q = nullptr;
    ASSERT_EQ(openBank(bank, 0, &q), KREL_OK) << channels;
    EXPECT_EQ(formatOf(q, 0).format, KREL_SOUND_FORMAT_PCM16);
    EXPECT_EQ(readSubSound(q, 0, static_cast<uint32_t>(expected.size())), expected) << channels;
    q->release();
  }
  CodecCELT::setBackend(nullptr);
}

// ---------------------------------------------------------------------------

TEST(CodecQpk, RefusesWhatItCannotOpen) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string ok = "{\"name\": \"a\", \"data_hex\": \"00112233\"}";
  struct Case {
    const char *what;
    std::string json;
    KREL_RESULT expected;
  };
  const Case cases[] = {
      {"QPK3", "{\"signature\": \"QPK3\", \"samples\": [" + ok + "]}", KREL_ERR_FORMAT},
      {"QPK2", "{\"signature\": \"QPK2\", \"samples\": [" + ok + "]}", KREL_ERR_FORMAT},
      {"RIFF", "{\"signature\": \"RIFF\", \"samples\": [" + ok + "]}", KREL_ERR_FORMAT},
      {"version 0x30000", "{\"version\": 196608, \"samples\": [" + ok + "]}", KREL_ERR_VERSION},
      {"no samples", "{\"count\": 0, \"samples\": [" + ok + "]}", KREL_ERR_FILE_BAD},
      {"bank flag 1", "{\"flags\": 1, \"samples\": [" + ok + "]}", KREL_ERR_FORMAT},
      {"sample flag 0x2000000", "{\"samples\": [{\"flags\": 33554448}]}", KREL_ERR_FORMAT},
      {"sample flag 0x1000000", "{\"samples\": [{\"flags\": 16777232}]}", KREL_ERR_FORMAT},
      {"no channels", "{\"samples\": [" + ok + ", {\"channels\": 0}]}", KREL_ERR_FILE_BAD},
      {"first unnamed", "{\"samples\": [{\"name\": \"\"}, " + ok + "]}", KREL_ERR_FILE_BAD},
      {"short big size", "{\"samples\": [{\"header_size\": 65535, \"big_size\": 80}]}", KREL_ERR_UNSUPPORTED},
      {"CELT version", "{\"samples\": [{\"flags\": 134217728, \"celt_version\": 16}]}", KREL_ERR_FORMAT},
      // The walks stay inside the block.
      {"count past the block", "{\"count\": 3, \"samples\": [" + ok + ", " + ok + "]}", KREL_ERR_INTERNAL},
      {"compact count past the block", "{\"flags\": 2, \"count\": 4, \"samples\": [" + ok + ", " + ok + "]}",
       KREL_ERR_INTERNAL},
      {"header past the block", "{\"samples\": [" + ok + ", {\"header_size\": 200}]}", KREL_ERR_INTERNAL},
      {"big header past the block", "{\"samples\": [{\"header_size\": 65535, \"big_size\": 70000}]}",
       KREL_ERR_INTERNAL},
      {"sync past the header", "{\"samples\": [{\"flags\": 2147483664, \"extension_hex\": \"53594e4305000000\"}]}",
       KREL_ERR_INTERNAL},
      // Offsets that would wrap (a later sample before an earlier one).
      {"offsets wrap", "{\"samples\": [{\"data_size\": 4294967200}, " + ok + "]}", KREL_ERR_INTERNAL},
      {"block cut", "{\"block_size\": 100000, \"samples\": [" + ok + "]}", KREL_ERR_FILE_BAD},
  };
  for (const Case &c : cases) {
    const Bytes bank = writeBank(c.json);
    CodecQPK *q = nullptr;
    EXPECT_EQ(openBank(bank, 0, &q), c.expected) << c.what;
  }
  CodecQPK *q = nullptr;
  // Too short for a header: a bank's start is a cut bank, anything else is
  // left to the other codecs.
  Bytes cut(47, 0);
  EXPECT_EQ(openBank(cut, 0, &q), KREL_ERR_FORMAT);
  std::memcpy(cut.data(), "QPK4", 4);
  EXPECT_EQ(openBank(cut, 0, &q), KREL_ERR_FILE_BAD);
  // The refused CELT word is the only fault of this one: with 0x80000010
  // it is refused only for want of a CELT decoder in this build.
  EXPECT_EQ(openBank(writeBank("{\"samples\": [{\"flags\": 134217728, \"celt_version\": 2147483664}]}"), 0, &q),
            KREL_ERR_FORMAT);
}

TEST(CodecQpk, ChannelLimitsAndTheOutputCheck) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    const char *what;
    std::string json;
    KREL_MODE mode;
    KREL_RESULT expected;
  };
  const Case cases[] = {
      {"nine channels mixed", "{\"samples\": [{\"channels\": 9}]}", KREL_MODE_MIXER_VOICE, KREL_ERR_TOO_MANY_CHANNELS},
      {"nine channels", "{\"samples\": [{\"channels\": 9}]}", 0, KREL_OK},
      {"MPEG of three channels", "{\"samples\": [{\"flags\": 512, \"channels\": 3}]}", 0,
       KREL_ERR_TOO_MANY_CHANNELS},
      {"checked bank as a stream", "{\"flags\": 16, \"samples\": [{}]}", KREL_MODE_STREAM, KREL_ERR_FORMAT},
      {"checked bank mixed", "{\"flags\": 16, \"samples\": [{}]}", KREL_MODE_MIXER_VOICE, KREL_ERR_FORMAT},
      {"checked bank", "{\"flags\": 16, \"samples\": [{}]}", 0, KREL_OK},
  };
  for (const Case &c : cases) {
    const Bytes bank = writeBank(c.json);
    CodecQPK *q = nullptr;
    EXPECT_EQ(openBank(bank, c.mode, &q), c.expected) << c.what;
    if (q) q->release();
  }
}

// A checked bank asks the output's sample channel limit for sub-sound 0's
// format and opens only where that is one voice.
TEST(CodecQpk, OutputCheckAsksTheSampleChannelLimitOfSampleZerosFormat) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  static int sLimit = 1;
  static int sCalls = 0;
  static KREL_SOUND_FORMAT sAsked = KREL_SOUND_FORMAT_NONE;
  DSPSystem *system = testSystem();
  system->sampleChannelLimit = [](DSPSystem *, KREL_MODE, KREL_SOUND_FORMAT format) {
    ++sCalls;
    sAsked = format;
    return sLimit;
  };
  struct Case {
    const char *what;
    std::string json;
    int limit;
    KREL_RESULT expected;
    int calls;
    KREL_SOUND_FORMAT asked;
  };
  const std::string floatFirst = "{\"flags\": 16, \"samples\": [{\"flags\": 2097152}, {\"flags\": 16}]}";
  const Case cases[] = {
      {"checked, several voices", "{\"flags\": 16, \"samples\": [{}]}", 2, KREL_ERR_FORMAT, 1,
       KREL_SOUND_FORMAT_PCM16},
      {"checked, one voice", "{\"flags\": 16, \"samples\": [{}]}", 1, KREL_OK, 1, KREL_SOUND_FORMAT_PCM16},
      {"unchecked, several voices", "{\"samples\": [{}]}", 2, KREL_OK, 0, KREL_SOUND_FORMAT_NONE},
      {"checked, sample 0 is float", floatFirst, 1, KREL_OK, 1, KREL_SOUND_FORMAT_PCMFLOAT},
      {"checked compact bank", "{\"flags\": 18, \"samples\": [{\"flags\": 8}, {}]}", 3, KREL_ERR_FORMAT, 1,
       KREL_SOUND_FORMAT_PCM8},
  };
  for (const Case &c : cases) {
    sLimit = c.limit;
    sCalls = 0;
    sAsked = KREL_SOUND_FORMAT_NONE;
    CodecQPK *q = nullptr;
    EXPECT_EQ(openBank(writeBank(c.json), 0, &q), c.expected) << c.what;
    EXPECT_EQ(sCalls, c.calls) << c.what;
    EXPECT_EQ(sAsked, c.asked) << c.what;
    if (q) q->release();
  }
  system->sampleChannelLimit = nullptr;
}

TEST(CodecQpk, SpeakerMaskFromFlagsLayoutChoiceAndChannels) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    uint32_t flags;
    int channels;
    int choice;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x10 | 0x400, 2, 0, 0x10000000u}, {0x10 | 0x800, 2, 0, 0x20000000u}, {0x10 | 0x10000, 2, 0, 0x40000000u},
      {0x10 | 0xC00, 2, 0, 0},           {0x10, 6, 0, 0x3F},                {0x10, 4, 0, 0x33},
      {0x10, 2, 2, 0x20000000u},         {0x10, 6, 3, 0x40000000u},         {0x10 | 0x400, 2, 1, 0x10000000u},
  };
  for (const Case &c : cases) {
    const Bytes bank = writeBank("{\"samples\": [{\"flags\": " + std::to_string(c.flags) + ", \"channels\": " +
                                 std::to_string(c.channels) + "}]}");
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof(info);
    info.speakerMap = c.choice;
    CodecQPK *q = nullptr;
    ASSERT_EQ(openBank(bank, 0, &q, &info), KREL_OK);
    EXPECT_EQ(formatOf(q, 0).speakerMask, c.expected) << c.flags << " " << c.channels << " " << c.choice;
    q->release();
  }
}

// A scrambled bank that turns out not to be one leaves the file in its
// own order for the next codec.
TEST(CodecQpk, RefusedScrambledFileKeepsItsOrder) {
  const Bytes other(64, 0x41);
  Codec *codec = makeBankCodec(other, 0, "key");
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof(info);
  info.encryptionKey = "key";
  EXPECT_EQ(codec->mDescription.open(&codec->mState, 0, &info), KREL_ERR_FORMAT);
  EXPECT_EQ(codec->mFile->mFlags.load() & File::FLAG_KEY_BEFORE_REVERSE, 0u);
  codec->release();
}

TEST(CodecQpk, DataStartsOnThirtyTwoByteSteps) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes a = pattern(100, 1), b = pattern(0x20, 2), c = pattern(1, 3);
  const Bytes bank = writeBank("{\"samples\": [{\"flags\": 8, \"data_hex\": \"" + hex(a) +
                               "\"}, {\"flags\": 8, \"data_hex\": \"" + hex(b) + "\"}, {\"flags\": 8, \"data_hex\": \"" +
                               hex(c) + "\"}, {\"flags\": 8, \"name\": \"\", \"length\": 1, \"data_size\": 1}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  const uint32_t d = 48 + 4 * 80;
  const uint32_t expected[] = {d, d + 128, d + 160, d + 160};
  const Bytes *data[] = {&a, &b, &c, &c};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q->mDataOffsets[i], expected[i]) << i;
    Bytes want = *data[i];
    for (auto &x : want) x ^= 0x80;
    EXPECT_EQ(readSubSound(q, i, static_cast<uint32_t>(want.size())), want) << i;
  }
  q->release();
}

TEST(CodecQpk, SampleDefaultsGoToTheSound) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    int pan;
    float expectedPan;
    float min, max, expectedMin, expectedMax;
  };
  const Case cases[] = {
      {128, 0.0f, 5.0f, 5.0f, 1.0f, 10000.0f},
      {255, 1.0f, 2.0f, 300.0f, 2.0f, 300.0f},
      {64, 64.0f / 255.0f * 2.0f - 1.0f, 0.5f, 0.5f, 1.0f, 10000.0f},
      {0, -1.0f, 1.0f, 2.0f, 1.0f, 2.0f},
  };
  for (const Case &c : cases) {
    char json[400];
    std::snprintf(json, sizeof(json),
                  "{\"samples\": [{\"data_hex\": \"0000\", \"frequency\": 32000, \"volume\": 51, \"pan\": %d, "
                  "\"priority\": 7, \"min\": %g, \"max\": %g}]}",
                  c.pan, c.min, c.max);
    const Bytes bank = writeBank(json);
    CodecQPK *q = nullptr;
    ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
    SoundI sound;
    ASSERT_EQ(q->mDescription.soundCreate(&q->mState, 0, &sound), KREL_OK);
    float frequency = 0, volume = 0, pan = 0, min = 0, max = 0;
    int priority = 0;
    sound.getDefaults(&frequency, &volume, &pan, &priority);
    sound.get3DMinMaxDistance(&min, &max);
    EXPECT_EQ(frequency, 32000.0f);
    EXPECT_FLOAT_EQ(volume, 0.2f);
    EXPECT_FLOAT_EQ(pan, c.expectedPan) << c.pan;
    EXPECT_EQ(priority, 7);
    EXPECT_EQ(min, c.expectedMin);
    EXPECT_EQ(max, c.expectedMax);
    q->release();
  }
}

TEST(CodecQpk, CompactHeadersShareSampleZerosFormat) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes d0 = pattern(200, 1), d1 = pattern(40, 2), d2 = pattern(64, 3), d3 = pattern(6, 4);
  const Bytes bank = writeBank(
      "{\"flags\": 2, \"samples\": [{\"name\": \"first\", \"flags\": 16, \"channels\": 2, \"frequency\": 11025, "
      "\"loop_start\": 3, \"loop_end\": 9, \"data_hex\": \"" + hex(d0) + "\"}, {\"data_hex\": \"" + hex(d1) +
      "\"}, {\"data_hex\": \"" + hex(d2) + "\"}, {\"data_hex\": \"" + hex(d3) + "\"}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  ASSERT_EQ(q->mState.subSoundCount, 4);
  const Bytes *data[] = {&d0, &d1, &d2, &d3};
  const uint32_t d = 48 + 80 + 3 * 8;
  const uint32_t offsets[] = {d, d + 224, d + 288, d + 352};
  for (int i = 0; i < 4; ++i) {
    const KREL_CODEC_WAVEFORMAT wf = formatOf(q, i);
    EXPECT_STREQ(wf.name, "first");
    EXPECT_EQ(wf.format, KREL_SOUND_FORMAT_PCM16);
    EXPECT_EQ(wf.channels, 2);
    EXPECT_EQ(wf.frequency, 11025);
    EXPECT_EQ(wf.lengthInSamples, data[i]->size() / 4) << i;
    EXPECT_EQ(wf.lengthInBytes, data[i]->size()) << i;
    EXPECT_EQ(wf.loopStart, 0u);
    EXPECT_EQ(wf.loopEnd, 0u);
    EXPECT_EQ(q->mDataOffsets[i], offsets[i]) << i;
    EXPECT_EQ(readSubSound(q, i, static_cast<uint32_t>(data[i]->size())), *data[i]) << i;
  }
  q->release();
}

TEST(CodecQpk, SyncPointsGoToTheSound) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  for (bool named : {true, false}) {
    const std::string flags = named ? "16" : std::to_string(16 | 0x4000);
    const Bytes bank = writeBank("{\"samples\": [{\"flags\": " + flags +
                                 ", \"data_hex\": \"" + hex(Bytes(2000, 0)) +
                                 "\", \"sync\": [[10, \"one\"], [500, \"two\"], [900, \"three\"]]}]}");
    CodecQPK *q = nullptr;
    ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
    SoundI sound;
    sound.mFormat = KREL_SOUND_FORMAT_PCM16;
    sound.mChannels = 1;
    sound.mDefaultFrequency = 44100;
    ASSERT_EQ(q->mDescription.soundCreate(&q->mState, 0, &sound), KREL_OK);
    int count = 0;
    sound.getNumSyncPoints(&count);
    ASSERT_EQ(count, 3);
    const char *names[] = {"one", "two", "three"};
    const uint32_t positions[] = {10, 500, 900};
    for (int i = 0; i < 3; ++i) {
      SyncPoint *point = nullptr;
      ASSERT_EQ(sound.getSyncPoint(i, &point), KREL_OK);
      char name[64] = "?";
      uint32_t offset = 0;
      sound.getSyncPointInfo(point, name, sizeof(name), &offset, KREL_TIMEUNIT_PCM);
      EXPECT_EQ(offset, positions[i]);
      EXPECT_STREQ(name, named ? names[i] : "") << i;
    }
    sound.releaseSyncPoints();
    q->release();
  }
}

TEST(CodecQpk, InclusionListExposesTheListedSamples) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bank = writeBank(
      "{\"samples\": [{\"name\": \"zero\", \"data_hex\": \"0100\"}, {\"name\": \"one\", \"data_hex\": \"0200\"}, "
      "{\"name\": \"two\", \"data_hex\": \"0300\"}]}");
  int32_t list[] = {2, 0};
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof(info);
  info.numSubSounds = 2;
  info.inclusionList = list;
  info.inclusionListNum = 2;
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q, &info), KREL_OK);
  ASSERT_EQ(q->mState.subSoundCount, 2);
  EXPECT_STREQ(formatOf(q, 0).name, "zero");
  EXPECT_STREQ(formatOf(q, 1).name, "two");
  EXPECT_EQ(readSubSound(q, 1, 2), (Bytes{3, 0}));
  EXPECT_EQ(info.inclusionList, nullptr);
  EXPECT_EQ(info.inclusionListNum, 0);
  q->release();
  int32_t bad[] = {1, 5};
  info.inclusionList = bad;
  info.inclusionListNum = 2;
  EXPECT_EQ(openBank(bank, 0, &q, &info), KREL_ERR_INVALID_PARAM);
}

TEST(CodecQpk, IdentifierPositionAndSubSoundRange) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bank = writeBank("{\"identifier\": 1234605616436508552, \"samples\": [{\"data_hex\": \"0000\"}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  auto identifier =
      reinterpret_cast<uint64_t (*)(KREL_CODEC_STATE *)>(q->mDescription.more[kCodecMoreGetDataIdentifier]);
  EXPECT_EQ(identifier(&q->mState), 1234605616436508552ull);
  uint32_t position = 0;
  EXPECT_EQ(q->mDescription.getPosition(&q->mState, &position, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(q->mDescription.setPosition(&q->mState, 1, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  EXPECT_EQ(q->mDescription.setPosition(&q->mState, -1, 0, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  EXPECT_EQ(q->mDescription.canPoint(&q->mState), KREL_OK);
  q->release();
}

// The codec counts its tables, block and buffers once per traversal; a
// call without a tracker starts a new one.
TEST(CodecQpk, MemoryIsCountedOncePerTraversal) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bank = writeBank("{\"samples\": [{\"data_hex\": \"0000\"}, {\"data_hex\": \"0000\"}]}");
  CodecQPK *q = nullptr;
  ASSERT_EQ(openBank(bank, 0, &q), KREL_OK);
  auto used = reinterpret_cast<KREL_CODEC_GETMEMORYCALLBACK>(q->mDescription.more[KREL_CODEC_MORE_GETMEMORYUSED]);
  MemoryTracker tracker = {};
  ASSERT_EQ(used(&q->mState, &tracker), KREL_OK);
  const uint32_t first = tracker.total();
  // Two header pointers and offsets, the 160-byte block, one shared header.
  EXPECT_GE(first, 2 * sizeof(void *) + 2 * 4 + 160 + sizeof(QPKSharedHeader));
  ASSERT_EQ(used(&q->mState, &tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), first);
  ASSERT_EQ(used(&q->mState, nullptr), KREL_OK);
  ASSERT_EQ(used(&q->mState, &tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), 2 * first);
  q->release();
}

// ---------------------------------------------------------------------------

TEST(CodecQpk, OpensOfAHashedBankShareTheHeaders) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const int before = CodecQPK::sharedHeaderCount();
  const Bytes hashed = writeBank("{\"hash\": \"00000000000000000000000000000001\", \"samples\": [{\"data_hex\": "
                                 "\"0000\"}, {\"data_hex\": \"1111\"}]}");
  CodecQPK *a = nullptr, *b = nullptr;
  ASSERT_EQ(openBank(hashed, 0, &a), KREL_OK);
  ASSERT_EQ(openBank(hashed, 0, &b), KREL_OK);
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before + 1);
  EXPECT_EQ(a->mBlock, b->mBlock);
  EXPECT_EQ(a->mFullHeaders, b->mFullHeaders);
  EXPECT_EQ(readSubSound(b, 1, 2), (Bytes{0x11, 0x11}));
  a->release();
  EXPECT_EQ(readSubSound(b, 0, 2), (Bytes{0, 0}));
  b->release();
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before);
  // A zero hash: each open reads its own headers.
  const Bytes plain = writeBank("{\"samples\": [{\"data_hex\": \"0000\"}]}");
  ASSERT_EQ(openBank(plain, 0, &a), KREL_OK);
  ASSERT_EQ(openBank(plain, 0, &b), KREL_OK);
  EXPECT_NE(a->mBlock, b->mBlock);
  a->release();
  b->release();
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before);
}

// A memory file whose reads past the bank header wait for a gate.
class GatedFile : public MemoryFile {
 public:
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override {
    if (mPosition >= CodecQPK::kBankHeaderBytes) {
      reached.store(true);
      while (!open.load()) std::this_thread::yield();
    }
    return MemoryFile::reallyRead(destination, bytes, deliveredOut);
  }
  std::atomic<bool> reached{false};
  std::atomic<bool> open{false};
};

// The open that made the shared header fails while another waits on it:
// the waiting open ends with the same result.
TEST(CodecQpk, WaitingOpenLearnsThatTheFirstFailed) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bank = writeBank("{\"hash\": \"ff000000000000000000000000000002\", \"samples\": [{\"data_hex\": "
                               "\"0000\"}, {\"channels\": 0}]}");
  const int before = CodecQPK::sharedHeaderCount();
  const int usersBefore = CodecQPK::sharedHeaderUsers();
  GatedFile *file = new (KREL_Memory_Calloc(sizeof(GatedFile))) GatedFile();
  Codec *first = makeBankCodec(bank, 0, nullptr, file);
  KREL_RESULT firstResult = KREL_OK;
  std::thread opener([&] { firstResult = first->mDescription.open(&first->mState, 0, nullptr); });
  while (!file->reached.load()) std::this_thread::yield();
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before + 1);
  KREL_RESULT secondResult = KREL_OK;
  std::thread waiter([&] {
    CodecQPK *q = nullptr;
    secondResult = openBank(bank, 0, &q);
  });
  while (CodecQPK::sharedHeaderUsers() == usersBefore) std::this_thread::yield();
  file->open.store(true);
  opener.join();
  waiter.join();
  EXPECT_EQ(firstResult, KREL_ERR_FILE_BAD);
  EXPECT_EQ(secondResult, KREL_ERR_FILE_BAD);
  first->release();
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before);
  // A later open does not take the failed node; it fails on its own.
  CodecQPK *q = nullptr;
  EXPECT_EQ(openBank(bank, 0, &q), KREL_ERR_FILE_BAD);
  EXPECT_EQ(CodecQPK::sharedHeaderCount(), before);
}

// The system makes a bank one parent without data whose sub-sounds are
// samples holding what each source decodes to; the members go with the
// parent, never alone.
class CodecQpkSystem : public BankMixFixture {};

TEST_F(CodecQpkSystem, ABankBecomesAParentWithOneSamplePerSubSound) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string dir = makeTempDir();
  const std::vector<Source> sources = mixedSources(dir);
  const Bytes bank = writeBank(bankJson(sources, ""));
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bank.size());
  SoundI *parent = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bank.data()), KREL_MODE_FROM_MEMORY, &info, &parent),
            KREL_OK);
  mSounds.push_back(parent);
  EXPECT_EQ(parent->mType, KREL_SOUND_TYPE_QPK);
  int count = 0;
  ASSERT_EQ(parent->getNumSubSounds(&count), KREL_OK);
  ASSERT_EQ(count, static_cast<int>(sources.size()));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    SoundI *sub = nullptr;
    ASSERT_EQ(parent->getSubSound(i, &sub), KREL_OK);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mChannels, sources[i].channels);
    EXPECT_EQ(sub->mParent, parent);
    void *data = nullptr;
    uint32_t bytes = 0;
    const uint32_t want = static_cast<uint32_t>(sources[i].expected.size());
    ASSERT_EQ(sub->lock(0, want, &data, nullptr, &bytes, nullptr), KREL_OK);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + bytes), sources[i].expected);
    EXPECT_EQ(sub->unlock(data, nullptr, bytes, 0), KREL_OK);
    EXPECT_EQ(sub->release(1), KREL_ERR_SOUND_OWNED);
  }
  // A member plays; the parent, which holds no data, does not.
  SoundI *first = nullptr;
  ASSERT_EQ(parent->getSubSound(1, &first), KREL_OK);
  uint32_t handle = 0;
  EXPECT_EQ(mSystem->playSound(-1, first, false, &handle), KREL_OK);
  EXPECT_NE(mSystem->playSound(-1, parent, false, &handle), KREL_OK);
  EXPECT_EQ(mSystem->update(), KREL_OK);
  std::filesystem::remove_all(dir);
}

// Opened as a stream, a bank's sub-sounds share one decoding stream; each
// one selected decodes its own data from its start, a mono one copied into
// both channels of the bank's widest.
TEST_F(CodecQpkSystem, ABankStreamDecodesEachSelectedSubSound) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string dir = makeTempDir();
  std::vector<Source> sources;
  for (const Source &s : mixedSources(dir)) {
    if (s.frameBytes == 2) sources.push_back(s);  // PCM16 and decoded IMA ADPCM
  }
  ASSERT_EQ(sources.size(), 4u);
  const Bytes bank = writeBank(bankJson(sources, ""));
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bank.size());
  SoundI *stream = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bank.data()), KREL_MODE_FROM_MEMORY | KREL_MODE_STREAM,
                                 &info, &stream),
            KREL_OK);
  mSounds.push_back(stream);
  ASSERT_TRUE(stream->isStream());
  EXPECT_EQ(stream->mChannels, 2);
  for (int i : {2, 0, 3, 1, 2}) {
    SCOPED_TRACE(i);
    const Source &source = sources[static_cast<size_t>(i)];
    Bytes want;
    for (size_t f = 0; f + 2u * source.channels <= source.expected.size(); f += 2u * source.channels) {
      for (int c = 0; c < 2; ++c) {
        const size_t from = f + (source.channels == 1 ? 0u : 2u * c);
        want.insert(want.end(), source.expected.begin() + static_cast<long>(from),
                    source.expected.begin() + static_cast<long>(from) + 2);
      }
    }
    SoundI *sub = nullptr;
    ASSERT_EQ(stream->getSubSound(i, &sub), KREL_OK);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mParent, stream);
    EXPECT_EQ(sub->mChannels, source.channels);
    ASSERT_EQ(sub->seekData(0), KREL_OK);
    Bytes got(want.size());
    uint32_t read = 0;
    const KREL_RESULT r = sub->readData(got.data(), static_cast<uint32_t>(got.size()), &read);
    EXPECT_TRUE(r == KREL_OK || r == KREL_ERR_FILE_EOF) << r;
    got.resize(read);
    EXPECT_EQ(got, want);
  }
  std::filesystem::remove_all(dir);
}

// Kept compressed, each member is a sample of its coded data that plays
// on the decoder units as its source decodes: IMA ADPCM in both stereo
// layouts and mono, MPEG layer III frames (the bit reservoir in use), and
// a member of each that loops.
TEST_F(CodecQpkSystem, AdpcmAndMpegMembersKeptCompressedPlayAsTheirDecode) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const std::string dir = makeTempDir();
  struct Case {
    const char *what;
    KREL_SOUND_FORMAT kept;
    std::vector<Member> members;
    std::vector<uint32_t> flags;
  };
  std::vector<Case> cases;
  // The writer's blocks of a tone, and the WAV codec's decode of them.
  const auto ima = [&](int channels, const char *layout, double step) {
    const std::string base = dir + "/ima" + std::to_string(channels) + layout + std::to_string(step);
    writeFile(base + ".raw", tone(64 * 9, channels, step));
    EXPECT_TRUE(runCommand(kWriter + " ima '" + base + ".raw' " + std::to_string(channels) + " " + layout + " '" +
                           base + ".adpcm' '" + base + ".wav' 44100"));
    Member m{channels, {}, readFileBytes(base + ".adpcm")};
    m.pcm = samplesOf(decodeWith(CodecWav::getDescription(), readFileBytes(base + ".wav"), 0xFFFFFFFFu));
    EXPECT_EQ(m.frames(), 64u * 9);
    return m;
  };
  Case adpcm{"ima adpcm", KREL_SOUND_FORMAT_IMAADPCM,
             {ima(1, "wav", 0.02), ima(2, "wav", 0.03), ima(2, "units", 0.04), ima(2, "wav", 0.05)},
             {0x400000u, 0x20400000u, 0x400000u, 0x20400000u}};
  adpcm.members[3].loopStart = 100;  // from inside a block
  adpcm.members[3].loopEnd = 250;
  adpcm.members[3].loops = 2;
  cases.push_back(adpcm);
  if (haveTool("ffmpeg")) {
    Case mpeg{"mpeg", KREL_SOUND_FORMAT_MPEG, {{1, {}, {}}, {2, {}, {}}}, {0x200u, 0x200u, 0x200u}};
    for (Member &m : mpeg.members) {
      const std::string path = dir + "/tone" + std::to_string(m.channels) + ".mp3";
      EXPECT_TRUE(runCommand("ffmpeg -v error -f lavfi -i 'sine=frequency=" + std::to_string(330 * m.channels) +
                             ":sample_rate=44100:duration=0.4' -ac " + std::to_string(m.channels) +
                             " -c:a libmp3lame -b:a 96k -write_xing 0 -id3v2_version 0 '" + path + "'"));
      m.coded = readFileBytes(path);
      m.pcm = samplesOf(decodeWith(CodecMPEG::getDescription(), m.coded, 0xFFFFFFFFu));
    }
    mpeg.members.push_back(mpeg.members[1]);
    mpeg.members.back().loops = 1;  // the whole member once more
    cases.push_back(mpeg);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string samples;
    for (size_t i = 0; i < c.members.size(); ++i) {
      const Member &m = c.members[i];
      samples += std::string(i ? ", " : "") + "{\"flags\": " + std::to_string(c.flags[i]) +
                 ", \"channels\": " + std::to_string(m.channels) + ", \"length\": " + std::to_string(m.frames()) +
                 ", \"loop_start\": " + std::to_string(m.loopStart) + ", \"loop_end\": " + std::to_string(m.loopEnd) +
                 ", \"data_hex\": \"" + hex(m.coded) + "\"}";
    }
    mData.push_back(writeBank("{\"samples\": [" + samples + "]}"));
    const Bytes &bank = mData.back();
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
    SoundI *kept = create(bank, KREL_MODE_KEEP_COMPRESSED);
    ASSERT_NE(kept, nullptr);
    for (size_t i = 0; i < c.members.size(); ++i) {
      SCOPED_TRACE(i);
      SoundI *sub = nullptr;
      ASSERT_EQ(kept->getSubSound(static_cast<int>(i), &sub), KREL_OK);
      EXPECT_EQ(sub->mFormat, c.kept);
      EXPECT_TRUE(sub->mMode & KREL_MODE_KEEP_COMPRESSED);
      EXPECT_EQ(sub->mLength, c.members[i].frames());
      EXPECT_EQ(data(sub, static_cast<uint32_t>(c.members[i].coded.size())), c.members[i].coded);
    }
    release();
    for (size_t i = 0; i < c.members.size(); ++i) {
      SCOPED_TRACE(i);
      expectKeptPlaysAsDecode(bank, static_cast<int>(i), c.members[i]);
    }
    renew();
  }
  std::filesystem::remove_all(dir);
}

// An open of a hashed bank whose inclusion list names a sample twice fails
// without moving the rows of the open that shares its tables, full or
// compact.
TEST(CodecQpk, ARepeatedListEntryLeavesTheSharedRowsAlone) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  for (const char *layout : {"", "\"flags\": 2, "}) {
    const Bytes bank = writeBank(std::string("{") + layout +
                                 "\"hash\": \"000000000000000000000000000000bb\", \"samples\": ["
                                 "{\"name\": \"a\", \"length\": 1, \"data_hex\": \"0100\"}, "
                                 "{\"name\": \"b\", \"length\": 2, \"data_hex\": \"02000200\"}, "
                                 "{\"name\": \"c\", \"length\": 3, \"data_hex\": \"030003000300\"}]}");
    CodecQPK *first = nullptr;
    ASSERT_EQ(openBank(bank, 0, &first), KREL_OK) << layout;
    for (std::vector<int32_t> list : {std::vector<int32_t>{2, 2, 2}, std::vector<int32_t>{1, 2, 1}}) {
      KREL_SOUND_CREATE_INFO info = {};
      info.size = sizeof(info);
      info.numSubSounds = 3;
      info.inclusionList = list.data();
      info.inclusionListNum = 3;
      CodecQPK *q = nullptr;
      EXPECT_EQ(openBank(bank, 0, &q, &info), KREL_ERR_INVALID_PARAM) << layout << list[0];
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(formatOf(first, i).lengthInSamples, i + 1u) << layout << i;
    EXPECT_EQ(readSubSound(first, 2, 6), (Bytes{3, 0, 3, 0, 3, 0})) << layout;
    EXPECT_TRUE(first->checkInvariants());
    first->release();
  }
}

// The header checks and the data placement hold for scrambled banks in
// either key order as for plain ones: the header is taken back to the
// bank's bytes before it is judged.
TEST(CodecQpk, ScrambledBanksAreJudgedAndPlacedAsPlainOnes) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes a = pattern(100, 1), b = pattern(0x20, 2), c = pattern(1, 3);
  const std::string samples = "\"samples\": [{\"flags\": 8, \"data_hex\": \"" + hex(a) +
                              "\"}, {\"flags\": 8, \"data_hex\": \"" + hex(b) + "\"}, {\"flags\": 8, \"data_hex\": \"" +
                              hex(c) + "\"}]}";
  struct Scrambling {
    const char *json;
    const char *key;
  } scramblings[] = {
      {"", nullptr},
      {"\"key\": \"s3cr3t-key\", \"key_order\": \"bank\", ", "s3cr3t-key"},
      {"\"key\": \"k\", \"key_order\": \"file\", ", "k"},
  };
  for (const Scrambling &s : scramblings) {
    const std::string what = s.key ? s.key : "plain";
    CodecQPK *q = nullptr;
    EXPECT_EQ(openBank(writeBank(std::string("{") + s.json + "\"signature\": \"QPK3\", " + samples), 0, &q, nullptr,
                       s.key),
              KREL_ERR_FORMAT)
        << what;
    EXPECT_EQ(openBank(writeBank(std::string("{") + s.json + "\"version\": 196608, " + samples), 0, &q, nullptr, s.key),
              KREL_ERR_VERSION)
        << what;
    const Bytes bank = writeBank(std::string("{") + s.json + samples);  // read in place
    ASSERT_EQ(openBank(bank, 0, &q, nullptr, s.key), KREL_OK) << what;
    const uint32_t d = 48 + 3 * 80;
    const uint32_t expected[] = {d, d + 128, d + 160};
    const Bytes *data[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(q->mDataOffsets[i], expected[i]) << what << i;
      Bytes want = *data[i];
      for (auto &x : want) x ^= 0x80;
      EXPECT_EQ(readSubSound(q, i, static_cast<uint32_t>(want.size())), want) << what << i;
    }
    q->release();
  }
}

// An MPEG bank wider than the two channels the frame decoder holds is
// refused for too many channels, as a stream too (as QPK5 banks are).
TEST(CodecQpk, MpegAboveTwoChannelsIsTooManyChannelsForStreamsToo) {
  if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  const Bytes bank = writeBank("{\"samples\": [{\"flags\": 512, \"channels\": 3}]}");
  for (KREL_MODE mode : {0u, static_cast<KREL_MODE>(KREL_MODE_STREAM)}) {
    CodecQPK *q = nullptr;
    EXPECT_EQ(openBank(bank, mode, &q), KREL_ERR_TOO_MANY_CHANNELS) << mode;
  }
}

}  // namespace
}  // namespace Krel
