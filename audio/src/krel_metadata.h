// Tag lists: the metadata tags (ID3 frames, comments, stream titles) a
// codec or sound keeps. The list head is a tag node of the same shape; tags
// are kept in the order added, each with copies of its name and data in the
// engine pool. A tag added or changed is marked updated until it is read;
// a unique tag replaces the earlier tag of its name and tag type. No lock:
// the owner serialises.
// Invariant: every node's dataLength is the size of its data copy, text
// types including their zero terminator room.
#ifndef KREL_METADATA_H
#define KREL_METADATA_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstdint>

typedef int32_t KREL_TAGTYPE;
typedef int32_t KREL_TAGDATATYPE;
enum : KREL_TAGDATATYPE {
  KREL_TAGDATATYPE_BINARY = 0,
  KREL_TAGDATATYPE_INT = 1,
  KREL_TAGDATATYPE_FLOAT = 2,
  KREL_TAGDATATYPE_STRING = 3,
  KREL_TAGDATATYPE_STRING_UTF16 = 4,
  KREL_TAGDATATYPE_STRING_UTF16BE = 5,
};

// A tag as handed to callers; `updated` is the mark as it was before the read.
struct KREL_TAG {
  KREL_TAGTYPE type;
  KREL_TAGDATATYPE dataType;
  char *name;
  void *data;
  uint32_t dataLength;
  int32_t updated;
};

namespace Krel {

struct TagNode {
  LinkedListNode node;  // data points at the tag
  KREL_TAGTYPE tagType;
  KREL_TAGDATATYPE dataType;
  char *name;
  void *data;
  uint32_t reserved;
  uint32_t dataLength;
  uint8_t updated;
  uint8_t unique;
  uint32_t reserved2;

  // Replaces the data when its length or bytes differ; always marks the tag
  // updated. 43 out of memory.
  KREL_RESULT setData(const void *newData, uint32_t length);
  void release();
};

class Metadata : public TagNode {
 public:
  // An empty list from the engine pool, or null.
  static Metadata *create();
  KREL_RESULT addTag(KREL_TAGTYPE tagType, const char *name, const void *data, uint32_t length,
                     KREL_TAGDATATYPE dataType, bool unique);
  // index < 0: the first updated tag (of that name, when given); else the
  // index-th tag (of that name). 76 when none matches.
  KREL_RESULT getTag(const char *name, int index, KREL_TAG *tagOut);
  KREL_RESULT getNumTags(int *countOut, int *updatedOut) const;
  // Moves the other list's tags here (a unique one updates an equally named
  // tag instead); the other list stays, empty.
  KREL_RESULT add(Metadata *other);
  // Frees every tag and the head.
  KREL_RESULT release();

 private:
  Metadata() = default;
  TagNode *first() const;
};

}  // namespace Krel

#endif
