// The codecs over system decoder libraries against bare library loops on
// the same bytes, each case one BENCHMARK pair. Ogg Vorbis: thirty seconds
// of a music-like stereo signal at 44.1 kHz (oggenc -q 4), made at the
// first run in a temporary folder; ours opens "Krel Ogg Vorbis Codec" on an
// engine memory file and reads it to the end in 16 KB pieces through the
// codec frame; the reference opens the same bytes from memory with
// ov_open_callbacks and runs an ov_read loop (16-bit little-endian, same
// pieces). Counter per_audio_second: CPU time per second of audio; ours
// also reports library_ratio: the bare loop's time over ours (1 when the
// codec adds nothing).
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "bench/audio/BenchAudioTiming.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

using vyxbench::bestSeconds;
using vyxbench::timePerAudioSecond;

constexpr uint32_t kPiece = 16384;

struct Fixture {
  std::vector<uint8_t> bytes;
  double seconds = 0.0;
  int64_t pcmBytes = 0;
  std::string error;
};

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The bare library over bytes in memory.
struct MemorySource {
  const std::vector<uint8_t> *bytes;
  size_t position;
};

size_t memoryRead(void *buffer, size_t size, size_t count, void *data) {
  MemorySource *s = static_cast<MemorySource *>(data);
  const size_t left = s->bytes->size() - s->position;
  const size_t items = size ? std::min(count, left / size) : 0;
  std::memcpy(buffer, s->bytes->data() + s->position, items * size);
  s->position += items * size;
  return items;
}

int memorySeek(void *data, ogg_int64_t offset, int origin) {
  MemorySource *s = static_cast<MemorySource *>(data);
  const ogg_int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<ogg_int64_t>(s->position)
                                                         : static_cast<ogg_int64_t>(s->bytes->size());
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(s->bytes->size())) return -1;
  s->position = static_cast<size_t>(target);
  return 0;
}

long memoryTell(void *data) { return static_cast<long>(static_cast<MemorySource *>(data)->position); }

int64_t decodeLibrary(const std::vector<uint8_t> &bytes, char *pcm) {
  MemorySource source = {&bytes, 0};
  const ov_callbacks callbacks = {memoryRead, memorySeek, nullptr, memoryTell};
  OggVorbis_File vf;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return -1;
  int64_t total = 0;
  int link = 0;
  for (;;) {
    const long got = ov_read(&vf, pcm, static_cast<int>(kPiece), 0, 2, 1, &link);
    if (got == OV_HOLE) continue;
    if (got <= 0) break;
    total += got;
  }
  ov_clear(&vf);
  return total;
}

// Ours: the codec frame over an engine memory file.
int64_t decodeCodec(const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes, char *pcm) {
  using namespace Krel;
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  const KREL_RESULT made = factory ? factory->createCodec(description, &codec) : KREL_ERR_MEMORY;
  if (factory) factory->release();
  if (made != KREL_OK) return -1;
  void *storage = KREL_Memory_Calloc(sizeof(MemoryFile));
  MemoryFile *file = storage ? new (storage) MemoryFile() : nullptr;
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (!file || file->init(nullptr, length, 0) != KREL_OK ||
      file->open(reinterpret_cast<const char *>(bytes.data()), length, 0, nullptr) != KREL_OK) {
    codec->release();
    return -1;
  }
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  int64_t total = -1;
  if (codec->mDescription.open(&codec->mState, 0, nullptr) == KREL_OK) {
    total = 0;
    for (int empty = 0; empty < 8;) {
      uint32_t got = 0;
      const KREL_RESULT result = codec->read(pcm, kPiece, &got);
      total += got;
      if (result != KREL_OK) break;
      empty = got ? 0 : empty + 1;
    }
  }
  codec->release();
  return total;
}

Fixture makeOggFixture() {
  Fixture f;
  char pattern[] = "/tmp/krelbenchoggXXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) {
    f.error = "no temporary folder";
    return f;
  }
  const std::string wav = std::string(dir) + "/in.wav";
  const std::string out = std::string(dir) + "/out.ogg";
  if (!run("ffmpeg -v quiet -y -f lavfi -i " + vyxbench::musicLikeSource(30) + " -c:a pcm_s16le " + wav)) {
    f.error = "ffmpeg did not make the signal";
  } else if (!run("oggenc -Q -q 4 -o " + out + " " + wav)) {
    f.error = "oggenc failed";
  } else {
    std::ifstream in(out, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(wav.c_str());
  std::remove(out.c_str());
  std::remove(dir);
  if (f.error.empty()) {
    std::vector<char> pcm(kPiece);
    f.pcmBytes = decodeLibrary(f.bytes, pcm.data());
    f.seconds = static_cast<double>(f.pcmBytes) / (44100.0 * 4);
    if (f.pcmBytes < 44100 * 4 * 29) f.error = "the library did not decode the file";
  }
  return f;
}

const Fixture &oggFixture() {
  static const Fixture f = makeOggFixture();
  return f;
}

void BM_OggVorbisCodec(benchmark::State &state) {
  const Fixture &f = oggFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  const KREL_CODEC_DESCRIPTION_EX *description = Krel::CodecOggVorbis::getDescription();
  std::vector<char> pcm(kPiece);
  for (auto _ : state) {
    const int64_t bytes = decodeCodec(description, f.bytes, pcm.data());
    benchmark::DoNotOptimize(pcm.data());
    if (bytes != f.pcmBytes) {
      state.SkipWithError("the codec did not decode the whole file");
      break;
    }
  }
  timePerAudioSecond(state, f.seconds);
  const double ours = bestSeconds(5, [&] { decodeCodec(description, f.bytes, pcm.data()); });
  const double theirs = bestSeconds(5, [&] { decodeLibrary(f.bytes, pcm.data()); });
  state.counters["library_ratio"] = theirs / ours;
}
BENCHMARK(BM_OggVorbisCodec)->Unit(benchmark::kMillisecond);

void BM_OggVorbisLibrary(benchmark::State &state) {
  const Fixture &f = oggFixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::vector<char> pcm(kPiece);
  for (auto _ : state) {
    if (decodeLibrary(f.bytes, pcm.data()) != f.pcmBytes) {
      state.SkipWithError("the library did not decode the whole file");
      break;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  timePerAudioSecond(state, f.seconds);
}
BENCHMARK(BM_OggVorbisLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
