// "Krel WavWriter Output": a polled output that writes the mix, paced by the
// engine clock, into a WAV file: a 68-byte header (written with a data size
// of 0 at open and again with the final size at close), then the samples as
// the mix makes them, 8-bit ones unsigned. The file is named only by the
// program (setFileName before the device opens; "kreloutput.wav" by
// default), never by driver data. The ring is one block; the file is open
// from open to close.
#ifndef KREL_OUTPUT_WAVWRITER_H
#define KREL_OUTPUT_WAVWRITER_H

#include "audio/src/krel_output_polled.h"

namespace Krel {

constexpr int kWavFileNameBytes = 256;
constexpr uint32_t kWavHeaderBytes = 68;

class OutputWavWriter : public OutputPolled {
 public:
  OutputWavWriter();
  static const KREL_OUTPUT_DESCRIPTION_EX *describe();
  // 37 for a null or empty path or one of 256 characters or more.
  KREL_RESULT setFileName(const char *path);

  char mFileName[kWavFileNameBytes];
  uint8_t *mBlock = nullptr;
  uint32_t mBlockBytes = 0;
  int32_t mChannels = 0;
  int32_t mRate = 0;
  int32_t mBits = 0;
  uint32_t mDataBytes = 0;
  KREL_SOUND_FORMAT mFormat = KREL_SOUND_FORMAT_NONE;
  KREL_OS_FILEHANDLE mFile = nullptr;
};

// The WAV writers' shared parts.
// Callbacks: one driver named "kreloutput.wav".
KREL_RESULT wavDescribeDriver(KREL_OUTPUT_STATE *state, int index, char *name, int nameBytes);
KREL_RESULT storeWavFileName(char *destination, const char *path);
// Either writer's open: rate, format and bits from the system's output
// settings, channels from the call, and a zeroed block of `blockLength`
// frames; 31 without a system, 25 for a format without a frame size, 43
// without memory or for a block of 0 or 4 GB and more.
template <typename Writer>
KREL_RESULT openWavBlock(Writer *output, int channels, uint32_t blockLength) {
  if (!output->mSystem) return KREL_ERR_NOT_SET_UP;
  output->mRate = output->mSystem->outputRate;
  output->mFormat = output->mSystem->outputFormat;
  output->mBits = bitsPerSample(output->mFormat);
  output->mChannels = channels;
  uint32_t frameBytes = 0;
  const KREL_RESULT result = Output::bytesPerFrame(output->mFormat, channels, &frameBytes);
  if (result != KREL_OK) return result;
  const uint64_t bytes = static_cast<uint64_t>(blockLength) * frameBytes;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return KREL_ERR_MEMORY;
  output->mBlock = static_cast<uint8_t *>(KREL_Memory_Calloc(static_cast<uint32_t>(bytes)));
  if (!output->mBlock) return KREL_ERR_MEMORY;
  output->mBlockBytes = static_cast<uint32_t>(bytes);
  return KREL_OK;
}
// Either writer's close, after its stop has finished a file still open
// (whose result `finished` is): the block is freed; that result.
template <typename Writer>
KREL_RESULT closeWavBlock(Writer *output, KREL_RESULT finished) {
  if (output->mBlock) KREL_Memory_Free(output->mBlock);
  output->mBlock = nullptr;
  output->mBlockBytes = 0;
  return finished;
}
// Fills the 68-byte header for `dataBytes` bytes of samples.
void buildWavHeader(uint8_t *header, KREL_SOUND_FORMAT format, int channels, int rate, uint32_t dataBytes);
// Writes the header over the start of the file.
KREL_RESULT writeWavHeader(KREL_OS_FILEHANDLE file, KREL_SOUND_FORMAT format, int channels, int rate,
                           uint32_t dataBytes);
// A file-writing output's start: its file opened with "wb" (23 when that
// fails) and a header for no samples written.
template <typename Writer>
KREL_RESULT startWavFile(Writer *output) {
  if (KREL_OS_File_Open(output->mFileName, "wb", 0, nullptr, &output->mFile) != KREL_OK) {
    output->mFile = nullptr;
    return KREL_ERR_FILE_NOT_FOUND;
  }
  output->mDataBytes = 0;
  return writeWavHeader(output->mFile, output->mFormat, output->mChannels, output->mRate, 0);
}
// Its stop: the header rewritten with the final count and the file
// closed; nothing without a file.
template <typename Writer>
KREL_RESULT finishWavFile(Writer *output) {
  if (!output->mFile) return KREL_OK;
  const KREL_RESULT result =
      writeWavHeader(output->mFile, output->mFormat, output->mChannels, output->mRate, output->mDataBytes);
  KREL_OS_File_Close(output->mFile);
  output->mFile = nullptr;
  return result;
}
// Appends mixed samples (8-bit ones made unsigned in place) and counts
// them; the count stops where the header's 32-bit sizes would wrap.
KREL_RESULT writeWavSamples(KREL_OS_FILEHANDLE file, uint8_t *data, uint32_t bytes, KREL_SOUND_FORMAT format,
                            uint32_t *dataBytes);

}  // namespace Krel

#endif
