// The network file under untrusted input: the input after its first byte
// is a server's whole response (status line, headers, chunked body, ICY
// metadata), served on the loopback address to every connection the file
// makes for it (redirects included). Byte 0: bits 0-1 pick the path
// ("/s", "/a.mp3", "/a.ogg", none), bit 2 skips forward once, bit 3 reads
// through the device instead of the file layer. Each input opens the file,
// reads it to its end, takes its tags and closes it.
#include "audio/src/krel_file_net.h"
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_os_misc.h"
#include "fuzz/FuzzCheck.h"
#include "tests/audio/support/KrelHttpTestServer.h"

#include <cstdint>
#include <mutex>
#include <string>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr int kMaxReads = 1 << 12;

std::mutex sReplyLock;
std::string sReply;

HttpTestServer &server() {
  static HttpTestServer *sServer = [] {
    KREL_OS_Net_SetTimeout(2000);
    return new HttpTestServer(
        [](const std::string &, int) {
          std::lock_guard<std::mutex> hold(sReplyLock);
          return HttpTestServer::Reply{sReply, false};
        },
        1 << 30, 3600 * 1000, false);
  }();
  return *sServer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  HttpTestServer &http = server();
  FUZZ_CHECK(http.ok());
  {
    std::lock_guard<std::mutex> hold(sReplyLock);
    sReply.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  }
  static const char *const kPaths[] = {"/s", "/a.mp3", "/a.ogg", ""};
  const uint8_t mode = data[0];
  NetFile file;
  FUZZ_CHECK(file.init(nullptr, 0, File::kDefaultBlockSize) == KREL_OK);
  const std::string url = http.url(kPaths[mode & 3]);
  if (file.open(url.c_str(), 0, 0, nullptr) == KREL_OK) {
    FUZZ_CHECK(file.checkInvariants());
    if (mode & 4) {
      file.reallySeek(1000);
    }
    uint8_t buffer[3000];
    KREL_RESULT result = KREL_OK;
    for (int i = 0; i < kMaxReads && result == KREL_OK; ++i) {
      uint32_t count = 0;
      result = (mode & 8) ? file.reallyRead(buffer, sizeof buffer, &count)
                          : file.read(buffer, 1, sizeof buffer, &count);
      FUZZ_CHECK(count <= sizeof buffer);
      FUZZ_CHECK(file.checkInvariants());
    }
    Metadata *tags = nullptr;
    if (file.getMetadata(&tags) == KREL_OK && tags) {
      KREL_TAG tag = {};
      for (int i = 0; tags->getTag(nullptr, i, &tag) == KREL_OK; ++i) {
        FUZZ_CHECK(tag.dataLength > 0 && static_cast<const char *>(tag.data)[tag.dataLength - 1] == 0);
      }
    }
  }
  file.close();
  return 0;
}
