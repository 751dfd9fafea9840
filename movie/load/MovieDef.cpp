/*
 * Ties one loaded movie's shared content to the bindings made for one particular load of it, and
 * answers queries against the pair. Header values come straight from the content, while resource
 * lookups take a handle from the content and resolve it through the bind table, so the same
 * content can give different resources under different bindings. Create is the way in: it
 * constructs, then runs Init, which must succeed before the bind data and registry can be used.
 * Searches and visits go through the movie's own resources first and then recurse into imported
 * movies, holding counted references to those until the walk is over.
 */
#include "movie/load/MovieDef.h"

#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "render/Context.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// A twip is a twentieth of a pixel.
constexpr float kTwipsToPixels = 0.05f;

// The bit of VisitResources flags that a resource's type code falls in; 0
// for kinds that are never visited.
UInt32 GetVisitClass(UInt32 typeCode) {
  // Only the low 16 bits count: 0x0102 splits into high 0x01 and low 0x02, which is the gradient
  // case, while 0x84 in the high byte means a sprite whatever the low byte holds.
  const UInt32 high = (typeCode >> 8) & 0xFF;
  const UInt32 low = typeCode & 0xFF;
  switch (high) {
    case 0x01:
      if (low == 1) return kVisit_Bitmaps;
      return low == 2 ? UInt32(kVisit_Gradients) : 0;
    case 0x02:
      return kVisit_Fonts;
    case 0x04:
      return kVisit_Sounds;
    case 0x83:
      return kVisit_EditTexts;
    case 0x84:
      return kVisit_Sprites;
    default:
      return 0;
  }
}

// Releases the definitions of a copied import list, last first.
void ReleaseDefs(Array<MovieDef*>* defs) {
  // Counting down from the size and indexing with i - 1 keeps the unsigned index from wrapping
  // when the list is empty.
  for (UPInt i = defs->GetSize(); i > 0; --i) (*defs)[i - 1]->Release();
  defs->Clear();
}

// Hashes the text of the URL, so equal URLs held in separate strings land on the same entry.
struct URLHash {
  UPInt operator()(const String& s) const { return String::HashText(s.ToCStr(), s.GetSize()); }
};

}  // namespace

// MovieDef - Construction

MovieDef::MovieDef(MovieData* movieData, LoaderStates* loaderStates, MovieLoaderImpl* loader, UInt32 loadFlags,
                   StateRegistryImpl* parentRegistry, Heap* heap, bool alreadyLoaded, UInt32 arena)
    : mpMovieData(movieData),
      mpParentRegistry(parentRegistry),
      mpLoader(loader),
      mpLoaderStates(loaderStates),
      mpHeap(heap),
      mLoadFlags(loadFlags),
      mAlreadyLoaded(alreadyLoaded),
      mArena(arena) {
  // The loader is a raw pointer and may be null, so its reference is counted by hand and given
  // back in the destructor.
  if (mpLoader) mpLoader->AddRef();
}

MovieDef::~MovieDef() {
  // Shutdown is called explicitly because Clear only drops this reference. Both are guarded or
  // harmless on null, since Init may have failed before the bind data existed.
  if (mpBindData) mpBindData->Shutdown();
  mpBindData.Clear();
  mpLoaderStates.Clear();
  if (mpLoader) mpLoader->Release();
  mpLoader = nullptr;
  mpRegistry.Clear();
  mpParentRegistry.Clear();
  mpMovieData.Clear();
  // The heap goes last because the bind data was allocated from it. A heap supplied by the caller
  // is not released here.
  if (mOwnsHeap) mpHeap->Release();
}

// Returns false at the first failure and leaves whatever was built so far to the destructor.
bool MovieDef::Init() {
  if (!mpMovieData || !GetContent()) return false;
  if (!mpHeap) {
    const char* shortName = GetShortFilename(GetContent()->GetFileURL().ToCStr());
    String name = String::Concat3("MovieDef  \"", shortName, "\"");
    HeapDesc desc;
    // The heap flag travels in the upper half of the load flags: a flag at bit n of the heap flags
    // is read from bit n + 16.
    desc.Flags = (mLoadFlags >> 16) & kHeap_ThreadSafe;
    desc.MinAlign = 16;
    desc.Granularity = 0x1000;
    desc.Reserve = 0x1000;
    desc.Threshold = UPInt(-1);
    desc.Limit = 0;
    desc.HeapId = 2;
    desc.Arena = mArena;
    mpHeap = Memory::GetGlobalHeap()->CreateHeap(name.ToCStr(), desc);
    if (!mpHeap) return false;
    // Set only once the heap exists, so the destructor never releases a null or borrowed heap.
    mOwnsHeap = true;
  }
  MovieBindData* bindData =
      new (mpHeap) MovieBindData(mpHeap, mpMovieData.Get(), this, mLoadFlags, mAlreadyLoaded);
  if (!bindData) return false;
  // Adopted before its Init runs, so that a failure there still gets it shut down and released by
  // the destructor.
  mpBindData = Ptr<MovieBindData>::Adopt(bindData);
  if (!bindData->Init()) return false;
  // A borrowed heap keeps its own user data.
  if (mOwnsHeap) mpHeap->SetUserData(bindData);
  mpRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl(mpParentRegistry.Get()));
  return mpRegistry.Get() != nullptr;
}

// Returns a definition whose initial reference belongs to the caller, or null if allocation or
// Init fails.
MovieDef* MovieDef::Create(MovieData* movieData, LoaderStates* loaderStates, MovieLoaderImpl* loader,
                           UInt32 loadFlags, StateRegistryImpl* parentRegistry, Heap* heap, bool alreadyLoaded,
                           UInt32 arena) {
  MovieDef* def =
      new MovieDef(movieData, loaderStates, loader, loadFlags, parentRegistry, heap, alreadyLoaded, arena);
  if (!def) return nullptr;
  if (!def->Init()) {
    def->Release();
    return nullptr;
  }
  return def;
}

void MovieDef::GetKey(ResourceLookupKey* keyOut) const {
  MovieDefKeyData::CreateKey(keyOut, mpMovieData.Get(), mpLoaderStates.Get());
}

StateRegistry* MovieDef::GetImpl() { return mpRegistry.Get(); }

// MovieDef - Header values

SInt32 MovieDef::GetVersion() const { return GetContent()->GetVersion(); }

UInt32 MovieDef::GetLoadingFrame() const { return mpBindData->GetBoundFrames(); }

// Whole pixels of a twips extent; an inverted frame rectangle has none.
static UInt32 ExtentInPixels(float minimum, float maximum) {
  // Rounds up so a partly covered pixel counts: 0 to 11010 twips is 550.5 pixels and gives 551.
  const float pixels = std::ceil((maximum - minimum) * kTwipsToPixels);
  // The test must precede the cast, as converting a negative float to an unsigned integer is
  // undefined.
  return pixels > 0.0f ? UInt32(pixels) : 0;
}

UInt32 MovieDef::GetWidth() const {
  const Render::RectF& r = GetContent()->GetFrameRect();
  return ExtentInPixels(r.x1, r.x2);
}

UInt32 MovieDef::GetHeight() const {
  const Render::RectF& r = GetContent()->GetFrameRect();
  return ExtentInPixels(r.y1, r.y2);
}

UInt32 MovieDef::GetFrameCount() const { return GetContent()->GetFrameCount(); }

float MovieDef::GetFrameRate() const { return GetContent()->GetFrameRate(); }

// Unlike GetWidth and GetHeight, this keeps fractions and the rectangle's origin.
void MovieDef::GetFrameRect(Render::RectF* rectOut) const {
  const Render::RectF& r = GetContent()->GetFrameRect();
  *rectOut = Render::RectF(r.x1 * kTwipsToPixels, r.y1 * kTwipsToPixels, r.x2 * kTwipsToPixels,
                           r.y2 * kTwipsToPixels);
}

UInt32 MovieDef::GetHeaderFlags() const { return GetContent()->GetHeaderFlags(); }

const char* MovieDef::GetFileURL() const { return GetContent()->GetFileURL().ToCStr(); }

UInt32 MovieDef::GetFileAttributes() const { return GetContent()->GetFileAttributes(); }

// With a null buffer this returns the full length, so a caller can size its buffer first.
// Otherwise it returns the bytes copied: 300 bytes of metadata and a size of 100 give 100. No
// terminator is added.
UInt32 MovieDef::GetMetadata(void* buffer, UInt32 size) const {
  const MovieDataContent* content = GetContent();
  const UInt32 length = content->GetMetadataLength();
  if (!buffer) return length;
  const UInt32 count = size < length ? size : length;
  if (count) std::memcpy(buffer, content->GetMetadata(), count);
  return count;
}

Heap* MovieDef::GetMovieDataHeap() const { return GetContent()->GetHeap(); }

Heap* MovieDef::GetImageHeap() const { return GetContent()->GetImageHeap(); }

const ExporterInfo* MovieDef::GetExporterInfo() const { return GetContent()->GetExporterInfo(); }

// MovieDef - Waiting

void MovieDef::WaitForLoadFinish(bool cancel) {
  MovieDataContent* content = GetContent();
  // The request goes out before the wait, so that the wait below is for a load already told to
  // stop.
  if (cancel) content->RequestCancel();
  if (content->GetLoadState() <= kLoadState_Loading) content->WaitForLoadFinish();
  // Waited for even when the content has finished loading, because binding is tracked separately.
  mpBindData->WaitForProcessDone();
}

void MovieDef::WaitForFrame(UInt32 frame) { GetContent()->WaitForFrame(frame); }

// MovieDef - Movie instances

Heap* MovieDef::CreateMovieHeap(const char* name, const void* memoryParams, bool threaded) {
  // The script version flag in the file attributes decides which support state builds the heap;
  // without that state in the registry the result is null.
  const UInt32 id = (GetFileAttributes() & kFileAttr_AS3) ? kStateId_AS3Support : kStateId_AS2Support;
  Ptr<State> state = Ptr<State>::Adopt(mpRegistry->GetState(id));
  if (!state) return nullptr;
  // The cast relies on both of these ids being registered with a ScriptSupportState.
  return static_cast<ScriptSupportState*>(state.Get())->CreateMovieHeap(name, memoryParams, threaded);
}

// MovieDef - Lookups

bool MovieDef::LookupCharacter(UInt32 id, CharacterLookup* out) {
  *out = CharacterLookup();
  ResourceHandle handle;
  if (!GetContent()->GetResourceHandle(id, &handle)) return false;
  ResourceBindData data;
  handle.Resolve(&data, mpBindData->GetBindTable());
  ResourceBase* resource = data.pResource.Get();
  if (!resource) return false;
  // The tables keep the character alive: nothing is handed over counted.
  out->pResource = resource;
  // Only type codes with this flag may be cast to CharacterDef. Other resources are still found,
  // but leave the definition fields at their defaults.
  if (resource->GetResourceTypeCode() & kResourceType_CharacterFlag) {
    out->pDefinition = static_cast<CharacterDef*>(resource);
    // A binding in the resolved data names the table the resource belongs to, which may be another
    // movie's. Without one, the character is taken to be defined here.
    ResourceBindTable* binding = data.pBinding ? data.pBinding : mpBindData->GetBindTable();
    out->pDefiningMovieDef = static_cast<MovieDef*>(binding->GetOwner());
  }
  return true;
}

bool MovieDef::GetExportedResource(ResourceBindData* out, const char* name, MovieDef* skipDef) {
  out->pResource.Clear();
  out->pBinding = nullptr;
  if (!name) return false;
  ResourceHandle handle;
  // The movie's own exports win over imported ones. A name exported here that fails to resolve
  // returns false without trying the imports.
  if (GetContent()->GetExportHandle(name, &handle)) {
    handle.Resolve(out, mpBindData->GetBindTable());
    return out->pResource.Get() != nullptr;
  }
  Array<MovieDef*> imported;
  // The skipped definition applies to this level only, as the recursive calls pass null.
  mpBindData->CopyImportedDefs(&imported, skipDef);
  bool found = false;
  for (UPInt i = 0; i < imported.GetSize() && !found; ++i)
    found = imported[i]->GetExportedResource(out, name, nullptr);
  ReleaseDefs(&imported);
  return found;
}

// Searches this movie's own exports and not its imports.
ResourceBase* MovieDef::GetResourceByExportName(const char* name) {
  if (!name) return nullptr;
  ResourceHandle handle;
  if (!GetContent()->GetExportHandle(name, &handle)) return nullptr;
  ResourceBindData data;
  handle.Resolve(&data, mpBindData->GetBindTable());
  // Detach passes the reference to the caller, who must release it; the result is null if the
  // handle did not resolve.
  return data.pResource.Detach();
}

const char* MovieDef::FindSymbolClassName(UInt32 id) {
  // The copy shares the text of the export-name table, which lives as long
  // as the content.
  String name = GetContent()->GetExportName(id);
  return name.IsEmpty() ? nullptr : name.ToCStr();
}

bool MovieDef::ImportsMovie(MovieDef* otherDef) { return mpBindData->ImportsMovie(otherDef); }

// MovieDef - Visitors

void MovieDef::VisitImportedMovies(ImportedMovieVisitor* visitor) {
  if (!visitor) return;
  HashSet<String, URLHash> seen;
  mpBindData->ForEachBoundImport([&](ImportInfo* import) {
    if (import->ImportIndex >= mpBindData->GetImportedDefCount()) return false;
    MovieDef* def = mpBindData->GetImportedDef(import->ImportIndex);
    // Two imports from the same URL lead to one visit. The URL is marked even when its definition
    // is null.
    if (!seen.Get(import->SourceURL)) {
      seen.Add(import->SourceURL);
      if (def) visitor->Visit(this, def, import->SourceURL.ToCStr());
    }
    // GetImportedDef hands over a reference, so it is dropped for repeated URLs too.
    if (def) def->Release();
    return true;
  });
}

void MovieDef::VisitResources(ResourceVisitor* visitor, UInt32 flags) {
  if (!visitor) return;
  if (flags & (kVisit_AllKinds | kVisit_ImportedMovies)) {
    struct Found {
      UInt32 Id;
      ResourceHandle Handle;
    };
    // Collected first: the visitor runs without the resource lock.
    Array<Found> found;
    MovieDataContent* content = GetContent();
    content->ForEachCharacter([&](UInt32 id, const ResourceHandle& handle) { found.PushBack(Found{id, handle}); });
    for (UPInt i = 0; i < found.GetSize(); ++i) {
      ResourceBindData data;
      found[i].Handle.Resolve(&data, mpBindData->GetBindTable());
      ResourceBase* resource = data.pResource.Get();
      // Skips handles that are not resolved and kinds whose bit is missing from the flags.
      if (!resource || !(GetVisitClass(resource->GetResourceTypeCode()) & flags)) continue;
      // The string lives for one pass of the loop, so the visitor should copy the name if it needs
      // it later.
      String exportName = content->FindExportNameOfHandle(found[i].Handle);
      visitor->Visit(this, resource, found[i].Id, exportName.IsEmpty() ? nullptr : exportName.ToCStr());
    }
  }
  if (flags & kVisit_ImportedMovies) {
    Array<MovieDef*> imported;
    mpBindData->CopyImportedDefs(&imported, nullptr);
    // Imports get the same flags, so their own imports are visited in turn, and the visitor sees
    // the importing level's definition as its first argument.
    for (UPInt i = 0; i < imported.GetSize(); ++i) imported[i]->VisitResources(visitor, flags);
    ReleaseDefs(&imported);
  }
}

// MovieDef - Init actions and shape nodes

void MovieDef::ExecuteImportInitActions(const ImportInitActionsCommand* command, TimelineTarget* target,
                                        MovieDef* movieDef, bool skipOwn) {
  if (!command || !target) return;
  MovieDef* def = mpBindData->GetImportedDef(command->GetImportIndex());
  if (!def) return;
  // Nothing runs for an import without init actions, or for one equal to movieDef when skipOwn is
  // set.
  if (def->GetContent()->GetInitActionFrameCount() > 0 && !(skipOwn && def == movieDef))
    target->RunInitActions(def);
  def->Release();
}

// The command holds only an import index, so it goes through the target's definition to turn that
// index into a movie. Passing false for skipOwn leaves the definition argument without effect.
void ImportInitActionsCommand::Execute(TimelineTarget* target) {
  if (!target) return;
  MovieDef* def = target->GetTimelineMovieDef();
  if (def) def->ExecuteImportInitActions(this, target, def, false);
}

// On success the caller receives the entry and its reference; on any failure the output stays null
// and what was created is released.
bool MovieDef::CreateShapeNode(Render::ContextEntry** entryOut, ShapeCharacterDef* shapeDef,
                               Render::Context* context) {
  *entryOut = nullptr;
  if (!shapeDef || !context) return false;
  Render::ShapeNodeData* data = new (context->GetHeap()) Render::ShapeNodeData();
  if (!data) return false;
  Render::ContextEntry* entry = context->CreateEntry(data);
  if (!entry) {
    // No entry has taken over the data yet, so it is released directly; later failures release the
    // entry instead.
    data->Release();
    return false;
  }
  Ptr<Render::MeshProviderBase> provider;
  if (shapeDef->HasUnresolvedImages()) {
    // Image fills resolve through this binding's table.
    provider = mpBindData->GetBoundMeshProvider(shapeDef);
    // A new provider is made only when neither the binding nor the shape has one.
    if (!provider && !shapeDef->GetMeshProvider())
      provider = Ptr<Render::MeshProviderBase>::Adopt(shapeDef->CreateMeshProvider(mpBindData->GetBindTable()));
  } else {
    provider = shapeDef->GetMeshProvider();
  }
  Render::NodeData* writable = entry->GetWritableData(Render::kChange_MeshProvider);
  if (!writable) {
    entry->Release();
    return false;
  }
  static_cast<Render::ShapeNodeData*>(writable)->pMeshProvider = provider;
  // An entry with a parent needs no listing of its own; a parentless one must be added for its
  // changes to be propagated.
  if (!entry->GetParent() && !entry->AddToPropagateList()) {
    entry->Release();
    return false;
  }
  *entryOut = entry;
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
