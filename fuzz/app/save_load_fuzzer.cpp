// The save store under untrusted save files and names. Input layout: byte
// 0 and byte 1 give the sizes of a name and a local path that follow; the
// rest is the bytes of a save file. The file is loaded with a visitor that
// checks the call protocol; what loads is saved again and must load back
// as the same calls. The name pair must survive the file-name coding, and
// the name bytes read as a file name must decode only if they are the
// coding of what they decode to. What loads also drives the SharedObject
// data builder, in order and with one call dropped: the data it builds
// must write as a well-formed document that builds and writes again to
// the same calls.
#include "app/SaveStore.h"
#include "as3/lib/flash_net/SharedObject.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "movie/load/FileOpener.h"
#include "tests/as3/lib/LibraryVm.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::App;

namespace {

constexpr size_t kMaxInput = 1 << 16;

std::string Text(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }
String Str(const std::string& s) { return String(s.data(), s.size()); }

enum CallType { kCall_Begin, kCall_Object, kCall_Array, kCall_Value, kCall_EndObject, kCall_EndArray, kCall_End };

struct Call {
  CallType Type;
  std::string Name;
  std::string Text;
  SInt32 Kind;
  bool operator==(const Call& o) const {
    return Type == o.Type && Name == o.Name && Text == o.Text && Kind == o.Kind;
  }
};

// Records the calls and checks their order: Begin first, End last,
// containers closed by their own kind, leaves of a known kind.
class CheckingVisitor : public SharedObjectVisitor {
 public:
  void Begin() override {
    FUZZ_CHECK(Calls.empty());
    Add(kCall_Begin, "", "", -1);
  }
  void BeginObject(const String& name) override {
    InDocument();
    mOpen.push_back(kCall_Object);
    if (mOpen.size() > MaxNesting) MaxNesting = mOpen.size();
    Add(kCall_Object, Text(name), "", -1);
  }
  void BeginArray(const String& name) override {
    InDocument();
    mOpen.push_back(kCall_Array);
    if (mOpen.size() > MaxNesting) MaxNesting = mOpen.size();
    Add(kCall_Array, Text(name), "", -1);
  }
  void Value(const String& name, const String& text, SaveValueKind kind) override {
    InDocument();
    FUZZ_CHECK(kind >= 0 && kind < kSaveValue_KindCount);
    Add(kCall_Value, Text(name), Text(text), kind);
  }
  void EndObject() override { Close(kCall_Object, kCall_EndObject); }
  void EndArray() override { Close(kCall_Array, kCall_EndArray); }
  bool End() override {
    InDocument();
    FUZZ_CHECK(mOpen.empty());
    Add(kCall_End, "", "", -1);
    return true;
  }

  bool IsComplete() const { return !Calls.empty() && Calls.back().Type == kCall_End; }

  std::vector<Call> Calls;
  size_t MaxNesting = 0;

 private:
  void InDocument() const { FUZZ_CHECK(!Calls.empty() && Calls.back().Type != kCall_End); }
  void Close(CallType open, CallType close) {
    InDocument();
    FUZZ_CHECK(!mOpen.empty() && mOpen.back() == open);
    mOpen.pop_back();
    Add(close, "", "", -1);
  }
  void Add(CallType type, const std::string& name, const std::string& text, SInt32 kind) {
    Calls.push_back(Call{type, name, text, kind});
  }

  std::vector<CallType> mOpen;
};

void Replay(const std::vector<Call>& calls, SharedObjectVisitor* v, bool* endOut) {
  for (const Call& c : calls) {
    switch (c.Type) {
      case kCall_Begin: v->Begin(); break;
      case kCall_Object: v->BeginObject(Str(c.Name)); break;
      case kCall_Array: v->BeginArray(Str(c.Name)); break;
      case kCall_Value: v->Value(Str(c.Name), Str(c.Text), SaveValueKind(c.Kind)); break;
      case kCall_EndObject: v->EndObject(); break;
      case kCall_EndArray: v->EndArray(); break;
      case kCall_End: *endOut = v->End(); break;
    }
  }
}

std::string sHome;

void RemoveHome() {
  if (sHome.empty()) return;
  const std::string library = sHome + "/Library";
  if (DIR* d = opendir(library.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((library + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(library.c_str());
  rmdir(sHome.c_str());
}

// A private folder on a memory file system when there is one: saves sync.
const std::string& Home() {
  if (sHome.empty()) {
    const char* bases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
      if (!base) continue;
      std::string dir = std::string(base) + "/savefuzzXXXXXX";
      if (mkdtemp(&dir[0])) {
        sHome = dir;
        break;
      }
    }
    FUZZ_CHECK(!sHome.empty());
    FUZZ_CHECK(mkdir((sHome + "/Library").c_str(), 0700) == 0);
    atexit(RemoveHome);
  }
  return sHome;
}

std::vector<std::string> LibraryFiles() {
  std::vector<std::string> files;
  DIR* d = opendir((Home() + "/Library").c_str());
  FUZZ_CHECK(d);
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) files.push_back(e->d_name);
  closedir(d);
  return files;
}

void CheckFileNames(const std::string& name, const std::string& local) {
  String file;
  if (SaveStore::MakeFileName(Str(name), Str(local), &file)) {
    const std::string f = Text(file);
    FUZZ_CHECK(f.size() <= SaveStore::kMaxFileNameBytes);
    FUZZ_CHECK(f.find('/') == std::string::npos && f.find('\0') == std::string::npos);
    FUZZ_CHECK(f != "." && f != ".." && f.size() >= 4 && f.compare(f.size() - 4, 4, ".sox") == 0);
    String n, p;
    FUZZ_CHECK(SaveStore::ParseFileName(file.ToCStr(), &n, &p));
    FUZZ_CHECK(Text(n) == name && Text(p) == local);
  } else {
    // Refused only for length: a byte takes at most three characters.
    FUZZ_CHECK(3 * (name.size() + local.size()) + 1 + 4 > SaveStore::kMaxFileNameBytes);
  }

  // The name bytes as a file name: one decoding, of the one coding.
  const std::string raw = std::string(name + local).c_str();
  String n, p;
  if (SaveStore::ParseFileName(raw.c_str(), &n, &p)) {
    String back;
    const bool made = SaveStore::MakeFileName(n, p, &back);
    FUZZ_CHECK(made == (raw.size() <= SaveStore::kMaxFileNameBytes));
    if (made) FUZZ_CHECK(Text(back) == raw);
  }
}

// The calls the file loaded with, when it parsed.
bool Run(SaveStore* store, Vyx::FileOpener* opener, const uint8_t* data, size_t size, std::vector<Call>* loadedOut) {
  size_t pos = 2;
  const size_t nameSize = data[0] < size - pos ? data[0] : size - pos;
  const std::string name(reinterpret_cast<const char*>(data + pos), nameSize);
  pos += nameSize;
  const size_t localSize = data[1] < size - pos ? data[1] : size - pos;
  const std::string local(reinterpret_cast<const char*>(data + pos), localSize);
  pos += localSize;
  CheckFileNames(name, local);

  String path;
  FUZZ_CHECK(store->GetSavePath("fuzz", "", &path));
  FILE* f = fopen(path.ToCStr(), "wb");
  FUZZ_CHECK(f);
  FUZZ_CHECK(fwrite(data + pos, 1, size - pos, f) == size - pos);
  FUZZ_CHECK(fclose(f) == 0);

  Ptr<CheckingVisitor> loaded = Ptr<CheckingVisitor>::Adopt(new CheckingVisitor);
  const bool ok = store->Load("fuzz", "", loaded.Get(), opener);
  // A file that does not parse drives no call at all.
  FUZZ_CHECK(ok ? loaded->IsComplete() : loaded->Calls.empty());

  String againPath;
  FUZZ_CHECK(store->GetSavePath("again", "", &againPath));
  if (ok) {
    Ptr<SharedObjectVisitor> writer = Ptr<SharedObjectVisitor>::Adopt(store->Save("again", "", opener));
    FUZZ_CHECK(writer);
    bool stored = false;
    Replay(loaded->Calls, writer.Get(), &stored);
    writer.Clear();
    if (loaded->MaxNesting > SaveStore::kMaxNesting) {
      // Too deep to save: the store keeps no file for it.
      FUZZ_CHECK(!stored && access(againPath.ToCStr(), F_OK) != 0);
    } else {
      FUZZ_CHECK(stored);
      Ptr<CheckingVisitor> reloaded = Ptr<CheckingVisitor>::Adopt(new CheckingVisitor);
      FUZZ_CHECK(store->Load("again", "", reloaded.Get(), opener));
      FUZZ_CHECK(reloaded->Calls == loaded->Calls);
    }
  }
  // Only the saves themselves stay: no temporary file is left behind.
  for (const std::string& file : LibraryFiles()) FUZZ_CHECK(file == "fuzz.sox" || file == "again.sox");
  unlink(againPath.ToCStr());
  // Forked workers may end without exit handlers: leave no file behind.
  unlink(path.ToCStr());
  if (ok) *loadedOut = loaded->Calls;
  return ok;
}

// The calls of writing what calls build, each prefixed by its depth and
// sorted: property order is the data's table order.
std::vector<std::string> BuildAndWrite(AS3::Test::LibraryVm* vm, const std::vector<Call>& calls,
                                       std::vector<Call>* writtenOut) {
  AS3::GcRef<AS3::ScriptObject> root = AS3::GcRef<AS3::ScriptObject>::Adopt((*vm)->MakeObject());
  FUZZ_CHECK(root);
  Ptr<AS3::SharedObjectDataBuilder> builder =
      Ptr<AS3::SharedObjectDataBuilder>::Adopt(new AS3::SharedObjectDataBuilder(vm->Get(), root.Get()));
  bool ended = false;
  Replay(calls, builder.Get(), &ended);
  FUZZ_CHECK(!(*vm)->IsExceptionPending());
  Ptr<CheckingVisitor> written = Ptr<CheckingVisitor>::Adopt(new CheckingVisitor);
  FUZZ_CHECK(AS3::WriteSharedObjectData(root.Get(), written.Get()));
  FUZZ_CHECK(written->IsComplete());
  // The builder keeps no more than the store's nesting.
  FUZZ_CHECK(written->MaxNesting <= SaveStore::kMaxNesting);
  std::vector<std::string> lines;
  int depth = 0;
  for (const Call& c : written->Calls) {
    if (c.Type == kCall_EndObject || c.Type == kCall_EndArray) --depth;
    lines.push_back(std::to_string(depth) + " " + std::to_string(int(c.Type)) + " " + std::to_string(c.Kind) + " " +
                    c.Name + "=" + c.Text);
    if (c.Type == kCall_Object || c.Type == kCall_Array) ++depth;
  }
  std::sort(lines.begin(), lines.end());
  if (writtenOut) *writtenOut = written->Calls;
  return lines;
}

// The builder reads a name holding ':' or '.' as a qualified name: it
// keeps only the local part, or drops the value when the package is not
// the public one. The walk writes local names as they are.
bool HasQualifiedName(const std::vector<Call>& calls) {
  for (const Call& c : calls)
    if (c.Name.find_first_of(":.") != std::string::npos) return true;
  return false;
}

void RunBuilder(const std::vector<Call>& loaded, const uint8_t* data, size_t size) {
  static AS3::Test::LibraryVm* sVm = new AS3::Test::LibraryVm;
  std::vector<Call> written;
  std::vector<std::string> first = BuildAndWrite(sVm, loaded, &written);
  // A local part holds no ':', and a '.' read again either loses the
  // value or, in first place, is taken out: one more reading leaves no
  // qualified name.
  for (int reading = 0; HasQualifiedName(written); ++reading) {
    FUZZ_CHECK(reading < 1);
    std::vector<Call> again;
    const std::vector<std::string> next = BuildAndWrite(sVm, written, &again);
    FUZZ_CHECK(next.size() <= first.size());
    first = next;
    written = again;
  }
  // What was written with unqualified names is what the builder reads losslessly.
  FUZZ_CHECK(BuildAndWrite(sVm, written, nullptr) == first);
  // One call left out (chosen by the last input byte): unbalanced calls.
  std::vector<Call> dropped = loaded;
  if (!dropped.empty()) dropped.erase(dropped.begin() + data[size - 1] % dropped.size());
  BuildAndWrite(sVm, dropped, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  static SaveStore* sStore = SaveStore::Create(Home().c_str());
  static Vyx::FileOpener* sOpener = new Vyx::FileOpener;
  FUZZ_CHECK(sStore && sOpener);
  if (size < 2 || size > kMaxInput) return 0;
  // Every block of the global heap a run takes is given back.
  const UPInt blocks = Memory::GetGlobalHeap()->GetBlockCount();
  std::vector<Call> loaded;
  const bool ok = Run(sStore, sOpener, data, size, &loaded);
  FUZZ_CHECK(Memory::GetGlobalHeap()->GetBlockCount() == blocks);
  if (ok) RunBuilder(loaded, data, size);
  return 0;
}
