// The block heap: a best-fit allocator inside one fixed memory region that
// never asks for more memory, in the form of the published dlmalloc 2.8 for
// a single region: its state (bin maps, 32 small bins of 8-byte spacing, 32
// size bins, the designated victim and the top chunk) sits at the 8-byte
// aligned start of the region, the rest less a 40-byte footer is the first
// top chunk. Sizes and links are 32-bit (links are offsets from the state),
// so a heap spans at most 0xFFFFEE07 bytes on any machine.
//
// Chunk: {previous size (valid when the previous chunk is free), size |
// previous-in-use 1 | in-use 2}, then the payload; a free chunk keeps its
// links in its payload and its size in the next chunk's first word.
// Invariants (check()): chunk sizes are multiples of 8 and at least 16, no
// two free chunks touch, every free chunk but the top and the victim is in
// the bin of its size, and the bins' map bits say which bins hold chunks.
// Not thread-safe: the memory pool locks around every call.
#ifndef KREL_BLOCKHEAP_H
#define KREL_BLOCKHEAP_H

#include <cstddef>
#include <cstdint>

namespace Krel {

class BlockHeap {
 public:
  static constexpr uint32_t kMinCapacity = 505;
  static constexpr uint32_t kMaxCapacity = 0xFFFFEE07u;
  static constexpr uint32_t kMaxRequest = 0xFFFFFFBFu;

  // The heap placed at `base`, or null when the capacity is below 505 or
  // above 0xFFFFEE07 bytes.
  static BlockHeap *create(void *base, uint32_t capacity);
  void *malloc(uint32_t size);
  void free(void *address);
  void *realloc(void *address, uint32_t size);
  // Bytes the caller may use at an address the heap gave out.
  static uint32_t usableSize(const void *address);

  // The region's first byte and length as created.
  uint32_t capacity() const { return mCapacity; }
  // Bytes the top chunk still has.
  uint32_t topSize() const { return mTopSize; }
  // Walks every chunk and bin; false when an invariant above fails.
  bool check() const;

 private:
  BlockHeap() = default;
  uint8_t *at(uint32_t offset) const { return const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(this)) + offset; }
  uint32_t offsetOf(const void *p) const {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t *>(p) - reinterpret_cast<const uint8_t *>(this));
  }
  static uint32_t &head(uint8_t *chunk) { return reinterpret_cast<uint32_t *>(chunk)[1]; }
  static uint32_t &prevFoot(uint8_t *chunk) { return reinterpret_cast<uint32_t *>(chunk)[0]; }
  static uint32_t &fd(uint8_t *chunk) { return reinterpret_cast<uint32_t *>(chunk)[2]; }
  static uint32_t &bk(uint8_t *chunk) { return reinterpret_cast<uint32_t *>(chunk)[3]; }
  static uint32_t binIndex(uint32_t size);
  uint32_t &binHead(uint32_t index);
  void insertChunk(uint32_t chunk, uint32_t size);
  void unlinkChunk(uint32_t chunk, uint32_t size);
  uint32_t takeFromBins(uint32_t size);
  uint8_t *carve(uint32_t chunk, uint32_t chunkSize, uint32_t size, bool remainderIsVictim);
  void replaceVictim(uint32_t chunk, uint32_t size);

  uint32_t mMagic;
  uint32_t mSmallMap;
  uint32_t mTreeMap;
  uint32_t mVictimSize;
  uint32_t mVictim;
  uint32_t mTopSize;
  uint32_t mTop;
  uint32_t mCapacity;
  uint32_t mFootprint;
  uint32_t mMaxFootprint;
  uint32_t mSmallBins[32];
  uint32_t mTreeBins[32];
};

}  // namespace Krel

#endif
