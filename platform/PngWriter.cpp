#include "platform/PngWriter.h"

#include "kernel/MessageLog.h"
#include "kernel/StdioFile.h"
#include "render/image/PngReader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Ambrel {
namespace Platform {

namespace {

constexpr UPInt kMaxPathBytes = 4096;

MessageLog* Log() { return MessageLog::GetGlobalLog(); }

// Logs "Screenshot <path>: <reason>", hands the reason to errorOut and
// answers false.
bool Failure(String* errorOut, const char* path, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);
bool Failure(String* errorOut, const char* path, const char* format, ...) {
  char reason[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof(reason), format, args);
  va_end(args);
  if (errorOut) *errorOut = reason;
  return LogFailure(Log(), kMsg_Error, "Screenshot %s: %s", path && *path ? path : "-", reason);
}

// Encodes the image into file; the error code of the stream is sticky, so
// a write cut short anywhere (a full disk, a file size limit) shows at the
// end even when the encoder was told of no error.
bool WriteToStream(FILE* file, const UInt8* rgba, SInt32 width, SInt32 height, const char* path,
                   String* errorOut) {
  Ptr<StdioFile> out = Ptr<StdioFile>::Adopt(new StdioFile());
  Render::ImageData data;
  if (!out || !out->Adopt(file, path, false) ||
      !data.Initialize(Render::ImageFormat::R8G8B8A8, 1, 1, false))
    return Failure(errorOut, path, "out of memory");
  const UPInt pitch = UPInt(width) * 4;
  // The writer only reads the pixels.
  data.SetPlane(0, Render::ImagePlane(UInt32(width), UInt32(height), pitch, pitch * UPInt(height),
                                      const_cast<UInt8*>(rgba)));
  const bool encoded = Render::PngFileWriter::GetInstance()->Write(out.Get(), data);
  const bool flushed = out->Flush();
  const SInt32 error = out->GetErrorCode();
  if (error != kError_None || !flushed)
    return Failure(errorOut, path, "write failed (%s)", error == kError_DiskFull ? "disk full" : "I/O error");
  if (!encoded) return Failure(errorOut, path, "the PNG encoder failed");
  return true;
}

}  // namespace

bool WritePng(const char* path, const UInt8* rgba, SInt32 width, SInt32 height, String* errorOut) {
  if (!path || !*path) return Failure(errorOut, path, "no file name");
  if (!rgba || width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide)
    return Failure(errorOut, path, "no %dx%d image to write", int(width), int(height));
  static const char kTempSuffix[] = ".XXXXXX";
  char temp[kMaxPathBytes];
  if (std::strlen(path) + sizeof(kTempSuffix) > sizeof(temp))
    return Failure(errorOut, path, "file name longer than %d bytes", int(kMaxPathBytes - sizeof(kTempSuffix)));
  // The rename would put a regular file in place of whatever is there.
  struct stat existing;
  if (lstat(path, &existing) == 0 && !S_ISREG(existing.st_mode))
    return Failure(errorOut, path, "not a regular file, left as it is");
  std::snprintf(temp, sizeof(temp), "%s%s", path, kTempSuffix);
  const int fd = mkstemp(temp);
  if (fd < 0) return Failure(errorOut, path, "cannot create a file (%s)", std::strerror(errno));
  // The finished file gets the mode a plainly created one would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int err = errno;
    close(fd);
    unlink(temp);
    return Failure(errorOut, path, "write failed (%s)", std::strerror(err));
  }
  bool ok = WriteToStream(file, rgba, width, height, path, errorOut);
  if (ok && fsync(fileno(file)) != 0) ok = Failure(errorOut, path, "write failed (%s)", std::strerror(errno));
  if (std::fclose(file) != 0 && ok) ok = Failure(errorOut, path, "write failed (%s)", std::strerror(errno));
  if (ok && std::rename(temp, path) != 0)
    ok = Failure(errorOut, path, "cannot replace the file (%s)", std::strerror(errno));
  if (!ok) unlink(temp);
  return ok;
}

}  // namespace Platform
}  // namespace Ambrel
