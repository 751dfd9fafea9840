// The system's reverbs: the global reverb's four instances and the ambient
// reverb, their units under the target unit and the channels' sends into
// them, the user (3-D) reverbs the channels and voices walk, the 3-D blend
// into the ambient reverb, and the reverb channel buffers.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_systemi.h"

namespace Krel {

namespace {

// Properties with this flag never make a unit.
constexpr uint32_t kNoUnitFlag = 0x1000;
// Weights below this add nothing to the 3-D blend.
constexpr float kMinBlendWeight = 0.001f;

ReverbI *reverbOf(const LinkedListNode *node) { return static_cast<ReverbI *>(node->data); }

}  // namespace

// Krel system - reverb shutdown and buffers

void SystemI::closeReverbs() {
  // Not ready first: releasing a reverb asks for a 3-D refresh, which then
  // has nothing to do.
  const bool ready = mReverbsReady != 0;
  mReverbsReady = 0;
  m3DReverbActive = 0;
  if (ready) mAmbientReverb.releaseInstanceDSP(0);
  // The next node is fetched before the release, so the walk never reads a node whose reverb is
  // already released.
  for (LinkedListNode *n = mUserReverbs.next, *next = n->next; n != &mUserReverbs; n = next, next = n->next) {
    reverbOf(n)->release(1);
  }
  mUserReverbs.initNode();
  if (ready) {
    mAmbientReverb.release(0);
    mGlobalReverb.release(0);
  }
  mReverbMixLevel = 0.0f;
  mAmbientProperties = ReverbI::defaults();
  if (mReverbBufferMemory) KREL_Memory_Free(mReverbBufferMemory);
  if (mReverbBufferNodes) KREL_Memory_Free(mReverbBufferNodes);
  mReverbBufferMemory = nullptr;
  mReverbBufferNodes = nullptr;
  mReverbBufferCount = 0;
  // The nodes went with their array, so the head is reset rather than left pointing into freed
  // memory.
  mReverbBufferFree.initNode();
}

// One buffer for each software voice, all cut from a single block. With a block length of 1024, 2
// outputs and 6 inputs, a buffer takes 1024 * 6 + 4 = 6148 floats; 32 voices need 786944 bytes. No
// voices is a success that allocates nothing.
KREL_RESULT SystemI::makeReverbBuffers() {
  const uint32_t larger = static_cast<uint32_t>(outputChannels > maxInputChannels ? outputChannels : maxInputChannels);
  const uint32_t voices = mSoftwareVoices > 0 ? static_cast<uint32_t>(mSoftwareVoices) : 0;
  const uint32_t strideFloats = blockLength * larger + 4;
  // Multiplied in 64 bits so that a size beyond 32 bits is caught below instead of wrapping to a
  // small allocation.
  const uint64_t bytes = static_cast<uint64_t>(voices) * strideFloats * sizeof(float);
  if (voices == 0) return KREL_OK;
  if (bytes > 0xFFFFFFFFu) return KREL_ERR_MEMORY;
  void *memory = KREL_Memory_CallocType(static_cast<uint32_t>(bytes), KREL_MEMORY_DSP_BUFFER);
  if (!memory) return KREL_ERR_MEMORY;
  auto *nodes = static_cast<LinkedListNode *>(KREL_Memory_Calloc(voices * sizeof(LinkedListNode)));
  if (!nodes) {
    // The members are set only once both allocations have succeeded, so a failure leaves them null
    // and a later property call tries again.
    KREL_Memory_Free(memory);
    return KREL_ERR_MEMORY;
  }
  mReverbBufferMemory = memory;
  mReverbBufferNodes = nodes;
  mReverbBufferCount = static_cast<int32_t>(voices);
  mReverbBufferFree.initNode();
  for (uint32_t i = 0; i < voices; ++i) {
    nodes[i].initNode();
    nodes[i].data = static_cast<float *>(memory) + static_cast<size_t>(i) * strideFloats;
    nodes[i].addBefore(&mReverbBufferFree);
  }
  return KREL_OK;
}

// Krel system - reverb properties

KREL_RESULT SystemI::attachReverbUnit(ReverbI *reverb, int instance) {
  // Reverb units feed the target unit, so without it there is nothing to connect to.
  if (!mTargetUnit) return KREL_ERR_UNINITIALIZED;
  KREL_RESULT r = reverb->createInstanceDSP(instance);
  if (r != KREL_OK) return r;
  DSPI *unit = reverb->mInstance[instance].unit;
  r = mTargetUnit->addInput(unit, nullptr);
  if (r != KREL_OK) {
    // Undone so that a failed connection doesn't leave a unit that later calls would take for an
    // attached one.
    reverb->releaseInstanceDSP(instance);
    return r;
  }
  if (reverb == &mGlobalReverb) mReverbMixLevel = 1.0f;
  // Each playing channel re-sends its stored properties for the instance,
  // which makes its send into the new unit.
  const uint32_t mask = 16u << instance;
  // The mask selects a single instance: 16 for instance 0, 32 for instance 1, 128 for instance 3.
  // Channels without a first voice are skipped.
  for (LinkedListNode *n = mInUseList.next; n != &mInUseList; n = n->next) {
    ChannelI *channel = static_cast<ChannelI *>(n->data);
    if (!channel->mVoices[0]) continue;
    KREL_REVERB_CHANNEL_SETTINGS properties = {};
    properties.flags = mask;
    if (channel->getReverbProperties(&properties) == KREL_OK) channel->setReverbProperties(&properties);
  }
  // Made active last, once it is connected and the channels have re-sent their properties.
  unit->mFlags |= KREL_DSP_FLAG_ACTIVE;
  return KREL_OK;
}

// The instance's unit is made on first need. A preset of -1 makes none unless `force` is set, and
// `force` overrides neither the no-unit flag nor a missing `requestNodes`. The properties go to
// the global reverb even when no unit was made.
KREL_RESULT SystemI::setReverbProperties(const KREL_REVERB_SETTINGS *properties, bool force) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  const int instance = properties->instance;
  if (instance < 0 || instance >= ReverbI::kInstances) return KREL_ERR_REVERB_INSTANCE;
  if (!mReverbsReady) return KREL_ERR_UNINITIALIZED;
  if (!mGlobalReverb.mInstance[instance].unit && (force || properties->preset != -1) && requestNodes &&
      !(properties->flags & kNoUnitFlag)) {
    const KREL_RESULT r = attachReverbUnit(&mGlobalReverb, instance);
    if (r != KREL_OK) return r;
  }
  // With the first unit (or on a call after their allocation failed).
  if (mGlobalReverb.mInstance[instance].unit && (DSPSystem::initFlags & KREL_INIT_CHANNEL_REVERB_BUFFERS) &&
      !mReverbBufferMemory) {
    const KREL_RESULT r = makeReverbBuffers();
    if (r != KREL_OK) return r;
  }
  const KREL_RESULT r = mGlobalReverb.setProperties(properties);
  KREL_ASSERT(checkReverbInvariants());
  return r;
}

// Works on instance 0 whatever the caller's settings say, and leaves `mAmbientProperties` alone,
// so the 3-D blend can be applied over and over without overwriting the background it is mixed
// from.
KREL_RESULT SystemI::applyAmbientProperties(const KREL_REVERB_SETTINGS *properties, bool force) {
  KREL_REVERB_SETTINGS settings = *properties;
  settings.instance = 0;
  if (!mAmbientReverb.mInstance[0].unit && (force || settings.preset != -1) && requestNodes &&
      !(settings.flags & kNoUnitFlag)) {
    const KREL_RESULT r = attachReverbUnit(&mAmbientReverb, 0);
    if (r != KREL_OK) return r;
  }
  return mAmbientReverb.setProperties(&settings);
}

KREL_RESULT SystemI::setReverbAmbientProperties(const KREL_REVERB_SETTINGS *properties, bool force) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mReverbsReady) return KREL_ERR_UNINITIALIZED;
  // Kept before being applied, so the blend uses these settings as its background even if applying
  // them fails.
  mAmbientProperties = *properties;
  mAmbientProperties.instance = 0;
  return applyAmbientProperties(properties, force);
}

// Takes effect at the next `update3DReverbs`; switching off leaves the last blend in the ambient
// reverb.
KREL_RESULT SystemI::set3DReverbActive(bool active) {
  m3DReverbActive = active ? 1 : 0;
  return KREL_OK;
}

KREL_RESULT SystemI::get3DReverbActive(bool *activeOut) const {
  if (!activeOut) return KREL_ERR_INVALID_PARAM;
  *activeOut = m3DReverbActive != 0;
  return KREL_OK;
}

// Krel system - user reverbs

int SystemI::userReverbCount() const {
  int count = 0;
  for (const LinkedListNode *n = mUserReverbs.next; n != &mUserReverbs; n = n->next) ++count;
  return count;
}

ReverbI *SystemI::userReverb(int index) const {
  if (index < 0) return nullptr;
  for (const LinkedListNode *n = mUserReverbs.next; n != &mUserReverbs; n = n->next) {
    if (index-- == 0) return reverbOf(n);
  }
  return nullptr;
}

void SystemI::resetUserReverbs(int channelIndex) {
  for (const LinkedListNode *n = mUserReverbs.next; n != &mUserReverbs; n = n->next) {
    ReverbI *reverb = reverbOf(n);
    if (reverb->mInstance[0].unit) reverb->resetChanProperties(0, channelIndex);
  }
}

// Krel system - the 3-D blend

KREL_RESULT SystemI::update3DReverbs() {
  if (!mReverbsReady) return KREL_OK;
  // Only the first listener's position drives the blend.
  const KREL_VECTOR at = mListeners[0].position;
  const float listener[3] = {at.x, at.y, at.z};
  ReverbBlend sums = {};
  float total = 0.0f;
  for (const LinkedListNode *n = mUserReverbs.next; n != &mUserReverbs; n = n->next) {
    ReverbI *reverb = reverbOf(n);
    uint8_t active = 0;
    if (reverb->getActive(&active) != KREL_OK || !active) continue;
    float presence = 0.0f, gain = 0.0f;
    if (reverb->getPresence(listener, &presence, &gain) != KREL_OK) continue;
    if (presence > 0.0f && hasGeometry()) {
      const KREL_VECTOR to{reverb->position[0], reverb->position[1], reverb->position[2]};
      float direct = 0.0f, occlusion = 0.0f;
      if (lineTest(at, to, &direct, &occlusion) == KREL_OK) {
        // Only the reverb occlusion counts: a gain of 0.8 behind 0.25 occlusion becomes 0.6. If
        // the line test fails, both values stay unoccluded.
        gain *= 1.0f - occlusion;
        presence *= 1.0f - occlusion;
      }
    }
    // Ambient-mode reverbs are mixed by weight into the shared ambient reverb, while instance-mode
    // ones just take their presence as gain.
    if (reverb->mode == ReverbI::kModeAmbient) {
      if (gain >= kMinBlendWeight) {
        ReverbI::accumulateProperties(&sums, &reverb->mInstance[0].settings, gain);
        total += gain;
      }
    } else if (reverb->mode == ReverbI::kModeInstance && reverb->gain != presence) {
      reverb->gain = presence;
    }
  }
  // Checked after the walk, so instance-mode gains follow the listener even while the blend is
  // off.
  if (!m3DReverbActive) return KREL_OK;
  // The program's ambient settings fill whatever weight is left: a total of 0.3 gives them 0.7.
  // Two reverbs at 0.8 total 1.6, leave them nothing, and are scaled by 0.625 to 0.5 each. The
  // divisor is thus never below 1.
  if (total < 1.0f) {
    KREL_REVERB_SETTINGS ambient = mAmbientProperties;
    // A background without a preset still takes its share of the weight, but with its room level
    // at -10000. Only the local copy changes.
    if (ambient.preset == -1) ambient.room = -10000;
    ReverbI::accumulateProperties(&sums, &ambient, 1.0f - total);
    total = 1.0f;
  }
  KREL_REVERB_SETTINGS blended = {};
  ReverbI::resolveProperties(&blended, &sums, 1.0f / total);
  // Forced, so the ambient unit is made whatever preset the blend ends up with.
  return applyAmbientProperties(&blended, true);
}

bool SystemI::checkReverbInvariants() const {
  bool ok = true;
  for (const LinkedListNode *n = mUserReverbs.next; n != &mUserReverbs; n = n->next) {
    const ReverbI *reverb = reverbOf(n);
    ok = ok && reverb && &reverb->systemNode == n && reverb->mSystem == this && reverb != &mGlobalReverb &&
         reverb != &mAmbientReverb;
  }
  int free = 0;
  for (const LinkedListNode *n = mReverbBufferFree.next; n != &mReverbBufferFree; n = n->next) ++free;
  // Every buffer must be on the free list, and the count is zero exactly when there is no buffer
  // memory.
  ok = ok && free == mReverbBufferCount && (mReverbBufferCount == 0) == (mReverbBufferMemory == nullptr);
  return ok;
}

}  // namespace Krel
