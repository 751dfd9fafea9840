// Compares the MPEG frame decoder with a reference program: walks a
// stream's frames (the first header that passes, then frame after frame; a
// first frame holding "Xing" or "Info" is left out), decodes each through
// MpegDecoder::decodeFrame, decodes the same bytes with ffmpeg or mpg123,
// aligns the two by cross-correlation over a small lag window (decoders
// start with different delays) and reports the RMS and peak difference in
// LSB over the overlap.
#ifndef KREL_MPEG_COMPARE_H
#define KREL_MPEG_COMPARE_H

#include "audio/src/krel_mpeg_decoder.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Krel {

struct MpegWalkedFrame {
  size_t offset = 0;  // of the header
  MpegHeader header;
};

// Frames one after another from the first header that passes, after an
// ID3v2 tag; a first frame holding a "Xing" or "Info" tag is left out.
inline std::vector<MpegWalkedFrame> mpegWalkFrames(const std::vector<uint8_t> &data) {
  std::vector<MpegWalkedFrame> frames;
  size_t pos = 0;
  if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
    pos = 10 + ((data[6] & 0x7Fu) << 21 | (data[7] & 0x7Fu) << 14 | (data[8] & 0x7Fu) << 7 | (data[9] & 0x7Fu));
  }
  while (pos + 4 <= data.size()) {
    MpegHeader h;
    if (MpegDecoder_DecodeHeader(&data[pos], MpegHeaderContext(), &h) != KREL_OK) {
      ++pos;
      continue;
    }
    if (pos + 4 + static_cast<size_t>(h.frameSize) > data.size()) break;
    frames.push_back({pos, h});
    pos += 4 + static_cast<size_t>(h.frameSize);
  }
  if (!frames.empty()) {
    const std::string first(data.begin() + static_cast<long>(frames[0].offset),
                            data.begin() + static_cast<long>(frames[0].offset) + 4 + frames[0].header.frameSize);
    if (first.find("Xing") != std::string::npos || first.find("Info") != std::string::npos) {
      frames.erase(frames.begin());
    }
  }
  return frames;
}

// Every frame of `data` through one fresh decoder, interleaved at the
// stream's channel count; `failures` counts the frames that did not decode.
struct MpegDecoded {
  std::vector<int16_t> samples;
  int channels = 0;
  int rate = 0;
  int frames = 0;
  int failures = 0;
};

inline MpegDecoded mpegDecodeAll(const std::vector<uint8_t> &data) {
  MpegDecoded decoded;
  const std::vector<MpegWalkedFrame> frames = mpegWalkFrames(data);
  if (frames.empty()) return decoded;
  decoded.channels = frames[0].header.channels;
  decoded.rate = frames[0].header.sampleRate();
  std::unique_ptr<MpegDecoder> decoder(new MpegDecoder());
  decoder->reset();
  std::vector<int16_t> pcm(1152 * 2);
  for (const MpegWalkedFrame &f : frames) {
    int produced = 0;
    const KREL_RESULT result = decoder->decodeFrame(f.header, &data[f.offset + 4], f.header.frameSize, pcm.data(),
                                                    decoded.channels, &produced);
    ++decoded.frames;
    if (result != KREL_OK) ++decoded.failures;
    decoded.samples.insert(decoded.samples.end(), pcm.begin(), pcm.begin() + produced / 2);
  }
  return decoded;
}

// A shell command's standard output.
inline std::vector<uint8_t> mpegCommandOutput(const std::string &command) {
  std::vector<uint8_t> out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  pclose(pipe);
  return out;
}

// The reference decode of the file at `path` as interleaved 16-bit
// samples: "ffmpeg" (mp3float for layer III, mp2float for layer II) or
// "mpg123"; empty when the program is missing or fails.
inline std::vector<int16_t> mpegReferenceDecode(const std::string &tool, const std::string &path, int layer) {
  std::string command;
  if (tool == "ffmpeg") {
    if (!haveTool("ffmpeg")) return {};
    command = std::string("ffmpeg -v error -c:a ") + (layer == 2 ? "mp2float" : "mp3float") + " -i " + path +
              " -f s16le -acodec pcm_s16le - 2>/dev/null";
  } else if (tool == "mpg123") {
    if (!haveTool("mpg123")) return {};
    command = "mpg123 -q -s " + path + " 2>/dev/null";
  } else {
    return {};
  }
  const std::vector<uint8_t> bytes = mpegCommandOutput(command);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

struct MpegComparison {
  bool valid = false;
  long lag = 0;          // ours[n + lag] matches reference[n], in sample frames
  size_t compared = 0;   // sample frames compared
  double rms = 0.0;      // LSB
  int peak = 0;          // LSB
};

// Aligns `reference` to `ours` (both interleaved at `channels`) by the lag
// in [-maxLag, maxLag] that maximises the cross-correlation of channel 0
// over a stretch of `window` frames, then measures every channel over the
// overlap.
inline MpegComparison mpegCompareAligned(const std::vector<int16_t> &ours, const std::vector<int16_t> &reference,
                                         int channels, long maxLag = 2400, long window = 8192) {
  MpegComparison c;
  if (channels < 1) return c;
  const long n1 = static_cast<long>(ours.size()) / channels;
  const long n2 = static_cast<long>(reference.size()) / channels;
  const long start = maxLag;
  if (n2 < start + window || n1 < start + window + maxLag) return c;
  // Every 8th frame over all lags, then every frame near the best.
  const auto score = [&](long lag, long step) {
    double sum = 0.0;
    double energy = 0.0;
    for (long n = start; n < start + window; n += step) {
      const double a = ours[static_cast<size_t>((n + lag) * channels)];
      const double b = reference[static_cast<size_t>(n * channels)];
      sum += a * b;
      energy += a * a;
    }
    return energy > 0.0 ? sum / std::sqrt(energy) : 0.0;
  };
  double best = -1.0;
  for (long lag = -maxLag; lag <= maxLag; ++lag) {
    const double s = score(lag, 8);
    if (s > best) {
      best = s;
      c.lag = lag;
    }
  }
  const long coarse = c.lag;
  best = -1.0;
  for (long lag = coarse - 8; lag <= coarse + 8; ++lag) {
    if (lag < -maxLag || lag > maxLag) continue;
    const double s = score(lag, 1);
    if (s > best) {
      best = s;
      c.lag = lag;
    }
  }
  double squares = 0.0;
  size_t count = 0;
  for (long n = 0; n < n2; ++n) {
    const long m = n + c.lag;
    if (m < 0 || m >= n1) continue;
    for (int ch = 0; ch < channels; ++ch) {
      const int d = ours[static_cast<size_t>(m * channels + ch)] - reference[static_cast<size_t>(n * channels + ch)];
      squares += static_cast<double>(d) * d;
      if (std::abs(d) > c.peak) c.peak = std::abs(d);
      ++count;
    }
    ++c.compared;
  }
  c.rms = count ? std::sqrt(squares / static_cast<double>(count)) : 0.0;
  c.valid = c.compared > 0;
  return c;
}

}  // namespace Krel

#endif
