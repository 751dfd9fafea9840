/*
 * Serves profiling figures over sockets on the loopback address. Profile::update drives it: once a
 * tick it accepts a waiting client, lets each due module gather figures and build a packet, then
 * reads the clients' requests and sends what is pending. Modules never write to a socket;
 * sendPacket copies their packet into the slots subscribed to its type and subtype, and the same
 * update sends those slots afterwards. The client list and its slots are shared under the
 * profile's lock, while Global holds the profile and the four modules. The profile has to exist
 * before a module is created, because registration fails without it.
 */
#include "audio/src/krel_profile.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_net.h"

#include <cstring>
#include <new>

namespace Krel {

// Profile - wire helpers

void profilePut32(uint8_t *at, uint32_t value) {
  // Written byte by byte, lowest first, so neither the host's byte order nor the alignment of `at`
  // matters: 0x01020304 is stored as 04 03 02 01.
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t profileGet32(const uint8_t *at) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 128 or more shifted by
  // 24 would not fit.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// Fills bytes 0 to 11, which the packet must have room for. The modules pass a time of 0, since
// sendPacket stamps the real one.
void profileWriteHeader(uint8_t *packet, const ProfilePacketHeader &header) {
  profilePut32(packet, header.size);
  profilePut32(packet + 4, header.time);
  packet[8] = header.type;
  packet[9] = header.subtype;
  packet[10] = header.version;
  packet[11] = header.pad;
}

namespace {

void putFloat(uint8_t *at, float value) {
  uint32_t bits;
  // The float's bit pattern is copied, not its value converted: 1.0f goes out as 00 00 80 3F.
  std::memcpy(&bits, &value, sizeof bits);
  profilePut32(at, bits);
}

void put16(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Compares before adding, so the sum cannot wrap: 0xFFFFFFF0 and 0x20 give 0xFFFFFFFF instead of
// 0x10. A wrapped time would make a long wait look short.
uint32_t addSaturating(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

uint32_t nowMs() {
  uint32_t now = 0;
  KREL_OS_Time_GetMilliseconds(&now);
  return now;
}

// Creates a module without buffers of its own once, keeping it in *kept:
// its init cannot fail; a failed registration frees it.
template <class Module>
KREL_RESULT createPlainModule(ProfileModule **kept) {
  if (*kept) {
    return KREL_OK;
  }
  void *memory = KREL_Memory_Calloc(sizeof(Module));
  if (!memory) {
    return KREL_ERR_MEMORY;
  }
  Module *module = new (memory) Module();
  module->init();
  // Registration fails when there is no profile. *kept is set only after it succeeds, so a later
  // create can try again.
  const KREL_RESULT result = Profile::registerModule(module);
  if (result != KREL_OK) {
    module->release();
    return result;
  }
  *kept = module;
  return KREL_OK;
}

// Its figures as u32 fields from offset 12 on; a negative count as 0.
void putCounts(uint8_t *packet, const int32_t *counts, int n) {
  for (int i = 0; i < n; ++i) {
    // Field i lies at 12 + 4 * i, so six counts take bytes 12 to 35 and the packet must reach that
    // far.
    profilePut32(packet + 12 + 4 * i, counts[i] < 0 ? 0u : static_cast<uint32_t>(counts[i]));
  }
}

// Clears Global's pointer to the module, whichever it is.
void forgetModule(ProfileModule *module) {
  Global *g = global();
  ProfileModule **pointers[] = {&g->profileDSP, &g->profileCPU, &g->profileChannel, &g->profileCodec};
  for (ProfileModule **p : pointers) {
    if (*p == module) *p = nullptr;
  }
}

}  // namespace

// Profile - request reader

ProfileRequestReader::Event ProfileRequestReader::take(const uint8_t *data, uint32_t length, uint32_t *usedOut,
                                                       ProfileRequest *requestOut) {
  // Stops after one finished or rejected packet and reports the bytes used, so the caller calls
  // again with the rest. A packet may arrive in pieces of any length; `received` and `kept` carry
  // the state from call to call.
  uint32_t used = 0;
  while (used < length) {
    if (received < kRequestBytes) {
      // The header first; once its size is known, the request's fields.
      const uint32_t want = (size ? kRequestBytes : ProfilePacketHeader::kBytes) - received;
      const uint32_t n = length - used < want ? length - used : want;
      std::memcpy(kept + received, data + used, n);
      received += n;
      used += n;
    } else {
      // Bytes past the request's fields are counted but not stored, so a longer packet is skipped
      // without needing room for it.
      const uint32_t n = length - used < size - received ? length - used : size - received;
      received += n;
      used += n;
    }
    if (size == 0 && received == ProfilePacketHeader::kBytes) {
      const uint32_t declared = profileGet32(kept);
      // The lower bound matters to the counting too: with a smaller size the copy of the fields
      // could run past it, `received` might never equal `size`, and size - received would wrap.
      if (declared < kRequestBytes || declared > kMaxPacketBytes) {
        *usedOut = used;
        reset();
        return kBadSize;
      }
      size = declared;
    }
    if (size != 0 && received == size) {
      *usedOut = used;
      // A packet of another type is still consumed to its end, so the next header is read from the
      // right place.
      const bool isRequest = kept[8] == KREL_PROFILE_PACKET_REQUEST && kept[9] == 0;
      if (isRequest) {
        requestOut->type = kept[12];
        requestOut->subtype = kept[13];
        requestOut->intervalMs = profileGet32(kept + 14);
      }
      reset();
      return isRequest ? kRequest : kIgnored;
    }
  }
  *usedOut = used;
  // The input is used up in the middle of a packet; the next call goes on from there.
  return kNeedMore;
}

// Holds between calls: either the header is incomplete and the size unknown, or the size is known
// and bytes are still due. A complete packet is never left standing.
bool ProfileRequestReader::checkInvariants() const {
  if (size == 0) return received < ProfilePacketHeader::kBytes;
  return size >= kRequestBytes && size <= kMaxPacketBytes && received >= ProfilePacketHeader::kBytes &&
         received < size;
}

// Profile - clients

void ProfileClient::init(int clientSocket) {
  node.initNode();
  node.data = this;
  flags = 0;
  socket = clientSocket;
  nextSlot = 0;
  for (ProfileSlot &slot : slots) {
    // The client's memory is only zero-filled, no constructor runs on it. A type left at zero
    // would count as a subscription to type 0, so the slots need the free mark.
    slot = ProfileSlot{ProfileSlot::kFree, 0, 0, 0, 0, nullptr, 0, 0};
  }
  reader.reset();
  waitedMs = 0;
}

// Applies every request the bytes complete: with one and a half requests in the buffer, the first
// takes effect and the half waits in the reader. False means a bad size, after which the stream
// cannot be followed; requests applied before it stay applied.
bool ProfileClient::receive(const uint8_t *data, uint32_t length) {
  uint32_t offset = 0;
  while (offset < length) {
    uint32_t used = 0;
    ProfileRequest request = {};
    const ProfileRequestReader::Event event = reader.take(data + offset, length - offset, &used, &request);
    // Each call must use at least one byte, or this loop would not end.
    KREL_ASSERT(used > 0 && used <= length - offset);
    offset += used;
    if (event == ProfileRequestReader::kBadSize) {
      return false;
    }
    if (event != ProfileRequestReader::kNeedMore) {
      waitedMs = 0;
    }
    if (event == ProfileRequestReader::kRequest) {
      applyRequest(request);
    }
  }
  KREL_ASSERT(checkInvariants());
  return true;
}

// A known type and subtype gets the new interval, or is unsubscribed by an interval of 0; an
// unknown one takes a free slot. When no slot can be taken, the request has no effect.
void ProfileClient::applyRequest(const ProfileRequest &request) {
  // 255 marks free slots: no subscription can have it.
  if (request.type == ProfileSlot::kFree) {
    return;
  }
  for (ProfileSlot &slot : slots) {
    if (slot.type == request.type && slot.subtype == request.subtype) {
      if (request.intervalMs != 0) {
        // The time of the last packet is kept, so the new interval counts from that packet and not
        // from the request.
        slot.intervalMs = request.intervalMs;
      } else {
        // The buffer stays, and a packet being sent is finished.
        slot.type = ProfileSlot::kFree;
      }
      return;
    }
  }
  if (request.intervalMs == 0) {
    return;
  }
  // A free slot still sending its last packet keeps it, so the stream stays
  // framed.
  for (ProfileSlot &slot : slots) {
    if (slot.type == ProfileSlot::kFree && slot.pending == 0) {
      // The buffer of the slot's former subscription is freed here, because the assignment below
      // overwrites the only pointer to it.
      if (slot.buffer) {
        KREL_Memory_Free(slot.buffer);
      }
      // The last time starts at 0, the profile's start, so a profile that has run longer than the
      // interval queues the next matching packet at once.
      slot = ProfileSlot{request.type, request.subtype, request.intervalMs, 0, 0, nullptr, 0, 0};
      return;
    }
  }
}

void ProfileClient::freeBuffers() {
  for (ProfileSlot &slot : slots) {
    if (slot.buffer) {
      KREL_Memory_Free(slot.buffer);
    }
    // Pointer, capacity and counts are cleared together, as checkInvariants allows a capacity only
    // with a buffer.
    slot.buffer = nullptr;
    slot.capacity = 0;
    slot.pending = 0;
    slot.sent = 0;
  }
}

bool ProfileClient::checkInvariants() const {
  if (nextSlot < 0 || nextSlot >= kSlots || !reader.checkInvariants()) return false;
  for (const ProfileSlot &slot : slots) {
    if (slot.sent > slot.pending || slot.pending > slot.capacity) return false;
    if ((slot.capacity > 0) != (slot.buffer != nullptr)) return false;
  }
  return true;
}

// Profile - server

Profile::Profile()
    : mListenSocket(Net::kNoSocket), mLock(nullptr), mAccumulatedMs(kTickMs), mStartTime(0), mPort(0) {
  mClients.initNode();
  mModules.initNode();
}

KREL_RESULT Profile::create(uint16_t port) {
  // A second create succeeds without doing anything; its port is ignored.
  if (global()->profiler) {
    return KREL_OK;
  }
  void *memory = KREL_Memory_Calloc(sizeof(Profile));
  if (!memory) {
    return KREL_ERR_MEMORY;
  }
  Profile *profile = new (memory) Profile();
  // Set before start, so that release, which gets the profile from instance(), can undo a failed
  // start.
  global()->profiler = profile;
  const KREL_RESULT result = profile->start(port);
  if (result != KREL_OK) {
    release();
    return result;
  }
  return KREL_OK;
}

KREL_RESULT Profile::start(uint16_t port) {
  KREL_RESULT result = KREL_OS_Net_Init();
  if (result != KREL_OK) {
    return result;
  }
  const uint16_t listenPort = port ? port : kDefaultPort;
  result = Net::listen(Net::kLoopbackAddress, listenPort, &mListenSocket);
  if (result == KREL_OK) {
    result = KREL_OS_CriticalSection_Create(&mLock, 0);
  }
  // Undoes both steps, leaving no socket and a null lock. The null lock tells release not to shut
  // the network layer down a second time.
  if (result != KREL_OK) {
    Net::close(mListenSocket);
    mListenSocket = Net::kNoSocket;
    mLock = nullptr;
    KREL_OS_Net_Shutdown();
    return result;
  }
  mPort = listenPort;
  mStartTime = nowMs();
  return KREL_OK;
}

KREL_RESULT Profile::registerModule(ProfileModule *module) {
  Profile *profile = instance();
  if (!profile) {
    return KREL_ERR_UNINITIALIZED;
  }
  if (!module) {
    return KREL_ERR_INVALID_PARAM;
  }
  // Adding before the head puts the module at the tail, so modules update in the order of
  // registration. From here on the profile's release also releases the module.
  module->mNode.addBefore(&profile->mModules);
  return KREL_OK;
}

KREL_RESULT Profile::update(ProfileSystem *system, uint32_t elapsedMs) {
  Profile *profile = instance();
  if (!profile) {
    return KREL_ERR_UNINITIALIZED;
  }
  if (!system) {
    return KREL_ERR_INVALID_PARAM;
  }
  // The count starts at a whole tick, so the first update does its work at once, even with an
  // elapsed time of 0.
  profile->mAccumulatedMs = addSaturating(profile->mAccumulatedMs, elapsedMs);
  if (profile->mAccumulatedMs < kTickMs) {
    return KREL_OK;
  }
  // The modules get the time that really passed, not kTickMs: if a tick were 50 ms and updates
  // came 30 ms apart, they would get 60. Nothing is carried into the next tick.
  const uint32_t tickMs = profile->mAccumulatedMs;
  profile->mAccumulatedMs = 0;

  KREL_RESULT result = profile->acceptClient();
  if (result != KREL_OK) {
    return result;
  }
  // Runs before the lock is taken, as the modules call sendPacket, which enters the lock itself. A
  // failing module ends the tick here; requests and pending bytes then wait for a later one.
  result = profile->updateModules(system, tickMs);
  if (result != KREL_OK) {
    return result;
  }
  KREL_OS_CriticalSection_Enter(profile->mLock);
  KREL_RESULT sendResult = KREL_OK;
  for (LinkedListNode *p = profile->mClients.next; p != &profile->mClients; p = p->next) {
    ProfileClient *client = static_cast<ProfileClient *>(p->data);
    if (client->flags & ProfileClient::kClosed) continue;
    profile->readRequestsLocked(client, tickMs);
    // Reading may just have closed the client. Closed clients are only marked in this loop and
    // freed after it, since the loop still needs their links.
    if (client->flags & ProfileClient::kClosed) continue;
    const KREL_RESULT sent = profile->sendPendingLocked(client);
    // A full socket is no failure: the unsent bytes stay in the slot for the next tick. Any other
    // error closes this client only; the first one is returned after all clients have had their
    // turn.
    if (sent != KREL_OK && sent != KREL_ERR_NET_WOULD_BLOCK) {
      client->flags |= ProfileClient::kClosed;
      if (sendResult == KREL_OK) sendResult = sent;
    }
  }
  profile->freeClosedLocked();
  KREL_ASSERT(profile->checkInvariants());
  KREL_OS_CriticalSection_Leave(profile->mLock);
  return sendResult;
}

KREL_RESULT Profile::acceptClient() {
  int socket = Net::kNoSocket;
  // Nobody waiting and a failed accept are treated alike, so neither stops the tick.
  if (Net::accept(mListenSocket, &socket) != KREL_OK) {
    return KREL_OK;
  }
  ProfileClient *client = static_cast<ProfileClient *>(KREL_Memory_Calloc(sizeof(ProfileClient)));
  if (!client) {
    Net::close(socket);
    return KREL_ERR_MEMORY;
  }
  // The client is complete before it is linked, because sendPacket may walk the list as soon as
  // the lock is free.
  client->init(socket);
  KREL_OS_CriticalSection_Enter(mLock);
  client->node.addBefore(&mClients);
  KREL_OS_CriticalSection_Leave(mLock);
  return KREL_OK;
}

KREL_RESULT Profile::updateModules(ProfileSystem *system, uint32_t elapsedMs) {
  for (LinkedListNode *p = mModules.next; p != &mModules; p = p->next) {
    ProfileModule *module = static_cast<ProfileModule *>(p->data);
    module->mAccumulatedMs = addSaturating(module->mAccumulatedMs, elapsedMs);
    // An interval of 0 runs on every tick. Otherwise the time must exceed the interval: with 100
    // ms and ticks of 50, the module is skipped at 50 and 100 and runs at 150.
    if (module->mIntervalMs != 0 && module->mAccumulatedMs <= module->mIntervalMs) continue;
    const KREL_RESULT result = module->update(system, module->mAccumulatedMs);
    // The accumulated time is not cleared on failure, so the module is still due at the next tick.
    if (result != KREL_OK) {
      return result;
    }
    module->mAccumulatedMs = 0;
  }
  return KREL_OK;
}

// Takes what has arrived, at most one buffer per tick, without waiting.
void Profile::readRequestsLocked(ProfileClient *client, uint32_t elapsedMs) {
  uint32_t got = 0;
  const KREL_RESULT result = Net::read(client->socket, mReadBuffer, sizeof mReadBuffer, &got);
  // Bytes that arrived are handled before the read's result is looked at, so requests that came
  // along with an error still count.
  if (got > 0 && !client->receive(mReadBuffer, got)) {
    client->flags |= ProfileClient::kClosed;
    return;
  }
  if (result != KREL_OK && result != KREL_ERR_NET_WOULD_BLOCK) {
    client->flags |= ProfileClient::kClosed;
    return;
  }
  // Only a client that stops in the middle of a packet can time out; one that sends nothing
  // between packets may stay idle for good.
  if (!client->reader.partial()) {
    client->waitedMs = 0;
    return;
  }
  // More bytes do not restart this time, only a finished packet does, so sending single bytes
  // slowly does not hold the connection open.
  client->waitedMs = addSaturating(client->waitedMs, elapsedMs);
  if (client->waitedMs > kRequestTimeoutMs) {
    client->flags |= ProfileClient::kClosed;
  }
}

// Visits each slot at most once, starting where the last call stopped, so a busy slot cannot keep
// the others from sending.
KREL_RESULT Profile::sendPendingLocked(ProfileClient *client) {
  for (int i = 0; i < ProfileClient::kSlots; ++i) {
    ProfileSlot &slot = client->slots[client->nextSlot];
    if (slot.pending != slot.sent) {
      uint32_t written = 0;
      const KREL_RESULT result =
          Net::write(client->socket, slot.buffer + slot.sent, slot.pending - slot.sent, &written);
      slot.sent += written;
      // nextSlot is left alone, so the next call resumes this packet before any other. If 60 of
      // 100 bytes went out, it goes on from byte 60; another slot's bytes in between would break
      // the client's framing.
      if (result != KREL_OK) {
        return result;
      }
      slot.pending = 0;
      slot.sent = 0;
    }
    client->nextSlot = (client->nextSlot + 1) % ProfileClient::kSlots;
  }
  return KREL_OK;
}

// Takes the size, type and subtype from the packet's own header, which must be written first, and
// stamps the time into the caller's buffer. The clients get copies, so the caller may reuse the
// packet after the call.
KREL_RESULT Profile::sendPacket(uint8_t *packet) {
  Profile *profile = instance();
  if (!profile) {
    return KREL_ERR_UNINITIALIZED;
  }
  if (!packet) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint32_t size = profileGet32(packet);
  if (size < ProfilePacketHeader::kBytes) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_OS_CriticalSection_Enter(profile->mLock);
  // Unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFFF0 and a clock of
  // 0x10 give 0x20.
  const uint32_t time = nowMs() - profile->mStartTime;
  profilePut32(packet + 4, time);
  KREL_RESULT first = KREL_OK;
  for (LinkedListNode *p = profile->mClients.next; p != &profile->mClients; p = p->next) {
    ProfileClient *client = static_cast<ProfileClient *>(p->data);
    if (client->flags & ProfileClient::kClosed) continue;
    const KREL_RESULT result = profile->queueLocked(client, packet, size, packet[8], packet[9], time);
    // One client's failure does not keep the packet from the others; the first failure is
    // returned.
    if (result != KREL_OK && first == KREL_OK) first = result;
  }
  KREL_OS_CriticalSection_Leave(profile->mLock);
  return first;
}

KREL_RESULT Profile::queueLocked(ProfileClient *client, const uint8_t *packet, uint32_t size, uint8_t type,
                                 uint8_t subtype, uint32_t time) {
  for (ProfileSlot &slot : client->slots) {
    // A slot still sending drops the new packet, since overwriting it would mix two packets on the
    // wire. The interval must be exceeded: with 100 ms and a last packet at 400, one at 500 is
    // dropped and one at 501 is queued.
    if (slot.type != type || slot.subtype != subtype || slot.pending != 0 ||
        !(slot.intervalMs < time - slot.lastTime)) {
      continue;
    }
    if (!slot.buffer) {
      slot.buffer = static_cast<uint8_t *>(KREL_Memory_Alloc(size));
      if (!slot.buffer) {
        return KREL_ERR_MEMORY;
      }
      slot.capacity = size;
    } else if (slot.capacity < size) {
      // Doubling the size spares a reallocation for each small growth; above 0x7FFFFFFF the double
      // would not fit 32 bits, so the exact size is used.
      const uint32_t grown = size > 0x7FFFFFFFu ? size : size * 2;
      uint8_t *buffer = static_cast<uint8_t *>(KREL_Memory_ReAlloc(slot.buffer, grown));
      // The slot still has its old buffer and capacity here, because the new pointer is stored
      // only on success.
      if (!buffer) {
        return KREL_ERR_MEMORY;
      }
      slot.buffer = buffer;
      slot.capacity = grown;
    }
    std::memcpy(slot.buffer, packet, size);
    slot.pending = size;
    slot.sent = 0;
    slot.lastTime = time;
    return KREL_OK;
  }
  return KREL_OK;
}

void Profile::freeClosedLocked() {
  LinkedListNode *p = mClients.next;
  while (p != &mClients) {
    // Read first, because the client that holds p's node may be freed below.
    LinkedListNode *next = p->next;
    ProfileClient *client = static_cast<ProfileClient *>(p->data);
    if (client->flags & ProfileClient::kClosed) {
      client->node.removeNode();
      freeClient(client);
    }
    p = next;
  }
}

// The client must already be off the list. No destructor runs, matching its creation from plain
// zero-filled memory.
void Profile::freeClient(ProfileClient *client) {
  Net::close(client->socket);
  client->freeBuffers();
  KREL_Memory_Free(client);
}

// Takes no lock and frees it at the end, so no other thread may be in update or sendPacket. A
// module that fails to release stops it with the profile still in place.
KREL_RESULT Profile::release() {
  Profile *profile = instance();
  if (!profile) {
    return KREL_OK;
  }
  Net::close(profile->mListenSocket);
  profile->mListenSocket = Net::kNoSocket;
  while (!profile->mClients.isEmpty()) {
    ProfileClient *client = static_cast<ProfileClient *>(profile->mClients.next->data);
    client->node.removeNode();
    freeClient(client);
  }
  while (!profile->mModules.isEmpty()) {
    ProfileModule *module = static_cast<ProfileModule *>(profile->mModules.next->data);
    module->mNode.removeNode();
    // Global's pointer goes before the module does, so it never refers to freed memory and a later
    // create can make a new module.
    forgetModule(module);
    const KREL_RESULT result = module->release();
    if (result != KREL_OK) {
      return result;
    }
  }
  if (profile->mLock) {
    KREL_OS_CriticalSection_Free(profile->mLock, 0);
    profile->mLock = nullptr;
    // The lock exists only after a successful start, which counted the
    // network layer up.
    KREL_OS_Net_Shutdown();
  }
  global()->profiler = nullptr;
  profile->~Profile();
  KREL_Memory_Free(profile);
  return KREL_OK;
}

KREL_RESULT Profile::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(*this));
  for (LinkedListNode *p = mClients.next; p != &mClients; p = p->next) {
    const ProfileClient *client = static_cast<const ProfileClient *>(p->data);
    MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(*client));
    for (const ProfileSlot &slot : client->slots) {
      MemoryTracker::add(tracker, 0, kMemtypeProfile, slot.capacity);
    }
  }
  Global *g = global();
  // The cast relies on ProfileDSP::create being what sets this pointer. The entry and unit arrays
  // grow together, so mCapacity gives the size of both.
  if (ProfileDSP *dsp = static_cast<ProfileDSP *>(g->profileDSP)) {
    MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(*dsp));
    MemoryTracker::add(tracker, 0, kMemtypeProfile,
                       static_cast<uint32_t>(sizeof(DSPI *)) * static_cast<uint32_t>(dsp->mStackCapacity));
    MemoryTracker::add(tracker, 0, kMemtypeProfile,
                       ProfileDSP::kHeadBytes + (ProfileDSP::kEntryBytes + static_cast<uint32_t>(sizeof(DSPI *))) *
                                                    static_cast<uint32_t>(dsp->mCapacity));
  }
  if (g->profileCPU) MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(ProfileCPU));
  if (g->profileChannel) MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(ProfileChannel));
  if (g->profileCodec) MemoryTracker::add(tracker, 0, kMemtypeProfile, sizeof(ProfileCodec));
  return KREL_OK;
}

bool Profile::checkInvariants() const {
  // The accumulated time is a full tick only before the first update. Lock and listening socket
  // exist together or not at all.
  if (mAccumulatedMs > kTickMs || (mLock == nullptr) != (mListenSocket == Net::kNoSocket)) return false;
  for (const LinkedListNode *p = mClients.next; p != &mClients; p = p->next) {
    const ProfileClient *client = static_cast<const ProfileClient *>(p->data);
    if (!client || p->next->prev != p || !client->checkInvariants()) return false;
  }
  for (const LinkedListNode *p = mModules.next; p != &mModules; p = p->next) {
    if (!p->data || p->next->prev != p) return false;
  }
  return true;
}

// Profile - CPU module

KREL_RESULT ProfileCPU::create() { return createPlainModule<ProfileCPU>(&global()->profileCPU); }

KREL_RESULT ProfileCPU::release() {
  // The object was built by placement new in engine memory, so it is destroyed by hand and then
  // freed; nothing may touch it afterwards.
  this->~ProfileCPU();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT ProfileCPU::update(ProfileSystem *system, uint32_t) {
  float dsp = 0.0f, stream = 0.0f, geometry = 0.0f, updateUse = 0.0f;
  const KREL_RESULT result = system->getCPUUsage(&dsp, &stream, &geometry, &updateUse, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t packet[kPacketBytes];
  profileWriteHeader(packet, ProfilePacketHeader{kPacketBytes, 0, KREL_PROFILE_PACKET_CPU, 0, kVersion, 0});
  putFloat(packet + 12, dsp);
  putFloat(packet + 16, stream);
  // On the wire updateUse comes before geometry, the reverse of their order in the getCPUUsage
  // call.
  putFloat(packet + 20, updateUse);
  putFloat(packet + 24, geometry);
  return Profile::sendPacket(packet);
}

// Profile - channel module

KREL_RESULT ProfileChannel::create() { return createPlainModule<ProfileChannel>(&global()->profileChannel); }

KREL_RESULT ProfileChannel::release() {
  this->~ProfileChannel();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT ProfileChannel::update(ProfileSystem *system, uint32_t) {
  ProfileVoiceCounts counts = {};
  const KREL_RESULT result = system->getProfileVoiceCounts(&counts);
  if (result != KREL_OK) {
    return result;
  }
  KREL_ASSERT(counts.valid());
  // The order here is the order on the wire; moving an entry changes what a client reads.
  const int32_t fields[] = {counts.deviceInUse,   counts.deviceTotal,   counts.softwareInUse,
                            counts.softwareTotal, counts.emulatedInUse, counts.channels};
  uint8_t packet[kPacketBytes];
  profileWriteHeader(packet, ProfilePacketHeader{kPacketBytes, 0, KREL_PROFILE_PACKET_CHANNEL, 0, kVersion, 0});
  putCounts(packet, fields, 6);
  return Profile::sendPacket(packet);
}

// Profile - codec module

KREL_RESULT ProfileCodec::create() { return createPlainModule<ProfileCodec>(&global()->profileCodec); }

KREL_RESULT ProfileCodec::release() {
  this->~ProfileCodec();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT ProfileCodec::update(ProfileSystem *system, uint32_t) {
  ProfileDecoderCounts counts = {};
  const KREL_RESULT result = system->getProfileDecoderCounts(&counts);
  if (result != KREL_OK) {
    return result;
  }
  KREL_ASSERT(counts.valid());
  const int32_t fields[] = {counts.mpegInUse, counts.mpegTotal, counts.adpcmInUse, counts.adpcmTotal};
  // Zero-filled, so bytes past the four counts, which end at byte 27, would go out as 0.
  uint8_t packet[kPacketBytes] = {};
  profileWriteHeader(packet, ProfilePacketHeader{kPacketBytes, 0, KREL_PROFILE_PACKET_CODEC, 0, kVersion, 0});
  putCounts(packet, fields, 4);
  return Profile::sendPacket(packet);
}

// Profile - DSP module

KREL_RESULT ProfileDSP::create() {
  if (global()->profileDSP) {
    return KREL_OK;
  }
  void *memory = KREL_Memory_Calloc(sizeof(ProfileDSP));
  if (!memory) {
    return KREL_ERR_MEMORY;
  }
  ProfileDSP *module = new (memory) ProfileDSP();
  KREL_RESULT result = module->init();
  if (result == KREL_OK) {
    result = Profile::registerModule(module);
  }
  if (result != KREL_OK) {
    // Works for a failed init too: init leaves its three pointers null, and release skips null
    // ones.
    module->release();
    return result;
  }
  global()->profileDSP = module;
  return KREL_OK;
}

KREL_RESULT ProfileDSP::init() {
  mStack = static_cast<DSPI **>(KREL_Memory_Alloc(sizeof(DSPI *) * kStackEntries));
  mPacket = static_cast<uint8_t *>(KREL_Memory_Calloc(kHeadBytes + kEntryBytes * kEntryCapacity));
  mUnits = static_cast<DSPI **>(KREL_Memory_Alloc(sizeof(DSPI *) * kEntryCapacity));
  if (!mStack || !mPacket || !mUnits) {
    if (mStack) KREL_Memory_Free(mStack);
    if (mPacket) KREL_Memory_Free(mPacket);
    if (mUnits) KREL_Memory_Free(mUnits);
    // Cleared so that release does not free the same memory again.
    mStack = nullptr;
    mPacket = nullptr;
    mUnits = nullptr;
    return KREL_ERR_MEMORY;
  }
  mStackCapacity = kStackEntries;
  mCapacity = kEntryCapacity;
  mCount = 0;
  return KREL_OK;
}

KREL_RESULT ProfileDSP::release() {
  if (mStack) KREL_Memory_Free(mStack);
  if (mPacket) KREL_Memory_Free(mPacket);
  if (mUnits) KREL_Memory_Free(mUnits);
  this->~ProfileDSP();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT ProfileDSP::update(ProfileSystem *system, uint32_t) {
  DSPSystem *graph = system->profileGraph();
  if (!graph) {
    return KREL_ERR_INTERNAL;
  }
  // The mixer applies no graph change during the walk.
  KREL_OS_CriticalSection_Enter(graph->graphLock);
  DSPI *soundCard = nullptr;
  KREL_RESULT result = system->getSoundCardUnit(&soundCard);
  if (result == KREL_OK) {
    result = walk(soundCard);
  }
  // Left before the packet is built and sent, so the mixer waits only for the walk and the
  // profile's lock is not taken inside this one.
  KREL_OS_CriticalSection_Leave(graph->graphLock);
  if (result != KREL_OK) {
    return result;
  }
  float dsp = 0.0f;
  result = system->getCPUUsage(&dsp, nullptr, nullptr, nullptr, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  // Written after the walk, which may have moved mPacket while growing it.
  profileWriteHeader(mPacket, ProfilePacketHeader{packetBytes(), 0, KREL_PROFILE_PACKET_DSP, 0, kVersion, 0});
  // Sent as a fraction: a figure of 25 goes out as 0.25.
  putFloat(mPacket + 12, dsp / 100.0f);
  const int channels = graph->outputChannels > graph->maxInputChannels ? graph->outputChannels
                                                                       : graph->maxInputChannels;
  // Held to what one byte can carry: 300 channels go out as 255, a negative count as 0.
  mPacket[16] = static_cast<uint8_t>(channels < 0 ? 0 : channels > 255 ? 255 : channels);
  result = Profile::sendPacket(mPacket);
  return result == KREL_ERR_NET_WOULD_BLOCK ? KREL_OK : result;
}

// Lists the graph depth first from the sound card. A unit reached by several paths gets an entry
// each time, but its inputs are followed only the first time. If A has inputs B and C, both fed by
// D, and D by E, the entries are A, B, D, E, C, D. This also ends the walk should the graph have a
// loop.
KREL_RESULT ProfileDSP::walk(DSPI *soundCard) {
  mCount = 0;
  if (!soundCard) {
    return KREL_ERR_INTERNAL;
  }
  int depth = 0;
  mStack[depth++] = soundCard;
  while (depth > 0) {
    // Grows one entry early, so mCount stays below mCapacity after the append, as checkInvariants
    // demands: with a capacity of 4 it grows at a count of 3.
    if (mCount + 1 >= mCapacity) {
      const int grown = mCapacity * 2;
      uint8_t *packet = static_cast<uint8_t *>(
          KREL_Memory_ReAlloc(mPacket, kHeadBytes + kEntryBytes * static_cast<uint32_t>(grown)));
      if (!packet) {
        return KREL_ERR_MEMORY;
      }
      // Stored at once, as the old block may be gone. mCapacity is raised only when both arrays
      // have grown, so after a failure of the second it still holds for both.
      mPacket = packet;
      DSPI **units = static_cast<DSPI **>(KREL_Memory_ReAlloc(mUnits, sizeof(DSPI *) * static_cast<uint32_t>(grown)));
      if (!units) {
        return KREL_ERR_MEMORY;
      }
      mUnits = units;
      mCapacity = grown;
    }
    DSPI *unit = mStack[--depth];
    int inputs = 0;
    KREL_RESULT result = appendEntry(unit, &inputs);
    if (result != KREL_OK) {
      return result;
    }
    bool seen = false;
    // Stops before the last element, which is the entry just appended for this very unit.
    for (int i = 0; i < mCount - 1 && !seen; ++i) seen = mUnits[i] == unit;
    if (seen) continue;
    // Pushed last to first, so that input 0 comes off next.
    for (int i = inputs - 1; i >= 0; --i) {
      DSPI *input = nullptr;
      result = unit->getInput(i, &input, nullptr, 0);
      if (result != KREL_OK) {
        return result;
      }
      result = push(input, &depth);
      if (result != KREL_OK) {
        return result;
      }
    }
  }
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT ProfileDSP::appendEntry(DSPI *unit, int *inputsOut) {
  char name[32];
  KREL_RESULT result = unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
  if (result == KREL_OK) {
    result = unit->getInputCount(inputsOut, 0);
  }
  if (result != KREL_OK) {
    return result;
  }
  uint8_t *entry = mPacket + kHeadBytes + kEntryBytes * static_cast<uint32_t>(mCount);
  // Clears what the previous walk left, so the bytes not written below, such as 4 to 7 and an
  // inactive unit's 48 to 50, go out as 0.
  std::memset(entry, 0, kEntryBytes);
  // Serves as the unit's identity: repeated entries of a unit carry the same number. With 64-bit
  // pointers only the low 32 bits are sent.
  profilePut32(entry, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit)));
  std::memcpy(entry + 8, name, sizeof name);
  profilePut32(entry + 40, static_cast<uint32_t>(*inputsOut));
  const bool active = (unit->mFlags & KREL_DSP_FLAG_ACTIVE) != 0;
  entry[44] = active ? 1 : 0;
  entry[45] = (unit->mFlags & KREL_DSP_FLAG_BYPASS) ? 1 : 0;
  put16(entry + 46, static_cast<uint16_t>(unit->mDepth));
  if (active) {
    put16(entry + 48, unit->mCpuTime);
    const int channels = unit->mMeterChannels;
    entry[50] = static_cast<uint8_t>(channels < 0 ? 0 : channels > 255 ? 255 : channels);
  }
  // Copied for inactive units too; the levels must fit in the entry's bytes from 51 on.
  std::memcpy(entry + 51, unit->mMeterLevels, sizeof unit->mMeterLevels);
  // Keeps mUnits[i] in step with entry i, which the search for repeated units in walk relies on.
  mUnits[mCount++] = unit;
  return KREL_OK;
}

KREL_RESULT ProfileDSP::push(DSPI *unit, int *depth) {
  // The stack doubles when full and keeps its size for later walks. On failure the old stack and
  // capacity stay in place, and walk ends with the error.
  if (*depth >= mStackCapacity) {
    const int grown = mStackCapacity * 2;
    DSPI **stack = static_cast<DSPI **>(KREL_Memory_ReAlloc(mStack, sizeof(DSPI *) * static_cast<uint32_t>(grown)));
    if (!stack) {
      return KREL_ERR_MEMORY;
    }
    mStack = stack;
    mStackCapacity = grown;
  }
  mStack[(*depth)++] = unit;
  return KREL_OK;
}

bool ProfileDSP::checkInvariants() const {
  return mPacket && mStack && mUnits && mCount >= 0 && mCount < mCapacity && mStackCapacity >= kStackEntries;
}

}  // namespace Krel
