/*
 * Stores a movie's values as the setters deliver them and formats them on request. Getters return
 * copies made under the lock, so a caller never reads a record that is half updated.
 */
#include "kernel/MovieStatistics.h"

#include <cstdio>

namespace Ambrel {

void MovieStatistics::SetMovieInfo(UInt32 version, float width, float height, UInt32 frameCount,
                                   float frameRate) {
  Mutex::Locker lock(&mLock);
  mInfo.Version = version;
  mInfo.Width = width;
  mInfo.Height = height;
  mInfo.FrameCount = frameCount;
  mInfo.FrameRate = frameRate;
  mHasInfo = true;
}

void MovieStatistics::SetFileName(const char* url) {
  Mutex::Locker lock(&mLock);
  mFileName.AssignCString(GetShortFilename(url));
}

MovieStatistics::MovieInfo MovieStatistics::GetMovieInfo() const {
  Mutex::Locker lock(&mLock);
  return mInfo;
}

String MovieStatistics::GetFileName() const {
  Mutex::Locker lock(&mLock);
  return mFileName;
}

// One lock spans both steps, so a value set by another thread cannot fall between the report and
// the clearing and be lost unreported. With a null reportOut nothing is written, but clear still
// empties the record.
void MovieStatistics::Report(bool gather, bool clear, String* reportOut) {
  Mutex::Locker lock(&mLock);
  if (gather && reportOut) {
    reportOut->Clear();
    char line[160];
    std::snprintf(line, sizeof(line), "Movie: %s\n", mFileName.IsEmpty() ? "(unnamed)" : mFileName.ToCStr());
    reportOut->Append(line);
    if (mHasInfo) {
      std::snprintf(line, sizeof(line), "Version: %u\nSize: %gx%g\nFrames: %u\nFrame rate: %g\n",
                    unsigned(mInfo.Version), double(mInfo.Width), double(mInfo.Height),
                    unsigned(mInfo.FrameCount), double(mInfo.FrameRate));
      reportOut->Append(line);
    }
  }
  if (clear) {
    mInfo = MovieInfo();
    mHasInfo = false;
    mFileName.Clear();
  }
}

}  // namespace Ambrel
