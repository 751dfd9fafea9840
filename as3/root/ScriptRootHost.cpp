// ScriptRoot - the host interface: conversions between script values and
// host values, path resolution, variables, invocation and object creation,
// and the object operations of managed host values.
#include "as3/root/ScriptRoot.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/Conversions.h"
#include "as3/vm/Namespace.h"
#include "as3/vm/PropertyRef.h"
#include "as3/vm/ValueArray.h"
#include "kernel/MessageLog.h"
#include "kernel/Utf8.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/HostValue.h"
#include "movie/display/MovieImpl.h"

#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace AS3 {

using Vyx::HostValue;

namespace {

// The payload a failed numeric conversion leaves: NaN as a double, 0 as
// an int.
constexpr UInt64 kNaNBits = 0xFFF8000000000000ull;

// Built-in type codes of the display classes (DisplayObject to Loader)
// and of the containers among them.
constexpr SInt32 kFirstDisplayTypeCode = 17;
// ResolvePath looks for a child by name only if the type code lies from this one up to the last. A
// code of 23 is still a display object but is not searched.
constexpr SInt32 kFirstContainerTypeCode = 24;
constexpr SInt32 kLastDisplayTypeCode = 28;

// Arguments kept on the stack before Invoke takes heap storage.
constexpr UInt32 kLocalArgCount = 10;

// A class object gives -1 like null does, so the class Array itself is not mistaken for an array
// instance.
SInt32 InstanceTypeCode(const ScriptObject* object) {
  const TypeTraits* traits = object ? object->GetTraits() : nullptr;
  return traits && !traits->IsClassSide() ? traits->GetTypeCode() : -1;
}

// The kind alone is not enough: a value can be of an object kind and still hold a null pointer,
// and callers use the pointer right after this test.
bool IsObjectValue(const Value& v) { return IsScriptObjectKind(v.GetKind()) && v.GetObject(); }

void ReleaseHostValue(HostValue* v) { HostValueArray::ReleaseEntry(v); }

// Undefined, with the conversion request dropped.
void ResetHostValue(HostValue* v) {
  ReleaseHostValue(v);
  // Cleared along with the type, so nobody finds a stale pointer in a value that was just
  // released.
  v->Payload.Bits = 0;
  v->Extra = 0;
}

// A member read: 1 found (out holds it), 0 not found, -1 the read raised
// (the exception stays pending).
int ReadMember(VirtualMachine* vm, const Value& object, const ScriptString& name, CountedValue* out) {
  // An exception that was pending before the call is not blamed on this read; only a new one gives
  // -1.
  const bool wasPending = vm->IsExceptionPending();
  Value raw;
  raw.InitUndefined();
  const bool found = vm->GetPropertyOfValue(object, Multiname(vm->GetPublicNamespace(), name), &raw);
  // The swap moves the result into out without touching reference counts. The release that follows
  // then drops whatever out held before.
  Value::Swap(out, &raw);
  raw.Release();
  if (!wasPending && vm->IsExceptionPending()) return -1;
  return found ? 1 : 0;
}

// Script values of host arguments: the first kLocalArgCount on the
// stack, more in one block of the script root's heap.
class ArgumentValues {
 public:
  ArgumentValues(ScriptRoot* root, Heap* heap, const HostValue* args, UInt32 count) : mCount(0) {
    mpValues = Local();
    // With 10 arguments the stack storage is enough; with 11 all of them go into one heap block
    // and the stack storage stays unused.
    if (count > kLocalArgCount) {
      mpValues = static_cast<CountedValue*>(heap->Alloc(UPInt(count) * sizeof(CountedValue)));
      if (!mpValues) {
        // mCount is still 0 here while count is above the stack limit, so IsComplete returns false
        // and the caller gives up before using any value.
        mpValues = Local();
        return;
      }
      mHeapBlock = true;
    }
    for (; mCount < count; ++mCount) {
      // mCount goes up only after an entry is constructed, so the destructor finds exactly the
      // constructed ones. With null args the entries stay as constructed.
      new (&mpValues[mCount]) CountedValue();
      if (args) root->FromHostValue(args[mCount], &mpValues[mCount]);
    }
  }
  ~ArgumentValues() {
    while (mCount > 0) mpValues[--mCount].~CountedValue();
    // The entries were destroyed by hand above, because the block is raw memory and freeing it
    // runs no destructors.
    if (mHeapBlock) Memory::Free(mpValues);
  }
  // false when the block could not be had.
  bool IsComplete(UInt32 count) const { return mCount == count; }
  UInt32 GetCount() const { return mCount; }
  Value* GetValues() { return mpValues; }

 private:
  CountedValue* Local() { return reinterpret_cast<CountedValue*>(mStorage); }

  // Raw storage: only the first mCount entries are constructed.
  alignas(CountedValue) unsigned char mStorage[kLocalArgCount * sizeof(CountedValue)];
  // Points into this object's own storage or at the heap block. A byte copy of the object would
  // therefore point into the original, so it must be passed by reference.
  CountedValue* mpValues;
  UInt32 mCount;
  bool mHeapBlock = false;
};

}  // namespace

// Conversions

void ScriptRoot::ToHostValue(const Value& v, HostValue* inOut) {
  // Works in two steps: first the target type is chosen, from the request in inOut or else from
  // the kind of v, then the old content is released and the new one written. The request sits in
  // the type word, so it has to be read before that release. inOut must hold an initialized value.
  // An Int 7 with a request for Number gives 7.0, and without a request it stays an Int.
  UInt32 target;
  const ValueKind kind = v.GetKind();
  const bool isObject = IsObjectValue(v);
  const bool isClosure = kind == ValueKind::ThunkClosure || kind == ValueKind::VTableIndClosure;
  if (inOut->IsConversionRequest()) {
    target = inOut->GetType();
    // Object and closure requests need a value of that form; anything
    // else gives Null rather than reading a payload as a pointer.
    if (target >= HostValue::Object && target <= HostValue::DisplayObject) {
      // Array and DisplayObject requests become Object as well; the Object case below sets the
      // precise type from what the object really is.
      target = isObject ? UInt32(HostValue::Object) : UInt32(HostValue::Null);
    } else if (target == HostValue::Closure) {
      target = isClosure && v.GetReceiver() ? UInt32(HostValue::Closure) : UInt32(HostValue::Null);
    } else if (target > HostValue::Closure) {
      target = HostValue::Undefined;
    }
  } else {
    switch (kind) {
      case ValueKind::Undefined: target = HostValue::Undefined; break;
      case ValueKind::Boolean: target = HostValue::Boolean; break;
      case ValueKind::Int: target = HostValue::Int; break;
      case ValueKind::UInt: target = HostValue::UInt; break;
      case ValueKind::Number: target = HostValue::Number; break;
      case ValueKind::Object:
      case ValueKind::Class:
      case ValueKind::Function:
      // Classes and functions travel as plain objects. FromHostValue gets their kind back from the
      // traits of the object.
      case ValueKind::ThunkFunction: target = isObject ? HostValue::Object : HostValue::Null; break;
      case ValueKind::ThunkClosure:
      case ValueKind::VTableIndClosure: target = v.GetReceiver() ? HostValue::Closure : HostValue::Null; break;
      default: target = HostValue::String; break;
    }
  }
  ReleaseHostValue(inOut);
  inOut->Payload.Bits = 0;
  inOut->Extra = 0;
  MovieVirtualMachine* vm = mpVM;
  switch (target) {
    case HostValue::Undefined:
    case HostValue::Null:
      inOut->TypeWord = target;
      return;
    case HostValue::Boolean:
      inOut->TypeWord = target;
      inOut->Payload.Bool = v.ToBoolean() ? 1 : 0;
      return;
    case HostValue::Int:
    case HostValue::UInt: {
      inOut->TypeWord = target;
      SInt32 i = 0;
      UInt32 u = 0;
      const bool ok = target == HostValue::Int ? v.ToInt32(&i) : v.ToUInt32(&u);
      if (!ok) {
        // A conversion can run script and raise. The host gets the failure payload instead, and no
        // exception is left behind for the next call.
        if (vm && vm->IsExceptionPending()) vm->OutputAndClearException();
        inOut->Payload.Bits = kNaNBits;
        return;
      }
      if (target == HostValue::Int) inOut->Payload.Int = i;
      else inOut->Payload.UInt = u;
      return;
    }
    case HostValue::Number: {
      inOut->TypeWord = target;
      double d = 0;
      // Undefined is sorted out before ToNumber is called and takes the same way as a failed
      // conversion.
      if (kind == ValueKind::Undefined || !v.ToNumber(&d)) {
        if (vm && vm->IsExceptionPending()) vm->OutputAndClearException();
        inOut->Payload.Bits = kNaNBits;
        return;
      }
      inOut->Payload.Number = d;
      return;
    }
    case HostValue::String:
    case HostValue::StringW: {
      // The default for a value that is no string while there is no virtual machine to convert it.
      ScriptString text = GetBuiltinName(kName_Empty);
      if (kind == ValueKind::String) {
        text = ScriptString(v.GetStringNode());
      } else if (vm) {
        text = vm->ValueToString(v);
        if (vm->IsExceptionPending()) vm->OutputAndClearException();
      }
      ScriptStringNode* node = text.GetNode();
      // SetRaw and the holder need a real node, so a string without one is replaced by the empty
      // node.
      if (!node) node = GetStringManager()->GetEmptyNode();
      if (target == HostValue::String) {
        // text drops its own reference when it goes out of scope, so the host value needs one of
        // its own. Releasing the host value gives it back.
        node->AddRef();
        inOut->SetRaw(&mHostInterface, UInt32(HostValue::String) | HostValue::kFlag_Managed, node);
        return;
      }
      WideStringHolder* holder = WideStringHolder::Create(mpMovie ? mpMovie->GetHeap() : nullptr, node);
      if (!holder) {
        inOut->TypeWord = HostValue::Undefined;
        return;
      }
      // The value takes the holder's only reference.
      inOut->SetRaw(&mHostInterface, UInt32(HostValue::StringW) | HostValue::kFlag_Managed,
                    const_cast<Char32*>(holder->GetText()));
      return;
    }
    case HostValue::Object: {
      ScriptObject* object = GetScriptObject(v);
      // Codes 17 to 28 become DisplayObject and the array code becomes Array. A class object has
      // code -1 and stays Object.
      const SInt32 code = InstanceTypeCode(object);
      UInt32 type = HostValue::Object;
      if (code >= kFirstDisplayTypeCode && code <= kLastDisplayTypeCode) type = HostValue::DisplayObject;
      else if (code == kTypeCode_Array) type = HostValue::Array;
      object->AddRef();
      inOut->SetRaw(&mHostInterface, type | HostValue::kFlag_Managed, object);
      return;
    }
    case HostValue::Closure: {
      GcObject* receiver = v.GetReceiver();
      receiver->AddRef();
      // A closure needs two words. The first is the receiver, with a tag bit set for a method
      // table closure; the second is the method index in that case and the address of the native
      // method record otherwise. The tag shares the word with the pointer, so the receiver must be
      // read back through GetClosureObject, as FromHostValue does.
      UPInt word = reinterpret_cast<UPInt>(receiver);
      UPInt method = v.GetIndex();
      if (kind == ValueKind::VTableIndClosure) word |= HostValue::kClosureTag_MethodTable;
      else method = reinterpret_cast<UPInt>(v.GetThunk());
      inOut->SetRaw(&mHostInterface, UInt32(HostValue::Closure) | HostValue::kFlag_Managed, reinterpret_cast<void*>(word),
                    method);
      return;
    }
    default:
      inOut->TypeWord = HostValue::Undefined;
      return;
  }
}

// The way back from ToHostValue. Managed payloads already are script strings, objects or receivers
// and are used directly, while plain host text goes through the string manager first. A type that
// is not listed leaves out as it was.
void ScriptRoot::FromHostValue(const HostValue& v, CountedValue* out) {
  ScriptStringManager* strings = GetStringManager();
  switch (v.GetMaskedType()) {
    case HostValue::Undefined: out->SetUndefined(); return;
    case HostValue::Null: out->SetNull(); return;
    case HostValue::Boolean: out->SetBool(v.Payload.Bool != 0); return;
    case HostValue::Int: out->SetInt(v.GetInt()); return;
    case HostValue::UInt: out->SetUInt(v.GetUInt()); return;
    case HostValue::Number: out->SetNumber(v.GetNumber()); return;
    case HostValue::String: {
      if (v.IsManaged()) {
        ScriptStringNode* node = static_cast<ScriptStringNode*>(v.GetData());
        // The manager's null node stands for a null string, so it comes out as script null and not
        // as a text.
        if (!node || node == strings->GetNullNode()) out->SetNull();
        else out->AssignStringNode(node);
        return;
      }
      const char* text = v.Payload.pString;
      if (!text) {
        out->AssignString(GetBuiltinName(kName_Empty));
        return;
      }
      out->AssignString(ScriptString::Adopt(strings->CreateNode(text, std::strlen(text))));
      return;
    }
    case HostValue::StringW: {
      const Char32* text = v.GetStringW();
      if (v.IsManaged() && text) {
        // A managed wide text sits inside its holder, so the original node is found from the text
        // pointer and nothing is decoded.
        out->AssignStringNode(WideStringHolder::FromText(text)->GetNode());
        return;
      }
      if (!text) {
        out->AssignString(GetBuiltinName(kName_Empty));
        return;
      }
      out->AssignString(ScriptString::Adopt(strings->CreateFromWide(text)));
      return;
    }
    case HostValue::Object:
    case HostValue::Array:
    case HostValue::DisplayObject: {
      ScriptObject* object = static_cast<ScriptObject*>(v.GetData());
      if (!object) {
        out->SetNull();
        return;
      }
      CountedValue made;
      // Host values do not keep the script kind of an object, so it is worked out again here:
      // class side traits give a class, the function type code gives a function, the rest are
      // objects.
      if (object->GetTraits()->IsClassSide()) made.AssignClass(object);
      else if (InstanceTypeCode(object) == kTypeCode_Function) made.InitObjectKind(ValueKind::Function, object);
      else made.AssignObject(object);
      *out = made;
      return;
    }
    case HostValue::Closure: {
      GcObject* receiver = static_cast<GcObject*>(v.GetClosureObject());
      Value made;
      if (v.IsMethodTableClosure()) made.InitVTableIndClosure(UInt32(v.GetClosureMethod()), receiver, false);
      else made.InitThunkClosure(reinterpret_cast<const NativeMethodRecord*>(v.GetClosureMethod()), receiver);
      // made takes over the old content of out in the swap, and the release below drops it.
      Value::Swap(out, &made);
      made.Release();
      return;
    }
    default:
      return;
  }
}

// Paths

namespace {

// A prefix word of length n at path, followed by the end or ".".
bool StartsWithWord(const char* path, const char* word, UPInt n) {
  // path[n] is read only once n characters have matched, so a shorter path is not read past its
  // end.
  return std::strncmp(path, word, n) == 0 && (path[n] == 0 || path[n] == '.');
}

}  // namespace

// Tries the whole path as a global name first, then walks it name by name from the stage or the
// root clip. For "root.menu.title" the word "root" selects the root clip, "menu" is read on it and
// "title" on the result. A last name that nobody has still returns true, with undefined in out;
// false stands for a missing stage or start object, or for a read that failed.
bool ScriptRoot::ResolvePath(const char* path, CountedValue* out) {
  out->SetUndefined();
  if (!path || !CreateVM() || !mpStage) return false;
  MovieVirtualMachine* vm = mpVM;
  DisplayObjectBinding* stageBinding = BindingOf(mpStage);
  ScriptObject* stageObject = stageBinding ? stageBinding->GetScriptObject() : nullptr;
  if (!stageObject) return false;
  const UPInt size = std::strlen(path);

  // A global of the whole path: a class or a package-level name.
  if (size) {
    Multiname whole;
    Multiname::FromQualifiedName(&whole, vm, path, size);
    const bool wasPending = vm->IsExceptionPending();
    // The search uses the class domain of the stage if there is one, so classes of the root movie
    // are found, and the default domain otherwise.
    TypeTraits* classTraits = vm->FindClassTraitsInDomain(whole, stageBinding->GetClassDomain()
                                                                      ? stageBinding->GetClassDomain()
                                                                      : vm->GetDefaultDomain());
    PropertyRef ref;
    if (!vm->IsExceptionPending()) vm->FindPropertyInGlobals(&ref, vm->GetGlobalObjects(), whole, classTraits);
    if (!wasPending && vm->IsExceptionPending()) {
      // A failed lookup only means that the path is no global, so its error is dropped without
      // output and the walk below gets its turn.
      vm->ClearException();
    } else if (ref.IsFound()) {
      Value raw;
      raw.InitUndefined();
      const bool ok = ref.GetValue(vm, &raw, false, &whole);
      Value::Swap(out, &raw);
      raw.Release();
      // Here the global does exist and reading it failed, so the path is not tried as a display
      // path any more.
      if (!ok || vm->IsExceptionPending()) {
        vm->OutputAndClearException();
        out->SetUndefined();
        return false;
      }
      return true;
    }
  }

  CountedValue current;
  // The starting point when no known word leads the path: "menu.title" looks for "menu" on the
  // stage object.
  current.AssignObject(stageObject);
  const char* p = path;
  // "_level" must be followed by exactly one character. The test for p[6] comes before p[7], so
  // the read stays within the string.
  const bool rootWord = StartsWithWord(p, "root", 4) || StartsWithWord(p, "_root", 5) ||
                        (std::strncmp(p, "_level", 6) == 0 && p[6] && (p[7] == 0 || p[7] == '.'));
  if (StartsWithWord(p, "stage", 5)) {
    p += 5;
  } else if (rootWord || *p == 0 || *p == '.') {
    // The second letter tells the words apart: "_root" has r and skips 5, "_level0" has l and
    // skips 7, "root" has o and skips 4. An empty path or a leading dot skips nothing and also
    // starts at the root clip.
    if (rootWord) p += (p[1] == 'r' ? 5 : p[1] == 'l' ? 7 : 4);
    Vyx::Sprite* clip = mpStage->GetRootClip();
    DisplayObjectBinding* clipBinding = clip ? BindingOf(clip) : nullptr;
    ScriptObject* clipObject = clipBinding ? clipBinding->GetScriptObject() : nullptr;
    if (!clipObject) return false;
    current.AssignObject(clipObject);
  }
  if (*p == '.') ++p;

  ScriptStringManager* strings = GetStringManager();
  // The second condition gives a path that ends in a dot one more pass, with a name of length 0.
  while (*p || (p > path && p[-1] == '.')) {
    const char* end = std::strchr(p, '.');
    const UPInt length = end ? UPInt(end - p) : std::strlen(p);
    // A null pointer of an object kind passes the kind test at the end of the loop and is caught
    // here, before a member is read on it.
    if (!IsObjectValue(current)) {
      out->SetUndefined();
      if (vm->IsExceptionPending()) vm->OutputAndClearException();
      return false;
    }
    const ScriptString name = ScriptString::Adopt(strings->CreateNode(p, length));
    CountedValue next;
    const int read = ReadMember(vm, current, name, &next);
    if (read < 0) {
      vm->OutputAndClearException();
      return false;
    }
    if (read == 0) {
      // The object has no such member, so a child of that instance name is looked for, which may
      // not have its script object yet. It is created on demand, so a path can reach a clip that
      // no script has touched.
      Vyx::DisplayObjectBase* display = mpLibrary->PeekDisplayObject(GetScriptObject(current));
      const SInt32 code = InstanceTypeCode(GetScriptObject(current));
      if (display && code >= kFirstContainerTypeCode && code <= kLastDisplayTypeCode && display->AsContainer()) {
        Vyx::DisplayObject* child =
            display->AsContainer()->GetDisplayList().GetDisplayObjectByName(name, true);
        DisplayObjectBinding* childBinding = child ? BindingOf(child) : nullptr;
        if (childBinding && !childBinding->HasScriptObject()) childBinding->EnsureScriptObject(true);
        ScriptObject* childObject = childBinding ? childBinding->GetScriptObject() : nullptr;
        if (!childObject) {
          if (vm->IsExceptionPending()) vm->OutputAndClearException();
          return false;
        }
        next.AssignObject(childObject);
      }
    }
    current = next;
    if (!end) break;
    p = end + 1;
    // A name in the middle gave something without members. The walk stops with null as the result
    // and still returns true.
    if (!IsScriptObjectKind(current.GetKind())) {
      MessageLog* log = mpMovie ? mpMovie->GetLog() : nullptr;
      LogError(log ? log : MessageLog::GetGlobalLog(),
               "Token '%.*s' in path '%s' was not resolved to a valid Object! This may be caused by a property "
               "that is not of Object type, or by using reserved words/properties for MovieClip names in the "
               "display tree.",
               int(length), p - length - 1, path);
      // p has already moved past the dot, so the log call steps back to the token: in "root.hp.x"
      // p is at 8, and 8 - 2 - 1 is 5, the start of "hp".
      current.SetNull();
      break;
    }
  }
  *out = current;
  return true;
}

// Variables

bool ScriptRoot::GetVariable(HostValue* out, const char* path) {
  if (!out) return false;
  // Cleared before the lookup, so a failed one leaves undefined. It also drops a conversion
  // request, so the result has the type of the value found.
  ResetHostValue(out);
  CountedValue v;
  if (!ResolvePath(path, &v)) return false;
  ToHostValue(v, out);
  return true;
}

// Does the same work as a read: it may create the virtual machine, run getters and log errors.
bool ScriptRoot::IsAvailable(const char* path) {
  CountedValue v;
  return ResolvePath(path, &v);
}

// Splits the path at its last dot: "hud.score" sets "score" on whatever "hud" resolves to, and a
// plain "score" goes to "root". The result tells whether the member was set now; a record kept for
// later does not change it.
bool ScriptRoot::SetVariable(const char* path, const HostValue& value, Vyx::SetVariableMode mode) {
  if (!path || !CreateVM()) return false;
  ScriptStringManager* strings = GetStringManager();
  ScriptString parentPath;
  ScriptString member;
  const UPInt size = std::strlen(path);
  if (!SplitPathAtLastDot(strings, path, size, &parentPath, &member)) {
    parentPath = ScriptString(strings, "root");
    member = ScriptString::Adopt(strings->CreateNode(path, size));
  }
  CountedValue parent;
  if (!parentPath.IsValid() || !member.IsValid() || !ResolvePath(parentPath.ToCStr(), &parent)) return false;
  // A parent that is no object (a number, null) takes no member.
  if (!IsObjectValue(parent)) return false;
  CountedValue converted;
  FromHostValue(value, &converted);
  // Only an exception raised by this set turns the result to false, not one that was pending
  // before.
  const bool wasPending = mpVM->IsExceptionPending();
  bool set = mpVM->SetPropertyOfValue(parent, Multiname(mpVM->GetPublicNamespace(), member), converted);
  if (!wasPending && mpVM->IsExceptionPending()) set = false;
  // KeepAlways stores a record even after a successful set, KeepIfUnset only after a failed one,
  // and other modes store none. An empty member name is not stored.
  const bool remember = !member.IsEmpty() && mpMovie &&
                        (mode == Vyx::SetVariableMode::KeepAlways ||
                         (!set && mode == Vyx::SetVariableMode::KeepIfUnset));
  if (remember) {
    // Display objects apply their records under their absolute path, so
    // an object that appears at the path later finds them.
    ScriptString key = parentPath;
    Vyx::DisplayObjectBase* display = mpLibrary->PeekDisplayObject(GetScriptObject(parent));
    ScriptString holder;
    if (ScriptStringNode* node = display ? GetPendingMemberPath(display, &holder) : nullptr) key = ScriptString(node);
    // The second flag makes the record permanent. ApplyPendingMembers puts such a record back
    // after use and destroys the others.
    PendingMember* record = PendingMember::Create(mpMovie->GetHeap(), member,
                                                  mode == Vyx::SetVariableMode::KeepAlways, converted);
    if (record) mpMovie->QueueSetVariable(key.GetNode(), record);
  }
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
  return set;
}

// Arrays

namespace {

bool IsArrayValue(const Value& v) { return IsObjectValue(v) && InstanceTypeCode(GetScriptObject(v)) == kTypeCode_Array; }

// The index goes in as an unsigned value, not as text, so no string is made for each element.
Multiname IndexName(VirtualMachine* vm, UInt32 index) {
  Value name;
  name.InitUInt(index);
  return Multiname(vm->GetPublicNamespace(), name);
}

UInt32 ArrayLength(VirtualMachine* vm, const Value& array) {
  CountedValue length;
  UInt32 n = 0;
  // A length that cannot be read or is not numeric counts as 0, so callers treat such an object as
  // empty.
  if (ReadMember(vm, array, vm->GetName(kName_length), &length) > 0 && IsNumericKind(length)) length.ToUInt32(&n);
  if (vm->IsExceptionPending()) vm->ClearException();
  return n;
}

bool SetArrayLength(VirtualMachine* vm, const Value& array, UInt32 length) {
  CountedValue v;
  v.SetUInt(length);
  const bool set = vm->SetPropertyOfValue(array, Multiname(vm->GetPublicNamespace(), vm->GetName(kName_length)), v);
  // The error is printed and turned into false, so the callers find no exception left from this
  // set.
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    return false;
  }
  return set;
}

// Element index of array; undefined past the end or when it cannot be
// read.
void ReadElement(VirtualMachine* vm, const Value& array, UInt32 index, CountedValue* out) {
  Value raw;
  raw.InitUndefined();
  // The return value is not needed: raw starts as undefined and keeps that if the element is not
  // found.
  vm->GetPropertyOfValue(array, IndexName(vm, index), &raw);
  Value::Swap(out, &raw);
  raw.Release();
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    out->SetUndefined();
  }
}

// False if the element could not be set or a setter raised; the exception is printed here and does
// not reach the caller.
bool WriteElement(VirtualMachine* vm, const Value& array, UInt32 index, const Value& v) {
  const bool set = vm->SetPropertyOfValue(array, IndexName(vm, index), v);
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    return false;
  }
  return set;
}

// The number a numeric or Boolean element stands for; 0 for the rest,
// whose conversion could run script.
double ElementNumber(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Int: return v.GetInt();
    case ValueKind::UInt: return v.GetUInt();
    case ValueKind::Number: return v.GetNumber();
    case ValueKind::Boolean: return v.GetBool() ? 1.0 : 0.0;
    default: return 0.0;
  }
}

SInt32 ElementInt(const Value& v) {
  // Integers skip the way through double. A String element ends as 0, because ElementNumber does
  // not convert it.
  if (v.IsKind(ValueKind::Int) || v.IsKind(ValueKind::UInt)) return v.GetInt();
  return DoubleToInt32(ElementNumber(v));
}

// The distance in bytes between two host elements; for the text types that is the size of a
// pointer. Callers check the type range first, as 0 would put all elements at the same address.
UPInt ElementStride(Vyx::HostArrayType type) {
  switch (type) {
    case Vyx::HostArrayType::Int32: return sizeof(SInt32);
    case Vyx::HostArrayType::Double: return sizeof(double);
    case Vyx::HostArrayType::Float: return sizeof(float);
    case Vyx::HostArrayType::Utf8Text: return sizeof(const char*);
    case Vyx::HostArrayType::WideText: return sizeof(const Char32*);
    case Vyx::HostArrayType::HostValues: return sizeof(HostValue);
  }
  return 0;
}

}  // namespace

// Writes into an array that already exists at path, or builds a new one and stores it there
// through SetVariable. mode therefore matters only for a new array.
bool ScriptRoot::SetVariableArray(Vyx::HostArrayType type, const char* path, UInt32 first, const void* elements,
                                  UInt32 count, Vyx::SetVariableMode mode) {
  if (!path || !CreateVM()) return false;
  // The last test keeps first + count within 32 bits: with first at 4294967290 there is room for
  // 5, so a count of 10 is refused.
  if (UInt32(type) > UInt32(Vyx::HostArrayType::HostValues) || (count && !elements) || count > 0xFFFFFFFFu - first)
    return false;
  CountedValue array;
  const bool existing = ResolvePath(path, &array) && IsArrayValue(array);
  if (!existing) {
    ScriptObject* made = mpVM->MakeArray();
    if (!made) return false;
    // Takes over the reference that MakeArray returned, so it is not counted twice.
    array.AdoptObject(made);
  }
  // The array grows when needed but does not shrink: with length 10, first 2 and count 3 it stays
  // at 10, while with length 4, first 3 and count 4 it is set to 7.
  if (ArrayLength(mpVM, array) < first + count && !SetArrayLength(mpVM, array, first + count)) return false;
  ScriptStringManager* strings = GetStringManager();
  const UInt8* bytes = static_cast<const UInt8*>(elements);
  const UPInt stride = ElementStride(type);
  for (UInt32 i = 0; i < count; ++i) {
    const UInt8* at = bytes + UPInt(i) * stride;
    CountedValue v;
    switch (type) {
      case Vyx::HostArrayType::Int32: {
        SInt32 x;
        // Copied out rather than read through a cast pointer, so the host's buffer needs no
        // particular alignment.
        std::memcpy(&x, at, sizeof(x));
        v.SetInt(x);
        break;
      }
      case Vyx::HostArrayType::Double: {
        double x;
        std::memcpy(&x, at, sizeof(x));
        v.SetNumber(x);
        break;
      }
      case Vyx::HostArrayType::Float: {
        float x;
        std::memcpy(&x, at, sizeof(x));
        v.SetNumber(double(x));
        break;
      }
      case Vyx::HostArrayType::Utf8Text: {
        const char* text;
        std::memcpy(&text, at, sizeof(text));
        v.AssignString(text ? ScriptString::Adopt(strings->CreateNode(text, std::strlen(text)))
                            : GetBuiltinName(kName_Empty));
        break;
      }
      case Vyx::HostArrayType::WideText: {
        const Char32* text;
        std::memcpy(&text, at, sizeof(text));
        v.AssignString(text ? ScriptString::Adopt(strings->CreateFromWide(text)) : GetBuiltinName(kName_Empty));
        break;
      }
      case Vyx::HostArrayType::HostValues:
        FromHostValue(reinterpret_cast<const HostValue*>(at)[0], &v);
        break;
    }
    // Stops at the first element that cannot be written; the ones before it keep their new values.
    if (!WriteElement(mpVM, array, first + i, v)) return false;
  }
  if (existing) return true;
  HostValue made;
  ToHostValue(array, &made);
  // made holds its own reference to the array, which is given back after this call whether or not
  // the set worked.
  const bool set = SetVariable(path, made, mode);
  ReleaseHostValue(&made);
  return set;
}

// Sets the exact length, so unlike SetVariableArray it can also cut an existing array short. A
// missing array is created with that length and stored under path.
bool ScriptRoot::SetVariableArraySize(const char* path, UInt32 length, Vyx::SetVariableMode mode) {
  if (!path || !CreateVM()) return false;
  CountedValue array;
  if (ResolvePath(path, &array) && IsArrayValue(array)) {
    if (ArrayLength(mpVM, array) != length) SetArrayLength(mpVM, array, length);
    return true;
  }
  ScriptObject* made = mpVM->MakeArray();
  if (!made) return false;
  array.AdoptObject(made);
  if (!SetArrayLength(mpVM, array, length)) return false;
  HostValue value;
  ToHostValue(array, &value);
  const bool set = SetVariable(path, value, mode);
  ReleaseHostValue(&value);
  return set;
}

UInt32 ScriptRoot::GetVariableArraySize(const char* path) {
  CountedValue array;
  // An empty array and a path without an array both give 0.
  if (!ResolvePath(path, &array) || !IsArrayValue(array)) return 0;
  return ArrayLength(mpVM, array);
}

// Copies elements into the host's buffer. False means that there is no array at path or no memory
// for texts; a count of 0 or a null buffer returns true without writing.
bool ScriptRoot::GetVariableArray(Vyx::HostArrayType type, const char* path, UInt32 first, void* out, UInt32 count) {
  CountedValue array;
  if (!ResolvePath(path, &array) || !IsArrayValue(array)) return false;
  if (UInt32(type) > UInt32(Vyx::HostArrayType::HostValues) || !count || !out) return true;
  const UInt32 length = ArrayLength(mpVM, array);
  // Slots beyond the array's length are not written: with length 3 and count 5 the last two keep
  // their content. With length 10, first 8 and count 5 all five slots are handled, two with
  // elements 8 and 9 and three as undefined.
  const UInt32 n = count < length ? count : length;
  if (n == 0) return true;
  UInt8* bytes = static_cast<UInt8*>(out);
  const UPInt stride = ElementStride(type);
  const bool texts = type == Vyx::HostArrayType::Utf8Text || type == Vyx::HostArrayType::WideText;
  Vyx::VariablesArray* scratch = texts && mpMovie ? mpMovie->GetVariablesArray() : nullptr;
  if (texts) {
    if (!scratch) return false;
    // The text pointers given to the host lead into storage that the movie keeps, not into copies
    // of its own. The next text read clears that storage, so the host must be done with the
    // earlier pointers by then.
    scratch->Strings.Clear();
    if (!scratch->Strings.Resize(n)) return false;
  }
  UPInt wideChars = 0;
  for (UInt32 i = 0; i < n; ++i) {
    CountedValue v;
    // Added in 64 bits, so a large first cannot wrap around to the start of the array.
    if (UInt64(first) + i < length) ReadElement(mpVM, array, first + i, &v);
    UInt8* at = bytes + UPInt(i) * stride;
    switch (type) {
      case Vyx::HostArrayType::Int32: {
        const SInt32 x = v.IsUndefined() ? 0 : ElementInt(v);
        std::memcpy(at, &x, sizeof(x));
        break;
      }
      case Vyx::HostArrayType::Double: {
        const double x = ElementNumber(v);
        std::memcpy(at, &x, sizeof(x));
        break;
      }
      case Vyx::HostArrayType::Float: {
        const float x = float(ElementNumber(v));
        std::memcpy(at, &x, sizeof(x));
        break;
      }
      case Vyx::HostArrayType::Utf8Text:
      case Vyx::HostArrayType::WideText: {
        if (v.IsUndefined()) break;
        // A text for every defined element: non-Strings through their
        // ToString text, never their payload read as a string.
        ScriptString text = v.IsKind(ValueKind::String) ? ScriptString(v.GetStringNode()) : mpVM->ValueToString(v);
        if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
        if (!text.GetNode()) text = GetBuiltinName(kName_Empty);
        // Keeps a reference for as long as the host may use the pointer. The pointers themselves
        // are written after this loop, once all texts are known.
        scratch->Strings[i] = text;
        const ScriptStringNode* node = text.GetNode();
        if (type == Vyx::HostArrayType::WideText) wideChars += Utf8::GetLength(node->pData, SPInt(node->Size));
        break;
      }
      case Vyx::HostArrayType::HostValues: {
        HostValue* dest = reinterpret_cast<HostValue*>(at);
        // Releases what the slot held, so the host must pass initialized values. An undefined
        // element leaves the slot as undefined.
        ResetHostValue(dest);
        if (!v.IsUndefined()) ToHostValue(v, dest);
        break;
      }
    }
  }
  if (type == Vyx::HostArrayType::Utf8Text) {
    for (UInt32 i = 0; i < n; ++i) {
      const ScriptStringNode* node = scratch->Strings[i].GetNode();
      // Points straight at the UTF-8 bytes of the node held in Strings; a slot without a node gets
      // a null pointer.
      const char* text = node ? node->pData : nullptr;
      std::memcpy(bytes + UPInt(i) * stride, &text, sizeof(text));
    }
  } else if (type == Vyx::HostArrayType::WideText) {
    // One count sizes the buffer and the same bounded decoder (the node's
    // byte size, malformed bytes as U+FFFD) fills it.
    const UPInt need = AlignUp((wideChars + n) * sizeof(Char32), 4096);
    // The buffer is replaced when it is too small or more than 4096 bytes too large. At a need of
    // 4096 a buffer of 8192 is kept and one of 12288 is replaced.
    if (need > scratch->Length || scratch->Length - need > 4096) {
      Memory::Free(const_cast<void*>(scratch->pBuffer));
      scratch->pBuffer = mpMovie->GetHeap()->Alloc(need);
      // After a failed allocation the length is 0, so the next call does not take the missing
      // buffer for a usable one.
      scratch->Length = scratch->pBuffer ? need : 0;
      if (!scratch->pBuffer) return false;
    }
    Char32* dest = static_cast<Char32*>(const_cast<void*>(scratch->pBuffer));
    for (UInt32 i = 0; i < n; ++i) {
      const ScriptStringNode* node = scratch->Strings[i].GetNode();
      const Char32* text = dest;
      // The added 1 steps over the terminator. A slot without a node writes just a terminator, so
      // wide texts are never null pointers.
      dest += (node ? Utf8::DecodeToWide(dest, node->pData, SPInt(node->Size)) : (*dest = 0, UPInt(0))) + 1;
      std::memcpy(bytes + UPInt(i) * stride, &text, sizeof(text));
    }
  }
  return true;
}

// Invocation

bool ScriptRoot::Invoke(const char* path, HostValue* result, const HostValue* args, UInt32 count) {
  if (!path || !CreateVM()) return false;
  ArgumentValues values(this, mpMovie->GetHeap(), args, count);
  // Storage for more than 10 arguments could not be had, so the function is not looked up or
  // called.
  if (!values.IsComplete(count)) return false;
  CountedValue function;
  // A callback registered under exactly this path wins over anything that the path resolves to.
  if (const Value* callback = mExternalCallbacks.Find(path)) function = *callback;
  else if (!ResolvePath(path, &function)) return false;
  CountedValue returned;
  // The function runs with undefined as its this value; a call on an object goes through
  // HostObjectInterface::Invoke.
  mpVM->ExecuteValue(function, Value::GetUndefinedConst(), &returned, values.GetCount(), values.GetValues(), false);
  if (mpVM->IsExceptionPending()) {
    mpVM->OutputAndClearException();
    return false;
  }
  if (result) ToHostValue(returned, result);
  return true;
}

bool ScriptRoot::InvokeFormat(const char* path, HostValue* result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = InvokeFormatV(path, result, format, args);
  va_end(args);
  return ok;
}

bool ScriptRoot::InvokeFormatV(const char* path, HostValue* result, const char* format, va_list args) {
  if (!path || !CreateVM()) return false;
  ValueArray values;
  // The arguments are read before the function is looked up, so errors in the format are logged
  // even if the path leads nowhere.
  if (!ParseArguments(&values, path, format, args)) return false;
  CountedValue function;
  if (const Value* callback = mExternalCallbacks.Find(path)) function = *callback;
  else if (!ResolvePath(path, &function)) return false;
  CountedValue returned;
  mpVM->ExecuteValue(function, Value::GetUndefinedConst(), &returned, UInt32(values.GetCount()),
                     values.GetItems(), false);
  if (mpVM->IsExceptionPending()) {
    mpVM->ClearException();
    return false;
  }
  if (result) ToHostValue(returned, result);
  return true;
}

// Turns a format and its variable arguments into script values. In "%d, %s" the first item takes
// an int, the comma and the space are skipped and the second takes a text. A bad item is logged
// and left out, and the rest is still parsed; false is returned only if the value array cannot
// grow. Earlier content of out is dropped.
bool ScriptRoot::ParseArguments(ValueArray* out, const char* path, const char* format, va_list args) {
  out->Truncate(0);
  if (!format) return true;
  ScriptStringManager* strings = GetStringManager();
  MessageLog* log = mpMovie ? mpMovie->GetLog() : nullptr;
  const char* p = format;
  while (*p) {
    CountedValue v;
    bool add = true;
    if (*p != '%') {
      if (log) log->LogMessage(kMsg_ScriptError, "ParseArguments('%s','%s') - invalid char '%c'", path, format, *p);
      add = false;
      ++p;
    } else {
      const char item = p[1];
      // A lone "%" at the end moves on by 1 only, so p stops at the terminator and not behind it.
      p += item ? 2 : 1;
      switch (item) {
        // Variable arguments arrive promoted: a bool comes as an int and a float as a double, so
        // they must be fetched as these types.
        case 'b': v.SetBool(va_arg(args, int) != 0); break;
        case 'd': v.SetInt(va_arg(args, int)); break;
        case 'f': v.SetNumber(va_arg(args, double)); break;
        case 's': {
          const char* text = va_arg(args, const char*);
          v.AssignString(text ? ScriptString::Adopt(strings->CreateNode(text, std::strlen(text)))
                              : GetBuiltinName(kName_Empty));
          break;
        }
        case 'n': v.SetNull(); break;
        case 'u': v.SetUndefined(); break;
        case 'h':
        case 'l': {
          const char want = item == 'h' ? 'f' : 's';
          const char next = *p;
          // These two letters need a second one, as in "%hf" and "%ls". At the end of the format
          // there is none, and p stays on the terminator.
          if (next) ++p;
          if (next != want) {
            if (log && next)
              log->LogMessage(kMsg_ScriptError, "ParseArguments('%s','%s') - invalid format '%%%c%c'", path, format,
                              item, next);
            // No argument is fetched for a bad pair, so the next item reads the one that was meant
            // for this.
            add = false;
            break;
          }
          if (item == 'h') {
            v.SetNumber(va_arg(args, double));
          } else {
            const Char32* text = va_arg(args, const Char32*);
            v.AssignString(text ? ScriptString::Adopt(strings->CreateFromWide(text)) : GetBuiltinName(kName_Empty));
          }
          break;
        }
        default:
          if (log && item)
            log->LogMessage(kMsg_ScriptError, "ParseArguments('%s','%s') - invalid format '%%%c'", path, format, item);
          add = false;
          break;
      }
    }
    if (add && !out->PushBack(v)) return false;
    while (*p == '\t' || *p == ' ' || *p == ',') ++p;
  }
  return true;
}

// Creation

bool ScriptRoot::CreateString(HostValue* out, const char* text) {
  // out must hold an initialized value, since ToHostValue releases the old content and honours a
  // conversion request in it. A null text gives the built-in empty string.
  if (!out || !CreateVM()) return false;
  CountedValue v;
  v.AssignString(text ? ScriptString::Adopt(GetStringManager()->CreateNode(text, std::strlen(text)))
                      : GetBuiltinName(kName_Empty));
  ToHostValue(v, out);
  return true;
}

bool ScriptRoot::CreateStringW(HostValue* out, const Char32* text) {
  if (!out || !CreateVM()) return false;
  CountedValue v;
  v.AssignString(text ? ScriptString::Adopt(GetStringManager()->CreateFromWide(text)) : GetBuiltinName(kName_Empty));
  ToHostValue(v, out);
  return true;
}

bool ScriptRoot::CreateObject(HostValue* out, const char* className, const HostValue* args, UInt32 count) {
  if (!out || !CreateVM()) return false;
  ArgumentValues values(this, mpMovie->GetHeap(), args, count);
  if (!values.IsComplete(count)) return false;
  // A null class name creates a plain Object.
  const char* name = className ? className : "Object";
  CountedValue made;
  Value raw;
  raw.InitUndefined();
  mpVM->ConstructByClassName(name, mpVM->GetCurrentClassDomain(), &raw, values.GetCount(), values.GetValues(), true);
  Value::Swap(&made, &raw);
  raw.Release();
  if (mpVM->IsExceptionPending()) {
    std::printf("Exception in CreateObject(\"%s\"):\n\t", name);
    mpVM->OutputAndClearException();
    // The failure then passes through the same conversion as a success, so out is written in both
    // cases and the undefined value makes the result false.
    made.SetUndefined();
  }
  ToHostValue(made, out);
  return !made.IsUndefined();
}

bool ScriptRoot::CreateArray(HostValue* out) {
  if (!out || !CreateVM()) return false;
  ScriptObject* array = mpVM->MakeArray();
  if (!array) return false;
  CountedValue v;
  // v takes over the reference from MakeArray, and ToHostValue adds the one that the host value
  // keeps.
  v.AdoptObject(array);
  ToHostValue(v, out);
  return true;
}

bool ScriptRoot::CreateFunction(HostValue* out, Vyx::HostFunctionHandler* handler, void* userData) {
  if (!out || !handler || !CreateVM()) return false;
  ScriptObject* function = mpLibrary->CreateHostFunction(mpVM, handler, userData);
  if (!function) return false;
  CountedValue v;
  v.InitObjectKind(ValueKind::Function, function);
  // v has counted its own reference, so the one from the creation is dropped here; without this
  // the function would outlive its last user.
  function->Release();
  ToHostValue(v, out);
  return true;
}

void ScriptRoot::SetExternalInterfaceResult(const HostValue& value) {
  // Converted at once, so the host can release its value after the call. Without a virtual machine
  // the value is ignored.
  if (mpVM) FromHostValue(value, &mExternalInterfaceResult);
}

void ScriptRoot::CallHostFunction(Vyx::HostFunctionHandler* handler, void* userData, const Value& thisValue,
                                  Value* result, UInt32 argc, Value* argv) {
  HostValue receiver;
  ToHostValue(thisValue, &receiver);
  HostValueArray values;
  // The list holds the receiver at index 0 and the arguments behind it, so a call with 2 arguments
  // has 3 entries. The handler gets the whole list and also a pointer to the first argument, which
  // is null if there are none.
  if (!values.Reallocate(UPInt(argc) + 1) || !values.PushBack(receiver)) {
    ReleaseHostValue(&receiver);
    mpVM->ThrowOutOfMemory();
    return;
  }
  for (UInt32 i = 0; i < argc; ++i) {
    HostValue arg;
    ToHostValue(argv[i], &arg);
    const bool pushed = values.PushBack(arg);
    // The list has its own reference after the push, so the local one goes in either case, before
    // a failed push is dealt with.
    ReleaseHostValue(&arg);
    if (!pushed) {
      ReleaseHostValue(&receiver);
      mpVM->ThrowOutOfMemory();
      return;
    }
  }
  HostValue returned;
  Vyx::HostFunctionCall call = {&returned, mpMovie,     &receiver, values.GetData(), argc ? values.GetData() + 1 : nullptr,
                                argc,      userData};
  handler->Call(call);
  // A handler that sets nothing leaves result as the caller prepared it.
  if (returned.GetMaskedType() != HostValue::Undefined) {
    CountedValue converted;
    FromHostValue(returned, &converted);
    result->Assign(converted);
  }
  ReleaseHostValue(&returned);
  ReleaseHostValue(&receiver);
}

// HostObjectInterface - object operations

namespace {

ScriptRoot* RootOfInterface(const HostObjectInterface* iface) { return GetAS3ScriptRoot(iface->GetMovie()); }

// The object a managed Object, Array or DisplayObject payload names.
bool ObjectOperand(ScriptRoot* root, void* object, CountedValue* out) {
  // The root is tested before it is asked for its virtual machine. AssignObject then counts a
  // reference, which keeps the object alive while the operation runs script.
  if (!root || !root->GetVM() || !object) return false;
  out->AssignObject(static_cast<ScriptObject*>(object));
  return true;
}

}  // namespace

// Reads a member of the object first and looks for a child of that name only if there is none. On
// failure out holds undefined, because it is reset before the read.
bool HostObjectInterface::GetMember(void* object, const char* name, HostValue* out) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!out || !name || !ObjectOperand(root, object, &target)) return false;
  ResetHostValue(out);
  VirtualMachine* vm = root->GetVM();
  const ScriptString member(root->GetStringManager(), name);
  CountedValue v;
  const int read = ReadMember(vm, target, member, &v);
  if (read > 0) {
    root->ToHostValue(v, out);
    return true;
  }
  Vyx::DisplayObjectBase* display = root->GetLibrary()->PeekDisplayObject(GetScriptObject(target));
  // An exception from the read ends the lookup here even for a container, so a failing getter is
  // not covered up by a child of the same name.
  if (read < 0 || !display || !display->AsContainer()) {
    if (vm->IsExceptionPending()) vm->OutputAndClearException();
    return false;
  }
  Vyx::DisplayObject* child = display->AsContainer()->GetDisplayList().GetDisplayObjectByName(member, true);
  DisplayObjectBinding* binding = child ? GetScriptBinding(child) : nullptr;
  // A child that no script has touched gets its script object now, so that the host can be given
  // something to hold.
  if (binding && !binding->HasScriptObject()) binding->EnsureScriptObject(true);
  ScriptObject* childObject = binding ? binding->GetScriptObject() : nullptr;
  if (vm->IsExceptionPending()) vm->ClearException();
  if (!childObject) return false;
  v.AssignObject(childObject);
  root->ToHostValue(v, out);
  return true;
}

bool HostObjectInterface::SetMember(void* object, const char* name, const HostValue& value) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!name || !ObjectOperand(root, object, &target)) return false;
  VirtualMachine* vm = root->GetVM();
  const ScriptString member(root->GetStringManager(), name);
  Vyx::DisplayObjectBase* display = root->GetLibrary()->PeekDisplayObject(GetScriptObject(target));
  if (display && display->AsContainer()) {
    Vyx::DisplayObject* child = display->AsContainer()->GetDisplayList().GetDisplayObjectByName(member, true);
    DisplayObjectBinding* binding = child ? GetScriptBinding(child) : nullptr;
    // Setting the member would hide a child that scripts can already reach by this name, so the
    // call is refused. A child without a script object does not block it.
    if (binding && binding->HasScriptObject()) {
      char text[512];
      // Long names are cut off by snprintf to fit the buffer; the message always ends with a
      // terminator.
      std::snprintf(text, sizeof(text), "Property '%s' already exists as a DisplayObject. SetMember aborted.", name);
      root->Output(1, text);
      return false;
    }
  }
  CountedValue converted;
  root->FromHostValue(value, &converted);
  const bool wasPending = vm->IsExceptionPending();
  const bool set = vm->SetPropertyOfValue(target, Multiname(vm->GetPublicNamespace(), member), converted);
  if (!wasPending && vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    return false;
  }
  return set;
}

bool HostObjectInterface::Invoke(void* object, HostValue* result, const char* name, const HostValue* args,
                                 UInt32 count) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!name || !ObjectOperand(root, object, &target)) return false;
  VirtualMachine* vm = root->GetVM();
  CountedValue function;
  const int read = ReadMember(vm, target, ScriptString(root->GetStringManager(), name), &function);
  if (read < 0) vm->OutputAndClearException();
  // Covers both a member that is missing and one whose read raised, so the arguments are converted
  // only when there is something to call.
  if (read <= 0) return false;
  ArgumentValues values(root, GetMovie()->GetHeap(), args, count);
  if (!values.IsComplete(count)) return false;
  CountedValue returned;
  // target is passed as the this value, so the function runs as a method of the object.
  vm->ExecuteValue(function, target, &returned, values.GetCount(), values.GetValues(), false);
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    return false;
  }
  if (result) root->ToHostValue(returned, result);
  return true;
}

bool HostObjectInterface::GetElement(void* array, UInt32 index, HostValue* out) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!out || !ObjectOperand(root, array, &target)) return false;
  ResetHostValue(out);
  VirtualMachine* vm = root->GetVM();
  // An index past the end returns false with out undefined, which tells it apart from an element
  // that is itself undefined and returns true.
  if (index >= ArrayLength(vm, target)) return false;
  CountedValue v;
  ReadElement(vm, target, index, &v);
  root->ToHostValue(v, out);
  return true;
}

bool HostObjectInterface::SetElement(void* array, UInt32 index, const HostValue& value) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!ObjectOperand(root, array, &target)) return false;
  CountedValue v;
  root->FromHostValue(value, &v);
  // The result reports only that the object was reached; an error raised by the write is printed
  // by WriteElement.
  WriteElement(root->GetVM(), target, index, v);
  return true;
}

bool HostObjectInterface::SetArraySize(void* array, UInt32 length) {
  ScriptRoot* root = RootOfInterface(this);
  CountedValue target;
  if (!ObjectOperand(root, array, &target)) return false;
  // As in SetElement, a script error is printed by the helper and the result tells whether there
  // was an object to work on.
  SetArrayLength(root->GetVM(), target, length);
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
