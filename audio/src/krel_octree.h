// A spatial index over axis-aligned boxes: a binary tree whose splits follow
// the bits of quantised integer box centres, one axis at a time (x, y, z at
// each bit), so three levels make one octree level. Items that cannot go
// further down hang in lists at tree positions. The tree never allocates:
// each item brings its own node record, and its owner donates one spare
// record per item for the internal nodes. Segment walks clip the segment to
// every node's box and report candidates; callers test them precisely.
// Not thread-safe: the owner locks (the geometry lock).
#ifndef KREL_OCTREE_H
#define KREL_OCTREE_H

#include <cstdint>

namespace Krel {

// One record serves as an item or as an internal node.
// Invariants (checked by Octree::checkInvariants): an internal node has
// both children, its children's parent is the node, its split (bit, axis)
// is below its parent's in (bit descending, axis x < y < z) order, its box
// is the union of everything below it and of the items listed at it, and
// items listed at it have a size class not below its split bit. Items
// listed behind an item leaf are in ascending size class, each not below
// the leaf's; a listed item's parent is the element before it.
struct OctreeNode {
  enum : uint32_t {
    kAxisMask = 0x3,
    kItem = 0x4,
    kInTree = 0x40,
    kFree = 0x400,
  };

  float box[6];  // min x, max x, min y, max y, min z, max z
  uint32_t flags;
  uint32_t size;            // item: size class; internal node: split bit
  uint32_t coordinates[3];  // item: quantised centre; internal node: cell position
  OctreeNode *parent;       // tree parent, or the element before in a list
  OctreeNode *highChild;
  OctreeNode *lowChild;
  OctreeNode *next;  // next listed item, or next free record

  bool isItem() const { return (flags & kItem) != 0; }
};

// Returns non-zero to go on, 0 to stop the walk.
typedef int (*KREL_OCTREE_CALLBACK)(OctreeNode *item, void *userData);

struct Octree {
  OctreeNode *root;
  float origin[3];
  float scale;
  OctreeNode *freeList;  // spare records, linked through next (and back through parent)

  // An empty tree over the given origin and scale.
  void init(float originX, float originY, float originZ, float treeScale);

  // The owner sets the item's box first. Items in the tree are left alone.
  void insert(OctreeNode *item);
  // Items not in the tree are left alone.
  void remove(OctreeNode *item);
  // After the owner changed the item's box: refits the boxes above it when
  // its size class and cell are unchanged, else moves it; inserts an item
  // that is not in the tree.
  void update(OctreeNode *item);
  // Pushes a spare record onto the free list; a free record is left alone.
  void addSpareNode(OctreeNode *record);
  // Takes a donated record back before its owner frees it: out of the free
  // list, or, when it serves as an internal node, after moving that node
  // into another free record. A record the tree never held is left alone.
  // The caller removes its own item first, so a free record exists.
  void removeSpareNode(OctreeNode *record);
  // Six zeros for an empty tree.
  void getBounds(float boxOut[6]) const;
  // Reports the items whose boxes the segment may touch; 1 when the walk
  // completed, 0 when the callback stopped it.
  int traverseSegment(KREL_OCTREE_CALLBACK callback, void *userData, const float start[3], const float end[3]) const;

  // Clips the segment to the box plane by plane as the walk does; false
  // when it misses the box.
  static bool clipSegment(const float box[6], float start[3], float end[3]);
  // Size class and coordinates the tree gives a box.
  void quantise(const float box[6], uint32_t *sizeOut, uint32_t coordinatesOut[3]) const;

  // The invariants of the node records, the free list and, when the count
  // is not negative, the number of items; false at the first broken one.
  bool checkInvariants(int expectedItems = -1) const;

 private:
  void insertAt(OctreeNode *position, OctreeNode *item);
  void attach(OctreeNode *position, OctreeNode *item);
  void refitUp(OctreeNode *from);
  void replaceInParent(OctreeNode *old, OctreeNode *replacement);
  OctreeNode *takeSpareNode();
  int traverseNode(const OctreeNode *node, KREL_OCTREE_CALLBACK callback, void *userData, float start[3],
                   float end[3]) const;
  bool checkNode(const OctreeNode *node, const OctreeNode *parent, int *itemsOut) const;
};

}  // namespace Krel

#endif
