// Hands out rectangles of the glyph textures to raster glyphs and takes
// them back when space runs out. Each texture is cut into bands of one
// height, each band left to right into slots (the unit of eviction and of
// least-recently-used order), and each slot into glyphs by guillotine
// splits. It knows no pixels: only texture coordinates, the keys that own
// them, the users (text mesh providers) that draw them, pins and GPU
// fences. The glyph cache embeds one and is its owner. Records come from
// pools of 127 per page in the heap that holds the packer. Render thread
// only; no locks.
#ifndef AMBREL_RENDER_TEXT_GLYPHSLOTPACKER_H
#define AMBREL_RENDER_TEXT_GLYPHSLOTPACKER_H

#include "kernel/HashSet.h"
#include "kernel/LinkedList.h"
#include "kernel/MessageLog.h"
#include "render/Fence.h"
#include "render/text/GlyphRasterKey.h"

namespace Ambrel {
namespace Render {

struct GlyphSlot;
struct GlyphBand;

// One rectangle of a slot's tree. A free node (no font handle) has no
// sibling; its child, when set, is the tree of a slot merged into this one
// and is not searched for room.
struct GlyphNode {
  GlyphRasterKey Key;
  GlyphSlot* pSlot;
  GlyphNode* pChild;    // the larger leftover after a split
  GlyphNode* pSibling;  // the smaller leftover after a split
  UInt16 X, Y;          // texels, top-left corner in the texture
  UInt16 Width, Height;
  SInt16 OriginX, OriginY;  // 1/16 pixel; the glyph cache's
  float Scale;              // the glyph cache's

  bool IsFree() const { return Key.pFontHandle == nullptr; }
};

// A user drawing from a slot, in the slot's list (most recent first).
struct GlyphSlotUser {
  GlyphSlotUser* pNext;
  GlyphSlotUser* pPrev;
  void* pUser;
  GlyphSlot* pSlot;
};

// A vertical strip of a band. Every node of its tree lies inside
// [X, X + Width) x [band Y, band Y + band Height). A retired slot is not in
// the active list and has Failures >= kRetireFailures; an active one has
// fewer.
struct GlyphSlot {
  GlyphSlot* pNext;  // least-recently-used list, towards the oldest
  GlyphSlot* pPrev;
  GlyphNode* pRoot;
  GlyphSlot* pBandPrev;
  GlyphSlot* pBandNext;
  GlyphSlot* pActiveNext;
  GlyphSlot* pActivePrev;
  GlyphBand* pBand;
  UInt16 TextureIndex;  // kSlotRetired set when retired
  UInt16 X, Width;
  UInt16 Failures;
  UInt32 Pins;
  LinkedList<GlyphSlotUser> Users;  // most recent first
  Fence* pFence;  // latest frame known to draw from it; one reference

  bool IsRetired() const;
  UInt32 GetTexture() const;
};

// One horizontal band. Its slots, in band order, tile [0, texture width -
// FreeWidth) from x 0 without gaps; the free width is the right end.
struct GlyphBand {
  UInt16 TextureIndex;
  UInt16 Y, Height;
  UInt16 FreeWidth;
  GlyphSlot SlotOrder;  // sentinel of the band order (pBandNext/pBandPrev)
};

// What the glyph cache does for the packer.
class GlyphSlotOwner {
 public:
  virtual ~GlyphSlotOwner() {}
  // A slot that user draws from is being emptied: the owner makes the
  // user drop every link it holds (each through RemoveUser).
  virtual void EvictUser(void* user) = 0;
  // Called once when an allocation found no free room.
  virtual void BeforeFirstEvictionPass() = 0;
  // Called once when the first eviction pass failed.
  virtual void BeforeSecondEvictionPass() = 0;
};

class GlyphSlotPacker {
 public:
  static constexpr UInt16 kSlotRetired = 0x8000;
  static constexpr UInt16 kRetireFailures = 17;
  static constexpr UInt32 kPoolPageRecords = 127;
  static constexpr UInt32 kStatId = 75;
  static constexpr UInt32 kInitialMinDimension = 10;

  GlyphSlotPacker();
  ~GlyphSlotPacker();

  // Resets, then cuts textureCount textures of width x height texels into
  // bands. The band height is kept within [1, height]; sizes are kept
  // within 16 bits and texture indices below kSlotRetired. false when the
  // band array cannot be had (the packer then has no bands).
  bool Setup(GlyphSlotOwner* owner, UInt32 firstTexture, UInt32 textureCount, UInt32 width, UInt32 height,
             UInt32 bandHeight, bool waitOnFence);
  // Empties everything: every user is evicted, slots and nodes go back
  // to the heap, no band is in use. The band array and geometry stay.
  void Reset();

  // The node holding key, or null; a hit makes its slot the most recent.
  GlyphNode* Find(const GlyphRasterKey& key);
  // A width x height rectangle holding key (origin zeroed), evicting old
  // slots when needed; null when there is no room even then. The caller
  // found no node for the key first. A key already in the table keeps its
  // entry there.
  GlyphNode* Allocate(const GlyphRasterKey& key, UInt32 width, UInt32 height);

  // A new link of user to node's slot, or null when the slot's most
  // recent user is user already (or memory ran out). The caller keeps it
  // and pins the slot.
  GlyphSlotUser* AddUser(GlyphNode* node, void* user);
  void RemoveUser(GlyphSlotUser* link);
  void PinSlot(GlyphSlot* slot) { ++slot->Pins; }
  // Keeps the later of fence (when pending) and the slot's fence; drops a
  // pin.
  void UnpinSlot(GlyphSlot* slot, Fence* fence);
  // Pinned: true. Else wait: waits for the slot's fence, drops it, false;
  // not wait: true while the fence is pending, else drops it, false.
  bool IsSlotBusy(GlyphSlot* slot, bool wait);

  void EvictFont(GlyphFontHandle* font);
  void EvictTexture(UInt32 textureIndex);
  // Joins neighbouring unpinned slots whose roots are unsplit.
  void MergeFreeSlots();
  void ReleaseAllPins();

  // Geometry and state, for the cache and the tests.
  UInt32 GetBandHeight() const { return mBandHeight; }
  UInt32 GetBandsPerTexture() const { return mBandsPerTexture; }
  UInt32 GetTotalBands() const { return mTotalBands; }
  UInt32 GetBandsInUse() const { return mBandsInUse; }
  const GlyphBand& GetBand(UInt32 i) const { return mpBands[i]; }
  UInt32 GetSlotCount() const { return mSlotCount; }
  UInt32 GetMinDimension() const { return mMinDimension; }
  // Most and least recently used slots, null when there are none.
  GlyphSlot* GetMostRecentSlot() const { return mLru.pNext != &mLru ? mLru.pNext : nullptr; }
  GlyphSlot* GetLeastRecentSlot() const { return mLru.pPrev != &mLru ? mLru.pPrev : nullptr; }
  UPInt GetKeyCount() const { return mKeys.GetSize(); }

  // Checks every rule stated beside the records and these: the lists are
  // consistent and hold each slot once (the active list exactly the
  // unretired ones), the bands in use follow their geometry, occupied
  // nodes of a slot do not overlap, every key-table entry is an occupied
  // node of a live slot and every occupied node's key is in the table.
  // Logs each broken rule.
  bool CheckInvariants(MessageLog* log) const;

 private:
  GlyphSlotPacker(const GlyphSlotPacker&) = delete;
  GlyphSlotPacker& operator=(const GlyphSlotPacker&) = delete;

  // Records from pages of kPoolPageRecords, a free list threaded through
  // the first pointer of each released record.
  struct PoolPage;
  struct Pool {
    PoolPage* pPages = nullptr;  // newest first
    void* pFree = nullptr;
    UInt32 Used = kPoolPageRecords;  // records handed out of the newest page
  };
  void* PoolAlloc(Pool* pool, UPInt recordSize);
  static void PoolFree(Pool* pool, void* record);
  static void PoolFreePages(Pool* pool);

  struct KeyHash {
    UPInt operator()(GlyphNode* node) const { return HashKey(node->Key); }
  };
  struct KeyEqual {
    bool operator()(GlyphNode* a, GlyphNode* b) const { return a->Key == b->Key; }
  };
  static UPInt HashKey(const GlyphRasterKey& key);

  GlyphNode* NewNode();
  GlyphSlot* NewSlot(GlyphBand* band, UInt32 x, UInt32 width);
  void FreeNode(GlyphNode* node) { PoolFree(&mNodePool, node); }
  void FreeSubtree(GlyphNode* node);
  void RemoveKey(GlyphNode* node);
  void ResetRoot(GlyphSlot* slot);

  void LruPushFront(GlyphSlot* slot);
  void LruPushBack(GlyphSlot* slot);
  void LruUnlink(GlyphSlot* slot);
  void ActivePushBack(GlyphSlot* slot);
  void ActiveUnlink(GlyphSlot* slot);
  // Takes a slot out of every list and back to the pool.
  void DropSlot(GlyphSlot* slot);
  void Unretire(GlyphSlot* slot);
  void EvictUsers(GlyphSlot* slot);

  GlyphNode* NewBandSlot(UInt32 w, UInt32 h);
  GlyphNode* AllocInSlot(UInt32 w, UInt32 h, GlyphSlot* slot);
  void SplitSlot(GlyphSlot* slot, bool atLeft, UInt32 w);
  GlyphNode* FitInTree(UInt32 w, UInt32 h, GlyphNode* node);
  GlyphNode* EvictAndAllocate(UInt32 w, UInt32 h, bool second);
  GlyphSlot* MergeIntoNeighbour(GlyphSlot* slot);
  void MergeRun(GlyphSlot* first, GlyphSlot* last, UInt32 totalWidth);
  void ReleaseSlot(GlyphSlot* slot);
  bool IsInOlderHalf(GlyphSlot* slot) const;
  static bool TreeHasFont(const GlyphNode* node, const GlyphFontHandle* font);
  static void CollectOccupied(const GlyphNode* node, ArrayLH<const GlyphNode*>* out);
  static bool TreeHasNode(const GlyphNode* tree, const GlyphNode* node);
  bool CheckTree(CheckReport* report, const GlyphSlot* slot, const GlyphNode* node, UInt32 depth,
                 UPInt* occupiedOut) const;

  UInt32 mMinDimension = kInitialMinDimension;  // never raised
  UInt32 mFirstTexture = 0;
  UInt32 mTextureCount = 0;
  UInt32 mTextureWidth = 0, mTextureHeight = 0;
  UInt32 mBandHeight = 0;
  UInt32 mBandsPerTexture = 0;
  bool mWaitOnFence = true;

  Pool mSlotPool;
  GlyphSlot mLru;  // sentinel: pNext the most recent, pPrev the oldest
  UInt32 mSlotCount = 0;
  GlyphSlot mActive;  // sentinel of the active list
  Pool mNodePool;

  GlyphBand* mpBands = nullptr;
  UInt32 mTotalBands = 0;
  UInt32 mBandCapacity = 0;
  UInt32 mBandsInUse = 0;

  HashSetBase<GlyphNode*, KeyHash, KeyEqual, ArrayHeapLocal> mKeys;
  Pool mUserPool;
  GlyphSlotOwner* mpOwner = nullptr;
};

inline bool GlyphSlot::IsRetired() const { return (TextureIndex & GlyphSlotPacker::kSlotRetired) != 0; }
inline UInt32 GlyphSlot::GetTexture() const { return TextureIndex & UInt16(~GlyphSlotPacker::kSlotRetired); }

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHSLOTPACKER_H
