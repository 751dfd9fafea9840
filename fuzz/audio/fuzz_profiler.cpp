// The profile server's request reader under untrusted bytes: a client's
// byte stream cut into packets and applied to its 32 subscription slots.
// Input layout: byte 0 seeds the lengths of the pieces the stream arrives
// in, the rest is the stream. Checks: the reader and the slots keep their
// invariants after every piece, a bad size stops the stream, and the slots
// end the same whether the stream came whole or in pieces.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_profile.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 16;

// Feeds the stream in pieces; false once a bad size closed the client.
bool feed(ProfileClient *client, const uint8_t *data, size_t size, uint8_t seed) {
  size_t at = 0;
  uint32_t state = seed;
  while (at < size) {
    state = nextRandomSeed(state);
    size_t piece = 1 + (state >> 16) % 64;
    if (piece > size - at) piece = size - at;
    const bool ok = client->receive(data + at, static_cast<uint32_t>(piece));
    FUZZ_CHECK(client->checkInvariants());
    if (!ok) return false;
    at += piece;
  }
  return true;
}

bool sameSlots(const ProfileClient &a, const ProfileClient &b) {
  for (int i = 0; i < ProfileClient::kSlots; ++i) {
    const ProfileSlot &x = a.slots[i];
    const ProfileSlot &y = b.slots[i];
    if (x.type != y.type || (x.type != ProfileSlot::kFree && (x.subtype != y.subtype || x.intervalMs != y.intervalMs)))
      return false;
  }
  return a.reader.received == b.reader.received && a.reader.size == b.reader.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  ProfileClient pieces;
  ProfileClient whole;
  pieces.init(-1);
  whole.init(-1);
  const bool piecesOk = feed(&pieces, data + 1, size - 1, data[0]);
  const bool wholeOk = size < 2 || whole.receive(data + 1, static_cast<uint32_t>(size - 1));
  FUZZ_CHECK(whole.checkInvariants());
  FUZZ_CHECK(piecesOk == wholeOk);
  if (piecesOk) FUZZ_CHECK(sameSlots(pieces, whole));
  for (const ProfileSlot &slot : pieces.slots) {
    FUZZ_CHECK(slot.type == ProfileSlot::kFree || slot.intervalMs != 0);
    FUZZ_CHECK(slot.buffer == nullptr && slot.pending == 0);
  }
  pieces.freeBuffers();
  whole.freeBuffers();
  return 0;
}
