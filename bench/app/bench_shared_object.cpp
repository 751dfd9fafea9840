// SharedObject's flush and getLocal bodies over 10,000 properties of
// mixed kinds, against the save store writing and reading the same XML
// directly (the recorded visitor calls replayed into its writer, and a
// load into a visitor that keeps nothing). The store writes into a
// private folder on /dev/shm when there is one.
#include "app/SaveStore.h"
#include "as3/lib/flash_net/SharedObject.h"
#include "movie/load/FileOpener.h"
#include "tests/as3/lib/LibraryVm.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr int kProperties = 10000;

std::string MakeHome() {
  const char* bases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
  for (const char* base : bases) {
    if (!base) continue;
    std::string dir = std::string(base) + "/savebenchXXXXXX";
    if (mkdtemp(&dir[0])) return dir;
  }
  return "";
}

void RemoveHome(const std::string& home) {
  const std::string library = home + "/Library";
  if (DIR* d = opendir(library.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((library + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(library.c_str());
  rmdir(home.c_str());
}

struct Call {
  int Type;  // 0 value, 1 object, 2 array, 3 end object, 4 end array
  String Name;
  String Text;
  Vyx::SaveValueKind Kind;
};

// Keeps the calls of a walk, to replay them into the store's writer.
class RecordingVisitor : public Vyx::SharedObjectVisitor {
 public:
  void Begin() override {}
  void BeginObject(const String& name) override { Calls.push_back({1, name, String(), Vyx::kSaveValue_Null}); }
  void BeginArray(const String& name) override { Calls.push_back({2, name, String(), Vyx::kSaveValue_Null}); }
  void Value(const String& name, const String& text, Vyx::SaveValueKind kind) override {
    Calls.push_back({0, name, text, kind});
  }
  void EndObject() override { Calls.push_back({3, String(), String(), Vyx::kSaveValue_Null}); }
  void EndArray() override { Calls.push_back({4, String(), String(), Vyx::kSaveValue_Null}); }
  bool End() override { return true; }
  std::vector<Call> Calls;
};

// Counts the leaves and keeps nothing.
class CountingVisitor : public Vyx::SharedObjectVisitor {
 public:
  void Begin() override {}
  void BeginObject(const String&) override {}
  void BeginArray(const String&) override {}
  void Value(const String&, const String&, Vyx::SaveValueKind) override { ++Leaves; }
  void EndObject() override {}
  void EndArray() override {}
  bool End() override { return true; }
  long Leaves = 0;
};

struct Fixture {
  Fixture() : Home(MakeHome()) {
    Store = App::SaveStore::Create(Home.c_str());
    Opener = new Vyx::FileOpener;
    Data = GcRef<ScriptObject>::Adopt(Vm->MakeObject());
    for (int i = 0; i < kProperties; ++i) {
      CountedValue v;
      switch (i % 4) {
        case 0: v.SetInt(i - 5000); break;
        case 1: v.SetNumber(i * 0.25); break;
        case 2: v.AssignString(Vm.Str(("text " + std::to_string(i)).c_str())); break;
        default: v.SetBool(i % 8 == 3); break;
      }
      Data->SetProperty(Vm.Public(("p" + std::to_string(i)).c_str()), v);
    }
  }
  ~Fixture() {
    Data = GcRef<ScriptObject>();
    Opener->Release();
    Store->Release();
    RemoveHome(Home);
  }
  std::string Home;
  Test::LibraryVm Vm;
  App::SaveStore* Store = nullptr;
  Vyx::FileOpener* Opener = nullptr;
  GcRef<ScriptObject> Data;
};

Fixture& Shared() {
  static Fixture* sFixture = new Fixture;
  return *sFixture;
}

void Flush(Fixture& f, benchmark::State& state) {
  Ptr<Vyx::SharedObjectVisitor> writer = Ptr<Vyx::SharedObjectVisitor>::Adopt(f.Store->Save("bench", "", f.Opener));
  if (!writer || !WriteSharedObjectData(f.Data.Get(), writer.Get())) state.SkipWithError("flush failed");
}

void BM_SharedObjectFlush(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) Flush(f, state);
  state.SetItemsProcessed(state.iterations() * kProperties);
}
BENCHMARK(BM_SharedObjectFlush)->Unit(benchmark::kMillisecond);

void BM_StoreWriteDirect(benchmark::State& state) {
  Fixture& f = Shared();
  Ptr<RecordingVisitor> recorded = Ptr<RecordingVisitor>::Adopt(new RecordingVisitor);
  WriteSharedObjectData(f.Data.Get(), recorded.Get());
  for (auto _ : state) {
    Ptr<Vyx::SharedObjectVisitor> writer =
        Ptr<Vyx::SharedObjectVisitor>::Adopt(f.Store->Save("direct", "", f.Opener));
    if (!writer) return state.SkipWithError("no writer");
    writer->Begin();
    for (const Call& c : recorded->Calls) {
      switch (c.Type) {
        case 0: writer->Value(c.Name, c.Text, c.Kind); break;
        case 1: writer->BeginObject(c.Name); break;
        case 2: writer->BeginArray(c.Name); break;
        case 3: writer->EndObject(); break;
        default: writer->EndArray(); break;
      }
    }
    if (!writer->End()) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kProperties);
}
BENCHMARK(BM_StoreWriteDirect)->Unit(benchmark::kMillisecond);

void BM_SharedObjectGetLocal(benchmark::State& state) {
  Fixture& f = Shared();
  Flush(f, state);
  for (auto _ : state) {
    GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(f.Vm->MakeObject());
    Ptr<SharedObjectDataBuilder> builder =
        Ptr<SharedObjectDataBuilder>::Adopt(new SharedObjectDataBuilder(f.Vm.Get(), data.Get()));
    if (!f.Store->Load("bench", "", builder.Get(), f.Opener)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(data.Get());
  }
  state.SetItemsProcessed(state.iterations() * kProperties);
}
BENCHMARK(BM_SharedObjectGetLocal)->Unit(benchmark::kMillisecond);

void BM_StoreReadDirect(benchmark::State& state) {
  Fixture& f = Shared();
  Flush(f, state);
  for (auto _ : state) {
    Ptr<CountingVisitor> counter = Ptr<CountingVisitor>::Adopt(new CountingVisitor);
    if (!f.Store->Load("bench", "", counter.Get(), f.Opener) || counter->Leaves != kProperties)
      state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * kProperties);
}
BENCHMARK(BM_StoreReadDirect)->Unit(benchmark::kMillisecond);

}  // namespace
