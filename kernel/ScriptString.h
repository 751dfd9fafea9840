// Interned script strings: one ScriptStringManager per movie keeps one node
// per distinct UTF-8 text, so equal texts share a node and compare by
// pointer. Nodes, texts and the manager's table live in the manager's heap.
// Create* calls return a node with one reference for the caller; Get*Node
// answers a borrowed pointer; the holder whose decrement reaches 0 calls
// ScriptStringNode::Release (the built-in empty and null nodes stay).
// Texts may hold zero bytes; a zero follows every interned text. The script
// engine's concatenation also makes pending (not yet interned) nodes that
// only script Values hold, never ScriptString handles: Resolve interns one
// before anything but concatenation reads it. Single-threaded.
#ifndef AMBREL_KERNEL_SCRIPTSTRING_H
#define AMBREL_KERNEL_SCRIPTSTRING_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/Heap.h"

namespace Ambrel {

class ScriptStringManager;

// The interned record. The text pointer must stay the first word: a host
// value hands the node out as a pointer to its text.
//
// A pending node (kFlag_Pending) is in no set. While pLower is null, its
// Size bytes are the start of a PendingBuffer shared with the other nodes
// of its chain, not zero-terminated, and its hash bits mean nothing; once
// resolved to an interned node that already existed, pLower holds a
// counted reference to that node and the pending node only forwards to it.
// Length is valid for pending nodes only with kFlag_OneBytePerChar.
//
// An interned text of fewer than kInlineTextSize bytes lives in the
// record's own InlineText (pData points there), so that short names
// built at run time cost no text allocation; a record is one 64-byte
// line (see NodePage), so a look-up that compares it reads one line.
struct ScriptStringNode {
  static constexpr UPInt kInlineTextSize = 24;
  static constexpr UInt32 kHashMask = 0x00FFFFFF;
  static constexpr UInt32 kFlag_ConstText = 0x01000000;      // caller-owned text, not freed
  static constexpr UInt32 kFlag_OneBytePerChar = 0x02000000; // every byte is below 0x80
  static constexpr UInt32 kFlag_LowerResolved = 0x04000000;  // pLower is valid
  static constexpr UInt32 kFlag_IsLowerCase = 0x08000000;    // pLower == this, uncounted
  static constexpr UInt32 kFlag_Builtin = 0x10000000;        // the empty and null nodes
  static constexpr UInt32 kFlag_Pending = 0x80000000;        // not interned, see above
  // Bits callers may set through CreateConstNode; the others are ours.
  static constexpr UInt32 kFlag_UserMask = 0x60000000;

  const char* pData;             // Size bytes followed by a zero
  ScriptStringManager* pManager;
  UInt32 RefCount;
  UInt32 HashFlags;              // low 24 bits: hash of the text
  UInt32 Size;                   // bytes; 0 is the empty text
  UInt32 Length;                 // UTF-8 code points
  // The lower-case node once resolved. A node that is not lower case holds
  // a counted reference to it; a lower-case node links to itself without
  // one. A free record has none.
  ScriptStringNode* pLower;
  char InlineText[kInlineTextSize];

  UInt32 GetHash() const { return HashFlags & kHashMask; }
  bool IsOneBytePerChar() const { return (HashFlags & kFlag_OneBytePerChar) != 0; }
  bool IsPending() const { return (HashFlags & kFlag_Pending) != 0; }
  // The text is a heap block of the manager's, freed with the node.
  bool OwnsTextBlock() const { return !(HashFlags & kFlag_ConstText) && pData != InlineText; }

  void AddRef() { ++RefCount; }
  // Drops a reference, releasing the node at 0.
  void DropRef() {
    AMB_ASSERT(RefCount > 0);
    if (--RefCount == 0) Release(this);
  }

  // Called when the count has reached 0: removes the node from its
  // manager, frees its text (unless constant) and drops its lower-case
  // link. Built-in nodes stay.
  static void Release(ScriptStringNode* node);
  // Release's general case, also for the nodes that node links.
  static void ReleaseChain(ScriptStringNode* node);
  // Fills pLower; false when out of memory (the node stays unresolved).
  static bool ResolveLowerCase(ScriptStringNode* node);
  // The interned node of node's text: node itself unless pending. A
  // pending node is interned on its first call: it becomes the interned
  // node in place when its text is new, else it forwards to the node
  // that has the text. Borrowed; null when out of memory (node unchanged).
  static ScriptStringNode* Resolve(ScriptStringNode* node);
  // The number of characters; pending nodes included.
  static UPInt GetCharCount(const ScriptStringNode* node);
};

class ScriptStringManager : public NewOverrideBase {
 public:
  // Largest text the manager interns, in bytes.
  static constexpr UPInt kMaxTextSize = 0x7FFFFFFF;

  enum BuiltinText {
    kBuiltin_Comma,       // ","
    kBuiltin_ObjectOpen,  // "[object "
    kBuiltin_ObjectClose, // "]"
  };

  explicit ScriptStringManager(Heap* heap);
  // Frees every node and text whatever their counts; handles that still
  // point to nodes must not be used afterwards.
  ~ScriptStringManager();

  // All Create* calls answer a node with one reference for the caller, or
  // null when out of memory or the text exceeds kMaxTextSize.

  // A copy of the bytes is made when the text is new. Size 0 or null
  // bytes give the empty node.
  ScriptStringNode* CreateNode(const char* bytes, UPInt size);
  // The interned node of the bytes, or null when no node holds them;
  // interns nothing. Borrowed. Size 0 gives the empty node.
  ScriptStringNode* FindNode(const char* bytes, UPInt size);
  // Null gives the empty node.
  ScriptStringNode* CreateFromCString(const char* text);
  // Interns text owned by the caller: size bytes followed by a zero that
  // stay valid while the node lives. An equal node already interned is
  // answered instead. flags (kFlag_UserMask bits only) are added to the
  // answered node.
  ScriptStringNode* CreateConstNode(const char* text, UPInt size, UInt32 flags = 0);
  // 32-bit characters as UTF-8; count -1 reads up to a 0.
  ScriptStringNode* CreateFromWide(const Char32* text, SPInt count = -1);
  // Texts the script library reads; interned on demand from constant
  // texts, so repeated calls share the node while it is held.
  ScriptStringNode* CreateBuiltin(BuiltinText id);

  // Concatenation results shorter than this are interned at once.
  static constexpr UPInt kPendingMinSize = 64;
  // a followed by b for the script engine's concatenation; either may be
  // pending. An empty operand gives the other one (unless that is the
  // null node). Results of kPendingMinSize bytes or more are pending
  // nodes: when a is pending and the longest node of its buffer, b's
  // bytes are written after it in place while capacity lasts; otherwise
  // both are copied into a new buffer of twice the result's size. One
  // reference for the caller; null when out of memory or past
  // kMaxTextSize.
  ScriptStringNode* CreateConcatNode(ScriptStringNode* a, ScriptStringNode* b);
  // The interned text of a followed by size bytes (the bytes first when
  // bytesFirst), for a text of fewer than kPendingMinSize bytes in all:
  // what CreateConcatNode gives for a node of those bytes, without
  // interning the bytes alone. One reference for the caller; null when
  // out of memory.
  ScriptStringNode* CreateShortConcat(ScriptStringNode* a, const char* bytes, UPInt size, bool bytesFirst);
  // The most bytes of an integer's decimal text: a sign and ten digits.
  static constexpr UPInt kMaxIntegerTextSize = 11;
  // What CreateShortConcat gives for a and the decimal text of an integer
  // (its magnitude, after a '-' when negative; the number first when
  // numberFirst), built and hashed once, with no text of the number
  // alone. a->Size + kMaxIntegerTextSize is below kPendingMinSize.
  ScriptStringNode* CreateIntegerConcat(ScriptStringNode* a, UInt32 magnitude, bool negative, bool numberFirst);
  // a followed by size bytes of ASCII text (size above 0; a not the null
  // node): what CreateConcatNode gives for a node of those bytes, without
  // a node for the bytes alone. One reference for the caller; null when
  // out of memory or past kMaxTextSize.
  ScriptStringNode* CreateConcatAscii(ScriptStringNode* a, const char* bytes, UPInt size);

  // Borrowed pointers, valid while the manager lives.
  ScriptStringNode* GetEmptyNode() { return &mEmptyNode; }
  ScriptStringNode* GetNullNode() { return &mNullNode; }

  Heap* GetHeap() const { return mpHeap; }
  // Interned nodes, the built-in ones not included.
  UPInt GetNodeCount() const { return mNodeSet.GetSize(); }
  // Whether the node records keep the invariants stated at mpNextPage.
  bool CheckNodeRecords() const;

 private:
  friend struct ScriptStringNode;
  friend class ScriptString;

  // The set's key for a node hash: djb2 of similar short names (prop1,
  // prop2, ...) differs mostly in its high bits, and the set picks slots
  // by the low ones.
  static UPInt SlotHash(UInt32 hash) {
    UInt32 x = hash * 0x9E3779B1u;
    return x ^ (x >> 16);
  }
  struct NodeHash {
    UPInt operator()(ScriptStringNode* node) const { return SlotHash(node->GetHash()); }
  };
  typedef HashSetBase<ScriptStringNode*, NodeHash, DefaultEqual<ScriptStringNode*>, ArrayHeapDynamic>
      NodeSet;

  struct NodePage;
  // The shared text of a chain of pending nodes: each node's text is its
  // first Size bytes. Used is the size of the longest node ever made on
  // it (Used <= Capacity); RefCount counts the pending nodes not yet
  // resolved whose text is here. Linked into the manager's list so that
  // teardown frees buffers that Values still hold.
  struct PendingBuffer {
    PendingBuffer* pPrev;
    PendingBuffer* pNext;
    UInt32 RefCount;
    UInt32 Capacity;
    UInt32 Used;
    char* GetBytes() { return reinterpret_cast<char*>(this + 1); }
  };

  ScriptStringManager(const ScriptStringManager&) = delete;
  ScriptStringManager& operator=(const ScriptStringManager&) = delete;

  // The node whose text is a followed by b (either may be empty), copied
  // when absent. asciiFlag is ScriptStringNode::kFlag_OneBytePerChar when
  // the caller knows both parts to be ASCII (no scan then), else 0.
  ScriptStringNode* Intern(const char* a, UPInt sizeA, const char* b, UPInt sizeB, UInt32 asciiFlag = 0);
  // Intern of a text whose hash (as HashParts gives it) is known; the
  // text is not empty.
  ScriptStringNode* InternHashed(UInt32 hash, const char* a, UPInt sizeA, const char* b, UPInt sizeB,
                                 UInt32 asciiFlag);
  ScriptStringNode* Find(UInt32 hash, const char* a, UPInt sizeA, const char* b, UPInt sizeB);
  ScriptStringNode* AllocNode();
  // The record AllocNode would give next, left free; null when a page
  // must be made first.
  ScriptStringNode* PeekFreeNode() const;
  // Takes the record that PeekFreeNode gave.
  void TakeFreeNode(ScriptStringNode* node);
  // Points mpNextPage at the lowest page with a free record, making
  // pages when there is none; false when out of memory.
  bool MoveToNextPage();
  bool AddNodePages();
  void ClearRecord(ScriptStringNode* node);
  void FreeNodeRecord(ScriptStringNode* node);
  // Count 1, the text's length and flags, no lower-case link; flags may
  // hold kFlag_OneBytePerChar for a text known to be ASCII.
  void SetNodeFields(ScriptStringNode* node, const char* text, UPInt size, UInt32 hash, UInt32 flags);
  // Sets the fields of a new node and adds it to the set; false (and the
  // record freed) when the set cannot grow.
  bool AddNode(ScriptStringNode* node, const char* text, UPInt size, UInt32 hash, UInt32 flags);
  void DestroyNode(ScriptStringNode* node);
  // The pending node of a (resolved if it forwards) followed by size
  // bytes, of kPendingMinSize bytes or more in all: appended in a's buffer
  // when a ends it and it has room, else both copied into a new one.
  ScriptStringNode* JoinPending(ScriptStringNode* a, const char* bytes, UPInt size, bool ascii);
  // CreateIntegerConcat for one order of the parts.
  template <bool numberFirst>
  ScriptStringNode* JoinInteger(ScriptStringNode* a, UInt32 magnitude, bool negative);
  // JoinPending's general case.
  AMB_NOINLINE ScriptStringNode* JoinPendingGeneral(ScriptStringNode* a, const char* bytes, UPInt size, bool ascii);
  // Count 1, the buffer's bytes, the flags and length of a pending text.
  void SetPendingFields(ScriptStringNode* node, PendingBuffer* buffer, UPInt size, bool ascii);

  static PendingBuffer* BufferOf(const ScriptStringNode* node) {
    return reinterpret_cast<PendingBuffer*>(const_cast<char*>(node->pData)) - 1;
  }
  PendingBuffer* CreatePendingBuffer(UPInt capacity);
  void DropPendingBuffer(PendingBuffer* buffer);
  // Resolve of a pending node that does not forward yet.
  ScriptStringNode* InternPending(ScriptStringNode* node);
  // Frees a pending node record whose count reached 0 (a forwarder's
  // target reference is the caller's to drop).
  void DestroyPendingNode(ScriptStringNode* node);

  Heap* mpHeap;
  ScriptStringNode mEmptyNode;
  ScriptStringNode mNullNode;
  NodeSet mNodeSet;
  // Node records, on pages numbered in the order they were made; a heap
  // block holds several pages. Invariants (CheckNodeRecords): bit i of a
  // page's FreeBits is set exactly when its line i holds a free record
  // (line 0 is the page's own); a free record's fields are ClearRecord's;
  // every page numbered below mpNextPage (every page when it is null) is
  // full; bit n of mpPagesWithFree is set for every page n above those
  // that has a free record (it may stay set for a page since filled).
  // Records are handed out from the lowest page with one, lowest first,
  // so that texts made one after the other lie one after the other in
  // memory however the records they reuse were freed.
  NodePage** mpPageTable;     // mPageCapacity entries, mPageCount used
  UInt64* mpPagesWithFree;    // mPageCapacity bits, in the table's block
  UPInt mPageCount;
  UPInt mPageCapacity;        // a multiple of 64
  NodePage* mpNextPage;
  PendingBuffer* mpPendingBuffers;
};

// Counted handle to an interned node. A handle without a node (IsValid
// false) comes from default construction or from an operation that ran out
// of memory; it reads as the empty text and operations on it give handles
// without a node. Operations answer new handles and leave the receiver
// unchanged, except Assign* and Append*, which replace it.
class ScriptString {
 public:
  ScriptString() : mpNode(nullptr) {}
  // Adds a reference to node (may be null).
  explicit ScriptString(ScriptStringNode* node) : mpNode(node) {
    AMB_ASSERT(!node || !node->IsPending());
    if (mpNode) mpNode->AddRef();
  }
  // Interns a zero-terminated text; null gives the empty string.
  ScriptString(ScriptStringManager* manager, const char* text)
      : mpNode(manager->CreateFromCString(text)) {}
  ScriptString(const ScriptString& o) : ScriptString(o.mpNode) {}
  ScriptString(ScriptString&& o) noexcept : mpNode(o.mpNode) { o.mpNode = nullptr; }
  ~ScriptString() {
    if (mpNode) mpNode->DropRef();
  }
  ScriptString& operator=(const ScriptString& o) {
    SetNode(o.mpNode);
    return *this;
  }
  ScriptString& operator=(ScriptString&& o) noexcept;

  // Takes over the reference of a node that a Create* call answered.
  static ScriptString Adopt(ScriptStringNode* node) {
    AMB_ASSERT(!node || !node->IsPending());
    ScriptString s;
    s.mpNode = node;
    return s;
  }

  ScriptStringNode* GetNode() const { return mpNode; }
  ScriptStringManager* GetManager() const { return mpNode ? mpNode->pManager : nullptr; }
  bool IsValid() const { return mpNode != nullptr; }
  bool IsNull() const { return mpNode && mpNode == &mpNode->pManager->mNullNode; }
  // The null string has the empty text too.
  bool IsEmpty() const { return GetSize() == 0; }

  const char* ToCStr() const { return mpNode ? mpNode->pData : ""; }
  UPInt GetSize() const { return mpNode ? mpNode->Size : 0; }
  UPInt GetLength() const { return mpNode ? mpNode->Length : 0; }
  UInt32 GetHash() const { return mpNode ? mpNode->GetHash() : 0; }

  // The code point at a character index, 0 past the end.
  Char32 GetCharAt(UPInt index) const;
  // Reads the character at byte position *posInOut and advances past it;
  // 0 (and no move) at the end. A zero byte inside the text also reads as
  // 0, after which *posInOut is below GetSize().
  Char32 DecodeNextChar(UPInt* posInOut) const;

  // Characters [start, end). A start that is negative or past the text is
  // taken as 0; the end is limited to the end of the text; an end not
  // beyond the start gives the empty string.
  ScriptString Substring(SPInt start, SPInt end) const;
  static ScriptString Concat(const ScriptString& a, const ScriptString& b);
  // Concat(Concat(a, b), c), a short result interned at once with no
  // node for a and b alone.
  static ScriptString Concat(const ScriptString& a, const ScriptString& b, const ScriptString& c);
  static ScriptString ConcatCString(const ScriptString& a, const char* text);
  // Without leading and trailing script white space; the same node when
  // there is none.
  ScriptString Trim() const;
  // The cached lower-case form (see ScriptStringNode::pLower).
  ScriptString GetLowerCase() const;
  ScriptString ToLower() const { return GetLowerCase(); }
  ScriptString ToUpper() const;

  // Replace the handle; false (and the handle unchanged) when out of memory.
  bool AppendString(const ScriptString& other);
  bool AppendText(const char* bytes, UPInt size);
  // text must not be null (read as empty when it is).
  bool AssignCString(const char* text);

  // Compares with otherCharCount characters of a UTF-8 text. exact: in
  // code-point order; else after folding each character to lower case.
  // Negative, zero or positive; of equal prefixes the shorter sorts first.
  int CompareText(const char* otherText, UPInt otherCharCount, bool exact) const;
  int CompareText(const ScriptString& other, bool exact) const;
  // a's UTF-8 bytes sort before b's: memcmp over the shorter size, then
  // the shorter first. False for the same node.
  static bool LessThan(const ScriptString& a, const ScriptString& b);

  bool operator==(const ScriptString& o) const { return mpNode == o.mpNode; }
  bool operator!=(const ScriptString& o) const { return mpNode != o.mpNode; }

 private:
  void SetNode(ScriptStringNode* node) {
    AMB_ASSERT(!node || !node->IsPending());
    if (node) node->AddRef();
    ScriptStringNode* old = mpNode;
    mpNode = node;
    if (old) old->DropRef();
  }

  ScriptStringNode* mpNode;
};

template <>
struct IsRelocatable<ScriptString> : std::true_type {};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_SCRIPTSTRING_H
