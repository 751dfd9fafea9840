// Creation of timeline children: SpriteBinding::AddDisplayObject and the
// character factory of the script root.
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/ScriptObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/TimelineCommands.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlace_Replace = 0x1;
constexpr UInt32 kPlace_Timeline = 0x4;
// A sprite whose first frame places itself (or sprites that place each
// other) would nest without end while their first frames are built, each
// level a few native frames deeper: a timeline child and its ancestors
// are at most this many objects.
constexpr UInt32 kMaxTimelineNesting = 256;

// A child of parent would pass the limit.
bool IsNestedTooDeep(const Vyx::DisplayObjectBase* parent) {
  // The count starts at 1 for the child still to be made. A parent with 254 ancestors gives 1 +
  // 255 = 256 and passes; one more ancestor gives 257 and is refused.
  UInt32 count = 1;
  for (const Vyx::DisplayObjectBase* p = parent; p; p = p->GetParent())
    if (++count > kMaxTimelineNesting) return true;
  return false;
}

bool IsNamedKind(const Vyx::DisplayObjectBase* object) {
  return object->IsInteractive() || object->GetObjectType() == 1;
}

ScriptString NameOf(Vyx::DisplayObjectBase* object) {
  return IsNamedKind(object) ? static_cast<Vyx::DisplayObject*>(object)->GetName() : ScriptString();
}

// The parent's public property name := value; a raised exception is
// written out and marks the parent.
void SetNamedProperty(DisplayObjectBinding* parent, const ScriptString& name, ScriptObject* value) {
  ScriptObject* object = parent->GetScriptObject();
  VirtualMachine* vm = parent->GetVM();
  // An exception that was already pending is left alone, so that it is neither cleared here nor
  // charged to this parent.
  if (!object || !vm || name.IsEmpty() || vm->IsExceptionPending()) return;
  Multiname property(vm->GetPublicNamespace(), name);
  CountedValue v;
  v.AssignObject(value);
  object->SetProperty(property, v);
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    parent->MarkScriptError();
  }
}

// Whether an existing child is the one the record places again.
bool MatchesRecord(Vyx::DisplayObjectBase* child, const Vyx::PlaceRecord& record, const ScriptString& name) {
  // Below kDepth_Script a child never matches. A record without a name matches a child that has no
  // instance name or that a script claimed; otherwise the names match only when they share one
  // string node, with no comparison of characters.
  if (child->GetDepth() < Vyx::kDepth_Script || child->GetCharacterId() != record.CharacterId) return false;
  if (!child->IsInteractive()) return true;
  ScriptString childName = NameOf(child);
  DisplayObjectBinding* binding = GetScriptBinding(child);
  if (name.IsEmpty()) return !static_cast<Vyx::DisplayObject*>(child)->HasInstanceName() ||
                             (binding && binding->IsClaimedByScript());
  return childName.GetNode() == name.GetNode();
}

// A library image the lookup found becomes a bitmap character: the empty
// shape's definition, shown by a BitmapObject. false for other lookups.
bool AsBitmapCharacter(Vyx::MovieDef* def, Vyx::CharacterLookup* found) {
  // On success pResource still points at the image, which AddDisplayObject then reads from the
  // same lookup; on failure found is unchanged.
  if (found->pDefinition || !Vyx::IsImageResource(found->pResource) || !def) return false;
  Vyx::CharacterLookup shape;
  if (!def->LookupCharacter(Vyx::kCharacterId_EmptyShape, &shape) || !shape.pDefinition) return false;
  found->pDefinition = shape.pDefinition;
  found->pDefiningMovieDef = shape.pDefiningMovieDef ? shape.pDefiningMovieDef : def;
  return true;
}

// The class of a placed bitmap: the record's class or the image's symbol
// class when it is a Bitmap class; else Bitmap, whose bitmapData then
// takes a BitmapData symbol class.
const char* PlacedBitmapClass(VirtualMachine* vm, ClassDomain* domain, const Vyx::PlaceRecord& record,
                              Vyx::MovieDef* def) {
  // The record's class name comes first and there is no second try: if it is not a Bitmap class,
  // the symbol class is not looked at and the result is kBitmapClassName.
  const char* named = (record.Flags & Vyx::PlaceRecord::kFlag_ClassName) ? record.pClassName : nullptr;
  if (!named && def) named = def->FindSymbolClassName(record.CharacterId);
  if (vm && vm->IsClassNameDerivedFrom(named, kBitmapClassName, domain)) return named;
  return kBitmapClassName;
}

}  // namespace

// Looks up the character, moves a matching child or creates a new object, adds it to the display
// list and builds its script side unless that is deferred. Null means that no new object was made,
// which is also the normal answer when an existing child was only moved.
Vyx::DisplayObjectBase* SpriteBinding::AddDisplayObject(const Vyx::PlaceRecord& record, const ScriptString& name,
                                                        const void* clipActions, UInt32 reserved, SInt32 frame,
                                                        UInt32 placeFlags, const Vyx::CharacterLookup* lookup,
                                                        UInt32 reserved2) {
  (void)clipActions, (void)reserved, (void)reserved2;
  Vyx::Sprite* sprite = GetSprite();
  ScriptRoot* root = GetMovieRoot();
  if (!root) return nullptr;
  Vyx::CharacterLookup found;
  Vyx::MovieDef* def = sprite->GetResourceMovieDef();
  if (lookup)
    found = *lookup;
  else if (def)
    def->LookupCharacter(record.CharacterId, &found);
  Vyx::ImageResource* image = nullptr;
  if (AsBitmapCharacter(def, &found)) image = static_cast<Vyx::ImageResource*>(found.pResource);
  if (!found.pDefinition) {
    if (lookup) return nullptr;
    // The message shows the low 16 bits of the id: 0x10005 is logged as 5.
    LogMessagef("Sprite::AddDisplayObject(): unknown cid = %d\n", int(record.CharacterId & 0xFFFF));
    return nullptr;
  }
  if ((placeFlags & kPlace_Timeline) && IsNestedTooDeep(sprite)) {
    LogMessagef("Sprite::AddDisplayObject(): cid = %d is nested deeper than %u objects\n",
                int(record.CharacterId & 0xFFFF), kMaxTimelineNesting);
    return nullptr;
  }
  // A negative frame stands for the sprite's current one. The value is stored in the new object
  // below and decides, at a later placement, whether the child is the same one.
  if (frame < 0) frame = SInt32(sprite->GetCurrentFrame());
  Vyx::DisplayList& list = sprite->GetDisplayList();
  bool replace = (placeFlags & kPlace_Replace) != 0;
  if (placeFlags & kPlace_Timeline) {
    Vyx::DisplayObjectBase* existing = list.GetDisplayObjectAtDepth(sprite, record.Depth);
    if (existing && existing->GetDepth() == record.Depth) {
      if (MatchesRecord(existing, record, name)) {
        // Same character, name and creation frame: the child stays and only takes the record's
        // move. If it was made at frame 3 and the record now comes with frame 7, a new object
        // replaces it instead.
        if (existing->GetCreateFrame() == frame) {
          sprite->DisplayObjContainer::MoveDisplayObject(record);
          DisplayObjectBinding* binding = GetScriptBinding(existing);
          if (binding && !binding->IsClaimedByScript() && binding->HasScriptObject())
            SetNamedProperty(this, NameOf(existing), binding->GetScriptObject());
          return nullptr;
        }
        replace = true;
      }
    }
  } else {
    replace = true;
  }

  // The creation type is set only for bitmaps; otherwise the shape definition put into found would
  // decide what is made.
  Vyx::DisplayObjectBase* object = root->CreateDisplayObject(root->GetMovie(), found, sprite, record.CharacterId,
                                                             image ? UInt32(kCreate_Bitmap) : 0u);
  if (!object) return nullptr;
  DisplayObjectBinding* binding = GetScriptBinding(object);
  if (image) {
    static_cast<BitmapObject*>(object)->SetImageResource(image);
    // SetClassNameOverride keeps the first name it stores, so this choice stands against the
    // record's class name set further down.
    if (binding) binding->SetClassNameOverride(PlacedBitmapClass(GetVM(), mpClassDomain, record, def));
  }
  const bool named = object->IsInteractive() && !name.IsEmpty();
  if (named) {
    // Scripts may not rename what the timeline named.
    static_cast<Vyx::DisplayObject*>(object)->SetName(name);
    static_cast<Vyx::DisplayObject*>(object)->SetFlags2(Vyx::kDOFlag2_NameFixed);
  }
  if (placeFlags & kPlace_Timeline) {
    // ClearParentProperty looks at this mark: without it the parent's property would keep its
    // reference to the child.
    if (binding) binding->SetPlacedByTimeline(true);
  } else {
    object->SetTimelineControlled(false);
  }
  object->SetCreateFrame(frame);
  if (binding && (record.Flags & Vyx::PlaceRecord::kFlag_ClassName) && record.pClassName)
    binding->SetClassNameOverride(record.pClassName);
  // A record name on a non-interactive child names only the parent's
  // property, which the deferred construction cannot recover. Pending
  // before the add: a waiting button builds its states when constructed.
  const bool defer = binding && (mSpriteFlags & kSprite_DeferChildScripts) && (named || name.IsEmpty());
  if (defer) binding->SetScriptPending(true);
  list.AddDisplayObject(sprite, record, object, replace);
  // Replaces the domain the binding took when it was built, before ConstructTimelineChild looks
  // the class up by name. A null domain changes nothing.
  if (binding) binding->SetClassDomain(mpClassDomain);
  if (!defer) ConstructTimelineChild(object, name);
  // Drops the reference from creation; the returned pointer carries none for the caller.
  object->ReleaseLocal();
  return object;
}

void SpriteBinding::ConstructTimelineChild(Vyx::DisplayObjectBase* object, const ScriptString& name) {
  Vyx::Sprite* sprite = GetSprite();
  ScriptRoot* root = GetMovieRoot();
  // Constructors and listeners may remove the child; this reference keeps it alive to the end of
  // the method.
  Ptr<Vyx::DisplayObjectBase> hold(object);
  DisplayObjectBinding* binding = GetScriptBinding(object);
  SpriteObject* child = object->IsSprite() ? static_cast<SpriteObject*>(object) : nullptr;
  SpriteBinding* childSprite = child && child->IsTimelineClip() && binding ? binding->AsSprite() : nullptr;
  if (binding) {
    AMB_ASSERT(!binding->IsScriptPending());
    // The first frame's children exist before the constructor runs.
    if (childSprite) childSprite->PlaceFirstFrame();
    // A button's states are built before its constructor; states that
    // hold clips run a nested frame first.
    ButtonObject* button = ButtonObject::FromDisplayObject(object);
    ButtonObject::Binding* states = button ? button->GetScriptButtonBinding() : nullptr;
    if (binding->CreateScriptObject()) {
      // The property is set between creation and constructor, so that code run by the constructor
      // already finds the child under its name in the parent. A child claimed by a script is left
      // out.
      if (!binding->IsClaimedByScript()) SetNamedProperty(this, name, binding->GetScriptObject());
      if (states) {
        states->RefreshStateObjects();
        if (states->HasClipStates() && root) root->RunNestedFrame();
      }
      binding->ConstructScriptObject(true);
      if (childSprite) binding->CompletePlacement();
    } else if (childSprite) {
      // Without a new script object no constructor will lead to the children that PlaceFirstFrame
      // left pending, so they are built directly.
      childSprite->ConstructPendingChildren();
    } else if (states) {
      states->RefreshStateObjects();
    }
  }
  const bool named = object->IsInteractive() && !name.IsEmpty();
  if (named && root) {
    root->ApplyPendingVariables(object);
    if (name == root->GetBuiltinName(kName_hitArea) && object->IsSprite())
      sprite->SetHitArea(static_cast<Vyx::Sprite*>(object));
  }
  // The constructor may have removed the child or moved it to another parent; the added event is
  // sent only while it still belongs to this sprite.
  if (binding && object->IsInteractive() && object->GetParent() == sprite) binding->DispatchAdded(true);
}

// Runs the first frame with the children's construction put off: AddDisplayObject adds them and
// marks them pending. A child with a record name that is not interactive is the exception and is
// built at once.
void SpriteBinding::PlaceFirstFrame() {
  Vyx::Sprite* sprite = GetSprite();
  if (sprite->HasFlags(Vyx::kDOFlag_FirstFrameRun)) return;
  Ptr<Vyx::Sprite> hold(sprite);
  // The earlier state of the bit is kept and put back below, so a call made while children are
  // already deferred does not end that deferral.
  const UInt8 deferring = mSpriteFlags & kSprite_DeferChildScripts;
  mSpriteFlags |= kSprite_DeferChildScripts;
  sprite->ExecuteFirstFrame();
  mSpriteFlags = UInt8((mSpriteFlags & ~kSprite_DeferChildScripts) | deferring);
}

void SpriteBinding::ConstructPendingChildren() {
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  Vyx::DisplayList& list = sprite->GetDisplayList();
  // Constructors may change the list: the count is read afresh, and a
  // child constructed meanwhile is no longer pending.
  for (UPInt i = 0; i < list.GetCount(); ++i) {
    Vyx::DisplayObjectBase* object = list.GetObject(i);
    DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
    if (!binding || !binding->IsScriptPending()) continue;
    // Cleared before construction: ConstructTimelineChild asserts it, and a constructor that leads
    // back into this loop must not build the child a second time.
    binding->SetScriptPending(false);
    const bool named = object->IsInteractive() && static_cast<Vyx::DisplayObject*>(object)->HasInstanceName();
    ConstructTimelineChild(object, named ? NameOf(object) : ScriptString());
  }
}

void SpriteBinding::ConstructFrameChildren() {
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  ScriptRoot* root = GetMovieRoot();
  // EndFrameConstruction is called only when BeginFrameConstruction answered true; the pending
  // children are built in either case, also without a root.
  const bool listed = root && root->BeginFrameConstruction(sprite);
  ConstructPendingChildren();
  if (listed) root->EndFrameConstruction(sprite);
}

Vyx::DisplayObjectBase* CreateCharacterObject(ScriptRoot* root, Vyx::MovieImpl* movie,
                                              const Vyx::CharacterLookup& lookup, Vyx::InteractiveObject* parent,
                                              UInt32 characterId, UInt32 type) {
  if (!root || !movie || !lookup.pDefinition) return nullptr;
  Vyx::MovieDef* resourceDef =
      lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef : (parent ? parent->GetResourceMovieDef() : nullptr);
  // Type 0 takes the definition's own type. A caller passes another one to get a different object
  // from the same definition, as with the empty shape shown as a bitmap.
  if (!type) type = lookup.pDefinition->GetCharacterType();
  Heap* heap = movie->GetHeap();
  switch (type) {
    case Vyx::kCharacterType_Sprite:
    case kCreate_ScriptSprite: {
      SpriteObject* sprite = new (heap)
          SpriteObject(static_cast<Vyx::FrameSequenceDef*>(lookup.pDefinition), resourceDef, root, parent,
                       characterId, false, type == Vyx::kCharacterType_Sprite);
      if (sprite) sprite->SetFlags(Vyx::kDOFlag_Initialized);
      return sprite;
    }
    case Vyx::kCharacterType_Shape:
      return new (heap) ShapeObject(lookup.pDefinition, resourceDef, root, parent, characterId);
    case kCreate_Bitmap:
      return new (heap) BitmapObject(lookup.pDefinition, resourceDef, root, parent, characterId);
    case Vyx::kCharacterType_Button:
      // The character type alone does not prove the class behind the pointer; the resource type
      // code is tested before the static_cast relies on it.
      if (lookup.pDefinition->GetResourceTypeCode() != Vyx::kResourceType_ButtonDef) return nullptr;
      return new (heap)
          ButtonObject(static_cast<Vyx::ButtonDef*>(lookup.pDefinition), resourceDef, root, parent, characterId);
    case Vyx::kCharacterType_EditText: {
      if (lookup.pDefinition->GetResourceTypeCode() != Vyx::kResourceType_EditTextDef) return nullptr;
      TextFieldObject* field =
          CreateTextFieldObject(movie, static_cast<Vyx::EditTextCharacterDef*>(lookup.pDefinition), resourceDef, root,
                                parent, characterId);
      if (field) field->SetSelection(0, 0);
      return field;
    }
    case Vyx::kCharacterType_StaticText: {
      if (lookup.pDefinition->GetResourceTypeCode() != Vyx::kResourceType_StaticTextDef) return nullptr;
      StaticTextObject* text = new (heap) StaticTextObject(static_cast<Vyx::StaticTextDef*>(lookup.pDefinition),
                                                           resourceDef, root, parent, characterId);
      if (text && !text->Init()) {
        // A text that cannot initialise is given up by dropping its creation reference, and the
        // caller sees null as for a failed allocation.
        text->ReleaseLocal();
        return nullptr;
      }
      return text;
    }
    default:
      return nullptr;
  }
}

}  // namespace AS3
}  // namespace Ambrel
