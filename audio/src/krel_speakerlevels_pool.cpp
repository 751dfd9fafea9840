/*
 * Hands out zeroed float arrays of one fixed size from a table of entries. init only records the
 * table length and the array size, so it must run before alloc, which makes the table itself on
 * its first call. free marks an entry idle without giving memory back; release does that and
 * leaves the recorded sizes in place.
 */
#include "audio/src/krel_speakerlevels_pool.h"

#include <cstring>

namespace Krel {

namespace {
constexpr uint32_t kMemtypeChannel = 0x20;
}

KREL_RESULT SpeakerLevelsPool::init(int count, int speakers, int inputs) {
  mCount = count;
  // In bytes, not floats: 8 speakers by 2 inputs gives 8 * 2 * 4 = 64.
  mSize = speakers * inputs * static_cast<int>(sizeof(float));
  return KREL_OK;
}

KREL_RESULT SpeakerLevelsPool::alloc(float **levelsOut) {
  if (!levelsOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (!mEntries) {
    mEntries = static_cast<Entry *>(
        KREL_Memory_CallocType(static_cast<uint32_t>(mCount) * sizeof(Entry), KREL_MEMORY_PERSISTENT));
    if (!mEntries) {
      return KREL_ERR_MEMORY;
    }
  }
  // Idle arrays are looked for across the whole table first, so new memory is taken only when none
  // can be reused.
  for (int i = 0; i < mCount; ++i) {
    Entry &entry = mEntries[i];
    KREL_ASSERT(!entry.inUse || entry.levels);
    if (!entry.inUse && entry.levels) {
      std::memset(entry.levels, 0, static_cast<size_t>(mSize));
      entry.inUse = 1;
      *levelsOut = entry.levels;
      return KREL_OK;
    }
  }
  for (int i = 0; i < mCount; ++i) {
    Entry &entry = mEntries[i];
    if (!entry.levels) {
      entry.levels = static_cast<float *>(KREL_Memory_CallocType(static_cast<uint32_t>(mSize), KREL_MEMORY_PERSISTENT));
      if (!entry.levels) {
        return KREL_ERR_MEMORY;
      }
      entry.inUse = 1;
      *levelsOut = entry.levels;
      return KREL_OK;
    }
  }
  return KREL_ERR_INTERNAL;
}

KREL_RESULT SpeakerLevelsPool::free(float *levels) {
  if (!mEntries) {
    return KREL_OK;
  }
  for (int i = 0; i < mCount; ++i) {
    // Entries without an array hold null, so a null argument would otherwise match one of them.
    if (mEntries[i].levels == levels && levels) {
      mEntries[i].inUse = 0;
      break;
    }
  }
  return KREL_OK;
}

KREL_RESULT SpeakerLevelsPool::release() {
  if (mEntries) {
    for (int i = 0; i < mCount; ++i) {
      KREL_Memory_Free(mEntries[i].levels);
    }
    KREL_Memory_Free(mEntries);
    mEntries = nullptr;
  }
  return KREL_OK;
}

KREL_RESULT SpeakerLevelsPool::getMemoryUsedImpl(MemoryTracker *tracker) {
  if (!mEntries) {
    return KREL_OK;
  }
  MemoryTracker::add(tracker, 0, kMemtypeChannel, static_cast<uint32_t>(mCount) * sizeof(Entry));
  for (int i = 0; i < mCount; ++i) {
    if (mEntries[i].levels) {
      MemoryTracker::add(tracker, 0, kMemtypeChannel, static_cast<uint32_t>(mSize));
    }
  }
  return KREL_OK;
}

}  // namespace Krel
