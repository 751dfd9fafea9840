// Script functions: function objects of an ABC method, made by the
// function-creation instruction. Each method of a loaded file gets its
// own function traits once (cached in the file); a function keeps the
// scope it was made in and runs its method in a frame of the VM.
#ifndef AMBREL_AS3_LIB_FUNCTION_SCRIPTFUNCTION_H
#define AMBREL_AS3_LIB_FUNCTION_SCRIPTFUNCTION_H

#include "as3/lib/function/FunctionClass.h"
#include "as3/vm/ValueArray.h"

namespace Ambrel {
namespace AS3 {

class LoadedAbcFile;

// The function traits of one ABC method: those of Function's instances,
// with the file and the global object of the script that made them.
class ScriptFunctionTraits : public FunctionInstanceTraits {
 public:
  // Counts file and global (global may be null).
  ScriptFunctionTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex, ScriptObject* global);
  ~ScriptFunctionTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  UInt32 GetInstanceSize() const override;
  LoadedAbcFile* GetAbcFile() const override { return mpFile.Get(); }
  UInt32 GetScriptMethodIndex() const { return mScriptMethod; }
  ScriptObject* GetGlobalObject() const { return mpGlobal.Get(); }

 private:
  GcRef<LoadedAbcFile> mpFile;
  GcRef<ScriptObject> mpGlobal;
  UInt32 mScriptMethod;
};

class ScriptFunctionObject : public FunctionObject {
 public:
  ScriptFunctionObject(ScriptFunctionTraits* traits);
  ~ScriptFunctionObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // A new script function of the method with one count: the traits are
  // the method's (made and cached on first use), the saved scope is a
  // copy of outerScope (may be null) followed by the running frame's
  // scope-stack entries. Null with an error pending when the method
  // index is past the file's methods or memory runs out.
  static ScriptFunctionObject* CreateForMethod(LoadedAbcFile* file, UInt32 methodIndex, const ValueArray* outerScope,
                                               ScriptObject* global);

  // Runs the method now (a nested run of the interpreter).
  void Execute(const Value& thisValue, Value* result, UInt32 argc, Value* argv) override;
  // Pushes the method's frame with this function as callee (run later
  // by the interpreter); the result is discarded when constructing.
  void ExecutePush(const Value& thisValue, UInt32 argc, Value* argv, bool constructing) override;
  // The declared parameter count.
  UInt32 GetLength() const override;
  bool GetAbcMethod(LoadedAbcFile** file, UInt32* methodIndex) const override {
    *file = GetScriptTraits()->GetAbcFile();
    *methodIndex = GetScriptTraits()->GetScriptMethodIndex();
    return *file != nullptr;
  }

  ScriptFunctionTraits* GetScriptTraits() const { return static_cast<ScriptFunctionTraits*>(GetTraits()); }
  // Borrowed.
  const ValueArray* GetSavedScope() const override { return &mScope; }

 private:
  ValueArray mScope;
};

// The core library's entry for the function-creation instruction: the
// function as a Function Value in raw storage out; false with an error
// pending.
bool MakeScriptFunction(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex, const ValueArray* outerScope,
                        ScriptObject* global, Value* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FUNCTION_SCRIPTFUNCTION_H
