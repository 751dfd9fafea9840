// DisplayBindingAccess - the display classes' calls into the bindings
// and the script root.
#include "as3/lib/flash_display/DisplayBindingAccess.h"

#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

ContainerBinding* ContainerBindingOf(Vyx::DisplayObjContainer* container) {
  DisplayObjectBinding* binding = container ? GetScriptBinding(container) : nullptr;
  return binding ? binding->AsContainer() : nullptr;
}

DisplayObject* AsDisplayScript(ScriptObject* object) {
  return object && IsDisplayListObject(object) ? static_cast<DisplayObject*>(object) : nullptr;
}

}  // namespace

DisplayObject* ScriptObjectOf(Vyx::DisplayObjectBase* object) {
  return object ? AsDisplayScript(GetBoundScriptObject(object)) : nullptr;
}

DisplayObject* EnsureScriptObjectOf(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  if (!binding) return nullptr;
  if (!binding->HasScriptObject()) binding->EnsureScriptObject(true);
  return AsDisplayScript(binding->GetScriptObject());
}

bool ConstructPlayerObject(VirtualMachine* vm, UInt32 libraryClass, const char* name, GcRef<ScriptObject>* out) {
  *out = GcRef<ScriptObject>();
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  MovieVirtualMachine* movieVm = root ? root->GetVM() : nullptr;
  if (!movieVm || static_cast<VirtualMachine*>(movieVm) != vm) return vm->ConstructObjectByName(out, name, 0, nullptr);
  if (libraryClass >= MovieVirtualMachine::kLibraryClassCount) return false;
  ClassObject* cls = movieVm->GetLibraryClass(MovieVirtualMachine::LibraryClass(libraryClass));
  return cls && vm->ConstructInstance(out, cls, 0, nullptr);
}

bool IsObjectOnStage(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  return binding && binding->QueryAncestorsForListeners();
}

Vyx::DisplayObjectBase* StageObjectOf(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  return binding ? binding->GetStage() : nullptr;
}

void ForgetScriptObject(Vyx::DisplayObjectBase* object, DisplayObject* script) {
  if (DisplayObjectBinding* binding = GetScriptBinding(object)) binding->ForgetScriptObject(script);
}

void VisitHeldScriptObject(Vyx::DisplayObjectBase* object, CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  if (binding && binding->IsHeldStrongly()) binding->VisitScriptObject(collector, visitor);
}

bool GetDoubleClickBit(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  InteractiveObjectBinding* interactive = binding ? binding->AsInteractiveObject() : nullptr;
  return interactive && interactive->IsDoubleClickEnabled();
}

void SetDoubleClickBit(Vyx::DisplayObjectBase* object, bool on) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  if (InteractiveObjectBinding* interactive = binding ? binding->AsInteractiveObject() : nullptr)
    interactive->SetDoubleClickEnabled(on);
}

void SetBroadcastListening(Vyx::DisplayObjectBase* object, UInt32 id, bool listening) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  ScriptRoot* root = binding ? binding->GetMovieRoot() : nullptr;
  if (!root) return;
  BroadcastRegistry* registry = root->GetBroadcastRegistry();
  if (listening)
    registry->Add(id, object);
  else
    registry->Remove(id, object);
}

// A raising listener leaves the object's advance alone: the movie's
// frame advance keeps running its timeline.
void MarkObjectNotAdvanced(Vyx::DisplayObjectBase* object) { (void)object; }

void BindingAddChild(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child) {
  if (ContainerBinding* binding = ContainerBindingOf(container)) binding->AddChild(child);
}

void BindingAddChildAt(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child, UPInt index) {
  if (ContainerBinding* binding = ContainerBindingOf(container)) binding->AddChildAt(child, index);
}

Vyx::DisplayObjectBase* BindingRemoveChild(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child) {
  ContainerBinding* binding = ContainerBindingOf(container);
  return binding ? binding->RemoveChildObject(child) : nullptr;
}

Vyx::DisplayObjectBase* BindingRemoveChildAt(Vyx::DisplayObjContainer* container, UPInt index) {
  ContainerBinding* binding = ContainerBindingOf(container);
  return binding ? binding->RemoveChildAt(index) : nullptr;
}

bool BindingSetChildIndex(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* child, UPInt index) {
  ContainerBinding* binding = ContainerBindingOf(container);
  return binding && binding->SetChildIndex(child, index);
}

bool BindingSwapChildren(Vyx::DisplayObjContainer* container, Vyx::DisplayObjectBase* a, Vyx::DisplayObjectBase* b) {
  ContainerBinding* binding = ContainerBindingOf(container);
  return binding && binding->SwapChildren(a, b);
}

bool BindingSwapChildrenAt(Vyx::DisplayObjContainer* container, UPInt i, UPInt j) {
  ContainerBinding* binding = ContainerBindingOf(container);
  return binding && binding->SwapChildrenAt(i, j);
}

void BindingObjectsUnderPoint(Vyx::DisplayObjContainer* container, const Render::PointF& localTwips,
                              DisplayObjectCollector* out) {
  ContainerBinding* binding = ContainerBindingOf(container);
  if (!binding) return;
  DisplayObjectArray hits;
  // The binding takes points in the parent's space.
  const Render::PointF parentPoint = container->GetMatrix().Transform(localTwips);
  binding->GetObjectsUnderPoint(&hits, parentPoint);
  for (UPInt i = 0; i < hits.GetSize(); ++i) {
    Vyx::DisplayObjectBase* object = hits[i].Get();
    if (!object) continue;
    object->AddRef();
    if (!out->Add(object)) return;
  }
}

Vyx::DisplayObjectBase* AdoptMadeDisplayObject(DisplayObject* script, Vyx::DisplayObjectBase* made) {
  script->SetDisplayObject(made);
  made->ReleaseLocal();
  if (DisplayObjectBinding* binding = GetScriptBinding(made)) {
    binding->Rebind(script);
    binding->SetClassDomain(script->GetTraits()->GetDomain());
  }
  return script->PeekDisplayObject();
}

bool FindClassSymbol(Vyx::MovieDef* def, const TypeTraits* traits, UInt32 characterType, Vyx::CharacterLookup* out) {
  for (const TypeTraits* t = traits; t; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance || instance->AsObjectTraits()) return false;  // native classes have no symbol
    const ScriptString name = t->GetQualifiedName(true);
    // A class of a loaded movie binds to that movie's symbols.
    Vyx::MovieDef* own = VirtualMachine::GetAbcMovieDefOf(t);
    Vyx::MovieDef* where = own ? own : def;
    Vyx::ResourceBindData bound;
    if (!where->GetExportedResource(&bound, name.ToCStr(), nullptr) || !bound.pResource) continue;
    Vyx::ResourceBase* resource = bound.pResource.Get();
    if (!(resource->GetResourceTypeCode() & Vyx::kResourceType_CharacterFlag)) continue;
    Vyx::CharacterDef* character = static_cast<Vyx::CharacterDef*>(resource);
    if (character->GetCharacterType() != characterType) continue;
    out->pDefinition = character;
    out->pDefiningMovieDef = where;
    out->pResource = resource;
    return true;
  }
  return false;
}

}  // namespace AS3
}  // namespace Ambrel
