// Loading compiled movies' blocks over the player's class library (the
// media library) and the stand-ins of the player classes it lacks: every
// class binds, every script gets an uninitialised global object, every body's activation traits can be made and nothing runs; a
// second load of the same block fails without disturbing the first;
// blocks whose classes all belong to the extension package fail and leave
// the extension names as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/flash_media/MediaLibrary.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/AbcTraits.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/lib/StandInClasses.h"
#include "tests/as3/vm/AbcWriter.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

struct MovieBlock {
  std::string mainClass;  // the movie's name
  std::vector<uint8_t> bytes;
};

// Every block the build compiled from the Haxe test movies, by name.
std::vector<MovieBlock> MovieBlocks() {
  std::vector<MovieBlock> blocks;
#ifdef VYX_TEST_MOVIES_DIR
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(VYX_TEST_MOVIES_DIR, error)) {
    if (entry.path().extension() != ".abc") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    blocks.push_back({entry.path().stem().string(), std::move(bytes)});
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const MovieBlock& a, const MovieBlock& b) { return a.mainClass < b.mainClass; });
#endif
  return blocks;
}

// A VM over the player's library with the stand-ins of the classes it
// does not provide registered.
class StandInVm : public LibraryVm {
 public:
  StandInVm() : LibraryVm(GetMediaLibrary()) { mRegistered = AS3::Test::RegisterStandInClasses(Get()); }
  bool IsReady() const { return mRegistered; }
  // Parsed with one count for the caller; null when it does not parse.
  // The bytes must outlive the file.
  static AbcFile* Parse(const std::vector<uint8_t>& bytes) {
    AbcFile* file = new AbcFile;
    AbcParser parser(bytes.data(), UInt32(bytes.size()));
    if (parser.ReadFile(file)) return file;
    file->Release();
    return nullptr;
  }
  GcRef<LoadedAbcFile> Load(AbcFile* file) {
    return GcRef<LoadedAbcFile>::Adopt(Get()->LoadAbcFile(file, Get()->GetDefaultDomain(), false));
  }
  // The class registered under a dotted name in the default domain's
  // chain (or made as a built-in class); null when there is none.
  StaticTraits* FindClass(const char* package, const char* name) {
    GcRef<NamespaceObject> ns =
        GcRef<NamespaceObject>::Adopt(Get()->GetNamespaceFromText(NamespaceKind::Public, package));
    return Get()->FindOrCreateClassTraits(Str(name), ns.Get(), Get()->GetDefaultDomain());
  }

 private:
  bool mRegistered = false;
};

struct FileHold {
  AbcFile* p;
  ~FileHold() {
    if (p) p->Release();
  }
};

bool IsListed(VirtualMachine* vm, ScriptObject* global) {
  const VmArray<ScriptObject*>& globals = vm->GetGlobalObjects();
  for (UPInt i = 0; i < globals.GetSize(); ++i)
    if (globals[i] == global) return true;
  return false;
}

TEST(HaxeBlockLoad, StandInsStandForThePlayerClasses) {
  StandInVm vm;
  ASSERT_TRUE(vm.IsReady());
  EXPECT_FALSE(vm->IsExceptionPending());
  for (UInt32 i = 0; i < AS3::Test::kStandInClassCount; ++i) {
    SCOPED_TRACE(AS3::Test::kStandInClassNames[i]);
    EXPECT_NE(vm.Class(AS3::Test::kStandInClassNames[i]), nullptr);
  }
  // MovieClip's chain reaches EventDispatcher, which implements
  // IEventDispatcher.
  StaticTraits* clip = vm.FindClass("flash.display", "MovieClip");
  StaticTraits* dispatcher = vm.FindClass("flash.events", "EventDispatcher");
  StaticTraits* iface = vm.FindClass("flash.events", "IEventDispatcher");
  ASSERT_TRUE(clip && dispatcher && iface);
  EXPECT_TRUE(clip->InheritsOrImplements(dispatcher));
  EXPECT_TRUE(clip->InheritsOrImplements(iface));
  EXPECT_TRUE(iface->GetInstanceTraits()->IsInterface());
  EXPECT_FALSE(vm.FindClass("flash.text", "TextField")->InheritsOrImplements(vm.FindClass("flash.display", "Sprite")));
}

TEST(HaxeBlockLoad, EveryMovieBlockBindsWithoutRunning) {
  const std::vector<MovieBlock> blocks = MovieBlocks();
  if (blocks.empty()) GTEST_SKIP() << "no Haxe test movies";
  for (const MovieBlock& block : blocks) {
    SCOPED_TRACE(block.mainClass);
    StandInVm vm;
    ASSERT_TRUE(vm.IsReady());
    FileHold abc{StandInVm::Parse(block.bytes)};
    ASSERT_TRUE(abc.p);
    const UPInt globalsBefore = vm->GetGlobalObjects().GetSize();

    GcRef<LoadedAbcFile> loaded = vm.Load(abc.p);
    ASSERT_TRUE(loaded) << vm.TakeError().first;
    EXPECT_FALSE(vm->IsExceptionPending());
    for (const auto& line : vm.Log.Lines) ADD_FAILURE() << line.second;

    // Every class of the block is its own; the main class is found.
    EXPECT_EQ(loaded->GetClassCount(), abc.p->Classes.GetSize());
    // (Its class object comes when its script runs.)
    StaticTraits* main = vm.FindClass("", block.mainClass.c_str());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetAbcFile(), loaded.Get());
    AbcClassTraits* abcMain = AbcClassTraits::From(main);
    ASSERT_NE(abcMain, nullptr);
    EXPECT_TRUE(abcMain->IsInitialised());

    // One uninitialised global object per script, listed in the VM;
    // nothing pushed a frame.
    ASSERT_EQ(loaded->GetScriptGlobalCount(), abc.p->Scripts.GetSize());
    EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globalsBefore + abc.p->Scripts.GetSize());
    for (UPInt i = 0; i < loaded->GetScriptGlobalCount(); ++i) {
      ScriptObject* global = loaded->GetScriptGlobal(i);
      ASSERT_TRUE(global->GetTraits()->IsGlobal());
      EXPECT_TRUE(IsListed(vm.Get(), global));
      EXPECT_FALSE(static_cast<ScriptGlobalObject*>(global)->IsInitialised());
    }
    EXPECT_EQ(vm->GetFrameCount(), 0u);

    // Every body's activation can be made, with a slot for each of its
    // variables (the locals that the compiler's closures share).
    for (UInt32 b = 0; b < abc.p->MethodBodies.GetSize(); ++b) {
      SCOPED_TRACE(b);
      TypeTraits* activation = loaded->GetActivationTraits(b);
      ASSERT_NE(activation, nullptr) << vm.TakeError().first;
      const AbcMethodBodyInfo& body = *abc.p->MethodBodies[b];
      for (UPInt t = 0; t < body.Traits.GetSize(); ++t) {
        const AbcTraitInfo* trait = abc.p->Traits[body.Traits[t]];
        if (trait->GetKind() != AbcTraitInfo::kSlot && trait->GetKind() != AbcTraitInfo::kConst) continue;
        EXPECT_NE(FindSlotForAbcName(activation, loaded.Get(), trait->Name), nullptr);
      }
    }

    // The same block again: every class exists, so it fails and the
    // first load keeps its classes and scripts.
    FileHold again{StandInVm::Parse(block.bytes)};
    ASSERT_TRUE(again.p);
    const UPInt filesBefore = vm->GetLoadedAbcFiles().GetSize();
    // The block's classes, and the Vector classes its types applied.
    const UPInt classesBefore = loaded->GetClassCount();
    EXPECT_GE(classesBefore, abc.p->Classes.GetSize());
    EXPECT_FALSE(vm.Load(again.p));
    vm.TakeError();
    EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), filesBefore);
    EXPECT_EQ(vm.FindClass("", block.mainClass.c_str()), main);
    EXPECT_EQ(loaded->GetClassCount(), classesBefore);
    EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globalsBefore + abc.p->Scripts.GetSize());
    for (UPInt i = 0; i < loaded->GetScriptGlobalCount(); ++i)
      EXPECT_TRUE(IsListed(vm.Get(), loaded->GetScriptGlobal(i)));
  }
}

// Classes (package, name) extending Object, each with its own initializers,
// and one script that defines them all.
std::vector<uint8_t> ClassBlock(const std::vector<std::pair<const char*, const char*>>& classes) {
  const UInt32 n = UInt32(classes.size());
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);
  w.U30(2 + 2 * n).Str("Object");
  for (const auto& c : classes) w.Str(c.first).Str(c.second);
  w.U30(2 + n).U8(0x16).U30(0);
  for (UInt32 i = 0; i < n; ++i) w.U8(0x16).U30(2 + 2 * i);
  w.U30(0);
  w.U30(2 + n).U8(0x07).U30(1).U30(1);  // 1 Object
  for (UInt32 i = 0; i < n; ++i) w.U8(0x07).U30(2 + i).U30(3 + 2 * i);
  const UInt32 methods = 2 * n + 1;
  w.U30(methods);
  for (UInt32 m = 0; m < methods; ++m) w.U30(0).U30(0).U30(0).U8(0);
  w.U30(0);  // metadata
  w.U30(n);
  for (UInt32 i = 0; i < n; ++i) w.U30(2 + i).U30(1).U8(0x01).U30(0).U30(2 * i).U30(0);
  for (UInt32 i = 0; i < n; ++i) w.U30(2 * i + 1).U30(0);
  w.U30(1).U30(2 * n).U30(n);
  for (UInt32 i = 0; i < n; ++i) w.U30(2 + i).U8(0x04).U30(i + 1).U30(i);
  w.U30(methods);
  for (UInt32 m = 0; m < methods; ++m) w.U30(m).U30(1).U30(1).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  return w.Data();
}

const NativeTypeRecord kProbeType = {NativeTypeRecord::kFlag_Always, "Probe", kExtensionPackage, &kObjectType,
                                     kNoInterfaces};
const NativeClassRecord kProbeRecord = {&kProbeType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

TEST(HaxeBlockLoad, ExtensionClassesStayTheBuiltInOnes) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> classes;
    bool loads;
  };
  const Case cases[] = {
      {"only extension classes", {{"ambrel.vyx", "Probe"}, {"ambrel.vyx", "Other"}}, false},
      {"with a class of its own", {{"ambrel.vyx", "Probe"}, {"", "Own"}, {"ambrel.vyx", "Other"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInVm vm;
    ASSERT_TRUE(vm.IsReady());
    ASSERT_TRUE(AS3::Test::RegisterStandInClass(vm.Get(), &kProbeRecord));
    StaticTraits* probe = vm.FindClass("ambrel.vyx", "Probe");
    ASSERT_NE(probe, nullptr);
    const std::vector<uint8_t> bytes = ClassBlock(c.classes);
    FileHold abc{StandInVm::Parse(bytes)};
    ASSERT_TRUE(abc.p);
    const UPInt globalsBefore = vm->GetGlobalObjects().GetSize();

    GcRef<LoadedAbcFile> loaded = vm.Load(abc.p);
    EXPECT_EQ(bool(loaded), c.loads);
    vm.TakeError();
    EXPECT_EQ(vm.FindClass("ambrel.vyx", "Probe"), probe);
    EXPECT_EQ(vm.FindClass("ambrel.vyx", "Other"), nullptr);
    EXPECT_EQ(vm.Class("ambrel.vyx.Other"), nullptr);
    vm.TakeError();
    if (!c.loads) {
      EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globalsBefore);
      continue;
    }
    ASSERT_EQ(loaded->GetClassCount(), 1u);
    StaticTraits* own = vm.FindClass("", "Own");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetAbcFile(), loaded.Get());
    EXPECT_EQ(loaded->GetClass(0), own);
    EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globalsBefore + 1);
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
