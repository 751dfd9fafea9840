// Rules the sample-bank codecs ("QPK4" and "QPK5" banks) apply the same
// way: the inclusion list, IMA ADPCM blocks, the widening of a sub-sound to
// the bank's channel count, frame sizes by format, PCM byte fixes, the DSP
// codec pools for compressed samples, the output's channel check and the
// inner codec objects a bank owns.
#ifndef KREL_CODEC_QPKBANK_H
#define KREL_CODEC_QPKBANK_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace Krel {

struct DSPSystem;
class CodecMPEG;
class CodecCELT;

namespace QPKBank {

// Little-endian fields of bank headers.
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void putLe32(uint8_t *p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
// A bank hash of all zero bytes: the bank is not shared between opens.
inline bool hashIsZero(const uint8_t *hash, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    if (hash[i]) return false;
  }
  return true;
}

// The caller's inclusion list applies when its length equals the requested
// sub-sound count.
bool inclusionApplies(const KREL_SOUND_CREATE_INFO *info);

// Whether file sample `index` is in the inclusion list; 37 when an entry
// met before the answer is not below `sampleCount` (negative included).
KREL_RESULT inInclusionList(const int32_t *list, int count, uint32_t sampleCount, uint32_t index, bool *included);

// Decodes one IMA ADPCM block of 64 samples per channel (36 bytes per
// channel) into 64 interleaved PCM16 frames: mono as the WAV codec lays it
// out, stereo too when `wavStereo`, otherwise (and for more channels)
// gathered from 2-byte units (channel i owns units i, i + channels, ...).
// 19 for a bad header, 37 for channels outside 1-255.
KREL_RESULT decodeAdpcmBlock(const uint8_t *block, int channels, bool wavStereo, int16_t *out);

// Widens `frames` frames of `channels` channels of `unit` bytes in place
// to `width` channels, last frame first: a mono unit is copied into every
// channel, more channels are copied and the rest set to zero. The buffer
// holds frames x width x unit bytes. Returns the widened byte count.
uint32_t widenInPlace(uint8_t *data, uint32_t frames, uint32_t unit, int channels, int width);

// Bytes of one frame of `format` for `channels` channels (0 for formats
// with no fixed frame).
int32_t frameBytes(KREL_SOUND_FORMAT format, int channels);

// Read PCM as the engine wants it: 8-bit data has its top bit flipped;
// big-endian 16-bit and float data are swapped to the host order.
void fixPcm(KREL_SOUND_FORMAT format, bool bigEndian, uint8_t *data, uint32_t bytes);

// IMA ADPCM block, block-sample and PCM buffer sizes of `codec` for a bank
// of `channels` channels (a mono bank takes a stereo bank's buffers).
void setAdpcmSizes(Codec *codec, int channels);

// The byte offset of PCM sample `position` in data of `format` and
// `channels` channels (compressed frames count in bytes); 25 for formats
// without one.
KREL_RESULT byteOffset(KREL_SOUND_FORMAT format, uint64_t position, uint64_t channels, uint64_t *offsetOut);

// After a seek to the IMA ADPCM block holding `position`: reads and drops
// the block's frames before it through the bank's read, at the `width`
// channels read delivers. A read failure is returned.
KREL_RESULT dropAdpcmFrames(Codec *bank, uint32_t position, int width);

// Makes the system's DSP codec pool for compressed samples of `format`
// when it is still empty. 77 for IMA ADPCM, MPEG or Vorbis above two
// channels; 25 when the system has no pool for IMA ADPCM or MPEG; the
// pool's own failure otherwise.
KREL_RESULT prepareDecoderPool(DSPSystem *system, KREL_SOUND_FORMAT format, int channels);

// A bank that asks for the output check plays only where a sample of
// `format` is one voice: 25 when the output's sample channel limit is
// above 1. 0 when the system has no such limit.
KREL_RESULT checkOutputLimit(DSPSystem *system, KREL_MODE mode, KREL_SOUND_FORMAT format);

// A codec object of `description` from the engine pool, as the factory
// makes one; none when the pool is out of memory.
Codec *makeInnerCodec(const KREL_CODEC_DESCRIPTION_EX *description);
template <typename T>
T *makeInner(const KREL_CODEC_DESCRIPTION_EX *description) {
  return static_cast<T *>(makeInnerCodec(description));
}

// An inner MPEG codec that decodes: its frame decoder state and a PCM
// buffer of one frame of `channels` channels (two for mono). 43 when the
// pool is out of memory.
KREL_RESULT setUpMpegDecoding(CodecMPEG *mpeg, int channels);

// An inner CELT codec that decodes: a PCM buffer of one frame of
// `channels` channels (two for mono) and its decoders.
KREL_RESULT setUpCeltDecoding(CodecCELT *celt, int channels);

// Starts an inner codec's decoding over: its PCM buffer emptied and
// zeroed, then its own reset.
void resetInner(Codec *inner);

// Points an inner codec at sample data starting at `start` of the bank's
// file, its PCM buffer emptied.
void aimInner(Codec *inner, File *file, uint32_t start);

// Releases an inner codec whose file and wave format are its bank's,
// without closing that file; with `dropBlock` it also forgets the block
// buffer it was lent.
void releaseInner(Codec *codec, bool dropBlock);

// A zeroed buffer of `bytes` from the engine pool whose 16-byte aligned
// start is *alignedOut; the allocation to free, or none.
void *alignedAlloc(uint32_t bytes, uint8_t **alignedOut);

// What the list of shared sample-header blocks keeps of every bank: its
// key (the bank header with the sample count replaced by the exposed
// count), `extraUsers` (the opens after the creating one), `loading` (set
// until the creating open has set the block up) and `failure` (that open's
// result when it failed; a failed entry is never joined again). A codec's
// shared header derives from it. Invariants: keyBytes <= sizeof key; an
// entry is in its list from its creation until its last user leaves.
struct SharedEntry {
  LinkedListNode node;
  uint32_t keyBytes;
  uint8_t key[64];
  int extraUsers;
  std::atomic<uint8_t> loading;
  std::atomic<KREL_RESULT> failure;
};

// A process-wide list of shared headers of one bank kind under one lock.
class SharedList {
 public:
  static constexpr uint32_t kPollMs = 5;

  // Under the lock: with `search`, joins the entry of the same key that
  // has not failed (extraUsers + 1, *joined); otherwise links a new Node
  // (from the engine pool) at the end with the key and `loading` set. 43
  // when the pool is out of memory.
  template <class Node>
  KREL_RESULT join(const uint8_t *key, uint32_t keyBytes, bool search, Node **out, bool *joined) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    *joined = false;
    if (SharedEntry *found = search ? findLocked(key, keyBytes) : nullptr) {
      ++found->extraUsers;
      *out = static_cast<Node *>(found);
      *joined = true;
      return KREL_OK;
    }
    void *memory = KREL_Memory_Calloc(sizeof(Node));
    if (!memory) return KREL_ERR_MEMORY;
    Node *node = new (memory) Node();
    addLocked(node, key, keyBytes);
    *out = node;
    return KREL_OK;
  }
  // A joining open: waits (polling outside the lock) until the creator is
  // done; its failure, or 0.
  static KREL_RESULT waitLoaded(SharedEntry *entry);
  // The creating open is done: `failure` 0, or what waiting opens get.
  static void finishLoading(SharedEntry *entry, KREL_RESULT failure);
  // Takes back a join (a failure right after it).
  void undoJoin(SharedEntry *entry);
  // Leaves the entry: true when this was its last user; it is then out of
  // the list and the caller frees it.
  bool leave(SharedEntry *entry);
  // Entries in the list, and their extra users summed.
  int count();
  int extraUsers();

 private:
  SharedEntry *findLocked(const uint8_t *key, uint32_t keyBytes);
  void addLocked(SharedEntry *entry, const uint8_t *key, uint32_t keyBytes);
  LinkedListNode &headLocked();

  std::recursive_mutex mLock;
  LinkedListNode mHead = {nullptr, nullptr, nullptr};
};

// Frees an entry `leave` gave back.
template <class Node>
void freeEntry(Node *node) {
  node->~Node();
  KREL_Memory_Free(node);
}

}  // namespace QPKBank

}  // namespace Krel

#endif
