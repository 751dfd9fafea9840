/*
 * Creates sounds and streams from files, memory, callbacks and empty user-data slots, plays them,
 * and compares lengths, list links, voice states and written samples with values worked out in the
 * tests. Most tests run on non-real-time outputs, where update() moves the mix on, so results are
 * counted in blocks and not in elapsed time. Tests of the sound itself play into a WAV writer,
 * release the system to complete the file, and then compare it with the source image, allowing for
 * the short ramp at a voice's start. Tests of the worker and the stream thread poll with a limit,
 * or take the stream lock before they read shared state.
 */
#include "audio/src/krel.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_async.h"
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_systemi.h"
#include "audio/src/krel_systemi_sound.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;

// A PCM16 WAV file image of `frames` frames; `seed` offsets its values.
std::vector<uint8_t> wavImage(int channels, int rate, uint32_t frames, uint32_t seed = 11) {
  // The factor 37 is odd, so for one seed the 16-bit values do not repeat within 65536 samples,
  // and a sample taken from the wrong place shows up in a comparison. Different seeds tell files
  // apart in the same way.
  std::vector<uint8_t> samples;
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) put16(&samples, (i * 37u + seed) & 0xFFFF);
  return pcmWave(channels, rate, 16, samples);
}

// A file in this test process's own folder (tests run as parallel
// processes, and files keep their names).
std::string tempPath(const std::string &name) {
  const std::string folder = ::testing::TempDir() + "krel_system_" + std::to_string(getpid());
  // The result is not looked at, because from the second call on the folder already exists and
  // mkdir() reports just that.
  mkdir(folder.c_str(), 0700);
  return folder + "/" + name;
}

// An existing file of that name is overwritten. If the file can't be opened, the failure is
// recorded and the path is still returned, so the caller goes on to its own checks.
std::string writeFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  const std::string path = tempPath(name);
  FILE *f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// The length is in bytes, not frames: 6000 mono PCM16 frames need a length of 12000. Fields not
// set here stay zero.
KREL_SOUND_CREATE_INFO rawInfo(uint32_t length, int channels, int rate) {
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = length;
  info.channels = channels;
  info.defaultFrequency = rate;
  info.format = KREL_SOUND_FORMAT_PCM16;
  return info;
}

using KrelSystemSound = SystemFixture;

TEST(KrelSoundCreation, NamesPickTheirFileKind) {
  KREL_SOUND_CREATE_INFO callbacks = {};
  callbacks.size = sizeof callbacks;
  // The callbacks do nothing because the cases compare only the kind that is chosen. Lambdas
  // without captures convert to the plain function pointers the structure holds.
  callbacks.userOpen = [](const char *, int, uint32_t *, void **, void **) -> KREL_RESULT { return KREL_OK; };
  callbacks.userClose = [](void *, void *) -> KREL_RESULT { return KREL_OK; };
  callbacks.userRead = [](void *, void *, uint32_t, uint32_t *, void *) -> KREL_RESULT { return KREL_OK; };
  callbacks.userSeek = [](void *, uint32_t, void *) -> KREL_RESULT { return KREL_OK; };
  KREL_SOUND_CREATE_INFO ignoring = {};
  ignoring.size = sizeof ignoring;
  ignoring.ignoreSetFileSystem = 1;
  // The rows fix the order of precedence. A memory mode wins over a network name, and system
  // callbacks win over one too, unless the sound's own info sets ignoreSetFileSystem. Schemes
  // match in either case and with either slash, but need both slashes: "http:/x" is a disk file.
  struct Case {
    const char *name;
    KREL_MODE mode;
    const KREL_SOUND_CREATE_INFO *info;
    bool systemCallbacks;
    FileKind kind;
  } const cases[] = {
      {"HTTPS://example.org/a.mp3", 0, nullptr, false, FILE_KIND_NETWORK},
      {"https:\\\\example.org\\a.mp3", 0, nullptr, false, FILE_KIND_NETWORK},
      {"Http://x", 0, nullptr, false, FILE_KIND_NETWORK},
      {"MMS://x", 0, nullptr, false, FILE_KIND_NETWORK},
      {"http:/x", 0, nullptr, false, FILE_KIND_DISK},
      {"httpx://x", 0, nullptr, false, FILE_KIND_DISK},
      {"dir/file.wav", 0, nullptr, false, FILE_KIND_DISK},
      {"http://x", KREL_MODE_FROM_MEMORY, nullptr, false, FILE_KIND_MEMORY},
      {"x", KREL_MODE_MEMORY_IN_PLACE, nullptr, false, FILE_KIND_MEMORY},
      {nullptr, KREL_MODE_USER_DATA, nullptr, false, FILE_KIND_NULL},
      {"a.wav", 0, &callbacks, false, FILE_KIND_USER},
      {"a.wav", 0, nullptr, true, FILE_KIND_SYSTEM_USER},
      {"http://x", 0, nullptr, true, FILE_KIND_SYSTEM_USER},
      {"http://x", 0, &ignoring, true, FILE_KIND_NETWORK},
      {"a.wav", 0, &ignoring, true, FILE_KIND_DISK},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(chooseFileKind(c.name, c.mode, c.info, c.systemCallbacks), c.kind) << (c.name ? c.name : "(null)");
  }
  // With wide names the char pointer really addresses 16-bit units ending in a zero unit. Read as
  // bytes, the name would end after its first letter on a little-endian machine.
  const uint16_t wide[] = {'H', 'T', 'T', 'P', 'S', ':', '/', '/', 'x', 0};
  EXPECT_EQ(chooseFileKind(reinterpret_cast<const char *>(wide), KREL_MODE_WIDE_NAMES, nullptr, false),
            FILE_KIND_NETWORK);
  const uint16_t wideDisk[] = {'a', '.', 'w', 'a', 'v', 0};
  EXPECT_EQ(chooseFileKind(reinterpret_cast<const char *>(wideDisk), KREL_MODE_WIDE_NAMES, nullptr, false),
            FILE_KIND_DISK);
}

TEST(KrelSoundCreation, StreamBlocksAreAtLeast256FramesInWholeCodecBlocks) {
  // The block is the smallest multiple of the codec block that reaches 256 frames: 200 bytes of
  // mono PCM16 are 100 frames, which gives 300. The ring is the whole number of blocks that fits
  // the decode size, but at least two: 9600 / 256 gives 37 blocks, so 9472 frames, while 1000 /
  // 1500 gives none, so 2 * 1500 = 3000.
  struct Case {
    uint32_t alignBytes;
    KREL_SOUND_FORMAT format;
    int channels;
    uint32_t decodeFrames;
    bool userData;
    uint32_t block;
    uint32_t ring;
  } const cases[] = {
      {200, KREL_SOUND_FORMAT_PCM16, 1, 9600, false, 300, 9600},   // 100 frames a block
      {2, KREL_SOUND_FORMAT_PCM16, 1, 9600, false, 256, 9472},     // one frame a block
      {4096, KREL_SOUND_FORMAT_PCM16, 2, 9600, false, 1024, 9216},
      {0, KREL_SOUND_FORMAT_PCM16, 2, 9600, false, 9600, 19200},   // no alignment: the decode size, two blocks
      {200, KREL_SOUND_FORMAT_PCM16, 1, 100, true, 100, 200},      // user data: the decode size as it is
      {3000, KREL_SOUND_FORMAT_PCM16, 1, 1000, false, 1500, 3000}, // one block is more than the decode size
  };
  for (const Case &c : cases) {
    const uint32_t block = streamBlockFrames(c.alignBytes, c.format, c.channels, c.decodeFrames, c.userData);
    EXPECT_EQ(block, c.block) << c.alignBytes;
    EXPECT_EQ(streamDecodeFrames(block, c.decodeFrames), c.ring) << c.alignBytes;
  }
}

TEST_F(KrelSystemSound, CreationChecksItsArguments) {
  // The pointer starts as a non-null marker that is never followed, so the null check further down
  // proves that a failing creation clears the caller's pointer.
  SoundI *sound = reinterpret_cast<SoundI *>(1);
  EXPECT_EQ(mSystem->createSound("a.wav", 0, nullptr, &sound), KREL_ERR_UNINITIALIZED);
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->createSound("a.wav", 0, nullptr, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->createSound(nullptr, 0, nullptr, &sound), KREL_ERR_INVALID_PARAM);
  KREL_SOUND_CREATE_INFO bad = {};
  bad.size = 12;
  EXPECT_EQ(mSystem->createSound("a.wav", 0, &bad, &sound), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(sound, nullptr);
  // Raw data needs its format, channels and rate.
  KREL_SOUND_CREATE_INFO raw = rawInfo(100, 0, 24000);
  // The info above gives 0 channels, so the call fails on the description of the raw data and not
  // on the data.
  uint8_t data[100] = {};
  EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(data), KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM, &raw,
                                 &sound),
            KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->createSound("no/such/file.wav", 0, nullptr, &sound), KREL_ERR_FILE_NOT_FOUND);
  // Network files are not there yet.
  EXPECT_EQ(mSystem->createSound("HTTPS://example.org/a.wav", 0, nullptr, &sound), KREL_ERR_FORMAT);
  EXPECT_EQ(sound, nullptr);
}

TEST_F(KrelSystemSound, AWavFileBecomesASampleNamedAfterTheFile) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  const std::vector<uint8_t> image = wavImage(2, 22050, 1000);
  const std::string path = writeFile("krel_system_sound.wav", image);
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound(path.c_str(), 0, nullptr, &sound), KREL_OK);
  // Sounds the test does not release itself are handed to the fixture's list.
  mSounds.push_back(sound);
  EXPECT_FALSE(sound->isStream());
  EXPECT_EQ(sound->mLength, 1000u);
  EXPECT_EQ(sound->mChannels, 2);
  EXPECT_EQ(sound->mDefaultFrequency, 22050.0f);
  EXPECT_STREQ(sound->mName, "krel_system_sound.wav");
  EXPECT_EQ(sound->mSoundGroup, mSystem->getMasterSoundGroup());
  ASSERT_NE(sound->mData, nullptr);
  // The sample data starts after the 44 bytes of WAV header; 1000 frames of two 16-bit channels
  // are 4000 bytes.
  EXPECT_EQ(std::memcmp(sound->mData, image.data() + 44, 4000), 0);
  // From memory: no file name to take.
  SoundI *fromMemory = nullptr;
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  // For a sound in memory the pointer stands where the name would be, so the size of the image has
  // to come with the info.
  info.length = static_cast<uint32_t>(image.size());
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(image.data()), KREL_MODE_FROM_MEMORY, &info,
                                 &fromMemory),
            KREL_OK);
  mSounds.push_back(fromMemory);
  EXPECT_STREQ(fromMemory->mName, "");
  EXPECT_EQ(std::memcmp(fromMemory->mData, image.data() + 44, 4000), 0);
}

TEST_F(KrelSystemSound, BackSlashesSeparateTheNameToo) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // On this file system a back slash is part of the file's name.
  const std::string path = writeFile("krel\\dir\\named.wav", wavImage(1, 8000, 10));
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound(path.c_str(), 0, nullptr, &sound), KREL_OK);
  mSounds.push_back(sound);
  // The path holds both kinds of slash; the name begins after the last separator of either kind,
  // here the back slash before "named.wav".
  EXPECT_STREQ(sound->mName, "named.wav");
}

TEST_F(KrelSystemSound, TooManyChannelsGive77) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // Ten frames of 20 channels at two bytes a sample, 400 bytes, so the data matches its
  // description and the channel count is the one thing wrong.
  std::vector<uint8_t> data(20 * 2 * 10, 0);
  KREL_SOUND_CREATE_INFO info = rawInfo(static_cast<uint32_t>(data.size()), 20, 24000);
  SoundI *sound = nullptr;
  EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(data.data()), KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM,
                                 &info, &sound),
            KREL_ERR_TOO_MANY_CHANNELS);
  EXPECT_EQ(sound, nullptr);
  // The same limit is checked again in createSample(), called directly with a wave format instead
  // of through createSound().
  KREL_CODEC_WAVEFORMAT format = {};
  format.format = KREL_SOUND_FORMAT_PCM16;
  format.channels = 20;
  format.frequency = 24000;
  format.lengthInSamples = 10;
  format.lengthInBytes = 400;
  Sample *sample = nullptr;
  EXPECT_EQ(mSystem->createSample(KREL_MODE_MIXER_VOICE, &format, &sample), KREL_ERR_TOO_MANY_CHANNELS);
  // 0xFFFFFFFF mono PCM16 frames need 8589934590 bytes, more than 32 bits can count. The channel
  // count goes back to 1 first, or the channel check would answer before the size is looked at;
  // lengthInBytes still says 400 and does not help.
  format.lengthInSamples = 0xFFFFFFFF;
  format.channels = 1;
  EXPECT_EQ(mSystem->createSample(KREL_MODE_MIXER_VOICE, &format, &sample), KREL_ERR_MEMORY);
  EXPECT_EQ(sample, nullptr);
}

// An output whose samples hold at most two channels and that has voices.
int twoChannels(KREL_OUTPUT_STATE *, KREL_MODE, KREL_SOUND_FORMAT) { return 2; }

TEST_F(KrelSystemSound, ASixChannelDeviceSampleBecomesSixMonoParts) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  Output *output = mSystem->output();
  output->mDescription.setGetSampleChannelLimit(twoChannels);
  // The pool and its voices live on this test's stack. They are lent to the output just long
  // enough to give it voices, and have to be taken out again before the test ends.
  ChannelPool pool;
  ChannelEmulated voices[2];
  ASSERT_EQ(pool.init(output, mSystem, 2), KREL_OK);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(pool.setChannel(i, &voices[i], nullptr), KREL_OK);
  output->mChannelPool = &pool;
  KREL_CODEC_WAVEFORMAT format = {};
  format.format = KREL_SOUND_FORMAT_PCM16;
  format.channels = 6;
  format.frequency = 48000;
  format.lengthInSamples = 100;
  format.lengthInBytes = 1200;
  Sample *sample = nullptr;
  // Mode 0 asks for no kind of voice. With voices in the output's pool the sample gets a device
  // voice, and six channels against a limit of two make it split.
  ASSERT_EQ(mSystem->createSample(0, &format, &sample), KREL_OK);
  EXPECT_EQ(sample->mSubSampleCount, 6);
  EXPECT_EQ(sample->mChannels, 6);
  EXPECT_NE(sample->mMode & KREL_MODE_DEVICE_VOICE, 0u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sample->mSubSamples[i]->mChannels, 1) << i;
    EXPECT_EQ(sample->mSubSamples[i]->mLength, 100u) << i;
    EXPECT_EQ(sample->mSubSamples[i]->mParent, sample) << i;
  }
  // Releasing the parent is enough: the test keeps no pointer to the parts and releases none of
  // them.
  EXPECT_EQ(sample->release(1), KREL_OK);
  // Two channels fit one sample.
  format.channels = 2;
  sample = nullptr;
  ASSERT_EQ(mSystem->createSample(0, &format, &sample), KREL_OK);
  EXPECT_EQ(sample->mSubSampleCount, 0);
  EXPECT_EQ(sample->release(1), KREL_OK);
  // The output lets go of the pool before the voices are closed and the array is freed, so it
  // never points at freed voices. Clearing the pointer and the count then leaves the pool without
  // a dangling array.
  output->mChannelPool = nullptr;
  for (ChannelEmulated &v : voices) v.close();
  KREL_Memory_Free(pool.mVoices);
  pool.mVoices = nullptr;
  pool.mCount = 0;
}

TEST_F(KrelSystemSound, PlayChecksTheChannelIndexAndTheSound) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  SoundI *sound = silentSound(2400);
  ChannelI *channel = nullptr;
  // With four channels the valid indices are 0 to 3, and -1 lets the system choose. Index 4 is the
  // first one out of range.
  EXPECT_EQ(mSystem->playSound(5, sound, false, &channel), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->playSound(4, sound, false, &channel), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->playSound(-1, nullptr, false, &channel), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(channel, nullptr);
  ASSERT_EQ(mSystem->playSound(3, sound, false, &channel), KREL_OK);
  EXPECT_EQ(channel->mIndex, 3);
  // A channel that starts to play is linked in at the head of the in-use list.
  EXPECT_EQ(mSystem->mInUseList.next, &channel->mSystemNode);
  // The handle carries both the channel's index and the system's index, and each can be read back
  // from it alone.
  EXPECT_EQ(handleChannelIndex(channel->mHandle), 3u);
  EXPECT_EQ(handleSystemIndex(channel->mHandle), static_cast<uint32_t>(mSystem->index()));
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystemSound, WithEveryChannelBusyTheTailOfThePriorityListIsReused) {
  ASSERT_EQ(mSystem->init(2, 0, nullptr), KREL_OK);
  SoundI *a = silentSound(24000);
  SoundI *b = silentSound(24000);
  SoundI *c = silentSound(24000);
  ChannelI *first = nullptr, *second = nullptr, *third = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, a, false, &first), KREL_OK);
  ASSERT_EQ(mSystem->playSound(-1, b, false, &second), KREL_OK);
  ASSERT_NE(first, second);
  ASSERT_EQ(second->setVolume(0.1f), KREL_OK);  // the quieter one ranks last
  // The priority list is circular, so the node before its head is the last one, the channel to be
  // taken first when no other is free.
  LinkedListNode *tail = mSystem->priorityList()->prev;
  ChannelI *last = static_cast<ChannelI *>(tail->data);
  EXPECT_EQ(last, second);
  // The handle is copied before the channel is taken over. The new sound gets the same ChannelI
  // object, so the pointers are equal and only the handle shows that the channel has been given to
  // another sound.
  const uint32_t oldHandle = last->mHandle;
  ASSERT_EQ(mSystem->playSound(-1, c, false, &third), KREL_OK);
  EXPECT_EQ(third, second);
  EXPECT_NE(third->mHandle, oldHandle);
  SoundI *current = nullptr;
  third->getCurrentSound(&current);
  EXPECT_EQ(current, c);
  first->getCurrentSound(&current);
  EXPECT_EQ(current, a);
}

TEST_F(KrelSystemSound, AChannelEndsAfterItsSoundsLengthAndGoesBackToTheFreeList) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // One second at the output rate: the non-real-time output mixes one
  // block of 1024 frames per update.
  SoundI *sound = silentSound(24000);
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
  int playing = 0;
  // 23 blocks are 23 * 1024 = 23552 frames, 448 short of the sound's end, so the channel must
  // still play. The two updates after the check bring the mix to 25600 frames, past the end.
  for (int i = 0; i < 23; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  mSystem->getChannelsPlaying(&playing);
  EXPECT_EQ(playing, 1);
  EXPECT_EQ(mSystem->dspClock, 23u * 1024u);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  mSystem->getChannelsPlaying(&playing);
  EXPECT_EQ(playing, 0);
  // A channel that has ended returns to the head of the free list.
  EXPECT_EQ(mSystem->mFreeList.next, &channel->mSystemNode);
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystemSound, ALoopingSoundLoopsForEverByDefault) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  SoundI *sound = silentSound(2400, 24000, KREL_MODE_LOOP_FORWARD);
  ASSERT_NE(sound, nullptr);
  // A loop count of -1 stands for a loop without end, and by default the loop covers the whole
  // sound.
  EXPECT_EQ(sound->mLoopCount, -1);
  EXPECT_EQ(sound->mLoopStart, 0u);
  EXPECT_EQ(sound->mLoopLength, 2400u);
  EXPECT_EQ(sound->mMode & (KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD), KREL_MODE_LOOP_FORWARD);
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
  // 20 blocks of 1024 frames are 20480, more than eight times the sound's 2400 frames, so a sound
  // that did not loop would have ended long before.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  bool playing = false;
  ASSERT_EQ(channel->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
}

// A sound released while it plays stops its channels first: the updates
// after it touch nothing of the freed sound.
TEST_F(KrelSystemSound, ReleasingAPlayingSoundStopsItsChannels) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  for (KREL_MODE kind : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    // 48000 bytes are one second of mono PCM16 at 24000 Hz. The bytes are kept in the fixture's
    // mData, so they outlive the pass that creates the sound from them.
    mData.emplace_back(48000, 0);
    SoundI *sound = createRawSound(mSystem, mData.back().data(), 48000, 1, KREL_SOUND_FORMAT_PCM16, 24000,
                                   KREL_MODE_LOOP_FORWARD | kind);
    ASSERT_NE(sound, nullptr);
    ChannelI *channel = nullptr;
    ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
    ASSERT_EQ(sound->release(1), KREL_OK) << kind;
    // It starts as true so that the check for false proves the call wrote it, although the call
    // returns an error.
    bool playing = true;
    EXPECT_NE(channel->isPlaying(&playing), KREL_OK) << kind;  // no voices left
    EXPECT_FALSE(playing);
    // The mixer runs on after the release: a voice still linked to the sound would now read freed
    // memory.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
    EXPECT_TRUE(mSystem->checkInvariants());
  }
}

TEST_F(KrelSystemSound, AHeaderClaimingMoreThanTheFileIsHeldToTheFile) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // 1,000 frames, but the header says 1.4 GHz and 100 MB of data.
  std::vector<uint8_t> image = wavImage(1, 8000, 1000);
  // The offsets are the fixed ones of a 44-byte WAV header: the rate at byte 24 and the size of
  // the data at byte 40.
  const uint32_t rate = 0x56002200u, bytes = 100u << 20;
  std::memcpy(&image[24], &rate, 4);
  std::memcpy(&image[40], &bytes, 4);
  for (bool stream : {false, true}) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(image.size());
    SoundI *sound = nullptr;
    const KREL_MODE mode = KREL_MODE_FROM_MEMORY | (stream ? KREL_MODE_STREAM : 0);
    ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(image.data()), mode, &info, &sound), KREL_OK) << stream;
    mSounds.push_back(sound);
    // The image has 2044 bytes, so as mono PCM16 it can't hold more than 1022 frames, whatever the
    // header says.
    EXPECT_LE(sound->mLength, static_cast<uint32_t>(image.size()) / 2) << stream;
    if (stream) {
      // A ring sized by time must not follow the false rate: 400 ms at 1.4 GHz would come to more
      // than 500 million frames.
      EXPECT_LE(static_cast<Stream *>(sound)->mRingSample->mLength, 1u << 19);
    }
  }
}

// Data that decodes to more PCM than the file holds (IMA ADPCM, four bits a
// sample) keeps every frame its codec gives, as a sample and as a stream.
TEST_F(KrelSystemSound, AnImaAdpcmSampleKeepsEveryFrameItsCodecDecodes) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/ima.wav";
  ASSERT_TRUE(runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=22050 "
                         "-c:a adpcm_ima_wav " + path));
  const std::vector<uint8_t> file = readFileBytes(path);
  Codec *codec = nullptr;
  // The codec is first opened on its own and read to the end, which gives the frame count and the
  // PCM that the sample and the stream are held to.
  ASSERT_EQ(openCodec(CodecWav::getDescription(), file, 0, nullptr, nullptr, &codec), KREL_OK);
  const uint32_t frames = codec->mState.waveFormats[0].lengthInSamples;
  const std::vector<uint8_t> pcm = readAll(codec);
  codec->release();
  // This guards the point of the test: there are more frames than bytes in the file, so a length
  // held to the file's size would cut the sound short.
  ASSERT_GT(frames, static_cast<uint32_t>(file.size()));
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(file.size());
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(file.data()), KREL_MODE_FROM_MEMORY, &info, &sound),
            KREL_OK);
  mSounds.push_back(sound);
  EXPECT_EQ(sound->mLength, frames);
  Sample *sample = sound->asSample();
  ASSERT_NE(sample, nullptr);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  // The range is in bytes, two for each mono frame. The first part must cover it all, so that a
  // single comparison is enough; unlock() is then given the same pointers and lengths.
  ASSERT_EQ(sample->lock(0, frames * 2, &p1, &p2, &l1, &l2), KREL_OK);
  ASSERT_EQ(l1, frames * 2);
  // The codec may give more than the stated frames, so its output has to be at least as long, not
  // equal.
  ASSERT_GE(pcm.size(), static_cast<size_t>(l1));
  EXPECT_EQ(std::memcmp(p1, pcm.data(), l1), 0);
  EXPECT_EQ(sample->unlock(p1, p2, l1, l2), KREL_OK);
  SoundI *stream = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(file.data()), KREL_MODE_FROM_MEMORY | KREL_MODE_STREAM,
                                 &info, &stream),
            KREL_OK);
  mSounds.push_back(stream);
  EXPECT_EQ(stream->mLength, frames);
}

TEST(KrelSystemNoSound, TheRealTimeNoSoundOutputEndsASoundAfterItsLength) {
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  ASSERT_EQ(system->setOutput(2), KREL_OK);
  // Blocks of 256 frames, four of them, keep the device's buffer at 1024 frames, about 43 ms at
  // 24000 Hz and short against the sound's 250 ms.
  ASSERT_EQ(system->setDSPBufferSize(256, 4), KREL_OK);
  ASSERT_EQ(system->init(4, 0, nullptr), KREL_OK);
  // A quarter of a second at the output rate.
  std::vector<uint8_t> data(6000 * 2, 0);
  KREL_SOUND_CREATE_INFO info = rawInfo(static_cast<uint32_t>(data.size()), 1, 24000);
  SoundI *sound = nullptr;
  ASSERT_EQ(system->createSound(reinterpret_cast<const char *>(data.data()), KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM,
                                &info, &sound),
            KREL_OK);
  ChannelI *channel = nullptr;
  ASSERT_EQ(system->playSound(-1, sound, false, &channel), KREL_OK);
  uint32_t start = 0, now = 0;
  KREL_OS_Time_GetMilliseconds(&start);
  int playing = 1;
  while (playing) {
    ASSERT_EQ(system->update(), KREL_OK);
    system->getChannelsPlaying(&playing);
    KREL_OS_Time_GetMilliseconds(&now);
    // The loop gives up after five seconds, so an output that never ends the sound fails the check
    // below instead of hanging. The unsigned difference stays right even if the millisecond
    // counter wraps.
    if (now - start > 5000) break;
    KREL_OS_Time_Sleep(5);
  }
  EXPECT_EQ(playing, 0);
  // Not before the device could have played it.
  EXPECT_GE(now - start, 200u);
  // The mixer's clock must have passed all 6000 frames of the sound, which shows that it ended by
  // playing and not early.
  EXPECT_GE(system->dspClock, 6000u);
  system->stopSound(sound);
  EXPECT_EQ(sound->release(1), KREL_OK);
  EXPECT_EQ(system->release(), KREL_OK);
}

TEST_F(KrelSystemSound, ThreeDChannelsMeasureTheirDistanceFromTheSystemsListener) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  SoundI *sound = silentSound(24000, 24000, KREL_MODE_3D);
  ASSERT_NE(sound, nullptr);
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
  const KREL_VECTOR at = {0.0f, 0.0f, 10.0f};
  // The listener is left where the system put it, and the distance is worked out in the update, so
  // it is read only after one.
  ASSERT_EQ(channel->set3DAttributes(&at, nullptr), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  // Inverse roll-off from the default minimum distance 1: 1 / 10.
  EXPECT_NEAR(channel->mDistance, 10.0f, 1e-5f);
  EXPECT_NEAR(channel->mDistanceVolume, 0.1f, 1e-5f);
}

TEST_F(KrelSystemSound, VirtualChannelsGetRealVoicesOnceSomeAreFree) {
  // 40 channels for 36 sounds, so no channel is taken from another and only real voices run short.
  // Each sound has 240000 frames, ten seconds at the output rate, so none ends by itself.
  ASSERT_EQ(mSystem->init(40, 0, nullptr), KREL_OK);
  std::vector<ChannelI *> channels;
  for (int i = 0; i < 36; ++i) {
    SoundI *sound = silentSound(240000);
    ChannelI *channel = nullptr;
    ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK) << i;
    channels.push_back(channel);
  }
  // 32 software voices: the last four play on emulated voices.
  const auto virtualCount = [&] {
    int n = 0;
    for (ChannelI *c : channels) {
      bool v = false;
      if (c->isVirtual(&v) == KREL_OK && v) ++n;
    }
    return n;
  };
  EXPECT_EQ(virtualCount(), 4);
  advance(100);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(virtualCount(), 4);  // no free voice yet
  uint32_t position = 0;
  // This position, read while all real voices are still taken, is the lower bound for the last
  // four channels: one that started again from 0 on its new voice would fall below it.
  ASSERT_EQ(channels[35]->getPosition(&position, KREL_TIMEUNIT_PCM), KREL_OK);
  // Two real channels stop: two virtual ones take their voices, where they
  // had got to.
  ASSERT_EQ(channels[0]->stop(), KREL_OK);
  ASSERT_EQ(channels[1]->stop(), KREL_OK);
  advance(100);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  int stillVirtual = 0;
  for (size_t i = 32; i < 36; ++i) {
    bool v = false;
    ASSERT_EQ(channels[i]->isVirtual(&v), KREL_OK);
    stillVirtual += v ? 1 : 0;
    uint32_t at = 0;
    ASSERT_EQ(channels[i]->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_GE(at, position) << i;
  }
  EXPECT_EQ(stillVirtual, 2);
  int playing = 0;
  mSystem->getChannelsPlaying(&playing);
  EXPECT_EQ(playing, 34);
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystemSound, ANonblockingSoundIsInState1AndPlaysWith54UntilItIsOpen) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  UserFileImage::image = wavImage(1, 24000, 2400);
  // The gate is shut before the sound is created, so the worker can't finish the open and the
  // loading state is certain to be seen.
  UserFileImage::gate.store(0);
  KREL_SOUND_CREATE_INFO info = UserFileImage::info();
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound("dir/gated.wav", KREL_MODE_ASYNC_OPEN, &info, &sound), KREL_OK);
  ASSERT_NE(sound, nullptr);
  mSounds.push_back(sound);
  EXPECT_EQ(sound->mOpenState, KREL_OPENSTATE_LOADING);
  ChannelI *channel = nullptr;
  EXPECT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_ERR_NOT_READY);
  EXPECT_EQ(channel, nullptr);
  UserFileImage::gate.store(1);
  // The wait ends when the state changes or after 5000 sleeps of 1 ms, so a stuck worker fails the
  // check and does not hang the test.
  for (int i = 0; i < 5000 && sound->mOpenState == KREL_OPENSTATE_LOADING; ++i) KREL_OS_Time_Sleep(1);
  ASSERT_EQ(sound->mOpenState, KREL_OPENSTATE_READY);
  // Length and name are read only once the state is ready, because the open on the worker supplies
  // the length.
  EXPECT_EQ(sound->mLength, 2400u);
  EXPECT_STREQ(sound->mName, "gated.wav");
  EXPECT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
}

TEST_F(KrelSystemSound, NonblockingNamesLongerThanTheRecordGive37) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // 1025 characters would be cut to another, existing name.
  const std::string dir = ::testing::TempDir();
  // The folder, the padding and the four characters of ".wav" add up to 1024, the longest name
  // taken. One more character has to be refused at once, by the call itself.
  std::string name = dir + std::string(1024 - dir.size() - 4, 'a') + ".wav";
  ASSERT_EQ(name.size(), 1024u);
  SoundI *sound = nullptr;
  const std::string longer = name + "x";
  EXPECT_EQ(mSystem->createSound(longer.c_str(), KREL_MODE_ASYNC_OPEN, nullptr, &sound), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(sound, nullptr);
  // The limit counts characters, not bytes: 1025 wide characters and their terminator are refused
  // like the narrow name.
  std::vector<uint16_t> wide(1025, 'a');
  wide.push_back(0);
  EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(wide.data()), KREL_MODE_ASYNC_OPEN | KREL_MODE_WIDE_NAMES,
                                 nullptr, &sound),
            KREL_ERR_INVALID_PARAM);
  // 1024 characters are taken (the file does not exist: the open fails on
  // the worker).
  ASSERT_EQ(mSystem->createSound(name.c_str(), KREL_MODE_ASYNC_OPEN, nullptr, &sound), KREL_OK);
  mSounds.push_back(sound);
  for (int i = 0; i < 5000 && sound->mOpenState == KREL_OPENSTATE_LOADING; ++i) KREL_OS_Time_Sleep(1);
  EXPECT_EQ(sound->mOpenState, KREL_OPENSTATE_ERROR);
  // The call that made the request has already returned KREL_OK, so the worker's error can only be
  // found in the sound's async record.
  EXPECT_EQ(sound->mAsyncData->result, KREL_ERR_FILE_NOT_FOUND);
}

TEST_F(KrelSystemSound, AStreamGetsItsRingFilledFromTheStart) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  // 20000 frames are more than the ring holds, so right after creation the ring must have exactly
  // the first 9472 of them, before anything has been played.
  const std::vector<uint8_t> image = wavImage(1, 24000, 20000);
  const std::string path = writeFile("krel_stream.wav", image);
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createStream(path.c_str(), 0, nullptr, &sound), KREL_OK);
  mSounds.push_back(sound);
  ASSERT_TRUE(sound->isStream());
  Stream *stream = static_cast<Stream *>(sound);
  EXPECT_EQ(stream->mLength, 20000u);
  ASSERT_NE(stream->mRingSample, nullptr);
  // 400 ms at 24000 Hz, in blocks of 256 frames.
  EXPECT_EQ(stream->mFillBlock, 256u);
  EXPECT_EQ(stream->mRingSample->mLength, 9472u);
  EXPECT_EQ(std::memcmp(stream->mRingSample->mData, image.data() + 44, 9472 * 2), 0);
  EXPECT_NE(stream->mMode & KREL_MODE_STREAM, 0u);
}

}  // namespace

namespace {

constexpr uint32_t kRamp = DSPConnectionI::kRampFrames;

// Reads one 16-bit value, low byte first, after the 44-byte header: index 3 is made of bytes 50
// and 51. The index counts samples, so channel c of stereo frame n is at 2 * n + c.
int16_t sampleAt(const std::vector<uint8_t> &image, size_t index) {
  return static_cast<int16_t>(image[44 + 2 * index] | (image[45 + 2 * index] << 8));
}

// A new voice's group connection starts silent and glides to its levels
// over its first kRamp frames: frame n plays at n / kRamp of the level.
double rampIn(uint64_t frame) { return frame < kRamp ? static_cast<double>(frame) / kRamp : 1.0; }

class KrelSystemPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
    mOut = tempPath("system_play.wav");
    // The file name is set between the two other calls: setOutput() provides the writer that the
    // cast relies on, and init() comes after the name is in place.
    ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName(mOut.c_str()), KREL_OK);
    ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  }
  void TearDown() override {
    if (mSystem) EXPECT_EQ(mSystem->release(), KREL_OK);
  }
  // Plays the sound to its end and a block more, then closes the system so
  // that the file is complete.
  std::vector<int16_t> play(SoundI *sound, int updates) {
    ChannelI *channel = nullptr;
    EXPECT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK);
    for (int i = 0; i < updates; ++i) EXPECT_EQ(mSystem->update(), KREL_OK);
    // The sound goes before the system that made it, and the file is read only after the system's
    // release has completed it.
    EXPECT_EQ(sound->release(1), KREL_OK);
    EXPECT_EQ(mSystem->release(), KREL_OK);
    // Null tells TearDown() that nothing is left to release, and tells a test that needs another
    // run to call SetUp() again.
    mSystem = nullptr;
    return wavWriterSamples(mOut);
  }
  SystemI *mSystem = nullptr;
  std::string mOut;
};

TEST_F(KrelSystemPlay, StereoAtTheOutputRateComesOutBitForBitAsASampleAndAsAStream) {
  for (bool stream : {false, true}) {
    // play() released the system in the first pass, so the stream pass builds a new one, which
    // writes to the same path.
    if (!mSystem) SetUp();
    const std::vector<uint8_t> image = wavImage(2, 24000, 4800);
    const std::string path = writeFile("krel_play_in.wav", image);
    SoundI *sound = nullptr;
    ASSERT_EQ(stream ? mSystem->createStream(path.c_str(), 0, nullptr, &sound)
                     : mSystem->createSound(path.c_str(), 0, nullptr, &sound),
              KREL_OK);
    const std::vector<int16_t> out = play(sound, 6);
    ASSERT_GE(out.size(), 2u * 4800u) << stream;
    // Bit for bit once the voice's levels have ramped in; within the
    // ramp the file scaled by the ramp (the writer truncates, 1 LSB).
    size_t differ = 0, worst = 0;
    for (size_t i = 0; i < 2u * 4800u; ++i) {
      // The index counts interleaved samples, two to a frame, so the ramp ends at 2 * kRamp and
      // sample i belongs to frame i / 2.
      if (i >= 2u * kRamp) {
        differ += out[i] != sampleAt(image, i);
        continue;
      }
      const double expected = std::trunc(sampleAt(image, i) * rampIn(i / 2));
      // Adding 0.5 before the cast rounds the distance to the nearest whole step, so a tiny
      // floating-point error does not count as one.
      const size_t d = static_cast<size_t>(std::fabs(out[i] - expected) + 0.5);
      if (d > worst) worst = d;
    }
    EXPECT_EQ(differ, 0u) << stream;
    EXPECT_LE(worst, 1u) << stream;
    EXPECT_EQ(out[0], 0) << stream;  // the first frame plays at level 0
    // Nothing after the sound's end.
    for (size_t i = 2u * 4800u; i < out.size(); ++i) differ += out[i] != 0;
    EXPECT_EQ(differ, 0u) << stream;
  }
}

TEST_F(KrelSystemPlay, MonoAt22050HzIsLinearlyInterpolatedAndPannedToTheCentre) {
  const uint32_t frames = 2205;
  const std::vector<uint8_t> image = wavImage(1, 22050, frames);
  const std::string path = writeFile("krel_play_mono.wav", image);
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound(path.c_str(), 0, nullptr, &sound), KREL_OK);
  const std::vector<int16_t> out = play(sound, 4);
  // 32.32 steps of 22050 / 24000 through the sound.
  const uint64_t step = (static_cast<uint64_t>(22050) << 32) / 24000;
  size_t checked = 0, worst = 0;
  // The loop stops while source frame i + 1 still exists, because the interpolation needs both
  // neighbours, and before it runs past the written samples.
  for (uint64_t n = 0, position = 0; (position >> 32) + 1 < frames && 2 * n + 1 < out.size(); ++n, position += step) {
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const double fraction = static_cast<double>(position & 0xFFFFFFFFu) / 4294967296.0;
    const double x = sampleAt(image, i) + (sampleAt(image, i + 1) - sampleAt(image, i)) * fraction;
    // 0.7071 is one over the square root of two, the level at which a centred mono voice goes to
    // each side.
    const double expected = x * 0.70710678 * rampIn(n);
    for (int c = 0; c < 2; ++c) {
      const size_t d = static_cast<size_t>(std::fabs(out[2 * n + c] - expected) + 0.5);
      if (d > worst) worst = d;
    }
    ++checked;
  }
  // 2205 source frames give about 2399 output frames to check. The lower bound keeps the test from
  // passing on a file that came out too short.
  EXPECT_GT(checked, 2000u);
  EXPECT_LE(worst, 1u);
}


// Plays and stops a stream on the caller's thread while the stream thread
// decodes ahead of it: each stop leaves the stream voice stopped, unlinked
// and without ring voices, whether or not the stream thread was inside
// the voice's update.
TEST(KrelSystemStreamStop, StopsRunAgainstTheStreamThread) {
  SystemI *system = nullptr;
  ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
  ASSERT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
  ASSERT_EQ(system->init(4, 0, nullptr), KREL_OK);
  const std::string path = writeFile("krel_stop_race.wav", wavImage(1, 24000, 96000));
  SoundI *sound = nullptr;
  ASSERT_EQ(system->createStream(path.c_str(), KREL_MODE_LOOP_FORWARD, nullptr, &sound), KREL_OK);
  // The stream has one voice of its own that every play uses again, so the pointer taken here
  // stays good for all 120 rounds.
  ChannelStream *voice = static_cast<Stream *>(sound)->mStreamVoice;
  ASSERT_NE(voice, nullptr);
  int decodedWhilePlaying = 0;
  for (int i = 0; i < 120; ++i) {
    ChannelI *channel = nullptr;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), KREL_OK) << i;
    for (int u = 0; u <= i % 4; ++u) ASSERT_EQ(system->update(), KREL_OK);
    if (i % 10 == 0) {
      // Now and then until the stream thread has decoded a block.
      for (int wait = 0; wait < 500; ++wait) {
        // The stream thread may change the counter at the same time, so it is read under the
        // stream lock. The lock is given back before the update and the sleep, or the stream
        // thread could not get on with its decoding.
        system->lockStreams();
        const bool decoded = voice->mRefilledTotal > 0;
        system->unlockStreams();
        if (decoded) break;
        ASSERT_EQ(system->update(), KREL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      // Pauses of 0, 300, 600, 900 and 1200 microseconds, together with one to four updates, vary
      // the moment at which the stop meets the stream thread.
      std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 5)));
    }
    system->lockStreams();
    decodedWhilePlaying += voice->mRefilledTotal > 0;
    system->unlockStreams();
    // The stop is called without the stream lock, so that it has to deal with a running stream
    // update by itself.
    ASSERT_EQ(channel->stop(), KREL_OK) << i;
    // All the checks are made under one hold of the lock, so they see a single state that the
    // stream thread can't change between them.
    system->lockStreams();
    EXPECT_TRUE(voice->checkInvariants()) << i;
    EXPECT_NE(voice->mFlags & KREL_VOICE_STOPPED, 0u) << i;
    EXPECT_EQ(voice->mStreamLink.data, nullptr) << i;
    for (ChannelReal *ring : voice->mRingVoices) EXPECT_EQ(ring, nullptr) << i;
    system->unlockStreams();
  }
  // The rounds 0, 10, up to 110 wait for a decoded block, which makes 12. Fewer would mean that
  // the stops did not run against a working stream thread.
  EXPECT_GE(decodedWhilePlaying, 12);
  EXPECT_EQ(sound->release(1), KREL_OK);
  EXPECT_EQ(system->release(), KREL_OK);
}


// A user-data stream made with three empty sub-sound slots, given three
// WAV streams of 6000, 2000 and 4000 stereo frames and the sequence 2, 0,
// 1, played through a ring shorter than the sequence into the WAV writer.
class KrelSystemSequence : public ::testing::Test {
 protected:
  // In the order 2, 0, 1 the entries start at frames 0, 4000 and 10000 and end at 12000; the seek
  // tests below rely on these positions.
  static constexpr uint32_t kLengths[3] = {6000, 2000, 4000};
  void SetUp() override {
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
    mOut = tempPath("system_sequence.wav");
    ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName(mOut.c_str()), KREL_OK);
    ASSERT_EQ(mSystem->init(8, mInitFlags, nullptr), KREL_OK);
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.numSubSounds = 3;
    info.format = KREL_SOUND_FORMAT_PCM16;
    info.channels = 2;
    info.defaultFrequency = 24000;
    info.decodeBufferSize = 2048;
    // There is no name and no data to open: the parent only describes the format and the slots,
    // and its sound comes from the streams put into them.
    ASSERT_EQ(mSystem->createStream(nullptr, KREL_MODE_USER_DATA, &info, &mParent), KREL_OK);
    ASSERT_EQ(mParent->mSubSoundCount, 3);
    // Were the ring as long as the sequence, it could all be filled at once and the tests would
    // not show decoding across entries during play.
    ASSERT_LT(static_cast<Stream *>(mParent)->mRingSample->mLength, 12000u);  // decoded ahead while it plays
    for (int k = 0; k < 3; ++k) {
      // Each file has its own seed, so a wrong entry or a wrong order gives different samples and
      // not only different lengths.
      mImages[k] = wavImage(2, 24000, kLengths[k], 11 + 1000 * static_cast<uint32_t>(k));
      mPaths[k] = writeFile("krel_entry" + std::to_string(k) + ".wav", mImages[k]);
      SoundI *sub = nullptr;
      ASSERT_EQ(mSystem->createStream(mPaths[k].c_str(), 0, nullptr, &sub), KREL_OK);
      // From here on the parent owns the stream: the test does not release it, and the parent's
      // release takes it along.
      ASSERT_EQ(mParent->setSubSound(k, sub), KREL_OK);
    }
    const int order[3] = {2, 0, 1};
    ASSERT_EQ(mParent->setSubSoundSequence(order, 3), KREL_OK);
    EXPECT_EQ(mParent->mLength, 12000u);
    for (int k : order) {
      for (uint32_t i = 0; i < 2 * kLengths[k]; ++i) mExpected.push_back(sampleAt(mImages[k], i));
    }
  }
  void TearDown() override {
    if (mParent) EXPECT_EQ(mParent->release(1), KREL_OK);  // with its sub-sounds
    if (mSystem) EXPECT_EQ(mSystem->release(), KREL_OK);
  }
  // The written samples after `updates` updates.
  std::vector<int16_t> finish(int updates) {
    // The parent is released before the system, and both pointers are then cleared so that
    // TearDown() does not release them again.
    for (int i = 0; i < updates; ++i) EXPECT_EQ(mSystem->update(), KREL_OK);
    EXPECT_EQ(mParent->release(1), KREL_OK);
    EXPECT_EQ(mSystem->release(), KREL_OK);
    mParent = nullptr;
    mSystem = nullptr;
    return wavWriterSamples(mOut);
  }
  // Counts samples of `written` from `at` on that differ from the
  // sequence's from `from` on (silence past its end); the first 2 * kRamp
  // written samples ramp in and may differ by 1 LSB, reported in *worst.
  static size_t differences(const std::vector<int16_t> &written, const std::vector<int16_t> &expected, size_t from,
                            size_t *worst) {
    size_t differ = 0;
    *worst = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      // Both positions count samples, not frames, so a start at stereo frame 5000 is passed as 2 *
      // 5000.
      const size_t j = from + i;
      const int16_t want = j < expected.size() ? expected[j] : 0;
      // Past the end of the sequence the sample must be exactly 0 even inside the ramp, because
      // silence scaled by any level is still silence.
      if (i >= 2u * kRamp || j >= expected.size()) {
        differ += written[i] != want;
      } else {
        const size_t d = static_cast<size_t>(std::fabs(written[i] - std::trunc(want * rampIn(i / 2))) + 0.5);
        if (d > *worst) *worst = d;
      }
    }
    return differ;
  }
  // The stream service runs in the update unless a test asks for the
  // stream thread.
  int mInitFlags = KREL_INIT_STREAM_FROM_UPDATE;
  SystemI *mSystem = nullptr;
  SoundI *mParent = nullptr;
  std::string mOut;
  std::string mPaths[3];
  std::vector<uint8_t> mImages[3];
  std::vector<int16_t> mExpected;
};

// Indexing the array with a variable uses it as an object, and before C++17 that needs this
// definition outside the class.
constexpr uint32_t KrelSystemSequence::kLengths[3];

TEST_F(KrelSystemSequence, AStreamPlaysItsSequenceOfStreamsInOrder) {
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, mParent, false, &channel), KREL_OK);
  // The sequence lasts 12000 frames; at 1024 a block, 16 updates write 16384, so the silence after
  // its end is checked as well.
  const std::vector<int16_t> written = finish(16);
  ASSERT_GE(written.size(), mExpected.size());
  size_t worst = 0;
  EXPECT_EQ(differences(written, mExpected, 0, &worst), 0u);
  EXPECT_LE(worst, 1u);
}

TEST_F(KrelSystemSequence, ASeekLandsInTheEntryThatHoldsThePosition) {
  // Frame 5000 lies 1000 frames into the second entry (sub-sound 0).
  ChannelI *channel = nullptr;
  // The channel starts paused, so the seek happens before any frame is mixed and the file begins
  // directly with frame 5000.
  ASSERT_EQ(mSystem->playSound(-1, mParent, true, &channel), KREL_OK);
  ASSERT_EQ(channel->setPosition(5000, KREL_TIMEUNIT_PCM), KREL_OK);
  // 9 is not an entry of this sequence, so a call that wrote nothing could not pass for a right
  // answer.
  uint32_t entry = 9;
  ASSERT_EQ(channel->getPosition(&entry, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  EXPECT_EQ(entry, 1u);
  ASSERT_EQ(channel->setPaused(false), KREL_OK);
  const std::vector<int16_t> written = finish(10);
  ASSERT_GE(written.size(), mExpected.size() - 2 * 5000);
  size_t worst = 0;
  EXPECT_EQ(differences(written, mExpected, 2 * 5000, &worst), 0u);
  EXPECT_LE(worst, 1u);
}

TEST_F(KrelSystemSequence, AnEntrySeekPlaysThatEntryFromItsStart) {
  // Entry 1 (sub-sound 0) starts after the 4000 frames of entry 0.
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, mParent, false, &channel), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_EQ(channel->setPaused(true), KREL_OK);
  // The entry seek goes to the channel's voice itself, while the positions are read back through
  // the channel.
  ASSERT_EQ(channel->mVoices[0]->setPosition(1, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  uint32_t frame = 0, entry = 9;
  ASSERT_EQ(channel->getPosition(&frame, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(frame, 4000u);
  ASSERT_EQ(channel->getPosition(&entry, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  EXPECT_EQ(entry, 1u);
  // The last entry's start, and none beyond the last.
  ASSERT_EQ(channel->mVoices[0]->setPosition(2, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  ASSERT_EQ(channel->getPosition(&frame, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(frame, 10000u);
  // The sequence has entries 0 to 2, so 3 is refused. The voice is then sent back to entry 1,
  // which undoes the move to entry 2 before play goes on.
  EXPECT_EQ(channel->mVoices[0]->setPosition(3, KREL_TIMEUNIT_SEQUENCE), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(channel->mVoices[0]->setPosition(1, KREL_TIMEUNIT_SEQUENCE), KREL_OK);
  // After the first block, what plays is entry 1 on.
  uint32_t block = 0;
  int blocks = 0;
  ASSERT_EQ(mSystem->getDSPBufferSize(&block, &blocks), KREL_OK);
  ASSERT_EQ(channel->setPaused(false), KREL_OK);
  const std::vector<int16_t> written = finish(10);
  ASSERT_GE(written.size(), 2u * block + (mExpected.size() - 2 * 4000));
  size_t differ = 0;
  // The one update before the pause has already written a block of entry 0, so the comparison
  // begins after it. It is exact, without the allowance for a ramp, since the voice went through
  // its ramp in that block.
  for (size_t i = 2u * block; i < written.size(); ++i) {
    const size_t j = 2 * 4000 + (i - 2u * block);
    differ += written[i] != (j < mExpected.size() ? mExpected[j] : 0);
  }
  EXPECT_EQ(differ, 0u);
}

TEST_F(KrelSystemSequence, ANewSequenceStopsTheChannelsThatPlayIt) {
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, mParent, false, &channel), KREL_OK);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  int playing = 0;
  ASSERT_EQ(mSystem->getChannelsPlaying(&playing), KREL_OK);
  ASSERT_EQ(playing, 1);
  const int order[2] = {1, 2};
  // The change takes effect at once: the playing channel is already gone when it is counted next,
  // with no update in between. The new length is 2000 + 4000 = 6000.
  ASSERT_EQ(mParent->setSubSoundSequence(order, 2), KREL_OK);
  ASSERT_EQ(mSystem->getChannelsPlaying(&playing), KREL_OK);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(mParent->mLength, 6000u);
  // The new sequence plays from its start, after the one block of the old.
  uint32_t block = 0;
  int blocks = 0;
  ASSERT_EQ(mSystem->getDSPBufferSize(&block, &blocks), KREL_OK);
  ASSERT_EQ(mSystem->playSound(-1, mParent, false, &channel), KREL_OK);
  const std::vector<int16_t> written = finish(10);
  std::vector<int16_t> expected;
  for (int k : order) {
    for (uint32_t i = 0; i < 2 * kLengths[k]; ++i) expected.push_back(sampleAt(mImages[k], i));
  }
  ASSERT_GE(written.size(), 2u * block + expected.size());
  size_t worst = 0;
  // The first block still comes from the old sequence and is cut off. What is left starts with a
  // new voice, so its ramp is counted from index 0 again.
  const std::vector<int16_t> second(written.begin() + 2 * static_cast<std::ptrdiff_t>(block), written.end());
  EXPECT_EQ(differences(second, expected, 0, &worst), 0u);
  EXPECT_LE(worst, 1u);
}

class KrelSystemSequenceThreaded : public KrelSystemSequence {
 protected:
  // Without the flag the stream service runs on its own thread, and everything else of the base
  // fixture stays as it is.
  KrelSystemSequenceThreaded() { mInitFlags = 0; }
};

// Sub-sounds are detached, released and replaced while the stream thread
// decodes the sequence: each change waits out a running stream update, so
// no decode reads a released stream.
TEST_F(KrelSystemSequenceThreaded, SubSoundsChangeWhileTheStreamThreadDecodesThem) {
  ChannelI *channel = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, mParent, false, &channel), KREL_OK);
  for (int i = 0; i < 30; ++i) {
    const int k = i % 3;
    SoundI *old = nullptr;
    ASSERT_EQ(mParent->getSubSound(k, &old), KREL_OK);
    // The slot is emptied before the old stream is released, so the parent never points at a
    // released stream. Once detached, the old stream is the test's to release.
    ASSERT_EQ(mParent->setSubSound(k, nullptr), KREL_OK);
    ASSERT_EQ(old->release(1), KREL_OK);
    SoundI *fresh = nullptr;
    ASSERT_EQ(mSystem->createStream(mPaths[k].c_str(), 0, nullptr, &fresh), KREL_OK);
    ASSERT_EQ(mParent->setSubSound(k, fresh), KREL_OK);
    ASSERT_EQ(mSystem->update(), KREL_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(mParent->checkInvariants()) << i;
  }
  // 30 rounds replace each of the three slots ten times with a stream of the same length, so the
  // sequence must add up to 12000 frames again.
  EXPECT_EQ(mParent->mLength, 12000u);
}

TEST_F(KrelSystemSequence, SubSoundSlotsAreForStreamsOnly) {
  // Slots need a stream, so the same info without the stream mode is unsupported. 65537 slots, one
  // more than 2 to the power of 16, are an invalid parameter even for a stream.
  struct Case {
    KREL_MODE mode;
    int slots;
    KREL_RESULT result;
  };
  const Case cases[] = {
      {KREL_MODE_USER_DATA | KREL_MODE_STREAM, 2, KREL_OK},
      {KREL_MODE_USER_DATA, 2, KREL_ERR_UNSUPPORTED},
      {KREL_MODE_USER_DATA | KREL_MODE_STREAM, 65537, KREL_ERR_INVALID_PARAM},
  };
  for (const Case &c : cases) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.numSubSounds = c.slots;
    info.format = KREL_SOUND_FORMAT_PCM16;
    info.channels = 1;
    info.defaultFrequency = 24000;
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createSound(nullptr, c.mode, &info, &sound), c.result) << c.slots;
    if (c.result != KREL_OK) {
      EXPECT_EQ(sound, nullptr);
      continue;
    }
    EXPECT_EQ(sound->mSubSoundCount, c.slots);
    // Empty slots and no sequence: nothing to play.
    ChannelI *channel = nullptr;
    EXPECT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_ERR_NO_SUBSOUND_DATA);
    EXPECT_EQ(sound->release(1), KREL_OK);
  }
}

}  // namespace
