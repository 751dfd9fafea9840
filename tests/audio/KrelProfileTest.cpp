// The profile server over real loopback sockets and a test graph: the
// default port and loopback binding, subscriptions (rates, one packet
// pending per slot, unsubscribe and slot reuse, the 32-slot limit),
// requests that arrive in pieces, stall, or carry bad sizes, peers that
// leave, sends that resume part-way through a packet for a slow reader,
// module intervals and failures, the CPU and DSP packets, memory failures
// (the walk's growth among them) and the memory report.
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_net.h"
#include "audio/src/krel_profile.h"
#include "tests/audio/support/KrelTestProfileSystem.h"
#include "tests/audio/support/KrelTestSystem.h"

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

// The engine clock, moved on by the test.
class SteppedClock {
 public:
  ~SteppedClock() { KREL_OS_Time_SetTestOffset(0); }
  void advanceMs(uint64_t ms) {
    mOffsetNs += ms * 1000000;
    KREL_OS_Time_SetTestOffset(mOffsetNs);
  }

 private:
  uint64_t mOffsetNs = 0;
};

uint16_t boundPort(int socket) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

// A loopback port nothing listens on now.
uint16_t freePort() {
  int socket = -1;
  EXPECT_EQ(Net::listen(Net::kLoopbackAddress, 0, &socket), KREL_OK);
  const uint16_t port = boundPort(socket);
  Net::close(socket);
  return port;
}

bool portFree(uint16_t port) {
  int socket = -1;
  if (Net::listen(Net::kLoopbackAddress, port, &socket) != KREL_OK) return false;
  Net::close(socket);
  return true;
}

std::vector<uint8_t> request(uint8_t type, uint32_t intervalMs, uint32_t size = 18, uint8_t headerType = 0,
                             uint8_t subtype = 0) {
  std::vector<uint8_t> bytes(size < 18 ? 18 : size, 0);
  profilePut32(bytes.data(), size);
  bytes[8] = headerType;
  bytes[12] = type;
  bytes[13] = subtype;
  profilePut32(bytes.data() + 14, intervalMs);
  return bytes;
}

struct Packet {
  uint32_t size;
  uint32_t time;
  uint8_t type;
  uint8_t version;
  std::vector<uint8_t> bytes;
};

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
    if (receiveBuffer) setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = connect(mSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~Peer() { close(); }
  void close() {
    if (mSocket >= 0) ::close(mSocket);
    mSocket = -1;
  }
  void send(const std::vector<uint8_t> &bytes, size_t from = 0, size_t count = SIZE_MAX) {
    const size_t n = count < bytes.size() - from ? count : bytes.size() - from;
    ASSERT_EQ(::send(mSocket, bytes.data() + from, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
  }
  // Takes what has arrived and returns the complete packets.
  std::vector<Packet> packets() {
    uint8_t buffer[65536];
    ssize_t n;
    while ((n = ::recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) mBytes.insert(mBytes.end(), buffer, buffer + n);
    if (n == 0) ended = true;
    std::vector<Packet> out;
    while (mBytes.size() >= 12 && mBytes.size() >= profileGet32(mBytes.data())) {
      const uint32_t size = profileGet32(mBytes.data());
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
  for (LinkedListNode *p = profile->mClients.next; p != &profile->mClients; p = p->next) ++n;
  return n;
}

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
    ++*releases;
    this->~CountingModule();
    KREL_Memory_Free(this);
    return KREL_OK;
  }
  KREL_RESULT update(ProfileSystem *, uint32_t elapsedMs) override {
    runs.push_back(elapsedMs);
    return result;
  }
  static CountingModule *make(int *releases, uint32_t intervalMs) {
    CountingModule *m = new (KREL_Memory_Calloc(sizeof(CountingModule))) CountingModule();
    m->releases = releases;
    m->mIntervalMs = intervalMs;
    return m;
  }
  int *releases = nullptr;
  std::vector<uint32_t> runs;
  KREL_RESULT result = KREL_OK;
};

class KrelProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline = global()->memPool->currentBytes();
    ASSERT_EQ(graph.init(TestSystem::Settings()), KREL_OK);
    graphBytes = global()->memPool->currentBytes() - baseline;
  }
  void TearDown() override {
    EXPECT_EQ(Profile::release(), KREL_OK);
    EXPECT_EQ(Profile::instance(), nullptr);
    EXPECT_EQ(global()->profileCPU, nullptr);
    EXPECT_EQ(global()->profileDSP, nullptr);
    EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr);
    for (DSPI *u : units) graph.freeUnit(u);
    units.clear();
    graph.close();
    EXPECT_EQ(global()->memPool->currentBytes(), baseline);
  }
  uint16_t start() {
    const uint16_t port = freePort();
    EXPECT_EQ(Profile::create(port), KREL_OK);
    return port;
  }
  // One tick of 50 ms of update and engine time.
  KREL_RESULT tick(uint32_t ms = 50) {
    clock.advanceMs(ms);
    const KREL_RESULT result = Profile::update(&system, ms);
    EXPECT_TRUE(Profile::instance()->checkInvariants());
    return result;
  }
  // A peer accepted by the server.
  void join(Peer &peer) {
    ASSERT_TRUE(peer.connected);
    const int before = countClients();
    ASSERT_EQ(tick(), KREL_OK);
    ASSERT_EQ(countClients(), before + 1);
  }
  DSPI *unit(const char *name) {
    KREL_DSP_DESCRIPTION_EX d = unitDescription(name, 0, nullptr);
    DSPI *u = nullptr;
    EXPECT_EQ(graph.createDSP(&d, &u), KREL_OK);
    units.push_back(u);
    return u;
  }

  TestSystem graph;
  TestProfileSystem system{&graph};
  SteppedClock clock;
  std::vector<DSPI *> units;
  uint32_t baseline = 0;    // before the graph
  uint32_t graphBytes = 0;  // what the graph holds from the start
};

TEST_F(KrelProfile, PortZeroListensOn9264AtTheLoopbackAddressOnly) {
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
  CountingModule module;
  EXPECT_EQ(Profile::update(&system, 50), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(Profile::sendPacket(packet), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(Profile::registerModule(&module), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileCPU::create(), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(ProfileDSP::create(), KREL_ERR_UNINITIALIZED);
  EXPECT_EQ(global()->profileCPU, nullptr);
  EXPECT_EQ(global()->profileDSP, nullptr);
}

TEST_F(KrelProfile, ATakenPortFailsTheStartAndLeavesNothing) {
  int holder = -1;
  ASSERT_EQ(Net::listen(Net::kLoopbackAddress, 0, &holder), KREL_OK);
  EXPECT_EQ(Profile::create(boundPort(holder)), KREL_ERR_NET_SOCKET);
  EXPECT_EQ(Profile::instance(), nullptr);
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
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(tick(), KREL_OK);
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
    EXPECT_EQ(floatAt(p.bytes, 12), system.dsp);
    EXPECT_EQ(floatAt(p.bytes, 16), system.stream);
    EXPECT_EQ(floatAt(p.bytes, 20), system.update);
    EXPECT_EQ(floatAt(p.bytes, 24), system.geometry);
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
  profileWriteHeader(packet, ProfilePacketHeader{28, 0, KREL_PROFILE_PACKET_CPU, 0, 1, 0});
  clock.advanceMs(200);
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  clock.advanceMs(200);
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  // Another type's packet goes to no slot.
  packet[8] = KREL_PROFILE_PACKET_DSP;
  ASSERT_EQ(Profile::sendPacket(packet), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 28u);
  EXPECT_EQ(client->slots[1].pending, 0u);

  ASSERT_EQ(Profile::update(&system, 50), KREL_OK);
  EXPECT_EQ(client->slots[0].pending, 0u);
  const std::vector<Packet> got = peer.packets();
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
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  EXPECT_EQ(client->slots[0].type, KREL_PROFILE_PACKET_CPU);
  EXPECT_EQ(client->slots[0].intervalMs, 250u);
  EXPECT_EQ(client->slots[1].type, ProfileSlot::kFree);

  peer.send(request(KREL_PROFILE_PACKET_CPU, 0));
  peer.send(request(KREL_PROFILE_PACKET_CHANNEL, 300));
  ASSERT_EQ(tick(), KREL_OK);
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
  EXPECT_EQ(client->slots[0].type, ProfileSlot::kFree);
  EXPECT_EQ(client->slots[1].type, KREL_PROFILE_PACKET_DSP);
  const std::vector<Packet> got = peer.packets();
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
    peer.send(request(KREL_PROFILE_PACKET_CPU, 100 + subtype, 18, 0, static_cast<uint8_t>(subtype)));
  }
  ASSERT_EQ(tick(), KREL_OK);
  ProfileClient *client = clientAt(0);
  for (int i = 0; i < ProfileClient::kSlots; ++i) {
    EXPECT_EQ(client->slots[i].subtype, i);
    EXPECT_EQ(client->slots[i].intervalMs, 100u + i);
  }
  EXPECT_EQ(countClients(), 1);
}

TEST_F(KrelProfile, ARequestInPiecesCompletesOnALaterTick) {
  const uint16_t port = start();
  Peer peer(port);
  join(peer);
  const std::vector<uint8_t> r = request(KREL_PROFILE_PACKET_CPU, 100);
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
  served.send(request(KREL_PROFILE_PACKET_CPU, 1));

  struct Case {
    const char *what;
    uint32_t declaredSize;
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
    EXPECT_EQ(countClients(), c.dropsAtOnce ? 1 : 2) << c.what;
    if (!c.dropsAtOnce) {
      // The partial request waits, without holding up the ticks, until it
      // has waited longer than the time-out.
      for (uint32_t waited = 100; waited <= Profile::kRequestTimeoutMs; waited += 50) {
        ASSERT_EQ(tick(), KREL_OK) << c.what;
      }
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
  peer.send(request(KREL_PROFILE_PACKET_DSP, 300, 16384));
  peer.send(request(KREL_PROFILE_PACKET_CPU, 100, 40, KREL_PROFILE_PACKET_CPU));  // not a request
  peer.send(request(KREL_PROFILE_PACKET_CPU, 200, 18));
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
  EXPECT_EQ(Profile::update(nullptr, 0), KREL_ERR_INVALID_PARAM);
  // The first update ticks at once; later ones once 50 ms have gathered.
  ASSERT_EQ(Profile::update(&system, 0), KREL_OK);
  EXPECT_EQ(everyTick->runs, std::vector<uint32_t>({50}));
  ASSERT_EQ(Profile::update(&system, 30), KREL_OK);
  ASSERT_EQ(Profile::update(&system, 30), KREL_OK);
  ASSERT_EQ(Profile::update(&system, 70), KREL_OK);
  EXPECT_EQ(everyTick->runs, std::vector<uint32_t>({50, 60, 70}));
  EXPECT_EQ(slow->runs, std::vector<uint32_t>({180}));

  slow->result = KREL_ERR_INTERNAL;
  // Due again after 150 ms: its failure is the tick's.
  ASSERT_EQ(Profile::update(&system, 50), KREL_OK);
  ASSERT_EQ(Profile::update(&system, 50), KREL_OK);
  EXPECT_EQ(Profile::update(&system, 50), KREL_ERR_INTERNAL);
  EXPECT_EQ(everyTick->runs.size(), 6u);
  EXPECT_EQ(Profile::release(), KREL_OK);
  EXPECT_EQ(releases, 2);
}

TEST_F(KrelProfile, ACPUFigureThatCannotBeReadFailsTheTick) {
  start();
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  system.cpuResult = KREL_ERR_INVALID_HANDLE;
  EXPECT_EQ(Profile::update(&system, 50), KREL_ERR_INVALID_HANDLE);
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
  for (size_t at = 17; at + 61 <= packet.size(); at += 61) {
    const uint8_t *e = packet.data() + at;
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
  ASSERT_EQ(graph.soundCard->addInputNow(a, 1, nullptr, 1), KREL_OK);
  ASSERT_EQ(graph.soundCard->addInputNow(c, 1, nullptr, 1), KREL_OK);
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
    ASSERT_EQ(tick(), KREL_OK);
    got = peer.packets();
  }
  ASSERT_FALSE(got.empty());
  const Packet &p = got[0];
  EXPECT_EQ(p.type, KREL_PROFILE_PACKET_DSP);
  EXPECT_EQ(p.version, 2);
  ASSERT_EQ(p.size, 17u + 61u * 6u);
  EXPECT_FLOAT_EQ(floatAt(p.bytes, 12), system.dsp / 100.0f);
  EXPECT_EQ(p.bytes[16], std::max(graph.outputChannels, graph.maxInputChannels));
  const std::vector<Entry> e = entries(p.bytes);
  const char *order[] = {"Krel SoundCard Unit", "A", "B", "D", "C", "B"};
  const uint32_t inputs[] = {2, 1, 1, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(e[i].name, order[i]) << i;
    EXPECT_EQ(e[i].inputs, inputs[i]) << i;
  }
  EXPECT_EQ(e[2].id, e[5].id);
  EXPECT_NE(e[1].id, e[4].id);
  EXPECT_EQ(e[1].active, 1);
  EXPECT_EQ(e[4].bypass, 1);
  EXPECT_EQ(e[1].level, a->mDepth);
  EXPECT_EQ(e[3].level, d->mDepth);
}

TEST_F(KrelProfile, DSPWalkGrowsItsStackAndPacketPastTheirFirstSizes) {
  start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(graph.soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
  }
  ASSERT_EQ(Profile::update(&system, 50), KREL_OK);
  ProfileDSP *dsp = static_cast<ProfileDSP *>(global()->profileDSP);
  EXPECT_EQ(dsp->mCount, fanIn + 1);
  EXPECT_EQ(dsp->packetBytes(), 17u + 61u * (fanIn + 1));
  EXPECT_GE(dsp->mStackCapacity, fanIn);
  EXPECT_TRUE(dsp->checkInvariants());
  std::vector<uint8_t> packet(dsp->mPacket, dsp->mPacket + dsp->packetBytes());
  const std::vector<Entry> e = entries(packet);
  ASSERT_EQ(e.size(), static_cast<size_t>(fanIn + 1));
  EXPECT_EQ(e[0].inputs, static_cast<uint32_t>(fanIn));
  for (int i = 1; i <= fanIn; ++i) {
    EXPECT_EQ(e[i].name, "leaf") << i;
    EXPECT_EQ(e[i].inputs, 0u) << i;
    EXPECT_EQ(e[i].id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(units[i - 1]))) << i;
  }
}

TEST_F(KrelProfile, ASlowReaderGetsWholePacketsWhenSendsResumeWhereTheyStopped) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(graph.soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
  }
  const uint32_t dspBytes = 17 + 61 * (fanIn + 1);
  Peer peer(port, 4096);
  join(peer);
  const int small = 4096;
  setsockopt(clientAt(0)->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  peer.send(request(KREL_PROFILE_PACKET_DSP, 1));
  peer.send(request(KREL_PROFILE_PACKET_CPU, 1));
  // The peer reads nothing for a while: sends stop part-way through a
  // packet and every later tick must continue that packet first.
  std::vector<Packet> got;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(tick(), KREL_OK) << i;
    if (i >= 20) {
      for (const Packet &p : peer.packets()) got.push_back(p);
    }
  }
  for (int i = 0; i < 20; ++i) {
    usleep(1000);
    for (const Packet &p : peer.packets()) got.push_back(p);
  }
  int dspPackets = 0, cpuPackets = 0;
  for (const Packet &p : got) {
    const bool dsp = p.type == KREL_PROFILE_PACKET_DSP && p.size == dspBytes;
    const bool cpu = p.type == KREL_PROFILE_PACKET_CPU && p.size == ProfileCPU::kPacketBytes;
    ASSERT_TRUE(dsp || cpu) << "type " << int(p.type) << " size " << p.size;
    dspPackets += dsp;
    cpuPackets += cpu;
  }
  EXPECT_GE(dspPackets, 2);
  EXPECT_GE(cpuPackets, 2);
  EXPECT_EQ(countClients(), 1);
}

// While armed, the allocation with this index (counted from arming) fails.
int sFailAt = -1;
int sAllocations = 0;
void *failingAlloc(uint32_t size, uint32_t type, const char *source) {
  if (sFailAt >= 0 && sAllocations++ == sFailAt) return nullptr;
  return defaultAlloc(size, type, source);
}
void *failingRealloc(void *pointer, uint32_t size, uint32_t type, const char *source) {
  if (sFailAt >= 0 && sAllocations++ == sFailAt) return nullptr;
  return defaultRealloc(pointer, size, type, source);
}

class FailingAllocations {
 public:
  explicit FailingAllocations(int index) {
    sFailAt = index;
    sAllocations = 0;
    global()->memPool->setCallbacks(failingAlloc, failingRealloc, defaultFree);
  }
  ~FailingAllocations() {
    sFailAt = -1;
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
      module = created == KREL_OK ? ProfileDSP::create() : created;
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
    EXPECT_EQ(Profile::release(), KREL_OK);
    EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr) << index;
    EXPECT_EQ(global()->memPool->currentBytes(), baseline + graphBytes) << index;
  }
  EXPECT_GE(failures, 7);
  // A client record, then a slot buffer.
  ASSERT_EQ(Profile::create(port), KREL_OK);
  {
    Peer peer(port);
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
    EXPECT_EQ(Profile::sendPacket(packet), KREL_ERR_MEMORY);
  }
  EXPECT_EQ(clientAt(0)->slots[0].pending, 0u);
}

TEST_F(KrelProfile, AWalkThatCannotGrowGives43AndTheNextTickListsEveryUnit) {
  start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  const int fanIn = 320;
  for (int i = 0; i < fanIn; ++i) {
    ASSERT_EQ(graph.soundCard->addInputNow(unit("leaf"), 1, nullptr, 1), KREL_OK);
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
    EXPECT_TRUE(dsp->checkInvariants()) << index;
    if (!failed) {
      EXPECT_EQ(result, KREL_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(result, KREL_ERR_MEMORY) << index;
  }
  EXPECT_GE(failures, 3);
  ASSERT_EQ(dsp->mCount, fanIn + 1);
  std::vector<uint8_t> packet(dsp->mPacket, dsp->mPacket + dsp->packetBytes());
  const std::vector<Entry> e = entries(packet);
  for (int i = 1; i <= fanIn; ++i) {
    EXPECT_EQ(e[i].id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(units[i - 1]))) << i;
  }
}

TEST_F(KrelProfile, MemoryReportCountsServerClientsAndModules) {
  const uint16_t port = start();
  ASSERT_EQ(ProfileDSP::create(), KREL_OK);
  ASSERT_EQ(ProfileCPU::create(), KREL_OK);
  Peer peer(port);
  join(peer);
  MemoryTracker tracker = {};
  Profile *profile = Profile::instance();
  ASSERT_EQ(profile->getMemoryUsed(&tracker), KREL_OK);
  const uint32_t dsp = sizeof(ProfileDSP) + sizeof(DSPI *) * 32 + 17 + (61 + sizeof(DSPI *)) * 300;
  EXPECT_EQ(tracker.total(), sizeof(Profile) + sizeof(ProfileClient) + dsp + sizeof(ProfileCPU));
  // Counted once per pass.
  ASSERT_EQ(profile->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), sizeof(Profile) + sizeof(ProfileClient) + dsp + sizeof(ProfileCPU));
  profile->getMemoryUsed(nullptr);
}

}  // namespace
}  // namespace Krel
