// Every method body of real blocks through the translator: the Haxe test
// movies' blocks (over the class library and the player stand-ins) must
// translate without a VerifyError, and show the typed forms their types
// allow; the blocks of the conformance movies must translate or be
// refused cleanly, never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/lib/StandInClasses.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/as3/vm/exec/CodeDump.h"
#include "tests/as3/vm/exec/TranslateBody.h"
#include "tests/movie/load/ConformanceSupport.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;
namespace lib = ::Ambrel::AS3::Test;
namespace files = ::Ambrel::Test;

std::string Text(const AbcConstPool& pool, UInt32 stringIndex) {
  if (stringIndex >= pool.Strings.GetSize()) return std::string();
  const AbcStringView s = pool.GetString(stringIndex);
  return std::string(s.pText, s.Length);
}

std::string MultinameText(const AbcFile* abc, UInt32 index) {
  if (index >= abc->ConstPool.Multinames.GetSize()) return "?";
  return Text(abc->ConstPool, abc->ConstPool.Multinames[index].Name);
}

// What one body is translated with: its declaring traits, the script
// global its code sees first, and a name for messages.
struct BodyContext {
  TypeTraits* Declaring = nullptr;
  UInt32 Script = 0;
  std::string Name;
};

class BlockTranslation {
 public:
  BlockTranslation(LibraryVm* vm, const std::vector<uint8_t>& bytes) : mVm(*vm), mBytes(bytes) {}
  ~BlockTranslation() {
    if (mpLoaded) mpLoaded->Release();
    if (mpAbc) mpAbc->Release();
  }

  // Parses and loads the block; without binding (classes missing) the
  // bodies are still translated, in a file of their own.
  bool Load(bool requireBinding) {
    mpAbc = new AbcFile;
    AbcParser parser(mBytes.data(), UInt32(mBytes.size()));
    if (!parser.ReadFile(mpAbc)) return false;
    mpLoaded = mVm->LoadAbcFile(mpAbc, mVm->GetDefaultDomain(), false);
    mVm.TakeError();
    mBound = mpLoaded != nullptr;
    if (!mpLoaded) {
      if (requireBinding) return false;
      mpLoaded = LoadedAbcFile::Create(mVm.Get(), mpAbc, mVm->GetDefaultDomain());
      if (!mpLoaded) return false;
    }
    // Nothing runs yet: the scripts count as run, their slots at their
    // defaults, so that translation does not try to run them.
    for (UPInt i = 0; i < mpLoaded->GetScriptGlobalCount(); ++i) {
      auto* global = static_cast<ScriptGlobalObject*>(mpLoaded->GetScriptGlobal(i));
      const UInt32 frames = mVm->GetFrameCount();
      global->InitScript();
      while (mVm->GetFrameCount() > frames) mVm->PopTopFrame();
      mVm.TakeError();
    }
    DescribeBodies();
    return true;
  }

  // Translates every body; the errors by body name.
  std::vector<std::pair<std::string, std::string>> TranslateAll() {
    std::vector<std::pair<std::string, std::string>> errors;
    for (UInt32 body = 0; body < mpAbc->MethodBodies.GetSize(); ++body) {
      if (!Translate(body)) errors.emplace_back(mContexts[body].Name, mLastError);
    }
    return errors;
  }

  // The code of the body of the named method ("Class.method").
  std::vector<std::string> Dump(const std::string& name) {
    for (UInt32 body = 0; body < mContexts.size(); ++body) {
      if (mContexts[body].Name != name) continue;
      if (!Translate(body)) return {"error " + mLastError};
      return lib::DumpCode(mpLoaded->GetTranslatedCode()[body]);
    }
    return {"no method " + name};
  }

  LoadedAbcFile* GetLoaded() const { return mpLoaded; }
  bool IsBound() const { return mBound; }

 private:
  bool Translate(UInt32 body) {
    const BodyContext& context = mContexts[body];
    ValueArray outer;
    if (context.Script < mpLoaded->GetScriptGlobalCount()) {
      CountedValue global;
      global.AssignObject(mpLoaded->GetScriptGlobal(context.Script));
      outer.PushBack(global);
    }
    LoadedAbcFile::CodeWords* code = lib::TranslateBody(mVm.Get(), mpLoaded, body, context.Declaring, &outer);
    const auto error = mVm.TakeError();
    mLastError = error.first + " " + std::to_string(error.second);
    return code && code->GetSize() > 0 && error.first.empty();
  }

  void Note(SInt32 method, TypeTraits* declaring, UInt32 script, const std::string& name) {
    if (method < 0 || UPInt(method) >= mpAbc->Methods.GetSize()) return;
    const SInt32 body = mpAbc->Methods[UPInt(method)]->BodyIndex;
    if (body < 0 || UPInt(body) >= mContexts.size()) return;
    mContexts[UPInt(body)] = BodyContext{declaring, script, name};
  }

  void NoteTraits(const ArrayLH<UInt32>& traits, TypeTraits* declaring, UInt32 script, const std::string& owner) {
    for (UInt32 index : traits) {
      if (index >= mpAbc->Traits.GetSize()) continue;
      const AbcTraitInfo* t = mpAbc->Traits[index];
      const UInt32 kind = t->GetKind();
      if (kind == AbcTraitInfo::kMethod || kind == AbcTraitInfo::kGetter || kind == AbcTraitInfo::kSetter ||
          kind == AbcTraitInfo::kFunction) {
        std::string name = owner + "." + MultinameText(mpAbc, t->Name);
        if (kind == AbcTraitInfo::kGetter) name += ".get";
        if (kind == AbcTraitInfo::kSetter) name += ".set";
        Note(SInt32(t->Index), declaring, script, name);
      }
    }
  }

  void DescribeBodies() {
    mContexts.assign(mpAbc->MethodBodies.GetSize(), BodyContext());
    for (UPInt b = 0; b < mContexts.size(); ++b) mContexts[b].Name = "body" + std::to_string(b);
    const UInt32 lastScript = mpLoaded->GetScriptGlobalCount() ? UInt32(mpLoaded->GetScriptGlobalCount() - 1) : 0;
    // The script that defines each class.
    std::map<UInt32, UInt32> classScript;
    for (UPInt s = 0; s < mpAbc->Scripts.GetSize(); ++s) {
      const AbcScriptInfo* script = mpAbc->Scripts[s];
      TypeTraits* traits = s < mpLoaded->GetScriptGlobalCount() ? mpLoaded->GetScriptGlobal(s)->GetTraits() : nullptr;
      Note(script->Init, traits, UInt32(s), "script" + std::to_string(s));
      NoteTraits(script->Traits, traits, UInt32(s), "script" + std::to_string(s));
      for (UInt32 index : script->Traits) {
        if (index < mpAbc->Traits.GetSize() && mpAbc->Traits[index]->GetKind() == AbcTraitInfo::kClass)
          classScript[mpAbc->Traits[index]->Index] = UInt32(s);
      }
    }
    for (UPInt c = 0; c < mpAbc->Classes.GetSize(); ++c) {
      const AbcClassInfo* info = mpAbc->Classes[c];
      const std::string name = MultinameText(mpAbc, info->Name);
      const UInt32 script = classScript.count(UInt32(c)) ? classScript[UInt32(c)] : lastScript;
      StaticTraits* cls = mBound ? mpLoaded->FindClassForMultiname(info->Name) : nullptr;
      TypeTraits* instance = cls ? cls->GetInstanceTraits() : nullptr;
      Note(info->InstanceInit, instance, script, name + ".new");
      NoteTraits(info->InstanceTraits, instance, script, name);
      Note(info->ClassInit, cls, script, name + ".cinit");
      NoteTraits(info->ClassTraits, cls, script, name + ".static");
    }
  }

  LibraryVm& mVm;
  const std::vector<uint8_t>& mBytes;
  AbcFile* mpAbc = nullptr;
  LoadedAbcFile* mpLoaded = nullptr;
  bool mBound = false;
  std::vector<BodyContext> mContexts;
  std::string mLastError;
};

std::vector<std::pair<std::string, std::vector<uint8_t>>> HaxeBlocks() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
#ifdef VYX_TEST_MOVIES_DIR
  std::vector<std::string> names = {"AbcShapes", "AbcVectors", "TranslateLoops", "TranslateObjects"};
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes;
    if (files::ReadWholeFile(std::string(VYX_TEST_MOVIES_DIR) + "/" + name + ".abc", &bytes))
      blocks.emplace_back(name, std::move(bytes));
  }
#endif
  return blocks;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(TranslateAll, HaxeBlocksTranslateWithoutVerifyErrors) {
  const auto blocks = HaxeBlocks();
  if (blocks.empty()) GTEST_SKIP() << "no Haxe test movies";
  for (const auto& block : blocks) {
    LibraryVm vm;
    ASSERT_TRUE(lib::RegisterStandInClasses(vm.Get()));
    BlockTranslation t(&vm, block.second);
    ASSERT_TRUE(t.Load(true)) << block.first;
    for (const auto& error : t.TranslateAll()) ADD_FAILURE() << block.first << " " << error.first << ": " << error.second;
  }
}

TEST(TranslateAll, TypedFormsInHaxeCode) {
  const auto blocks = HaxeBlocks();
  std::map<std::string, const std::vector<uint8_t>*> byName;
  for (const auto& b : blocks) byName[b.first] = &b.second;
  if (!byName.count("TranslateLoops") || !byName.count("TranslateObjects")) GTEST_SKIP() << "no Haxe test movies";

  LibraryVm vm;
  ASSERT_TRUE(lib::RegisterStandInClasses(vm.Get()));
  {
    BlockTranslation loops(&vm, *byName["TranslateLoops"]);
    ASSERT_TRUE(loops.Load(true));
    // An int for loop: int add (alone or stored by its run form), int
    // compare-and-branch, int increment.
    const auto sum = loops.Dump("TranslateLoops.static.sumTo");
    EXPECT_TRUE(lib::HasOp(sum, "add_int") || lib::HasOp(sum, "add_int_setlocal")) << Join(sum);
    EXPECT_TRUE(lib::HasOp(sum, "iflt_int")) << Join(sum);
    EXPECT_TRUE(lib::HasOp(sum, "inclocal_int")) << Join(sum);
    // A local that holds true before a loop and a String inside it is
    // never read as a Boolean.
    const auto retype = loops.Dump("TranslateLoops.static.retype");
    EXPECT_FALSE(lib::HasOp(retype, "error")) << Join(retype);
    EXPECT_FALSE(lib::HasOp(retype, "iftrue_bool") || lib::HasOp(retype, "iffalse_bool") ||
                 lib::HasOp(retype, "not_bool"))
        << Join(retype);
  }
  BlockTranslation objects(&vm, *byName["TranslateObjects"]);
  ASSERT_TRUE(objects.Load(true));
  const auto main = objects.Dump("TranslateObjects.static.main");
  EXPECT_TRUE(lib::HasOp(main, "construct")) << Join(main);
  EXPECT_TRUE(lib::HasOp(main, "callmethod")) << Join(main);
  const auto grow = objects.Dump("Foo.grow");
  EXPECT_TRUE(lib::HasOp(grow, "getproperty_field")) << Join(grow);
  // this, which the body never writes, is read from register 0, not from
  // the scope stack, and its field reads take the run form.
  EXPECT_FALSE(lib::HasOp(grow, "getscopeobject")) << Join(grow);
  EXPECT_TRUE(lib::HasOp(grow, "getfield_local0")) << Join(grow);
  // size += by, an int field of this plus an int argument, runs as one
  // form.
  EXPECT_TRUE(lib::HasOp(grow, "addtofield_local0_int")) << Join(grow);
  // The sum of two int fields of this stored into one runs as one form.
  const auto doubled = objects.Dump("Foo.doubleSize");
  EXPECT_TRUE(lib::HasOp(doubled, "addfields_local0_int")) << Join(doubled);
  // A local's int field, and its dynamic property, with a local added.
  const auto field = objects.Dump("TranslateObjects.static.addToField");
  EXPECT_TRUE(lib::HasOp(field, "addfield_local_int")) << Join(field);
  const auto property = objects.Dump("TranslateObjects.static.addToProperty");
  EXPECT_TRUE(lib::HasOp(property, "addprop_local")) << Join(property);
  // An || of two tests of an int field of this against ints runs as one
  // form.
  const auto bound = objects.Dump("Foo.bound");
  EXPECT_TRUE(lib::HasOp(bound, "iforfields_local0_int")) << Join(bound);
  // A for-in loop over an Array tests its index against the length read
  // as one form.
  const auto sizes = objects.Dump("TranslateObjects.static.sumSizes");
  EXPECT_TRUE(lib::HasOp(sizes, "iflt_local_length_int")) << Join(sizes);
}

TEST(TranslateAll, ConformanceBlocksTranslateOrFailCleanly) {
  std::string sourceDir, why;
  std::vector<std::string> movies;
  if (!files::FindConformanceMovies(&sourceDir, &movies, &why)) GTEST_SKIP() << why;
  size_t bodies = 0, translated = 0;
  std::map<std::string, int> refusals;
  const char* only = std::getenv("VYX_TRANSLATE_MOVIE");
  for (const std::string& movie : movies) {
    if (only && movie.find(only) == std::string::npos) continue;
    const auto blocks = files::SwfAbcBlocks(movie);
    if (blocks.empty()) continue;
    LibraryVm vm;
    ASSERT_TRUE(lib::RegisterStandInClasses(vm.Get()));
    for (const auto& bytes : blocks) {
      BlockTranslation t(&vm, bytes);
      if (!t.Load(false)) continue;
      const size_t count = t.GetLoaded()->GetAbcFile()->MethodBodies.GetSize();
      bodies += count;
      const auto errors = t.TranslateAll();
      translated += count - errors.size();
      for (const auto& e : errors) {
        ++refusals[e.second];
        if (std::getenv("VYX_TRANSLATE_REFUSALS")) std::printf("%s %s: %s\n", movie.c_str(), e.first.c_str(), e.second.c_str());
      }
    }
  }
  RecordProperty("bodies", int(bodies));
  RecordProperty("translated", int(translated));
  std::string summary;
  for (const auto& r : refusals) summary += r.first + " x" + std::to_string(r.second) + "; ";
  RecordProperty("refusals", summary);
  EXPECT_GT(translated, 0u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
