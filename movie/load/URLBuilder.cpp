/*
 * Builds the path a file is loaded from by joining a requested name to its parent path. When
 * info.Trusted is false, the name must first pass checks on its text alone, then the finished path
 * is resolved in the file system and compared with the folder it must stay in. A refusal is
 * logged, empties the output and returns false.
 */
#include "movie/load/URLBuilder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path with every link resolved (realpath), or empty when it cannot be
// resolved; *missing tells whether that is because nothing is there.
String Resolve(const char* path, bool* missing) {
  *missing = false;
  // With a null buffer realpath allocates the result itself, so it has to be given back with free
  // once copied.
  char* resolved = realpath(path, nullptr);
  if (!resolved) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return String();
  }
  String out(resolved);
  free(resolved);
  return out;
}

}  // namespace

// Compares resolved paths, so links and '..' are already gone from both. An unresolvable target
// passes only if nothing exists there; an unresolvable folder always fails.
bool URLBuilder::StaysInside(const char* folder, const char* path) {
  bool missing = false;
  const String target = Resolve(path, &missing);
  // Nothing there: the open fails on its own.
  if (target.IsEmpty()) return missing;
  const String root = Resolve(folder && *folder ? folder : ".", &missing);
  if (root.IsEmpty()) return false;
  const UPInt size = root.GetSize();
  if (target.GetSize() < size || memcmp(target.ToCStr(), root.ToCStr(), size) != 0) return false;
  // A matching prefix must end at a path boundary: with root /a/mov, the target /a/movie/x shares
  // all 6 characters but has 'i' at index 6 and is refused. A root of / already ends in the
  // separator.
  return target.GetSize() == size || root.ToCStr()[size - 1] == '/' || target.ToCStr()[size] == '/';
}

bool URLBuilder::BuildURL(String* out, const URLInfo& info, MessageLog* log) {
  return BuildURLDefault(out, info, log);
}

bool URLBuilder::IsAbsolutePath(const char* path) {
  return IsAbsolutePath(path, path ? strlen(path) : 0);
}

bool URLBuilder::IsAbsolutePath(const char* path, UPInt size) {
  if (!path || size == 0 || IsSeparator(path[0])) return true;
  for (UPInt i = 0; i < size && !IsSeparator(path[i]); ++i) {
    if (path[i] == ':' && i + 1 < size && IsSeparator(path[i + 1])) return true;
  }
  return false;
}

// Tracks the depth below the starting folder segment by segment: a/../b goes 1, 0, 1 and stays in,
// while a/../../b meets the second '..' at depth 0. Empty and '.' segments do not count. Testing
// for 0 before the decrement keeps the unsigned depth from wrapping.
bool URLBuilder::EscapesParent(const char* path, UPInt size) {
  UPInt depth = 0;
  UPInt start = 0;
  while (start <= size) {
    UPInt end = start;
    while (end < size && !IsSeparator(path[end])) ++end;
    UPInt length = end - start;
    if (length == 2 && path[start] == '.' && path[start + 1] == '.') {
      if (depth == 0) return true;
      --depth;
    } else if (length > 0 && !(length == 1 && path[start] == '.')) {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

bool URLBuilder::RefuseLink(String* out, const String& name, MessageLog* log) {
  LogFormatted(log, kMsg_Error, "Loader refused path '%s' of an untrusted movie: a link leads out of the movie's folder",
               name.ToCStr());
  out->Clear();
  return false;
}

bool URLBuilder::BuildURLDefault(String* out, const URLInfo& info, MessageLog* log) {
  const String& name = info.FileName;
  const String& parent = info.ParentPath;
  const bool absolute = IsAbsolutePath(name.ToCStr(), name.GetSize());
  if (!info.Trusted) {
    const char* why = nullptr;
    // Tested before absolute, which is also true for an empty name, so that the message gives the
    // right reason.
    if (name.IsEmpty()) {
      why = "the name is empty";
    } else if (absolute) {
      why = "absolute paths, schemes and drives are not allowed";
    } else if (EscapesParent(name.ToCStr(), name.GetSize())) {
      why = "'..' leaves the movie's folder";
    }
    if (why) {
      LogFormatted(log, kMsg_Error, "Loader refused path '%s' of an untrusted movie: %s",
                   name.ToCStr(), why);
      out->Clear();
      return false;
    }
  }
  if (absolute || parent.IsEmpty()) {
    // With Trusted false, absolute names were refused above, so this is the case of an empty
    // parent, and the working directory serves as the folder.
    if (!info.Trusted && !StaysInside(".", name.ToCStr())) return RefuseLink(out, name, log);
    out->AssignString(name);
    return true;
  }
  const bool addSeparator = !IsSeparator(parent.ToCStr()[parent.GetSize() - 1]);
  const UPInt expectedSize = parent.GetSize() + (addSeparator ? 1 : 0) + name.GetSize();
  String result(parent);
  if (addSeparator) result.Append("/", 1);
  result.Append(name);
  // A failed append shows only as a short result: a/b and c.x must give 3 + 1 + 3 = 7 characters.
  if (result.GetSize() != expectedSize) {
    LogFormatted(log, kMsg_Error, "Loader out of memory building the path of '%s'", name.ToCStr());
    out->Clear();
    return false;
  }
  if (!info.Trusted && !StaysInside(parent.ToCStr(), result.ToCStr())) return RefuseLink(out, name, log);
  *out = result;
  return true;
}

// Keeps the last separator, so a/b/c.swf becomes a/b/ and BuildURLDefault need not add one.
// Without a separator the path stays unchanged and the result is false.
bool URLBuilder::ExtractDirectory(String* path) {
  const char* text = path->ToCStr();
  for (UPInt i = path->GetSize(); i > 0; --i) {
    if (IsSeparator(text[i - 1])) {
      String directory(text, i);
      *path = directory;
      return true;
    }
  }
  return false;
}

}  // namespace Vyx
}  // namespace Ambrel
