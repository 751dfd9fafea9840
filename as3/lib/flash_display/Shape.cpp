// Shape - flash.display.Shape with its Graphics, and the member-less
// MorphShape and AVM1Movie.
#include "as3/lib/flash_display/Shape.h"

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_display/Graphics.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

// Shape - instance

Shape::~Shape() { mGraphics = GcRef<ScriptObject>(); }

// Both calls report counted references to the cycle collector. Leaving out mGraphics would hide
// that link, and a cycle running through the Graphics and this object could not be found.
void Shape::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObject::ForEachChild(collector, visitor);
  mGraphics.ForEachChild(collector, visitor);
}

// The result is not checked: if no display object can be made here, the instance stays without one
// and the next GetDisplayObject call tries again.
void Shape::OnCreated(bool forDisplayObject) {
  if (!forDisplayObject) GetDisplayObject();
}

// Returns the held object if there is one, else walks from the virtual machine to the movie
// definition; a null at any step of that walk ends in a null result.
Vyx::DisplayObjectBase* Shape::GetDisplayObject() {
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  Vyx::ScriptRootBase* base = GetVM()->GetMovieScriptRoot();
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  Vyx::CharacterLookup lookup;
  // The order of the test matters: LookupCharacter runs only with a definition, and lookup holds
  // something to create from only after it has succeeded.
  if (!def || !def->LookupCharacter(Vyx::kCharacterId_EmptyShape, &lookup)) return nullptr;
  Vyx::DisplayObjectBase* made = CreateCharacterObject(root, movie, lookup, nullptr, 0, 0);
  if (!made) return nullptr;
  return AdoptMadeDisplayObject(this, made);
}

namespace {

// Shape - members

void GraphicsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Shape* self = NativeThis<Shape>(vm, *thisValue, &kShapeClassRecord);
  if (!self) return;
  Vyx::DisplayObjectBase* object = self->GetDisplayObject();
  // EnsureGraphics gets the address of mGraphics, so the Graphics it makes on the first read is
  // kept in the instance and later reads give the same object.
  result->AssignObject(EnsureGraphics(vm, &self->mGraphics, object));
}

const NativeMethodRecord kShapeMethods[1] = {
    {GraphicsGet, &kGraphicsType, "graphics", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
};

// Shape is registered under the general DisplayObject type code, while the two classes below have
// codes of their own, so a test by type code cannot single out a Shape.
StaticTraits* BuildShapeClass(VirtualMachine* vm) {
  return BuildDisplayClass<Shape>(vm, &kShapeClassRecord, kTypeCode_DisplayObject);
}

// The member-less classes: exactly a DisplayObject each.
class MorphShape : public DisplayObject {
 public:
  explicit MorphShape(TypeTraits* traits) : DisplayObject(traits) {}
};
class AVM1Movie : public DisplayObject {
 public:
  explicit AVM1Movie(TypeTraits* traits) : DisplayObject(traits) {}
};

StaticTraits* BuildMorphShapeClass(VirtualMachine* vm) {
  return BuildDisplayClass<MorphShape>(vm, &kMorphShapeClassRecord, kTypeCode_MorphShape);
}
StaticTraits* BuildAVM1MovieClass(VirtualMachine* vm) {
  return BuildDisplayClass<AVM1Movie>(vm, &kAVM1MovieClassRecord, kTypeCode_AVM1Movie);
}

const char kDisplay[] = "flash.display";
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
const NativeTypeRecord kMorphShapeType = {kPlain | NativeTypeRecord::kFlag_Final, "MorphShape", kDisplay,
                                          &kDisplayObjectType, kNoInterfaces};
const NativeTypeRecord kAVM1MovieType = {kPlain, "AVM1Movie", kDisplay, &kDisplayObjectType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kShapeType = {kPlain, "Shape", kDisplay, &kDisplayObjectType, kNoInterfaces};

// The 1 is the length of kShapeMethods and has to change with it; the two classes below pass 0 and
// no table.
const NativeClassRecord kShapeClassRecord = {&kShapeType, BuildShapeClass, 0, 0, 1, 0,
                                             nullptr,     nullptr,         kShapeMethods, nullptr};
const NativeClassRecord kMorphShapeClassRecord = {&kMorphShapeType, BuildMorphShapeClass, 0, 0, 0, 0,
                                                  nullptr,          nullptr,              nullptr, nullptr};
const NativeClassRecord kAVM1MovieClassRecord = {&kAVM1MovieType, BuildAVM1MovieClass, 0, 0, 0, 0,
                                                 nullptr,         nullptr,             nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
