// Movie data, its content record, tag memory, load sync and label table.
#include "movie/load/MovieData.h"

#include "kernel/MessageIds.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontResource.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TimelineCommands.h"

#include <cstddef>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UPInt kAlign = alignof(std::max_align_t);
// No tag needs a single block this large; larger requests come from
// corrupt lengths and answer null instead of reaching the heap.
constexpr UPInt kMaxTagRequest = UPInt(256) << 20;
// Frame counts are 16-bit in the file; this bounds the frame tables.
constexpr UInt32 kMaxFrameCount = 0xFFFF;
constexpr float kPixelsToTwips = 20.0f;

const char kFrameOverflowFormat[] =
    "Invalid SWF file: failed to load frame #%d since total frames counter is %d";
const char kInitActionOverflowFormat[] =
    "Invalid SWF file: failed to load init action frame #%d since total frames counter is %d";

// Takes mutex only when lock is set (readers while the file is loading).
class ReadLock {
 public:
  ReadLock(Mutex* mutex, bool lock) : mpMutex(lock ? mutex : nullptr) {
    if (mpMutex) mpMutex->Lock();
  }
  ~ReadLock() {
    if (mpMutex) mpMutex->Unlock();
  }

 private:
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  Mutex* mpMutex;
};

// Rebuilds an already constructed string as a copy of source in heap.
void SetStringInHeap(String* dest, const String& source, Heap* heap) {
  dest->~String();
  String::ConstructInHeap(dest, source, heap);
}

UPInt LabelHash(const char* text, UPInt size) { return String::HashTextNoCase(text, size); }

}  // namespace

// LoadSync

LoadSync::LoadSync() : mDone(0) {}

LoadSync::~LoadSync() { WaitCondition::Destroy(pCond); }

LoadSync* LoadSync::Create() {
  LoadSync* sync = new LoadSync;
  if (!sync) return nullptr;
  sync->pCond = WaitCondition::Create();
  if (!sync->pCond) {
    sync->Release();
    return nullptr;
  }
  return sync;
}

void LoadSync::NotifyAll() {
  Mutex::Locker lock(&Lock);
  if (pCond) pCond->NotifyAll();
}

void LoadSync::SetDone() {
  Mutex::Locker lock(&Lock);
  mDone.store(1, std::memory_order_release);
  if (pCond) pCond->NotifyAll();
}

void LoadSync::WaitForDone() {
  Mutex::Locker lock(&Lock);
  while (!IsDone() && pCond) pCond->Wait(&Lock, -1);
}

// TagMemoryAllocator

UInt32 TagMemoryAllocator::GetBlockPayload() { return kBlockSize - UInt32(AlignUp(sizeof(Block), kAlign)); }

void* TagMemoryAllocator::Alloc(UPInt size) {
  if (size == 0 || size > kMaxTagRequest || !mpHeap) return nullptr;
  const UPInt header = AlignUp(sizeof(Block), kAlign);
  const UPInt rounded = AlignUp(size, kAlign);
  if (size >= kLargeRequest) {
    if (rounded > UPInt(-1) - header) return nullptr;
    UInt8* mem = static_cast<UInt8*>(mpHeap->AllocAligned(header + rounded, kAlign));
    if (!mem) return nullptr;
    Block* block = reinterpret_cast<Block*>(mem);
    block->pNext = mpBlocks;
    mpBlocks = block;
    return mem + header;
  }
  if (rounded > mBytesLeft) {
    UInt8* mem = static_cast<UInt8*>(mpHeap->AllocAligned(kBlockSize, kAlign));
    if (!mem) return nullptr;
    Block* block = reinterpret_cast<Block*>(mem);
    block->pNext = mpBlocks;
    mpBlocks = block;
    mpCurrent = mem + header;
    mBytesLeft = GetBlockPayload();
  }
  void* result = mpCurrent;
  mpCurrent += rounded;
  mBytesLeft -= UInt32(rounded);
  return result;
}

void TagMemoryAllocator::Destroy() {
  Block* block = mpBlocks;
  while (block) {
    Block* next = block->pNext;
    Memory::Free(block);
    block = next;
  }
  mpBlocks = nullptr;
  mpCurrent = nullptr;
  mBytesLeft = 0;
}

UPInt TagMemoryAllocator::GetBlockCount() const {
  UPInt count = 0;
  for (const Block* b = mpBlocks; b; b = b->pNext) ++count;
  return count;
}

// TagDataPages

void* TagDataPages::Alloc(UPInt size, UPInt minPage) {
  if (size > kMaxTagRequest || minPage > kMaxTagRequest) return nullptr;
  const UPInt rounded = AlignUp(size ? size : 1, kAlign);
  if (mpCurrent && rounded <= mBytesLeft) {
    void* result = mpFree;
    mpFree += rounded;
    mBytesLeft -= rounded;
    return result;
  }
  UPInt pageBytes = mPageSize;
  if (minPage > pageBytes) pageBytes = minPage;
  if (rounded > pageBytes) pageBytes = rounded;
  pageBytes = AlignUp(pageBytes, kAlign);
  const UPInt header = AlignUp(sizeof(Page), kAlign);
  Heap* heap = Memory::HeapOrGlobal(this);
  UInt8* mem = static_cast<UInt8*>(heap->AllocAligned(header + pageBytes, kAlign));
  if (!mem) return nullptr;
  Page* page = reinterpret_cast<Page*>(mem);
  page->pNext = nullptr;
  page->Size = pageBytes;
  if (mpCurrent) {
    mpCurrent->Size -= mBytesLeft;
    mpCurrent->pNext = page;
  } else {
    mpFirst = page;
  }
  mpCurrent = page;
  mpFree = mem + header + rounded;
  mBytesLeft = pageBytes - rounded;
  return mem + header;
}

void TagDataPages::ShrinkLast(void* block, UPInt size, UPInt newSize) {
  if (!mpCurrent || !block || newSize >= size) return;
  const UPInt rounded = AlignUp(size ? size : 1, kAlign);
  const UPInt newRounded = AlignUp(newSize ? newSize : 1, kAlign);
  UInt8* start = reinterpret_cast<UInt8*>(mpCurrent) + AlignUp(sizeof(Page), kAlign);
  UInt8* p = static_cast<UInt8*>(block);
  if (p < start || p + rounded != mpFree || newRounded >= rounded) return;
  mpFree -= rounded - newRounded;
  mBytesLeft += rounded - newRounded;
}

void TagDataPages::FreeAll() {
  Page* page = mpFirst;
  while (page) {
    Page* next = page->pNext;
    Memory::Free(page);
    page = next;
  }
  mpFirst = mpCurrent = nullptr;
  mpFree = nullptr;
  mBytesLeft = 0;
}

// ResourceHandle

ResourceHandle::ResourceHandle(ResourceBase* resource) : mpResource(resource) {
  if (mpResource) mpResource->AddRef();
}

ResourceHandle ResourceHandle::MakeBindIndex(UInt32 index) {
  ResourceHandle h;
  h.mKind = kKind_BindIndex;
  h.mBindIndex = index;
  return h;
}

ResourceHandle::ResourceHandle(const ResourceHandle& other)
    : mKind(other.mKind), mBindIndex(other.mBindIndex), mpResource(other.mpResource) {
  if (mpResource) mpResource->AddRef();
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other) {
  if (other.mpResource) other.mpResource->AddRef();
  ResourceBase* old = mpResource;
  mKind = other.mKind;
  mBindIndex = other.mBindIndex;
  mpResource = other.mpResource;
  if (old) old->Release();
  return *this;
}

ResourceHandle::~ResourceHandle() {
  if (mpResource) mpResource->Release();
}

void ResourceHandle::Resolve(ResourceBindData* dataOut, ResourceBindTable* table) const {
  if (mKind == kKind_BindIndex) {
    if (table) {
      table->GetResourceData(dataOut, mBindIndex);
    } else {
      dataOut->pResource = nullptr;
      dataOut->pBinding = nullptr;
    }
    return;
  }
  dataOut->pResource = mpResource;
  dataOut->pBinding = mpResource ? table : nullptr;
}

// ResourceData

ResourceData::ResourceData(const ResourceCreator* creator, void* data) : mpCreator(creator), mpData(data) {
  if (mpCreator && mpData) mpCreator->AddRefData(mpData);
}

ResourceData::ResourceData(const ResourceData& other) : mpCreator(other.mpCreator), mpData(other.mpData) {
  if (mpCreator && mpData) mpCreator->AddRefData(mpData);
}

ResourceData& ResourceData::operator=(const ResourceData& other) {
  if (other.mpCreator && other.mpData) other.mpCreator->AddRefData(other.mpData);
  const ResourceCreator* oldCreator = mpCreator;
  void* oldData = mpData;
  mpCreator = other.mpCreator;
  mpData = other.mpData;
  if (oldCreator && oldData) oldCreator->ReleaseData(oldData);
  return *this;
}

ResourceData::~ResourceData() {
  if (mpCreator && mpData) mpCreator->ReleaseData(mpData);
}

// ImportInfo, SceneInfo

bool ImportInfo::AddSymbol(const String& name, UInt32 id, const ResourceHandle& handle) {
  if (!Symbols.Resize(Symbols.GetSize() + 1)) return false;
  ImportSymbol& symbol = Symbols.Back();
  SetStringInHeap(&symbol.Name, name, Memory::HeapOrGlobal(this));
  symbol.CharacterId = id;
  symbol.Handle = handle;
  return true;
}

bool SceneInfo::AddFrameLabel(const String& name, UInt32 frame) {
  if (!Labels.Resize(Labels.GetSize() + 1)) return false;
  SceneLabel& label = Labels.Back();
  SetStringInHeap(&label.Name, name, Memory::HeapOrGlobal(this));
  label.Frame = frame;
  return true;
}

// FrameLabelTable

UPInt FrameLabelTable::EntryHash::operator()(const Entry& e) const {
  return LabelHash(e.Label.ToCStr(), e.Label.GetSize());
}

bool FrameLabelTable::EntryEqual::operator()(const Entry& a, const Entry& b) const {
  return String::CompareNoCase(a.Label.ToCStr(), b.Label.ToCStr()) == 0;
}

bool FrameLabelTable::Add(const String& label, UInt32 frame, bool exactMatch) {
  const char* text = label.ToCStr();
  Entry* e = mLabels.GetWithHash(LabelHash(text, label.GetSize()), [text, exactMatch](const Entry& x) {
    return exactMatch ? std::strcmp(x.Label.ToCStr(), text) == 0 : String::CompareNoCase(x.Label.ToCStr(), text) == 0;
  });
  if (e) {
    e->Frame = frame;
    return true;
  }
  Entry entry;
  SetStringInHeap(&entry.Label, label, Memory::HeapOrGlobal(this));
  entry.Frame = frame;
  return mLabels.Add(entry);
}

bool FrameLabelTable::FindExact(const char* label, UInt32* frameOut) const {
  if (!label) return false;
  auto* labels = const_cast<HashSetLH<Entry, EntryHash, EntryEqual>*>(&mLabels);
  const Entry* e = labels->GetWithHash(LabelHash(label, std::strlen(label)),
                                       [label](const Entry& x) { return std::strcmp(x.Label.ToCStr(), label) == 0; });
  if (!e) return false;
  if (frameOut) *frameOut = e->Frame;
  return true;
}

int FrameLabelTable::TranslateNumberLabel(const char* label, UInt32* frameOut) {
  if (!label || !*label) return 0;
  bool digitSeen = false;
  for (const char* p = label; *p; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digitSeen = true;
    } else if (c == '+' || c == '-') {
      if (digitSeen) return 0;
    } else if (c != ' ' && c != '\t') {
      return 0;
    }
  }
  if (!digitSeen) return 0;
  const char* end = nullptr;
  const double value = String::ParseDouble(label, &end);
  if (!end || end == label || *end != 0) return -1;
  UInt32 number;
  if (!(value > 0.0)) {
    number = 0;  // negative numbers (and -0) count as 0
  } else if (value >= 4294967295.0) {
    number = 0xFFFFFFFFu;
  } else {
    number = UInt32(value);
  }
  if (frameOut) *frameOut = number - 1;
  return 1;
}

bool FrameLabelTable::GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const {
  if (!label || !*label) return false;
  if (translateNumber) {
    UInt32 frame = 0;
    const int r = TranslateNumberLabel(label, &frame);
    if (r < 0) return false;
    if (r > 0) {
      if (frameOut) *frameOut = frame;
      return true;
    }
  }
  auto* labels = const_cast<HashSetLH<Entry, EntryHash, EntryEqual>*>(&mLabels);
  const Entry* e = labels->GetWithHash(LabelHash(label, std::strlen(label)), [label](const Entry& x) {
    return String::CompareNoCase(x.Label.ToCStr(), label) == 0;
  });
  if (!e) return false;
  if (frameOut) *frameOut = e->Frame;
  return true;
}

const String* FrameLabelTable::GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const {
  const Entry* best = nullptr;
  mLabels.ForEach([&](const Entry& e) {
    if (e.Frame <= frame && (!best || e.Frame > best->Frame)) best = &e;
  });
  if (labelFrameOut) *labelFrameOut = best ? best->Frame : 0;
  return best ? &best->Label : nullptr;
}

StringArray* FrameLabelTable::GetFrameLabels(UInt32 frame, StringArray* strings) const {
  if (!strings) return nullptr;
  bool appended = false;
  mLabels.ForEach([&](const Entry& e) {
    if (e.Frame == frame && strings->PushBack(e.Label)) appended = true;
  });
  return appended ? strings : nullptr;
}

// MovieDataContent - construction and destruction

MovieDataContent::MovieDataContent(MovieData* movieData, UInt32 kind, const String& fileURL, Heap* heap)
    : mTagMemory(heap),
      mpHeap(heap),
      mFileURL(fileURL),
      mKind(kind),
      mLoadState(kLoadState_Created),
      mLoadedFrames(0),
      mCancelRequest(0),
      mpMovieData(movieData) {}

bool MovieDataContent::Init() {
  if (!mpHeap) return false;
  mpTagDataPages = new (mpHeap) TagDataPages(TagDataPages::kDefaultPageSize);
  if (!mpTagDataPages) return false;

  if (!(mKind == kMovieKind_Image && MovieLoaderImpl::IsProtocolImage(mFileURL.ToCStr(), nullptr, nullptr))) {
    mpLoadSync = LoadSync::Create();
    if (!mpLoadSync) return false;
  }

  // The built-in empty characters; the character table keeps the only
  // references.
  SpriteDef* sprite = new (mpHeap) SpriteDef(mpMovieData);
  if (!sprite) return false;
  bool ok = sprite->InitEmptyFrame();
  sprite->SetId(kCharacterId_EmptySprite);
  ok = ok && AddResource(kCharacterId_EmptySprite, sprite);
  sprite->Release();
  if (!ok) return false;

  EditTextCharacterDef* text = new (mpHeap) EditTextCharacterDef();
  if (!text) return false;
  text->SetDefaults();
  text->SetId(kCharacterId_EmptyEditText);
  ok = AddResource(kCharacterId_EmptyEditText, text);
  text->Release();
  if (!ok) return false;

  ButtonDef* button = new (mpHeap) ButtonDef();
  if (!button) return false;
  button->SetId(kCharacterId_EmptyButton);
  ok = AddResource(kCharacterId_EmptyButton, button);
  button->Release();
  if (!ok) return false;

  SwfShapeData* shapeData = new (mpHeap) SwfShapeData();
  if (!shapeData) return false;
  ShapeCharacterDef* shape = new (mpHeap) ShapeCharacterDef(shapeData);
  shapeData->Release();
  if (!shape) return false;
  shape->SetId(kCharacterId_EmptyShape);
  ok = AddResource(kCharacterId_EmptyShape, shape);
  shape->Release();
  return ok;
}

MovieDataContent::~MovieDataContent() {
  {
    ReadLock lock(&mResourceLock, IsLoading());
    for (ExecuteTagList& list : mFrames) list.DestroyAll();
    for (ExecuteTagList& list : mInitActions) list.DestroyAll();
    delete mpTagDataPages;
    mpTagDataPages = nullptr;
    Memory::Free(mpMetadata);
    mpMetadata = nullptr;
    mMetadataLength = 0;
    if (mpSoundStream) {
      mpSoundStream->ReleaseLocal();
      mpSoundStream = nullptr;
    }
  }
  if (mpScenes && mOwnsScenes) HeapDelete(mpScenes);
  mpScenes = nullptr;
  mLabels.Clear();
  mFrames.Clear();
  mInitActions.Clear();
  mExportNames.Clear();
  mExports.Clear();
  mCharacters.Clear();

  // Records live in tag memory: only their contents are released.
  for (ImportInfo* import = mpImports; import;) {
    ImportInfo* next = import->pNext;
    import->~ImportInfo();
    import = next;
  }
  mpImports = mpLastImport = nullptr;
  for (FontRecord* font = mpFonts; font;) {
    FontRecord* next = font->pNext;
    if (font->pFace) font->pFace->Release();
    font = next;
  }
  mpFonts = mpLastFont = nullptr;
  for (ResourceDataRecord* record = mpResourceData; record;) {
    ResourceDataRecord* next = record->pNext;
    if (record->pCreator && record->pData) record->pCreator->ReleaseData(record->pData);
    record = next;
  }
  mpResourceData = mpLastResourceData = nullptr;
  mpFirstFrame = mpLastFrame = nullptr;

  if (mpLoadSync) {
    mpLoadSync->Release();
    mpLoadSync = nullptr;
  }
  mExporter.Values.Clear();
  mExporter.FirstText.Clear();
  mExporter.SecondText.Clear();
  mFileURL.Clear();
  if (mpImageHeap) {
    mpImageHeap->Release();
    mpImageHeap = nullptr;
  }
  mTagMemory.Destroy();
}

void MovieDataContent::operator delete(void* p) {
  if (!p) return;
  Heap* heap = Heap::HeapOf(p);
  const bool ownsHeap = heap && heap->GetUserData() == p;
  if (ownsHeap) heap->SetUserData(nullptr);
  Memory::Free(p);
  if (ownsHeap) heap->Release();
}

// MovieDataContent - writers

bool MovieDataContent::AddFrameLabel(const String& name, LogState* log) {
  (void)log;
  Mutex::Locker lock(&mFrameLock);
  return mLabels.Add(name, GetLoadingFrame());
}

bool MovieDataContent::StoreFrameList(ArrayLH<ExecuteTagList>* table, const ExecuteTagList& list,
                                      LogState* log, const char* format) {
  const UInt32 index = GetLoadingFrame();
  if (index < table->GetSize()) {
    (*table)[index] = list;
    return true;
  }
  // A file with more ShowFrame tags than its header's frame count: the
  // list is dropped, so its commands are destroyed now.
  ExecuteTagList dropped = list;
  dropped.DestroyAll();
  if (log) {
    LogFormatted(log, kMsg_Error, format, int(index + 1), int(table->GetSize()));
  } else {
    LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, format, int(index + 1), int(table->GetSize()));
  }
  return false;
}

void MovieDataContent::SetFrameCommands(const ExecuteTagList& list, LogState* log) {
  Mutex::Locker lock(&mFrameLock);
  StoreFrameList(&mFrames, list, log, kFrameOverflowFormat);
}

void MovieDataContent::SetInitActions(const ExecuteTagList& list, LogState* log) {
  Mutex::Locker lock(&mFrameLock);
  if (StoreFrameList(&mInitActions, list, log, kInitActionOverflowFormat)) ++mInitActionEntries;
}

bool MovieDataContent::AddResource(UInt32 id, ResourceBase* resource) {
  Mutex::Locker lock(&mResourceLock);
  return mCharacters.Set(CharacterEntry{id, ResourceHandle(resource)});
}

ResourceHandle MovieDataContent::AddResourceBinding(UInt32 id) {
  Mutex::Locker lock(&mResourceLock);
  ResourceHandle handle = ResourceHandle::MakeBindIndex(mNextBindIndex++);
  mCharacters.Set(CharacterEntry{id, handle});
  return handle;
}

UPInt MovieDataContent::ExportHash::operator()(const ExportEntry& e) const {
  return LabelHash(e.Name.ToCStr(), e.Name.GetSize());
}

bool MovieDataContent::ExportEqual::operator()(const ExportEntry& a, const ExportEntry& b) const {
  return String::CompareNoCase(a.Name.ToCStr(), b.Name.ToCStr()) == 0;
}

UPInt MovieDataContent::ExportNameHash::operator()(const ExportNameEntry& e) const {
  return FixedSizeHash<UInt32>()(e.Id);
}

bool MovieDataContent::AddExport(const String& name, const ResourceHandle& handle, UInt32 id) {
  Mutex::Locker lock(&mResourceLock);
  const char* text = name.ToCStr();
  ExportEntry* e = mExports.GetWithHash(LabelHash(text, name.GetSize()), [text](const ExportEntry& x) {
    return String::CompareNoCase(x.Name.ToCStr(), text) == 0;
  });
  String stored;
  if (e) {
    e->Handle = handle;
    stored = e->Name;
  } else {
    ExportEntry entry;
    SetStringInHeap(&entry.Name, name, mpHeap);
    entry.Handle = handle;
    if (!mExports.Add(entry)) return false;
    stored = entry.Name;
  }
  ExportNameEntry nameEntry;
  nameEntry.Id = id;
  nameEntry.Name = stored;
  return mExportNames.Set(nameEntry);
}

bool MovieDataContent::AddScene(const String& name, UInt32 frameOffset) {
  Mutex::Locker lock(&mFrameLock);
  if (!mpScenes) {
    mpScenes = HeapNew<ArrayLH<SceneInfo>>(mpHeap);
    if (!mpScenes) return false;
    mOwnsScenes = 1;
  }
  if (!mpScenes->Resize(mpScenes->GetSize() + 1)) return false;
  SceneInfo& scene = mpScenes->Back();
  SetStringInHeap(&scene.Name, name, mpHeap);
  scene.FrameOffset = frameOffset;
  scene.FrameCount = 0;
  return true;
}

bool MovieDataContent::SetMetadata(const void* bytes, UInt32 length) {
  Memory::Free(mpMetadata);
  mpMetadata = nullptr;
  mMetadataLength = 0;
  if (!bytes || length == 0) return true;
  mpMetadata = static_cast<UInt8*>(mpHeap->Alloc(length));
  if (!mpMetadata) return false;
  std::memcpy(mpMetadata, bytes, length);
  mMetadataLength = length;
  return true;
}

void MovieDataContent::SetHeaderInfo(const MovieHeaderInfo& header) {
  mFileLength = header.FileLength;
  mVersion = header.Version;
  mFrameRect = header.FrameRect;
  mFrameRate = header.FrameRate;
  mFrameCount = header.FrameCount;
  mHeaderFlags = header.HeaderFlags;
  mExporter = header.Exporter;
  SetLoadState(kLoadState_Loading);
}

void MovieDataContent::SetSoundStream(LocalRefCountBase* object) {
  if (object) object->AddRef();
  LocalRefCountBase* old = mpSoundStream;
  mpSoundStream = object;
  if (old) old->ReleaseLocal();
}

bool MovieDataContent::InitFromImage(UInt32 fileLength, ResourceBase* image, State* imageCreator, MessageLog* log,
                                     UInt32 usage) {
  mFileLength = fileLength;
  ImageCreator* creator = AsImageCreator(imageCreator);
  Render::ImageBase* given = IsImageResource(image) ? static_cast<ImageResource*>(image)->GetImage() : nullptr;
  Ptr<ImageResource> registered;
  if (given && (!creator || given->GetAsImage())) {
    registered = static_cast<ImageResource*>(image);
  } else if (given) {
    ImageCreateInfo info;
    info.pHeap = mpHeap;
    info.Flags = 1;
    info.Use = kImageUse_Bitmap;
    Ptr<Render::ImageBase> made = Ptr<Render::ImageBase>::Adopt(creator->CreateImageFromSource(info, given));
    if (made) registered = Ptr<ImageResource>::Adopt(new (mpHeap) ImageResource(made.Get(), kImageUse_Bitmap));
  }
  bool ok = registered && AddResource(0, registered.Get());
  if (!registered && log) LogFormatted(log, kMsg_Error, "Can't create or decode image.");
  if (ok) {
    // The frame is the image, so the movie's size is the image's.
    const Render::SizeU size = registered->GetImage()->GetSize();
    mFrameRect = Render::RectF(0.0f, 0.0f, float(size.Width) * kPixelsToTwips, float(size.Height) * kPixelsToTwips);
    Ptr<ImageShapeCharacterDef> shape = Ptr<ImageShapeCharacterDef>::Adopt(
        new (mpHeap) ImageShapeCharacterDef(registered->GetImage(), imageCreator, usage));
    if (shape) {
      shape->SetId(1);
      AddResource(1, shape.Get());
    }
    PlaceRecord record;
    record.CharacterId = 1;
    record.Depth = 1;
    record.Flags = PlaceRecord::kFlag_Matrix;
    void* memory = mTagMemory.Alloc(sizeof(PresetPlaceCommand));
    TimelineCommand** list = static_cast<TimelineCommand**>(mTagMemory.Alloc(sizeof(TimelineCommand*)));
    if (InitFrameTables() && memory && list) {
      list[0] = new (memory) PresetPlaceCommand(record);
      Mutex::Locker lock(&mFrameLock);
      mFrames[0] = ExecuteTagList(list, 1);
    }
  }
  Mutex* mutex = mpLoadSync ? &mpLoadSync->Lock : nullptr;
  if (mutex) mutex->Lock();
  mLoadState.store(kLoadState_Loaded, std::memory_order_release);
  mLoadedFrames.store(mFrameCount, std::memory_order_release);
  if (mpLoadSync) mpLoadSync->NotifyAll();
  if (mutex) mutex->Unlock();
  return ok;
}

bool MovieDataContent::InitFrameTables() {
  Mutex::Locker lock(&mFrameLock);
  if (mFrameCount > kMaxFrameCount) return false;
  if (!mFrames.Resize(mFrameCount)) return false;
  if (!mInitActions.Resize(mFrameCount)) return false;
  mInitActionEntries = 0;
  return true;
}

void MovieDataContent::SetLoadState(UInt32 state) {
  if (!mpLoadSync) {
    mLoadState.store(state, std::memory_order_release);
    return;
  }
  Mutex::Locker lock(&mpLoadSync->Lock);
  mLoadState.store(state, std::memory_order_release);
  mpLoadSync->NotifyAll();
}

bool MovieDataContent::AddFrameBindInfo(FrameBindInfo* info, bool final) {
  Mutex* mutex = mpLoadSync ? &mpLoadSync->Lock : nullptr;
  if (mutex) mutex->Lock();
  if (info) {
    info->pNext = nullptr;
    if (mpLastFrame) {
      mpLastFrame->pNext = info;
    } else {
      mpFirstFrame = info;
    }
    mpLastFrame = info;
    mLoadedFrames.fetch_add(1, std::memory_order_acq_rel);
    if (final) {
      mLoadState.store(kLoadState_Loaded, std::memory_order_release);
      if (mpLoadSync) mpLoadSync->NotifyAll();
    }
  } else {
    mLoadState.store(kLoadState_Failed, std::memory_order_release);
    if (mpLoadSync) mpLoadSync->NotifyAll();
  }
  if (mutex) mutex->Unlock();
  return info != nullptr;
}

namespace {

// Appends item to the singly linked list {first, last}.
template <typename T>
void AppendToList(T** first, T** last, T* item) {
  if (!item) return;
  item->pNext = nullptr;
  if (*last) {
    (*last)->pNext = item;
  } else {
    *first = item;
  }
  *last = item;
}

}  // namespace

void MovieDataContent::AppendImport(ImportInfo* import) { AppendToList(&mpImports, &mpLastImport, import); }

void MovieDataContent::AppendFontRecord(FontRecord* record) { AppendToList(&mpFonts, &mpLastFont, record); }

void MovieDataContent::AppendResourceDataRecord(ResourceDataRecord* record) {
  AppendToList(&mpResourceData, &mpLastResourceData, record);
}

// MovieDataContent - readers

bool MovieDataContent::GetResourceHandle(UInt32 id, ResourceHandle* handleOut) const {
  ReadLock lock(&mResourceLock, IsLoading());
  const CharacterEntry* e = mCharacters.Get(CharacterEntry{id, ResourceHandle()});
  if (!e) return false;
  if (handleOut) *handleOut = e->Handle;
  return true;
}

bool MovieDataContent::GetExportHandle(const char* name, ResourceHandle* handleOut) const {
  if (!name) return false;
  ReadLock lock(&mResourceLock, IsLoading());
  auto* exports = const_cast<HashSetLH<ExportEntry, ExportHash, ExportEqual>*>(&mExports);
  const ExportEntry* e = exports->GetWithHash(LabelHash(name, std::strlen(name)), [name](const ExportEntry& x) {
    return String::CompareNoCase(x.Name.ToCStr(), name) == 0;
  });
  if (!e) return false;
  if (handleOut) *handleOut = e->Handle;
  return true;
}

String MovieDataContent::GetExportName(UInt32 id) const {
  ReadLock lock(&mResourceLock, IsLoading());
  ExportNameEntry key;
  key.Id = id;
  const ExportNameEntry* e = mExportNames.Get(key);
  return e ? e->Name : String();
}

String MovieDataContent::FindExportNameOfHandle(const ResourceHandle& handle) const {
  ReadLock lock(&mResourceLock, IsLoading());
  const String* found = nullptr;
  mExports.ForEach([&](const ExportEntry& e) {
    if (!found && e.Handle == handle) found = &e.Name;
  });
  return found ? *found : String();
}

LoaderFontFace* MovieDataContent::FindFontById(UInt32 id) const {
  for (FontRecord* r = mpFonts; r; r = r->pNext) {
    if (r->CharacterId == id) return r->pFace;
  }
  return nullptr;
}

bool MovieDataContent::AddSceneLabel(UPInt scene, const String& name, UInt32 frame) {
  Mutex::Locker lock(&mFrameLock);
  if (!mpScenes || scene >= mpScenes->GetSize()) return false;
  return (*mpScenes)[scene].AddFrameLabel(name, frame);
}

bool MovieDataContent::SetSceneFrameCount(UPInt scene, UInt32 frameCount) {
  Mutex::Locker lock(&mFrameLock);
  if (!mpScenes || scene >= mpScenes->GetSize()) return false;
  (*mpScenes)[scene].FrameCount = frameCount;
  return true;
}

const SceneInfo* MovieDataContent::GetScene(UPInt index) const {
  ReadLock lock(&mFrameLock, IsLoading());
  if (!mpScenes || index >= mpScenes->GetSize()) return nullptr;
  return &(*mpScenes)[index];
}

const SceneInfo* MovieDataContent::GetScenes(UPInt* countOut) const {
  ReadLock lock(&mFrameLock, IsLoading());
  const UPInt count = mpScenes ? mpScenes->GetSize() : 0;
  if (countOut) *countOut = count;
  return count ? mpScenes->GetDataPtr() : nullptr;
}

UPInt MovieDataContent::GetInitActionFrameCount() const {
  Mutex::Locker lock(&mFrameLock);
  return mInitActions.GetSize();
}

void MovieDataContent::GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const {
  if (!listOut) return;
  ReadLock lock(&mFrameLock, IsLoading());
  *listOut = frame < mFrames.GetSize() ? mFrames[frame] : ExecuteTagList();
}

bool MovieDataContent::GetInitActions(ExecuteTagList* listOut, UInt32 frame) const {
  ReadLock lock(&mFrameLock, IsLoading());
  if (frame >= mInitActions.GetSize() || mInitActions[frame].Count == 0) return false;
  if (listOut) *listOut = mInitActions[frame];
  return true;
}

bool MovieDataContent::GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const {
  ReadLock lock(&mFrameLock, IsLoading());
  return mLabels.GetLabeledFrame(label, frameOut, translateNumber);
}

String MovieDataContent::GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const {
  ReadLock lock(&mFrameLock, IsLoading());
  const String* label = mLabels.GetFrameLabel(frame, labelFrameOut);
  return label ? *label : String();
}

StringArray* MovieDataContent::GetFrameLabels(UInt32 frame, StringArray* strings) const {
  ReadLock lock(&mFrameLock, IsLoading());
  return mLabels.GetFrameLabels(frame, strings);
}

void MovieDataContent::RequestCancel() {
  if (GetLoadState() <= kLoadState_Loading) mCancelRequest.store(1, std::memory_order_release);
}

void MovieDataContent::WaitForLoadFinish() {
  if (GetLoadState() >= kLoadState_Loaded || !mpLoadSync) return;
  mpLoadSync->WaitForDone();
}

void MovieDataContent::WaitForFrame(UInt32 frame) {
  if (GetLoadState() >= kLoadState_Loaded || GetLoadingFrame() > frame) return;
  LoadSync* sync = mpLoadSync;
  if (!sync || !sync->pCond) return;
  Mutex::Locker lock(&sync->Lock);
  while (GetLoadState() <= kLoadState_Loading && GetLoadingFrame() <= frame) sync->pCond->Wait(&sync->Lock, -1);
}

MovieData* MovieDataContent::AcquireMovieData() {
  Mutex::Locker lock(&mOwnerLock);
  if (mpMovieData && mpMovieData->TryAddRef()) return mpMovieData;
  return nullptr;
}

void MovieDataContent::DetachMovieData() {
  Mutex::Locker lock(&mOwnerLock);
  mpMovieData = nullptr;
}

Heap* MovieDataContent::GetImageHeap() {
  if (!mpImageHeap && mpHeap) {
    HeapDesc desc;
    desc.Flags = 4;
    desc.MinAlign = 32;
    desc.Granularity = 0x1000;
    desc.Reserve = 0;
    desc.Threshold = UPInt(-1);
    desc.Limit = 0;
    desc.HeapId = 5;
    desc.Arena = 0;
    mpImageHeap = mpHeap->CreateHeap("_Images", desc);
  }
  return mpImageHeap;
}

// MovieData

MovieData::MovieData(const ResourceLookupKey& key, UInt32 kind, const String& fileURL, Heap* heap,
                     bool threaded, UInt32 arena)
    : mKey(key), mKind(kind), mpHeap(heap), mFileURL(fileURL), mThreaded(threaded), mArena(arena) {}

bool MovieData::Init() {
  if (mpContent) return true;
  if (!mpHeap) {
    String name = String::Concat3("MovieData \"", GetShortFilename(mFileURL.ToCStr()), "\"");
    HeapDesc desc;
    desc.Flags = 4u | (mThreaded ? UInt32(kHeap_ThreadSafe) : 0u);
    desc.MinAlign = 16;
    desc.Granularity = 0x2000;
    desc.Reserve = 0;
    desc.Threshold = UPInt(-1);
    desc.Limit = 0;
    desc.HeapId = 4;
    desc.Arena = mArena;
    mpHeap = Memory::GetGlobalHeap()->CreateHeap(name.ToCStr(), desc);
    if (!mpHeap) return false;
    mOwnsHeap = true;
  }
  mpContent = new (mpHeap) MovieDataContent(this, mKind, mFileURL, mpHeap);
  if (!mpContent) return false;
  if (mOwnsHeap) {
    // The content may outlive this object (a load job holds it); it keeps
    // the heap alive until its own memory is freed.
    mpHeap->SetUserData(mpContent);
    mpHeap->AddRef();
  }
  return mpContent->Init();
}

MovieData* MovieData::Create(const ResourceLookupKey& key, UInt32 kind, const String& fileURL, Heap* heap,
                             bool threaded, UInt32 arena) {
  MovieData* data = new MovieData(key, kind, fileURL, heap, threaded, arena);
  if (data && data->Init()) return data;
  LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, "Out of memory creating the movie data of '%s'",
               fileURL.ToCStr());
  if (data) data->Release();
  return nullptr;
}

MovieData::~MovieData() {
  if (mpContent) {
    if (mpContent->GetLoadState() <= kLoadState_Loading) mpContent->RequestCancel();
    mpContent->DetachMovieData();
    mpContent->Release();
    mpContent = nullptr;
  }
  mKey.Clear();
  if (mOwnsHeap && mpHeap) mpHeap->Release();
  mpHeap = nullptr;
}

void MovieData::GetKey(ResourceLookupKey* keyOut) const {
  if (keyOut) *keyOut = mKey;
}

UInt32 MovieData::GetVersion() const { return mpContent ? UInt32(mpContent->GetVersion()) : 0; }

UInt32 MovieData::GetFrameCount() const { return mpContent ? mpContent->GetFrameCount() : 0; }

void MovieData::GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const {
  if (mpContent) {
    mpContent->GetFrameCommands(listOut, frame);
  } else if (listOut) {
    *listOut = ExecuteTagList();
  }
}

bool MovieData::GetInitActions(ExecuteTagList* listOut, UInt32 frame) const {
  return mpContent && mpContent->GetInitActions(listOut, frame);
}

bool MovieData::GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const {
  return mpContent && mpContent->GetLabeledFrame(label, frameOut, translateNumber);
}

String MovieData::GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const {
  if (mpContent) return mpContent->GetFrameLabel(frame, labelFrameOut);
  if (labelFrameOut) *labelFrameOut = 0;
  return String();
}

StringArray* MovieData::GetFrameLabels(UInt32 frame, StringArray* strings) const {
  return mpContent ? mpContent->GetFrameLabels(frame, strings) : nullptr;
}

LocalRefCountBase* MovieData::GetSoundStream() const { return mpContent ? mpContent->GetSoundStream() : nullptr; }

void MovieData::SetSoundStream(LocalRefCountBase* object) {
  if (mpContent) mpContent->SetSoundStream(object);
}

UInt32 MovieData::GetLoadingFrame() const { return mpContent ? mpContent->GetLoadingFrame() : 0; }

UInt32 MovieData::GetHeaderFlags() const { return mpContent ? mpContent->GetHeaderFlags() : 0; }

void MovieData::GetFileName(String* nameOut) const {
  if (nameOut) nameOut->AssignCString(GetShortFilename(mFileURL.ToCStr()));
}

}  // namespace Vyx
}  // namespace Ambrel
