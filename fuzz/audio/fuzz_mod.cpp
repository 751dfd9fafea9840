// The MOD codec and its song engine under untrusted input: the header,
// sample headers, patterns and sample data over a memory file, then the
// song played through its voices and target unit. Input layout: byte 0
// picks the mode (bit 0 measures the exact length, bit 1 float output,
// bit 2 seeks back by PCM after the first reads, bit 3 seeks to an order
// from byte 1), byte 1 the order and the speed factor's choice, the rest
// is the file. Each input opens the codec on one system, reads a few
// blocks, seeks, reads again, checks the song's invariants and releases it.
#include "audio/src/krel.h"
#include "audio/src/krel_codec_mod.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzSong.h"

#include <cstdint>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kNoSoundNRT = 4;

SystemI *sSystem = nullptr;
PluginFactory *sFactory = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  sFactory = PluginFactory::create();
  FUZZ_CHECK(sFactory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const uint8_t modeByte = data[0];
  const uint8_t choice = data[1];
  FuzzSongPlan plan;
  if (modeByte & 1) plan.mode |= KREL_MODE_EXACT_LENGTH;
  if (modeByte & 2) plan.mode |= KREL_MODE_MIXER_VOICE;
  if (choice & 0x80) plan.speed = choice & 3;
  plan.seekBack = (modeByte & 4) != 0;
  if (modeByte & 8) plan.order = choice & 0x7F;
  fuzzSong<CodecMOD>(sSystem, sFactory, CodecMOD::getDescription(), data + 2, static_cast<uint32_t>(size - 2), plan,
                     [](CodecMOD *mod) {
                       FUZZ_CHECK(mod->mChannelCount >= 1 && mod->mChannelCount <= CodecMOD::kMaxChannels);
                     });
  return 0;
}
