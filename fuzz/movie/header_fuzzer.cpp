// The movie file header reader and the movie information query under
// untrusted bytes: the input is the whole file, read through a memory file
// (plain, or inflated for "CWS"/"CYX"), with header tracing on. Checks that
// the header record stays within its bounds and that tag counting ends
// within the bytes the file really holds.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieHeader.h"
#include "movie/load/Stream.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
// zlib inflates at most about 1032 bytes per input byte.
constexpr UInt64 kMaxInflation = 1100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  MessageLog log;
  Ptr<LogState> logState = Ptr<LogState>::Adopt(new LogState(&log));
  Ptr<ZlibState> zlib = Ptr<ZlibState>::Adopt(new ZlibState);
  Ptr<ParseControl> control = Ptr<ParseControl>::Adopt(new ParseControl(ParseControl::kParse_TraceHeader));
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), data, size));

  MovieHeaderInfo header;
  {
    Stream stream(nullptr, nullptr, nullptr, 0);
    if (ReadMovieHeader(&header, &stream, file.Get(), logState.Get(), zlib.Get(), control.Get(), true)) {
      FUZZ_CHECK(header.DataEnd >= 0 && header.DataEnd <= Stream::kMaxPosition);
      FUZZ_CHECK(stream.GetDataEnd() == header.DataEnd);
      FUZZ_CHECK(stream.GetTagDepth() == 0);
      const UInt64 limit = (header.HeaderFlags & kHeader_Compressed) ? UInt64(size) * kMaxInflation : size;
      FUZZ_CHECK(UInt64(header.Exporter.Values.GetSize()) * 4 <= limit);
      // The tag loop would start here: one tag more must open and close.
      stream.OpenTag();
      stream.CloseTag();
    }
    stream.ShutDown();
  }

  file->Seek(0, kSeek_Start);
  MovieInfo info;
  if (ReadMovieInfo(file.Get(), logState.Get(), zlib.Get(), &info, true)) {
    const UInt64 limit = (info.HeaderFlags & kHeader_Compressed) ? UInt64(size) * kMaxInflation : size;
    FUZZ_CHECK(UInt64(info.TagCount) * 2 <= limit);
    FUZZ_CHECK(info.Version == (size > 3 ? data[3] : 0));
  }
  return 0;
}
