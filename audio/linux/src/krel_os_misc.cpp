// The engine's OS layer on Linux: malloc, stdio files with our own UTF-16 to
// UTF-8 path conversion, CLOCK_MONOTONIC clocks reduced to 32-bit readings,
// joinable pthreads (real-time where the user has the rights), recursive
// pthread mutexes and POSIX sem_t semaphores. libc and pthreads only.
#include "audio/src/krel_os_misc.h"

#include "audio/src/krel_memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

struct KREL_OS_CRITICALSECTION_REC {
  pthread_mutex_t mutex;
};

struct KREL_OS_SEMAPHORE_REC {
  sem_t semaphore;
};

namespace {

KREL_OS_CRITICALSECTION_REC sPoolSection;

std::atomic<uint64_t> sTestOffsetNs{0};
std::atomic<uint64_t> sFrozenNs{0};  // 0: the clock runs
std::atomic<int> sRefuseRealtime{0};

struct LastCreate {
  int policyAsked;
  int priorityAsked;
  int policyGot;
  size_t stack;
};
LastCreate sLastCreate;
pthread_mutex_t sLastCreateLock = PTHREAD_MUTEX_INITIALIZER;

// The network file and the profiler init and shut down from different
// threads: the count and the lock change under sNetCountLock.
KREL_OS_CRITICALSECTION sNetLock = nullptr;
int sNetCount = 0;
pthread_mutex_t sNetCountLock = PTHREAD_MUTEX_INITIALIZER;
constexpr uint32_t kDefaultNetTimeoutMs = 5000;
std::atomic<uint32_t> sNetTimeoutMs{kDefaultNetTimeoutMs};

// Writes the UTF-8 form of a zero-terminated UTF-16 string; false when it
// needs more than `size` bytes (terminator included) or holds an unpaired
// surrogate.
bool wideToUtf8(const uint16_t *wide, char *out, size_t size) {
  size_t used = 0;
  for (size_t i = 0; wide[i]; ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = wide[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    unsigned char bytes[4];
    size_t n;
    if (c < 0x80) {
      bytes[0] = static_cast<unsigned char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (used + n + 1 > size) {
      return false;
    }
    std::memcpy(out + used, bytes, n);
    used += n;
  }
  out[used] = 0;
  return true;
}

// A clock reading: the monotonic time in units of `nsPerUnit` nanoseconds,
// reduced modulo 2^32 - 1 (not 2^32), so readings wrap below 4,294,967,295.
// Integer arithmetic gives what a double product and remainder give for any
// reading below 2^53 units.
uint64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

template <uint64_t nsPerUnit>
uint32_t readClock() {
  const uint64_t frozen = sFrozenNs.load(std::memory_order_relaxed);
  const uint64_t ns = (frozen ? frozen : monotonicNs()) + sTestOffsetNs.load(std::memory_order_relaxed);
  return static_cast<uint32_t>((ns / nsPerUnit) % 4294967295u);
}

}  // namespace

extern "C" {

void *KREL_OS_Memory_Alloc(size_t size) { return std::malloc(size); }
void *KREL_OS_Memory_Realloc(void *pointer, size_t size) { return std::realloc(pointer, size); }
void KREL_OS_Memory_Free(void *pointer) { std::free(pointer); }

KREL_RESULT KREL_OS_File_Open(const void *path, const char *mode, int wide, uint32_t *sizeOut,
                              KREL_OS_FILEHANDLE *handleOut) {
  if (!path || !mode || !handleOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *handleOut = nullptr;
  char converted[KREL_OS_PATH_BYTES];
  const char *name = static_cast<const char *>(path);
  if (wide) {
    if (!wideToUtf8(static_cast<const uint16_t *>(path), converted, sizeof(converted))) {
      return KREL_ERR_FILE_NOT_FOUND;
    }
    name = converted;
  }
  FILE *file = std::fopen(name, mode);
  if (!file) {
    return KREL_ERR_FILE_NOT_FOUND;
  }
  *handleOut = file;
  if (sizeOut) {
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    *sizeOut = size < 0 ? 0 : (static_cast<unsigned long>(size) > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
  }
  return KREL_OK;
}

KREL_RESULT KREL_OS_File_Close(KREL_OS_FILEHANDLE handle) {
  if (handle) {
    std::fclose(static_cast<FILE *>(handle));
  }
  return KREL_OK;
}

KREL_RESULT KREL_OS_File_Cancel(KREL_OS_FILEHANDLE) { return KREL_OK; }

KREL_RESULT KREL_OS_File_Read(KREL_OS_FILEHANDLE handle, void *buffer, uint32_t count, uint32_t *readOut) {
  if (!handle || !readOut || (!buffer && count)) {
    return KREL_ERR_INVALID_PARAM;
  }
  FILE *file = static_cast<FILE *>(handle);
  *readOut = static_cast<uint32_t>(std::fread(buffer, 1, count, file));
  if (std::feof(file)) {
    return KREL_ERR_FILE_EOF;
  }
  if (std::ferror(file)) {
    return KREL_ERR_FILE_BAD;
  }
  return KREL_OK;
}

KREL_RESULT KREL_OS_File_Seek(KREL_OS_FILEHANDLE handle, uint32_t offset) {
  if (!handle) {
    return KREL_ERR_INVALID_PARAM;
  }
  return std::fseek(static_cast<FILE *>(handle), static_cast<long>(offset), SEEK_SET) == 0 ? KREL_OK
                                                                                          : KREL_ERR_FILE_BAD;
}

KREL_RESULT KREL_OS_File_Write(KREL_OS_FILEHANDLE handle, const void *buffer, uint32_t count, uint32_t *writtenOut) {
  if (!handle || !writtenOut || (!buffer && count)) {
    return KREL_ERR_INVALID_PARAM;
  }
  *writtenOut = count ? static_cast<uint32_t>(std::fwrite(buffer, 1, count, static_cast<FILE *>(handle))) : 0;
  return *writtenOut == count ? KREL_OK : KREL_ERR_FILE_BAD;
}

KREL_RESULT KREL_OS_Time_GetMicroseconds(uint32_t *valueOut) {
  if (!valueOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *valueOut = readClock<1000>();
  return KREL_OK;
}

KREL_RESULT KREL_OS_Time_GetMilliseconds(uint32_t *valueOut) {
  if (!valueOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *valueOut = readClock<1000000>();
  return KREL_OK;
}

KREL_RESULT KREL_OS_Time_Sleep(uint32_t milliseconds) {
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
  return KREL_OK;
}

void KREL_OS_Time_SetTestOffset(uint64_t nanoseconds) { sTestOffsetNs.store(nanoseconds); }

void KREL_OS_Time_FreezeForTest(int frozen) { sFrozenNs.store(frozen ? monotonicNs() : 0); }

KREL_RESULT KREL_OS_Thread_GetCurrentID(KREL_OS_THREADID *idOut) {
  if (!idOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *idOut = static_cast<KREL_OS_THREADID>(pthread_self());
  return KREL_OK;
}

size_t KREL_OS_Thread_StackFloor(void) {
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  size_t floor = minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(PTHREAD_STACK_MIN);
  return floor > 8192 ? floor : 8192;
}

KREL_RESULT KREL_OS_Thread_MapPriority(int priority, int *policyOut, int *posixPriorityOut) {
  if (!policyOut || !posixPriorityOut || priority < -2 || priority > 3) {
    return KREL_ERR_INVALID_PARAM;
  }
  static const int kFifo[] = {90, 94, 99};
  if (priority <= 0) {
    *policyOut = SCHED_OTHER;
    *posixPriorityOut = 0;
  } else {
    *policyOut = SCHED_FIFO;
    *posixPriorityOut = kFifo[priority - 1];
  }
  return KREL_OK;
}

void KREL_OS_Thread_ForceRealtimeRefusal(int refuse) { sRefuseRealtime.store(refuse); }

void KREL_OS_Thread_GetLastCreate(int *policyAskedOut, int *priorityAskedOut, int *policyGotOut, size_t *stackOut) {
  pthread_mutex_lock(&sLastCreateLock);
  LastCreate last = sLastCreate;
  pthread_mutex_unlock(&sLastCreateLock);
  if (policyAskedOut) *policyAskedOut = last.policyAsked;
  if (priorityAskedOut) *priorityAskedOut = last.priorityAsked;
  if (policyGotOut) *policyGotOut = last.policyGot;
  if (stackOut) *stackOut = last.stack;
}

KREL_RESULT KREL_OS_Thread_Create(const char *, KREL_OS_THREAD_ENTRY entry, void *argument, int priority, int,
                                  size_t stackSize, KREL_OS_THREADID *idOut) {
  if (!idOut || !entry) {
    return KREL_ERR_INVALID_PARAM;
  }
  int policy = SCHED_OTHER;
  int posixPriority = 0;
  if (KREL_OS_Thread_MapPriority(priority, &policy, &posixPriority) != KREL_OK) {
    return KREL_ERR_INVALID_PARAM;
  }
  const size_t stack = stackSize ? (stackSize > KREL_OS_Thread_StackFloor() ? stackSize : KREL_OS_Thread_StackFloor())
                                 : 0;
  int got = SCHED_OTHER;
  pthread_t thread;
  bool made = false;
  // Real-time first; refused (EPERM without the rights), the default policy.
  for (int attempt = policy == SCHED_FIFO ? 0 : 1; attempt < 2 && !made; ++attempt) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
      return KREL_ERR_INTERNAL;
    }
    int failed = stack ? pthread_attr_setstacksize(&attributes, stack) : 0;
    bool refused = false;
    if (!failed && attempt == 0) {
      sched_param parameters = {};
      parameters.sched_priority = posixPriority;
      failed = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
      failed = failed ? failed : pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
      failed = failed ? failed : pthread_attr_setschedparam(&attributes, &parameters);
      if (!failed && sRefuseRealtime.load()) {
        refused = true;
      }
    }
    if (!failed && !refused) {
      int created = pthread_create(&thread, &attributes, entry, argument);
      if (created == 0) {
        made = true;
        got = attempt == 0 ? SCHED_FIFO : SCHED_OTHER;
      } else if (attempt == 0 && (created == EPERM || created == EINVAL)) {
        refused = true;
      } else {
        failed = created;
      }
    }
    pthread_attr_destroy(&attributes);
    if (failed && !refused) {
      return KREL_ERR_INTERNAL;
    }
  }
  if (!made) {
    return KREL_ERR_INTERNAL;
  }
  pthread_mutex_lock(&sLastCreateLock);
  sLastCreate = {policy, posixPriority, got, stack};
  pthread_mutex_unlock(&sLastCreateLock);
  *idOut = static_cast<KREL_OS_THREADID>(thread);
  return KREL_OK;
}

KREL_RESULT KREL_OS_Thread_Destroy(KREL_OS_THREADID id) {
  if (!id) {
    return KREL_ERR_INVALID_PARAM;
  }
  return pthread_join(static_cast<pthread_t>(id), nullptr) == 0 ? KREL_OK : KREL_ERR_INTERNAL;
}

KREL_RESULT KREL_OS_CriticalSection_Create(KREL_OS_CRITICALSECTION *sectionOut, int isStatic) {
  if (!sectionOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_OS_CRITICALSECTION section = &sPoolSection;
  if (!isStatic) {
    section = static_cast<KREL_OS_CRITICALSECTION>(KREL_Memory_Alloc(sizeof(KREL_OS_CRITICALSECTION_REC)));
    if (!section) {
      return KREL_ERR_MEMORY;
    }
  }
  pthread_mutexattr_t attributes;
  bool ok = pthread_mutexattr_init(&attributes) == 0;
  if (ok) {
    ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
         pthread_mutex_init(&section->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
  }
  if (!ok) {
    if (!isStatic) {
      KREL_Memory_Free(section);
    }
    return KREL_ERR_MEMORY;
  }
  *sectionOut = section;
  return KREL_OK;
}

KREL_RESULT KREL_OS_CriticalSection_Free(KREL_OS_CRITICALSECTION section, int isStatic) {
  if (!section) {
    return KREL_ERR_INVALID_PARAM;
  }
  pthread_mutex_destroy(&section->mutex);
  if (!isStatic) {
    KREL_Memory_Free(section);
  }
  return KREL_OK;
}

KREL_RESULT KREL_OS_CriticalSection_Enter(KREL_OS_CRITICALSECTION section) {
  if (!section) {
    return KREL_ERR_INVALID_PARAM;
  }
  return pthread_mutex_lock(&section->mutex) == 0 ? KREL_OK : KREL_ERR_MEMORY;
}

KREL_RESULT KREL_OS_CriticalSection_Leave(KREL_OS_CRITICALSECTION section) {
  if (!section) {
    return KREL_ERR_INVALID_PARAM;
  }
  return pthread_mutex_unlock(&section->mutex) == 0 ? KREL_OK : KREL_ERR_MEMORY;
}

KREL_RESULT KREL_OS_Semaphore_Create(KREL_OS_SEMAPHORE *semaphoreOut) {
  if (!semaphoreOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_OS_SEMAPHORE semaphore = static_cast<KREL_OS_SEMAPHORE>(KREL_Memory_Alloc(sizeof(KREL_OS_SEMAPHORE_REC)));
  if (!semaphore) {
    return KREL_ERR_INTERNAL;
  }
  if (sem_init(&semaphore->semaphore, 0, 0) != 0) {
    KREL_Memory_Free(semaphore);
    return KREL_ERR_INTERNAL;
  }
  *semaphoreOut = semaphore;
  return KREL_OK;
}

KREL_RESULT KREL_OS_Semaphore_Free(KREL_OS_SEMAPHORE semaphore) {
  if (!semaphore) {
    return KREL_ERR_INVALID_PARAM;
  }
  bool ok = sem_destroy(&semaphore->semaphore) == 0;
  KREL_Memory_Free(semaphore);
  return ok ? KREL_OK : KREL_ERR_INTERNAL;
}

KREL_RESULT KREL_OS_Semaphore_Wait(KREL_OS_SEMAPHORE semaphore) {
  if (!semaphore) {
    return KREL_ERR_INVALID_PARAM;
  }
  int result;
  do {
    result = sem_wait(&semaphore->semaphore);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? KREL_OK : KREL_ERR_INTERNAL;
}

KREL_RESULT KREL_OS_Semaphore_Signal(KREL_OS_SEMAPHORE semaphore) {
  if (!semaphore) {
    return KREL_ERR_INVALID_PARAM;
  }
  return sem_post(&semaphore->semaphore) == 0 ? KREL_OK : KREL_ERR_INTERNAL;
}

KREL_RESULT KREL_OS_CheckDriverList(bool *changedOut) {
  if (!changedOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *changedOut = false;
  return KREL_OK;
}

KREL_RESULT KREL_OS_Net_Init(void) {
  pthread_mutex_lock(&sNetCountLock);
  if (sNetCount == 0) {
    KREL_RESULT result = KREL_OS_CriticalSection_Create(&sNetLock, 0);
    if (result != KREL_OK) {
      sNetLock = nullptr;
      pthread_mutex_unlock(&sNetCountLock);
      return result;
    }
  }
  ++sNetCount;
  pthread_mutex_unlock(&sNetCountLock);
  return KREL_OK;
}

KREL_RESULT KREL_OS_Net_Shutdown(void) {
  pthread_mutex_lock(&sNetCountLock);
  if (sNetCount > 0 && --sNetCount == 0 && sNetLock) {
    KREL_OS_CriticalSection_Free(sNetLock, 0);
    sNetLock = nullptr;
  }
  pthread_mutex_unlock(&sNetCountLock);
  return KREL_OK;
}

KREL_OS_CRITICALSECTION KREL_OS_Net_GetLock(void) {
  pthread_mutex_lock(&sNetCountLock);
  KREL_OS_CRITICALSECTION lock = sNetLock;
  pthread_mutex_unlock(&sNetCountLock);
  return lock;
}

uint32_t KREL_OS_Net_Timeout(void) { return sNetTimeoutMs.load(); }

void KREL_OS_Net_SetTimeout(uint32_t milliseconds) {
  sNetTimeoutMs.store(milliseconds ? milliseconds : kDefaultNetTimeoutMs);
}

}  // extern "C"
