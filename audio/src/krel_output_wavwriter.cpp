#include "audio/src/krel_output_wavwriter.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_output_nosound.h"
#include "audio/src/krel_string.h"

#include <cstring>

#include <new>

namespace Krel {

// Krel WAV writers - the file

namespace {

constexpr char kDefaultFileName[] = "kreloutput.wav";
// The largest sample count whose RIFF size (data + 60) fits 32 bits.
constexpr uint32_t kMaxDataBytes = 0xFFFFFFFFu - 60;

void put16(uint8_t *at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t *at, uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

}  // namespace

KREL_RESULT wavDescribeDriver(KREL_OUTPUT_STATE *, int, char *name, int nameBytes) {
  copyDriverName(kDefaultFileName, name, nameBytes);
  return KREL_OK;
}

KREL_RESULT storeWavFileName(char *destination, const char *path) {
  if (!path || !path[0] || strLength(path) >= kWavFileNameBytes) return KREL_ERR_INVALID_PARAM;
  strCopyN(destination, path, kWavFileNameBytes - 1);
  destination[kWavFileNameBytes - 1] = 0;
  return KREL_OK;
}

void buildWavHeader(uint8_t *header, KREL_SOUND_FORMAT format, int channels, int rate, uint32_t dataBytes) {
  static const uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  const uint32_t bits = static_cast<uint32_t>(bitsPerSample(format));
  const uint32_t count = static_cast<uint32_t>(channels > 0 ? channels : 0);
  const bool isFloat = format == KREL_SOUND_FORMAT_PCMFLOAT;
  const bool extensible = isFloat && count > 2;
  std::memset(header, 0, kWavHeaderBytes);
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, dataBytes + 60);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  put32(header + 16, 40);
  put16(header + 20, extensible ? 0xFFFE : isFloat ? 3 : 1);
  put16(header + 22, count);
  put32(header + 24, static_cast<uint32_t>(rate));
  put32(header + 28, count * static_cast<uint32_t>(rate) * bits / 8);
  put16(header + 32, count * bits / 8);
  put16(header + 34, bits);
  if (extensible) {
    put16(header + 36, 22);
    put16(header + 38, bits);
    std::memcpy(header + 44, kFloatGuid, sizeof kFloatGuid);
  }
  std::memcpy(header + 60, "data", 4);
  put32(header + 64, dataBytes);
}

KREL_RESULT writeWavHeader(KREL_OS_FILEHANDLE file, KREL_SOUND_FORMAT format, int channels, int rate,
                           uint32_t dataBytes) {
  uint8_t header[kWavHeaderBytes];
  buildWavHeader(header, format, channels, rate, dataBytes);
  KREL_RESULT result = KREL_OS_File_Seek(file, 0);
  uint32_t written = 0;
  if (result == KREL_OK) result = KREL_OS_File_Write(file, header, kWavHeaderBytes, &written);
  return result;
}

KREL_RESULT writeWavSamples(KREL_OS_FILEHANDLE file, uint8_t *data, uint32_t bytes, KREL_SOUND_FORMAT format,
                            uint32_t *dataBytes) {
  if (!data || bytes == 0) return KREL_OK;
  if (bytes > kMaxDataBytes - *dataBytes) bytes = kMaxDataBytes - *dataBytes;
  if (format == KREL_SOUND_FORMAT_PCM8) {
    for (uint32_t i = 0; i < bytes; ++i) data[i] ^= 0x80;
  }
  uint32_t written = 0;
  const KREL_RESULT result = KREL_OS_File_Write(file, data, bytes, &written);
  *dataBytes += written;
  return result;
}

// Krel WavWriter output - callbacks

namespace {

OutputWavWriter *writer(KREL_OUTPUT_STATE *state) { return static_cast<OutputWavWriter *>(Output::fromState(state)); }

KREL_RESULT openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *, int channels, KREL_SOUND_FORMAT *,
                       uint32_t blockLength, uint32_t, void *) {
  OutputWavWriter *output = writer(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  KREL_RESULT result = openWavBlock(output, channels, blockLength);
  if (result != KREL_OK) return result;
  result = KREL_OS_File_Open(output->mFileName, "wb", 0, nullptr, &output->mFile);
  if (result != KREL_OK) {
    output->mFile = nullptr;
    return KREL_ERR_FILE_NOT_FOUND;
  }
  output->mDataBytes = 0;
  return writeWavHeader(output->mFile, output->mFormat, output->mChannels, output->mRate, 0);
}

KREL_RESULT closeDevice(KREL_OUTPUT_STATE *state) {
  OutputWavWriter *output = writer(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  KREL_RESULT result = KREL_OK;
  if (output->mFile) {
    result = writeWavHeader(output->mFile, output->mFormat, output->mChannels, output->mRate, output->mDataBytes);
    KREL_OS_File_Close(output->mFile);
    output->mFile = nullptr;
  }
  if (output->mBlock) KREL_Memory_Free(output->mBlock);
  output->mBlock = nullptr;
  output->mBlockBytes = 0;
  return result;
}

KREL_RESULT getDeviceHandle(KREL_OUTPUT_STATE *state, void **handleOut) {
  OutputWavWriter *output = writer(state);
  if (!output || !handleOut) return KREL_ERR_INVALID_PARAM;
  *handleOut = output->mBlock;
  return KREL_OK;
}

KREL_RESULT getPlayPosition(KREL_OUTPUT_STATE *state, uint32_t *framesOut) {
  OutputWavWriter *output = writer(state);
  if (!output || !output->mSystem) return KREL_ERR_INVALID_PARAM;
  return clockPlayPosition(output->mSystem->outputRate, framesOut);
}

KREL_RESULT lockRing(KREL_OUTPUT_STATE *state, uint32_t offset, uint32_t length, void **firstOut, void **secondOut,
                     uint32_t *firstLengthOut, uint32_t *secondLengthOut) {
  OutputWavWriter *output = writer(state);
  if (!output || !firstOut || !secondOut || !firstLengthOut || !secondLengthOut) return KREL_ERR_INVALID_PARAM;
  return lockRegion(output->mBlock, output->mBlockBytes, offset, length, firstOut, secondOut, firstLengthOut,
                    secondLengthOut);
}

KREL_RESULT unlockRing(KREL_OUTPUT_STATE *state, void *first, void *second, uint32_t firstLength,
                       uint32_t secondLength) {
  OutputWavWriter *output = writer(state);
  if (!output || !output->mFile) return KREL_ERR_INVALID_PARAM;
  KREL_RESULT result =
      writeWavSamples(output->mFile, static_cast<uint8_t *>(first), firstLength, output->mFormat, &output->mDataBytes);
  if (result == KREL_OK) {
    result = writeWavSamples(output->mFile, static_cast<uint8_t *>(second), secondLength, output->mFormat,
                             &output->mDataBytes);
  }
  return result;
}

}  // namespace

OutputWavWriter::OutputWavWriter() : mFileName{} { storeWavFileName(mFileName, kDefaultFileName); }

KREL_RESULT OutputWavWriter::setFileName(const char *path) { return storeWavFileName(mFileName, path); }

const KREL_OUTPUT_DESCRIPTION_EX *OutputWavWriter::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d = {};
    d.name = "Krel WavWriter Output";
    d.version = 0x00010100;
    d.polling = 1;
    d.setCountDrivers(countOneDriver);
    d.setDescribeDriver(wavDescribeDriver);
    d.setQueryDriverCaps(addSilentCaps);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setGetDeviceHandle(getDeviceHandle);
    d.setGetPlayPosition(getPlayPosition);
    d.setLockRing(lockRing);
    d.setUnlockRing(unlockRing);
    d.type = 3;
    d.size = sizeof(OutputWavWriter);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputWavWriter(); };
    return d;
  }();
  return &description;
}

}  // namespace Krel
