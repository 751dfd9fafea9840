// The movie file header: signature ("FWS", "CWS", "VYX", "CYX"), version,
// file length, frame rectangle, rate and count, the own format's exporter
// record (tag 1000) and an early look at FileAttributes. ReadMovieHeader
// binds the caller's Stream over the (inflating) file and leaves it at the
// first tag the tag loop must see; GetMovieInfo answers the movie
// information query from a file without loading it. Every record here is a
// plain value owned by its caller; the exporter record's array and texts
// live in the heap that owns the record. Every loop is bounded by the bytes
// really in the file. Called on the thread that starts a load; one stream
// is used by one thread at a time.
#ifndef AMBREL_MOVIE_LOAD_MOVIEHEADER_H
#define AMBREL_MOVIE_LOAD_MOVIEHEADER_H

#include "kernel/Array.h"
#include "kernel/File.h"
#include "kernel/String.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Vyx {

class Stream;
class LogState;
class ZlibState;
class ParseControl;
class LoaderStateSet;

// Header flag bits.
constexpr UInt32 kHeader_Compressed = 0x1;  // first signature byte 'C'
constexpr UInt32 kHeader_OwnFormat = 0x10;  // third signature byte 'X'

constexpr SInt32 kTag_FileAttributes = 69;
constexpr SInt32 kTag_ExporterInfo = 1000;
// Tags of the player's own format start here.
constexpr SInt32 kTag_FirstOwnTag = 1000;

// The body of tag 1000. Format 0 means the file has no exporter record.
struct ExporterInfo {
  UInt32 Format = 0;  // bitmap format
  String FirstText;
  String SecondText;
  UInt32 Version = 0;
  UInt32 Flags = 0;
  ArrayLH<UInt32> Values;

  const char* GetFirstText() const { return FirstText.ToCStr(); }
  const char* GetSecondText() const { return SecondText.ToCStr(); }
};

// The header as ReadMovieHeader leaves it; the load job copies it into the
// movie data once that exists.
struct MovieHeaderInfo {
  SInt32 FileStart = 0;  // position of the signature in the file
  // Where the file's data end: file start + file length for a plain file,
  // file length - 8 for a compressed one (positions count from the first
  // inflated byte); clamped to 0..Stream::kMaxPosition.
  SInt32 DataEnd = 0;
  UInt32 Reserved = 0;
  UInt32 FileLength = 0;
  SInt32 Version = -1;
  Render::RectF FrameRect;  // twips
  float FrameRate = 1.0f;
  UInt32 FrameCount = 1;
  UInt32 HeaderFlags = 0;
  ExporterInfo Exporter;
  // Low half of the FileAttributes flags when found before the tag loop.
  UInt16 FileAttributes = 0;
};

struct MovieInfo {
  SInt32 Version = 0;
  UInt32 HeaderFlags = 0;
  SInt32 Width = 0;   // pixels, rounded to nearest
  SInt32 Height = 0;  // pixels
  float FrameRate = 0.0f;
  UInt32 FrameCount = 0;
  UInt32 TagCount = 0;  // 0 unless tags were counted
  UInt16 ExporterVersion = 0;
  UInt32 ExporterFlags = 0;
};

// Reads the header at file's position into header and binds stream
// (constructed by the caller, usually without a file) to the file, or to
// a new inflating file for a compressed one, with the log state's log (or
// the global log), the parse-control flags and the data end. logState,
// zlib and parseControl may be null; trace lines (id 0x5000) are logged
// only when traceAllowed and parse-control bit 0 are set. false on a bad
// signature, a compressed file without zlib, or an own-format file whose
// first tag is not 1000 (each logged with id 0x31000 to the log state).
bool ReadMovieHeader(MovieHeaderInfo* header, Stream* stream, FileObject* file, LogState* logState,
                     ZlibState* zlib, ParseControl* parseControl, bool traceAllowed);

// Reads the body of tag 1000 (the stream stands after its header) into
// record; nothing is read past the open tag. false when the tag is too
// short for its fields or its value count, or the file ends inside it.
bool ReadExporterInfo(ExporterInfo* record, Stream* stream);

// Fills info from the header of file (read at its position, no trace);
// with countTags, the tags up to and including the End tag, or up to the
// data end or the real end of the file, whichever comes first. false (and
// info cleared) also when the header fields are cut short or the
// compressed data read is corrupt (logged, id 0x31000).
bool ReadMovieInfo(FileObject* file, LogState* logState, ZlibState* zlib, MovieInfo* info,
                   bool countTags);

// The movie information query: builds the path through states, opens the
// file (flags 0) and reads its header as ReadMovieInfo does. The look-up
// of an already loaded movie data joins with the resource library. info
// is cleared first; false when the name is empty, refused, or the file
// cannot be opened or read.
bool GetMovieInfo(LoaderStateSet* states, const char* fileName, MovieInfo* info, bool countTags,
                  UInt32 loadFlags);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_MOVIEHEADER_H
