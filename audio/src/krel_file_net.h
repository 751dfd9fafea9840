// The network device: a sound named by an "http://" URL read front to back
// over one plain TCP connection with a small HTTP/1.1 and ICY client. It
// follows redirects (on the first host only, unless the system's init
// flags allow other hosts), decodes chunked bodies, strips ICY in-stream
// metadata and turns "icy-" / "ice-" headers and stream titles into tags.
// "https://" and "mms://" names are refused with 25 before any connection:
// nothing is ever spoken in the clear that was meant for TLS. Not seekable
// (forward skips only).
// Invariants (checkInvariants): the bytes left before metadata are 0 to the
// interval and 0 without one; a metadata buffer exists exactly while an
// interval does; bytes left in a chunk only while chunked; the bytes
// delivered never pass a known content length.
// Threads: open in the creating thread; reads and seeks in one reader at a
// time (the file thread); cancel from any thread (it shuts the socket down
// so that a blocked receive returns; the descriptor is closed only by
// reallyClose). Tags found by reads are queued under a lock and handed to
// the reader of getMetadata.
#ifndef KREL_FILE_NET_H
#define KREL_FILE_NET_H

#include "audio/src/krel_file.h"
#include "audio/src/krel_os_misc.h"

#include <atomic>
#include <cstdint>

namespace Krel {

class Metadata;

class NetFile : public File {
 public:
  enum : int { SERVER_UNKNOWN = -1, SERVER_HTTP = 1, SERVER_ICY = 2, SERVER_ICE = 3 };
  enum : int { STREAM_UNKNOWN = 0, STREAM_OGG = 3, STREAM_MPEG = 4 };
  enum : int { SCHEME_HTTP = 0, SCHEME_HTTPS = 1, SCHEME_MMS = 2 };
  static constexpr uint32_t kLineBytes = 8192;
  static constexpr uint32_t kHostBytes = 1024;
  static constexpr uint32_t kPathBytes = 1024;
  static constexpr uint32_t kCredentialBytes = 4096;
  static constexpr uint32_t kMetadataBytes = 4081;  // 255 x 16 and a terminator
  static constexpr int kMaxRedirects = 16;
  // Header lines a response may have before its empty line.
  static constexpr uint32_t kMaxHeaderLines = 256;

  NetFile();

  // Splits an "http://", "https://" or "mms://" URL (either slash kind,
  // scheme without regard to case) into host, port (80 without one), path
  // ("/" without one; trailing tabs, line feeds and spaces dropped) and the
  // Base64 of the user information before an "@" (empty without). 37 for
  // another scheme, text that does not fit, a port outside 1-65535 or a
  // control character in host or path. credentials may be null.
  static KREL_RESULT parseUrl(const char *url, char *host, uint32_t hostSize, char *credentials,
                              uint32_t credentialsSize, uint16_t *portOut, char *path, uint32_t pathSize,
                              int *schemeOut);

  KREL_RESULT countMemory(MemoryTracker *tracker) override;
  // The tags found since the last call (37 for a null out).
  KREL_RESULT getMetadata(Metadata **tagsOut) override;
  // Network names only while the system allows them (its open refuses
  // them otherwise). 25 for https and mms, 37 for a bad URL or response
  // line, the connect's 43/50/52, 23 for 404, 27 for 401 and 403 (403
  // after one retry with the other user agent), 28 for 407, 29 for
  // 500-505, 30 for 408, 26 for another status, more than
  // kMaxHeaderLines header lines, a redirect without a target, to another
  // host or more than 16 of them.
  KREL_RESULT reallyOpen(const char *name, uint32_t *deviceSizeOut) override;
  KREL_RESULT reallyClose() override;
  // Up to 4096 body bytes; 22 at the end (zero chunk, connection closed,
  // content length reached).
  KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) override;
  // Forward only: 20 before the bytes delivered or when the skip fails.
  KREL_RESULT reallySeek(uint32_t position) override;
  KREL_RESULT reallyCancel() override;
  bool checkInvariants() const;

  // The file layer holds one count of the network layer from the first
  // network open until shutdownAll lets it go.
  static KREL_RESULT holdNetworkLayer();
  static void releaseNetworkLayer();

  bool mCountedSelf;
  std::atomic<int> mSocket;  // -1 when closed
  int mServerKind;
  uint32_t mDelivered;
  int mStatus;
  int32_t mMetaInterval;  // 0: none
  int32_t mMetaLeft;
  char *mMetaBuffer;  // kMetadataBytes of block and as many of scratch
  int mStreamKind;
  bool mChunked;
  uint32_t mChunkLeft;
  uint32_t mContentLength;  // kUnknownLength when the server named none
  bool mEnded;              // the last chunk came
  std::atomic<bool> mCancelled;
  Metadata *mTags;       // found by the reader, under mTagLock
  Metadata *mHandedOut;  // the list getMetadata returns
  KREL_OS_CRITICALSECTION mTagLock;

 private:
  struct OpenWork;
  KREL_RESULT request(OpenWork *work, const char *userAgent, bool withCredentials);
  // The next header line into the work's line: 0, 22 at the empty line
  // that ends the headers (or when the read fails), 26 past
  // kMaxHeaderLines lines.
  KREL_RESULT readHeaderLine(OpenWork *work, uint32_t *linesInOut);
  KREL_RESULT readHeaders(OpenWork *work);
  KREL_RESULT readLocation(OpenWork *work, const char *firstHost, uint16_t *portInOut);
  KREL_RESULT addTag(int tagType, const char *name, const char *value, bool unique);
  // Body bytes through the chunk framing: 0 with all `bytes`, else the
  // receive's result (22 at the end) with *gotOut the bytes that came.
  KREL_RESULT readBody(uint8_t *destination, uint32_t bytes, uint32_t *gotOut);
  KREL_RESULT nextChunk();
  // Reads one metadata block; with `parse` its titles become tags.
  KREL_RESULT readMetadataBlock(bool parse);
  void parseMetadata(uint32_t length);
  void closeSocket();
};

}  // namespace Krel

#endif
