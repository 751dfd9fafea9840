#include "platform/PngWriter.h"

#include "kernel/MessageLog.h"

#include <png.h>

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
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_stdio(&image, file, 0, rgba, 0, nullptr) != 0;
  if (!ok) LogFailure(Log(), kMsg_Error, "Screenshot %s: %s", path, image.message);
  png_image_free(&image);
  return ok;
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
