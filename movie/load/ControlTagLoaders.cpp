#include "movie/load/ControlTagLoaders.h"

#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"

#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

// Smallest records: a UI16 id and an empty string; an EncodedU32 and an
// empty string.
constexpr SInt32 kMinSymbolRecord = 3;
constexpr SInt32 kMinSceneRecord = 2;

constexpr SInt32 kImportAssets2Code = 71;

// An empty string whose texts go to heap (the movie data heap), so that
// what the tables keep does not live in the global heap.
String MakeHeapString(Heap* heap) {
  String s;
  String::InitEmptyInHeap(&s, heap);
  return s;
}

// Counts at the tag's end read 0 rather than bytes of the next tag.
UInt32 ReadCount16(Stream* stream) { return stream->GetBytesLeft() >= 2 ? stream->ReadU16() : 0; }
UInt32 ReadCountEncoded(Stream* stream) { return stream->GetBytesLeft() > 0 ? stream->ReadEncodedU32() : 0; }

}  // namespace

// ControlTagLoaders - Tags without content

void Vyx_EndLoader(MovieLoadJob*, const TagInfo&) {}

void Vyx_ProtectLoader(MovieLoadJob*, const TagInfo&) {}

void Vyx_DebugIdLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  UInt8 uuid[16];
  stream->ReadToBuffer(uuid, Min<SInt32>(SInt32(sizeof(uuid)), stream->GetBytesLeft()));
}

void Vyx_SetTabIndexLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  if (stream->GetBytesLeft() < 4) return;
  stream->ReadU16();  // depth
  stream->ReadU16();  // tab index
}

// ControlTagLoaders - Labels

void Vyx_FrameLabelLoader(MovieLoadJob* job, const TagInfo&) {
  MovieDataContent* content = job->GetContent();
  String label = MakeHeapString(content->GetHeap());
  if (!job->GetStream()->ReadString(&label)) return;
  if (job->GetTimelineIndex() == MovieLoadJob::kTimeline_Sprite) {
    if (SpriteDef* sprite = job->GetCurrentSprite()) sprite->AddFrameName(label, job->GetLogState());
    return;
  }
  content->AddFrameLabel(label, job->GetLogState());
}

// ControlTagLoaders - Exports and imports

void Vyx_ExportLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  MovieDataContent* content = job->GetContent();
  const UInt32 count = ReadCount16(stream);
  for (UInt32 i = 0; i < count && stream->GetBytesLeft() >= kMinSymbolRecord; ++i) {
    const UInt32 id = stream->ReadU16();
    String name = MakeHeapString(content->GetHeap());
    if (!stream->ReadString(&name)) break;
    ResourceHandle handle;
    if (content->GetResourceHandle(id, &handle)) {
      content->AddExport(name, handle, id);
    } else {
      LogFormatted(job->GetLog(), kMsg_Error, "Don't know how to export Resource '%s'", name.ToCStr());
    }
  }
}

void Vyx_ImportLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  Stream* stream = job->GetStream();
  MovieDataContent* content = job->GetContent();
  String url = MakeHeapString(content->GetHeap());
  if (!stream->ReadString(&url)) return;
  if (tagInfo.TagCode == kImportAssets2Code && stream->GetBytesLeft() >= 2) stream->ReadU16();  // reserved
  const UInt32 count = ReadCount16(stream);

  void* importMemory = job->AllocTagMemory(sizeof(ImportInfo));
  if (!importMemory) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ImportLoader - out of memory importing '%s'", url.ToCStr());
    return;
  }
  // Tag memory is the movie data heap's, so the record's texts and array
  // live there too.
  ImportInfo* import = ::new (importMemory) ImportInfo();
  import->SourceURL.~String();
  String::ConstructLocal(&import->SourceURL, url);
  import->FrameIndex = content->GetLoadingFrame();

  for (UInt32 i = 0; i < count && stream->GetBytesLeft() >= kMinSymbolRecord; ++i) {
    const UInt32 id = stream->ReadU16();
    String name = MakeHeapString(content->GetHeap());
    if (!stream->ReadString(&name)) break;
    const ResourceHandle handle = content->AddResourceBinding(id);
    if (!import->AddSymbol(name, id, handle)) {
      LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ImportLoader - out of memory importing '%s' from '%s'",
                   name.ToCStr(), url.ToCStr());
      break;
    }
  }
  // From here the content owns the record and destroys it in place.
  job->AddImport(import);

  void* commandMemory = job->AllocTagMemory(sizeof(ImportInitActionsCommand));
  ImportInitActionsCommand* command =
      commandMemory ? new (commandMemory) ImportInitActionsCommand(import->ImportIndex) : nullptr;
  // A command the job cannot keep is destroyed by the job.
  if (!command || !job->AddInitAction(command)) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ImportLoader - out of memory for the init actions of '%s'",
                 url.ToCStr());
  }
}

// ControlTagLoaders - File attributes and metadata

void Vyx_FileAttributesLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  // A tag cut to one byte keeps that byte; nothing is read from the next
  // tag.
  const SInt32 left = stream->GetBytesLeft();
  const UInt32 flags = left >= 2 ? stream->ReadU16() : left == 1 ? stream->ReadU8() : 0;
  job->GetContent()->SetFileAttributes(flags);
}

void Vyx_MetadataLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  const SInt32 length = stream->GetBytesLeft();
  if (length <= 0) return;
  // The tag may claim far more than the file holds (its end is clamped to
  // the header's length only): the block grows with the bytes really read.
  constexpr UPInt kChunk = 0x10000;
  UInt8* buffer = nullptr;
  UPInt capacity = 0, size = 0;
  while (size < UPInt(length)) {
    const UPInt want = Min(UPInt(length) - size, kChunk);
    if (size + want + 1 > capacity) {
      const UPInt newCapacity = Max(capacity * 2, size + want + 1);
      UInt8* grown = static_cast<UInt8*>(Memory::Realloc(buffer, newCapacity));
      if (!grown) {
        LogFormatted(job->GetLog(), kMsg_Error, "Metadata of %d bytes: out of memory", int(length));
        Memory::Free(buffer);
        return;
      }
      buffer = grown;
      capacity = newCapacity;
    }
    const SInt32 got = stream->ReadToBuffer(buffer + size, SInt32(want));
    size += UPInt(got > 0 ? got : 0);
    if (UPInt(got) < want) break;
  }
  if (buffer) buffer[size] = 0;
  if (size > 0) job->GetContent()->SetMetadata(buffer, UInt32(size));
  Memory::Free(buffer);
}

// ControlTagLoaders - Scenes

void Vyx_DefineSceneAndFrameLabelDataLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  MovieDataContent* content = job->GetContent();
  UPInt sceneCount = 0;
  content->GetScenes(&sceneCount);
  if (sceneCount > 0) return;

  const UInt32 declaredScenes = ReadCountEncoded(stream);
  for (UInt32 i = 0; i < declaredScenes && stream->GetBytesLeft() >= kMinSceneRecord; ++i) {
    const UInt32 offset = stream->ReadEncodedU32();
    String name = MakeHeapString(content->GetHeap());
    if (!stream->ReadString(&name) || !content->AddScene(name, offset)) break;
  }
  content->GetScenes(&sceneCount);

  // Labels go to the last scene that starts at or before their frame; the
  // search only moves forward.
  const UInt32 declaredLabels = ReadCountEncoded(stream);
  UPInt scene = 0;
  for (UInt32 i = 0; i < declaredLabels && stream->GetBytesLeft() >= kMinSceneRecord; ++i) {
    const UInt32 frame = stream->ReadEncodedU32();
    String name = MakeHeapString(content->GetHeap());
    if (!stream->ReadString(&name)) break;
    if (sceneCount == 0) continue;
    while (scene + 1 < sceneCount && content->GetScene(scene + 1)->FrameOffset <= frame) ++scene;
    if (!content->AddSceneLabel(scene, name, frame)) break;
  }

  // Offsets out of order, or past the movie's end, give empty scenes
  // rather than counts that wrapped.
  const UInt32 totalFrames = job->GetHeader().FrameCount;
  for (UPInt i = 0; i < sceneCount; ++i) {
    const UInt32 offset = content->GetScene(i)->FrameOffset;
    const UInt32 end = i + 1 < sceneCount ? content->GetScene(i + 1)->FrameOffset : totalFrames;
    content->SetSceneFrameCount(i, end > offset ? end - offset : 0);
  }
}

}  // namespace Vyx
}  // namespace Ambrel
