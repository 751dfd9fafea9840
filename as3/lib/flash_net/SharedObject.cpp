// SharedObject - getLocal, flush, the data walk and the data builder.
#include "as3/lib/flash_net/SharedObject.h"

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "kernel/HashSet.h"
#include "kernel/MessageFormat.h"
#include "kernel/StringBuffer.h"
#include "kernel/Unicode.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/FileOpener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Keeps script data between runs. getLocal finds or makes the SharedObject for a name and path,
// and the movie's store fills its data through SharedObjectDataBuilder, which turns visitor calls
// into script values. flush goes the other way: DataWriter walks the data object and makes the
// same kind of visitor calls on a writer from the store. The texts DataWriter produces are the
// ones the builder parses, so both must change together. The class object holds the cache of made
// objects, and most other members just log.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kPublic = 0;

// Characters a shared object's name may not hold, besides white space.
bool IsForbiddenNameByte(char c) {
  // The slash is not in this list, so a name such as "a/b" passes.
  switch (c) {
    case '"': case '#': case '%': case '&': case '\'': case ',': case ':': case ';':
    case '<': case '>': case '?': case '\\': case '~':
      return true;
    default:
      return false;
  }
}

// Forbidden characters are single bytes and can be compared directly, but white space may take
// several bytes, so a second pass decodes whole characters. An empty name passes both loops.
bool IsValidName(const ScriptString& name) {
  const char* text = name.ToCStr();
  for (UPInt i = 0; i < name.GetSize(); ++i)
    if (IsForbiddenNameByte(text[i])) return false;
  for (UPInt pos = 0; pos < name.GetSize();) {
    const UPInt at = pos;
    if (Unicode::IsSpace(name.DecodeNextChar(&pos))) return false;
    // Decoding does not move past a zero byte; without this step the loop would never end.
    if (pos == at) ++pos;  // a zero byte
  }
  return true;
}

// The class object: the objects getLocal made, by "name:localPath".
class SharedObjectClass : public ClassObject {
 public:
  // The entries are counted references, so a shared object lives as long as the class object even
  // when no script holds it. Later getLocal calls depend on that to find the same data.
  typedef VmStringHash<GcRef<SharedObject>> Cache;

  explicit SharedObjectClass(StaticTraits* traits) : ClassObject(traits) {}
  ~SharedObjectClass() override {
    if (mpCache) HeapDelete(mpCache);
  }
  // Reports the cached references to the cycle collector. If they were left out, the collector
  // would take them for references from outside and could not free a cycle that runs through the
  // cache.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    ClassObject::ForEachChild(collector, visitor);
    if (!mpCache) return;
    for (Cache::SetType::Iterator it = mpCache->begin(); it != mpCache->end(); ++it)
      it->Second.ForEachChild(collector, visitor);
  }

  // The pointer is borrowed from the cache. Null means there is no entry, or no cache yet.
  SharedObject* Find(const ScriptString& key) const {
    const GcRef<SharedObject>* found = mpCache ? mpCache->Get(key) : nullptr;
    return found ? found->Get() : nullptr;
  }
  // False means out of memory. If the cache was made but the entry could not be set, the empty
  // cache stays for the next try and the destructor frees it.
  bool Insert(const ScriptString& key, SharedObject* object) {
    if (!mpCache && !(mpCache = HeapNew<Cache>(GetVM()->GetHeap()))) return false;
    return mpCache->Set(key, GcRef<SharedObject>(object));
  }

 private:
  Cache* mpCache = nullptr;  // made on the first insertion; entries never leave
};

// Each cast relies on the test before it: first that the value is a class object, then that its
// instances are built from this file's record. The last cast holds because BuildSharedObjectClass
// gives that record a SharedObjectClass. Anything else yields null.
SharedObjectClass* ThisClass(const Value& thisValue) {
  ScriptObject* object = GetScriptObject(thisValue);
  if (!object || !object->GetTraits()->IsClassSide()) return nullptr;
  InstanceTraits* instance = static_cast<ClassObject*>(object)->GetStaticTraits()->GetInstanceTraits();
  const ObjectTraits* native = instance ? instance->AsObjectTraits() : nullptr;
  return native && native->GetRecord() == &kSharedObjectClassRecord ? static_cast<SharedObjectClass*>(object)
                                                                     : nullptr;
}

// The cast is unchecked, so T must be the type stored under id. Callers adopt the pointer into a
// Ptr, which then releases the reference.
template <typename T>
T* StateOf(Vyx::MovieImpl* movie, UInt32 id) {
  return movie ? static_cast<T*>(movie->GetState(id)) : nullptr;
}

// The movie of the script root; null outside a movie.
Vyx::MovieImpl* MovieOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* root = vm->GetMovieScriptRoot();
  return root ? root->GetMovie() : nullptr;
}

// Passing the size keeps text after a zero byte.
String KernelText(const ScriptString& s) { return String(s.ToCStr(), s.GetSize()); }

// The save walk of one flush.
class DataWriter {
 public:
  // One writer serves one walk, since the visited set and the call count are never reset. The
  // visitor is not owned.
  explicit DataWriter(Vyx::SharedObjectVisitor* visitor) : mpVisitor(visitor) {}

  // The walk stopped because the file could not hold it.
  bool IsTooLarge() const { return mCalls > kMaxCalls; }

  void WriteMembers(ScriptObject* container, UPInt depth) {
    // An array is written by index, with names "0", "1" and so on, and returns before its dynamic
    // table is looked at, so named properties on an array are not saved.
    if (ArrayObject* array = IsArrayObject(container) ? static_cast<ArrayObject*>(container) : nullptr) {
      for (UInt32 i = 0; i < array->GetLength() && !IsTooLarge(); ++i) {
        // The largest index has ten digits, so 16 bytes hold it with its terminator.
        char index[16];
        const int n = std::snprintf(index, sizeof index, "%u", unsigned(i));
        WriteValue(String(index, UPInt(n)), array->GetElement(i), depth);
      }
      return;
    }
    const DynamicPropertyTable* table = container->GetDynamicTable();
    if (!table) return;
    // Goes through the table slot by slot, so members are written in table order, not in the order
    // the script added them.
    for (UPInt p = 0; p < table->GetCapacity() && !IsTooLarge(); ++p) {
      const DynamicPropertyTable::Entry* e = table->GetEntryAt(p);
      if (!e->IsEmpty()) WriteValue(KernelText(e->Value.Name), e->Value.Val, depth);
    }
  }

 private:
  // Every visitor call takes at least kMinSaveLineBytes in the file, so more calls than this
  // cannot fit. Stopping on the count bounds the walk's time without knowing the real file size.
  static constexpr UPInt kMaxCalls = Vyx::kMaxSaveFileBytes / Vyx::kMinSaveLineBytes;

  void Leaf(const String& name, const char* text, UPInt size, Vyx::SaveValueKind kind) {
    ++mCalls;
    mpVisitor->Value(name, String(text, size), kind);
  }

  void WriteValue(const String& name, const Value& v, UPInt depth) {
    char text[32];
    switch (v.GetKind()) {
      case ValueKind::Undefined:
        return Leaf(name, "", 0, Vyx::kSaveValue_Undefined);
      case ValueKind::Boolean:
        return v.GetBool() ? Leaf(name, "true", 4, Vyx::kSaveValue_Boolean)
                           : Leaf(name, "false", 5, Vyx::kSaveValue_Boolean);
      case ValueKind::Int:
        // The buffer is filled while the arguments are evaluated, which is complete before Leaf
        // runs, so Leaf reads finished text. The same holds for the unsigned case.
        return Leaf(name, text, UPInt(std::snprintf(text, sizeof text, "%d", int(v.GetInt()))),
                    Vyx::kSaveValue_Int);
      case ValueKind::UInt:
        return Leaf(name, text, UPInt(std::snprintf(text, sizeof text, "%u", unsigned(v.GetUInt()))),
                    Vyx::kSaveValue_UInt);
      case ValueKind::Number: {
        FloatArgFormatter number(v.GetNumber());
        // A number that cannot be formatted is left out, and the walk goes on.
        if (!number.Convert()) return;
        return Leaf(name, number.GetResult(), number.GetSize(), Vyx::kSaveValue_Number);
      }
      case ValueKind::String: {
        const ScriptString s(v.GetStringNode());
        return Leaf(name, s.ToCStr(), s.GetSize(), Vyx::kSaveValue_String);
      }
      case ValueKind::Object:
        break;
      default:
        return;  // functions, closures, classes, namespaces and the internal kinds
    }
    ScriptObject* object = GetScriptObject(v);
    // A script null has the object kind with no object behind it, so it is caught here and not in
    // the switch.
    if (!object) return Leaf(name, "", 0, Vyx::kSaveValue_Null);
    // An object is written where the walk first meets it and skipped afterwards, which is what
    // ends a cycle. With data.a and data.b naming one object, just the one met first is saved.
    if (object->GetTraits()->IsClassSide() || mVisited.Get(object)) return;
    if (!mVisited.Add(object)) return;
    // Counts the begin and the end call together before either is made, so the container's closing
    // call is already covered when the limit is tested inside it.
    mCalls += 2;
    const bool isArray = IsArrayObject(object);
    if (isArray) mpVisitor->BeginArray(name);
    else mpVisitor->BeginObject(name);
    // Past the store's nesting the container stays empty; the store fails
    // the save, and the walk's depth stays bounded.
    if (depth < Vyx::kMaxSaveNesting) WriteMembers(object, depth + 1);
    // Runs even if the members were cut short, so begins and ends stay paired for the visitor.
    if (isArray) mpVisitor->EndArray();
    else mpVisitor->EndObject();
  }

  Vyx::SharedObjectVisitor* mpVisitor;
  // Raw pointers used as identities; the set keeps nothing alive.
  HashSet<const ScriptObject*> mVisited;
  UPInt mCalls = 0;  // visitor calls so far
};

// SharedObject - the static members

void GetLocalThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  ScriptString name = vm->GetEmptyString();
  // Without a second argument the path stays the text "null", so getLocal("a") uses the key
  // "a:null". A third argument is accepted by the method record but not read.
  ScriptString path = vm->InternConst("null");
  if (!ReadStringArg(vm, argc, argv, 0, &name) || !ReadStringArg(vm, argc, argv, 1, &path)) return;
  ThunkResultHolder<SharedObject> holder(vm, result);
  SharedObjectClass* cls = ThisClass(*thisValue);
  if (!cls) return;
  StringBuffer keyText;
  if (!keyText.Append(name.ToCStr(), name.GetSize()) || !keyText.Append(":", 1) ||
      !keyText.Append(path.ToCStr(), path.GetSize()))
    return vm->ThrowOutOfMemory();
  const ScriptString key = vm->Intern(keyText.ToCStr(), keyText.GetSize());
  if (!key.IsValid()) return vm->ThrowOutOfMemory();
  // Returning the cached object is what makes two calls with the same name and path share one data
  // object. Cached names passed IsValidName and so hold no colon, which means the first colon in a
  // cached key ends the name.
  if (SharedObject* cached = cls->Find(key)) return holder.Set(cached);
  if (!IsValidName(name)) return;
  InstanceTraits* traits = cls->GetStaticTraits()->GetInstanceTraits();
  CountedValue made;
  if (traits) traits->MakeInstance(&made);
  SharedObject* object = NativeInstanceOf<SharedObject>(made, &kSharedObjectClassRecord);
  // Starts as an empty object; the builder adds the saved members to it during Load.
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  if (!object || !data) return vm->ThrowOutOfMemory();
  object->mName = KernelText(name);
  object->mLocalPath = KernelText(path);
  Vyx::MovieImpl* movie = MovieOf(vm);
  Ptr<Vyx::SharedObjectStore> store =
      Ptr<Vyx::SharedObjectStore>::Adopt(StateOf<Vyx::SharedObjectStore>(movie, Vyx::kStateId_SaveStore));
  Ptr<Vyx::FileOpener> opener = Ptr<Vyx::FileOpener>::Adopt(StateOf<Vyx::FileOpener>(movie, Vyx::kStateId_FileOpener));
  // Without a store, getLocal returns quietly, whereas flush throws. This exit and the ones below
  // leave the cache untouched, so a later call starts afresh.
  if (!store) return;
  Ptr<SharedObjectDataBuilder> builder = Ptr<SharedObjectDataBuilder>::Adopt(new SharedObjectDataBuilder(vm, data.Get()));
  if (!builder) return vm->ThrowOutOfMemory();
  const bool loaded = store->Load(object->mName, object->mLocalPath, builder.Get(), opener.Get());
  if (vm->IsExceptionPending() || !loaded) return;
  // Data is attached after a successful load, so a partly loaded object never reaches a script.
  // The insert comes before the result is set, so an object handed out is also in the cache.
  object->mData = data;
  if (!cls->Insert(key, object)) return vm->ThrowOutOfMemory();
  holder.Set(object);
}

void GetRemoteThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                    Value* argv) {
  ScriptString name = vm->GetEmptyString();
  ScriptString uri = vm->InternConst("null");
  // Converts the arguments before logging, so a conversion that fails ends the call without a log
  // entry.
  if (!ReadStringArg(vm, argc, argv, 0, &name) || !ReadStringArg(vm, argc, argv, 1, &uri)) return;
  LogNotImplemented(vm, "class_::", "SharedObject", record);
  result->SetNull();
}

// SharedObject - the instance members

SharedObject* ThisObject(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<SharedObject>(vm, *thisValue, &kSharedObjectClassRecord);
}

// There is no matching setter: a script can change the members of data but cannot replace the
// object.
void DataGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (SharedObject* self = ThisObject(vm, thisValue)) result->AssignObject(self->mData.Get());
}

void FlushThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  SharedObject* self = ThisObject(vm, thisValue);
  SInt32 minDiskSpace = 0;
  // The argument is read for its conversion; its value plays no further part.
  if (!self || !ReadIntArg(argc, argv, 0, &minDiskSpace)) return;
  Vyx::MovieImpl* movie = MovieOf(vm);
  Ptr<Vyx::SharedObjectStore> store =
      Ptr<Vyx::SharedObjectStore>::Adopt(StateOf<Vyx::SharedObjectStore>(movie, Vyx::kStateId_SaveStore));
  if (!store) return vm->ThrowPlainError(kError_FlushFailed);
  Ptr<Vyx::FileOpener> opener = Ptr<Vyx::FileOpener>::Adopt(StateOf<Vyx::FileOpener>(movie, Vyx::kStateId_FileOpener));
  Ptr<Vyx::SharedObjectVisitor> writer =
      Ptr<Vyx::SharedObjectVisitor>::Adopt(store->Save(self->mName, self->mLocalPath, opener.Get()));
  // A missing writer, a walk too large and a failed End all give the same error, so a script
  // cannot tell them apart.
  if (!writer || !WriteSharedObjectData(self->mData.Get(), writer.Get()))
    return vm->ThrowPlainError(kError_FlushFailed);
  // Must stay equal to the first entry of kFlushStatusTexts, since scripts compare the result with
  // SharedObjectFlushStatus.FLUSHED.
  result->AssignString(vm->InternConst("flushed"));
}

const NotImplementedMember kNoArgs = {"instance::", "SharedObject", ""};
const NotImplementedMember kStringArg = {"instance::", "SharedObject", "s"};
const NotImplementedMember kUIntArg = {"instance::", "SharedObject", "u"};
const NotImplementedMember kNumberArg = {"instance::", "SharedObject", "n"};
// The dash keeps the place of an argument that is left unconverted: setProperty converts its name
// and passes over the value.
const NotImplementedMember kSetPropertyArgs = {"instance::", "SharedObject", "s-"};
// No NetConnection class exists to coerce the connection to.
const NotImplementedMember kConnectArgs = {"instance::", "SharedObject", "-s"};

constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The length 2 is repeated as a literal in the class record.
const NativeMethodRecord kSharedObjectStaticMethods[2] = {
    {GetLocalThunk, &kSharedObjectType, "getLocal", nullptr, PackMethod(kPublic, kMember_Method, 1, 3)},
    {GetRemoteThunk, &kSharedObjectType, "getRemote", nullptr, PackMethod(kPublic, kMember_Method, 1, 4)},
};

const NativeMethodRecord kSharedObjectMethods[] = {
    {DataGet, &kObjectType, "data", nullptr, kGetter},
    {FlushThunk, &kStringType, "flush", nullptr, PackMethod(kPublic, kMember_Method, 0, 1)},
    {NotImplementedMemberThunk<kNoArgs>, nullptr, "clear", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {NotImplementedMemberThunk<kNoArgs>, nullptr, "close", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {NotImplementedMemberThunk<kNoArgs>, nullptr, "send", nullptr,
     PackMethod(kPublic, kMember_Method, 0, kMethod_AnyCount)},
    {NotImplementedMemberThunk<kConnectArgs>, nullptr, "connect", nullptr, PackMethod(kPublic, kMember_Method, 1, 2)},
    {NotImplementedMemberThunk<kStringArg>, nullptr, "setDirty", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {NotImplementedMemberThunk<kSetPropertyArgs>, nullptr, "setProperty", nullptr,
     PackMethod(kPublic, kMember_Method, 1, 2)},
    {NotImplementedMemberThunk<kNoArgs>, &kUIntType, "size", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoArgs>, &kUIntType, "objectEncoding", nullptr, kGetter},
    {NotImplementedMemberThunk<kUIntArg>, nullptr, "objectEncoding", nullptr, kSetter},
    {NotImplementedMemberThunk<kUIntArg>, nullptr, "defaultObjectEncoding", nullptr, kSetter},
    {NotImplementedMemberThunk<kNumberArg>, nullptr, "fps", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoArgs>, &kObjectType, "client", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoArgs>, nullptr, "client", nullptr, kSetter},
};

StaticTraits* BuildSharedObjectClass(VirtualMachine* vm) {
  // The third type argument makes the class object a SharedObjectClass, which has the cache; the
  // cast in ThisClass depends on it.
  return BuildClass<StaticTraits, NativeObjectTraits<SharedObject>, SharedObjectClass>(vm, &kSharedObjectClassRecord,
                                                                                       kTypeCode_None);
}

const NativeFieldRecord kFlushStatusFields[2] = {TextConstant("FLUSHED", 0), TextConstant("PENDING", 1)};
const char* const kFlushStatusTexts[2] = {"flushed", "pending"};

}  // namespace

// SharedObject - instance

SharedObject::~SharedObject() { mData = GcRef<ScriptObject>(); }

void SharedObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  EventDispatcher::ForEachChild(collector, visitor);
  // Script data can point back at its owner, as after so.data.owner = so. The collector can find
  // that cycle because the link is reported here.
  mData.ForEachChild(collector, visitor);
}

bool WriteSharedObjectData(ScriptObject* data, Vyx::SharedObjectVisitor* visitor) {
  DataWriter writer(visitor);
  // Null data still makes a Begin and End pair, so it is saved as an empty object. The root is
  // neither named nor counted as a call.
  visitor->Begin();
  if (data) writer.WriteMembers(data, 0);
  // A walk too large for a file is not ended: its writer discards it.
  return !writer.IsTooLarge() && visitor->End();
}

// SharedObjectDataBuilder

void SharedObjectDataBuilder::Begin() {
  // Clearing first lets a builder be used for another load. The root goes to the bottom of the
  // stack; should that push fail, the stack stays empty and the other methods do nothing.
  mStack.Clear();
  mStack.PushBack(mRoot);
  mInArray = false;
  mIgnoredDepth = 0;
}

void SharedObjectDataBuilder::Add(const String& name, const AS3::Value& v) {
  if (mStack.GetSize() == 0) return;
  ScriptObject* container = mStack.Back().Get();
  // Array elements are appended and their saved names ignored, so the order of the calls decides
  // the index. The cast is valid as long as mInArray describes the top of the stack.
  if (mInArray) {
    static_cast<ArrayObject*>(container)->PushBack(v);
    return;
  }
  Multiname property;
  Multiname::FromQualifiedName(&property, mpVM, name.ToCStr(), name.GetSize());
  container->SetProperty(property, v);
  // A store that no script sees cannot be answered: the value is dropped.
  if (mpVM->IsExceptionPending()) mpVM->ClearException();
}

void SharedObjectDataBuilder::BeginContainer(const String& name, ScriptObject* container, bool isArray) {
  // Takes over the caller's new reference, so the container is released on each early return.
  GcRef<ScriptObject> made = GcRef<ScriptObject>::Adopt(container);
  if (mStack.GetSize() == 0) return;
  // Past the store's nesting (or out of memory) nothing more is opened;
  // the depth count matches the ends of what is dropped.
  if (!made || mStack.GetSize() > Vyx::kMaxSaveNesting) {
    ++mIgnoredDepth;
    return;
  }
  CountedValue v;
  v.AssignObject(made.Get());
  // The container is attached to its parent before it is opened. If the push fails, it stays there
  // empty and its contents are ignored.
  Add(name, v);
  if (!mStack.PushBack(made)) {
    ++mIgnoredDepth;
    return;
  }
  mInArray = isArray;
}

void SharedObjectDataBuilder::BeginObject(const String& name) {
  if (mStack.GetSize() == 0) return;
  // Inside a dropped container nothing is made and just the depth is counted. Two nested begins
  // take it from 1 to 3, and three ends bring it back to 0 with the stack unchanged.
  if (mIgnoredDepth) return void(++mIgnoredDepth);
  BeginContainer(name, mpVM->MakeObject(), false);
}

void SharedObjectDataBuilder::BeginArray(const String& name) {
  if (mStack.GetSize() == 0) return;
  if (mIgnoredDepth) return void(++mIgnoredDepth);
  BeginContainer(name, mpVM->MakeArray(), true);
}

void SharedObjectDataBuilder::EndContainer() {
  if (mIgnoredDepth) return void(--mIgnoredDepth);
  // The root stays open.
  if (mStack.GetSize() < 2) return;
  mStack.PopBack();
  // The flag covers the top container alone, so it is worked out again for the parent that is now
  // on top.
  mInArray = IsArrayObject(mStack.Back().Get());
}

void SharedObjectDataBuilder::Value(const String& name, const String& text, Vyx::SaveValueKind kind) {
  if (mIgnoredDepth) return;
  CountedValue v;
  switch (kind) {
    case Vyx::kSaveValue_Undefined:
      // A new CountedValue is already undefined, so nothing needs setting.
      break;
    case Vyx::kSaveValue_Null:
      v.SetNull();
      break;
    case Vyx::kSaveValue_Boolean:
      // Compares the first four bytes, so "true" gives true, and "false" or a shorter text gives
      // false.
      v.SetBool(text.GetSize() >= 4 && std::memcmp(text.ToCStr(), "true", 4) == 0);
      break;
    case Vyx::kSaveValue_Int:
      v.SetInt(ParseSavedInt(text.ToCStr(), text.GetSize()));
      break;
    case Vyx::kSaveValue_UInt:
      v.SetUInt(ParseSavedUInt(text.ToCStr(), text.GetSize()));
      break;
    case Vyx::kSaveValue_Number:
      v.SetNumber(std::strtod(text.ToCStr(), nullptr));
      break;
    case Vyx::kSaveValue_String: {
      const ScriptString s = mpVM->Intern(text.ToCStr(), text.GetSize());
      // Out of memory drops this one value and the load continues.
      if (!s.IsValid()) return;
      v.AssignString(s);
      break;
    }
    default:
      return;
  }
  Add(name, v);
}

namespace {

// The magnitude of the sign and digits at text (after blanks), clamped
// to limit; negative set for a '-'.
UInt64 ParseSavedMagnitude(const char* text, UPInt size, UInt64 limit, bool* negative) {
  UPInt i = 0;
  while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  *negative = false;
  if (i < size && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  UInt64 magnitude = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + UInt64(text[i] - '0');
    // Clamping after each digit keeps the product far below the 64-bit range, however long the
    // text is. With limit 4294967295, ten nines give 9999999999, which becomes the limit, and
    // further digits leave it there. Text without digits gives 0.
    if (magnitude > limit) magnitude = limit;
  }
  return magnitude;
}

}  // namespace

SInt32 ParseSavedInt(const char* text, UPInt size) {
  bool negative;
  // The limit is one above the largest positive value, so that -2147483648 can be told from
  // -2147483647.
  const UInt64 magnitude = ParseSavedMagnitude(text, size, UInt64(1) << 31, &negative);
  // Negating 2147483648 as an SInt32 would overflow, so the minimum is returned directly. Without
  // a minus sign, "2147483648" becomes 2147483647.
  if (negative) return magnitude >= (UInt64(1) << 31) ? SInt32(-2147483647 - 1) : -SInt32(magnitude);
  return magnitude > 2147483647u ? SInt32(2147483647) : SInt32(magnitude);
}

UInt32 ParseSavedUInt(const char* text, UPInt size) {
  bool negative;
  const UInt64 magnitude = ParseSavedMagnitude(text, size, 0xFFFFFFFFu, &negative);
  // Any negative text gives 0, so "-5" is 0, while "5000000000" is clamped to 4294967295.
  return negative ? 0u : UInt32(magnitude);
}

const NativeTypeRecord kSharedObjectType = {kPlain, "SharedObject", "flash.net", &kEventDispatcherType, kNoInterfaces};
// The 2 must match kSharedObjectStaticMethods. The instance count is computed from its table but
// stored in a UInt8, so that table can have at most 255 entries.
const NativeClassRecord kSharedObjectClassRecord = {&kSharedObjectType,
                                                    BuildSharedObjectClass,
                                                    2,
                                                    0,
                                                    UInt8(sizeof kSharedObjectMethods / sizeof kSharedObjectMethods[0]),
                                                    0,
                                                    kSharedObjectStaticMethods,
                                                    nullptr,
                                                    kSharedObjectMethods,
                                                    nullptr};

const NativeTypeRecord kSharedObjectFlushStatusType = {kFinal, "SharedObjectFlushStatus", "flash.net", &kObjectType,
                                                       kNoInterfaces};
// The texts are matched to the fields by position, so the two arrays must keep the same order. The
// null argument stands where a table of numbers would go.
const NativeClassRecord kSharedObjectFlushStatusClassRecord =
    Enumeration(&kSharedObjectFlushStatusType,
                BuildEnumeration<&kSharedObjectFlushStatusClassRecord, kFlushStatusTexts, nullptr>,
                kFlushStatusFields);

}  // namespace AS3
}  // namespace Ambrel
