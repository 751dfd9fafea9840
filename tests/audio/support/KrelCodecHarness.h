// Opens codecs the way sound creation does, over a memory file of the
// test's bytes: the factory makes the object, the file, its length, the
// mode, the system and the exact-length flag are stored, then open runs; a
// failed open releases the codec. Also reference-tool helpers for the
// tests that compare with sox and ffmpeg. One test thread.
#ifndef KREL_CODEC_HARNESS_H
#define KREL_CODEC_HARNESS_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_file_memory.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Krel {

struct DSPSystem;

// A memory file over `bytes` (kept alive by the caller), or null;
// blockSize 0 reads unbuffered.
File *makeMemoryFile(const std::vector<uint8_t> &bytes, uint32_t blockSize = 0);

// A memory file whose device, once the position reaches mStarveAt,
// answers the next mStarves reads with 21 and no bytes (a network stream
// whose data has not arrived yet), then reads on.
class StarvingMemoryFile : public MemoryFile {
 public:
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override;
  uint32_t mStarveAt = 0;
  int mStarves = 0;
};
// One over `bytes` (kept alive by the caller), starving from nothing yet;
// null on failure.
StarvingMemoryFile *makeStarvingMemoryFile(const std::vector<uint8_t> &bytes, uint32_t blockSize, bool seekable);

// What reads through a starving file gave: the bytes, the result that
// ended them, how many reads gave 21 and the bytes before the first one.
struct StarvedRead {
  std::vector<uint8_t> bytes;
  KREL_RESULT end = KREL_OK;
  int starved = 0;
  size_t before = 0;
};
// Opens `description` over `bytes` (seekable and unbuffered, or a stream
// read ahead through 2048-byte blocks), lets the file starve three reads
// from its middle, reads with `piece`-byte reads until one fails with
// anything but 21 (1000 reads at most) and releases the codec; open's
// result.
KREL_RESULT readThroughStarving(const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes,
                                bool seekable, uint32_t piece, StarvedRead *out);

// 0 with the open codec in *codecOut, else open's result.
KREL_RESULT openCodec(const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes,
                      KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, DSPSystem *system, Codec **codecOut,
                      bool seekable = true);

// The same over a file the caller made (the codec takes it over, also
// when the open fails); `length` is the file length the codec is told.
KREL_RESULT openCodecOnFile(const KREL_CODEC_DESCRIPTION_EX *description, File *file, uint32_t length, KREL_MODE mode,
                            KREL_SOUND_CREATE_INFO *info, DSPSystem *system, Codec **codecOut);

// Reads the codec to its end in pieces of `piece` bytes.
std::vector<uint8_t> readAll(Codec *codec, uint32_t piece = 4096);

// Little-endian RIFF building.
void put16(std::vector<uint8_t> *out, uint32_t value);
void put32(std::vector<uint8_t> *out, uint32_t value);
void putChunk(std::vector<uint8_t> *out, const char id[4], const std::vector<uint8_t> &body);
// "RIFF" size "WAVE" followed by `chunks`.
std::vector<uint8_t> riffWave(const std::vector<uint8_t> &chunks);
// A canonical PCM WAV file of interleaved `samples` bytes.
std::vector<uint8_t> pcmWave(int channels, int rate, int bits, const std::vector<uint8_t> &samples);

// Tool helpers: true when the program is on the PATH; runs a shell command,
// true on exit status 0; reads a whole file; a fresh temporary directory.
bool haveTool(const char *name);
bool runCommand(const std::string &command);
// The command's standard output, or "failed" when it exits with an error.
std::string commandOutput(const std::string &command);
std::vector<uint8_t> readFileBytes(const std::string &path);
std::string makeTempDir();

}  // namespace Krel

#endif
