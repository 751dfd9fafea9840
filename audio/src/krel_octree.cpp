#include "audio/src/krel_octree.h"

#include "audio/src/krel_types.h"

#include <cstdint>
#include <initializer_list>

namespace Krel {

namespace {

constexpr float kTwoTo30 = 1073741824.0f;

// The highest set bit of v as a value, 0 for 0.
uint32_t highBit(uint32_t v) { return v ? 1u << (31 - __builtin_clz(v)) : 0u; }

// Truncation toward zero saturated at the signed 32-bit limits, then taken
// as unsigned; NaN (from broken geometry) gives 0.
uint32_t truncSat(float f) {
  if (f != f) return 0;
  if (f >= 2147483648.0f) return 0x7FFFFFFFu;
  if (f <= -2147483648.0f) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(f));
}

// Every bit at and above `level` (all bits for level 0).
uint32_t maskFrom(uint32_t level) { return level ? ~(level - 1) : ~0u; }

void unionBox(float box[6], const float other[6]) {
  for (int i = 0; i < 6; i += 2) {
    if (other[i] < box[i]) box[i] = other[i];
    if (other[i + 1] > box[i + 1]) box[i + 1] = other[i + 1];
  }
}

void copyBox(float box[6], const float other[6]) {
  for (int i = 0; i < 6; ++i) box[i] = other[i];
}

void clearLinks(OctreeNode *node) {
  node->parent = nullptr;
  node->highChild = nullptr;
  node->lowChild = nullptr;
  node->next = nullptr;
}

// The split bit between tree position p and the item x being placed (0 for
// none) and its axis: the highest differing coordinate bit that is above
// both size classes (an item) or that leaves p's cell (an internal node);
// on equal bits x wins over y and y over z.
uint32_t findSplit(const OctreeNode *p, const OctreeNode *x, int *axisOut) {
  uint32_t best = 0;
  int axis = 0;
  if (p->isItem()) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t d = highBit(p->coordinates[i] ^ x->coordinates[i]);
      if (d > p->size && d > x->size && d > best) {
        best = d;
        axis = i;
      }
    }
  } else {
    const uint32_t c = p->size;
    const int k = static_cast<int>(p->flags & OctreeNode::kAxisMask);
    for (int i = 0; i < 3; ++i) {
      const uint32_t d = highBit((p->coordinates[i] ^ x->coordinates[i]) & maskFrom(c));
      if (d > x->size && d > best && (d > c || (d == c && i < k))) {
        best = d;
        axis = i;
      }
    }
  }
  *axisOut = axis;
  return best;
}

}  // namespace

void Octree::init(float originX, float originY, float originZ, float treeScale) {
  root = nullptr;
  origin[0] = originX;
  origin[1] = originY;
  origin[2] = originZ;
  scale = treeScale;
  freeList = nullptr;
}

void Octree::quantise(const float box[6], uint32_t *sizeOut, uint32_t coordinatesOut[3]) const {
  const float scaled = scale * kTwoTo30;
  float extent = box[1] - box[0];
  if (box[3] - box[2] > extent) extent = box[3] - box[2];
  if (box[5] - box[4] > extent) extent = box[5] - box[4];
  *sizeOut = extent == 0.0f ? 0u : highBit(truncSat(scaled * extent));
  for (int i = 0; i < 3; ++i) {
    const float centre = (box[2 * i] + box[2 * i + 1]) * 0.5f;
    coordinatesOut[i] = truncSat((centre - origin[i]) * scale * kTwoTo30 + kTwoTo30);
  }
}

void Octree::replaceInParent(OctreeNode *old, OctreeNode *replacement) {
  OctreeNode *parent = old->parent;
  replacement->parent = parent;
  if (!parent) {
    root = replacement;
  } else if (parent->highChild == old) {
    parent->highChild = replacement;
  } else {
    KREL_ASSERT(parent->lowChild == old);
    parent->lowChild = replacement;
  }
}

OctreeNode *Octree::takeSpareNode() {
  OctreeNode *record = freeList;
  if (!record) return nullptr;
  freeList = record->next;
  if (freeList) freeList->parent = nullptr;
  record->flags = 0;
  clearLinks(record);
  return record;
}

void Octree::addSpareNode(OctreeNode *record) {
  if (record->flags & OctreeNode::kFree) return;
  KREL_ASSERT(!(record->flags & OctreeNode::kInTree) && !record->highChild);
  record->flags = OctreeNode::kFree;
  clearLinks(record);
  record->next = freeList;
  if (freeList) freeList->parent = record;
  freeList = record;
}

void Octree::removeSpareNode(OctreeNode *record) {
  if (record->flags & OctreeNode::kFree) {
    if (record->parent) {
      record->parent->next = record->next;
    } else {
      freeList = record->next;
    }
    if (record->next) record->next->parent = record->parent;
    record->flags = 0;
    clearLinks(record);
    return;
  }
  if (record->isItem() || !record->highChild) return;
  OctreeNode *moved = takeSpareNode();
  KREL_ASSERT(moved);
  if (!moved) return;
  *moved = *record;
  replaceInParent(record, moved);
  moved->highChild->parent = moved;
  moved->lowChild->parent = moved;
  if (moved->next) moved->next->parent = moved;
  record->flags = 0;
  clearLinks(record);
}

void Octree::attach(OctreeNode *position, OctreeNode *item) {
  item->next = nullptr;
  if (!position->isItem() && !position->next) {
    position->next = item;
    item->parent = position;
    return;
  }
  OctreeNode *previous = position->isItem() ? nullptr : position;
  OctreeNode *element = position->isItem() ? position : position->next;
  while (element && element->size < item->size) {
    previous = element;
    element = element->next;
  }
  if (!element) {
    previous->next = item;
    item->parent = previous;
  } else if (element == position) {
    // The item leaf moves behind the new, not larger item.
    replaceInParent(position, item);
    item->next = position;
    position->parent = item;
  } else {
    previous->next = item;
    item->parent = previous;
    item->next = element;
    element->parent = item;
  }
}

void Octree::refitUp(OctreeNode *from) {
  for (OctreeNode *node = from; node; node = node->parent) {
    if (node->isItem()) continue;
    copyBox(node->box, node->highChild->box);
    unionBox(node->box, node->lowChild->box);
    for (const OctreeNode *listed = node->next; listed; listed = listed->next) unionBox(node->box, listed->box);
    for (const OctreeNode *child : {node->highChild, node->lowChild}) {
      if (!child->isItem()) continue;
      for (const OctreeNode *listed = child->next; listed; listed = listed->next) unionBox(node->box, listed->box);
    }
  }
}

void Octree::insertAt(OctreeNode *position, OctreeNode *item) {
  for (;;) {
    int axis = 0;
    const uint32_t bit = findSplit(position, item, &axis);
    if (bit) {
      OctreeNode *node = takeSpareNode();
      KREL_ASSERT(node);
      if (!node) {
        // No spare was donated: keep the item findable at this position.
        attach(position, item);
        refitUp(position);
        return;
      }
      node->flags = static_cast<uint32_t>(axis);
      node->size = bit;
      for (int i = 0; i < 3; ++i) {
        const uint32_t level = i < axis ? bit >> 1 : bit;
        node->coordinates[i] = (item->coordinates[i] & maskFrom(level)) | level;
      }
      const bool itemHigh = (item->coordinates[axis] & bit) != 0;
      node->highChild = itemHigh ? item : position;
      node->lowChild = itemHigh ? position : item;
      replaceInParent(position, node);
      position->parent = node;
      item->parent = node;
      OctreeNode *detached = position->next;
      position->next = nullptr;
      // From the old position: an internal one loses the detached items.
      refitUp(position);
      OctreeNode *start = node->parent ? node->parent : root;
      while (detached) {
        OctreeNode *again = detached;
        detached = detached->next;
        again->parent = nullptr;
        again->next = nullptr;
        insertAt(start, again);
      }
      return;
    }
    if (item->size >= position->size || position->isItem()) {
      attach(position, item);
      refitUp(position);
      return;
    }
    const int k = static_cast<int>(position->flags & OctreeNode::kAxisMask);
    position = item->coordinates[k] < position->coordinates[k] ? position->lowChild : position->highChild;
  }
}

void Octree::insert(OctreeNode *item) {
  if (item->flags & OctreeNode::kInTree) return;
  item->flags = (item->flags & ~OctreeNode::kAxisMask) | OctreeNode::kItem | OctreeNode::kInTree;
  quantise(item->box, &item->size, item->coordinates);
  clearLinks(item);
  if (!root) {
    root = item;
    return;
  }
  insertAt(root, item);
}

void Octree::remove(OctreeNode *item) {
  if (!(item->flags & OctreeNode::kInTree)) return;
  OctreeNode *parent = item->parent;
  if (!parent) {
    KREL_ASSERT(root == item);
    root = item->next;
    if (root) root->parent = nullptr;
  } else if (parent->next == item) {
    parent->next = item->next;
    if (item->next) item->next->parent = parent;
    refitUp(parent);
  } else if (item->next) {
    replaceInParent(item, item->next);
    refitUp(parent);
  } else {
    // The parent dissolves: its other child takes its place.
    OctreeNode *other = parent->highChild == item ? parent->lowChild : parent->highChild;
    replaceInParent(parent, other);
    OctreeNode *grandparent = other->parent;
    OctreeNode *listed = parent->next;
    parent->flags &= ~OctreeNode::kAxisMask;
    clearLinks(parent);
    addSpareNode(parent);
    while (listed) {
      OctreeNode *again = listed;
      listed = listed->next;
      again->parent = nullptr;
      again->next = nullptr;
      insertAt(grandparent ? grandparent : root, again);
    }
    refitUp(grandparent);
  }
  clearLinks(item);
  item->flags &= ~(OctreeNode::kInTree | OctreeNode::kItem | OctreeNode::kAxisMask);
}

void Octree::update(OctreeNode *item) {
  if (!(item->flags & OctreeNode::kInTree)) {
    insert(item);
    return;
  }
  uint32_t size = 0;
  uint32_t coordinates[3];
  quantise(item->box, &size, coordinates);
  bool sameCell = size == item->size;
  for (int i = 0; i < 3 && sameCell; ++i) {
    sameCell = ((coordinates[i] ^ item->coordinates[i]) & maskFrom(item->size)) == 0;
  }
  if (sameCell) {
    for (int i = 0; i < 3; ++i) item->coordinates[i] = coordinates[i];
    refitUp(item);
    return;
  }
  remove(item);
  insert(item);
}

void Octree::getBounds(float boxOut[6]) const {
  if (!root) {
    for (int i = 0; i < 6; ++i) boxOut[i] = 0.0f;
    return;
  }
  copyBox(boxOut, root->box);
  for (const OctreeNode *listed = root->next; listed; listed = listed->next) unionBox(boxOut, listed->box);
}

bool Octree::clipSegment(const float box[6], float start[3], float end[3]) {
  for (int plane = 0; plane < 6; ++plane) {
    const int axis = plane >> 1;
    const bool isMax = (plane & 1) != 0;
    const float a = isMax ? box[plane] - start[axis] : start[axis] - box[plane];
    const float b = isMax ? box[plane] - end[axis] : end[axis] - box[plane];
    if (a < 0.0f && b < 0.0f) return false;
    if (a < 0.0f && b > 0.0f) {
      const float t = a / (a - b);
      for (int i = 0; i < 3; ++i) start[i] += t * (end[i] - start[i]);
    } else if (a > 0.0f && b < 0.0f) {
      const float t = b / (b - a);
      for (int i = 0; i < 3; ++i) end[i] += t * (start[i] - end[i]);
    }
  }
  return true;
}

int Octree::traverseNode(const OctreeNode *node, KREL_OCTREE_CALLBACK callback, void *userData, float start[3],
                         float end[3]) const {
  while (node) {
    for (OctreeNode *listed = node->next; listed; listed = listed->next) {
      if (!callback(listed, userData)) return 0;
    }
    if (!clipSegment(node->box, start, end)) return 1;
    if (node->isItem()) return callback(const_cast<OctreeNode *>(node), userData) ? 1 : 0;
    if (node->highChild) {
      float highStart[3] = {start[0], start[1], start[2]};
      float highEnd[3] = {end[0], end[1], end[2]};
      if (!traverseNode(node->highChild, callback, userData, highStart, highEnd)) return 0;
    }
    node = node->lowChild;
  }
  return 1;
}

int Octree::traverseSegment(KREL_OCTREE_CALLBACK callback, void *userData, const float start[3],
                            const float end[3]) const {
  float a[3] = {start[0], start[1], start[2]};
  float b[3] = {end[0], end[1], end[2]};
  return traverseNode(root, callback, userData, a, b);
}

// Octree - Invariants

namespace {

bool sameBox(const float a[6], const float b[6]) {
  for (int i = 0; i < 6; ++i) {
    if (!(a[i] == b[i]) && !(a[i] != a[i] && b[i] != b[i])) return false;
  }
  return true;
}

bool isListedItem(const OctreeNode *item) {
  return (item->flags & (OctreeNode::kItem | OctreeNode::kInTree | OctreeNode::kFree)) ==
             (OctreeNode::kItem | OctreeNode::kInTree) &&
         !item->highChild && !item->lowChild;
}

// The list hanging from `head`: items in ascending size class, none below
// `floor`, linked back to the element before; their boxes join `box`.
bool checkList(const OctreeNode *head, uint32_t floor, float box[6], int *itemsOut) {
  const OctreeNode *previous = head;
  for (const OctreeNode *listed = head->next; listed; listed = listed->next) {
    if (!isListedItem(listed) || listed->parent != previous || listed->size < floor) return false;
    floor = listed->size;
    unionBox(box, listed->box);
    ++*itemsOut;
    previous = listed;
  }
  return true;
}

}  // namespace

bool Octree::checkNode(const OctreeNode *node, const OctreeNode *parent, int *itemsOut) const {
  if (node->parent != parent || (node->flags & OctreeNode::kFree)) return false;
  if (node->isItem()) {
    if (!isListedItem(node)) return false;
    ++*itemsOut;
    float ignored[6];
    copyBox(ignored, node->box);
    return checkList(node, node->size, ignored, itemsOut);
  }
  const uint32_t axis = node->flags & OctreeNode::kAxisMask;
  if (axis > 2 || node->flags != axis || !node->highChild || !node->lowChild || highBit(node->size) != node->size ||
      !node->size) {
    return false;
  }
  if (parent &&
      !(node->size < parent->size || (node->size == parent->size && axis > (parent->flags & OctreeNode::kAxisMask)))) {
    return false;
  }
  float box[6];
  copyBox(box, node->highChild->box);
  unionBox(box, node->lowChild->box);
  if (!checkList(node, node->size, box, itemsOut)) return false;
  for (const OctreeNode *child : {node->highChild, node->lowChild}) {
    if (child->isItem()) {
      for (const OctreeNode *listed = child->next; listed; listed = listed->next) unionBox(box, listed->box);
    }
    if (!checkNode(child, node, itemsOut)) return false;
  }
  return sameBox(box, node->box);
}

bool Octree::checkInvariants(int expectedItems) const {
  int items = 0;
  if (root && !checkNode(root, nullptr, &items)) return false;
  if (expectedItems >= 0 && items != expectedItems) return false;
  const OctreeNode *previous = nullptr;
  for (const OctreeNode *spare = freeList; spare; spare = spare->next) {
    if (spare->flags != OctreeNode::kFree || spare->parent != previous || spare->highChild || spare->lowChild) {
      return false;
    }
    previous = spare;
  }
  return true;
}

}  // namespace Krel
