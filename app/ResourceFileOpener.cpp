#include "app/ResourceFileOpener.h"

#include "kernel/MemoryFile.h"
#include "kernel/SystemFile.h"
#include "kernel/TextCodecs.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace App {

namespace {

constexpr UPInt kBlockBytes = 16;
// Reads stay below the 32-bit count of FileObject::Read.
constexpr UPInt kReadChunkBytes = UPInt(1) << 24;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A memory file over a deciphered block that it owns and wipes. Unlike its
// base it stays valid with no bytes, because an enciphered empty file is a
// real (if useless) resource; the block always has at least one byte.
class DecipheredFile : public MemoryFileObject {
 public:
  // block (global heap) holds capacity bytes, the first size of them data.
  DecipheredFile(const String& path, UInt8* block, UPInt capacity, UPInt size)
      : MemoryFileObject(path, block, size, kBorrowData), mpBlock(block), mCapacity(capacity) {}
  ~DecipheredFile() override {
    OPENSSL_cleanse(mpBlock, mCapacity);
    Memory::Free(mpBlock);
  }

  bool IsValid() override { return !mClosed && GetFilePath()[0] != '\0'; }
  SInt32 GetErrorCode() override { return GetFilePath()[0] != '\0' ? kError_None : kError_IOError; }
  bool Close() override {
    bool wasValid = IsValid();
    mClosed = true;
    MemoryFileObject::Close();
    return wasValid;
  }

 private:
  UInt8* mpBlock;
  UPInt mCapacity;
  bool mClosed = false;
};

// AES-256-CBC with a zero IV and PKCS7 padding. out has room for
// inSize + kBlockBytes bytes. False for a length that is not whole blocks
// or for padding that does not check.
bool Decipher(const UInt8* key, const UInt8* in, UPInt inSize, UInt8* out, UPInt* outSizeOut) {
  static const UInt8 kZeroIv[kBlockBytes] = {};
  *outSizeOut = 0;
  if (inSize == 0 || inSize % kBlockBytes != 0) return false;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (!context) return false;
  int updateBytes = 0, finalBytes = 0;
  bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, kZeroIv) == 1 &&
            EVP_DecryptUpdate(context, out, &updateBytes, in, int(inSize)) == 1 &&
            EVP_DecryptFinal_ex(context, out + updateBytes, &finalBytes) == 1;
  // Freeing wipes the key schedule held in the context.
  EVP_CIPHER_CTX_free(context);
  if (!ok) {
    ERR_clear_error();
    return false;
  }
  *outSizeOut = UPInt(updateBytes) + UPInt(finalBytes);
  return true;
}

}  // namespace

// ResourceKey

bool ResourceKey::Parse(const char* hex) {
  Clear();
  if (!hex) return false;
  UInt8 bytes[kSizeBytes];
  UPInt i = 0;
  for (; i < kHexDigits; i += 2) {
    int high = HexDigitValue(hex[i]);
    int low = high < 0 ? -1 : HexDigitValue(hex[i + 1]);
    if (low < 0) break;
    bytes[i / 2] = UInt8(high << 4 | low);
  }
  bool ok = i == kHexDigits && hex[kHexDigits] == '\0';
  if (ok) {
    std::memcpy(mBytes, bytes, kSizeBytes);
    mIsSet = true;
  }
  OPENSSL_cleanse(bytes, sizeof(bytes));
  return ok;
}

void ResourceKey::Assign(const ResourceKey& other) {
  if (&other == this) return;
  std::memcpy(mBytes, other.mBytes, kSizeBytes);
  mIsSet = other.mIsSet;
}

void ResourceKey::Clear() {
  OPENSSL_cleanse(mBytes, kSizeBytes);
  mIsSet = false;
}

bool LoadResourceKey(const char* optionValue, ResourceKey* keyOut, MessageLog* log) {
  if (optionValue) {
    if (keyOut->Parse(optionValue)) return true;
    return LogFailure(log, kMsg_Error, "--ResourceKey must be %u hex digits",
                      unsigned(ResourceKey::kHexDigits));
  }
  const char* value = std::getenv(kResourceKeyVariable);
  if (!value || !*value) {
    keyOut->Clear();
    return true;
  }
  if (keyOut->Parse(value)) return true;
  return LogFailure(log, kMsg_Error, "%s must be %u hex digits", kResourceKeyVariable,
                    unsigned(ResourceKey::kHexDigits));
}

// ResourceFileOpener

ResourceFileOpener::ResourceFileOpener(const ResourceKey& key, MessageLog* log)
    : mpLog(log), mFailureLock(false) {
  mKey.Assign(key);
}

ResourceFileOpener::~ResourceFileOpener() {}

bool ResourceFileOpener::IsResourcePath(const char* path) {
  static const char* const kExtensions[] = {".xml", ".swf", ".mp3"};
  if (!path) return false;
  UPInt length = std::strlen(path);
  if (length < 4) return false;
  const char* tail = path + length - 4;
  for (const char* extension : kExtensions) {
    bool same = true;
    for (int i = 0; i < 4 && same; i++) same = LowerAscii(tail[i]) == extension[i];
    if (same) return true;
  }
  return false;
}

FileObject* ResourceFileOpener::OpenFile(const char* path, SInt32 flags, SInt32 mode) {
  if (!path) return nullptr;
  // Writes (and everything without a key) bypass deciphering.
  if (!mKey.IsSet() || (flags & kOpen_Write) || !IsResourcePath(path))
    return FileOpener::OpenFile(path, flags, mode);
  return OpenDeciphered(path);
}

FileObject* ResourceFileOpener::OpenDeciphered(const char* path) {
  SystemFile* file = new SystemFile(path, kOpen_Read);
  if (!file) return nullptr;
  // A missing file keeps its error code, so that callers may try another
  // name as they do for plain files.
  if (file->GetErrorCode() != kError_None) return file;

  SInt64 length = file->GetLength64();
  if (length < 0) {
    file->Release();
    return Fail(path, "cannot read %s", path);
  }
  if (length > kMaxFileBytes) {
    file->Release();
    return Fail(path, "cannot decipher %s: %lld bytes, above the limit of %lld", path,
                static_cast<long long>(length), static_cast<long long>(kMaxFileBytes));
  }
  UPInt cipherBytes = UPInt(length);
  if (cipherBytes == 0 || cipherBytes % kBlockBytes != 0) {
    file->Release();
    return Fail(path, "cannot decipher %s: wrong resource key or damaged file", path);
  }

  UInt8* cipher = static_cast<UInt8*>(Memory::Alloc(cipherBytes));
  if (!cipher) {
    file->Release();
    return Fail(path, "cannot decipher %s: out of memory for %llu bytes", path,
                static_cast<unsigned long long>(cipherBytes));
  }
  UPInt readBytes = 0;
  while (readBytes < cipherBytes) {
    SInt32 count = SInt32(Min(cipherBytes - readBytes, kReadChunkBytes));
    SInt32 got = file->Read(cipher + readBytes, count);
    if (got <= 0) break;
    readBytes += UPInt(got);
  }
  file->Release();
  if (readBytes != cipherBytes) {
    Memory::Free(cipher);
    return Fail(path, "cannot read %s", path);
  }

  UPInt plainCapacity = cipherBytes + kBlockBytes;
  UInt8* plain = static_cast<UInt8*>(Memory::Alloc(plainCapacity));
  if (!plain) {
    Memory::Free(cipher);
    return Fail(path, "cannot decipher %s: out of memory for %llu bytes", path,
                static_cast<unsigned long long>(plainCapacity));
  }
  UPInt plainBytes = 0;
  bool deciphered = Decipher(mKey.GetBytes(), cipher, cipherBytes, plain, &plainBytes);
  Memory::Free(cipher);
  if (!deciphered) {
    OPENSSL_cleanse(plain, plainCapacity);
    Memory::Free(plain);
    return Fail(path, "cannot decipher %s: wrong resource key or damaged file", path);
  }
  // The file owns plain from here on, also when it cannot be made.
  DecipheredFile* result = new DecipheredFile(String(path), plain, plainCapacity, plainBytes);
  if (!result) {
    OPENSSL_cleanse(plain, plainCapacity);
    Memory::Free(plain);
  }
  return result;
}

FileObject* ResourceFileOpener::Fail(const char* path, const char* format, ...) {
  char text[kMaxFailureChars];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LogError(mpLog ? mpLog : MessageLog::GetGlobalLog(), "%s", text);
  {
    Mutex::Locker lock(&mFailureLock);
    if (!mHasFailure) {
      std::memcpy(mFailure, text, sizeof(text));
      mHasFailure = true;
    }
  }
  return new UnopenedFile(String(path), kError_IOError);
}

bool ResourceFileOpener::HasFailed() const {
  Mutex::Locker lock(&mFailureLock);
  return mHasFailure;
}

bool ResourceFileOpener::GetFailureMessage(char* textOut, UPInt capacity) const {
  Mutex::Locker lock(&mFailureLock);
  if (textOut && capacity > 0) std::snprintf(textOut, capacity, "%s", mFailure);
  return mHasFailure;
}

}  // namespace App
}  // namespace Ambrel
