// Bitmap - flash.display.Bitmap: the instance, its display object and
// its members.
#include "as3/lib/flash_display/Bitmap.h"

#include <cstring>

#include "as3/lib/flash_display/BitmapData.h"
#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

const char* const kPixelSnappingNames[3] = {"never", "always", "auto"};

// The code of a pixel-snapping name; false for other texts.
bool PixelSnappingCode(const ScriptString& text, UInt32* out) {
  for (UInt32 i = 0; i < 3; ++i) {
    if (text.GetSize() == std::strlen(kPixelSnappingNames[i]) &&
        std::memcmp(text.ToCStr(), kPixelSnappingNames[i], text.GetSize()) == 0) {
      *out = i;
      return true;
    }
  }
  return false;
}

// Reads a pixel-snapping name into *code; ArgumentError kError_ParameterValue
// (code unchanged) for another text. false with an exception pending.
bool ReadPixelSnapping(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, UInt32* code) {
  ScriptString text;
  if (!ReadStringArg(vm, argc, argv, index, &text)) return false;
  // A null object reads as the text "null", which no name matches.
  if (PixelSnappingCode(text, code)) return true;
  vm->ThrowArgumentError(kError_ParameterValue);
  return false;
}

// The library image exported under the name of the class of traits or
// of one of its script-defined bases, each looked up in the movie whose
// code defines it (def for classes of no movie) and the movies that
// import that one.
bool FindClassImage(Vyx::MovieImpl* movie, Vyx::MovieDef* def, const TypeTraits* traits, Vyx::ResourceBindData* out,
                    Vyx::MovieDef** defOut) {
  for (const TypeTraits* t = traits; t; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance || instance->AsObjectTraits()) return false;  // native classes have no symbol
    Vyx::MovieDef* own = VirtualMachine::GetAbcMovieDefOf(t);
    Vyx::MovieDef* where = own ? own : def;
    const ScriptString name = t->GetQualifiedName(true);
    Vyx::ResourceBindData bound;
    if (!movie->FindExportedResource(where, name.ToCStr(), &bound) || !Vyx::IsImageResource(bound.pResource.Get()))
      continue;
    *out = bound;
    *defOut = where;
    return true;
  }
  return false;
}

}  // namespace

// Bitmap - instance

Bitmap::~Bitmap() { mBitmapData = GcRef<ScriptObject>(); }

void Bitmap::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObject::ForEachChild(collector, visitor);
  mBitmapData.ForEachChild(collector, visitor);
}

Bitmap* Bitmap::FromValue(const Value& v) { return NativeInstanceOf<Bitmap>(v, &kBitmapClassRecord); }

BitmapData* Bitmap::GetBitmapData() const { return static_cast<BitmapData*>(mBitmapData.Get()); }

void Bitmap::InitInstance(UInt32 argc, Value* argv) {
  if (!argc) return;
  if (BitmapData* data = BitmapData::FromValue(argv[0])) mBitmapData = GcRef<ScriptObject>(data);
  if (argc >= 2 && !ReadPixelSnapping(GetVM(), argc, argv, 1, &mPixelSnapping)) return;
  ReadBooleanArg(argc, argv, 2, &mSmoothing);
  RecreateRenderNode();
}

// A bitmap the timeline placed shows its library image through a
// BitmapData of the image's symbol class when that is a BitmapData class.
void Bitmap::OnCreated(bool forDisplayObject) {
  if (!forDisplayObject) {
    GetDisplayObject();
    return;
  }
  BitmapObject* object = BitmapObject::FromDisplayObject(PeekDisplayObject());
  Vyx::ImageResource* image = object ? object->GetImageResource() : nullptr;
  Vyx::MovieDef* def = object ? object->GetResourceMovieDef() : nullptr;
  if (!image || GetBitmapData()) return;
  const char* symbol = def ? def->FindSymbolClassName(object->GetCharacterId()) : nullptr;
  VirtualMachine* vm = GetVM();
  if (!vm->IsClassNameDerivedFrom(symbol, "flash.display.BitmapData", vm->GetCurrentClassDomain())) symbol = nullptr;
  AttachImageBitmapData(symbol, image, def);
}

Vyx::DisplayObjectBase* Bitmap::GetDisplayObject() {
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  VirtualMachine* vm = GetVM();
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  Vyx::CharacterLookup lookup;
  if (!def || !def->LookupCharacter(Vyx::kCharacterId_EmptyShape, &lookup)) return nullptr;
  Vyx::DisplayObjectBase* made = CreateCharacterObject(root, movie, lookup, nullptr, 0, kCreate_Bitmap);
  if (!made) return nullptr;
  Vyx::DisplayObjectBase* object = AdoptMadeDisplayObject(this, made);
  // A class bound to a library image shows it through a new BitmapData.
  Vyx::ResourceBindData image;
  Vyx::MovieDef* imageDef = nullptr;
  if (!GetBitmapData() && FindClassImage(movie, def, GetTraits(), &image, &imageDef))
    AttachImageBitmapData(nullptr, static_cast<Vyx::ImageResource*>(image.pResource.Get()), imageDef);
  return object;
}

void Bitmap::AttachImageBitmapData(const char* className, Vyx::ImageResource* resource, Vyx::MovieDef* def) {
  VirtualMachine* vm = GetVM();
  const Render::SizeU size = resource->GetImage() ? resource->GetImage()->GetSize() : Render::SizeU();
  CountedValue args[2];
  args[0].SetUInt(size.Width);
  args[1].SetUInt(size.Height);
  GcRef<ScriptObject> made;
  const bool constructed =
      vm->ConstructObjectByName(&made, className ? className : "flash.display.BitmapData", 2, args) && made;
  // An image too large for a BitmapData leaves the Bitmap empty.
  if (vm->IsExceptionPending()) vm->ClearException();
  if (!constructed) return;
  CountedValue held;
  held.AssignObject(made.Get());
  if (BitmapData* data = BitmapData::FromValue(held)) {
    data->AttachLibraryImage(resource, def);
    SetBitmapData(data);
  }
}

void Bitmap::SetBitmapData(BitmapData* data) {
  if (data != GetBitmapData()) mBitmapData = GcRef<ScriptObject>(data);
  RecreateRenderNode();
}

Vyx::ImageResource* Bitmap::GetImageResource() {
  BitmapData* data = GetBitmapData();
  return data ? data->GetImageResource() : nullptr;
}

void Bitmap::RecreateRenderNode() {
  BitmapObject* object = BitmapObject::FromDisplayObject(PeekDisplayObject());
  if (!object) return;
  // A disposed BitmapData shows nothing once the Bitmap is redrawn.
  BitmapData* data = GetBitmapData();
  object->SetImageResource(data && data->HasImage() ? GetImageResource() : nullptr);
  object->RecreateRenderNode(mSmoothing, UInt8(mPixelSnapping));
}

namespace {

// Bitmap - members

Bitmap* ThisBitmap(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Bitmap>(vm, *thisValue, &kBitmapClassRecord);
}

void BitmapDataGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Bitmap* self = ThisBitmap(vm, thisValue)) result->AssignObject(self->GetBitmapData());
}

void BitmapDataSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Bitmap* self = ThisBitmap(vm, thisValue);
  CountedValue value;
  if (!self) return;
  ReadCoercedArg(vm, argc, argv, 0, &kBitmapDataType, &value);
  if (vm->IsExceptionPending()) return;
  // A value of another class shows nothing, as null does.
  self->SetBitmapData(BitmapData::FromValue(value));
}

void PixelSnappingGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Bitmap* self = ThisBitmap(vm, thisValue);
  if (self) result->AssignString(vm->InternConst(kPixelSnappingNames[self->mPixelSnapping]));
}

void PixelSnappingSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  Bitmap* self = ThisBitmap(vm, thisValue);
  if (!self || !ReadPixelSnapping(vm, argc, argv, 0, &self->mPixelSnapping)) return;
  self->RecreateRenderNode();
}

void SmoothingGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Bitmap* self = ThisBitmap(vm, thisValue)) result->SetBool(self->mSmoothing);
}

void SmoothingSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Bitmap* self = ThisBitmap(vm, thisValue);
  if (!self) return;
  self->mSmoothing = false;
  ReadBooleanArg(argc, argv, 0, &self->mSmoothing);
  self->RecreateRenderNode();
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

const NativeMethodRecord kBitmapMethods[6] = {
    {BitmapDataGet, &kBitmapDataType, "bitmapData", nullptr, kGetter},
    {BitmapDataSet, nullptr, "bitmapData", nullptr, kSetter},
    {PixelSnappingGet, &kStringType, "pixelSnapping", nullptr, kGetter},
    {PixelSnappingSet, nullptr, "pixelSnapping", nullptr, kSetter},
    {SmoothingGet, &kBooleanType, "smoothing", nullptr, kGetter},
    {SmoothingSet, nullptr, "smoothing", nullptr, kSetter},
};

StaticTraits* BuildBitmapClass(VirtualMachine* vm) {
  return BuildDisplayClass<Bitmap>(vm, &kBitmapClassRecord, kTypeCode_Bitmap);
}

}  // namespace

const NativeTypeRecord kBitmapType = {NativeTypeRecord::kFlag_Always, "Bitmap", "flash.display", &kDisplayObjectType,
                                      kNoInterfaces};

const NativeClassRecord kBitmapClassRecord = {&kBitmapType, BuildBitmapClass, 0,      0, 6, 0, nullptr,
                                              nullptr,      kBitmapMethods,   nullptr};

}  // namespace AS3
}  // namespace Ambrel
