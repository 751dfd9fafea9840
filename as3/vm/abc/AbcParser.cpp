/*
 * Reads an ABC block front to back and fills an AbcFile with records whose table indices are
 * tested as they are read. ReadFile runs the sections in block order, and the later ones take
 * their limits from the tables filled before them. The primitive reads move one shared cursor and
 * report trouble through Fail, whose result travels up the bool returns and ends the read at the
 * first error. References that may point forward get special care: TypeName entries are resolved
 * after the whole multiname table is in, and all class records exist before the first one is
 * filled.
 */
#include "as3/vm/abc/AbcParser.h"

#include "kernel/MessageLog.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt16 kMinorVersion = 16;
constexpr UInt16 kMajorVersion = 46;

// Smallest encodings, which bound each count by the bytes left.
constexpr UPInt kMinMethodBytes = 4;    // param count, return type, name, flags
constexpr UPInt kMinMetadataBytes = 2;  // name, item count
constexpr UPInt kMinTraitBytes = 4;     // name, kind, two u30
constexpr UPInt kMinClassBytes = 8;     // instance info 6, class info 2
constexpr UPInt kMinScriptBytes = 2;    // initializer, trait count
constexpr UPInt kMinBodyBytes = 8;      // five u30, code length, two counts
constexpr UPInt kMinExceptionBytes = 5;

const AllocInfo kRecordInfo = {kStat_AbcRecord};

// Namespace kind byte to namespace kind; false for other bytes.
bool MapNamespaceKind(UInt8 kindByte, UInt32* kindOut) {
  switch (kindByte) {
    case 0x08:  // Namespace
    case 0x16:  // PackageNamespace
      *kindOut = kAbcNs_Public;
      return true;
    case 0x18: *kindOut = kAbcNs_Protected; return true;
    case 0x1A: *kindOut = kAbcNs_StaticProtected; return true;
    case 0x05: *kindOut = kAbcNs_Private; return true;
    case 0x19: *kindOut = kAbcNs_Explicit; return true;
    case 0x17: *kindOut = kAbcNs_PackageInternal; return true;
    default: return false;
  }
}

}  // namespace

AbcParser::AbcParser(const UInt8* block, UInt32 blockLength, MessageLog* log)
    : mBlockLength(blockLength),
      mpCursor(block),
      mpStart(block),
      mpEnd(block + blockLength),
      mpLog(log) {}

// Callers return this result directly as their own failure. The offset logged is where the cursor
// stands: at the start of a value that ran past the end, but just after a value that was read and
// then found out of range.
bool AbcParser::Fail(const char* what, UInt32 value) {
  MessageLog* log = mpLog ? mpLog : MessageLog::GetGlobalLog();
  return LogFailure(log, kMsg_Error, "ABC block rejected at offset %u of %u: %s (%u)",
                    UInt32(mpCursor - mpStart), mBlockLength, what, value);
}

// AbcParser - primitive reads

bool AbcParser::ReadU8(UInt8* valueOut) {
  if (mpCursor >= mpEnd) return Fail("truncated");
  *valueOut = *mpCursor++;
  return true;
}

bool AbcParser::ReadU16(UInt16* valueOut) {
  // Both bytes are tested before either is read, so a lone last byte is reported as truncated and
  // not consumed.
  if (GetBytesLeft() < 2) return Fail("truncated");
  *valueOut = UInt16(mpCursor[0] | (mpCursor[1] << 8));
  mpCursor += 2;
  return true;
}

bool AbcParser::ReadU30(UInt32* valueOut, const char* what) {
  if (!AbcReadU30Checked(&mpCursor, mpEnd, valueOut)) return Fail(what);
  return true;
}

// The limit is exclusive: limit 5 admits 0 to 4, and limit 0 rejects every index, as happens when
// a method index is read from a block without methods.
bool AbcParser::ReadIndex(UInt32* valueOut, UInt32 limit, const char* what) {
  if (!ReadU30(valueOut, what)) return false;
  if (*valueOut >= limit) return Fail(what, *valueOut);
  return true;
}

// Despite the name of ReadU30, five bytes can set bit 31. Refusing it here keeps ids apart from
// kAbcNoIndex and keeps the value positive when it is taken as signed.
bool AbcParser::ReadNonNegative(UInt32* valueOut, const char* what) {
  if (!ReadU30(valueOut, what)) return false;
  if (*valueOut & 0x80000000u) return Fail(what, *valueOut);
  return true;
}

// Bounds a count before anyone reserves memory for it. With 10 bytes left and entries of at least
// 4 bytes, 2 is accepted and 3 is rejected, so a tiny block cannot ask for a huge table.
bool AbcParser::ReadCount(UInt32* countOut, UPInt minEntryBytes, const char* what) {
  if (!ReadU30(countOut, what)) return false;
  if (*countOut > GetBytesLeft() / minEntryBytes) return Fail(what, *countOut);
  return true;
}

// A pool count includes entry 0, which is not in the block, so counts 0 and 1 both mean that no
// entries follow. A count of 5 with 8-byte entries needs 4 * 8 = 32 bytes.
bool AbcParser::ReadPoolCount(UInt32* countOut, UPInt minEntryBytes, const char* what) {
  if (!ReadU30(countOut, what)) return false;
  if (*countOut > 1 && *countOut - 1 > GetBytesLeft() / minEntryBytes) return Fail(what, *countOut);
  return true;
}

bool AbcParser::Skip(UPInt bytes, const char* what) {
  // Compares sizes instead of forming mpCursor + bytes first, since a large length could carry the
  // pointer beyond the block before the test.
  if (bytes > GetBytesLeft()) return Fail(what, UInt32(bytes));
  mpCursor += bytes;
  return true;
}

// Tests a default value's index against the table that its kind byte selects. The kinds that are
// complete in themselves (undefined, false, true, null) have no table, so their index is not
// looked at. The constant pool must be complete before this is called.
bool AbcParser::CheckConstant(UInt32 index, UInt32 kind, const char* what) {
  const AbcConstPool& pool = mpFile->ConstPool;
  UPInt limit;
  switch (kind) {
    case 0x00:  // Undefined
    case 0x0A:  // False
    case 0x0B:  // True
    case 0x0C:  // Null
      return true;
    case 0x01: limit = pool.Strings.GetSize(); break;
    case 0x03: limit = pool.Ints.GetSize(); break;
    case 0x04: limit = pool.UInts.GetSize(); break;
    // DoubleCount is kept as read and may be 0, yet index 0 is still valid because GetDouble
    // answers +0.0 for it. The other tables hold a real entry 0, so their size already covers
    // this.
    case 0x06: limit = pool.DoubleCount > 1 ? pool.DoubleCount : 1; break;
    case 0x05: case 0x08: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A:
      limit = pool.Namespaces.GetSize();
      break;
    default:
      return Fail("unknown constant kind", kind);
  }
  if (index >= limit) return Fail(what, index);
  return true;
}

// Makes room for entry 0 even when the count is 0. The pool loops ignore the result of PushBack
// and depend on the room reserved here.
template <typename T>
bool AbcParser::Reserve(ArrayLH<T>* table, UInt32 poolCount) {
  if (!table->Reserve(poolCount > 1 ? poolCount : 1)) return Fail("out of memory");
  return true;
}

// Creates a record and hands it to the file's table, which owns it from then on. When reading
// fails later, the half-filled record stays in the table and is freed by AbcFile::Reset, so
// callers never delete it.
template <typename T>
T* AbcParser::NewRecord(ArrayLH<T*>* table) {
  T* record = new (Memory::HeapOrGlobal(mpFile), &kRecordInfo) T();
  if (!record) {
    Fail("out of memory");
    return nullptr;
  }
  if (!table->PushBack(record)) {
    // The table did not take the record, so nothing else would free it.
    delete record;
    Fail("out of memory");
    return nullptr;
  }
  return record;
}

bool AbcParser::ReadIndexList(ArrayLH<UInt32>* list, UInt32 limit, const char* what) {
  UInt32 count;
  // An index takes at least one byte, hence the 1. The list keeps the order of the block,
  // duplicates included.
  if (!ReadCount(&count, 1, what)) return false;
  if (!list->Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 index;
    if (!ReadIndex(&index, limit, what)) return false;
    list->PushBack(index);
  }
  return true;
}

// AbcParser - file

bool AbcParser::ReadFile(AbcFile* file) {
  mpFile = file;
  // Clears what an earlier read left, because the sections append to the tables and take their
  // limits from the table sizes. After a failed read the file keeps what was filled up to that
  // point.
  file->Reset();
  if (!ReadU16(&file->MinorVersion) || !ReadU16(&file->MajorVersion)) return false;
  // Both halves must match exactly. The message packs them into one number: version 47.16 is
  // reported as (47 << 16) | 16 = 3080208.
  if (file->MajorVersion != kMajorVersion || file->MinorVersion != kMinorVersion)
    return Fail("unsupported version", (UInt32(file->MajorVersion) << 16) | file->MinorVersion);
  // The order is that of the block and also of the dependencies: methods need strings and
  // multinames, traits need methods, metadata and classes, and bodies link back to methods. The &&
  // chain stops at the first section that fails.
  return ReadConstPool() && ReadMethodInfos() && ReadMetadata() && ReadClasses() && ReadScripts() &&
         ReadMethodBodies();
}

// AbcParser - constant pool

bool AbcParser::ReadConstPool() {
  AbcConstPool& pool = mpFile->ConstPool;
  UInt32 count;

  if (!ReadPoolCount(&count, 1, "int count") || !Reserve(&pool.Ints, count)) return false;
  pool.Ints.PushBack(0);
  for (UInt32 i = 1; i < count; ++i) {
    UInt32 v;
    if (!ReadU30(&v, "int")) return false;
    // All 32 bits are kept, which is how negative ints arrive: FF FF FF FF 0F decodes to
    // 0xFFFFFFFF and becomes -1.
    pool.Ints.PushBack(SInt32(v));
  }

  if (!ReadPoolCount(&count, 1, "uint count") || !Reserve(&pool.UInts, count)) return false;
  pool.UInts.PushBack(0);
  for (UInt32 i = 1; i < count; ++i) {
    UInt32 v;
    if (!ReadU30(&v, "uint")) return false;
    pool.UInts.PushBack(v);
  }

  if (!ReadPoolCount(&count, 8, "double count")) return false;
  pool.DoubleCount = count;
  // Doubles are not copied; GetDouble finds entry i at (i - 1) * 8 from here. ReadPoolCount has
  // already shown that the bytes are there, so the cursor can step over them without another test.
  pool.pDoubleData = mpCursor;
  if (count > 1) mpCursor += UPInt(count - 1) * 8;

  if (!ReadPoolCount(&count, 1, "string count") || !Reserve(&pool.Strings, count)) return false;
  pool.Strings.PushBack(AbcEmptyStringData());
  for (UInt32 i = 1; i < count; ++i) {
    // Remembers the position of the length prefix, not of the text, because GetString decodes the
    // prefix again.
    const UInt8* at = mpCursor;
    UInt32 length;
    if (!ReadU30(&length, "string length") || !Skip(length, "string length")) return false;
    pool.Strings.PushBack(at);
  }
  // The table size, not the count as read: with a count of 0 the table still holds entry 0, and
  // index 0 must pass the later checks.
  const UInt32 stringCount = UInt32(pool.Strings.GetSize());

  if (!ReadPoolCount(&count, 2, "namespace count") || !Reserve(&pool.Namespaces, count))
    return false;
  pool.Namespaces.PushBack(pool.DefaultNamespace);
  for (UInt32 i = 1; i < count; ++i) {
    UInt8 kindByte = 0;
    UInt32 uri;
    AbcNamespaceInfo ns;
    if (!ReadU8(&kindByte)) return false;
    if (!MapNamespaceKind(kindByte, &ns.Kind)) return Fail("unknown namespace kind", kindByte);
    if (!ReadIndex(&uri, stringCount, "namespace URI index")) return false;
    // The URI is a pointer into the block plus a length, without a terminator, so it lives as long
    // as the block does.
    const AbcStringView text = pool.GetString(uri);
    ns.pUri = text.pText;
    ns.UriLength = text.Length;
    pool.Namespaces.PushBack(ns);
  }
  const UInt32 namespaceCount = UInt32(pool.Namespaces.GetSize());

  if (!ReadPoolCount(&count, 1, "namespace set count") || !Reserve(&pool.NamespaceSets, count))
    return false;
  pool.NamespaceSets.PushBack(nullptr);
  for (UInt32 i = 1; i < count; ++i) {
    const UInt8* at = mpCursor;
    UInt32 members;
    // The members are decoded here just to test them. The table keeps a pointer at the set's own
    // count, and later readers walk the same bytes without checks.
    if (!ReadCount(&members, 1, "namespace set size")) return false;
    for (UInt32 k = 0; k < members; ++k) {
      UInt32 ns;
      if (!ReadIndex(&ns, namespaceCount, "namespace set member")) return false;
      if (ns == 0) return Fail("namespace set holds namespace 0");
    }
    pool.NamespaceSets.PushBack(at);
  }

  if (!ReadPoolCount(&count, 1, "multiname count") || !Reserve(&pool.Multinames, count))
    return false;
  pool.Multinames.PushBack({0, kAbcNoIndex, 0, kAbcMn_QName});
  for (UInt32 i = 1; i < count; ++i) {
    AbcMultinameInfo entry = {kAbcNoIndex, kAbcNoIndex, 0, kAbcMn_QName};
    // Passes the declared count, not the size so far, because a TypeName may refer to an entry
    // that is still to come.
    if (!ReadMultiname(count, &entry)) return false;
    pool.Multinames.PushBack(entry);
  }
  return ResolveTypeNames();
}

// Compilers name the base and the parameter of a TypeName before or after
// it. Each TypeName becomes a copy of the entry at the end of its base
// chain with its own parameter; chains of bases or of parameters that
// loop reject the block. Every entry is visited a bounded number of times.
bool AbcParser::ResolveTypeNames() {
  ArrayLH<AbcMultinameInfo>& names = mpFile->ConstPool.Multinames;
  // Marks borrowed from the Kind field for the walks below. ReadMultiname never stores the
  // kVisiting bit, and kChecked lies above the bits of AbcMultinameKind, so neither can be
  // mistaken for a kind.
  const UInt32 kVisiting = kAbcMn_Invalid;
  const UInt32 kChecked = 64;
  for (UPInt i = 1; i < names.GetSize(); ++i) {
    if (names[i].Kind != kAbcMn_TypeName) continue;
    UPInt at = i;
    // First walk: follow the bases and mark them, so that meeting a mark again means a loop. If
    // entry 3 is a TypeName of base 5 and 5 one of base 1, a QName, then 3 and 5 are marked and
    // the walk stops at 1.
    while (names[at].Kind & kAbcMn_TypeName) {
      if (names[at].Kind & kVisiting) return Fail("type name base loops", UInt32(i));
      names[at].Kind |= kVisiting;
      at = names[at].Namespace;
    }
    const AbcMultinameInfo root = names[at];
    for (at = i; names[at].Kind & kAbcMn_TypeName;) {
      // Base and parameter must be saved before the root overwrites the entry. In the example
      // above, 3 and 5 both become copies of 1, each with its own parameter. The copy also brings
      // the root's Kind, which removes the TypeName and visiting bits.
      const UPInt next = names[at].Namespace;
      const UInt32 param = names[at].TypeParameter;
      names[at] = root;
      names[at].TypeParameter = param;
      at = next;
    }
  }
  // A type's parameters must end in a name without one.
  for (UPInt i = 1; i < names.GetSize(); ++i) {
    UPInt at = i;
    // Follows parameters until an entry without one or an entry already proven to end. A visiting
    // mark met here was set during this same walk, since the loop below clears the marks of each
    // finished walk.
    while (!(names[at].Kind & kChecked) && names[at].TypeParameter != kAbcNoIndex) {
      if (names[at].Kind & kVisiting) return Fail("type name parameter loops", UInt32(i));
      names[at].Kind |= kVisiting;
      at = names[at].TypeParameter;
    }
    // Second walk over the same path: turns visiting into checked. It also marks the final entry,
    // which the first walk left unmarked, so later walks can stop there.
    for (at = i; !(names[at].Kind & kChecked);) {
      names[at].Kind = (names[at].Kind & ~kVisiting) | kChecked;
      if (names[at].TypeParameter == kAbcNoIndex) break;
      at = names[at].TypeParameter;
    }
  }
  // Kind must hold plain kind bits again, as readers take it as a set of flags.
  for (AbcMultinameInfo& name : names) name.Kind &= ~kChecked;
  return true;
}

// Reads one entry. The caller presets both index fields to kAbcNoIndex and Name to 0, so fields
// that the kind does not carry keep those values. The string, namespace and set tables must be
// complete, as their sizes are the limits here.
bool AbcParser::ReadMultiname(UInt32 count, AbcMultinameInfo* entry) {
  const AbcConstPool& pool = mpFile->ConstPool;
  const UInt32 stringCount = UInt32(pool.Strings.GetSize());
  const UInt32 namespaceCount = UInt32(pool.Namespaces.GetSize());
  const UInt32 setCount = UInt32(pool.NamespaceSets.GetSize());
  UInt8 kindByte = 0;
  if (!ReadU8(&kindByte)) return false;
  bool readNamespace = false, readName = false, readSet = false;
  // The numbers are sums of AbcMultinameKind bits: 13 is attribute 8 + runtime name 4 + runtime
  // namespace 1, and 14 is 8 + 4 + namespace set 2.
  switch (kindByte) {
    case 0x07: entry->Kind = 0; readNamespace = readName = true; break;   // QName
    case 0x0D: entry->Kind = 8; readNamespace = readName = true; break;   // QNameA
    case 0x0F: entry->Kind = 1; readName = true; break;                   // RTQName
    case 0x10: entry->Kind = 9; readName = true; break;                   // RTQNameA
    case 0x11: entry->Kind = 5; break;                                    // RTQNameL
    case 0x12: entry->Kind = 13; break;                                   // RTQNameLA
    case 0x09: entry->Kind = 2; readName = readSet = true; break;         // Multiname
    case 0x0E: entry->Kind = 10; readName = readSet = true; break;        // MultinameA
    case 0x1B: entry->Kind = 6; readSet = true; break;                    // MultinameL
    case 0x1C: entry->Kind = 14; readSet = true; break;                   // MultinameLA
    case 0x1D: {  // TypeName: resolved once the whole table is read
      // Until ResolveTypeNames runs, the Namespace field of such an entry holds the multiname
      // index of its base, not a namespace.
      UInt32 base, params, param;
      if (!ReadIndex(&base, count, "type name base")) return false;
      if (!ReadU30(&params, "type name parameter count")) return false;
      if (params != 1) return Fail("type name parameter count", params);
      if (!ReadIndex(&param, count, "type name parameter")) return false;
      *entry = {base, param, 0, kAbcMn_TypeName};
      return true;
    }
    default:
      return Fail("unknown multiname kind", kindByte);
  }
  // The order of these reads follows the encoding: a QName stores its namespace before its name, a
  // Multiname its name before its set.
  if (readNamespace && !ReadIndex(&entry->Namespace, namespaceCount, "multiname namespace")) return false;
  if (readName && !ReadIndex(&entry->Name, stringCount, "multiname name")) return false;
  if (readSet) {
    if (!ReadIndex(&entry->Namespace, setCount, "multiname namespace set")) return false;
    // Entry 0 of the set table is a null pointer, so a reader that decodes the set would have
    // nothing to read.
    if (entry->Namespace == 0) return Fail("multiname namespace set 0");
  }
  return true;
}

// AbcParser - method infos and metadata

bool AbcParser::ReadMethodInfos() {
  UInt32 count;
  if (!ReadCount(&count, kMinMethodBytes, "method count")) return false;
  if (!mpFile->Methods.Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    // Records are appended in block order, so a method's position in the table is the index that
    // traits, classes, scripts and bodies use.
    AbcMethodInfo* method = NewRecord(&mpFile->Methods);
    if (!method || !ReadMethodInfo(method)) return false;
  }
  return true;
}

bool AbcParser::ReadMethodInfo(AbcMethodInfo* method) {
  const AbcConstPool& pool = mpFile->ConstPool;
  const UInt32 multinameCount = UInt32(pool.Multinames.GetSize());
  UInt32 paramCount, name;
  // The parameter count comes first in the block, but the return type stands between it and the
  // parameter types.
  if (!ReadCount(&paramCount, 1, "parameter count")) return false;
  if (!ReadIndex(&method->ReturnType, multinameCount, "return type")) return false;
  if (!method->ParamTypes.Reserve(paramCount)) return Fail("out of memory");
  for (UInt32 i = 0; i < paramCount; ++i) {
    UInt32 type;
    if (!ReadIndex(&type, multinameCount, "parameter type")) return false;
    method->ParamTypes.PushBack(type);
  }
  // The name is read to move the cursor and to test its index; AbcMethodInfo does not keep it.
  if (!ReadIndex(&name, UInt32(pool.Strings.GetSize()), "method name")) return false;
  if (!ReadU8(&method->Flags)) return false;
  if (method->Flags & AbcMethodInfo::kHasOptional) {
    UInt32 count;
    // Each optional value takes at least 2 bytes: one for the index and one for the kind.
    if (!ReadCount(&count, 2, "optional count")) return false;
    if (!method->OptionalValues.Reserve(count)) return Fail("out of memory");
    for (UInt32 i = 0; i < count; ++i) {
      AbcOptionalValue option;
      UInt8 kind = 0;
      if (!ReadNonNegative(&option.ValueIndex, "optional value") || !ReadU8(&kind)) return false;
      option.ValueKind = kind;
      if (!CheckConstant(option.ValueIndex, kind, "optional value")) return false;
      method->OptionalValues.PushBack(option);
    }
  }
  if (method->Flags & AbcMethodInfo::kHasParamNames) {
    if (!method->ParamNames.Reserve(paramCount)) return Fail("out of memory");
    // Names have no count of their own: there is one for each parameter, so paramCount is used
    // again.
    for (UInt32 i = 0; i < paramCount; ++i) {
      UInt32 paramName;
      if (!ReadIndex(&paramName, UInt32(pool.Strings.GetSize()), "parameter name")) return false;
      method->ParamNames.PushBack(paramName);
    }
  }
  return true;
}

bool AbcParser::ReadMetadata() {
  const AbcConstPool& pool = mpFile->ConstPool;
  const UInt32 stringCount = UInt32(pool.Strings.GetSize());
  UInt32 count;
  if (!ReadCount(&count, kMinMetadataBytes, "metadata count")) return false;
  if (!mpFile->Metadata.Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    AbcMetadataInfo* info = NewRecord(&mpFile->Metadata);
    if (!info) return false;
    UInt32 name, items;
    if (!ReadIndex(&name, stringCount, "metadata name")) return false;
    // With name index 0 the record keeps its initial null text and length 0.
    if (name) info->Name = pool.GetString(name);
    if (!ReadCount(&items, 2, "metadata item count")) return false;
    if (!info->Items.Resize(items)) return Fail("out of memory");
    // All keys come before all values: two items are stored as key 0, key 1, value 0, value 1.
    // Hence the list gets its full size first and is filled in two loops.
    for (UInt32 k = 0; k < items; ++k)
      if (!ReadIndex(&info->Items[k].Key, stringCount, "metadata key")) return false;
    for (UInt32 k = 0; k < items; ++k)
      if (!ReadIndex(&info->Items[k].Value, stringCount, "metadata value")) return false;
  }
  return true;
}

// AbcParser - traits

bool AbcParser::ReadTraits(ArrayLH<UInt32>* owner) {
  UInt32 count;
  if (!ReadCount(&count, kMinTraitBytes, "trait count")) return false;
  if (!owner->Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    // Traits of all owners share one table, and an owner stores positions in it. If the table
    // holds 7 traits, an owner with two receives 7 and 8. The position must be taken before
    // NewRecord appends.
    const UInt32 position = UInt32(mpFile->Traits.GetSize());
    AbcTraitInfo* trait = NewRecord(&mpFile->Traits);
    if (!trait) return false;
    owner->PushBack(position);
    if (!ReadTrait(trait)) return false;
  }
  return true;
}

bool AbcParser::ReadTrait(AbcTraitInfo* trait) {
  const AbcConstPool& pool = mpFile->ConstPool;
  const UInt32 methodCount = UInt32(mpFile->Methods.GetSize());
  if (!ReadIndex(&trait->Name, UInt32(pool.Multinames.GetSize()), "trait name")) return false;
  if (!ReadU8(&trait->Kind)) return false;
  // The low 4 bits select the layout that follows and the high bits are attributes: 0x41 is a
  // method trait with metadata.
  switch (trait->GetKind()) {
    case AbcTraitInfo::kSlot:
    case AbcTraitInfo::kConst: {
      UInt32 value;
      if (!ReadNonNegative(&trait->Id, "slot id")) return false;
      if (!ReadIndex(&trait->Index, UInt32(pool.Multinames.GetSize()), "slot type")) return false;
      if (!ReadU30(&value, "slot value")) return false;
      // A value index of 0 means no default, and then the block has no kind byte either. Reading
      // one anyway would shift everything after it. ValueIndex stays -1 in that case.
      if (value) {
        UInt8 kind = 0;
        if (!ReadU8(&kind)) return false;
        if (!CheckConstant(value, kind, "slot value")) return false;
        trait->ValueIndex = SInt32(value);
        trait->ValueKind = kind;
      }
      break;
    }
    case AbcTraitInfo::kMethod:
    case AbcTraitInfo::kGetter:
    case AbcTraitInfo::kSetter:
    case AbcTraitInfo::kFunction:
      if (!ReadNonNegative(&trait->Id, "trait id")) return false;
      if (!ReadIndex(&trait->Index, methodCount, "trait method")) return false;
      break;
    case AbcTraitInfo::kClass:
      if (!ReadNonNegative(&trait->Id, "slot id")) return false;
      if (!ReadIndex(&trait->Index, UInt32(mpFile->Classes.GetSize()), "trait class")) return false;
      break;
    default:
      return Fail("unknown trait kind", trait->Kind);
  }
  // The metadata list is the last part of a trait and is present only with this flag. The metadata
  // section was read earlier, so its size is the final limit.
  if (trait->Kind & AbcTraitInfo::kHasMetadata)
    return ReadIndexList(&trait->Metadata, UInt32(mpFile->Metadata.GetSize()), "trait metadata");
  return true;
}

// AbcParser - classes, scripts and bodies

bool AbcParser::ReadClasses() {
  const AbcConstPool& pool = mpFile->ConstPool;
  const UInt32 multinameCount = UInt32(pool.Multinames.GetSize());
  const UInt32 methodCount = UInt32(mpFile->Methods.GetSize());
  UInt32 count, v;
  if (!ReadCount(&count, kMinClassBytes, "class count")) return false;
  if (!mpFile->Classes.Reserve(count)) return Fail("out of memory");
  // All records first: traits of any class may name any class index.
  for (UInt32 i = 0; i < count; ++i)
    if (!NewRecord(&mpFile->Classes)) return false;
  // The block holds the instance parts of all classes first and their class parts afterwards, in
  // the same order. The two loops therefore fill each record in two visits.
  for (AbcClassInfo* info : mpFile->Classes) {
    if (!ReadIndex(&info->Name, multinameCount, "class name")) return false;
    if (!ReadIndex(&info->SuperName, multinameCount, "super name")) return false;
    if (!ReadU8(&info->InstanceFlags)) return false;
    if (info->InstanceFlags & AbcClassInfo::kProtectedNs) {
      if (!ReadIndex(&v, UInt32(pool.Namespaces.GetSize()), "protected namespace")) return false;
      // Without the flag the block has no namespace index here, and the field stays -1.
      info->ProtectedNamespace = SInt32(v);
    }
    if (!ReadIndexList(&info->Interfaces, multinameCount, "interface")) return false;
    if (!ReadIndex(&v, methodCount, "instance initializer")) return false;
    info->InstanceInit = SInt32(v);
    if (!ReadTraits(&info->InstanceTraits)) return false;
  }
  for (AbcClassInfo* info : mpFile->Classes) {
    if (!ReadIndex(&v, methodCount, "class initializer")) return false;
    info->ClassInit = SInt32(v);
    if (!ReadTraits(&info->ClassTraits)) return false;
  }
  return true;
}

bool AbcParser::ReadScripts() {
  UInt32 count, v;
  if (!ReadCount(&count, kMinScriptBytes, "script count")) return false;
  if (!mpFile->Scripts.Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    AbcScriptInfo* script = NewRecord(&mpFile->Scripts);
    if (!script) return false;
    if (!ReadIndex(&v, UInt32(mpFile->Methods.GetSize()), "script initializer")) return false;
    script->Init = SInt32(v);
    // Script traits come after the class section, so a class trait can be tested against the full
    // class table.
    if (!ReadTraits(&script->Traits)) return false;
  }
  return true;
}

bool AbcParser::ReadMethodBodies() {
  const UInt32 multinameCount = UInt32(mpFile->ConstPool.Multinames.GetSize());
  UInt32 count, v;
  if (!ReadCount(&count, kMinBodyBytes, "method body count")) return false;
  if (!mpFile->MethodBodies.Reserve(count)) return Fail("out of memory");
  for (UInt32 i = 0; i < count; ++i) {
    AbcMethodBodyInfo* body = NewRecord(&mpFile->MethodBodies);
    if (!body) return false;
    if (!ReadIndex(&v, UInt32(mpFile->Methods.GetSize()), "body method")) return false;
    body->Method = SInt32(v);
    if (!ReadU30(&body->MaxStack, "max stack") || !ReadU30(&body->LocalCount, "local count") ||
        !ReadU30(&body->InitScopeDepth, "init scope depth") || !ReadU30(&body->MaxScopeDepth, "max scope depth"))
      return false;
    // AbcCode expects a pointer at the length prefix, so the position is saved before the length
    // is read.
    const UInt8* code = mpCursor;
    UInt32 codeLength, exceptions;
    if (!ReadU30(&codeLength, "code length") || !Skip(codeLength, "code length")) return false;
    body->Code.SetData(code);
    if (!ReadCount(&exceptions, kMinExceptionBytes, "exception count")) return false;
    // Gives the list its full size at once, since the loop fills the entries in place by
    // reference.
    if (!body->Exceptions.Resize(exceptions)) return Fail("out of memory");
    for (AbcExceptionInfo& entry : body->Exceptions) {
      UInt32 from, to, target, type, name;
      if (!ReadU30(&from, "exception from") || !ReadU30(&to, "exception to") ||
          !ReadU30(&target, "exception target") ||
          !ReadIndex(&type, multinameCount, "exception type") ||
          !ReadIndex(&name, multinameCount, "exception variable"))
        return false;
      // Offsets inside the code; the range may end at its end.
      if (from > codeLength) return Fail("exception from", from);
      if (to > codeLength) return Fail("exception to", to);
      // For code of 10 bytes, from and to may reach 10 but target at most 9, because execution
      // resumes there. A body with empty code can have no exception entries.
      if (target >= codeLength) return Fail("exception target", target);
      entry.Init(from, to, target, type, name);
    }
    if (!ReadTraits(&body->Traits)) return false;
    // Still the method index read at the top of the loop. The link is made last, so a method never
    // points at a body that failed to read; if two bodies name the same method, the later one
    // stays linked.
    mpFile->Methods[v]->BodyIndex = SInt32(i);
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
