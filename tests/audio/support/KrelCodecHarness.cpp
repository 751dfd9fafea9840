#include "KrelCodecHarness.h"

#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

namespace Krel {

namespace {

// A memory file of class F over `bytes` from the engine pool, or null.
template <typename F>
F *makeFileOf(const std::vector<uint8_t> &bytes, uint32_t blockSize) {
  void *storage = KREL_Memory_Calloc(sizeof(F));
  if (!storage) {
    return nullptr;
  }
  F *file = new (storage) F();
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  static const uint8_t kEmpty = 0;
  const char *data = reinterpret_cast<const char *>(bytes.empty() ? &kEmpty : bytes.data());
  if (file->init(nullptr, length, blockSize) != KREL_OK || file->open(data, length, 0, nullptr) != KREL_OK) {
    file->~F();
    KREL_Memory_Free(storage);
    return nullptr;
  }
  return file;
}

}  // namespace

File *makeMemoryFile(const std::vector<uint8_t> &bytes, uint32_t blockSize) {
  return makeFileOf<MemoryFile>(bytes, blockSize);
}

KREL_RESULT StarvingMemoryFile::reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) {
  *deliveredOut = 0;
  if (mPosition >= mStarveAt && mStarves > 0) {
    --mStarves;
    return KREL_ERR_FILE_STARVED;
  }
  if (mPosition < mStarveAt && mStarves > 0 && bytes > mStarveAt - mPosition) bytes = mStarveAt - mPosition;
  return MemoryFile::reallyRead(destination, bytes, deliveredOut);
}

StarvingMemoryFile *makeStarvingMemoryFile(const std::vector<uint8_t> &bytes, uint32_t blockSize, bool seekable) {
  StarvingMemoryFile *file = makeFileOf<StarvingMemoryFile>(bytes, blockSize);
  if (file && !seekable) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  return file;
}

KREL_RESULT readThroughStarving(const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes,
                                bool seekable, uint32_t piece, StarvedRead *out) {
  *out = StarvedRead();
  StarvingMemoryFile *file = makeStarvingMemoryFile(bytes, seekable ? 0 : 2048, seekable);
  if (!file) {
    return KREL_ERR_MEMORY;
  }
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  Codec *codec = nullptr;
  const KREL_RESULT result = openCodecOnFile(description, file, length, 0, nullptr, nullptr, &codec);
  if (result != KREL_OK) {
    return result;
  }
  file->mStarveAt = length / 2;
  file->mStarves = 3;
  std::vector<uint8_t> buffer(piece);
  for (int i = 0; i < 1000; ++i) {
    uint32_t got = 0;
    out->end = codec->read(buffer.data(), piece, &got);
    out->bytes.insert(out->bytes.end(), buffer.begin(), buffer.begin() + got);
    if (out->end == KREL_ERR_FILE_STARVED && out->starved++ == 0) out->before = out->bytes.size();
    if (out->end != KREL_OK && out->end != KREL_ERR_FILE_STARVED) break;
  }
  codec->release();
  return KREL_OK;
}

KREL_RESULT openCodec(const KREL_CODEC_DESCRIPTION_EX *description, const std::vector<uint8_t> &bytes,
                      KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, DSPSystem *system, Codec **codecOut,
                      bool seekable) {
  // A stream reads ahead through one block, as a network stream does.
  File *file = makeMemoryFile(bytes, seekable ? 0 : 2048);
  if (!file) {
    return KREL_ERR_MEMORY;
  }
  if (!seekable) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  return openCodecOnFile(description, file, static_cast<uint32_t>(bytes.size()), mode, info, system, codecOut);
}

KREL_RESULT openCodecOnFile(const KREL_CODEC_DESCRIPTION_EX *description, File *file, uint32_t length, KREL_MODE mode,
                            KREL_SOUND_CREATE_INFO *info, DSPSystem *system, Codec **codecOut) {
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  KREL_RESULT result = factory ? factory->createCodec(description, &codec) : KREL_ERR_MEMORY;
  if (factory) {
    factory->release();
  }
  if (result != KREL_OK) {
    file->close();
    file->~File();
    KREL_Memory_Free(file);
    return result;
  }
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = mode;
  codec->mRequestedMode = mode;
  codec->mSystem = system;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  result = codec->mDescription.open(&codec->mState, mode, info);
  if (result != KREL_OK) {
    codec->release();
    return result;
  }
  *codecOut = codec;
  return KREL_OK;
}

std::vector<uint8_t> readAll(Codec *codec, uint32_t piece) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(piece);
  for (int guard = 0; guard < 1 << 20; ++guard) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(buffer.data(), piece, &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    if (result != KREL_OK || got == 0) {
      break;
    }
  }
  return out;
}

void put16(std::vector<uint8_t> *out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t> *out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void putChunk(std::vector<uint8_t> *out, const char id[4], const std::vector<uint8_t> &body) {
  out->insert(out->end(), id, id + 4);
  put32(out, static_cast<uint32_t>(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  if (body.size() & 1) {
    out->push_back(0);
  }
}

std::vector<uint8_t> riffWave(const std::vector<uint8_t> &chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  put32(&out, static_cast<uint32_t>(chunks.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

std::vector<uint8_t> pcmWave(int channels, int rate, int bits, const std::vector<uint8_t> &samples) {
  std::vector<uint8_t> format;
  put16(&format, 1);
  put16(&format, static_cast<uint32_t>(channels));
  put32(&format, static_cast<uint32_t>(rate));
  put32(&format, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(&format, static_cast<uint32_t>(channels * bits / 8));
  put16(&format, static_cast<uint32_t>(bits));
  std::vector<uint8_t> chunks;
  putChunk(&chunks, "fmt ", format);
  putChunk(&chunks, "data", samples);
  return riffWave(chunks);
}

bool haveTool(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool runCommand(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string commandOutput(const std::string &command) {
  std::string out;
  FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return "failed";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  return pclose(p) == 0 ? out : "failed";
}

std::vector<uint8_t> readFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string makeTempDir() {
  char pattern[] = "/tmp/krelcodecXXXXXX";
  const char *dir = mkdtemp(pattern);
  return dir ? std::string(dir) : std::string();
}

}  // namespace Krel
