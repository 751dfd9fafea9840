// The engine's intrusive doubly linked list node {next, previous, data}. A
// list head is a node of the same shape; an empty list, and a node in no
// list, link to themselves. Not thread-safe: the list's owner locks.
#ifndef KREL_LINKEDLIST_H
#define KREL_LINKEDLIST_H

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

}  // namespace Krel

#endif
