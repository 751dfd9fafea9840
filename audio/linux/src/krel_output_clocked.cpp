#include "audio/linux/src/krel_output_clocked.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_output_nosound.h"

#include <chrono>
#include <cstring>

#include <new>

namespace Krel {

namespace {

OutputClocked *clocked(KREL_OUTPUT_STATE *state) {
  return state ? static_cast<OutputClocked *>(Output::fromState(state)) : nullptr;
}

uint64_t steadyMicros(void *) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The frames `micros` span at `rate`, to the nearest frame.
uint64_t framesIn(uint64_t micros, int32_t rate) {
  const uint64_t r = static_cast<uint64_t>(rate);
  // Whole seconds apart so that the product cannot overflow.
  return micros / 1000000u * r + ((micros % 1000000u) * r + 500000u) / 1000000u;
}

KREL_RESULT openDevice(KREL_OUTPUT_STATE *state, int, KREL_INITFLAGS, int *, int channels, KREL_SOUND_FORMAT *,
                       uint32_t blockLength, uint32_t, void *) {
  OutputClocked *output = clocked(state);
  if (!output || output->mBlock) return KREL_ERR_INVALID_PARAM;
  const KREL_RESULT result = openWavBlock(output, channels, blockLength);
  if (result != KREL_OK) return result;
  output->mBlockLength = blockLength;
  output->mFrameBytes = output->mBlockBytes / blockLength;
  return KREL_OK;
}

KREL_RESULT startDevice(KREL_OUTPUT_STATE *state) {
  OutputClocked *output = clocked(state);
  if (!output || !output->mBlock || output->mStarted) return KREL_ERR_INVALID_PARAM;
  if (output->writesFile()) {
    const KREL_RESULT result = startWavFile(output);
    if (result != KREL_OK) {
      if (output->mFile) KREL_OS_File_Close(output->mFile);
      output->mFile = nullptr;
      return result;
    }
  }
  output->mStartMicros = output->now();
  output->mFramesMixed = 0;
  output->mFramesWritten = 0;
  output->mStarted = true;
  return KREL_OK;
}

KREL_RESULT stopDevice(KREL_OUTPUT_STATE *state) {
  OutputClocked *output = clocked(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  output->mStarted = false;
  return finishWavFile(output);
}

KREL_RESULT closeDevice(KREL_OUTPUT_STATE *state) {
  OutputClocked *output = clocked(state);
  if (!output) return KREL_ERR_INVALID_PARAM;
  output->mBlockLength = 0;
  return closeWavBlock(output, stopDevice(state));
}

// Mixes the frames the clock advanced since the last pump, a block at most
// per graph read. A chunk the mix cannot make ends the pump; its frames are
// due again on the next.
KREL_RESULT pumpDevice(KREL_OUTPUT_STATE *state) {
  OutputClocked *output = clocked(state);
  if (!output || !output->mStarted || !output->mBlock) return KREL_ERR_INVALID_PARAM;
  const uint64_t now = output->now();
  const uint64_t elapsed = now > output->mStartMicros ? now - output->mStartMicros : 0;
  const uint64_t target = framesIn(elapsed, output->mRate);
  output->mLastPumpFrames = 0;
  while (output->mFramesMixed < target) {
    const uint64_t due = target - output->mFramesMixed;
    const uint32_t frames = due < output->mBlockLength ? static_cast<uint32_t>(due) : output->mBlockLength;
    if (Output::mixToBuffer(state, output->mBlock, frames) != KREL_OK) return KREL_OK;
    output->mFramesMixed += frames;
    output->mLastPumpFrames += frames;
    if (!output->mFile) continue;
    const KREL_RESULT result =
        writeWavSamples(output->mFile, output->mBlock, frames * output->mFrameBytes, output->mFormat,
                        &output->mDataBytes);
    output->mFramesWritten += frames;
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

KREL_RESULT getDeviceHandle(KREL_OUTPUT_STATE *state, void **handleOut) {
  OutputClocked *output = clocked(state);
  if (!output || !handleOut) return KREL_ERR_INVALID_PARAM;
  *handleOut = output->mBlock;
  return KREL_OK;
}

KREL_RESULT describeDriver(KREL_OUTPUT_STATE *state, int index, char *name, int nameBytes) {
  OutputClocked *output = clocked(state);
  if (output && output->writesFile()) {
    copyDriverName(output->mFileName, name, nameBytes);
    return KREL_OK;
  }
  return noSoundDescribeDriver(state, index, name, nameBytes);
}

}  // namespace

OutputClocked::OutputClocked() : mFileName{} {}

void OutputClocked::setClock(Clock clock, void *context) {
  mClock = clock;
  mClockContext = context;
}

KREL_RESULT OutputClocked::setFileName(const char *path) {
  if (!path) {
    mFileName[0] = 0;
    return KREL_OK;
  }
  return storeWavFileName(mFileName, path);
}

uint64_t OutputClocked::now() const { return mClock ? mClock(mClockContext) : steadyMicros(nullptr); }

bool OutputClocked::checkInvariants() const {
  if (mFile && !mStarted) return false;
  if (mBlock && (mBlockLength == 0 || mBlockBytes != mBlockLength * mFrameBytes)) return false;
  const uint64_t time = now();
  if (mStarted && mFramesMixed > framesIn(time > mStartMicros ? time - mStartMicros : 0, mRate)) return false;
  if (mFile) {
    const uint64_t bytes = mFramesWritten * mFrameBytes;
    if (bytes < 0xFFFFFFFFu - 60 && mDataBytes != bytes) return false;
    if (mFramesWritten != mFramesMixed) return false;
  }
  return true;
}

const KREL_OUTPUT_DESCRIPTION_EX *OutputClocked::describe() {
  static const KREL_OUTPUT_DESCRIPTION_EX description = [] {
    KREL_OUTPUT_DESCRIPTION_EX d;
    std::memset(&d, 0, sizeof d);
    d.name = "Krel Clocked Output";
    d.version = kVersion;
    d.polling = 0;
    d.setCountDrivers(countOneDriver);
    d.setDescribeDriver(describeDriver);
    d.setQueryDriverCaps(addSilentCaps);
    d.setOpenDevice(openDevice);
    d.setCloseDevice(closeDevice);
    d.setPumpDevice(pumpDevice);
    d.setGetDeviceHandle(getDeviceHandle);
    d.setStartDevice(startDevice);
    d.setStopDevice(stopDevice);
    d.type = kType;
    d.size = sizeof(OutputClocked);
    d.construct = [](void *storage) -> Output * { return new (storage) OutputClocked(); };
    return d;
  }();
  return &description;
}

}  // namespace Krel
