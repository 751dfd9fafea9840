/*
 * Turns ABC methods into callable function objects and runs them. MakeScriptFunction asks
 * CreateForMethod for an object, which takes its traits from a per-method cache in the file and
 * copies the scope visible at that moment into itself. A later ExecutePush pushes an interpreter
 * frame that carries this saved scope, and Execute pushes the same frame and runs it at once for
 * its result. An index with no method, a method with no body or a lack of memory leaves an
 * exception pending in the VM.
 */
#include "as3/lib/function/ScriptFunction.h"

#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {
namespace {

// The method's function traits, made and cached on first use; borrowed.
ScriptFunctionTraits* TraitsForMethod(LoadedAbcFile* file, UInt32 methodIndex, ScriptObject* global) {
  VirtualMachine* vm = file->GetVM();
  // The global argument counts only on the first call for a method: cached traits keep the global
  // they were made with.
  if (TypeTraits* cached = file->FindFunctionTraits(methodIndex)) return static_cast<ScriptFunctionTraits*>(cached);
  ScriptFunctionTraits* traits = new (vm->GetHeap()) ScriptFunctionTraits(vm, file, methodIndex, global);
  if (!traits) return nullptr;
  // The constructor has no result to test, so an exception pending after it counts as failure and
  // the traits are not cached.
  const bool cached = !vm->IsExceptionPending() && file->CacheFunctionTraits(methodIndex, traits);
  // Gives back the creator's count. From here the file's cache keeps the traits alive, so the
  // pointer is returned only when caching succeeded.
  traits->Release();
  return cached ? traits : nullptr;
}

// The running frame's scope-stack entries (the whole stack without a
// frame).
bool AppendRunningScope(VirtualMachine* vm, ValueArray* scope) {
  ValueArray& stack = vm->GetScopeStack();
  const InterpreterFrame* frame = vm->GetTopFrame();
  // Entries below ScopeBase are not the running frame's. With 7 entries and a base of 5, entries 5
  // and 6 are appended; a base at or past the count appends nothing and still succeeds.
  const UPInt base = frame ? frame->ScopeBase : 0;
  if (base >= stack.GetCount()) return true;
  return scope->Append(stack.GetItems() + base, stack.GetCount() - base);
}

}  // namespace

// ScriptFunctionTraits

ScriptFunctionTraits::ScriptFunctionTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex,
                                           ScriptObject* global)
    : FunctionInstanceTraits(vm, &kFunctionClassRecord), mpFile(file), mpGlobal(global), mScriptMethod(methodIndex) {
  SetFlags(GetFlags() | kFlag_FromAbc);
  // Function's class object: the functions inherit Function.prototype.
  if (ClassObject* functionClass = vm->GetCoreClass(kCore_Function)) {
    functionClass->AddRef();
    AdoptClassObject(functionClass);
  }
}

ScriptFunctionTraits::~ScriptFunctionTraits() {}

// The global can hold a function whose traits hold the global again. The collector can free such a
// cycle only if both counted references are reported here.
void ScriptFunctionTraits::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  FunctionInstanceTraits::ForEachChild(collector, visitor);
  mpFile.ForEachChild(collector, visitor);
  mpGlobal.ForEachChild(collector, visitor);
}

// The instance memory must also have room for the saved scope, which the base class knows nothing
// about.
UInt32 ScriptFunctionTraits::GetInstanceSize() const {
  return AtLeast(FunctionInstanceTraits::GetInstanceSize(), RoundInstanceSize(sizeof(ScriptFunctionObject)));
}

// ScriptFunctionObject

ScriptFunctionObject::ScriptFunctionObject(ScriptFunctionTraits* traits)
    : FunctionObject(traits), mScope(traits->GetVM()->GetHeap()) {}

ScriptFunctionObject::~ScriptFunctionObject() {
  // Last to first, each released in place: the collector may have marked
  // the references it already gave back.
  for (UPInt n = mScope.GetCount(); n > 0; --n) mScope.Resize(n - 1);
  mScope.Destroy();
}

void ScriptFunctionObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  FunctionObject::ForEachChild(collector, visitor);
  mScope.ForEachChild(collector, visitor);
}

ScriptFunctionObject* ScriptFunctionObject::CreateForMethod(LoadedAbcFile* file, UInt32 methodIndex,
                                                            const ValueArray* outerScope, ScriptObject* global) {
  if (!file) return nullptr;
  VirtualMachine* vm = file->GetVM();
  if (!file || !file->GetMethodInfo(methodIndex)) {
    vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
    return nullptr;
  }
  ScriptFunctionTraits* traits = TraitsForMethod(file, methodIndex, global);
  void* memory = traits ? traits->AllocInstanceMemory() : nullptr;
  if (!memory) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return nullptr;
  }
  ScriptFunctionObject* function = new (memory) ScriptFunctionObject(traits);
  const bool copied = (!outerScope || function->mScope.Append(outerScope->GetItems(), outerScope->GetCount())) &&
                      AppendRunningScope(vm, &function->mScope);
  // The scope may be partly filled here; releasing the only count runs the destructor, which gives
  // back the entries already copied.
  if (!copied) {
    function->Release();
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  return function;
}

void ScriptFunctionObject::Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // A changed frame count proves that ExecutePush pushed a frame. Without this test, a call that
  // pushed nothing would run the caller's own frame.
  const UInt32 frames = vm->GetFrameCount();
  ExecutePush(thisValue, argc, argv, false);
  if (vm->IsExceptionPending() || vm->GetFrameCount() == frames) return;
  vm->RunTopFrameForResult(result);
}

void ScriptFunctionObject::ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) {
  ScriptFunctionTraits* traits = GetScriptTraits();
  LoadedAbcFile* file = traits->GetAbcFile();
  const AbcMethodInfo* method = file ? file->GetMethodInfo(traits->GetScriptMethodIndex()) : nullptr;
  VirtualMachine* vm = GetVM();
  // The body index is tested while still signed, since the cast below would turn -1 into
  // 4294967295.
  if (!method || method->BodyIndex < 0) {
    vm->ThrowVerifyError(kError_NotImplemented);
    return;
  }
  Value callee;
  InitFunctionValue(&callee, this);
  vm->PushCallFrame(callee, traits->GetAbcFile(), UInt32(method->BodyIndex), thisValue, argc, argv, constructing,
                    &mScope, nullptr);
  // Gives back the count that InitFunctionValue added.
  callee.Release();
}

UInt32 ScriptFunctionObject::GetLength() const {
  const ScriptFunctionTraits* traits = GetScriptTraits();
  LoadedAbcFile* file = traits->GetAbcFile();
  const AbcMethodInfo* method = file ? file->GetMethodInfo(traits->GetScriptMethodIndex()) : nullptr;
  return method ? UInt32(method->ParamTypes.GetSize()) : 0;
}

bool MakeScriptFunction(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex, const ValueArray* outerScope,
                        ScriptObject* global, Value* out) {
  (void)vm;
  ScriptFunctionObject* function = ScriptFunctionObject::CreateForMethod(file, methodIndex, outerScope, global);
  // A null function still initialises out, as the null of kind Function, so out is a valid Value
  // on failure too.
  InitAdoptedObjectValue(out, ValueKind::Function, function);
  return function != nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
