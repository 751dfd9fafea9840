// A DefineSprite body under untrusted bytes, read through a load job with
// the program's tag-loader table: frame count, nested tags (labels, place,
// remove and background tags, further DefineSprites), ShowFrames and the
// frame table. Input layout: byte 0 picks the SWF version (bits 0-3) and
// whether the movie is an AS3 movie (bit 4); the rest is the sprite's body
// after its id. The sprite's frames are then executed and replayed into
// snapshots in both directions against a target that checks every record.
#include "fuzz/movie/FuzzMovie.h"
#include "kernel/KernelSystem.h"
#include "movie/load/SpriteDef.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr UInt32 kSpriteId = 1;
constexpr UInt32 kMaxReplayFrames = 64;

std::vector<UInt8> MakeFile(const uint8_t* data, size_t size, UInt8 version, bool as3) {
  std::vector<UInt8> tags;
  PutFuzzU16(&tags, (69 << 6) | 4);  // FileAttributes
  PutFuzzU32(&tags, as3 ? kFileAttr_AS3 : 0);
  PutFuzzU16(&tags, (39 << 6) | 0x3F);  // DefineSprite, long form
  PutFuzzU32(&tags, UInt32(size + 2));
  PutFuzzU16(&tags, kSpriteId);
  tags.insert(tags.end(), data, data + size);
  PutFuzzU16(&tags, 1 << 6);  // ShowFrame
  PutFuzzU16(&tags, 0);       // End
  return MakeFuzzMovie(version, tags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  const UInt8 version = UInt8(3 + (data[0] & 0x0F));
  const bool as3 = (data[0] & 0x10) != 0;
  FuzzLoad load;
  FUZZ_CHECK(load.Load(MakeFile(data + 1, size - 1, version, as3)));

  if (ResourceBase* found = load.Find(kSpriteId, kResourceType_SpriteDef)) {
    SpriteDef* sprite = static_cast<SpriteDef*>(found);
    FUZZ_CHECK(sprite->GetFrameCount() >= 1);
    const UInt32 frames = sprite->GetLoadingFrame() + 1;
    CheckingTarget target;
    for (UInt32 frame = 0; frame < frames && frame < kMaxReplayFrames; ++frame) {
      ExecuteTagList list;
      sprite->GetFrameCommands(&list, frame);
      FUZZ_CHECK(list.Count == 0 || list.pList);
      for (UInt32 i = 0; i < list.Count; ++i) list.pList[i]->ExecuteWithMode(&target, 4);
    }
    const UInt32 last = Min(frames, kMaxReplayFrames) - 1;
    for (bool backward : {false, true}) {
      TimelineSnapshot snapshot(nullptr, &target, backward);
      snapshot.AddFrames(sprite, 0, last);
      snapshot.Apply();
    }
  }
  return 0;
}
