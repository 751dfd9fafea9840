// A parsed ABC block (ActionScript Byte Code, version 46.16): the constant
// pool, method infos, metadata, classes, scripts and method bodies, each a
// table of small records. Strings, doubles, namespace sets and code stay in
// the block and the records point into it, so the block must outlive the
// file. The file owns its records and arrays, never the block. Filled once
// by AbcParser::ReadFile and then only read; every index it holds was
// checked against its table, so later readers decode without bounds tests.
// Main thread only.
#ifndef AMBREL_AS3_VM_ABC_ABCFILE_H
#define AMBREL_AS3_VM_ABC_ABCFILE_H

#include <cstring>

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace Vyx {
class MovieDef;
}  // namespace Vyx

namespace AS3 {

// Memory statistics ids of the reader's records and arrays.
enum : UInt32 {
  kStat_AbcRecord = 338,
  kStat_AbcArray = 339,
};

// The value of index fields that name nothing.
constexpr UInt32 kAbcNoIndex = 0xFFFFFFFFu;

// Variable-length integers: 7 bits a byte, lowest first, at most 5 bytes;
// of the fifth byte only the low 4 bits reach the word. These decode
// without a bounds test: the caller knows that the bytes are there (the
// reader checked them) or reads with AbcReadU30Checked.
UInt32 AbcReadU30(const UInt8** cursor);
UInt32 AbcReadU30At(const UInt8* base, UInt32* offset);
// Bounded form: false (cursor unchanged) when the value runs past end.
bool AbcReadU30Checked(const UInt8** cursor, const UInt8* end, UInt32* valueOut);
// 3 bytes little-endian, sign-extended from bit 23; the offset moves by 3.
SInt32 AbcReadS24(const UInt8* base, UInt32* offset);

// A string of the block without its length prefix; not terminated.
struct AbcStringView {
  const char* pText;
  UInt32 Length;

  // Decodes a pointer of the strings table (length prefix, then text);
  // null gives the empty text.
  static AbcStringView FromData(const UInt8* data);
};

// A static zero length: string entry 0 and the code of an unread body.
const UInt8* AbcEmptyStringData();

// Namespace kinds as the reader stores them (the VM's namespace kinds).
enum AbcNamespaceKind : UInt32 {
  kAbcNs_Public = 0,
  kAbcNs_Protected = 1,
  kAbcNs_StaticProtected = 2,
  kAbcNs_Private = 3,
  kAbcNs_Explicit = 4,
  kAbcNs_PackageInternal = 5,
};

struct AbcNamespaceInfo {
  UInt32 Kind;  // AbcNamespaceKind
  const char* pUri;
  UInt32 UriLength;
};

// Multiname kind codes, a set of bits.
enum AbcMultinameKind : UInt32 {
  kAbcMn_QName = 0,
  kAbcMn_RuntimeNamespace = 1,
  kAbcMn_NamespaceSet = 2,
  kAbcMn_RuntimeName = 4,
  kAbcMn_Attribute = 8,
  kAbcMn_TypeName = 16,  // only while the entry is read
  kAbcMn_Invalid = 32,
};

struct AbcMultinameInfo {
  // Namespace index (QName kinds), namespace-set index (set kinds), or
  // kAbcNoIndex when the kind carries no namespace.
  UInt32 Namespace;
  // Multiname index of a TypeName's single parameter, else kAbcNoIndex.
  UInt32 TypeParameter;
  UInt32 Name;  // string index; 0 when the kind carries no name
  UInt32 Kind;  // AbcMultinameKind bits
};

struct AbcConstPool {
  // The count as read: doubles 1 to count - 1 are in the block.
  UInt32 DoubleCount = 0;
  const UInt8* pDoubleData = nullptr;
  // Each table holds entry 0 (not in the block) once the pool is read.
  ArrayLH<SInt32> Ints;
  ArrayLH<UInt32> UInts;
  ArrayLH<const UInt8*> Strings;  // at each string's length prefix
  ArrayLH<AbcNamespaceInfo> Namespaces;
  ArrayLH<const UInt8*> NamespaceSets;  // at each set's count; entry 0 null
  ArrayLH<AbcMultinameInfo> Multinames;
  // What namespace index 0 stands for: public, empty URI.
  AbcNamespaceInfo DefaultNamespace = {kAbcNs_Public, "", 0};

  // Double i (little-endian in the file, unaligned); index 0 (and any
  // index past the table) yields +0.0. Inline: pushdouble reads it each
  // time it runs.
  double GetDouble(UInt32 index) const {
    if (index == 0 || index >= DoubleCount) return 0.0;
    const UInt8* p = pDoubleData + UPInt(index - 1) * 8;
    UInt64 bits = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&bits, p, sizeof bits);
#else
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
#endif
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // The string of a string index (which must be in the table).
  AbcStringView GetString(UInt32 index) const { return AbcStringView::FromData(Strings[index]); }
};

struct AbcOptionalValue {
  UInt32 ValueIndex;
  UInt32 ValueKind;  // the constant-kind byte as read
};

struct AbcMethodInfo : public NewOverrideBase {
  enum : UInt8 { kHasOptional = 0x08, kHasParamNames = 0x80 };

  UInt8 Flags = 0;
  UInt32 ReturnType = 0;  // multiname index
  SInt32 BodyIndex = -1;  // -1 when the method has no body
  ArrayLH<UInt32> ParamTypes;  // multiname indices
  ArrayLH<AbcOptionalValue> OptionalValues;
  ArrayLH<UInt32> ParamNames;  // string indices, empty unless kHasParamNames
};

struct AbcMetadataItem {
  UInt32 Key;    // string index
  UInt32 Value;  // string index
};

struct AbcMetadataInfo : public NewOverrideBase {
  AbcStringView Name = {nullptr, 0};
  ArrayLH<AbcMetadataItem> Items;
};

struct AbcTraitInfo : public NewOverrideBase {
  enum : UInt8 {
    kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kFunction = 5, kConst = 6,
    kFinal = 0x10, kOverride = 0x20, kHasMetadata = 0x40,
  };

  UInt8 Kind = 0;  // low 4 bits the trait kind, high 4 bits its attributes
  UInt32 Name = kAbcNoIndex;  // multiname index
  UInt32 Id = kAbcNoIndex;    // slot id or disp id
  // Type multiname (slot, const), method index (method, getter, setter,
  // function) or class index (class).
  UInt32 Index = kAbcNoIndex;
  SInt32 ValueIndex = -1;  // default-value constant of a slot or const
  UInt32 ValueKind = 0;
  ArrayLH<UInt32> Metadata;  // metadata indices

  UInt32 GetKind() const { return Kind & 0x0F; }
};

struct AbcClassInfo : public NewOverrideBase {
  enum : UInt8 { kSealed = 0x01, kFinal = 0x02, kInterface = 0x04, kProtectedNs = 0x08 };

  ArrayLH<UInt32> InstanceTraits;  // indices into AbcFile::Traits
  SInt32 InstanceInit = -1;        // method index
  UInt8 InstanceFlags = 0;
  UInt32 Name = 0;       // multiname index
  UInt32 SuperName = 0;  // multiname index, 0 = none
  SInt32 ProtectedNamespace = -1;  // namespace index when kProtectedNs
  ArrayLH<UInt32> Interfaces;      // multiname indices
  ArrayLH<UInt32> ClassTraits;
  SInt32 ClassInit = -1;  // method index
};

struct AbcScriptInfo : public NewOverrideBase {
  ArrayLH<UInt32> Traits;
  SInt32 Init = -1;  // method index
};

// A method's code: a pointer into the block at the code length, which the
// code bytes follow.
class AbcCode {
 public:
  AbcCode();
  virtual ~AbcCode() {}

  UInt32 GetLength() const;
  const UInt8* GetBytes() const;
  void SetData(const UInt8* data) { mpData = data; }
  const UInt8* GetData() const { return mpData; }

 private:
  const UInt8* mpData;
};

struct AbcExceptionInfo {
  UInt32 From;    // code offsets
  UInt32 To;
  UInt32 Target;
  UInt32 ExceptionType;  // multiname index, 0 = any
  UInt32 VariableName;   // multiname index

  void Init(UInt32 from, UInt32 to, UInt32 target, UInt32 exceptionType, UInt32 variableName) {
    From = from;
    To = to;
    Target = target;
    ExceptionType = exceptionType;
    VariableName = variableName;
  }
};

struct AbcMethodBodyInfo : public NewOverrideBase {
  ArrayLH<UInt32> Traits;  // the activation's traits
  SInt32 Method = -1;      // method index
  UInt32 MaxStack = 0;
  UInt32 LocalCount = 0;
  UInt32 InitScopeDepth = 0;
  UInt32 MaxScopeDepth = 0;
  AbcCode Code;
  ArrayLH<AbcExceptionInfo> Exceptions;
};

// From *position on, the first entry whose range covers the instruction
// that ends at end: From < end <= To (an instruction that ends where a
// range begins is outside it). The position is left at it (true) or at
// count (false). Callers resume at position + 1 after an entry that does
// not fit.
bool FindExceptionHandler(const AbcExceptionInfo* entries, UPInt count, UInt32 end, UPInt* position);

class AbcFile : public RefCounted {
 public:
  AbcFile() {}
  ~AbcFile() override;

  // The movie definition whose DoABC tag carried the block; null when the
  // block came from elsewhere.
  virtual Vyx::MovieDef* GetMovieDef() const { return nullptr; }

  // Frees every record and table: versions 0, all counts 0.
  void Reset();

  UInt32 BlockLength = 0;
  String Name;  // set by the creator
  UInt16 MinorVersion = 0;
  UInt16 MajorVersion = 0;
  AbcConstPool ConstPool;
  ArrayLH<AbcMethodInfo*> Methods;  // index = method index
  ArrayLH<AbcMetadataInfo*> Metadata;
  ArrayLH<AbcTraitInfo*> Traits;  // every trait of the file, in reading order
  ArrayLH<AbcClassInfo*> Classes;
  ArrayLH<AbcScriptInfo*> Scripts;
  ArrayLH<AbcMethodBodyInfo*> MethodBodies;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_ABCFILE_H
