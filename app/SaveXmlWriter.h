// The visitor that writes one save file. It writes into a temporary file
// and End renames that over the save only when every byte reached the
// file, the file was closed and synced; otherwise, and when the writer is
// released before End, the temporary file is removed and the previous save
// stays. Layout: the XML declaration, "<data>", one line per element with
// two spaces of indentation per level, leaves as empty elements named
// after their kind with name and value attributes (value left out when
// empty). One thread at a time.
#ifndef AMBREL_APP_SAVEXMLWRITER_H
#define AMBREL_APP_SAVEXMLWRITER_H

#include "app/SaveStore.h"
#include "kernel/Array.h"
#include "kernel/File.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace App {

class SaveXmlWriter : public SharedObjectVisitor {
 public:
  // file: open for writing at tempPath (a reference is taken); End renames
  // tempPath to finalPath.
  SaveXmlWriter(FileObject* file, const String& tempPath, const String& finalPath)
      : mpFile(file), mTempPath(tempPath), mFinalPath(finalPath) {}
  ~SaveXmlWriter() override;

  void Begin() override;
  void BeginObject(const String& name) override;
  void BeginArray(const String& name) override;
  void Value(const String& name, const String& text, SaveValueKind kind) override;
  void EndObject() override;
  void EndArray() override;
  // Closes open containers, completes and stores the file: true when the
  // save is in place.
  bool End() override;

  // True once a write or a call out of order has doomed the save.
  bool HasFailed() const { return mFailed; }

 private:
  void OpenContainer(const char* element, const String& name);
  void CloseContainer(const char* element);
  void StartLine();
  void FinishLine();
  bool CanWrite() const { return mBegun && !mFailed && !mDone; }
  void Fail(const char* reason);
  void Discard();

  Ptr<FileObject> mpFile;
  String mTempPath;
  String mFinalPath;
  StringBuffer mLine;
  // Element names of the open containers, innermost last (static texts).
  Array<const char*> mOpen;
  UPInt mBytesWritten = 0;
  bool mBegun = false;
  bool mFailed = false;
  bool mDone = false;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_SAVEXMLWRITER_H
