// ArraySort - Array's sort and sortOn.
//
// The elements are first copied (counted) into an item array, with their
// indices; keys (texts, numbers) are then computed from those copies, and
// one quicksort orders the items. Nothing is read from the array after
// the copy, so script code run by a conversion, a compare function or a
// field getter may change the array freely: the sorted copies replace
// whatever it holds afterwards.
#include "as3/lib/toplevel/ArraySort.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "as3/lib/toplevel/ArrayObject.h"
#include "kernel/String.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kSort_CaseInsensitive = 1;
constexpr UInt32 kSort_Descending = 2;
constexpr UInt32 kSort_UniqueSort = 4;
constexpr UInt32 kSort_ReturnIndexedArray = 8;
constexpr UInt32 kSort_Numeric = 16;
// Texts compared as sequences of code points.
constexpr UInt32 kSort_WideCompare = 1024;

// The most field names sortOn reads.
constexpr UInt32 kMaxSortFields = 1u << 20;

// Sort items: plain data, exchanged by copying; the owning list counts
// the element (and the key text) of each item.
struct ElementItem {
  Value Element;
  UInt32 Index;
};
struct TextItem {
  Value Element;
  UInt32 Index;
  ScriptStringNode* pKey;
  // The first 8 bytes of the key up to its zero byte, the first most
  // significant, zeros after: ordered as the texts' beginnings.
  UInt64 Prefix;
};
struct NumberItem {
  Value Element;
  UInt32 Index;
  double Key;
};

inline void ReleaseKey(ElementItem&) {}
inline void ReleaseKey(NumberItem&) {}
inline void ReleaseKey(TextItem& item) {
  if (item.pKey) item.pKey->DropRef();
}

// The items of one sort, in the VM heap; releases what they count.
template <typename Item>
class ItemList {
 public:
  explicit ItemList(Heap* heap) { mItems.GetHeapPolicy().mpHeap = heap; }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { Truncate(0); }

  UPInt GetCount() const { return mItems.GetSize(); }
  Item* GetData() { return mItems.GetDataPtr(); }
  Item& operator[](UPInt i) { return mItems[i]; }
  bool Reserve(UPInt n) { return mItems.Reserve(n); }
  // item's counts pass to the list, also when it could not be stored
  // (then they are released).
  bool Adopt(const Item& item) {
    if (mItems.PushBack(item)) return true;
    Item lost = item;
    Release(lost);
    return false;
  }
  // Releases the items from count on.
  void Truncate(UPInt count) {
    for (UPInt i = mItems.GetSize(); i > count; --i) Release(mItems[i - 1]);
    if (count < mItems.GetSize()) mItems.Resize(count);
  }

 private:
  static void Release(Item& item) {
    ReleaseKey(item);
    Value::ReleaseRange(&item.Element, 1);
  }

  ArrayBase<Item, ArrayHeapDynamic> mItems;
};

// Copies every present element (dense in index order, then sparse in
// table order) with a reference added.
class ElementCopier : public ArrayElementVisitor {
 public:
  explicit ElementCopier(ItemList<ElementItem>* items) : mpItems(items) {}
  void Visit(UInt32 index, const Value& value) override {
    if (mFailed) return;
    ElementItem item;
    Value::CopyConstructRange(&item.Element, 1, &value);
    item.Index = index;
    mFailed = !mpItems->Adopt(item);
  }
  bool Failed() const { return mFailed; }

 private:
  ItemList<ElementItem>* mpItems;
  bool mFailed = false;
};

// The first exception raised while keys are made; later ones are
// dropped and every element is still tried.
class FirstException {
 public:
  explicit FirstException(VirtualMachine* vm) : mpVM(vm) {}
  ~FirstException() {
    if (mHeld) mpVM->SetPendingException(mException);
  }
  // Takes the pending exception out of the VM.
  void Take() {
    if (!mpVM->IsExceptionPending()) return;
    if (!mHeld) mException = mpVM->GetPendingException();
    mHeld = true;
    mpVM->ClearException();
  }

 private:
  VirtualMachine* mpVM;
  CountedValue mException;
  bool mHeld = false;
};

}  // namespace

bool FailOutOfMemory(VirtualMachine* vm) {
  vm->ThrowOutOfMemory();
  return false;
}

namespace {

// Copies of the present elements of array, in collection order.
bool CollectItems(VirtualMachine* vm, const ArrayObject* array, ItemList<ElementItem>* items) {
  const ArrayStorage& storage = array->GetStorage();
  if (!items->Reserve(UPInt(storage.GetDenseCount()) + storage.GetSparseCount())) return FailOutOfMemory(vm);
  ElementCopier copier(items);
  storage.CollectElements(&copier);
  return copier.Failed() ? FailOutOfMemory(vm) : true;
}

UInt64 TextPrefix(const char* text) {
  UInt64 prefix = 0;
  bool ended = false;
  for (int k = 0; k < 8; ++k) {
    const UInt64 c = ended ? 0 : UInt8(text[k]);
    ended = c == 0;
    prefix = (prefix << 8) | c;
  }
  return prefix;
}

// The sign of strcmp of the keys: the prefixes first; equal prefixes
// with a zero byte among them are equal texts.
inline int TextCompare(const TextItem& a, const TextItem& b) {
  if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix ? -1 : 1;
  if ((a.Prefix & 0xFF) == 0) return 0;
  const int c = std::strcmp(a.pKey->pData + 8, b.pKey->pData + 8);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Items whose conversion throws are left out; the first exception stays
// pending. false only when memory ran out.
bool MakeTextItems(VirtualMachine* vm, ItemList<ElementItem>* source, ItemList<TextItem>* out) {
  if (!out->Reserve(source->GetCount())) return FailOutOfMemory(vm);
  FirstException first(vm);
  for (UPInt i = 0; i < source->GetCount(); ++i) {
    ScriptString text = vm->GetEmptyString();
    if (!(*source)[i].Element.ToString(vm, &text) || !text.IsValid()) {
      first.Take();
      continue;
    }
    TextItem item;
    Value::CopyConstructRange(&item.Element, 1, &(*source)[i].Element);
    item.Index = (*source)[i].Index;
    item.pKey = text.GetNode();
    item.pKey->AddRef();
    item.Prefix = TextPrefix(item.pKey->pData);
    if (!out->Adopt(item)) return FailOutOfMemory(vm);
  }
  return true;
}

bool MakeNumberItems(VirtualMachine* vm, ItemList<ElementItem>* source, ItemList<NumberItem>* out) {
  if (!out->Reserve(source->GetCount())) return FailOutOfMemory(vm);
  FirstException first(vm);
  for (UPInt i = 0; i < source->GetCount(); ++i) {
    double key;
    if (!(*source)[i].Element.ToNumber(&key)) {
      first.Take();
      continue;
    }
    NumberItem item;
    Value::CopyConstructRange(&item.Element, 1, &(*source)[i].Element);
    item.Index = (*source)[i].Index;
    item.Key = key;
    if (!out->Adopt(item)) return FailOutOfMemory(vm);
  }
  return true;
}

int SortCompareStrings(UInt32 options, const ScriptString& a, const ScriptString& b) {
  const bool descending = (options & kSort_Descending) != 0;
  if (options & kSort_WideCompare) {
    const bool exact = (options & kSort_CaseInsensitive) == 0;
    return descending ? b.CompareText(a, exact) : a.CompareText(b, exact);
  }
  const int c = (options & kSort_CaseInsensitive) ? String::CompareNoCase(a.ToCStr(), b.ToCStr())
                                                  : std::strcmp(a.ToCStr(), b.ToCStr());
  return descending ? -c : c;
}

// Field names and their options for sortOn.
struct SortFields {
  explicit SortFields(Heap* heap) {
    Names.GetHeapPolicy().mpHeap = heap;
    Options.GetHeapPolicy().mpHeap = heap;
  }
  ArrayDH<ScriptString> Names;
  ArrayDH<UInt32> Options;
};

// The public property name of value; false when value lacks it or the
// read failed.
bool ReadField(VirtualMachine* vm, const Value& value, const Multiname& name, Value* out) {
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, value, name, PropertyLookupMode::Full);
  if (vm->IsExceptionPending() || !ref.IsFound()) return false;
  return ref.GetValue(vm, out, false, &name);
}

double SortCompareFields(VirtualMachine* vm, const SortFields& fields, const Value& a, const Value& b) {
  double result = 0;
  NamespaceObject* pub = vm->GetPublicNamespace();
  for (UPInt k = 0; k < fields.Names.GetSize() && result == 0; ++k) {
    if (vm->IsExceptionPending()) break;
    const Multiname name(pub, fields.Names[k]);
    CountedValue va, vb;
    if (!ReadField(vm, a, name, &va) || !ReadField(vm, b, name, &vb)) continue;
    const UInt32 options = fields.Options[k];
    if (options & kSort_Numeric) {
      double x, y;
      if (!va.ToNumber(&x) || !vb.ToNumber(&y)) break;
      result = (options & kSort_Descending) ? y - x : x - y;
      continue;
    }
    ScriptString x = vm->GetEmptyString(), y = vm->GetEmptyString();
    if (!va.ToString(vm, &x) || !vb.ToString(vm, &y)) break;
    result = SortCompareStrings(options, x, y);
  }
  return result;
}

ScriptString KeyOf(const TextItem& item) { return ScriptString(item.pKey); }

// The sorted items as a fresh storage: the elements, or their indices,
// then holes up to length.
template <typename Item>
bool BuildSorted(VirtualMachine* vm, ItemList<Item>* items, bool indices, UInt32 length, ArrayStorage* out) {
  for (UPInt i = 0; i < items->GetCount(); ++i) {
    CountedValue index;
    index.SetUInt((*items)[i].Index);
    if (!out->PushBack(indices ? static_cast<const Value&>(index) : (*items)[i].Element))
      return FailOutOfMemory(vm);
  }
  if (out->GetLength() < length) out->Resize(length);
  return true;
}

// Delivers the sorted items: a new Array of indices, or this array
// rewritten. The exception raised while sorting (if any) stays pending.
template <typename Item>
void Deliver(VirtualMachine* vm, ArrayObject* array, UInt32 length, ItemList<Item>* items, bool indices,
             Value* result) {
  ArrayStorage sorted(vm->GetHeap());
  CountedValue pending;
  const bool hadException = vm->IsExceptionPending();
  if (hadException) {
    pending = vm->GetPendingException();
    vm->ClearException();
  }
  bool ok = BuildSorted(vm, items, indices, length, &sorted);
  ArrayObject* target = array;
  GcRef<ScriptObject> made;
  if (ok && indices) {
    target = MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array));
    made = GcRef<ScriptObject>::Adopt(target);
    ok = target != nullptr || FailOutOfMemory(vm);
  }
  if (ok && !target->GetStorage().Assign(sorted)) ok = FailOutOfMemory(vm);
  if (hadException) vm->SetPendingException(pending);
  if (ok) result->AssignObject(target);
}

// Sorts the items by compare (three-way) and delivers them; with
// UNIQUESORT, two neighbours that compare 0 make the result 0 and leave
// the array unchanged.
template <typename Item, typename Compare>
void SortItems(VirtualMachine* vm, ArrayObject* array, UInt32 length, UInt32 options, ItemList<Item>* items,
               Compare compare, Value* result) {
  QuickSort(items->GetData(), 0, SPInt(items->GetCount()), compare);
  if (options & kSort_UniqueSort) {
    for (UPInt i = 1; i < items->GetCount(); ++i) {
      if (compare((*items)[i - 1], (*items)[i]) != 0) continue;
      result->SetInt(0);
      return;
    }
  }
  Deliver(vm, array, length, items, (options & kSort_ReturnIndexedArray) != 0, result);
}

// -1, 0 or 1, or NaN when a NaN takes part: it orders neither way and
// equals nothing (the kernel's scans stop at it, UNIQUESORT passes it).
inline double CompareNumbers(double a, double b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return a == b ? 0 : std::numeric_limits<double>::quiet_NaN();
}

ArrayObject* ReceiverArray(VirtualMachine* vm, const Value& thisValue) {
  ArrayObject* array = AsArrayObject(thisValue);
  if (!array) vm->ThrowTypeError(kError_CoercionFailed);
  return array;
}

void SortWithFunction(VirtualMachine* vm, ArrayObject* array, UInt32 options, const Value& function,
                      Value* result) {
  const UInt32 length = array->GetLength();
  ItemList<ElementItem> items(vm->GetHeap());
  if (!CollectItems(vm, array, &items)) return;
  const SortComparator comparator(vm, function);
  auto compare = [vm, &comparator](const ElementItem& a, const ElementItem& b) {
    return comparator.Order(vm, a.Element, b.Element);
  };
  SortItems(vm, array, length, options, &items, compare, result);
}

void SortByNumber(VirtualMachine* vm, ArrayObject* array, UInt32 options, Value* result) {
  const UInt32 length = array->GetLength();
  ItemList<ElementItem> elements(vm->GetHeap());
  ItemList<NumberItem> items(vm->GetHeap());
  if (!CollectItems(vm, array, &elements) || !MakeNumberItems(vm, &elements, &items)) return;
  elements.Truncate(0);
  if (options & kSort_Descending) {
    auto compare = [](const NumberItem& a, const NumberItem& b) { return CompareNumbers(b.Key, a.Key); };
    SortItems(vm, array, length, options, &items, compare, result);
    return;
  }
  auto compare = [](const NumberItem& a, const NumberItem& b) { return CompareNumbers(a.Key, b.Key); };
  SortItems(vm, array, length, options, &items, compare, result);
}

// Byte order of the texts up to their first zero byte, the common case.
bool IsPlainTextOrder(UInt32 options) {
  return (options & (kSort_CaseInsensitive | kSort_Descending | kSort_WideCompare)) == 0;
}

void SortByText(VirtualMachine* vm, ArrayObject* array, UInt32 options, Value* result) {
  const UInt32 length = array->GetLength();
  ItemList<ElementItem> elements(vm->GetHeap());
  ItemList<TextItem> items(vm->GetHeap());
  if (!CollectItems(vm, array, &elements) || !MakeTextItems(vm, &elements, &items)) return;
  elements.Truncate(0);
  if (IsPlainTextOrder(options)) {
    auto compare = [](const TextItem& a, const TextItem& b) { return TextCompare(a, b); };
    SortItems(vm, array, length, options, &items, compare, result);
    return;
  }
  auto compare = [options](const TextItem& a, const TextItem& b) {
    return SortCompareStrings(options, KeyOf(a), KeyOf(b));
  };
  SortItems(vm, array, length, options, &items, compare, result);
}

// The names of sortOn's first argument: its text, or the text of each
// element of an Array.
bool ReadFieldNames(VirtualMachine* vm, const Value& arg, SortFields* fields) {
  ArrayObject* list = AsArrayObject(arg);
  const UInt32 count = list ? list->GetLength() : 1;
  // A list's length alone (holes read as "undefined") must not decide
  // how much is allocated.
  if (count > kMaxSortFields) return FailOutOfMemory(vm);
  for (UInt32 k = 0; k < count; ++k) {
    CountedValue element(list ? list->GetElement(k) : arg);
    ScriptString name = vm->GetEmptyString();
    if (!element.ToString(vm, &name)) return false;
    if (!name.IsValid() || !fields->Names.PushBack(name)) return FailOutOfMemory(vm);
  }
  return true;
}

bool ReadFieldOptions(VirtualMachine* vm, UInt32 argc, const Value* argv, SortFields* fields) {
  const UPInt count = fields->Names.GetSize();
  if (!fields->Options.Resize(count)) return FailOutOfMemory(vm);
  for (UPInt k = 0; k < count; ++k) fields->Options[k] = 0;
  if (argc < 2) return true;
  ArrayObject* list = AsArrayObject(argv[1]);
  if (!list) {
    SInt32 all;
    if (!argv[1].ToInt32(&all)) return false;
    for (UPInt k = 0; k < count; ++k) fields->Options[k] = UInt32(all);
    return true;
  }
  if (list->GetLength() != count) return true;
  for (UPInt k = 0; k < count; ++k) {
    CountedValue element(list->GetElement(UInt32(k)));
    SInt32 option;
    if (!element.ToInt32(&option)) return false;
    fields->Options[k] = UInt32(option);
  }
  return true;
}

}  // namespace

SortComparator::SortComparator(VirtualMachine* vm, const Value& function) : mFunction(function) {
  vm->PrepareRepeatedCall(mFunction, &mCall);
}

bool SortComparator::CallForNumber(VirtualMachine* vm, const Value& a, const Value& b, CountedValue* result,
                                   double* number) const {
  if (vm->IsExceptionPending()) return false;
  CountedValue args[2] = {a, b};
  vm->ExecuteRepeatedCall(mCall, mFunction, Value::GetUndefinedConst(), result, 2, args);
  if (vm->IsExceptionPending()) return false;
  // Comparators mostly answer an int or a Number: no conversion call.
  if (result->IsKind(ValueKind::Int)) return true;
  if (result->IsKind(ValueKind::Number)) {
    *number = result->GetNumber();
    return true;
  }
  return result->ToNumber(number);
}

int SortComparator::Compare(VirtualMachine* vm, const Value& a, const Value& b) const {
  CountedValue result;
  double d = 0;
  if (!CallForNumber(vm, a, b, &result, &d)) return 0;
  if (result.IsKind(ValueKind::Int)) return result.GetInt() < 0 ? -1 : 1;
  if (d < 0) return -1;
  if (d == 0 && std::signbit(d)) return -1;
  return 1;
}

double SortComparator::Order(VirtualMachine* vm, const Value& a, const Value& b) const {
  CountedValue result;
  double d = 0;
  if (!CallForNumber(vm, a, b, &result, &d)) return 0;
  if (result.IsKind(ValueKind::Int)) {
    const SInt32 n = result.GetInt();
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
  }
  return CompareNumbers(d, 0);
}

void ArraySortThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  ArrayObject* array = ReceiverArray(vm, *thisValue);
  if (!array) return;
  GcRef<ScriptObject> hold(array);
  CountedValue function;
  UInt32 options = 0;
  if (argc > 0) {
    if (IsCallableValue(argv[0]))
      function = argv[0];
    else if (!argv[0].ToUInt32(&options))
      return;
  }
  if (argc > 1 && !argv[1].ToUInt32(&options)) return;
  if (IsCallableValue(function)) {
    SortWithFunction(vm, array, options, function, result);
    return;
  }
  if (options & kSort_Numeric) {
    SortByNumber(vm, array, options, result);
    return;
  }
  SortByText(vm, array, options, result);
}

void ArraySortOnThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  ArrayObject* array = ReceiverArray(vm, *thisValue);
  if (!array) return;
  GcRef<ScriptObject> hold(array);
  SortFields fields(vm->GetHeap());
  CountedValue names(argc > 0 ? argv[0] : Value::GetUndefinedConst());
  if (!ReadFieldNames(vm, names, &fields) || !ReadFieldOptions(vm, argc, argv, &fields)) return;
  const UInt32 options = fields.Options.GetSize() ? fields.Options[0] : 0;
  const UInt32 length = array->GetLength();
  ItemList<ElementItem> items(vm->GetHeap());
  if (!CollectItems(vm, array, &items)) return;
  auto compare = [vm, &fields](const ElementItem& a, const ElementItem& b) {
    return CompareNumbers(SortCompareFields(vm, fields, a.Element, b.Element), 0);
  };
  SortItems(vm, array, length, options, &items, compare, result);
}

}  // namespace AS3
}  // namespace Ambrel
