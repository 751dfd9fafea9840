#include "audio/src/krel_output_nosound.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_string.h"

#include <new>

namespace Krel {

void copyDriverName(const char *text, char *name, int nameBytes) {
  if (!name || nameBytes <= 0) return;
  strCopyN(name, text, nameBytes - 1);
  name[nameBytes - 1] = 0;
}

KREL_RESULT countOneDriver(KREL_OUTPUT_STATE *, int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = 1;
  return KREL_OK;
}

KREL_RESULT noSoundDescribeDriver(KREL_OUTPUT_STATE *, int, char *name, int nameBytes) {
  copyDriverName("NoSound Driver", name, nameBytes);
  return KREL_OK;
}

KREL_RESULT addSilentCaps(KREL_OUTPUT_STATE *, int, uint32_t *caps) {
  if (!caps) return KREL_ERR_INVALID_PARAM;
  *caps |= 0xFC;
  return KREL_OK;
}

namespace {

OutputNoSound *noSound(KREL_OUTPUT_STATE *state) { return static_cast<OutputNoSound *>(Output::fromState(state)); }

KREL_RESULT openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *, int channels, KREL_SOUND_FORMAT *format,
                       uint32_t blockLength, uint32_t blockCount, void *) {
  OutputNoSound *output = noSound(state);
  if (!output || !format) return KREL_ERR_INVALID_PARAM;
  uint32_t frameBytes = 0;
  const KREL_RESULT result = Output::bytesPerFrame(*format, channels, &frameBytes);
  if (result != KREL_OK) return result;
  const uint64_t bytes = static_cast<uint64_t>(blockCount) * blockLength * frameBytes;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return KREL_ERR_MEMORY;
  output->mRing = static_cast<uint8_t *>(KREL_Memory_Calloc(static_cast<uint32_t>(bytes)));
  if (!output->mRing) return KREL_ERR_MEMORY;
  output->mRingBytes = static_cast<uint32_t>(bytes);
  return KREL_OK;
}

KREL_RESULT closeDevice(KREL_OUTPUT_STATE *state) {
  OutputNoSound *output = noSound(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  if (output->mRing) KREL_Memory_Free(output->mRing);
  output->mRing = nullptr;
  output->mRingBytes = 0;
  return KREL_OK;
}

KREL_RESULT getPlayPosition(KREL_OUTPUT_STATE *state, uint32_t *framesOut) {
  OutputNoSound *output = noSound(state);
  if (!output || !output->mSystem) return KREL_ERR_INVALID_PARAM;
  return clockPlayPosition(output->mSystem->outputRate, framesOut);
}

KREL_RESULT lockRing(KREL_OUTPUT_STATE *state, uint32_t offset, uint32_t length, void **firstOut, void **secondOut,
                     uint32_t *firstLengthOut, uint32_t *secondLengthOut) {
  OutputNoSound *output = noSound(state);
  if (!output || !firstOut || !secondOut || !firstLengthOut || !secondLengthOut) return KREL_ERR_INVALID_PARAM;
  return lockRegion(output->mRing, output->mRingBytes, offset, length, firstOut, secondOut, firstLengthOut,
                    secondLengthOut);
}

}  // namespace

const KREL_OUTPUT_DESCRIPTION_EX *OutputNoSound::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d = {};
    d.name = "Krel NoSound Output";
    d.version = 0x00010100;
    d.polling = 1;
    d.setCountDrivers(countOneDriver);
    d.setDescribeDriver(noSoundDescribeDriver);
    d.setQueryDriverCaps(addSilentCaps);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setGetPlayPosition(getPlayPosition);
    d.setLockRing(lockRing);
    d.type = 2;
    d.size = sizeof(OutputNoSound);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputNoSound(); };
    return d;
  }();
  return &description;
}

}  // namespace Krel
