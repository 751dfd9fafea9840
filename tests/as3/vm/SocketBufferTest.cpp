// Socket buffers and the locked channel a script socket shares with its
// worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "as3/vm/support/SocketBuffer.h"
#include "kernel/Thread.h"

namespace Ambrel {
namespace AS3 {
namespace {

Ptr<SocketBuffer> NewBuffer() { return Ptr<SocketBuffer>::Adopt(new SocketBuffer()); }

// Storage grows only when the new total passes the capacity. In the rows, 6 bytes give 6 + 1 = 7,
// rounded to 8; the next 2 bytes fill those 8 exactly, so nothing grows; the ninth byte gives 9 +
// 2 = 11, rounded to 12.
TEST(SocketBufferTest, WritesAppendInOrderAndGrowByAQuarterRoundedToFour) {
  Ptr<SocketBuffer> buf = NewBuffer();
  struct Row {
    SInt32 bytes;
    UInt32 size, capacity;
  };
  // (s + n) + (s + n) / 4 rounded up to 4 whenever s + n passes it.
  const Row rows[] = {{2, 2, 4}, {4, 6, 8}, {2, 8, 8}, {1, 9, 12}, {20, 29, 36}};
  // Runs on across the rows, so the byte at index i must equal i at the end, which shows that each
  // growth kept the earlier bytes.
  UInt8 next = 0;
  for (const Row& row : rows) {
    std::vector<UInt8> bytes;
    for (SInt32 i = 0; i < row.bytes; ++i) bytes.push_back(next++);
    EXPECT_EQ(buf->Write(bytes.data(), row.bytes), row.bytes);
    EXPECT_EQ(buf->GetSize(), row.size);
    EXPECT_EQ(buf->GetCapacity(), row.capacity);
  }
  for (UInt32 i = 0; i < buf->GetSize(); ++i) ASSERT_EQ(buf->GetData()[i], UInt8(i));
  // A negative count is refused with -1 and leaves the 29 bytes as they were.
  EXPECT_EQ(buf->Write("x", -1), -1);
  EXPECT_EQ(buf->GetSize(), 29u);
}

TEST(SocketBufferTest, CompactKeepsUnreadBytesAndTheStorage) {
  Ptr<SocketBuffer> buf = NewBuffer();
  const char text[] = "0123456789";
  ASSERT_EQ(buf->Write(text, 10), 10);
  char got[4] = {};
  EXPECT_EQ(buf->Read(got, 3), 3);
  EXPECT_EQ(std::memcmp(got, "012", 3), 0);
  EXPECT_EQ(buf->BytesAvailable(), 7);
  // Taken before Compact, so the check after Empty covers both calls: neither may release or
  // shrink the storage.
  const UInt32 capacity = buf->GetCapacity();
  buf->Compact();
  EXPECT_EQ(buf->Tell(), 0);
  EXPECT_EQ(buf->GetLength(), 7);
  EXPECT_EQ(std::memcmp(buf->GetData(), "3456789", 7), 0);
  buf->Empty();
  EXPECT_EQ(buf->GetCapacity(), capacity);
  // Reads and skips stop at the end; seeks stay inside the data.
  EXPECT_EQ(buf->Read(got, 4), 0);
  // Offsets from kSeek_End count back from the end. On the emptied buffer that gives 0 - 1, which
  // is out of range; with 4 bytes, an offset of 2 lands on 4 - 2 = 2.
  EXPECT_EQ(buf->Seek(1, kSeek_End), -1);
  ASSERT_EQ(buf->Write(text, 4), 4);
  EXPECT_EQ(buf->Seek(2, kSeek_End), 2);
  // Skip returns how far it moved, not the new position: 2 of the 4 bytes were left, so asking for
  // 9 yields 2.
  EXPECT_EQ(buf->Skip(9), 2);
  EXPECT_EQ(buf->Rewind(), 0);
}

class SocketChannelTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test uses a channel whose
  // Init failed. Each test gets its own fixture object and so starts with an empty channel.
  void SetUp() override { ASSERT_TRUE(mChannel.Init()); }
  SocketChannel mChannel;
};

TEST_F(SocketChannelTest, TypedReadsNeedTheirWholeSizeAndLeaveThePositionOtherwise) {
  const UInt8 three[] = {1, 2, 3};
  ASSERT_TRUE(mChannel.Receive(three, 3));
  UInt32 i = 0;
  double d = 0;
  EXPECT_FALSE(mChannel.ReadInt(&i));
  EXPECT_FALSE(mChannel.ReadDouble(&d));
  EXPECT_EQ(mChannel.GetBytesAvailable(), 3u);
  UInt16 s = 0;
  // Two bytes suffice for a short even though the wider reads just failed. It takes 1 and 2,
  // giving 513, and leaves the 3, which ReadBoolean then reports as true because it is not zero.
  ASSERT_TRUE(mChannel.ReadShort(&s));
  const UInt16 expected = UInt16(1 | (2 << 8));  // machine order, little-endian
  EXPECT_EQ(s, expected);
  bool b = false;
  ASSERT_TRUE(mChannel.ReadBoolean(&b));
  EXPECT_TRUE(b);
  UInt8 byte;
  EXPECT_FALSE(mChannel.ReadByte(&byte));

  // Both values are exact in binary, so they can be compared with plain equality after the trip
  // through bytes.
  const float f = 1.25f;
  const double e = -2.5;
  ASSERT_TRUE(mChannel.Receive(&f, 4));
  ASSERT_TRUE(mChannel.Receive(&e, 8));
  float fo = 0;
  ASSERT_TRUE(mChannel.ReadFloat(&fo));
  ASSERT_TRUE(mChannel.ReadDouble(&d));
  EXPECT_EQ(fo, f);
  EXPECT_EQ(d, e);
}

TEST_F(SocketChannelTest, WritesGoToTheOutputInOrder) {
  // Only the low bits of a wider argument are written: 0x1FF becomes 0xFF, and 0xABCD1234 below
  // becomes the short 0x1234, sent as 0x34, 0x12.
  ASSERT_TRUE(mChannel.WriteByte(0x1FF));
  ASSERT_TRUE(mChannel.WriteBoolean(true));
  ASSERT_TRUE(mChannel.WriteShort(0xABCD1234));
  ASSERT_TRUE(mChannel.WriteInt(0x01020304));
  ASSERT_TRUE(mChannel.WriteBytes("xy", 2));
  // A null pointer is accepted when the count is 0 and adds nothing, so the total is 1 + 1 + 2 + 4
  // + 2 = 10.
  ASSERT_TRUE(mChannel.WriteBytes(nullptr, 0));
  EXPECT_EQ(mChannel.GetBytesPending(), 10u);
  std::vector<UInt8> sent;
  auto collect = [](void* user, const UInt8* bytes, UInt32 count) {
    auto* out = static_cast<std::vector<UInt8>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return SPInt(count);
  };
  ASSERT_TRUE(mChannel.SendOutput(collect, &sent));
  const std::vector<UInt8> expected = {0xFF, 1, 0x34, 0x12, 4, 3, 2, 1, 'x', 'y'};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(mChannel.GetBytesPending(), 0u);
}

// A peer that takes at most Limit bytes a call for Calls calls, then
// nothing (a full socket) or an error.
struct ShortSender {
  UInt32 Limit;
  UInt32 Calls;
  // Returned once Calls has run out: 0 ends the pass with success, -1 makes SendOutput fail.
  SPInt After;
  std::vector<UInt8> Got;
  static SPInt Send(void* user, const UInt8* bytes, UInt32 count) {
    auto* s = static_cast<ShortSender*>(user);
    // Tested before the decrement, because Calls is unsigned and would wrap past 0.
    if (s->Calls == 0) return s->After;
    --s->Calls;
    const UInt32 n = Min(count, s->Limit);
    s->Got.insert(s->Got.end(), bytes, bytes + n);
    return SPInt(n);
  }
};

TEST_F(SocketChannelTest, BytesThePeerDoesNotTakeStayForTheNextPass) {
  // FirstPass is what one SendOutput call should get rid of. Output is offered in pieces of up to
  // 512 bytes, and a piece taken short ends the pass, hence 300 in the second row despite the 100
  // calls allowed. In the error row the two accepted pieces still count, leaving 1300 - 1024 = 276
  // pending.
  struct Case {
    UInt32 Limit, Calls;
    SPInt After;
    bool Ok;
    UInt32 FirstPass;
  } cases[] = {
      {512, 100, 0, true, 1300},  // all taken
      {300, 100, 0, true, 300},   // first piece taken short
      {512, 1, 0, true, 512},     // full after one piece
      {512, 2, -1, false, 1024},  // error after two pieces
      {512, 0, 0, true, 0},       // full at once
  };
  for (const Case& c : cases) {
    SocketChannel channel;
    ASSERT_TRUE(channel.Init());
    std::vector<UInt8> data(1300);
    for (UInt32 i = 0; i < data.size(); ++i) data[i] = UInt8(i * 13);
    ASSERT_TRUE(channel.WriteBytes(data.data(), UInt32(data.size())));
    ShortSender sender{c.Limit, c.Calls, c.After, {}};
    // Starts at a value no case expects, so the row that sends nothing also proves that SendOutput
    // stores the 0.
    UInt32 sent = 99;
    EXPECT_EQ(channel.SendOutput(ShortSender::Send, &sender, &sent), c.Ok) << c.Limit << "/" << c.Calls;
    EXPECT_EQ(sent, c.FirstPass) << c.Limit << "/" << c.Calls;
    EXPECT_EQ(channel.GetBytesPending(), 1300 - c.FirstPass);
    // A later pass that takes everything sends the rest, in order.
    sender.Limit = 512;
    sender.Calls = 100;
    ASSERT_TRUE(channel.SendOutput(ShortSender::Send, &sender));
    // Got collects both passes, so equality with data means that no byte was lost, repeated or
    // reordered where the first pass stopped.
    EXPECT_EQ(sender.Got, data) << c.Limit << "/" << c.Calls;
    EXPECT_EQ(channel.GetBytesPending(), 0u);
  }
}

TEST_F(SocketChannelTest, ShortReadBytesFailsAndLeavesDestinationAndPosition) {
  UByteArray dest;
  // This marker byte shows that ReadBytes appends to the destination instead of replacing its
  // contents.
  ASSERT_TRUE(dest.PushBack(0xAA));
  ASSERT_TRUE(mChannel.ReadBytes(&dest, 0));  // nothing available: nothing read
  EXPECT_EQ(dest.GetSize(), 1u);

  const UInt8 five[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(mChannel.Receive(five, 5));
  EXPECT_FALSE(mChannel.ReadBytes(&dest, 6));
  EXPECT_EQ(dest.GetSize(), 1u);
  EXPECT_EQ(mChannel.GetBytesAvailable(), 5u);

  ASSERT_TRUE(mChannel.ReadBytes(&dest, 2));
  // A count of 0 asks for everything available, here the remaining 3 bytes. With an empty input,
  // as above, that is still a success.
  ASSERT_TRUE(mChannel.ReadBytes(&dest, 0));
  const std::vector<UInt8> got(dest.begin(), dest.end());
  EXPECT_EQ(got, std::vector<UInt8>({0xAA, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mChannel.GetBytesAvailable(), 0u);
}

TEST_F(SocketChannelTest, PeekCopiesWithoutTakingAndDiscardTakesAtMostWhatIsThere) {
  const UInt8 four[] = {9, 8, 7, 6};
  ASSERT_TRUE(mChannel.Receive(four, 4));
  UInt8 got[5] = {};
  EXPECT_FALSE(mChannel.Peek(got, 5));
  EXPECT_EQ(got[0], 0) << "a short peek copies nothing";
  ASSERT_TRUE(mChannel.Peek(got, 3));
  ASSERT_TRUE(mChannel.Peek(got, 3));
  EXPECT_EQ(std::vector<UInt8>(got, got + 3), std::vector<UInt8>({9, 8, 7}));
  EXPECT_EQ(mChannel.GetBytesAvailable(), 4u);
  mChannel.Discard(1);
  ASSERT_TRUE(mChannel.Peek(got, 3));
  EXPECT_EQ(std::vector<UInt8>(got, got + 3), std::vector<UInt8>({8, 7, 6}));
  // Only 3 bytes are left, so the discard stops there and the available count ends at 0 instead of
  // wrapping below it.
  mChannel.Discard(10);
  EXPECT_EQ(mChannel.GetBytesAvailable(), 0u);
  EXPECT_TRUE(mChannel.Peek(got, 0));
}

// A script that writes faster than the peer takes meets the cap: the
// write that would pass it fails whole and the output keeps its bytes.
TEST_F(SocketChannelTest, WritesPastThePendingCapFailWithoutWritingAnything) {
  std::vector<UInt8> block(1u << 20, 0x5A);
  // The division drops any remainder, so the equality check after the loop holds only while the
  // cap is a whole number of 1 MB blocks.
  const UInt32 blocks = SocketChannel::kMaxPendingBytes / UInt32(block.size());
  for (UInt32 i = 0; i < blocks; ++i) ASSERT_TRUE(mChannel.WriteBytes(block.data(), UInt32(block.size()))) << i;
  EXPECT_EQ(mChannel.GetBytesPending(), SocketChannel::kMaxPendingBytes);
  EXPECT_FALSE(mChannel.WriteByte(1));
  EXPECT_FALSE(mChannel.WriteBytes(block.data(), 2));
  // Pending bytes plus this count would wrap in 32 bits to one less than the pending size and seem
  // to fit. The count is also far larger than the block, so the call has to be refused before any
  // byte is read.
  EXPECT_FALSE(mChannel.WriteBytes(block.data(), 0xFFFFFFFFu));
  EXPECT_EQ(mChannel.GetBytesPending(), SocketChannel::kMaxPendingBytes);
  // Once the peer took some, writes fit again.
  auto takeHalf = [](void* user, const UInt8*, UInt32 count) {
    UInt32* left = static_cast<UInt32*>(user);
    const UInt32 n = Min(count, *left);
    *left -= n;
    return SPInt(n);
  };
  // Half the cap has to be at least one block, or the final write would not fit. Once left reaches
  // 0 the sender returns 0, which counts as a full peer and not as an error.
  UInt32 left = SocketChannel::kMaxPendingBytes / 2;
  ASSERT_TRUE(mChannel.SendOutput(takeHalf, &left));
  EXPECT_TRUE(mChannel.WriteBytes(block.data(), UInt32(block.size())));
}

TEST_F(SocketChannelTest, AvailableCountsUnreadBytesBeforeAndAfterCompaction) {
  const char text[] = "0123456789";
  ASSERT_TRUE(mChannel.Receive(text, 10));
  UByteArray dest;
  ASSERT_TRUE(mChannel.ReadBytes(&dest, 3));
  EXPECT_EQ(mChannel.GetBytesAvailable(), 7u);
  // The argument is the number of bytes the pass received, not the number unread: 3 of the 10 are
  // already gone, and the count must stay at 7.
  ASSERT_TRUE(mChannel.EndReceivePass(10));
  EXPECT_EQ(mChannel.GetBytesAvailable(), 7u);
  UInt32 v = 0;
  ASSERT_TRUE(mChannel.ReadInt(&v));
  EXPECT_EQ(std::memcmp(&v, "3456", 4), 0);
}

TEST_F(SocketChannelTest, EventsArriveInPostingOrderAndDataOnlyWhenBytesRemain) {
  ASSERT_TRUE(mChannel.PostEvent(SocketEvent::kConnect, nullptr, 0));
  ASSERT_TRUE(mChannel.EndReceivePass(0));  // empty input: no data event
  ASSERT_TRUE(mChannel.Receive("abc", 3));
  ASSERT_TRUE(mChannel.EndReceivePass(3));
  ASSERT_TRUE(mChannel.PostEvent(SocketEvent::kClose, nullptr, 0));
  SocketEventList events;
  mChannel.TakeEvents(&events);
  ASSERT_EQ(events.GetSize(), 3u);
  EXPECT_EQ(events[0]->GetKind(), SocketEvent::kConnect);
  EXPECT_EQ(events[1]->GetKind(), SocketEvent::kData);
  ASSERT_EQ(events[1]->GetValues().GetSize(), 1u);
  EXPECT_EQ(events[1]->GetValues()[0], 3);
  EXPECT_EQ(events[2]->GetKind(), SocketEvent::kClose);
  // A count of 1 shows that TakeEvents hands its references over; the second call then finds the
  // queue empty.
  EXPECT_EQ(events[0]->GetRefCount(), 1);  // the taken list holds them alone
  SocketEventList again;
  mChannel.TakeEvents(&again);
  EXPECT_TRUE(again.IsEmpty());
}

// The i * 7 part alone repeats every 251 bytes. Adding i >> 9 shifts the pattern every 512 bytes,
// so lost or repeated stretches show up: i = 0 and i = 251 both give 0, but i = 753 gives 1.
UInt8 PatternByte(UInt32 i) { return UInt8((i * 7 + (i >> 9)) % 251); }

constexpr UInt32 kMegabyte = 1u << 20;

// Failed is atomic, while Sent is a plain vector that only the worker touches until the test has
// waited for it to finish.
struct TransferState {
  SocketChannel* pChannel;
  std::atomic<bool> Failed{false};
  std::vector<UInt8> Sent;
};

// The worker side: receive 1 MB in pieces, then send what the script
// wrote until 1 MB has gone out.
int WorkerMain(KernelThread*, void* user) {
  TransferState* state = static_cast<TransferState*>(user);
  UInt8 piece[SocketChannel::kPieceBytes];
  for (UInt32 pos = 0; pos < kMegabyte;) {
    // The size varies with the position so that pieces do not line up with the reader's requests.
    // It stays above 0 only while kPieceBytes is larger than 96, and the second bound makes the
    // loop end on exactly 1 MB.
    const UInt32 n = Min<UInt32>(SocketChannel::kPieceBytes - (pos % 97), kMegabyte - pos);
    for (UInt32 i = 0; i < n; ++i) piece[i] = PatternByte(pos + i);
    if (!state->pChannel->Receive(piece, n) || !state->pChannel->EndReceivePass(n)) state->Failed = true;
    pos += n;
  }
  auto collect = [](void* user, const UInt8* bytes, UInt32 count) {
    auto* out = static_cast<std::vector<UInt8>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return SPInt(count);
  };
  // Bounds the loop if bytes never arrive; SendOutput also succeeds with nothing pending, so it
  // gives no sign of when to stop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (state->Sent.size() < kMegabyte && std::chrono::steady_clock::now() < deadline) {
    if (!state->pChannel->SendOutput(collect, &state->Sent)) state->Failed = true;
    std::this_thread::yield();
  }
  return 0;
}

TEST_F(SocketChannelTest, CarriesAMegabyteEachWayBetweenTwoThreads) {
  TransferState state;
  state.pChannel = &mChannel;
  Ptr<KernelThread> worker = Ptr<KernelThread>::Adopt(new KernelThread(WorkerMain, &state, 0));
  ASSERT_TRUE(worker->Start());

  // The script side reads in odd sizes, typed and bulk, and writes back.
  UByteArray got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  UInt32 written = 0;
  while ((got.GetSize() < kMegabyte || written < kMegabyte) && std::chrono::steady_clock::now() < deadline) {
    // Ranges from 1 to 1000, cut to what is still missing. With 0 bytes held it asks for 1, with 1
    // for 2, both through ReadBytes; with 3 it asks for 4, a multiple of 4, and uses ReadInt. At 0
    // no read is made.
    const UInt32 want = Min<UInt32>(1 + (got.GetSize() % 1000), kMegabyte - UInt32(got.GetSize()));
    if (want && (want & 3) == 0) {
      UInt32 v;
      if (mChannel.ReadInt(&v)) {
        const UInt8* b = reinterpret_cast<const UInt8*>(&v);
        got.Append(b, 4);
      }
    } else if (want) {
      // The result can be ignored: a short read changes nothing, so the next turn simply asks for
      // the same amount again.
      mChannel.ReadBytes(&got, want);
    }
    if (written < kMegabyte) {
      UInt8 chunk[300];
      const UInt32 n = Min<UInt32>(sizeof chunk, kMegabyte - written);
      // The + 1 makes this direction's bytes differ from the incoming ones, so a mix-up of input
      // and output would be noticed.
      for (UInt32 i = 0; i < n; ++i) chunk[i] = PatternByte(written + i + 1);
      // The worker sends nothing until it has received its whole megabyte, so up to 1 MB can pile
      // up here and has to fit under the pending cap.
      ASSERT_TRUE(mChannel.WriteBytes(chunk, n));
      written += n;
    }
  }
  // The worker has to be finished before Sent is read, since no lock guards it.
  ASSERT_TRUE(SyncObject::WaitFor(worker.Get(), -1));
  EXPECT_FALSE(state.Failed);
  ASSERT_EQ(got.GetSize(), kMegabyte);
  for (UInt32 i = 0; i < kMegabyte; ++i) ASSERT_EQ(got[i], PatternByte(i)) << i;
  ASSERT_EQ(state.Sent.size(), kMegabyte);
  for (UInt32 i = 0; i < kMegabyte; ++i) ASSERT_EQ(state.Sent[i], PatternByte(i + 1)) << i;
  SocketEventList events;
  mChannel.TakeEvents(&events);
  EXPECT_GT(events.GetSize(), 0u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
