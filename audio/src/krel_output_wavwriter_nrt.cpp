#include "audio/src/krel_output_wavwriter_nrt.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_output_nosound.h"

#include <cstdint>

#include <new>

namespace Krel {

namespace {

OutputWavWriterNRT *writer(KREL_OUTPUT_STATE *state) {
  return static_cast<OutputWavWriterNRT *>(Output::fromState(state));
}

KREL_RESULT openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *, int channels, KREL_SOUND_FORMAT *,
                       uint32_t blockLength, uint32_t, void *) {
  OutputWavWriterNRT *output = writer(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  output->mBlockLength = blockLength;
  return openWavBlock(output, channels, blockLength);
}

KREL_RESULT startDevice(KREL_OUTPUT_STATE *state) {
  OutputWavWriterNRT *output = writer(state);
  if (!output || output->mFile) return KREL_ERR_INVALID_PARAM;
  return startWavFile(output);
}

KREL_RESULT stopDevice(KREL_OUTPUT_STATE *state) {
  OutputWavWriterNRT *output = writer(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  return finishWavFile(output);
}

KREL_RESULT closeDevice(KREL_OUTPUT_STATE *state) {
  OutputWavWriterNRT *output = writer(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  return closeWavBlock(output, stopDevice(state));
}

KREL_RESULT pumpDevice(KREL_OUTPUT_STATE *state) {
  OutputWavWriterNRT *output = writer(state);
  if (!output || !output->mFile) return KREL_ERR_INVALID_PARAM;
  // A block the mix cannot make is left out of the file.
  if (Output::mixToBuffer(state, output->mBlock, output->mBlockLength) != KREL_OK) return KREL_OK;
  return writeWavSamples(output->mFile, output->mBlock, output->mBlockBytes, output->mFormat, &output->mDataBytes);
}

KREL_RESULT getDeviceHandle(KREL_OUTPUT_STATE *state, void **handleOut) {
  OutputWavWriterNRT *output = writer(state);
  if (!output || !handleOut) return KREL_ERR_INVALID_PARAM;
  *handleOut = reinterpret_cast<void *>(static_cast<uintptr_t>(output->mBlockLength));
  return KREL_OK;
}

}  // namespace

OutputWavWriterNRT::OutputWavWriterNRT() : mFileName{} { storeWavFileName(mFileName, "kreloutput.wav"); }

KREL_RESULT OutputWavWriterNRT::setFileName(const char *path) { return storeWavFileName(mFileName, path); }

const KREL_OUTPUT_DESCRIPTION_EX *OutputWavWriterNRT::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d = {};
    d.name = "Krel WavWriter Output - Non real-time";
    d.version = 0x00010100;
    d.polling = 0;
    d.setCountDrivers(countOneDriver);
    d.setDescribeDriver(wavDescribeDriver);
    d.setQueryDriverCaps(addSilentCaps);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setPumpDevice(pumpDevice);
    d.setGetDeviceHandle(getDeviceHandle);
    d.setStartDevice(startDevice);
    d.setStopDevice(stopDevice);
    d.type = 5;
    d.size = sizeof(OutputWavWriterNRT);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputWavWriterNRT(); };
    return d;
  }();
  return &description;
}

}  // namespace Krel
