#include "kernel/ScriptString.h"

#include "kernel/NumberUtil.h"
#include "kernel/String.h"
#include "kernel/Unicode.h"
#include "kernel/Utf8.h"

#include <cstring>

namespace Ambrel {

namespace {

constexpr UInt32 kHashSeed = 5381;
// Case-mapped texts up to this size are built on the stack.
constexpr UPInt kStackTextSize = 256;

const AllocInfo kNodeInfo = {kStat_Default};

// Each byte as String::HashTextNoCase folds it: 'A' to 'Z' to lower case.
struct HashFoldTable {
  unsigned char Bytes[256];
  constexpr HashFoldTable() : Bytes() {
    for (unsigned c = 0; c < 256; ++c) Bytes[c] = (unsigned char)(c - 'A' < 26u ? c + 32 : c);
  }
};
constexpr HashFoldTable kHashFold;

// String::HashTextNoCase from h, a byte folded by a look-up, four bytes
// a step.
AMB_ALWAYS_INLINE UInt32 HashFolded(const char* text, UPInt size, UInt32 h) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const fold = kHashFold.Bytes;
  for (; size >= 4; size -= 4) {
    h = (h * 33) ^ fold[p[size - 1]];
    h = (h * 33) ^ fold[p[size - 2]];
    h = (h * 33) ^ fold[p[size - 3]];
    h = (h * 33) ^ fold[p[size - 4]];
  }
  while (size > 0) h = (h * 33) ^ fold[p[--size]];
  return h;
}

UInt32 HashParts(const char* a, UPInt sizeA, const char* b, UPInt sizeB) {
  // The hash runs from the last byte to the first: b's bytes come first.
  const UInt32 h = HashFolded(a, sizeA, HashFolded(b, sizeB, kHashSeed));
  AMB_ASSERT(h == String::HashTextNoCase(a, sizeA, String::HashTextNoCase(b, sizeB, kHashSeed)));
  return h & ScriptStringNode::kHashMask;
}

// Texts of up to kShortTextSize bytes (names, keys) are copied, compared
// and scanned a word at a time in line: a library call costs more than
// their bytes.
constexpr UPInt kShortTextSize = 16;

AMB_ALWAYS_INLINE UInt64 Load8(const char* p) {
  UInt64 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
AMB_ALWAYS_INLINE UInt32 Load4(const char* p) {
  UInt32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// size bytes of from into to; every byte is read before any is written.
AMB_ALWAYS_INLINE void CopyText(char* to, const char* from, UPInt size) {
  if (size > kShortTextSize) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    const UInt64 head = Load8(from), tail = Load8(from + size - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    const UInt32 head = Load4(from), tail = Load4(from + size - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    const char first = from[0], middle = from[size >> 1], last = from[size - 1];
    to[0] = first;
    to[size >> 1] = middle;
    to[size - 1] = last;
  }
}

// Whether the size bytes at x and at y are the same.
AMB_ALWAYS_INLINE bool SameText(const char* x, const char* y, UPInt size) {
  if (size > kShortTextSize) return std::memcmp(x, y, size) == 0;
  if (size >= 8) return ((Load8(x) ^ Load8(y)) | (Load8(x + size - 8) ^ Load8(y + size - 8))) == 0;
  if (size >= 4) return ((Load4(x) ^ Load4(y)) | (Load4(x + size - 4) ^ Load4(y + size - 4))) == 0;
  for (UPInt i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

bool IsAllAscii(const char* text, UPInt size) {
  UPInt i = 0;
  for (; i + 8 <= size; i += 8) {
    if (Load8(text + i) & 0x8080808080808080u) return false;
  }
  if (size - i >= 4) return ((Load4(text + i) | Load4(text + size - 4)) & 0x80808080u) == 0;
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// Scratch space for a mapped or converted text: on the stack when small.
class TextScratch {
 public:
  explicit TextScratch(Heap* heap) : mpHeap(heap), mpData(mLocal) {}
  ~TextScratch() {
    if (mpData != mLocal) Memory::Free(mpData);
  }
  // Room for size bytes and a zero; null when out of memory.
  char* Reserve(UPInt size) {
    if (size >= kStackTextSize) {
      mpData = static_cast<char*>(mpHeap->Alloc(size + 1));
      if (!mpData) return nullptr;
    }
    return mpData;
  }

 private:
  Heap* mpHeap;
  char* mpData;
  char mLocal[kStackTextSize];
};

// Writes the text with every character mapped into scratch; characters
// that map to themselves keep their bytes, so malformed sequences stay as
// they are. Answers false when out of memory or past the size limit;
// *sameOut tells that nothing changed (and then nothing is written).
template <typename MapFn>
bool MapText(const ScriptStringNode* node, MapFn map, TextScratch* scratch, char** textOut,
             UPInt* sizeOut, bool* sameOut) {
  const char* text = node->pData;
  const char* end = text + node->Size;
  bool same = true;
  UPInt size = 0;
  for (const char* p = text; p < end;) {
    const char* start = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    Char32 mapped = map(ch);
    if (mapped == ch) {
      size += UPInt(p - start);
    } else {
      same = false;
      size += Utf8::GetEncodeCharSize(mapped);
    }
  }
  *sameOut = same;
  if (same) return true;
  if (size > ScriptStringManager::kMaxTextSize) return false;
  char* out = scratch->Reserve(size);
  if (!out) return false;
  UPInt n = 0;
  for (const char* p = text; p < end;) {
    const char* start = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    Char32 mapped = map(ch);
    if (mapped == ch) {
      std::memcpy(out + n, start, UPInt(p - start));
      n += UPInt(p - start);
    } else {
      n += Utf8::EncodeChar(out + n, mapped);
    }
  }
  out[n] = 0;
  *textOut = out;
  *sizeOut = n;
  return true;
}

char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

}  // namespace

// ScriptStringNode

void ScriptStringNode::Release(ScriptStringNode* node) {
  AMB_ASSERT(node && node->RefCount == 0);
  const UInt32 flags = node->HashFlags;
  // In line, the common ends that link nothing: an interned node without
  // a lower-case link, and a pending node that does not forward and whose
  // buffer other nodes still use.
  if (!(flags & (kFlag_Builtin | kFlag_Pending | kFlag_LowerResolved))) {
    node->pManager->DestroyNode(node);
    return;
  }
  if ((flags & (kFlag_Builtin | kFlag_Pending)) == kFlag_Pending && !node->pLower) {
    ScriptStringManager::PendingBuffer* buffer = ScriptStringManager::BufferOf(node);
    if (buffer->RefCount > 1) {
      --buffer->RefCount;
      node->pManager->FreeNodeRecord(node);
      return;
    }
  }
  ReleaseChain(node);
}

void ScriptStringNode::ReleaseChain(ScriptStringNode* node) {
  // A chain of lower-case and forwarding links is released iteratively.
  while (node && !(node->HashFlags & kFlag_Builtin)) {
    AMB_ASSERT(node->RefCount == 0);
    ScriptStringNode* next = nullptr;
    if (node->HashFlags & kFlag_Pending) {
      next = node->pLower;
      node->pManager->DestroyPendingNode(node);
    } else {
      if ((node->HashFlags & kFlag_LowerResolved) && node->pLower != node) next = node->pLower;
      node->pManager->DestroyNode(node);
    }
    if (!next || --next->RefCount != 0) break;
    node = next;
  }
}

ScriptStringNode* ScriptStringNode::Resolve(ScriptStringNode* node) {
  if (!(node->HashFlags & kFlag_Pending)) return node;
  if (node->pLower) return node->pLower;
  return node->pManager->InternPending(node);
}

UPInt ScriptStringNode::GetCharCount(const ScriptStringNode* node) {
  if (node->HashFlags & kFlag_Pending) {
    if (node->pLower) return node->pLower->Length;
    if (!(node->HashFlags & kFlag_OneBytePerChar)) return Utf8::GetLength(node->pData, SPInt(node->Size));
  }
  return node->Length;
}

bool ScriptStringNode::ResolveLowerCase(ScriptStringNode* node) {
  if (node->HashFlags & kFlag_LowerResolved) return true;
  ScriptStringManager* manager = node->pManager;
  ScriptStringNode* lower = nullptr;
  if (node->HashFlags & kFlag_OneBytePerChar) {
    UPInt first = 0;
    while (first < node->Size && AsciiToLower(node->pData[first]) == node->pData[first]) ++first;
    if (first < node->Size) {
      TextScratch scratch(manager->GetHeap());
      char* out = scratch.Reserve(node->Size);
      if (!out) return false;
      for (UPInt i = 0; i < node->Size; ++i) out[i] = AsciiToLower(node->pData[i]);
      lower = manager->CreateNode(out, node->Size);
      if (!lower) return false;
    }
  } else {
    TextScratch scratch(manager->GetHeap());
    char* text = nullptr;
    UPInt size = 0;
    bool same = false;
    if (!MapText(node, Unicode::ToLowerChar, &scratch, &text, &size, &same)) return false;
    if (!same) {
      lower = manager->CreateNode(text, size);
      if (!lower) return false;
    }
  }
  // Mapped texts differ in their bytes, so they are other nodes.
  AMB_ASSERT(lower != node);
  if (lower) {
    node->pLower = lower;  // keeps the creation's reference
    node->HashFlags |= kFlag_LowerResolved;
  } else {
    node->pLower = node;
    node->HashFlags |= kFlag_LowerResolved | kFlag_IsLowerCase;
  }
  return true;
}

// ScriptStringManager - Construction

// A page of records is aligned to its size, so that a record finds its
// page from its address; its first line is the page's own, the others
// are records.
constexpr UPInt kNodeLineSize = 64;
static_assert(sizeof(ScriptStringNode) == kNodeLineSize, "a string record is one line");
constexpr UPInt kNodePageSize = 4096;
constexpr UPInt kNodesPerPage = kNodePageSize / kNodeLineSize - 1;
// A page's FreeBits counts its lines: bit 0, its own, is never set.
constexpr UInt64 kAllNodesFree = ~UInt64(1);
// With the heap's header page in front, one 64 KB system block.
constexpr UPInt kPagesPerBlock = 15;

struct ScriptStringManager::NodePage {
  UInt64 FreeBits;  // bit i: line i, Nodes[i - 1], is free
  UPInt Number;     // the page's index in the page table
  char Unused[kNodeLineSize - sizeof(UInt64) - sizeof(UPInt)];
  ScriptStringNode Nodes[kNodesPerPage];
};

namespace {

void InitBuiltin(ScriptStringNode* node, ScriptStringManager* manager) {
  node->pData = "";
  node->pManager = manager;
  node->RefCount = 1;
  node->HashFlags = HashParts(nullptr, 0, nullptr, 0) | ScriptStringNode::kFlag_ConstText |
                    ScriptStringNode::kFlag_OneBytePerChar | ScriptStringNode::kFlag_LowerResolved |
                    ScriptStringNode::kFlag_IsLowerCase | ScriptStringNode::kFlag_Builtin;
  node->Size = 0;
  node->Length = 0;
  node->pLower = node;
}

}  // namespace

ScriptStringManager::ScriptStringManager(Heap* heap)
    : mpHeap(heap),
      mpPageTable(nullptr),
      mpPagesWithFree(nullptr),
      mPageCount(0),
      mPageCapacity(0),
      mpNextPage(nullptr),
      mpPendingBuffers(nullptr) {
  InitBuiltin(&mEmptyNode, this);
  InitBuiltin(&mNullNode, this);
  // The first table goes to this heap; grown tables follow the table they
  // replace.
  mNodeSet.GetHeapPolicy().mpHeap = heap;
}

ScriptStringManager::~ScriptStringManager() {
  mNodeSet.ForEach([](ScriptStringNode* node) {
    if (node->OwnsTextBlock()) Memory::Free(const_cast<char*>(node->pData));
  });
  mNodeSet.Clear();
  while (mpPendingBuffers) {
    PendingBuffer* next = mpPendingBuffers->pNext;
    Memory::Free(mpPendingBuffers);
    mpPendingBuffers = next;
  }
  for (UPInt n = 0; n < mPageCount; n += kPagesPerBlock) Memory::Free(mpPageTable[n]);
  Memory::Free(mpPageTable);
}

// ScriptStringManager - Node records

AMB_ALWAYS_INLINE ScriptStringNode* ScriptStringManager::PeekFreeNode() const {
  NodePage* page = mpNextPage;
  return page && page->FreeBits ? &page->Nodes[__builtin_ctzll(page->FreeBits) - 1] : nullptr;
}

// A page that fills stays mpNextPage until a record is wanted: a record
// freed on it at once (a text replacing the one before it) is the next
// taken, with no search.
AMB_ALWAYS_INLINE void ScriptStringManager::TakeFreeNode(ScriptStringNode* node) {
  NodePage* page = mpNextPage;
  AMB_ASSERT(node == PeekFreeNode());
  (void)node;
  page->FreeBits &= page->FreeBits - 1;
}

bool ScriptStringManager::MoveToNextPage() {
  if (mpNextPage) {
    // Pages below mpNextPage are full: the next one with a free record is
    // at it or above it. Bits of pages found full on the way are cleared.
    const UPInt from = mpNextPage->Number;
    for (UPInt word = from / 64; word < mPageCapacity / 64; ++word) {
      UInt64 bits = mpPagesWithFree[word];
      if (word == from / 64) bits &= ~UInt64(0) << (from % 64);
      for (; bits; bits &= bits - 1) {
        NodePage* page = mpPageTable[word * 64 + __builtin_ctzll(bits)];
        if (page->FreeBits) {
          mpNextPage = page;
          return true;
        }
        mpPagesWithFree[word] &= ~(UInt64(1) << (page->Number % 64));
      }
    }
    mpNextPage = nullptr;
  }
  return AddNodePages();
}

// The fields of a free record.
AMB_ALWAYS_INLINE void ScriptStringManager::ClearRecord(ScriptStringNode* node) {
  node->pData = nullptr;
  node->pManager = this;
  node->RefCount = 0;
  node->HashFlags = 0;
  node->pLower = nullptr;
}

// Called when every page is full.
bool ScriptStringManager::AddNodePages() {
  static_assert(sizeof(NodePage) == kNodePageSize, "a page of records is one page");
  AMB_ASSERT(!mpNextPage);
  if (mPageCount + kPagesPerBlock > mPageCapacity) {
    const UPInt capacity = Max<UPInt>(mPageCapacity * 2, 64);
    void* table = mpHeap->Alloc(capacity * sizeof(NodePage*) + capacity / 8, &kNodeInfo);
    if (!table) return false;
    NodePage** pages = static_cast<NodePage**>(table);
    UInt64* withFree = reinterpret_cast<UInt64*>(pages + capacity);
    if (mPageCount) std::memcpy(pages, mpPageTable, mPageCount * sizeof(NodePage*));
    std::memset(withFree, 0, capacity / 8);
    if (mPageCapacity) std::memcpy(withFree, mpPagesWithFree, mPageCapacity / 8);
    Memory::Free(mpPageTable);
    mpPageTable = pages;
    mpPagesWithFree = withFree;
    mPageCapacity = capacity;
  }
  char* block = static_cast<char*>(mpHeap->AllocAligned(kPagesPerBlock * kNodePageSize, kNodePageSize, &kNodeInfo));
  if (!block) return false;
  for (UPInt i = 0; i < kPagesPerBlock; ++i) {
    NodePage* page = reinterpret_cast<NodePage*>(block + i * kNodePageSize);
    for (ScriptStringNode& node : page->Nodes) ClearRecord(&node);
    page->FreeBits = kAllNodesFree;
    page->Number = mPageCount;
    mpPageTable[mPageCount] = page;
    mpPagesWithFree[mPageCount / 64] |= UInt64(1) << (mPageCount % 64);
    ++mPageCount;
  }
  mpNextPage = reinterpret_cast<NodePage*>(block);
  return true;
}

ScriptStringNode* ScriptStringManager::AllocNode() {
  if ((!mpNextPage || !mpNextPage->FreeBits) && !MoveToNextPage()) return nullptr;
  ScriptStringNode* node = PeekFreeNode();
  TakeFreeNode(node);
  return node;
}

void ScriptStringManager::FreeNodeRecord(ScriptStringNode* node) {
  ClearRecord(node);
  const UPInt address = reinterpret_cast<UPInt>(node);
  NodePage* page = reinterpret_cast<NodePage*>(address & ~(kNodePageSize - 1));
  const UInt64 bit = UInt64(1) << (address % kNodePageSize / kNodeLineSize);
  AMB_ASSERT(node >= page->Nodes && node < page->Nodes + kNodesPerPage && !(page->FreeBits & bit));
  if (!page->FreeBits) {
    mpPagesWithFree[page->Number / 64] |= UInt64(1) << (page->Number % 64);
    if (!mpNextPage || page->Number < mpNextPage->Number) mpNextPage = page;
  }
  page->FreeBits |= bit;
}

bool ScriptStringManager::CheckNodeRecords() const {
  const UPInt next = mpNextPage ? mpNextPage->Number : mPageCount;
  if (mpNextPage && (next >= mPageCount || mpPageTable[next] != mpNextPage)) return false;
  for (UPInt n = 0; n < mPageCount; ++n) {
    const NodePage* page = mpPageTable[n];
    if (page->Number != n || (page->FreeBits & ~kAllNodesFree)) return false;
    if (page->FreeBits && (n < next || !(mpPagesWithFree[n / 64] & (UInt64(1) << (n % 64))))) return false;
    for (UPInt i = 0; i < kNodesPerPage; ++i) {
      const ScriptStringNode& node = page->Nodes[i];
      const bool free = (page->FreeBits >> (i + 1)) & 1;
      if (free && (node.pData || node.pManager != this || node.RefCount || node.HashFlags || node.pLower)) return false;
    }
  }
  for (UPInt word = (mPageCount + 63) / 64; word < mPageCapacity / 64; ++word) {
    if (mpPagesWithFree[word]) return false;
  }
  return true;
}

// In line: each new interned text sets its record here.
AMB_ALWAYS_INLINE void ScriptStringManager::SetNodeFields(ScriptStringNode* node, const char* text, UPInt size,
                                                          UInt32 hash, UInt32 flags) {
  node->pData = text;
  node->pManager = this;
  node->RefCount = 1;
  node->Size = UInt32(size);
  // kFlag_OneBytePerChar in flags: the caller knows every byte is ASCII.
  AMB_ASSERT(!(flags & ScriptStringNode::kFlag_OneBytePerChar) || IsAllAscii(text, size));
  const bool ascii = (flags & ScriptStringNode::kFlag_OneBytePerChar) || IsAllAscii(text, size);
  node->Length = ascii ? UInt32(size) : UInt32(Utf8::GetLength(text, SPInt(size)));
  node->HashFlags = hash | flags | (ascii ? ScriptStringNode::kFlag_OneBytePerChar : 0);
  node->pLower = nullptr;
}

// In line: the interns that copy a text and the constant ones add here.
AMB_ALWAYS_INLINE bool ScriptStringManager::AddNode(ScriptStringNode* node, const char* text, UPInt size,
                                                    UInt32 hash, UInt32 flags) {
  SetNodeFields(node, text, size, hash, flags);
  if (!mNodeSet.AddWithHash(node, SlotHash(hash))) {
    FreeNodeRecord(node);
    return false;
  }
  return true;
}

void ScriptStringManager::DestroyNode(ScriptStringNode* node) {
  mNodeSet.RemoveWithHash(SlotHash(node->GetHash()), [node](ScriptStringNode* v) { return v == node; });
  if (node->OwnsTextBlock()) Memory::Free(const_cast<char*>(node->pData));
  FreeNodeRecord(node);
}

// ScriptStringManager - Interning

// In line: every intern searches first.
AMB_ALWAYS_INLINE ScriptStringNode* ScriptStringManager::Find(UInt32 hash, const char* a, UPInt sizeA,
                                                              const char* b, UPInt sizeB) {
  UPInt size = sizeA + sizeB;
  ScriptStringNode** found = mNodeSet.GetWithHash(SlotHash(hash), [&](ScriptStringNode* v) {
    return v->Size == size && (sizeA == 0 || SameText(v->pData, a, sizeA)) &&
           (sizeB == 0 || SameText(v->pData + sizeA, b, sizeB));
  });
  return found ? *found : nullptr;
}

// In line in Intern, which stays one body.
AMB_ALWAYS_INLINE ScriptStringNode* ScriptStringManager::InternHashed(UInt32 hash, const char* a, UPInt sizeA,
                                                                      const char* b, UPInt sizeB,
                                                                      UInt32 asciiFlag) {
  const UPInt size = sizeA + sizeB;
  AMB_ASSERT(size > 0 && hash == HashParts(a, sizeA, b, sizeB));
  if (ScriptStringNode* node = Find(hash, a, sizeA, b, sizeB)) {
    node->AddRef();
    return node;
  }
  ScriptStringNode* node = AllocNode();
  if (!node) return nullptr;
  const bool inlineText = size < ScriptStringNode::kInlineTextSize;
  char* text = inlineText ? node->InlineText : static_cast<char*>(mpHeap->Alloc(size + 1));
  if (!text) {
    FreeNodeRecord(node);
    return nullptr;
  }
  CopyText(text, a, sizeA);
  CopyText(text + sizeA, b, sizeB);
  text[size] = 0;
  if (!AddNode(node, text, size, hash, asciiFlag)) {
    if (!inlineText) Memory::Free(text);
    return nullptr;
  }
  return node;
}

ScriptStringNode* ScriptStringManager::Intern(const char* a, UPInt sizeA, const char* b, UPInt sizeB,
                                              UInt32 asciiFlag) {
  if (!a) sizeA = 0;
  if (!b) sizeB = 0;
  if (sizeA > kMaxTextSize || sizeB > kMaxTextSize - sizeA) return nullptr;
  UPInt size = sizeA + sizeB;
  if (size == 0) {
    mEmptyNode.AddRef();
    return &mEmptyNode;
  }
  return InternHashed(HashParts(a, sizeA, b, sizeB), a, sizeA, b, sizeB, asciiFlag);
}

ScriptStringNode* ScriptStringManager::CreateNode(const char* bytes, UPInt size) {
  return Intern(bytes, size, nullptr, 0);
}

ScriptStringNode* ScriptStringManager::FindNode(const char* bytes, UPInt size) {
  if (!bytes || size == 0) return &mEmptyNode;
  if (size > kMaxTextSize) return nullptr;
  return Find(HashParts(bytes, size, nullptr, 0), bytes, size, nullptr, 0);
}

ScriptStringNode* ScriptStringManager::CreateFromCString(const char* text) {
  return Intern(text, text ? std::strlen(text) : 0, nullptr, 0);
}

ScriptStringNode* ScriptStringManager::CreateConstNode(const char* text, UPInt size, UInt32 flags) {
  if (!text) size = 0;
  if (size > kMaxTextSize) return nullptr;
  if (size == 0) {
    mEmptyNode.AddRef();
    return &mEmptyNode;
  }
  AMB_ASSERT(text[size] == 0);
  AMB_ASSERT((flags & ~ScriptStringNode::kFlag_UserMask) == 0);
  flags &= ScriptStringNode::kFlag_UserMask;
  UInt32 hash = HashParts(text, size, nullptr, 0);
  if (ScriptStringNode* node = Find(hash, text, size, nullptr, 0)) {
    node->AddRef();
    node->HashFlags |= flags;
    return node;
  }
  ScriptStringNode* node = AllocNode();
  if (!node) return nullptr;
  if (!AddNode(node, text, size, hash, flags | ScriptStringNode::kFlag_ConstText)) return nullptr;
  return node;
}

ScriptStringNode* ScriptStringManager::CreateFromWide(const Char32* text, SPInt count) {
  if (!text || count == 0) {
    mEmptyNode.AddRef();
    return &mEmptyNode;
  }
  UPInt size = Utf8::GetEncodeStringSize(text, count);
  if (size > kMaxTextSize) return nullptr;
  TextScratch scratch(mpHeap);
  char* utf8 = scratch.Reserve(size);
  if (!utf8) return nullptr;
  Utf8::EncodeString(utf8, text, count);
  return Intern(utf8, size, nullptr, 0);
}

ScriptStringNode* ScriptStringManager::CreateBuiltin(BuiltinText id) {
  switch (id) {
    case kBuiltin_Comma:
      return CreateConstNode(",", 1);
    case kBuiltin_ObjectOpen:
      return CreateConstNode("[object ", 8);
    case kBuiltin_ObjectClose:
      return CreateConstNode("]", 1);
  }
  return nullptr;
}

// ScriptStringManager - Pending texts

ScriptStringManager::PendingBuffer* ScriptStringManager::CreatePendingBuffer(UPInt capacity) {
  AMB_ASSERT(capacity <= kMaxTextSize);
  PendingBuffer* buffer = static_cast<PendingBuffer*>(mpHeap->Alloc(sizeof(PendingBuffer) + capacity, &kNodeInfo));
  if (!buffer) return nullptr;
  buffer->pPrev = nullptr;
  buffer->pNext = mpPendingBuffers;
  if (mpPendingBuffers) mpPendingBuffers->pPrev = buffer;
  mpPendingBuffers = buffer;
  buffer->RefCount = 0;
  buffer->Capacity = UInt32(capacity);
  buffer->Used = 0;
  return buffer;
}

void ScriptStringManager::DropPendingBuffer(PendingBuffer* buffer) {
  AMB_ASSERT(buffer->RefCount > 0);
  if (--buffer->RefCount != 0) return;
  if (buffer->pPrev)
    buffer->pPrev->pNext = buffer->pNext;
  else
    mpPendingBuffers = buffer->pNext;
  if (buffer->pNext) buffer->pNext->pPrev = buffer->pPrev;
  Memory::Free(buffer);
}

ScriptStringNode* ScriptStringManager::CreateConcatNode(ScriptStringNode* a, ScriptStringNode* b) {
  if (!a || !b) return nullptr;
  AMB_ASSERT(a->pManager == this && b->pManager == this);
  if (a->IsPending() && a->pLower) a = a->pLower;
  if (b->IsPending() && b->pLower) b = b->pLower;
  if (b->Size == 0 && a != &mNullNode) {
    a->AddRef();
    return a;
  }
  if (a->Size == 0 && b != &mNullNode) {
    b->AddRef();
    return b;
  }
  if (a->Size > kMaxTextSize - b->Size) return nullptr;
  const UPInt size = UPInt(a->Size) + b->Size;
  if (size < kPendingMinSize) {
    const UInt32 ascii = a->HashFlags & b->HashFlags & ScriptStringNode::kFlag_OneBytePerChar;
    return Intern(a->pData, a->Size, b->pData, b->Size, ascii);
  }
  return JoinPending(a, b->pData, b->Size, b->IsOneBytePerChar());
}

ScriptStringNode* ScriptStringManager::CreateConcatAscii(ScriptStringNode* a, const char* bytes, UPInt size) {
  AMB_ASSERT(a && a->pManager == this && a != &mNullNode && size > 0);
  if (a->IsPending() && a->pLower) a = a->pLower;
  if (a->Size > kMaxTextSize || size > kMaxTextSize - a->Size) return nullptr;
  const UPInt total = UPInt(a->Size) + size;
  if (total < kPendingMinSize)
    return Intern(a->pData, a->Size, bytes, size, a->HashFlags & ScriptStringNode::kFlag_OneBytePerChar);
  return JoinPending(a, bytes, size, true);
}

// In line: each new pending node sets its record here.
AMB_ALWAYS_INLINE void ScriptStringManager::SetPendingFields(ScriptStringNode* node, PendingBuffer* buffer,
                                                             UPInt size, bool ascii) {
  node->pData = buffer->GetBytes();
  node->pManager = this;
  node->RefCount = 1;
  node->HashFlags = ScriptStringNode::kFlag_Pending | (ascii ? ScriptStringNode::kFlag_OneBytePerChar : 0);
  node->Size = UInt32(size);
  node->Length = ascii ? UInt32(size) : 0;
  node->pLower = nullptr;
}

ScriptStringNode* ScriptStringManager::JoinPending(ScriptStringNode* a, const char* bytes, UPInt bytesSize,
                                                   bool bytesAscii) {
  // A short append at the end of a's buffer with a free record at hand
  // calls nothing and saves no registers; the rest is JoinPendingGeneral's.
  if (a->IsPending() && bytesSize <= kShortTextSize) {
    PendingBuffer* own = BufferOf(a);
    ScriptStringNode* node = PeekFreeNode();
    if (node && a->Size == own->Used && own->Capacity - own->Used >= bytesSize) {
      const UPInt size = UPInt(a->Size) + bytesSize;
      AMB_ASSERT(size >= kPendingMinSize && size <= kMaxTextSize);
      TakeFreeNode(node);
      // The bytes may lie in this buffer too, but only below Used.
      CopyText(own->GetBytes() + own->Used, bytes, bytesSize);
      own->Used = UInt32(size);
      ++own->RefCount;
      SetPendingFields(node, own, size, a->IsOneBytePerChar() && bytesAscii);
      return node;
    }
  }
  return JoinPendingGeneral(a, bytes, bytesSize, bytesAscii);
}

ScriptStringNode* ScriptStringManager::JoinPendingGeneral(ScriptStringNode* a, const char* bytes, UPInt bytesSize,
                                                          bool bytesAscii) {
  const UPInt size = UPInt(a->Size) + bytesSize;
  AMB_ASSERT(size >= kPendingMinSize && size <= kMaxTextSize);
  PendingBuffer* buffer = nullptr;
  if (a->IsPending()) {
    PendingBuffer* own = BufferOf(a);
    if (a->Size == own->Used && own->Capacity - own->Used >= bytesSize) buffer = own;
  }
  ScriptStringNode* node = AllocNode();
  if (!node) return nullptr;
  if (buffer) {
    // The bytes may lie in this buffer too, but only below Used.
    std::memcpy(buffer->GetBytes() + buffer->Used, bytes, bytesSize);
  } else {
    buffer = CreatePendingBuffer(Min(size * 2, kMaxTextSize));
    if (!buffer) {
      FreeNodeRecord(node);
      return nullptr;
    }
    std::memcpy(buffer->GetBytes(), a->pData, a->Size);
    std::memcpy(buffer->GetBytes() + a->Size, bytes, bytesSize);
  }
  buffer->Used = UInt32(size);
  ++buffer->RefCount;
  SetPendingFields(node, buffer, size, a->IsOneBytePerChar() && bytesAscii);
  return node;
}

ScriptStringNode* ScriptStringManager::CreateShortConcat(ScriptStringNode* a, const char* bytes, UPInt size,
                                                         bool bytesFirst) {
  AMB_ASSERT(a && a->pManager == this && !a->IsPending());
  AMB_ASSERT(a->Size + size < kPendingMinSize);
  // Joined once here, the text is hashed, compared and copied in one part.
  char text[kPendingMinSize];
  const UPInt first = bytesFirst ? size : a->Size;
  std::memcpy(text, bytesFirst ? bytes : a->pData, first);
  std::memcpy(text + first, bytesFirst ? a->pData : bytes, bytesFirst ? a->Size : size);
  return Intern(text, a->Size + size, nullptr, 0);
}

// In line in CreateIntegerConcat, one body for each order.
template <bool numberFirst>
AMB_ALWAYS_INLINE ScriptStringNode* ScriptStringManager::JoinInteger(ScriptStringNode* a, UInt32 magnitude,
                                                                    bool negative) {
  AMB_ASSERT(a && a->pManager == this && !a->IsPending());
  AMB_ASSERT(a->Size + kMaxIntegerTextSize < kPendingMinSize);
  const UPInt numberSize = NumberUtil::DecimalDigitCount(magnitude) + (negative ? 1 : 0);
  const UPInt size = a->Size + numberSize;
  // A text that fits a record is written straight into the inline text of
  // the next free record, which stays free until the text proves new; the
  // others are built on the stack.
  ScriptStringNode* const record = size < ScriptStringNode::kInlineTextSize ? PeekFreeNode() : nullptr;
  char stackText[kPendingMinSize];
  char* const text = record ? record->InlineText : stackText;
  char* const number = numberFirst ? text : text + a->Size;
  if (!numberFirst && a->pData == a->InlineText) {
    // Both places hold kInlineTextSize bytes: the whole of a's inline
    // text is copied, its bytes past a's text to be written over or left
    // past the zero.
    std::memcpy(text, a->InlineText, ScriptStringNode::kInlineTextSize);
  } else {
    CopyText(numberFirst ? text + numberSize : text, a->pData, a->Size);
  }
  // The hash runs from the last byte to the first, as the digits are
  // written. When the number comes first, the low 24 bits of the hash
  // after a's bytes are a's hash: each step keeps the low bits a function
  // of the low bits. Digits and '-' fold to themselves.
  UInt32 h = numberFirst ? a->GetHash() : kHashSeed;
  char* p = number + numberSize;
  UInt32 value = magnitude;
  while (value >= 100) {
    const UInt32 pair = (value % 100) * 2;
    value /= 100;
    p -= 2;
    p[0] = NumberUtil::kDecimalPairs[pair];
    p[1] = NumberUtil::kDecimalPairs[pair + 1];
    h = (((h * 33) ^ UInt32(p[1])) * 33) ^ UInt32(p[0]);
  }
  if (value >= 10) {
    p -= 2;
    p[0] = NumberUtil::kDecimalPairs[value * 2];
    p[1] = NumberUtil::kDecimalPairs[value * 2 + 1];
    h = (((h * 33) ^ UInt32(p[1])) * 33) ^ UInt32(p[0]);
  } else {
    *--p = char('0' + value);
    h = (h * 33) ^ UInt32(*p);
  }
  if (negative) {
    *--p = '-';
    h = (h * 33) ^ UInt32('-');
  }
  AMB_ASSERT(p == number);
  text[size] = 0;
  if (!numberFirst) h = HashFolded(text, a->Size, h);
  const UInt32 hash = h & ScriptStringNode::kHashMask;
  AMB_ASSERT(hash == HashParts(text, size, nullptr, 0));
  const UPInt slotHash = SlotHash(hash);
  if (ScriptStringNode** found = mNodeSet.GetWithHash(slotHash, [&](ScriptStringNode* v) {
        return v->Size == size && SameText(v->pData, text, size);
      })) {
    (*found)->AddRef();
    return *found;
  }
  ScriptStringNode* node = record;
  char* nodeText = text;
  if (node) {
    TakeFreeNode(node);
  } else {
    node = AllocNode();
    if (!node) return nullptr;
    nodeText = size < ScriptStringNode::kInlineTextSize ? node->InlineText
                                                         : static_cast<char*>(mpHeap->Alloc(size + 1));
    if (!nodeText) {
      FreeNodeRecord(node);
      return nullptr;
    }
    CopyText(nodeText, text, size);
    nodeText[size] = 0;
  }
  // Digits are ASCII: the node is one byte a character when a is.
  node->pData = nodeText;
  node->pManager = this;
  node->RefCount = 1;
  node->HashFlags = hash | (a->HashFlags & ScriptStringNode::kFlag_OneBytePerChar);
  node->Size = UInt32(size);
  node->Length = UInt32(a->Length + numberSize);
  node->pLower = nullptr;
  if (!mNodeSet.AddWithHash(node, slotHash)) {
    if (nodeText != node->InlineText) Memory::Free(nodeText);
    FreeNodeRecord(node);
    return nullptr;
  }
  return node;
}

ScriptStringNode* ScriptStringManager::CreateIntegerConcat(ScriptStringNode* a, UInt32 magnitude, bool negative,
                                                           bool numberFirst) {
  return numberFirst ? JoinInteger<true>(a, magnitude, negative) : JoinInteger<false>(a, magnitude, negative);
}

ScriptStringNode* ScriptStringManager::InternPending(ScriptStringNode* node) {
  AMB_ASSERT(node->IsPending() && !node->pLower);
  PendingBuffer* buffer = BufferOf(node);
  const UPInt size = node->Size;
  const UInt32 hash = HashParts(node->pData, size, nullptr, 0);
  if (ScriptStringNode* found = Find(hash, node->pData, size, nullptr, 0)) {
    found->AddRef();
    node->pLower = found;
    node->pData = found->pData;
    DropPendingBuffer(buffer);
    return found;
  }
  // The text is new: the pending record becomes its interned node, so
  // every holder sees it without forwarding.
  char* text = static_cast<char*>(mpHeap->Alloc(size + 1));
  if (!text) return nullptr;
  std::memcpy(text, node->pData, size);
  text[size] = 0;
  const ScriptStringNode pending = *node;
  SetNodeFields(node, text, size, hash, 0);
  node->RefCount = pending.RefCount;
  if (!mNodeSet.AddWithHash(node, SlotHash(hash))) {
    *node = pending;
    Memory::Free(text);
    return nullptr;
  }
  DropPendingBuffer(buffer);
  return node;
}

void ScriptStringManager::DestroyPendingNode(ScriptStringNode* node) {
  if (!node->pLower) DropPendingBuffer(BufferOf(node));
  FreeNodeRecord(node);
}

// ScriptString - Queries

ScriptString& ScriptString::operator=(ScriptString&& o) noexcept {
  if (this != &o) {
    ScriptStringNode* old = mpNode;
    mpNode = o.mpNode;
    o.mpNode = nullptr;
    if (old) old->DropRef();
  }
  return *this;
}

Char32 ScriptString::GetCharAt(UPInt index) const {
  if (!mpNode || index >= mpNode->Length) return 0;
  if (mpNode->IsOneBytePerChar()) return static_cast<unsigned char>(mpNode->pData[index]);
  return Utf8::GetCharAt(index, mpNode->pData, SPInt(mpNode->Size));
}

Char32 ScriptString::DecodeNextChar(UPInt* posInOut) const {
  UPInt pos = *posInOut;
  if (!mpNode || pos >= mpNode->Size) return 0;
  if (mpNode->IsOneBytePerChar()) {
    *posInOut = pos + 1;
    return static_cast<unsigned char>(mpNode->pData[pos]);
  }
  const char* p = mpNode->pData + pos;
  Char32 ch = Utf8::DecodeNextChar(&p, mpNode->pData + mpNode->Size);
  *posInOut = UPInt(p - mpNode->pData);
  return ch;
}

namespace {

// Reads characters from a byte range; a null end reads count characters
// of a zero-terminated text.
struct CharReader {
  const char* p;
  const char* end;
  UPInt left;
  bool AtEnd() const { return end ? p >= end : left == 0; }
  Char32 Next() {
    if (end) return Utf8::DecodeNextChar(&p, end);
    --left;
    if (*p == 0) {
      ++p;
      return 0;
    }
    return Utf8::DecodeNextChar(&p);
  }
};

int CompareChars(CharReader a, CharReader b, bool exact) {
  for (;;) {
    bool aDone = a.AtEnd(), bDone = b.AtEnd();
    if (aDone || bDone) return int(!aDone) - int(!bDone);
    Char32 ca = a.Next(), cb = b.Next();
    if (!exact) {
      ca = Unicode::ToLowerChar(ca);
      cb = Unicode::ToLowerChar(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

}  // namespace

int ScriptString::CompareText(const char* otherText, UPInt otherCharCount, bool exact) const {
  CharReader self = {ToCStr(), ToCStr() + GetSize(), 0};
  CharReader other = {otherText ? otherText : "", nullptr, otherText ? otherCharCount : 0};
  return CompareChars(self, other, exact);
}

int ScriptString::CompareText(const ScriptString& other, bool exact) const {
  CharReader self = {ToCStr(), ToCStr() + GetSize(), 0};
  CharReader o = {other.ToCStr(), other.ToCStr() + other.GetSize(), 0};
  return CompareChars(self, o, exact);
}

bool ScriptString::LessThan(const ScriptString& a, const ScriptString& b) {
  if (a.mpNode == b.mpNode) return false;
  UPInt sizeA = a.GetSize(), sizeB = b.GetSize();
  UPInt n = Min(sizeA, sizeB);
  int c = n ? std::memcmp(a.ToCStr(), b.ToCStr(), n) : 0;
  return c < 0 || (c == 0 && sizeA < sizeB);
}

// ScriptString - Making strings

ScriptString ScriptString::Substring(SPInt start, SPInt end) const {
  if (!mpNode) return ScriptString();
  SPInt length = SPInt(mpNode->Length);
  if (start < 0 || start > length) start = 0;
  if (end > length) end = length;
  ScriptStringManager* manager = mpNode->pManager;
  if (end <= start) return Adopt(manager->CreateNode(nullptr, 0));
  if (start == 0 && end == length) return *this;
  const char* text = mpNode->pData;
  UPInt b0, b1;
  if (mpNode->IsOneBytePerChar()) {
    b0 = UPInt(start);
    b1 = UPInt(end);
  } else {
    SPInt size = SPInt(mpNode->Size);
    b0 = Utf8::GetByteIndex(UPInt(start), text, size);
    b1 = b0 + Utf8::GetByteIndex(UPInt(end - start), text + b0, size - SPInt(b0));
  }
  return Adopt(manager->CreateNode(text + b0, b1 - b0));
}

ScriptString ScriptString::Concat(const ScriptString& a, const ScriptString& b) {
  if (!a.mpNode || !b.mpNode) return ScriptString();
  AMB_ASSERT(a.mpNode->pManager == b.mpNode->pManager);
  // An empty operand gives the other one, unless that is the null string.
  if (b.mpNode->Size == 0 && !a.IsNull()) return a;
  if (a.mpNode->Size == 0 && !b.IsNull()) return b;
  return Adopt(a.mpNode->pManager->Intern(a.mpNode->pData, a.mpNode->Size, b.mpNode->pData, b.mpNode->Size,
                                          a.mpNode->HashFlags & b.mpNode->HashFlags &
                                              ScriptStringNode::kFlag_OneBytePerChar));
}

ScriptString ScriptString::Concat(const ScriptString& a, const ScriptString& b, const ScriptString& c) {
  if (!a.mpNode || !b.mpNode || !c.mpNode) return ScriptString();
  AMB_ASSERT(a.mpNode->pManager == b.mpNode->pManager && a.mpNode->pManager == c.mpNode->pManager);
  const UPInt size = UPInt(a.mpNode->Size) + b.mpNode->Size + c.mpNode->Size;
  if (size >= ScriptStringManager::kPendingMinSize) return Concat(Concat(a, b), c);
  // Concat never answers the null node, so the text alone decides.
  char text[ScriptStringManager::kPendingMinSize];
  CopyText(text, a.mpNode->pData, a.mpNode->Size);
  CopyText(text + a.mpNode->Size, b.mpNode->pData, b.mpNode->Size);
  CopyText(text + a.mpNode->Size + b.mpNode->Size, c.mpNode->pData, c.mpNode->Size);
  const UInt32 ascii =
      a.mpNode->HashFlags & b.mpNode->HashFlags & c.mpNode->HashFlags & ScriptStringNode::kFlag_OneBytePerChar;
  return Adopt(a.mpNode->pManager->Intern(text, size, nullptr, 0, ascii));
}

ScriptString ScriptString::ConcatCString(const ScriptString& a, const char* text) {
  if (!a.mpNode) return ScriptString();
  UPInt size = text ? std::strlen(text) : 0;
  if (size == 0 && !a.IsNull()) return a;
  return Adopt(a.mpNode->pManager->Intern(a.mpNode->pData, a.mpNode->Size, text, size));
}

ScriptString ScriptString::Trim() const {
  if (!mpNode) return ScriptString();
  if (mpNode->Size == 0) return *this;
  const char* text = mpNode->pData;
  const char* end = text + mpNode->Size;
  const char* p = text;
  const char* first = end;
  const char* last = end;  // end of the last character that is not white space
  while (p < end) {
    const char* at = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    if (NumberUtil::IsWhitespaceChar(ch)) continue;
    if (first == end) first = at;
    last = p;
  }
  if (first == end) return Adopt(mpNode->pManager->CreateNode(nullptr, 0));
  if (first == text && last == end) return *this;
  return Adopt(mpNode->pManager->CreateNode(first, UPInt(last - first)));
}

ScriptString ScriptString::GetLowerCase() const {
  if (!mpNode) return ScriptString();
  if (!ScriptStringNode::ResolveLowerCase(mpNode)) return ScriptString();
  return ScriptString(mpNode->pLower);
}

ScriptString ScriptString::ToUpper() const {
  if (!mpNode) return ScriptString();
  TextScratch scratch(mpNode->pManager->GetHeap());
  char* text = nullptr;
  UPInt size = 0;
  bool same = false;
  if (!MapText(mpNode, Unicode::ToUpperChar, &scratch, &text, &size, &same)) return ScriptString();
  if (same) return *this;
  return Adopt(mpNode->pManager->CreateNode(text, size));
}

// ScriptString - Replacing the handle

bool ScriptString::AppendString(const ScriptString& other) {
  if (!mpNode || !other.mpNode) return false;
  ScriptString r = Concat(*this, other);
  if (!r.mpNode) return false;
  *this = static_cast<ScriptString&&>(r);
  return true;
}

bool ScriptString::AppendText(const char* bytes, UPInt size) {
  if (!mpNode) return false;
  if ((!bytes || size == 0) && !IsNull()) return true;
  ScriptStringNode* node = mpNode->pManager->Intern(mpNode->pData, mpNode->Size, bytes, size);
  if (!node) return false;
  *this = Adopt(node);
  return true;
}

bool ScriptString::AssignCString(const char* text) {
  AMB_ASSERT(text != nullptr);
  AMB_ASSERT(mpNode != nullptr);
  if (!mpNode) return false;
  ScriptStringNode* node = mpNode->pManager->CreateFromCString(text);
  if (!node) return false;
  *this = Adopt(node);
  return true;
}

}  // namespace Ambrel
