/*
 * Turns sound tags of a movie file into resources, timeline commands and stream definitions. The
 * loaders at the end read a tag's fields from the job's current stream; sample bytes are first
 * gathered into memory by ReadTagRest, then copied or ADPCM-decoded into a sound data object.
 * Defined sounds are registered with a creator that builds their SoundResource later on request,
 * while a streamed sound hangs on the timeline being read. A stream head must therefore come
 * before its blocks: the head attaches the StreamSoundDef, the first block gives it its data, and
 * later blocks append to that.
 */
#include "movie/load/SoundTagLoaders.h"

#include "movie/load/AdpcmDecoder.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/FileOpener.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/SoundDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/URLBuilder.h"
#include "sound/SoundRenderer.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

// SWF sound formats.
constexpr UInt32 kFormat_RawNative = 0;
constexpr UInt32 kFormat_Adpcm = 1;
constexpr UInt32 kFormat_Mp3 = 2;
constexpr UInt32 kFormat_RawLittle = 3;

// An envelope point takes 8 bytes: the count byte is checked against them.
constexpr SInt32 kEnvelopePointBytes = 8;

// The cast relies on the audio slot of the state set holding an AudioState. Null means no state
// set or no audio state, and the loaders that call this then leave their tag unread.
AudioState* GetAudioStateOf(MovieLoadJob* job) {
  LoaderStateSet* states = job->GetLoaderStates();
  return states ? static_cast<AudioState*>(states->GetAudioState()) : nullptr;
}

// The renderer's capability bits; 0 without a renderer.
UInt32 GetRendererCaps(SoundRenderer* renderer) {
  UInt32 caps = 0;
  // A failed query may have left something in caps, so it is put back to 0 and counts as no
  // capability bits at all.
  if (renderer && !renderer->GetCaps(&caps)) caps = 0;
  return caps;
}

bool IsRawFormat(UInt32 format) { return format == kFormat_RawNative || format == kFormat_RawLittle; }

// Format flags of sound data from a tag's format, size and stereo fields.
// ADPCM is decoded to 16-bit samples whatever the size field says.
UInt32 MakeSoundFlags(UInt32 format, bool is16Bit, bool stereo) {
  // ADPCM with a size bit of 0 still gets Size16 and Pcm, matching the SInt16 samples that
  // AdpcmBody writes. A format that is neither raw, ADPCM nor MP3 gets a size flag but neither Pcm
  // nor Mp3.
  UInt32 flags = (is16Bit || format == kFormat_Adpcm) ? kSoundFlag_Size16 : kSoundFlag_Size8;
  if (stereo) flags |= kSoundFlag_Stereo;
  if (IsRawFormat(format) || format == kFormat_Adpcm) flags |= kSoundFlag_Pcm;
  else if (format == kFormat_Mp3) flags |= kSoundFlag_Mp3;
  return flags;
}

// Reads are in pieces of this size, so that memory follows the bytes read.
constexpr SInt32 kTagReadPieceBytes = 1 << 16;

// The rest of the tag, as far as the file holds it: a length that claims
// more than the file has (a cut or forged file) ends at the file's end, and
// only the bytes read take memory. false when out of memory.
bool ReadTagRest(Stream* stream, ArrayDH<UInt8>* out) {
  // With nothing left the loop does not run and the result is true with out unchanged. With 150000
  // bytes left the pieces are 65536, 65536 and 18928 bytes.
  const SInt32 left = stream->GetBytesLeft();
  for (SInt32 done = 0; done < left;) {
    const SInt32 piece = Min(kTagReadPieceBytes, left - done);
    const UPInt at = out->GetSize();
    if (!out->Resize(at + UPInt(piece))) return false;
    const SInt32 got = stream->ReadToBuffer(&(*out)[at], piece);
    done += piece;
    // A short read means the file has ended. The array was grown for the whole piece, so it is cut
    // back to what arrived: 1000 bytes got of a 65536 byte piece leave at + 1000. This still
    // returns true, and callers must take the length from the array, not from the tag.
    if (got < piece) {
      out->Resize(at + UPInt(got > 0 ? got : 0));
      break;
    }
  }
  return true;
}

// An ADPCM tag body (the 2-bit code size, then the blocks) as read from the
// file. Every sample decoded comes from these bytes: a count past them
// would decode the following tags, and one sized by a forged tag length
// would take memory the file never backs.
class AdpcmBody {
 public:
  // Both callers declare the byte array before this object, so the array outlives the stream that
  // is set up over its bytes.
  AdpcmBody(const ArrayDH<UInt8>& bytes, bool stereo)
      : mStream(bytes.GetDataPtr(), SInt32(bytes.GetSize()), nullptr, nullptr, 0), mStereo(stereo) {
    // The code size has to be read first: the bit count below and the later Decode both start from
    // the position this leaves.
    mCodeBits = mStream.ReadUInt(2) + kAdpcmMinCodeBits;
    // The 6 bits left of the code size's byte, then the whole bytes.
    const UInt64 bits = bytes.GetSize() ? UInt64(mStream.GetBytesLeft()) * 8 + 6 : 0;
    // A 10 byte body leaves 9 whole bytes and 6 bits, so 9 * 8 + 6 = 78 bits are offered to the
    // sample count. An empty body offers 0 bits.
    mFit = GetAdpcmSamplesInBits(bits, mCodeBits, stereo);
  }
  // The comparison is made in 64 bits, and the narrowing loses nothing because the result is never
  // above wanted.
  UInt32 CountUpTo(UInt32 wanted) const { return UInt32(wanted < mFit ? wanted : mFit); }
  // count is at most CountUpTo's answer; out holds count frames.
  void Decode(SInt16* out, UInt32 count) { DecodeAdpcm(out, &mStream, mCodeBits, count, mStereo); }

 private:
  // Carries the read position from the constructor to Decode, so Decode is meant to run once: a
  // second call would go on after the first one's samples.
  Stream mStream;
  bool mStereo;
  UInt32 mCodeBits = 0;
  UInt64 mFit = 0;
};

// Copies sizeBytes sample bytes into dest; 8-bit raw samples are unsigned
// in the file and signed in the data.
void CopySampleBytes(const UInt8* source, UInt8* dest, UPInt sizeBytes, UInt32 format, bool is16Bit) {
  // An empty array may have no data pointer, and memcpy must not be given a null pointer even for
  // 0 bytes.
  if (sizeBytes) std::memcpy(dest, source, sizeBytes);
  // Only raw 8-bit samples are shifted; MP3 bytes must pass unchanged even when the tag's size bit
  // is 0. Silence at 128 becomes 0, 255 becomes 127, and 0 wraps to the byte 128, which reads as
  // -128 when signed.
  if (!is16Bit && IsRawFormat(format)) {
    for (UPInt i = 0; i < sizeBytes; ++i) dest[i] = UInt8(dest[i] - 128);
  }
}

// The sprite being read, or null at the top level.
SpriteDef* GetReadingSprite(MovieLoadJob* job) {
  return job->GetTimelineIndex() == MovieLoadJob::kTimeline_Sprite ? job->GetCurrentSprite() : nullptr;
}

// The cast holds because AttachStream, the counterpart of this function, accepts nothing but a
// StreamSoundDef. The result is null when no stream head was attached to this timeline, and the
// pointer is borrowed from the sprite or the movie content.
StreamSoundDef* GetReadingStream(MovieLoadJob* job) {
  SpriteDef* sprite = GetReadingSprite(job);
  LocalRefCountBase* stream = sprite ? sprite->GetSoundStream() : job->GetContent()->GetSoundStream();
  return static_cast<StreamSoundDef*>(stream);
}

// A sprite takes a reference of its own and releases the stream it held before, so callers may let
// their Ptr go, and a second head in the same sprite replaces the first.
void AttachStream(MovieLoadJob* job, StreamSoundDef* stream) {
  if (SpriteDef* sprite = GetReadingSprite(job)) sprite->SetSoundStream(stream);
  else job->GetContent()->SetSoundStream(stream);
}

// Chooses the timeline the same way as GetReadingStream, so that a stream's frame numbers count in
// the timeline that owns it.
UInt32 GetReadingFrame(MovieLoadJob* job) {
  SpriteDef* sprite = GetReadingSprite(job);
  return sprite ? sprite->GetLoadingFrame() : job->GetContent()->GetLoadingFrame();
}

// Creates the resource of an in-memory sound; data is a SoundData.
class SoundDataCreator : public ResourceCreator {
 public:
  static const SoundDataCreator* Get() {
    static const SoundDataCreator sCreator;
    return &sCreator;
  }
  // The void pointer must have been made from a SoundDataBase pointer, since that is the type it
  // is cast back to. Vyx_DefineSoundLoader casts to it before registering for this reason.
  void AddRefData(void* data) const override { static_cast<SoundDataBase*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<SoundDataBase*>(data)->ReleaseLocal(); }
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext&, Heap* heap) const override {
    // A binding that already has its resource is kept, so asking again builds no second SoundInfo.
    if (out->pResource) return true;
    Ptr<SoundInfo> info = Ptr<SoundInfo>::Adopt(new SoundInfo(static_cast<SoundDataBase*>(data)));
    if (!info) return false;
    // Unlike a sound in its own file, this one belongs to a single movie and may live in the heap
    // passed in; the global heap is the fallback. Its key is empty, as it is not looked up in the
    // resource library.
    Heap* target = heap ? heap : Memory::GetGlobalHeap();
    out->pResource = Ptr<ResourceBase>::Adopt(new (target) SoundResource(info.Get(), ResourceLookupKey()));
    return out->pResource.Get() != nullptr;
  }
};

// The key of a sound in its own file: the opener that reads it and its URL,
// so that a file several movies name is one resource.
class SoundFileKeyData : public RefCounted {
 public:
  // Held by reference, so the opener's address, which identifies it in the key, cannot be reused
  // for another opener while the key exists.
  Ptr<FileOpener> pOpener;
  String URL;
  UInt32 Format = 1;
};

class SoundFileKeyInterface final : public ResourceKeyInterface {
 public:
  void AddRefData(void* data) const override { Data(data)->AddRef(); }
  void ReleaseData(void* data) const override { Data(data)->Release(); }
  UInt32 GetKeyType(void*) const override { return kResourceKey_File; }
  UInt32 GetHashValue(void* data) const override {
    const SoundFileKeyData* d = Data(data);
    const UPInt opener = reinterpret_cast<UPInt>(d->pOpener.Get());
    return (String::HashText(d->URL.ToCStr(), d->URL.GetSize(), 5381) ^ d->Format) ^ UInt32(opener ^ (opener >> 7));
  }
  bool Equals(void* data, const ResourceLookupKey& other) const override {
    // The other key's data may be cast to SoundFileKeyData only if the same interface made it, so
    // this test has to come first.
    if (other.GetKeyInterface() != this) return false;
    const SoundFileKeyData* a = Data(data);
    const SoundFileKeyData* b = Data(other.GetKeyData());
    // Openers are compared by identity and URLs byte by byte, letter case included. Equal sizes
    // are established before memcmp, which would otherwise read past the shorter text.
    return a->pOpener == b->pOpener && a->URL.GetSize() == b->URL.GetSize() &&
           std::memcmp(a->URL.ToCStr(), b->URL.ToCStr(), a->URL.GetSize()) == 0;
  }
  // The text belongs to the key data and is valid only as long as that lives.
  const char* GetFileName(void* data) const override { return Data(data)->URL.ToCStr(); }

 private:
  static SoundFileKeyData* Data(void* data) { return static_cast<SoundFileKeyData*>(data); }
};

// The one instance for all keys of this kind. Equals compares interface addresses, so keys made
// with a second instance would never match these.
const SoundFileKeyInterface sSoundFileKeyInterface;

// Creates the resource of a sound in its own file; data is an
// ExternalSoundData. The file is only opened to see that it exists: the
// renderer reads it.
class ExternalSoundCreator : public ResourceCreator {
 public:
  static const ExternalSoundCreator* Get() {
    static const ExternalSoundCreator sCreator;
    return &sCreator;
  }
  void AddRefData(void* data) const override { static_cast<ExternalSoundData*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<ExternalSoundData*>(data)->ReleaseLocal(); }
  // Builds the URL, asks the library for a resource under that key, and then either takes the
  // shared one or creates it and reports the outcome to the library. Without loader states there
  // is no way to build a URL or open a file, so it fails at once.
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap* heap) const override {
    const ExternalSoundData* sound = static_cast<const ExternalSoundData*>(data);
    LoaderStateSet* states = context.pStates;
    if (!states) return false;
    Ptr<SoundFileKeyData> keyData = Ptr<SoundFileKeyData>::Adopt(new SoundFileKeyData);
    if (!keyData) return false;
    if (!states->BuildURL(&keyData->URL,
                          URLInfo(URLInfo::kUse_Sound, sound->FileName, states->GetRelativePath())))
      return false;
    keyData->Format = sound->Format;
    keyData->pOpener = states->GetLoaderStates() ? states->GetLoaderStates()->GetFileOpener() : nullptr;
    const ResourceLookupKey key(&sSoundFileKeyInterface, keyData.Get());
    const String& url = keyData->URL;

    ResourceLib* lib = states->GetResourceLib();
    ResourceBindHandle handle;
    // Without a library the sound is treated as one that this call must create; it is then simply
    // not shared.
    const UInt32 lookup = lib ? lib->BindResourceKey(&handle, key) : UInt32(ResourceBindHandle::kNeedsResolve);
    Ptr<ResourceBase> resource;
    if (lookup == ResourceBindHandle::kAvailable || lookup == ResourceBindHandle::kWaiting) {
      // One call serves both cases, a resource already there and one that another binding is still
      // resolving. A null result means that resolving failed, and the error kept in the handle is
      // logged here for this movie too.
      resource = Ptr<ResourceBase>::Adopt(handle.WaitForResolve());
      if (!resource) {
        const String error = handle.GetResolveError();
        if (!error.IsEmpty()) LogFormatted(states->GetLog(), kMsg_Error, "%s", error.ToCStr());
        return false;
      }
      // The key matched, but the resource is handed out only if it really is a sound sample.
      if (resource->GetResourceTypeCode() != kResourceType_SoundSample) return false;
    } else if (lookup == ResourceBindHandle::kNeedsResolve) {
      resource = Ptr<ResourceBase>::Adopt(CreateFileResource(sound, url, key, states, heap));
      // From here this call owes the library an answer. Both outcomes below go to the slot,
      // because others bound to the same key may be waiting in the branch above.
      ResourceResolveSlot* slot = lib ? handle.GetResolveSlot() : nullptr;
      if (!resource) {
        String error;
        error.AssignCString("Failed to load sound '");
        error.Append(url);
        error.Append("'", 1);
        // The same text serves the slot and this movie's log, so waiting bindings can report why
        // the sound failed.
        if (slot) slot->CancelResolve(error.ToCStr());
        LogFormatted(states->GetLog(), kMsg_Error, "%s", error.ToCStr());
        return false;
      }
      if (slot) slot->Resolve(resource.Get());
    } else {
      return false;
    }
    out->pResource = resource;
    return true;
  }

 private:
  static ResourceBase* CreateFileResource(const ExternalSoundData* sound, const String& url,
                                          const ResourceLookupKey& key, LoaderStateSet* states, Heap* heap) {
    // The file object is dropped on return. A missing file thus fails here, while the resource is
    // created, and not later at playback.
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(states->OpenFile(url.ToCStr(), 0));
    if (!file) return nullptr;
    // The last argument is false for a sound defined as a resource; the loader of external streams
    // passes true.
    Ptr<SoundFileData> fileData =
        Ptr<SoundFileData>::Adopt(SoundFileData::Create(url.ToCStr(), sound->Rate, sound->SampleCount, false));
    if (!fileData) return nullptr;
    fileData->SetExtraValue(sound->ExtraValue);
    Ptr<SoundInfo> info = Ptr<SoundInfo>::Adopt(new SoundInfo(fileData.Get()));
    if (!info) return nullptr;
    // Shared through the library: it lives in the global heap, not in one
    // movie's.
    (void)heap;
    return new SoundResource(info.Get(), key);
  }
};

}  // namespace

// SoundTagLoaders - Records

AudioState::AudioState(SoundRenderer* renderer, float syncTolerance, UInt32 syncInterval, UInt32 syncMode)
    : State(kStateId_Audio),
      mpRenderer(renderer),
      mSyncTolerance(syncTolerance),
      mSyncInterval(syncInterval),
      mSyncMode(syncMode) {}

AudioState::~AudioState() {}

SoundRenderer* AudioState::GetRenderer() const { return mpRenderer.Get(); }

// The callers pass a 2-bit field, and the mask keeps any other value inside the table: code 1
// gives 11025, and code 5 gives the same.
UInt32 GetSoundRateOfCode(UInt32 code) {
  static const UInt32 kRates[4] = {5512, 11025, 22050, 44100};
  return kRates[code & 3];
}

// Reads one flag byte, then only the fields whose flags are set. Their order in the file is the
// reverse of the flags: in point, out point, loops, envelope. A flag byte of 5 (binary 00000101)
// sets HasLoops and HasInPoint, so 4 bytes of in point and 2 of loop count follow.
bool ReadSoundPlayInfo(SoundPlayInfo* info, Stream* stream) {
  // Fields that the tag leaves out must read as 0, also when the record was used before.
  info->InPoint = 0;
  info->OutPoint = 0;
  info->LoopCount = 0;
  stream->ReadUInt(2);  // reserved
  info->Stop = UInt8(stream->ReadUInt(1));
  info->NoMultiple = UInt8(stream->ReadUInt(1));
  info->HasEnvelope = UInt8(stream->ReadUInt(1));
  info->HasLoops = UInt8(stream->ReadUInt(1));
  info->HasOutPoint = UInt8(stream->ReadUInt(1));
  info->HasInPoint = UInt8(stream->ReadUInt(1));
  if (info->HasInPoint) info->InPoint = stream->ReadU32();
  if (info->HasOutPoint) info->OutPoint = stream->ReadU32();
  if (info->HasLoops) info->LoopCount = stream->ReadU16();
  info->Envelope.Clear();
  if (info->HasEnvelope) {
    UInt32 count = stream->ReadU8();
    // A count past the tag's bytes would read the next tag as points.
    const UInt32 fit = UInt32(stream->GetBytesLeft() / kEnvelopePointBytes);
    // With 20 bytes left, 20 / 8 = 2 points fit, so a count byte of 5 is cut to 2. Each point
    // below takes 4 + 2 + 2 bytes, the size this division relies on.
    if (count > fit) count = fit;
    if (!info->Envelope.Resize(count)) return false;
    for (UInt32 i = 0; i < count; ++i) {
      info->Envelope[i].PositionSamples = stream->ReadU32();
      info->Envelope[i].LeftLevel = stream->ReadU16();
      info->Envelope[i].RightLevel = stream->ReadU16();
    }
  }
  // False also covers a file that ended early; the fields have been filled by then, but those past
  // the end hold no real data.
  return !stream->IsTruncated();
}

// SoundTagLoaders - Definitions

SoundResource::SoundResource(SoundInfo* info, const ResourceLookupKey& key) : mpInfo(info), mKey(key) {}

SoundResource::~SoundResource() {}

// The count does not go below 0. When the last active use ends, the sample is released but the
// SoundInfo stays, so the resource itself remains usable.
void SoundResource::ReleaseActive() {
  if (mActiveCount > 0) --mActiveCount;
  if (mActiveCount < 1 && mpInfo) mpInfo->ReleaseSample();
}

void ButtonSoundDef::PlaySound(TimelineTarget* sprite, SInt32 index) const {
  if (!sprite || index < 0 || index >= kSoundCount) return;
  // Slots whose record was skipped while reading, because of a sound id of 0, have no sound and
  // are passed over.
  if (mRecords[index].Sound.IsNull()) return;
  sprite->StartSound(mRecords[index]);
}

StreamSoundDef::~StreamSoundDef() {
  // The exchange empties the pointer and takes over the reference it stood for; acquire pairs with
  // the release store in SetSoundInfo.
  if (SoundInfo* info = mpSoundInfo.exchange(nullptr, std::memory_order_acquire)) info->ReleaseLocal();
}

// Takes over the caller's reference in every case. The first info wins: if one is already set, the
// new one is released and the old one stays, so a pointer read earlier is not replaced under its
// reader. The release order makes everything written before the call visible to a thread that
// acquires the pointer.
void StreamSoundDef::SetSoundInfo(SoundInfo* info) {
  SoundInfo* expected = nullptr;
  if (!mpSoundInfo.compare_exchange_strong(expected, info, std::memory_order_release) && info) info->ReleaseLocal();
}

void StartSoundCommand::Execute(TimelineTarget* target) {
  if (target) target->StartSound(mRecord);
}

SoundData* ReadSoundData(MovieLoadJob* job, UInt32 soundId) {
  Stream* stream = job->GetStream();
  // The first byte holds format, rate code, size and stereo, from the high bits down. 0x3F (binary
  // 0011 11 1 1) is format 3, 44100 Hz, 16-bit, stereo. The 32-bit sample count follows it.
  const UInt32 format = stream->ReadUInt(4);
  const UInt32 rate = GetSoundRateOfCode(stream->ReadUInt(2));
  const bool is16Bit = stream->ReadUInt(1) != 0;
  const bool stereo = stream->ReadUInt(1) != 0;
  const UInt32 declared = stream->ReadU32();
  const UInt32 flags = MakeSoundFlags(format, is16Bit, stereo);
  const UInt32 channels = stereo ? 2 : 1;

  if (format == kFormat_Adpcm) {
    // The body is gathered before the sound is allocated, so the allocation depends on bytes
    // really present and not on the declared count.
    ArrayDH<UInt8> body;
    if (!ReadTagRest(stream, &body)) {
      LogFormatted(job->GetLog(), kMsg_Error, "DefineSound %u: out of memory for its samples", soundId);
      return nullptr;
    }
    AdpcmBody adpcm(body, stereo);
    const UInt32 count = adpcm.CountUpTo(declared);
    // Too large a count is not fatal: the sound is shortened to the samples the body can yield,
    // with a warning.
    if (count < declared) {
      LogFormatted(job->GetLog(), kMsg_Warning, "DefineSound %u: %u ADPCM samples declared, the tag holds %u",
                   soundId, declared, count);
    }
    // Computed in 64 bits, because a 32-bit count times 4 bytes for a stereo frame can exceed 32
    // bits. 1000 stereo frames take 4000 bytes.
    const UInt64 sizeBytes = UInt64(count) * 2 * channels;
    SoundData* data = SoundData::Create(flags, rate, count, UPInt(sizeBytes));
    if (!data) {
      LogFormatted(job->GetLog(), kMsg_Error, "DefineSound %u: out of memory for %llu bytes", soundId,
                   static_cast<unsigned long long>(sizeBytes));
      return nullptr;
    }
    adpcm.Decode(reinterpret_cast<SInt16*>(data->GetData()), count);
    return data;
  }

  UInt32 seekSamples = 0;
  // Must be read before ReadTagRest, which takes everything left; otherwise these 2 bytes would
  // end up at the front of the MP3 data.
  if (format == kFormat_Mp3) seekSamples = stream->ReadU16();
  ArrayDH<UInt8> bytes;
  if (!ReadTagRest(stream, &bytes)) {
    LogFormatted(job->GetLog(), kMsg_Error, "DefineSound %u: out of memory for its samples", soundId);
    return nullptr;
  }
  const UInt32 sizeBytes = UInt32(bytes.GetSize());
  UInt32 count = declared;
  // For raw data the bytes fix the count: 4002 bytes of 16-bit stereo hold 4002 / 4 = 1000 frames,
  // so a declared 1200 becomes 1000. An MP3 count is kept as declared, since the compressed size
  // does not tell it.
  if (IsRawFormat(format)) {
    const UInt32 frameBytes = (is16Bit ? 2 : 1) * channels;
    if (count > sizeBytes / frameBytes) count = sizeBytes / frameBytes;
  }
  SoundData* data = SoundData::Create(flags, rate, count, sizeBytes);
  if (!data) {
    LogFormatted(job->GetLog(), kMsg_Error, "DefineSound %u: out of memory for %u bytes", soundId, sizeBytes);
    return nullptr;
  }
  data->SetSeekSamples(seekSamples);
  CopySampleBytes(bytes.GetDataPtr(), data->GetData(), sizeBytes, format, is16Bit);
  return data;
}

ButtonSoundDef* ReadButtonSoundDef(MovieLoadJob* job) {
  Stream* stream = job->GetStream();
  ButtonSoundDef* def = new (job->GetHeap()) ButtonSoundDef();
  if (!def) return nullptr;
  // The records come in fixed slot order. A tag that ends early leaves the remaining slots without
  // a sound instead of failing the whole button.
  for (SInt32 i = 0; i < ButtonSoundDef::kSoundCount && stream->GetBytesLeft() >= 2; ++i) {
    SoundStartRecord* record = def->GetRecordForReading(i);
    const UInt32 id = stream->ReadU16();
    // An id of 0 is a slot without sound and has no play info after it, so the next record starts
    // right here.
    if (id == 0) continue;
    record->SoundId = id;
    job->GetContent()->GetResourceHandle(id, &record->Sound);
    // Read whatever the lookup above found, because the next record starts only after this play
    // info.
    ReadSoundPlayInfo(&record->PlayInfo, stream);
  }
  return def;
}

// SoundTagLoaders - Tags

void Vyx_DefineSoundLoader(MovieLoadJob* job, const TagInfo&) {
  AudioState* audio = GetAudioStateOf(job);
  if (!audio) return;
  SoundRenderer* renderer = audio->GetRenderer();
  const UInt32 caps = GetRendererCaps(renderer);
  Stream* stream = job->GetStream();
  // 7 bytes are the fixed part: 2 for the id, 1 for the format byte and 4 for the sample count.
  if (stream->GetBytesLeft() < 7) {
    LogFormatted(job->GetLog(), kMsg_Error, "DefineSound: the tag is too short (%d bytes)", stream->GetBytesLeft());
    return;
  }
  const UInt32 id = stream->ReadU16();
  Ptr<SoundData> data = Ptr<SoundData>::Adopt(ReadSoundData(job, id));
  if (!data) return;
  // An MP3 sound is dropped only if a renderer is present and says it cannot play it. Without a
  // renderer the sound is still registered, so its id can be resolved.
  if (renderer && (data->GetFormat() & kSoundFlag_Mp3) && (caps & SoundRenderer::kCap_NoMp3)) return;
  // The creator gets the data as a void pointer and casts it back to SoundDataBase, so it has to
  // be converted to exactly that type here.
  job->AddResourceData(id, ResourceData(SoundDataCreator::Get(), static_cast<SoundDataBase*>(data.Get())));
}

void Vyx_StartSoundLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  // The smallest body is the 2 byte id and the flag byte of the play info.
  if (stream->GetBytesLeft() < 3) return;
  const UInt32 id = stream->ReadU16();
  ResourceHandle handle;
  if (!job->GetContent()->GetResourceHandle(id, &handle)) {
    LogFormatted(job->GetLog(), kMsg_Error, "StartSoundLoader - SoundId %d is not defined", int(id));
    return;
  }
  // The size is rounded up to a multiple of the strictest standard alignment. The command is built
  // in the job's tag memory and must not be deleted; a sprite's frames, for instance, only run its
  // destructor.
  void* memory = job->AllocTagMemory(AlignUp(sizeof(StartSoundCommand), alignof(std::max_align_t)));
  if (!memory) {
    LogFormatted(job->GetLog(), kMsg_Error, "StartSound %u: out of tag memory", id);
    return;
  }
  StartSoundCommand* command = new (memory) StartSoundCommand();
  SoundStartRecord* record = command->GetRecordForReading();
  record->Sound = handle;
  record->SoundId = id;
  ReadSoundPlayInfo(&record->PlayInfo, stream);
  // Added last, so the timeline does not get a command whose record is still being filled.
  job->AddTimelineCommand(command);
}

void Vyx_ButtonSoundLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  if (stream->GetBytesLeft() < 2) return;
  const UInt32 id = stream->ReadU16();
  ResourceHandle handle;
  // The sounds are read into an existing ButtonDef. A handle that is only a bind index gives no
  // object to read into, so it is reported like an unknown id.
  if (!job->GetContent()->GetResourceHandle(id, &handle) || handle.IsBindIndex()) {
    LogFormatted(job->GetLog(), kMsg_Error, "ButtonDef %d referenced in ButtonSound tag not found", int(id));
    return;
  }
  ResourceBase* resource = handle.GetResource();
  // Only the high byte of the type code is compared, so variants that differ in the low byte pass
  // too. The cast below depends on this test.
  if (!resource || (resource->GetResourceTypeCode() & 0xFF00) != kResourceType_ButtonDef) return;
  static_cast<ButtonDef*>(resource)->Read(job, ButtonDef::kTag_DefineButtonSound);
}

void Vyx_SoundStreamHeadLoader(MovieLoadJob* job, const TagInfo&) {
  AudioState* audio = GetAudioStateOf(job);
  if (!audio) return;
  if (GetRendererCaps(audio->GetRenderer()) & SoundRenderer::kCap_NoStreaming) return;
  Stream* stream = job->GetStream();
  Ptr<StreamSoundDef> def = Ptr<StreamSoundDef>::Adopt(new (job->GetHeap()) StreamSoundDef());
  if (!def) return;
  stream->ReadUInt(4);  // reserved
  // Kept as the raw 2-bit code, whereas StreamRate below is converted to Hz. The blocks are read
  // by the Stream fields; the Playback fields are only recorded here.
  def->PlaybackRate = UInt8(stream->ReadUInt(2));
  def->Playback16Bit = UInt8(stream->ReadUInt(1));
  def->PlaybackStereo = UInt8(stream->ReadUInt(1));
  def->StreamFormat = UInt8(stream->ReadUInt(4));
  def->StreamRate = GetSoundRateOfCode(stream->ReadUInt(2));
  def->Stream16Bit = UInt8(stream->ReadUInt(1));
  def->StreamStereo = UInt8(stream->ReadUInt(1));
  def->SamplesPerBlock = stream->ReadU16();
  if (def->StreamFormat == kFormat_Mp3) def->LatencySeek = stream->ReadU16();
  // A head with 0 samples per block announces no stream. The definition is dropped with its Ptr,
  // and blocks find nothing attached by this head.
  if (def->SamplesPerBlock != 0) AttachStream(job, def.Get());
}

void Vyx_SoundStreamBlockLoader(MovieLoadJob* job, const TagInfo&) {
  AudioState* audio = GetAudioStateOf(job);
  if (!audio) return;
  SoundRenderer* renderer = audio->GetRenderer();
  const UInt32 caps = GetRendererCaps(renderer);
  if (caps & SoundRenderer::kCap_NoStreaming) return;
  // Blocks without a head on the same timeline are ignored, since only the head tells their
  // format.
  StreamSoundDef* def = GetReadingStream(job);
  if (!def) return;
  const UInt32 format = def->StreamFormat;
  if (renderer && format == kFormat_Mp3 && (caps & SoundRenderer::kCap_NoMp3)) return;
  Stream* stream = job->GetStream();
  if (stream->GetBytesLeft() == 0) return;
  const bool stereo = def->StreamStereo != 0;
  const bool is16Bit = def->Stream16Bit != 0;
  const UInt32 channels = stereo ? 2 : 1;

  const UInt32 frame = GetReadingFrame(job);
  // The sound info is made by the first block and not by the head, so a head without blocks leaves
  // a definition with no sound.
  if (!def->GetSoundInfo()) {
    Ptr<AppendableSoundData> made = Ptr<AppendableSoundData>::Adopt(
        new AppendableSoundData(MakeSoundFlags(format, is16Bit, stereo), def->StreamRate));
    if (!made) return;
    made->SetSeekSamples(def->LatencySeek);
    SoundInfo* info = new SoundInfo(made.Get());
    if (!info) return;
    // Both frames are stored before SetSoundInfo publishes the info with release order, so a
    // thread that acquires the info also sees them. That is why relaxed stores suffice here.
    def->FirstFrame.store(frame, std::memory_order_relaxed);
    def->EndFrame.store(frame, std::memory_order_relaxed);
    // Hands over the reference from new, so info must not be released here.
    def->SetSoundInfo(info);
  }
  // A stream of an external file (tag 1007) takes no blocks.
  SoundDataBase* base = def->GetSoundInfo()->GetSoundData();
  AppendableSoundData* data = base ? base->AsAppendable() : nullptr;
  if (!data) {
    LogFormatted(job->GetLog(), kMsg_Warning, "SoundStreamBlock: the stream of an external file takes no blocks");
    return;
  }
  // Moves on with every accepted block, while FirstFrame stays: blocks in frames 3, 4 and 5 give a
  // first frame of 3 and an end frame of 5.
  def->EndFrame.store(frame, std::memory_order_relaxed);

  if (format == kFormat_Adpcm) {
    ArrayDH<UInt8> body;
    if (!ReadTagRest(stream, &body)) {
      LogFormatted(job->GetLog(), kMsg_Error, "SoundStreamBlock: out of memory for its samples");
      return;
    }
    AdpcmBody adpcm(body, stereo);
    const UInt32 count = adpcm.CountUpTo(def->SamplesPerBlock);
    // The bytes were read beforehand, so no failed read can return between LockAppend and Unlock.
    // A null answer means nothing was locked, hence no Unlock on that path. The head reads
    // SamplesPerBlock as 16 bits, so the size is at most 65535 * 4 = 262140 bytes.
    UInt8* out = data->LockAppend(count, count * 2 * channels);
    if (!out) return;
    adpcm.Decode(reinterpret_cast<SInt16*>(out), count);
    data->Unlock();
    return;
  }
  UInt32 count = def->SamplesPerBlock;
  if (format == kFormat_Mp3) {
    // An MP3 block carries its own sample count, which replaces the head's figure. Both 16-bit
    // fields must be consumed before ReadTagRest, or they would be appended as MP3 data.
    count = stream->ReadU16();
    stream->ReadU16();  // seek samples, not kept
  }
  ArrayDH<UInt8> bytes;
  if (!ReadTagRest(stream, &bytes)) {
    LogFormatted(job->GetLog(), kMsg_Error, "SoundStreamBlock: out of memory for its samples");
    return;
  }
  const UInt32 sizeBytes = UInt32(bytes.GetSize());
  if (IsRawFormat(format)) {
    const UInt32 frameBytes = (is16Bit ? 2 : 1) * channels;
    // A short raw block appends only the whole frames it holds, as in ReadSoundData.
    if (count > sizeBytes / frameBytes) count = sizeBytes / frameBytes;
  }
  UInt8* out = data->LockAppend(count, sizeBytes);
  if (!out) return;
  CopySampleBytes(bytes.GetDataPtr(), out, sizeBytes, format, is16Bit);
  data->Unlock();
}

void Vyx_DefineExternalSoundLoader(MovieLoadJob* job, const TagInfo&) {
  if (!GetAudioStateOf(job)) return;
  Stream* stream = job->GetStream();
  Ptr<ExternalSoundData> data = Ptr<ExternalSoundData>::Adopt(new (job->GetHeap()) ExternalSoundData());
  if (!data) return;
  const UInt32 id = stream->ReadU16();
  data->Format = stream->ReadU16();
  data->pExporterInfo = job->GetContent()->GetExporterInfo();
  data->Value1 = stream->ReadU16();
  data->Value2 = stream->ReadU16();
  data->Rate = stream->ReadU32();
  data->SampleCount = stream->ReadU32();
  data->ExtraValue = stream->ReadU32();
  stream->ReadStringWithLength(&data->FirstName);
  stream->ReadStringWithLength(&data->FileName);
  // Checked once after all the fields, because reads past the end give zeros and would otherwise
  // register a sound with made-up values.
  if (stream->IsTruncated() || data->FileName.IsEmpty()) {
    LogFormatted(job->GetLog(), kMsg_Error, "DefineExternalSound %u: the tag is cut or names no file", id);
    return;
  }
  // Only the description is registered. The URL is built and the file opened when
  // ExternalSoundCreator is asked for the resource.
  job->AddResourceData(id, ResourceData(ExternalSoundCreator::Get(), data.Get()));
}

void Vyx_DefineExternalStreamSoundLoader(MovieLoadJob* job, const TagInfo&) {
  AudioState* audio = GetAudioStateOf(job);
  if (!audio) return;
  Stream* stream = job->GetStream();
  Ptr<StreamSoundDef> def = Ptr<StreamSoundDef>::Adopt(new (job->GetHeap()) StreamSoundDef());
  if (!def) return;
  // Three 16-bit fields are read only to step over them; the fields after them depend on that
  // position.
  for (int i = 0; i < 3; ++i) stream->ReadU16();
  // Stored here in full as 32 bits, not as the 2-bit code that SoundStreamHead uses.
  def->StreamRate = stream->ReadU32();
  def->SamplesPerBlock = stream->ReadU32();
  const UInt32 extra = stream->ReadU32();
  // The frame range comes from the tag itself, as no blocks follow that could set it.
  def->FirstFrame.store(stream->ReadU32(), std::memory_order_relaxed);
  def->EndFrame.store(stream->ReadU32(), std::memory_order_relaxed);
  String name;
  stream->ReadStringWithLength(&name);
  LoaderStateSet* states = job->GetLoaderStates();
  String url;
  if (!states || name.IsEmpty() ||
      !states->BuildURL(&url, URLInfo(URLInfo::kUse_Sound, name, states->GetRelativePath())))
    return;
  Ptr<SoundFileData> data =
      Ptr<SoundFileData>::Adopt(SoundFileData::Create(url.ToCStr(), def->StreamRate, def->SamplesPerBlock, true));
  if (!data) return;
  data->SetExtraValue(extra);
  SoundInfo* info = new SoundInfo(data.Get());
  if (!info) return;
  // Passes on the reference from new. The info is set before the stream is attached, so a block
  // tag that follows finds data that is not appendable and stops with its warning, without making
  // data of its own.
  def->SetSoundInfo(info);
  AttachStream(job, def.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
