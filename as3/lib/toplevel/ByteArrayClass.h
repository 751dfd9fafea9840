// flash.utils.ByteArray: a growable byte buffer with a read/write
// position, a byte order, number and text codecs and zlib compression.
// Scripts index its bytes like array elements. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_BYTEARRAYCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_BYTEARRAYCLASS_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

class ByteArrayObject : public ScriptInstance {
 public:
  enum : UInt32 { kEncodingMask = 0x07, kLittleEndian = 0x08, kEndianMask = 0x18 };

  explicit ByteArrayObject(TypeTraits* traits);

  // Index names read and write bytes; other names are ordinary.
  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;

  static ByteArrayObject* FromValue(const Value& v);

  UInt32 GetFlags() const { return mFlags; }
  void SetFlags(UInt32 flags) { mFlags = flags; }
  bool IsLittleEndian() const { return (mFlags & kEndianMask) != 0; }
  UInt32 GetPosition() const { return mPosition; }
  void SetPosition(UInt32 p) { mPosition = p; }
  UInt32 GetLength() const { return mLength; }
  // Storage grows to n (zero-filled) when beyond it; a position beyond n
  // moves to n. false when out of memory (nothing changed).
  bool SetLength(UInt32 n);
  // Bytes held, never below the length.
  UInt32 GetStorageSize() const { return UInt32(mBytes.GetSize()); }
  const UInt8* GetBytes() const { return mBytes.GetDataPtr(); }

  // The write rule: room for n bytes at the position, then the bytes;
  // the position advances. false with an exception pending.
  bool Write(const void* bytes, UInt32 n);
  // n bytes at the position into out, advancing; EOFError when fewer
  // are stored (the position stays).
  bool Read(void* out, UInt32 n);
  bool CheckRead(UInt32 n);
  void Clear();

 private:
  bool GrowStorage(UInt64 size);

  UInt32 mFlags;
  UInt32 mPosition = 0;
  UInt32 mLength = 0;
  ArrayLH<UInt8> mBytes;
};

// The byte-order texts of the endian properties (ByteArray, Socket):
// "littleEndian" or "bigEndian".
const char* EndianName(bool littleEndian);
// An endian setter's argument (ToString): exactly "bigEndian" or
// "littleEndian", any other text ArgumentError kError_InvalidArgument. false
// with an exception pending.
bool ReadEndianArg(VirtualMachine* vm, UInt32 argc, Value* argv, bool* littleEndianOut);

// The character sets of readMultiByte and writeMultiByte (ByteArray,
// Socket), known by exact, case-sensitive names.
enum MultiByteCharset { kCharset_Other, kCharset_Ascii, kCharset_Utf8, kCharset_Wide };
MultiByteCharset MultiByteCharsetOf(const ScriptString& name);

extern const NativeClassRecord kByteArrayClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_BYTEARRAYCLASS_H
