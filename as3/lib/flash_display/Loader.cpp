// Loader - flash.display.Loader: the loader object, the load client that
// turns the load queue's reports into LoaderInfo events, and the content
// of a load (the root clip of a movie, the Bitmap of an image).
#include "as3/lib/flash_display/Loader.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_display/LoaderInfo.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/flash_net/URLRequest.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptLoads.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/ClassDomain.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// The creation id of loader objects.
constexpr UInt32 kLoaderObjectCharacterId = 262144;
constexpr char kLoaderClassName[] = "flash.display.Loader";
constexpr char kLoaderInfoClassName[] = "flash.display.LoaderInfo";

ScriptRoot* MovieRootOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm ? vm->GetMovieScriptRoot() : nullptr;
  return base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
}

LoaderInfo* AsLoaderInfoObject(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return NativeInstanceOf<LoaderInfo>(v, &kLoaderInfoClassRecord);
}

// The loader object a Loader holds; null for another display object (a
// sprite symbol bound to a Loader subclass).
LoaderObject* LoaderObjectOf(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  // Only the loader object's binding has the Loader class as its default.
  return binding && !std::strcmp(binding->GetDefaultClassName(), kLoaderClassName) ? static_cast<LoaderObject*>(object)
                                                                                   : nullptr;
}

// Writes out and clears a pending exception (a listener's or a
// constructor's); the load goes on.
void ReportException(VirtualMachine* vm) {
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

// The root clip of a loaded movie: its first frame's code bound in
// domain, its script object (of the document class) given loaderInfo
// before its constructor runs, then added to the loader object. One
// reference for the caller; null when it could not be made.
Vyx::DisplayObjectBase* BuildContentClip(ScriptRoot* root, LoaderObject* loader, Vyx::MovieDef* def,
                                         ClassDomain* domain, ScriptObject* loaderInfo) {
  Vyx::MovieImpl* movie = root->GetMovie();
  VirtualMachine* vm = root->GetVM();
  if (!movie || !vm || !def->GetMovieData()) return nullptr;
  SpriteObject* clip = new (movie->GetHeap()) SpriteObject(def->GetMovieData(), def, root, nullptr, 0, true, true);
  if (!clip) return nullptr;
  SpriteBinding* binding = clip->GetSpriteBinding();
  binding->SetClassDomain(domain);
  clip->SetLoadedRootFlag(true);
  clip->SetFlags(Vyx::kDOFlag_Initialized);
  binding->RunFrameTags(0);
  ReportException(vm);
  if (binding->CreateScriptObject()) {
    DisplayObject* script = ScriptObjectOf(clip);
    if (script && loaderInfo) script->SetLoaderInfo(loaderInfo);
    const UInt32 frames = vm->GetFrameCount();
    binding->ConstructScriptObject(false);
    root->AddPendingConstructorFrames(SInt32(vm->GetFrameCount() - frames));
  }
  if (!binding->IsPlaced()) clip->ExecuteFirstFrame();
  root->RunPendingConstructorFrames(true);
  binding->EnsureInAdvanceList();
  // The Loader shows it; the loaded code keeps its own domain.
  loader->GetLoaderBinding()->AddChild(clip);
  binding->SetClassDomain(domain);
  ReportException(vm);
  return clip;
}

// The image of an image movie (resource 0 of its data); null for other
// definitions.
Vyx::ImageResource* ImageOfImageMovie(Vyx::MovieDef* def) {
  Vyx::MovieDataContent* content = def->GetMovieData() ? def->GetContent() : nullptr;
  Vyx::ResourceHandle handle;
  if (!content || content->GetKind() != Vyx::kMovieKind_Image || !content->GetResourceHandle(0, &handle))
    return nullptr;
  Vyx::ResourceBase* resource = handle.GetResource();
  return Vyx::IsImageResource(resource) ? static_cast<Vyx::ImageResource*>(resource) : nullptr;
}

// The content of an image load: a bitmap display object of the image's
// definition showing its image, whose Bitmap (given loaderInfo, then
// constructed, which gives it a BitmapData over the image) is added to
// the loader object. One reference for the caller; null when it could
// not be made.
Vyx::DisplayObjectBase* BuildContentBitmap(ScriptRoot* root, LoaderObject* loader, Vyx::MovieDef* def,
                                           ScriptObject* loaderInfo) {
  Vyx::MovieImpl* movie = root->GetMovie();
  VirtualMachine* vm = root->GetVM();
  Vyx::ImageResource* image = ImageOfImageMovie(def);
  Vyx::CharacterLookup lookup;
  if (!movie || !vm || !image || !def->LookupCharacter(Vyx::kCharacterId_EmptyShape, &lookup)) return nullptr;
  lookup.pDefiningMovieDef = def;
  Ptr<Vyx::DisplayObjectBase> made =
      Ptr<Vyx::DisplayObjectBase>::Adopt(root->CreateDisplayObject(movie, lookup, nullptr, 0, kCreate_Bitmap));
  BitmapObject* bitmap = BitmapObject::FromDisplayObject(made.Get());
  if (!bitmap) return nullptr;
  bitmap->SetImageResource(image);
  DisplayObjectBinding* binding = GetScriptBinding(bitmap);
  binding->SetClassDomain(vm->GetDefaultDomain());
  if (binding->CreateScriptObject()) {
    DisplayObject* script = ScriptObjectOf(bitmap);
    if (script && loaderInfo) script->SetLoaderInfo(loaderInfo);
    binding->ConstructScriptObject(true);
    ReportException(vm);
  }
  loader->GetLoaderBinding()->AddChild(bitmap);
  ReportException(vm);
  return made.Detach();
}

}  // namespace

// The Loader's side of its loads. Holds the Loader through its weak
// proxy: nothing is delivered once it has died.
class LoaderClient : public ScriptLoadClient {
 public:
  // Takes over the proxy's count.
  explicit LoaderClient(WeakProxy* loader) : mpLoader(WeakProxyRef::Adopt(loader)) {}

  void OnOpen() override { DispatchPlain(kName_open); }
  void OnProgress(UInt32 loadedBytes, UInt32 totalBytes) override;
  Vyx::DisplayObjectBase* OnContent(Vyx::MovieDef* def) override;
  void OnInit() override;
  void OnComplete() override { DispatchPlain(kName_complete); }
  void OnIoError(const char* text) override;
  Vyx::DisplayObjectBase* OnUnload() override;
  void RemoveChildren() override;

 private:
  Loader* GetLoader() const { return mpLoader && mpLoader->pTarget ? static_cast<Loader*>(mpLoader->pTarget) : nullptr; }
  LoaderInfo* GetInfo() const {
    Loader* loader = GetLoader();
    return loader ? AsLoaderInfoObject(loader->GetContentLoaderInfo()) : nullptr;
  }
  ScriptRoot* GetRoot() const {
    Loader* loader = GetLoader();
    return loader ? MovieRootOf(loader->GetVM()) : nullptr;
  }
  // A plain Event of the name at the LoaderInfo's target-phase listeners;
  // nothing without one.
  void DispatchPlain(BuiltinName name);

  WeakProxyRef mpLoader;
  // The clip made for the current load, until its init; weak, so that a
  // Loader collected meanwhile releases no display object.
  Ptr<::Ambrel::WeakProxy> mpContent;
};

void LoaderClient::DispatchPlain(BuiltinName name) {
  LoaderInfo* info = GetInfo();
  ScriptRoot* root = GetRoot();
  if (!info || !root) return;
  VirtualMachine* vm = info->GetVM();
  const ScriptString& type = root->GetBuiltinName(name);
  if (vm->IsExceptionPending() || !info->HasListenersForPhase(type, false)) return;
  const GcRef<ScriptObject> hold(info);
  GcRef<Event> event = GcRef<Event>::Adopt(CreateEventObject(vm, info->GetEventClass(), type, false, false));
  if (event) info->Dispatch(event.Get());
  ReportException(vm);
}

void LoaderClient::OnProgress(UInt32 loadedBytes, UInt32 totalBytes) {
  LoaderInfo* info = GetInfo();
  ScriptRoot* root = GetRoot();
  if (!info || !root || !root->GetVM()) return;
  VirtualMachine* vm = info->GetVM();
  // The counts are kept whether or not anyone listens.
  info->mBytesLoaded = loadedBytes;
  info->mBytesTotal = totalBytes;
  const ScriptString& type = root->GetBuiltinName(kName_progress);
  if (vm->IsExceptionPending() || !info->HasListenersForPhase(type, false)) return;
  const GcRef<ScriptObject> hold(info);
  GcRef<ProgressEvent> progress = GcRef<ProgressEvent>::Adopt(CreateProgressEvent(info, type));
  ReportException(vm);
  if (!progress) return;
  progress->SetBytesLoaded(loadedBytes);
  progress->SetBytesTotal(totalBytes);
  info->Dispatch(progress.Get());
  ReportException(vm);
}

Vyx::DisplayObjectBase* LoaderClient::OnContent(Vyx::MovieDef* def) {
  Loader* loader = GetLoader();
  ScriptRoot* root = GetRoot();
  LoaderObject* object = loader ? LoaderObjectOf(loader->GetDisplayObject()) : nullptr;
  mpContent.Clear();
  if (!object || !root || !def || !def->GetMovieData()) return nullptr;
  const UInt32 kind = def->GetMovieData()->GetKind();
  if (kind != Vyx::kMovieKind_Movie && kind != Vyx::kMovieKind_Image) return nullptr;
  const GcRef<ScriptObject> hold(loader);
  ClassDomain* domain = loader->GetContentDomain();
  const Ptr<Vyx::DisplayObjectBase> content = Ptr<Vyx::DisplayObjectBase>::Adopt(
      kind == Vyx::kMovieKind_Image
          ? BuildContentBitmap(root, object, def, loader->GetContentLoaderInfo())
          : BuildContentClip(root, object, def, domain ? domain : root->GetVM()->GetDefaultDomain(),
                             loader->GetContentLoaderInfo()));
  if (content) mpContent = Ptr<::Ambrel::WeakProxy>::Adopt(content->GetWeakProxy());
  // The loader object holds the content (unless a listener removed it).
  return content && content->GetParent() ? content.Get() : nullptr;
}

void LoaderClient::OnInit() {
  const Ptr<Vyx::DisplayObjectBase> content(
      mpContent ? static_cast<Vyx::DisplayObjectBase*>(mpContent->GetObject()) : nullptr);
  mpContent.Clear();
  LoaderInfo* info = GetInfo();
  if (!info) return;
  const GcRef<ScriptObject> hold(info);
  if (content) {
    if (DisplayObject* script = EnsureScriptObjectOf(content.Get())) info->mContent = GcRef<ScriptObject>(script);
  }
  DispatchPlain(kName_init);
}

void LoaderClient::OnIoError(const char* text) {
  LoaderInfo* info = GetInfo();
  if (!info) return;
  VirtualMachine* vm = info->GetVM();
  if (vm->IsExceptionPending()) return;
  const GcRef<ScriptObject> hold(info);
  GcRef<IOErrorEvent> error = GcRef<IOErrorEvent>::Adopt(CreateIOErrorEvent(info, text));
  ReportException(vm);
  if (!error) return;
  info->Dispatch(error.Get());
  ReportException(vm);
}

Vyx::DisplayObjectBase* LoaderClient::OnUnload() {
  mpContent.Clear();
  Loader* loader = GetLoader();
  if (!loader) return nullptr;
  const GcRef<ScriptObject> hold(loader);
  LoaderInfo* info = GetInfo();
  if (info) {
    VirtualMachine* vm = info->GetVM();
    const ScriptString type = vm->InternConst("unload");
    if (!vm->IsExceptionPending() && info->HasListenersForPhase(type, false)) {
      GcRef<Event> event = GcRef<Event>::Adopt(CreateEventObject(vm, info->GetEventClass(), type, false, false));
      if (event) info->Dispatch(event.Get());
      ReportException(vm);
    }
  }
  Vyx::DisplayObjectBase* content = nullptr;
  if (info && info->mContent) {
    CountedValue v;
    v.AssignObject(info->mContent.Get());
    DisplayObject* script = DisplayObject::FromValue(v);
    content = script ? script->PeekDisplayObject() : nullptr;
    info->mContent = GcRef<ScriptObject>();
  }
  if (!content) {
    Vyx::DisplayObjContainer* container = loader->GetContainer();
    if (container && container->GetDisplayList().GetCount()) content = container->GetDisplayList().GetObject(0);
  }
  if (content) content->AddRef();
  return content;
}

void LoaderClient::RemoveChildren() {
  Loader* loader = GetLoader();
  LoaderObject* object = loader ? LoaderObjectOf(loader->PeekDisplayObject()) : nullptr;
  if (!object) return;
  const GcRef<ScriptObject> hold(loader);
  const Ptr<Vyx::DisplayObjectBase> holdObject(object);
  ContainerBinding* binding = object->GetLoaderBinding();
  // Removal runs listeners, which may add children again: one pass over
  // the children there were.
  for (UPInt n = object->GetDisplayList().GetCount(); n > 0 && object->GetDisplayList().GetCount(); --n)
    binding->RemoveChildAt(0);
  ReportException(loader->GetVM());
}

// Loader - instance

Loader::~Loader() {
  if (mpClient) {
    mpClient->CancelLoads();
    mpClient->Release();
    mpClient = nullptr;
  }
  mContentLoaderInfo = GcRef<ScriptObject>();
}

void Loader::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObjectContainer::ForEachChild(collector, visitor);
  mContentLoaderInfo.ForEachChild(collector, visitor);
}

void Loader::OnCreated(bool forDisplayObject) {
  if (forDisplayObject) return;
  VirtualMachine* vm = GetVM();
  GcRef<ScriptObject> info;
  if (vm->ConstructObjectByName(&info, kLoaderInfoClassName, 0, nullptr) && info) {
    mContentLoaderInfo = info;
    if (LoaderInfo* made = AsLoaderInfoObject(info.Get())) made->mLoader = GcRef<ScriptObject>(this);
  }
  if (vm->IsExceptionPending()) return;
  GetDisplayObject();
}

Vyx::DisplayObjectBase* Loader::GetDisplayObject() {
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  ScriptRoot* root = MovieRootOf(GetVM());
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  if (!def) return nullptr;
  LoaderObject* made = new (movie->GetHeap()) LoaderObject(root, def, nullptr, kLoaderObjectCharacterId);
  if (!made) return nullptr;
  return AdoptMadeDisplayObject(this, made);
}

LoaderClient* Loader::GetClient() {
  if (mpClient) return mpClient;
  WeakProxy* proxy = GetWeakProxy();
  if (!proxy) return nullptr;
  mpClient = new LoaderClient(proxy);
  if (!mpClient) proxy->Release();
  return mpClient;
}

void Loader::UnloadContent(bool stop, bool collect) {
  ScriptRoot* root = MovieRootOf(GetVM());
  LoaderClient* client = GetClient();
  if (root && client) root->UnloadLoaderContent(client, stop, collect);
}

void Loader::PrepareLoad() {
  if (!mContentLoaderInfo) return;
  VirtualMachine* vm = GetVM();
  if (ClassDomain* domain = ClassDomain::Create(vm->GetCurrentClassDomain(), vm)) {
    // The parent domain holds it from now on.
    mpContentDomain = domain;
    domain->Release();
  }
  LoaderInfo* info = AsLoaderInfoObject(mContentLoaderInfo.Get());
  if (!info || !info->mContent) return;
  CountedValue v;
  v.AssignObject(info->mContent.Get());
  DisplayObject* content = DisplayObject::FromValue(v);
  if (content && content->PeekDisplayObject()) UnloadContent(false, false);
}

bool Loader::StartLoad(const char* url, const UInt8* bytes, UPInt size, ScriptLoadListener* listener) {
  const GcRef<ScriptObject> hold(this);
  PrepareLoad();
  VirtualMachine* vm = GetVM();
  ScriptRoot* root = MovieRootOf(vm);
  LoaderClient* client = GetClient();
  if (!root || !client || vm->IsExceptionPending()) return false;
  // The load's request and its queued init and complete hold the Loader.
  Ptr<ScriptLoadListener> loading(listener);
  if (!loading) loading = Ptr<ScriptLoadListener>::Adopt(new ScriptLoadHold(this));
  if (!loading) return false;
  return url ? root->QueueLoad(client, url, loading.Get()) : root->QueueLoadBytes(client, bytes, size, loading.Get());
}

Loader* Loader::FromValue(const Value& v) { return NativeInstanceOf<Loader>(v, &kLoaderClassRecord); }

namespace {

// Loader - members

Loader* ThisLoader(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Loader>(vm, *thisValue, &kLoaderClassRecord);
}

void ContentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Loader* self = ThisLoader(vm, thisValue);
  if (!self) return;
  Vyx::DisplayObjContainer* container = self->GetContainer();
  DisplayObject* first = container && container->GetDisplayList().GetCount()
                             ? EnsureScriptObjectOf(container->GetDisplayList().GetObject(0))
                             : nullptr;
  if (vm->IsExceptionPending()) return;
  if (first) result->AssignObject(first);
  else result->SetNull();
}

void ContentLoaderInfoGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  Loader* self = ThisLoader(vm, thisValue);
  if (!self) return;
  if (ScriptObject* info = self->GetContentLoaderInfo()) result->AssignObject(info);
  else result->SetNull();
}

// The request's URL; a null request or one of another class loads
// nothing and fails like a missing file.
void Load(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Loader* self = ThisLoader(vm, thisValue);
  if (!self) return;
  URLRequest* request = argc > 0 ? URLRequest::FromValue(argv[0]) : nullptr;
  const ScriptString url = request ? request->GetUrl() : ScriptString();
  self->StartLoad(url.GetNode() ? url.ToCStr() : "", nullptr, 0);
}

// Without a ByteArray the load fails as one of no bytes.
void LoadBytes(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Loader* self = ThisLoader(vm, thisValue);
  if (!self) return;
  ByteArrayObject* bytes = argc > 0 ? ByteArrayObject::FromValue(argv[0]) : nullptr;
  self->StartLoad(nullptr, bytes ? bytes->GetBytes() : nullptr, bytes ? bytes->GetLength() : 0);
}

void Unload(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Loader* self = ThisLoader(vm, thisValue)) self->UnloadContent(false, false);
}

void UnloadAndStop(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  bool collect = true;
  if (argc > 0) ReadBooleanArg(argc, argv, 0, &collect);
  if (Loader* self = ThisLoader(vm, thisValue)) self->UnloadContent(true, collect);
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);

const NativeMethodRecord kLoaderMethods[] = {
    {ContentGet, &kDisplayObjectType, "content", nullptr, kGetter},
    {ContentLoaderInfoGet, &kLoaderInfoType, "contentLoaderInfo", nullptr, kGetter},
    {Load, nullptr, "load", nullptr, PackMethod(0, kMember_Method, 1, 2)},
    {LoadBytes, nullptr, "loadBytes", nullptr, PackMethod(0, kMember_Method, 1, 2)},
    {Unload, nullptr, "unload", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {Unload, nullptr, "close", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {UnloadAndStop, nullptr, "unloadAndStop", nullptr, PackMethod(0, kMember_Method, 0, 1)},
};

StaticTraits* BuildLoaderClass(VirtualMachine* vm) {
  return BuildDisplayClass<Loader>(vm, &kLoaderClassRecord, kTypeCode_Loader);
}

}  // namespace

const NativeTypeRecord kLoaderType = {NativeTypeRecord::kFlag_Always, "Loader", "flash.display",
                                      &kDisplayObjectContainerType, kNoInterfaces};

const NativeClassRecord kLoaderClassRecord = {
    &kLoaderType, BuildLoaderClass, 0, 0, UInt8(sizeof kLoaderMethods / sizeof kLoaderMethods[0]), 0, nullptr,
    nullptr,      kLoaderMethods,   nullptr};

}  // namespace AS3
}  // namespace Ambrel
