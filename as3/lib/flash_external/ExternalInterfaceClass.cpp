// ExternalInterfaceClass - flash.external.ExternalInterface over the
// movie's ExternalInterfaceHandler and the script root's callback table.
#include "as3/lib/flash_external/ExternalInterfaceClass.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/HostValueArray.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "kernel/MessageIds.h"
#include "movie/display/HostValue.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/StateRegistry.h"

#include <new>

namespace Ambrel {
namespace AS3 {

namespace {

// Connects scripts with the host application through static members only. The thunks go from the
// VM to the script root, from there to the movie and on to its installed handler; a gap anywhere
// on that path counts as no handler. A call converts its arguments to host values, clears the
// root's result slot, runs the handler synchronously and copies the slot into the script result.
// Callback registration goes to the root's table, and the unsupported properties log a warning and
// answer a fixed value.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kPackage[] = "flash.external";

// Accepts a null root, so callers can pass what RootOf returned without a check of their own.
Vyx::ExternalInterfaceHandler* HandlerOf(ScriptRoot* root) {
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  return movie ? movie->GetExternalInterfaceHandler() : nullptr;
}

// A warning through the movie's log state; nothing without one.
void WarnUnsupported(VirtualMachine* vm, const char* member) {
  ScriptRoot* root = MovieVirtualMachine::RootOf(vm);
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::StateRegistryImpl* registry = movie ? movie->GetStateRegistry() : nullptr;
  // Adopt takes over the reference that GetLogState returned, and the Ptr drops it on leaving.
  Ptr<Vyx::LogState> log = Ptr<Vyx::LogState>::Adopt(registry ? registry->GetLogState() : nullptr);
  if (log) Vyx::LogFormatted(log.Get(), kMsg_Warning, "ExternalInterface::%s is not supported.\n", member);
}

void AvailableGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->SetBool(HandlerOf(MovieVirtualMachine::RootOf(vm)) != nullptr);
}

void MarshallExceptionsGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  WarnUnsupported(vm, "marshallExceptions");
  if (vm->IsExceptionPending()) return;
  result->SetBool(false);
}

void MarshallExceptionsSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc,
                           Value* argv) {
  // The value is converted and then dropped, so the getter still answers false after a script has
  // set true.
  bool ignored = false;
  ReadBooleanArg(argc, argv, 0, &ignored);
  if (!vm->IsExceptionPending()) WarnUnsupported(vm, "marshallExceptions");
}

void ObjectIdGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  WarnUnsupported(vm, "objectID");
  // The answer is the four-letter string "null", not a null value.
  result->AssignString(vm->InternConst("null"));
}

// Registers a function under a name in the root's callback table. The name is converted first, and
// a failure there leaves the table untouched.
void AddCallbackMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  // A null name is the empty one: the table keys by interned identity.
  if (name.IsNull()) name = vm->GetEmptyString();
  CountedValue closure;
  // With one argument the closure keeps its default value and is still handed to the table.
  if (argc > 1) closure = argv[1];
  if (vm->IsExceptionPending()) return;
  ScriptRoot* root = MovieVirtualMachine::RootOf(vm);
  // A false answer from Add is reported to the script as out of memory.
  if (root && !root->GetExternalCallbacks()->Add(name, closure)) vm->ThrowOutOfMemory();
}

// Releases the managed entries of the converted arguments.
void ReleaseArguments(HostValue* values, UInt32 count) {
  // Releases what the entries hold but not the array itself, which may be on the stack.
  for (UInt32 i = 0; i < count; ++i) HostValueArray::ReleaseEntry(&values[i]);
}

void CallMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptRoot* root = MovieVirtualMachine::RootOf(vm);
  Vyx::ExternalInterfaceHandler* handler = HandlerOf(root);
  if (!handler) {
    // A missing handler raises no exception: the script gets undefined, and its arguments are not
    // converted, so no toString of theirs runs.
    if (root) root->Output(2, "Warning: ExternalInterface.call - handler is not installed.\n");
    result->SetUndefined();
    return;
  }
  ScriptString name = vm->GetEmptyString();
  // Converted before an array is taken from the heap, so this early return has nothing to free.
  if (argc > 0 && !argv[0].ToString(vm, &name)) return;
  // The name is not counted: call("f", 1, 2) has argc 3 and count 2. The test keeps argc 0 from
  // wrapping round to 4294967295.
  const UInt32 count = argc > 0 ? argc - 1 : 0;
  HostValue local[kExternalCallLocalArgs];
  HostValue* values = local;
  Heap* heap = vm->GetHeap();
  // Ten arguments still fit the local array; the eleventh moves all of them to one heap block.
  if (count > kExternalCallLocalArgs) {
    void* memory = heap->Alloc(UPInt(count) * sizeof(HostValue));
    if (!memory) {
      vm->ThrowOutOfMemory();
      return;
    }
    values = static_cast<HostValue*>(memory);
    // The block is raw memory, so the entries must be constructed before ToHostValue writes into
    // them.
    for (UInt32 i = 0; i < count; ++i) new (&values[i]) HostValue();
  }
  for (UInt32 i = 0; i < count; ++i) root->ToHostValue(argv[1 + i], &values[i]);

  // The handler keeps the movie and the root alive while it runs: both
  // belong to the application that installed it.
  root->GetExternalInterfaceResult()->SetUndefined();
  // An empty name reaches the handler as a null pointer. The array is valid only for the length of
  // this call, since it is released right after.
  handler->Callback(root->GetMovie(), name.GetSize() ? name.ToCStr() : nullptr, values, count);
  // The slot belongs to the root and is shared by nested calls, so it is copied at once. A handler
  // that stored nothing leaves the undefined set just before.
  result->Assign(*root->GetExternalInterfaceResult());

  ReleaseArguments(values, count);
  // Only the heap block is freed; entries are released first because their memory goes with it.
  if (values != local) Memory::Free(values);
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

// The table size is repeated as the first count of the class record. call accepts any number of
// arguments, so CallMethod checks argc itself.
const NativeMethodRecord kExternalInterfaceStaticMethods[6] = {
    {AvailableGet, &kBooleanType, "available", nullptr, kGetter},
    {MarshallExceptionsGet, &kBooleanType, "marshallExceptions", nullptr, kGetter},
    {MarshallExceptionsSet, nullptr, "marshallExceptions", nullptr, kSetter},
    {ObjectIdGet, &kStringType, "objectID", nullptr, kGetter},
    {AddCallbackMethod, nullptr, "addCallback", nullptr, PackMethod(0, kMember_Method, 2, 2)},
    {CallMethod, nullptr, "call", nullptr, PackMethod(0, kMember_Method, 0, kMethod_AnyCount)},
};

StaticTraits* BuildExternalInterfaceClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kExternalInterfaceClassRecord, kTypeCode_None);
}

const NativeTypeRecord kExternalInterfaceType = {kFinal, "ExternalInterface", kPackage, &kObjectType,
                                                 kNoInterfaces};

}  // namespace

const NativeClassRecord kExternalInterfaceClassRecord = {
    &kExternalInterfaceType, BuildExternalInterfaceClass, 6, 0, 0, 0, kExternalInterfaceStaticMethods,
    nullptr, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
