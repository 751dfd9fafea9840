// Place and remove tag bytes under untrusted input, stored as timeline
// commands in tag memory, unpacked, executed and replayed into timeline
// snapshots of both directions. Input layout: a sequence of records
// {selector, length, length bytes}; selector bits 0-1 pick PlaceObject,
// PlaceObject2, PlaceObject3 or a remove command, bit 2 the PlaceObject2
// class of old files, bit 3 starts a new frame before the record. Command
// and frame counts are bounded.
#include "fuzz/movie/FuzzMovie.h"
#include "tests/movie/load/FramesDef.h"
#include "kernel/KernelSystem.h"
#include "movie/load/MovieData.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/TimelineCommands.h"

#include <cstring>
#include <new>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxCommands = 512;
constexpr size_t kMaxFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;

  static const SInt32 kCodes[] = {4, 26, 70};
  TagMemoryAllocator memory(Memory::GetGlobalHeap());
  std::vector<std::vector<TimelineCommand*>> frames(1);
  size_t commands = 0;
  CheckingTarget target;
  size_t pos = 0;
  while (pos + 2 <= size && commands < kMaxCommands) {
    const UInt8 selector = data[pos];
    const size_t length = Min<size_t>(data[pos + 1], size - pos - 2);
    const UInt8* body = data + pos + 2;
    pos += 2 + length;
    if ((selector & 0x08) && frames.size() < kMaxFrames) frames.emplace_back();

    TimelineCommand* command = nullptr;
    if ((selector & 3) == 3) {
      const UInt16 depth = length >= 2 ? UInt16(body[0] | (body[1] << 8)) : 0;
      void* place = memory.Alloc(AlignUp(sizeof(RemoveObjectCommand), alignof(std::max_align_t)));
      FUZZ_CHECK(place);
      if (selector & 0x04) command = new (place) RemoveObjectCommand(depth, length >= 3 ? body[2] : 0);
      else command = new (place) RemoveObject2Command(depth);
    } else {
      StoredPlaceCommand* place =
          CreatePlaceCommand(&memory, kCodes[selector & 3], body, UInt32(length), (selector & 0x04) ? 5 : 8);
      FUZZ_CHECK(place);
      FUZZ_CHECK(place->GetDataSize() >= length);
      PlaceRecord record;
      place->Unpack(&record);
      CheckingTarget::Check(record);
      (void)place->GetPlaceFlags();
      command = place;
    }
    command->ExecuteWithMode(&target, 4);
    frames.back().push_back(command);
    ++commands;
  }

  Ptr<Vyx::Test::FramesDef> def = Ptr<Vyx::Test::FramesDef>::Adopt(new Vyx::Test::FramesDef);
  FUZZ_CHECK(def);
  FUZZ_CHECK(def->SetFrames(&memory, frames));
  for (bool backward : {false, true}) {
    TimelineSnapshot snapshot(nullptr, &target, backward);
    snapshot.AddFrames(def.Get(), 0, UInt32(frames.size() - 1));
    FUZZ_CHECK(!snapshot.IsOutOfMemory());
    UPInt live = 0;
    for (TimelineSnapshot::Entry* e = snapshot.GetFirstEntry(); e != snapshot.GetEndMarker(); e = e->pNext) ++live;
    FUZZ_CHECK(live == snapshot.GetEntryCount());
    snapshot.Apply();
  }
  // The definition destroys its commands before the tag memory goes.
  def.Clear();
  return 0;
}
