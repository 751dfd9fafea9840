/*
 * Carries ABC blocks from the movie file into the VM. While a movie loads, LoadDoAbcTag copies a
 * tag's bytes into an AbcTagData and queues a DoAbcCommand that holds it, and LoadSymbolClassTag
 * ties class names to character ids. Later the command's Execute passes the data to the target's
 * block runner. LoadAbcTagData parses such data and loads it into a class domain, using the block
 * name to recognise a block that is already there.
 */
#include "as3/vm/abc/DoAbcTags.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/MovieAbcFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace AS3 {
namespace {

// The block is gathered in steps of this size, so a tag length that the
// file does not back costs no more memory than the bytes really there.
constexpr SInt32 kReadStep = 0x10000;

// Smallest SymbolClass entry: an id and an empty name.
constexpr SInt32 kMinSymbolEntry = 3;

const char kShortTagFormat[] = "Can't read completely ABCData at offset %d";

// Reads up to length bytes into a block of the global heap that the
// caller frees (null when length is 0). The bytes read; -1 when out of
// memory.
SInt32 ReadTagBytes(Vyx::Stream* stream, SInt32 length, UInt8** bytesOut) {
  *bytesOut = nullptr;
  SInt32 got = 0;
  while (got < length) {
    // Starts with kReadStep and then doubles the block, so the copying done by Realloc stays
    // proportional to the length. For 300000 bytes the steps are 65536, 65536, 131072 and the
    // remaining 37856.
    const SInt32 step = Min(length - got, Max(kReadStep, got));
    void* grown = Memory::Realloc(*bytesOut, UPInt(got) + UPInt(step));
    // The block gathered so far stays in bytesOut, so the caller has to free it on -1 as well.
    if (!grown) return -1;
    *bytesOut = static_cast<UInt8*>(grown);
    const SInt32 read = stream->ReadToBuffer(*bytesOut + got, step);
    got += read;
    // A short read means the stream has run out; the caller sees it as a result below length.
    if (read < step) break;
  }
  return got;
}

String DecimalName(UInt32 count) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u", unsigned(count));
  return String(text);
}

}  // namespace

// AbcTagData

AbcTagData* AbcTagData::Create(const String& name, UInt32 length, UInt8 flags, const String& fileName) {
  // Record and bytes share one allocation, which is why GetBytes can start at this + 1.
  void* memory = Memory::Alloc(sizeof(AbcTagData) + UPInt(length));
  return memory ? ::new (memory) AbcTagData(name, length, flags, fileName) : nullptr;
}

String AbcTagData::GetBlockName() const {
  if (mName.IsEmpty()) return mFileName;
  String name(mFileName);
  name.Append("[", 1);
  name.Append(mName);
  name.Append("]", 1);
  return name;
}

// DoAbcCommand

void DoAbcCommand::Execute(Vyx::TimelineTarget* target) {
  if (!target) return;
  Vyx::AbcBlockRunner* runner = target->GetAbcBlockRunner();
  // A missing runner and a runner that reports failure both go on to the log message.
  if (runner && runner->ExecuteAbc(mpData.Get(), target)) return;
  Vyx::MovieDef* def = target->GetTimelineMovieDef();
  if (!def) return;
  Vyx::LogFormatted(def->GetLog(), kMsg_Error, "Can't execute ABC from %s", def->GetFileURL());
}

// Tag loaders

void LoadDoAbcTag(Vyx::MovieLoadJob* job, const Vyx::TagInfo& tagInfo) {
  Vyx::Stream* stream = job->GetStream();
  // The fields below start on a byte boundary.
  stream->Align();
  // The flags word and the name's NUL must lie inside the tag.
  if (stream->GetBytesLeft() < 5) {
    stream->LogWarningf(kShortTagFormat, int(tagInfo.TagOffset));
    return;
  }
  const UInt8 flags = UInt8(stream->ReadU32());
  String name;
  const SInt32 nameStart = stream->Tell();
  if (!stream->ReadString(&name)) {
    Vyx::LogFormatted(job->GetLog(), kMsg_Error, "LoadDoAbcTag - out of memory at offset %d", int(tagInfo.TagOffset));
    return;
  }
  // A name that runs to the tag's end without its NUL leaves no block.
  if (stream->Tell() - nameStart <= SInt32(name.GetSize())) {
    stream->LogWarningf(kShortTagFormat, int(tagInfo.TagOffset));
    return;
  }
  // Keeps unnamed blocks of one movie apart, since FindLoadedAbcFile matches on the name. A first
  // unnamed tag keeps the bare file name; if the second is unnamed too, it becomes "1" and its
  // block "file[1]".
  if (name.IsEmpty() && job->GetDoAbcTagCount() > 0) name = DecimalName(job->GetDoAbcTagCount());

  // What remains up to the tag's end, or 0 when the stream already stands at or past it.
  const SInt32 length = Max(tagInfo.TagDataOffset + tagInfo.TagLength - stream->Tell(), SInt32(0));
  UInt8* bytes = nullptr;
  const SInt32 got = ReadTagBytes(stream, length, &bytes);
  if (got < length) {
    Memory::Free(bytes);
    if (got < 0) {
      Vyx::LogFormatted(job->GetLog(), kMsg_Error, "LoadDoAbcTag - out of memory at offset %d", int(tagInfo.TagOffset));
    } else {
      stream->LogWarningf(kShortTagFormat, int(tagInfo.TagOffset));
    }
    return;
  }
  // The record is allocated only now, when all length bytes are known to exist.
  Ptr<AbcTagData> data =
      Ptr<AbcTagData>::Adopt(AbcTagData::Create(name, UInt32(length), flags, job->GetContent()->GetFileURL()));
  if (data && length > 0) std::memcpy(data->GetBytes(), bytes, size_t(length));
  Memory::Free(bytes);
  void* memory = data ? job->AllocTagMemory(AlignUp(sizeof(DoAbcCommand), alignof(std::max_align_t))) : nullptr;
  // A command the job cannot keep is destroyed by the job.
  if (!memory || !job->AddInitAction(new (memory) DoAbcCommand(data.Get()))) {
    Vyx::LogFormatted(job->GetLog(), kMsg_Error, "LoadDoAbcTag - out of memory at offset %d", int(tagInfo.TagOffset));
    return;
  }
  // Counted only after the command is kept, so failed tags do not affect the numbering of unnamed
  // ones.
  job->CountDoAbcTag();
}

void LoadSymbolClassTag(Vyx::MovieLoadJob* job, const Vyx::TagInfo&) {
  Vyx::Stream* stream = job->GetStream();
  Vyx::MovieDataContent* content = job->GetContent();
  stream->Align();
  // A tag too short for its count is treated as having no entries.
  const UInt32 count = stream->GetBytesLeft() >= 2 ? stream->ReadU16() : 0;
  // The declared count is only an upper limit; the loop also stops when fewer bytes remain than
  // the smallest entry takes.
  for (UInt32 i = 0; i < count && stream->GetBytesLeft() >= kMinSymbolEntry; ++i) {
    const UInt32 id = stream->ReadU16();
    String name;
    String::InitEmptyInHeap(&name, content->GetHeap());
    if (!stream->ReadString(&name)) break;
    Vyx::ResourceHandle handle;
    // Id 0 skips the lookup and is exported with an empty handle.
    if (id == 0 || content->GetResourceHandle(id, &handle)) {
      content->AddExport(name, handle, id);
      continue;
    }
    Vyx::LogFormatted(job->GetLog(), kMsg_Error, "SymbolClassLoader can't find Resource with id = %d, name = '%s'",
                      int(id), name.ToCStr());
  }
}

void RegisterAbcTagLoaders() {
  Vyx::RegisterTagLoader(kTag_SymbolClass, LoadSymbolClassTag);
  Vyx::RegisterTagLoader(kTag_DoAbc, LoadDoAbcTag);
}

// Loading a tag's block

LoadedAbcFile* FindLoadedAbcFile(VirtualMachine* vm, const String& blockName, ClassDomain* domain) {
  VmArray<LoadedAbcFile*>& files = vm->GetLoadedAbcFiles();
  for (UPInt i = 0; i < files.GetSize(); ++i) {
    LoadedAbcFile* file = files[i];
    // The domain is part of the match, so the same block can be loaded once into each of several
    // domains.
    if (file && file->GetClassDomain() == domain && file->GetAbcFile() && file->GetAbcFile()->Name == blockName)
      return file;
  }
  return nullptr;
}

LoadedAbcFile* LoadAbcTagData(VirtualMachine* vm, AbcTagData* data, ClassDomain* domain, Vyx::MovieDef* def) {
  if (!vm || !data || !domain) return nullptr;
  const String blockName = data->GetBlockName();
  if (LoadedAbcFile* found = FindLoadedAbcFile(vm, blockName, domain)) {
    found->AddRef();
    return found;
  }
  MovieAbcFile* file = new (vm->GetHeap()) MovieAbcFile(def, data);
  if (!file) return nullptr;
  file->Name = blockName;
  AbcParser parser(data->GetBytes(), data->GetLength(), def ? def->GetLog() : nullptr);
  // A block that does not parse never reaches the VM and gives null.
  LoadedAbcFile* loaded = parser.ReadFile(file) ? vm->LoadAbcFile(file, domain, false) : nullptr;
  // Drops the creation count on success and failure alike; a loaded file goes on with its own
  // reference.
  file->Release();
  // An exception raised while loading turns even a finished file into a failure, so its count is
  // given back.
  if (vm->IsExceptionPending()) {
    vm->OutputAndClearException();
    if (loaded) loaded->Release();
    loaded = nullptr;
  }
  return loaded;
}

}  // namespace AS3
}  // namespace Ambrel
