// The engine's operating-system layer: raw memory, stdio files, the two
// 32-bit clocks, threads, recursive critical sections, counting semaphores,
// the device-list hook and the network lock. Declared here, implemented once
// per platform (audio/linux/src on Linux). Every function may be called from
// any thread; results are engine result codes, values come back through the
// out-pointers, and a null handle or out-pointer gives 37 before any system
// call.
#ifndef KREL_OS_MISC_H
#define KREL_OS_MISC_H

#include "audio/src/krel_types.h"

#include <cstddef>
#include <cstdint>

struct KREL_OS_CRITICALSECTION_REC;
struct KREL_OS_SEMAPHORE_REC;
typedef KREL_OS_CRITICALSECTION_REC *KREL_OS_CRITICALSECTION;
// A counting semaphore; null means none.
typedef KREL_OS_SEMAPHORE_REC *KREL_OS_SEMAPHORE;
typedef uintptr_t KREL_OS_THREADID;
typedef void *KREL_OS_FILEHANDLE;
typedef void *(*KREL_OS_THREAD_ENTRY)(void *argument);

// Longest UTF-8 form of a 16-bit path, terminator included.
constexpr size_t KREL_OS_PATH_BYTES = 512;

extern "C" {

void *KREL_OS_Memory_Alloc(size_t size);
void *KREL_OS_Memory_Realloc(void *pointer, size_t size);
void KREL_OS_Memory_Free(void *pointer);

// With `wide` the path is zero-terminated UTF-16, converted to UTF-8; a path
// whose UTF-8 form needs more than 512 bytes, or that holds an unpaired
// surrogate, is not opened (23). 23 when the file does not open; with a size
// out, the file's length (at most 0xFFFFFFFF) and the position left at 0.
KREL_RESULT KREL_OS_File_Open(const void *path, const char *mode, int wide, uint32_t *sizeOut,
                              KREL_OS_FILEHANDLE *handleOut);
KREL_RESULT KREL_OS_File_Close(KREL_OS_FILEHANDLE handle);
KREL_RESULT KREL_OS_File_Cancel(KREL_OS_FILEHANDLE handle);
// 22 at the end of the file even when bytes were read (the count says how
// many), 19 on a stream error.
KREL_RESULT KREL_OS_File_Read(KREL_OS_FILEHANDLE handle, void *buffer, uint32_t count, uint32_t *readOut);
KREL_RESULT KREL_OS_File_Seek(KREL_OS_FILEHANDLE handle, uint32_t offset);
// 19 when fewer than `count` bytes were written (the count says how many).
KREL_RESULT KREL_OS_File_Write(KREL_OS_FILEHANDLE handle, const void *buffer, uint32_t count, uint32_t *writtenOut);

// Readings run from 0 to 4,294,967,294 and wrap; compare them by unsigned
// subtraction.
KREL_RESULT KREL_OS_Time_GetMicroseconds(uint32_t *valueOut);
KREL_RESULT KREL_OS_Time_GetMilliseconds(uint32_t *valueOut);
KREL_RESULT KREL_OS_Time_Sleep(uint32_t milliseconds);
// Test hooks: nanoseconds added to every later clock reading; a frozen
// clock stays at the moment of freezing and moves only by the offset.
void KREL_OS_Time_SetTestOffset(uint64_t nanoseconds);
void KREL_OS_Time_FreezeForTest(int frozen);

KREL_RESULT KREL_OS_Thread_GetCurrentID(KREL_OS_THREADID *idOut);
// Engine priorities -2 to 0 run with the default policy, 1, 2 and 3 ask
// SCHED_FIFO 90, 94 and 99; where real-time scheduling is refused (no
// rights) the thread is made with the default policy instead. A nonzero
// stack size is raised to KREL_OS_Thread_StackFloor(). The thread is
// joinable: KREL_OS_Thread_Destroy joins it.
KREL_RESULT KREL_OS_Thread_Create(const char *name, KREL_OS_THREAD_ENTRY entry, void *argument, int priority,
                                  int reserved, size_t stackSize, KREL_OS_THREADID *idOut);
// Joins the thread (it must have left or be about to leave its function).
KREL_RESULT KREL_OS_Thread_Destroy(KREL_OS_THREADID id);
// The smallest stack a thread is given: 8192 bytes or the C library's
// minimum, whichever is larger.
size_t KREL_OS_Thread_StackFloor(void);
// The policy and POSIX priority an engine priority asks; 37 outside -2..3.
KREL_RESULT KREL_OS_Thread_MapPriority(int priority, int *policyOut, int *posixPriorityOut);
// Test hook: with 1, every real-time request is treated as refused.
void KREL_OS_Thread_ForceRealtimeRefusal(int refuse);
// What the last KREL_OS_Thread_Create asked and got: the policy and
// priority asked, the policy the thread runs with, and the stack size set
// (0 for the default).
void KREL_OS_Thread_GetLastCreate(int *policyAskedOut, int *priorityAskedOut, int *policyGotOut,
                                  size_t *stackOut);

// The static flag picks the one static record kept for the memory pool's
// own lock, so that the pool can make its lock without allocating.
KREL_RESULT KREL_OS_CriticalSection_Create(KREL_OS_CRITICALSECTION *sectionOut, int isStatic);
KREL_RESULT KREL_OS_CriticalSection_Free(KREL_OS_CRITICALSECTION section, int isStatic);
KREL_RESULT KREL_OS_CriticalSection_Enter(KREL_OS_CRITICALSECTION section);
KREL_RESULT KREL_OS_CriticalSection_Leave(KREL_OS_CRITICALSECTION section);

KREL_RESULT KREL_OS_Semaphore_Create(KREL_OS_SEMAPHORE *semaphoreOut);
KREL_RESULT KREL_OS_Semaphore_Free(KREL_OS_SEMAPHORE semaphore);
KREL_RESULT KREL_OS_Semaphore_Wait(KREL_OS_SEMAPHORE semaphore);
KREL_RESULT KREL_OS_Semaphore_Signal(KREL_OS_SEMAPHORE semaphore);

KREL_RESULT KREL_OS_CheckDriverList(bool *changedOut);

// The network lock exists while the use count is above 0; it is held around
// host-name look-ups.
KREL_RESULT KREL_OS_Net_Init(void);
KREL_RESULT KREL_OS_Net_Shutdown(void);
KREL_OS_CRITICALSECTION KREL_OS_Net_GetLock(void);
// The network time-out in milliseconds (connects and each blocked receive
// or send): 5000 until set; 0 sets the default again.
uint32_t KREL_OS_Net_Timeout(void);
void KREL_OS_Net_SetTimeout(uint32_t milliseconds);

}  // extern "C"

#endif
