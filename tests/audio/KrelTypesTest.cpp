// Handle resolution over a test channel table, mode normalisation, the
// create-sound record's size check and the format conversions.
#include "audio/src/krel_types.h"

#include <gtest/gtest.h>

namespace Krel {
namespace {

// A test system's channel array: channels start and stop as the engine's
// channels do (a new play advances the generation into both the current and
// the play handle; a stop makes the current handle the play handle plus one).
struct TestChannels {
  uint32_t current[4] = {};
  uint32_t play[4] = {};
  ChannelTable table{current, 4};

  TestChannels() {
    for (uint32_t i = 0; i < 4; ++i) {
      current[i] = play[i] = makeChannelHandle(2, i, 1);
    }
  }
  uint32_t start(int i) {
    current[i] = play[i] = advanceHandle(current[i]);
    return play[i];
  }
  void stop(int i) { current[i] = advanceHandle(play[i]); }
};

struct Lookup {
  TestChannels *system2;
  ChannelTable noArray{nullptr, 0};
};

const ChannelTable *lookupTable(uint32_t index, void *context) {
  Lookup *lookup = static_cast<Lookup *>(context);
  if (index == 2) return &lookup->system2->table;
  if (index == 5) return &lookup->noArray;
  return nullptr;
}

TEST(KrelHandles, ResolveInTheConventionsOrder) {
  TestChannels channels;
  Lookup lookup{&channels};
  const uint32_t playing = channels.start(1);
  const uint32_t stoppedHandle = channels.start(2);
  channels.stop(2);
  const uint32_t stolenHandle = channels.start(3);
  channels.stop(3);
  channels.start(3);
  struct Case {
    uint32_t handle;
    KREL_RESULT result;
  } cases[] = {
      {makeChannelHandle(2, 1, 0), KREL_ERR_INVALID_HANDLE},        // generation 0, valid index
      {makeChannelHandle(7, 1, 5), KREL_ERR_INVALID_HANDLE},        // no such system
      {makeChannelHandle(5, 0, 5), KREL_ERR_UNINITIALIZED},         // system without channels
      {makeChannelHandle(2, 4, 5), KREL_ERR_INVALID_HANDLE},        // index past the count
      {playing, KREL_OK},                                           // current handle
      {stoppedHandle, KREL_ERR_INVALID_HANDLE},                     // the channel ended
      {stolenHandle, KREL_ERR_CHANNEL_STOLEN},                      // restarted for another play
      {makeChannelHandle(2, 3, kHandleGenerationAny), KREL_OK},     // 0xFFFF always resolves
  };
  for (const Case &c : cases) {
    int index = -1;
    EXPECT_EQ(resolveChannelHandle(c.handle, lookupTable, &lookup, &index), c.result) << std::hex << c.handle;
    if (c.result == KREL_OK) {
      EXPECT_EQ(index, static_cast<int>(handleChannelIndex(c.handle)));
    }
  }
  EXPECT_EQ(resolveChannelHandle(playing, lookupTable, &lookup, nullptr), KREL_ERR_INVALID_PARAM);
}

TEST(KrelHandles, GenerationsSkipZeroAndAnyAndAnyResolvesAfterManyRestarts) {
  EXPECT_EQ(nextGeneration(1), 2u);
  EXPECT_EQ(nextGeneration(0xFFFD), 0xFFFEu);
  EXPECT_EQ(nextGeneration(0xFFFE), 1u);
  TestChannels channels;
  Lookup lookup{&channels};
  for (int i = 0; i < 70000; ++i) {
    channels.start(0);
    ASSERT_NE(handleGeneration(channels.current[0]), 0u);
    ASSERT_NE(handleGeneration(channels.current[0]), kHandleGenerationAny);
    channels.stop(0);
  }
  int index = -1;
  EXPECT_EQ(resolveChannelHandle(makeChannelHandle(2, 0, 0xFFFF), lookupTable, &lookup, &index), KREL_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(handleSystemIndex(makeChannelHandle(15, 4095, 7)), 15u);
  EXPECT_EQ(handleChannelIndex(makeChannelHandle(15, 4095, 7)), 4095u);
}

TEST(KrelConventions, CreateInfoSizeMustBeItsOwn) {
  KREL_SOUND_CREATE_INFO info = {};
  const int32_t own = static_cast<int32_t>(sizeof(info));
  for (int32_t size : {own - 1, own + 1, 0}) {
    info.size = size;
    EXPECT_EQ(checkCreateInfo(&info), KREL_ERR_INVALID_PARAM) << size;
  }
  info.size = own;
  EXPECT_EQ(checkCreateInfo(&info), KREL_OK);
  EXPECT_EQ(checkCreateInfo(nullptr), KREL_OK);
  // Fields keep their order; on a 32-bit machine the record is 136 bytes.
  EXPECT_EQ(offsetof(KREL_SOUND_CREATE_INFO, inclusionList) < offsetof(KREL_SOUND_CREATE_INFO, nonBlockThreadId),
            true);
  if (sizeof(void *) == 4) {
    EXPECT_EQ(sizeof(KREL_SOUND_CREATE_INFO), 136u);
  }
  EXPECT_LE(offsetof(KREL_SOUND_CREATE_INFO, nonBlockThreadId) + 4, sizeof(KREL_SOUND_CREATE_INFO));
}

TEST(KrelConventions, ModeNormalisation) {
  struct Case {
    KREL_MODE in, out;
  } cases[] = {
      {KREL_MODE_2D | KREL_MODE_3D_ROLLOFF_LINEAR, KREL_MODE_2D},
      {KREL_MODE_3D_LISTENER_RELATIVE, KREL_MODE_3D_LISTENER_RELATIVE | KREL_MODE_3D},
      {KREL_MODE_STREAM | KREL_MODE_DECODE_ON_LOAD | KREL_MODE_KEEP_COMPRESSED, KREL_MODE_STREAM},
      {KREL_MODE_KEEP_COMPRESSED | KREL_MODE_DECODE_ON_LOAD, KREL_MODE_KEEP_COMPRESSED},
      {KREL_MODE_3D_ROLLOFF_CUSTOM | KREL_MODE_LOOP_OFF, KREL_MODE_3D_ROLLOFF_CUSTOM | KREL_MODE_LOOP_OFF | KREL_MODE_3D},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(normalizeMode(c.in), c.out) << std::hex << c.in;
  }
}

TEST(KrelConventions, FormatConversionsRoundDown) {
  struct Case {
    KREL_SOUND_FORMAT format;
    uint32_t bytes, frames, framesBack, bytesBack;
  } cases[] = {
      {KREL_SOUND_FORMAT_PCM8, 7, 7, 7, 7},
      {KREL_SOUND_FORMAT_PCM16, 7, 3, 3, 6},
      {KREL_SOUND_FORMAT_PCM24, 7, 2, 2, 6},
      {KREL_SOUND_FORMAT_PCMFLOAT, 7, 1, 1, 4},
      {KREL_SOUND_FORMAT_ADPCM14, 8, 14, 15, 16},
      {KREL_SOUND_FORMAT_IMAADPCM, 36, 64, 65, 72},
      {KREL_SOUND_FORMAT_VAG, 16, 28, 1, 16},
      {KREL_SOUND_FORMAT_MPEG, 1000, 1000, 1000, 1000},
      {16, 1000, 0, 1000, 0},
  };
  for (const Case &c : cases) {
    uint32_t frames = 99;
    EXPECT_EQ(framesFromBytes(c.bytes, c.format, &frames), KREL_OK);
    EXPECT_EQ(frames, c.frames) << c.format;
    EXPECT_EQ(bytesFromFrames(c.framesBack, c.format), c.bytesBack) << c.format;
  }
  uint32_t frames = 0;
  EXPECT_EQ(framesFromBytes(0xFFFFFFFFu, KREL_SOUND_FORMAT_PCM16, &frames), KREL_OK);
  EXPECT_EQ(frames, 0x7FFFFFFFu);
  EXPECT_EQ(framesFromBytes(10, KREL_SOUND_FORMAT_UNSUPPORTED13, &frames), KREL_ERR_FORMAT);
  EXPECT_EQ(framesFromBytes(10, KREL_SOUND_FORMAT_UNSUPPORTED14, &frames), KREL_ERR_FORMAT);
  EXPECT_EQ(bitsPerSample(KREL_SOUND_FORMAT_PCM24), 24);
  EXPECT_EQ(bitsPerSample(KREL_SOUND_FORMAT_VORBIS), 0);
}


TEST(KrelSampleUnits, ByteAndSampleCountsOverInterleavedChannels) {
  uint32_t n = 0;
  ASSERT_EQ(samplesFromBytes(1000, KREL_SOUND_FORMAT_PCM16, 2, &n), KREL_OK);
  EXPECT_EQ(n, 250u);
  ASSERT_EQ(bytesFromSamples(100, KREL_SOUND_FORMAT_IMAADPCM, 1, &n), KREL_OK);
  EXPECT_EQ(n, 72u);
  ASSERT_EQ(samplesFromBytes(36, KREL_SOUND_FORMAT_IMAADPCM, 1, &n), KREL_OK);
  EXPECT_EQ(n, 64u);
  ASSERT_EQ(bytesFromSamples(250, KREL_SOUND_FORMAT_PCM16, 2, &n), KREL_OK);
  EXPECT_EQ(n, 1000u);
  ASSERT_EQ(samplesFromBytes(4096, KREL_SOUND_FORMAT_MPEG, 1, &n), KREL_OK);
  EXPECT_EQ(n, 4096u);
  EXPECT_EQ(samplesFromBytes(10, KREL_SOUND_FORMAT_PCM16, 0, &n), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(bytesFromSamples(0x80000000u, KREL_SOUND_FORMAT_PCM16, 2, &n), KREL_ERR_INVALID_PARAM);
  // Sample counts that fit but whose bytes do not.
  EXPECT_EQ(bytesFromSamples(0x40000000u, KREL_SOUND_FORMAT_PCM16, 2, &n), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(bytesFromSamples(0x40000000u, KREL_SOUND_FORMAT_PCMFLOAT, 1, &n), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(bytesFromSamples(0x60000000u, KREL_SOUND_FORMAT_PCM24, 1, &n), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(bytesFromSamples(0xFFFFFFF0u, KREL_SOUND_FORMAT_IMAADPCM, 1, &n), KREL_OK);
  EXPECT_EQ(n, 0x3FFFFFFu * 36u + 36u);
  ASSERT_EQ(bytesFromSamples(0x3FFFFFFFu, KREL_SOUND_FORMAT_PCMFLOAT, 1, &n), KREL_OK);
  EXPECT_EQ(n, 0xFFFFFFFCu);
}

}  // namespace
}  // namespace Krel
