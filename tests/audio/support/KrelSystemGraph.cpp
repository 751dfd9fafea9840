#include "tests/audio/support/KrelSystemGraph.h"

#include "audio/src/krel.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_wavwriter.h"
#include "audio/src/krel_output_wavwriter_nrt.h"

#include <cstring>

namespace Krel {

SystemI *makeSystemGraph(const SystemGraphSettings &settings, KREL_RESULT *resultOut) {
  SystemI *system = nullptr;
  KREL_RESULT r = Krel_System_Create(&system);
  if (r == KREL_OK) r = system->setOutput(settings.outputType);
  if (r == KREL_OK && settings.wavFile) {
    Output *output = system->output();
    if (settings.outputType == OutputWavWriter::describe()->type) {
      r = static_cast<OutputWavWriter *>(output)->setFileName(settings.wavFile);
    } else if (settings.outputType == OutputWavWriterNRT::describe()->type) {
      r = static_cast<OutputWavWriterNRT *>(output)->setFileName(settings.wavFile);
    } else {
      r = KREL_ERR_INVALID_PARAM;
    }
  }
  if (r == KREL_OK) r = system->setSoftwareFormat(settings.rate, settings.format, settings.maxInputChannels);
  if (r == KREL_OK) r = system->setDSPBufferSize(settings.blockLength, settings.blocks);
  if (r == KREL_OK) r = system->setSpeakerMode(settings.speakerMode);
  if (r == KREL_OK) r = system->init(settings.channels, settings.flags, settings.driverData);
  if (resultOut) *resultOut = r;
  if (r != KREL_OK && system) {
    system->release();
    system = nullptr;
  }
  return system;
}

KREL_DSP_DESCRIPTION_EX plainUnitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read) {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = channels;
  d.read = read;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  return d;
}

KREL_RESULT addSoundCardInput(SystemI *system, const KREL_DSP_DESCRIPTION_EX &record, void *data, DSPI **unitOut) {
  *unitOut = nullptr;
  DSPI *unit = nullptr;
  KREL_RESULT r = system->createDSP(&record, &unit);
  if (r != KREL_OK) return r;
  unit->mState.pluginData = data;
  unit->setActive(true);
  r = system->soundCard->addInput(unit, nullptr);
  if (r != KREL_OK) {
    system->freeUnit(unit);
    return r;
  }
  *unitOut = unit;
  return KREL_OK;
}

}  // namespace Krel
