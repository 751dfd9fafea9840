// ByteArray over the real library: byte order of the number codecs, the
// write rule and the read check, length against storage, index access,
// the text codecs with their byte-order marks and limits, byte copies,
// compression and the argument errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/ByteArrayClass.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

class ByteArrayClassTest : public ::testing::Test {
 protected:
  void SetUp() override { ba = vm.Construct(vm.Class("flash.utils.ByteArray"), {}); }
  ByteArrayObject* Bytes(const Value& v) { return ByteArrayObject::FromValue(v); }
  ByteArrayObject* A() { return Bytes(ba); }
  // ba.name(args); the error raised (0 for none).
  Error Call(const char* name, std::vector<CountedValue> args = {}, CountedValue* out = nullptr) {
    CountedValue result;
    vm->CallPropertyOfValue(vm.Public(name), ba, &result, UInt32(args.size()),
                            args.empty() ? nullptr : &args[0]);
    if (out) *out = result;
    return vm.TakeError();
  }
  std::string Hex() {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (UInt32 i = 0; i < A()->GetStorageSize(); ++i) {
      s += kDigits[A()->GetBytes()[i] >> 4];
      s += kDigits[A()->GetBytes()[i] & 15];
    }
    return s;
  }
  void SetHex(const char* hex) {
    A()->Clear();
    for (const char* p = hex; p[0] && p[1]; p += 2) {
      const UInt8 b = UInt8(std::stoi(std::string(p, 2), nullptr, 16));
      A()->Write(&b, 1);
    }
    A()->SetPosition(0);
  }
  void Set(const char* name, const Value& v) { EXPECT_EQ(vm.Write(ba, name, v).second, 0) << name; }

  LibraryTestVm vm;
  CountedValue ba;
};

TEST_F(ByteArrayClassTest, NumbersInBothByteOrders) {
  struct Case {
    const char* Method;
    double Value;
    const char* Big;
    const char* Little;
  };
  const Case cases[] = {
      {"writeInt", 1, "00000001", "01000000"},
      {"writeShort", 0x1FFFE, "fffe", "feff"},
      {"writeByte", 0x1FF, "ff", "ff"},
      {"writeUnsignedInt", 4294967295.0, "ffffffff", "ffffffff"},
      {"writeFloat", 1.5, "3fc00000", "0000c03f"},
      {"writeDouble", 1.0, "3ff0000000000000", "000000000000f03f"},
  };
  for (const Case& c : cases) {
    for (bool little : {false, true}) {
      A()->Clear();
      Set("endian", vm.StringValue(little ? "littleEndian" : "bigEndian"));
      EXPECT_EQ(Call(c.Method, {NumberValue(c.Value)}).second, 0);
      EXPECT_EQ(Hex(), little ? c.Little : c.Big) << c.Method;
    }
  }
  Set("endian", vm.StringValue("bigEndian"));
  SetHex("fffe");
  CountedValue v;
  Call("readShort", {}, &v);
  EXPECT_EQ(vm.ToText(v), "-2");
  A()->SetPosition(0);
  Call("readUnsignedShort", {}, &v);
  EXPECT_EQ(vm.ToText(v), "65534");
  // A short read throws EOFError and leaves the position.
  EXPECT_EQ(Call("readInt").first, "EOFError");
  EXPECT_EQ(A()->GetPosition(), 2u);
  // The endian names are exact.
  EXPECT_EQ(vm.Write(ba, "endian", vm.StringValue("BigEndian")), Error("ArgumentError", 1508));
}

TEST_F(ByteArrayClassTest, WriteRuleLengthAndIndexAccess) {
  // A write beyond the length zero-fills the gap.
  Set("position", IntValue(3));
  Call("writeByte", {IntValue(7)});
  EXPECT_EQ(Hex(), "00000007");
  EXPECT_EQ(A()->GetLength(), 4u);
  // Shrinking the length keeps the storage: reads still see the bytes,
  // index reads do not.
  Set("length", IntValue(2));
  EXPECT_EQ(A()->GetPosition(), 2u);
  EXPECT_EQ(vm.ToText(vm.Read(ba, "bytesAvailable")), "2");
  CountedValue v;
  EXPECT_FALSE(vm->GetPropertyOfValue(ba, Multiname(vm->GetPublicNamespace(), IntValue(3)), &v));
  // An index write stores the low 8 bits and extends the length.
  EXPECT_TRUE(vm->SetPropertyOfValue(ba, Multiname(vm->GetPublicNamespace(), IntValue(5)), IntValue(0x1AB)));
  EXPECT_EQ(A()->GetLength(), 6u);
  CountedValue byte;
  EXPECT_TRUE(vm->GetPropertyOfValue(ba, Multiname(vm->GetPublicNamespace(), IntValue(5)), &byte));
  EXPECT_EQ(vm.ToText(byte), "171");
  // A length beyond what one array may hold is refused, nothing changed.
  EXPECT_EQ(vm.Write(ba, "length", NumberValue(4294967295.0)).second, 1000);
  EXPECT_EQ(A()->GetLength(), 6u);
  // Other names are ordinary properties.
  EXPECT_EQ(vm.Write(ba, "nope", IntValue(1)).second, 1056);
}

TEST_F(ByteArrayClassTest, TextCodecs) {
  CountedValue v;
  // readUTFBytes skips a leading byte-order mark but counts it.
  SetHex("efbbbf41");
  Call("readUTFBytes", {IntValue(3)}, &v);
  EXPECT_EQ(vm.ToText(v), "");
  EXPECT_EQ(A()->GetPosition(), 3u);
  // writeUTF: a 16-bit length, then the bytes; 65536 bytes are refused.
  A()->Clear();
  Call("writeUTF", {vm.StringValue("hé")});
  EXPECT_EQ(Hex(), "000368c3a9");
  A()->SetPosition(0);
  Call("readUTF", {}, &v);
  EXPECT_EQ(vm.ToText(v), "hé");
  EXPECT_EQ(Call("writeUTF", {vm.StringValue(std::string(65535, 'a').c_str())}).second, 0);
  EXPECT_EQ(Call("writeUTF", {vm.StringValue(std::string(65536, 'a').c_str())}), Error("RangeError", 1001));
  EXPECT_EQ(Call("writeUTFBytes", {CountedValue(Value::GetNullConst())}), Error("TypeError", 1507));
  // readMultiByte in ASCII takes what is stored and never throws.
  SetHex("41424344454647484950");
  A()->SetPosition(2);
  Call("readMultiByte", {IntValue(100), vm.StringValue("us-ascii")}, &v);
  EXPECT_EQ(vm.ToText(v), "CDEFGHIP");
  EXPECT_EQ(Call("readMultiByte", {IntValue(1), vm.StringValue("latin1")}), Error("TypeError", 1508));
  // toString: UTF-8 after a mark, or wide text after FF FE.
  SetHex("efbbbf6f6b");
  Call("toString", {}, &v);
  EXPECT_EQ(vm.ToText(v), "ok");
  SetHex("fffe6f006b00");
  Call("toString", {}, &v);
  EXPECT_EQ(vm.ToText(v), "ok");
}

TEST_F(ByteArrayClassTest, CopiesAndCompression) {
  const CountedValue other = vm.Construct(vm.Class("flash.utils.ByteArray"), {});
  SetHex("0102030405");
  // writeBytes from offset 1, count 2; a count beyond the source throws.
  std::vector<CountedValue> args = {ba, IntValue(1), IntValue(2)};
  vm->CallPropertyOfValue(vm.Public("writeBytes"), other, nullptr, 3, &args[0]);
  EXPECT_EQ(vm.TakeError().second, 0);
  EXPECT_EQ(Bytes(other)->GetLength(), 2u);
  EXPECT_EQ(Bytes(other)->GetBytes()[0], 2);
  args = {ba, IntValue(4), IntValue(2)};
  vm->CallPropertyOfValue(vm.Public("writeBytes"), other, nullptr, 3, &args[0]);
  EXPECT_EQ(vm.TakeError(), Error("RangeError", 2006));
  // readBytes of everything available into the other array at offset 1.
  A()->SetPosition(3);
  EXPECT_EQ(Call("readBytes", {other, IntValue(1)}).second, 0);
  EXPECT_EQ(A()->GetPosition(), 5u);
  EXPECT_EQ(Bytes(other)->GetLength(), 3u);
  EXPECT_EQ(Bytes(other)->GetBytes()[2], 5);
  EXPECT_EQ(Call("readBytes", {other, IntValue(0), IntValue(1)}).first, "EOFError");

  SetHex("6161616161616161616161616161616161616161");
  EXPECT_EQ(Call("compress").second, 0);
  EXPECT_LT(A()->GetLength(), 20u);
  EXPECT_EQ(A()->GetPosition(), A()->GetLength());
  EXPECT_EQ(Call("uncompress").second, 0);
  EXPECT_EQ(A()->GetLength(), 20u);
  EXPECT_EQ(A()->GetPosition(), 0u);
  SetHex("0102030405");
  EXPECT_EQ(Call("uncompress"), Error("Error", 1509));
  // Object encodings are 0 or 3.
  EXPECT_EQ(vm.Write(ba, "objectEncoding", IntValue(1)), Error("RangeError", 1058));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
