// The file opener (state 9): how the loader opens files by path. The base
// class is the default opener over the kernel's SystemFile; the
// application derives its own and keeps GetFileModifyTime and OpenFileEx.
// Opened files carry one reference for the caller. The opener has no
// mutable state and is called from any thread.
#ifndef AMBREL_MOVIE_LOAD_FILEOPENER_H
#define AMBREL_MOVIE_LOAD_FILEOPENER_H

#include "kernel/File.h"
#include "kernel/MessageLog.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace Vyx {

class FileOpener : public State {
 public:
  FileOpener() : State(kStateId_FileOpener) {}
  ~FileOpener() override {}

  // Opens path with open flags and creation mode. The file (new reference)
  // may report an error code; null when none could be made.
  virtual FileObject* OpenFile(const char* path, SInt32 flags = kOpen_Read | kOpen_Buffered,
                               SInt32 mode = kOpen_DefaultMode);
  // The file's modification time, or -1 when it does not exist.
  virtual SInt64 GetFileModifyTime(const char* path);
  // OpenFile, answering only usable files (error code 0). On failure logs
  // "Loader failed to open '%s'" (0x31000) to log when one is given and
  // answers null.
  virtual FileObject* OpenFileEx(const char* path, MessageLog* log,
                                 SInt32 flags = kOpen_Read | kOpen_Buffered,
                                 SInt32 mode = kOpen_DefaultMode);
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FILEOPENER_H
