// A CELT backend for tests. A frame's first two little-endian 16-bit values
// give the PCM it decodes to: frame i, channel k of the step is
// start + i x stride + k (both 0 in a frame below 4 bytes); a frame of the
// one byte 0xEE is a decoder error. Each decoder state keeps its channel
// count.
#ifndef KREL_FAKE_CELT_H
#define KREL_FAKE_CELT_H

#include "audio/src/krel_codec_celt.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"

#include <cstring>

namespace KrelTest {

inline const Krel::CeltBackend *fakeCeltBackend() {
  static int sMode = 0;
  static const Krel::CeltBackend backend = {
      [](int rate, int frameSize, int *error) -> void * {
        *error = (rate == 44100 && frameSize == 512) ? 0 : -1;
        return *error == 0 ? &sMode : nullptr;
      },
      [](void *, int channels) { return channels == 2 ? 40 : 0; },
      [](void *decoder, void *mode, int channels) {
        if (mode != &sMode || channels < 1 || channels > 2) return -1;
        std::memcpy(decoder, &channels, sizeof(channels));
        return 0;
      },
      [](void *decoder, const uint8_t *data, int length, int16_t *pcm, int frames) {
        if (length == 1 && data[0] == 0xEE) return -1;
        int channels = 0;
        std::memcpy(&channels, decoder, sizeof(channels));
        int start = 0, stride = 0;
        if (length >= 4) {
          start = static_cast<int16_t>(data[0] | data[1] << 8);
          stride = static_cast<int16_t>(data[2] | data[3] << 8);
        }
        for (int i = 0; i < frames; ++i) {
          for (int k = 0; k < channels; ++k) pcm[i * channels + k] = static_cast<int16_t>(start + i * stride + k);
        }
        return 0;
      },
  };
  return &backend;
}

// A CELT codec as its owner sets one up: over `file` (taken), one wave
// format, a one-step PCM buffer and decoders for `channels` channels
// (their result in *setUpOut). Null when the codec cannot be made.
inline Krel::CodecCELT *makeCeltCodec(Krel::File *file, uint32_t fileLength, int channels, uint32_t lengthInSamples,
                                      uint32_t dataOffset, KREL_RESULT *setUpOut) {
  Krel::PluginFactory *factory = Krel::PluginFactory::create();
  if (!factory) return nullptr;
  Krel::Codec *codec = nullptr;
  const KREL_RESULT made = factory->createCodec(Krel::CodecCELT::getDescription(), &codec);
  factory->release();
  if (made != KREL_OK || !codec) return nullptr;
  auto *celt = static_cast<Krel::CodecCELT *>(codec);
  celt->mFile = file;
  celt->mState.file = file;
  celt->mState.fileLength = fileLength;
  celt->mDataOffset = dataOffset;
  auto *wf = static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
  if (wf) {
    wf->format = KREL_SOUND_FORMAT_CELT;
    wf->channels = channels;
    wf->frequency = 44100;
    wf->lengthInBytes = fileLength > dataOffset ? fileLength - dataOffset : 0;
    wf->lengthInSamples = lengthInSamples;
    celt->mWaveFormatBlock = wf;
    celt->mState.waveFormats = wf;
  }
  *setUpOut = celt->setUpDecoders(channels);
  if (*setUpOut == KREL_OK) {
    const uint32_t bytes = channels == 1 ? 2048u : 1024u * static_cast<uint32_t>(channels);
    celt->mPcmBufferAlloc = KREL_Memory_Alloc(bytes);
    if (celt->mPcmBufferAlloc) {
      celt->mPcmBuffer = static_cast<uint8_t *>(celt->mPcmBufferAlloc);
      celt->mPcmBufferBytes = bytes;
      celt->mSamplesPerBlock = 512;
    }
  }
  return celt;
}

}  // namespace KrelTest

#endif
