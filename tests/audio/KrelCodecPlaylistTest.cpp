// The playlist reader codec through sound creation on files: each list
// form and its entries as tags, plain lists chosen by the file's name, line
// ends, cut tokens, refusals, the sound a playlist makes, and one pass over
// a large list.
#include "audio/src/krel_codec_playlist.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Krel {
namespace {

// A tag as a test compares it: text tags by their text, numbers as text.
struct Entry {
  std::string name;
  std::string value;
  int dataType;
  bool operator==(const Entry &o) const { return name == o.name && value == o.value && dataType == o.dataType; }
};

void PrintTo(const Entry &e, std::ostream *os) { *os << e.name << "=" << e.value << " (" << e.dataType << ")"; }

constexpr int kText = KREL_TAGDATATYPE_STRING;
constexpr int kUtf8 = CodecPlaylist::kDataUtf8;
constexpr int kInt = KREL_TAGDATATYPE_INT;

class KrelCodecPlaylist : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
    mDir = makeTempDir();
  }

  std::string write(const std::string &name, const std::string &content) {
    const std::string path = mDir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return path;
  }

  // The sound of the file `name` holding `content`, listed for release.
  KREL_RESULT open(const std::string &name, const std::string &content, SoundI **soundOut, KREL_MODE mode = 0) {
    *soundOut = nullptr;
    const KREL_RESULT r = mSystem->createSound(write(name, content).c_str(), mode, nullptr, soundOut);
    if (*soundOut) mSounds.push_back(*soundOut);
    return r;
  }

  // Every tag in order; text tags must end at their terminating zero.
  static std::vector<Entry> entries(SoundI *sound) {
    std::vector<Entry> out;
    int count = 0;
    EXPECT_EQ(sound->getNumTags(&count, nullptr), KREL_OK);
    for (int i = 0; i < count; ++i) {
      KREL_TAG tag = {};
      EXPECT_EQ(sound->getTag(nullptr, i, &tag), KREL_OK);
      EXPECT_EQ(tag.type, CodecPlaylist::kTagPlaylist) << tag.name;
      Entry e{tag.name, "", tag.dataType};
      if (tag.dataType == kInt) {
        EXPECT_EQ(tag.dataLength, 4u) << tag.name;
        int32_t v = 0;
        if (tag.dataLength == 4) std::memcpy(&v, tag.data, 4);
        e.value = std::to_string(v);
      } else if (tag.dataLength > 0) {
        const char *text = static_cast<const char *>(tag.data);
        EXPECT_EQ(tag.dataLength, std::strlen(text) + 1) << tag.name;
        EXPECT_EQ(text[tag.dataLength - 1], 0) << tag.name;
        e.value = text;
      }
      out.push_back(e);
    }
    return out;
  }

  std::string mDir;
};

TEST_F(KrelCodecPlaylist, EachFormGivesItsEntriesAsTags) {
  const std::string longHref(600, 'h');
  struct Case {
    const char *what;
    const char *file;
    std::string content;
    std::vector<Entry> tags;
  } cases[] = {
      {"m3u without its header is a plain list", "a.m3u", "one.mp3\n#EXTINF:1,x\n[section]\n  two.ogg\r\nthree.wav",
       {{"FILE", "one.mp3", kText}, {"FILE", "two.ogg", kText}, {"FILE", "three.wav", kText}}},
      {"extended m3u", "b.m3u", "#EXTM3U\n#EXTINF:123,Title\npath/x.mp3\n#EXTINF:-1, Radio\nhttp://h/s\n",
       {{"LENGTH", "123", kInt}, {"TITLE", "Title", kText}, {"FILE", "path/x.mp3", kText},
        {"LENGTH", "-1", kInt}, {"TITLE", "Radio", kText}, {"FILE", "http://h/s", kText}}},
      {"extended m3u under any name", "list.txt", "  #extm3u\n#EXTINF:7,T\nf", {{"LENGTH", "7", kInt},
                                                                              {"TITLE", "T", kText},
                                                                              {"FILE", "f", kText}}},
      {"pls keeps a value's =", "c.pls",
       "[playlist]\nNumberOfEntries=1\nFile1=http://h/s?a=1&b=2\nTitle1=T = U\nLength1=-1\nVersion=2\nOther=x\n",
       {{"FILE", "http://h/s?a=1&b=2", kText}, {"TITLE", "T = U", kText}, {"LENGTH", "-1", kInt}}},
      {"asx", "d.asx",
       "<ASX version=\"3.0\">\n<Title>List</Title>\n<Entry>\n<Ref href=\"http://x/a.mp3\"/>\n"
       "<Duration value=\"00:01:00\"/>\n<MoreInfo href=\"http://i\"/><Logo href=\"l.png\"/>"
       "<Banner href=\"b.png\"/><unknown a=\"b\"/>\n</Entry>\n</ASX>\n",
       {{"TITLE", "List", kUtf8}, {"ENTRY", "", kUtf8}, {"FILE", "http://x/a.mp3", kUtf8},
        {"DURATION", "00:01:00", kUtf8}, {"MOREINFO", "http://i", kUtf8}, {"LOGO", "l.png", kUtf8},
        {"BANNER", "b.png", kUtf8}}},
      {"wpl", "e.wpl",
       "<?wpl version=\"1.0\"?>\n<smil><head><title>Skipped</title></head>\n<body><seq>\n"
       "<media src=\"a.wma\"/>\n<media src=\"..\\b.mp3\" tid=\"{1}\"/>\n<author>A</author></seq></body></smil>",
       {{"FILE", "a.wma", kUtf8}, {"FILE", "..\\b.mp3", kUtf8}, {"AUTHOR", "A", kUtf8}}},
      {"b4s", "f.b4s",
       "<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>\n<WinampXML>\n"
       "<playlist num_entries=\"2\" label=\"L\">\n<entry Playstring=\"file:C:\\m\\a.mp3\">\n<Name>Song</Name>\n"
       "<Length>5000</Length>\n</entry>\n<entry Playstring=\"http://s\"></entry></playlist>\n</WinampXML>\n",
       {{"FILE", "C:\\m\\a.mp3", kText}, {"NAME", "Song", kText}, {"LENGTH", "5000", kText},
        {"FILE", "http://s", kText}}},
      {"reference", "g.asx", "[Reference]\r\nRef1=http://a/b?x=1\r\nOther=c\r\nRef2=mms://c\r\n",
       {{"FILE", "http://a/b?x=1", kText}, {"FILE", "mms://c", kText}}},
      {"lone carriage returns", "h.m3u", "#EXTM3U\r#EXTINF:1,A\rB\r\r#EXTINF:2,C\r\nD",
       {{"LENGTH", "1", kInt}, {"TITLE", "A", kText}, {"FILE", "B", kText},
        {"LENGTH", "2", kInt}, {"TITLE", "C", kText}, {"FILE", "D", kText}}},
      {"empty titles and values stay on their lines", "k.m3u", "#EXTM3U\n#EXTINF:-1,\nhttp://h/s\n#EXTINF:2, \t\nf\n",
       {{"LENGTH", "-1", kInt}, {"TITLE", "", kText}, {"FILE", "http://h/s", kText},
        {"LENGTH", "2", kInt}, {"TITLE", "", kText}, {"FILE", "f", kText}}},
      {"pls empty value", "l.pls", "[playlist]\nTitle1=\nFile1=a.mp3\n", {{"TITLE", "", kText}, {"FILE", "a.mp3", kText}}},
      {"plain list by .wax", "i.wax", "x\r\ny\rz\n", {{"FILE", "x", kText}, {"FILE", "y", kText}, {"FILE", "z", kText}}},
      {"a list shorter than every codec's signature", "t.m3u", "a\n", {{"FILE", "a", kText}}},
      {"an href cut with its tag gives nothing", "j.asx",
       "<asx version=\"3\"><ref href=\"" + longHref + "\"/><ref href=\"short\"/></asx>", {{"FILE", "short", kUtf8}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundI *sound = nullptr;
    ASSERT_EQ(open(c.file, c.content, &sound), KREL_OK);
    EXPECT_EQ(sound->mType, KREL_SOUND_TYPE_PLAYLIST);
    EXPECT_EQ(entries(sound), c.tags);
  }
}

TEST_F(KrelCodecPlaylist, NonPlaylistsAndBrokenListsAreRefused) {
  struct Case {
    const char *what;
    const char *file;
    const char *content;
  } cases[] = {
      {"text under another name", "notes.txt", "hello world\n"},
      {"extension compared exactly", "list.M3U", "one.mp3\n"},
      {"m3u entry without #EXTINF", "a.m3u", "#EXTM3U\n#EXTINF:1,T\nf.mp3\nplain.mp3\n"},
      {"b4s without an entry", "a.b4s", "<?xml version=\"1.0\"?><WinampXML></WinampXML>"},
      {"asx start without a version tag", "a.txt", "<asx version"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundI *sound = nullptr;
    EXPECT_EQ(open(c.file, c.content, &sound), KREL_ERR_FORMAT);
    EXPECT_EQ(sound, nullptr);
  }
}

TEST_F(KrelCodecPlaylist, OverLongTokensAreCutAtTheirLimits) {
  const std::string big(2000, 'x');
  struct Case {
    const char *what;
    const char *file;
    std::string content;
    const char *tag;
    size_t kept;
  } cases[] = {
      {"plain line", "a.m3u", big + "\nnext\n", "FILE", 512},
      {"m3u title", "b.m3u", "#EXTM3U\n#EXTINF:5," + big + "\nf\n", "TITLE", 511},
      {"m3u file line", "c.m3u", "#EXTM3U\n#EXTINF:5,t\n" + big + "\n", "FILE", 512},
      {"pls value", "d.pls", "[playlist]\nFile1=" + big + "\nTitle1=t\n", "FILE", 511},
      {"asx element text", "e.asx", "<asx version=\"3\"><title>" + big + "</title><ref href=\"f\"/></asx>", "TITLE",
       512},
      {"b4s element text", "f.b4s", "<?xml version=\"1\"?><entry Playstring=\"a\"><Name>" + big + "</Name></entry>",
       "NAME", 512},
      {"wpl media src at the tag's limit", "g.wpl",
       "<?wpl version=\"1\"?><seq><media src=\"" + std::string(500, 's') + "\"/></seq>", "FILE", 500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundI *sound = nullptr;
    ASSERT_EQ(open(c.file, c.content, &sound), KREL_OK);
    const std::vector<Entry> tags = entries(sound);
    bool seen = false;
    for (const Entry &e : tags) {
      if (e.name != c.tag || seen) continue;
      seen = true;
      EXPECT_EQ(e.value.size(), c.kept);
      EXPECT_EQ(e.value.find_first_not_of(e.value.substr(0, 1)), std::string::npos);
    }
    EXPECT_TRUE(seen);
    // What follows the cut token is read as before.
    if (std::string(c.what) == "plain line") EXPECT_EQ(tags.back().value, "next");
    if (std::string(c.what) == "pls value") EXPECT_EQ(tags.back().value, "t");
    if (std::string(c.what) == "asx element text") EXPECT_EQ(tags.back().value, "f");
  }
}

TEST_F(KrelCodecPlaylist, APlaylistSoundHoldsNoAudioAndIsSafeToUse) {
  for (KREL_MODE mode : {KREL_MODE(0), KREL_MODE(KREL_MODE_STREAM)}) {
    SCOPED_TRACE(mode);
    SoundI *sound = nullptr;
    ASSERT_EQ(open("s.pls", "[playlist]\nFile1=a.mp3\nTitle1=Named\n", &sound, mode), KREL_OK);
    KREL_SOUND_TYPE type = KREL_SOUND_TYPE_UNKNOWN;
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
    int channels = -1, bits = -1;
    EXPECT_EQ(sound->getFormat(&type, &format, &channels, &bits), KREL_OK);
    EXPECT_EQ(type, KREL_SOUND_TYPE_PLAYLIST);
    EXPECT_EQ(format, KREL_SOUND_FORMAT_NONE);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_FALSE(sound->isStream());
    uint32_t length = 7;
    EXPECT_EQ(sound->getLength(&length, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(sound->getLength(&length, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(length, 0u);
    // The codec's one wave format is all zeros.
    ASSERT_NE(sound->mCodec, nullptr);
    KREL_CODEC_WAVEFORMAT wave;
    std::memset(&wave, 0xAB, sizeof wave);
    ASSERT_EQ(sound->mCodec->mDescription.getWaveFormat(&sound->mCodec->mState, 0, &wave), KREL_OK);
    const KREL_CODEC_WAVEFORMAT zero = {};
    EXPECT_EQ(std::memcmp(&wave, &zero, sizeof wave), 0);
    EXPECT_TRUE(static_cast<CodecPlaylist *>(sound->mCodec)->checkOpenInvariants());
    // It plays nothing and hands out no data.
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->playSound(-1, sound, false, &handle), KREL_ERR_FORMAT);
    EXPECT_EQ(handle, 0u);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    EXPECT_NE(sound->lock(0, 16, &p1, &p2, &l1, &l2), KREL_OK);
    char buffer[16];
    uint32_t got = 99;
    EXPECT_NE(sound->readData(buffer, sizeof buffer, &got), KREL_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(sound->seekData(0), KREL_ERR_FILE_CANNOT_SEEK);
    EXPECT_EQ(sound->setLoopPoints(0, KREL_TIMEUNIT_PCM, 10, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_PARAM);
    uint32_t memory = 0;
    EXPECT_EQ(sound->getMemoryInfo(0xFFFFFFFFu, 0, &memory, nullptr), KREL_OK);
    EXPECT_GT(memory, 0u);
    EXPECT_STREQ(sound->mName, "Named");
    ASSERT_EQ(entries(sound).size(), 2u);
    mSystem->update();
  }
}

TEST_F(KrelCodecPlaylist, EntriesNamingPlayableFilesStayTags) {
  // A real sound beside the list, named by a relative and an absolute path.
  const std::vector<uint8_t> wav = pcmWave(1, 8000, 16, std::vector<uint8_t>(800, 7));
  const std::string sound = write("real.wav", std::string(wav.begin(), wav.end()));
  for (const std::string &list : {std::string("#EXTM3U\n#EXTINF:1,Real\nreal.wav\n"), "[playlist]\nFile1=" + sound + "\n",
                                  sound + "\n"}) {
    SCOPED_TRACE(list);
    SoundI *playlist = nullptr;
    ASSERT_EQ(open("real.m3u", list, &playlist), KREL_OK);
    EXPECT_EQ(playlist->mType, KREL_SOUND_TYPE_PLAYLIST);
    int subSounds = -1;
    EXPECT_EQ(playlist->getNumSubSounds(&subSounds), KREL_OK);
    EXPECT_EQ(subSounds, 0);
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
    EXPECT_EQ(playlist->getFormat(nullptr, &format, nullptr, nullptr), KREL_OK);
    EXPECT_EQ(format, KREL_SOUND_FORMAT_NONE);
    uint32_t length = 7;
    EXPECT_EQ(playlist->getLength(&length, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(length, 0u);
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->playSound(-1, playlist, false, &handle), KREL_ERR_FORMAT);
    const std::vector<Entry> tags = entries(playlist);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back().name, "FILE");
  }
}

TEST_F(KrelCodecPlaylist, AListInMemoryOpensByItsStartInEveryMemoryMode) {
  const std::string list = "#EXTM3U\n#EXTINF:3,\tT\nf.mp3\n";
  // Not terminated: the image is no name.
  const std::vector<uint8_t> image(list.begin(), list.end());
  for (KREL_MODE mode : {KREL_MODE(KREL_MODE_FROM_MEMORY), KREL_MODE(KREL_MODE_MEMORY_IN_PLACE),
                         KREL_MODE(KREL_MODE_FROM_MEMORY | KREL_MODE_STREAM | KREL_MODE_KEEP_COMPRESSED)}) {
    SCOPED_TRACE(mode);
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(image.size());
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(image.data()), mode | KREL_MODE_NO_NAMES, &info,
                                   &sound),
              KREL_OK);
    mSounds.push_back(sound);
    EXPECT_EQ(entries(sound), (std::vector<Entry>{{"LENGTH", "3", kInt}, {"TITLE", "T", kText}, {"FILE", "f.mp3", kText}}));
    uint32_t handle = 0;
    EXPECT_EQ(mSystem->playSound(-1, sound, false, &handle), KREL_ERR_FORMAT);
  }
  // Without a title the sound keeps no name, whatever the memory holds.
  const std::string untitled = "[reference]\nRef1=x\n";
  const std::vector<uint8_t> bare(untitled.begin(), untitled.end());
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(bare.size());
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bare.data()), KREL_MODE_MEMORY_IN_PLACE, &info, &sound),
            KREL_OK);
  mSounds.push_back(sound);
  ASSERT_NE(sound->mName, nullptr);
  EXPECT_STREQ(sound->mName, "");
}

TEST_F(KrelCodecPlaylist, ANonblockingOpenGivesTheSampleOrFailsTheStream) {
  const std::string path = write("n.m3u", "one.mp3\ntwo.mp3\n");
  struct Case {
    KREL_MODE mode;
    KREL_OPENSTATE state;
    size_t tags;
  } cases[] = {{0, KREL_OPENSTATE_READY, 2}, {KREL_MODE_STREAM, KREL_OPENSTATE_ERROR, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    SoundI *sound = nullptr;
    ASSERT_EQ(mSystem->createSound(path.c_str(), KREL_MODE_ASYNC_OPEN | c.mode, nullptr, &sound), KREL_OK);
    ASSERT_NE(sound, nullptr);
    mSounds.push_back(sound);
    for (int i = 0; i < 5000 && sound->mOpenState == KREL_OPENSTATE_LOADING; ++i) KREL_OS_Time_Sleep(1);
    ASSERT_EQ(sound->mOpenState, c.state);
    uint32_t handle = 0;
    EXPECT_NE(mSystem->playSound(-1, sound, false, &handle), KREL_OK);
    EXPECT_EQ(handle, 0u);
    if (c.tags) EXPECT_EQ(entries(sound).size(), c.tags);
  }
}

// The bytes the device handed out, over the fixture's user file image.
uint64_t sDelivered = 0;
KREL_RESULT countingRead(void *handle, void *buffer, uint32_t bytes, uint32_t *readOut, void *user) {
  const KREL_RESULT result = UserFileImage::read(handle, buffer, bytes, readOut, user);
  sDelivered += *readOut;
  return result;
}

TEST_F(KrelCodecPlaylist, ALargeListIsReadInOnePass) {
  // Leading whitespace, then 2000 lines of 1000 characters each.
  std::string image(100000, ' ');
  image += "#EXTM3U\n";
  const std::string line(1000, 'n');
  for (int i = 0; i < 1000; ++i) image += "#EXTINF:" + std::to_string(i) + "," + line + "\n" + line + "\n";
  UserFileImage::image.assign(image.begin(), image.end());
  UserFileImage::gate.store(1);
  sDelivered = 0;
  KREL_SOUND_CREATE_INFO info = UserFileImage::info();
  info.userRead = countingRead;
  // Only this codec reads the file.
  info.suggestedSoundType = KREL_SOUND_TYPE_PLAYLIST;
  SoundI *sound = nullptr;
  ASSERT_EQ(mSystem->createSound("big", 0, &info, &sound), KREL_OK);
  mSounds.push_back(sound);
  const std::vector<Entry> tags = entries(sound);
  ASSERT_EQ(tags.size(), 3000u);
  EXPECT_EQ(tags[2997].value, "999");
  // The whitespace before the start is read twice, the rest once.
  EXPECT_LE(sDelivered, image.size() + 100000 + 3 * 2048);
}

TEST(KrelCodecPlaylistDescription, DescribesItselfAsThePlaylistReader) {
  const KREL_CODEC_DESCRIPTION_EX *d = CodecPlaylist::getDescription();
  EXPECT_STREQ(d->name, "Krel Playlist Reader Codec");
  EXPECT_EQ(d->version, 0x00010100u);
  EXPECT_EQ(d->timeUnits, static_cast<KREL_TIMEUNIT>(KREL_TIMEUNIT_PCM));
  EXPECT_EQ(d->type, KREL_SOUND_TYPE_PLAYLIST);
  EXPECT_GE(d->size, sizeof(CodecPlaylist));
}

}  // namespace
}  // namespace Krel
