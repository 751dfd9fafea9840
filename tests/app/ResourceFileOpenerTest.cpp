// The resource file opener: deciphering of ".xml", ".swf" and ".mp3" files
// enciphered as `openssl enc -aes-256-cbc -K <key> -iv 0` makes them, the
// failures a wrong key or a damaged file cause, plain opening otherwise, and
// the key parser.
#include "app/ResourceFileOpener.h"

#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Ambrel;
using Ambrel::App::LoadResourceKey;
using Ambrel::App::ResourceFileOpener;
using Ambrel::App::ResourceKey;

// The key most tests encipher and decipher with: 64 hex digits, 32 bytes. It has to differ from
// kOtherKeyHex in its first 16 digits too, because the log check searches for that prefix of each
// key.
constexpr const char kKeyHex[] = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char kOtherKeyHex[] =
    "a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff00";

// Turns two hex digits at a time into one byte, so 64 digits give 32 bytes. A last unpaired digit
// is dropped, and std::stoi throws on a pair that does not start with a hex digit, so only checked
// keys belong here.
std::vector<UInt8> KeyBytes(const char* hex) {
  std::vector<UInt8> bytes;
  for (size_t i = 0; i + 1 < std::strlen(hex); i += 2) bytes.push_back(UInt8(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return bytes;
}

// Fills size bytes with a repeatable pattern: indexes 0, 1 and 2 give 3, 134 and 9. The i >> 7
// term shifts the pattern every 128 bytes, so index 4096 gives 35 where index 0 gives 3, and a
// chunk read twice or out of order shows up in a comparison.
std::vector<UInt8> PatternBytes(size_t size) {
  std::vector<UInt8> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = UInt8((i * 131 + (i >> 7) + 3) & 0xFF);
  return bytes;
}

// The reference encipherment, through EVP.
std::vector<UInt8> EncipherWithEvp(const std::vector<UInt8>& plain, const char* keyHex) {
  std::vector<UInt8> key = KeyBytes(keyHex);
  UInt8 iv[16] = {};
  // CBC padding adds 1 to 16 bytes, so sixteen spare bytes are enough for any input.
  std::vector<UInt8> out(plain.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv), 1);
  EXPECT_EQ(EVP_EncryptUpdate(context, out.data(), &n1, plain.data(), int(plain.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(context, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(context);
  // Update writes the whole blocks and Final the padded last one. For 100 bytes, n1 is 96 and n2
  // is 16, so the result is cut to 112.
  out.resize(size_t(n1 + n2));
  return out;
}

// Asks the shell whether it can find the command; WriteEnciphered falls back to EVP when it
// cannot.
bool HasOpensslCommand() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

class ResourceFileOpenerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works without its folder.
  void SetUp() override { ASSERT_TRUE(mTemp.IsValid()); }

  std::string PathOf(const std::string& name) const { return mTemp.PathOf(name); }

  // Writes bytes to name in the temporary folder and returns the full path. The path comes back
  // even when the file cannot be opened, since fatal assertions work only in functions that return
  // void; the failure is still recorded.
  std::string WriteFile(const std::string& name, const std::vector<UInt8>& bytes) {
    std::string path = PathOf(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return path;
    // The data pointer of an empty vector may be null, so an empty file is made by opening and
    // closing alone.
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
    return path;
  }

  // Reads the bytes as they lie on disk, past the opener under test. A file that cannot be opened
  // gives the same empty result as an empty one.
  std::vector<UInt8> ReadHostFile(const std::string& path) {
    std::vector<UInt8> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    // Kept as int so that a 0xFF byte is not mistaken for EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(UInt8(c));
    std::fclose(f);
    return bytes;
  }

  // Enciphers plain into name with the openssl command when there is one,
  // else with EVP.
  std::string WriteEnciphered(const std::string& name, const std::vector<UInt8>& plain,
                              const char* keyHex = kKeyHex) {
    if (!HasOpensslCommand()) return WriteFile(name, EncipherWithEvp(plain, keyHex));
    // The command needs its input as a file, so the plain text stays beside the result under name
    // plus ".plain" until the folder goes.
    std::string plainPath = WriteFile(name + ".plain", plain);
    std::string path = PathOf(name);
    // The single quotes keep the shell from splitting the paths, so name must not contain one. The
    // short iv is filled up with zero bytes by the command, which matches the zeroed array in
    // EncipherWithEvp.
    std::string command = "openssl enc -aes-256-cbc -K " + std::string(keyHex) + " -iv 0 -in '" +
                          plainPath + "' -out '" + path + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Makes an opener that holds the given key, or an unset key when keyHex is null. The opener
  // reports to mLog, so a test can compare its failure message with what was logged.
  Ptr<ResourceFileOpener> MakeOpener(const char* keyHex) {
    ResourceKey key;
    if (keyHex) {
      EXPECT_TRUE(key.Parse(keyHex));
    }
    return Ptr<ResourceFileOpener>::Adopt(new ResourceFileOpener(key, &mLog));
  }

  // Opens path through OpenFileEx and reads it whole; false when it does
  // not open.
  bool OpenAndRead(ResourceFileOpener* opener, const std::string& path, std::vector<UInt8>* out) {
    Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFileEx(path.c_str(), &mLog));
    // Cleared before the open is checked, so a failed open never leaves the bytes of an earlier
    // read in out.
    out->clear();
    if (!file) return false;
    EXPECT_TRUE(file->IsValid());
    // Nothing has been read yet, so what is available must equal the whole length. For a
    // deciphered file both count plain bytes, without the padding.
    EXPECT_EQ(file->GetLength64(), SInt64(file->BytesAvailable()));
    UInt8 chunk[4096];
    SInt32 got;
    while ((got = file->Read(chunk, sizeof(chunk))) > 0) out->insert(out->end(), chunk, chunk + got);
    // The loop also stops on a negative result; only 0 means that the end was reached without an
    // error.
    EXPECT_EQ(got, 0);
    return true;
  }

  std::string FailureOf(const ResourceFileOpener* opener) {
    char text[ResourceFileOpener::kMaxFailureChars];
    opener->GetFailureMessage(text, sizeof(text));
    return text;
  }

  Ambrel::Test::TempDir mTemp{"vyx_resource"};
  // The openers keep a pointer to this log. They are locals of the test bodies and so are gone
  // before the fixture's members.
  RecordingLog mLog;
};

// One opener serves all the sizes, so the last two checks cover the whole run. The size 300007
// leaves 7 bytes after its last whole block and enciphers to 300016.
TEST_F(ResourceFileOpenerTest, DeciphersResourcesOfEverySizeExactly) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  // Empty plain text enciphers to one block of padding; 15, 16 and 17 sit
  // around a block edge; the large one spans many read chunks.
  for (size_t size : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(300007)}) {
    SCOPED_TRACE(size);
    std::vector<UInt8> plain = PatternBytes(size);
    std::string path = WriteEnciphered("movie" + std::to_string(size) + ".swf", plain);
    // Shows that the file on disk really is enciphered; otherwise an opener that did nothing would
    // pass the comparison below.
    ASSERT_NE(ReadHostFile(path), plain);
    std::vector<UInt8> read;
    ASSERT_TRUE(OpenAndRead(opener.Get(), path, &read));
    EXPECT_EQ(read, plain);
  }
  EXPECT_FALSE(opener->HasFailed());
  EXPECT_TRUE(mLog.Texts.empty());
}

// The other tests take whichever encipherment the machine offers, so their results mean the same
// everywhere only if both give equal bytes.
TEST_F(ResourceFileOpenerTest, OpensslCommandAndEvpEncipherAlike) {
  if (!HasOpensslCommand()) GTEST_SKIP() << "no openssl command";
  std::vector<UInt8> plain = PatternBytes(1000);
  EXPECT_EQ(ReadHostFile(WriteEnciphered("a.xml", plain)), EncipherWithEvp(plain, kKeyHex));
}

TEST_F(ResourceFileOpenerTest, DecipheredFileSeeksAndCloses) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::vector<UInt8> plain = PatternBytes(40);
  std::string path = WriteEnciphered("data.xml", plain);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFileEx(path.c_str(), &mLog));
  ASSERT_TRUE(file);
  EXPECT_STREQ(file->GetFilePath(), path.c_str());
  EXPECT_FALSE(file->IsWritable());
  // The 40 plain bytes take 48 on disk. Positions count plain bytes, so offset 30 must give
  // plain[30].
  EXPECT_EQ(file->Seek(30, kSeek_Start), 30);
  UInt8 byte = 0;
  EXPECT_EQ(file->Read(&byte, 1), 1);
  EXPECT_EQ(byte, plain[30]);
  // A seek past the end stops at the plain length, 40, and not at the 48 bytes of the enciphered
  // file.
  EXPECT_EQ(file->Seek(100, kSeek_Start), 40);
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->IsValid());
  // A closed file answers -1, which differs from the 0 of a file read to its end.
  EXPECT_EQ(file->Read(&byte, 1), -1);
}

// An empty result must not be mistaken for a failure: the file exists, carries no error, has
// length 0, and a read answers 0 instead of -1.
TEST_F(ResourceFileOpenerTest, EnciphersEmptyPlainTextAsUsableEmptyFile) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::string path = WriteEnciphered("empty.mp3", {});
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFileEx(path.c_str(), &mLog));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetErrorCode(), kError_None);
  EXPECT_EQ(file->GetLength64(), 0);
  UInt8 byte;
  EXPECT_EQ(file->Read(&byte, 1), 0);
}

// A wrong key shows only through the padding, which a wrong key can match by chance. Both keys,
// the iv and the plain text are fixed, so the outcome is the same on every run.
TEST_F(ResourceFileOpenerTest, WrongKeyFailsWithMessageAndNeverLogsKey) {
  std::string path = WriteEnciphered("Corvellan.swf", PatternBytes(5000), kKeyHex);
  Ptr<ResourceFileOpener> opener = MakeOpener(kOtherKeyHex);
  std::vector<UInt8> read;
  EXPECT_FALSE(OpenAndRead(opener.Get(), path, &read));
  ASSERT_TRUE(opener->HasFailed());
  std::string expected = "cannot decipher " + path + ": wrong resource key or damaged file";
  EXPECT_EQ(FailureOf(opener.Get()), expected);
  ASSERT_FALSE(mLog.Texts.empty());
  // The log must get the same text as GetFailureMessage, as its first entry.
  EXPECT_EQ(mLog.Texts[0], expected);
  EXPECT_EQ(mLog.Ids[0], kMsg_Error);
  for (const std::string& text : mLog.Texts) {
    // Looks for each key as written, in upper case, and for its first 16 digits alone, so that a
    // shortened key in a message is caught as well.
    for (const char* key : {kKeyHex, kOtherKeyHex}) {
      std::string upper(key);
      for (char& c : upper) c = char(std::toupper(c));
      EXPECT_EQ(text.find(key), std::string::npos);
      EXPECT_EQ(text.find(upper), std::string::npos);
      EXPECT_EQ(text.find(std::string(key, 16)), std::string::npos);
    }
  }
}

TEST_F(ResourceFileOpenerTest, DamagedFilesFailWithMessage) {
  std::vector<UInt8> cipher = EncipherWithEvp(PatternBytes(100), kKeyHex);
  std::vector<UInt8> truncated(cipher.begin(), cipher.end() - 1);
  // In CBC, a bit changed in one cipher block flips the same bit in the next plain block. The
  // cipher is 112 bytes, so index 95 ends the block before the last; the final padding byte 12
  // becomes 13, which the bytes before it do not match.
  std::vector<UInt8> badPadding = cipher;
  badPadding[badPadding.size() - 17] ^= 0x01;  // changes the last padding byte
  // Lengths 0, 111, 7 and 4 are not a positive number of whole 16-byte blocks; only badpadding.swf
  // has a possible length and must fail on its content.
  struct Case {
    const char* name;
    std::vector<UInt8> bytes;
  } cases[] = {
      {"empty.swf", {}},
      {"truncated.swf", truncated},
      {"short.swf", std::vector<UInt8>(cipher.begin(), cipher.begin() + 7)},
      {"badpadding.swf", badPadding},
      {"plain.xml", std::vector<UInt8>{'<', 'a', '/', '>'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new opener for each case, because an opener keeps the message of its first failure and
    // would answer later cases with it.
    Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
    std::string path = WriteFile(c.name, c.bytes);
    std::vector<UInt8> read;
    EXPECT_FALSE(OpenAndRead(opener.Get(), path, &read));
    EXPECT_EQ(FailureOf(opener.Get()), "cannot decipher " + path + ": wrong resource key or damaged file");
  }
}

// Three and two bytes are no whole block, so both opens fail; the message must still name the
// first path.
TEST_F(ResourceFileOpenerTest, FirstFailureIsKept) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::string first = WriteFile("first.swf", {1, 2, 3});
  std::string second = WriteFile("second.swf", {4, 5});
  std::vector<UInt8> read;
  EXPECT_FALSE(OpenAndRead(opener.Get(), first, &read));
  EXPECT_FALSE(OpenAndRead(opener.Get(), second, &read));
  EXPECT_NE(FailureOf(opener.Get()).find(first), std::string::npos);
}

TEST_F(ResourceFileOpenerTest, FileAboveLimitIsRefusedBeforeReading) {
  std::string path = PathOf("huge.swf");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Gives the file its length without writing data, so the test needs neither the time nor, on
  // file systems with sparse files, the space for it.
  ASSERT_EQ(::ftruncate(fd, ResourceFileOpener::kMaxFileBytes + 16), 0);
  ::close(fd);
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::vector<UInt8> read;
  EXPECT_FALSE(OpenAndRead(opener.Get(), path, &read));
  std::string failure = FailureOf(opener.Get());
  EXPECT_NE(failure.find(path), std::string::npos);
  // The message for a wrong key does not speak of a limit, so this word tells the two refusals
  // apart.
  EXPECT_NE(failure.find("limit"), std::string::npos);
}

// The two ways to open differ for a missing file: OpenFile returns an object that carries the
// error code, OpenFileEx returns null. Neither counts as a failure to decipher.
TEST_F(ResourceFileOpenerTest, MissingResourceKeepsNotFoundAndRecordsNoFailure) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::string path = PathOf("missing.swf");
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(opener->OpenFile(path.c_str()));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetErrorCode(), kError_FileNotFound);
  EXPECT_FALSE(opener->HasFailed());
  EXPECT_EQ(opener->OpenFileEx(path.c_str(), &mLog), nullptr);
  EXPECT_FALSE(opener->HasFailed());
}

TEST_F(ResourceFileOpenerTest, WithoutKeyResourcesOpenPlain) {
  std::vector<UInt8> cipher = EncipherWithEvp(PatternBytes(64), kKeyHex);
  // 21 bytes are no whole number of blocks, so an attempt to decipher them would fail instead of
  // returning them unchanged.
  std::vector<UInt8> odd = PatternBytes(21);
  Ptr<ResourceFileOpener> opener = MakeOpener(nullptr);
  EXPECT_FALSE(opener->HasKey());
  std::vector<UInt8> read;
  ASSERT_TRUE(OpenAndRead(opener.Get(), WriteFile("a.swf", cipher), &read));
  EXPECT_EQ(read, cipher);
  ASSERT_TRUE(OpenAndRead(opener.Get(), WriteFile("b.xml", odd), &read));
  EXPECT_EQ(read, odd);
  EXPECT_FALSE(opener->HasFailed());
}

// Only a last extension with its dot counts: "movie.swf.bak" ends in another one, and "swf" and
// "mp3" are bare names. The 33 bytes could not be deciphered, so a wrong match fails the open.
TEST_F(ResourceFileOpenerTest, WithKeyOtherExtensionsOpenPlain) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::vector<UInt8> plain = PatternBytes(33);
  for (const char* name : {"notes.txt", "movie.swf.bak", "Game_slot.sox", "swf", "mp3", "image.png"}) {
    SCOPED_TRACE(name);
    std::vector<UInt8> read;
    ASSERT_TRUE(OpenAndRead(opener.Get(), WriteFile(name, plain), &read));
    EXPECT_EQ(read, plain);
  }
  EXPECT_FALSE(opener->HasFailed());
}

TEST_F(ResourceFileOpenerTest, ExtensionsCompareWithoutCase) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::vector<UInt8> plain = PatternBytes(50);
  for (const char* name : {"A.SWF", "b.Xml", "c.mP3", "d.xML"}) {
    SCOPED_TRACE(name);
    std::vector<UInt8> read;
    ASSERT_TRUE(OpenAndRead(opener.Get(), WriteEnciphered(name, plain), &read));
    EXPECT_EQ(read, plain);
  }
}

TEST_F(ResourceFileOpenerTest, WritesBypassDeciphering) {
  Ptr<ResourceFileOpener> opener = MakeOpener(kKeyHex);
  std::string path = PathOf("out.xml");
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(
      opener->OpenFile(path.c_str(), kOpen_Write | kOpen_Create | kOpen_Truncate));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->IsWritable());
  EXPECT_EQ(file->Write("<a/>", 4), 4);
  EXPECT_TRUE(file->Close());
  // Read from disk directly, since the opener would try to decipher these 4 bytes when reading an
  // ".xml" file.
  EXPECT_EQ(ReadHostFile(path), (std::vector<UInt8>{'<', 'a', '/', '>'}));
}

TEST(ResourceKeyTest, ParsesExactlySixtyFourHexDigits) {
  const std::string good(kKeyHex);
  std::string upper = good;
  for (char& c : upper) c = char(std::toupper(c));
  // Most refused texts with a stray character are still 64 characters long, such as "0x" plus 62
  // digits, so it is the character and not the length that must be refused.
  struct Case {
    const char* label;
    std::string text;
    bool ok;
  } cases[] = {
      {"lower", good, true},
      {"upper", upper, true},
      {"mixed", "AbCdEf" + good.substr(6), true},
      {"all zero", std::string(64, '0'), true},
      {"empty", "", false},
      {"63 digits", good.substr(0, 63), false},
      {"65 digits", good + "0", false},
      {"66 digits", good + "00", false},
      {"non-hex digit", "g" + good.substr(1), false},
      {"prefix 0x", "0x" + good.substr(2), false},
      {"leading space", " " + good.substr(1), false},
      {"trailing newline", good + "\n", false},
      {"inner space", good.substr(0, 31) + " " + good.substr(32), false},
      {"odd tail", good.substr(0, 62) + "0z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResourceKey key;
    // The key starts out set, so a refused text must clear it: IsSet has to answer false
    // afterwards, not keep the earlier key.
    ASSERT_TRUE(key.Parse(std::string(kOtherKeyHex).c_str()));
    EXPECT_EQ(key.Parse(c.text.c_str()), c.ok);
    EXPECT_EQ(key.IsSet(), c.ok);
    if (c.ok) {
      std::vector<UInt8> expected = KeyBytes(c.text.c_str());
      EXPECT_EQ(std::vector<UInt8>(key.GetBytes(), key.GetBytes() + ResourceKey::kSizeBytes), expected);
    }
  }
  ResourceKey key;
  EXPECT_FALSE(key.Parse(nullptr));
  EXPECT_FALSE(key.IsSet());
}

// Puts the environment variable back after each test, because the tests change it for the whole
// process.
class LoadResourceKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv(App::kResourceKeyVariable);
    // Kept apart from the text, so that a variable that was unset is unset again and not left as
    // an empty one.
    mHadValue = saved != nullptr;
    if (saved) mSaved = saved;
  }
  void TearDown() override {
    if (mHadValue)
      ::setenv(App::kResourceKeyVariable, mSaved.c_str(), 1);
    else
      ::unsetenv(App::kResourceKeyVariable);
  }
  bool mHadValue = false;
  std::string mSaved;
};

TEST_F(LoadResourceKeyTest, OptionThenEnvironmentThenNone) {
  RecordingLog log;
  // The option comes before the variable, and a bad option fails the load even when the variable
  // holds a good key: there is no falling back.
  struct Case {
    const char* label;
    const char* option;
    const char* environment;  // null: unset
    bool ok;
    const char* keyHex;       // null: no key
  } cases[] = {
      {"neither", nullptr, nullptr, true, nullptr},
      {"empty variable", nullptr, "", true, nullptr},
      {"variable", nullptr, kKeyHex, true, kKeyHex},
      {"option wins", kOtherKeyHex, kKeyHex, true, kOtherKeyHex},
      {"bad variable", nullptr, "1234", false, nullptr},
      {"bad option, good variable", "xyz", kKeyHex, false, nullptr},
      {"empty option", "", kKeyHex, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.environment)
      ::setenv(App::kResourceKeyVariable, c.environment, 1);
    else
      ::unsetenv(App::kResourceKeyVariable);
    ResourceKey key;
    // Set beforehand, so that a load that finds no key or fails must clear it to pass the IsSet
    // check.
    ASSERT_TRUE(key.Parse(kKeyHex));
    log.Texts.clear();
    EXPECT_EQ(LoadResourceKey(c.option, &key, &log), c.ok);
    EXPECT_EQ(key.IsSet(), c.keyHex != nullptr);
    if (c.keyHex) {
      EXPECT_EQ(std::vector<UInt8>(key.GetBytes(), key.GetBytes() + ResourceKey::kSizeBytes),
                KeyBytes(c.keyHex));
    }
    // A failed load logs exactly one message and a good one logs nothing. The message names the
    // expected form but must not repeat the refused value, which could be a mistyped key.
    EXPECT_EQ(log.Texts.size(), c.ok ? 0u : 1u);
    for (const std::string& text : log.Texts) {
      EXPECT_NE(text.find("64 hex digits"), std::string::npos) << text;
      EXPECT_EQ(text.find("1234"), std::string::npos);
      EXPECT_EQ(text.find("xyz"), std::string::npos);
    }
  }
}

}  // namespace
