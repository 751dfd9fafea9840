#include "audio/src/krel_file_net.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_net.h"
#include "audio/src/krel_string.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Krel {

namespace {

constexpr KREL_TAGTYPE kTagIcy = 4;
constexpr KREL_TAGTYPE kTagIce = 5;
constexpr uint32_t kMaxReceive = 4096;
constexpr uint32_t kChunkLineBytes = 257;
constexpr uint32_t kMaxSkipBuffer = 16384;
constexpr uint32_t kWideNameUnits = 512;
constexpr uint32_t kNameChars = 1024;
constexpr char kAlternativeUserAgent[] = "Mozilla/4.0 (compatible; KrelEx 4.44.14)";

std::mutex sLayerLock;
bool sLayerHeld = false;

struct Scheme {
  const char *prefix;
  int kind;
};
const Scheme kSchemes[] = {
    {"http://", NetFile::SCHEME_HTTP},   {"http:\\\\", NetFile::SCHEME_HTTP}, {"https://", NetFile::SCHEME_HTTPS},
    {"https:\\\\", NetFile::SCHEME_HTTPS}, {"mms://", NetFile::SCHEME_MMS},   {"mms:\\\\", NetFile::SCHEME_MMS},
};

bool isBlank(char c) { return c == '\t' || c == '\n' || c == ' '; }
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool hasControl(const char *text) {
  for (; *text; ++text) {
    if (isControl(*text)) {
      return true;
    }
  }
  return false;
}

// The value after a header name (in any case) when the line starts with
// it, else null.
const char *headerValue(const char *line, const char *name) {
  const int n = strLength(name);
  if (strCompareNoCaseN(line, name, n) != 0) {
    return nullptr;
  }
  const char *value = line + n;
  while (isBlank(*value)) {
    ++value;
  }
  return value;
}

// A decimal number below 2^32 - 1; false for no digits or an overflow.
bool parseDecimal(const char *text, uint32_t *valueOut) {
  uint64_t value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (value >= 0xFFFFFFFFu) {
      return false;
    }
  }
  *valueOut = static_cast<uint32_t>(value);
  return digits > 0;
}

bool endsWithNoCase(const char *text, const char *suffix) {
  const int n = strLength(text);
  const int m = strLength(suffix);
  return n > m && strCompareNoCaseN(text + n - m, suffix, m) == 0;
}

struct HeaderTag {
  const char *header;
  const char *tag;
};
const HeaderTag kIcyHeaders[] = {
    {"icy-br:", "icy-br"},         {"icy-pub:", "icy-pub"},     {"icy-notice1:", "icy-notice1"},
    {"icy-notice2:", "icy-notice2"}, {"icy-name:", "icy-name"}, {"icy-genre:", "icy-genre"},
    {"icy-url:", "icy-url"},       {"icy-irc:", "icy-irc"},     {"icy-icq:", "icy-icq"},
    {"icy-aim:", "icy-aim"},
};
const HeaderTag kIceHeaders[] = {
    {"ice-bitrate: ", "ice-bitrate"},       {"ice-description: ", "ice-description"},
    {"ice-public: ", "ice-public"},         {"ice-name: ", "ice-name"},
    {"ice-genre: ", "ice-genre"},           {"ice-url: ", "ice-url"},
    {"ice-irc: ", "ice-irc"},               {"ice-icq: ", "ice-icq"},
    {"ice-aim: ", "ice-aim"},               {"ice-audio-info: ", "ice-audio-info"},
    {"ice-private: ", "ice-private"},
};

// The value of `key` (e.g. "StreamTitle='") in metadata text copied into
// out (terminated): up to the closing "';", else to the end of the text
// without a trailing quote. False when the key is absent.
bool metadataValue(const char *text, const char *key, char *out, uint32_t outSize) {
  const char *start = std::strstr(text, key);
  if (!start) {
    return false;
  }
  start += strLength(key);
  const char *end = std::strstr(start, "';");
  if (!end) {
    end = start + strLength(start);
    if (end > start && end[-1] == '\'') {
      --end;
    }
  }
  uint32_t length = static_cast<uint32_t>(end - start);
  if (length >= outSize) {
    length = outSize - 1;
  }
  std::memcpy(out, start, length);
  out[length] = 0;
  return true;
}

}  // namespace

// What an open needs besides the file: the request and line buffer, the
// prefixed redirect target, the current host, path and credentials.
struct NetFile::OpenWork {
  char line[kLineBytes];
  char location[kLineBytes + 8];
  char url[kNameChars + 1];
  char host[kHostBytes];
  char path[kPathBytes];
  char credentials[kCredentialBytes];
  uint16_t port;
};

NetFile::NetFile()
    : mCountedSelf(false),
      mSocket(Net::kNoSocket),
      mServerKind(SERVER_UNKNOWN),
      mDelivered(0),
      mStatus(0),
      mMetaInterval(0),
      mMetaLeft(0),
      mMetaBuffer(nullptr),
      mStreamKind(STREAM_UNKNOWN),
      mChunked(false),
      mChunkLeft(0),
      mContentLength(kUnknownLength),
      mEnded(false),
      mCancelled(false),
      mTags(nullptr),
      mHandedOut(nullptr),
      mTagLock(nullptr) {
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_SEEKABLE));
  mDeviceKind = DEVICE_NETWORK;
}

KREL_RESULT NetFile::holdNetworkLayer() {
  std::lock_guard<std::mutex> hold(sLayerLock);
  if (sLayerHeld) {
    return KREL_OK;
  }
  const KREL_RESULT result = KREL_OS_Net_Init();
  sLayerHeld = result == KREL_OK;
  return result;
}

void NetFile::releaseNetworkLayer() {
  std::lock_guard<std::mutex> hold(sLayerLock);
  if (sLayerHeld) {
    KREL_OS_Net_Shutdown();
    sLayerHeld = false;
  }
}

KREL_RESULT NetFile::parseUrl(const char *url, char *host, uint32_t hostSize, char *credentials,
                              uint32_t credentialsSize, uint16_t *portOut, char *path, uint32_t pathSize,
                              int *schemeOut) {
  if (!url || !host || hostSize == 0 || !portOut || !path || pathSize < 2 || !schemeOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  const char *rest = nullptr;
  for (const Scheme &scheme : kSchemes) {
    const int n = strLength(scheme.prefix);
    if (strCompareNoCaseN(url, scheme.prefix, n) == 0) {
      rest = url + n;
      *schemeOut = scheme.kind;
      break;
    }
  }
  if (!rest) {
    return KREL_ERR_INVALID_PARAM;
  }
  const char *slash = std::strchr(rest, '/');
  const char *at = std::strchr(rest, '@');
  const char *user = nullptr;
  uint32_t userLength = 0;
  if (at && (!slash || at < slash)) {
    user = rest;
    userLength = static_cast<uint32_t>(at - rest);
    rest = at + 1;
  }
  if (static_cast<uint32_t>(strLength(rest)) >= hostSize) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t hostLength = 0;
  while (rest[hostLength] && rest[hostLength] != '/' && rest[hostLength] != ':') {
    ++hostLength;
  }
  std::memcpy(host, rest, hostLength);
  host[hostLength] = 0;
  if (hasControl(host)) {
    return KREL_ERR_INVALID_PARAM;
  }
  rest += hostLength;
  uint32_t port = 80;
  if (*rest == ':') {
    ++rest;
    port = 0;
    int digits = 0;
    for (; *rest >= '0' && *rest <= '9'; ++rest, ++digits) {
      port = port * 10 + static_cast<uint32_t>(*rest - '0');
      if (port > 65535) {
        return KREL_ERR_INVALID_PARAM;
      }
    }
    if (digits == 0 || port == 0) {
      return KREL_ERR_INVALID_PARAM;
    }
  }
  *portOut = static_cast<uint16_t>(port);
  if (*rest == 0 || isBlank(*rest)) {
    path[0] = '/';
    path[1] = 0;
  } else {
    uint32_t pathLength = static_cast<uint32_t>(strLength(rest));
    while (pathLength > 0 && isBlank(rest[pathLength - 1])) {
      --pathLength;
    }
    if (pathLength >= pathSize) {
      return KREL_ERR_INVALID_PARAM;
    }
    std::memcpy(path, rest, pathLength);
    path[pathLength] = 0;
    if (hasControl(path)) {
      return KREL_ERR_INVALID_PARAM;
    }
  }
  if (credentials && credentialsSize > 0) {
    credentials[0] = 0;
    if (user) {
      return Net::base64Encode(user, userLength, credentials, credentialsSize);
    }
  }
  return KREL_OK;
}

KREL_RESULT NetFile::countMemory(MemoryTracker *tracker) {
  if (!tracker) {
    mCountedSelf = false;
  } else if (!mCountedSelf) {
    MemoryTracker::add(tracker, 0, 0x100, sizeof(NetFile) + (mMetaBuffer ? 2 * kMetadataBytes : 0));
    mCountedSelf = true;
  }
  return File::countMemory(tracker);
}

KREL_RESULT NetFile::getMetadata(Metadata **tagsOut) {
  if (!tagsOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *tagsOut = nullptr;
  if (!mTagLock || !mTags) {
    return KREL_ERR_TAG_NOT_FOUND;
  }
  if (!mHandedOut) {
    mHandedOut = Metadata::create();
    if (!mHandedOut) {
      return KREL_ERR_MEMORY;
    }
  }
  KREL_OS_CriticalSection_Enter(mTagLock);
  const KREL_RESULT result = mHandedOut->add(mTags);
  KREL_OS_CriticalSection_Leave(mTagLock);
  *tagsOut = mHandedOut;
  return result;
}

KREL_RESULT NetFile::addTag(int tagType, const char *name, const char *value, bool unique) {
  if (!mTagLock) {
    return KREL_ERR_MEMORY;
  }
  KREL_OS_CriticalSection_Enter(mTagLock);
  KREL_RESULT result = KREL_OK;
  if (!mTags) {
    mTags = Metadata::create();
  }
  result = mTags ? mTags->addTag(tagType, name, value, static_cast<uint32_t>(strLength(value)) + 1,
                                 KREL_TAGDATATYPE_STRING, unique)
                 : KREL_ERR_MEMORY;
  KREL_OS_CriticalSection_Leave(mTagLock);
  return result;
}

void NetFile::closeSocket() {
  const int socket = mSocket.exchange(Net::kNoSocket);
  Net::close(socket);
}

KREL_RESULT NetFile::request(OpenWork *work, const char *userAgent, bool withCredentials) {
  int socket = Net::kNoSocket;
  KREL_RESULT result = Net::connect(work->host, work->port, &socket);
  if (result != KREL_OK) {
    return result;
  }
  mSocket.store(socket);
  if (mCancelled.load()) {
    Net::shutdown(socket);
  }
  const bool credentials = withCredentials && work->credentials[0];
  // The Host field names a port other than the default.
  char port[8] = "";
  if (work->port != 80) {
    std::snprintf(port, sizeof(port), ":%u", static_cast<unsigned>(work->port));
  }
  const int length = std::snprintf(
      work->line, kLineBytes,
      "GET %s HTTP/1.1\r\nHost: %s%s\r\nUser-Agent: %s\r\nIcy-MetaData:1\r\n%s%s%sConnection: close\r\n\r\n",
      work->path, work->host, port, userAgent, credentials ? "Authorization: Basic " : "",
      credentials ? work->credentials : "", credentials ? "\r\n" : "");
  if (length <= 0 || static_cast<uint32_t>(length) >= kLineBytes) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t sent = 0;
  result = Net::write(socket, work->line, static_cast<uint32_t>(length), &sent);
  std::memset(work->line, 0, kLineBytes);
  if (result != KREL_OK) {
    return result;
  }
  result = Net::readLine(socket, work->line, kLineBytes);
  if (result != KREL_OK) {
    return result;
  }
  const char *space = std::strchr(work->line, ' ');
  if (!space) {
    return KREL_ERR_INVALID_PARAM;
  }
  const size_t word = static_cast<size_t>(space - work->line);
  const bool known = (word == 8 && (std::strncmp(work->line, "HTTP/1.0", 8) == 0 ||
                                    std::strncmp(work->line, "HTTP/1.1", 8) == 0)) ||
                     (word == 3 && std::strncmp(work->line, "ICY", 3) == 0);
  if (!known) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t status = 0;
  mStatus = parseDecimal(space + 1, &status) && status < 1000 ? static_cast<int>(status) : 0;
  return KREL_OK;
}

KREL_RESULT NetFile::readHeaderLine(OpenWork *work, uint32_t *linesInOut) {
  if (Net::readLine(mSocket.load(), work->line, kLineBytes) != KREL_OK || work->line[0] == 0) {
    return KREL_ERR_FILE_EOF;
  }
  return ++*linesInOut > kMaxHeaderLines ? KREL_ERR_HTTP : KREL_OK;
}

KREL_RESULT NetFile::readHeaders(OpenWork *work) {
  uint32_t lines = 0;
  for (;;) {
    const KREL_RESULT read = readHeaderLine(work, &lines);
    if (read == KREL_ERR_HTTP) {
      return read;
    }
    if (read != KREL_OK) {
      break;
    }
    const char *line = work->line;
    int candidate = SERVER_UNKNOWN;
    const char *value = nullptr;
    uint32_t number = 0;
    if ((value = headerValue(line, "Content-Length:"))) {
      if (parseDecimal(value, &number)) {
        mContentLength = number;
      }
      candidate = SERVER_HTTP;
    } else if ((value = headerValue(line, "Transfer-Encoding:"))) {
      if (strCompareNoCase(value, "chunked") == 0) {
        mChunked = true;
        candidate = SERVER_HTTP;
      }
    } else if ((value = headerValue(line, "icy-metaint:"))) {
      if (parseDecimal(value, &number) && number <= 0x7FFFFFFF) {
        mMetaInterval = static_cast<int32_t>(number);
      }
      candidate = SERVER_ICY;
    } else {
      for (const HeaderTag &header : kIcyHeaders) {
        if ((value = headerValue(line, header.header))) {
          addTag(kTagIcy, header.tag, value, false);
          candidate = SERVER_ICY;
          break;
        }
      }
      for (const HeaderTag &header : kIceHeaders) {
        if (candidate == SERVER_UNKNOWN && (value = headerValue(line, header.header))) {
          addTag(kTagIce, header.tag, value, false);
          candidate = SERVER_ICE;
          break;
        }
      }
    }
    if (mServerKind == SERVER_UNKNOWN) {
      mServerKind = candidate;
    }
  }
  // Chunked framing overrides a content length.
  if (mChunked) {
    mContentLength = kUnknownLength;
  }
  if (mServerKind == SERVER_HTTP || mServerKind == SERVER_ICE) {
    mStreamKind = endsWithNoCase(work->path, ".ogg")   ? STREAM_OGG
                  : endsWithNoCase(work->path, ".mp3") ? STREAM_MPEG
                                                       : STREAM_UNKNOWN;
  } else {
    mStreamKind = STREAM_MPEG;
  }
  if (mMetaInterval > 0) {
    mMetaLeft = mMetaInterval;
    mMetaBuffer = static_cast<char *>(KREL_Memory_Calloc(2 * kMetadataBytes));
    if (!mMetaBuffer) {
      closeSocket();
      return KREL_ERR_MEMORY;
    }
  }
  return KREL_OK;
}

KREL_RESULT NetFile::readLocation(OpenWork *work, const char *firstHost, uint16_t *portInOut) {
  const char *target = nullptr;
  uint32_t lines = 0;
  for (;;) {
    if (readHeaderLine(work, &lines) != KREL_OK) {
      return KREL_ERR_HTTP;
    }
    if ((target = headerValue(work->line, "Location:"))) {
      break;
    }
  }
  for (const Scheme &scheme : kSchemes) {
    if (scheme.kind != SCHEME_HTTP && strCompareNoCaseN(target, scheme.prefix, strLength(scheme.prefix)) == 0) {
      return KREL_ERR_FORMAT;
    }
  }
  const bool prefixed = strCompareNoCaseN(target, "http://", 7) == 0 || strCompareNoCaseN(target, "http:\\\\", 7) == 0;
  std::snprintf(work->location, sizeof(work->location), "%s%s", prefixed ? "" : "http://", target);
  char host[kHostBytes];
  char path[kPathBytes];
  uint16_t port = 80;
  int scheme = SCHEME_HTTP;
  if (parseUrl(work->location, host, sizeof(host), nullptr, 0, &port, path, sizeof(path), &scheme) != KREL_OK) {
    return KREL_OK;
  }
  if (host[0]) {
    const bool sameHost = std::strlen(host) == std::strlen(firstHost) &&
                          strCompareNoCaseN(host, firstHost, static_cast<int>(std::strlen(host))) == 0;
    const bool anyHost = mSystem && (mSystem->initFlags & KREL_INIT_NETWORK_ANY_HOST);
    if (!sameHost && !anyHost) {
      return KREL_ERR_HTTP;
    }
    std::memcpy(work->host, host, sizeof(host));
    *portInOut = port;
  }
  // A location of a path only keeps the host and its port.
  std::memcpy(work->path, path, sizeof(path));
  return KREL_OK;
}

KREL_RESULT NetFile::reallyOpen(const char *name, uint32_t *deviceSizeOut) {
  *deviceSizeOut = kUnknownLength;
  if (!name) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_RESULT result = holdNetworkLayer();
  if (result != KREL_OK) {
    return result;
  }
  // Nothing of an earlier connection of this file carries over.
  mServerKind = SERVER_UNKNOWN;
  mDelivered = 0;
  mStatus = 0;
  mStreamKind = STREAM_UNKNOWN;
  mChunked = false;
  mChunkLeft = 0;
  mContentLength = kUnknownLength;
  mEnded = false;
  mCancelled.store(false);
  if (!mTagLock && KREL_OS_CriticalSection_Create(&mTagLock, 0) != KREL_OK) {
    mTagLock = nullptr;
    return KREL_ERR_MEMORY;
  }
  OpenWork *work = static_cast<OpenWork *>(KREL_Memory_Calloc(sizeof(OpenWork)));
  if (!work) {
    return KREL_ERR_MEMORY;
  }
  // A longer name is refused: cut short it would name another resource.
  bool fits = false;
  if (mFlags.load() & FLAG_WIDE_NAME) {
    for (uint32_t i = 0; i <= kWideNameUnits && !fits; ++i) {
      uint16_t unit = 0;
      std::memcpy(&unit, name + 2 * i, sizeof(unit));
      work->url[i] = static_cast<char>(unit & 0xFF);
      fits = unit == 0;
    }
  } else {
    strCopyN(work->url, name, kNameChars + 1);
    fits = std::memchr(work->url, 0, kNameChars + 1) != nullptr;
  }
  int scheme = SCHEME_HTTP;
  result = fits ? parseUrl(work->url, work->host, kHostBytes, work->credentials, kCredentialBytes, &work->port,
                           work->path, kPathBytes, &scheme)
                : KREL_ERR_INVALID_PARAM;
  if (result == KREL_OK && scheme != SCHEME_HTTP) {
    result = KREL_ERR_FORMAT;
  }
  if (result == KREL_OK && work->host[0] == 0) {
    result = KREL_ERR_INVALID_PARAM;
  }
  char firstHost[kHostBytes];
  std::memcpy(firstHost, work->host, kHostBytes);
  char userAgent[32];
  std::snprintf(userAgent, sizeof(userAgent), "KrelEx/%x.%02x.%02x", 4, 0x44, 0x14);
  bool withCredentials = true;
  bool retried = false;
  int redirects = 0;
  while (result == KREL_OK) {
    closeSocket();
    result = request(work, retried ? kAlternativeUserAgent : userAgent, withCredentials);
    if (result != KREL_OK) {
      break;
    }
    const int status = mStatus;
    if (status == 200 || status == 206) {
      result = readHeaders(work);
      break;
    }
    if (status == 301 || status == 302 || status == 303 || status == 305 || status == 307) {
      if (++redirects > kMaxRedirects) {
        result = KREL_ERR_HTTP;
        break;
      }
      result = readLocation(work, firstHost, &work->port);
      withCredentials = false;
      continue;
    }
    if (status == 403 && !retried) {
      retried = true;
      continue;
    }
    result = status == 401 || status == 403 ? KREL_ERR_HTTP_ACCESS
             : status == 404                ? KREL_ERR_FILE_NOT_FOUND
             : status == 407                ? KREL_ERR_HTTP_PROXY_AUTH
             : status == 408                ? KREL_ERR_HTTP_TIMEOUT
             : status >= 500 && status <= 505 ? KREL_ERR_HTTP_SERVER
                                              : KREL_ERR_HTTP;
  }
  // The credentials leave no copy behind.
  std::memset(work, 0, sizeof(OpenWork));
  KREL_Memory_Free(work);
  if (result != KREL_OK) {
    closeSocket();
    return result;
  }
  mDelivered = 0;
  *deviceSizeOut = mContentLength;
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT NetFile::reallyClose() {
  closeSocket();
  if (mMetaBuffer) {
    KREL_Memory_Free(mMetaBuffer);
    mMetaBuffer = nullptr;
  }
  mMetaInterval = 0;
  mMetaLeft = 0;
  if (mTags) {
    mTags->release();
    mTags = nullptr;
  }
  if (mHandedOut) {
    mHandedOut->release();
    mHandedOut = nullptr;
  }
  if (mTagLock) {
    KREL_OS_CriticalSection_Free(mTagLock, 0);
    mTagLock = nullptr;
  }
  return KREL_OK;
}

KREL_RESULT NetFile::reallyCancel() {
  mCancelled.store(true);
  Net::shutdown(mSocket.load());
  return KREL_OK;
}

KREL_RESULT NetFile::nextChunk() {
  char line[kChunkLineBytes];
  KREL_RESULT result = Net::readLine(mSocket.load(), line, sizeof(line));
  if (result != KREL_OK) {
    return result;
  }
  uint32_t size = 0;
  int digits = 0;
  for (const char *c = line; *c; ++c) {
    int value;
    if (*c >= '0' && *c <= '9') {
      value = *c - '0';
    } else if (*c >= 'a' && *c <= 'f') {
      value = *c - 'a' + 10;
    } else if (*c >= 'A' && *c <= 'F') {
      value = *c - 'A' + 10;
    } else {
      break;
    }
    if (size > 0x0FFFFFFF) {
      return KREL_ERR_NET_SOCKET;
    }
    size = size * 16 + static_cast<uint32_t>(value);
    ++digits;
  }
  if (digits == 0) {
    return KREL_ERR_NET_SOCKET;
  }
  if (size == 0) {
    mEnded = true;
    return KREL_ERR_FILE_EOF;
  }
  mChunkLeft = size;
  return KREL_OK;
}

KREL_RESULT NetFile::readBody(uint8_t *destination, uint32_t bytes, uint32_t *gotOut) {
  *gotOut = 0;
  const int socket = mSocket.load();
  while (*gotOut < bytes) {
    if (mEnded) {
      return KREL_ERR_FILE_EOF;
    }
    uint32_t want = bytes - *gotOut;
    if (mChunked) {
      if (mChunkLeft == 0) {
        const KREL_RESULT result = nextChunk();
        if (result != KREL_OK) {
          return result;
        }
      }
      want = want < mChunkLeft ? want : mChunkLeft;
    }
    uint32_t got = 0;
    const KREL_RESULT result = Net::read(socket, destination + *gotOut, want, &got);
    *gotOut += got;
    if (mChunked) {
      mChunkLeft -= got;
      if (result == KREL_OK && mChunkLeft == 0) {
        char end[kChunkLineBytes];
        Net::readLine(socket, end, sizeof(end));
      }
    }
    if (result != KREL_OK) {
      return result;
    }
  }
  return KREL_OK;
}

void NetFile::parseMetadata(uint32_t length) {
  char *text = mMetaBuffer;
  char *scratch = mMetaBuffer + kMetadataBytes;
  text[length] = 0;
  if (metadataValue(text, "StreamTitle='", scratch, kMetadataBytes)) {
    char *split = std::strstr(scratch, " - ");
    if (split) {
      *split = 0;
      addTag(kTagIcy, "ARTIST", scratch, true);
      addTag(kTagIcy, "TITLE", split + 3, true);
    } else {
      addTag(kTagIcy, "ARTIST", scratch, true);
    }
  }
  if (metadataValue(text, "StreamUrl='", scratch, kMetadataBytes)) {
    addTag(kTagIcy, "StreamUrl", scratch, true);
  }
}

KREL_RESULT NetFile::readMetadataBlock(bool parse) {
  uint8_t lengthByte = 0;
  uint32_t got = 0;
  KREL_RESULT result = readBody(&lengthByte, 1, &got);
  if (result != KREL_OK) {
    return result == KREL_ERR_FILE_EOF ? result : KREL_ERR_NET_SOCKET;
  }
  const uint32_t length = 16u * lengthByte;
  std::memset(mMetaBuffer, 0, kMetadataBytes);
  if (length) {
    result = readBody(reinterpret_cast<uint8_t *>(mMetaBuffer), length, &got);
    if (result != KREL_OK) {
      return result;
    }
    if (parse) {
      parseMetadata(length);
    }
  }
  mMetaLeft = mMetaInterval;
  return KREL_OK;
}

KREL_RESULT NetFile::reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) {
  uint32_t delivered = 0;
  if (deliveredOut) {
    *deliveredOut = 0;
  }
  if (!destination) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (mSocket.load() == Net::kNoSocket) {
    return KREL_ERR_NET_SOCKET;
  }
  if (mEnded || (mChunked && bytes == 0)) {
    return KREL_ERR_FILE_EOF;
  }
  if (mMetaInterval > 0) {
    if (mMetaLeft == 0) {
      const KREL_RESULT result = readMetadataBlock(true);
      if (result != KREL_OK) {
        return result;
      }
    }
    if (bytes > static_cast<uint32_t>(mMetaLeft)) {
      bytes = static_cast<uint32_t>(mMetaLeft);
    }
  }
  if (mContentLength != kUnknownLength) {
    if (mDelivered >= mContentLength) {
      return KREL_ERR_FILE_EOF;
    }
    const uint32_t left = mContentLength - mDelivered;
    bytes = bytes < left ? bytes : left;
  }
  bytes = bytes < kMaxReceive ? bytes : kMaxReceive;
  if (bytes == 0) {
    return KREL_OK;
  }
  const KREL_RESULT result = readBody(static_cast<uint8_t *>(destination), bytes, &delivered);
  mDelivered += delivered;
  if (mMetaInterval > 0) {
    mMetaLeft -= static_cast<int32_t>(delivered);
  }
  if (deliveredOut) {
    *deliveredOut = delivered;
  }
  KREL_ASSERT(checkInvariants());
  return result;
}

KREL_RESULT NetFile::reallySeek(uint32_t position) {
  if (position < mDelivered) {
    return KREL_ERR_FILE_CANNOT_SEEK;
  }
  if (position == mDelivered) {
    return KREL_OK;
  }
  uint32_t left = position - mDelivered;
  const uint32_t size = left < kMaxSkipBuffer ? left : kMaxSkipBuffer;
  uint8_t *scratch = static_cast<uint8_t *>(KREL_Memory_Alloc(size));
  if (!scratch) {
    return KREL_ERR_MEMORY;
  }
  KREL_RESULT result = KREL_OK;
  while (left > 0 && result == KREL_OK) {
    if (mMetaInterval > 0 && mMetaLeft == 0) {
      result = readMetadataBlock(false);
      continue;
    }
    uint32_t want = left < size ? left : size;
    if (mMetaInterval > 0 && want > static_cast<uint32_t>(mMetaLeft)) {
      want = static_cast<uint32_t>(mMetaLeft);
    }
    if (mContentLength != kUnknownLength && want > mContentLength - mDelivered) {
      want = mContentLength - mDelivered;
    }
    uint32_t got = 0;
    result = want ? readBody(scratch, want, &got) : KREL_ERR_FILE_EOF;
    mDelivered += got;
    left -= got;
    if (mMetaInterval > 0) {
      mMetaLeft -= static_cast<int32_t>(got);
    }
  }
  KREL_Memory_Free(scratch);
  return result == KREL_OK ? KREL_OK : KREL_ERR_FILE_CANNOT_SEEK;
}

bool NetFile::checkInvariants() const {
  if (mMetaInterval < 0 || mMetaLeft < 0 || mMetaLeft > mMetaInterval) {
    return false;
  }
  if ((mMetaInterval > 0) != (mMetaBuffer != nullptr)) {
    return false;
  }
  if (!mChunked && mChunkLeft != 0) {
    return false;
  }
  return mContentLength == kUnknownLength || mDelivered <= mContentLength;
}

}  // namespace Krel
