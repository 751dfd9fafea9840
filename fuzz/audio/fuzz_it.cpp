// The IT codec under untrusted input: first its readers alone (the
// header, the order list, the extension chunks, every instrument and
// sample header the offset tables name, the compressed sample decoder over
// each sample's data and the packed-row decoder over each pattern), then
// the codec itself over a memory file: open, a few reads that play the
// song through its voices, envelopes and plug-in units, seeks, more reads,
// the song's invariants, release. Input layout: byte 0 (bit 0 decodes
// every compressed sample again with double deltas, bit 1 measures the
// exact length, bit 2 float output, bit 3 seeks back by PCM after the
// first reads, bit 4 seeks to the order of byte 1, bit 5 a speed factor
// by byte 1), byte 1 the order and the factor's choice, the rest is the
// file.
#include "audio/src/krel.h"
#include "audio/src/krel_codec_it.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzSong.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr uint32_t kMaxFrames = 1 << 17;
constexpr int kNoSoundNRT = 4;

SystemI *sSystem = nullptr;
PluginFactory *sFactory = nullptr;

uint32_t le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void readers(bool doubleDelta, const uint8_t *file, uint32_t length);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  FUZZ_CHECK(sSystem->setUpPlugins() == KREL_OK);
  sFactory = PluginFactory::create();
  FUZZ_CHECK(sFactory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const uint32_t length = static_cast<uint32_t>(size - 2);
  readers(data[0] & 1, data + 2, length);
  const uint8_t modeByte = data[0];
  const uint8_t choice = data[1];
  FuzzSongPlan plan;
  if (modeByte & 2) plan.mode |= KREL_MODE_EXACT_LENGTH;
  if (modeByte & 4) plan.mode |= KREL_MODE_MIXER_VOICE;
  if (modeByte & 0x20) plan.speed = choice & 3;
  plan.seekBack = (modeByte & 8) != 0;
  if (modeByte & 0x10) plan.order = choice & 0x7F;
  fuzzSong<CodecIT>(sSystem, sFactory, CodecIT::getDescription(), data + 2, length, plan,
                    [](CodecIT *it) { FUZZ_CHECK(it->mChannelCount == CodecIT::kChannels); });
  return 0;
}

namespace {

void readers(bool doubleDelta, const uint8_t *file, uint32_t length) {
  if (length < ITHeader::kBytes) return;
  ITHeader header;
  if (itParseHeader(file, &header) != KREL_OK) return;
  FUZZ_CHECK(header.orderCount <= 256 && header.sampleCount <= 255);
  uint64_t at = ITHeader::kBytes;
  if (at + header.orderCount > length) return;
  const int orders = itOrderCount(file + at, header.orderCount);
  FUZZ_CHECK(orders >= 1 && orders <= 256);
  at += header.orderCount;
  const uint64_t tables = at;
  at += 4ull * (header.instrumentCount + header.sampleCount + header.patternCount);
  if (at + 2 > length) return;
  at += 2 + 8ull * (file[at] | (file[at + 1] << 8));
  if (at <= length) {
    static ITExtension extension;
    itParseExtension(file + at, static_cast<uint32_t>(length - at), &extension);
    FUZZ_CHECK(extension.checkInvariants() && extension.consumed <= length - at);
  }
  auto offsetAt = [&](uint32_t i) { return le32(file + tables + 4ull * i); };

  for (uint32_t i = 0; i < header.instrumentCount; ++i) {
    const uint32_t o = offsetAt(i);
    if (o > length || length - o < ITInstrument::kBytes) continue;
    ITInstrument instrument;
    if (itParseInstrument(file + o, &instrument) == KREL_OK) {
      for (const ITEnvelope *e : {&instrument.volumeEnvelope, &instrument.panEnvelope, &instrument.pitchEnvelope}) {
        FUZZ_CHECK(e->pointCount <= ITEnvelope::kPoints && (!(e->flags & 1) || e->pointCount >= 2));
      }
    }
  }

  static uint8_t scratch[kITScratchBytes];
  std::vector<int16_t> out;
  for (uint32_t i = 0; i < header.sampleCount; ++i) {
    const uint32_t o = offsetAt(header.instrumentCount + i);
    if (o > length || length - o < ITSampleHeader::kBytes) continue;
    ITSampleHeader sample;
    if (itParseSampleHeader(file + o, &sample) != KREL_OK) continue;
    FUZZ_CHECK(sample.loopStart + static_cast<uint64_t>(sample.loopLength) <= sample.length || sample.mode == 0x49);
    if (sample.dataOffset > length || sample.length > kMaxFrames) continue;
    const uint32_t channels = (sample.flags & 4) ? 2 : 1;
    out.assign(static_cast<size_t>(sample.length) * channels, 0);
    const uint8_t *stream = file + sample.dataOffset;
    const uint32_t left = length - sample.dataOffset;
    ITSampleHeader decoded = sample;
    // 8-bit data fills the first half of the 16-bit buffer.
    itDecodeSampleData(stream, left, decoded, header.compatibleVersion, out.data(), scratch);
    if (doubleDelta && (sample.flags & 8)) {
      decoded.convert |= 4;
      itDecodeSampleData(stream, left, decoded, 0x215, out.data(), scratch);
    }
  }

  MusicNote row[ITRowDecoder::kChannels];
  for (uint32_t i = 0; i < header.patternCount; ++i) {
    const uint32_t o = offsetAt(header.instrumentCount + header.sampleCount + i);
    if (o == 0 || o > length || length - o < 8) continue;
    const uint32_t packed = file[o] | (file[o + 1] << 8);
    const uint32_t rows = file[o + 2] | (file[o + 3] << 8);
    if (packed > length - o - 8) continue;
    ITRowDecoder decoder;
    decoder.begin(file + o + 8, packed);
    for (uint32_t r = 0; r < rows && r < 256; ++r) {
      if (decoder.decodeRow(row) != KREL_OK) break;
      FUZZ_CHECK(decoder.checkInvariants());
    }
  }
}

}  // namespace
