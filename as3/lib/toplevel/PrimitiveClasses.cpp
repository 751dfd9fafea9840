// PrimitiveClasses - ApplicationDomain and Domain over a class domain
// (Domain also loads ABC files into it), and the global traits.
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/Conversions.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/MessageIds.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/URLBuilder.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

// The traits of the global object: no parent, Object's class object.
class GlobalTraits : public ObjectTraits {
 public:
  GlobalTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(RoundInstanceSize(sizeof(GlobalObject)));
    ClassObject* object = vm->GetCoreClass(kCore_Object);
    if (!object) return;
    object->AddRef();
    AdoptClassObject(object);
  }
  bool IsGlobal() const override { return true; }
};

}  // namespace

// Type records

namespace {

const char kSystemPackage[] = "flash.system";

const NativeTypeRecord kApplicationDomainType = {kAlways | kFinal, "ApplicationDomain", kSystemPackage, &kObjectType,
                                                 kNoInterfaces};
const NativeTypeRecord kDomainType = {kAlways | kFinal, "Domain", kSystemPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGlobalType = {kAlways | kDynamic, "global", "", nullptr, kNoInterfaces};

// Class records

VYX_PLAIN_RECORD(kGlobalClassRecord, kGlobalType, nullptr);

// An ApplicationDomain or a Domain: the class domain it wraps, from
// creation on the current one; never null once made.
class ApplicationDomainObject : public PlainObject {
 public:
  explicit ApplicationDomainObject(TypeTraits* traits)
      : PlainObject(traits), mDomain(traits->GetVM()->GetCurrentClassDomain()) {}
  ~ApplicationDomainObject() override { mDomain = GcRef<ClassDomain>(); }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    PlainObject::ForEachChild(collector, visitor);
    mDomain.ForEachChild(collector, visitor);
  }
  // A child of the argument's domain (a wrapper of the receiver's own
  // class), or of the current domain without one, undefined or null.
  void InitInstance(UInt32 argc, Value* argv) override;

  GcRef<ClassDomain> mDomain;
};

// A Domain also keeps each ABC file that load read into its domain, so
// that the file's classes stay bound while the Domain lives; the file
// owns its bytes. Each entry is a counted file of mDomain.
class DomainObject : public ApplicationDomainObject {
 public:
  explicit DomainObject(TypeTraits* traits) : ApplicationDomainObject(traits) {}
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    ApplicationDomainObject::ForEachChild(collector, visitor);
    for (GcRef<LoadedAbcFile>& file : mLoadedFiles) file.ForEachChild(collector, visitor);
  }

  VmArray<GcRef<LoadedAbcFile>> mLoadedFiles;
};

// An ABC file read by Domain.load, holding the bytes its records point
// into.
class DomainAbcFile : public AbcFile {
 public:
  ArrayLH<UInt8> Bytes;
};

// Domain.load reads at most this much: ABC files of real movies stay far
// below it, and a larger file is refused before any allocation.
constexpr SInt64 kMaxDomainLoadBytes = SInt64(16) << 20;

// The wrapper when v is an instance of the core class c; null otherwise.
ApplicationDomainObject* AsWrapperOf(VirtualMachine* vm, const Value& v, CoreClass c) {
  InstanceTraits* traits = vm->GetCoreInstanceTraits(c);
  GcObject* object = IsScriptObjectKind(v.GetKind()) ? v.GetObject() : nullptr;
  ScriptObject* script = object ? static_cast<ScriptObject*>(object) : nullptr;
  if (script && traits && script->GetTraits() == traits) return static_cast<ApplicationDomainObject*>(script);
  return nullptr;
}

// The core class of a wrapper's own traits.
CoreClass WrapperClassOf(VirtualMachine* vm, const ApplicationDomainObject* wrapper) {
  return wrapper->GetTraits() == vm->GetCoreInstanceTraits(kCore_Domain) ? kCore_Domain : kCore_ApplicationDomain;
}

// The receiver, else TypeError kError_NullPointer (null) or
// kError_CoercionFailed and null.
ApplicationDomainObject* ThisWrapper(VirtualMachine* vm, const Value* thisValue, CoreClass c) {
  ApplicationDomainObject* self = AsWrapperOf(vm, *thisValue, c);
  if (!self)
    vm->ThrowTypeError(IsNullArgument(*thisValue) || thisValue->IsUndefined() ? kError_NullPointer
                                                                              : kError_CoercionFailed);
  return self;
}

// A new wrapper of class c around domain into out (assigned); false with
// an exception pending.
bool MakeWrapper(VirtualMachine* vm, CoreClass c, ClassDomain* domain, Value* out) {
  InstanceTraits* traits = vm->GetCoreInstanceTraits(c);
  CountedValue made;
  if (traits) traits->MakeInstance(&made);
  ApplicationDomainObject* object = traits ? AsWrapperOf(vm, made, c) : nullptr;
  if (!object || !domain) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  object->mDomain = GcRef<ClassDomain>(domain);
  out->Assign(made);
  return true;
}

void ApplicationDomainObject::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  ClassDomain* parent = mDomain.Get();
  if (argc >= 1 && !IsNullArgument(argv[0]) && !argv[0].IsUndefined()) {
    ApplicationDomainObject* given = AsWrapperOf(vm, argv[0], WrapperClassOf(vm, this));
    if (!given) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return;
    }
    parent = given->mDomain.Get();
  }
  ClassDomain* made = ClassDomain::Create(parent, vm);
  if (!made) {
    vm->ThrowOutOfMemory();
    return;
  }
  mDomain = GcRef<ClassDomain>::Adopt(made);
}

// currentDomain of class C: always the VM's default domain, never the
// running code's own.
template <CoreClass C>
void CurrentDomainGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  MakeWrapper(vm, C, vm->GetDefaultDomain(), result);
}

template <CoreClass C>
void ParentDomainGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ApplicationDomainObject* self = ThisWrapper(vm, thisValue, C);
  if (!self) return;
  ClassDomain* parent = self->mDomain ? self->mDomain->GetParent() : nullptr;
  if (parent)
    MakeWrapper(vm, C, parent, result);
  else
    result->SetNull();
}

// The class named by the argument in the receiver's domain (its object
// made on first use); null, and nothing pending, when there is none. A
// null or undefined name names nothing.
ClassObject* FindDefinition(VirtualMachine* vm, Value* thisValue, CoreClass c, UInt32 argc, Value* argv) {
  ApplicationDomainObject* self = ThisWrapper(vm, thisValue, c);
  if (!self || argc < 1 || IsNullArgument(argv[0]) || argv[0].IsUndefined()) return nullptr;
  ScriptString name = vm->ValueToString(argv[0]);
  if (vm->IsExceptionPending()) return nullptr;
  return vm->GetClassByName(name.ToCStr(), name.GetSize(), self->mDomain.Get());
}

// ReferenceError kError_UndefinedVariable when there is no such class.
template <CoreClass C>
void GetDefinitionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  ClassObject* found = FindDefinition(vm, thisValue, C, argc, argv);
  if (found)
    result->AssignClass(found);
  else if (!vm->IsExceptionPending())
    vm->ThrowReferenceError(kError_UndefinedVariable);
}

void HasDefinitionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  ClassObject* found = FindDefinition(vm, thisValue, kCore_ApplicationDomain, argc, argv);
  if (!vm->IsExceptionPending()) result->SetBool(found != nullptr);
}

// The file a script names for Domain.load, opened as the movie's other
// loads are: relative to the root movie's folder, and refused (logged)
// when it is absolute or climbs out of that folder. Null when refused or
// not opened. One reference for the caller.
FileObject* OpenDomainFile(VirtualMachine* vm, const ScriptString& name) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!movie) return nullptr;
  Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(movie->CreateLoaderStateSet());
  if (!states) return nullptr;
  // The root definition's folder; the root sprite may not exist yet
  // while its first frame's scripts run.
  Vyx::MovieDef* root = movie->GetMovieDef();
  String folder, path;
  if (root && root->GetFileURL()) folder.AssignCString(root->GetFileURL());
  if (!Vyx::URLBuilder::ExtractDirectory(&folder)) folder.Clear();
  const Vyx::URLInfo info(Vyx::URLInfo::kUse_LoadQueue, String(name.ToCStr(), name.GetSize()), folder);
  if (!states->BuildURL(&path, info)) return nullptr;
  FileObject* file = states->OpenFile(path.ToCStr(), 0);
  if (file && !file->IsValid()) {
    file->Release();
    return nullptr;
  }
  return file;
}

// Reads an ABC file into the receiver's domain without running its entry
// script: Error kError_FileOpenFailed when the name is refused or the file
// cannot be opened; false for a file that is too large, short or not ABC 46.16.
void LoadMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  DomainObject* self = static_cast<DomainObject*>(ThisWrapper(vm, thisValue, kCore_Domain));
  if (!self) return;
  // A null name names no file.
  const bool named = argc > 0 && !IsNullArgument(argv[0]);
  ScriptString name = vm->GetEmptyString();
  if (named && !argv[0].ToString(vm, &name)) return;
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(named ? OpenDomainFile(vm, name) : nullptr);
  if (!file) {
    vm->ThrowPlainError(kError_FileOpenFailed);
    return;
  }
  const SInt64 length = file->GetLength64();
  if (length > kMaxDomainLoadBytes) {
    Vyx::LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, "Domain.load: '%s' has %lld bytes, more than %lld",
                      file->GetFilePath(), static_cast<long long>(length), static_cast<long long>(kMaxDomainLoadBytes));
    result->SetBool(false);
    return;
  }
  DomainAbcFile* abc = new (vm->GetHeap()) DomainAbcFile;
  if (!abc) {
    vm->ThrowOutOfMemory();
    return;
  }
  abc->Name = String(name.ToCStr(), name.GetSize());
  bool loaded = false;
  if (Vyx::MovieImpl::ReadBinaryFile(&abc->Bytes, file.Get(), nullptr)) {
    AbcParser parser(&abc->Bytes[0], UInt32(abc->Bytes.GetSize()));
    LoadedAbcFile* bound = parser.ReadFile(abc) ? vm->LoadAbcFile(abc, self->mDomain.Get(), false) : nullptr;
    AMB_ASSERT(!bound || bound->GetClassDomain() == self->mDomain.Get());
    if (bound && !self->mLoadedFiles.PushBack(GcRef<LoadedAbcFile>::Adopt(bound))) vm->ThrowOutOfMemory();
    loaded = bound != nullptr;
  }
  abc->Release();
  if (!vm->IsExceptionPending()) result->SetBool(loaded);
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kOneArg = PackMethod(0, kMember_Method, 1, 1);

const NativeMethodRecord kApplicationDomainStatics[] = {
    {CurrentDomainGet<kCore_ApplicationDomain>, &kApplicationDomainType, "currentDomain", nullptr, kGetter},
};
const NativeMethodRecord kApplicationDomainMethods[] = {
    {ParentDomainGet<kCore_ApplicationDomain>, &kApplicationDomainType, "parentDomain", nullptr, kGetter},
    {GetDefinitionMethod<kCore_ApplicationDomain>, nullptr, "getDefinition", nullptr, kOneArg},
    {HasDefinitionMethod, &kBooleanType, "hasDefinition", nullptr, kOneArg},
};

const NativeMethodRecord kDomainStatics[] = {
    {CurrentDomainGet<kCore_Domain>, &kDomainType, "currentDomain", nullptr, kGetter},
};
const NativeMethodRecord kDomainMethods[] = {
    {ParentDomainGet<kCore_Domain>, &kDomainType, "parentDomain", nullptr, kGetter},
    {GetDefinitionMethod<kCore_Domain>, nullptr, "getClass", nullptr, kOneArg},
    {LoadMethod, &kBooleanType, "load", nullptr, kOneArg},
};

}  // namespace

// The master table makes these classes through the same builders as the
// VM does.
const NativeClassRecord kApplicationDomainClassRecord = {
    &kApplicationDomainType,
    BuildApplicationDomainClass,
    UInt8(sizeof kApplicationDomainStatics / sizeof kApplicationDomainStatics[0]),
    0,
    UInt8(sizeof kApplicationDomainMethods / sizeof kApplicationDomainMethods[0]),
    0,
    kApplicationDomainStatics,
    nullptr,
    kApplicationDomainMethods,
    nullptr};
const NativeClassRecord kDomainClassRecord = {&kDomainType,
                                              BuildDomainClass,
                                              UInt8(sizeof kDomainStatics / sizeof kDomainStatics[0]),
                                              0,
                                              UInt8(sizeof kDomainMethods / sizeof kDomainMethods[0]),
                                              0,
                                              kDomainStatics,
                                              nullptr,
                                              kDomainMethods,
                                              nullptr};

// Builders

StaticTraits* BuildApplicationDomainClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<ApplicationDomainObject>>(vm, &kApplicationDomainClassRecord,
                                                                               kTypeCode_None);
}
StaticTraits* BuildDomainClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<DomainObject>>(vm, &kDomainClassRecord, kTypeCode_None);
}

bool MakeApplicationDomain(VirtualMachine* vm, ClassDomain* domain, Value* out) {
  return MakeWrapper(vm, kCore_ApplicationDomain, domain, out);
}

ClassDomain* GetApplicationDomainOf(VirtualMachine* vm, const Value& v) {
  ApplicationDomainObject* wrapper = AsWrapperOf(vm, v, kCore_ApplicationDomain);
  return wrapper ? wrapper->mDomain.Get() : nullptr;
}

TypeTraits* MakeGlobalTraits(VirtualMachine* vm) {
  GlobalTraits* traits = new (vm->GetHeap()) GlobalTraits(vm, &kGlobalClassRecord);
  if (traits && vm->IsExceptionPending()) {
    traits->Release();
    return nullptr;
  }
  return traits;
}

}  // namespace AS3
}  // namespace Ambrel
