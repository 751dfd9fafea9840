#include "audio/src/krel_dsp_connectionpool.h"

#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dspi.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeConnection = 0x2000;
constexpr float kSilentVolume = 0.00002f;
constexpr float kNoCrossTalk = 0.00002f;
constexpr float kRampThreshold = 0.00001f;

bool aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

int minInt(int a, int b) { return a < b ? a : b; }
int maxOf(int a, int b) { return a > b ? a : b; }

// Mixes frames with a running ramp: each coefficient is used, then stepped.
// R and C fix the matrix size at compile time (0: the given rows, columns).
template <int R, int C>
void rampMix(float *out, const float *in, size_t outStride, size_t inStride, uint32_t frames,
             float (*current)[DSPConnectionI::kMaxColumns], const float (*ramp)[DSPConnectionI::kMaxColumns],
             int rows = R, int columns = C) {
  const int r = R ? R : rows;
  const int c = C ? C : columns;
  for (uint32_t f = 0; f < frames; ++f) {
    for (int j = 0; j < r; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < c; ++k) {
        sum += current[j][k] * in[k];
        current[j][k] += ramp[j][k];
      }
      out[j] += sum;
    }
    in += inStride;
    out += outStride;
  }
}

}  // namespace

// Krel DSP connection - levels

void DSPConnectionI::carveLevels(float **cursor, int rows, int columns) {
  for (int r = 0; r < kRowSlots; ++r) {
    mLevels[r] = mCurrent[r] = mRamp[r] = nullptr;
  }
  mRows = static_cast<int16_t>(rows < 0 ? 0 : rows);
  mColumns = static_cast<int16_t>(columns);
  const int slots = rows <= 0 ? 0 : (rows == 1 ? 1 : kRowSlots);
  float *p = *cursor;
  for (int r = 0; r < slots; ++r) {
    mLevels[r] = p;
    p += columns;
    mCurrent[r] = p;
    p += columns;
    mRamp[r] = p;
    p += columns;
  }
  *cursor = p;
}

KREL_RESULT DSPConnectionI::reset() {
  mVolume = 1.0f;
  mReserved = 0;
  mRampRemaining = 0;
  for (int r = 0; r < minInt(mRows, kRowSlots); ++r) {
    std::memset(mLevels[r], 0, sizeof(float) * static_cast<size_t>(mColumns));
    std::memset(mCurrent[r], 0, sizeof(float) * static_cast<size_t>(mColumns));
    std::memset(mRamp[r], 0, sizeof(float) * static_cast<size_t>(mColumns));
  }
  mLevelsSet = 0;
  return KREL_OK;
}

KREL_RESULT DSPConnectionI::setIdentity() {
  for (int r = 0; r < minInt(mRows, kRowSlots); ++r) {
    for (int c = 0; c < mColumns; ++c) {
      mLevels[r][c] = mCurrent[r][c] = r == c ? 1.0f : 0.0f;
    }
  }
  mVolume = 1.0f;
  mRampRemaining = 0;
  return KREL_OK;
}

KREL_RESULT DSPConnectionI::startRamp() {
  float total = 0.0f;
  const int rows = minInt(mRows, kRowSlots);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < mColumns; ++c) {
      mRamp[r][c] = (mLevels[r][c] * mVolume - mCurrent[r][c]) * (1.0f / kRampFrames);
      total += std::fabs(mRamp[r][c]);
    }
  }
  if (total >= kRampThreshold) {
    mRampRemaining = kRampFrames;
  } else {
    for (int r = 0; r < rows; ++r) {
      std::memset(mRamp[r], 0, sizeof(float) * static_cast<size_t>(mColumns));
    }
  }
  return KREL_OK;
}

void DSPConnectionI::finishRamp() {
  for (int r = 0; r < minInt(mRows, kRowSlots); ++r) {
    for (int c = 0; c < mColumns; ++c) {
      mCurrent[r][c] = mLevels[r][c] * mVolume;
      mRamp[r][c] = 0.0f;
    }
  }
  mRampRemaining = 0;
}

KREL_RESULT DSPConnectionI::checkIdentity(int inChannels, int outChannels) const {
  if (inChannels != outChannels) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (mRampRemaining > 0 || mVolume != 1.0f) {
    return KREL_ERR_LEVELS;
  }
  if (inChannels > mRows || inChannels > mColumns) {
    return KREL_ERR_LEVELS;
  }
  for (int r = 0; r < inChannels; ++r) {
    for (int c = 0; c < inChannels; ++c) {
      if (mLevels[r][c] != (r == c ? 1.0f : 0.0f)) {
        return KREL_ERR_LEVELS;
      }
    }
  }
  return KREL_OK;
}

KREL_RESULT DSPConnectionI::setDefaultLevels(float pan, int outChannels, int inChannels, int speakerMode) {
  if (!mInput || !mInput->mSystem) {
    return KREL_ERR_INTERNAL;
  }
  const int rows = minInt(minInt(outChannels, mRows), kRowSlots);
  const int columns = minInt(inChannels, mColumns);
  for (int r = 0; r < rows; ++r) {
    std::memset(mLevels[r], 0, sizeof(float) * static_cast<size_t>(columns > 0 ? columns : 0));
  }
  const float p = (pan + 1.0f) / 2.0f;
  const float q = 1.0f - p;
  float left = 2.0f * q, right = 2.0f * p;
  if (p <= 0.5f) {
    left = 1.0f;
  } else {
    right = 1.0f;
  }
  // Sets row r, column c when the matrix has them.
  auto set = [&](int r, int c, float v) {
    if (r < rows && c < columns) {
      mLevels[r][c] = v;
    }
  };
  auto identity = [&]() {
    for (int i = 0; i < rows && i < columns; ++i) {
      mLevels[i][i] = 1.0f;
    }
  };
  auto stereoRows = [&](const float *l, const float *r, int n) {
    for (int c = 0; c < n; ++c) {
      set(0, c, l[c]);
      set(1, c, r[c]);
    }
  };
  switch (speakerMode) {
    case 0: identity(); break;
    case 1:
      for (int c = 0; c < columns; ++c) set(0, c, 1.0f);
      break;
    case 2:
    case 1000:
      if (inChannels == 1) {
        set(0, 0, speakerMode == 2 ? std::sqrt(q) : q);
        set(1, 0, speakerMode == 2 ? std::sqrt(p) : p);
      } else if (inChannels == 2) {
        set(0, 0, left);
        set(1, 1, right);
      } else if (inChannels == 4) {
        const float l[4] = {left, 0, 0.707f * left, -0.707f * left};
        const float r[4] = {0, right, 0.707f * right, -0.707f * right};
        stereoRows(l, r, 4);
      } else if (inChannels == 6) {
        const float l[6] = {left, 0, 0.707f * left, 0, -0.872f * left, -0.49f * left};
        const float r[6] = {0, right, 0.707f * right, 0, 0.49f * right, 0.872f * right};
        stereoRows(l, r, 6);
      } else if (inChannels == 8) {
        const float l[8] = {left, 0, 0.707f * left, 0, -0.872f * left, -0.49f * left, left, 0};
        const float r[8] = {0, right, 0.707f * right, 0, 0.49f * right, 0.872f * right, 0, right};
        stereoRows(l, r, 8);
      } else {
        identity();
      }
      break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      if (inChannels == 1) {
        set(0, 0, std::sqrt(q));
        set(1, 0, std::sqrt(p));
      } else if (inChannels == 2) {
        set(0, 0, left);
        set(1, 1, right);
      } else {
        identity();
      }
      break;
    default: break;
  }
  mLevelsSet = 1;
  return startRamp();
}

KREL_RESULT DSPConnectionI::setLevels(const float *values, int perRow) {
  if (!values) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (perRow <= 0) {
    return KREL_OK;
  }
  for (int r = 0; r < minInt(mRows, kRowSlots); ++r) {
    for (int c = 0; c < mColumns; ++c) {
      mLevels[r][c] = c < perRow ? values[r * perRow + c] : 0.0f;
    }
  }
  mLevelsSet = 1;
  return startRamp();
}

KREL_RESULT DSPConnectionI::setLevelsRow(int row, const float *values, int count) {
  if (row < 0 || row >= minInt(mRows, kRowSlots)) {
    return KREL_ERR_INVALID_SPEAKER;
  }
  if (!values) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (count <= 0) {
    return KREL_OK;
  }
  for (int c = 0; c < mColumns; ++c) {
    mLevels[row][c] = c < count ? values[c] : 0.0f;
  }
  mLevelsSet = 1;
  return startRamp();
}

KREL_RESULT DSPConnectionI::setVolume(float volume) {
  if (volume < -1.0f) {
    volume = -1.0f;
  } else if (volume > 1.0f) {
    volume = 1.0f;
  }
  if (volume != mVolume) {
    mVolume = volume;
    startRamp();
  }
  return KREL_OK;
}

KREL_RESULT DSPConnectionI::copyFrom(const DSPConnectionI *other) {
  if (!other) {
    return KREL_ERR_INVALID_PARAM;
  }
  mVolume = other->mVolume;
  const int rows = minInt(minInt(mRows, other->mRows), kRowSlots);
  const int columns = minInt(mColumns, other->mColumns);
  for (int r = 0; r < rows; ++r) {
    std::memcpy(mLevels[r], other->mLevels[r], sizeof(float) * static_cast<size_t>(columns));
    std::memcpy(mCurrent[r], other->mCurrent[r], sizeof(float) * static_cast<size_t>(columns));
    std::memcpy(mRamp[r], other->mRamp[r], sizeof(float) * static_cast<size_t>(columns));
  }
  mRampRemaining = other->mRampRemaining;
  mLevelsSet = other->mLevelsSet;
  return KREL_OK;
}

// Krel DSP connection - mixing

KREL_RESULT DSPConnectionI::mix(float *out, const float *in, int outChannels, int inChannels, uint32_t frames) {
  if (!in || !out || outChannels <= 0 || inChannels <= 0) {
    return KREL_OK;
  }
  const int rows = minInt(minInt(outChannels, mRows), kRowSlots);
  const int columns = minInt(minInt(inChannels, mColumns), kMaxColumns);
  const size_t outStride = static_cast<size_t>(outChannels);
  const size_t inStride = static_cast<size_t>(inChannels);
  if (mRampRemaining > 0) {
    const uint32_t rampFrames = frames < static_cast<uint32_t>(mRampRemaining) ? frames : mRampRemaining;
    // Working copies that the output buffer cannot alias.
    float current[kRowSlots][kMaxColumns];
    float ramp[kRowSlots][kMaxColumns];
    for (int j = 0; j < rows; ++j) {
      for (int k = 0; k < columns; ++k) {
        current[j][k] = mCurrent[j][k];
        ramp[j][k] = mRamp[j][k];
      }
    }
    if (rows == 2 && columns == 2) {
      rampMix<2, 2>(out, in, outStride, inStride, rampFrames, current, ramp);
    } else if (rows == 2 && columns == 1) {
      rampMix<2, 1>(out, in, outStride, inStride, rampFrames, current, ramp);
    } else {
      rampMix<0, 0>(out, in, outStride, inStride, rampFrames, current, ramp, rows, columns);
    }
    in += inStride * rampFrames;
    out += outStride * rampFrames;
    for (int j = 0; j < rows; ++j) {
      for (int k = 0; k < columns; ++k) {
        mCurrent[j][k] = current[j][k];
      }
    }
    mRampRemaining = static_cast<int16_t>(mRampRemaining - rampFrames);
    if (mRampRemaining == 0) {
      finishRamp();
    }
    frames -= rampFrames;
  }
  if (frames == 0 || std::fabs(mVolume) < kSilentVolume) {
    return KREL_OK;
  }
  // The levels in use, rows beyond the matrix zero; only the entries the
  // paths below read are filled.
  const int outLimit = minInt(outChannels, kMaxColumns);
  float m[kMaxColumns][kMaxColumns];
  for (int j = 0; j < maxOf(outLimit, 2); ++j) {
    for (int k = 0; k < maxOf(columns, 2); ++k) {
      m[j][k] = j < rows && k < columns ? mCurrent[j][k] : 0.0f;
    }
  }
  if (outChannels == 2 && inChannels == 1) {
    while (frames > 0 && !(aligned16(out) && aligned16(in))) {
      out[0] += m[0][0] * in[0];
      out[1] += m[1][0] * in[0];
      in += 1;
      out += 2;
      --frames;
    }
    mixMonoToStereo(in, out, frames, m[0][0], m[1][0]);
    return KREL_OK;
  }
  if (outChannels == 2 && inChannels == 2) {
    if (std::fabs(m[0][1]) < kNoCrossTalk && std::fabs(m[1][0]) < kNoCrossTalk) {
      while (frames > 0 && !aligned16(out)) {
        out[0] += m[0][0] * in[0];
        out[1] += m[1][1] * in[1];
        in += 2;
        out += 2;
        --frames;
      }
      mixStereoToStereo(in, out, frames, m[0][0], m[1][1]);
      return KREL_OK;
    }
    mixStereoMatrix(in, out, frames, m[0][0], m[0][1], m[1][0], m[1][1]);
    return KREL_OK;
  }
  for (uint32_t f = 0; f < frames; ++f) {
    for (int j = 0; j < outLimit; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < columns; ++k) {
        sum += m[j][k] * in[k];
      }
      out[j] += sum;
    }
    in += inStride;
    out += outStride;
  }
  return KREL_OK;
}

KREL_RESULT DSPConnectionI::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeConnection, sizeof(DSPConnectionI));
  return KREL_OK;
}

bool DSPConnectionI::checkInvariants() const {
  if (mRows < 0 || mRows > kRowSlots || mColumns < 0 || mColumns > kMaxColumns) {
    return false;
  }
  if (mRampRemaining < 0 || mRampRemaining > kRampFrames) {
    return false;
  }
  return mInputNode.data == nullptr || mInputNode.data == this;
}

// Krel DSP connection pool

uint32_t DSPConnectionPool::levelFloatsPerConnection() const {
  const int rows = mRows > 2 ? mRows : 2;
  const int columns = mColumns > mRows ? mColumns : mRows;
  return static_cast<uint32_t>(rows * columns * 3);
}

KREL_RESULT DSPConnectionPool::init(DSPSystem *system, int count, int rows, int columns) {
  if (count < 0 || rows < 0 || rows > DSPConnectionI::kRowSlots || columns < 0 ||
      columns > DSPConnectionI::kMaxColumns) {
    return KREL_ERR_INVALID_PARAM;
  }
  mSystem = system;
  mRows = rows;
  mColumns = columns;
  mUsedHead.initNode();
  mFreeHead.initNode();
  const int64_t perBlock = (static_cast<int64_t>(count) / 256 + 1) * 256;
  if (perBlock > 0x7FFFFFFF) {
    return KREL_ERR_MEMORY;
  }
  mPerBlock = static_cast<int>(perBlock);
  return addBlock(0);
}

KREL_RESULT DSPConnectionPool::addBlock(int slot) {
  Block &block = mBlocks[slot];
  const size_t n = static_cast<size_t>(mPerBlock);
  // Each of the three allocations is sized in 32 bits.
  const uint64_t largest = static_cast<uint64_t>(n) *
                           (sizeof(DSPConnectionI) > levelFloatsPerConnection() * 4 ? sizeof(DSPConnectionI)
                                                                                   : levelFloatsPerConnection() * 4);
  if (largest + 16 > 0xFFFFFFFFu || static_cast<uint64_t>(n) * sizeof(LinkedListNode) > 0xFFFFFFFFu) {
    return KREL_ERR_MEMORY;
  }
  block.raw = KREL_Memory_Alloc(static_cast<uint32_t>(n * sizeof(DSPConnectionI) + 16));
  block.nodes = static_cast<LinkedListNode *>(KREL_Memory_Alloc(static_cast<uint32_t>(n * sizeof(LinkedListNode))));
  block.levels = static_cast<float *>(KREL_Memory_Calloc(static_cast<uint32_t>(n * levelFloatsPerConnection() * 4)));
  if (!block.raw || !block.nodes || !block.levels) {
    KREL_Memory_Free(block.raw);
    KREL_Memory_Free(block.nodes);
    KREL_Memory_Free(block.levels);
    block = Block{};
    return KREL_ERR_MEMORY;
  }
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block.raw) + 15) & ~static_cast<uintptr_t>(15);
  block.connections = reinterpret_cast<DSPConnectionI *>(start);
  const int columns = mColumns > mRows ? mColumns : mRows;
  float *cursor = block.levels;
  for (size_t i = 0; i < n; ++i) {
    DSPConnectionI *c = new (&block.connections[i]) DSPConnectionI();
    c->mInputNode.initNode();
    c->mOutputNode.initNode();
    c->carveLevels(&cursor, mRows, columns);
    c->mInput = c->mOutput = nullptr;
    c->mRampRemaining = 0;
    c->mLevelsSet = 0;
    c->mVolume = 1.0f;
    c->mReserved = 0;
    LinkedListNode *node = &block.nodes[i];
    node->initNode();
    node->data = c;
    c->mPoolNode = node;
    node->addAfter(&mFreeHead);
  }
  KREL_ASSERT(cursor <= block.levels + n * levelFloatsPerConnection());
  return KREL_OK;
}

KREL_RESULT DSPConnectionPool::alloc(DSPConnectionI **connectionOut, int lock) {
  if (!mSystem) {
    return KREL_ERR_UNINITIALIZED;
  }
  if (!connectionOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (lock) {
    KREL_OS_CriticalSection_Enter(mSystem->graphLock);
  }
  KREL_RESULT result = KREL_OK;
  if (mFreeHead.isEmpty()) {
    int slot = 0;
    while (slot < kMaxBlocks && mBlocks[slot].raw) {
      ++slot;
    }
    result = slot == kMaxBlocks ? KREL_ERR_MEMORY : addBlock(slot);
  }
  if (result == KREL_OK) {
    LinkedListNode *node = mFreeHead.next;
    node->removeNode();
    DSPConnectionI *c = static_cast<DSPConnectionI *>(node->data);
    node->data = c;
    node->addAfter(&mUsedHead);
    *connectionOut = c;
  }
  if (lock) {
    KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  }
  return result;
}

KREL_RESULT DSPConnectionPool::free(DSPConnectionI *connection, int lock) {
  if (!connection) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (lock && mSystem) {
    KREL_OS_CriticalSection_Enter(mSystem->graphLock);
  }
  connection->mInputNode.removeNode();
  connection->mInputNode.data = nullptr;
  connection->mOutputNode.removeNode();
  connection->mOutputNode.data = nullptr;
  connection->mInput = nullptr;
  connection->mOutput = nullptr;
  connection->mPoolNode->removeNode();
  connection->mPoolNode->data = connection;
  connection->mPoolNode->addAfter(&mFreeHead);
  if (lock && mSystem) {
    KREL_OS_CriticalSection_Leave(mSystem->graphLock);
  }
  return KREL_OK;
}

KREL_RESULT DSPConnectionPool::close() {
  for (Block &block : mBlocks) {
    if (block.raw) {
      KREL_Memory_Free(block.raw);
      KREL_Memory_Free(block.nodes);
      KREL_Memory_Free(block.levels);
    }
    block = Block{};
  }
  mUsedHead.initNode();
  mFreeHead.initNode();
  return KREL_OK;
}

int DSPConnectionPool::blocksUsed() const {
  int n = 0;
  for (const Block &block : mBlocks) {
    n += block.raw ? 1 : 0;
  }
  return n;
}

KREL_RESULT DSPConnectionPool::getMemoryUsedImpl(MemoryTracker *tracker) {
  for (const Block &block : mBlocks) {
    if (block.raw) {
      const uint32_t n = static_cast<uint32_t>(mPerBlock);
      MemoryTracker::add(tracker, 0, kMemtypeConnection, n * sizeof(DSPConnectionI) + 16);
      MemoryTracker::add(tracker, 0, kMemtypeConnection, n * sizeof(LinkedListNode));
      MemoryTracker::add(tracker, 0, kMemtypeConnection, n * levelFloatsPerConnection() * 4);
    }
  }
  return KREL_OK;
}

bool DSPConnectionPool::checkInvariants() const {
  int listed = 0;
  for (const LinkedListNode *head : {&mUsedHead, &mFreeHead}) {
    for (const LinkedListNode *p = head->next; p != head; p = p->next) {
      const DSPConnectionI *c = static_cast<const DSPConnectionI *>(p->data);
      if (!c || c->mPoolNode != p || !c->checkInvariants()) {
        return false;
      }
      ++listed;
    }
  }
  return listed == blocksUsed() * mPerBlock;
}

}  // namespace Krel
