// The system object as far as the engine's entry points need it: its link
// in the process-wide system list, its index (bits 28-31 of its handles) and
// the stack size of its nonblocking threads. Created by Krel_System_Create,
// released by release(); the last release ends the engine's global state
// (the nonblocking threads and the globals lock). Application thread only.
// Invariant: a linked system's index is unique among the linked systems.
#ifndef KREL_SYSTEMI_H
#define KREL_SYSTEMI_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstddef>

namespace Krel {

class SystemI {
 public:
  static constexpr size_t kDefaultNonBlockStackSize = 0x10000;

  SystemI();
  // 36 for a null handle or one not in the system list, 37 for a null out.
  static KREL_RESULT validate(SystemI *handle, SystemI **systemOut);
  // The linked system with that index; 37 when none.
  static KREL_RESULT getInstance(int index, SystemI **systemOut);
  // Unlinks and frees the system; the last one ends the global state.
  KREL_RESULT release();

  int index() const { return mIndex; }
  size_t nonBlockStackSize() const { return mNonBlockStackSize; }

  LinkedListNode mNode;  // data points at the system
  int mIndex;
  size_t mNonBlockStackSize;
};

// Ends the engine's global state once no system is left: stops the
// nonblocking threads and frees the globals lock.
KREL_RESULT globalRelease();

}  // namespace Krel

#endif
