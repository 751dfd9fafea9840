// "Krel Tag Reader Codec": tried before every other codec, it plays
// nothing. It reads ID3v1 tags (at the end, and at the start) and ID3v2
// tags (at the start, or appended and found through their footer), adds
// every field to its tag list, moves the file's start past the leading
// tags and then refuses the file, so the next codec sees its data at
// offset 0 and the system merges these tags into that codec's list.
// Invariant: the codec never has wave formats or sub-sounds; after open
// the file is positioned at 0 of its (possibly moved) start.
#ifndef KREL_CODEC_TAG_H
#define KREL_CODEC_TAG_H

#include "audio/src/krel_codec.h"

namespace Krel {

class CodecTag : public Codec {
 public:
  // Tag types of the fields this codec adds.
  static constexpr KREL_TAGTYPE kTagId3v1 = 1;
  static constexpr KREL_TAGTYPE kTagId3v2 = 2;
  // Text in UTF-8 (the list knows types up to 5).
  static constexpr KREL_TAGDATATYPE kDataUtf8 = 6;
  // Frames of this size or more are skipped unread.
  static constexpr uint32_t kMaxFrameBytes = 1048576;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
};

}  // namespace Krel

#endif
