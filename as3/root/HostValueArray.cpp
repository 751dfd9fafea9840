#include "as3/root/HostValueArray.h"

#include "as3/vm/GcObject.h"
#include "kernel/ScriptString.h"
#include "kernel/Utf8.h"

#include <cstring>
#include <new>

namespace Ambrel {
namespace AS3 {

namespace {

// Far below the sizes whose byte counts, or n + n/4, could wrap.
constexpr UPInt kMaxCapacity = UPInt(-1) / (4 * sizeof(HostValue));

void* ClosureObject(void* data) {
  return reinterpret_cast<void*>(reinterpret_cast<UPInt>(data) & ~HostValue::kClosureTag_MethodTable);
}

}  // namespace

// WideStringHolder

WideStringHolder::WideStringHolder(ScriptStringNode* node) : mpNode(node) { mpNode->AddRef(); }

WideStringHolder::~WideStringHolder() { mpNode->DropRef(); }

WideStringHolder* WideStringHolder::Create(Heap* heap, ScriptStringNode* node) {
  if (!node) return nullptr;
  const UPInt length = Utf8::GetLength(node->pData, SPInt(node->Size));
  void* mem = heap->AllocAligned(sizeof(WideStringHolder) + (length + 1) * sizeof(Char32), alignof(WideStringHolder));
  if (!mem) return nullptr;
  WideStringHolder* holder = new (mem) WideStringHolder(node);
  Utf8::DecodeToWide(reinterpret_cast<Char32*>(holder + 1), node->pData, SPInt(node->Size));
  return holder;
}

// HostObjectInterface

namespace {

// Adds or drops the count that managed data of value holds.
void CountValueData(const HostValue& value, void* data, bool add) {
  if (!data) return;
  switch (value.GetMaskedType()) {
    case HostValue::String: {
      ScriptStringNode* node = static_cast<ScriptStringNode*>(data);
      if (add) node->AddRef();
      else node->DropRef();
      break;
    }
    case HostValue::StringW: {
      WideStringHolder* holder = WideStringHolder::FromText(static_cast<const Char32*>(data));
      if (add) holder->AddRef();
      else holder->Release();
      break;
    }
    case HostValue::Closure:
      data = ClosureObject(data);
      if (!data) break;
      [[fallthrough]];
    case HostValue::Object:
    case HostValue::Array:
    case HostValue::DisplayObject: {
      GcObject* object = static_cast<GcObject*>(data);
      // Release does nothing at count 0: the object is already on its way out.
      if (add) object->AddRef();
      else object->Release();
      break;
    }
    default:
      break;
  }
}

}  // namespace

void HostObjectInterface::AddRefValueData(const HostValue& value, void* data) { CountValueData(value, data, true); }

void HostObjectInterface::ReleaseValueData(const HostValue& value, void* data) {
  CountValueData(value, data, false);
}

// HostValueArray

void HostValueArray::ReleaseEntry(HostValue* entry) {
  if (entry->IsManaged()) HostObjectInterface::ReleaseValueData(*entry, entry->GetData());
  entry->pInterface = nullptr;
  entry->TypeWord = HostValue::Undefined;
}

bool HostValueArray::Reallocate(UPInt capacity) {
  if (capacity == 0) {
    while (mSize > 0) ReleaseEntry(&mpData[--mSize]);
    Memory::Free(mpData);
    mpData = nullptr;
    mCapacity = 0;
    return true;
  }
  if (capacity > kMaxCapacity) return false;
  const UPInt newCapacity = AlignUp(capacity, 4);
  if (newCapacity == mCapacity) return true;
  const AllocInfo info = {kStat_Container};
  HostValue* data = static_cast<HostValue*>(Memory::Alloc(newCapacity * sizeof(HostValue), &info));
  if (!data) return false;
  // Entries that no longer fit are released; the kept ones move with
  // their references, so no count changes on the way.
  while (mSize > newCapacity) ReleaseEntry(&mpData[--mSize]);
  if (mSize) std::memcpy(static_cast<void*>(data), mpData, mSize * sizeof(HostValue));
  Memory::Free(mpData);
  mpData = data;
  mCapacity = newCapacity;
  return true;
}

bool HostValueArray::Resize(UPInt size) {
  if (size < mSize) {
    while (mSize > size) ReleaseEntry(&mpData[--mSize]);
    // Keeping the larger block is harmless when it cannot be replaced.
    if (size < (mCapacity >> 1)) Reallocate(size);
    return true;
  }
  if (size > mCapacity) {
    if (size > kMaxCapacity || !Reallocate(size + size / 4)) return false;
  }
  for (; mSize < size; ++mSize) new (&mpData[mSize]) HostValue();
  return true;
}

bool HostValueArray::PushBack(const HostValue& value) {
  // The source may live in the storage that growing replaces.
  const HostValue source = value;
  if (!Resize(mSize + 1)) return false;
  HostValue& last = mpData[mSize - 1];
  last.TypeWord = source.TypeWord;
  last.Payload = source.Payload;
  last.Extra = source.Extra;
  if (source.IsManaged()) {
    last.pInterface = source.pInterface;
    HostObjectInterface::AddRefValueData(last, last.GetData());
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
