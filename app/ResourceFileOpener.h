// The resource file opener (loader state 9) and its key. With a key, files
// ending ".xml", ".swf" or ".mp3" (any case) opened for reading are read
// whole and deciphered with AES-256-CBC (zero IV, PKCS7 padding) into a
// memory file that owns, and on release wipes, the plain bytes. Every other
// file, and every file when no key is set, opens through the default opener.
//
// The key is fixed at construction and wiped with the opener; it never
// reaches a log. A resource that cannot be read or deciphered makes the
// open fail, is logged, and is kept as the opener's failure message for the
// application to show before it quits. Any thread may call the opener.
#ifndef AMBREL_APP_RESOURCEFILEOPENER_H
#define AMBREL_APP_RESOURCEFILEOPENER_H

#include "kernel/Mutex.h"
#include "movie/load/FileOpener.h"

namespace Ambrel {
namespace App {

// A 32-byte AES key, or none. The bytes are wiped on Clear and destruction.
class ResourceKey {
 public:
  static constexpr UPInt kSizeBytes = 32;
  static constexpr UPInt kHexDigits = 2 * kSizeBytes;

  ResourceKey() {}
  ~ResourceKey() { Clear(); }
  ResourceKey(const ResourceKey&) = delete;
  ResourceKey& operator=(const ResourceKey&) = delete;

  // Sets the key from exactly 64 hex digits (either case, nothing else).
  // Any other text clears the key and answers false.
  bool Parse(const char* hex);
  void Assign(const ResourceKey& other);
  void Clear();

  bool IsSet() const { return mIsSet; }
  // kSizeBytes bytes, meaningful only while IsSet.
  const UInt8* GetBytes() const { return mBytes; }

 private:
  UInt8 mBytes[kSizeBytes] = {};
  bool mIsSet = false;
};

// The environment variable that holds the key when no option gives one.
constexpr const char kResourceKeyVariable[] = "VYX_RESOURCE_KEY";

// Reads the key from optionValue (the "--ResourceKey" value; null when the
// option is absent), else from kResourceKeyVariable; an empty variable
// counts as unset. With neither, *keyOut is cleared and the answer is true.
// A value that is not 64 hex digits clears *keyOut, is logged by its source
// (never its text) and answers false.
bool LoadResourceKey(const char* optionValue, ResourceKey* keyOut, MessageLog* log);

class ResourceFileOpener : public Vyx::FileOpener {
 public:
  // Largest resource file read into memory.
  static constexpr SInt64 kMaxFileBytes = SInt64(256) << 20;
  static constexpr UPInt kMaxFailureChars = 512;

  // key is copied (it may be unset). log (not owned, may be null for the
  // global log at each call) receives the failures.
  ResourceFileOpener(const ResourceKey& key, MessageLog* log);
  ~ResourceFileOpener() override;

  // Plain files as the default opener does. A resource with a key: a
  // deciphered memory file; when the file is missing or cannot be opened,
  // the unopened system file with its error code; when it cannot be read or
  // deciphered or is too large, an unopened file with kError_IOError (the
  // failure is logged and recorded). Null only when out of memory.
  FileObject* OpenFile(const char* path, SInt32 flags = kOpen_Read | kOpen_Buffered,
                       SInt32 mode = kOpen_DefaultMode) override;

  bool HasKey() const { return mKey.IsSet(); }
  // True once a resource failed to read or decipher.
  bool HasFailed() const;
  // Copies the first failure's message ("" when none) into textOut, which
  // has room for capacity bytes (capacity > 0); answers HasFailed.
  bool GetFailureMessage(char* textOut, UPInt capacity) const;

  // True for paths that end in ".xml", ".swf" or ".mp3", in any case.
  static bool IsResourcePath(const char* path);

 private:
  FileObject* OpenDeciphered(const char* path);
  // Logs, records the first failure, and answers an unopened file.
  FileObject* Fail(const char* path, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);

  ResourceKey mKey;
  MessageLog* mpLog;
  mutable Mutex mFailureLock;
  char mFailure[kMaxFailureChars] = {};
  bool mHasFailure = false;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_RESOURCEFILEOPENER_H
