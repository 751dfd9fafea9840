#include "audio/src/krel_output_nosound_nrt.h"

#include "audio/src/krel_output_nosound.h"

#include <new>

namespace Krel {

namespace {

OutputNoSoundNRT *noSound(KREL_OUTPUT_STATE *state) {
  return static_cast<OutputNoSoundNRT *>(Output::fromState(state));
}

KREL_RESULT openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *, int channels, KREL_SOUND_FORMAT *format,
                       uint32_t blockLength, uint32_t, void *) {
  OutputNoSoundNRT *output = noSound(state);
  if (!output || !format) return KREL_ERR_INVALID_PARAM;
  uint32_t frameBytes = 0;
  if (*format > 15 || Output::bytesPerFrame(*format, channels, &frameBytes) != KREL_OK) return KREL_ERR_FORMAT;
  output->mBlockLength = blockLength;
  const uint64_t bytes = static_cast<uint64_t>(blockLength) * frameBytes;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return KREL_ERR_MEMORY;
  output->mBlock = static_cast<uint8_t *>(KREL_Memory_Calloc(static_cast<uint32_t>(bytes)));
  return output->mBlock ? KREL_OK : KREL_ERR_MEMORY;
}

KREL_RESULT closeDevice(KREL_OUTPUT_STATE *state) {
  OutputNoSoundNRT *output = noSound(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  if (output->mBlock) KREL_Memory_Free(output->mBlock);
  output->mBlock = nullptr;
  return KREL_OK;
}

KREL_RESULT pumpDevice(KREL_OUTPUT_STATE *state) {
  OutputNoSoundNRT *output = noSound(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  return Output::mixToBuffer(state, output->mBlock, output->mBlockLength);
}

}  // namespace

const KREL_OUTPUT_DESCRIPTION_EX *OutputNoSoundNRT::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d = {};
    d.name = "Krel NoSound Output - Non real-time";
    d.version = 0x00010100;
    d.polling = 0;
    d.setCountDrivers(countOneDriver);
    d.setDescribeDriver(noSoundDescribeDriver);
    d.setQueryDriverCaps(addSilentCaps);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setPumpDevice(pumpDevice);
    d.type = 4;
    d.size = sizeof(OutputNoSoundNRT);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputNoSoundNRT(); };
    return d;
  }();
  return &description;
}

}  // namespace Krel
