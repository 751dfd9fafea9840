// ByteArrayClass - flash.utils.ByteArray: storage and the write rule,
// the members and the class record.
#include "as3/lib/toplevel/ByteArrayClass.h"

#include <zlib.h>

#include <cstring>

#include "as3/lib/toplevel/DataInterfaces.h"
#include "as3/lib/toplevel/ErrorClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Script calls reach the native thunks, which resolve the this value with This, convert their
// arguments and then move bytes through Write, Read and CheckRead of ByteArrayObject. The object
// keeps three values in step: the storage, the length, which never exceeds the storage, and the
// position, which may lie past both. Number codecs reorder bytes with Order just before a write or
// just after a read. The tables at the end bind the thunks to script names, and the address of
// kByteArrayClassRecord is also the mark by which an object is recognised as a ByteArray.
constexpr UInt32 kDefaultEncoding = 3;
// The most storage one array may hold; beyond it a write or a length
// raises the out-of-memory error.
constexpr UInt64 kMaxStorage = UInt64(1) << 30;

// The native instance traits of ByteArray along object's traits.
const InstanceTraits* ByteArrayTraitsOf(const ScriptObject* object) {
  // Climbs from the object's own traits through the parents, so an instance of a subclass is found
  // too. The match is by the address of the class record; a null object or a level without
  // instance traits ends the search with null.
  if (!object) return nullptr;
  for (const TypeTraits* t = object->GetTraits(); t; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance) return nullptr;
    const ObjectTraits* native = instance->AsObjectTraits();
    if (native && native->GetRecord() == &kByteArrayClassRecord) return instance;
  }
  return nullptr;
}

// The class object holds the default object encoding.
class ByteArrayClass : public ClassObject {
 public:
  explicit ByteArrayClass(StaticTraits* traits) : ClassObject(traits) {}
  // Read when an array is constructed, so a change affects later arrays and leaves existing ones
  // as they are.
  UInt32 DefaultEncoding = kDefaultEncoding;
};

ByteArrayClass* ClassOf(const ScriptObject* object) {
  const InstanceTraits* traits = ByteArrayTraitsOf(object);
  return traits ? static_cast<ByteArrayClass*>(traits->PeekClassObject()) : nullptr;
}

// EOFError kError_EndOfFile (its message and id set, as the reference
// player's).
void ThrowEOF(VirtualMachine* vm) { vm->ThrowError(ErrorInfo(kError_EndOfFile, vm), &kEOFErrorType); }

}  // namespace

// ByteArrayObject

ByteArrayObject::ByteArrayObject(TypeTraits* traits) : ScriptInstance(traits), mFlags(kDefaultEncoding) {
  // Without a class object the flags stay at kDefaultEncoding. The mask lets only the encoding
  // bits through, so a new array starts with the endian bits clear, which means big-endian.
  if (const ByteArrayClass* cls = ClassOf(this)) mFlags = cls->DefaultEncoding & kEncodingMask;
}

// Null for a value that is not a ByteArray. The instance size is compared before the cast, so an
// object too small to hold a ByteArrayObject is refused even if its traits match.
ByteArrayObject* ByteArrayObject::FromValue(const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  return ByteArrayTraitsOf(object) && object->GetTraits()->GetInstanceSize() >= sizeof(ByteArrayObject)
             ? static_cast<ByteArrayObject*>(object)
             : nullptr;
}

bool ByteArrayObject::GrowStorage(UInt64 size) {
  // Storage only grows here: a smaller size succeeds and changes nothing, so lowering the length
  // does not drop stored bytes.
  if (size <= mBytes.GetSize()) return true;
  if (size > kMaxStorage) {
    GetVM()->ThrowOutOfMemory();
    return false;
  }
  const UPInt old = mBytes.GetSize();
  // A quarter of spare room keeps a run of small writes from reallocating each time, capped at
  // kMaxStorage. A request for 1000 bytes reserves 1250; one for 900,000,000 reserves the full
  // 1,073,741,824.
  const UInt64 room = size + size / 4 < kMaxStorage ? size + size / 4 : kMaxStorage;
  if (size > mBytes.GetCapacity() && !mBytes.Reserve(UPInt(room))) {
    GetVM()->ThrowOutOfMemory();
    return false;
  }
  if (!mBytes.Resize(UPInt(size))) {
    GetVM()->ThrowOutOfMemory();
    return false;
  }
  // Zeroes just the new tail, so the gap left by a write far past the old end reads as zeros.
  std::memset(mBytes.GetDataPtr() + old, 0, UPInt(size) - old);
  return true;
}

bool ByteArrayObject::SetLength(UInt32 n) {
  // Growth comes first, so a failure leaves length and position alone. Going from length 10 to 4
  // with the position at 7 gives length 4 and position 4, while the storage still holds its 10
  // bytes.
  if (!GrowStorage(n)) return false;
  mLength = n;
  if (mPosition > n) mPosition = n;
  return true;
}

bool ByteArrayObject::Write(const void* bytes, UInt32 n) {
  // Summed in 64 bits: position 4294967295 plus 4 must reach the cap in GrowStorage as 4294967299
  // instead of wrapping to 3.
  const UInt64 end = UInt64(mPosition) + n;
  // The length moves only when the write reaches it. With length 10 and storage 16, 4 bytes at
  // position 2 keep length 10, and 4 bytes at position 8 make it 12 without growing the storage.
  if (end >= mBytes.GetSize()) {
    if (!GrowStorage(end)) return false;
    mLength = UInt32(end);
  } else if (end >= mLength) {
    mLength = UInt32(end);
  }
  // The data pointer is fetched after GrowStorage because growth can move the block. For the same
  // reason bytes must not point into this array's own storage; ReadBytes and WriteBytes make a
  // copy first.
  if (n) std::memcpy(mBytes.GetDataPtr() + mPosition, bytes, n);
  mPosition = UInt32(end);
  return true;
}

bool ByteArrayObject::CheckRead(UInt32 n) {
  // The bound is the stored size, not the length, so bytes left behind by a shorter length can
  // still be read. The error is raised here, and callers just return on false.
  if (UInt64(mPosition) + n <= mBytes.GetSize()) return true;
  ThrowEOF(GetVM());
  return false;
}

bool ByteArrayObject::Read(void* out, UInt32 n) {
  if (!CheckRead(n)) return false;
  if (n) std::memcpy(out, mBytes.GetDataPtr() + mPosition, n);
  mPosition += n;
  return true;
}

void ByteArrayObject::Clear() {
  // Unlike SetLength(0), this empties the storage as well, so the old bytes are no longer
  // readable.
  mBytes.Clear();
  mLength = 0;
  mPosition = 0;
}

bool ByteArrayObject::SetProperty(const Multiname& name, const Value& v) {
  UInt32 index = 0;
  if (!name.GetArrayIndex(&index) || !name.ContainsNamespace(GetVM()->GetPublicNamespace()))
    return ScriptObject::SetProperty(name, v);
  SInt32 byte = 0;
  // Converted before any growth, so a failed conversion has not enlarged the array. The low eight
  // bits are kept: 300 stores 44 and -1 stores 255.
  if (!v.ToInt32(&byte)) return false;
  if (index >= mLength) {
    // The 64-bit sum turns index 4294967295 into a request for 4294967296 bytes, which the cap
    // refuses, so index + 1 on the next line cannot wrap.
    if (!GrowStorage(UInt64(index) + 1)) return false;
    mLength = index + 1;
    // The position may lie beyond the length. With length 4 and position 10, storing at index 6
    // makes the length 7 and pulls the position back to 7.
    if (mPosition > mLength) mPosition = mLength;
  }
  mBytes[index] = UInt8(byte);
  return true;
}

bool ByteArrayObject::GetProperty(const Multiname& name, Value* out) {
  UInt32 index = 0;
  // An index at or past the length raises nothing here; it falls through to the ordinary lookup,
  // even if the storage holds a byte there.
  if (name.GetArrayIndex(&index) && index < mLength && name.ContainsNamespace(GetVM()->GetPublicNamespace())) {
    out->InitUInt(mBytes[index]);
    return true;
  }
  return ScriptObject::GetProperty(name, out);
}

namespace {

// ByteArray - byte order and text helpers

ByteArrayObject* This(VirtualMachine* vm, const Value* thisValue) {
  // Raises the TypeError itself, one for null or undefined and another for a wrong type, so a
  // thunk only has to test for null and return.
  ByteArrayObject* self = ByteArrayObject::FromValue(*thisValue);
  if (!self)
    vm->ThrowTypeError(IsNullArgument(*thisValue) || thisValue->IsUndefined() ? kError_NullPointer
                                                                              : kError_CoercionFailed);
  return self;
}

// The n bytes of value in the array's byte order.
void Order(const ByteArrayObject* a, UInt8* bytes, UInt32 n) {
  // Numbers are handled as little-endian host bytes, so only a big-endian array needs the
  // reversal. Reversing twice restores the input, which lets reads and writes share this: 0x1234
  // is 34 12 in memory and 12 34 in the array.
  if (a->IsLittleEndian()) return;
  for (UInt32 i = 0; i < n / 2; ++i) {
    const UInt8 t = bytes[i];
    bytes[i] = bytes[n - 1 - i];
    bytes[n - 1 - i] = t;
  }
}

// Little-endian host bytes of v, reordered for the array.
template <typename T>
bool WriteNumber(ByteArrayObject* a, T v) {
  UInt8 bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  Order(a, bytes, sizeof(T));
  return a->Write(bytes, sizeof(T));
}

template <typename T>
bool ReadNumber(ByteArrayObject* a, T* out) {
  UInt8 bytes[sizeof(T)];
  // Reads into the local buffer first, so *out stays untouched when too few bytes are stored.
  if (!a->Read(bytes, sizeof(T))) return false;
  Order(a, bytes, sizeof(T));
  std::memcpy(out, bytes, sizeof(T));
  return true;
}

bool SetText(VirtualMachine* vm, Value* result, const char* bytes, UPInt size) {
  // An invalid interned string is turned into the out-of-memory error. Callers that advance the
  // position do so only after this returns true, so a failure leaves the position where it was.
  const ScriptString text = vm->Intern(bytes, size);
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  result->AssignString(text);
  return true;
}

void AppendUtf8(ArrayLH<char>* out, UInt32 c) {
  // The value ranges select one to four bytes, with six payload bits in each byte after the first.
  // U+20AC takes the three-byte branch and becomes E2 82 AC.
  if (c < 0x80) {
    out->PushBack(char(c));
  } else if (c < 0x800) {
    out->PushBack(char(0xC0 | (c >> 6)));
    out->PushBack(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->PushBack(char(0xE0 | (c >> 12)));
    out->PushBack(char(0x80 | ((c >> 6) & 0x3F)));
    out->PushBack(char(0x80 | (c & 0x3F)));
  } else {
    out->PushBack(char(0xF0 | (c >> 18)));
    out->PushBack(char(0x80 | ((c >> 12) & 0x3F)));
    out->PushBack(char(0x80 | ((c >> 6) & 0x3F)));
    out->PushBack(char(0x80 | (c & 0x3F)));
  }
}

// UTF-16 code units of the given byte order as text; a lone surrogate
// becomes U+FFFD; an odd last byte is dropped.
bool SetWideText(VirtualMachine* vm, Value* result, const UInt8* bytes, UPInt size, bool littleEndian) {
  ArrayLH<char> text;
  for (UPInt i = 0; i + 1 < size; i += 2) {
    UInt32 u = littleEndian ? UInt32(bytes[i] | (bytes[i + 1] << 8)) : UInt32((bytes[i] << 8) | bytes[i + 1]);
    // A high surrogate is joined with the next unit only if that unit is complete and is a low
    // surrogate: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Otherwise the next unit is
    // not consumed and is decoded on its own turn.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < size) {
      const UInt32 low = littleEndian ? UInt32(bytes[i + 2] | (bytes[i + 3] << 8))
                                      : UInt32((bytes[i + 2] << 8) | bytes[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Surrogates still present here had no partner. They are replaced because UTF-8 has no valid
    // form for them.
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    AppendUtf8(&text, u);
  }
  return SetText(vm, result, text.GetDataPtr(), text.GetSize());
}

// The text's UTF-8 bytes as little-endian UTF-16 code units.
bool WriteWide(ByteArrayObject* a, const ScriptString& text) {
  const UInt8* p = reinterpret_cast<const UInt8*>(text.ToCStr());
  const UInt8* end = p + text.GetSize();
  while (p < end) {
    UInt32 c = *p++;
    // The lead byte tells how many bytes follow and which of its own bits carry data. The loop
    // below also stops at the end of the text, so a cut-off sequence does not read past it.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (; extra > 0 && p < end; --extra) c = (c << 6) | (*p++ & 0x3F);
    UInt8 units[4];
    UInt32 n = 2;
    if (c >= 0x10000) {
      // Splits a code point above U+FFFF into a surrogate pair. U+1F600 gives v = 0xF600, hi =
      // 0xD83D and lo = 0xDE00, stored as 3D D8 00 DE whatever the array's own byte order is.
      const UInt32 v = c - 0x10000, hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      units[0] = UInt8(hi), units[1] = UInt8(hi >> 8), units[2] = UInt8(lo), units[3] = UInt8(lo >> 8);
      n = 4;
    } else {
      units[0] = UInt8(c), units[1] = UInt8(c >> 8);
    }
    // Characters are written one at a time, so those before a failed write stay in the array.
    if (!a->Write(units, n)) return false;
  }
  return true;
}

bool IsOneOf(const ScriptString& name, const char* const* list) {
  // The list must end with nullptr. Sizes are compared first, so a mere prefix of a name does not
  // match.
  for (; *list; ++list)
    if (std::strlen(*list) == name.GetSize() && std::memcmp(*list, name.ToCStr(), name.GetSize()) == 0) return true;
  return false;
}

const char* const kUtf8Names[] = {"utf-8", "unicode-1-1-utf-8", "unicode-2-0-utf-8", "x-unicode-2-0-utf-8", nullptr};
const char* const kWideNames[] = {"unicode", "utf-16", nullptr};
const char* const kAsciiNames[] = {"us-ascii", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ascii", "cp367", "csASCII",
                                   "IBM367", "ISO_646.irv:1991", "ISO646-US", "iso-ir-6us", nullptr};

bool ArgText(VirtualMachine* vm, UInt32 argc, Value* argv, UInt32 index, ScriptString* out) {
  *out = vm->GetEmptyString();
  // A missing argument counts as success; false means that the conversion failed.
  return index >= argc || argv[index].ToString(vm, out);
}

bool ArgUInt(UInt32 argc, Value* argv, UInt32 index, UInt32* out) {
  // A missing argument leaves *out alone, so the value the caller put there beforehand acts as the
  // default.
  return index >= argc || argv[index].ToUInt32(out);
}

// readUTFBytes (n): a leading byte-order mark is skipped.
bool ReadUtfBytes(VirtualMachine* vm, ByteArrayObject* a, UInt32 n, Value* result) {
  if (!a->CheckRead(n)) return false;
  const UInt8* p = a->GetBytes() + a->GetPosition();
  // The mark counts towards n. With n = 5 and the bytes EF BB BF 41 42 the text is "AB" and the
  // position still moves by 5. Testing n first keeps the three byte tests inside the checked
  // range.
  UInt32 skip = n > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  if (!SetText(vm, result, reinterpret_cast<const char*>(p + skip), n - skip)) return false;
  a->SetPosition(a->GetPosition() + n);
  return true;
}

// ByteArray - members

VYX_NATIVE_THUNK(LengthGet) {
  if (ByteArrayObject* a = This(vm, thisValue)) result->SetUInt(a->GetLength());
}
VYX_NATIVE_THUNK(LengthSet) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt32 n = 0;
  if (a && ArgUInt(argc, argv, 0, &n)) a->SetLength(n);
}
VYX_NATIVE_THUNK(PositionGet) {
  if (ByteArrayObject* a = This(vm, thisValue)) result->SetUInt(a->GetPosition());
}
VYX_NATIVE_THUNK(PositionSet) {
  ByteArrayObject* a = This(vm, thisValue);
  SInt32 p = 0;
  // No range check is made: -1 becomes 4294967295. A position past the storage shows up later, as
  // an EOFError on a read or as growth, up to the cap, on a write.
  if (a && (argc == 0 || argv[0].ToInt32(&p))) a->SetPosition(UInt32(p));
}
VYX_NATIVE_THUNK(BytesAvailableGet) {
  ByteArrayObject* a = This(vm, thisValue);
  // The comparison guards the unsigned subtraction, which would wrap to a huge count for a
  // position past the storage.
  if (a) result->SetUInt(a->GetStorageSize() > a->GetPosition() ? a->GetStorageSize() - a->GetPosition() : 0);
}
VYX_NATIVE_THUNK(EndianGet) {
  ByteArrayObject* a = This(vm, thisValue);
  if (a) result->AssignString(vm->InternConst(EndianName(a->IsLittleEndian())));
}
VYX_NATIVE_THUNK(EndianSet) {
  ByteArrayObject* a = This(vm, thisValue);
  bool little = false;
  if (!a || !ReadEndianArg(vm, argc, argv, &little)) return;
  // All bits of the endian mask are cleared, not just kLittleEndian, because IsLittleEndian treats
  // any one of them as little-endian. The encoding bits are carried over.
  const UInt32 others = a->GetFlags() & ~UInt32(ByteArrayObject::kEndianMask);
  a->SetFlags(little ? others | ByteArrayObject::kLittleEndian : others);
}

// An object encoding: 0 or 3, else RangeError kError_IllegalOperandType.
bool EncodingArg(VirtualMachine* vm, UInt32 argc, Value* argv, UInt32* out) {
  SInt32 e = 0;
  if (argc > 0 && !argv[0].ToInt32(&e)) return false;
  if (e != 0 && e != 3) {
    vm->ThrowRangeError(kError_IllegalOperandType);
    return false;
  }
  *out = UInt32(e);
  return true;
}
VYX_NATIVE_THUNK(ObjectEncodingGet) {
  if (ByteArrayObject* a = This(vm, thisValue)) result->SetUInt(a->GetFlags() & ByteArrayObject::kEncodingMask);
}
VYX_NATIVE_THUNK(ObjectEncodingSet) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt32 e = 0;
  if (a && EncodingArg(vm, argc, argv, &e)) a->SetFlags((a->GetFlags() & ~UInt32(ByteArrayObject::kEncodingMask)) | e);
}
ByteArrayClass* ThisClass(const Value* thisValue) {
  // Static members receive the class object as their this value. For another kind of value the
  // getter falls back to kDefaultEncoding and the setter stores nothing.
  return thisValue->IsKind(ValueKind::Class) ? static_cast<ByteArrayClass*>(GetScriptObject(*thisValue)) : nullptr;
}
VYX_NATIVE_THUNK(DefaultEncodingGet) {
  const ByteArrayClass* cls = ThisClass(thisValue);
  result->SetUInt(cls ? cls->DefaultEncoding : kDefaultEncoding);
}
VYX_NATIVE_THUNK(DefaultEncodingSet) {
  ByteArrayClass* cls = ThisClass(thisValue);
  UInt32 e = 0;
  // The argument is checked first, so a bad encoding raises its error even when there is no class
  // object to store it in.
  if (EncodingArg(vm, argc, argv, &e) && cls) cls->DefaultEncoding = e;
}

VYX_NATIVE_THUNK(Clear) {
  if (ByteArrayObject* a = This(vm, thisValue)) a->Clear();
}

template <typename T, typename Stored>
VYX_NATIVE_THUNK(ReadInteger) {
  ByteArrayObject* a = This(vm, thisValue);
  Stored v = 0;
  if (!a || !ReadNumber(a, &v)) return;
  // True only for a signed T, which picks the kind of script number. The byte FF read as SInt8
  // gives the int -1, and read as UInt8 gives the uint 255.
  if (T(-1) < T(0))
    result->SetInt(SInt32(v));
  else
    result->SetUInt(UInt32(v));
}
VYX_NATIVE_THUNK(ReadBoolean) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt8 b = 0;
  if (a && a->Read(&b, 1)) result->SetBool(b != 0);
}
VYX_NATIVE_THUNK(ReadFloat) {
  ByteArrayObject* a = This(vm, thisValue);
  float f = 0;
  if (a && ReadNumber(a, &f)) result->SetNumber(double(f));
}
VYX_NATIVE_THUNK(ReadDouble) {
  ByteArrayObject* a = This(vm, thisValue);
  double d = 0;
  if (a && ReadNumber(a, &d)) result->SetNumber(d);
}
VYX_NATIVE_THUNK(ReadUTF) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt16 n = 0;
  if (!a || !ReadNumber(a, &n)) return;
  // The start of the two-byte size prefix, which the read has just passed. If the body is too
  // short or its text cannot be made, the position returns here, so the whole string can be read
  // again.
  const UInt32 start = a->GetPosition() - 2;
  if (!ReadUtfBytes(vm, a, n, result)) a->SetPosition(start);
}
VYX_NATIVE_THUNK(ReadUTFBytes) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt32 n = 0;
  if (a && ArgUInt(argc, argv, 0, &n)) ReadUtfBytes(vm, a, n, result);
}
VYX_NATIVE_THUNK(ReadMultiByte) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt32 n = 0;
  ScriptString set;
  if (!a || !ArgUInt(argc, argv, 0, &n) || !ArgText(vm, argc, argv, 1, &set)) return;
  const MultiByteCharset charset = MultiByteCharsetOf(set);
  if (charset == kCharset_Ascii) {
    // The ASCII branch limits the count to what is stored instead of raising EOFError: asking for
    // 20 with 5 bytes left yields 5 and advances by 5.
    const UInt32 stored = a->GetStorageSize() > a->GetPosition() ? a->GetStorageSize() - a->GetPosition() : 0;
    const UInt32 count = n < stored ? n : stored;
    if (SetText(vm, result, reinterpret_cast<const char*>(a->GetBytes()) + a->GetPosition(), count))
      a->SetPosition(a->GetPosition() + count);
  } else if (charset == kCharset_Utf8) {
    ReadUtfBytes(vm, a, n, result);
  } else if (charset == kCharset_Wide) {
    // The wide set is read as little-endian regardless of the array's endian setting, matching
    // WriteWide. The position advances by all n bytes, including an odd last one that gives no
    // text.
    if (a->CheckRead(n) && SetWideText(vm, result, a->GetBytes() + a->GetPosition(), n, true))
      a->SetPosition(a->GetPosition() + n);
  } else {
    vm->ThrowTypeError(kError_InvalidArgument);
  }
}

template <typename Stored>
VYX_NATIVE_THUNK(WriteInteger) {
  ByteArrayObject* a = This(vm, thisValue);
  UInt32 v = 0;
  // The cast keeps the low bits: writeByte(-1) stores FF and writeShort(65537) stores 1. That is
  // also why writeInt and writeUnsignedInt can share one instantiation.
  if (a && ArgUInt(argc, argv, 0, &v)) WriteNumber(a, Stored(v));
}
VYX_NATIVE_THUNK(WriteBoolean) {
  ByteArrayObject* a = This(vm, thisValue);
  const UInt8 b = argc > 0 && argv[0].ToBoolean() ? 1 : 0;
  if (a) a->Write(&b, 1);
}
VYX_NATIVE_THUNK(WriteFloat) {
  ByteArrayObject* a = This(vm, thisValue);
  double d = 0;
  if (a && (argc == 0 || argv[0].ToNumber(&d))) WriteNumber(a, float(d));
}
VYX_NATIVE_THUNK(WriteDouble) {
  ByteArrayObject* a = This(vm, thisValue);
  double d = 0;
  if (a && (argc == 0 || argv[0].ToNumber(&d))) WriteNumber(a, d);
}
VYX_NATIVE_THUNK(WriteUTF) {
  ByteArrayObject* a = This(vm, thisValue);
  ScriptString text;
  if (!a || !ArgText(vm, argc, argv, 0, &text)) return;
  // The prefix is 16 bits wide, so 65535 bytes is the longest text that fits. The test comes
  // before any write, and a refused text leaves the array unchanged.
  if (text.GetSize() >= 65536) {
    vm->ThrowRangeError(kError_NotImplemented);
    return;
  }
  // The size is in bytes, not characters, and follows the array's byte order, as ReadUTF expects.
  if (WriteNumber(a, UInt16(text.GetSize()))) a->Write(text.ToCStr(), UInt32(text.GetSize()));
}
VYX_NATIVE_THUNK(WriteUTFBytes) {
  ByteArrayObject* a = This(vm, thisValue);
  if (!a) return;
  // Null and undefined are refused before ArgText could convert them to text. No size prefix is
  // written, so the reader must know the byte count.
  if (argc == 0 || argv[0].IsUndefined() || IsNullArgument(argv[0])) {
    vm->ThrowTypeError(kError_NullArgument);
    return;
  }
  ScriptString text;
  if (ArgText(vm, argc, argv, 0, &text)) a->Write(text.ToCStr(), UInt32(text.GetSize()));
}
VYX_NATIVE_THUNK(WriteMultiByte) {
  ByteArrayObject* a = This(vm, thisValue);
  ScriptString text, set;
  if (!a || !ArgText(vm, argc, argv, 0, &text) || !ArgText(vm, argc, argv, 1, &set)) return;
  const MultiByteCharset charset = MultiByteCharsetOf(set);
  // The UTF-8 set needs no conversion because script text is already held as UTF-8, while the wide
  // set goes through WriteWide. Any other set raises the TypeError before a byte is written.
  if (charset == kCharset_Utf8)
    a->Write(text.ToCStr(), UInt32(text.GetSize()));
  else if (charset == kCharset_Wide)
    WriteWide(a, text);
  else
    vm->ThrowTypeError(kError_InvalidArgument);
}

// (array, offset = 0, count = 0).
struct BytesArgs {
  ByteArrayObject* Other = nullptr;
  UInt32 Offset = 0;
  UInt32 Count = 0;
  bool Read(UInt32 argc, Value* argv) {
    // Other stays null when the argument is not a ByteArray, so callers test it before use. False
    // from here means that an offset or count failed to convert.
    if (argc > 0) Other = ByteArrayObject::FromValue(argv[0]);
    return ArgUInt(argc, argv, 1, &Offset) && ArgUInt(argc, argv, 2, &Count);
  }
};
VYX_NATIVE_THUNK(ReadBytes) {
  ByteArrayObject* a = This(vm, thisValue);
  BytesArgs args;
  if (!a || !args.Read(argc, argv)) return;
  if (!args.Other) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  const UInt32 available = a->GetStorageSize() > a->GetPosition() ? a->GetStorageSize() - a->GetPosition() : 0;
  // A count of zero means everything from the position on: with 10 bytes stored and the position
  // at 4, that is 6.
  const UInt32 n = args.Count ? args.Count : available;
  if (!a->CheckRead(n)) return;
  // The target may be this same array, and its Write can move the storage, so the bytes are copied
  // out first.
  ArrayLH<UInt8> copy;
  if (!copy.Resize(n)) return vm->ThrowOutOfMemory();
  if (n) std::memcpy(copy.GetDataPtr(), a->GetBytes() + a->GetPosition(), n);
  const UInt32 keep = args.Other->GetPosition();
  // Borrows the target's position to aim Write at the offset and puts it back afterwards, limited
  // to the new length. Four bytes at offset 8 of an empty array make its length 12, with eight
  // zeros in front and the position back at 0.
  args.Other->SetPosition(args.Offset);
  const bool ok = args.Other->Write(copy.GetDataPtr(), n);
  args.Other->SetPosition(keep > args.Other->GetLength() ? args.Other->GetLength() : keep);
  // Advanced only after a successful write, and after the target's position is restored, so
  // reading an array into itself also ends n bytes further on.
  if (ok) a->SetPosition(a->GetPosition() + n);
}
VYX_NATIVE_THUNK(WriteBytes) {
  ByteArrayObject* a = This(vm, thisValue);
  BytesArgs args;
  if (!a || !args.Read(argc, argv) || !args.Other) return;
  const UInt32 length = args.Other->GetLength();
  // An offset past the end is pulled back to the length. For a source of 10 bytes, offset 7 with
  // count 0 writes 3, offset 7 with count 4 raises the RangeError, and offset 12 with count 0
  // writes nothing.
  const UInt32 start = args.Offset < length ? args.Offset : length;
  const UInt32 available = length - start;
  if (args.Count > available) {
    vm->ThrowRangeError(kError_IndexOutOfBounds);
    return;
  }
  const UInt32 n = args.Count ? args.Count : available;
  if (n == 0) return;
  // As in ReadBytes, source and destination may be one array, so the bytes are detached before
  // Write can move them.
  ArrayLH<UInt8> copy;
  if (!copy.Resize(n)) return vm->ThrowOutOfMemory();
  std::memcpy(copy.GetDataPtr(), args.Other->GetBytes() + start, n);
  a->Write(copy.GetDataPtr(), n);
}
VYX_NATIVE_THUNK(ToString) {
  ByteArrayObject* a = This(vm, thisValue);
  if (!a) return;
  const UInt8* p = a->GetBytes();
  const UInt32 size = a->GetStorageSize();
  // FF FE marks little-endian and FE FF big-endian UTF-16; without either mark the bytes are taken
  // as UTF-8. Decoding starts at the first byte, and the position is neither used nor moved.
  if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    SetWideText(vm, result, p + 2, size - 2, p[0] == 0xFF);
    return;
  }
  const UInt32 skip = size > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  SetText(vm, result, reinterpret_cast<const char*>(p) + skip, size - skip);
}
VYX_NATIVE_THUNK(Compress) {
  ByteArrayObject* a = This(vm, thisValue);
  if (!a || a->GetLength() == 0) return;
  // compressBound gives the largest size the output can need, so compress2 cannot run out of room.
  // size carries the capacity in and the actual byte count out.
  uLongf size = compressBound(uLong(a->GetLength()));
  ArrayLH<UInt8> out;
  if (!out.Resize(UPInt(size))) return vm->ThrowOutOfMemory();
  if (compress2(out.GetDataPtr(), &size, a->GetBytes(), uLong(a->GetLength()), 9) != Z_OK) return;
  // The old content is replaced only once compression has succeeded. Write then sets the length to
  // the compressed size and leaves the position at its end.
  a->SetLength(0);
  a->SetPosition(0);
  a->Write(out.GetDataPtr(), UInt32(size));
}
VYX_NATIVE_THUNK(Uncompress) {
  ByteArrayObject* a = This(vm, thisValue);
  if (!a || a->GetLength() == 0) return;
  // The output goes back into this same array, so the compressed input has to be moved aside
  // before the array is emptied.
  ArrayLH<UInt8> in;
  if (!in.Resize(a->GetLength())) return vm->ThrowOutOfMemory();
  std::memcpy(in.GetDataPtr(), a->GetBytes(), a->GetLength());
  a->SetLength(0);
  a->SetPosition(0);
  z_stream z;
  // Zeroed allocator fields make zlib use its default allocation functions; inflateInit reads
  // them, so this must come first.
  std::memset(&z, 0, sizeof(z));
  z.next_in = in.GetDataPtr();
  z.avail_in = uInt(in.GetSize());
  if (inflateInit(&z) != Z_OK) return vm->ThrowPlainError(kError_Decompression);
  UInt8 chunk[8192];
  int status = Z_OK;
  // Each pass offers an empty chunk, and Z_OK means there may be more to come. Input that ends
  // early stops the loop too, because inflate reports Z_BUF_ERROR once it can make no progress.
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof(chunk);
    status = inflate(&z, Z_NO_FLUSH);
    const UInt32 produced = UInt32(sizeof(chunk) - z.avail_out);
    // A failed write leaves the loop with its own exception pending and still passes through
    // inflateEnd, which frees the zlib state.
    if ((status == Z_OK || status == Z_STREAM_END) && !a->Write(chunk, produced)) break;
  }
  inflateEnd(&z);
  // Unlike Compress, the position ends at the start, so the unpacked data can be read at once.
  a->SetPosition(0);
  if (status != Z_OK && status != Z_STREAM_END && !vm->IsExceptionPending()) vm->ThrowPlainError(kError_Decompression);
}
VYX_NATIVE_THUNK(ObjectCodec) {
  vm->ThrowPlainError(kError_NotImplemented);
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The size here is repeated as a literal in kByteArrayClassRecord, so a new static member has to
// change both.
const NativeMethodRecord kStaticMethods[2] = {
    {DefaultEncodingGet, &kUIntType, "defaultObjectEncoding", nullptr, kGetter},
    {DefaultEncodingSet, nullptr, "defaultObjectEncoding", nullptr, kSetter},
};

const NativeMethodRecord kInstanceMethods[] = {
    {LengthGet, &kUIntType, "length", nullptr, kGetter},
    {LengthSet, nullptr, "length", nullptr, kSetter},
    {PositionGet, &kUIntType, "position", nullptr, kGetter},
    {PositionSet, nullptr, "position", nullptr, kSetter},
    {BytesAvailableGet, &kUIntType, "bytesAvailable", nullptr, kGetter},
    {EndianGet, &kStringType, "endian", nullptr, kGetter},
    {EndianSet, nullptr, "endian", nullptr, kSetter},
    {ObjectEncodingGet, &kUIntType, "objectEncoding", nullptr, kGetter},
    {ObjectEncodingSet, nullptr, "objectEncoding", nullptr, kSetter},
    {Clear, nullptr, "clear", nullptr, Method(0, 0)},
    {Compress, nullptr, "compress", nullptr, Method(0, 1)},
    {Uncompress, nullptr, "uncompress", nullptr, Method(0, 1)},
    {NotImplementedThunk, nullptr, "deflate", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "inflate", nullptr, Method(0, 0)},
    {ReadBoolean, &kBooleanType, "readBoolean", nullptr, Method(0, 0)},
    {ReadInteger<SInt8, SInt8>, &kIntType, "readByte", nullptr, Method(0, 0)},
    {ReadInteger<UInt8, UInt8>, &kUIntType, "readUnsignedByte", nullptr, Method(0, 0)},
    {ReadInteger<SInt16, SInt16>, &kIntType, "readShort", nullptr, Method(0, 0)},
    {ReadInteger<UInt16, UInt16>, &kUIntType, "readUnsignedShort", nullptr, Method(0, 0)},
    {ReadInteger<SInt32, SInt32>, &kIntType, "readInt", nullptr, Method(0, 0)},
    {ReadInteger<UInt32, UInt32>, &kUIntType, "readUnsignedInt", nullptr, Method(0, 0)},
    {ReadFloat, &kNumberType, "readFloat", nullptr, Method(0, 0)},
    {ReadDouble, &kNumberType, "readDouble", nullptr, Method(0, 0)},
    {ReadUTF, &kStringType, "readUTF", nullptr, Method(0, 0)},
    {ReadUTFBytes, &kStringType, "readUTFBytes", nullptr, Method(1, 1)},
    {ReadMultiByte, &kStringType, "readMultiByte", nullptr, Method(2, 2)},
    {ReadBytes, nullptr, "readBytes", nullptr, Method(1, 3)},
    {ObjectCodec, nullptr, "readObject", nullptr, Method(0, 0)},
    {WriteBoolean, nullptr, "writeBoolean", nullptr, Method(1, 1)},
    {WriteInteger<UInt8>, nullptr, "writeByte", nullptr, Method(1, 1)},
    {WriteInteger<UInt16>, nullptr, "writeShort", nullptr, Method(1, 1)},
    {WriteInteger<UInt32>, nullptr, "writeInt", nullptr, Method(1, 1)},
    {WriteInteger<UInt32>, nullptr, "writeUnsignedInt", nullptr, Method(1, 1)},
    {WriteFloat, nullptr, "writeFloat", nullptr, Method(1, 1)},
    {WriteDouble, nullptr, "writeDouble", nullptr, Method(1, 1)},
    {WriteUTF, nullptr, "writeUTF", nullptr, Method(1, 1)},
    {WriteUTFBytes, nullptr, "writeUTFBytes", nullptr, Method(1, 1)},
    {WriteMultiByte, nullptr, "writeMultiByte", nullptr, Method(2, 2)},
    {WriteBytes, nullptr, "writeBytes", nullptr, Method(1, 3)},
    {ObjectCodec, nullptr, "writeObject", nullptr, Method(1, 1)},
    {ToString, &kStringType, "toString", nullptr, Method(0, 0)},
};
// Derived from the table, so adding an entry updates the record by itself. The record narrows it
// to UInt8, which limits the table to 255 entries.
constexpr UInt32 kInstanceMethodCount = UInt32(sizeof(kInstanceMethods) / sizeof(kInstanceMethods[0]));

// Instances answer index access themselves.
class ByteArrayTraits : public NativeObjectTraits<ByteArrayObject> {
 public:
  ByteArrayTraits(VirtualMachine* vm, const NativeClassRecord* record)
      : NativeObjectTraits<ByteArrayObject>(vm, record) {
    // Added to the flags the base constructor has set, which must be kept.
    SetFlags(GetFlags() | kFlag_OwnPropertyAccess);
  }
};

StaticTraits* BuildByteArrayClass(VirtualMachine* vm) {
  // ByteArrayClass has to remain the class object type here, since ClassOf and ThisClass cast to
  // it without a further check.
  return BuildClass<StaticTraits, ByteArrayTraits, ByteArrayClass>(vm, &kByteArrayClassRecord, kTypeCode_None);
}

const NativeTypeRecord* const kByteArrayInterfaces[] = {&kIDataInputType, &kIDataOutputType, nullptr};

const NativeTypeRecord kByteArrayClassType = {NativeTypeRecord::kFlag_Always, "ByteArray", "flash.utils",
                                              &kObjectType, kByteArrayInterfaces};

}  // namespace

const char* EndianName(bool littleEndian) { return littleEndian ? "littleEndian" : "bigEndian"; }

bool ReadEndianArg(VirtualMachine* vm, UInt32 argc, Value* argv, bool* littleEndianOut) {
  ScriptString text;
  // On failure *littleEndianOut is not written, and EndianSet returns without touching the flags.
  if (!ArgText(vm, argc, argv, 0, &text)) return false;
  const char* const big[] = {"bigEndian", nullptr};
  const char* const little[] = {"littleEndian", nullptr};
  if (IsOneOf(text, big)) {
    *littleEndianOut = false;
  } else if (IsOneOf(text, little)) {
    *littleEndianOut = true;
  } else {
    vm->ThrowArgumentError(kError_InvalidArgument);
    return false;
  }
  return true;
}

MultiByteCharset MultiByteCharsetOf(const ScriptString& name) {
  // No name appears in more than one list, so the order of the tests does not affect the result.
  if (IsOneOf(name, kAsciiNames)) return kCharset_Ascii;
  if (IsOneOf(name, kUtf8Names)) return kCharset_Utf8;
  if (IsOneOf(name, kWideNames)) return kCharset_Wide;
  return kCharset_Other;
}

// Defined outside the unnamed namespace because the header declares it extern. Its address
// identifies ByteArray in ByteArrayTraitsOf, so a copy of the record would not be recognised.
const NativeClassRecord kByteArrayClassRecord = {
    &kByteArrayClassType, BuildByteArrayClass, 2, 0, UInt8(kInstanceMethodCount), 0, kStaticMethods, nullptr,
    kInstanceMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
