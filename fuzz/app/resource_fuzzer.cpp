// The resource file opener under untrusted resource files. The input is
// written as an enciphered ".swf" and opened with a fixed key: the open
// either fails cleanly (unopened file, failure recorded and logged without
// the key) or gives a file that reads to its end with the bytes EVP
// deciphers from the input. The input enciphered with EVP must open as
// exactly the input, read in chunks of a size taken from the input.
#include "app/ResourceFileOpener.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::App;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr const char kKeyHex[] = "3c1f0e2d4b5a69788796a5b4c3d2e1f000112233445566778899aabbccddeeff";

typedef std::vector<unsigned char> Bytes;

const Bytes& KeyBytes() {
  static const Bytes sKey = [] {
    Bytes key;
    for (size_t i = 0; i < 64; i += 2) key.push_back((unsigned char)std::strtoul(std::string(kKeyHex + i, 2).c_str(), nullptr, 16));
    return key;
  }();
  return sKey;
}

// AES-256-CBC, zero IV, PKCS7; false when EVP refuses (deciphering only).
bool Cipher(bool encipher, const Bytes& in, Bytes* out) {
  static const unsigned char kIv[16] = {};
  out->assign(in.size() + 16, 0);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  FUZZ_CHECK(context);
  bool ok = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, KeyBytes().data(), kIv, encipher ? 1 : 0) == 1 &&
            EVP_CipherUpdate(context, out->data(), &n1, in.data(), int(in.size())) == 1 &&
            EVP_CipherFinal_ex(context, out->data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(context);
  out->resize(ok ? size_t(n1 + n2) : 0);
  return ok;
}

// Keeps every message, to check that none carries the key.
class KeepingLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32, const char* format, va_list args) override {
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    Texts.push_back(text);
  }
  std::vector<std::string> Texts;
};

bool HoldsKey(const std::string& text) {
  std::string lower;
  for (char c : text) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string raw(KeyBytes().begin(), KeyBytes().end());
  return lower.find(kKeyHex) != std::string::npos || lower.find(std::string(kKeyHex, 16)) != std::string::npos ||
         text.find(raw.substr(0, 8)) != std::string::npos;
}

const std::string& Folder() {
  static const std::string sFolder = [] {
    const char* bases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
      if (!base) continue;
      std::string dir = std::string(base) + "/resourcefuzzXXXXXX";
      if (mkdtemp(&dir[0])) return dir;
    }
    return std::string();
  }();
  FUZZ_CHECK(!sFolder.empty());
  return sFolder;
}

std::string sWritten[2];

void RemoveFolder() {
  for (const std::string& path : sWritten)
    if (!path.empty()) unlink(path.c_str());
  rmdir(Folder().c_str());
}

std::string WriteFile(int slot, const char* name, const Bytes& bytes) {
  const std::string path = Folder() + "/" + name;
  if (sWritten[0].empty() && sWritten[1].empty()) atexit(RemoveFolder);
  sWritten[slot] = path;
  FILE* f = fopen(path.c_str(), "wb");
  FUZZ_CHECK(f);
  FUZZ_CHECK(bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  FUZZ_CHECK(fclose(f) == 0);
  return path;
}

// Reads the file to its end in chunks of chunk bytes.
Bytes ReadToEnd(FileObject* file, size_t chunk) {
  Bytes all;
  std::vector<unsigned char> buffer(chunk);
  const SInt64 length = file->GetLength64();
  FUZZ_CHECK(length >= 0);
  for (;;) {
    const SInt32 got = file->Read(buffer.data(), SInt32(chunk));
    FUZZ_CHECK(got >= 0 && size_t(got) <= chunk);
    if (got == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    FUZZ_CHECK(all.size() <= size_t(length));
  }
  FUZZ_CHECK(all.size() == size_t(length));
  FUZZ_CHECK(file->Tell64() == length);
  return all;
}

void Run(const ResourceKey& key, const uint8_t* data, size_t size) {
  const Bytes input(data, data + size);
  const size_t chunk = size ? 1 + data[0] % 97 + (data[size - 1] & 1) * 4096 : 16;

  // The input as it stands: what EVP deciphers, or a clean failure.
  {
    KeepingLog log;
    Ptr<ResourceFileOpener> opener = Ptr<ResourceFileOpener>::Adopt(new ResourceFileOpener(key, &log));
    const std::string path = WriteFile(0, "input.swf", input);
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFile(path.c_str()));
    FUZZ_CHECK(file);
    Bytes expected;
    const bool deciphers = Cipher(false, input, &expected);
    char message[ResourceFileOpener::kMaxFailureChars];
    if (file->GetErrorCode() == kError_None) {
      FUZZ_CHECK(deciphers && file->IsValid() && !opener->HasFailed());
      FUZZ_CHECK(!opener->GetFailureMessage(message, sizeof message) && message[0] == '\0');
      FUZZ_CHECK(ReadToEnd(file.Get(), chunk) == expected);
    } else {
      FUZZ_CHECK(!deciphers && !file->IsValid() && file->GetErrorCode() == kError_IOError);
      FUZZ_CHECK(opener->HasFailed() && opener->GetFailureMessage(message, sizeof message));
      FUZZ_CHECK(message[0] != '\0' && !HoldsKey(message));
      FUZZ_CHECK(!log.Texts.empty());
    }
    for (const std::string& text : log.Texts) FUZZ_CHECK(!HoldsKey(text));
  }

  // The input enciphered opens as exactly the input; without a key the
  // same file reads as it stands.
  {
    Bytes cipher;
    FUZZ_CHECK(Cipher(true, input, &cipher));
    const std::string path = WriteFile(1, "enciphered.SWF", cipher);
    KeepingLog log;
    Ptr<ResourceFileOpener> opener = Ptr<ResourceFileOpener>::Adopt(new ResourceFileOpener(key, &log));
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFile(path.c_str()));
    FUZZ_CHECK(file && file->GetErrorCode() == kError_None && file->IsValid());
    FUZZ_CHECK(ReadToEnd(file.Get(), chunk) == input);
    FUZZ_CHECK(!opener->HasFailed() && log.Texts.empty());

    ResourceKey none;
    Ptr<ResourceFileOpener> plain = Ptr<ResourceFileOpener>::Adopt(new ResourceFileOpener(none, &log));
    Ptr<FileObject> raw = Ptr<FileObject>::Adopt(plain->OpenFile(path.c_str()));
    FUZZ_CHECK(raw && raw->GetErrorCode() == kError_None);
    FUZZ_CHECK(ReadToEnd(raw.Get(), chunk) == cipher);
  }
  // Forked workers may end without exit handlers: leave no file behind.
  for (const std::string& path : sWritten) unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  static ResourceKey* sKey = [] {
    ResourceKey* key = new ResourceKey;
    FUZZ_CHECK(key->Parse(kKeyHex));
    return key;
  }();
  if (size > kMaxInput) return 0;
  // Every block of the global heap a run takes is given back.
  const UPInt blocks = Memory::GetGlobalHeap()->GetBlockCount();
  Run(*sKey, data, size);
  FUZZ_CHECK(Memory::GetGlobalHeap()->GetBlockCount() == blocks);
  return 0;
}
