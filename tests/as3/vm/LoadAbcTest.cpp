// Loading ABC blocks into a VM: class binding in two passes, script
// global objects, the run flag, failures that leave nothing registered,
// and the real blocks of the Haxe test movies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/AbcTraits.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

// Multiname indices of the test blocks.
enum : uint32_t {
  // The numbers are positions in the multiname pool, where index 0 is reserved. The order here
  // must match the order of the qname calls in Block; a new name goes at the end of both.
  kMnA = 1,  // test.A
  kMnObject, // Object
  kMnB,      // test.B
  kMnExt,    // ambrel.vyx.test.Ext
  kMnV,      // test.v
  kMnInt,    // int
  kMnMissing // test.Missing
};

// One class of a test block. The name, super and iface fields are multiname indices, so a class
// can refer to one that comes later in the block or does not exist at all.
struct ClassSpec {
  uint32_t name;
  uint32_t super;        // 0: none
  uint8_t flags = 0x01;  // sealed
  uint32_t iface = 0;    // the one interface, 0: none
  bool slots = false;    // an instance and a static slot v:int = 7
};

// A block of the given classes and scripts. The first script defines
// every class (every script with everyScript); each script has an int slot
// v = 7. All methods share one body (returnvoid).
std::vector<uint8_t> Block(const std::vector<ClassSpec>& classes, uint32_t scripts, bool everyScript = false) {
  // Writes the sections in the order the ABC format requires: constant pools, methods, metadata,
  // instances, classes, scripts and method bodies. Counts come before their entries, so a change
  // to a list must also change its count.
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);
  const char* strings[] = {"test", "A", "Object", "B", "ambrel.vyx.test", "Ext", "v", "int", "Missing"};
  // Pool counts include the implicit entry 0, so nine strings are announced as 10. The same holds
  // for the namespaces, 4 for three, and the multinames, 8 for seven.
  w.U30(10);
  for (const char* s : strings) w.Str(s);
  // 1 test, 2 "", 3 ambrel.vyx.test.
  w.U30(4).U8(0x16).U30(1).U8(0x16).U30(0).U8(0x16).U30(5);
  w.U30(0);  // namespace sets
  w.U30(8);
  // Takes a namespace index and a string index. For example, qname(1, 2) joins namespace 1,
  // "test", with string 2, "A", to make test.A.
  auto qname = [&](uint32_t ns, uint32_t name) { w.U8(0x07).U30(ns).U30(name); };
  qname(1, 2);
  qname(2, 3);
  qname(1, 4);
  qname(3, 6);
  qname(1, 7);
  qname(2, 8);
  qname(1, 9);
  w.U30(1).U30(0).U30(0).U30(0).U8(0);  // one method, no parameters
  w.U30(0);                              // metadata
  w.U30(uint32_t(classes.size()));
  // The format has one class count, followed by the instance parts of all classes and then their
  // static parts. Hence there are two loops over the same list, and they must keep the same order.
  for (const ClassSpec& c : classes) {
    w.U30(c.name).U30(c.super).U8(c.flags);
    if (c.iface) w.U30(1).U30(c.iface);
    else w.U30(0);
    w.U30(0);  // iinit
    if (c.slots) w.U30(1).U30(kMnV).U8(0x00).U30(0).U30(kMnInt).U30(1).U8(0x03);
    else w.U30(0);
  }
  for (const ClassSpec& c : classes) {
    w.U30(0);  // cinit
    if (c.slots) w.U30(1).U30(kMnV).U8(0x00).U30(0).U30(kMnInt).U30(1).U8(0x03);
    else w.U30(0);
  }
  w.U30(scripts);
  for (uint32_t s = 0; s < scripts; ++s) {
    // With two classes and two scripts, the first script gets 3 traits, the two classes and v, and
    // the second gets just v. With everyScript both get 3.
    const uint32_t classTraits = s == 0 || everyScript ? uint32_t(classes.size()) : 0;
    w.U30(0).U30(classTraits + 1);
    // A class trait holds a slot id, which starts at 1 here, and the index of the class in the
    // block, which starts at 0.
    for (uint32_t c = 0; c < classTraits; ++c) w.U30(classes[c].name).U8(0x04).U30(c + 1).U30(c);
    w.U30(kMnV).U8(0x00).U30(0).U30(kMnInt).U30(1).U8(0x03);  // v:int = ints[1] (7)
  }
  // One body, for method 0: stack 1, locals 1, scope depth from 0 to 1, and one byte of code. The
  // two zeros at the end stand for no exception handlers and no traits.
  w.U30(1).U30(0).U30(1).U30(1).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  // The int constant 7: rewrite the pool with one int.
  std::vector<uint8_t> bytes = w.Data();
  // Version (4 bytes), then the int count 0 becomes count 2 with 7.
  bytes[4] = 2;
  // The pool starts as the bytes 0, 0, 0 for the three number counts and becomes 2, 7, 0, 0. A
  // count of 2 means one real constant, at index 1, which is the index the slot traits use. The
  // value 7 fits in a single byte of the variable-length encoding.
  bytes.insert(bytes.begin() + 5, 7);
  return bytes;
}

class LoadAbcTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the VM still exists while the files are released.
  // Loaded files go first and the parsed blocks they were made from after them.
  void TearDown() override {
    for (LoadedAbcFile* f : mLoaded) f->Release();
    mLoaded.clear();
    for (AbcFile* a : mParsed) a->Release();
  }

  // Parses and loads; the file is released at the end of the test.
  LoadedAbcFile* Load(const std::vector<uint8_t>& block, bool run = false, ClassDomain* domain = nullptr) {
    // The stored copy is parsed, not the argument, so the bytes last as long as the fixture. When
    // the outer vector grows, the inner vectors are moved and their bytes stay at the same
    // address.
    mBlocks.push_back(block);
    AbcFile* abc = AS3::Test::ParseAbc(mBlocks.back());
    EXPECT_NE(abc, nullptr);
    if (!abc) return nullptr;
    // Recorded before loading, so the parsed block is released at the end even when the load
    // fails. A failed load returns null and adds nothing to mLoaded.
    mParsed.push_back(abc);
    LoadedAbcFile* file = vm->LoadAbcFile(abc, domain ? domain : vm->GetDefaultDomain(), run);
    if (file) mLoaded.push_back(file);
    return file;
  }
  // Looks in the default domain only and returns null if the class is not there. The namespace
  // reference is given back here, while the traits are returned for reading and callers do not
  // release them.
  TypeTraits* FindClass(const char* name, const char* uri = "test") {
    NamespaceObject* ns = vm->GetNamespaceTable()->Intern(vm.Get(), NamespaceKind::Public, vm.Str(uri), Value());
    TypeTraits* t = vm->GetDefaultDomain()->FindClassByNameOrNull(vm.Str(name), ns);
    if (ns) ns->Release();
    return t;
  }
  ScriptGlobalObject* Global(LoadedAbcFile* file, UPInt i) {
    return static_cast<ScriptGlobalObject*>(file->GetScriptGlobal(i));
  }

  // Declared first so that it is destroyed last, after the containers below.
  TestVm vm;
  std::vector<std::vector<uint8_t>> mBlocks;
  std::vector<AbcFile*> mParsed;
  std::vector<LoadedAbcFile*> mLoaded;
};

TEST_F(LoadAbcTest, RegistersTheClassAndMakesUninitialisedGlobals) {
  // Taken before the load because the new globals are appended behind those already present. The
  // old size is therefore the index of the block's first global.
  const UPInt globalsBefore = vm->GetGlobalObjects().GetSize();
  LoadedAbcFile* file = Load(Block({{kMnA, kMnObject}}, 2));
  ASSERT_TRUE(file) << vm.PendingError().second;
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_FALSE(vm->IsLoading());
  EXPECT_EQ(vm->GetFrameCount(), 0u);

  AbcClassTraits* a = AbcClassTraits::From(FindClass("A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(file->GetClassCount(), 1u);
  EXPECT_EQ(file->GetClass(0), a);
  EXPECT_TRUE(a->IsInitialised());
  EXPECT_EQ(a->GetAbcFile(), file);
  AbcInstanceTraits* instance = a->GetAbcInstanceTraits();
  ASSERT_TRUE(instance);
  EXPECT_EQ(TestVm::Text(instance->GetQualifiedName(true)), "test.A");
  EXPECT_EQ(instance->GetParent(), vm->GetCoreInstanceTraits(kCore_Object));
  EXPECT_FALSE(instance->IsDynamic());
  EXPECT_NE(instance->GetFlags() & TypeTraits::kFlag_FromAbc, 0u);

  ASSERT_EQ(file->GetScriptGlobalCount(), 2u);
  ASSERT_EQ(vm->GetGlobalObjects().GetSize(), globalsBefore + 2);
  EXPECT_EQ(vm->GetGlobalObjects()[globalsBefore], file->GetScriptGlobal(0));
  for (UPInt i = 0; i < 2; ++i) {
    ScriptGlobalObject* g = Global(file, i);
    EXPECT_FALSE(g->IsInitialised());
    EXPECT_TRUE(g->GetTraits()->IsGlobal());
    EXPECT_EQ(g->GetTraits()->GetAbcFile(), file);
    EXPECT_EQ(g->GetTraits()->GetDomain(), vm->GetDefaultDomain());
  }
  // The class is linked to the script that defines it.
  EXPECT_EQ(instance->GetScriptGlobal(), Global(file, 0));
}

// Loading pushes the frame but does not execute it, so the test can inspect it. With two scripts
// the one at index 1 runs; the first one stays uninitialised.
TEST_F(LoadAbcTest, RunFlagPushesTheLastScriptsInitializer) {
  LoadedAbcFile* file = Load(Block({{kMnA, kMnObject}}, 2), true);
  ASSERT_TRUE(file);
  ASSERT_EQ(vm->GetFrameCount(), 1u);
  InterpreterFrame* frame = vm->GetTopFrame();
  EXPECT_TRUE(frame->DiscardResult);
  EXPECT_EQ(frame->pFile, file);
  EXPECT_EQ(GetScriptObject(frame->This), file->GetScriptGlobal(1));
  EXPECT_TRUE(Global(file, 1)->IsInitialised());
  EXPECT_FALSE(Global(file, 0)->IsInitialised());
  // The slot defaults are stored.
  SlotEntry* slot = FindSlotForAbcName(Global(file, 1)->GetTraits(), file, kMnV);
  ASSERT_TRUE(slot);
  CountedValue v;
  ASSERT_TRUE(Global(file, 1)->ReadSlot(slot, &v));
  EXPECT_EQ(v.GetInt(), 7);
  // Initialised once: a second call pushes nothing.
  EXPECT_TRUE(Global(file, 1)->InitScript());
  EXPECT_EQ(vm->GetFrameCount(), 1u);
  // Nothing executes the frame here, so it is taken off by hand before the VM goes away.
  vm->PopTopFrame();
}

TEST_F(LoadAbcTest, ClassInTwoScriptsStaysWithTheFirst) {
  // Both scripts carry a class trait for A. The link set by the first must not be overwritten when
  // the second is bound.
  LoadedAbcFile* file = Load(Block({{kMnA, kMnObject}}, 2, true));
  ASSERT_TRUE(file);
  AbcClassTraits* a = AbcClassTraits::From(FindClass("A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAbcInstanceTraits()->GetScriptGlobal(), Global(file, 0));
}

TEST_F(LoadAbcTest, GlobalObjectsCannotBeCalledOrConstructed) {
  LoadedAbcFile* file = Load(Block({}, 1));
  ASSERT_TRUE(file);
  CountedValue out;
  Global(file, 0)->Call(Value(), &out, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), 1006);
  Global(file, 0)->Construct(&out, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), 1007);
}

TEST_F(LoadAbcTest, BlockWithoutClassesLoads) {
  LoadedAbcFile* file = Load(Block({}, 1));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetClassCount(), 0u);
  EXPECT_EQ(file->GetScriptGlobalCount(), 1u);
}

TEST_F(LoadAbcTest, ReloadIntoTheSameDomainFailsAndRegistersNothing) {
  LoadedAbcFile* first = Load(Block({{kMnA, kMnObject}}, 1));
  ASSERT_TRUE(first);
  TypeTraits* a = FindClass("A");
  const UPInt globals = vm->GetGlobalObjects().GetSize();
  // The only class in the block already exists in the domain, so the block adds no class of its
  // own and is refused. That is not a script error: the result is null and no exception is
  // pending.
  EXPECT_EQ(Load(Block({{kMnA, kMnObject}}, 1)), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_FALSE(vm->IsLoading());
  EXPECT_EQ(FindClass("A"), a);
  EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globals);
}

TEST_F(LoadAbcTest, ExistingClassIsUsedAndANewOneRegistered) {
  LoadedAbcFile* first = Load(Block({{kMnA, kMnObject}}, 1));
  ASSERT_TRUE(first);
  TypeTraits* a = FindClass("A");
  LoadedAbcFile* second = Load(Block({{kMnA, kMnObject}, {kMnB, kMnA}}, 1));
  ASSERT_TRUE(second);
  EXPECT_EQ(FindClass("A"), a);
  // The block describes two classes, but A is already in the domain and is taken from there. What
  // the file counts as its own is B alone.
  ASSERT_EQ(second->GetClassCount(), 1u);
  AbcClassTraits* b = AbcClassTraits::From(FindClass("B"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(b->GetInstanceTraits()->GetParent(), static_cast<StaticTraits*>(a)->GetInstanceTraits());
  // B extends a class of the first file, so the second file records the first as one it uses.
  ASSERT_EQ(second->GetUsedFileCount(), 1u);
  EXPECT_EQ(second->GetUsedFile(0), first);
  // B's script does not define A, so A keeps its first script.
  EXPECT_EQ(AbcClassTraits::From(a)->GetAbcInstanceTraits()->GetScriptGlobal(), Global(first, 0));
}

TEST_F(LoadAbcTest, BaseDefinedLaterInTheBlockIsInitialisedFirst) {
  // B stands first and needs A, which comes after it. Binding in block order alone would find the
  // base not yet initialised, so initialising B has to initialise A first.
  LoadedAbcFile* file = Load(Block({{kMnB, kMnA}, {kMnA, kMnObject}}, 1));
  ASSERT_TRUE(file);
  AbcClassTraits* a = AbcClassTraits::From(FindClass("A"));
  AbcClassTraits* b = AbcClassTraits::From(FindClass("B"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->IsInitialised());
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_TRUE(b->GetInstanceTraits()->InheritsOrImplements(a->GetInstanceTraits()));
}

TEST_F(LoadAbcTest, ExtensionPackageClassesAreSkipped) {
  // The extension class is passed over, which leaves the block without a class of its own. It is
  // then refused in the same quiet way as a reload.
  EXPECT_EQ(Load(Block({{kMnExt, kMnObject}}, 1)), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(FindClass("Ext", "ambrel.vyx.test"), nullptr);
  // With a class of its own the block loads; the extension class is not
  // made from it.
  LoadedAbcFile* file = Load(Block({{kMnExt, kMnObject}, {kMnA, kMnObject}}, 1));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetClassCount(), 1u);
  EXPECT_EQ(FindClass("Ext", "ambrel.vyx.test"), nullptr);
}

TEST_F(LoadAbcTest, InterfacesAreResolvedAndImplemented) {
  // A names B as its interface although B comes later in the block. B has no base and the flags
  // 0x05, which are the sealed bit 0x01 and the interface bit 0x04.
  LoadedAbcFile* file = Load(Block({{kMnA, kMnObject, 0x01, kMnB}, {kMnB, 0, 0x05}}, 1));
  ASSERT_TRUE(file) << vm.PendingError().second;
  AbcClassTraits* a = AbcClassTraits::From(FindClass("A"));
  AbcClassTraits* b = AbcClassTraits::From(FindClass("B"));
  ASSERT_TRUE(a && b);
  InstanceTraits* iface = b->GetInstanceTraits();
  EXPECT_TRUE(iface->IsInterface());
  EXPECT_TRUE(b->IsInterface());
  EXPECT_EQ(iface->GetParent(), nullptr);
  EXPECT_EQ(a->GetAbcInstanceTraits()->GetInterfaceCount(), 1u);
  EXPECT_TRUE(a->GetInstanceTraits()->ImplementsInterface(iface));
  EXPECT_TRUE(a->GetInstanceTraits()->InheritsOrImplements(iface));
  // The relation runs one way: the class implements the interface, not the reverse.
  EXPECT_FALSE(iface->ImplementsInterface(a->GetInstanceTraits()));
}

TEST_F(LoadAbcTest, ClassObjectIsMadeOnceAndPushesItsInitializers) {
  LoadedAbcFile* file = Load(Block({{kMnA, kMnObject, 0x01, 0, true}}, 1));
  ASSERT_TRUE(file);
  AbcClassTraits* a = AbcClassTraits::From(FindClass("A"));
  ASSERT_TRUE(a);
  // Adopt takes over the reference that Create returns, without adding another. The second Create
  // below is wrapped in the same way, because it also returns a reference, though to the same
  // object.
  GcRef<AbcClassObject> made = GcRef<AbcClassObject>::Adopt(AbcClassObject::Create(a));
  ASSERT_TRUE(made);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(a->GetInstanceTraits()->PeekClassObject(), made.Get());
  // The static initializer's frame, with the class as this.
  ASSERT_EQ(vm->GetFrameCount(), 1u);
  EXPECT_EQ(vm->GetTopFrame()->This.GetObject(), made.Get());
  EXPECT_EQ(vm->GetTopFrame()->pDeclaringTraits, a);
  // The instance traits captured the class object.
  ValueArray& scope = a->GetInstanceTraits()->GetValueArray();
  // The instance traits keep the scope their methods will run in. The class object is its one
  // entry here.
  ASSERT_EQ(scope.GetCount(), 1u);
  EXPECT_EQ(scope[0].GetObject(), made.Get());
  // The static slot default.
  SlotEntry* slot = FindSlotForAbcName(a, file, kMnV);
  ASSERT_TRUE(slot);
  CountedValue v;
  ASSERT_TRUE(made->ReadSlot(slot, &v));
  EXPECT_EQ(v.GetInt(), 7);
  // Made once: the same object, no second frame.
  GcRef<AbcClassObject> again = GcRef<AbcClassObject>::Adopt(AbcClassObject::Create(a));
  EXPECT_EQ(again.Get(), made.Get());
  EXPECT_EQ(vm->GetFrameCount(), 1u);

  // Constructing: the instance slot defaults, then the instance
  // initializer's frame with the new instance as this.
  CountedValue instance;
  // The static initializer's frame is still waiting at this point, since no code is executed. The
  // instance initializer's frame goes on top of it, which makes two.
  made->Construct(&instance, 0, nullptr, false);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.PendingError().second;
  ScriptObject* object = GetScriptObject(instance);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->GetTraits(), a->GetInstanceTraits());
  ASSERT_EQ(vm->GetFrameCount(), 2u);
  EXPECT_EQ(vm->GetTopFrame()->This.GetObject(), object);
  SlotEntry* own = FindSlotForAbcName(a->GetInstanceTraits(), file, kMnV);
  ASSERT_TRUE(own);
  CountedValue w;
  ASSERT_TRUE(object->ReadSlot(own, &w));
  EXPECT_EQ(w.GetInt(), 7);
  // Removes the instance initializer's frame and then the static initializer's.
  vm->PopTopFrame();
  vm->PopTopFrame();
}

// Failing class initialisation: the error is reported and cleared, and
// every class of the block is removed again.
struct FailureCase {
  const char* label;
  std::vector<ClassSpec> classes;
};

// In the "missing base" case B is valid and comes before the broken A, yet B must be gone as well.
// One bad class undoes the whole block, including the classes that were already registered.
TEST_F(LoadAbcTest, FailedInitialisationUnregistersTheBlock) {
  const FailureCase cases[] = {
      {"cyclic bases", {{kMnA, kMnB}, {kMnB, kMnA}}},
      {"own base", {{kMnA, kMnA}}},
      {"missing base", {{kMnB, kMnObject}, {kMnA, kMnMissing}}},
      {"missing interface", {{kMnA, kMnObject, 0x01, kMnMissing}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    vm.Log.Lines.clear();
    const UPInt globals = vm->GetGlobalObjects().GetSize();
    EXPECT_EQ(Load(Block(c.classes, 1)), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(FindClass("A"), nullptr);
    EXPECT_EQ(FindClass("B"), nullptr);
    EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globals);
    // The log lines are joined, so the check does not depend on how many lines are written or on
    // which of them names the error.
    std::string log;
    for (const auto& line : vm.Log.Lines) log += line.second;
    EXPECT_NE(log.find("VerifyError"), std::string::npos) << log;
  }
}

TEST_F(LoadAbcTest, CyclicBaseRaisesVerifyErrorWhenInitialisedDirectly) {
  // Without scripts, because the file and the class traits are put together by hand here and
  // LoadAbcFile, which would report and clear the error, is not used. The error therefore stays
  // pending and can be examined.
  mBlocks.push_back(Block({{kMnA, kMnB}, {kMnB, kMnA}}, 0));
  AbcFile* abc = AS3::Test::ParseAbc(mBlocks.back());
  ASSERT_TRUE(abc);
  mParsed.push_back(abc);
  GcRef<LoadedAbcFile> file = GcRef<LoadedAbcFile>::Adopt(LoadedAbcFile::Create(vm.Get(), abc, vm->GetDefaultDomain()));
  ASSERT_TRUE(file);
  GcRef<AbcClassTraits> a =
      GcRef<AbcClassTraits>::Adopt(new (vm->GetHeap()) AbcClassTraits(vm.Get(), file.Get(), 0));
  GcRef<AbcClassTraits> b =
      GcRef<AbcClassTraits>::Adopt(new (vm->GetHeap()) AbcClassTraits(vm.Get(), file.Get(), 1));
  ClassDomain* domain = vm->GetDefaultDomain();
  // Both classes must be in the domain before Initialize, because bases are looked up there by
  // name. Without B the lookup would fail as a missing base and the cycle would not be reached.
  // Namespace 1 of the block is "test".
  ASSERT_TRUE(domain->AddClass(vm.Str("A"), file->GetNamespace(1), a.Get()));
  ASSERT_TRUE(domain->AddClass(vm.Str("B"), file->GetNamespace(1), b.Get()));
  EXPECT_FALSE(a->Initialize());
  EXPECT_EQ(vm.PendingError().first, "VerifyError");
  vm.TakeError();
  EXPECT_FALSE(a->IsInitialised());
  EXPECT_FALSE(b->IsInitialised());
  // No loader cleans up after this failure, so the entries are removed by hand while the traits
  // are still alive.
  domain->RemoveClassTraits(a.Get());
  domain->RemoveClassTraits(b.Get());
}

// The blocks of the Haxe test movies: their boot classes extend player
// classes the library does not have yet, so binding fails cleanly.
TEST_F(LoadAbcTest, HaxeMovieBlocksFailToBindCleanly) {
#ifdef VYX_TEST_MOVIES_DIR
  // Counts the movies that could be opened. A missing one is passed over, and if none is found the
  // test is reported as skipped instead of passing without having checked anything.
  int loaded = 0;
  for (const char* movie : {"AbcShapes", "AbcVectors"}) {
    std::ifstream in(std::string(VYX_TEST_MOVIES_DIR) + "/" + movie + ".abc", std::ios::binary);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    SCOPED_TRACE(movie);
    ++loaded;
    const UPInt globals = vm->GetGlobalObjects().GetSize();
    const UPInt files = vm->GetLoadedAbcFiles().GetSize();
    const UPInt classes = vm->GetDefaultDomain()->GetClassCount();
    // The run flag is set, yet a failed load must not leave a frame behind. The counts taken above
    // must also be unchanged afterwards, which shows that nothing of the block stayed registered.
    EXPECT_EQ(Load(std::vector<uint8_t>(text.begin(), text.end()), true), nullptr);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_FALSE(vm->IsLoading());
    EXPECT_EQ(vm->GetFrameCount(), 0u);
    EXPECT_EQ(vm->GetGlobalObjects().GetSize(), globals);
    EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), files);
    EXPECT_EQ(vm->GetDefaultDomain()->GetClassCount(), classes);
    ASSERT_FALSE(vm.Log.Lines.empty());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // last log line begins with "VerifyError".
    EXPECT_EQ(vm.Log.Lines.back().second.rfind("VerifyError", 0), 0u) << vm.Log.Lines.back().second;
  }
  if (loaded == 0) GTEST_SKIP() << "no Haxe test movies";
#else
  GTEST_SKIP() << "no Haxe test movies";
#endif
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
