// The URL builder (state 10) and the path rules of the loader: how a file
// name that a movie or the application names becomes the path to open.
// Names coming from movies are untrusted: unless the request is marked
// trusted, the default rule refuses names that would leave the parent
// movie's folder (absolute paths, scheme or drive prefixes, ".." above the
// parent, and names whose symbolic links resolve to a file outside the
// parent's resolved folder). The builder has no mutable state; any thread may call it.
// Paths are UTF-8; the separators '/' and '\\' are single bytes, so the
// rules work on bytes.
#ifndef AMBREL_MOVIE_LOAD_URLBUILDER_H
#define AMBREL_MOVIE_LOAD_URLBUILDER_H

#include "kernel/MessageLog.h"
#include "kernel/String.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace Vyx {

struct URLInfo {
  enum UseType : UInt32 {
    kUse_Movie = 0,          // loaded by the application or by script
    kUse_Import = 1,         // an imported movie
    kUse_Image = 2,          // an image file
    kUse_ProtocolImage = 3,  // a movie loaded for a protocol image
    kUse_LoadQueue = 4,      // a file of the movie's load queue
    kUse_Sound = 7,          // an external sound file
  };

  UInt32 Use = kUse_Movie;
  String FileName;
  // The directory of the movie that asks, or empty.
  String ParentPath;
  // Set only by the application for its own files (the start-up movie);
  // names from movies are never trusted.
  bool Trusted = false;

  URLInfo() {}
  URLInfo(UInt32 use, const String& fileName, const String& parentPath, bool trusted = false)
      : Use(use), FileName(fileName), ParentPath(parentPath), Trusted(trusted) {}
};

class URLBuilder : public State {
 public:
  URLBuilder() : State(kStateId_URLBuilder) {}
  ~URLBuilder() override {}

  // Writes the path to open for info into *out. false when the name is
  // refused (logged to log when given; *out is then empty). The default
  // applies BuildURLDefault and ignores the use.
  virtual bool BuildURL(String* out, const URLInfo& info, MessageLog* log);

  // The loader's rule. A relative name with a non-empty parent gives the
  // parent, a '/' unless the parent ends in '/' or '\\', and the name;
  // otherwise the name. An untrusted info whose name is empty, absolute
  // (IsAbsolutePath) or has ".." components that climb above the parent
  // is refused with a 0x31000 message naming the path, and so is one
  // whose existing file, links resolved, lies outside the parent folder
  // (the working folder for an empty parent) with its links resolved.
  static bool BuildURLDefault(String* out, const URLInfo& info, MessageLog* log);

  // Cuts *path after its last '/' or '\\' (the separator stays) and
  // answers true; without a separator leaves it and answers false.
  static bool ExtractDirectory(String* path);

  // true for null or empty, for a leading '/' or '\\', and for a ':'
  // followed by '/' or '\\' before the first separator ("C:\\", "img://").
  static bool IsAbsolutePath(const char* path);
  static bool IsAbsolutePath(const char* path, UPInt size);

  // Whether ".." components of a relative path climb above its start.
  static bool EscapesParent(const char* path, UPInt size);

  // Whether path, its links resolved, is folder (null or empty: the
  // working folder) or lies below it, also resolved. A path that names
  // nothing (missing, or a file used as a folder) passes, since opening it
  // fails anyway; any other path that cannot be resolved does not.
  static bool StaysInside(const char* folder, const char* path);

 private:
  static bool RefuseLink(String* out, const String& name, MessageLog* log);
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_URLBUILDER_H
