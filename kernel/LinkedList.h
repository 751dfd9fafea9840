// An intrusive doubly linked list over nodes with pPrev and pNext links;
// it owns none of them. Invariants: pFirst is null exactly when pLast is;
// a linked node's links point at its neighbours, null at the ends; an
// unlinked node's links are null.
#ifndef AMBREL_KERNEL_LINKEDLIST_H
#define AMBREL_KERNEL_LINKEDLIST_H

namespace Ambrel {

template <typename T>
struct LinkedList {
  T* pFirst = nullptr;
  T* pLast = nullptr;

  bool IsEmpty() const { return pFirst == nullptr; }
  void PushFront(T* node) {
    node->pPrev = nullptr;
    node->pNext = pFirst;
    if (pFirst)
      pFirst->pPrev = node;
    else
      pLast = node;
    pFirst = node;
  }
  void PushBack(T* node) {
    node->pNext = nullptr;
    node->pPrev = pLast;
    if (pLast)
      pLast->pNext = node;
    else
      pFirst = node;
    pLast = node;
  }
  void Remove(T* node) {
    if (node->pPrev)
      node->pPrev->pNext = node->pNext;
    else
      pFirst = node->pNext;
    if (node->pNext)
      node->pNext->pPrev = node->pPrev;
    else
      pLast = node->pPrev;
    node->pPrev = node->pNext = nullptr;
  }
  // Moves all of o's nodes behind this list's; o is left empty.
  void Append(LinkedList* o) {
    if (o->IsEmpty()) return;
    if (pLast) {
      pLast->pNext = o->pFirst;
      o->pFirst->pPrev = pLast;
    } else {
      pFirst = o->pFirst;
    }
    pLast = o->pLast;
    o->pFirst = o->pLast = nullptr;
  }
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_LINKEDLIST_H
