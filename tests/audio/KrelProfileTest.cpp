// The profile server over real loopback sockets and a real system's graph:
// the default port and loopback binding, subscriptions (rates, one packet
// pending per slot, unsubscribe and slot reuse, the 32-slot limit),
// requests that arrive in pieces, stall, or carry bad sizes, peers that
// leave, sends that resume part-way through a packet for a slow reader,
// module intervals and failures, the CPU, DSP, channel and codec packets,
// memory failures (the walk's growth among them) and the memory report.
// Then the system's side: init with the profile flag starts the server and
// its four modules, its updates feed it, the last system's release (or a
// failed init) ends it, and without the flag nothing listens.
#include "audio/src/krel.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_net.h"
#include "audio/src/krel_profile.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelTestProfileSystem.h"
#include "tests/audio/support/KrelSystemFixture.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Krel {
namespace {

// The output type both fixtures select before init. It has to be set again after a close or a
// failed init before the system can be initialised once more.
constexpr int kNoSoundNRT = 4;
// What a system's graph holds before a test adds units: the sound-card
// unit, the target unit and the master group's unit.
constexpr int kSystemUnits = 3;

// The engine clock, moved on by the test.
class SteppedClock {
 public:
  // The offset belongs to the engine and not to this object, so it must go back to 0 or the next
  // test would start with a shifted clock.
  ~SteppedClock() { KREL_OS_Time_SetTestOffset(0); }
  void advanceMs(uint64_t ms) {
    // The engine takes a total and not a step: two calls with 50 pass 50000000 and then 100000000
    // ns.
    mOffsetNs += ms * 1000000;
    KREL_OS_Time_SetTestOffset(mOffsetNs);
  }

 private:
  uint64_t mOffsetNs = 0;
};

// Gives the real port of a socket that was opened with port 0, where the system picks the number.
uint16_t boundPort(int socket) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

// A loopback port nothing listens on now.
uint16_t freePort() {
  int socket = -1;
  // Port 0 lets the system pick an unused port. The socket is closed again before returning, so
  // that the server under test can bind the number.
  EXPECT_EQ(Net::listen(Net::kLoopbackAddress, 0, &socket), KREL_OK);
  const uint16_t port = boundPort(socket);
  Net::close(socket);
  return port;
}

// Finds out by binding: while a server listens on the port this listen fails. The probe socket is
// closed at once so that it does not hold the port itself.
bool portFree(uint16_t port) {
  int socket = -1;
  if (Net::listen(Net::kLoopbackAddress, port, &socket) != KREL_OK) return false;
  Net::close(socket);
  return true;
}

// Builds a subscription request: the size at offset 0, the header type at 8 (0 marks a request),
// the wanted packet type at 12, its subtype at 13 and the interval at 14. An interval of 0
// unsubscribes.
std::vector<uint8_t> request(uint8_t type, uint32_t intervalMs, uint32_t size = 18, uint8_t headerType = 0,
                             uint8_t subtype = 0) {
  // Never shorter than 18 bytes, so the interval at 14 to 17 always fits. Larger sizes are padded
  // with zeros.
  std::vector<uint8_t> bytes(size < 18 ? 18 : size, 0);
  profilePut32(bytes.data(), size);
  bytes[8] = headerType;
  bytes[12] = type;
  bytes[13] = subtype;
  profilePut32(bytes.data() + 14, intervalMs);
  return bytes;
}

// A received packet. bytes holds all of it, the 12-byte header included, so offsets into it count
// from the packet's start and the payload begins at 12.
struct Packet {
  uint32_t size;
  uint32_t time;
  uint8_t type;
  uint8_t version;
  std::vector<uint8_t> bytes;
};

// Goes through the integer reader and a byte copy, because a payload offset need not be aligned
// for a float and casting the pointer would break the aliasing rules.
float floatAt(const std::vector<uint8_t> &bytes, size_t offset) {
  const uint32_t bits = profileGet32(bytes.data() + offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A profiler client: a blocking socket read without waiting.
class Peer {
 public:
  // receiveBuffer: the socket's receive buffer size when not 0.
  explicit Peer(uint16_t port, int receiveBuffer = 0) {
    mSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, since TCP settles its window scaling during the handshake.
    if (receiveBuffer) setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Kept as a flag and not asserted, because one test expects the connection to be refused. On
    // success the connection waits in the listen queue until a server tick accepts it.
    connected = connect(mSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~Peer() { close(); }
  void close() {
    if (mSocket >= 0) ::close(mSocket);
    // Marks the socket as gone, so the destructor after an explicit close does not close a
    // descriptor number that may already be in use again.
    mSocket = -1;
  }
  void send(const std::vector<uint8_t> &bytes, size_t from = 0, size_t count = SIZE_MAX) {
    // Clips the default count to what is left. For an 18-byte request, from 5 with count 7 sends
    // bytes 5 to 11, which is how the tests split a request.
    const size_t n = count < bytes.size() - from ? count : bytes.size() - from;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(mSocket, bytes.data() + from, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
  }
  // Takes what has arrived and returns the complete packets.
  std::vector<Packet> packets() {
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) mBytes.insert(mBytes.end(), buffer, buffer + n);
    // recv gives 0 only at the end of the stream. When nothing is waiting it gives -1, and the
    // connection counts as open.
    if (n == 0) ended = true;
    std::vector<Packet> out;
    // A packet that has only partly arrived stays in mBytes for the next call: with 20 of 28 bytes
    // here, nothing is returned until the other 8 come.
    while (mBytes.size() >= 12 && mBytes.size() >= profileGet32(mBytes.data())) {
      const uint32_t size = profileGet32(mBytes.data());
      // A size below the header's own 12 bytes cannot be a packet, and a size of 0 would erase
      // nothing and keep this loop running for ever.
      if (size < 12) break;
      Packet p{size, profileGet32(mBytes.data() + 4), mBytes[8], mBytes[10],
               std::vector<uint8_t>(mBytes.begin(), mBytes.begin() + size)};
      out.push_back(p);
      mBytes.erase(mBytes.begin(), mBytes.begin() + size);
    }
    return out;
  }
  // True once the server has closed the connection.
  bool closedByServer() {
    // Both data and the end of the stream wake the poll, so packets() has to drain the socket to
    // tell them apart. Packets still unread are thrown away, so a test that wants them must read
    // them first.
    pollfd p = {mSocket, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    packets();
    return ended;
  }

  bool connected = false;
  bool ended = false;

 private:
  int mSocket = -1;
  std::vector<uint8_t> mBytes;
};

int countClients() {
  int n = 0;
  Profile *profile = Profile::instance();
  // The list is a ring through a head node that holds no client. An empty list's next is the head
  // itself, which gives 0. The server must be running.
  for (LinkedListNode *p = profile->mClients.next; p != &profile->mClients; p = p->next) ++n;
  return n;
}

// Clients are counted from 0 in list order, and an index past the end gives null. The pointer is
// good only until the server drops that client.
ProfileClient *clientAt(int index) {
  Profile *profile = Profile::instance();
  LinkedListNode *p = profile->mClients.next;
  for (int i = 0; i < index && p != &profile->mClients; ++i) p = p->next;
  return p == &profile->mClients ? nullptr : static_cast<ProfileClient *>(p->data);
}

// A module that counts its runs and the time it is given.
class CountingModule : public ProfileModule {
 public:
  KREL_RESULT release() override {
    // Counted first, because the pointer to the counter is a member and cannot be used after the
    // destructor. The counter itself lives in the test and can be read once the module is gone.
    ++*releases;
    this->~CountingModule();
    KREL_Memory_Free(this);
    return KREL_OK;
  }
  KREL_RESULT update(ProfileSystem *, uint32_t elapsedMs) override {
    // Keeps each elapsed time in order, so a test can check both how often the module ran and how
    // much time it was told had passed.
    runs.push_back(elapsedMs);
    return result;
  }
  static CountingModule *make(int *releases, uint32_t intervalMs) {
    // Built in engine memory because release() hands the block to KREL_Memory_Free. A module on
    // the stack must never reach release().
    CountingModule *m = new (KREL_Memory_Calloc(sizeof(CountingModule))) CountingModule();
    m->releases = releases;
    m->mIntervalMs = intervalMs;
    return m;
  }
  int *releases = nullptr;
  std::vector<uint32_t> runs;
  KREL_RESULT result = KREL_OK;
};

// A system without the profile flag (streams served by its update, no
// mixer thread) whose graph the server walks; the tests run the server.
class KrelProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the system exists, so TearDown can demand that every byte is back. graphBytes
    // below then holds the share of the running system alone.
    baseline = global()->memPool->currentBytes();
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
    ASSERT_EQ(mSystem->init(0, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
    ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
    // The double reads the graph of the real system, so it can only be set up once that system
    // exists.
    fake = TestProfileSystem(mSystem);
    graphBytes = global()->memPool->currentBytes() - baseline;
  }
  void TearDown() override {
    // The server goes first, while the units and the system its modules read are still there. Then
    // the units are freed through the system, then the system itself, and only then can the memory
    // be back at the baseline.
    EXPECT_EQ(Profile::release(), KREL_OK);
    EXPECT_EQ(Profile::instance(), nullptr);
    EXPECT_EQ(global()->profileCPU, nullptr);
    EXPECT_EQ(global()->profileDSP, nullptr);
    EXPECT_EQ(global()->profileChannel, nullptr);
    EXPECT_EQ(global()->profileCodec, nullptr);
    EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
    for (DSPI *u : units) mSystem->freeUnit(u);
    units.clear();
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
    EXPECT_EQ(global()->memPool->currentBytes(), baseline);
  }
  // Starts the server with no modules; each test creates the ones it needs, so no other packets
  // get in the way.
  uint16_t start() {
    const uint16_t port = freePort();
    EXPECT_EQ(Profile::create(port), KREL_OK);
    return port;
  }
  // One tick of 50 ms of update and engine time, reading the system or,
  // when given, a double of it.
  KREL_RESULT tick(uint32_t ms = 50, ProfileSystem *over = nullptr) {
    // Two times have to move together: the argument of update decides when a tick is due, while
    // packet times and slot intervals follow the engine clock.
    clock.advanceMs(ms);
    const KREL_RESULT result = Profile::update(over ? over : mSystem, ms);
    EXPECT_TRUE(Profile::instance()->checkInvariants());
    return result;
  }
  // A peer accepted by the server.
  void join(Peer &peer) {
    ASSERT_TRUE(peer.connected);
    // Compared with the count before, so a peer can join while others are connected. Each join
    // costs one 50 ms tick.
    const int before = countClients();
    ASSERT_EQ(tick(), KREL_OK);
    ASSERT_EQ(countClients(), before + 1);
  }
  DSPI *unit(const char *name) {
    KREL_DSP_DESCRIPTION_EX d = plainUnitDescription(name, 0, nullptr);
    DSPI *u = nullptr;
    EXPECT_EQ(mSystem->createDSP(&d, &u), KREL_OK);
    // Kept for TearDown to free. The order of creation also matters: the fan-in tests match
    // units[i] against the order of the packet's entries.
    units.push_back(u);
    return u;
  }

  SystemI *mSystem = nullptr;
  // Fixed figures over the system's graph, where a case checks fields
  // against known values or needs a figure that cannot be read.
  TestProfileSystem fake{nullptr};
  SteppedClock clock;
  std::vector<DSPI *> units;
  uint32_t baseline = 0;    // before the system
  uint32_t graphBytes = 0;  // what the system holds from the start
};

TEST_F(KrelProfile, PortZeroListensOn9264AtTheLoopbackAddressOnly) {
  // The default port is a fixed number that some other process may hold, which would say nothing
  // about the server.
  if (!portFree(Profile::kDefaultPort)) GTEST_SKIP() << "port 9264 is in use on this machine";
  ASSERT_EQ(Profile::create(0), KREL_OK);
  Profile *profile = Profile::instance();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->port(), 9264);
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(profile->mListenSocket, reinterpret_cast<sockaddr *>(&address), &length);
  EXPECT_EQ(ntohs(address.sin_port), 9264);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), Net::kLoopbackAddress);
  // A second create keeps the running server.
  EXPECT_EQ(Profile::create(1234), KREL_OK);
  EXPECT_EQ(Profile::instance(), profile);
  Peer peer(9264);
  join(peer);
}

TEST_F(KrelProfile, WithoutAServerEveryCallSaysUninitialized) {
  uint8_t packet[28] = {28};
  // May live on the stack only because registration fails here: a registered module is released by
  // the server, which would free memory that never came from the engine.
  CountingModule module;
  EXPECT_EQ(Profile::update(mSystem, 50), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(Profile::sendPacket(packet), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(Profile::registerModule(&module), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileCPU::create(), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileDSP::create(), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileChannel::create(), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileCodec::create(), KREL_ERR_UNINITIALIZED);
  // A create that fails must leave its global pointer null, since TearDown and later creates take
  // a set pointer for a live module.
  EXPECT_EQ(global()->profileCPU, nullptr);
  EXPECT_EQ(global()->profileDSP, nullptr);
  EXPECT_EQ(global()->profileChannel, nullptr);
  EXPECT_EQ(global()->profileCodec, nullptr);
}

TEST_F(KrelProfile, ATakenPortFailsTheStartAndLeavesNothing) {
  int holder = -1;
  ASSERT_EQ(Net::listen(Net::kLoopbackAddress, 0, &holder), KREL_OK);
  EXPECT_EQ(Profile::create(boundPort(holder)), KREL_ERR_NET_SOCKET);
  EXPECT_EQ(Profile::instance(), nullptr);
  // The start takes the network lock as well, so a failed bind has to give that back and not just
  // the server record.
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
  Net::close(holder);
}

TEST_F(KrelProfile, CPUSubscriberGetsOne28BytePacketPerIntervalOfPacketTime) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100));
  std::vector<Packet> got;
  // 20 ticks of 50 ms with a packet at least every third tick give 6 packets as the floor. Real
  // time also runs under the offset, so two ticks can already exceed 100 ms and more packets may
  // come.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(tick(50, &fake), KREL_OK);
    for (const Packet &p : peer.packets()) got.push_back(p);
  }
  // Each tick's packet time grows by at least 50 ms: at least every third
  // tick is more than 100 ms after the last packet.
  ASSERT_GE(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) {
    const Packet &p = got[i];
    EXPECT_EQ(p.size, 28u);
    EXPECT_EQ(p.type, KREL_PROFILE_PACKET_CPU);
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.bytes[9], 0);
    EXPECT_EQ(p.bytes[11], 0);
    EXPECT_EQ(floatAt(p.bytes, 12), fake.dsp);
    EXPECT_EQ(floatAt(p.bytes, 16), fake.stream);
    // Update comes before geometry in the packet, the other way round from the arguments of
    // getCPUUsage.
    EXPECT_EQ(floatAt(p.bytes, 20), fake.update);
    EXPECT_EQ(floatAt(p.bytes, 24), fake.geometry);
    if (i > 0) {
      EXPECT_GT(p.time - got[i - 1].time, 100u) << "packet " << i;
    }
  }
}

TEST_F(KrelProfile, ASlotHoldsOnePacketUntilItIsSent) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100));
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  ASSERT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_CPU);

  uint8_t packet[28] = {};
  // The fields follow the packet's layout: size, time, then the four bytes from offset 8, with the
  // type first and the version third.
  profileWriteHeader(packet, ProfilePacketHeader{28, 0, KREL_PROFILE_PACKET_CPU, 0, 1, 0});
  // 200 ms is past the slot's 100 ms interval, so the packet is due. No module exists in this
  // test, so only the packets sent by hand can fill the slot.
  clock.advanceMs(200);
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  clock.advanceMs(200);
  // Due by time as well, but the slot still holds the first packet. The second is dropped without
  // an error, and pending stays at 28 and does not become 56.
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  // Another type's packet goes to no slot.
  packet[8] = KREL_PROFILE_PACKET_DSP;
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  EXPECT_EQ(client->slots[1].pending, 0u);

  ASSERT_EQ(Profile::update(mSystem, 50), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 0u);
  const std::vector<Packet> got = peer.packets();
  // Two CPU packets and a DSP packet were offered; the one that was queued is all that arrives.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KREL_PROFILE_PACKET_CPU);
}

TEST_F(KrelProfile, UnsubscribingFreesTheSlotForTheNextType) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100));
  peer.send(request(KREL_PROFILE_PACKET_CPU, 250));  // changes the interval
  peer.send(request(KREL_PROFILE_PACKET_DSP, 0));    // nothing to unsubscribe
  // All three requests are read in this one tick. The second finds the CPU slot and changes its
  // interval in place, so no second slot is taken.
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  EXPECT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_CPU);
  EXPECT_EQ(client->slots[0].intervalMs, 250u);
  EXPECT_EQ(client->slots[1].type, ProfileSlot::kFree);

  peer.send(request(KREL_PROFILE_PACKET_CPU, 0));
  peer.send(request(KREL_PROFILE_PACKET_CHANNEL, 300));
  ASSERT_EQ(tick(), KREL_OK);
  // The unsubscribe is handled before the next request, so slot 0 is free again and is taken ahead
  // of slot 1.
  EXPECT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_CHANNEL);
  EXPECT_EQ(client->slots[0].intervalMs, 300u);
  EXPECT_EQ(client->slots[1].type, ProfileSlot::kFree);
}

TEST_F(KrelProfile, AnUnsubscribedSlotSendsItsQueuedPacketBeforeItIsReused) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100));
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  uint8_t packet[28] = {};
  profileWriteHeader(packet, ProfilePacketHeader{28, 0, KREL_PROFILE_PACKET_CPU, 0, 1, 0});
  clock.advanceMs(200);
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  ASSERT_EQ(client->slots[0].pending, 28u);

  // Requests are read before the tick sends: the new type must not take
  // the slot whose packet is still queued.
  peer.send(request(KREL_PROFILE_PACKET_CPU, 0));
  peer.send(request(KREL_PROFILE_PACKET_DSP, 100));
  ASSERT_EQ(tick(), KREL_OK);
  // The slot no longer has a type, but its 28 queued bytes still keep it from being given out,
  // which is why DSP lands in slot 1.
  EXPECT_EQ(client->slots[0].type, ProfileSlot::kFree);
  EXPECT_EQ(client->slots[1].type, KREL_PROFILE_PACKET_DSP);
  const std::vector<Packet> got = peer.packets();
  // The packet queued before the unsubscribe is still delivered whole.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KREL_PROFILE_PACKET_CPU);
  EXPECT_EQ(got[0].size, 28u);

  // Sent, the slot is free for the next subscription.
  peer.send(request(KREL_PROFILE_PACKET_CHANNEL, 100));
  ASSERT_EQ(tick(), KREL_OK);
  EXPECT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_CHANNEL);
}

TEST_F(KrelProfile, SubscriptionsPastThe32SlotsAreDropped) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  for (int subtype = 0; subtype < 40; ++subtype) {
    // Type and subtype together name a subscription, so each request needs a slot of its own. Slot
    // i should hold subtype i with interval 100 + i, up to slot 31.
    peer.send(request(KREL_PROFILE_PACKET_CPU, 100 + subtype, 18, 0, static_cast<uint8_t>(subtype)));
  }
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  for (int i = 0; i < ProfileClient::kSlots; ++i) {
    EXPECT_EQ(client->slots[i].subtype, i);
    EXPECT_EQ(client->slots[i].intervalMs, 100u + i);
  }
  // The 8 requests too many are ignored; they do not cost the client its connection.
  EXPECT_EQ(countClients(), 1);
}

TEST_F(KrelProfile, ARequestInPiecesCompletesOnALaterTick) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  const std::vector<uint8_t> r = request(KREL_PROFILE_PACKET_CPU, 100);
  // Stops inside the header, right after it, one byte before the end and at the end. The server
  // must keep the partial bytes between ticks and act on nothing before byte 18.
  const size_t cuts[] = {5, 12, 17, 18};
  size_t from = 0;
  for (size_t cut : cuts) {
    peer.send(r, from, cut - from);
    from = cut;
    ASSERT_EQ(tick(), KREL_OK);
    EXPECT_EQ(clientAt(0)->slots[0].type, cut == 18 ? uint8_t{KREL_PROFILE_PACKET_CPU} : ProfileSlot::kFree) << cut;
  }
}

TEST_F(KrelProfile, StalledOrBadSizedRequestsDropTheirClientWhileOthersAreServed) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  Peer served(port);
  join(served);
  // A 1 ms interval makes a packet due on every 50 ms tick, so this client shows whether the bad
  // ones hold up the others.
  served.send(request(KREL_PROFILE_PACKET_CPU, 1));

  struct Case {
    const char *what;
    uint32_t declaredSize;
    // A declared size must be from 18 to 16384. The refused cases sit just outside that range or
    // far beyond it; the other two declare a good size and never send all of it.
    size_t bytesSent;
    bool dropsAtOnce;
  } cases[] = {
      {"size 12", 12, 12, true},
      {"size 17", 17, 17, true},
      {"size 16385", 16385, 18, true},
      {"size 0xFFFFFFFF", 0xFFFFFFFFu, 18, true},
      {"header only", 18, 12, false},
      {"body cut", 18, 15, false},
  };
  for (const Case &c : cases) {
    Peer bad(port);
    join(bad);
    std::vector<uint8_t> bytes = request(KREL_PROFILE_PACKET_CPU, 100);
    profilePut32(bytes.data(), c.declaredSize);
    bad.send(bytes, 0, c.bytesSent);
    ASSERT_EQ(tick(), KREL_OK) << c.what;
    // One client left means only the served one; two means the bad one is still waiting.
    EXPECT_EQ(countClients(), c.dropsAtOnce ? 1 : 2) << c.what;
    if (!c.dropsAtOnce) {
      // The partial request waits, without holding up the ticks, until it
      // has waited longer than the time-out.
      for (uint32_t waited = 100; waited <= Profile::kRequestTimeoutMs; waited += 50) {
        ASSERT_EQ(tick(), KREL_OK) << c.what;
      }
      // The tick that first read the partial request counts as its first 50 ms, which is why the
      // loop starts at 100. It ends with the wait no longer than the time-out, which is not enough
      // to drop the client; the next tick goes past it.
      EXPECT_EQ(countClients(), 2) << c.what;
      ASSERT_EQ(tick(), KREL_OK) << c.what;
      EXPECT_EQ(countClients(), 1) << c.what;
    }
    EXPECT_TRUE(bad.closedByServer()) << c.what;
    const std::vector<Packet> got = served.packets();
    EXPECT_FALSE(got.empty()) << c.what;
  }
}

TEST_F(KrelProfile, LongRequestsAreReadUpToTheirSizeAndOtherPacketTypesIgnored) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  // The largest size accepted. Only the first 18 bytes matter, but the padding has to be consumed
  // too, or the next request would be read from the wrong byte.
  peer.send(request(KREL_PROFILE_PACKET_DSP, 300, 16384));
  // All 40 bytes are skipped because the header type is not 0. Slot 1 therefore ends up with 200
  // ms from the request after it, and this 100 is never applied.
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100, 40, KREL_PROFILE_PACKET_CPU));  // not a request
  peer.send(request(KREL_PROFILE_PACKET_CPU, 200, 18));
  // Several ticks, so the long request need not be taken in by a single read.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_DSP);
  EXPECT_EQ(client->slots[0].intervalMs, 300u);
  EXPECT_EQ(client->slots[1].type, KREL_PROFILE_PACKET_CPU);
  EXPECT_EQ(client->slots[1].intervalMs, 200u);
  EXPECT_EQ(client->slots[2].type, ProfileSlot::kFree);
}

TEST_F(KrelProfile, APeerThatLeavesIsFreedInTheTickItsReadFails) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 1));
  ASSERT_EQ(tick(), KREL_OK);
  peer.close();
  // The tick that finds the connection ended also frees the client, without reporting an error.
  ASSERT_EQ(tick(), KREL_OK);
  EXPECT_EQ(countClients(), 0);
}

TEST_F(KrelProfile, ModulesRunEachTickOrOnceTheirIntervalIsExceeded) {
  start();
  int releases = 0;
  CountingModule *everyTick = CountingModule::make(&releases, 0);
  CountingModule *slow = CountingModule::make(&releases, 120);
  ASSERT_EQ(Profile::registerModule(everyTick), KREL_OK);
  ASSERT_EQ(Profile::registerModule(slow), KREL_OK);
  // Refused before it counts as an update: the next call is still the first tick.
  EXPECT_EQ(Profile::update(nullptr, 0), KREL_ERR_INVALID_PARAM);
  // The first update ticks at once; later ones once 50 ms have gathered.
  ASSERT_EQ(Profile::update(mSystem, 0), KREL_OK);
  // The first tick reports a full 50 ms although 0 was passed in.
  EXPECT_EQ(everyTick->runs, std::vector<uint32_t>({50}));
  ASSERT_EQ(Profile::update(mSystem, 30), KREL_OK);
  ASSERT_EQ(Profile::update(mSystem, 30), KREL_OK);
  ASSERT_EQ(Profile::update(mSystem, 70), KREL_OK);
  // The first 30 ms is too little for a tick, so the next one ticks with 60 gathered, and the last
  // update ticks with its own 70.
  EXPECT_EQ(everyTick->runs, std::vector<uint32_t>({50, 60, 70}));
  // Its time adds up over the ticks: 50, then 110, which is not more than 120, then 180, which is.
  // It gets the whole 180 and starts again from 0.
  EXPECT_EQ(slow->runs, std::vector<uint32_t>({180}));

  slow->result = KREL_ERR_INTERNAL;
  // Due again after 150 ms: its failure is the tick's.
  ASSERT_EQ(Profile::update(mSystem, 50), KREL_OK);
  ASSERT_EQ(Profile::update(mSystem, 50), KREL_OK);
  EXPECT_EQ(Profile::update(mSystem, 50), KREL_ERR_INTERNAL);
  // Three runs from before plus three now. It was registered first, so it also ran in the tick
  // that the slow module failed.
  EXPECT_EQ(everyTick->runs.size(), 6u);
  EXPECT_EQ(Profile::release(), KREL_OK);
  // Releasing the server releases the modules registered with it, each once.
  EXPECT_EQ(releases, 2);
}

TEST_F(KrelProfile, ACPUFigureThatCannotBeReadFailsTheTick) {
  start();
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  // Makes the double refuse its CPU figures; the module must pass that very error up through the
  // tick.
  fake.cpuResult = KREL_ERR_INVALID_HANDLE;
  EXPECT_EQ(Profile::update(&fake, 50), KREL_ERR_INVALID_HANDLE);
}

TEST_F(KrelProfile, ChannelAndCodecPacketsCarryTheirFiguresInOrder) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileChannel::create(), KREL_OK);
  ASSERT_EQ(ProfileCodec::create(), KREL_OK);
  // Created once.
  ProfileModule *channel = global()->profileChannel;
  ASSERT_EQ(ProfileChannel::create(), KREL_OK);
  EXPECT_EQ(global()->profileChannel, channel);
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CHANNEL, 1));
  peer.send(request(KREL_PROFILE_PACKET_CODEC, 1));
  std::vector<Packet> got;
  // Ends as soon as two packets are in. With 1 ms intervals a further tick would send more of both
  // types and spoil the count.
  for (int i = 0; i < 4 && got.size() < 2; ++i) {
    ASSERT_EQ(tick(50, &fake), KREL_OK);
    for (const Packet &p : peer.packets()) got.push_back(p);
  }
  ASSERT_EQ(got.size(), 2u);
  struct Case {
    uint8_t type;
    uint32_t size;
    std::vector<uint32_t> fields;  // u32 from offset 12 on
  } const cases[] = {
      {KREL_PROFILE_PACKET_CHANNEL, 36, {3, 16, 21, 32, 9, 64}},
      {KREL_PROFILE_PACKET_CODEC, 44, {2, 8, 5, 12, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    const Packet *p = nullptr;
    for (const Packet &q : got) {
      if (q.type == c.type) p = &q;
    }
    ASSERT_NE(p, nullptr) << int(c.type);
    EXPECT_EQ(p->size, c.size) << int(c.type);
    EXPECT_EQ(p->version, 1) << int(c.type);
    EXPECT_EQ(p->bytes[9], 0) << int(c.type);
    EXPECT_EQ(p->bytes[11], 0) << int(c.type);
    // The size follows from the fields: 12 + 4 * 6 = 36 for the channel packet and 12 + 4 * 8 = 44
    // for the codec packet. The values expected are the fixed ones of the double.
    ASSERT_EQ(p->bytes.size(), 12 + 4 * c.fields.size()) << int(c.type);
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(profileGet32(p->bytes.data() + 12 + 4 * i), c.fields[i]) << int(c.type) << " field " << i;
    }
  }
  // Figures that cannot be read fail the tick.
  fake.countsResult = KREL_ERR_UNINITIALIZED;
  EXPECT_EQ(tick(50, &fake), KREL_ERR_UNINITIALIZED);
}

// Parses a DSP packet's entries: (id, name, inputs, active, level).
struct Entry {
  uint32_t id;
  std::string name;
  uint32_t inputs;
  int active;
  int bypass;
  int level;
};

std::vector<Entry> entries(const std::vector<uint8_t> &packet) {
  std::vector<Entry> out;
  // The entries begin at 17, after the 12-byte header, a 4-byte float and one byte for channels.
  // Each takes 61 bytes, and the bound stops before an incomplete one.
  for (size_t at = 17; at + 61 <= packet.size(); at += 61) {
    const uint8_t *e = packet.data() + at;
    // The name needs a terminator within its 32 bytes at 8 to 39, because it is read as a C
    // string. The level is two bytes, low byte first.
    out.push_back(Entry{profileGet32(e), std::string(reinterpret_cast<const char *>(e + 8)), profileGet32(e + 40),
                        e[44], e[45], e[46] | e[47] << 8});
  }
  return out;
}

TEST_F(KrelProfile, DSPPacketListsASharedUnitPerPathAndExpandsItOnce) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  DSPI *a = unit("A");
  DSPI *b = unit("B");
  DSPI *c = unit("C");
  DSPI *d = unit("D");
  // The test's graph is a diamond with a tail: the sound card takes A and C, both of them take B,
  // and B takes D. B can thus be reached by two paths.
  ASSERT_EQ(mSystem->soundCard->addInputNow(a, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(mSystem->soundCard->addInputNow(c, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(a->addInputNow(b, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(c->addInputNow(b, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(b->addInputNow(d, 1, nullptr, 1), KREL_OK);
  a->setActive(true);
  c->setBypass(true);
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_DSP, 1));
  std::vector<Packet> got;
  for (int i = 0; i < 4 && got.empty(); ++i) {
    ASSERT_EQ(tick(50, &fake), KREL_OK);
    got = peer.packets();
  }
  ASSERT_FALSE(got.empty());
  const Packet &p = got[0];
  EXPECT_EQ(p.type, KREL_PROFILE_PACKET_DSP);
  EXPECT_EQ(p.version, 2);
  // Three system units plus A, B, D, C and B again make 8 entries, 17 + 488 = 505 bytes.
  ASSERT_EQ(p.size, 17u + 61u * 8u);
  // The system gives its usage in percent, while the packet carries a fraction.
  EXPECT_FLOAT_EQ(floatAt(p.bytes, 12), fake.dsp / 100.0f);
  EXPECT_EQ(p.bytes[16], std::max(mSystem->outputChannels, mSystem->maxInputChannels));
  const std::vector<Entry> e = entries(p.bytes);
  // The system's own chain first (its target unit was the sound card's
  // first input), then the test's units.
  const char *order[] = {"Krel SoundCard Unit", "Krel ChannelGroup Target Unit", "ChannelGroup:Krel master group",
                         "A", "B", "D", "C", "B"};
  // The sound card's three inputs are the target unit, A and C. The second B still reports its one
  // input, though no D follows it, so a reader has to find B's inputs at its first entry.
  const uint32_t inputs[] = {3, 1, 0, 1, 1, 0, 1, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e[i].name, order[i]) << i;
    EXPECT_EQ(e[i].inputs, inputs[i]) << i;
  }
  // The id is the low 32 bits of the unit's address, so both entries for B carry the same one.
  EXPECT_EQ(e[0].id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mSystem->soundCard)));
  EXPECT_EQ(e[4].id, e[7].id);
  EXPECT_NE(e[3].id, e[6].id);
  EXPECT_EQ(e[0].active, 1);
  EXPECT_EQ(e[3].active, 1);
  EXPECT_EQ(e[6].bypass, 1);
  EXPECT_EQ(e[3].level, a->mDepth);
  EXPECT_EQ(e[5].level, d->mDepth);
}

TEST_F(KrelProfile, DSPWalkGrowsItsStackAndPacketPastTheirFirstSizes) {
  start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  // More than the 32 stack places and 300 packet entries the module starts with, so both have to
  // grow within one walk.
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(mSystem->soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
  }
  // The walk runs and fills the packet although no client is connected, so the test can read the
  // packet from the module itself.
  ASSERT_EQ(Profile::update(mSystem, 50), KREL_OK);
  ProfileDSP *dsp = static_cast<ProfileDSP *>(global()->profileDSP);
  EXPECT_EQ(dsp->mCount, fanIn + kSystemUnits);
  EXPECT_EQ(dsp->packetBytes(), 17u + 61u * (fanIn + kSystemUnits));
  // The sound card's inputs wait on the stack together, so it needs room for at least all the
  // leaves.
  EXPECT_GE(dsp->mStackCapacity, fanIn);
  EXPECT_TRUE(dsp->checkInvariants());
  std::vector<uint8_t> packet(dsp->mPacket, dsp->mPacket + dsp->packetBytes());
  const std::vector<Entry> e = entries(packet);
  ASSERT_EQ(e.size(), static_cast<size_t>(fanIn + kSystemUnits));
  // The leaves plus the target unit, which was there before them.
  EXPECT_EQ(e[0].inputs, static_cast<uint32_t>(fanIn + 1));
  for (int i = 1; i <= fanIn; ++i) {
    // Skips the system's units: with i = 1 this is entry 3, which has to be units[0]. A block lost
    // or moved while growing would break the match.
    const Entry &leaf = e[static_cast<size_t>(kSystemUnits - 1 + i)];
    EXPECT_EQ(leaf.name, "leaf") << i;
    EXPECT_EQ(leaf.inputs, 0u) << i;
    EXPECT_EQ(leaf.id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(units[i - 1]))) << i;
  }
}

TEST_F(KrelProfile, ASlowReaderGetsWholePacketsWhenSendsResumeWhereTheyStopped) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(mSystem->soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
  }
  // 17 + 61 * 323 = 19720 bytes, far more than the 4096 asked for in the buffers at either end.
  const uint32_t dspBytes = 17 + 61 * (fanIn + kSystemUnits);
  Peer peer(port, 4096);
  join(peer);
  const int small = 4096;
  // The server's own end of the connection exists only after the accept, so this has to follow
  // join().
  setsockopt(clientAt(0)->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  peer.send(request(KREL_PROFILE_PACKET_DSP, 1));
  peer.send(request(KREL_PROFILE_PACKET_CPU, 1));
  // The peer reads nothing for a while: sends stop part-way through a
  // packet and every later tick must continue that packet first.
  std::vector<Packet> got;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(tick(), KREL_OK) << i;
    // The peer reads nothing for 20 ticks, which fills the buffers, and then reads during the next
    // 20 while the server goes on sending.
    if (i >= 20) {
      for (const Packet &p : peer.packets()) got.push_back(p);
    }
  }
  // No more ticks here: the short waits only let bytes already on their way arrive.
  for (int i = 0; i < 20; ++i) {
    usleep(1000);
    for (const Packet &p : peer.packets()) got.push_back(p);
  }
  int dspPackets = 0, cpuPackets = 0;
  for (const Packet &p : got) {
    const bool dsp = p.type == KREL_PROFILE_PACKET_DSP && p.size == dspBytes;
    const bool cpu = p.type == KREL_PROFILE_PACKET_CPU && p.size == ProfileCPU::kPacketBytes;
    // Packets are cut out of the stream by their size fields, so one byte lost, repeated or taken
    // from the other slot would shift all that follows and show up as an unknown type or size.
    ASSERT_TRUE(dsp || cpu) << "type " << int(p.type) << " size " << p.size;
    dspPackets += dsp;
    cpuPackets += cpu;
  }
  // Two of each show that sending went on after the stall and that the large packet does not shut
  // out the small one.
  EXPECT_GE(dspPackets, 2);
  EXPECT_GE(cpuPackets, 2);
  EXPECT_EQ(countClients(), 1);
}

// While armed, the allocation with this index (counted from arming) fails.
int sFailAt = -1;
// Counts only while armed, since the check of sFailAt comes first in the condition. Allocations
// and reallocations share it, so one index can name either.
int sAllocations = 0;
void *failingAlloc(uint32_t size, uint32_t type, const char *source) {
  // Exactly one call fails: with sFailAt 2 the third one does, and those after it succeed again.
  if (sFailAt >= 0 && sAllocations++ == sFailAt) return nullptr;
  return defaultAlloc(size, type, source);
}
void *failingRealloc(void *pointer, uint32_t size, uint32_t type, const char *source) {
  // Returns before the real call, so the caller's old block is untouched and still has to be kept
  // or freed.
  if (sFailAt >= 0 && sAllocations++ == sFailAt) return nullptr;
  return defaultRealloc(pointer, size, type, source);
}

class FailingAllocations {
 public:
  // The counter restarts with every object, so an index always counts from the start of the scope
  // it covers.
  explicit FailingAllocations(int index) {
    sFailAt = index;
    sAllocations = 0;
    global()->memPool->setCallbacks(failingAlloc, failingRealloc, defaultFree);
  }
  ~FailingAllocations() {
    sFailAt = -1;
    // Blocks from the armed time come from the same default functions, so they can outlive this
    // object and be freed as usual.
    global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
  }
};

TEST_F(KrelProfile, EveryFailedAllocationGives43AndLeaksNothing) {
  const uint16_t port = freePort();
  // Each allocation of the start (server, network lock, server lock) and of
  // the DSP module (record, stack, packet, unit list) fails in turn, until
  // none is left to fail.
  int failures = 0;
  for (int index = 0;; ++index) {
    KREL_RESULT module;
    bool failed;
    {
      FailingAllocations failing(index);
      const KREL_RESULT created = Profile::create(port);
      // The module is only tried when the server started, so the result is that of the step which
      // failed.
      module = created == KREL_OK ? ProfileDSP::create() : created;
      // True when the call with this index was reached: with index 3 it takes at least 4 counted
      // calls. Once the steps need fewer, nothing failed and the loop can end.
      failed = sAllocations > index;
    }
    if (!failed) {
      EXPECT_EQ(module, KREL_OK);
      EXPECT_NE(global()->profileDSP, nullptr);
      EXPECT_EQ(Profile::release(), KREL_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(module, KREL_ERR_MEMORY) << index;
    EXPECT_EQ(global()->profileDSP, nullptr) << index;
    // Must succeed in either case: with no server at all, or with one whose module could not be
    // made.
    EXPECT_EQ(Profile::release(), KREL_OK);
    EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr) << index;
    // The system is still alive here, so the level to return to is the baseline plus its graph,
    // and not the baseline alone.
    EXPECT_EQ(global()->memPool->currentBytes(), baseline + graphBytes) << index;
  }
  EXPECT_GE(failures, 7);
  // A client record, then a slot buffer.
  ASSERT_EQ(Profile::create(port), KREL_OK);
  {
    Peer peer(port);
    // Armed after the peer has connected, so the first allocation of the tick is the record for
    // the accepted client.
    FailingAllocations failing(0);
    EXPECT_EQ(tick(), KREL_ERR_MEMORY);
    EXPECT_EQ(countClients(), 0);
  }
  Peer peer(port);
  join(peer);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 1));
  ASSERT_EQ(tick(), KREL_OK);
  uint8_t packet[28] = {};
  profileWriteHeader(packet, ProfilePacketHeader{28, 0, KREL_PROFILE_PACKET_CPU, 0, 1, 0});
  {
    FailingAllocations failing(0);
    // A slot gets its buffer when a packet is queued for it. If that fails, the slot must stay
    // empty, or the next tick would send bytes that were never stored.
    EXPECT_EQ(Profile::sendPacket(packet), KREL_ERR_MEMORY);
  }
  EXPECT_EQ(clientAt(0)->slots[0].pending, 0u);
}

TEST_F(KrelProfile, AWalkThatCannotGrowGives43AndTheNextTickListsEveryUnit) {
  start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(mSystem->soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
  }
  ProfileDSP *dsp = static_cast<ProfileDSP *>(global()->profileDSP);
  // The stack's, the packet's and the unit list's growth each fail in turn.
  int failures = 0;
  for (int index = 0;; ++index) {
    KREL_RESULT result;
    bool failed;
    {
      FailingAllocations failing(index);
      result = tick();
      failed = sAllocations > index;
    }
    // Checked after the failed rounds too: a walk that stops half-way must leave the stack, the
    // packet and the unit list fit for the next tick.
    EXPECT_TRUE(dsp->checkInvariants()) << index;
    if (!failed) {
      EXPECT_EQ(result, KREL_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(result, KREL_ERR_MEMORY) << index;
  }
  EXPECT_GE(failures, 3);
  // The count is exact, so nothing gathered by a failed walk is left in front of the entries of
  // the good one.
  ASSERT_EQ(dsp->mCount, fanIn + kSystemUnits);
  std::vector<uint8_t> packet(dsp->mPacket, dsp->mPacket + dsp->packetBytes());
  const std::vector<Entry> e = entries(packet);
  for (int i = 1; i <= fanIn; ++i) {
    EXPECT_EQ(e[static_cast<size_t>(kSystemUnits - 1 + i)].id,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(units[i - 1])))
        << i;
  }
}

TEST_F(KrelProfile, MemoryReportCountsServerClientsAndModules) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  ASSERT_EQ(ProfileChannel::create(), KREL_OK);
  ASSERT_EQ(ProfileCodec::create(), KREL_OK);
  Peer peer(port);
  join(peer);
  MemoryTracker tracker = {};
  Profile *profile = Profile::instance();
  ASSERT_EQ(profile->getMemoryUsed(&tracker), KREL_OK);
  // The module's first sizes: 32 stack pointers, a 17-byte packet head, and 300 entries of 61
  // bytes with a unit pointer for each. No walk has outgrown them here.
  const uint32_t dsp = sizeof(ProfileDSP) + sizeof(DSPI *) * 32 + 17 + (61 + sizeof(DSPI *)) * 300;
  const uint32_t modules = dsp + sizeof(ProfileCPU) + sizeof(ProfileChannel) + sizeof(ProfileCodec);
  // The client has not subscribed to anything, so no slot buffers add to the sum.
  EXPECT_EQ(tracker.total(), sizeof(Profile) + sizeof(ProfileClient) + modules);
  // Counted once per pass.
  ASSERT_EQ(profile->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), sizeof(Profile) + sizeof(ProfileClient) + modules);
  profile->getMemoryUsed(nullptr);
}

// Systems on the non-real-time NoSound output with their streams served by
// their updates; the engine clock moves 50 ms per update.
class KrelSystemProfile : public ::testing::Test {
 protected:
  static constexpr KREL_INITFLAGS kProfiling = KREL_INIT_STREAM_FROM_UPDATE | KREL_INIT_PROFILE;

  void SetUp() override { baseline = global()->memPool->currentBytes(); }
  // Sounds go before the systems they were made in. The last system's release also ends the
  // server, so the checks for leftovers can only come after it.
  void TearDown() override {
    for (SoundI *sound : sounds) EXPECT_EQ(sound->release(1), KREL_OK);
    for (SystemI *system : systems) {
      if (system) {
        EXPECT_EQ(system->release(), KREL_OK);
      }
    }
    EXPECT_EQ(Profile::instance(), nullptr);
    EXPECT_EQ(global()->profileDSP, nullptr);
    EXPECT_EQ(global()->profileCPU, nullptr);
    EXPECT_EQ(global()->profileChannel, nullptr);
    EXPECT_EQ(global()->profileCodec, nullptr);
    EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
    EXPECT_EQ(global()->memPool->currentBytes(), baseline);
  }
  SystemI *make(uint16_t portSetting) {
    SystemI *system = nullptr;
    EXPECT_EQ(Krel_System_Create(&system), KREL_OK);
    EXPECT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
    // Has to be set before init, which is where the server starts. The system is returned without
    // being initialised.
    system->mProfilePort = portSetting;
    systems.push_back(system);
    return system;
  }
  void release(SystemI *system) {
    for (SystemI *&s : systems) {
      // The entry is emptied and not removed, so TearDown skips it and does not release the system
      // twice.
      if (s == system) s = nullptr;
    }
    EXPECT_EQ(system->release(), KREL_OK);
  }
  KREL_RESULT update(SystemI *system) {
    // The clock moves first, so the update that follows stamps its packets with the new time.
    clock.advanceMs(50);
    return system->update();
  }
  // A looping mono sound playing on a free channel.
  void play(SystemI *system) {
    static const int16_t kPcm[256] = {1000, -1000};
    SoundI *sound = createRawSound(system, kPcm, sizeof kPcm, 1, KREL_SOUND_FORMAT_PCM16, 22050, KREL_MODE_LOOP_FORWARD);
    ASSERT_NE(sound, nullptr);
    sounds.push_back(sound);
    ChannelI *channel = nullptr;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), KREL_OK);
  }

  SteppedClock clock;
  std::vector<SystemI *> systems;
  std::vector<SoundI *> sounds;
  uint32_t baseline = 0;
};

TEST_F(KrelSystemProfile, InitWithTheFlagListensOnTheLoopbackPortWithFourModulesInOrder) {
  const uint16_t port = freePort();
  struct Case {
    const char *what;
    uint16_t setting;
    uint16_t listens;
  } const cases[] = {{"a free port", port, port}, {"port setting 0", 0, Profile::kDefaultPort}};
  // The default port last: another process may hold it.
  for (const Case &c : cases) {
    // A skip ends the whole test, so the case with the fixed port stands last and the free port
    // has been checked by then.
    if (c.setting == 0 && !portFree(Profile::kDefaultPort)) GTEST_SKIP() << "port 9264 is in use on this machine";
    SystemI *system = make(c.setting);
    const KREL_RESULT started = system->init(2, kProfiling, nullptr);
    if (c.setting == 0 && started == KREL_ERR_NET_SOCKET) GTEST_SKIP() << "port 9264 was taken meanwhile";
    ASSERT_EQ(started, KREL_OK) << c.what;
    Profile *profile = Profile::instance();
    ASSERT_NE(profile, nullptr) << c.what;
    EXPECT_EQ(profile->port(), c.listens) << c.what;
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(profile->mListenSocket, reinterpret_cast<sockaddr *>(&address), &length);
    EXPECT_EQ(ntohs(address.sin_port), c.listens) << c.what;
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), Net::kLoopbackAddress) << c.what;
    Global *g = global();
    const ProfileModule *order[] = {g->profileDSP, g->profileCPU, g->profileChannel, g->profileCodec};
    // Walks the registration list from its head: DSP, CPU, channel, codec. Arriving back at the
    // head afterwards shows that there is no fifth module.
    LinkedListNode *node = profile->mModules.next;
    for (const ProfileModule *module : order) {
      ASSERT_NE(module, nullptr) << c.what;
      ASSERT_NE(node, &profile->mModules) << c.what;
      EXPECT_EQ(node->data, module) << c.what;
      node = node->next;
    }
    EXPECT_EQ(node, &profile->mModules) << c.what;
    Peer peer(c.listens);
    ASSERT_TRUE(peer.connected) << c.what;
    ASSERT_EQ(update(system), KREL_OK) << c.what;
    EXPECT_EQ(countClients(), 1) << c.what;

    release(system);
    EXPECT_EQ(Profile::instance(), nullptr) << c.what;
    EXPECT_TRUE(peer.closedByServer()) << c.what;
    // The released system must also have closed its listening socket, or a later start on this
    // port would fail.
    EXPECT_TRUE(portFree(c.listens)) << c.what;
  }
}

TEST_F(KrelSystemProfile, WithoutTheFlagNothingListensAndItsUpdatesFeedNoServer) {
  const uint16_t port = freePort();
  SystemI *plain = make(port);
  ASSERT_EQ(plain->init(2, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  EXPECT_EQ(Profile::instance(), nullptr);
  {
    // No tick is needed to see this: without a listening socket the connect itself is refused.
    Peer peer(port);
    EXPECT_FALSE(peer.connected);
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(update(plain), KREL_OK);
  EXPECT_EQ(Profile::instance(), nullptr);

  // Beside a profiling system, only that one's updates tick the server.
  SystemI *profiling = make(port);
  ASSERT_EQ(profiling->init(2, kProfiling, nullptr), KREL_OK);
  Peer peer(port);
  ASSERT_TRUE(peer.connected);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(update(plain), KREL_OK);
  // The peer is connected but still in the listen queue. The plain system's updates reach no
  // server tick, so nobody has accepted it.
  EXPECT_EQ(countClients(), 0);
  ASSERT_EQ(update(profiling), KREL_OK);
  EXPECT_EQ(countClients(), 1);
}

TEST_F(KrelSystemProfile, ACPUSubscriberGetsTheUpdatesFiguresAtMostOncePer100Ms) {
  const uint16_t port = freePort();
  SystemI *system = make(port);
  ASSERT_EQ(system->init(2, kProfiling, nullptr), KREL_OK);
  Peer peer(port);
  ASSERT_EQ(update(system), KREL_OK);
  ASSERT_EQ(countClients(), 1);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100));
  std::vector<Packet> got;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(update(system), KREL_OK) << i;
    const std::vector<Packet> now = peer.packets();
    // Never a second packet while the first is queued.
    ASSERT_LE(now.size(), 1u) << i;
    if (now.empty()) continue;
    // Starts from -1, so a figure that the call did not fill in would not match the packet by
    // chance.
    float dsp = -1, stream = -1, geometry = -1, updateUse = -1;
    // Read straight after the update, with streams served by the update and no mixer thread, so
    // the figures are still those the packet was built from and can be compared exactly.
    ASSERT_EQ(system->getCPUUsage(&dsp, &stream, &geometry, &updateUse, nullptr), KREL_OK);
    const Packet &p = now[0];
    EXPECT_EQ(p.size, ProfileCPU::kPacketBytes) << i;
    EXPECT_EQ(p.type, KREL_PROFILE_PACKET_CPU) << i;
    EXPECT_EQ(p.version, 1) << i;
    EXPECT_EQ(floatAt(p.bytes, 12), dsp) << i;
    EXPECT_EQ(floatAt(p.bytes, 16), stream) << i;
    EXPECT_EQ(floatAt(p.bytes, 20), updateUse) << i;
    EXPECT_EQ(floatAt(p.bytes, 24), geometry) << i;
    if (!got.empty()) {
      EXPECT_GT(p.time - got.back().time, 100u) << i;
    }
    got.push_back(p);
  }
  ASSERT_GE(got.size(), 6u);
}

TEST_F(KrelSystemProfile, ChannelPacketCountsTheSystemsVoicesAndTheCodecPacketHasNoDecoders) {
  const uint16_t port = freePort();
  SystemI *system = make(port);
  system->mSoftwareVoices = 2;
  ASSERT_EQ(system->init(8, kProfiling, nullptr), KREL_OK);
  // Three sounds for two software voices: two are mixed and the third channel is emulated, which
  // gives the 2, 2, 1 in the expected fields.
  for (int i = 0; i < 3; ++i) play(system);
  Peer peer(port);
  ASSERT_EQ(update(system), KREL_OK);
  ASSERT_EQ(countClients(), 1);
  peer.send(request(KREL_PROFILE_PACKET_CHANNEL, 1));
  peer.send(request(KREL_PROFILE_PACKET_CODEC, 1));
  std::vector<Packet> got;
  for (int i = 0; i < 4 && got.size() < 2; ++i) {
    ASSERT_EQ(update(system), KREL_OK);
    for (const Packet &p : peer.packets()) got.push_back(p);
  }
  ASSERT_EQ(got.size(), 2u);
  // Device voices (none on this output) in use and total, software voices
  // in use and total, emulated voices in use (the channel the software
  // voices could not take), channels.
  const std::vector<uint32_t> channelFields = {0, 0, 2, 2, 1, 8};
  const std::vector<uint32_t> codecFields = {0, 0, 0, 0, 0, 0, 0, 0};
  for (const Packet &p : got) {
    const bool channel = p.type == KREL_PROFILE_PACKET_CHANNEL;
    ASSERT_TRUE(channel || p.type == KREL_PROFILE_PACKET_CODEC) << int(p.type);
    const std::vector<uint32_t> &fields = channel ? channelFields : codecFields;
    ASSERT_EQ(p.size, 12 + 4 * fields.size()) << int(p.type);
    EXPECT_EQ(p.version, 1) << int(p.type);
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(profileGet32(p.bytes.data() + 12 + 4 * i), fields[i]) << int(p.type) << " field " << i;
    }
  }
}

TEST_F(KrelSystemProfile, TheServerLivesUntilTheLastSystemGoes) {
  const uint16_t port = freePort();
  SystemI *first = make(port);
  // Its own port setting is never used, since init finds a server already running.
  SystemI *second = make(freePort());  // the running server is shared
  ASSERT_EQ(first->init(2, kProfiling, nullptr), KREL_OK);
  ASSERT_EQ(second->init(2, kProfiling, nullptr), KREL_OK);
  Profile *profile = Profile::instance();
  EXPECT_EQ(profile->port(), port);
  Peer peer(port);
  ASSERT_EQ(update(first), KREL_OK);
  ASSERT_EQ(countClients(), 1);
  peer.send(request(KREL_PROFILE_PACKET_CPU, 1));

  release(first);
  // The same object and not just some server: the second system keeps it going, along with the
  // connected peer and the request that has not been read yet.
  EXPECT_EQ(Profile::instance(), profile);
  std::vector<Packet> got;
  for (int i = 0; i < 3 && got.empty(); ++i) {
    ASSERT_EQ(update(second), KREL_OK);
    got = peer.packets();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, KREL_PROFILE_PACKET_CPU);

  // Closed, the last initialised system ends the server; a new init
  // starts another.
  ASSERT_EQ(second->close(false), KREL_OK);
  EXPECT_EQ(Profile::instance(), nullptr);
  EXPECT_TRUE(peer.closedByServer());
  EXPECT_TRUE(portFree(port));
  ASSERT_EQ(second->setOutput(kNoSoundNRT), KREL_OK);
  // The setting still holds the other free port from make(), and this time init starts the server
  // itself.
  second->mProfilePort = port;
  ASSERT_EQ(second->init(2, kProfiling, nullptr), KREL_OK);
  ASSERT_NE(Profile::instance(), nullptr);
  EXPECT_EQ(Profile::instance()->port(), port);
}

TEST_F(KrelSystemProfile, AFailedInitEndsTheServerItStartedButNotOneItFound) {
  const uint16_t port = freePort();
  for (const bool beside : {false, true}) {
    SystemI *other = nullptr;
    if (beside) {
      other = make(port);
      ASSERT_EQ(other->init(2, kProfiling, nullptr), KREL_OK);
    }
    // Null in the first round, the other system's server in the second. Every failed init has to
    // leave exactly this behind.
    Profile *found = Profile::instance();
    SystemI *system = make(port);
    // Each allocation of the init fails in turn, the server's and its
    // modules' among them, until none is left to fail.
    int failures = 0;
    for (int index = 0;; ++index) {
      KREL_RESULT result;
      bool failed;
      {
        FailingAllocations failing(index);
        // The same system is tried again each time, so a failed init must also leave it in a state
        // that can be initialised later.
        result = system->init(2, kProfiling, nullptr);
        failed = sAllocations > index;
      }
      if (!failed) {
        EXPECT_EQ(result, KREL_OK) << beside;
        break;
      }
      ++failures;
      EXPECT_EQ(result, KREL_ERR_MEMORY) << beside << " " << index;
      EXPECT_FALSE(system->isInitialised()) << beside << " " << index;
      EXPECT_EQ(Profile::instance(), found) << beside << " " << index;
      if (!found) {
        EXPECT_TRUE(portFree(port)) << index;
        EXPECT_EQ(global()->profileDSP, nullptr) << index;
      } else {
        // The modules belong to the other system's server and must survive the failure too. The
        // codec module is the last one registered.
        EXPECT_NE(global()->profileCodec, nullptr) << index;
      }
      // The failed init released the output with the factory.
      ASSERT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
    }
    EXPECT_GE(failures, 10) << beside;
    ASSERT_NE(Profile::instance(), nullptr);
    EXPECT_EQ(countClients(), 0);
    release(system);
    // In the second round the server outlives the first release and ends with this one.
    if (other) release(other);
    EXPECT_EQ(Profile::instance(), nullptr) << beside;
  }
}

}  // namespace
}  // namespace Krel
