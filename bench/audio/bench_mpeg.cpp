// MPEG audio decoding to 16-bit interleaved PCM: a layer III file (lame,
// 128 kbit/s joint stereo, 44.1 kHz) and a layer II file (twolame,
// 192 kbit/s stereo) of ten seconds of a music-like signal, made at the
// first run in a temporary folder. Ours decodes frame by frame through
// MpegDecoder::decodeFrame; libmpg123 decodes the same bytes with
// mpg123_decode_frame to 16-bit output; libavcodec's mp3float/mp2float
// decode the same frames (their float output converted to 16-bit
// interleaved). Counter per_audio_second: CPU time per second of audio;
// ours also reports mpg123_ratio: libmpg123's time over ours on the same
// file (above 1 when ours is faster).
#include "audio/src/krel_mpeg_decoder.h"
#include "bench/audio/BenchAudioTiming.h"
#include "tests/audio/support/KrelMpegCompare.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using vyxbench::bestSeconds;
using vyxbench::timePerAudioSecond;

using Frame = Krel::MpegWalkedFrame;

// Compares three decoders on identical encoded bytes held in memory, so no disk access falls
// inside a timed loop. A Fixture is built once per layer by running external encoders and walking
// the result into frames, whose offsets index into bytes. Every benchmark fetches its fixture
// before timing and skips itself if error is set. Each pass then restarts its decoder and runs
// through the whole file, so iterations do equal work.
struct Fixture {
  std::vector<uint8_t> bytes;
  std::vector<Frame> frames;  // audio frames; a leading Info/Xing frame left out
  int channels = 0;
  int rate = 0;
  double seconds = 0.0;  // of audio
  std::string error;
};

// True only when the shell reports exit status 0; a tool that is not installed therefore counts as
// a failure too.
bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

Fixture makeFixture(int layer) {
  Fixture f;
  // mkdtemp replaces the X characters in place and returns the same pointer, so this must be a
  // writable array that outlives dir.
  char pattern[] = "/tmp/krelbenchmpegXXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) {
    f.error = "no temporary folder";
    return f;
  }
  const std::string wav = std::string(dir) + "/in.wav";
  const std::string out = std::string(dir) + (layer == 3 ? "/out.mp3" : "/out.mp2");
  if (!run("ffmpeg -v quiet -y -f lavfi -i " + vyxbench::musicLikeSource(10) + " -c:a pcm_s16le " + wav)) {
    f.error = "ffmpeg did not make the signal";
    return f;
  }
  const std::string encode = layer == 3 ? "lame --silent -b 128 -m j " + wav + " " + out
                                        : "twolame --quiet -b 192 -m s " + wav + " " + out;
  if (!run(encode)) {
    f.error = layer == 3 ? "lame failed" : "twolame failed";
    return f;
  }
  std::ifstream in(out, std::ios::binary);
  f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The bytes are already in memory. The files go first because a folder can only be removed once
  // empty.
  std::remove(wav.c_str());
  std::remove(out.c_str());
  std::remove(dir);
  f.frames = Krel::mpegWalkFrames(f.bytes);
  // Ten seconds at 44.1 kHz is about 383 frames of 1152 samples, so a count this low means the
  // encoding or the walk went wrong. The check also guarantees that frames[0] exists below.
  if (f.frames.size() < 100) {
    f.error = "too few frames";
    return f;
  }
  f.channels = f.frames[0].header.channels;
  f.rate = f.frames[0].header.sampleRate();
  // Length comes from the decoded frames, not the requested ten seconds: 383 frames of 1152
  // samples at 44100 Hz are 10.005 s.
  f.seconds = static_cast<double>(f.frames.size()) * f.frames[0].header.samplesPerFrame() / f.rate;
  return f;
}

// The first call builds both layers, whichever is asked for. They live until the program ends, so
// the returned reference stays valid.
const Fixture &fixture(int layer) {
  static const Fixture layer2 = makeFixture(2);
  static const Fixture layer3 = makeFixture(3);
  return layer == 3 ? layer3 : layer2;
}

// One pass of ours over every frame; the decoder reset as at a file's start.
int64_t decodeOurs(const Fixture &f, Krel::MpegDecoder *decoder, int16_t *pcm) {
  decoder->reset();
  int64_t bytes = 0;
  // Order matters: a layer III frame may take part of its data from earlier frames, and its output
  // overlaps with the frame before.
  for (const Frame &frame : f.frames) {
    int produced = 0;
    // The offset skips the four header bytes, which are already parsed into frame.header. Each
    // frame overwrites pcm, and the result is judged only by the byte total that the caller
    // checks.
    decoder->decodeFrame(frame.header, &f.bytes[frame.offset + 4], frame.header.frameSize, pcm, frame.header.channels,
                         &produced);
    bytes += produced;
  }
  return bytes;
}

// One pass of libmpg123 over the file's bytes, fed at once.
int64_t decodeMpg123(const Fixture &f, mpg123_handle *handle) {
  if (mpg123_open_feed(handle) != MPG123_OK) return -1;
  if (mpg123_feed(handle, f.bytes.data(), f.bytes.size()) != MPG123_OK) return -1;
  int64_t bytes = 0;
  for (;;) {
    off_t frame = 0;
    unsigned char *audio = nullptr;
    size_t size = 0;
    // The first call normally reports a new format without audio, so that result continues the
    // loop. Any other result but OK ends it, including the request for more data once the fed
    // bytes run out.
    const int result = mpg123_decode_frame(handle, &frame, &audio, &size);
    if (result == MPG123_OK) {
      benchmark::DoNotOptimize(audio);
      bytes += static_cast<int64_t>(size);
    } else if (result != MPG123_NEW_FORMAT) {
      break;
    }
  }
  mpg123_close(handle);
  return bytes;
}

// Clearing all formats and then allowing just one makes the library deliver 16-bit samples at the
// file's own rate and channel count. The caller must delete the handle; null means it could not be
// created.
mpg123_handle *newMpg123(const Fixture &f) {
  mpg123_init();
  mpg123_handle *handle = mpg123_new(nullptr, nullptr);
  if (!handle) return nullptr;
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(handle);
  mpg123_format(handle, f.rate, f.channels == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_SIGNED_16);
  return handle;
}

void BM_Ours(benchmark::State &state) {
  const Fixture &f = fixture(static_cast<int>(state.range(0)));
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::unique_ptr<Krel::MpegDecoder> decoder(new Krel::MpegDecoder());
  // Room for the largest MPEG audio frame, 1152 samples in each of two channels.
  std::vector<int16_t> pcm(1152 * 2);
  // Called ahead of the loop so that any setup it does is not timed.
  Krel::MpegDecoder_Tables();
  // Expected bytes per pass: 383 stereo frames of 1152 samples at two bytes each give 1,764,864. A
  // frame that yields less makes the totals differ and stops the benchmark.
  const int64_t expected = static_cast<int64_t>(f.frames.size()) * f.frames[0].header.samplesPerFrame() * f.channels * 2;
  for (auto _ : state) {
    const int64_t bytes = decodeOurs(f, decoder.get(), pcm.data());
    benchmark::DoNotOptimize(pcm.data());
    if (bytes != expected) {
      state.SkipWithError("a frame did not decode");
      break;
    }
  }
  timePerAudioSecond(state, f.seconds);
  mpg123_handle *handle = newMpg123(f);
  if (handle) {
    // Both decoders are measured here the same way, one right after the other and outside the
    // timed loop. If the handle could not be made, only this counter is left out.
    const double ours = bestSeconds(15, [&] { decodeOurs(f, decoder.get(), pcm.data()); });
    const double theirs = bestSeconds(15, [&] { decodeMpg123(f, handle); });
    state.counters["mpg123_ratio"] = theirs / ours;
    mpg123_delete(handle);
  }
}
BENCHMARK(BM_Ours)->Arg(3)->Arg(2)->ArgName("layer")->Unit(benchmark::kMillisecond);

void BM_Mpg123(benchmark::State &state) {
  const Fixture &f = fixture(static_cast<int>(state.range(0)));
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  mpg123_handle *handle = newMpg123(f);
  if (!handle) {
    state.SkipWithError("mpg123_new failed");
    return;
  }
  for (auto _ : state) {
    // Covers both the -1 of a failed open or feed and a pass that produced no audio.
    if (decodeMpg123(f, handle) <= 0) {
      state.SkipWithError("mpg123 did not decode");
      break;
    }
  }
  timePerAudioSecond(state, f.seconds);
  mpg123_delete(handle);
}
BENCHMARK(BM_Mpg123)->Arg(3)->Arg(2)->ArgName("layer")->Unit(benchmark::kMillisecond);

void BM_Libavcodec(benchmark::State &state) {
  const int layer = static_cast<int>(state.range(0));
  const Fixture &f = fixture(layer);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  // Looked up by name to get the float decoders. If the name is unknown the context stays null,
  // and the check below catches it.
  const AVCodec *codec = avcodec_find_decoder_by_name(layer == 3 ? "mp3float" : "mp2float");
  AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  if (!context || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no mp3float/mp2float decoder");
    return;
  }
  // libavcodec reads packets with padding after them.
  std::vector<uint8_t> padded(f.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), f.bytes.data(), f.bytes.size());
  std::vector<int16_t> pcm(1152 * 2);
  for (auto _ : state) {
    // Drops the state left by the previous pass, as reset does for our decoder.
    avcodec_flush_buffers(context);
    for (const Frame &fr : f.frames) {
      packet->data = padded.data() + fr.offset;
      // Here the packet includes the four header bytes, which frameSize does not count.
      packet->size = 4 + fr.header.frameSize;
      if (avcodec_send_packet(context, packet) < 0) continue;
      // One packet need not match one output frame, so frames are taken until the decoder has none
      // ready.
      while (avcodec_receive_frame(context, frame) == 0) {
        const int channels = frame->ch_layout.nb_channels;
        const int n = std::min(frame->nb_samples, 1152);
        for (int c = 0; c < channels && c < 2; ++c) {
          // The decoder's output is planar, one array per channel; the loop interleaves it, so
          // sample 5 of channel 1 in stereo lands at index 11.
          const float *in = reinterpret_cast<const float *>(frame->extended_data[c]);
          for (int i = 0; i < n; ++i) {
            const float v = in[i] * 32767.0f;
            // Clamped before the cast, since converting an out-of-range float to int16_t is
            // undefined. Values in range are truncated: 0.5 becomes 16383.
            pcm[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
          }
        }
        benchmark::DoNotOptimize(pcm.data());
      }
    }
  }
  timePerAudioSecond(state, f.seconds);
  av_frame_free(&frame);
  // The packet only borrowed memory that belongs to padded, so the pointer is cleared before the
  // packet is freed.
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  avcodec_free_context(&context);
}
BENCHMARK(BM_Libavcodec)->Arg(3)->Arg(2)->ArgName("layer")->Unit(benchmark::kMillisecond);

}  // namespace
