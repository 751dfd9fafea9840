// VirtualMachine - calls of values, native member invocation, fixed-slot
// reads and writes, method closures, reads through property references,
// the default class coercion and construction for native code.
#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/FramePush.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// A receiver object as a this Value (raw storage): class objects as Class
// Values, so that type queries on this see the class.
void InitReceiverValue(Value* out, GcObject* receiver) {
  ScriptObject* object = static_cast<ScriptObject*>(receiver);
  // The null test comes first, so a null receiver skips the traits query and goes to InitObject.
  if (object && object->GetTraits()->IsClassSide())
    out->InitClass(object);
  else
    out->InitObject(object);
}

// The traits whose method table a slot of thisValue indexes.
TypeTraits* ReceiverTraits(VirtualMachine* vm, const Value& thisValue) {
  ScriptObject* object = GetScriptObject(thisValue);
  // A receiver without a script object, such as a primitive, has no traits pointer of its own, so
  // the VM supplies the traits for its kind.
  return object ? object->GetTraits() : vm->GetObjectTraits(thisValue);
}

// An explicit table wins over the receiver's own. Reads and writes through super rely on this:
// they pass the parent's table, where the same index can hold a different method than the
// receiver's override.
MethodTable* TableFor(VirtualMachine* vm, const Value& thisValue, MethodTable* table) {
  if (table) return table;
  TypeTraits* traits = ReceiverTraits(vm, thisValue);
  return traits ? traits->GetMethodTable() : nullptr;
}

// Entry index of table as a callable Value (raw storage): a MethodInd
// becomes a VTableInd of the table's owner. false when out of range.
bool InitEntryValue(Value* out, const MethodTable* table, UInt32 index) {
  // The bounds test must precede GetEntry. On false, out stays raw storage, so the caller must
  // neither read nor release it.
  if (!table || index >= table->GetCount()) return false;
  const Value& entry = table->GetEntry(index);
  // The two kinds count in different index spaces: a MethodInd holds a method number of its ABC
  // file, a VTableInd a position in a method table. If entry 5 holds method 40, out becomes
  // VTableInd 5; ExecuteValue later reads entry 5 again and PushEntryFrame looks up method 40 in
  // the file.
  if (entry.IsKind(ValueKind::MethodInd))
    out->InitVTableInd(index, table->GetOwner());
  else
    out->CopyConstruct(entry);
  return true;
}

// Calls the getter or setter at entry index of the receiver's table; a
// non-callable entry raises TypeError kError_CallOfNonFunction.
bool CallAccessor(VirtualMachine* vm, MethodTable* table, UInt32 index, const Value& thisValue, Value* result,
                  UInt32 argc, Value* argv) {
  Value accessor;
  // An index outside the table returns false with no exception raised here, so false from this
  // function does not imply a pending exception.
  if (!InitEntryValue(&accessor, TableFor(vm, thisValue, table), index)) return false;
  bool ok = false;
  if (IsCallableValue(accessor)) {
    // Push mode is off, so the accessor has run to its end when the call returns and result can be
    // used at once.
    vm->ExecuteValue(accessor, thisValue, result, argc, argv, false);
    // ExecuteValue returns nothing; a pending exception is the sign that the accessor failed.
    ok = !vm->IsExceptionPending();
  } else {
    vm->ThrowTypeError(kError_CallOfNonFunction);
  }
  accessor.Release();
  return ok;
}

// The binding-3 word of a Value; 0 for null and for kinds without one.
UPInt TaggedWordOf(const Value& v) {
  // The kind is kept in bits 1 and 2 of the pointer word, which needs object addresses whose low
  // three bits are clear. A Class at 0x1000 becomes 0x1002, and WriteSlot masks with ~7 to get
  // 0x1000 back. Bit 0 stays clear in words made here; WriteSlot tests it before it releases an
  // old word.
  UPInt tag;
  switch (v.GetKind()) {
    case ValueKind::Object: tag = 0; break;
    case ValueKind::Class: tag = 2; break;
    case ValueKind::Function: tag = 4; break;
    case ValueKind::Namespace: tag = 6; break;
    default: return 0;
  }
  GcObject* object = v.GetObject();
  // A null object gives 0 rather than a bare tag, so a nonzero word here can be masked and
  // dereferenced.
  return object ? (reinterpret_cast<UPInt>(object) | tag) : 0;
}

// T sets how many bytes are read, so it must match the binding's storage: UInt8 for Boolean, 32
// bits for Int and UInt, double for Number, a pointer-sized word for the object bindings.
template <typename T>
T LoadAt(ScriptObject* object, UInt32 offset) {
  return object->LoadSlotAt<T>(offset);
}

template <typename T>
void StoreAt(ScriptObject* object, UInt32 offset, T v) {
  object->StoreSlotAt<T>(offset, v);
}

// Reads a storage binding (1 to 10) of object into out (raw storage).
bool ReadStorage(VirtualMachine* vm, UInt32 binding, UInt32 offset, ScriptObject* object, Value* out) {
  switch (binding) {
    // Here offset is an index into the object's value array, not a place inside the object, so it
    // is checked against the array's count. The other storage bindings use it as an object offset
    // without a check.
    case kBinding_ValueArray: {
      ValueArray* values = object->GetSlotValues();
      if (!values || offset >= values->GetCount()) return false;
      out->CopyConstruct((*values)[offset]);
      return true;
    }
    case kBinding_Value:
      out->CopyConstruct(*reinterpret_cast<Value*>(object->GetSlotAddress(offset)));
      return true;
    case kBinding_TaggedObject:
      InitFromTaggedWord(out, LoadAt<UPInt>(object, offset));
      return true;
    case kBinding_Object: {
      // Bit 0 can be set in a stored word and is not part of the address, so it is cleared before
      // the word is used as a pointer.
      const UPInt word = LoadAt<UPInt>(object, offset) & ~UPInt(1);
      InitReceiverValue(out, reinterpret_cast<GcObject*>(word));
      return true;
    }
    case kBinding_Boolean:
      out->InitBool(LoadAt<UInt8>(object, offset) != 0);
      return true;
    case kBinding_Int:
      out->InitInt(LoadAt<SInt32>(object, offset));
      return true;
    case kBinding_UInt:
      out->InitUInt(LoadAt<UInt32>(object, offset));
      return true;
    case kBinding_Number:
      out->InitNumber(LoadAt<double>(object, offset));
      return true;
    case kBinding_String:
      out->InitStringNode(LoadAt<ScriptStringNode*>(object, offset));
      return true;
    case kBinding_NativeText: {
      const char* text = LoadAt<const char*>(object, offset);
      // A null text pointer reads as null, not as an empty string, and must not reach InternConst.
      if (!text) {
        out->InitNull();
        return true;
      }
      out->InitString(vm->InternConst(text));
      return true;
    }
    default:
      return false;
  }
}

// The slot read shared by the VM's and the object's form. parent: the
// closure of a method slot calls the parent's version (read through
// super).
bool ReadSlotOf(VirtualMachine* vm, SlotEntry* slot, Value* out, const Value& thisValue, MethodTable* table,
                bool parent, bool forCall) {
  const UInt32 binding = slot->GetBinding();
  const UInt32 offset = slot->GetOffset();
  // This range test relies on the storage bindings being numbered without gaps from
  // kBinding_ValueArray to kBinding_NativeText. Bindings outside it work on the method table
  // instead and can serve receivers that are not objects.
  if (binding >= kBinding_ValueArray && binding <= kBinding_NativeText) {
    ScriptObject* object = GetScriptObject(thisValue);
    // Storage lives inside an object, so a receiver without one raises the null pointer TypeError.
    // out has not been constructed at that point.
    if (!object) {
      vm->ThrowTypeError(kError_NullPointer);
      return false;
    }
    return ReadStorage(vm, binding, offset, object, out);
  }
  switch (binding) {
    case kBinding_Method: {
      MethodTable* methods = TableFor(vm, thisValue, table);
      if (!methods || offset >= methods->GetCount()) return false;
      ScriptObject* object = GetScriptObject(thisValue);
      // A call supplies its own receiver, so it gets the plain table entry and no closure is made.
      // A receiver without an object takes the same way, because a closure binds an object.
      if (!object || forCall) return InitEntryValue(out, methods, offset);
      // GetMethodClosure assigns to out instead of constructing it, so the raw storage has to hold
      // a valid value first.
      out->InitUndefined();
      methods->GetMethodClosure(out, offset, object, parent);
      return true;
    }
    case kBinding_Getter:
    case kBinding_GetterSetter: {
      // The accessor writes its result into out, which therefore has to be a constructed value
      // before the call.
      out->InitUndefined();
      if (CallAccessor(vm, table, offset, thisValue, out, 0, nullptr)) return true;
      // A failed getter may already have written to out. Whatever it left is released, and the
      // caller gets undefined along with false.
      out->Release();
      out->InitUndefined();
      return false;
    }
    case kBinding_Setter:
      vm->ThrowReferenceError(kError_ReadOfWriteOnly);
      return false;
    default:
      return false;
  }
}

// The holder rule of the constructing operations: takes the object of a
// construction result, else becomes null and drops a pending exception.
bool TakeConstructed(VirtualMachine* vm, GcRef<ScriptObject>* holder, const Value& result) {
  // The exception test comes before the result is looked at, so an object left behind by a
  // constructor that threw is not handed out.
  ScriptObject* object = vm->IsExceptionPending() ? nullptr : GetScriptObject(result);
  if (object) {
    *holder = GcRef<ScriptObject>(object);
    return true;
  }
  *holder = GcRef<ScriptObject>();
  if (vm->IsExceptionPending()) vm->ClearException();
  return false;
}

}  // namespace

// VirtualMachine - calls

void VirtualMachine::ExecuteValue(const Value& callee, const Value& thisValue, Value* result, UInt32 argc,
                                  Value* argv, bool pushMode) {
  // Native code that calls values recurses on the C stack.
  if (mNativeDepth >= kMaxNativeDepth) {
    ThrowPlainError(kError_StackOverflow);
    return;
  }
  // The count goes up here and down in the destructor, so each return below restores it. The limit
  // is tested before this, and a refused call leaves the count alone.
  struct DepthScope {
    UInt32* pDepth;
    explicit DepthScope(UInt32* depth) : pDepth(depth) { ++*pDepth; }
    ~DepthScope() { --*pDepth; }
  } depth(&mNativeDepth);
  const RunScope run(this);
  // Once the run is terminated no further callee starts; the termination is raised again so that
  // the native caller sees a failed call.
  if (mRunTerminated) {
    RaiseTermination();
    return;
  }
  // A weak callee could lose its object during the call, so a strong copy holds it until the call
  // returns. The copy is no longer weak, so the recursion goes one level deep; that level also
  // counts towards the native depth.
  if (callee.IsWeak()) {
    Value strong;
    strong.CopyStrong(callee);
    ExecuteValue(strong, thisValue, result, argc, argv, pushMode);
    strong.Release();
    return;
  }
  // A method-table entry: ABC methods get a frame, native ones their thunk.
  auto callEntry = [&](const Value& entry, const Value& self) {
    if (entry.IsKind(ValueKind::MethodInd))
      CallAbcMethod(entry, callee, self, result, argc, argv, pushMode);
    else if (entry.IsKind(ValueKind::Thunk))
      CallNativeMethod(entry.GetThunk(), self, result, argc, argv, pushMode);
    else
      ThrowTypeError(kError_CallOfNonFunction);
  };

  // A case that has made its call returns. A case that finds no usable target breaks out to the
  // TypeError after the switch.
  switch (callee.GetKind()) {
    case ValueKind::Thunk:
      CallNativeMethod(callee.GetThunk(), thisValue, result, argc, argv, pushMode);
      return;
    case ValueKind::VTableInd: {
      TypeTraits* traits = callee.GetIndexTraits();
      MethodTable* table = traits ? traits->GetMethodTable() : nullptr;
      // The index is resolved against the table at call time, so it is checked again here even if
      // it was valid when the Value was made.
      if (!table || callee.GetIndex() >= table->GetCount()) break;
      callEntry(table->GetEntry(callee.GetIndex()), thisValue);
      return;
    }
    // Function objects run through their own calls (a Function in push
    // mode leaves its result on the stack itself); other objects of these
    // kinds answer through Call.
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction: {
      ScriptObject* object = GetScriptObject(callee);
      if (!object) break;
      // AsFunctionObject is asked only for the two function kinds; Object and Class values keep a
      // null function and go through Call.
      const bool functionKind = callee.IsKind(ValueKind::Function) || callee.IsKind(ValueKind::ThunkFunction);
      FunctionObjectBase* function = functionKind ? object->AsFunctionObject() : nullptr;
      if (function && pushMode && callee.IsKind(ValueKind::Function)) {
        function->ExecutePush(thisValue, argc, argv, false);
        return;
      }
      // When this returns false the function has not run and the operand stack is as before, so
      // going on to Execute below does not run it twice.
      if (function && !pushMode && callee.IsKind(ValueKind::Function) &&
          ExecuteFunctionFromStack(function, thisValue, result, argc, argv))
        return;
      if (function)
        function->Execute(thisValue, result, argc, argv);
      else
        object->Call(thisValue, result, argc, argv);
      // Execute and Call write to *result, while push mode expects the result on the operand
      // stack, so it is moved there unless the call threw.
      if (pushMode && !IsExceptionPending()) PushResult(result);
      return;
    }
    // The closure's bound receiver replaces thisValue, so the caller's this is ignored.
    case ValueKind::ThunkClosure: {
      Value self;
      InitReceiverValue(&self, callee.GetReceiver());
      CallNativeMethod(callee.GetThunk(), self, result, argc, argv, pushMode);
      self.Release();
      return;
    }
    case ValueKind::VTableIndClosure: {
      ScriptObject* receiver = static_cast<ScriptObject*>(callee.GetReceiver());
      if (!receiver) break;
      TypeTraits* traits = receiver->GetTraits();
      // The flag is set on closures read through super. With index 7, the call takes entry 7 of
      // the parent's table and not the receiver's override, while this is still the receiver.
      // Without a parent the table is null and the call ends in the TypeError.
      if (callee.GetFlags() & Value::kFlag_Parent) traits = traits->GetParent();
      MethodTable* table = traits ? traits->GetMethodTable() : nullptr;
      if (!table || callee.GetIndex() >= table->GetCount()) break;
      Value self;
      InitReceiverValue(&self, receiver);
      callEntry(table->GetEntry(callee.GetIndex()), self);
      self.Release();
      return;
    }
    default:
      break;
  }
  ThrowTypeError(kError_CallOfNonFunction);
}

namespace {

// Pushes the frame of a method-table entry's ABC method: the entry's traits
// declare it, their file has its body and their captured scope is its outer
// scope. false (VerifyError kError_NotImplemented pending) when the file has no
// body for it.
inline bool PushEntryFrame(VirtualMachine* vm, const Value& entry, const Value& callee, const Value& thisValue,
                           UInt32 argc, Value* argv) {
  TypeTraits* declaring = entry.GetIndexTraits();
  LoadedAbcFile* file = declaring ? declaring->GetAbcFile() : nullptr;
  const AbcMethodInfo* method = file ? file->GetMethodInfo(entry.GetIndex()) : nullptr;
  // A negative BodyIndex means the method has no body. Refusing it here also keeps the cast to
  // UInt32 below from turning it into a huge index.
  if (!method || method->BodyIndex < 0) {
    vm->ThrowVerifyError(kError_NotImplemented);
    return false;
  }
  // Scope and traits come from the declaring class, not from the receiver's, so an inherited
  // method still resolves names where it was defined.
  vm->PushCallFrame(callee, file, UInt32(method->BodyIndex), thisValue, argc, argv, false,
                    &declaring->GetValueArray(), declaring);
  return true;
}

}  // namespace

// Builds the call on the operand stack: this goes to top[1] and argument i to top[2 + i]. With
// argc 2 the slots top[1] to top[3] are filled and the new top is top + 3. false means that the
// function did not run and the stack is restored, so the caller can take another route.
AMB_ALWAYS_INLINE bool VirtualMachine::RunFunctionFromStack(FunctionObjectBase* function, const AbcFramePlan* plan,
                                                            const ValueArray* outerScope, const Value& thisValue,
                                                            Value* result, UInt32 argc, const Value* argv) {
  Value* const top = mOperands.GetTop();
  // Room is needed for the arguments plus this, and it is tested before anything is written, so
  // this exit has nothing to undo.
  if (!mOperands.HasRoomAbove(top, argc + 1)) return false;
  // The slots above the top are raw storage, so they are copy-constructed, not assigned.
  top[1].CopyConstruct(thisValue);
  for (UInt32 i = 0; i < argc; ++i) top[2 + i].CopyConstruct(argv[i]);
  mOperands.SetTop(top + 1 + argc);
  // The function without a count of its own (the caller holds it): the
  // frame's copy counts it.
  Value callee;
  callee.InitObjectKind(ValueKind::Function, nullptr);
  callee.mPayload.pObject = function;
  const bool pushed = PushStackFrame(plan, argc, nullptr, callee, outerScope, nullptr, false);
  if (!pushed) {
    // No frame took over the copies, so the top is set back and the argc + 1 values made above are
    // released here.
    mOperands.SetTop(top);
    Value::ReleaseRange(top + 1, argc + 1);
    return false;
  }
  RunTopFrameForResult(result);
  return true;
}

bool VirtualMachine::ExecuteFunctionFromStack(FunctionObjectBase* function, const Value& thisValue, Value* result,
                                              UInt32 argc, const Value* argv) {
  // Without a plan nothing is touched and false sends ExecuteValue to the function's own Execute.
  const AbcFramePlan* plan = FindFunctionPlan(function);
  return plan && RunFunctionFromStack(function, plan, function->GetSavedScope(), thisValue, result, argc, argv);
}

// Does the lookup of function, plan and scope once, for callers that run the same callee many
// times. A callee that does not qualify leaves pPlan null, which sends ExecuteRepeatedCall through
// ExecuteValue.
void VirtualMachine::PrepareRepeatedCall(const Value& callee, RepeatedCall* call) {
  *call = RepeatedCall();
  if (!callee.IsKind(ValueKind::Function) || callee.IsWeak()) return;
  ScriptObject* object = GetScriptObject(callee);
  FunctionObjectBase* function = object ? object->AsFunctionObject() : nullptr;
  const AbcFramePlan* plan = function ? FindFunctionPlan(function) : nullptr;
  if (!plan) return;
  // ExecuteRepeatedCall may run either this function or the callee passed to it, so both must be
  // the same one, and the caller must keep it alive between the calls.
  call->pFunction = function;
  call->pPlan = plan;
  call->pOuterScope = function->GetSavedScope();
}

void VirtualMachine::ExecuteRepeatedCall(const RepeatedCall& call, const Value& callee, const Value& thisValue,
                                         Value* result, UInt32 argc, Value* argv) {
  // As ExecuteTableEntry: inside a run, of ExecuteValue's steps only the
  // native depth's count applies to the direct push.
  if (call.pPlan && mNativeDepth < kMaxNativeDepth && mRunDepth > 0 && !mRunTerminated) {
    ++mNativeDepth;
    const bool done = RunFunctionFromStack(call.pFunction, call.pPlan, call.pOuterScope, thisValue, result, argc, argv);
    --mNativeDepth;
    // On false the stack is restored and the depth count is back, so ExecuteValue starts the call
    // afresh and raises any error itself.
    if (done) return;
  }
  ExecuteValue(callee, thisValue, result, argc, argv, false);
}

void VirtualMachine::ExecuteTableEntry(TypeTraits* traits, UInt32 index, const Value& thisValue, Value* result,
                                       UInt32 argc, Value* argv, bool pushMode) {
  Value callee;
  callee.InitVTableInd(index, traits);
  // An ABC method inside a run goes straight to its frame: of
  // ExecuteValue's steps only the native depth's count applies to it.
  MethodTable* table = traits ? traits->GetMethodTable() : nullptr;
  // Cases that fail this test, such as a thunk entry, a bad index, the depth limit or a terminated
  // run, go to ExecuteValue, which calls the entry or raises the matching error.
  if (table && index < table->GetCount() && table->GetEntry(index).IsKind(ValueKind::MethodInd) &&
      mNativeDepth < kMaxNativeDepth && mRunDepth > 0 && !mRunTerminated) {
    ++mNativeDepth;
    // In push mode the frame is only pushed and result is not written; the running loop executes
    // the method after this returns.
    if (pushMode)
      PushEntryFrame(this, table->GetEntry(index), callee, thisValue, argc, argv);
    else
      CallAbcMethod(table->GetEntry(index), callee, thisValue, result, argc, argv, pushMode);
    --mNativeDepth;
    return;
  }
  ExecuteValue(callee, thisValue, result, argc, argv, pushMode);
}

void VirtualMachine::CallNativeMethod(const NativeMethodRecord* record, const Value& thisValue, Value* result,
                                      UInt32 argc, Value* argv, bool pushMode) {
  if (!record || !record->Thunk) {
    ThrowTypeError(kError_CallOfNonFunction);
    return;
  }
  const UInt32 maxArgs = record->GetMaxArgs();
  // kMethod_AnyCount turns off both bounds, the minimum included. With a minimum of 1 and a
  // maximum of 3, argc 0 or 4 raises ArgumentError and 1 to 3 pass.
  if (maxArgs != kMethod_AnyCount && (argc > maxArgs || argc < record->GetMinArgs())) {
    ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  // This check can refuse the call, in which case the thunk does not run and result stays as it
  // was.
  if (!CheckNativeCallTime()) return;
  record->Thunk(record, this, const_cast<Value*>(&thisValue), result, argc, argv);
  if (pushMode && !IsExceptionPending()) PushResult(result);
}

void VirtualMachine::CallAndDiscardResult(const Value& function, const Value& thisValue, UInt32 argc, Value* argv,
                                          bool flag) {
  CountedValue result;
  // flag is the reverse of push mode: true runs the callee to its end here, false leaves an ABC
  // method's frame to the running loop.
  ExecuteValue(function, thisValue, &result, argc, argv, !flag);
}

// Push mode leaves the entry's frame to the running loop; otherwise the
// method runs now.
void VirtualMachine::CallAbcMethod(const Value& entry, const Value& callee, const Value& thisValue, Value* result,
                                   UInt32 argc, Value* argv, bool pushMode) {
  // The count from before the push shows whether a frame was really added. Without the comparison
  // below, RunTopFrameForResult could run a frame that belongs to the caller.
  const UInt32 frames = mFrameCount;
  if (!PushEntryFrame(this, entry, callee, thisValue, argc, argv)) return;
  if (pushMode || IsExceptionPending() || mFrameCount == frames) return;
  RunTopFrameForResult(result);
}

// VirtualMachine - slots

bool VirtualMachine::ReadSlot(SlotEntry* slot, Value* out, const Value& thisValue, MethodTable* table,
                              bool forCall) {
  // A table passed in marks a read through super, so it also sets the parent flag of any closure
  // made.
  return ReadSlotOf(this, slot, out, thisValue, table, table != nullptr, forCall);
}

bool ScriptObject::ReadSlot(SlotEntry* slot, Value* out) {
  Value self;
  InitReceiverValue(&self, this);
  MethodTable* table = GetTraits()->GetMethodTable();
  // The table is the object's own, so parent is passed as false. The VM's form would take any
  // non-null table for a read through super and bind the closure to the parent's method.
  const bool ok = table && ReadSlotOf(GetVM(), slot, out, self, table, false, false);
  self.Release();
  return ok;
}

bool VirtualMachine::WriteSlot(SlotEntry* slot, const Value& v, const Value& thisValue, MethodTable* table) {
  // Read-only slots accept writes while mPropertyNesting is at least 1; outside of that they raise
  // ReferenceError.
  if (slot->IsReadOnly() && mPropertyNesting < 1) {
    ThrowReferenceError(kError_WriteToReadOnly);
    return false;
  }
  const UInt32 binding = slot->GetBinding();
  const UInt32 offset = slot->GetOffset();
  CountedValue c;
  // Untyped native Value and object fields take the value as it is.
  const bool untypedNative = slot->IsUnmanaged() && !slot->pThird && !slot->pType &&
                             (binding == kBinding_Value || binding == kBinding_Object);
  // Storage writes are coerced to the slot's type first. Class values, untyped native fields and
  // the method and accessor bindings keep the value as given, so a setter receives it unconverted.
  if (!v.IsKind(ValueKind::Class) && binding <= kBinding_NativeText && !untypedNative) {
    StaticTraits* type = slot->GetType(this);
    if (!type) {
      ThrowVerifyError(kError_ClassNotFound);
      return false;
    }
    if (!type->Coerce(v, &c)) {
      ThrowTypeError(kError_CoercionFailed);
      return false;
    }
  } else {
    c = v;
  }
  // The cases below take object pointers out of c and store them in fields that keep a counted
  // reference, so c has to be strong before that.
  c.MakeStrong();

  ScriptObject* object = nullptr;
  // The range stops at kBinding_String: native text is refused below whatever the receiver is, so
  // it needs no object.
  if (binding >= kBinding_ValueArray && binding <= kBinding_String) {
    object = GetScriptObject(thisValue);
    if (!object) {
      ThrowTypeError(kError_NullPointer);
      return false;
    }
  }
  switch (binding) {
    case kBinding_ValueArray: {
      ValueArray* values = object->GetSlotValues();
      if (!values || offset >= values->GetCount()) return false;
      (*values)[offset].Assign(c);
      return true;
    }
    case kBinding_Value:
      reinterpret_cast<Value*>(object->GetSlotAddress(offset))->Assign(c);
      return true;
    case kBinding_TaggedObject: {
      const UPInt word = TaggedWordOf(c);
      const UPInt old = LoadAt<UPInt>(object, offset);
      // The same object with the same tag is already stored, so no count has to change.
      if (word == old) return true;
      // The order matters: the new object is counted before the old one is released, and the field
      // already holds the new word when Release may destroy the old object.
      if (word) reinterpret_cast<GcObject*>(word & ~UPInt(7))->AddRef();
      StoreAt<UPInt>(object, offset, word);
      // A word with bit 0 set is overwritten without a release, as the field holds no count for
      // it.
      if (old && !(old & 1)) reinterpret_cast<GcObject*>(old & ~UPInt(7))->Release();
      return true;
    }
    case kBinding_Object: {
      GcObject* target = GetScriptObject(c);
      const UPInt old = LoadAt<UPInt>(object, offset);
      // There is no test for an equal object here. Counting the target first keeps its count from
      // reaching zero when the field already holds it.
      if (target) target->AddRef();
      StoreAt<GcObject*>(object, offset, target);
      if (old && !(old & 1)) reinterpret_cast<GcObject*>(old)->Release();
      return true;
    }
    case kBinding_Boolean:
      StoreAt<UInt8>(object, offset, c.mPayload.Bool);
      return true;
    case kBinding_Int:
    case kBinding_UInt:
      // Coercion can deliver an integer as a Number, as CoerceDefault does, so it is converted
      // back. Both bindings store the same 32 bits: -1.0 becomes -1 and is stored as 0xFFFFFFFF.
      StoreAt<UInt32>(object, offset,
                      c.IsKind(ValueKind::Number) ? UInt32(DoubleToInt32(c.GetNumber())) : c.GetUInt());
      return true;
    case kBinding_Number: {
      double d = c.GetNumber();
      // The Number read above is meaningful only for a Number value; for Int and UInt it is
      // replaced by the converted integer.
      if (c.IsKind(ValueKind::Int)) d = double(c.GetInt());
      if (c.IsKind(ValueKind::UInt)) d = double(c.GetUInt());
      StoreAt<double>(object, offset, d);
      return true;
    }
    case kBinding_String: {
      // Kept as held: a text being built in a field stays pending.
      ScriptStringNode* node = c.IsKind(ValueKind::String) ? c.GetStringNodeAsHeld() : nullptr;
      ScriptStringNode* old = LoadAt<ScriptStringNode*>(object, offset);
      // The new node is counted before the old one is dropped, so storing the string the field
      // already holds is harmless. A value that is not a string stores a null node.
      if (node) node->AddRef();
      StoreAt<ScriptStringNode*>(object, offset, node);
      if (old) old->DropRef();
      return true;
    }
    case kBinding_NativeText:
    case kBinding_Getter:
      ThrowReferenceError(kError_WriteToReadOnly);
      return false;
    case kBinding_Method:
      ThrowReferenceError(IsPrimitiveKind(thisValue.GetKind()) ? kError_CannotCreateProperty : kError_AssignToMethod);
      return false;
    case kBinding_Setter:
    case kBinding_GetterSetter: {
      CountedValue result(Value::GetUndefinedConst());
      // The setter sits one entry after the slot's offset, where the getter goes: with offset 8
      // the getter is entry 8 and the setter entry 9. Slots with a setter alone use the same
      // layout.
      return CallAccessor(this, table, offset + 1, thisValue, &result, 1, &c);
    }
    default:
      return false;
  }
}

// MethodTable - closures

void MethodTable::GetMethodClosure(Value* out, UInt32 index, GcObject* receiver, bool parent) const {
  // out must already be a constructed value here, since each path assigns to it.
  if (index >= GetCount()) {
    out->SetUndefined();
    return;
  }
  const Value& entry = mEntries[index];
  Value made;
  switch (entry.GetKind()) {
    case ValueKind::MethodInd:
      // The closure keeps the index and not the method, so ExecuteValue looks the entry up again
      // at call time, in the receiver's table or, with parent set, in the table of its parent.
      made.InitVTableIndClosure(index, receiver, parent);
      break;
    case ValueKind::Thunk:
      // A native closure holds its record directly, so the call needs no table and the parent flag
      // has no effect on it.
      made.InitThunkClosure(entry.GetThunk(), receiver);
      break;
    default:
      // Entries of other kinds are handed out as they are, without binding the receiver.
      out->Assign(entry);
      return;
  }
  // Assign gives out its own hold on the closure, so the local one is released afterwards.
  out->Assign(made);
  made.Release();
}

// PropertyRef - reading

bool PropertyRef::GetValue(VirtualMachine* vm, Value* out, bool forCall, const Multiname* name) const {
  switch (GetTag()) {
    case kTag_Object:
      // A tag without a target breaks out to the end, where out becomes undefined and false
      // reports the miss.
      if (mTarget == kNoObject) break;
      out->InitObject(GetTargetObject());
      return true;
    case kTag_DynamicCell:
      if (mTarget == kDynamicNotFound) break;
      out->CopyConstruct(*GetDynamicCell());
      return true;
    case kTag_Slot:
      // The null table makes the read use the receiver's own method table, so this is not a read
      // through super.
      if (mTarget != kScopePrototype) return vm->ReadSlot(GetSlot(), out, This, nullptr, forCall);
      // A hit on a scope object's prototype chain names only the scope
      // object: read the property again by name from it.
      out->InitUndefined();
      // The second lookup needs both a name and a receiver. If either is missing the read fails,
      // with out already undefined.
      return name && !This.IsUndefined() && vm->GetPropertyOfValue(This, *name, out);
    default:
      out->InitUndefined();
      return true;
  }
  out->InitUndefined();
  return false;
}

// StaticTraits - default coercion

bool StaticTraits::CoerceDefault(const Value& v, Value* out) {
  StaticTraits* objectTraits = mpVM->GetObjectClassTraits();
  // The Object class takes each of the kinds tested against isObject below; another type has to
  // match by its type code.
  const bool isObject = this == objectTraits;
  const SInt32 code = GetTypeCode();
  switch (v.GetKind()) {
    case ValueKind::Undefined:
      // Undefined becomes null whatever the target type is.
      out->SetNull();
      return true;
    case ValueKind::Boolean:
      if (!isObject && code != kTypeCode_Boolean) return false;
      out->Assign(v);
      return true;
    case ValueKind::Int:
      if (!isObject && code != kTypeCode_Int && code != kTypeCode_Number) return false;
      // An accepted Int leaves as a Number even when the target is the int type: 7 becomes 7.0.
      // WriteSlot turns it back into 32 bits for integer fields.
      out->SetNumber(double(v.GetInt()));
      return true;
    case ValueKind::UInt:
      if (!isObject && code != kTypeCode_UInt && code != kTypeCode_Number) return false;
      out->SetNumber(double(v.GetUInt()));
      return true;
    case ValueKind::Number:
      if (!isObject && code != kTypeCode_Number) return false;
      out->Assign(v);
      return true;
    case ValueKind::Thunk:
    case ValueKind::VTableInd:
      if (!isObject && code != kTypeCode_Function) return false;
      out->Assign(v);
      return true;
    case ValueKind::String:
      if (!isObject && code != kTypeCode_String) return false;
      out->Assign(v);
      return true;
    case ValueKind::Namespace:
      if (!isObject && code != kTypeCode_Namespace) return false;
      out->Assign(v);
      return true;
    case ValueKind::Object:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::Class: {
      ScriptObject* object = GetScriptObject(v);
      // A null reference has no class to test, so it fits any type and is assigned unchanged.
      if (object) {
        // A Class value is tested by the class object's static traits, an instance by the traits
        // the VM finds for it.
        StaticTraits* start = v.IsKind(ValueKind::Class) ? static_cast<ClassObject*>(object)->GetStaticTraits()
                                                         : mpVM->GetStaticTraits(v);
        if (!start || !start->InheritsOrImplements(this)) return false;
      }
      out->Assign(v);
      return true;
    }
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      // Closures pass without a look at the target type.
      out->Assign(v);
      return true;
    default:
      // Other kinds are accepted but out is not written, so it keeps what the caller put there.
      return true;
  }
}

// VirtualMachine - construction for native code

bool VirtualMachine::ConstructInstance(GcRef<ScriptObject>* holder, ClassObject* classObject, UInt32 argc,
                                       Value* argv) {
  CountedValue result;
  // Frames above this count belong to the constructor. The ones below are the caller's and must
  // not be run from here.
  const UInt32 frames = mFrameCount;
  if (classObject) classObject->Construct(&result, argc, argv, true);
  // Run now: the constructor's frames end before the object is used.
  RunFramesAbove(frames);
  return TakeConstructed(this, holder, result);
}

// Run mode 1 runs the constructor's ABC frames at once; callers of run
// mode 0 compare frame counts and run them themselves.
bool VirtualMachine::ConstructByClassName(const char* name, ClassDomain* domain, Value* out, UInt32 argc,
                                          Value* argv, bool runNow) {
  // A null name is looked up as an empty one, which keeps strlen from reading a null pointer.
  const char* text = name ? name : "";
  // A name that names no class fails quietly (an exception that making
  // the class raised stays pending).
  ClassObject* classObject = GetClassByName(text, std::strlen(text), domain);
  if (!classObject) return false;
  // The class stays alive while its constructor runs.
  GcRef<ClassObject> held(classObject);
  CountedValue result;
  const UInt32 frames = mFrameCount;
  classObject->Construct(&result, argc, argv, runNow);
  if (runNow) RunFramesAbove(frames);
  // A constructor can fail by throwing or by leaving no value. Either way out is not touched, and
  // an exception stays pending for the caller.
  if (IsExceptionPending() || result.IsUndefined() || result.IsNull()) return false;
  out->Assign(result);
  return true;
}

bool VirtualMachine::ConstructObjectByName(GcRef<ScriptObject>* holder, const char* name, UInt32 argc,
                                           Value* argv) {
  CountedValue result;
  // The return value is not needed: on failure result stays without an object or an exception is
  // pending, and TakeConstructed tests for both. Unlike ConstructByClassName, this form then
  // clears the exception.
  ConstructByClassName(name, GetCurrentClassDomain(), &result, argc, argv, true);
  return TakeConstructed(this, holder, result);
}

// VirtualMachine - conversions

bool VirtualMachine::ToPrimitiveInPlace(Value* v) {
  Value result;
  result.InitUndefined();
  if (!v->ToPrimitive(this, &result, 0)) {
    // On failure v still holds its original value; only the scratch result is dropped.
    result.Release();
    return false;
  }
  // After the swap v holds the primitive and result the old value, so the release below frees the
  // original.
  Value::Swap(v, &result);
  result.Release();
  return true;
}

ScriptString VirtualMachine::ValueToString(const Value& v) {
  // The text starts as the empty string, so there is a valid string to return even if the
  // conversion writes nothing.
  ScriptString text = GetEmptyString();
  v.ToString(this, &text);
  return text;
}

}  // namespace AS3
}  // namespace Ambrel
