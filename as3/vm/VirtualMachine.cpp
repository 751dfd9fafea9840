// VirtualMachine - construction, destruction, frames and accessors.
#include "as3/vm/VirtualMachine.h"

#include <cstring>

#include "as3/vm/CycleCollector.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/XmlSupport.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Builds the VM step by step, takes it down again and hands out the records of call frames.
// Construct stops at the first step that fails; its answer is kept in mInitialised, and what was
// made so far stays in the fields for the destructor. Frame records lie in chunks that stay where
// they are while the VM lives. ReserveFrame finds room for the next record without counting it, so
// a caller that gives up before CommitFrame has nothing to undo.
const AllocInfo kFrameTableInfo = {329};
const AllocInfo kFrameChunkInfo = {329};

// The types of null and undefined.
const NativeTypeRecord kNullType = {NativeTypeRecord::kFlag_Always, "", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kVoidType = {NativeTypeRecord::kFlag_Always, "void", "", &kObjectType, kNoInterfaces};
// Wraps the type record in a class record, the form that NullTraits is built from in Construct; it
// lists no members.
const NativeClassRecord kNullClass = {&kNullType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const NativeClassRecord kVoidClass = {&kVoidType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

// Clears the field after the release, so that code run by later releases in the destructor finds
// null there and not a dead pointer.
template <typename T>
void ReleaseCounted(T** field) {
  ReleaseField(field);
  *field = nullptr;
}

}  // namespace

VirtualMachine::VirtualMachine(HostLog* log, AbcSource* abcSource, const BuiltinNames* names,
                               CycleCollector* collector, const CoreLibrary* library)
    : mpNames(names),
      mpCollector(collector),
      mpHostLog(log),
      mpAbcSource(abcSource),
      mpLibrary(library),
      mpHeap(Memory::HeapOrGlobal(this)),
      mOperands(mpHeap),
      mRegisters(mpHeap),
      mScopeStack(mpHeap) {
  // A constructor cannot return a failure, so callers must ask IsInitialised before using the VM.
  // The stacks above can take mpHeap because it is declared, and so initialised, before them.
  mInitialised = Construct(library);
}

bool VirtualMachine::Construct(const CoreLibrary* library) {
  // A support object that is switched off stands in first, so that GetXmlSupport has something to
  // give while the core classes are built.
  mpXmlSupport = new (mpHeap) XmlSupport(this, false);
  if (!mpXmlSupport || !mOperands.IsValid() || !mRegisters.IsValid()) return false;
  mpSystemDomain = ClassDomain::Create(nullptr, this);
  if (!mpSystemDomain) return false;
  mpCurrentDomain = ClassDomain::Create(mpSystemDomain, this);
  mpNamespaceTable = Ptr<NamespaceTable>::Adopt(new (mpHeap) NamespaceTable(mpHeap));
  if (!mpCurrentDomain || !mpNamespaceTable) return false;

  const Value& undefined = Value::GetUndefinedConst();
  mpPublicNamespace = new (mpHeap) NamespaceObject(this, NamespaceKind::Public, GetEmptyString(), nullptr, undefined);
  mpAS3Namespace = new (mpHeap) NamespaceObject(this, NamespaceKind::Public, InternConst(kAS3NamespaceUri), nullptr,
                                                undefined);
  mpVectorNamespace = new (mpHeap) NamespaceObject(this, NamespaceKind::Public, InternConst(kVectorNamespaceUri),
                                                   nullptr, undefined);
  // The XML namespace is bound to its reserved prefix.
  CountedValue xmlPrefix;
  xmlPrefix.AssignString(InternConst("xml"));
  mpXmlNamespace = new (mpHeap) NamespaceObject(this, NamespaceKind::Public, InternConst(kXmlNamespaceUri), nullptr,
                                                xmlPrefix);
  // One test serves all four allocations; those that succeeded are released by the destructor.
  if (!mpPublicNamespace || !mpAS3Namespace || !mpVectorNamespace || !mpXmlNamespace || !library) return false;

  // The core classes, each registered in the system domain under its
  // name as it is made, so that later ones find their bases.
  for (UInt32 c = 0; c < kCoreClassCount; ++c) {
    if (!library->Classes[c]) return false;
    StaticTraits* traits = library->Classes[c](this);
    if (!traits) return false;
    // Stored before the checks that follow, so that the destructor releases the traits even when
    // registering the class fails.
    mpCoreTraits[c] = traits;
    InstanceTraits* inst = traits->GetInstanceTraits();
    if (!inst || !mpSystemDomain->AddClass(inst->GetName(), inst->GetNameNamespace(), traits)) return false;
  }

  mpNullTraits = new (mpHeap) NullTraits(this, &kNullClass);
  mpVoidTraits = new (mpHeap) NullTraits(this, &kVoidClass);
  if (!mpNullTraits || !mpVoidTraits || IsExceptionPending()) return false;
  // Optional: without this factory the field stays null, and the binding to the Function class
  // further down is skipped.
  if (library->MakeMethodClosureTraits) mpMethodClosureTraits = library->MakeMethodClosureTraits(this);
  // E4X comes before the global object, which holds XML and XMLList as
  // slots when it is on.
  if (library->MakeXmlSupport) {
    if (XmlSupport* full = library->MakeXmlSupport(this)) {
      mpXmlSupport->Release();
      mpXmlSupport = full;
    }
  }
  if (!library->MakeGlobalTraits || !library->MakeGlobalObject) return false;
  mpGlobalTraits = library->MakeGlobalTraits(this);
  if (!mpGlobalTraits) return false;
  mpGlobalObject = library->MakeGlobalObject(this, mpGlobalTraits);
  if (!mpGlobalObject) return false;
  mGlobalValue.AssignObject(mpGlobalObject);

  if (mpMethodClosureTraits) {
    ClassObject* function = GetCoreClass(kCore_Function);
    if (function) {
      // GetCoreClass lends its result, while AdoptClassObject takes over a reference, so one is
      // added for it to keep.
      function->AddRef();
      mpMethodClosureTraits->AdoptClassObject(function);
    }
  }
  if (!mGlobalObjects.PushBack(mpGlobalObject)) return false;

  // Loading byte code needs the ABC loader; a VM of this build is made
  // without initial files.
  if (mpAbcSource && mpAbcSource->GetCount() != 0) {
    if (mpHostLog) mpHostLog->Output(HostLog::kType_Notice, "Initial ABC files are not loaded by this VM.\n");
  }

  // Class is built before Object, so its parent can be set only now that both exist.
  mpCoreTraits[kCore_Class]->SetParent(mpCoreTraits[kCore_Object]);
  if (!mpCoreTraits[kCore_Class]->AddStandardMembers()) return false;
  ClassObject* classClass = GetCoreClass(kCore_Class);
  ScriptObject* prototype = MakeObject();
  if (!classClass || !prototype) {
    // MakeObject gives the caller a reference, which has to be returned on this path as well as
    // after the prototype is installed.
    if (prototype) prototype->Release();
    return false;
  }
  classClass->SetPrototype(prototype);
  classClass->InitPrototype(prototype);
  prototype->Release();
  if (!mpCoreTraits[kCore_Object]->AddStandardMembers() ||
      !mpCoreTraits[kCore_Namespace]->AddStandardMembers())
    return false;
  // Some steps above report no result of their own, so an exception left pending also counts as
  // failed construction.
  return !IsExceptionPending();
}

VirtualMachine::~VirtualMachine() {
  // Set before anything is released, so that code reached through the releases can learn from
  // IsDestroying that the VM is going.
  mDestroying = true;
  // Loaded files hold their own references; the list only goes.
  mLoadedFiles.Clear();
  mGlobalValue.SetUndefined();
  ReleaseCounted(&mpGlobalObject);
  ReleaseCounted(&mpGlobalTraits);
  ReleaseCounted(&mpDefaultXmlNamespace);
  ReleaseCounted(&mpThunkClosureTraits);
  ReleaseCounted(&mpMethodClosureTraits);
  ReleaseCounted(&mpVoidTraits);
  ReleaseCounted(&mpNullTraits);
  // Classes go in the opposite order of their making, from index 18 down to 0. The test decrements
  // after comparing, so the unsigned counter does not wrap inside the loop.
  for (UInt32 c = kCoreClassCount; c-- > 0;) ReleaseCounted(&mpCoreTraits[c]);
  ReleaseCounted(&mpXmlNamespace);
  ReleaseCounted(&mpVectorNamespace);
  ReleaseCounted(&mpAS3Namespace);
  ReleaseCounted(&mpPublicNamespace);
  ReleaseCounted(&mpCurrentDomain);
  ReleaseCounted(&mpSystemDomain);
  // Frames must go before the stacks are destroyed: a borrowed scope entry or a lent this is
  // uncounted, and the stacks would release it as if they owned it.
  DestroyFrames();
  mGlobalObjects.Clear();
  mPendingException.SetUndefined();
  mExceptionPending = false;
  mTerminationError.SetUndefined();
  mReportedTermination.SetUndefined();
  mScopeStack.Destroy();
  mRegisters.Destroy();
  mOperands.Destroy();
  ReleaseCounted(&mpXmlSupport);
  // Objects that only cycles kept alive go now, while the VM can still
  // answer their destructors.
  if (mpCollector) mpCollector->Collect(nullptr, CycleCollector::kCollectCounted);
}

// The VM's stacks and default XML namespace go with the VM: the frame
// only releases what it holds.
void VirtualMachine::DestroyFrameRecord(InterpreterFrame* frame) {
  frame->Abandon();
  // The destructor is called by hand because the record lies in a raw chunk, which DestroyFrames
  // frees as a whole.
  frame->~InterpreterFrame();
}

void VirtualMachine::DestroyFrames() {
  for (UInt32 i = mFrameCount; i-- > 0;) {
    InterpreterFrame* frame = GetFrame(i);
    // The stacks release what they hold: a borrowed scope entry is not
    // the scope stack's to release.
    if (frame->BorrowsScopeEntry) DropBorrowedScopeEntry(frame);
    // Comes after the borrowed scope entry is dropped: the check made there compares that entry
    // with register 0, which this call makes Undefined.
    if (frame->LendsThis) DropLentThis(frame);
    DestroyFrameRecord(frame);
  }
  for (UInt32 c = 0; c < mFrameChunksInUse; ++c) mpHeap->Free(mpFrameChunks[c]);
  mpHeap->Free(mpFrameChunks);
  mpFrameChunks = nullptr;
  mFrameCount = mFrameChunksInUse = mFrameChunkCapacity = 0;
  mpTopFrame = nullptr;
}

InterpreterFrame* VirtualMachine::ReserveFrame() {
  if (mFrameCount >= kMaxFrames) {
    ThrowPlainError(kError_StackOverflow);
    return nullptr;
  }
  // True when each chunk in use is full, at 0 and at 64 frames. Popping frames frees no chunk, so
  // a later climb to the same depth allocates nothing.
  if (mFrameCount == mFrameChunksInUse * kFrameChunk) {
    if (mFrameChunksInUse == mFrameChunkCapacity) {
      const UInt32 capacity = mFrameChunkCapacity + kFrameChunk;
      // The table holds pointers to chunks, so growing it moves no frame record, and pointers to
      // running frames stay valid.
      void* table = mpFrameChunks ? mpHeap->Realloc(mpFrameChunks, capacity * sizeof(InterpreterFrame*))
                                  : mpHeap->Alloc(capacity * sizeof(InterpreterFrame*), &kFrameTableInfo);
      if (!table) {
        ThrowPlainError(kError_StackOverflow);
        return nullptr;
      }
      // The field changes only after the null test, so a failed growth does not lose the table in
      // use.
      mpFrameChunks = static_cast<InterpreterFrame**>(table);
      mFrameChunkCapacity = capacity;
    }
    void* chunk = mpHeap->Alloc(kFrameChunk * sizeof(InterpreterFrame), &kFrameChunkInfo);
    // A table grown just before is kept; the next call finds room in it and tries the chunk alone.
    if (!chunk) {
      ThrowPlainError(kError_StackOverflow);
      return nullptr;
    }
    mpFrameChunks[mFrameChunksInUse++] = static_cast<InterpreterFrame*>(chunk);
  }
  return GetFrame(mFrameCount);
}

ScriptString VirtualMachine::Intern(const char* text, UPInt size) const {
  return ScriptString::Adopt(GetStringManager()->CreateNode(text, size));
}

ScriptString VirtualMachine::Intern(const char* text) const {
  return ScriptString::Adopt(GetStringManager()->CreateFromCString(text));
}

ScriptString VirtualMachine::InternConst(const char* text) const {
  // A null text gives a node of size 0; the test keeps strlen from reading through null.
  return ScriptString::Adopt(GetStringManager()->CreateConstNode(text, text ? std::strlen(text) : 0));
}

// The pointer is tested because it is null when the first allocation of Construct failed, and
// again once the destructor has released it.
bool VirtualMachine::IsE4XEnabled() const { return mpXmlSupport && mpXmlSupport->IsEnabled(); }

void VirtualMachine::SetDefaultXmlNamespace(NamespaceObject* ns) {
  // The new reference is taken before the old one is released: setting the namespace that is
  // already set would otherwise drop its last reference and keep a dead pointer.
  if (ns) ns->AddRef();
  NamespaceObject* old = mpDefaultXmlNamespace;
  mpDefaultXmlNamespace = ns;
  ReleaseField(&old);
}

void VirtualMachine::SetThunkClosureTraits(InstanceTraits* traits) {
  if (traits) traits->AddRef();
  // The field gets its new value before the old traits are released, so anything the release sets
  // off already sees the new ones.
  InstanceTraits* old = mpThunkClosureTraits;
  mpThunkClosureTraits = traits;
  ReleaseField(&old);
}

InstanceTraits* VirtualMachine::GetCoreInstanceTraits(CoreClass c) const {
  // The entry is null until Construct has built that class, so a factory that asks for a later
  // class gets null.
  return mpCoreTraits[c] ? mpCoreTraits[c]->GetInstanceTraits() : nullptr;
}

ClassObject* VirtualMachine::GetCoreClass(CoreClass c) const {
  InstanceTraits* traits = GetCoreInstanceTraits(c);
  return traits ? traits->GetClassObject() : nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
