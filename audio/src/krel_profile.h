// The profile server: one per process (kept in Global), listening on the
// loopback address only. Every 50 ms of System::update time it accepts one
// connection, lets its modules (DSP graph, CPU, ...) queue packets and
// serves each client's subscriptions, at most one packet per slot pending.
// Requests are read without waiting: a partial request stays with its
// client until the next tick; a bad size or a request stalled past the
// time-out closes the client. The server owns its clients and their slot
// buffers; modules are its own once registered. Runs on the thread that
// calls System::update; the lock guards clients and slots against modules.
#ifndef KREL_PROFILE_H
#define KREL_PROFILE_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class DSPI;
struct DSPSystem;

enum : uint8_t {
  KREL_PROFILE_PACKET_REQUEST = 0,
  KREL_PROFILE_PACKET_DSP = 1,
  KREL_PROFILE_PACKET_CPU = 3,
  KREL_PROFILE_PACKET_CHANNEL = 4,
  KREL_PROFILE_PACKET_CODEC = 5,
};

// The voice figures of the channel packet. Invariant (valid): every count
// is at least 0, in use at most total, emulated in use at most channels.
struct ProfileVoiceCounts {
  int32_t deviceInUse;
  int32_t deviceTotal;
  int32_t softwareInUse;
  int32_t softwareTotal;
  int32_t emulatedInUse;
  int32_t channels;

  bool valid() const {
    return deviceInUse >= 0 && deviceInUse <= deviceTotal && softwareInUse >= 0 && softwareInUse <= softwareTotal &&
           emulatedInUse >= 0 && emulatedInUse <= channels;
  }
};

// The decoder-unit figures of the codec packet. Invariant (valid): every
// count is at least 0, in use at most total.
struct ProfileDecoderCounts {
  int32_t mpegInUse;
  int32_t mpegTotal;
  int32_t adpcmInUse;
  int32_t adpcmTotal;

  bool valid() const { return mpegInUse >= 0 && mpegInUse <= mpegTotal && adpcmInUse >= 0 && adpcmInUse <= adpcmTotal; }
};

// What the profiler and its modules read of a system.
class ProfileSystem {
 public:
  virtual ~ProfileSystem() = default;
  // The smoothed percentages of the DSP, stream, geometry and update time
  // stamps; each out may be null; the total is their sum.
  virtual KREL_RESULT getCPUUsage(float *dspOut, float *streamOut, float *geometryOut, float *updateOut,
                                  float *totalOut) const = 0;
  // The unit the mixer pulls; 33 when there is none.
  virtual KREL_RESULT getSoundCardUnit(DSPI **unitOut) = 0;
  // The graph of that unit: its graph lock and channel counts.
  virtual DSPSystem *profileGraph() = 0;
  // Voices of the device, software and emulated pools and the channel
  // count; 37 for a null out.
  virtual KREL_RESULT getProfileVoiceCounts(ProfileVoiceCounts *countsOut) = 0;
  // MPEG and IMA ADPCM decoder units in use and in their pools; 37 for a
  // null out.
  virtual KREL_RESULT getProfileDecoderCounts(ProfileDecoderCounts *countsOut) = 0;
};

// Every packet, in either direction, starts with this header, little-endian
// on the wire:
//   offset 0 size (u32, whole packet) | 4 time (u32 ms since the server
//   started) | 8 type | 9 subtype | 10 version | 11 pad (u8 each)
struct ProfilePacketHeader {
  static constexpr uint32_t kBytes = 12;

  uint32_t size;
  uint32_t time;
  uint8_t type;
  uint8_t subtype;
  uint8_t version;
  uint8_t pad;
};

// Little-endian field access of wire bytes.
void profilePut32(uint8_t *at, uint32_t value);
uint32_t profileGet32(const uint8_t *at);
// The header's wire bytes at the start of `packet`.
void profileWriteHeader(uint8_t *packet, const ProfilePacketHeader &header);

// A producer of packets, ticked by the server. The plain module's three
// operations do nothing and return 0. Invariant: linked in the server's
// module list exactly while registered.
class ProfileModule {
 public:
  ProfileModule() {
    mNode.initNode();
    mNode.data = this;
  }
  virtual ~ProfileModule() = default;
  virtual KREL_RESULT init() { return KREL_OK; }
  // Frees what the module holds and the module itself.
  virtual KREL_RESULT release() { return KREL_OK; }
  // elapsedMs: the time since the module last ran.
  virtual KREL_RESULT update(ProfileSystem *, uint32_t) { return KREL_OK; }

  LinkedListNode mNode;
  uint32_t mIntervalMs = 0;  // 0: every tick
  uint32_t mAccumulatedMs = 0;
};

// A client's subscription to one packet type. A free slot has type 255.
// Invariant: sent <= pending <= capacity; pending > 0 only with a buffer.
struct ProfileSlot {
  static constexpr uint8_t kFree = 255;

  uint8_t type;
  uint8_t subtype;
  uint32_t intervalMs;
  uint32_t lastTime;
  uint32_t capacity;
  uint8_t *buffer;
  uint32_t pending;
  uint32_t sent;
};

// One subscription request: a non-zero interval subscribes or changes the
// interval, 0 unsubscribes.
struct ProfileRequest {
  uint8_t type;
  uint8_t subtype;
  uint32_t intervalMs;
};

// Cuts a client's byte stream into packets (header, then size - 12 bytes)
// as bytes arrive, keeping a partial packet for the next call. Only the
// first 18 bytes of a packet are kept; the rest of a longer one is skipped.
// Invariant: kept <= 18; size is 0 until the header is complete, then
// within [18, 16384]; received < size.
struct ProfileRequestReader {
  static constexpr uint32_t kRequestBytes = 18;
  static constexpr uint32_t kMaxPacketBytes = 16384;

  enum Event { kNeedMore, kRequest, kIgnored, kBadSize };

  void reset() {
    received = 0;
    size = 0;
  }
  bool partial() const { return received > 0; }
  // Takes bytes of data (from its start) until one packet is complete or
  // the data ends; *usedOut says how many. kRequest fills *requestOut (a
  // type-0 subtype-0 packet), kIgnored is a complete packet of another
  // type, kBadSize a size outside [18, 16384] (the stream cannot be
  // followed further).
  Event take(const uint8_t *data, uint32_t length, uint32_t *usedOut, ProfileRequest *requestOut);
  bool checkInvariants() const;

  uint8_t kept[kRequestBytes];
  uint32_t received;  // bytes of the current packet taken so far
  uint32_t size;      // the current packet's size once its header is in
};

// An accepted connection and its 32 subscriptions. Invariants: next slot
// in 0-31; each slot's and the reader's own.
struct ProfileClient {
  static constexpr int kSlots = 32;
  static constexpr uint32_t kClosed = 0x1;

  // Frees every slot and clears the request reader.
  void init(int socket);
  // Applies the requests in the bytes; false when the stream holds a bad
  // size (the client must be closed).
  bool receive(const uint8_t *data, uint32_t length);
  void applyRequest(const ProfileRequest &request);
  // Frees the slots' buffers.
  void freeBuffers();
  bool checkInvariants() const;

  LinkedListNode node;  // data = the client
  uint32_t flags;
  int socket;
  int nextSlot;  // 0-31: where the next send round starts
  ProfileSlot slots[kSlots];
  ProfileRequestReader reader;
  uint32_t waitedMs;  // server time the current partial request has waited
};

// Invariants (checkInvariants): the accumulator is at most 50; the lock
// exists exactly while the listen socket does; every client keeps its
// reader's and slots' invariants.
class Profile : public MemoryCounted {
 public:
  static constexpr uint16_t kDefaultPort = 9264;
  static constexpr uint32_t kTickMs = 50;
  // A request not complete after this much server time closes its client.
  static constexpr uint32_t kRequestTimeoutMs = 5000;
  static constexpr uint32_t kMemtypeProfile = 0x10000;

  // The server listens on 127.0.0.1 at the port (9264 for 0). Nothing when
  // it exists; 43 without memory or a socket, 51 when the socket cannot be
  // set up (the port taken).
  static KREL_RESULT create(uint16_t port);
  // The server, or null.
  static Profile *instance() { return global()->profiler; }
  // Links the module at the tail of the module list; 79 without a server,
  // 37 for a null module.
  static KREL_RESULT registerModule(ProfileModule *module);
  // One step of System::update; 79 without a server, 37 without a system.
  static KREL_RESULT update(ProfileSystem *system, uint32_t elapsedMs);
  // Queues a module's packet (its header's size bytes) for every client
  // subscribed to its type and subtype and due for one; sets its time.
  // 79 without a server, 37 for a packet shorter than its header.
  static KREL_RESULT sendPacket(uint8_t *packet);
  // Closes the server, frees its clients and releases its modules.
  static KREL_RESULT release();

  // Its own size, the clients with their buffers, and the modules.
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  bool checkInvariants() const;
  // The port actually listened on.
  uint16_t port() const { return mPort; }

  Profile();

  int mListenSocket;
  LinkedListNode mClients;
  LinkedListNode mModules;
  KREL_OS_CRITICALSECTION mLock;
  uint32_t mAccumulatedMs;  // starts at 50, so that the first update ticks
  uint32_t mStartTime;
  uint16_t mPort;
  uint8_t mReadBuffer[ProfileRequestReader::kMaxPacketBytes];

 private:
  KREL_RESULT start(uint16_t port);
  KREL_RESULT acceptClient();
  KREL_RESULT updateModules(ProfileSystem *system, uint32_t elapsedMs);
  void readRequestsLocked(ProfileClient *client, uint32_t elapsedMs);
  KREL_RESULT sendPendingLocked(ProfileClient *client);
  KREL_RESULT queueLocked(ProfileClient *client, const uint8_t *packet, uint32_t size, uint8_t type,
                          uint8_t subtype, uint32_t time);
  void freeClosedLocked();
  static void freeClient(ProfileClient *client);
};

// The CPU module: a 28-byte type-3 packet of getCPUUsage's DSP, stream,
// update and geometry percentages (floats at 12, 16, 20, 24).
class ProfileCPU : public ProfileModule {
 public:
  static constexpr uint32_t kPacketBytes = 28;
  static constexpr uint8_t kVersion = 1;

  // Creates the module once (Global), runs init and registers it.
  static KREL_RESULT create();
  KREL_RESULT release() override;
  KREL_RESULT update(ProfileSystem *system, uint32_t elapsedMs) override;
};

// The channel module: a 36-byte type-4 packet of the voice figures (u32
// each): 12 device voices in use | 16 device voices | 20 software voices in
// use | 24 software voices | 28 emulated voices in use | 32 channels.
class ProfileChannel : public ProfileModule {
 public:
  static constexpr uint32_t kPacketBytes = 36;
  static constexpr uint8_t kVersion = 1;

  // Creates the module once (Global), runs init and registers it.
  static KREL_RESULT create();
  KREL_RESULT release() override;
  KREL_RESULT update(ProfileSystem *system, uint32_t elapsedMs) override;
};

// The codec module: a 44-byte type-5 packet of the decoder figures (u32
// each): 12 MPEG units in use | 16 MPEG units | 20 IMA ADPCM units in use |
// 24 IMA ADPCM units | 28-43 zero.
class ProfileCodec : public ProfileModule {
 public:
  static constexpr uint32_t kPacketBytes = 44;
  static constexpr uint8_t kVersion = 1;

  // Creates the module once (Global), runs init and registers it.
  static KREL_RESULT create();
  KREL_RESULT release() override;
  KREL_RESULT update(ProfileSystem *system, uint32_t elapsedMs) override;
};

// The DSP module: a type-1 packet describing the graph, depth first from
// the sound-card unit in input order; a unit reached along several paths is
// listed per path but its inputs only after its first appearance.
//   header | 12 DSP share (float, percent / 100) | 16 channels (u8)
//   | n x 61-byte unit entries
// Invariants: count < capacity; stack depth <= stack capacity.
class ProfileDSP : public ProfileModule {
 public:
  static constexpr uint8_t kVersion = 2;
  static constexpr uint32_t kHeadBytes = 17;
  static constexpr uint32_t kEntryBytes = 61;
  static constexpr int kStackEntries = 32;
  static constexpr int kEntryCapacity = 300;

  // Creates the module once (Global), runs init (its failure releases the
  // module and is returned) and registers it.
  static KREL_RESULT create();
  KREL_RESULT init() override;
  KREL_RESULT release() override;
  KREL_RESULT update(ProfileSystem *system, uint32_t elapsedMs) override;
  uint32_t packetBytes() const { return kHeadBytes + kEntryBytes * static_cast<uint32_t>(mCount); }
  bool checkInvariants() const;

  DSPI **mStack = nullptr;
  int mStackCapacity = 0;
  uint8_t *mPacket = nullptr;  // header at 0, entries from 17 on
  DSPI **mUnits = nullptr;     // the unit of each entry
  int mCount = 0;
  int mCapacity = 0;

 private:
  KREL_RESULT walk(DSPI *soundCard);
  KREL_RESULT appendEntry(DSPI *unit, int *inputsOut);
  KREL_RESULT push(DSPI *unit, int *depth);
};

}  // namespace Krel

#endif
