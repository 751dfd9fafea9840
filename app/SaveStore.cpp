#include "app/SaveStore.h"

#include "app/SaveText.h"
#include "app/SaveXmlWriter.h"
#include "kernel/MessageLog.h"
#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "movie/load/FileOpener.h"
#include "xml/XmlDom.h"
#include "xml/XmlParserExpat.h"
#include "xml/XmlSupportState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ambrel {
namespace App {

namespace {

const char kLibrary[] = "/Library/";
const char kExtension[] = ".sox";
// The leaf elements sit two levels below the deepest container.
constexpr UPInt kMaxDocumentDepth = SaveStore::kMaxNesting + 2;
constexpr int kTempAttempts = 4;
const char kTempExtension[] = ".tmp";
// The folder entries one start-up clean-up looks at, at most.
constexpr int kMaxCleanupEntries = 100000;

MessageLog* Log() { return MessageLog::GetGlobalLog(); }

// Bytes kept as they are in file names: ASCII letters, digits and these;
// everything else, '_' and '%' included, is written %XX, so the one bare
// '_' separates the local path from the name and the coding can be undone.
const char kKeptPunctuation[] = "-.";

bool AppendEncoded(StringBuffer* out, const String& text) {
  return EscapeBytes(text.ToCStr(), text.GetSize(), out, kKeptPunctuation);
}

// Undoes AppendEncoded over [p, end); false for anything it does not make
// (what decodes but does not encode back to the same bytes).
bool DecodeComponent(const char* p, const char* end, String* out) {
  const UPInt size = UPInt(end - p);
  StringBuffer decoded;
  if (UriDecode(p, size, kUriDecode_PlainBytes, &decoded) != kUriDecode_Done) return false;
  StringBuffer encoded;
  if (!EscapeBytes(decoded.ToCStr(), decoded.GetSize(), &encoded, kKeptPunctuation) ||
      encoded.GetSize() != size || std::memcmp(encoded.ToCStr(), p, size) != 0)
    return false;
  out->Assign(decoded.ToCStr(), decoded.GetSize());
  return true;
}

// Reads the decimal digits of [p, end) into *value; false for none, any
// other byte or a value past 31 bits.
bool ParseDigits(const char* p, const char* end, long* value) {
  if (p == end || end - p > 9) return false;
  *value = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    *value = *value * 10 + (*p - '0');
  }
  return true;
}

// The writer's process id of a temporary file name the store makes
// ("<save file name>.<pid>.<n>.tmp"); false for any other name.
bool ParseTempName(const char* fileName, long* pidOut) {
  const UPInt size = strlen(fileName);
  const UPInt extSize = sizeof(kTempExtension) - 1;
  if (size <= extSize || strcmp(fileName + size - extSize, kTempExtension) != 0) return false;
  const char* end = fileName + size - extSize;
  const char* dot = end;
  while (dot > fileName && dot[-1] != '.') --dot;
  long counter = 0;
  if (dot == fileName || !ParseDigits(dot, end, &counter)) return false;
  end = dot - 1;
  dot = end;
  while (dot > fileName && dot[-1] != '.') --dot;
  if (dot == fileName || !ParseDigits(dot, end, pidOut) || *pidOut <= 0) return false;
  const String saveName(fileName, UPInt(dot - 1 - fileName));
  String name, localPath;
  return SaveStore::ParseFileName(saveName.ToCStr(), &name, &localPath);
}

// Whether the process that made a temporary file is gone. This process
// counts as a live writer (another store of it may be writing).
bool IsDeadWriter(long pid) {
  if (pid == long(getpid())) return false;
  return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool IsUsableDir(const char* dir) { return dir && dir[0] == '/'; }

// mkdir -p with private folders; true when path ends up a directory.
bool MakeDirectories(const String& path) {
  StringBuffer prefix;
  const char* text = path.ToCStr();
  for (UPInt i = 1; i <= path.GetSize(); ++i) {
    if (i < path.GetSize() && text[i] != '/') continue;
    prefix.Assign("");
    if (!prefix.Append(text, SPInt(i))) return false;
    if (mkdir(prefix.ToCStr(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(text, &st) == 0 && S_ISDIR(st.st_mode);
}

// Drives visitor over the children of element.
void VisitChildren(const XML::XmlElement* element, SharedObjectVisitor* visitor) {
  for (UPInt i = 0; i < element->GetChildCount(); ++i) {
    const XML::XmlElement* child = element->GetChild(i);
    const String& kindName = child->GetName();
    SaveValueKind kind;
    const bool isObject = kindName == "object";
    const bool isArray = !isObject && kindName == "array";
    const bool isValue = !isObject && !isArray && FindSaveValueKind(kindName, &kind);
    if (!isObject && !isArray && !isValue) continue;
    String name;
    if (const String* n = child->FindAttribute("name")) DecodeSaveText(n->ToCStr(), n->GetSize(), &name);
    if (isValue) {
      String text;
      if (const String* v = child->FindAttribute("value"))
        DecodeSaveText(v->ToCStr(), v->GetSize(), &text);
      visitor->Value(name, text, kind);
    } else if (isObject) {
      visitor->BeginObject(name);
      VisitChildren(child, visitor);
      visitor->EndObject();
    } else {
      visitor->BeginArray(name);
      VisitChildren(child, visitor);
      visitor->EndArray();
    }
  }
}

}  // namespace

SaveStore* SaveStore::Create(const char* homeDir) {
  String home;
  if (homeDir) {
    home = homeDir;
  } else if (IsUsableDir(getenv("XDG_DATA_HOME"))) {
    // A relative XDG_DATA_HOME is invalid and ignored.
    home = String::ConcatCString(String(getenv("XDG_DATA_HOME")), "/vyxplayer");
  } else if (IsUsableDir(getenv("HOME"))) {
    home = String::ConcatCString(String(getenv("HOME")), "/.local/share/vyxplayer");
  } else {
    LogFailure(Log(), kMsg_Error, "Save store: neither XDG_DATA_HOME nor HOME names a folder");
    return nullptr;
  }
  if (home.IsEmpty()) {
    LogFailure(Log(), kMsg_Error, "Save store: empty home folder");
    return nullptr;
  }
  SaveStore* store = new SaveStore;
  Ptr<XML::XmlParser> parser =
      Ptr<XML::XmlParser>::Adopt(new XML::XmlParserExpat(kMaxFileBytes));
  if (!store || !parser || !(store->mpXmlSupport = new XML::XmlSupportState(parser.Get()))) {
    if (store) store->Release();
    LogFailure(Log(), kMsg_Error, "Save store: out of memory");
    return nullptr;
  }
  store->mHomeDir = home;
  store->mLibraryDir = String::ConcatCString(home, kLibrary);
  store->RemoveStaleTempFiles();
  return store;
}

UPInt SaveStore::RemoveStaleTempFiles() const {
  DIR* dir = opendir(mLibraryDir.ToCStr());
  if (!dir) return 0;
  UPInt removed = 0;
  int seen = 0;
  while (dirent* entry = readdir(dir)) {
    if (++seen > kMaxCleanupEntries) break;
    long pid = 0;
    if (!ParseTempName(entry->d_name, &pid) || !IsDeadWriter(pid)) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  if (removed) LogWarning(Log(), "Save store: removed %u unfinished save files of ended players", unsigned(removed));
  return removed;
}

SaveStore::~SaveStore() {
  if (mpXmlSupport) mpXmlSupport->Release();
}

bool SaveStore::MakeFileName(const String& name, const String& localPath, String* fileNameOut) {
  StringBuffer buffer;
  bool ok = true;
  if (!localPath.IsEmpty()) ok = AppendEncoded(&buffer, localPath) && buffer.Append("_", 1);
  ok = ok && AppendEncoded(&buffer, name) && buffer.Append(kExtension);
  if (!ok || buffer.GetSize() > kMaxFileNameBytes) return false;
  fileNameOut->Assign(buffer.ToCStr(), buffer.GetSize());
  return true;
}

bool SaveStore::ParseFileName(const char* fileName, String* nameOut, String* localPathOut) {
  if (!fileName) return false;
  const UPInt size = strlen(fileName);
  const UPInt extSize = sizeof(kExtension) - 1;
  if (size < extSize || strcmp(fileName + size - extSize, kExtension) != 0) return false;
  const char* end = fileName + size - extSize;
  const char* sep = static_cast<const char*>(memchr(fileName, '_', size - extSize));
  if (!sep) {
    localPathOut->Clear();
    return DecodeComponent(fileName, end, nameOut);
  }
  // An empty local path is never written with a separator.
  if (sep == fileName) return false;
  return DecodeComponent(fileName, sep, localPathOut) && DecodeComponent(sep + 1, end, nameOut);
}

bool SaveStore::GetSavePath(const String& name, const String& localPath, String* pathOut) const {
  String fileName;
  if (!MakeFileName(name, localPath, &fileName)) return false;
  *pathOut = String::Concat(mLibraryDir, fileName);
  return true;
}

bool SaveStore::MakeFolders() const {
  if (MakeDirectories(String(mLibraryDir.ToCStr(), mLibraryDir.GetSize() - 1))) return true;
  return LogFailure(Log(), kMsg_Error, "Save store: cannot make the folder '%s'", mLibraryDir.ToCStr());
}

bool SaveStore::Load(const String& name, const String& localPath, SharedObjectVisitor* visitor,
                     Vyx::FileOpener* opener) {
  if (!visitor || !opener) return LogFailure(Log(), kMsg_Error, "Save store: no visitor or file opener");
  String path;
  if (!GetSavePath(name, localPath, &path))
    return LogFailure(Log(), kMsg_Error, "Save store: shared object name too long");
  if (opener->GetFileModifyTime(path.ToCStr()) < 0) return true;
  XML::XmlDomBuilder builder(kMaxDocumentDepth);
  if (!mpXmlSupport->ParseFile(path.ToCStr(), opener, &builder)) return false;
  Ptr<XML::XmlDocument> doc = Ptr<XML::XmlDocument>::Adopt(builder.TakeDocument());
  if (!doc) return false;
  visitor->Begin();
  VisitChildren(doc->GetRoot(), visitor);
  visitor->End();
  return true;
}

SharedObjectVisitor* SaveStore::Save(const String& name, const String& localPath,
                                     Vyx::FileOpener* opener) {
  if (!opener) {
    LogFailure(Log(), kMsg_Error, "Save store: no file opener");
    return nullptr;
  }
  String path;
  if (!GetSavePath(name, localPath, &path)) {
    LogFailure(Log(), kMsg_Error, "Save store: shared object name too long");
    return nullptr;
  }
  if (!MakeFolders()) return nullptr;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    char suffix[48];
    snprintf(suffix, sizeof(suffix), ".%ld.%u.tmp", long(getpid()), unsigned(mNextTempId++));
    const String tempPath = String::ConcatCString(path, suffix);
    // Created exclusively: an existing file or link there is never written through.
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFile(
        tempPath.ToCStr(), kOpen_Write | kOpen_CreateOnly | kOpen_Truncate | kOpen_Buffered,
        kOpen_DefaultMode));
    if (!file || file->GetErrorCode() != kError_None) continue;
    SaveXmlWriter* writer = new SaveXmlWriter(file.Get(), tempPath, path);
    if (!writer) {
      file->Close();
      unlink(tempPath.ToCStr());
      break;
    }
    return writer;
  }
  LogFailure(Log(), kMsg_Error, "Save store: cannot write '%s'", path.ToCStr());
  return nullptr;
}

}  // namespace App
}  // namespace Ambrel
