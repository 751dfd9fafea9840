// flash.utils.Dictionary: a dynamic object whose properties live in a
// table keyed by any value (objects by identity, numbers by value,
// strings by text), optionally holding object keys weakly. Main thread
// only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_DICTIONARYCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_DICTIONARYCLASS_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

class DictionaryObject : public ScriptInstance {
 public:
  explicit DictionaryObject(TypeTraits* traits) : ScriptInstance(traits) {}
  ~DictionaryObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // (weakKeys = false).
  void InitInstance(UInt32 argc, Value* argv) override;

  // Every assignment that names no fixed slot goes to the table, in any
  // namespace; reads of public names find the table's entries. Reads stay
  // the default GetProperty: the traits carry kFlag_KeyedTable, by which
  // the interpreter goes to these hooks directly for number keys.
  bool SetProperty(const Multiname& name, const Value& v) override;
  void FindDynamicProperty(PropertyRef* out, const Multiname& name) override;
  Value* FindKeyedCell(const Value& key) override;
  void AddDynamicProperty(const Value& name, const Value& v, UInt32 flags) override;
  bool DeleteProperty(const Multiname& name) override;
  // Enumeration: index i + 1 names entry i; dead weak keys are skipped.
  UPInt NextDynamicIndex(UPInt index) override;
  void GetDynamicNameAt(Value* out, UPInt index) override;
  void GetDynamicValue(Value* out, UPInt index) override;
  void GetDynamicValueAt(UPInt position, Value* out) override;

  static DictionaryObject* FromValue(const Value& v);

  bool HasWeakKeys() const { return mWeakKeys; }
  // Live entries.
  UPInt GetEntryCount() const { return mLiveCount; }

  // Strings of decimal digits (optionally a point and zeros) and ints
  // become Numbers; every other key is unchanged. out is raw storage.
  static void NormaliseKey(const Value& key, Value* out);

 private:
  struct Entry {
    CountedValue Key;
    CountedValue Val;
    UInt32 Hash = 0;
    bool Used = false;
  };
  bool IsLive(const Entry& e) const { return e.Used && e.Key.IsWeakTargetAlive(); }
  // The entry position of the normalised key; -1 when absent.
  SPInt Find(const Value& key, UInt32 hash) const;
  void RemoveAt(UPInt position);
  bool Insert(const Value& key, const Value& v);
  // Insert of a normalised key whose KeyHash is hash.
  bool InsertWithHash(const Value& key, UInt32 hash, const Value& v);
  // Compacts the entries and rebuilds the index with the given slot count.
  bool Rehash(UPInt slots);

  // An index slot keeps its entry's hash, so that a probe past another
  // key reads no entry.
  struct IndexSlot {
    UInt32 Position = 0;  // 0 empty, else entry position + 1
    UInt32 Hash = 0;
  };
  // Puts entry position p (hash h) into the first free slot from h & mask.
  void PlaceInIndex(UPInt p, UInt32 h);
  ArrayLH<Entry> mEntries;     // in insertion order, with holes where removed
  ArrayLH<IndexSlot> mIndex;   // open addressing with perturbed probes, a power of two of slots
  UPInt mLiveCount = 0;
  UPInt mRemovedCount = 0;
  bool mWeakKeys = false;
};

extern const NativeClassRecord kDictionaryClassRecord;
// flash.utils.Endian: the constants BIG_ENDIAN and LITTLE_ENDIAN.
extern const NativeClassRecord kEndianClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_DICTIONARYCLASS_H
