// The octree: quantisation of boxes, splits of the bit-interleaved tree,
// insertion and removal that leave a tree alone when they do not apply,
// moves within a cell, spare records taken back, and segment walks that
// report every item a brute-force test over all boxes finds.
#include "audio/src/krel_octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace Krel {
namespace {

// An item with its own donated spare record, as the tree's owners keep them.
struct Item {
  OctreeNode node{};
  OctreeNode spare{};
  int id = 0;
};

void setBox(OctreeNode *node, float x0, float x1, float y0, float y1, float z0, float z1) {
  const float box[6] = {x0, x1, y0, y1, z0, z1};
  for (int i = 0; i < 6; ++i) node->box[i] = box[i];
}

int freeCount(const Octree &tree) {
  int n = 0;
  for (const OctreeNode *spare = tree.freeList; spare; spare = spare->next) ++n;
  return n;
}

TEST(KrelOctree, QuantisesBoxesInSinglePrecision) {
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  struct Case {
    float box[6];
    uint32_t size;
    uint32_t x;
  };
  const Case cases[] = {
      {{0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 1.0f}, 1u << 21, 1074815616u},  // trunc(1073741.875 x 2) = 2147483
      {{5.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0u, 1079110528u},        // no extent: size class 0
      {{1e6f, 1e6f, 0.0f, 0.0f, 0.0f, 0.0f}, 0u, 0x7FFFFFFFu},        // far beyond origin + 1/scale
      {{-1e7f, -1e7f, 0.0f, 0.0f, 0.0f, 0.0f}, 0u, 0x80000000u},      // far below: the negative limit
      {{-1000.0f, -1000.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0u, 0u},         // origin - 1/scale: the bottom
      {{NAN, NAN, 0.0f, 0.0f, 0.0f, 0.0f}, 0u, 0u},
  };
  for (const Case &c : cases) {
    uint32_t size = 99;
    uint32_t coordinates[3] = {};
    tree.quantise(c.box, &size, coordinates);
    EXPECT_EQ(size, c.size) << c.box[0];
    EXPECT_EQ(coordinates[0], c.x) << c.box[0];
  }
}

TEST(KrelOctree, SplitsOnTheFirstAxisOfTheHighestDifferingBit) {
  // Scale 2^-10: a position of 32 moves the coordinate by exactly 2^25.
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 1.0f / 1024.0f);
  Item a;
  Item b;
  setBox(&a.node, 0, 0, 0, 0, 0, 0);
  setBox(&b.node, 32, 32, 32, 32, 0, 0);
  tree.addSpareNode(&a.spare);
  tree.insert(&a.node);
  EXPECT_EQ(tree.root, &a.node);
  EXPECT_EQ(a.node.flags, OctreeNode::kItem | OctreeNode::kInTree);
  tree.addSpareNode(&b.spare);
  tree.insert(&b.node);
  ASSERT_TRUE(tree.checkInvariants(2));
  const OctreeNode *root = tree.root;
  ASSERT_FALSE(root->isItem());
  EXPECT_EQ(root->flags & OctreeNode::kAxisMask, 0u);  // x before y on equal bits
  EXPECT_EQ(root->size, 1u << 25);
  EXPECT_EQ(root->highChild, &b.node);
  EXPECT_EQ(root->lowChild, &a.node);
  // The cell of a split on x at 2^25: every axis at level 2^25 from the
  // placed item's coordinates.
  EXPECT_EQ(root->coordinates[0], (1u << 30) + (1u << 25));
  EXPECT_EQ(root->coordinates[1], (1u << 30) + (1u << 25));
  EXPECT_EQ(root->coordinates[2], (1u << 30) + (1u << 25));
  float bounds[6];
  tree.getBounds(bounds);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{0, 32, 0, 32, 0, 0}));
  // A third item differing from b only in y at 2^24 splits below on y.
  Item c;
  setBox(&c.node, 32, 32, 48, 48, 0, 0);
  tree.addSpareNode(&c.spare);
  tree.insert(&c.node);
  ASSERT_TRUE(tree.checkInvariants(3));
  const OctreeNode *below = tree.root->highChild;
  ASSERT_FALSE(below->isItem());
  EXPECT_EQ(below->flags & OctreeNode::kAxisMask, 1u);
  EXPECT_EQ(below->size, 1u << 24);
  EXPECT_EQ(below->coordinates[0], (1u << 30) + (1u << 25) + (1u << 23));  // x already split: level 2^23
}

TEST(KrelOctree, InsertingTwiceOrRemovingAnAbsentItemChangesNothing) {
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  std::vector<Item> items(6);
  for (size_t i = 0; i < items.size(); ++i) {
    const float p = static_cast<float>(i) * 40.0f;
    setBox(&items[i].node, p, p + 3, 0, 1, -p, -p + 2);
    tree.addSpareNode(&items[i].spare);
    tree.insert(&items[i].node);
  }
  ASSERT_TRUE(tree.checkInvariants(6));
  std::vector<OctreeNode> before;
  for (const Item &item : items) before.push_back(item.node);
  const OctreeNode *root = tree.root;
  const int spares = freeCount(tree);
  tree.insert(&items[3].node);
  tree.addSpareNode(&items[0].spare);  // already free or in use: left alone
  Item absent;
  setBox(&absent.node, 1, 2, 1, 2, 1, 2);
  tree.remove(&absent.node);
  EXPECT_TRUE(tree.checkInvariants(6));
  EXPECT_EQ(tree.root, root);
  EXPECT_EQ(freeCount(tree), spares);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].node.parent, before[i].parent) << i;
    EXPECT_EQ(items[i].node.next, before[i].next) << i;
    EXPECT_EQ(items[i].node.size, before[i].size) << i;
  }
  EXPECT_EQ(absent.node.flags, 0u);
}

TEST(KrelOctree, MovingWithinTheCellOnlyRefitsTheBoxesAbove) {
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 1.0f / 1024.0f);
  Item a;
  Item b;
  setBox(&a.node, 0, 4, 0, 4, 0, 4);
  setBox(&b.node, 500, 504, 0, 4, 0, 4);
  for (Item *item : {&a, &b}) {
    tree.addSpareNode(&item->spare);
    tree.insert(&item->node);
  }
  const OctreeNode *root = tree.root;
  const uint32_t coordinates[3] = {a.node.coordinates[0], a.node.coordinates[1], a.node.coordinates[2]};
  setBox(&a.node, 0.5f, 4.5f, 0, 4, 0, 4);  // same size class, coordinates move below the size bit
  tree.update(&a.node);
  EXPECT_EQ(tree.root, root);
  EXPECT_EQ(a.node.parent, root);
  EXPECT_NE(a.node.coordinates[0], coordinates[0]);
  EXPECT_EQ(a.node.coordinates[0] & ~((a.node.size) - 1), coordinates[0] & ~((a.node.size) - 1));
  EXPECT_EQ(root->box[0], 0.5f);
  EXPECT_TRUE(tree.checkInvariants(2));
  // A move to another cell re-places it: the tree still holds both.
  setBox(&a.node, -300, -296, 0, 4, 0, 4);
  tree.update(&a.node);
  EXPECT_TRUE(tree.checkInvariants(2));
  EXPECT_EQ(tree.root->box[0], -300.0f);
  // An item not in the tree is inserted by an update.
  Item c;
  setBox(&c.node, 9, 10, 9, 10, 9, 10);
  tree.addSpareNode(&c.spare);
  tree.update(&c.node);
  EXPECT_TRUE(tree.checkInvariants(3));
}

// Items of one cell hang behind the smallest: a new item goes in front of
// the first of at least its size class, taking the leaf's place when that
// is the leaf.
TEST(KrelOctree, ItemsOfOneCellListInAscendingSizeClass) {
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 1.0f / 1024.0f);
  Item a, b, c, d;
  setBox(&a.node, -2, 2, -2, 2, -2, 2);
  setBox(&b.node, -2, 2, -1, 1, -2, 2);  // the same size class and centre
  setBox(&c.node, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f);
  setBox(&d.node, -50, 50, -50, 50, -50, 50);
  const std::vector<std::pair<Item *, std::vector<const OctreeNode *>>> steps = {
      {&a, {&a.node}},
      {&b, {&b.node, &a.node}},
      {&d, {&b.node, &a.node, &d.node}},
      {&c, {&c.node, &b.node, &a.node, &d.node}},
  };
  int count = 0;
  for (const auto &step : steps) {
    tree.addSpareNode(&step.first->spare);
    tree.insert(&step.first->node);
    ASSERT_TRUE(tree.checkInvariants(++count));
    std::vector<const OctreeNode *> order;
    for (const OctreeNode *n = tree.root; n; n = n->next) order.push_back(n);
    EXPECT_EQ(order, step.second) << count;
  }
  EXPECT_EQ(freeCount(tree), 4);  // no split was needed
  tree.remove(&c.node);           // the leaf: the next listed item takes its place
  EXPECT_EQ(tree.root, &b.node);
  EXPECT_EQ(b.node.parent, nullptr);
  tree.remove(&a.node);  // a listed item
  EXPECT_EQ(b.node.next, &d.node);
  EXPECT_EQ(d.node.parent, &b.node);
  EXPECT_TRUE(tree.checkInvariants(2));
}

struct Walk {
  std::vector<const OctreeNode *> reported;
  int stopAfter = -1;
};

int record(OctreeNode *item, void *data) {
  Walk *walk = static_cast<Walk *>(data);
  walk->reported.push_back(item);
  return walk->stopAfter < 0 || static_cast<int>(walk->reported.size()) < walk->stopAfter;
}

TEST(KrelOctree, WalksOfEmptyTreesAndStoppedWalks) {
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  const float a[3] = {-10, -10, -10};
  const float b[3] = {10, 10, 10};
  Walk walk;
  EXPECT_EQ(tree.traverseSegment(record, &walk, a, b), 1);
  EXPECT_TRUE(walk.reported.empty());
  float bounds[6] = {1, 1, 1, 1, 1, 1};
  tree.getBounds(bounds);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 6), std::vector<float>(6, 0.0f));
  std::vector<Item> items(5);
  for (size_t i = 0; i < items.size(); ++i) {
    const float p = static_cast<float>(i);
    setBox(&items[i].node, p, p + 1, p, p + 1, p, p + 1);
    tree.addSpareNode(&items[i].spare);
    tree.insert(&items[i].node);
  }
  walk.stopAfter = 1;
  EXPECT_EQ(tree.traverseSegment(record, &walk, a, b), 0);
  EXPECT_EQ(walk.reported.size(), 1u);
  Walk all;
  EXPECT_EQ(tree.traverseSegment(record, &all, a, b), 1);
  EXPECT_EQ(all.reported.size(), 5u);
}

// The tree's precise test: what the walk reports, filtered by each item's
// own box, as a caller's callback does.
struct Filtered {
  std::vector<int> hits;
  std::vector<int> reports;  // per item
  const float *start;
  const float *end;
};

int filter(OctreeNode *node, void *data) {
  Filtered *f = static_cast<Filtered *>(data);
  const Item *item = reinterpret_cast<const Item *>(node);
  ++f->reports[static_cast<size_t>(item->id)];
  float a[3] = {f->start[0], f->start[1], f->start[2]};
  float b[3] = {f->end[0], f->end[1], f->end[2]};
  if (Octree::clipSegment(node->box, a, b)) f->hits.push_back(item->id);
  return 1;
}

float uniform(std::mt19937 &rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// Boxes of many sizes (points, small, a few huge that hang at high nodes),
// some sharing cells; inserts, removals and moves between the walks.
TEST(KrelOctree, SegmentWalksEqualBruteForce) {
  std::mt19937 rng(76);
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  constexpr int kItems = 2000;
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(std::make_unique<Item>());
    Item &item = *items.back();
    item.id = i;
    const int kind = i % 10;
    const float extent = kind == 0 ? 0.0f : kind < 8 ? uniform(rng, 0.1f, 8.0f) : uniform(rng, 50.0f, 700.0f);
    float c[3];
    for (float &v : c) v = uniform(rng, -900.0f, 900.0f);
    if (i % 7 == 3 && i > 0) {  // the same cell as an earlier item
      const OctreeNode &other = items[static_cast<size_t>(i - 1)]->node;
      for (int k = 0; k < 3; ++k) c[k] = (other.box[2 * k] + other.box[2 * k + 1]) * 0.5f;
    }
    setBox(&item.node, c[0] - extent, c[0] + extent * 0.5f, c[1] - extent * 0.25f, c[1] + extent, c[2] - extent,
           c[2] + extent);
    tree.addSpareNode(&item.spare);
    tree.insert(&item.node);
  }
  ASSERT_TRUE(tree.checkInvariants(kItems));
  // Whether a segment touches a point box is a matter of rounding: points
  // shape the tree but are left out of the comparison.
  const auto isPoint = [](int id) { return id % 10 == 0; };
  std::vector<bool> present(kItems, true);
  int count = kItems;
  for (int round = 0; round < 10000; ++round) {
    if (round % 20 == 0) {
      Item &item = *items[std::uniform_int_distribution<size_t>(0, kItems - 1)(rng)];
      const int action = round / 20 % 3;
      if (action == 0 && present[static_cast<size_t>(item.id)]) {
        tree.remove(&item.node);
        present[static_cast<size_t>(item.id)] = false;
        --count;
      } else if (action == 1 && !present[static_cast<size_t>(item.id)]) {
        tree.insert(&item.node);
        present[static_cast<size_t>(item.id)] = true;
        ++count;
      } else if (present[static_cast<size_t>(item.id)]) {
        const float shift = uniform(rng, -20.0f, 20.0f);
        for (int k = 0; k < 6; ++k) item.node.box[k] += k < 2 ? shift : shift * 0.1f;
        tree.update(&item.node);
      }
      ASSERT_TRUE(tree.checkInvariants(count)) << round;
    }
    float a[3];
    float b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = uniform(rng, -1000.0f, 1000.0f);
      b[k] = uniform(rng, -1000.0f, 1000.0f);
    }
    if (round % 5 == 0) {  // short segments as well as long ones
      for (int k = 0; k < 3; ++k) b[k] = a[k] + uniform(rng, -30.0f, 30.0f);
    }
    Filtered walked{{}, std::vector<int>(kItems, 0), a, b};
    ASSERT_EQ(tree.traverseSegment(filter, &walked, a, b), 1);
    std::vector<int> expected;
    for (int i = 0; i < kItems; ++i) {
      if (!present[static_cast<size_t>(i)] || isPoint(i)) continue;
      float s[3] = {a[0], a[1], a[2]};
      float e[3] = {b[0], b[1], b[2]};
      if (Octree::clipSegment(items[static_cast<size_t>(i)]->node.box, s, e)) expected.push_back(i);
    }
    for (int i = 0; i < kItems; ++i) {
      ASSERT_LE(walked.reports[static_cast<size_t>(i)], present[static_cast<size_t>(i)] ? 1 : 0) << i;
    }
    walked.hits.erase(std::remove_if(walked.hits.begin(), walked.hits.end(), isPoint), walked.hits.end());
    std::sort(walked.hits.begin(), walked.hits.end());
    ASSERT_EQ(walked.hits, expected) << "segment " << round;
  }
}

// Owners free an item's records after removing the item and taking its
// spare back; the tree must not reach them afterwards (ASan reports it).
TEST(KrelOctree, SparesTakenBackLeaveNoFreedRecordInTheTree) {
  std::mt19937 rng(3);
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < 300; ++i) {
    items.push_back(std::make_unique<Item>());
    float c[3];
    for (float &v : c) v = uniform(rng, -500.0f, 500.0f);
    const float extent = i % 4 == 0 ? 200.0f : 1.0f;
    setBox(&items.back()->node, c[0], c[0] + extent, c[1], c[1] + extent, c[2], c[2] + extent);
    tree.addSpareNode(&items.back()->spare);
    tree.insert(&items.back()->node);
  }
  // One item never inserted whose spare is free.
  items.push_back(std::make_unique<Item>());
  tree.addSpareNode(&items.back()->spare);
  std::shuffle(items.begin(), items.end(), rng);
  int left = 300;
  while (!items.empty()) {
    Item *item = items.back().get();
    const bool inTree = (item->node.flags & OctreeNode::kInTree) != 0;
    tree.remove(&item->node);
    tree.removeSpareNode(&item->spare);
    EXPECT_EQ(item->spare.flags, 0u);
    items.pop_back();
    if (inTree) --left;
    ASSERT_TRUE(tree.checkInvariants(left));
    const float a[3] = {-600, -600, -600};
    const float b[3] = {600, 600, 600};
    Walk walk;
    tree.traverseSegment(record, &walk, a, b);
  }
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(tree.freeList, nullptr);
}

TEST(KrelOctree, BoundsCoverEveryItemExactly) {
  std::mt19937 rng(9);
  Octree tree;
  tree.init(0.0f, 0.0f, 0.0f, 0.01f);
  std::vector<Item> items(64);
  for (Item &item : items) {
    float c[3];
    for (float &v : c) v = uniform(rng, -80.0f, 80.0f);
    setBox(&item.node, c[0], c[0] + 2, c[1], c[1] + 30, c[2], c[2] + 1);
    tree.addSpareNode(&item.spare);
    tree.insert(&item.node);
  }
  for (size_t i = 0; i < items.size(); i += 3) tree.remove(&items[i].node);
  float expected[6] = {INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % 3 == 0) continue;
    for (int k = 0; k < 6; k += 2) {
      expected[k] = std::min(expected[k], items[i].node.box[k]);
      expected[k + 1] = std::max(expected[k + 1], items[i].node.box[k + 1]);
    }
  }
  float bounds[6];
  tree.getBounds(bounds);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 6), std::vector<float>(expected, expected + 6));
}

}  // namespace
}  // namespace Krel
