#include "audio/src/krel_dspi.h"

#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_string.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Krel {

namespace {

constexpr float kMeterFloor = 0.00002f;
constexpr int kReachLimit = 4096;

uint32_t nowMicroseconds() {
  uint32_t now = 0;
  KREL_OS_Time_GetMicroseconds(&now);
  return now;
}

uint16_t addMicroseconds(uint16_t total, uint32_t elapsed) {
  const uint32_t sum = total + (elapsed > 0xFFFF ? 0xFFFFu : elapsed);
  return static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFFu : sum);
}

int maxInt(int a, int b) { return a > b ? a : b; }

float *alignUp(void *raw) {
  if (!raw) {
    return nullptr;
  }
  return reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(raw) + 15) & ~static_cast<uintptr_t>(15));
}

DSPConnectionI *connectionOfInputNode(LinkedListNode *node) { return static_cast<DSPConnectionI *>(node->data); }

bool reachableFrom(const DSPI *from, const DSPI *unit, int budget) {
  if (from == unit) {
    return true;
  }
  if (budget <= 0) {
    return false;
  }
  for (const LinkedListNode *p = from->mInputs.next; p != &from->mInputs; p = p->next) {
    const DSPConnectionI *c = static_cast<const DSPConnectionI *>(p->data);
    if (reachableFrom(c->mInput, unit, budget - 1)) {
      return true;
    }
  }
  return false;
}

// Bytes of one mix buffer with its alignment slack; 0 when they pass 32 bits.
uint32_t mixBufferBytes(const DSPSystem &system) {
  const uint64_t bytes =
      static_cast<uint64_t>(system.blockLength) *
          static_cast<uint64_t>(maxInt(maxInt(system.outputChannels, system.maxInputChannels), 1)) * 4 +
      16;
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

// Krel DSP system - buffers and requests

uint32_t DSPSystem::bufferFloats() const {
  return blockLength * static_cast<uint32_t>(maxInt(maxInt(outputChannels, maxInputChannels), 1));
}

float *DSPSystem::sharedBuffer(int depth) {
  if (depth < 0 || depth >= kMaxDepth) {
    return nullptr;
  }
  if (!sharedRaw[depth] && mixBufferBytes(*this)) {
    sharedRaw[depth] = KREL_Memory_CallocType(mixBufferBytes(*this), KREL_MEMORY_DSP_BUFFER);
  }
  return alignUp(sharedRaw[depth]);
}

float *DSPSystem::tempBuffer() { return alignUp(tempRaw); }

KREL_RESULT DSPSystem::initBuffers() {
  if (!tempRaw && mixBufferBytes(*this)) {
    tempRaw = KREL_Memory_CallocType(mixBufferBytes(*this), KREL_MEMORY_DSP_BUFFER);
  }
  return tempRaw ? KREL_OK : KREL_ERR_MEMORY;
}

void DSPSystem::closeBuffers() {
  for (void *&raw : sharedRaw) {
    if (raw) {
      KREL_Memory_Free(raw);
      raw = nullptr;
    }
  }
  if (tempRaw) {
    KREL_Memory_Free(tempRaw);
    tempRaw = nullptr;
  }
}

void DSPSystem::notifyGraphError(int kind, DSPI *unit, DSPI *other) {
  if (graphError) {
    graphError(this, kind, unit, other);
  }
}

KREL_RESULT DSPSystem::queueRequest(DSPI *target, DSPI *other, DSPConnectionI *connection, int kind, int value) {
  KREL_OS_CriticalSection_Enter(graphLock);
  if (freeRequests.isEmpty()) {
    applyPendingGraphChanges(1, nullptr);
  }
  KREL_RESULT result = KREL_ERR_MEMORY;
  if (!freeRequests.isEmpty()) {
    LinkedListNode *node = freeRequests.next;
    node->removeNode();
    DSPGraphRequest *request = static_cast<DSPGraphRequest *>(node->data);
    request->target = target;
    request->other = other;
    request->connection = connection;
    request->kind = kind;
    request->value = value;
    node->addBefore(&pendingRequests);
    result = KREL_OK;
  }
  KREL_OS_CriticalSection_Leave(graphLock);
  return result;
}

KREL_RESULT DSPSystem::applyPendingGraphChanges(int takeDSPLock, DSPI *unit) {
  if (applying) {
    return KREL_OK;
  }
  KREL_OS_CriticalSection_Enter(graphLock);
  if (takeDSPLock) {
    KREL_OS_CriticalSection_Enter(dspLock);
  }
  bool wanted = unit == nullptr;
  for (LinkedListNode *p = pendingRequests.next; !wanted && p != &pendingRequests; p = p->next) {
    wanted = unit->concerns(static_cast<const DSPGraphRequest *>(p->data));
  }
  KREL_RESULT result = KREL_OK;
  if (wanted) {
    applying = 1;
    while (!pendingRequests.isEmpty()) {
      LinkedListNode *node = pendingRequests.next;
      node->removeNode();
      DSPGraphRequest *r = static_cast<DSPGraphRequest *>(node->data);
      KREL_RESULT step = KREL_OK;
      switch (r->kind) {
        case KREL_DSP_REQUEST_ADDINPUT:
        case KREL_DSP_REQUEST_ADDINPUT_CHECKED:
          step = r->target->addInputNow(r->other, r->kind == KREL_DSP_REQUEST_ADDINPUT_CHECKED, r->connection, 0);
          if (step != KREL_OK && r->connection) {
            // The refused connection goes back: the graph stays as it was. A
            // connection linked before the refusal is unlinked with its counts.
            if (r->connection->mOutput) {
              r->connection->mOutput->disconnectNow(r->connection->mInput, r->connection, 0);
            } else {
              connectionPool.free(r->connection, 0);
            }
          }
          break;
        case KREL_DSP_REQUEST_DISCONNECTFROM:
          step = r->target->disconnectNow(r->other, r->connection, 0);
          (r->other ? r->other : r->target)->mFlags &= ~KREL_DSP_FLAG_DISCONNECT_PENDING;
          break;
        case KREL_DSP_REQUEST_DISCONNECTALL_INPUTS: step = r->target->disconnectAllNow(1, 0, 0); break;
        case KREL_DSP_REQUEST_DISCONNECTALL_OUTPUTS:
        case KREL_DSP_REQUEST_DISCONNECTALL:
          step = r->target->disconnectAllNow(r->kind == KREL_DSP_REQUEST_DISCONNECTALL, 1, 0);
          r->target->mFlags &= ~KREL_DSP_FLAG_DISCONNECT_PENDING;
          break;
        case KREL_DSP_REQUEST_INSERTINPUT:
        case KREL_DSP_REQUEST_INSERTINPUT_BELOW:
          step = r->target->insertInputNow(r->other, r->value, r->kind == KREL_DSP_REQUEST_INSERTINPUT_BELOW,
                                           r->connection, 0);
          if (step == KREL_OK) {
            r->other->mFlags |= KREL_DSP_FLAG_INSERTED;
            r->other->reset();
            r->other->mFlags |= KREL_DSP_FLAG_ACTIVE;
          } else if (r->connection && !r->connection->mOutput) {
            // A connection already linked stays: it is counted in the graph.
            connectionPool.free(r->connection, 0);
          }
          break;
        case KREL_DSP_REQUEST_UPDATE:
          if (r->target->mDescription.update) {
            r->target->mState.instance = r->target;
            r->target->mDescription.update(&r->target->mState);
          }
          break;
        case KREL_DSP_REQUEST_INSERTAFTER: step = r->target->insertAfterNow(r->other, r->value, 0); break;
        case KREL_DSP_REQUEST_RELEASE: step = r->target->releaseNow(1, 0); break;
        default: break;
      }
      r->target = r->other = nullptr;
      r->connection = nullptr;
      node->addBefore(&freeRequests);
      if (step == KREL_ERR_MEMORY) {
        result = KREL_ERR_MEMORY;
        break;
      }
    }
    applying = 0;
  }
  if (takeDSPLock) {
    KREL_OS_CriticalSection_Leave(dspLock);
  }
  KREL_OS_CriticalSection_Leave(graphLock);
  return result;
}

// Krel DSP unit - set-up

DSPI::DSPI()
    : mSystemNode{&mSystemNode, &mSystemNode, nullptr},
      mSystemNodeSort(-1),
      mSystem(nullptr),
      mState{nullptr, nullptr, 0xFFFF},
      mCountedMark(0),
      mInputs{&mInputs, &mInputs, nullptr},
      mOutputs{&mOutputs, &mOutputs, nullptr},
      mInputCount(0),
      mOutputCount(0),
      mSpareBufferNode(nullptr),
      mPrivateRaw(nullptr),
      mTargetRate(0),
      mDepth(-1),
      mCpuTime(0),
      mCpuTimeRunning(0),
      mMeterLevels{},
      mMeterChannels(0),
      mDescription{},
      mDefaultVolume(1.0f),
      mDefaultFrequency(44100.0f),
      mDefaultPan(0.0f),
      mDefaultPriority(128),
      mBuffer(nullptr),
      mMixTick(0),
      mFlags(0) {}

void DSPI::destroy() {
  this->~DSPI();
  KREL_Memory_Free(this);
}

KREL_RESULT DSPI::initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) {
  if (!description || description->channels < 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  switch (description->unitKind) {
    case KREL_DSP_IMPL_FILTER:
      if (mSystem && description->channels > mSystem->maxInputChannels) {
        return KREL_ERR_TOO_MANY_CHANNELS;
      }
      break;
    case KREL_DSP_IMPL_CODEC_MPEG:
    case KREL_DSP_IMPL_CODEC_IMAADPCM:
    case KREL_DSP_IMPL_NONE:
    case KREL_DSP_IMPL_CODEC_CELT:
    case KREL_DSP_IMPL_CODEC_VORBIS:
    case KREL_DSP_IMPL_CODEC_RAW:
      if (description->channels == 0) {
        return KREL_ERR_INVALID_PARAM;
      }
      break;
    case KREL_DSP_IMPL_RESAMPLER:
      if (description->channels != 0) {
        return KREL_ERR_INVALID_PARAM;
      }
      break;
    default: break;
  }
  mDescription = *description;
  mMixTick = 0;
  mFlags &= ~(KREL_DSP_FLAG_ACTIVE | KREL_DSP_FLAG_INSERTED);
  mState.channelMask = 0xFFFF;
  mMeterChannels = 0;
  return KREL_OK;
}

KREL_RESULT DSPTarget::initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) {
  KREL_RESULT result = DSPFilter::initFromDescription(description);
  if (result == KREL_OK) {
    result = assignDepth(0);
  }
  return result;
}

KREL_RESULT DSPI::read(float **, int *, uint32_t *, int, int, uint32_t) { return KREL_ERR_INTERNAL; }

KREL_RESULT DSPI::execute(void *, uint32_t *length, int speakerMode, int channels, uint32_t tick) {
  float *out = nullptr;
  int outChannels = 0;
  return read(&out, &outChannels, length, speakerMode, channels, tick);
}

KREL_RESULT DSPI::reserved() { return KREL_ERR_NEEDS_HARDWARE; }

KREL_RESULT DSPI::releaseHistory() { return KREL_OK; }

KREL_RESULT DSPI::getSystem(DSPSystem **systemOut) const {
  if (!systemOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *systemOut = mSystem;
  return KREL_OK;
}

void DSPI::lockGraph(int lock) const {
  if (lock && mSystem) {
    KREL_OS_CriticalSection_Enter(mSystem->graphLock);
    KREL_OS_CriticalSection_Enter(mSystem->dspLock);
  }
}

void DSPI::unlockGraph(int lock) const {
  if (lock && mSystem) {
    KREL_OS_CriticalSection_Leave(mSystem->dspLock);
    KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  }
}

bool DSPI::concerns(const DSPGraphRequest *request) const {
  if (request->target == this || request->other == this) {
    return true;
  }
  const DSPI *t = request->target;
  if (!t) {
    return false;
  }
  for (const LinkedListNode *p = t->mInputs.next; p != &t->mInputs; p = p->next) {
    if (static_cast<const DSPConnectionI *>(p->data)->mInput == this) {
      return true;
    }
  }
  for (const LinkedListNode *p = t->mOutputs.next; p != &t->mOutputs; p = p->next) {
    if (static_cast<const DSPConnectionI *>(p->data)->mOutput == this) {
      return true;
    }
  }
  return false;
}

// Krel DSP unit - buffers and depth

float *DSPI::privateBuffer() const { return alignUp(mPrivateRaw); }

KREL_RESULT DSPI::takePrivateBuffer() {
  if (mPrivateRaw || !mSystem) {
    return KREL_OK;
  }
  const uint32_t bytes = mixBufferBytes(*mSystem);
  if (bytes == 0) {
    return KREL_ERR_MEMORY;
  }
  if (!mSystem->spareBuffers.isEmpty()) {
    LinkedListNode *node = mSystem->spareBuffers.next;
    node->removeNode();
    std::memset(node->data, 0, bytes);
    mSpareBufferNode = node;
    mPrivateRaw = node->data;
  } else {
    mPrivateRaw = KREL_Memory_CallocType(bytes, KREL_MEMORY_DSP_BUFFER);
    if (!mPrivateRaw) {
      return KREL_ERR_MEMORY;
    }
  }
  mBuffer = privateBuffer();
  return KREL_OK;
}

void DSPI::returnPrivateBuffer() {
  if (!mPrivateRaw) {
    return;
  }
  const float *own = privateBuffer();
  if (mSpareBufferNode) {
    mSpareBufferNode->addBefore(&mSystem->spareBuffers);
    mSpareBufferNode = nullptr;
  } else {
    KREL_Memory_Free(mPrivateRaw);
  }
  mPrivateRaw = nullptr;
  if (mBuffer == own) {
    mBuffer = mSystem && mDepth >= 0 ? mSystem->sharedBuffer(mDepth) : nullptr;
  }
}

KREL_RESULT DSPI::assignDepth(int depth) {
  if (mOutputCount >= 2 && depth < mDepth) {
    return KREL_OK;
  }
  if (depth >= DSPSystem::kMaxDepth) {
    if (mSystem) {
      mSystem->notifyGraphError(KREL_DSP_GRAPH_ERROR_DEPTH, this, nullptr);
    }
    return KREL_ERR_DSP_CONNECTION;
  }
  mDepth = static_cast<int16_t>(depth);
  if (!hasPrivateBuffer() && mSystem && !mSystem->sharedBuffer(depth)) {
    return KREL_ERR_MEMORY;
  }
  for (LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
    const KREL_RESULT result = connectionOfInputNode(p)->mInput->assignDepth(depth + 1);
    if (result != KREL_OK) {
      return result;
    }
  }
  if (!hasPrivateBuffer() && mSystem) {
    mBuffer = mSystem->sharedBuffer(depth);
  }
  return KREL_OK;
}

// The longest chain of inputs below this unit, counted in units (0 for a
// unit without inputs); stops counting past `limit`.
int DSPI::subtreeHeight(int limit) const {
  if (limit <= 0) {
    return 1;
  }
  int height = 0;
  for (const LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
    const int h = 1 + static_cast<const DSPConnectionI *>(p->data)->mInput->subtreeHeight(limit - 1);
    height = maxInt(height, h);
    if (height > limit) {
      break;
    }
  }
  return height;
}

void DSPI::setMixTickRecursive(uint32_t tick) {
  mMixTick = tick;
  for (LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
    connectionOfInputNode(p)->mInput->setMixTickRecursive(tick);
  }
}

KREL_RESULT DSPI::isReachable(const DSPI *unit, int lock) const {
  lockGraph(lock);
  const bool found = unit && reachableFrom(this, unit, kReachLimit);
  unlockGraph(lock);
  return found ? KREL_OK : KREL_ERR_INVALID_PARAM;
}

// Krel DSP unit - queued edits

KREL_RESULT DSPI::addInput(DSPI *input, DSPConnectionI **connectionOut) {
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  return addInput(input, 1, nullptr, connectionOut);
}

KREL_RESULT DSPI::addInput(DSPI *input, int checkLoop, const DSPConnectionI *levelSource,
                           DSPConnectionI **connectionOut) {
  if (!input) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  if ((isResamplerVariant() && input->mOutputCount > 0) || input->isTarget()) {
    return KREL_ERR_DSP_CONNECTION;
  }
  DSPConnectionI *connection = nullptr;
  KREL_RESULT result = mSystem->connectionPool.alloc(&connection, 1);
  if (result != KREL_OK) {
    return result;
  }
  if (levelSource) {
    connection->copyFrom(levelSource);
  } else {
    connection->reset();
  }
  result = mSystem->queueRequest(this, input, connection,
                                 checkLoop ? KREL_DSP_REQUEST_ADDINPUT_CHECKED : KREL_DSP_REQUEST_ADDINPUT, 0);
  if (result != KREL_OK) {
    mSystem->connectionPool.free(connection, 1);
    return result;
  }
  if (connectionOut) {
    *connectionOut = connection;
  }
  return KREL_OK;
}

KREL_RESULT DSPI::disconnectFrom(DSPI *input, DSPConnectionI *connection) {
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  KREL_OS_CriticalSection_Enter(mSystem->graphLock);
  (input ? input : this)->mFlags |= KREL_DSP_FLAG_DISCONNECT_PENDING;
  const KREL_RESULT result = mSystem->queueRequest(this, input, connection, KREL_DSP_REQUEST_DISCONNECTFROM, 0);
  KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  return result;
}

KREL_RESULT DSPI::disconnectAll(int inputs, int outputs) {
  if (!inputs && !outputs) {
    return KREL_OK;
  }
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  const int kind = inputs && outputs ? KREL_DSP_REQUEST_DISCONNECTALL
                                     : (outputs ? KREL_DSP_REQUEST_DISCONNECTALL_OUTPUTS
                                                : KREL_DSP_REQUEST_DISCONNECTALL_INPUTS);
  KREL_OS_CriticalSection_Enter(mSystem->graphLock);
  if (outputs) {
    mFlags |= KREL_DSP_FLAG_DISCONNECT_PENDING;
  }
  const KREL_RESULT result = mSystem->queueRequest(this, nullptr, nullptr, kind, 0);
  KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  return result;
}

KREL_RESULT DSPI::insertInput(DSPI *unit, int index, int belowBlock, DSPConnectionI **connectionOut) {
  if (!unit) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  DSPConnectionI *connection = nullptr;
  KREL_RESULT result = mSystem->connectionPool.alloc(&connection, 1);
  if (result != KREL_OK) {
    return result;
  }
  connection->reset();
  result = mSystem->queueRequest(
      this, unit, connection, belowBlock ? KREL_DSP_REQUEST_INSERTINPUT_BELOW : KREL_DSP_REQUEST_INSERTINPUT, index);
  if (result != KREL_OK) {
    mSystem->connectionPool.free(connection, 1);
    return result;
  }
  unit->mFlags |= KREL_DSP_FLAG_INSERTED;
  if (connectionOut) {
    *connectionOut = connection;
  }
  return KREL_OK;
}

KREL_RESULT DSPI::remove() { return remove(1); }

KREL_RESULT DSPI::release(int deferred) {
  if (mSystem && mSystem->forgetUnit) {
    mSystem->forgetUnit(mSystem, this);
  }
  if (mSystemNode.next != &mSystemNode) {
    mSystemNode.removeNode();
  }
  mSystemNode.data = nullptr;
  mSystemNodeSort = -1;
  if (!mSystem) {
    return releaseNow(deferred, 0);
  }
  if (!deferred) {
    mSystem->applyPendingGraphChanges(1, this);
    return releaseNow(0, 1);
  }
  return mSystem->queueRequest(this, nullptr, nullptr, KREL_DSP_REQUEST_RELEASE, 0);
}

// Krel DSP unit - edits applied now

KREL_RESULT DSPI::addInputNow(DSPI *input, int checkLoop, DSPConnectionI *connection, int lock,
                              DSPConnectionI **connectionOut) {
  if (!input) {
    return KREL_ERR_INVALID_PARAM;
  }
  if ((isResamplerVariant() && input->mOutputCount > 0) || input->isTarget() || !mSystem) {
    return mSystem ? KREL_ERR_DSP_CONNECTION : KREL_ERR_UNINITIALIZED;
  }
  if (checkLoop && input->isReachable(this, 0) == KREL_OK) {
    mSystem->notifyGraphError(KREL_DSP_GRAPH_ERROR_LOOP, this, input);
    return KREL_ERR_DSP_CONNECTION;
  }
  lockGraph(lock);
  // Refused before any change: a chain that would end deeper than 127.
  if (mDepth >= 0 && mDepth + 1 + input->subtreeHeight(DSPSystem::kMaxDepth) >= DSPSystem::kMaxDepth) {
    mSystem->notifyGraphError(KREL_DSP_GRAPH_ERROR_DEPTH, input, this);
    unlockGraph(lock);
    return KREL_ERR_DSP_CONNECTION;
  }
  KREL_RESULT result = KREL_OK;
  if (!connection) {
    result = mSystem->connectionPool.alloc(&connection, 0);
    if (result != KREL_OK) {
      unlockGraph(lock);
      return result;
    }
    connection->reset();
  }
  connection->mInputNode.data = connection;
  connection->mInputNode.addBefore(&mInputs);
  connection->mOutputNode.data = connection;
  connection->mOutputNode.addBefore(&input->mOutputs);
  ++mInputCount;
  ++input->mOutputCount;
  connection->mInput = input;
  connection->mOutput = this;
  if (mDepth >= 0) {
    result = input->assignDepth(mDepth + 1);
  }
  if (result == KREL_OK && !hasPrivateBuffer() && mDepth >= 0) {
    mBuffer = mSystem->sharedBuffer(mDepth);
  }
  if (result == KREL_OK && input->mOutputCount >= 2 && !input->hasPrivateBuffer()) {
    result = input->takePrivateBuffer();
  }
  if (result == KREL_OK && connectionOut) {
    *connectionOut = connection;
  }
  KREL_ASSERT(checkInvariants() && input->checkInvariants());
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::disconnectNow(DSPI *input, DSPConnectionI *connection, int lock) {
  if (!input) {
    lockGraph(lock);
    KREL_RESULT result = KREL_OK;
    while (result == KREL_OK && !mInputs.isEmpty()) {
      DSPConnectionI *c = connectionOfInputNode(mInputs.next);
      result = disconnectNow(c->mInput, c, 0);
    }
    while (result == KREL_OK && !mOutputs.isEmpty()) {
      DSPConnectionI *c = static_cast<DSPConnectionI *>(mOutputs.next->data);
      result = c->mOutput->disconnectNow(this, c, 0);
    }
    unlockGraph(lock);
    return result;
  }
  lockGraph(lock);
  if (!connection) {
    for (LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
      if (connectionOfInputNode(p)->mInput == input) {
        connection = connectionOfInputNode(p);
        break;
      }
    }
    if (!connection) {
      unlockGraph(lock);
      return KREL_ERR_DSP_NOT_CONNECTED;
    }
  }
  if (connection->mInput || connection->mOutput) {
    connection->mInputNode.removeNode();
    --mInputCount;
    if (hasPrivateBuffer() && mOutputCount <= 1) {
      returnPrivateBuffer();
    }
    connection->mOutputNode.removeNode();
    --input->mOutputCount;
    if (input->mOutputCount <= 1 && input->hasPrivateBuffer()) {
      input->returnPrivateBuffer();
      if (input->mDepth >= 0) {
        input->assignDepth(input->mDepth);
      }
    }
    mSystem->connectionPool.free(connection, 0);
  }
  KREL_ASSERT(checkInvariants() && input->checkInvariants());
  unlockGraph(lock);
  return KREL_OK;
}

KREL_RESULT DSPI::disconnectAllNow(int inputs, int outputs, int lock) {
  lockGraph(lock);
  KREL_RESULT result = KREL_OK;
  if (inputs) {
    for (int n = mInputCount; n > 0 && result == KREL_OK && !mInputs.isEmpty(); --n) {
      DSPConnectionI *c = connectionOfInputNode(mInputs.next);
      result = disconnectNow(c->mInput, c, 0);
    }
  }
  if (outputs) {
    for (int n = mOutputCount; n > 0 && result == KREL_OK && !mOutputs.isEmpty(); --n) {
      DSPConnectionI *c = static_cast<DSPConnectionI *>(mOutputs.next->data);
      result = c->mOutput->disconnectNow(this, c, 0);
    }
  }
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::remove(int lock) {
  if (mFlags & KREL_DSP_FLAG_INSERTED) {
    if (mInputCount == 1 && mOutputCount == 1) {
      lockGraph(lock);
      mFlags &= ~KREL_DSP_FLAG_ACTIVE;
      DSPI *below = connectionOfInputNode(mInputs.next)->mInput;
      DSPI *above = static_cast<DSPConnectionI *>(mOutputs.next->data)->mOutput;
      KREL_RESULT result = disconnectNow(nullptr, nullptr, 0);
      if (result == KREL_OK) {
        result = above->addInputNow(below, 0, nullptr, 0);
      }
      mFlags &= ~KREL_DSP_FLAG_INSERTED;
      unlockGraph(lock);
      return result;
    }
    if (mInputCount == 0 && mOutputCount == 0) {
      return KREL_OK;
    }
    mFlags &= ~KREL_DSP_FLAG_INSERTED;
  }
  return disconnectNow(nullptr, nullptr, lock);
}

KREL_RESULT DSPI::insertInputNow(DSPI *unit, int index, int belowBlock, DSPConnectionI *connection, int lock) {
  if (!unit) {
    return KREL_ERR_INVALID_PARAM;
  }
  lockGraph(lock);
  KREL_RESULT result;
  if (unit->mFlags & KREL_DSP_FLAG_INSERTED) {
    result = unit->disconnectAllNow(0, 1, 0);
    DSPI *lowest = unit;
    while (!lowest->mInputs.isEmpty()) {
      DSPI *next = connectionOfInputNode(lowest->mInputs.next)->mInput;
      if (!(next->mFlags & KREL_DSP_FLAG_INSERTED)) {
        break;
      }
      lowest = next;
    }
    if (result == KREL_OK) {
      result = lowest->disconnectAllNow(1, 0, 0);
    }
  } else {
    result = unit->disconnectNow(nullptr, nullptr, 0);
  }
  // Refused before the old input moves: a chain that would end deeper than
  // 127, measured as addInputNow measures it.
  if (result == KREL_OK && mDepth >= 0 && mSystem) {
    int below = 0;
    for (DSPI *joint = unit; belowBlock && !joint->mInputs.isEmpty(); ++below) {
      joint = connectionOfInputNode(joint->mInputs.next)->mInput;
      if (!(joint->mFlags & KREL_DSP_FLAG_INSERTED)) {
        break;
      }
    }
    DSPI *oldInput = nullptr;
    if (getInput(index, &oldInput, nullptr, 0) != KREL_OK || oldInput == unit) {
      oldInput = nullptr;
    }
    DSPI *tooDeep = nullptr;
    if (mDepth + 1 + unit->subtreeHeight(DSPSystem::kMaxDepth) >= DSPSystem::kMaxDepth) {
      tooDeep = unit;
    } else if (oldInput &&
               mDepth + 2 + below + oldInput->subtreeHeight(DSPSystem::kMaxDepth) >= DSPSystem::kMaxDepth) {
      tooDeep = oldInput;
    }
    if (tooDeep) {
      mSystem->notifyGraphError(KREL_DSP_GRAPH_ERROR_DEPTH, tooDeep, this);
      unlockGraph(lock);
      return KREL_ERR_DSP_CONNECTION;
    }
  }
  DSPI *old = nullptr;
  if (result == KREL_OK) {
    DSPConnectionI *oldConnection = nullptr;
    if (getInput(index, &old, &oldConnection, 0) == KREL_OK) {
      result = disconnectNow(old, oldConnection, 0);
    } else {
      old = nullptr;
    }
  }
  if (result == KREL_OK) {
    result = addInputNow(unit, 0, connection, 0);
  }
  if (result == KREL_OK && old) {
    DSPI *joint = unit;
    while (belowBlock && !joint->mInputs.isEmpty()) {
      DSPI *next = connectionOfInputNode(joint->mInputs.next)->mInput;
      if (!(next->mFlags & KREL_DSP_FLAG_INSERTED)) {
        break;
      }
      joint = next;
    }
    result = joint->addInputNow(old, 0, nullptr, 0);
  }
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::insertAfterNow(DSPI *unit, int index, int lock) {
  if (!unit) {
    return KREL_ERR_INVALID_PARAM;
  }
  lockGraph(lock);
  DSPI *consumer = nullptr;
  DSPConnectionI *connection = nullptr;
  KREL_RESULT result = getOutput(index, &consumer, &connection, 0);
  if (result == KREL_OK) {
    result = consumer->disconnectNow(this, connection, 0);
  }
  if (result == KREL_OK) {
    result = consumer->addInputNow(unit, 0, nullptr, 0);
  }
  if (result == KREL_OK) {
    result = unit->addInputNow(this, 0, nullptr, 0);
  }
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::releaseNow(int freeMemory, int lock) {
  KREL_RESULT result = remove(lock);
  if (result != KREL_OK) {
    result = disconnectNow(nullptr, nullptr, lock);
  }
  returnPrivateBuffer();
  releaseHistory();
  if (mDescription.release) {
    mState.instance = this;
    mDescription.release(&mState);
  }
  if (freeMemory) {
    destroy();
  }
  return result;
}

// Krel DSP unit - queries

KREL_RESULT DSPI::getInput(int index, DSPI **unitOut, DSPConnectionI **connectionOut, int lock) {
  if (lock && mSystem) {
    mSystem->applyPendingGraphChanges(1, nullptr);
  }
  lockGraph(lock);
  KREL_RESULT result = mInputs.isEmpty() ? KREL_ERR_INTERNAL : KREL_ERR_INVALID_PARAM;
  if (index >= 0 && index < mInputCount) {
    LinkedListNode *p = mInputs.next;
    for (int i = 0; i < index; ++i) {
      p = p->next;
    }
    if (unitOut) {
      *unitOut = connectionOfInputNode(p)->mInput;
    }
    if (connectionOut) {
      *connectionOut = connectionOfInputNode(p);
    }
    result = KREL_OK;
  }
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::getOutput(int index, DSPI **unitOut, DSPConnectionI **connectionOut, int lock) {
  if (lock && mSystem) {
    mSystem->applyPendingGraphChanges(1, nullptr);
  }
  lockGraph(lock);
  KREL_RESULT result = mOutputs.isEmpty() ? KREL_ERR_INTERNAL : KREL_ERR_INVALID_PARAM;
  if (index >= 0 && index < mOutputCount) {
    LinkedListNode *p = mOutputs.next;
    for (int i = 0; i < index; ++i) {
      p = p->next;
    }
    DSPConnectionI *c = static_cast<DSPConnectionI *>(p->data);
    if (unitOut) {
      *unitOut = c->mOutput;
    }
    if (connectionOut) {
      *connectionOut = c;
    }
    result = KREL_OK;
  }
  unlockGraph(lock);
  return result;
}

KREL_RESULT DSPI::readLinkCount(const int *count, int *countOut, int lock) {
  if (!countOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (lock && mSystem) {
    mSystem->applyPendingGraphChanges(1, this);
    KREL_OS_CriticalSection_Enter(mSystem->graphLock);
  }
  *countOut = *count;
  if (lock && mSystem) {
    KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  }
  return KREL_OK;
}

KREL_RESULT DSPI::getInputCount(int *countOut, int lock) { return readLinkCount(&mInputCount, countOut, lock); }

KREL_RESULT DSPI::getOutputCount(int *countOut, int lock) { return readLinkCount(&mOutputCount, countOut, lock); }

bool DSPI::checkInvariants() const {
  int inputs = 0;
  for (const LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
    const DSPConnectionI *c = static_cast<const DSPConnectionI *>(p->data);
    if (!c || c->mOutput != this || !c->mInput) {
      return false;
    }
    bool listed = false;
    for (const LinkedListNode *q = c->mInput->mOutputs.next; q != &c->mInput->mOutputs; q = q->next) {
      listed = listed || q->data == c;
    }
    if (!listed) {
      return false;
    }
    ++inputs;
  }
  int outputs = 0;
  for (const LinkedListNode *p = mOutputs.next; p != &mOutputs; p = p->next) {
    const DSPConnectionI *c = static_cast<const DSPConnectionI *>(p->data);
    if (!c || c->mInput != this) {
      return false;
    }
    ++outputs;
  }
  if (inputs != mInputCount || outputs != mOutputCount || mDepth < -1 || mDepth >= DSPSystem::kMaxDepth) {
    return false;
  }
  if (hasPrivateBuffer() && mBuffer != privateBuffer()) {
    return false;
  }
  if (mSpareBufferNode && mSpareBufferNode->data != mPrivateRaw) {
    return false;
  }
  return true;
}

bool DSPFilter::checkInvariants() const {
  return DSPI::checkInvariants() && mCountedMark == 0 && mHistoryPosition < kHistoryFrames;
}

// Krel DSP unit - callbacks and settings

KREL_RESULT DSPI::setPosition(uint32_t position, int recursive) {
  if (recursive) {
    if (mSystem) {
      mSystem->applyPendingGraphChanges(1, this);
      KREL_OS_CriticalSection_Enter(mSystem->graphLock);
    }
    for (LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
      connectionOfInputNode(p)->mInput->setPosition(position, 1);
    }
    if (mSystem) {
      KREL_OS_CriticalSection_Leave(mSystem->graphLock);
    }
  }
  if (!mDescription.setPosition) {
    return KREL_OK;
  }
  mState.instance = this;
  return mDescription.setPosition(&mState, position);
}

KREL_RESULT DSPI::reset() {
  if (!mDescription.reset) {
    return KREL_ERR_UNSUPPORTED;
  }
  mState.instance = this;
  return mDescription.reset(&mState);
}

KREL_RESULT DSPI::setParameter(int index, float value) {
  if (!mDescription.setParameter) {
    return KREL_ERR_UNSUPPORTED;
  }
  if (index < 0 || index >= mDescription.numParameters || !mDescription.parameters) {
    return KREL_ERR_INVALID_PARAM;
  }
  const KREL_DSP_PARAMETER_INFO &info = mDescription.parameters[index];
  if (value < info.min) {
    value = info.min;
  }
  if (value > info.max) {
    value = info.max;
  }
  mState.instance = this;
  return mDescription.setParameter(&mState, index, value);
}

KREL_RESULT DSPI::getParameter(int index, float *valueOut, char *textOut, int textLength) {
  if (!mDescription.getParameter) {
    return KREL_ERR_UNSUPPORTED;
  }
  if (index < 0 || index >= mDescription.numParameters) {
    return KREL_ERR_INVALID_PARAM;
  }
  float value = 0.0f;
  char text[32] = {};
  mState.instance = this;
  const KREL_RESULT result = mDescription.getParameter(&mState, index, &value, text);
  if (result != KREL_OK) {
    return result;
  }
  text[31] = '\0';
  if (valueOut) {
    *valueOut = value;
  }
  if (textOut && textLength > 0) {
    int n = 0;
    while (n < 16 && n < textLength - 1 && text[n]) {
      textOut[n] = text[n];
      ++n;
    }
    textOut[n] = '\0';
  }
  return KREL_OK;
}

KREL_RESULT DSPI::getParameterCount(int *countOut) const {
  if (!countOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *countOut = mDescription.numParameters;
  return KREL_OK;
}

KREL_RESULT DSPI::getParameterInfo(int index, char *nameOut, char *labelOut, char *descriptionOut,
                                   int descriptionLength, float *minOut, float *maxOut) const {
  if (index < 0 || index >= mDescription.numParameters || !mDescription.parameters) {
    return KREL_ERR_INVALID_PARAM;
  }
  const KREL_DSP_PARAMETER_INFO &info = mDescription.parameters[index];
  if (nameOut) {
    std::memcpy(nameOut, info.name, sizeof info.name);
  }
  if (labelOut) {
    std::memcpy(labelOut, info.label, sizeof info.label);
  }
  if (descriptionOut && descriptionLength > 0) {
    int n = 0;
    const char *text = info.description ? info.description : "";
    while (n < descriptionLength - 1 && text[n]) {
      descriptionOut[n] = text[n];
      ++n;
    }
    descriptionOut[n] = '\0';
  }
  if (minOut) {
    *minOut = info.min;
  }
  if (maxOut) {
    *maxOut = info.max;
  }
  return KREL_OK;
}

KREL_RESULT DSPI::showDialog(void *window, int show) {
  if (!mDescription.showDialog) {
    return KREL_ERR_UNSUPPORTED;
  }
  mState.instance = this;
  return mDescription.showDialog(&mState, window, show);
}

KREL_RESULT DSPI::getInfo(char *nameOut, uint32_t *versionOut, int *channelsOut, int *dialogInfo1Out,
                          int *dialogInfo2Out) const {
  if (nameOut) {
    std::memcpy(nameOut, mDescription.name, sizeof mDescription.name);
    nameOut[sizeof mDescription.name - 1] = '\0';
  }
  if (versionOut) {
    *versionOut = mDescription.version;
  }
  if (channelsOut) {
    *channelsOut = mDescription.channels;
  }
  if (dialogInfo1Out) {
    *dialogInfo1Out = mDescription.dialogInfo1;
  }
  if (dialogInfo2Out) {
    *dialogInfo2Out = mDescription.dialogInfo2;
  }
  return KREL_OK;
}

KREL_RESULT DSPI::getType(int *typeOut) const {
  if (!typeOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *typeOut = mDescription.dspType;
  return KREL_OK;
}

KREL_RESULT DSPI::setDefaults(float frequency, float volume, float pan, int priority) {
  mDefaultFrequency = frequency;
  mDefaultVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  mDefaultPan = pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
  mDefaultPriority = priority < 0 ? 0 : (priority > 256 ? 256 : priority);
  return KREL_OK;
}

KREL_RESULT DSPI::getDefaults(float *frequencyOut, float *volumeOut, float *panOut, int *priorityOut) const {
  if (frequencyOut) {
    *frequencyOut = mDefaultFrequency;
  }
  if (volumeOut) {
    *volumeOut = mDefaultVolume;
  }
  if (panOut) {
    *panOut = mDefaultPan;
  }
  if (priorityOut) {
    *priorityOut = mDefaultPriority;
  }
  return KREL_OK;
}

KREL_RESULT DSPI::setUserData(void *data) {
  mDescription.userData = data;
  return KREL_OK;
}

KREL_RESULT DSPI::setTargetRate(int rate) {
  mTargetRate = rate;
  return KREL_OK;
}

KREL_RESULT DSPI::getTargetRate(int *rateOut) const {
  if (!rateOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *rateOut = mTargetRate;
  return KREL_OK;
}

void DSPI::setActive(bool active) {
  if (active) {
    mFlags |= KREL_DSP_FLAG_ACTIVE;
  } else {
    mFlags &= ~KREL_DSP_FLAG_ACTIVE;
  }
}

void DSPI::setBypass(bool bypass) {
  if (bypass) {
    mFlags |= KREL_DSP_FLAG_BYPASS;
  } else {
    mFlags &= ~KREL_DSP_FLAG_BYPASS;
  }
}

// Krel DSP unit - memory accounting

namespace {
constexpr uint32_t kMemtypeDSP = 0x4000;
}

KREL_RESULT DSPI::countMemory(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeDSP, mDescription.stateSize);
  if (mPrivateRaw && !mSpareBufferNode && mSystem) {
    MemoryTracker::add(tracker, 0, kMemtypeDSP, mSystem->bufferFloats() * 4 + 16);
  }
  if (!mDescription.getMemoryUsed) {
    return KREL_OK;
  }
  mState.instance = this;
  return mDescription.getMemoryUsed(&mState, tracker);
}

KREL_RESULT DSPFilter::countMemory(MemoryTracker *tracker) {
  const KREL_RESULT result = DSPI::countMemory(tracker);
  if (mHistory && mSystem && !mSystem->historyPool.owns(mHistory)) {
    MemoryTracker::add(tracker, 0, kMemtypeDSP,
                       static_cast<uint32_t>(maxInt(mSystem->outputChannels, mSystem->maxInputChannels)) *
                           HistoryBufferPool::kSlotSize);
  }
  return result;
}

KREL_RESULT DSPI::countOnce(MemoryTracker *tracker, uint8_t *mark) {
  if (!tracker) {
    const KREL_RESULT result = countMemory(nullptr);
    *mark = 0;
    return result;
  }
  if (*mark) {
    return KREL_OK;
  }
  const KREL_RESULT result = countMemory(tracker);
  *mark = 1;
  return result;
}

KREL_RESULT DSPI::getMemoryUsed(MemoryTracker *tracker) { return countOnce(tracker, &mCountedMark); }

KREL_RESULT DSPFilter::getMemoryUsed(MemoryTracker *tracker) { return countOnce(tracker, &mFilterCountedMark); }

// Krel DSP unit - profiling

void DSPI::chargeTime(uint32_t *mark) {
  const uint32_t now = nowMicroseconds();
  mCpuTimeRunning = addMicroseconds(mCpuTimeRunning, now - *mark);
  *mark = now;
}

// Krel DSP unit - level meters

// Ten bytes as one big-endian 80-bit number; channel i in bits 5i-5i+4.
void DSPI::updateMeters(const float *data, uint32_t length, int channels) {
  std::memset(mMeterLevels, 0, sizeof mMeterLevels);
  const int count = channels < 16 ? channels : 16;
  for (int c = 0; c < count; ++c) {
    float peak = 0.0f;
    if (data) {
      for (uint32_t f = 0; f < length; ++f) {
        const float v = std::fabs(data[static_cast<size_t>(f) * static_cast<size_t>(channels) + c]);
        peak = v > peak ? v : peak;
      }
    }
    int level;
    if (peak <= kMeterFloor) {
      level = 0;
    } else if (peak > 1.0f) {
      level = 31;
    } else {
      const int v = static_cast<int16_t>(static_cast<int>(-20.0f * std::log10(peak) + 0.5f));
      level = v > 61 ? 30 : maxInt(v / 2, 1);
    }
    for (int b = 0; b < 5; ++b) {
      const int bit = 5 * c + b;
      if (level & (1 << b)) {
        mMeterLevels[9 - bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      }
    }
  }
  mMeterChannels = static_cast<int16_t>(count);
}

int DSPI::meterLevel(int channel) const {
  if (channel < 0 || channel >= mMeterChannels) {
    return 0;
  }
  int level = 0;
  for (int b = 0; b < 5; ++b) {
    const int bit = 5 * channel + b;
    if (mMeterLevels[9 - bit / 8] & (1u << (bit % 8))) {
      level |= 1 << b;
    }
  }
  return level;
}

// Krel DSP filter - the read recursion

KREL_RESULT DSPFilter::read(float **outBuffer, int *outChannels, uint32_t *length, int speakerMode, int channels,
                            uint32_t tick) {
  if (mSystem && *length > mSystem->blockLength) {
    *length = mSystem->blockLength;
  }
  const uint32_t frames = *length;
  *outBuffer = nullptr;
  *outChannels = 0;
  // Every buffer holds max(output, max input channels) channels.
  const int capacity = mSystem ? maxInt(mSystem->outputChannels, mSystem->maxInputChannels) : 0;
  if (channels < 1 || channels > capacity || mDescription.channels > capacity) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (mMixTick == tick) {
    *outBuffer = mBuffer;
    *outChannels = mStoredChannels;
    return KREL_OK;
  }
  mFlags |= KREL_DSP_FLAG_IDLE;
  const bool profiling = mSystem && (mSystem->flags & DSPSystem::kFlagProfiling);
  uint32_t mark = profiling ? nowMicroseconds() : 0;
  bool mixedAny = false;
  for (LinkedListNode *p = mInputs.next; p != &mInputs; p = p->next) {
    DSPConnectionI *connection = connectionOfInputNode(p);
    DSPI *input = connection->mInput;
    if (!(input->mFlags & KREL_DSP_FLAG_ACTIVE) ||
        (input->mFlags & (KREL_DSP_FLAG_FINISHED | KREL_DSP_FLAG_DISCONNECT_PENDING))) {
      input->mFlags |= KREL_DSP_FLAG_IDLE;
      input->mMixTick = tick;
      continue;
    }
    uint32_t inputLength = frames;
    if (profiling) {
      chargeTime(&mark);
    }
    const KREL_RESULT result = input->read(outBuffer, outChannels, &inputLength, speakerMode, channels, tick);
    if (result != KREL_OK) {
      return result;
    }
    if (profiling) {
      mark = nowMicroseconds();
    }
    const bool inputIdle = (input->mFlags & KREL_DSP_FLAG_IDLE) != 0;
    const int inChannels = *outChannels;
    bool passThrough = false;
    if (!inputIdle && mInputCount <= 1 && connection->mVolume == 1.0f && (!isTarget() || inChannels == channels) &&
        (!connection->mLevelsSet || connection->checkIdentity(inChannels, channels) == KREL_OK) &&
        (!mDescription.read || mDescription.channels == 0 || mDescription.channels == inChannels)) {
      passThrough = true;
      mFlags &= ~KREL_DSP_FLAG_IDLE;
    }
    if (inputIdle || passThrough) {
      connection->finishRamp();
    } else {
      if (!connection->mLevelsSet) {
        if ((inChannels == channels || inChannels == 0) && connection->mVolume == 1.0f) {
          connection->setIdentity();
        } else {
          connection->setDefaultLevels(0.0f, channels, inChannels, speakerMode);
        }
        connection->mLevelsSet = 1;
      }
      if (!mixedAny && mBuffer) {
        std::memset(mBuffer, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(channels));
      }
      if (mBuffer) {
        connection->mix(mBuffer, *outBuffer, channels, inChannels, frames);
        mixedAny = true;
      }
      mFlags &= ~KREL_DSP_FLAG_IDLE;
    }
    input->mMixTick = tick;
  }
  if (mixedAny) {
    *outBuffer = mBuffer;
    *outChannels = channels;
  }
  if (mDescription.read && !(mFlags & KREL_DSP_FLAG_BYPASS)) {
    float *input = *outBuffer;
    float *temp = mSystem ? mSystem->tempBuffer() : nullptr;
    if (!input || input == mBuffer) {
      if (input && temp) {
        std::memcpy(temp, input,
                    sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(maxInt(*outChannels, 1)));
      }
      input = temp;
    }
    if (mDescription.channels != 0) {
      *outChannels = mDescription.channels;
      if (input) {
        std::memset(input, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(*outChannels));
      }
    } else if (*outChannels == 0) {
      *outChannels = channels;
    }
    if ((mFlags & KREL_DSP_FLAG_IDLE) && input) {
      std::memset(input, 0, sizeof(float) * static_cast<size_t>(frames) * static_cast<size_t>(*outChannels));
    }
    if (mBuffer && input) {
      mState.instance = this;
      mDescription.read(&mState, input, mBuffer, frames, *outChannels, *outChannels);
      *outBuffer = mBuffer;
      mFlags &= ~KREL_DSP_FLAG_IDLE;
    } else {
      *outBuffer = nullptr;
    }
  }
  if (mOutputCount >= 2 && !isResamplerVariant() && !(mFlags & KREL_DSP_FLAG_IDLE)) {
    if (!mixedAny && *outBuffer != mBuffer && mBuffer) {
      const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(*outChannels);
      if (*outBuffer) {
        std::memcpy(mBuffer, *outBuffer, sizeof(float) * count);
      } else {
        std::memset(mBuffer, 0, sizeof(float) * count);
      }
      *outBuffer = mBuffer;
    }
    mStoredChannels = *outChannels;
  }
  if (mHistory) {
    if (*outChannels == 0) {
      *outChannels = channels;
    }
    const size_t c = static_cast<size_t>(*outChannels);
    for (uint32_t f = 0; f < frames; ++f) {
      float *frame = mHistory + static_cast<size_t>(mHistoryPosition) * c;
      if (*outBuffer) {
        std::memcpy(frame, *outBuffer + f * c, sizeof(float) * c);
      } else {
        std::memset(frame, 0, sizeof(float) * c);
      }
      if (++mHistoryPosition == kHistoryFrames) {
        mHistoryPosition = 0;
      }
    }
  }
  if (profiling) {
    chargeTime(&mark);
    if (!isTarget()) {
      updateMeters(*outBuffer, frames, *outChannels);
      if (!isResamplerVariant()) {
        mCpuTime = mCpuTimeRunning;
        mCpuTimeRunning = 0;
      }
    }
  }
  return KREL_OK;
}

KREL_RESULT DSPFilter::release(int deferred) { return DSPI::release(deferred); }

KREL_RESULT DSPFilter::releaseHistory() {
  if (!mHistory) {
    return KREL_OK;
  }
  if (mSystem) {
    KREL_OS_CriticalSection_Enter(mSystem->dspLock);
    mSystem->historyPool.free(mHistory);
    KREL_OS_CriticalSection_Leave(mSystem->dspLock);
  } else {
    KREL_Memory_Free(mHistory);
  }
  mHistory = nullptr;
  return KREL_OK;
}

KREL_RESULT DSPFilter::startHistory() {
  if (mHistory) {
    return KREL_OK;
  }
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  KREL_OS_CriticalSection_Enter(mSystem->dspLock);
  const KREL_RESULT result =
      mSystem->historyPool.alloc(&mHistory, maxInt(mSystem->outputChannels, mSystem->maxInputChannels));
  mHistoryPosition = 0;
  KREL_OS_CriticalSection_Leave(mSystem->dspLock);
  return result;
}

KREL_RESULT DSPFilter::getHistory(float **bufferOut, uint32_t *positionOut, uint32_t *lengthOut) const {
  if (bufferOut) {
    *bufferOut = mHistory;
  }
  if (positionOut) {
    *positionOut = mHistoryPosition;
  }
  if (lengthOut) {
    *lengthOut = kHistoryFrames;
  }
  return KREL_OK;
}

// Krel DSP target

KREL_RESULT DSPTarget::execute(void *destination, uint32_t *length, int speakerMode, int channels, uint32_t tick) {
  float *mix = nullptr;
  int mixChannels = 0;
  const KREL_RESULT result = DSPFilter::read(&mix, &mixChannels, length, speakerMode, channels, tick);
  if (result != KREL_OK) {
    return result;
  }
  const int outChannels = DSPSystem::isStereoMode(speakerMode) ? 2 : (mSystem ? mSystem->outputChannels : channels);
  const uint32_t samples = *length * static_cast<uint32_t>(outChannels);
  const bool profiling = mSystem && (mSystem->flags & DSPSystem::kFlagProfiling);
  const uint32_t start = profiling ? nowMicroseconds() : 0;
  if ((mFlags & KREL_DSP_FLAG_IDLE) || !mix || mixChannels != outChannels) {
    if (destination) {
      std::memset(destination, 0, bytesFromFrames(samples, mDescription.sampleFormat));
    }
    if (profiling) {
      updateMeters(nullptr, 0, outChannels);
    }
  } else {
    const bool toFloat = mDescription.sampleFormat == KREL_SOUND_FORMAT_PCMFLOAT;
    const float *out = mix;
    if (mSystem && mSystem->postProcessor && mSystem->soundCard == this) {
      // Float output is post-processed in place of the copy; other formats
      // through the temporary buffer, then converted.
      float *processed =
          toFloat && destination && destination != mix ? static_cast<float *>(destination) : mSystem->tempBuffer();
      if (processed) {
        mSystem->postProcessor->process(mix, processed, *length);
        out = processed;
      }
    }
    if (profiling) {
      updateMeters(out, *length, outChannels);
    }
    if (toFloat) {
      if (destination && destination != out) {
        std::memcpy(destination, out, sizeof(float) * samples);
      }
    } else if (destination) {
      convertSamples(destination, out, mDescription.sampleFormat, KREL_SOUND_FORMAT_PCMFLOAT, samples, 1, 1, 1.0f);
    }
  }
  mMixTick = tick;
  if (profiling) {
    mCpuTime = addMicroseconds(mCpuTimeRunning, nowMicroseconds() - start);
    mCpuTimeRunning = 0;
  }
  return KREL_OK;
}

}  // namespace Krel

namespace Krel {

// Krel DSP unit - speaker levels

namespace {

enum Speaker { kFL, kFR, kC, kLFE, kSL, kSR, kBL, kBR, kStereoL, kStereoR };

// The output rows of a speaker mode, as speakers; 0 rows for other modes.
int speakerRows(int mode, Speaker *rows) {
  static const Speaker mono[] = {kFL};
  static const Speaker stereo[] = {kStereoL, kStereoR};
  static const Speaker quad[] = {kFL, kFR, kSL, kSR};
  static const Speaker five[] = {kFL, kFR, kC, kSL, kSR};
  static const Speaker six[] = {kFL, kFR, kC, kLFE, kSL, kSR};
  static const Speaker eight[] = {kFL, kFR, kC, kLFE, kSL, kSR, kBL, kBR};
  const Speaker *list = nullptr;
  int count = 0;
  switch (mode) {
    case 1: list = mono, count = 1; break;
    case 2:
    case 1000: list = stereo, count = 2; break;
    case 3: list = quad, count = 4; break;
    case 4: list = five, count = 5; break;
    case 5:
    case 7:
    case 8: list = six, count = 6; break;
    case 6:
    case 9: list = eight, count = 8; break;
    default: return 0;
  }
  for (int i = 0; i < count; ++i) rows[i] = list[i];
  return count;
}

}  // namespace

KREL_RESULT buildSpeakerLevels(float frontLeft, float frontRight, float center, float lowFrequency, float sideLeft,
                               float sideRight, float backLeft, float backRight, int speakerMode, int n, int k,
                               float *matrixOut, int *columnsOut) {
  if (!matrixOut || !columnsOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *columnsOut = 0;
  Speaker rows[8];
  const int rowCount = speakerRows(speakerMode, rows);
  if (rowCount == 0 || n <= 0) {
    return KREL_OK;
  }
  const float levelOf[8] = {frontLeft, frontRight, center, lowFrequency, sideLeft, sideRight, backLeft, backRight};
  const float combinedLeft =
      std::sqrt(frontLeft * frontLeft + center * center / 2 + sideLeft * sideLeft / 4);
  const float combinedRight =
      std::sqrt(frontRight * frontRight + center * center / 2 + sideRight * sideRight / 4);
  auto level = [&](Speaker s) {
    return s == kStereoL ? combinedLeft : (s == kStereoR ? combinedRight : levelOf[s]);
  };
  auto clear = [&]() {
    for (int i = 0; i < rowCount * n; ++i) matrixOut[i] = 0.0f;
  };
  auto set = [&](int r, int c, float v) {
    if (r < rowCount && c < n) matrixOut[r * n + c] = v;
  };
  if (speakerMode == 1) {
    const float l = frontLeft, c = center, s = sideLeft;
    clear();
    switch (n) {
      case 1: set(0, 0, std::sqrt(l * l + c * c / 2 + s * s / 4)); break;
      case 2:
        set(0, 0, std::sqrt(l * l + c * c / 2 + s * s / 4));
        set(0, 1, std::sqrt(frontRight * frontRight + c * c / 2 + s * s / 4));
        break;
      case 4:
        set(0, 0, l);
        set(0, 2, s / 2);
        break;
      case 6:
      case 8:
        for (int i = 0; i < n; ++i) set(0, i, levelOf[i]);
        break;
      default: return KREL_OK;
    }
    *columnsOut = n;
    return KREL_OK;
  }
  const bool plain = k == 0 || k == 3;
  if (k == 1 || (n == 1 && plain)) {
    for (int r = 0; r < rowCount; ++r) {
      float v = level(rows[r]);
      if (speakerMode == 3 && (rows[r] == kFL || rows[r] == kFR)) v += center;
      for (int c = 0; c < n; ++c) set(r, c, v);
    }
    *columnsOut = n;
    return KREL_OK;
  }
  if (k == 2 || n > 8 || (n == 2 && plain)) {
    for (int r = 0; r < rowCount; ++r) {
      const Speaker s = rows[r];
      const bool left = s == kFL || s == kSL || s == kBL || s == kStereoL;
      const bool middle = s == kC || s == kLFE;
      for (int c = 0; c < n; ++c) {
        if (middle) {
          set(r, c, level(s) / 2);
        } else {
          set(r, c, (c % 2 == 0) == left ? level(s) : 0.0f);
        }
      }
    }
    *columnsOut = n;
    return KREL_OK;
  }
  if (n != 4 && n != 6 && n != 8) {
    return KREL_OK;
  }
  clear();
  const float FL = frontLeft, FR = frontRight, C = center, LFE = lowFrequency, SL = sideLeft, SR = sideRight,
              BL = backLeft, BR = backRight;
  // Fills a row from up to eight values.
  auto row = [&](int r, std::initializer_list<float> values) {
    int c = 0;
    for (float v : values) set(r, c++, v);
  };
  const bool k3 = k == 3 && n == 6;
  switch (speakerMode) {
    case 2:
    case 1000:
      if (n == 4) {
        row(0, {FL, 0, SL / 2, 0});
        row(1, {0, FR, 0, SR / 2});
      } else if (n == 6 && !k3) {
        row(0, {FL, 0, C / 2, LFE / 2, SL / 2, 0});
        row(1, {0, FR, C / 2, LFE / 2, 0, SR / 2});
      } else if (n == 6) {
        row(0, {FL, C / 2, 0, SL / 2, 0, LFE / 2});
        row(1, {0, C / 2, FR, 0, SR / 2, LFE / 2});
      } else {
        row(0, {FL, 0, C / 2, LFE / 2, SL / 2, 0, 0.75f * BL, 0});
        row(1, {0, FR, C / 2, LFE / 2, 0, SR / 2, 0, 0.75f * BR});
      }
      break;
    case 3:
      if (n == 4) {
        row(0, {FL, 0, 0, 0});
        row(1, {0, FR, 0, 0});
        row(2, {0, 0, SL / 2, 0});
        row(3, {0, 0, 0, SR / 2});
      } else if (n == 6 && !k3) {
        row(0, {FL, 0, C / 2, LFE / 4, 0, 0});
        row(1, {0, FR, C / 2, LFE / 4, 0, 0});
        row(2, {0, 0, 0, LFE / 4, SL, 0});
        row(3, {0, 0, 0, LFE / 4, 0, SR});
      } else if (n == 6) {
        row(0, {FL, C / 2, 0, 0, 0, LFE / 4});
        row(1, {0, C / 2, FR, 0, 0, LFE / 4});
        row(2, {0, 0, 0, SL, 0, LFE / 4});
        row(3, {0, 0, 0, 0, SR, LFE / 4});
      } else {
        row(0, {FL, 0, C / 2, LFE / 4, 0, 0, BL / 2, 0});
        row(1, {0, FR, C / 2, LFE / 4, 0, 0, 0, BR / 2});
        row(2, {0, 0, 0, LFE / 4, SL, 0, BL / 2, 0});
        row(3, {0, 0, 0, LFE / 4, 0, SR, 0, BR / 2});
      }
      break;
    case 4:
      if (n == 4) {
        row(0, {FL, 0, 0, 0});
        row(1, {0, FR, 0, 0});
        row(2, {C / 2, C / 2, 0, 0});
        row(3, {0, 0, SL, 0});
        row(4, {0, 0, 0, SR});
      } else if (n == 6 && !k3) {
        set(0, 0, FL), set(1, 1, FR), set(2, 2, C), set(3, 4, SL), set(4, 5, SR);
      } else if (n == 6) {
        set(0, 0, FL), set(1, 2, FR), set(2, 1, C), set(3, 3, SL), set(4, 4, SR);
      } else {
        row(0, {FL, 0, 0, 0, 0, 0, BL / 2, 0});
        row(1, {0, FR, 0, 0, 0, 0, 0, BR / 2});
        set(2, 2, C);
        row(3, {0, 0, 0, 0, SL, 0, BL / 2, 0});
        row(4, {0, 0, 0, 0, 0, SR, 0, BR / 2});
      }
      break;
    case 5:
    case 7:
    case 8:
    case 6:
    case 9: {
      const bool eight = speakerMode == 6 || speakerMode == 9;
      if (n == 4) {
        row(0, {FL, 0, 0, 0});
        row(1, {0, FR, 0, 0});
        row(2, {C / 2, C / 2, 0, 0});
        row(3, {LFE / 2, LFE / 2, 0, 0});
        row(4, {0, 0, eight ? SL / 2 : SL, 0});
        row(5, {0, 0, 0, eight ? SR / 2 : SR});
        if (eight) {
          row(6, {0, 0, BL / 2, 0});
          row(7, {0, 0, 0, BR / 2});
        }
      } else if (n == 6 && !k3) {
        for (int i = 0; i < 6; ++i) set(i, i, levelOf[i]);
        if (eight) {
          row(6, {BL / 2, 0, 0, 0, BL / 2, 0});
          row(7, {0, BR / 2, 0, 0, 0, BR / 2});
        }
      } else if (n == 6) {
        set(0, 0, FL), set(1, 2, FR), set(2, 1, C), set(3, 5, LFE), set(4, 3, SL), set(5, 4, SR);
        if (eight) {
          row(6, {BL / 2, 0, 0, BL / 2, 0, 0});
          row(7, {0, 0, BR / 2, 0, BR / 2, 0});
        }
      } else if (eight) {
        for (int i = 0; i < 8; ++i) set(i, i, levelOf[i]);
      } else {
        for (int i = 0; i < 6; ++i) set(i, i, levelOf[i]);
        set(0, 6, BL / 2), set(4, 6, BL / 2), set(1, 7, BR / 2), set(5, 7, BR / 2);
      }
      break;
    }
    default: return KREL_OK;
  }
  *columnsOut = n;
  return KREL_OK;
}

}  // namespace Krel
