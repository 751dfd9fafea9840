/*
 * Keeps metadata tags on a circular list whose head is a node inside the list object itself, so
 * each walk starts at node.next and stops on meeting &node again. addTag copies name and data into
 * the pool and links the tag at the tail, or hands new bytes to setData when a unique tag of that
 * name and type exists. getTag lends pointers into the tag and clears its updated mark, while add
 * moves whole nodes from one list to another. Lent pointers go stale once that tag is replaced or
 * released.
 */
#include "audio/src/krel_metadata.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

// Zero bytes kept after the data so that texts are terminated.
uint32_t terminatorRoom(KREL_TAGDATATYPE type) {
  // Text "abc" given as STRING with length 3 is stored as 4 bytes; UTF-16 needs two zero bytes
  // because its code unit is two bytes wide.
  switch (type) {
    case KREL_TAGDATATYPE_STRING: return 1;
    case KREL_TAGDATATYPE_STRING_UTF16:
    case KREL_TAGDATATYPE_STRING_UTF16BE: return 2;
    default: return 0;
  }
}

TagNode *tagOf(LinkedListNode *node) { return static_cast<TagNode *>(node->data); }

}  // namespace

// The length test comes first, so the comparison reads no further than the stored data. The copy
// is made before the old data is freed; a failed allocation therefore leaves the tag as it was.
KREL_RESULT TagNode::setData(const void *newData, uint32_t length) {
  if (length != dataLength || std::memcmp(data, newData, length) != 0) {
    void *copy = KREL_Memory_Alloc(length);
    if (!copy) {
      return KREL_ERR_MEMORY;
    }
    std::memcpy(copy, newData, length);
    KREL_Memory_Free(data);
    data = copy;
    dataLength = length;
  }
  // Identical bytes still count as news, so getTag with a negative index reports the tag again.
  updated = 1;
  return KREL_OK;
}

void TagNode::release() {
  node.removeNode();
  KREL_Memory_Free(name);
  KREL_Memory_Free(data);
  KREL_Memory_Free(this);
}

Metadata *Metadata::create() {
  void *storage = KREL_Memory_Calloc(sizeof(Metadata));
  if (!storage) {
    return nullptr;
  }
  Metadata *list = new (storage) Metadata();
  list->node.initNode();
  list->node.data = list;
  return list;
}

TagNode *Metadata::first() const { return node.next == &node ? nullptr : tagOf(node.next); }

KREL_RESULT Metadata::addTag(KREL_TAGTYPE tagType, const char *name, const void *data, uint32_t length,
                             KREL_TAGDATATYPE dataType, bool unique) {
  if (!name || (!data && length)) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint32_t room = terminatorRoom(dataType);
  // Keeps length + room from wrapping: for UTF-16 the largest accepted length is 0xFFFFFFFD.
  if (length > 0xFFFFFFFFu - room) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (unique) {
    for (LinkedListNode *n = node.next; n != &node; n = n->next) {
      TagNode *tag = tagOf(n);
      if (tag->tagType == tagType && strCompare(tag->name, name) == 0) {
        // The new data with the same terminator room as a fresh tag.
        uint8_t *padded = static_cast<uint8_t *>(KREL_Memory_Calloc(length + room));
        if (!padded) {
          return KREL_ERR_MEMORY;
        }
        if (length) std::memcpy(padded, data, length);
        // setData makes its own copy, so the padded buffer is freed whatever the result.
        KREL_RESULT result = tag->setData(padded, length + room);
        KREL_Memory_Free(padded);
        tag->unique = 1;
        return result;
      }
    }
  }
  TagNode *tag = static_cast<TagNode *>(KREL_Memory_Calloc(sizeof(TagNode)));
  if (!tag) {
    return KREL_ERR_MEMORY;
  }
  // The node must be initialised before the failure path below, because release unlinks it.
  tag->node.initNode();
  tag->node.data = tag;
  tag->updated = 1;
  tag->name = strDup(name);
  tag->data = KREL_Memory_Calloc(length + room);
  if (!tag->name || !tag->data) {
    tag->release();
    return KREL_ERR_MEMORY;
  }
  if (length) {
    std::memcpy(tag->data, data, length);
  }
  tag->dataLength = length + room;
  tag->tagType = tagType;
  tag->dataType = dataType;
  tag->unique = unique ? 1 : 0;
  // Before the head means at the tail of the circle, which keeps the order of addition.
  tag->node.addBefore(&node);
  return KREL_OK;
}

KREL_RESULT Metadata::getTag(const char *name, int index, KREL_TAG *tagOut) {
  if (!tagOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  int seen = 0;
  for (LinkedListNode *n = node.next; n != &node; n = n->next) {
    TagNode *tag = tagOf(n);
    if (name && strCompare(tag->name, name) != 0) {
      continue;
    }
    // Tags of other names were skipped above and do not advance the count: for tags A, B, A, name
    // A with index 1 gives the third tag.
    const bool match = index < 0 ? tag->updated != 0 : seen++ == index;
    if (match) {
      tagOut->type = tag->tagType;
      tagOut->dataType = tag->dataType;
      tagOut->name = tag->name;
      tagOut->data = tag->data;
      tagOut->dataLength = tag->dataLength;
      tagOut->updated = tag->updated;
      tag->updated = 0;
      return KREL_OK;
    }
  }
  return KREL_ERR_TAG_NOT_FOUND;
}

KREL_RESULT Metadata::getNumTags(int *countOut, int *updatedOut) const {
  int count = 0, updatedCount = 0;
  for (const LinkedListNode *n = node.next; n != &node; n = n->next) {
    ++count;
    if (static_cast<const TagNode *>(n->data)->updated) {
      ++updatedCount;
    }
  }
  if (countOut) *countOut = count;
  if (updatedOut) *updatedOut = updatedCount;
  return KREL_OK;
}

KREL_RESULT Metadata::add(Metadata *other) {
  if (!other) {
    return KREL_ERR_INVALID_PARAM;
  }
  while (TagNode *tag = other->first()) {
    // Unlinking first is what makes the loop advance; first() then yields the next tag.
    tag->node.removeNode();
    TagNode *same = nullptr;
    if (tag->unique) {
      for (LinkedListNode *n = node.next; n != &node; n = n->next) {
        if (strCompare(tagOf(n)->name, tag->name) == 0) {
          same = tagOf(n);
          break;
        }
      }
    }
    if (same) {
      // dataLength already includes the terminator room, so the bytes are taken over without
      // further padding.
      KREL_RESULT result = same->setData(tag->data, tag->dataLength);
      tag->release();
      // On failure the current tag is already gone, and those after it stay in the other list.
      if (result != KREL_OK) {
        return result;
      }
    } else {
      tag->node.addBefore(&node);
    }
  }
  return KREL_OK;
}

KREL_RESULT Metadata::release() {
  while (TagNode *tag = first()) {
    tag->release();
  }
  KREL_Memory_Free(this);
  return KREL_OK;
}

}  // namespace Krel
