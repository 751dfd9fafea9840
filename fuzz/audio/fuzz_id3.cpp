// The tag reader codec under untrusted input: the ID3v1 and ID3v2 scans at
// both ends of a memory file. Input layout: byte 0 picks the mode (bit 0
// reads through 64-byte blocks, bit 1 makes the file unseekable, bit 2
// asks for no tags), the rest is the file. Each input opens the codec,
// which must refuse, reads every tag back, and releases it.
#include "audio/src/krel_codec_tag.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_pluginfactory.h"
#include "fuzz/FuzzCheck.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  const uint8_t modeByte = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(bytes.size());

  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecTag::getDescription(), &codec) == KREL_OK);
  factory->release();
  File *file = makeMemoryFile(bytes, (modeByte & 3) ? 64 : 0);
  FUZZ_CHECK(file);
  if (modeByte & 2) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  const KREL_MODE mode = (modeByte & 4) ? static_cast<KREL_MODE>(KREL_MODE_SKIP_TAGS) : 0u;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;

  const KREL_RESULT result = codec->mDescription.open(&codec->mState, mode, nullptr);
  FUZZ_CHECK(result != KREL_OK);
  FUZZ_CHECK(codec->checkInvariants());
  FUZZ_CHECK(codec->mState.waveFormats == nullptr && codec->mState.subSoundCount == 0);
  uint32_t start = 0;
  FUZZ_CHECK(file->getStartOffset(&start) == KREL_OK);
  FUZZ_CHECK(start <= length);
  FUZZ_CHECK(!(mode & KREL_MODE_SKIP_TAGS) || (!codec->mTags && start == 0));

  int count = 0;
  if (codec->mTags) {
    FUZZ_CHECK(codec->mTags->getNumTags(&count, nullptr) == KREL_OK);
  }
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    KREL_TAG tag = {};
    FUZZ_CHECK(codec->mTags->getTag(nullptr, i, &tag) == KREL_OK);
    FUZZ_CHECK(tag.name && std::strlen(tag.name) <= 7);
    FUZZ_CHECK(tag.type == CodecTag::kTagId3v1 || tag.type == CodecTag::kTagId3v2);
    FUZZ_CHECK(tag.dataLength < CodecTag::kMaxFrameBytes + 2);
    total += tag.dataLength;
    // Every byte of the tag is readable; texts end inside their data.
    const uint8_t *p = static_cast<const uint8_t *>(tag.data);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < tag.dataLength; ++k) sum += p[k];
    (void)sum;
    if (tag.dataType == KREL_TAGDATATYPE_STRING || tag.dataType == CodecTag::kDataUtf8) {
      FUZZ_CHECK(tag.dataLength > 0 && p[tag.dataLength - 1] == 0);
    }
  }
  // The tags hold no more than the file gave (plus terminators).
  FUZZ_CHECK(total <= static_cast<size_t>(length) * 2 + 64 * static_cast<size_t>(count));
  codec->release();
  return 0;
}
