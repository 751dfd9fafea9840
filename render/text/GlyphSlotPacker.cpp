/*
 * Packs glyph rectangles into textures cut into horizontal bands, each band into slots from left
 * to right, and each slot into glyphs by a tree of nodes. Setup must fix the layout first; Find
 * then looks a key up, and after a miss Allocate tries the active slots, fresh band space and
 * finally eviction from the old end of the usage ring. A slot sits in the usage ring, its band's
 * ring and, unless retired, the active ring, so code that adds or drops slots keeps all three and
 * mSlotCount in step. Pins and fences delay the reuse of slots still being drawn.
 */
#include "render/text/GlyphSlotPacker.h"

#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// A ring is empty when its sentinel links to itself, so insertion and removal need no null checks.
// The memset clears the other fields too, including pFence; a reference held there must be saved
// or released first.
void InitSentinel(GlyphSlot* s) {
  memset(static_cast<void*>(s), 0, sizeof(GlyphSlot));
  s->pNext = s->pPrev = s;
  s->pBandNext = s->pBandPrev = s;
  s->pActiveNext = s->pActivePrev = s;
}

// A fresh root: no glyph, strength 1.0.
GlyphRasterKey EmptyRootKey() {
  GlyphRasterKey key;
  key.Strength = 16;
  return key;
}

// Clamps before narrowing: 70000 with limit 65535 gives 65535, where a bare cast would wrap to
// 4464. The limit itself must fit 16 bits.
UInt16 Min16(UInt32 a, UInt32 limit) { return UInt16(a < limit ? a : limit); }

}  // namespace

// GlyphSlotPacker - Pools

struct GlyphSlotPacker::PoolPage {
  PoolPage* pNext;
  // Records follow, each aligned like a pointer.
};

// Takes the most recently freed record if there is one, otherwise the next unused record of the
// newest page. The record comes back uninitialised, and null means that a new page could not be
// had; the pool is then unchanged.
void* GlyphSlotPacker::PoolAlloc(Pool* pool, UPInt recordSize) {
  if (pool->pFree) {
    void* record = pool->pFree;
    // A free record keeps the link to the next free one in its own first bytes, so records must be
    // at least as large as a pointer.
    memcpy(&pool->pFree, record, sizeof(void*));
    return record;
  }
  UPInt stride = AlignUp(recordSize, alignof(void*));
  // Used also has this value when the pool has no page at all, so the first allocation takes the
  // same path as a full page.
  if (pool->Used == kPoolPageRecords) {
    static const AllocInfo info = {kStatId};
    PoolPage* page = static_cast<PoolPage*>(
        Memory::AllocInHeapOf(this, AlignUp(sizeof(PoolPage), 16) + stride * kPoolPageRecords, &info));
    if (!page) return nullptr;
    page->pNext = pool->pPages;
    pool->pPages = page;
    pool->Used = 0;
  }
  // The header is rounded up to 16 bytes here exactly as in the allocation above; the two must
  // agree or the last record would run past the page.
  UInt8* records = reinterpret_cast<UInt8*>(pool->pPages) + AlignUp(sizeof(PoolPage), 16);
  return records + stride * pool->Used++;
}

// Overwrites the start of the record at once, so callers read any link they still need from it
// before freeing it.
void GlyphSlotPacker::PoolFree(Pool* pool, void* record) {
  memcpy(record, &pool->pFree, sizeof(void*));
  pool->pFree = record;
}

// Ends the life of all records of the pool together, whether freed or not. Setting Used to the
// full count makes the next PoolAlloc fetch a page instead of using the null pPages.
void GlyphSlotPacker::PoolFreePages(Pool* pool) {
  while (pool->pPages) {
    PoolPage* next = pool->pPages->pNext;
    Memory::Free(pool->pPages);
    pool->pPages = next;
  }
  pool->pFree = nullptr;
  pool->Used = kPoolPageRecords;
}

// GlyphSlotPacker - Set-up

GlyphSlotPacker::GlyphSlotPacker() {
  InitSentinel(&mLru);
  InitSentinel(&mActive);
}

GlyphSlotPacker::~GlyphSlotPacker() {
  // The fences are reachable only through the slots, so their references go before the slot pages
  // do. Unlike Reset, this does not call the owner for the remaining users.
  for (GlyphSlot* s = mLru.pNext; s != &mLru; s = s->pNext) {
    if (s->pFence) s->pFence->Release();
  }
  PoolFreePages(&mUserPool);
  mKeys.Clear();
  Memory::Free(mpBands);
  PoolFreePages(&mNodePool);
  if (mActive.pFence) mActive.pFence->Release();
  PoolFreePages(&mSlotPool);
}

// Lays out the bands anew and drops all glyphs. Returns false when the band array cannot be
// allocated; mTotalBands is then 0 and Allocate returns null until a later Setup succeeds.
bool GlyphSlotPacker::Setup(GlyphSlotOwner* owner, UInt32 firstTexture, UInt32 textureCount, UInt32 width,
                            UInt32 height, UInt32 bandHeight, bool waitOnFence) {
  // Runs before mpOwner changes, so users of the old glyphs are evicted through the owner they
  // were added under.
  Reset();
  // Slot and node fields are 16 bits, and bit 15 of a slot's texture
  // index marks retirement.
  mFirstTexture = firstTexture < kSlotRetired ? firstTexture : kSlotRetired - 1;
  // Keeps the highest index below the retirement bit: with a first texture of 32760, a count of
  // 100 is cut to 8.
  mTextureCount = textureCount < kSlotRetired - mFirstTexture ? textureCount : kSlotRetired - mFirstTexture;
  mTextureWidth = Min16(width, 0xFFFF);
  mTextureHeight = Min16(height, 0xFFFF);
  // Every texture needs at least one band: a band height of 0 would divide
  // by zero, one above the texture height would leave no band.
  mBandHeight = bandHeight < 1 ? 1 : bandHeight;
  if (mBandHeight > mTextureHeight) mBandHeight = mTextureHeight;
  // The division rounds down and the last band takes the remainder: a height of 1024 with bands of
  // 100 gives 10 bands, the last one 124 high.
  mBandsPerTexture = mBandHeight ? mTextureHeight / mBandHeight : 0;
  if (mTextureWidth == 0) mBandsPerTexture = 0;
  mTotalBands = mTextureCount * mBandsPerTexture;
  mWaitOnFence = waitOnFence;
  mpOwner = owner;
  // A large enough array is kept. Nothing needs copying into a new one, since Reset left no band
  // in use and NewBandSlot fills a band in before its first use.
  if (mBandCapacity < mTotalBands) {
    Memory::Free(mpBands);
    mBandCapacity = 0;
    static const AllocInfo info = {kStatId};
    mpBands = static_cast<GlyphBand*>(Memory::AllocInHeapOf(this, sizeof(GlyphBand) * UPInt(mTotalBands), &info));
    if (!mpBands) {
      mTotalBands = 0;
      return false;
    }
    mBandCapacity = mTotalBands;
  }
  return true;
}

// Empties the packer but keeps the layout and the band array. User links go back to their pool one
// at a time through EvictUsers, while slots and nodes vanish with their pages, so the users must
// go first, while the slots still exist.
void GlyphSlotPacker::Reset() {
  for (GlyphSlot* s = mLru.pPrev; s != &mLru; s = s->pPrev) EvictUsers(s);
  mKeys.Clear();
  for (GlyphSlot* s = mLru.pNext; s != &mLru; s = s->pNext) {
    if (s->pFence) s->pFence->Release();
  }
  InitSentinel(&mLru);
  // InitSentinel zeroes the whole record, so the fence reference held in this sentinel is carried
  // across it.
  Fence* activeFence = mActive.pFence;
  InitSentinel(&mActive);
  mActive.pFence = activeFence;
  // These rings still point at slots whose pages are about to be freed.
  for (UInt32 i = 0; i < mBandsInUse; ++i) InitSentinel(&mpBands[i].SlotOrder);
  PoolFreePages(&mSlotPool);
  PoolFreePages(&mNodePool);
  mBandsInUse = 0;
  mSlotCount = 0;
}

// GlyphSlotPacker - Records and lists

UPInt GlyphSlotPacker::HashKey(const GlyphRasterKey& key) {
  // BlurY is shifted so that equal blurs do not cancel: 32 and 32 give 32 ^ 64 = 96 instead of 0.
  // Equal keys must hash alike, and RemoveKey computes the hash again from the node's key.
  UPInt f = reinterpret_cast<uintptr_t>(key.pFontHandle);
  return f ^ (f >> 6) ^ key.GlyphIndex ^ key.Size ^ key.Flags ^ key.BlurX ^ (UPInt(key.BlurY) << 1) ^ key.Strength;
}

GlyphNode* GlyphSlotPacker::NewNode() { return static_cast<GlyphNode*>(PoolAlloc(&mNodePool, sizeof(GlyphNode))); }

// Makes a slot together with its free root, or nothing: if the root fails, the slot record goes
// back. The caller still has to link the slot into the three rings, count it and take its width
// from wherever it came.
GlyphSlot* GlyphSlotPacker::NewSlot(GlyphBand* band, UInt32 x, UInt32 width) {
  GlyphSlot* slot = static_cast<GlyphSlot*>(PoolAlloc(&mSlotPool, sizeof(GlyphSlot)));
  if (!slot) return nullptr;
  GlyphNode* root = NewNode();
  if (!root) {
    PoolFree(&mSlotPool, slot);
    return nullptr;
  }
  memset(static_cast<void*>(slot), 0, sizeof(GlyphSlot));
  slot->pBand = band;
  slot->TextureIndex = band->TextureIndex;
  slot->X = UInt16(x);
  slot->Width = UInt16(width);
  slot->pRoot = root;
  root->pSlot = slot;
  ResetRoot(slot);
  return slot;
}

// Turns the root into one free rectangle over the full slot and band height. The slot's X and
// Width must already be final, and child nodes already freed, because their links are simply
// dropped.
void GlyphSlotPacker::ResetRoot(GlyphSlot* slot) {
  GlyphNode* root = slot->pRoot;
  root->Key = EmptyRootKey();
  root->pSlot = slot;
  root->pChild = root->pSibling = nullptr;
  root->X = slot->X;
  root->Y = slot->pBand->Y;
  root->Width = slot->Width;
  root->Height = slot->pBand->Height;
  root->OriginX = root->OriginY = 0;
  root->Scale = 0.0f;
}

// Matches the node itself rather than an equal key, since Allocate can leave a second node with
// the same key out of the table; removing that one must not take away the first one's entry. The
// key must be unchanged since it was added.
void GlyphSlotPacker::RemoveKey(GlyphNode* node) {
  mKeys.RemoveWithHash(HashKey(node->Key), [node](GlyphNode* n) { return n == node; });
}

// Post-order, so that children go before the node that links them.
void GlyphSlotPacker::FreeSubtree(GlyphNode* node) {
  // Frees the node, its later siblings and everything below them, recursing into children and
  // looping over siblings. The sibling is read early because FreeNode overwrites the record, and
  // the key is removed while it is still readable.
  while (node) {
    FreeSubtree(node->pChild);
    GlyphNode* sibling = node->pSibling;
    if (!node->IsFree()) RemoveKey(node);
    FreeNode(node);
    node = sibling;
  }
}

// The three circular lists through a slot, each closed by a sentinel.
template <GlyphSlot* GlyphSlot::*Next, GlyphSlot* GlyphSlot::*Prev>
struct SlotRing {
  // The order matters: the old successor is reached through after->Next, which is overwritten
  // last. Passing the sentinel as `after` inserts at the front, passing its predecessor inserts at
  // the back.
  static void InsertAfter(GlyphSlot* after, GlyphSlot* slot) {
    slot->*Prev = after;
    slot->*Next = after->*Next;
    (after->*Next)->*Prev = slot;
    after->*Next = slot;
  }
  static void Unlink(GlyphSlot* slot) {
    (slot->*Prev)->*Next = slot->*Next;
    (slot->*Next)->*Prev = slot->*Prev;
  }
};
using LruRing = SlotRing<&GlyphSlot::pNext, &GlyphSlot::pPrev>;
using ActiveRing = SlotRing<&GlyphSlot::pActiveNext, &GlyphSlot::pActivePrev>;
using BandRing = SlotRing<&GlyphSlot::pBandNext, &GlyphSlot::pBandPrev>;

// The front is the most recently used end. Eviction walks from the back, so LruPushBack offers a
// slot for reuse first.
void GlyphSlotPacker::LruPushFront(GlyphSlot* slot) { LruRing::InsertAfter(&mLru, slot); }
void GlyphSlotPacker::LruPushBack(GlyphSlot* slot) { LruRing::InsertAfter(mLru.pPrev, slot); }
void GlyphSlotPacker::LruUnlink(GlyphSlot* slot) { LruRing::Unlink(slot); }
void GlyphSlotPacker::ActivePushBack(GlyphSlot* slot) { ActiveRing::InsertAfter(mActive.pActivePrev, slot); }

void GlyphSlotPacker::ActiveUnlink(GlyphSlot* slot) {
  ActiveRing::Unlink(slot);
  slot->pActiveNext = slot->pActivePrev = nullptr;
}

// Removes a slot from its rings and frees its record. ReleaseSlot must have run before to clear
// users and fence, and the caller keeps charge of the root node, which is not freed here.
void GlyphSlotPacker::DropSlot(GlyphSlot* slot) {
  AMB_ASSERT(slot->Users.IsEmpty() && !slot->pFence);
  LruUnlink(slot);
  --mSlotCount;
  // A retired slot has already left the active ring and its links there are null.
  if (!slot->IsRetired()) ActiveUnlink(slot);
  BandRing::Unlink(slot);
  PoolFree(&mSlotPool, slot);
}

// Brings a retired slot back after it has gained room. Failures must be cleared with the bit, or
// AllocInSlot would retire the slot again on its next try, even a successful one.
void GlyphSlotPacker::Unretire(GlyphSlot* slot) {
  if (!slot->IsRetired()) return;
  slot->TextureIndex &= UInt16(~kSlotRetired);
  slot->Failures = 0;
  ActivePushBack(slot);
}

// GlyphSlotPacker - Lookup and users

GlyphNode* GlyphSlotPacker::Find(const GlyphRasterKey& key) {
  // A hit counts as use of the whole slot, so all glyphs sharing it are protected from eviction
  // together.
  GlyphNode** hit = mKeys.GetWithHash(HashKey(key), [&key](GlyphNode* n) { return n->Key == key; });
  if (!hit) return nullptr;
  GlyphSlot* slot = (*hit)->pSlot;
  LruUnlink(slot);
  LruPushFront(slot);
  return *hit;
}

// Null means either that this user is already the newest one on the slot or that no memory was
// left. Only the first link is compared, so a user further down the list gets another link.
GlyphSlotUser* GlyphSlotPacker::AddUser(GlyphNode* node, void* user) {
  GlyphSlot* slot = node->pSlot;
  if (slot->Users.pFirst && slot->Users.pFirst->pUser == user) return nullptr;
  GlyphSlotUser* link = static_cast<GlyphSlotUser*>(PoolAlloc(&mUserPool, sizeof(GlyphSlotUser)));
  if (!link) return nullptr;
  link->pUser = user;
  link->pSlot = slot;
  slot->Users.PushFront(link);
  return link;
}

void GlyphSlotPacker::RemoveUser(GlyphSlotUser* link) {
  link->pSlot->Users.Remove(link);
  link->pNext = link->pPrev = reinterpret_cast<GlyphSlotUser*>(~uintptr_t(0));
  PoolFree(&mUserPool, link);
}

// Starts with the longest-standing user, as AddUser pushes at the front. Removing a link that is
// still last after the callback makes each round shorten the list.
void GlyphSlotPacker::EvictUsers(GlyphSlot* slot) {
  while (GlyphSlotUser* last = slot->Users.pLast) {
    if (mpOwner) mpOwner->EvictUser(last->pUser);
    // The owner must drop the user's links; one it kept would loop here.
    AMB_ASSERT(slot->Users.pLast != last);
    if (slot->Users.pLast == last) RemoveUser(last);
  }
}

// GlyphSlotPacker - Pins and fences

void GlyphSlotPacker::UnpinSlot(GlyphSlot* slot, Fence* fence) {
  // The slot holds one reference to a single fence, the latest one that matters. A fence that is
  // already passed is not stored, and an older one never replaces a later one.
  if (fence && fence->HasSync() && fence->IsPending(kFenceKind_Frame)) {
    Fence* old = slot->pFence;
    if (!(old && old->HasSync() && !fence->IsLaterThan(*old))) {
      fence->AddRef();
      if (old) old->Release();
      slot->pFence = fence;
    }
  }
  AMB_ASSERT(slot->Pins > 0);
  if (slot->Pins > 0) --slot->Pins;
}

// Not a pure query: when the slot is idle its fence is released and cleared. With `wait` set the
// fence is waited for, so only pins can still make the answer true.
bool GlyphSlotPacker::IsSlotBusy(GlyphSlot* slot, bool wait) {
  if (slot->Pins > 0) return true;
  Fence* fence = slot->pFence;
  if (fence && fence->HasSync()) {
    if (wait)
      fence->WaitFence(kFenceKind_Frame);
    else if (fence->IsPending(kFenceKind_Frame))
      return true;
  }
  if (fence) fence->Release();
  slot->pFence = nullptr;
  return false;
}

// Drops all pins regardless of who holds them and then waits for each slot's fence, so that no
// slot is busy afterwards.
void GlyphSlotPacker::ReleaseAllPins() {
  for (GlyphSlot* s = mLru.pPrev; s != &mLru; s = s->pPrev) {
    s->Pins = 0;
    IsSlotBusy(s, true);
  }
}

// GlyphSlotPacker - Allocation

GlyphNode* GlyphSlotPacker::Allocate(const GlyphRasterKey& key, UInt32 width, UInt32 height) {
  // Returns an occupied node of exactly width by height, its slot moved to the front of the usage
  // ring, or null when the size cannot fit, memory runs out or nothing can be evicted. It does not
  // look for an existing glyph; that is left to Find.
  AMB_ASSERT(key.pFontHandle != nullptr);
  if (mTotalBands == 0 || width == 0 || height == 0 || width > mTextureWidth) return nullptr;
  // The tallest band is the last of a texture.
  UInt32 tallest = mTextureHeight - (mBandsPerTexture - 1) * mBandHeight;
  if (height > tallest) return nullptr;
  // The key goes in last and must not fail then.
  if (!mKeys.ReserveForAdd()) return nullptr;
  // Lowered before the search, so that FitInTree already keeps leftovers big enough for this
  // glyph. It only ever shrinks here.
  if (height < mMinDimension) mMinDimension = height;
  if (width < mMinDimension) mMinDimension = width;
  GlyphNode* node = nullptr;
  for (GlyphSlot* s = mActive.pActivePrev; s != &mActive && !node;) {
    // Read first because AllocInSlot may retire the slot, which nulls its active links. Slots
    // split off on the way are appended behind the walk and not visited by it.
    GlyphSlot* prev = s->pActivePrev;
    node = AllocInSlot(width, height, s);
    s = prev;
  }
  if (!node) node = NewBandSlot(width, height);
  if (!node && mpOwner) {
    mpOwner->BeforeFirstEvictionPass();
    // The first pass keeps to the older part of the usage ring; the second may take any idle slot.
    // The owner is called before each, and without an owner nothing is evicted.
    node = EvictAndAllocate(width, height, false);
    if (!node) {
      mpOwner->BeforeSecondEvictionPass();
      node = EvictAndAllocate(width, height, true);
    }
  }
  if (!node) return nullptr;
  // The node still carries the empty key of the free space it was cut from; this assignment is
  // what makes it occupied.
  node->Key = key;
  node->OriginX = node->OriginY = 0;
  LruUnlink(node->pSlot);
  LruPushFront(node->pSlot);
  UPInt hash = HashKey(key);
  // An equal key keeps its older node in the table, and the new node then has no entry.
  if (!mKeys.GetWithHash(hash, [&key](GlyphNode* n) { return n->Key == key; })) mKeys.AddWithHash(node, hash);
  return node;
}

GlyphNode* GlyphSlotPacker::NewBandSlot(UInt32 w, UInt32 h) {
  // Bands open one after another, texture by texture. With 10 bands of height 100 per texture,
  // band 23 is row 3 of the third texture, at Y 300.
  if ((mBandsInUse == 0 || mpBands[mBandsInUse - 1].FreeWidth < w) && mBandsInUse < mTotalBands) {
    UInt32 n = mBandsInUse;
    GlyphBand* band = &mpBands[n];
    UInt32 row = n % mBandsPerTexture;
    band->TextureIndex = UInt16(n / mBandsPerTexture + mFirstTexture);
    band->Y = UInt16(row * mBandHeight);
    band->Height = UInt16(row == mBandsPerTexture - 1 ? mTextureHeight - band->Y : mBandHeight);
    band->FreeWidth = UInt16(mTextureWidth);
    InitSentinel(&band->SlotOrder);
    ++mBandsInUse;
  }
  if (mBandsInUse == 0) return nullptr;
  // Earlier bands are not revisited: their free width comes back only
  // through ReleaseSlot and eviction.
  GlyphBand* band = &mpBands[mBandsInUse - 1];
  UInt32 free = band->FreeWidth;
  if (free < w) return nullptr;
  // A remainder narrower than the request is joined to the slot: 100 free and 60 wanted gives a
  // slot of 100, while 200 free gives 60 and leaves 140.
  UInt32 slotWidth = free - w < w ? free : w;
  GlyphSlot* slot = NewSlot(band, mTextureWidth - free, slotWidth);
  if (!slot) return nullptr;
  band->FreeWidth = UInt16(free - slotWidth);
  // The slot is fully linked and counted before the fit, because AllocInSlot may move it between
  // rings. It stays in the band even if the fit fails.
  LruPushFront(slot);
  ++mSlotCount;
  BandRing::InsertAfter(band->SlotOrder.pBandPrev, slot);
  ActivePushBack(slot);
  return AllocInSlot(w, h, slot);
}

// Tries to place the rectangle in one slot, first cutting off width the slot does not need so that
// the rest can be filled and evicted on its own. A slot 300 wide asked for 100 becomes 100 and
// 200; one of 200 stays whole.
GlyphNode* GlyphSlotPacker::AllocInSlot(UInt32 w, UInt32 h, GlyphSlot* slot) {
  GlyphNode* root = slot->pRoot;
  if (root->IsFree() && slot->Width > 2 * w) {
    if (!root->pChild && !root->pSibling) {
      GlyphSlot* rest = NewSlot(slot->pBand, slot->X + w, slot->Width - w);
      // Without memory the slot simply stays wide and the fit goes on.
      if (rest) {
        slot->Width = UInt16(w);
        root->Width = UInt16(w);
        LruPushBack(rest);
        ++mSlotCount;
        BandRing::InsertAfter(slot, rest);
        ActivePushBack(rest);
      }
    } else if (root->pChild && !root->pSibling && root->Height == slot->pBand->Height && root->Width > w) {
      // Here a free strip left by MergeIntoNeighbour lies beside an older tree. It can be cut only
      // if it touches exactly one side of the slot; the tree lies on the other.
      bool atLeft = root->X == slot->X;
      bool atRight = root->X + root->Width == slot->X + slot->Width;
      if (atLeft != atRight) SplitSlot(slot, atLeft, w);
    }
  }
  GlyphNode* node = FitInTree(w, h, root);
  // A failure adds one and a success takes one back, down to zero. At kRetireFailures the slot
  // leaves the active ring, so Allocate stops trying it until it is released or gains room.
  if (!node) ++slot->Failures;
  if (slot->Failures >= kRetireFailures) {
    if (!slot->IsRetired()) {
      ActiveUnlink(slot);
      slot->TextureIndex |= kSlotRetired;
    }
  } else if (slot->Failures > 0 && node) {
    --slot->Failures;
  }
  return node;
}

// Cuts the outer part of the free strip into its own slot and leaves w next to the tree. For a
// slot at 0, 300 wide, with a strip of 200 on the left and w = 50, the cut takes 0 to 150, and
// slot and root start at 150. Glyph positions are absolute, so nothing in the tree moves.
void GlyphSlotPacker::SplitSlot(GlyphSlot* slot, bool atLeft, UInt32 w) {
  GlyphNode* root = slot->pRoot;
  UInt32 rest = root->Width - w;
  GlyphSlot* cut = NewSlot(slot->pBand, atLeft ? root->X : root->X + w, rest);
  if (!cut) return;
  if (atLeft) {
    BandRing::InsertAfter(slot->pBandPrev, cut);
    slot->X = UInt16(slot->X + rest);
    root->X = slot->X;
  } else {
    BandRing::InsertAfter(slot, cut);
  }
  root->Width = UInt16(w);
  slot->Width = UInt16(slot->Width - rest);
  LruPushBack(cut);
  ++mSlotCount;
  ActivePushBack(cut);
}

// First fit, depth first: occupied nodes are passed through to their children and siblings, while
// a free node is either used or ends its list, since free nodes have no siblings. The glyph takes
// the top left corner and the leftover L shape becomes up to two free nodes.
GlyphNode* GlyphSlotPacker::FitInTree(UInt32 w, UInt32 h, GlyphNode* node) {
  while (node) {
    if (!node->IsFree()) {
      if (node->pChild) {
        if (GlyphNode* r = FitInTree(w, h, node->pChild)) return r;
      }
      node = node->pSibling;
      continue;
    }
    if (node->Width < w || node->Height < h) return nullptr;
    UInt32 dw = node->Width - w, dh = node->Height - h;
    if (dw >= mMinDimension || dh >= mMinDimension) {
      GlyphNode* child = NewNode();
      GlyphNode* sibling = nullptr;
      // The larger leftover becomes the child, the smaller one a sibling if it is worth keeping. A
      // free 100 x 40 node given 30 x 30 has dw = 70 and dh = 10: the child is 70 x 40 on the
      // right, and with a minimum of 8 the sibling is 30 x 10 below the glyph.
      bool wantSibling = dw > dh ? dh >= mMinDimension : dw >= mMinDimension;
      if (child && wantSibling) sibling = NewNode();
      // Without memory the leftovers stay unrepresented, as narrow ones do.
      if (child && (sibling || !wantSibling)) {
        *child = *node;
        if (dw > dh) {
          child->X = UInt16(node->X + w);
          child->Width = UInt16(dw);
          if (sibling) {
            *sibling = *node;
            // The child copied the node's own pChild and so takes over any tree below it. Clearing
            // it here keeps that tree from being linked, and later freed, twice.
            sibling->pChild = nullptr;
            sibling->Y = UInt16(node->Y + h);
            sibling->Height = UInt16(dh);
            sibling->Width = UInt16(w);
          }
        } else {
          child->Y = UInt16(node->Y + h);
          child->Height = UInt16(dh);
          if (sibling) {
            *sibling = *node;
            sibling->pChild = nullptr;
            sibling->X = UInt16(node->X + w);
            sibling->Width = UInt16(dw);
            sibling->Height = UInt16(h);
          }
        }
        node->pChild = child;
        if (sibling) node->pSibling = sibling;
      } else {
        if (child) FreeNode(child);
        if (sibling) FreeNode(sibling);
      }
    }
    node->Width = UInt16(w);
    node->Height = UInt16(h);
    return node;
  }
  return nullptr;
}

// GlyphSlotPacker - Eviction

bool GlyphSlotPacker::IsInOlderHalf(GlyphSlot* slot) const {
  // Walks outward both ways until one end is reached, so the cost is the distance to the nearer
  // end. The middle of an odd count is in the older half: the third of five slots reaches both
  // ends together, and the old end is tested first.
  const GlyphSlot* older = slot;
  const GlyphSlot* newer = slot;
  for (;;) {
    older = older->pNext;
    if (older == &mLru) return true;
    newer = newer->pPrev;
    if (newer == &mLru) return false;
  }
}

// First looks for one old slot that is wide enough, or that can be merged into a neighbour, then
// for a run of idle neighbours in a band. The bound is inclusive: with 10 slots the first pass
// visits up to 6.
GlyphNode* GlyphSlotPacker::EvictAndAllocate(UInt32 w, UInt32 h, bool second) {
  UInt32 limit = second ? mSlotCount : mSlotCount / 2;
  UInt32 visited = 0;
  for (GlyphSlot* s = mLru.pPrev; s != &mLru && visited <= limit; ++visited) {
    GlyphSlot* prev = s->pPrev;
    if (!IsSlotBusy(s, mWaitOnFence)) {
      if (s->Width >= w) {
        ReleaseSlot(s);
        return AllocInSlot(w, h, s);
      }
      if (GlyphSlot* merged = MergeIntoNeighbour(s)) {
        // After a merge `s` no longer exists and `prev` may have been the neighbour, so the walk
        // cannot go on; it returns or falls through to the search for runs.
        if (merged->pRoot->Width < w) break;
        return AllocInSlot(w, h, merged);
      }
    }
    s = prev;
  }
  for (GlyphSlot* p = mLru.pPrev; p != &mLru; p = p->pPrev) {
    if (IsSlotBusy(p, mWaitOnFence)) continue;
    UInt32 acc = 0;
    for (GlyphSlot* q = p;;) {
      // In the first pass the slots added to a run must be old too; the starting slot is exempt.
      if (!second && q != p && !IsInOlderHalf(q)) break;
      if (q->Width >= w) {
        ReleaseSlot(q);
        return AllocInSlot(w, h, q);
      }
      acc += q->Width;
      GlyphBand* band = q->pBand;
      // The band's free tail is taken only when it completes the width, so a run that falls short
      // leaves the band as it was. Slots of 40 and 30 with 30 free satisfy a request for 100.
      if (band->FreeWidth && q->pBandNext == &band->SlotOrder && acc + band->FreeWidth >= w) {
        acc += band->FreeWidth;
        band->FreeWidth = 0;
      }
      if (acc >= w) {
        MergeRun(p, q, acc);
        return AllocInSlot(w, h, p);
      }
      q = q->pBandNext;
      if (q == &band->SlotOrder || IsSlotBusy(q, mWaitOnFence)) break;
    }
  }
  return nullptr;
}

// Evicts the slot and gives its room to the right neighbour, or to the left one at the end of a
// band. The neighbour's glyphs stay where they are, so it need not be idle. Null means there is no
// neighbour or it is wider, and nothing has changed.
GlyphSlot* GlyphSlotPacker::MergeIntoNeighbour(GlyphSlot* slot) {
  GlyphBand* band = slot->pBand;
  bool isRight = slot->pBandNext != &band->SlotOrder;
  GlyphSlot* nb = isRight ? slot->pBandNext : slot->pBandPrev;
  if (nb == &band->SlotOrder) return nullptr;
  if (nb->Width > slot->Width) return nullptr;
  ReleaseSlot(slot);
  GlyphNode* root = slot->pRoot;
  // Read after ReleaseSlot, which may have widened the slot by the band's free tail, and before
  // DropSlot frees the record.
  UInt32 x = slot->X, width = slot->Width;
  DropSlot(slot);
  GlyphNode* nbRoot = nb->pRoot;
  bool touches = isRight ? nbRoot->X == x + width : UInt32(nbRoot->X) + nbRoot->Width == x;
  // Adjoining free space is simply widened: a root at 100, 50 wide, joined by a slot at 60, 40
  // wide, becomes 60 and 90.
  if (nbRoot->IsFree() && !nbRoot->pSibling && nbRoot->Height == band->Height && touches) {
    FreeNode(root);
    nbRoot->Width = UInt16(nbRoot->Width + width);
    if (isRight) nbRoot->X = nb->X = UInt16(x);
  } else {
    // Otherwise the evicted slot's root becomes the neighbour's new root, a free strip over the
    // gained room with the old tree as its child.
    root->X = UInt16(x);
    root->Y = band->Y;
    root->Width = UInt16(width);
    root->Height = band->Height;
    root->pChild = nbRoot;
    root->pSibling = nullptr;
    root->pSlot = nb;
    nb->pRoot = root;
    if (isRight) nb->X = UInt16(x);
  }
  nb->Width = UInt16(nb->Width + width);
  Unretire(nb);
  return nb;
}

// Joins a run of adjacent slots into the first one, evicting them all. `next` is read before
// DropSlot frees the record, and the total comes from the caller because it may include the band's
// free tail.
void GlyphSlotPacker::MergeRun(GlyphSlot* first, GlyphSlot* last, UInt32 totalWidth) {
  GlyphSlot* end = last->pBandNext;
  for (GlyphSlot* s = first; s != end;) {
    GlyphSlot* next = s->pBandNext;
    ReleaseSlot(s);
    if (s != first) {
      FreeNode(s->pRoot);
      DropSlot(s);
    }
    s = next;
  }
  first->Width = UInt16(totalWidth);
  first->pRoot->Width = UInt16(totalWidth);
  LruUnlink(first);
  LruPushBack(first);
}

// Evicts everything in the slot and leaves one free root, back in the active ring. The slot keeps
// its place in the usage ring, which callers adjust themselves.
void GlyphSlotPacker::ReleaseSlot(GlyphSlot* slot) {
  IsSlotBusy(slot, true);
  GlyphNode* root = slot->pRoot;
  FreeSubtree(root->pChild);
  FreeSubtree(root->pSibling);
  root->pChild = root->pSibling = nullptr;
  EvictUsers(slot);
  // The root's key has to leave the table before ResetRoot clears it.
  if (!root->IsFree()) RemoveKey(root);
  GlyphBand* band = slot->pBand;
  // The last slot of a band takes in the free tail: 60 wide with 40 free becomes 100. This must
  // come before ResetRoot, which copies the width.
  if (band->FreeWidth && slot->pBandNext == &band->SlotOrder) {
    slot->Width = UInt16(slot->Width + band->FreeWidth);
    band->FreeWidth = 0;
  }
  ResetRoot(slot);
  slot->Failures = 0;
  // Still set when the slot is pinned, because IsSlotBusy then returns before it reaches the
  // fence.
  if (slot->pFence) slot->pFence->Release();
  slot->pFence = nullptr;
  if (slot->IsRetired()) {
    slot->TextureIndex &= UInt16(~kSlotRetired);
    ActivePushBack(slot);
  }
}

// A single glyph in a root counts as unsplit and is evicted by the merge;
// a pinned slot is left alone, since its glyphs are being drawn.
void GlyphSlotPacker::MergeFreeSlots() {
  for (UInt32 b = 0; b < mBandsInUse; ++b) {
    GlyphSlot* order = &mpBands[b].SlotOrder;
    GlyphSlot* s = order->pBandNext;
    while (s != order) {
      GlyphSlot* nb = s->pBandNext;
      if (nb == order) break;
      bool unsplit = !s->pRoot->pChild && !s->pRoot->pSibling && !nb->pRoot->pChild && !nb->pRoot->pSibling;
      if (!unsplit || s->Pins > 0 || nb->Pins > 0) {
        s = nb;
        continue;
      }
      // `s` stays put after a merge and is compared with its next neighbour, so three unsplit
      // slots of 50 grow to 100 and then 150.
      ReleaseSlot(s);
      ReleaseSlot(nb);
      FreeNode(nb->pRoot);
      // nb may have taken in the band's free tail in ReleaseSlot, so its width is read only now.
      UInt32 width = UInt32(s->Width) + nb->Width;
      DropSlot(nb);
      s->Width = UInt16(width);
      ResetRoot(s);
      LruUnlink(s);
      LruPushBack(s);
    }
  }
}

bool GlyphSlotPacker::TreeHasFont(const GlyphNode* node, const GlyphFontHandle* font) {
  for (; node; node = node->pSibling) {
    if (node->Key.pFontHandle == font) return true;
    if (TreeHasFont(node->pChild, font)) return true;
  }
  return false;
}

void GlyphSlotPacker::EvictFont(GlyphFontHandle* font) {
  // A null font would stand for free space, not for glyphs.
  if (!font) return;
  for (GlyphSlot* s = mLru.pPrev; s != &mLru;) {
    GlyphSlot* prev = s->pPrev;
    // The whole slot goes, along with glyphs of other fonts that share it. It moves behind the
    // walk, so it is not met again and is the first to be reused.
    if (TreeHasFont(s->pRoot, font)) {
      IsSlotBusy(s, true);
      ReleaseSlot(s);
      LruUnlink(s);
      LruPushBack(s);
    }
    s = prev;
  }
}

void GlyphSlotPacker::EvictTexture(UInt32 textureIndex) {
  for (GlyphSlot* s = mLru.pPrev; s != &mLru;) {
    GlyphSlot* prev = s->pPrev;
    if (s->GetTexture() == textureIndex) {
      ReleaseSlot(s);
      LruUnlink(s);
      LruPushBack(s);
    }
    s = prev;
  }
  // The merge covers all bands in use, so unsplit neighbours in other textures are evicted as
  // well.
  MergeFreeSlots();
}

// GlyphSlotPacker - Invariants

void GlyphSlotPacker::CollectOccupied(const GlyphNode* node, ArrayLH<const GlyphNode*>* out) {
  // Goes below free nodes too, since a free root can have occupied children after
  // MergeIntoNeighbour.
  for (; node; node = node->pSibling) {
    if (!node->IsFree()) out->PushBack(node);
    CollectOccupied(node->pChild, out);
  }
}

bool GlyphSlotPacker::TreeHasNode(const GlyphNode* tree, const GlyphNode* node) {
  for (; tree; tree = tree->pSibling) {
    if (tree == node || TreeHasNode(tree->pChild, node)) return true;
  }
  return false;
}

bool GlyphSlotPacker::CheckTree(CheckReport* report, const GlyphSlot* slot, const GlyphNode* node, UInt32 depth,
                                UPInt* occupiedOut) const {
  const GlyphBand* band = slot->pBand;
  for (; node; node = node->pSibling) {
    // Depth grows along siblings as well as downwards, so a cycle in either direction ends here.
    if (depth > 0x10000) return report->Fail("GlyphSlotPacker: slot at x %u has a cycle in its tree", slot->X);
    if (node->pSlot != slot) report->Fail("GlyphSlotPacker: node at (%u, %u) names another slot", node->X, node->Y);
    if (node->X < slot->X || UInt32(node->X) + node->Width > UInt32(slot->X) + slot->Width || node->Y < band->Y ||
        UInt32(node->Y) + node->Height > UInt32(band->Y) + band->Height)
      report->Fail("GlyphSlotPacker: node %u x %u at (%u, %u) leaves its slot at x %u, %u wide", node->Width,
                   node->Height, node->X, node->Y, slot->X, slot->Width);
    // FitInTree stops at a free node and would never reach a sibling behind it.
    if (node->IsFree() && node->pSibling)
      report->Fail("GlyphSlotPacker: free node at (%u, %u) has a sibling", node->X, node->Y);
    if (!node->IsFree()) {
      ++*occupiedOut;
      // Looks for an equal key rather than this node, because Allocate leaves an existing entry in
      // place.
      GlyphNode** hit = const_cast<GlyphSlotPacker*>(this)->mKeys.GetWithHash(
          HashKey(node->Key), [node](GlyphNode* n) { return n->Key == node->Key; });
      if (!hit)
        report->Fail("GlyphSlotPacker: glyph %u at (%u, %u) is not in the key table", node->Key.GlyphIndex, node->X,
                     node->Y);
    }
    if (!CheckTree(report, slot, node->pChild, depth + 1, occupiedOut)) return false;
    ++depth;
  }
  return true;
}

// Records most findings and carries on, but returns at once on broken links or an overlong ring,
// where walking further could loop or leave the list.
bool GlyphSlotPacker::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  if (mMinDimension > kInitialMinDimension) report.Fail("GlyphSlotPacker: min dimension %u", mMinDimension);
  if (mTotalBands && (mBandHeight < 1 || mBandHeight > mTextureHeight))
    report.Fail("GlyphSlotPacker: band height %u for texture height %u", mBandHeight, mTextureHeight);
  if (mBandsInUse > mTotalBands) report.Fail("GlyphSlotPacker: %u bands in use of %u", mBandsInUse, mTotalBands);
  // The least-recently-used list holds every slot once.
  UInt32 lruCount = 0, activeCount = 0, retiredCount = 0;
  for (const GlyphSlot* s = mLru.pNext; s != &mLru; s = s->pNext) {
    if (s->pNext->pPrev != s) return report.Fail("GlyphSlotPacker: broken least-recently-used links");
    if (++lruCount > mSlotCount) return report.Fail("GlyphSlotPacker: more slots listed than %u", mSlotCount);
    if (s->IsRetired()) {
      ++retiredCount;
      if (s->Failures < kRetireFailures) report.Fail("GlyphSlotPacker: retired slot with %u failures", s->Failures);
    } else if (s->Failures >= kRetireFailures) {
      report.Fail("GlyphSlotPacker: active slot with %u failures", s->Failures);
    }
    for (const GlyphSlotUser* u = s->Users.pFirst; u; u = u->pNext) {
      if (u->pSlot != s) report.Fail("GlyphSlotPacker: a user link names another slot");
      if ((u->pNext ? u->pNext->pPrev : s->Users.pLast) != u) report.Fail("GlyphSlotPacker: broken user links");
    }
    if ((s->Users.pFirst == nullptr) != (s->Users.pLast == nullptr))
      report.Fail("GlyphSlotPacker: half-empty user list");
  }
  if (lruCount != mSlotCount) report.Fail("GlyphSlotPacker: %u slots listed, %u counted", lruCount, mSlotCount);
  for (const GlyphSlot* s = mActive.pActiveNext; s != &mActive; s = s->pActiveNext) {
    if (s->pActiveNext->pActivePrev != s) return report.Fail("GlyphSlotPacker: broken active links");
    if (s->IsRetired()) report.Fail("GlyphSlotPacker: retired slot in the active list");
    if (++activeCount > mSlotCount) return report.Fail("GlyphSlotPacker: active list longer than the slots");
  }
  // Each slot is either in the active ring or retired, never both.
  if (activeCount + retiredCount != mSlotCount)
    report.Fail("GlyphSlotPacker: %u active and %u retired of %u slots", activeCount, retiredCount, mSlotCount);
  // Bands tile their rows; every node lies in its slot.
  UInt32 bandSlots = 0;
  UPInt occupied = 0;
  for (UInt32 b = 0; b < mBandsInUse; ++b) {
    const GlyphBand& band = mpBands[b];
    UInt32 row = b % mBandsPerTexture;
    UInt32 y = row * mBandHeight;
    UInt32 height = row == mBandsPerTexture - 1 ? mTextureHeight - y : mBandHeight;
    if (band.TextureIndex != b / mBandsPerTexture + mFirstTexture || band.Y != y || band.Height != height)
      report.Fail("GlyphSlotPacker: band %u is texture %u y %u height %u", b, band.TextureIndex, band.Y, band.Height);
    UInt32 x = 0;
    for (const GlyphSlot* s = band.SlotOrder.pBandNext; s != &band.SlotOrder; s = s->pBandNext) {
      if (s->pBandNext->pBandPrev != s) return report.Fail("GlyphSlotPacker: broken band links in band %u", b);
      if (++bandSlots > mSlotCount) return report.Fail("GlyphSlotPacker: bands hold more slots than listed");
      if (s->pBand != &band || s->GetTexture() != band.TextureIndex)
        report.Fail("GlyphSlotPacker: slot at x %u of band %u names another band", s->X, b);
      // Slots must follow each other without gaps, and with the free tail fill the texture width:
      // slots of 100 and 60 with 96 free cover 256.
      if (s->X != x) report.Fail("GlyphSlotPacker: band %u has a slot at x %u where %u was expected", b, s->X, x);
      if (s->Width == 0) report.Fail("GlyphSlotPacker: empty slot at x %u of band %u", s->X, b);
      x = UInt32(s->X) + s->Width;
      CheckTree(&report, s, s->pRoot, 0, &occupied);
    }
    if (x + band.FreeWidth != mTextureWidth)
      report.Fail("GlyphSlotPacker: band %u covers %u + %u free of %u", b, x, band.FreeWidth, mTextureWidth);
  }
  if (bandSlots != mSlotCount) report.Fail("GlyphSlotPacker: bands hold %u of %u slots", bandSlots, mSlotCount);
  // Occupied nodes of one slot do not overlap.
  ArrayLH<const GlyphNode*> nodes;
  // Compares all pairs within a slot, and only if the checks so far passed, since it relies on
  // sound rings and trees.
  for (UInt32 b = 0; b < mBandsInUse && report.IsOk(); ++b) {
    for (const GlyphSlot* s = mpBands[b].SlotOrder.pBandNext; s != &mpBands[b].SlotOrder; s = s->pBandNext) {
      nodes.Truncate(0);
      CollectOccupied(s->pRoot, &nodes);
      for (UPInt i = 0; i < nodes.GetSize(); ++i) {
        for (UPInt j = 0; j < i; ++j) {
          const GlyphNode* p = nodes[i];
          const GlyphNode* q = nodes[j];
          // Edges are half open: glyphs at 0 and 30 that are both 30 wide touch but do not
          // overlap.
          bool apart = p->X + p->Width <= q->X || q->X + q->Width <= p->X || p->Y + p->Height <= q->Y ||
                       q->Y + q->Height <= p->Y;
          if (!apart) report.Fail("GlyphSlotPacker: glyphs at (%u, %u) and (%u, %u) overlap", p->X, p->Y, q->X, q->Y);
        }
      }
    }
  }
  // The key table names occupied nodes of live slots only.
  UPInt entries = 0;
  mKeys.ForEach([&](GlyphNode* n) {
    ++entries;
    if (n->IsFree())
      report.Fail("GlyphSlotPacker: key table entry of a free node");
    else if (!TreeHasNode(n->pSlot->pRoot, n))
      report.Fail("GlyphSlotPacker: key table entry of glyph %u outside its slot's tree", n->Key.GlyphIndex);
  });
  // Fewer keys than glyphs is allowed, as a second node with an equal key has no entry; more would
  // mean that an entry outlived its glyph.
  if (entries > occupied) report.Fail("GlyphSlotPacker: %u keys for %u glyphs", UInt32(entries), UInt32(occupied));
  return report.IsOk();
}

}  // namespace Render
}  // namespace Ambrel
