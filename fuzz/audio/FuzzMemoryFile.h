// Shared by the codec fuzz targets: the fuzz input as an engine memory file.
#ifndef KREL_FUZZ_MEMORY_FILE_H
#define KREL_FUZZ_MEMORY_FILE_H

#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"

#include <cstdint>
#include <new>

// A memory file over `size` bytes at `data` (read in place), reading ahead
// through `blockSize` bytes when not 0; null when it cannot be made.
inline Krel::File *fuzzMemoryFile(const uint8_t *data, uint32_t size, uint32_t blockSize) {
  void *storage = KREL_Memory_Calloc(sizeof(Krel::MemoryFile));
  if (!storage) {
    return nullptr;
  }
  Krel::MemoryFile *file = new (storage) Krel::MemoryFile();
  if (file->init(nullptr, size, blockSize) != KREL_OK ||
      file->open(reinterpret_cast<const char *>(data), size, 0, nullptr) != KREL_OK) {
    file->~MemoryFile();
    KREL_Memory_Free(storage);
    return nullptr;
  }
  return file;
}

#endif
