// Codecs over the distribution's decoding libraries against bare library
// loops on the same bytes, one BENCHMARK pair per case.
//
// Ogg Vorbis: thirty seconds of a music-like stereo signal at 44.1 kHz (oggenc -q 4), made at the
// first run in a temporary folder; ours opens "Krel Ogg Vorbis Codec" on an
// engine memory file and reads it to the end in 16 KB pieces through the
// codec frame; the reference opens the same bytes from memory with
// ov_open_callbacks and runs an ov_read loop (16-bit little-endian, same
// pieces). Counter per_audio_second: CPU time per second of audio; ours
// also reports library_ratio: the bare loop's time over ours (1 when the
// codec adds nothing).
//
// FLAC: thirty seconds of 44.1 kHz 16-bit stereo (tones and noise,
// encoded in memory by libFLAC's encoder at level 5) decoded by the FLAC
// codec through an engine memory file (open, reads of 16384 bytes to the
// end, release), against a bare libFLAC stream decoder over the same bytes
// that interleaves each frame into 16-bit PCM (init, process to the end,
// finish). Counter per_audio_second; the codec reports libflac_ratio (the
// codec's time over libFLAC's).
//
// QPK5: a bank of 5,000 mono PCM16 samples (each with a loop chunk, 32
// bytes of data), opened first (the sample-header block read and walked)
// and opened again while another open of the same bank (non-zero hash)
// holds its shared header. Counter per_sample: time per bank sample.
#include "audio/src/krel_codec_flac.h"
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_codec_qpk5.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "bench/audio/BenchAudioTiming.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Both Ogg loops ask for at most this many bytes at a time, and the callers size their PCM buffer
// by it, so a larger request would run past the buffer's end.
constexpr uint32_t kPiece = 16384;

// A fixture is usable only while error is empty. pcmBytes is what the bare library decoded from
// bytes, and both Ogg benchmarks are held to that exact count.
struct Fixture {
  std::vector<uint8_t> bytes;
  double seconds = 0.0;
  int64_t pcmBytes = 0;
  std::string error;
};

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The bare library over bytes in memory.
struct MemorySource {
  // Borrowed, not copied: the vector must outlive the OggVorbis_File reading through it.
  const std::vector<uint8_t> *bytes;
  // Stays between 0 and the vector's size, since memoryRead takes no more than is left and
  // memorySeek refuses targets outside. The subtraction in memoryRead therefore cannot wrap.
  size_t position;
};

// Follows fread's contract: the result counts whole items, not bytes, and a partial item is left
// unread. With size 4, count 10 and 18 bytes left it copies 16 bytes and returns 4. A size of 0
// returns 0 instead of dividing by it.
size_t memoryRead(void *buffer, size_t size, size_t count, void *data) {
  MemorySource *s = static_cast<MemorySource *>(data);
  const size_t left = s->bytes->size() - s->position;
  const size_t items = size ? std::min(count, left / size) : 0;
  std::memcpy(buffer, s->bytes->data() + s->position, items * size);
  s->position += items * size;
  return items;
}

// Follows fseek's contract, with origins 0, 1 and 2 for start, current position and end. A target
// equal to the size is accepted, because vorbisfile seeks to the end and asks memoryTell for the
// length. A refused seek leaves the position as it was.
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

// Returns the PCM bytes decoded, or -1 when the stream does not open. Each piece overwrites the
// last in pcm, so only the count survives.
int64_t decodeLibrary(const std::vector<uint8_t> &bytes, char *pcm) {
  MemorySource source = {&bytes, 0};
  // The order is read, seek, close, tell. The null close leaves the source to this function, as
  // there is no handle to close.
  const ov_callbacks callbacks = {memoryRead, memorySeek, nullptr, memoryTell};
  OggVorbis_File vf;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) return -1;
  int64_t total = 0;
  int link = 0;
  for (;;) {
    // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples. ov_read may return
    // far less than kPiece, so a short piece does not mean the end.
    const long got = ov_read(&vf, pcm, static_cast<int>(kPiece), 0, 2, 1, &link);
    // A hole is a negative code for a gap that decoding can continue past, so it must be tested
    // before the check below, which would take it for the end.
    if (got == OV_HOLE) continue;
    // Zero is the end of the stream. Other errors stop here too and show only as a total that is
    // too small.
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
  // The factory is needed only to make the codec, so its reference is given back on success and
  // failure alike, before the result is looked at.
  if (factory) factory->release();
  if (made != KREL_OK) return -1;
  // Engine memory plus placement new: the object has to go back through the engine's allocator,
  // never through a plain delete.
  void *storage = KREL_Memory_Calloc(sizeof(MemoryFile));
  MemoryFile *file = storage ? new (storage) MemoryFile() : nullptr;
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  if (!file || file->init(nullptr, length, 0) != KREL_OK ||
      file->open(reinterpret_cast<const char *>(bytes.data()), length, 0, nullptr) != KREL_OK) {
    codec->release();
    return -1;
  }
  // The open callback receives only mState, so the file and its length must be in there before it
  // is called.
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  // Stays -1 unless the open succeeds, which keeps a failed open apart from a stream that decodes
  // to nothing.
  int64_t total = -1;
  if (codec->mDescription.open(&codec->mState, 0, nullptr) == KREL_OK) {
    total = 0;
    // Ends on a result other than KREL_OK or after eight empty reads in a row; a read that
    // delivers bytes starts that count again. Bytes are added before the result is tested, so
    // those arriving together with the final result still count.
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
  // mkdtemp fills in the name inside pattern and returns a pointer to it, so dir is valid only as
  // long as the array.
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
  // Reached after success and after either tool's failure. The files go first because a folder can
  // be removed only when empty; removing a file that was never made just fails.
  std::remove(wav.c_str());
  std::remove(out.c_str());
  std::remove(dir);
  if (f.error.empty()) {
    std::vector<char> pcm(kPiece);
    f.pcmBytes = decodeLibrary(f.bytes, pcm.data());
    // 16-bit stereo at 44100 Hz is 176400 bytes per second, so 30 s give 5292000 bytes.
    f.seconds = static_cast<double>(f.pcmBytes) / (44100.0 * 4);
    // At least 29 s (5115600 bytes) must come out. The -1 of a failed open falls under this limit
    // as well.
    if (f.pcmBytes < 44100 * 4 * 29) f.error = "the library did not decode the file";
  }
  return f;
}

const Fixture &oggFixture() {
  // Made once, at the first call, and then shared, so both Ogg benchmarks decode the same bytes. A
  // failure is kept too and is not tried again.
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
    // The time covers making the codec, opening the file, every read and the release, just as the
    // library loop includes its own open and clear.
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
  // Library time over codec time: 90 ms against 100 ms gives 0.9, so a slower codec lowers it.
  // libflac_ratio below is the other way up.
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

namespace {

using vyxbench::bestSeconds;
using vyxbench::timePerAudioSecond;

constexpr uint32_t kFlacRate = 44100;
constexpr double kFlacSeconds = 30.0;
// 1323000 frames, which at 4 bytes each make the 5292000 bytes both FLAC benchmarks expect.
constexpr uint32_t kFlacFrames = static_cast<uint32_t>(kFlacRate * kFlacSeconds);

struct FlacFixture {
  std::vector<uint8_t> bytes;
  // False until the encoder has finished cleanly, so each earlier way out counts as a failure.
  bool ok = false;
};

FLAC__StreamEncoderWriteStatus appendBytes(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void *client) {
  std::vector<uint8_t> *out = static_cast<std::vector<uint8_t> *>(client);
  out->insert(out->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

const FlacFixture &flacFixture() {
  static const FlacFixture fixture = [] {
    FlacFixture f;
    FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
    if (!encoder) return f;
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, kFlacRate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    // The encoder gets no seek callback and so cannot go back to correct its stream header at the
    // end; the length has to be given before init.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, kFlacFrames);
    if (FLAC__stream_encoder_init_stream(encoder, appendBytes, nullptr, nullptr, nullptr, &f.bytes) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      std::vector<FLAC__int32> block(2 * 4096);
      uint32_t seed = 1;
      bool ok = true;
      for (uint32_t at = 0; at < kFlacFrames && ok; at += 4096) {
        // The last block is shorter: 322 full blocks cover 1318912 frames and leave 4088.
        const uint32_t n = kFlacFrames - at < 4096 ? kFlacFrames - at : 4096;
        for (uint32_t i = 0; i < n; ++i) {
          const double t = static_cast<double>(at + i) / kFlacRate;
          // A generator with a fixed seed, relying on unsigned wrap-around, so the signal is the
          // same in every run. The next line maps 15 of its bits to -0.5 up to just under 0.5.
          seed = seed * 214013u + 2531011u;
          const double noise = static_cast<double>((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
          // The amplitudes add up to at most 0.725, or 23200 after scaling by 32000, so no sample
          // leaves the 16-bit range.
          const double left = 0.5 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1375 * t) + 0.05 * noise;
          const double right = 0.4 * std::sin(2 * M_PI * 330 * t + 0.3) + 0.1 * noise;
          block[2 * i] = static_cast<FLAC__int32>(left * 32000);
          block[2 * i + 1] = static_cast<FLAC__int32>(right * 32000);
        }
        ok = FLAC__stream_encoder_process_interleaved(encoder, block.data(), n);
      }
      // finish stands first so that it runs even after a failed block; it flushes the last frames
      // into f.bytes, which are incomplete before it.
      f.ok = FLAC__stream_encoder_finish(encoder) && ok;
    }
    FLAC__stream_encoder_delete(encoder);
    return f;
  }();
  return fixture;
}

// The codec's whole decode; the bytes delivered, or 0 when it fails.
uint64_t codecDecode(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *pcm) {
  Krel::Codec *codec = nullptr;
  if (Krel::openCodec(Krel::CodecFLAC::getDescription(), bytes, 0, nullptr, nullptr, &codec) != KREL_OK) return 0;
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(pcm->data(), static_cast<uint32_t>(pcm->size()), &got);
    benchmark::DoNotOptimize(pcm->data());
    total += got;
    // Unlike decodeCodec, this stops at the first empty read.
    if (result != KREL_OK || got == 0) break;
  }
  codec->release();
  return total;
}

// A bare libFLAC decoder over bytes in memory, interleaving 16-bit frames.
class BareFlac {
 public:
  // A FLAC block has at most 65535 frames, so the stereo buffer holds any block that write
  // receives. The bytes are only referenced and must outlive this object.
  explicit BareFlac(const std::vector<uint8_t> &bytes) : mBytes(bytes), mPcm(65536 * 2) {}

  uint64_t decode() {
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    if (!decoder) return 0;
    // Keeps the cost of checksumming the output out of the measured time.
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    // Both start again here because the same object decodes many times, each time with a new
    // decoder.
    mAt = 0;
    mTotal = 0;
    // The nulls stand for seek, tell, length, end-of-file and metadata: the stream is read once
    // from front to back, and read itself reports the end.
    if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                         this) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      FLAC__stream_decoder_process_until_end_of_stream(decoder);
      FLAC__stream_decoder_finish(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return mTotal;
  }

 private:
  // On entry *bytes is the room in the buffer, on return the number of bytes put there.
  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                            void *client) {
    BareFlac *self = static_cast<BareFlac *>(client);
    const size_t left = self->mBytes.size() - self->mAt;
    if (left == 0) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const size_t n = *bytes < left ? *bytes : left;
    std::memcpy(buffer, self->mBytes.data() + self->mAt, n);
    self->mAt += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                              const FLAC__int32 *const channels[], void *client) {
    BareFlac *self = static_cast<BareFlac *>(client);
    const uint32_t n = frame->header.blocksize;
    int16_t *out = self->mPcm.data();
    for (uint32_t i = 0; i < n; ++i) {
      // Reads two channels without checking the frame's channel count, so the stream must be
      // stereo, as the fixture is.
      out[2 * i] = static_cast<int16_t>(channels[0][i]);
      out[2 * i + 1] = static_cast<int16_t>(channels[1][i]);
    }
    benchmark::DoNotOptimize(out);
    self->mTotal += n * 4u;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // Does nothing, but libFLAC refuses to initialise a decoder without an error callback. Lost
  // audio shows in the byte count instead.
  static void error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

  const std::vector<uint8_t> &mBytes;
  size_t mAt = 0;
  uint64_t mTotal = 0;
  std::vector<int16_t> mPcm;
};

void BM_FlacCodec(benchmark::State &state) {
  const FlacFixture &f = flacFixture();
  if (!f.ok) {
    state.SkipWithError("libFLAC's encoder made no file");
    return;
  }
  std::vector<uint8_t> pcm(16384);
  const uint64_t expected = static_cast<uint64_t>(kFlacFrames) * 4;
  for (auto _ : state) {
    if (codecDecode(f.bytes, &pcm) != expected) {
      state.SkipWithError("the codec did not decode the whole file");
      return;
    }
  }
  timePerAudioSecond(state, kFlacSeconds);
  BareFlac bare(f.bytes);
  const double ours = bestSeconds(5, [&] { codecDecode(f.bytes, &pcm); });
  const double theirs = bestSeconds(5, [&] { bare.decode(); });
  // Codec time over library time: 110 ms against 100 ms gives 1.1, so here a slower codec raises
  // the figure.
  state.counters["libflac_ratio"] = ours / theirs;
}
BENCHMARK(BM_FlacCodec)->Unit(benchmark::kMillisecond);

void BM_BareLibflac(benchmark::State &state) {
  const FlacFixture &f = flacFixture();
  if (!f.ok) {
    state.SkipWithError("libFLAC's encoder made no file");
    return;
  }
  BareFlac bare(f.bytes);
  for (auto _ : state) {
    if (bare.decode() != static_cast<uint64_t>(kFlacFrames) * 4) {
      state.SkipWithError("libFLAC did not decode the whole file");
      return;
    }
  }
  timePerAudioSecond(state, kFlacSeconds);
}
BENCHMARK(BM_BareLibflac)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int kBankSamples = 5000;

// Lowest byte first, for at most 8 bytes: 5000 in 4 bytes becomes 0x88, 0x13, 0, 0.
void putLe(std::vector<uint8_t> *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds the bank in memory as a 60-byte header, 20 bytes per sample header (100000) and 160000
// bytes of data. The sample headers come first in the code because the bank header stores their
// total size.
std::vector<uint8_t> makeBank(bool hashed) {
  std::vector<uint8_t> block;
  for (int i = 0; i < kBankSamples; ++i) {
    // Chunks follow, 44100 Hz, mono, data at 32 x i, 16 samples.
    putLe(&block, 1u | (8u << 1) | (static_cast<uint64_t>(i) << 7) | (16ull << 34), 8);
    // The 8 matches the two 4-byte values that follow.
    putLe(&block, (8u << 1) | (3u << 25), 4);
    putLe(&block, 2, 4);
    putLe(&block, 12, 4);
  }
  std::vector<uint8_t> bank = {'Q', 'P', 'K', '5'};
  putLe(&bank, 1, 4);
  putLe(&bank, kBankSamples, 4);
  putLe(&bank, block.size(), 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 32u * kBankSamples, 4);
  putLe(&bank, 2, 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 0, 8);
  // Sixteen bytes of hash, of which only the first differs between the two kinds of bank.
  for (int i = 0; i < 16; ++i) bank.push_back(hashed && i == 0 ? 1 : 0);
  bank.insert(bank.end(), block.begin(), block.end());
  // Appends zeroed sample data, exactly as many bytes as the header announced above.
  bank.resize(bank.size() + 32u * kBankSamples, 0);
  return bank;
}

// The caller owns the codec and must release it. On null the state is already marked as skipped,
// so callers only have to leave.
Krel::Codec *openBank(const std::vector<uint8_t> &bank, benchmark::State &state) {
  Krel::Codec *codec = nullptr;
  if (Krel::openCodec(Krel::CodecQPK5::getDescription(), bank, 0, nullptr, nullptr, &codec) != KREL_OK) {
    state.SkipWithError("the bank did not open");
    return nullptr;
  }
  return codec;
}

void perSample(benchmark::State &state) {
  // An inverted rate, hence time per sample: 100 opens in 0.05 s cover 500000 samples and give 100
  // ns.
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBankSamples,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Qpk5FirstOpen(benchmark::State &state) {
  const std::vector<uint8_t> bank = makeBank(false);
  for (auto _ : state) {
    Krel::Codec *codec = openBank(bank, state);
    if (!codec) return;
    // Released within the iteration, so the release is timed too and no earlier codec of this loop
    // is still open at the next open.
    codec->release();
  }
  perSample(state);
}
BENCHMARK(BM_Qpk5FirstOpen);

void BM_Qpk5SharedOpen(benchmark::State &state) {
  const std::vector<uint8_t> bank = makeBank(true);
  // Held open across the whole loop so that each timed open finds the shared header in use;
  // releasing it sooner would measure something else.
  Krel::Codec *holder = openBank(bank, state);
  if (!holder) return;
  for (auto _ : state) {
    Krel::Codec *codec = openBank(bank, state);
    // Leaves the loop rather than the function, so the holder is still released below.
    if (!codec) break;
    codec->release();
  }
  holder->release();
  perSample(state);
}
BENCHMARK(BM_Qpk5SharedOpen);

}  // namespace
