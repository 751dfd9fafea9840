#include "app/SaveXmlWriter.h"

#include "app/SaveText.h"
#include "kernel/MessageLog.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace Ambrel {
namespace App {

namespace {
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n";
const char kObject[] = "object";
const char kArray[] = "array";
}  // namespace

SaveXmlWriter::~SaveXmlWriter() {
  if (!mDone) Discard();
}

void SaveXmlWriter::Fail(const char* reason) {
  if (mFailed) return;
  mFailed = true;
  LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Save '%s' not written: %s",
             mFinalPath.ToCStr(), reason);
}

void SaveXmlWriter::Discard() {
  if (mpFile) {
    mpFile->Close();
    mpFile.Clear();
  }
  unlink(mTempPath.ToCStr());
  mDone = true;
}

void SaveXmlWriter::StartLine() {
  mLine.Clear();
  // data is level 0; its children sit one level in.
  for (UPInt i = 0; i <= mOpen.GetSize(); ++i) mLine.Append("  ", 2);
}

void SaveXmlWriter::FinishLine() {
  if (mFailed) return;
  if (!mLine.Append("\n", 1)) return Fail("out of memory");
  const UPInt size = mLine.GetSize();
  if (mBytesWritten + size > SaveStore::kMaxFileBytes) return Fail("save larger than the limit");
  if (mpFile->Write(mLine.ToCStr(), SInt32(size)) != SInt32(size)) return Fail("write error");
  mBytesWritten += size;
}

void SaveXmlWriter::Begin() {
  if (mDone) return;
  if (mBegun) return Fail("document begun twice");
  mBegun = true;
  const SInt32 size = SInt32(sizeof(kDeclaration) - 1);
  if (mpFile->Write(kDeclaration, size) != size) return Fail("write error");
  mBytesWritten += UPInt(size);
}

void SaveXmlWriter::OpenContainer(const char* element, const String& name) {
  if (!CanWrite()) return Fail("element outside the document");
  // Deeper saves would not read back within the reader's bounds.
  if (mOpen.GetSize() >= SaveStore::kMaxNesting) return Fail("containers nested too deeply");
  StartLine();
  bool ok = mLine.Append("<") && mLine.Append(element) && mLine.Append(" name=\"") &&
            AppendSaveAttributeText(&mLine, name.ToCStr(), name.GetSize()) && mLine.Append("\">");
  if (!ok || !mOpen.PushBack(element)) return Fail("out of memory");
  FinishLine();
}

void SaveXmlWriter::CloseContainer(const char* element) {
  if (!CanWrite()) return Fail("element outside the document");
  if (mOpen.IsEmpty() || mOpen.Back() != element) return Fail("unbalanced containers");
  mOpen.PopBack();
  StartLine();
  if (!(mLine.Append("</") && mLine.Append(element) && mLine.Append(">"))) return Fail("out of memory");
  FinishLine();
}

void SaveXmlWriter::BeginObject(const String& name) { OpenContainer(kObject, name); }
void SaveXmlWriter::BeginArray(const String& name) { OpenContainer(kArray, name); }
void SaveXmlWriter::EndObject() { CloseContainer(kObject); }
void SaveXmlWriter::EndArray() { CloseContainer(kArray); }

void SaveXmlWriter::Value(const String& name, const String& text, SaveValueKind kind) {
  if (!CanWrite()) return Fail("element outside the document");
  const char* element = GetSaveValueElementName(kind);
  if (!element) return Fail("unknown value kind");
  StartLine();
  bool ok = mLine.Append("<") && mLine.Append(element) && mLine.Append(" name=\"") &&
            AppendSaveAttributeText(&mLine, name.ToCStr(), name.GetSize()) && mLine.Append("\"");
  if (ok && !text.IsEmpty())
    ok = mLine.Append(" value=\"") && AppendSaveAttributeText(&mLine, text.ToCStr(), text.GetSize()) &&
         mLine.Append("\"");
  if (!(ok && mLine.Append("/>"))) return Fail("out of memory");
  FinishLine();
}

bool SaveXmlWriter::End() {
  if (mDone) return false;
  if (!mBegun) Fail("document never begun");
  while (CanWrite() && !mOpen.IsEmpty()) CloseContainer(mOpen.Back());
  if (CanWrite()) {
    mLine.Clear();
    mLine.Append("</data>");
    FinishLine();
  }
  if (!mFailed) {
    const bool closed = mpFile->Close() && mpFile->GetErrorCode() == kError_None;
    mpFile.Clear();
    if (!closed) Fail("write error");
  }
  if (!mFailed) {
    // Synced before the rename, so the save in place is never a torn one.
    const int fd = open(mTempPath.ToCStr(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced) Fail("sync failed");
  }
  if (!mFailed && rename(mTempPath.ToCStr(), mFinalPath.ToCStr()) != 0) Fail("rename failed");
  if (mFailed) {
    Discard();
    return false;
  }
  mDone = true;
  return true;
}

}  // namespace App
}  // namespace Ambrel
