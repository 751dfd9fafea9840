/*
 * Opens files through SystemFile and turns a failed open into a log entry and null.
 */
#include "movie/load/FileOpener.h"

#include "kernel/SystemFile.h"

namespace Ambrel {
namespace Vyx {

FileObject* FileOpener::OpenFile(const char* path, SInt32 flags, SInt32 mode) {
  if (!path) return nullptr;
  return new SystemFile(path, flags, mode);
}

SInt64 FileOpener::GetFileModifyTime(const char* path) {
  FileStat status;
  if (!path || !SystemFile::GetFileStat(&status, path)) return -1;
  return status.ModifyTime;
}

// Goes through the virtual OpenFile, so a derived opener's files get the same check and log entry.
FileObject* FileOpener::OpenFileEx(const char* path, MessageLog* log, SInt32 flags, SInt32 mode) {
  FileObject* file = OpenFile(path, flags, mode);
  if (file && file->GetErrorCode() == kError_None) return file;
  // A file that reports an error still holds a reference.
  if (file) file->Release();
  LogFormatted(log, kMsg_Error, "Loader failed to open '%s'", path ? path : "");
  return nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
