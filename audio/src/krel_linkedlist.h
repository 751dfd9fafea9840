// The engine's intrusive doubly linked list node {next, previous, data}. A
// list head is a node of the same shape; an empty list, and a node in no
// list, link to themselves. Not thread-safe: the list's owner locks.
#ifndef KREL_LINKEDLIST_H
#define KREL_LINKEDLIST_H

#include <cstdint>

namespace Krel {

struct LinkedListNode {
  LinkedListNode *next;
  LinkedListNode *prev;
  void *data;

  void initNode() {
    next = this;
    prev = this;
    data = nullptr;
  }
  bool isEmpty() const { return next == this; }
  // Links this node (in no list) before `position`; at a head, the tail.
  void addBefore(LinkedListNode *position) {
    next = position;
    prev = position->prev;
    prev->next = this;
    position->prev = this;
  }
  // Links this node (in no list) right after `position`.
  void addAfter(LinkedListNode *position) {
    prev = position;
    next = position->next;
    next->prev = this;
    position->next = this;
  }
  // Unlinks the node and links it to itself.
  void removeNode() {
    prev->next = next;
    next->prev = prev;
    next = this;
    prev = this;
  }
};

// A node of a list kept in ascending key order; equal keys keep the order in
// which they were placed. The head is a plain node (its key is never read).
struct SortedLink {
  static constexpr uint32_t kUnsorted = 0xFFFFFFFF;

  LinkedListNode node;  // first member: a list node converts back
  uint32_t key;

  void init(void *data) {
    node.initNode();
    node.data = data;
    key = kUnsorted;
  }
  static uint32_t keyOf(const LinkedListNode *n) { return reinterpret_cast<const SortedLink *>(n)->key; }

  // Unlinks the node and links it by `newKey` after every node whose key is
  // not greater. Two searches run in step, one from the node's old place
  // and one from the end the key moved towards, so both a small change and
  // a move to either end cost few steps.
  void place(LinkedListNode *head, uint32_t newKey) {
    LinkedListNode *after = node.next;
    LinkedListNode *before = node.prev;
    const bool linked = !node.isEmpty();
    node.removeNode();
    LinkedListNode *forward = linked && newKey >= key ? after : head->next;  // insert before the first greater key
    LinkedListNode *backward = linked && newKey < key ? before : head->prev;  // insert after the last key not above
    key = newKey;
    for (;;) {
      if (forward == head || keyOf(forward) > newKey) {
        node.addBefore(forward);
        return;
      }
      if (backward == head || keyOf(backward) <= newKey) {
        node.addAfter(backward);
        return;
      }
      forward = forward->next;
      backward = backward->prev;
    }
  }
  // Unlinks the node; its key becomes kUnsorted.
  void remove() {
    node.removeNode();
    key = kUnsorted;
  }
};

// Whether the keys along the list never decrease.
inline bool isSortedList(const LinkedListNode *head) {
  uint32_t last = 0;
  for (const LinkedListNode *n = head->next; n != head; n = n->next) {
    if (SortedLink::keyOf(n) < last) return false;
    last = SortedLink::keyOf(n);
  }
  return true;
}

}  // namespace Krel

#endif
