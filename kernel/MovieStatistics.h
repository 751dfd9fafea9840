// The optional statistics record of a movie instance: what the movie is
// (file name, version, size, frame count and rate), gathered into a text
// report on request. Counted; every operation takes the record's lock, so
// the loader thread and the movie's thread may both use it.
#ifndef AMBREL_KERNEL_MOVIESTATISTICS_H
#define AMBREL_KERNEL_MOVIESTATISTICS_H

#include "kernel/Mutex.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"

namespace Ambrel {

class MovieStatistics : public RefCounted {
 public:
  struct MovieInfo {
    UInt32 Version = 0;
    float Width = 0;   // pixels
    float Height = 0;  // pixels
    UInt32 FrameCount = 0;
    float FrameRate = 0;
  };

  void SetMovieInfo(UInt32 version, float width, float height, UInt32 frameCount, float frameRate);
  // Keeps the part of the file URL after the last '/' or '\\'.
  void SetFileName(const char* url);

  MovieInfo GetMovieInfo() const;
  String GetFileName() const;

  // With gather, reportOut receives a text report of the recorded values;
  // with clear, the record is emptied afterwards.
  void Report(bool gather, bool clear, String* reportOut);

 private:
  mutable Mutex mLock;
  MovieInfo mInfo;
  bool mHasInfo = false;
  String mFileName;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MOVIESTATISTICS_H
