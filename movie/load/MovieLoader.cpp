/*
 * Keeps the list of a loader's live tasks and identifies files by their first bytes. Tasks enter
 * the list through AddTask and leave through RemoveTask, both under the loader lock; the
 * destructor hands those still listed to the task manager to be abandoned. The two identification
 * functions are static and use no loader state.
 */
#include "movie/load/MovieLoader.h"

#include "kernel/String.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// MovieLoaderImpl

MovieLoaderImpl::MovieLoaderImpl(ResourceLib* resourceLib, bool threadSafeHeaps)
    : mpResourceLib(resourceLib), mThreadSafeHeaps(threadSafeHeaps) {
  // An empty list is a head that points at itself, so linking and unlinking need no null tests.
  mTasks.pNext = &mTasks;
  mTasks.pPrev = &mTasks;
  mTasks.pTask = nullptr;
}

// The manager is fetched before the lock is taken. Without one the nodes are still freed, but no
// task is abandoned.
MovieLoaderImpl::~MovieLoaderImpl() {
  Ptr<TaskManager> manager;
  if (mpRegistry)
    manager = Ptr<TaskManager>::Adopt(static_cast<TaskManager*>(mpRegistry->GetState(kStateId_TaskManager)));
  {
    Mutex::Locker lock(&mLock);
    while (mTasks.pNext != &mTasks) {
      TaskNode* n = mTasks.pNext;
      n->pPrev->pNext = n->pNext;
      n->pNext->pPrev = n->pPrev;
      if (manager) manager->AbandonTask(n->pTask);
      Memory::Free(n);
    }
  }
}

bool MovieLoaderImpl::Init() {
  mpRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl(nullptr));
  return mpRegistry.Get() != nullptr;
}

// MovieLoaderImpl - Task list

void MovieLoaderImpl::AddTask(LoaderTask* task) {
  // Allocated before taking the lock, which then covers only the pointer changes.
  TaskNode* node = static_cast<TaskNode*>(Memory::Alloc(sizeof(TaskNode)));
  // Without a node the task is not listed: the loader cannot abandon it,
  // which only matters when the loader dies first (never while a task
  // holds its bundle).
  if (!node) return;
  node->pTask = task;
  Mutex::Locker lock(&mLock);
  node->pNext = mTasks.pNext;
  node->pPrev = &mTasks;
  mTasks.pNext->pPrev = node;
  mTasks.pNext = node;
}

void MovieLoaderImpl::RemoveTask(LoaderTask* task) {
  TaskNode* found = nullptr;
  {
    Mutex::Locker lock(&mLock);
    for (TaskNode* n = mTasks.pNext; n != &mTasks; n = n->pNext) {
      if (n->pTask == task) {
        n->pPrev->pNext = n->pNext;
        n->pNext->pPrev = n->pPrev;
        found = n;
        break;
      }
    }
  }
  // Freed after the lock is released. found is still null if the task was never listed, as when
  // AddTask got no memory.
  Memory::Free(found);
}

UPInt MovieLoaderImpl::GetTaskCount() {
  Mutex::Locker lock(&mLock);
  UPInt count = 0;
  for (TaskNode* n = mTasks.pNext; n != &mTasks; n = n->pNext) ++count;
  return count;
}

// MovieLoaderImpl - File identification

UInt32 MovieLoaderImpl::DetectFileFormat(FileObject* file) {
  if (!file) return kFileType_None;
  // Remembered because detection moves the file position; it is put back below so the loader reads
  // from where the caller left it.
  const SInt32 start = file->Tell();
  UInt8 b[4] = {0, 0, 0, 0};
  const SInt32 got = file->Read(b, 4);
  UInt32 code = kFileType_Unknown;
  if (got >= 1) {
    switch (b[0]) {
      case '4': {
        UInt8 p[3] = {0, 0, 0};
        // This format has its mark at offset 44 from the start position, so it takes a second
        // read.
        if (file->Seek(start + 44, kSeek_Start) == start + 44 && file->Read(p, 3) == 3 && p[0] == 'P' && p[1] == 'V' &&
            p[2] == 'R')
          code = kFileType_PVR;
        break;
      }
      case 0xFF:
        if (got >= 2 && b[1] == 0xD8) code = kFileType_JPEG;
        break;
      case 0x89:
        if (got >= 4 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') code = kFileType_PNG;
        break;
      case 'C':
      case 'F':
        // "FWS" and "CWS" are SWF and "CYX" is VYX, but "FYX" stays unknown.
        if (got >= 3 && b[1] == 'W' && b[2] == 'S')
          code = kFileType_SWF;
        else if (b[0] == 'C' && got >= 3 && b[1] == 'Y' && b[2] == 'X')
          code = kFileType_VYX;
        break;
      case 'D':
        if (got >= 3 && b[1] == 'D' && b[2] == 'S') code = kFileType_DDS;
        break;
      case 'G':
        if (got >= 4 && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
          code = kFileType_GIF;
        else if (got >= 4 && b[1] == 'X' && b[2] == 'T' && b[3] == 0)
          code = kFileType_GXT;
        break;
      case 'V':
        if (got >= 3 && b[1] == 'Y' && b[2] == 'X') code = kFileType_VYX;
        break;
      default:
        break;
    }
  }
  file->Seek(start, kSeek_Start);
  // TGA has no leading signature, so the name decides, and only when no signature matched. The
  // last dot counts: "a.b.TGA" matches.
  if (code == kFileType_Unknown) {
    const char* path = file->GetFilePath();
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (dot && String::CompareNoCase(dot, ".tga") == 0) code = kFileType_TGA;
  }
  return code;
}

bool MovieLoaderImpl::IsProtocolImage(const char* url, bool* isImg, bool* sPrefix) {
  if (!url || std::strlen(url) < 7) return false;
  const char* p = url;
  bool s = false;
  if (*p == 's' || *p == 'S') {
    s = true;
    ++p;
  }
  bool img;
  if (String::CompareNoCaseN(p, "img://", 6) == 0) {
    img = true;
  } else if (String::CompareNoCaseN(p, "imgps://", 8) == 0) {
    img = false;
  } else {
    return false;
  }
  // Both outputs are optional, and they are left untouched when the function returns false.
  if (isImg) *isImg = img;
  if (sPrefix) *sPrefix = s;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
