// The network file against a scripted loopback server: the client sockets
// (connect, receive time-out, read-line, Base64), URL splitting, the
// request it sends, Content-Length, chunked and ICY bodies with their tags,
// redirects, the status table, credentials, cancel, forward seeks, the
// system's switch for network names and MP3/Ogg streams that must decode
// as their files do.
#include "audio/src/krel_file_net.h"
#include "audio/src/krel_metadata.h"
#include "audio/src/krel_net.h"
#include "audio/src/krel_os_misc.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelHttpTestServer.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Reply = HttpTestServer::Reply;

std::string pattern(size_t bytes) {
  std::string out(bytes, 0);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

// Equal byte strings, or where they part.
::testing::AssertionResult same(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size() << ", first difference at "
                                       << at;
}

std::string ok(const std::string &headers, const std::string &body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

std::string withLength(const std::string &body) {
  return ok("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// One ICY metadata block: its length byte and the text padded to 16s.
std::string metaBlock(const std::string &text) {
  const size_t blocks = (text.size() + 15) / 16;
  std::string out(1, static_cast<char>(blocks));
  out += text;
  out.resize(1 + blocks * 16, 0);
  return out;
}

// Audio with a metadata block after every `interval` bytes.
std::string icyBody(const std::string &audio, size_t interval, const std::vector<std::string> &blocks) {
  std::string out;
  size_t block = 0;
  for (size_t at = 0; at < audio.size(); at += interval) {
    out += audio.substr(at, interval);
    if (at + interval <= audio.size()) out += block < blocks.size() ? blocks[block++] : metaBlock("");
  }
  return out;
}

// Opens a network file of `url` with a one-block buffer.
struct NetFileUnderTest {
  explicit NetFileUnderTest(const std::string &url, DSPSystem *system = nullptr) {
    file.init(system, 0, File::kDefaultBlockSize);
    opened = file.open(url.c_str(), 0, 0, nullptr);
  }
  ~NetFileUnderTest() {
    EXPECT_TRUE(file.checkInvariants());
    file.close();
  }
  // Reads through the file layer to the end; *endOut is the last result.
  std::string readAll(KREL_RESULT *endOut) {
    std::string out;
    char buffer[3000];
    KREL_RESULT r;
    do {
      uint32_t count = 0;
      r = file.read(buffer, 1, sizeof buffer, &count);
      out.append(buffer, count);
    } while (r == KREL_OK);
    *endOut = r;
    return out;
  }
  // Exactly `bytes` from the device itself, or fewer on an error.
  std::string readDevice(uint32_t bytes, KREL_RESULT *resultOut = nullptr) {
    std::string out;
    KREL_RESULT r = KREL_OK;
    while (out.size() < bytes && r == KREL_OK) {
      char buffer[4096];
      uint32_t got = 0;
      const uint32_t want = std::min<uint32_t>(bytes - static_cast<uint32_t>(out.size()), sizeof buffer);
      r = file.reallyRead(buffer, want, &got);
      out.append(buffer, got);
    }
    if (resultOut) *resultOut = r;
    return out;
  }
  std::string tag(const char *name) {
    Metadata *tags = nullptr;
    // The list the file hands over keeps every tag, unique ones replaced.
    KREL_TAG found = {};
    if (file.getMetadata(&tags) == KREL_OK && tags && tags->getTag(name, 0, &found) == KREL_OK) {
      return static_cast<const char *>(found.data);
    }
    return "(none)";
  }
  NetFile file;
  KREL_RESULT opened;
};

// Sets the network time-out for one test.
struct NetTimeout {
  explicit NetTimeout(uint32_t ms) { KREL_OS_Net_SetTimeout(ms); }
  ~NetTimeout() { KREL_OS_Net_SetTimeout(0); }
};

TEST(KrelNetClient, ConnectsSetsTheReceiveTimeOutAndEndsABlockedReceive) {
  NetTimeout timeout(300);
  HttpTestServer server([](const std::string &, int) { return Reply{"", true}; }, 1);
  ASSERT_TRUE(server.ok());
  int socket = -1;
  ASSERT_EQ(Net::connect("127.0.0.1", server.port(), &socket), KREL_OK);
  timeval limit = {};
  socklen_t length = sizeof limit;
  ASSERT_EQ(getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, &length), 0);
  EXPECT_EQ(limit.tv_sec * 1000 + limit.tv_usec / 1000, 300);
  uint32_t sent = 0;
  ASSERT_EQ(Net::write(socket, "GET / HTTP/1.1\r\n\r\n", 18, &sent), KREL_OK);
  char byte = 0;
  uint32_t got = 0;
  // The server holds the connection without a word: the time-out ends it.
  EXPECT_EQ(Net::read(socket, &byte, 1, &got), KREL_ERR_NET_WOULD_BLOCK);
  char line[8];
  EXPECT_EQ(Net::readLine(socket, line, sizeof line), KREL_ERR_NET_WOULD_BLOCK);
  Net::close(socket);
}

TEST(KrelNetClient, ConnectFailuresHaveTheirCodes) {
  int socket = 5;
  EXPECT_EQ(Net::connect(nullptr, 80, &socket), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(Net::connect("127.0.0.1", 80, nullptr), KREL_ERR_INVALID_PARAM);
  // An empty name never reaches a resolver.
  EXPECT_EQ(Net::connect("", 80, &socket), KREL_ERR_NET_HOST);
  EXPECT_EQ(socket, -1);
  // A port nobody listens on: the refused connect gives 50.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
  ::close(probe);
  EXPECT_EQ(Net::connect("127.0.0.1", ntohs(address.sin_port), &socket), KREL_ERR_NET_CONNECT);
}

TEST(KrelNetClient, AConnectNobodyAnswersEndsAtTheTimeOut) {
  NetTimeout timeout(300);
  // A listener whose queue is full drops further connection requests.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    waiting.push_back(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int socket = 5;
  EXPECT_EQ(Net::connect("127.0.0.1", ntohs(address.sin_port), &socket), KREL_ERR_NET_CONNECT);
  EXPECT_EQ(socket, -1);
  for (int s : waiting) ::close(s);
  ::close(listener);
}

TEST(KrelNetClient, ReadLineDropsCarriageReturnsAndStaysInItsBuffer) {
  HttpTestServer server(HttpTestServer::always("one\r\ntwo\r\r\n0123456789\nlast"), 1);
  ASSERT_TRUE(server.ok());
  int socket = -1;
  ASSERT_EQ(Net::connect("127.0.0.1", server.port(), &socket), KREL_OK);
  uint32_t sent = 0;
  ASSERT_EQ(Net::write(socket, "\r\n\r\n", 4, &sent), KREL_OK);
  struct Row {
    uint32_t size;
    const char *want;
  } rows[] = {{64, "one"}, {64, "two"}, {5, "0123"}, {64, "456789"}, {64, "last"}, {64, ""}};
  for (const Row &row : rows) {
    char line[64];
    std::memset(line, 'x', sizeof line);
    EXPECT_EQ(Net::readLine(socket, line, row.size), KREL_OK);
    EXPECT_STREQ(line, row.want);
  }
  char none[4];
  EXPECT_EQ(Net::readLine(socket, nullptr, 4), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(Net::readLine(socket, none, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(Net::readLine(-1, none, 4), KREL_ERR_NET_SOCKET);
  Net::close(socket);
}

TEST(KrelNetClient, Base64HasTheStandardsVectors) {
  const char *rows[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto &row : rows) {
    char out[16];
    EXPECT_EQ(Net::base64Encode(row[0], static_cast<uint32_t>(std::strlen(row[0])), out, sizeof out), KREL_OK);
    EXPECT_STREQ(out, row[1]);
  }
  char small[8];
  EXPECT_EQ(Net::base64Encode("foobar", 6, small, sizeof small), KREL_ERR_INVALID_PARAM);  // 8 + terminator
  EXPECT_EQ(Net::base64Encode("foo", 3, small, 5), KREL_OK);
  EXPECT_EQ(Net::base64Encode(nullptr, 0, small, 8), KREL_ERR_INVALID_PARAM);
}

TEST(KrelNetFileUrl, SplitsHostPortPathAndCredentials) {
  struct Row {
    const char *url;
    KREL_RESULT result;
    const char *host;
    int port;
    const char *path;
    const char *credentials;
    int scheme;
  } rows[] = {
      {"http://example.org/a.mp3", KREL_OK, "example.org", 80, "/a.mp3", "", NetFile::SCHEME_HTTP},
      {"HTTP://user:pw@example.org:8000/live?x=1", KREL_OK, "example.org", 8000, "/live?x=1", "dXNlcjpwdw==",
       NetFile::SCHEME_HTTP},
      {"http:\\\\example.org", KREL_OK, "example.org", 80, "/", "", NetFile::SCHEME_HTTP},
      {"http://example.org:81", KREL_OK, "example.org", 81, "/", "", NetFile::SCHEME_HTTP},
      {"http://example.org/a b.mp3 \t\n", KREL_OK, "example.org", 80, "/a b.mp3", "", NetFile::SCHEME_HTTP},
      {"http://example.org/x@y", KREL_OK, "example.org", 80, "/x@y", "", NetFile::SCHEME_HTTP},
      {"https://example.org/a", KREL_OK, "example.org", 80, "/a", "", NetFile::SCHEME_HTTPS},
      {"mms:\\\\example.org/a", KREL_OK, "example.org", 80, "/a", "", NetFile::SCHEME_MMS},
      {"ftp://example.org/a", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org:0/", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org:65536/", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org:/", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://exa\r\nmple.org/", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org/a\r\nX-Injected: 1", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org/a\r", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
      {"http://example.org/a\x7f", KREL_ERR_INVALID_PARAM, "", 0, "", "", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.url);
    char host[64] = "";
    char path[64] = "";
    char credentials[64] = "";
    uint16_t port = 0;
    int scheme = -1;
    EXPECT_EQ(NetFile::parseUrl(row.url, host, sizeof host, credentials, sizeof credentials, &port, path, sizeof path,
                                &scheme),
              row.result);
    if (row.result != KREL_OK) continue;
    EXPECT_STREQ(host, row.host);
    EXPECT_EQ(port, row.port);
    EXPECT_STREQ(path, row.path);
    EXPECT_STREQ(credentials, row.credentials);
    EXPECT_EQ(scheme, row.scheme);
  }
  // Text that does not fit its buffer.
  char host[8], path[8];
  uint16_t port = 0;
  int scheme = 0;
  EXPECT_EQ(NetFile::parseUrl("http://a/b", host, sizeof host, nullptr, 0, &port, path, sizeof path, &scheme), KREL_OK);
  EXPECT_EQ(NetFile::parseUrl("http://abcdefgh", host, sizeof host, nullptr, 0, &port, path, sizeof path, &scheme),
            KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(NetFile::parseUrl("http://a/bcdefgh", host, sizeof host, nullptr, 0, &port, path, sizeof path, &scheme),
            KREL_ERR_INVALID_PARAM);
}

TEST(KrelNetFile, SendsItsRequestAndReadsAContentLengthBody) {
  const std::string body = pattern(10000);
  // The connection stays open after the body: only the length ends it.
  HttpTestServer server([&](const std::string &, int) { return Reply{withLength(body), true}; }, 1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/a.mp3  "));
  ASSERT_EQ(net.opened, KREL_OK);
  uint32_t size = 0;
  net.file.getSize(&size);
  EXPECT_EQ(size, body.size());
  KREL_RESULT end = KREL_OK;
  EXPECT_TRUE(same(net.readAll(&end), body));
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /a.mp3 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                      "\r\nUser-Agent: KrelEx/4.44.14\r\nIcy-MetaData:1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(net.file.mServerKind, NetFile::SERVER_HTTP);
  EXPECT_EQ(net.file.mStreamKind, NetFile::STREAM_MPEG);
}

// Closed and opened again, the file starts from the new response: nothing
// of the last connection (its end, cancel, length or framing) remains.
TEST(KrelNetFile, AReopenedFileReadsTheNewResponse) {
  const std::string body = pattern(700);
  HttpTestServer server(
      [&](const std::string &, int index) {
        return Reply{index == 0 ? ok("Transfer-Encoding: chunked\r\nicy-metaint: 100\r\n", "1\r\nx\r\n0\r\n\r\n")
                                : "HTTP/1.0 200 OK\r\n\r\n" + body,
                     false};
      },
      2);
  ASSERT_TRUE(server.ok());
  NetFile file;
  file.init(nullptr, 0, File::kDefaultBlockSize);
  ASSERT_EQ(file.open(server.url("/first").c_str(), 0, 0, nullptr), KREL_OK);
  char buffer[1000];
  uint32_t count = 0;
  EXPECT_EQ(file.read(buffer, 1, sizeof buffer, &count), KREL_ERR_FILE_EOF);
  EXPECT_EQ(std::string(buffer, count), "x");
  file.close();
  ASSERT_EQ(file.open(server.url("/second").c_str(), 0, 0, nullptr), KREL_OK);
  EXPECT_TRUE(file.checkInvariants());
  EXPECT_EQ(file.read(buffer, 1, sizeof buffer, &count), KREL_ERR_FILE_EOF);
  EXPECT_TRUE(same(std::string(buffer, count), body));
  file.close();
}

TEST(KrelNetFile, AUtf16NameIsNarrowed) {
  HttpTestServer server(HttpTestServer::always(withLength("wide")), 1);
  ASSERT_TRUE(server.ok());
  const std::string url = server.url("/w.mp3");
  std::u16string wide(url.begin(), url.end());
  NetFile file;
  file.init(nullptr, 0, File::kDefaultBlockSize);
  ASSERT_EQ(file.open(reinterpret_cast<const char *>(wide.c_str()), 0, 1, nullptr), KREL_OK);
  char buffer[8];
  uint32_t count = 0;
  EXPECT_EQ(file.read(buffer, 1, sizeof buffer, &count), KREL_ERR_FILE_EOF);
  EXPECT_EQ(std::string(buffer, count), "wide");
  file.close();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /w.mp3 HTTP/1.1\r\n", 0), 0u);
}

// A name longer than the file takes is refused, never cut into a request
// for another resource.
TEST(KrelNetFile, ANameTooLongIsRefusedBeforeAnyRequest) {
  HttpTestServer server(HttpTestServer::always(withLength("x")), 4, 2000);
  ASSERT_TRUE(server.ok());
  const std::string start = server.url("/");
  struct Row {
    size_t length;
    bool wide;
    KREL_RESULT result;
  } rows[] = {{1024, false, KREL_OK}, {1025, false, KREL_ERR_INVALID_PARAM}, {512, true, KREL_OK},
              {513, true, KREL_ERR_INVALID_PARAM}};
  size_t served = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(testing::Message() << row.length << (row.wide ? " units" : " characters"));
    const std::string name = start + std::string(row.length - start.size(), 'a');
    const std::u16string wide(name.begin(), name.end());
    NetFile file;
    file.init(nullptr, 0, File::kDefaultBlockSize);
    EXPECT_EQ(file.open(row.wide ? reinterpret_cast<const char *>(wide.c_str()) : name.c_str(), 0, row.wide ? 1 : 0,
                        nullptr),
              row.result);
    file.close();
    if (row.result == KREL_OK) ++served;
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), served);
    if (row.result == KREL_OK) {
      EXPECT_EQ(requests.back().rfind("GET /" + std::string(row.length - start.size(), 'a') + " HTTP/1.1\r\n", 0), 0u);
    }
  }
}

TEST(KrelNetFile, AChunkedBodyEndsWith22AtTheZeroChunk) {
  const std::string body = pattern(5000);
  const std::string chunked = "1\r\n" + body.substr(0, 1) + "\r\nA;name=value\r\n" + body.substr(1, 10) + "\r\n" +
                              "fa9\r\n" + body.substr(11, 4009) + "\r\n3d4 \r\n" + body.substr(4020, 980) +
                              "\r\n0\r\nTrailer: x\r\n\r\n";
  HttpTestServer server(
      [&](const std::string &, int) {
        return Reply{ok("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", chunked), true};
      },
      1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/s"));
  ASSERT_EQ(net.opened, KREL_OK);
  KREL_RESULT end = KREL_OK;
  EXPECT_TRUE(same(net.readAll(&end), body));
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  char byte;
  uint32_t got = 7;
  EXPECT_EQ(net.file.reallyRead(&byte, 1, &got), KREL_ERR_FILE_EOF);
  EXPECT_EQ(got, 0u);
}

// Field names (and the chunked coding's name) are the same in any case:
// a server writing them in lower case frames its body just as well.
TEST(KrelNetFile, HeaderNamesAreReadWithoutRegardToCase) {
  const std::string body = pattern(3000);
  struct Row {
    const char *name;
    std::string first;  // the reply to the first request
  } rows[] = {
      {"a length", "HTTP/1.1 200 OK\r\ncontent-length: 3000\r\n\r\n" + body + "trailing bytes"},
      {"chunked", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nbb8\r\n" + body + "\r\n0\r\n\r\n"},
      {"an interval", "ICY 200 OK\r\nICY-METAINT: 1000\r\n\r\n" +
                          icyBody(body, 1000, {metaBlock("StreamTitle='A - B';"), metaBlock("")})},
      {"a redirect", "HTTP/1.1 302 Found\r\nlocation: /b\r\n\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    HttpTestServer server(
        [&](const std::string &, int index) { return Reply{index == 0 ? row.first : withLength(body), false}; }, 2);
    ASSERT_TRUE(server.ok());
    NetFileUnderTest net(server.url("/a"));
    ASSERT_EQ(net.opened, KREL_OK);
    KREL_RESULT end = KREL_OK;
    EXPECT_TRUE(same(net.readAll(&end), body));
    EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  }
}

TEST(KrelNetFile, AChunkLineThatIsNoNumberIsAnError) {
  HttpTestServer server(HttpTestServer::always(ok("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n")), 1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/s"));
  ASSERT_EQ(net.opened, KREL_OK);
  KREL_RESULT result = KREL_OK;
  EXPECT_EQ(net.readDevice(3, &result), "");
  EXPECT_EQ(result, KREL_ERR_NET_SOCKET);
}

TEST(KrelNetFile, IcyMetadataIsStrippedAndUpdatesArtistAndTitle) {
  const size_t interval = 1000;
  const std::string audio = pattern(3 * interval + 100);
  const std::string body =
      icyBody(audio, interval,
              {metaBlock("StreamTitle='Artist One - Song One';StreamUrl='http://example.org/';"), metaBlock(""),
               metaBlock("StreamTitle='Solo';")});
  HttpTestServer server(HttpTestServer::always("ICY 200 OK\r\nicy-name: Radio\r\nicy-metaint:1000\r\n"
                                               "\r\n" +
                                               body),
                        1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/live"));
  ASSERT_EQ(net.opened, KREL_OK);
  EXPECT_EQ(net.file.mServerKind, NetFile::SERVER_ICY);
  EXPECT_EQ(net.tag("icy-name"), "Radio");
  EXPECT_TRUE(same(net.readDevice(interval), audio.substr(0, interval)));
  EXPECT_EQ(net.tag("ARTIST"), "(none)");
  EXPECT_TRUE(same(net.readDevice(interval), audio.substr(interval, interval)));
  EXPECT_EQ(net.tag("ARTIST"), "Artist One");
  EXPECT_EQ(net.tag("TITLE"), "Song One");
  EXPECT_EQ(net.tag("StreamUrl"), "http://example.org/");
  EXPECT_TRUE(same(net.readDevice(interval), audio.substr(2 * interval, interval)));
  KREL_RESULT end = KREL_OK;
  EXPECT_TRUE(same(net.readDevice(1000, &end), audio.substr(3 * interval)));
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  // A title without " - " is all artist; the title stays as it was.
  EXPECT_EQ(net.tag("ARTIST"), "Solo");
  EXPECT_EQ(net.tag("TITLE"), "Song One");
}

// A server that announced an interval puts its blocks into every kind of
// stream: an Ogg or unknown stream loses them as an MPEG one does.
TEST(KrelNetFile, IcyMetadataIsStrippedWhateverTheStreamKind) {
  const std::string audio = pattern(2500);
  const std::string body = icyBody(audio, 600, {metaBlock("StreamTitle='A - B';")});
  struct Row {
    const char *path;
    std::string headers;
    int kind;
  } rows[] = {
      {"/live", "ICY 200 OK\r\nicy-metaint: 600\r\n", NetFile::STREAM_MPEG},
      {"/a.ogg", "HTTP/1.1 200 OK\r\nice-name: n\r\nicy-metaint: 600\r\n", NetFile::STREAM_OGG},
      {"/a.ogg", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(audio.size()) + "\r\nicy-metaint: 600\r\n",
       NetFile::STREAM_OGG},
      {"/s", "HTTP/1.1 200 OK\r\nTransfer-Encoding: x\r\nice-url: u\r\nicy-metaint: 600\r\n", NetFile::STREAM_UNKNOWN},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.headers);
    HttpTestServer server(HttpTestServer::always(row.headers + "\r\n" + body), 1);
    ASSERT_TRUE(server.ok());
    NetFileUnderTest net(server.url(row.path));
    ASSERT_EQ(net.opened, KREL_OK);
    EXPECT_EQ(net.file.mStreamKind, row.kind);
    KREL_RESULT end = KREL_OK;
    EXPECT_TRUE(same(net.readAll(&end), audio));
    EXPECT_EQ(end, KREL_ERR_FILE_EOF);
    EXPECT_EQ(net.tag("TITLE"), "B");
  }
}

TEST(KrelNetFile, ALengthByteOf255ReadsTheLargestBlockAndAnOpenTitleStaysInIt) {
  const size_t interval = 500;
  const std::string audio = pattern(2 * interval);
  // 4080 bytes of text with neither the closing quote nor the ";".
  std::string text = "StreamTitle='" + std::string(4080 - 13, 'x');
  const std::string block = std::string(1, static_cast<char>(255)) + text;
  const std::string body = audio.substr(0, interval) + block + audio.substr(interval);
  HttpTestServer server(HttpTestServer::always("ICY 200 OK\r\nicy-metaint: 500\r\n\r\n" + body), 1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/live"));
  ASSERT_EQ(net.opened, KREL_OK);
  KREL_RESULT end = KREL_OK;
  EXPECT_TRUE(same(net.readAll(&end), audio));
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  EXPECT_EQ(net.tag("ARTIST"), std::string(4080 - 13, 'x'));
}

TEST(KrelNetFile, SeeksOnlyForwardSteppingOverMetadata) {
  const std::string audio = pattern(5000);
  HttpTestServer server(
      HttpTestServer::always("ICY 200 OK\r\nicy-metaint:700\r\n\r\n" +
                             icyBody(audio, 700, {metaBlock("StreamTitle='A - B';"), metaBlock("x")})),
      1);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/live"));
  ASSERT_EQ(net.opened, KREL_OK);
  EXPECT_TRUE(same(net.readDevice(100), audio.substr(0, 100)));
  EXPECT_EQ(net.file.reallySeek(100), KREL_OK);
  EXPECT_EQ(net.file.reallySeek(99), KREL_ERR_FILE_CANNOT_SEEK);
  EXPECT_EQ(net.file.reallySeek(2345), KREL_OK);
  EXPECT_TRUE(same(net.readDevice(1000), audio.substr(2345, 1000)));
  EXPECT_EQ(net.file.reallySeek(9000), KREL_ERR_FILE_CANNOT_SEEK);
}

TEST(KrelNetFile, StatusesGiveTheirResults) {
  struct Row {
    const char *statusLine;
    KREL_RESULT result;
    size_t connections;
  } rows[] = {
      {"HTTP/1.1 404 Not Found", KREL_ERR_FILE_NOT_FOUND, 1},
      {"HTTP/1.0 401 Unauthorized", KREL_ERR_HTTP_ACCESS, 1},
      {"HTTP/1.1 403 Forbidden", KREL_ERR_HTTP_ACCESS, 2},
      {"HTTP/1.1 407 Proxy Authentication Required", KREL_ERR_HTTP_PROXY_AUTH, 1},
      {"HTTP/1.1 408 Request Timeout", KREL_ERR_HTTP_TIMEOUT, 1},
      {"HTTP/1.1 500 Internal Server Error", KREL_ERR_HTTP_SERVER, 1},
      {"HTTP/1.1 505 HTTP Version Not Supported", KREL_ERR_HTTP_SERVER, 1},
      {"HTTP/1.1 506 Variant Also Negotiates", KREL_ERR_HTTP, 1},
      {"HTTP/1.1 418 Teapot", KREL_ERR_HTTP, 1},
      {"HTTP/1.1 302 Found", KREL_ERR_HTTP, 1},  // no Location
      {"HTTP/2 200 OK", KREL_ERR_INVALID_PARAM, 1},
      {"HTTP/1.1", KREL_ERR_INVALID_PARAM, 1},
      {"", KREL_ERR_INVALID_PARAM, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.statusLine);
    HttpTestServer server(HttpTestServer::always(std::string(row.statusLine) + "\r\nX: y\r\n\r\n"), 3);
    ASSERT_TRUE(server.ok());
    NetFileUnderTest net(server.url("/a"));
    EXPECT_EQ(net.opened, row.result);
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(requests.size(), row.connections);
    if (requests.size() == 2) {
      // The retry after 403 names itself differently.
      EXPECT_NE(requests[0].find("User-Agent: KrelEx/4.44.14\r\n"), std::string::npos);
      EXPECT_EQ(requests[1].find("User-Agent: KrelEx/4.44.14\r\n"), std::string::npos);
      EXPECT_NE(requests[1].find("User-Agent: "), std::string::npos);
    }
  }
}

// A server cannot make an open read headers (and keep their tags) for ever.
TEST(KrelNetFile, HeadersEndAfterAFixedNumberOfLines) {
  std::string many;
  for (uint32_t i = 0; i < NetFile::kMaxHeaderLines; ++i) many += "icy-genre: g" + std::to_string(i) + "\r\n";
  struct Row {
    const char *name;
    std::string reply;
    KREL_RESULT result;
  } rows[] = {
      {"the most a body may have", "HTTP/1.1 200 OK\r\n" + many + "\r\nbody", KREL_OK},
      {"one more", "HTTP/1.1 200 OK\r\n" + many + "X: y\r\n\r\nbody", KREL_ERR_HTTP},
      {"before a redirect's target", "HTTP/1.1 302 Found\r\n" + many + "Location: /b\r\n\r\n", KREL_ERR_HTTP},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    HttpTestServer server(HttpTestServer::always(row.reply), 2);
    ASSERT_TRUE(server.ok());
    NetFileUnderTest net(server.url("/a"));
    EXPECT_EQ(net.opened, row.result);
    EXPECT_EQ(server.requests().size(), 1u);
    if (row.result == KREL_OK) {
      KREL_RESULT end = KREL_OK;
      EXPECT_EQ(net.readAll(&end), "body");
    }
  }
}

TEST(KrelNetFile, A403IsAskedOnceMoreWithTheOtherUserAgent) {
  HttpTestServer server(
      [](const std::string &, int index) {
        return Reply{index == 0 ? "HTTP/1.1 403 Forbidden\r\n\r\n" : withLength("data"), false};
      },
      2);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/a"));
  ASSERT_EQ(net.opened, KREL_OK);
  KREL_RESULT end = KREL_OK;
  EXPECT_EQ(net.readAll(&end), "data");
}

TEST(KrelNetFile, RedirectsStayOnTheFirstHost) {
  const std::string body = pattern(300);
  struct Row {
    const char *name;
    std::string location;  // "PORT" becomes the server's port
    uint32_t flags;
    KREL_RESULT result;
    size_t connections;
    const char *secondPath;
  } rows[] = {
      {"a path keeps host and port", "/b.mp3", 0, KREL_OK, 2, "/b.mp3"},
      {"the same host by name", "http://127.0.0.1:PORT/c", 0, KREL_OK, 2, "/c"},
      {"another host", "http://localhost:PORT/c", 0, KREL_ERR_HTTP, 1, nullptr},
      {"another host allowed", "http://localhost:PORT/d", KREL_INIT_NETWORK_ANY_HOST, KREL_OK, 2, "/d"},
      {"no scheme names a host", "localhost:PORT/c", 0, KREL_ERR_HTTP, 1, nullptr},
      {"https is never spoken in the clear", "https://127.0.0.1:PORT/c", 0, KREL_ERR_FORMAT, 1, nullptr},
      {"nor mms", "mms://127.0.0.1:PORT/c", 0, KREL_ERR_FORMAT, 1, nullptr},
      {"a target that fails to parse asks again", "http://127.0.0.1:99999/c", 0, KREL_OK, 2, "/first"},
      // "Location: " and 8181 characters fill the 8191-character line.
      {"the longest line", std::string(8181, 'a'), 0, KREL_OK, 2, "/first"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string location;
    HttpTestServer server(
        [&](const std::string &, int index) {
          return Reply{index == 0 ? "HTTP/1.1 302 Found\r\nServer: t\r\nLocation: " + location + "\r\n\r\n"
                                  : withLength(body),
                       false};
        },
        3);
    ASSERT_TRUE(server.ok());
    location = row.location;
    const size_t at = location.find("PORT");
    if (at != std::string::npos) location.replace(at, 4, std::to_string(server.port()));
    DSPSystem *system = nullptr;
    SystemI *owner = nullptr;
    if (row.flags) {
      ASSERT_EQ(Krel_System_Create(&owner), KREL_OK);
      ASSERT_EQ(owner->setOutput(4), KREL_OK);
      ASSERT_EQ(owner->init(4, KREL_INIT_NETWORK_STREAMS | row.flags, nullptr), KREL_OK);
      system = owner;
    }
    {
      NetFileUnderTest net(server.url("/first"), system);
      EXPECT_EQ(net.opened, row.result);
      if (row.result == KREL_OK) {
        KREL_RESULT end = KREL_OK;
        EXPECT_TRUE(same(net.readAll(&end), body));
      }
    }
    if (owner) {
      EXPECT_EQ(owner->release(), KREL_OK);
    }
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(requests.size(), row.connections);
    if (row.secondPath && requests.size() == 2) {
      EXPECT_EQ(requests[1].rfind(std::string("GET ") + row.secondPath + " HTTP/1.1\r\n", 0), 0u) << requests[1];
    }
  }
}

TEST(KrelNetFile, SixteenRedirectsAreFollowedAndASeventeenthGives26) {
  for (int redirects : {16, 17}) {
    HttpTestServer server(
        [&](const std::string &, int index) {
          return Reply{index < redirects ? "HTTP/1.1 307 Again\r\nLocation: /n" + std::to_string(index) + "\r\n\r\n"
                                         : withLength("end"),
                       false};
        },
        20);
    ASSERT_TRUE(server.ok());
    NetFileUnderTest net(server.url("/"));
    EXPECT_EQ(net.opened, redirects == 16 ? KREL_OK : KREL_ERR_HTTP);
    EXPECT_EQ(server.requests().size(), 17u);
  }
}

TEST(KrelNetFile, CredentialsOfTheUrlGoOnlyToTheFirstRequest) {
  HttpTestServer server(
      [](const std::string &request, int index) {
        const bool authorised = request.find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n") != std::string::npos;
        if (index == 0) {
          return Reply{authorised ? "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n" : "HTTP/1.1 401 No\r\n\r\n", false};
        }
        return Reply{request.find("Authorization") == std::string::npos ? withLength("ok") : "HTTP/1.1 400 Bad\r\n\r\n",
                     false};
      },
      2);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/a");
  ASSERT_EQ(net.opened, KREL_OK);
  KREL_RESULT end = KREL_OK;
  EXPECT_EQ(net.readAll(&end), "ok");
}

TEST(KrelNetFile, ACancelEndsABlockedReceivePromptly) {
  NetTimeout timeout(60000);
  HttpTestServer server([](const std::string &, int) { return Reply{"HTTP/1.1 200 OK\r\n\r\n", true}; }, 1, 60000);
  ASSERT_TRUE(server.ok());
  NetFileUnderTest net(server.url("/live"));
  ASSERT_EQ(net.opened, KREL_OK);
  std::future<KREL_RESULT> reader = std::async(std::launch::async, [&] {
    char buffer[100];
    uint32_t got = 0;
    return net.file.reallyRead(buffer, sizeof buffer, &got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(net.file.cancel(), KREL_OK);
  // Far below the 60 s receive time-out: only the cancel can end the wait.
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_NE(reader.get(), KREL_OK);
  server.release();
}

TEST(KrelNetFile, TheFileLayerHoldsTheNetworkLayerOnceUntilShutdown) {
  File::shutdownAll();
  // Another user of the network layer (the profile server counts it so).
  ASSERT_EQ(KREL_OS_Net_Init(), KREL_OK);
  File::shutdownAll();
  EXPECT_NE(KREL_OS_Net_GetLock(), nullptr) << "the file layer let go of a count it did not hold";
  HttpTestServer server(HttpTestServer::always(withLength("x")), 2);
  ASSERT_TRUE(server.ok());
  for (int i = 0; i < 2; ++i) {
    NetFileUnderTest net(server.url("/a"));
    EXPECT_EQ(net.opened, KREL_OK);
  }
  KREL_OS_Net_Shutdown();
  EXPECT_NE(KREL_OS_Net_GetLock(), nullptr);
  File::shutdownAll();
  EXPECT_EQ(KREL_OS_Net_GetLock(), nullptr) << "two opens, one release: the layer must end";
}

// Systems with and without network names.
class KrelNetSystem : public SystemFixture {
 protected:
  void TearDown() override {
    SystemFixture::TearDown();
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }
  SoundI *create(const std::string &name, KREL_MODE mode, KREL_RESULT *resultOut) {
    SoundI *sound = nullptr;
    *resultOut = mSystem->createSound(name.c_str(), mode, nullptr, &sound);
    if (sound) mSounds.push_back(sound);
    return sound;
  }
  std::string mDir;
};

TEST_F(KrelNetSystem, NetworkNamesAreRefusedUnlessTheProgramAllowsThem) {
  HttpTestServer server(HttpTestServer::always(withLength(pattern(100))), 4, 2000);
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  KREL_RESULT result = KREL_OK;
  EXPECT_EQ(create(server.url("/a.mp3"), 0, &result), nullptr);
  EXPECT_EQ(result, KREL_ERR_FORMAT);
  EXPECT_EQ(create(server.url("/a.mp3"), KREL_MODE_STREAM, &result), nullptr);
  EXPECT_EQ(result, KREL_ERR_FORMAT);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(KrelNetSystem, SecureMmsAndControlCharacterNamesAreRefusedBeforeAnyConnection) {
  HttpTestServer server(HttpTestServer::always(withLength(pattern(100))), 8, 2000);
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NETWORK_STREAMS, nullptr), KREL_OK);
  const std::string port = std::to_string(server.port());
  struct Row {
    std::string name;
    KREL_RESULT result;
  } rows[] = {
      {"https://127.0.0.1:" + port + "/a.mp3", KREL_ERR_FORMAT},
      {"HTTPS:\\\\127.0.0.1:" + port + "/a.mp3", KREL_ERR_FORMAT},
      {"mms://127.0.0.1:" + port + "/a.mp3", KREL_ERR_FORMAT},
      {"http://127.0.0.1:" + port + "/a.mp3\r\nX-Injected: 1", KREL_ERR_INVALID_PARAM},
      {"http://127.0.0.1\n:" + port + "/a.mp3", KREL_ERR_INVALID_PARAM},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    KREL_RESULT result = KREL_OK;
    EXPECT_EQ(create(row.name, KREL_MODE_STREAM, &result), nullptr);
    EXPECT_EQ(result, row.result);
  }
  EXPECT_TRUE(server.requests().empty());
}

// A stream of `name` of the given type read to its end through readData;
// *endOut is the last result.
std::string streamSamples(SystemI *system, std::vector<SoundI *> *sounds, const std::string &name,
                          KREL_SOUND_TYPE type, KREL_RESULT *endOut) {
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.suggestedSoundType = type;
  SoundI *sound = nullptr;
  *endOut = system->createSound(name.c_str(), KREL_MODE_STREAM, &info, &sound);
  if (*endOut != KREL_OK) return "";
  sounds->push_back(sound);
  std::string got;
  KREL_RESULT r = KREL_OK;
  while (r == KREL_OK && got.size() < (64u << 20)) {
    char buffer[4096];
    uint32_t n = 0;
    r = sound->readData(buffer, sizeof buffer, &n);
    got.append(buffer, n);
  }
  *endOut = r;
  return got;
}

// Streams `file` from disk and from the server (plain, and as an ICY
// stream with metadata every 997 bytes) and expects the same samples, with
// the type suggested and without: a stream cannot seek back, so every
// codec that refuses it must leave it where the next one can start.
void expectSameDecode(SystemI *system, std::vector<SoundI *> *sounds, const std::string &file, const char *path,
                      KREL_SOUND_TYPE suggested) {
  const std::vector<uint8_t> bytes = readFileBytes(file);
  ASSERT_GT(bytes.size(), 1000u);
  const std::string data(bytes.begin(), bytes.end());
  KREL_RESULT end = KREL_OK;
  const std::string want = streamSamples(system, sounds, file, suggested, &end);
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  ASSERT_GT(want.size(), 40000u);
  const std::string plain = withLength(data);
  const std::string icy = "ICY 200 OK\r\nicy-metaint:997\r\n\r\n" +
                          icyBody(data, 997, {metaBlock("StreamTitle='A - B';"), metaBlock("StreamTitle='C - D';")});
  for (const KREL_SOUND_TYPE type : {suggested, static_cast<KREL_SOUND_TYPE>(KREL_SOUND_TYPE_UNKNOWN)}) {
    for (const std::string &reply : {plain, icy}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (reply == icy ? ", ICY" : ", plain"));
      HttpTestServer server(HttpTestServer::always(reply), 2);
      ASSERT_TRUE(server.ok());
      EXPECT_TRUE(same(streamSamples(system, sounds, server.url(path), type, &end), want));
      EXPECT_EQ(end, KREL_ERR_FILE_EOF);
    }
  }
}

TEST_F(KrelNetSystem, AnMp3OverHttpDecodesAsItsFile) {
  if (!haveTool("sox") || !haveTool("lame")) GTEST_SKIP() << "sox or lame is not installed";
  mDir = makeTempDir();
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NETWORK_STREAMS, nullptr), KREL_OK);
  const std::string file = mDir + "/a.mp3";
  ASSERT_TRUE(runCommand("sox -n -r 44100 -c 2 -b 16 " + mDir + "/a.wav synth 0.7 sine 300-3000 vol 0.4 && lame --quiet -b 128 " +
                         mDir + "/a.wav " + file));
  expectSameDecode(mSystem, &mSounds, file, "/a.mp3", KREL_SOUND_TYPE_MPEG);
  // The last stream was the ICY one: its titles reached the sound's tags.
  for (const auto &want : {std::make_pair("ARTIST", "C"), std::make_pair("TITLE", "D")}) {
    KREL_TAG tag = {};
    ASSERT_EQ(mSounds.back()->getTag(want.first, 0, &tag), KREL_OK) << want.first;
    EXPECT_STREQ(static_cast<const char *>(tag.data), want.second);
  }
}

TEST_F(KrelNetSystem, AnOggVorbisStreamOverHttpDecodesAsItsFile) {
  if (!haveTool("sox") || !haveTool("oggenc")) GTEST_SKIP() << "sox or oggenc is not installed";
  mDir = makeTempDir();
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NETWORK_STREAMS, nullptr), KREL_OK);
  const std::string file = mDir + "/a.ogg";
  ASSERT_TRUE(runCommand("sox -n -r 44100 -c 2 -b 16 " + mDir + "/a.wav synth 0.7 sine 300-3000 vol 0.4 && oggenc -Q -o " +
                         file + " " + mDir + "/a.wav"));
  SoundI *probe = nullptr;
  if (mSystem->createSound(file.c_str(), 0, nullptr, &probe) != KREL_OK) GTEST_SKIP() << "no Ogg Vorbis codec";
  mSounds.push_back(probe);
  expectSameDecode(mSystem, &mSounds, file, "/a.ogg", KREL_SOUND_TYPE_OGGVORBIS);
}

// The platform decoder probes a stream only as far as the stream can go
// back, and still takes an ADTS stream it reads on from there.
TEST_F(KrelNetSystem, AnAacStreamIsStillTakenByThePlatformDecoder) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  mDir = makeTempDir();
  ASSERT_EQ(mSystem->init(4, KREL_INIT_NETWORK_STREAMS, nullptr), KREL_OK);
  const std::string file = mDir + "/a.aac";
  ASSERT_TRUE(runCommand("ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=0.7 -ac 2 -c:a aac " + file));
  const std::vector<uint8_t> bytes = readFileBytes(file);
  KREL_RESULT end = KREL_OK;
  const std::string want = streamSamples(mSystem, &mSounds, file, KREL_SOUND_TYPE_UNKNOWN, &end);
  ASSERT_GT(want.size(), 10000u);
  HttpTestServer server(HttpTestServer::always(withLength(std::string(bytes.begin(), bytes.end()))), 1);
  ASSERT_TRUE(server.ok());
  EXPECT_TRUE(same(streamSamples(mSystem, &mSounds, server.url("/a.aac"), KREL_SOUND_TYPE_UNKNOWN, &end), want));
  EXPECT_EQ(end, KREL_ERR_FILE_EOF);
  EXPECT_EQ(mSounds.back()->mType, KREL_SOUND_TYPE_AUDIOQUEUE);
}

}  // namespace
}  // namespace Krel
