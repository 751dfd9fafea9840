// The sorted list's placement against a plain model: after every change the
// list equals the model's order (ascending keys, equal keys in the order
// they were placed), whichever search found the place.
#include "audio/src/krel_linkedlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace Krel {
namespace {

struct Model {
  // Node indices in list order.
  std::vector<int> order;
  void place(int node, uint32_t key, const std::vector<uint32_t> &keys) {
    order.erase(std::remove(order.begin(), order.end(), node), order.end());
    auto at = std::find_if(order.begin(), order.end(), [&](int n) { return keys[static_cast<size_t>(n)] > key; });
    order.insert(at, node);
  }
};

std::vector<int> listOrder(const LinkedListNode *head, const std::vector<SortedLink> &links) {
  std::vector<int> order;
  for (const LinkedListNode *n = head->next; n != head; n = n->next) {
    order.push_back(static_cast<int>(reinterpret_cast<const SortedLink *>(n) - links.data()));
  }
  return order;
}

TEST(KrelSortedList, PlacementMatchesTheModelForEveryKindOfMove) {
  struct Case {
    int nodes;
    uint32_t keyRange;  // small ranges give many equal keys
    int moves;
  } cases[] = {{1, 4, 50}, {2, 2, 200}, {8, 3, 1000}, {64, 1000, 4000}, {300, 16, 4000}};
  std::mt19937 random(7);
  for (const Case &k : cases) {
    std::vector<SortedLink> links(static_cast<size_t>(k.nodes));
    std::vector<uint32_t> keys(static_cast<size_t>(k.nodes), SortedLink::kUnsorted);
    for (SortedLink &l : links) l.init(nullptr);
    LinkedListNode head;
    head.initNode();
    Model model;
    for (int m = 0; m < k.moves; ++m) {
      const int node = static_cast<int>(random() % static_cast<uint32_t>(k.nodes));
      const uint32_t roll = random() % 10;
      // Mostly small moves, some to either end, some removals.
      uint32_t key = static_cast<uint32_t>(random() % k.keyRange);
      if (roll == 0) key = SortedLink::kUnsorted;
      if (roll == 1) key = 0;
      if (roll == 2 && keys[static_cast<size_t>(node)] != SortedLink::kUnsorted) {
        key = keys[static_cast<size_t>(node)];  // unchanged key: goes after its equals
      }
      if (roll == 3) {
        links[static_cast<size_t>(node)].remove();
        keys[static_cast<size_t>(node)] = SortedLink::kUnsorted;
        model.order.erase(std::remove(model.order.begin(), model.order.end(), node), model.order.end());
      } else {
        model.place(node, key, keys);
        keys[static_cast<size_t>(node)] = key;
        links[static_cast<size_t>(node)].place(&head, key);
      }
      ASSERT_EQ(listOrder(&head, links), model.order) << k.nodes << " nodes, move " << m;
      ASSERT_TRUE(isSortedList(&head));
    }
  }
}

}  // namespace
}  // namespace Krel
