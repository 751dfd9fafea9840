#include "platform/PngWriter.h"

#include "kernel/MessageLog.h"
#include "kernel/StdioFile.h"
#include "render/image/PngReader.h"

#include <cerrno>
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

bool WriteToStream(FILE* file, const UInt8* rgba, SInt32 width, SInt32 height,
                   const char* path) {
  Ptr<StdioFile> out = Ptr<StdioFile>::Adopt(new StdioFile());
  Render::ImageData data;
  if (!out || !out->Adopt(file, path, false) ||
      !data.Initialize(Render::ImageFormat::R8G8B8A8, 1, 1, false))
    return LogFailure(Log(), kMsg_Error, "Screenshot %s: out of memory", path);
  const UPInt pitch = UPInt(width) * 4;
  // The writer only reads the pixels.
  data.SetPlane(0, Render::ImagePlane(UInt32(width), UInt32(height), pitch, pitch * UPInt(height),
                                      const_cast<UInt8*>(rgba)));
  if (!Render::PngFileWriter::GetInstance()->Write(out.Get(), data))
    return LogFailure(Log(), kMsg_Error, "Screenshot %s: the PNG encoder failed", path);
  return true;
}

}  // namespace

bool WritePng(const char* path, const UInt8* rgba, SInt32 width, SInt32 height) {
  if (!path || !*path) return LogFailure(Log(), kMsg_Error, "Screenshot: no file name");
  if (!rgba || width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    return LogFailure(Log(), kMsg_Error, "Screenshot %s: no %dx%d image to write", path,
                      int(width), int(height));
  }
  static const char kTempSuffix[] = ".XXXXXX";
  char temp[kMaxPathBytes];
  if (std::strlen(path) + sizeof(kTempSuffix) > sizeof(temp)) {
    return LogFailure(Log(), kMsg_Error, "Screenshot: file name longer than %d bytes",
                      int(kMaxPathBytes - sizeof(kTempSuffix)));
  }
  std::snprintf(temp, sizeof(temp), "%s%s", path, kTempSuffix);
  const int fd = mkstemp(temp);
  if (fd < 0) {
    return LogFailure(Log(), kMsg_Error, "Screenshot %s: cannot create a file (%s)", path,
                      std::strerror(errno));
  }
  // The finished file gets the mode a plainly created one would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(temp);
    return LogFailure(Log(), kMsg_Error, "Screenshot %s: cannot write (%s)", path,
                      std::strerror(errno));
  }
  bool ok = WriteToStream(file, rgba, width, height, path);
  if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
    ok = LogFailure(Log(), kMsg_Error, "Screenshot %s: write failed (%s)", path,
                    std::strerror(errno));
  }
  if (std::fclose(file) != 0 && ok) {
    ok = LogFailure(Log(), kMsg_Error, "Screenshot %s: write failed (%s)", path,
                    std::strerror(errno));
  }
  if (ok && std::rename(temp, path) != 0) {
    ok = LogFailure(Log(), kMsg_Error, "Screenshot %s: cannot replace the file (%s)", path,
                    std::strerror(errno));
  }
  if (!ok) unlink(temp);
  return ok;
}

}  // namespace Platform
}  // namespace Ambrel
