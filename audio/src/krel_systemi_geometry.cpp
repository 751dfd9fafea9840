// The system's 3-D world as its channels and its geometry manager see it:
// line tests, occlusion requests and results through the manager, and
// what the manager reads back of the system.
#include "audio/src/krel_systemi.h"

namespace Krel {

// Krel system - occlusion for the channels

bool SystemI::geometryChanged() { return mGeometryMgr.mMoved; }

bool SystemI::hasGeometry() { return mGeometryMgr.hasGeometry(); }

KREL_RESULT SystemI::lineTest(const KREL_VECTOR &from, const KREL_VECTOR &to, float *directOut, float *reverbOut) {
  if (!directOut || !reverbOut) return KREL_ERR_INVALID_PARAM;
  const float start[3] = {from.x, from.y, from.z};
  const float end[3] = {to.x, to.y, to.z};
  return mGeometryMgr.lineTestAll(start, end, directOut, reverbOut);
}

void SystemI::queueOcclusion(int channelIndex, uint32_t handle, const KREL_VECTOR &position) {
  const float at[3] = {position.x, position.y, position.z};
  // A refused request (the thread could not start) leaves the channel's
  // targets as they are; the next change queues again.
  mGeometryMgr.queueOcclusion(channelIndex, static_cast<int>(handle), at);
}

bool SystemI::takeOcclusion(int channelIndex, uint32_t *handleOut, float *directOut, float *reverbOut,
                            float *opennessOut) {
  // Taken on the only thread that queues: the occlusion thread no longer
  // writes the request until it is queued again.
  const OcclusionRequest *request = mGeometryMgr.takeOcclusionResult(channelIndex);
  if (!request) return false;
  if (handleOut) *handleOut = static_cast<uint32_t>(request->value);
  if (directOut) *directOut = request->directOcclusion;
  if (reverbOut) *reverbOut = request->reverbOcclusion;
  if (opennessOut) *opennessOut = request->reverbOpenness;
  return true;
}

// Krel system - what the geometry manager reads

void SystemI::getGeometryListenerPosition(float positionOut[3]) {
  const KREL_VECTOR &p = mListeners[0].position;
  positionOut[0] = p.x;
  positionOut[1] = p.y;
  positionOut[2] = p.z;
}

void SystemI::getGeometryReverbPosition(float positionOut[3]) {
  mAmbientReverb.get3DAttributes(positionOut, nullptr, nullptr);
}

void SystemI::stampGeometryIn() { mGeometryStamp.stampIn(); }

void SystemI::stampGeometryOut() { mGeometryStamp.stampOut(95); }

}  // namespace Krel
