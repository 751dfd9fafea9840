// The sound tags read into sound data, start commands, button sounds and
// stream sounds, and the ADPCM decoder, over movies made by the SWF writer.
#include "movie/load/AdpcmDecoder.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/SoundDef.h"
#include "movie/load/SoundTagLoaders.h"
#include "movie/load/Stream.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "tests/support/RecordingSound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Ambrel {
namespace {

using Test::SwfWriter;
using Vyx::MovieLoadJob;

enum : uint32_t {
  kShowFrame = 1,
  kDefineSound = 14,
  kStartSound = 15,
  kDefineButtonSound = 17,
  kSoundStreamHead = 18,
  kSoundStreamBlock = 19,
  kSoundStreamHead2 = 45,
  kDefineSprite = 39,
};

// Decodes sampleCount ADPCM samples from the bytes of writer.
std::vector<SInt16> DecodeBits(const SwfWriter& writer, UInt32 codeBits, UInt32 sampleCount, bool stereo) {
  std::vector<SInt16> out(size_t(sampleCount) * (stereo ? 2 : 1), 0x5555);
  Vyx::Stream stream(writer.GetData(), SInt32(writer.GetSize()), nullptr, nullptr, 0);
  SInt16* end = Vyx::DecodeAdpcm(out.data(), &stream, codeBits, sampleCount, stereo);
  EXPECT_EQ(end, out.data() + out.size());
  return out;
}

// SoundTags - ADPCM

TEST(AdpcmDecoder, CodesStepTheSampleAndTheIndex) {
  struct Case {
    const char* name;
    UInt32 codeBits;
    SInt32 initial;
    UInt32 index;
    std::vector<UInt32> codes;
    std::vector<SInt16> expected;
  };
  const Case cases[] = {
      // The delta sums the step halved per magnitude bit, then the rest:
      // step 7, m = 7 gives 7 + 3 + 1 + 0 = 11; the index goes 0 + 8.
      {"4-bit 0x7 at index 0", 4, 0, 0, {0x7}, {0, 11}},
      {"4-bit 0xF at index 0", 4, 0, 0, {0xF}, {0, -11}},
      // After 0x7 the index is 8 (step 16): 16 + 8 + 4 + 2 = 30.
      {"4-bit second code uses the new index", 4, 0, 0, {0x7, 0x7}, {0, 11, 41}},
      // 2 bits: step + step / 2 for m = 1, step / 2 for m = 0; index 0 -> 2
      // (step 9) -> 1 (step 8).
      {"2-bit magnitudes", 2, 100, 0, {0x1, 0x0, 0x3}, {100, 110, 114, 102}},
      {"5-bit 0xF at index 0", 5, 0, 0, {0xF}, {0, 11}},
      {"3-bit 0x3 at index 0", 3, 0, 0, {0x3}, {0, 11}},
      // Index 63 is step 3024: 3024 + 1512 + 756 + 378 = 5670.
      {"clamps at 32767", 4, 32000, 63, {0x7}, {32000, 32767}},
      {"clamps at -32768", 4, -32000, 63, {0xF}, {-32000, -32768}},
      // Index 63 -> 71 -> 79 -> 87 -> 88 and stays there: step 32767
      // gives 32767 + 16383 + 8191 + 4095 = 61436.
      {"index stays at 88", 4, 0, 63, {0x7, 0x7, 0x7, 0x7, 0xF, 0xF}, {0, 5670, 17827, 32767, 32767, -28669, -32768}},
  };
  for (const Case& c : cases) {
    SwfWriter w;
    w.SBits(c.initial, 16).Bits(c.index, 6);
    for (UInt32 code : c.codes) w.Bits(code, c.codeBits);
    EXPECT_EQ(DecodeBits(w, c.codeBits, UInt32(c.expected.size()), false), c.expected) << c.name;
  }
}

TEST(AdpcmDecoder, StereoInterleavesLeftAndRight) {
  SwfWriter w;
  w.SBits(1000, 16).Bits(0, 6).SBits(-1000, 16).Bits(0, 6);
  w.Bits(0x7, 4).Bits(0x7, 4);
  const std::vector<SInt16> expected = {1000, -1000, 1011, -989};
  EXPECT_EQ(DecodeBits(w, 4, 2, true), expected);
}

TEST(AdpcmDecoder, EachBlockRestartsFromItsOwnInitialSample) {
  // 4097 mono samples: a full block of 4096 (code 0 keeps the sample at
  // step 7), then a block of one initial sample.
  SwfWriter w;
  w.SBits(100, 16).Bits(0, 6);
  for (int i = 0; i < 4095; ++i) w.Bits(0, 4);
  w.SBits(-5, 16).Bits(3, 6);
  const std::vector<SInt16> out = DecodeBits(w, 4, 4097, false);
  EXPECT_EQ(out[4095], 100);
  EXPECT_EQ(out[4096], -5);
}

// A count that runs past the data (a tag length that claims more than the
// file holds) decodes up to the data's end and no block after it. The
// fuzzer's fuzz/corpus/load/adpcm_tag_past_the_file, a 239-byte movie
// whose DefineSound claims 1 GiB, decoded zeros for half a minute before.
TEST(AdpcmDecoder, DecodingStopsAtTheEndOfTheData) {
  SwfWriter writer;
  writer.Bits(0x1234, 16).Bits(5, 6);
  for (int i = 0; i < 4095; ++i) writer.Bits(1, 2);
  writer.Align();
  const UInt32 blocks = 1000;
  std::vector<SInt16> out(size_t(blocks) * Vyx::kAdpcmBlockSamples, 0x5555);
  Vyx::Stream stream(writer.GetData(), SInt32(writer.GetSize()), nullptr, nullptr, 0);
  SInt16* end = Vyx::DecodeAdpcm(out.data(), &stream, 2, blocks * Vyx::kAdpcmBlockSamples, false);
  EXPECT_TRUE(stream.IsTruncated());
  // The first block only: the second one's header lies past the end.
  EXPECT_EQ(end, out.data() + Vyx::kAdpcmBlockSamples);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[Vyx::kAdpcmBlockSamples], 0x5555);
  EXPECT_EQ(out.back(), 0x5555);
}

TEST(AdpcmDecoder, SamplesInBitsCountsBlockHeaders) {
  struct Case {
    UInt64 bits;
    UInt32 codeBits;
    bool stereo;
    UInt64 expected;
  };
  const UInt64 monoBlock4 = 22 + 4095 * 4;
  const Case cases[] = {
      {21, 4, false, 0},
      {22, 4, false, 1},
      {43, 4, true, 0},
      {44, 4, true, 1},
      {22 + 4 * 3 + 3, 4, false, 4},
      {monoBlock4, 4, false, 4096},
      {monoBlock4 + 21, 4, false, 4096},
      {monoBlock4 + 22, 4, false, 4097},
      {100, 6, false, 0},  // no such code size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vyx::GetAdpcmSamplesInBits(c.bits, c.codeBits, c.stereo), c.expected)
        << c.bits << " bits, " << c.codeBits << "-bit codes";
  }
}

// SoundTags - Tags

class SoundTagsTest : public Test::TagLoadFixture {
 protected:
  void SetUp() override {
    TagLoadFixture::SetUp();
    mRenderer = Ptr<Ambrel::Test::RecordingSoundRenderer>::Adopt(new Ambrel::Test::RecordingSoundRenderer);
  }
  // Installs the audio state (with the renderer unless noRenderer) for the
  // next movie.
  void InstallAudio(bool noRenderer = false) {
    Ptr<Vyx::AudioState> audio =
        Ptr<Vyx::AudioState>::Adopt(new Vyx::AudioState(noRenderer ? nullptr : mRenderer.Get()));
    ASSERT_TRUE(mRegistry->SetState(Vyx::kStateId_Audio, audio.Get()));
    mStates = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }
  // The sound data registered under id, or null.
  SoundData* SoundOf(UInt32 id) const {
    Vyx::ResourceHandle handle;
    if (!Content()->GetResourceHandle(id, &handle) || !handle.IsBindIndex()) return nullptr;
    for (Vyx::ResourceDataRecord* r = Content()->GetResourceDataRecords(); r; r = r->pNext)
      if (r->BindIndex == handle.GetBindIndex()) return static_cast<SoundData*>(r->pData);
    return nullptr;
  }
  static SwfWriter DefineSound(UInt32 id, UInt32 format, UInt32 rateCode, bool is16Bit, bool stereo, UInt32 count,
                               const std::vector<uint8_t>& data) {
    SwfWriter w;
    w.U16(id).Bits(format, 4).Bits(rateCode, 2).Bits(is16Bit, 1).Bits(stereo, 1).U32(count);
    w.Raw(data.data(), data.size());
    return w;
  }

  Ptr<Ambrel::Test::RecordingSoundRenderer> mRenderer;
};

TEST_F(SoundTagsTest, DefineSoundStoresSamplesByFormat) {
  struct Case {
    const char* name;
    UInt32 format;
    bool is16Bit;
    bool stereo;
    UInt32 declared;
    std::vector<uint8_t> bytes;
    UInt32 flags;
    UInt32 count;
    std::vector<uint8_t> stored;
  };
  const Case cases[] = {
      // Unsigned 8-bit bytes become signed: 0x80 is 0, 0x00 is -128.
      {"8-bit little-endian", 3, false, false, 3, {0x80, 0x00, 0xFF}, 0x101, 3, {0x00, 0x80, 0x7F}},
      {"8-bit native", 0, false, false, 2, {0x80, 0x00}, 0x101, 2, {0x00, 0x80}},
      // The odd last byte of 16-bit data is copied as it is.
      {"16-bit odd length", 3, true, false, 1, {0x01, 0x02, 0x03}, 0x102, 1, {0x01, 0x02, 0x03}},
      {"count past the bytes", 3, true, true, 1000, {1, 2, 3, 4, 5, 6, 7, 8}, 0x10A, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
      // MP3 keeps its bytes and count; Nellymoser gets no format flag.
      {"mp3", 2, true, false, 1152, {0xFF, 0xFB, 0x90}, 0x202, 1152, {0xFF, 0xFB, 0x90}},
      {"nellymoser", 6, true, false, 256, {0x12, 0x34}, 0x002, 256, {0x12, 0x34}},
  };
  for (const Case& c : cases) {
    InstallAudio();
    std::vector<uint8_t> body = c.bytes;
    if (c.format == 2) body.insert(body.begin(), {0x34, 0x12});  // seek samples
    SwfWriter file;
    file.Tag(kDefineSound, DefineSound(5, c.format, 3, c.is16Bit, c.stereo, c.declared, body)).EndTag();
    Load(file);
    SoundData* data = SoundOf(5);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(data->GetFormat(), c.flags) << c.name;
    EXPECT_EQ(data->GetRate(), 44100u) << c.name;
    EXPECT_EQ(data->GetSampleCount(), c.count) << c.name;
    EXPECT_EQ(data->GetSeekSamples(), c.format == 2 ? 0x1234u : 0u) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + data->GetDataSize()), c.stored) << c.name;
  }
}

TEST_F(SoundTagsTest, AdpcmCountIsBoundedByTheTag) {
  InstallAudio();
  // Declares a million stereo samples but holds two.
  SwfWriter sound;
  sound.U16(6).Bits(1, 4).Bits(2, 2).Bits(1, 1).Bits(1, 1).U32(1000000);
  sound.Bits(2, 2).SBits(7, 16).Bits(0, 6).SBits(-7, 16).Bits(0, 6).Bits(0x7, 4).Bits(0x7, 4);
  SwfWriter file;
  file.Tag(kDefineSound, sound).EndTag();
  Load(file);
  SoundData* data = SoundOf(6);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetSampleCount(), 2u);
  ASSERT_EQ(data->GetDataSize(), 8u);
  SInt16 samples[4];
  std::memcpy(samples, data->GetData(), sizeof(samples));
  EXPECT_EQ(samples[0], 7);
  EXPECT_EQ(samples[1], -7);
  EXPECT_EQ(samples[2], 18);
  EXPECT_EQ(samples[3], 4);
  EXPECT_EQ(data->GetFormat(), 0x10Au);
  EXPECT_EQ(data->GetRate(), 22050u);
}

// A forged file: its header and a DefineSound's length claim far more than
// the file holds. The sound keeps what the file has and memory for it only
// (fuzz/corpus/load/pcm_tag_past_the_file and adpcm_count_past_the_file:
// 1 GiB and 2.8 GB claims that were allocated).
TEST_F(SoundTagsTest, SamplesOfATagLongerThanTheFileAreTheFilesBytes) {
  struct Case {
    const char* name;
    UInt32 format;
    std::vector<uint8_t> body;
    UInt32 count;
    std::vector<uint8_t> stored;
  };
  // One stereo ADPCM frame of two initial samples, 7 and -7, of 2-bit codes.
  SwfWriter adpcm;
  adpcm.Bits(0, 2).SBits(7, 16).Bits(0, 6).SBits(-7, 16).Bits(0, 6);
  const std::vector<uint8_t> adpcmBytes(adpcm.GetBytes().begin(), adpcm.GetBytes().end());
  const Case cases[] = {
      {"16-bit raw", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"adpcm", 1, adpcmBytes, 1, {7, 0, 0xF9, 0xFF}},
  };
  for (const Case& c : cases) {
    InstallAudio();
    SwfWriter sound = DefineSound(7, c.format, 3, true, true, 0xA0000000u, c.body);
    SwfWriter file;
    file.TagHeader(kDefineSound, 0x40000000, true).Raw(sound.GetBytes());
    Load(file, 0x7FFF0000);
    SoundData* data = SoundOf(7);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + data->GetDataSize()), c.stored) << c.name;
    EXPECT_EQ(data->GetSampleCount(), c.count) << c.name;
  }
}

TEST_F(SoundTagsTest, WithoutAnAudioStateSoundsAreNotRead) {
  SwfWriter file;
  file.Tag(kDefineSound, DefineSound(5, 3, 3, false, false, 1, {0x80})).EndTag();
  Load(file);
  Vyx::ResourceHandle handle;
  EXPECT_FALSE(Content()->GetResourceHandle(5, &handle));
}

TEST_F(SoundTagsTest, Mp3IsDroppedWhenTheRendererPlaysNone) {
  mRenderer->Caps = SoundRenderer::kCap_NoMp3;
  InstallAudio();
  SwfWriter file;
  file.Tag(kDefineSound, DefineSound(5, 2, 3, true, false, 1, {0, 0, 0xFF}));
  file.Tag(kDefineSound, DefineSound(6, 3, 3, true, false, 1, {0, 0})).EndTag();
  Load(file);
  EXPECT_EQ(SoundOf(5), nullptr);
  EXPECT_NE(SoundOf(6), nullptr);
}

TEST_F(SoundTagsTest, StartSoundStoresItsRecordOrLogsAnUndefinedId) {
  InstallAudio();
  SwfWriter start;
  // Stop clear, no-multiple set, envelope, loops and in point.
  start.U16(5).U8(0x1D).U32(22050).U16(3).U8(1).U32(44100).U16(32768).U16(16384);
  SwfWriter file;
  file.Tag(kDefineSound, DefineSound(5, 3, 3, false, false, 1, {0x80}));
  file.Tag(kStartSound, start);
  file.Tag(kStartSound, SwfWriter().U16(9).U8(0));
  file.Tag(kShowFrame, SwfWriter()).EndTag();
  Load(file);
  EXPECT_EQ(CountMessages("StartSoundLoader - SoundId 9 is not defined"), 1);
  Vyx::ExecuteTagList list;
  Content()->GetFrameCommands(&list, 0);
  ASSERT_EQ(list.Count, 1u);
  const Vyx::SoundStartRecord& record = static_cast<Vyx::StartSoundCommand*>(list.pList[0])->GetRecord();
  EXPECT_EQ(record.SoundId, 5u);
  EXPECT_TRUE(record.Sound.IsBindIndex());
  const Vyx::SoundPlayInfo& info = record.PlayInfo;
  EXPECT_EQ(info.Stop, 0);
  EXPECT_EQ(info.NoMultiple, 1);
  EXPECT_EQ(info.HasInPoint, 1);
  EXPECT_EQ(info.HasOutPoint, 0);
  EXPECT_EQ(info.InPoint, 22050u);
  EXPECT_EQ(info.LoopCount, 3u);
  ASSERT_EQ(info.Envelope.GetSize(), 1u);
  EXPECT_EQ(info.Envelope[0].PositionSamples, 44100u);
  EXPECT_EQ(info.Envelope[0].LeftLevel, 32768);
  EXPECT_EQ(info.Envelope[0].RightLevel, 16384);
}

TEST_F(SoundTagsTest, EnvelopeCountPastTheTagIsCut) {
  InstallAudio();
  SwfWriter start;
  start.U16(5).U8(0x08).U8(200).U32(1).U16(2).U16(3);  // one point of 200
  SwfWriter file;
  file.Tag(kDefineSound, DefineSound(5, 3, 3, false, false, 1, {0x80}));
  file.Tag(kStartSound, start);
  file.Tag(kShowFrame, SwfWriter()).EndTag();
  Load(file);
  Vyx::ExecuteTagList list;
  Content()->GetFrameCommands(&list, 0);
  ASSERT_EQ(list.Count, 1u);
  const Vyx::SoundStartRecord& record = static_cast<Vyx::StartSoundCommand*>(list.pList[0])->GetRecord();
  ASSERT_EQ(record.PlayInfo.Envelope.GetSize(), 1u);
  EXPECT_EQ(record.PlayInfo.Envelope[0].RightLevel, 3);
}

TEST_F(SoundTagsTest, ButtonSoundForAnUndefinedButtonIsLogged) {
  InstallAudio();
  SwfWriter file;
  file.Tag(kDefineButtonSound, SwfWriter().U16(12).U16(0).U16(0).U16(0).U16(0)).EndTag();
  Load(file);
  EXPECT_EQ(CountMessages("ButtonDef 12 referenced in ButtonSound tag not found"), 1);
}

TEST_F(SoundTagsTest, StreamBlocksAppendToTheHeadsStream) {
  InstallAudio();
  SwfWriter head;
  // Playback 44 kHz 16-bit stereo; stream 8-bit mono raw at 11 kHz, 4
  // samples per block.
  head.Bits(0, 4).Bits(3, 2).Bits(1, 1).Bits(1, 1).Bits(3, 4).Bits(1, 2).Bits(0, 1).Bits(0, 1).U16(4);
  SwfWriter file;
  file.Tag(kSoundStreamBlock, SwfWriter().U8(1));  // before any head: ignored
  file.Tag(kSoundStreamHead, head);
  file.Tag(kShowFrame, SwfWriter());
  file.Tag(kSoundStreamBlock, SwfWriter().U8(0x80).U8(0x81).U8(0x7F).U8(0x00));
  file.Tag(kShowFrame, SwfWriter());
  file.Tag(kSoundStreamBlock, SwfWriter().U8(0x90).U8(0x90));  // 2 bytes: 2 samples
  file.Tag(kShowFrame, SwfWriter()).EndTag();
  Load(file);
  Vyx::StreamSoundDef* stream = static_cast<Vyx::StreamSoundDef*>(Content()->GetSoundStream());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->StreamRate, 11025u);
  EXPECT_EQ(stream->SamplesPerBlock, 4u);
  EXPECT_EQ(stream->FirstFrame.load(), 1u);
  EXPECT_EQ(stream->EndFrame.load(), 2u);
  ASSERT_NE(stream->GetSoundInfo(), nullptr);
  AppendableSoundData* data = static_cast<AppendableSoundData*>(stream->GetSoundInfo()->GetSoundData());
  EXPECT_EQ(data->GetFormat(), UInt32(0x101 | kSoundFlag_Streamed));
  EXPECT_EQ(data->GetSampleCount(), 6u);
  uint8_t bytes[8] = {};
  ASSERT_EQ(data->Read(bytes, 8), 6u);
  const uint8_t expected[6] = {0x00, 0x01, 0xFF, 0x80, 0x10, 0x10};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
}

TEST_F(SoundTagsTest, HeadWithoutSamplesPerBlockIsDropped) {
  InstallAudio();
  SwfWriter head;
  head.Bits(0, 4).Bits(3, 2).Bits(1, 1).Bits(1, 1).Bits(3, 4).Bits(1, 2).Bits(0, 1).Bits(0, 1).U16(0);
  SwfWriter file;
  file.Tag(kSoundStreamHead2, head);
  file.Tag(kSoundStreamBlock, SwfWriter().U8(0x80));
  file.Tag(kShowFrame, SwfWriter()).EndTag();
  Load(file);
  EXPECT_EQ(Content()->GetSoundStream(), nullptr);
}

TEST_F(SoundTagsTest, StreamsAreIgnoredWhenTheRendererPlaysNone) {
  mRenderer->Caps = SoundRenderer::kCap_NoStreaming;
  InstallAudio();
  SwfWriter head;
  head.Bits(0, 4).Bits(3, 2).Bits(1, 1).Bits(1, 1).Bits(3, 4).Bits(1, 2).Bits(0, 1).Bits(0, 1).U16(4);
  SwfWriter file;
  file.Tag(kSoundStreamHead, head);
  file.Tag(kShowFrame, SwfWriter()).EndTag();
  Load(file);
  EXPECT_EQ(Content()->GetSoundStream(), nullptr);
}

// SoundTags - Reference decode

std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(VYX_MOVIE_LOAD_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ADPCM packets of an FLV file's audio tags (each without its
// one-byte audio header).
std::vector<std::vector<uint8_t>> FlvAudioPackets(const std::vector<uint8_t>& flv) {
  std::vector<std::vector<uint8_t>> packets;
  size_t offset = 9 + 4;  // header, first previous-tag size
  while (offset + 11 <= flv.size()) {
    const uint32_t type = flv[offset];
    const size_t size = (size_t(flv[offset + 1]) << 16) | (size_t(flv[offset + 2]) << 8) | flv[offset + 3];
    const size_t data = offset + 11;
    if (data + size > flv.size()) break;
    if (type == 8 && size > 1) packets.emplace_back(flv.begin() + long(data) + 1, flv.begin() + long(data + size));
    offset = data + size + 4;
  }
  return packets;
}

// ffmpeg's adpcm_swf packets are SoundStreamBlock bodies: played as a
// stream of 4096-sample blocks they decode within 2 LSB of ffmpeg's own
// decode (see fixtures/make_adpcm_fixture.sh).
TEST_F(SoundTagsTest, AdpcmStreamMatchesTheReferenceDecode) {
  struct Case {
    const char* flv;
    const char* pcm;
    UInt32 rateCode;
    bool stereo;
  };
  const Case cases[] = {
      {"adpcm_mono.flv", "adpcm_mono.s16", 2, false},
      {"adpcm_stereo.flv", "adpcm_stereo.s16", 1, true},
  };
  for (const Case& c : cases) {
    InstallAudio();
    const std::vector<std::vector<uint8_t>> packets = FlvAudioPackets(ReadFixture(c.flv));
    const std::vector<uint8_t> reference = ReadFixture(c.pcm);
    ASSERT_GE(packets.size(), 2u) << c.flv;
    ASSERT_GT(reference.size(), 0u) << c.pcm;
    SwfWriter head;
    head.Bits(0, 4).Bits(c.rateCode, 2).Bits(1, 1).Bits(c.stereo, 1);
    head.Bits(1, 4).Bits(c.rateCode, 2).Bits(1, 1).Bits(c.stereo, 1).U16(4096);
    SwfWriter file;
    file.Tag(kSoundStreamHead2, head);
    for (const std::vector<uint8_t>& packet : packets)
      file.Tag(kSoundStreamBlock, packet).Tag(kShowFrame, SwfWriter());
    file.EndTag();
    Load(file);
    Vyx::StreamSoundDef* stream = static_cast<Vyx::StreamSoundDef*>(Content()->GetSoundStream());
    ASSERT_TRUE(stream && stream->GetSoundInfo()) << c.flv;
    AppendableSoundData* data = static_cast<AppendableSoundData*>(stream->GetSoundInfo()->GetSoundData());
    const UInt32 channels = c.stereo ? 2 : 1;
    const size_t samples = reference.size() / 2;
    EXPECT_EQ(data->GetSampleCount() * channels, samples) << c.flv;
    std::vector<uint8_t> decoded(data->GetTotalBytes());
    ASSERT_TRUE(data->SeekTo(0));
    ASSERT_EQ(data->Read(decoded.data(), UInt32(decoded.size())), decoded.size());
    ASSERT_EQ(decoded.size(), reference.size()) << c.flv;
    int worst = 0;
    for (size_t i = 0; i < samples; ++i) {
      SInt16 ours, theirs;
      std::memcpy(&ours, &decoded[i * 2], 2);
      std::memcpy(&theirs, &reference[i * 2], 2);
      worst = std::max(worst, std::abs(int(ours) - int(theirs)));
    }
    EXPECT_LE(worst, 2) << c.flv;
  }
}

}  // namespace
}  // namespace Ambrel
