// The playlist reader codec under untrusted input: the start detection,
// the line, key and element readers and every list form over a memory
// file. Input layout: byte 0 picks the start put before the rest (bits 0-2:
// none, "#EXTM3U", "[playlist]", "<ASX VERSION", "<?WPL VERSION",
// "<?XML VERSION", "[reference]"), the file's name (bits 3-4: none, ".m3u",
// ".pls", ".wax"; a plain list is chosen by name) and an unseekable file
// reading ahead through one block (bit 5); the rest is the file. Each input
// opens the codec and, when it accepts, checks its wave format and every
// tag, reads and seeks it, and releases it.
#include "audio/src/krel_codec_playlist.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;

// Every tag is a playlist tag; a text ends with its terminating zero and
// keeps no more than a token holds.
void checkTags(Codec *codec) {
  if (!codec->mTags) return;
  int count = 0;
  FUZZ_CHECK(codec->mTags->getNumTags(&count, nullptr) == KREL_OK);
  for (int i = 0; i < count; ++i) {
    KREL_TAG tag = {};
    FUZZ_CHECK(codec->mTags->getTag(nullptr, i, &tag) == KREL_OK);
    FUZZ_CHECK(tag.type == CodecPlaylist::kTagPlaylist);
    FUZZ_CHECK(tag.name && std::strlen(tag.name) <= CodecPlaylist::kElementChars);
    if (tag.dataType == KREL_TAGDATATYPE_INT) {
      FUZZ_CHECK(tag.dataLength == 4);
      continue;
    }
    FUZZ_CHECK(tag.dataType == KREL_TAGDATATYPE_STRING || tag.dataType == CodecPlaylist::kDataUtf8);
    if (tag.dataLength == 0) {
      FUZZ_CHECK(std::strcmp(tag.name, "ENTRY") == 0);
      continue;
    }
    const char *text = static_cast<const char *>(tag.data);
    FUZZ_CHECK(tag.dataLength <= CodecPlaylist::kElementChars + 1u);
    FUZZ_CHECK(text[tag.dataLength - 1] == 0);
    // A zero byte in the file stays in the text.
    FUZZ_CHECK(std::strlen(text) + 1 <= tag.dataLength);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  static const char *const kStarts[] = {"",          "#EXTM3U\n",      "[playlist]\n", "<ASX VERSION=\"3\">",
                                        "<?WPL VERSION=\"1\"?>", "<?XML VERSION=\"1\"?>", "[reference]\n", ""};
  static const char *const kNames[] = {nullptr, "list.m3u", "list.pls", "list.wax"};
  const uint8_t modeByte = data[0];
  const char *start = kStarts[modeByte & 7];
  std::vector<uint8_t> image(start, start + std::strlen(start));
  image.insert(image.end(), data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(image.size());
  const bool stream = (modeByte & 0x20) != 0;

  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecPlaylist::getDescription(), &codec) == KREL_OK);
  factory->release();
  File *file = fuzzMemoryFile(image.data(), length, stream ? 2048 : 0);
  FUZZ_CHECK(file);
  if (stream) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  if (const char *name = kNames[(modeByte >> 3) & 3]) {
    FUZZ_CHECK(file->setName(name) == KREL_OK);
  }
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;

  const KREL_RESULT result = codec->mDescription.open(&codec->mState, 0, nullptr);
  if (result == KREL_OK) {
    CodecPlaylist *playlist = static_cast<CodecPlaylist *>(codec);
    FUZZ_CHECK(playlist->checkOpenInvariants());
    KREL_CODEC_WAVEFORMAT format;
    std::memset(&format, 0xA5, sizeof format);
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    const KREL_CODEC_WAVEFORMAT zero = {};
    FUZZ_CHECK(std::memcmp(&format, &zero, sizeof format) == 0);
    checkTags(codec);
    uint8_t buffer[64];
    uint32_t got = 1;
    FUZZ_CHECK(codec->read(buffer, sizeof buffer, &got) == KREL_OK && got == 0);
    FUZZ_CHECK(codec->setPosition(0, 0, KREL_TIMEUNIT_PCM) == KREL_OK);
  } else {
    // Refusals and file errors only; tags found before a refusal stay sound.
    FUZZ_CHECK(result == KREL_ERR_FORMAT || result == KREL_ERR_FILE_CANNOT_SEEK || result == KREL_ERR_FILE_BAD ||
               result == KREL_ERR_MEMORY);
    checkTags(codec);
  }
  codec->release();
  return 0;
}
