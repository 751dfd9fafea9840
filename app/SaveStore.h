// The save store: one XML file per shared object in the player's data
// folder, over the visitor protocol of movie/load/SharedObjectStore.h.
// Load parses a save and drives a visitor over it; Save hands out a
// visitor (SaveXmlWriter) that writes one. Names and local paths are
// encoded into one file name of a safe character set, so no name reaches
// outside the folder and distinct pairs never share a file. A save is
// written to a temporary file and renamed into place when complete, so a
// failed or cut-off save leaves the previous one; a failed save removes
// its temporary file, and the temporary files of writers that were killed
// (their process is gone) are removed when a store is made.
//
// The store is counted and keeps no state per save; main thread only.
#ifndef AMBREL_APP_SAVESTORE_H
#define AMBREL_APP_SAVESTORE_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/SharedObjectStore.h"

#include <atomic>

namespace Ambrel {
namespace Vyx {
class FileOpener;
}
namespace XML {
class XmlSupportState;
}

namespace App {

using Vyx::SaveValueKind;
using Vyx::kSaveValue_Undefined;
using Vyx::kSaveValue_Null;
using Vyx::kSaveValue_Boolean;
using Vyx::kSaveValue_Int;
using Vyx::kSaveValue_UInt;
using Vyx::kSaveValue_Number;
using Vyx::kSaveValue_String;
using Vyx::kSaveValue_KindCount;
using Vyx::SharedObjectVisitor;

class SaveStore : public RefCounted {
 public:
  // Containers nested deeper than this are not saved (the save fails).
  static constexpr UPInt kMaxNesting = Vyx::kMaxSaveNesting;
  // The largest save file written or read.
  static constexpr UPInt kMaxFileBytes = Vyx::kMaxSaveFileBytes;
  // The longest encoded file name (room is left for the temporary suffix).
  static constexpr UPInt kMaxFileNameBytes = 200;

  // homeDir: the folder that holds "Library/"; null for the player's data
  // folder ($XDG_DATA_HOME/vyxplayer, else ~/.local/share/vyxplayer).
  // The store with one reference, or null (logged) when no folder can be
  // named or memory runs out. The folder is made on the first save. The
  // folder's stale temporary files are removed (RemoveStaleTempFiles).
  static SaveStore* Create(const char* homeDir = nullptr);
  ~SaveStore() override;

  // Drives visitor over the save of name and localPath: Begin, the
  // elements in document order, End. True without a visitor call when no
  // save exists; false (logged) for a null visitor or opener, a name too
  // long, or a file that does not parse.
  bool Load(const String& name, const String& localPath, SharedObjectVisitor* visitor,
            Vyx::FileOpener* opener);
  // A writer (one reference for the caller) whose End stores the save of
  // name and localPath; null (logged) for a null opener, a name too long
  // or a temporary file that cannot be made. Releasing the writer before
  // its End discards what it wrote.
  SharedObjectVisitor* Save(const String& name, const String& localPath, Vyx::FileOpener* opener);

  // The save file's path; false when the encoded name is too long.
  bool GetSavePath(const String& name, const String& localPath, String* pathOut) const;
  // The file name (without folder) of a pair, and back; false when too
  // long or, for ParseFileName, not a name MakeFileName makes.
  static bool MakeFileName(const String& name, const String& localPath, String* fileNameOut);
  static bool ParseFileName(const char* fileName, String* nameOut, String* localPathOut);

  // Removes the temporary files ("<save file name>.<pid>.<n>.tmp", regular
  // files only) whose writing process is gone (never this process's own),
  // looking at a bounded number of folder entries; the count removed.
  UPInt RemoveStaleTempFiles() const;

  const String& GetHomeDir() const { return mHomeDir; }
  // The XML support state the store parses with (no reference).
  XML::XmlSupportState* GetXmlSupport() const { return mpXmlSupport; }

 private:
  SaveStore() {}
  bool MakeFolders() const;

  String mHomeDir;
  String mLibraryDir;
  XML::XmlSupportState* mpXmlSupport = nullptr;
  std::atomic<UInt32> mNextTempId{0};
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_SAVESTORE_H
