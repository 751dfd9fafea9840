// flash.net.Socket as scripts use it, in a movie's VM over the player
// library, against loopback peers of the test: the byte order on the
// wire, reads that find too few bytes, the closed-socket and error
// paths, the host list and the connect time-out.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "as3/lib/flash_net/Socket.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "tests/as3/root/LoopbackPeer.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Drives a script socket through the fixture's Read, Write and Call helpers while a peer function
// answers on a loopback port from another thread. Listeners built from the records below put event
// names and event objects into one shared trail, which the helpers search, filter and reset.
// Events of the connection are delivered while ExecuteActions runs on the test thread, so a test
// that waits for the peer has to pump; a refused connect or a failed read leaves its event in the
// trail by the time the call returns. Tests wait for bytesAvailable before they read, because the
// read calls themselves do not wait.
constexpr UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
// The name in a record serves twice: NewSocket passes it to addEventListener as the event type,
// and the tests look for the same string in the trail.
constexpr NativeMethodRecord kOnConnect = {RecordCall, nullptr, "connect", nullptr, kAnyCount};
constexpr NativeMethodRecord kOnClose = {RecordCall, nullptr, "close", nullptr, kAnyCount};
constexpr NativeMethodRecord kOnData = {RecordCall, nullptr, "socketData", nullptr, kAnyCount};
constexpr NativeMethodRecord kOnIOError = {RecordCall, nullptr, "ioError", nullptr, kAnyCount};
constexpr NativeMethodRecord kOnSecurityError = {RecordCall, nullptr, "securityError", nullptr, kAnyCount};

// What a call threw: its class name and errorID; ("", 0) for nothing.
typedef std::pair<std::string, SInt32> Thrown;
// Comparing the number alone would not do: the EOFError and IOError of the socket also carry
// errorID 0, so the empty class name is what says that nothing was thrown.
const Thrown kNothing("", 0);

// Two upper-case digits for each byte with single spaces between them, so {1, 171} becomes "01 AB"
// and an empty list becomes "".
std::string Hex(const std::vector<UInt32>& bytes) {
  std::string out;
  // Room for two digits and the terminator. snprintf cuts anything longer, so a value above 0xFF
  // cannot write past the end.
  char b[4];
  for (UInt32 v : bytes) {
    std::snprintf(b, sizeof(b), "%02X", v);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

class SocketClassTest : public ScriptRootFixture {
 protected:
  // The fixture's own set-up runs first because the movie and mSupport come from it. A fatal
  // failure in here makes gtest skip the test body, so the tests can rely on a playing movie and
  // an allowed port.
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_GT(mServer.GetPort(), 0);
    AllowPorts({mServer.GetPort()});
  }
  void TearDown() override {
    // Without this the member would hold its script object until the test object is destroyed,
    // which is later than the fixture's teardown.
    mSocket = CountedValue();
    ScriptRootFixture::TearDown();
    // Asked last, when the socket reference and the fixture's state have been let go. The check
    // waits up to kPeerWaitMs for threads that are still winding down.
    EXPECT_TRUE(KernelThread::FinishAllThreads(kPeerWaitMs)) << "no socket thread is left";
  }
  void AllowPorts(const std::vector<int>& ports) {
    std::string list;
    for (int port : ports) list += (list.empty() ? "" : ",") + ("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(mSupport->SetSocketHosts(list.c_str()));
  }
  CountedValue IntValue(SInt32 v) const {
    CountedValue out;
    out.SetInt(v);
    return out;
  }
  CountedValue UIntValue(UInt32 v) const {
    CountedValue out;
    out.SetUInt(v);
    return out;
  }
  // A new Socket with listeners of every event it sends.
  CountedValue NewSocket(std::vector<CountedValue> args = {}) {
    // 16 is the length of the name, so the two arguments have to change together.
    ClassObject* c = Vm()->GetClassByName("flash.net.Socket", 16, Vm()->GetDefaultDomain());
    // EXPECT and not ASSERT, here and below: gtest's fatal checks need a function that returns
    // void. The test for null then keeps the construction from running without a class.
    EXPECT_NE(c, nullptr);
    GcRef<ScriptObject> made;
    if (c) {
      EXPECT_TRUE(Vm()->ConstructInstance(&made, c, UInt32(args.size()), args.empty() ? nullptr : args.data()));
    }
    CountedValue socket = ObjectValue(made.Get());
    // The listeners go on after the constructor has run, so an event sent during a connecting
    // constructor is not recorded. TheConstructorConnectsToItsHost looks at the connected property
    // instead.
    for (const NativeMethodRecord* r : {&kOnConnect, &kOnClose, &kOnData, &kOnIOError, &kOnSecurityError})
      Call(socket, "addEventListener", {StringValue(r->Name), Listener(r)});
    return socket;
  }
  // Delivers socket events until done() holds or the long wait passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // Delivery comes before the question, so done() sees the events of this same pass. It runs
      // on the test thread and may therefore call into the script socket.
      mpRoot->ExecuteActions();
      if (done()) return true;
      // Gives the socket and peer threads time to move bytes instead of spinning on the VM.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  UInt32 Available(const Value& socket) {
    UInt32 n = 0;
    Read(socket, "bytesAvailable").ToUInt32(&n);
    return n;
  }
  // A socket connected to an echo peer, mSocket.
  void ConnectToEcho() {
    // The peer has to be set up before the connect, or nobody would answer it.
    mServer.Serve(Echo);
    mSocket = NewSocket();
    Call(mSocket, "connect", {StringValue("127.0.0.1"), IntValue(mServer.GetPort())});
    // A fatal check inside a helper ends the helper, not the test that called it.
    ASSERT_TRUE(PumpUntil([&] { return Saw("connect"); }));
  }
  // Writes bytes and waits until the echo brought them back.
  void Echoed(const std::vector<UInt8>& bytes) {
    // Taken before the writes so that unread bytes are not mistaken for the echo. With 3 bytes
    // left over and 2 written, the wait ends at 5.
    const UInt32 before = Available(mSocket);
    for (UInt8 b : bytes) Call(mSocket, "writeByte", {IntValue(b)});
    ASSERT_TRUE(PumpUntil([&] { return Available(mSocket) >= before + bytes.size(); }));
  }
  // The next n bytes as readUnsignedByte gives them.
  std::vector<UInt32> TakeBytes(UInt32 n) {
    std::vector<UInt32> out;
    // Nothing in this loop waits, so callers first make sure that n bytes are there.
    for (UInt32 i = 0; i < n; ++i) {
      UInt32 v = 0;
      Call(mSocket, "readUnsignedByte").ToUInt32(&v);
      out.push_back(v);
    }
    return out;
  }
  // Searches the whole trail since its last reset, so an event delivered long before the call
  // counts as well.
  bool Saw(const char* name) const {
    for (const std::string& c : Trail().Calls)
      if (c == name) return true;
    return false;
  }
  // The texts of the ioError events so far, and forgets them.
  std::vector<std::string> TakeIOErrors() {
    std::vector<std::string> texts;
    // Calls and Events run in parallel: the event object of Calls[i] is Events[i].
    for (UPInt i = 0; i < Trail().Calls.size(); ++i) {
      if (Trail().Calls[i] != "ioError") continue;
      texts.push_back(Text(Read(Trail().Events[i], "text")));
    }
    // This resets the whole trail, not just the ioError entries. A connect or socketData event
    // recorded earlier can't be found by Saw after this call.
    Trail() = ListenerTrail();
    return texts;
  }
  Thrown CallThrowing(const Value& receiver, const char* name, std::vector<CountedValue> args = {}) {
    CountedValue method = Read(receiver, name);
    CountedValue out;
    // The method is executed with the receiver as its this value and its result is dropped.
    // Whatever it throws stays pending in the VM until TakeThrown picks it up.
    Vm()->ExecuteValue(method, receiver, &out, UInt32(args.size()), args.empty() ? nullptr : args.data(), false);
    return TakeThrown();
  }
  // The pending exception, cleared.
  Thrown TakeThrown() {
    if (!Vm()->IsExceptionPending()) return kNothing;
    // The counted copy is made before the exception is cleared, so the error object stays
    // referenced while its class name and number are read.
    CountedValue error(Vm()->GetPendingException());
    // Cleared before errorID is read, so that the lookup does not start with the old exception
    // still pending.
    Vm()->ClearException();
    ScriptObject* object = GetScriptObject(error);
    // A script may throw any value, a plain string for example; such a value has no class name to
    // report.
    if (!object) return {"<not an object>", 0};
    CountedValue id;
    SInt32 errorId = 0;
    if (Vm()->GetPropertyOfValue(error, Public("errorID"), &id)) id.ToInt32(&errorId);
    // Drops anything the errorID lookup itself may have raised. An error without that property
    // keeps errorId at 0.
    Vm()->ClearException();
    const ScriptString className = object->GetClassName();
    return {std::string(className.ToCStr(), className.GetSize()), errorId};
  }
  CountedValue NewByteArray(const std::vector<UInt8>& bytes) {
    CountedValue array = New("flash.utils.ByteArray");
    ByteArrayObject* a = ByteArrayObject::FromValue(array);
    EXPECT_NE(a, nullptr);
    // An empty list skips the write, as data() of an empty vector may be null. After a write the
    // position stands behind the last byte: 3 for three bytes.
    if (a && !bytes.empty()) {
      EXPECT_TRUE(a->Write(bytes.data(), UInt32(bytes.size())));
    }
    return array;
  }
  static std::string Text(const Value& v) {
    if (v.GetKind() != ValueKind::String || !v.GetStringNode()) return "<none>";
    return std::string(v.GetStringNode()->pData, v.GetStringNode()->Size);
  }
  // A failed conversion gives -1, whatever it may have left in d.
  static double Number(const Value& v) {
    double d = -1;
    return v.ToNumber(&d) ? d : -1;
  }
  // Other kinds are not converted: the number 1 gives false here.
  static bool Truth(const Value& v) { return v.IsKind(ValueKind::Boolean) && v.ToBoolean(); }

  // Set on the test thread and read by the peer function on its own, hence atomic. Declared before
  // mServer and so destroyed after it, which keeps the flag alive while the server goes away.
  std::atomic<bool> mPeerDone{false};
  LoopbackServer mServer;
  CountedValue mSocket;
};

TEST_F(SocketClassTest, NumbersAndLengthsGoOnTheWireInTheByteOrder) {
  ConnectToEcho();
  EXPECT_EQ(Text(Read(mSocket, "endian")), "bigEndian");
  // Each wire string is a 4-byte int, a 2-byte short, the 2-byte length of "ab" and its 2
  // characters, 10 bytes in all. The byte order turns the numbers and the length prefix around but
  // not the text.
  struct Case {
    const char* Endian;
    const char* Wire;
  } cases[] = {
      {"bigEndian", "01 02 03 04 01 02 00 02 61 62"},
      {"littleEndian", "04 03 02 01 02 01 02 00 61 62"},
  };
  for (const Case& c : cases) {
    Write(mSocket, "endian", StringValue(c.Endian));
    Call(mSocket, "writeInt", {IntValue(0x01020304)});
    // Only the low 16 bits are sent: 0x30102 goes out as 0x0102 and the leading 3 is lost.
    Call(mSocket, "writeShort", {IntValue(0x30102)});
    Call(mSocket, "writeUTF", {StringValue("ab")});
    ASSERT_TRUE(PumpUntil([&] { return Available(mSocket) >= 10; })) << c.Endian;
    EXPECT_EQ(Hex(TakeBytes(10)), c.Wire) << c.Endian;
  }
  // The data events count what arrived, with no total.
  UInt32 loaded = 0;
  for (UPInt i = 0; i < Trail().Calls.size(); ++i) {
    if (Trail().Calls[i] != "socketData") continue;
    // total starts at 1, so the 0 expected below has to come from the event and not from the
    // initial value.
    UInt32 n = 0, total = 1;
    Read(Trail().Events[i], "bytesLoaded").ToUInt32(&n);
    Read(Trail().Events[i], "bytesTotal").ToUInt32(&total);
    EXPECT_EQ(total, 0u);
    loaded += n;
  }
  EXPECT_GT(loaded, 0u);
  // Two rounds of 10 bytes make 20. The sum may be lower, since bytes that are read before their
  // pass ended are not announced.
  EXPECT_LE(loaded, 20u);
  EXPECT_TRUE(TakeIOErrors().empty());
}

TEST_F(SocketClassTest, EveryValueComesBackAsWrittenInBothByteOrders) {
  ConnectToEcho();
  // The table is walked twice, first to write and then to read, so its order is also the order of
  // the values in the stream. A pair that took one byte too many would spoil all pairs after it.
  struct Case {
    const char* Write;
    const char* Read;
    double Value;
  } cases[] = {
      {"writeBoolean", "readBoolean", 1},
      {"writeByte", "readByte", -2},
      {"writeByte", "readUnsignedByte", 255},
      {"writeShort", "readShort", -3},
      {"writeShort", "readUnsignedShort", 65535},
      {"writeInt", "readInt", -2147483647.0 - 1},
      {"writeUnsignedInt", "readUnsignedInt", 4294967295.0},
      {"writeFloat", "readFloat", 1.5},
      {"writeDouble", "readDouble", -1234.0625},
  };
  for (const char* endian : {"bigEndian", "littleEndian"}) {
    Write(mSocket, "endian", StringValue(endian));
    for (const Case& c : cases) {
      CountedValue v;
      v.SetNumber(c.Value);
      Call(mSocket, c.Write, {v});
    }
    Call(mSocket, "writeUTF", {StringValue("h\xC3\xA9llo")});
    Call(mSocket, "writeMultiByte", {StringValue("\xC3\xA9\xF0\x9F\x98\x80"), StringValue("utf-16")});
    // The nine numbers take 27 bytes. The writeUTF text takes 8, a 2-byte length and 6 bytes of
    // UTF-8 since the accented letter needs two. The UTF-16 text takes 6, one unit for the letter
    // and a surrogate pair for the last character.
    ASSERT_TRUE(PumpUntil([&] { return Available(mSocket) >= 1 + 1 + 1 + 2 + 2 + 4 + 4 + 4 + 8 + 8 + 6; }));
    for (const Case& c : cases) {
      double got = 0;
      Call(mSocket, c.Read).ToNumber(&got);
      // Exact comparison is sound here because 1.5 and -1234.0625 (1234 and one sixteenth) have
      // exact binary forms, the first in a float too.
      EXPECT_EQ(got, c.Value) << endian << " " << c.Read;
    }
    EXPECT_EQ(Text(Call(mSocket, "readUTF")), "h\xC3\xA9llo") << endian;
    // The length counts bytes, not characters. The text was written as "utf-16" and is read as
    // "unicode", so both names must mean the same encoding.
    EXPECT_EQ(Text(Call(mSocket, "readMultiByte", {UIntValue(6), StringValue("unicode")})), "\xC3\xA9\xF0\x9F\x98\x80")
        << endian;
    EXPECT_EQ(Available(mSocket), 0u);
  }
}

TEST_F(SocketClassTest, WideTextIsUtf16UnitsInTheByteOrder) {
  ConnectToEcho();
  // The last character, U+1F600, lies above 0xFFFF and becomes two units: 0xF600 remains after
  // subtracting 0x10000, which gives D83D and DE00. Little endian swaps the bytes inside each unit
  // but keeps the high unit first.
  struct Case {
    const char* Endian;
    const char* Wire;
  } cases[] = {
      {"bigEndian", "00 41 00 E9 D8 3D DE 00"},
      {"littleEndian", "41 00 E9 00 3D D8 00 DE"},
  };
  for (const Case& c : cases) {
    Write(mSocket, "endian", StringValue(c.Endian));
    Call(mSocket, "writeMultiByte", {StringValue("A\xC3\xA9\xF0\x9F\x98\x80"), StringValue("utf-16")});
    ASSERT_TRUE(PumpUntil([&] { return Available(mSocket) >= 8; }));
    EXPECT_EQ(Hex(TakeBytes(8)), c.Wire) << c.Endian;
  }
  // An odd last byte is taken and dropped.
  Write(mSocket, "endian", StringValue("bigEndian"));
  Echoed({0x00, 0x41, 0x42});
  // 00 41 makes "A" and the single 42 makes no unit, yet all three requested bytes leave the
  // buffer.
  EXPECT_EQ(Text(Call(mSocket, "readMultiByte", {UIntValue(3), StringValue("utf-16")})), "A");
  EXPECT_EQ(Available(mSocket), 0u);
  // UTF-8 names skip a byte-order mark; ASCII names take the bytes as
  // they are.
  Echoed({0xEF, 0xBB, 0xBF, 'h', 'i'});
  // The count of 5 includes the three bytes of the mark. The next read would start with leftovers
  // if the mark were skipped in the text but left in the buffer.
  EXPECT_EQ(Text(Call(mSocket, "readMultiByte", {UIntValue(5), StringValue("utf-8")})), "hi");
  Echoed({'o', 'k'});
  EXPECT_EQ(Text(Call(mSocket, "readMultiByte", {UIntValue(2), StringValue("us-ascii")})), "ok");
}

TEST_F(SocketClassTest, UnknownCharacterSetsAreTypeErrorsAndTakeNothing) {
  ConnectToEcho();
  Echoed({'a', 'b'});
  // Names are matched with their case: "utf-8" and "unicode" work in other tests, while "UTF-8"
  // and "Unicode" are refused.
  for (const char* set : {"latin1", "UTF-8", "Unicode", ""}) {
    EXPECT_EQ(CallThrowing(mSocket, "readMultiByte", {UIntValue(2), StringValue(set)}), Thrown("TypeError", 1508))
        << set;
    EXPECT_EQ(Available(mSocket), 2u) << set;
  }
  // Writing knows no ASCII name.
  for (const char* set : {"us-ascii", "latin1"}) {
    EXPECT_EQ(CallThrowing(mSocket, "writeMultiByte", {StringValue("x"), StringValue(set)}), Thrown("TypeError", 1508))
        << set;
  }
  // A refused write queued nothing, not even part of the text.
  EXPECT_EQ(Number(Read(mSocket, "bytesPending")), 0);
  EXPECT_TRUE(TakeIOErrors().empty());
}

// A read that finds too few bytes sends ioError, throws EOFError and
// leaves every byte (a length prefix too) for a later read.
TEST_F(SocketClassTest, ShortReadsTakeNothing) {
  ConnectToEcho();
  // Text is the end of the ioError message, which names the type that could not be read and not
  // the method.
  struct Case {
    std::vector<UInt8> Bytes;
    const char* Member;
    std::vector<CountedValue> Args;
    const char* Text;
  };
  std::vector<Case> cases;
  cases.push_back({{1, 2, 3}, "readInt", {}, "Int"});
  cases.push_back({{1, 2, 3}, "readFloat", {}, "Float"});
  cases.push_back({{1, 2, 3, 4, 5, 6, 7}, "readDouble", {}, "Double"});
  cases.push_back({{1}, "readUnsignedShort", {}, "Unsigned Short"});
  // The prefix promises 5 characters and 3 are there. To leave all 5 bytes in place, the read must
  // not consume the prefix before it knows that the text is complete.
  cases.push_back({{0, 5, 'a', 'b', 'c'}, "readUTF", {}, "UTF String"});
  // Half a length prefix: the read already fails before there is a length to look at.
  cases.push_back({{0}, "readUTF", {}, "UTF String"});
  cases.push_back({{'a', 'b'}, "readUTFBytes", {UIntValue(3)}, "UTF String"});
  cases.push_back({{'a', 'b'}, "readMultiByte", {UIntValue(3), StringValue("utf-8")}, "UTF String"});
  cases.push_back({{'a', 'b'}, "readMultiByte", {UIntValue(3), StringValue("us-ascii")}, "UTF String"});
  cases.push_back({{'a', 'b'}, "readMultiByte", {UIntValue(4), StringValue("utf-16")}, "UTF String"});
  cases.push_back({{'a', 'b'}, "readBytes", {NewByteArray({}), UIntValue(0), UIntValue(3)}, "Bytes"});
  for (Case& c : cases) {
    // Clears the trail of the previous round, so the comparison below sees exactly one ioError.
    TakeIOErrors();
    Echoed(c.Bytes);
    EXPECT_EQ(CallThrowing(mSocket, c.Member, c.Args), Thrown("EOFError", 0)) << c.Member;
    EXPECT_EQ(TakeIOErrors(), std::vector<std::string>({std::string("AS3 Net Socket: Failed to read ") + c.Text}))
        << c.Member;
    ASSERT_EQ(Available(mSocket), c.Bytes.size()) << c.Member;
    std::vector<UInt32> expected(c.Bytes.begin(), c.Bytes.end());
    // Proves that the content is untouched, not just the count, and empties the buffer for the
    // next case.
    EXPECT_EQ(TakeBytes(UInt32(c.Bytes.size())), expected) << c.Member;
  }
  // Once the rest arrived, the same read succeeds.
  Echoed({0, 3, 'a'});
  EXPECT_EQ(CallThrowing(mSocket, "readUTF"), Thrown("EOFError", 0));
  Echoed({'b', 'c'});
  // A length of 0 asks for no bytes here and leaves all 5 in the buffer; for readBytes 0 means
  // everything.
  EXPECT_EQ(Text(Call(mSocket, "readUTFBytes", {UIntValue(0)})), "");
  EXPECT_EQ(Available(mSocket), 5u);
  EXPECT_EQ(Text(Call(mSocket, "readUTF")), "abc");
  EXPECT_EQ(Available(mSocket), 0u);
}

TEST_F(SocketClassTest, ReadBytesWritesFromTheOffsetAndKeepsTheRestOfTheArray) {
  ConnectToEcho();
  Echoed({1, 2, 3, 4});
  CountedValue array = NewByteArray({9, 9, 9, 9, 9, 9});
  // Offset 1 and length 2 refer to the array: the first two socket bytes land at indexes 1 and 2,
  // and the position ends behind them at 3.
  Call(mSocket, "readBytes", {array, UIntValue(1), UIntValue(2)});
  ByteArrayObject* a = ByteArrayObject::FromValue(array);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::vector<UInt8>(a->GetBytes(), a->GetBytes() + a->GetLength()), std::vector<UInt8>({9, 1, 2, 9, 9, 9}));
  EXPECT_EQ(a->GetPosition(), 3u);
  // Length 0 takes all; past the end the array grows.
  Call(mSocket, "readBytes", {array, UIntValue(5)});
  // Bytes 3 and 4 were left in the socket. Written from index 5 they replace the last 9 and add
  // one element, so the length goes from 6 to 7.
  EXPECT_EQ(std::vector<UInt8>(a->GetBytes(), a->GetBytes() + a->GetLength()),
            std::vector<UInt8>({9, 1, 2, 9, 9, 3, 4}));
  // A null array takes nothing.
  Echoed({7});
  CountedValue null;
  null.SetNull();
  Call(mSocket, "readBytes", {null});
  EXPECT_EQ(Available(mSocket), 1u);
}

TEST_F(SocketClassTest, WriteBytesTakesFromTheOffsetWithinTheArray) {
  ConnectToEcho();
  CountedValue array = NewByteArray({'a', 'b', 'c'});
  // Length 0 means the rest from the offset, which is nothing for an offset past the end: 5/0
  // passes silently and 5/1 is a RangeError. 1/3 would need four bytes of an array of three.
  struct Case {
    UInt32 Offset, Length;
    Thrown Error;
    const char* Sent;
  } cases[] = {
      {5, 0, kNothing, ""},   {5, 1, {"RangeError", 2006}, ""}, {1, 0, kNothing, "bc"},
      {1, 2, kNothing, "bc"}, {1, 3, {"RangeError", 2006}, ""}, {0, 0, kNothing, "abc"},
      {0, 1, kNothing, "a"},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_EQ(CallThrowing(mSocket, "writeBytes", {array, UIntValue(c.Offset), UIntValue(c.Length)}), c.Error)
        << c.Offset << "/" << c.Length;
    expected += c.Sent;
  }
  // The accepted cases add up to "bcbcabca", 8 bytes. Comparing the joined text also shows a
  // refused call that had sent part of its data.
  ASSERT_TRUE(PumpUntil([&] { return Available(mSocket) >= expected.size(); }));
  EXPECT_EQ(Text(Call(mSocket, "readUTFBytes", {UIntValue(UInt32(expected.size()))})), expected);
  EXPECT_EQ(ByteArrayObject::FromValue(array)->GetPosition(), 3u) << "the position is not used";
}

TEST_F(SocketClassTest, ArgumentChecksOfTheWriters) {
  ConnectToEcho();
  // The length prefix has 16 bits, so 65535 bytes is the longest text that fits and 65536 must be
  // refused.
  EXPECT_EQ(CallThrowing(mSocket, "writeUTF", {StringValue(std::string(65536, 'x').c_str())}),
            Thrown("RangeError", 1001));
  EXPECT_EQ(CallThrowing(mSocket, "writeUTF", {StringValue(std::string(65535, 'x').c_str())}), kNothing);
  for (const char* bad : {"BigEndian", "little", ""}) {
    // Sets the property directly on the VM, so that the exception stays pending for TakeThrown.
    Vm()->SetPropertyOfValue(mSocket, Public("endian"), StringValue(bad));
    EXPECT_EQ(TakeThrown(), Thrown("ArgumentError", 1508)) << bad;
    EXPECT_EQ(Text(Read(mSocket, "endian")), "bigEndian") << bad;
  }
  // 0x1F is 11111 in binary and only its low three bits are read back, which is 7.
  Write(mSocket, "objectEncoding", UIntValue(0x1F));
  EXPECT_EQ(Number(Read(mSocket, "objectEncoding")), 7);
  EXPECT_EQ(Text(Read(mSocket, "endian")), "bigEndian") << "the encoding leaves the byte order";
}

TEST_F(SocketClassTest, ANeverConnectedSocketReportsEveryUseAsClosed) {
  mSocket = NewSocket();
  EXPECT_EQ(Truth(Read(mSocket, "connected")), false);
  EXPECT_EQ(Number(Read(mSocket, "timeout")), 20000);
  EXPECT_EQ(Text(Read(mSocket, "remoteAddress")), "");
  EXPECT_EQ(CallThrowing(mSocket, "close"), Thrown("IOError", 0));
  EXPECT_TRUE(TakeIOErrors().empty()) << "close sends no event";
  // A closed socket throws IOError, where a connected one with too few bytes throws EOFError.
  // Unlike close, reads and writes send ioError as well.
  EXPECT_EQ(CallThrowing(mSocket, "readByte"), Thrown("IOError", 0));
  EXPECT_EQ(TakeIOErrors(), std::vector<std::string>({"AS3 Net Socket: Attempting to read from closed socket"}));
  EXPECT_EQ(CallThrowing(mSocket, "writeUTF", {StringValue("x")}), Thrown("IOError", 0));
  EXPECT_EQ(TakeIOErrors(), std::vector<std::string>({"AS3 Net Socket: Attempting to write to closed socket"}));
  // The not-implemented members log and answer their defaults.
  EXPECT_EQ(Number(Read(mSocket, "remotePort")), 0);
  bool logged = false;
  for (const auto& line : mLog.Lines)
    logged = logged || line.second == "The method instance::Socket::remotePortGet() is not implemented\n";
  EXPECT_TRUE(logged);
}

TEST_F(SocketClassTest, ALocalCloseEndsTheConnectionWithoutAnEvent) {
  ConnectToEcho();
  EXPECT_TRUE(Truth(Read(mSocket, "connected")));
  EXPECT_EQ(Text(Read(mSocket, "remoteAddress")), "127.0.0.1");
  EXPECT_EQ(Number(Read(mSocket, "localPort")), mServer.GetPort());
  Call(mSocket, "close");
  EXPECT_FALSE(Truth(Read(mSocket, "connected")));
  // One pass after the close gives a late event its chance to arrive; without it the check below
  // would prove little.
  mpRoot->ExecuteActions();
  EXPECT_FALSE(Saw("close"));
  EXPECT_EQ(CallThrowing(mSocket, "readInt"), Thrown("IOError", 0));
  EXPECT_EQ(CallThrowing(mSocket, "close"), Thrown("IOError", 0));
}

TEST_F(SocketClassTest, APeerThatEndsTheConnectionSendsClose) {
  mServer.Serve([](int peer) { send(peer, "bye", 3, MSG_NOSIGNAL); });
  CountedValue port = IntValue(mServer.GetPort());
  mSocket = NewSocket();
  Call(mSocket, "connect", {StringValue("127.0.0.1"), port});
  ASSERT_TRUE(PumpUntil([&] { return Saw("close"); }));
  EXPECT_TRUE(Saw("connect"));
  // The close event can be delivered before connected turns false, so this waits instead of
  // checking once.
  EXPECT_TRUE(PumpUntil([&] { return !Truth(Read(mSocket, "connected")); }));
  EXPECT_EQ(Text(Call(mSocket, "readUTFBytes", {UIntValue(3)})), "bye") << "what came stays readable";
}

TEST_F(SocketClassTest, TheConstructorConnectsToItsHost) {
  mServer.Serve(Echo);
  mSocket = NewSocket({StringValue("127.0.0.1"), IntValue(mServer.GetPort())});
  // No pump is needed, because connected is already true while the connect is still being tried.
  EXPECT_TRUE(Truth(Read(mSocket, "connected")));
  CountedValue later = NewSocket({CountedValue(), IntValue(mServer.GetPort())});
  EXPECT_FALSE(Truth(Read(later, "connected"))) << "no host, no connect";
}

TEST_F(SocketClassTest, HostsOffTheListAreRefusedWithASecurityError) {
  mSocket = NewSocket();
  // Near misses of the one listed entry: another loopback address, a name for the same machine
  // that is not resolved for the comparison, and a neighbouring port. Port 65535 has no successor,
  // so 1 stands in there.
  struct Case {
    const char* Host;
    int Port;
  } cases[] = {
      {"127.0.0.2", mServer.GetPort()},
      {"localhost", mServer.GetPort()},
      {"127.0.0.1", mServer.GetPort() == 65535 ? 1 : mServer.GetPort() + 1},
  };
  for (const Case& c : cases) {
    Trail() = ListenerTrail();
    mLog.Lines.clear();
    Call(mSocket, "connect", {StringValue(c.Host), IntValue(c.Port)});
    EXPECT_FALSE(Truth(Read(mSocket, "connected"))) << c.Host;
    // Checked without a pump: the event is sent during the connect call, and it is the only one.
    ASSERT_EQ(Trail().Calls, std::vector<std::string>({"securityError"})) << c.Host;
    EXPECT_EQ(Text(Read(Trail().Events[0], "type")), "securityError");
    bool logged = false;
    for (const auto& line : mLog.Lines) logged = logged || line.second.find("--SocketHosts") != std::string::npos;
    EXPECT_TRUE(logged) << c.Host;
  }
  // Serve was not called in this test, so the listener can be asked directly. -1 after 100 ms
  // means that no connection was waiting.
  EXPECT_EQ(mServer.Accept(100), -1) << "nothing reached the listed peer";
}

TEST_F(SocketClassTest, AConnectThatNeverSucceedsEndsAtTheTimeOutWithoutEvents) {
  int closedPort = 0;
  {
    // The listener closes at the end of this block, which leaves a port number where connects are
    // refused.
    LoopbackServer gone;
    closedPort = gone.GetPort();
  }
  AllowPorts({closedPort});
  mSocket = NewSocket();
  Write(mSocket, "timeout", UIntValue(300));
  EXPECT_EQ(Number(Read(mSocket, "timeout")), 300);
  const auto start = std::chrono::steady_clock::now();
  Call(mSocket, "connect", {StringValue("127.0.0.1"), IntValue(closedPort)});
  EXPECT_TRUE(Truth(Read(mSocket, "connected"))) << "connected while it tries";
  ASSERT_TRUE(PumpUntil([&] { return !Truth(Read(mSocket, "connected")); }));
  // A refused attempt comes back at once, so the elapsed time shows that the socket went on trying
  // until its time-out. 250 leaves some room below the 300 that was set.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  mpRoot->ExecuteActions();
  EXPECT_TRUE(Trail().Calls.empty());
}

// A peer that never reads: the writes fill the send buffer up to its cap,
// then fail with ioError and IOError instead of growing it.
TEST_F(SocketClassTest, WritesPastTheSendBufferCapFail) {
  mServer.Serve([this](int) {
    while (!mPeerDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  mSocket = NewSocket();
  Call(mSocket, "connect", {StringValue("127.0.0.1"), IntValue(mServer.GetPort())});
  ASSERT_TRUE(PumpUntil([&] { return Saw("connect"); }));
  // Blocks of 1 MiB reach the cap in few calls, though the system's own socket buffers take some
  // of the data first. The limit of 64 rounds keeps the loop finite if no write ever fails.
  CountedValue block = NewByteArray(std::vector<UInt8>(1u << 20, 0x42));
  Thrown thrown = kNothing;
  for (int i = 0; i < 64 && thrown == kNothing; ++i) thrown = CallThrowing(mSocket, "writeBytes", {block});
  EXPECT_EQ(thrown, Thrown("IOError", 0));
  // One entry only, because the loop stops at the first write that throws.
  EXPECT_EQ(TakeIOErrors(), std::vector<std::string>({"AS3 Net Socket: Failed to write Bytes"}));
  EXPECT_LE(Number(Read(mSocket, "bytesPending")), SocketChannel::kMaxPendingBytes);
  // The peer stays until the close: once it hangs up, the socket is no
  // longer connected and close would throw.
  Call(mSocket, "close");
  // Lets the peer function leave its loop, so that its thread can end.
  mPeerDone = true;
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
