// Font - the script font: faces of embedded fonts, device font names,
// the font registration of exported font classes, and TextRenderer.
#include "as3/lib/flash_text/Font.h"

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/HashSet.h"
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "text/FontFace.h"
#include "text/FontProvider.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
const char kText[] = "flash.text";
constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

typedef HashSet<Ptr<Vyx::LoaderFontFace>> FaceSet;

// The font resource exported under the qualified name of traits by def or
// the definitions that import it (a reference for the caller), or null;
// *exportedOut tells whether a resource of any kind is exported under the
// name.
Ptr<Vyx::FontResource> FindExportedFont(Vyx::MovieImpl* movie, Vyx::MovieDef* def, const TypeTraits* traits,
                                        ScriptString* nameOut, bool* exportedOut) {
  *nameOut = traits->GetQualifiedName(true);
  Vyx::ResourceBindData bound;
  *exportedOut = movie->FindExportedResource(def, nameOut->ToCStr(), &bound);
  if (!*exportedOut) return nullptr;
  if (bound.pResource->GetResourceTypeCode() != Vyx::kResourceType_Font) return nullptr;
  return Ptr<Vyx::FontResource>(static_cast<Vyx::FontResource*>(bound.pResource.Get()));
}

// Every font face is a text engine face: the text library's tag reader
// and font provider make them all.
const Vyx::FontFace* TextFaceOf(const Vyx::LoaderFontFace* face) { return static_cast<const Vyx::FontFace*>(face); }

void StoreText(VirtualMachine* vm, Value* result, const char* text) {
  ScriptString s = vm->Intern(text);
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(s);
}

// Font - members

Font* ThisFont(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Font>(vm, *thisValue, &kFontClassRecord);
}

void FontNameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Font* self = ThisFont(vm, thisValue);
  if (!self) return;
  const char* name = self->GetFace() ? self->GetFace()->GetName() : nullptr;
  if (name)
    StoreText(vm, result, name);
  else if (!self->GetFace() && !self->GetDeviceName().IsEmpty())
    result->AssignString(self->GetDeviceName());
  else
    result->SetNull();
}

void FontStyleGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Font* self = ThisFont(vm, thisValue);
  if (!self) return;
  if (!self->GetFace()) {
    result->SetNull();
    return;
  }
  static const char* const kStyles[4] = {"regular", "italic", "bold", "boldItalic"};
  const UInt32 flags = self->GetFace()->GetFontFlags();
  StoreText(vm, result, kStyles[(flags & Vyx::FF_Italic ? 1 : 0) | (flags & Vyx::FF_Bold ? 2 : 0)]);
}

void FontTypeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Font* self = ThisFont(vm, thisValue);
  if (!self) return;
  if (!self->GetFace())
    result->SetNull();
  else
    StoreText(vm, result, self->GetFace()->GetFontFlags() & Vyx::FF_DeviceFont ? "device" : "embedded");
}

// Each character's code, cut to 16 bits, must have a glyph; a NUL is
// looked up like any other character.
void HasGlyphsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  const Font* self = ThisFont(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  if (!self || !ReadStringArg(vm, argc, argv, 0, &text)) return;
  if (!self->GetFace()) {
    result->SetBool(false);
    return;
  }
  const Vyx::FontFace* face = TextFaceOf(self->GetFace());
  bool all = true;
  for (UPInt pos = 0; pos < text.GetSize() && all;) {
    const UPInt before = pos;
    const Char32 ch = text.DecodeNextChar(&pos);
    if (pos == before) ++pos;
    all = face->GetGlyphIndex(UInt16(ch)) >= 0;
  }
  result->SetBool(all);
}

// The distinct faces of the embedded fonts, by name with case ignored,
// equal names by character id (added ones last).
class FontFaceList : public Vyx::ResourceVisitor {
 public:
  struct Entry {
    UInt32 Id;
    Ptr<Vyx::LoaderFontFace> Face;
  };

  void Visit(Vyx::MovieDef*, Vyx::ResourceBase* resource, UInt32 id, const char*) override {
    if (resource && resource->GetResourceTypeCode() == Vyx::kResourceType_Font)
      Add(static_cast<Vyx::FontResource*>(resource)->GetFontFace(), id);
  }
  // Added ones come after every visited one.
  void Add(Vyx::LoaderFontFace* face, UInt32 id = 0xFFFFFFFFu) {
    const Ptr<Vyx::LoaderFontFace> key(face);
    if (!face || mSeen.Get(key)) return;
    mOk = mOk && mSeen.Add(key) && Faces.PushBack(Entry{id, key});
  }
  // false when memory ran out while adding.
  bool Finish() {
    if (!mOk) return false;
    // Insertion sort: a movie has few fonts.
    for (UPInt i = 1; i < Faces.GetSize(); ++i)
      for (UPInt j = i; j > 0 && IsAfter(Faces[j - 1], Faces[j]); --j) {
        Entry t = Faces[j - 1];
        Faces[j - 1] = Faces[j];
        Faces[j] = t;
      }
    return true;
  }

  Array<Entry> Faces;

 private:
  static bool IsAfter(const Entry& a, const Entry& b) {
    const int order = String::CompareNoCase(a.Face->GetNameText(), b.Face->GetNameText());
    return order > 0 || (order == 0 && a.Id > b.Id);
  }

  FaceSet mSeen;
  bool mOk = true;
};

// A new Font made through flash.text.Font; null with an exception
// pending when it cannot be made.
GcRef<ScriptObject> MakeFont(VirtualMachine* vm, Font** fontOut) {
  GcRef<ScriptObject> made;
  *fontOut = nullptr;
  if (!vm->ConstructObjectByName(&made, "flash.text.Font", 0, nullptr) || !made) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return GcRef<ScriptObject>();
  }
  CountedValue v;
  v.AssignObject(made.Get());
  *fontOut = Font::FromValue(v);
  if (!*fontOut) {
    vm->ThrowOutOfMemory();
    return GcRef<ScriptObject>();
  }
  return made;
}

bool AppendFont(VirtualMachine* vm, ArrayObject* array, Vyx::LoaderFontFace* face, const String* deviceName) {
  Font* font = nullptr;
  GcRef<ScriptObject> made = MakeFont(vm, &font);
  if (!font) return false;
  if (face) font->SetFace(face);
  if (deviceName) {
    ScriptString name = vm->Intern(deviceName->ToCStr(), deviceName->GetSize());
    if (!name.IsValid()) {
      vm->ThrowOutOfMemory();
      return false;
    }
    font->SetDeviceName(name);
  }
  CountedValue element;
  element.AssignObject(made.Get());
  if (array->PushBack(element)) return true;
  vm->ThrowOutOfMemory();
  return false;
}

// The movie's own fonts, its registered fonts, then with the argument
// true the device fonts of the font provider.
void EnumerateFontsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                          Value* argv) {
  bool deviceFonts = false;
  ReadBooleanArg(argc, argv, 0, &deviceFonts);
  Vyx::MovieImpl* movie = vm->GetMovie();
  // The root movie's own fonts, then the registered ones.
  FontFaceList list;
  if (movie) {
    if (Vyx::MovieDef* root = movie->GetMovieDef()) root->VisitResources(&list, Vyx::kVisit_Fonts);
    FaceSet registered;
    movie->GetRegisteredFonts(&registered);
    registered.ForEach([&](const Ptr<Vyx::LoaderFontFace>& face) { list.Add(face.Get()); });
  }
  GcRef<ArrayObject> array = GcRef<ArrayObject>::Adopt(MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)));
  if (!array || !list.Finish()) {
    vm->ThrowOutOfMemory();
    return;
  }
  // A font without layout (a DefineFont, or a DefineFont2 without its
  // layout block) serves static text only and is not listed.
  for (UPInt i = 0; i < list.Faces.GetSize(); ++i) {
    Vyx::LoaderFontFace* face = list.Faces[i].Face.Get();
    if ((face->GetFontFlags() & Vyx::FF_HasLayout) && !AppendFont(vm, array.Get(), face, nullptr)) return;
  }
  Ptr<Vyx::State> provider =
      Ptr<Vyx::State>::Adopt(deviceFonts && movie ? movie->GetState(Vyx::kStateId_FontProvider) : nullptr);
  if (provider) {
    Array<String> names;
    static_cast<Vyx::FontProvider*>(provider.Get())->GetFontNames(&names);
    for (UPInt i = 0; i < names.GetSize(); ++i)
      if (!AppendFont(vm, array.Get(), nullptr, &names[i])) return;
  }
  result->AssignObject(array.Get());
}

// A class that is Font or derives from it, registered with the movie
// when the movie that defined it exports a font under its name.
void RegisterFontMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  const Value& v = argc > 0 ? argv[0] : Value::GetUndefinedConst();
  ClassObject* cls = v.IsKind(ValueKind::Class) ? static_cast<ClassObject*>(v.GetObject()) : nullptr;
  const TypeTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
  bool isFont = false;
  for (const TypeTraits* t = traits; t && !isFont; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    const ObjectTraits* native = instance ? instance->AsObjectTraits() : nullptr;
    isFont = native && native->GetRecord() == &kFontClassRecord;
  }
  if (!isFont) {
    vm->ThrowArgumentError(kError_NotAFontClass);
    return;
  }
  Vyx::MovieDef* def = VirtualMachine::GetAbcMovieDefOf(traits);
  Vyx::MovieImpl* movie = vm->GetMovie();
  if (!def || !movie) return;
  ScriptString name;
  bool exported = false;
  if (Ptr<Vyx::FontResource> font = FindExportedFont(movie, def, traits, &name, &exported))
    movie->RegisterFont(def, font.Get());
}

// Font - TextRenderer

const NativeTypeRecord kTextRendererType = {kFinal, "TextRenderer", kText, &kObjectType, kNoInterfaces};
const NotImplementedMember kTableMember = {"class_::", "TextRenderer", "sss"};
const NotImplementedMember kDisplayModeMember = {"class_::", "TextRenderer", "s"};
const NotImplementedMember kMaxLevelMember = {"class_::", "TextRenderer", "i"};

const NativeMethodRecord kTextRendererStatics[3] = {
    {NotImplementedMemberThunk<kTableMember>, nullptr, "setAdvancedAntiAliasingTable", nullptr, Method(4, 4)},
    {NotImplementedMemberThunk<kDisplayModeMember>, nullptr, "displayMode", nullptr, kSetter},
    {NotImplementedMemberThunk<kMaxLevelMember>, nullptr, "maxLevel", nullptr, kSetter},
};

const NativeMethodRecord kFontStatics[2] = {
    {EnumerateFontsMethod, &kArrayType, "enumerateFonts", nullptr, Method(0, 1)},
    {RegisterFontMethod, nullptr, "registerFont", nullptr, Method(1, 1)},
};

const NativeMethodRecord kFontMembers[4] = {
    {FontNameGet, &kStringType, "fontName", nullptr, kGetter},
    {FontStyleGet, nullptr, "fontStyle", nullptr, kGetter},
    {FontTypeGet, nullptr, "fontType", nullptr, kGetter},
    {HasGlyphsMethod, &kBooleanType, "hasGlyphs", nullptr, Method(1, 1)},
};

StaticTraits* BuildFontClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<Font>>(vm, &kFontClassRecord, kTypeCode_None);
}

StaticTraits* BuildTextRendererClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kTextRendererClassRecord, kTypeCode_None);
}

}  // namespace

// Font - instance

Font::Font(TypeTraits* traits) : PlainObject(traits) {}

Font::~Font() {}

void Font::OnConstructed(bool hostFlag) {
  PlainObject::OnConstructed(hostFlag);
  AttachExportedFont();
}

void Font::SetFace(Vyx::LoaderFontFace* face) {
  AMB_ASSERT(!mpFace);
  mpFace = Ptr<Vyx::LoaderFontFace>(face);
}

void Font::AttachExportedFont() {
  if (mpFace) return;
  const TypeTraits* traits = GetTraits();
  const InstanceTraits* instance = AsInstanceTraits(traits);
  if (!instance || instance->AsObjectTraits()) return;  // the native class exports nothing
  Vyx::MovieImpl* movie = GetVM()->GetMovie();
  Vyx::MovieDef* def = VirtualMachine::GetAbcMovieDefOf(traits);
  if (!def && movie) def = movie->GetMovieDef();
  if (!def || !movie) return;
  ScriptString name;
  bool exported = false;
  if (Ptr<Vyx::FontResource> font = FindExportedFont(movie, def, traits, &name, &exported)) {
    SetFace(font->GetFontFace());
    return;
  }
  if (!exported && movie->GetLog())
    LogMessageTo(movie->GetLog(), kMsg_Warning, "Attaching a font with class '%s' failed", name.ToCStr());
}

// Records

const NativeTypeRecord kFontType = {kPlain, "Font", kText, &kObjectType, kNoInterfaces};
const NativeClassRecord kFontClassRecord = {&kFontType, BuildFontClass, 2,      0, 4, 0, kFontStatics,
                                            nullptr,    kFontMembers,   nullptr};
const NativeClassRecord kTextRendererClassRecord = {
    &kTextRendererType, BuildTextRendererClass, 3, 0, 0, 0, kTextRendererStatics, nullptr, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
