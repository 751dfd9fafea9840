// The tag reader codec: ID3v1 fields and the track of v1.1, ID3v2 frames of
// versions 2.2 to 2.4 with their text encodings and sizes, skipped frames
// and padding, tags appended with a footer, the moved start seen by the WAV
// codec through sound creation, hostile prefixes, and ffmpeg's tags as
// ffprobe reads them.
#include "audio/src/krel_codec_tag.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"

#include "support/KrelCodecHarness.h"
#include "support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace Krel {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds the characters only, with no terminating zero, so ids, marks and texts come out at exactly
// their length.
void append(Bytes *out, const std::string &text) { out->insert(out->end(), text.begin(), text.end()); }

// Writes the most significant byte first. Sync-safe sizes carry 7 bits a byte, so 201 in four
// bytes becomes 00 00 01 49 (1 * 128 + 73), while the plain form is 00 00 00 C9. Up to 127 both
// forms are the same, so only longer payloads tell them apart.
void putSize(Bytes *out, uint32_t value, int bytes, bool syncSafe) {
  for (int i = bytes - 1; i >= 0; --i) {
    out->push_back(static_cast<uint8_t>(syncSafe ? (value >> (7 * i)) & 0x7F : (value >> (8 * i)) & 0xFF));
  }
}

// One frame as version `major` writes it.
Bytes frame(int major, const std::string &id, const Bytes &payload) {
  Bytes out;
  append(&out, id);
  // Version 2.2 has three-letter ids, a three-byte size and no flags. The id is written as given,
  // so the caller must pass one of the right length for the version.
  if (major == 2) {
    putSize(&out, static_cast<uint32_t>(payload.size()), 3, false);
  } else {
    // Version 2.3 writes a plain size and 2.4 a sync-safe one. Two zero flag bytes follow, and the
    // size counts neither them nor the rest of the frame header.
    putSize(&out, static_cast<uint32_t>(payload.size()), 4, major >= 4);
    out.push_back(0);
    out.push_back(0);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The payload of a text frame: the encoding byte, then the text without a terminator. The encoding
// byte counts towards the frame size, so a text of 200 bytes makes a payload of 201.
Bytes text(uint8_t encoding, const std::string &s) {
  Bytes out{encoding};
  append(&out, s);
  return out;
}

// A whole tag: header, frames, `padding` zero bytes, and a footer when asked.
Bytes id3v2(int major, const std::vector<Bytes> &frames, uint32_t padding = 0, bool footer = false) {
  Bytes body;
  for (const Bytes &f : frames) body.insert(body.end(), f.begin(), f.end());
  // Padding belongs to the body and so to the size in the header. The ten bytes of the header and
  // those of the footer are left out of it.
  body.insert(body.end(), padding, 0);
  Bytes out;
  append(&out, "ID3");
  out.push_back(static_cast<uint8_t>(major));
  out.push_back(0);
  // Bit 0x10 of the flags announces the footer that is added below.
  out.push_back(footer ? 0x10 : 0);
  putSize(&out, static_cast<uint32_t>(body.size()), 4, true);
  out.insert(out.end(), body.begin(), body.end());
  if (footer) {
    // The footer repeats the header, size and flags included, with the mark turned round to 3DI.
    // It is copied out first because a vector can't be given a range of its own elements to
    // insert.
    Bytes tail(out.begin(), out.begin() + 10);
    std::memcpy(tail.data(), "3DI", 3);
    out.insert(out.end(), tail.begin(), tail.end());
  }
  return out;
}

// A fixed-width field, cut or filled up with zeros. A text as long as the field leaves no zero at
// its end, as the year "1999" in four bytes does.
Bytes field(const std::string &s, size_t bytes) {
  Bytes out(bytes, 0);
  std::memcpy(out.data(), s.data(), s.size() < bytes ? s.size() : bytes);
  return out;
}

// The parts add up to the fixed 128 bytes of ID3v1: 3 for the mark, 3 * 30 + 4 for the fields, 30
// for the comment and 1 for the genre. The comment is taken as raw bytes, so it must already be 30
// long; that lets a caller place the zero and track number of v1.1 in its last two bytes.
Bytes id3v1(const std::string &title, const std::string &artist, const std::string &album, const std::string &year,
            const Bytes &comment, uint8_t genre) {
  Bytes out;
  append(&out, "TAG");
  for (const Bytes &f : {field(title, 30), field(artist, 30), field(album, 30), field(year, 4)}) {
    out.insert(out.end(), f.begin(), f.end());
  }
  out.insert(out.end(), comment.begin(), comment.end());
  out.push_back(genre);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Tag {
  KREL_TAGTYPE type;
  KREL_TAGDATATYPE dataType;
  std::string name;
  Bytes data;
};

// What one open of the tag reader leaves: its result, its tags in order,
// and the file's start offset.
struct Scan {
  KREL_RESULT result = KREL_OK;
  std::vector<Tag> tags;
  uint32_t start = 0;

  // Gives the first tag of that name, or null. The pointer reaches into `tags`, so it lasts only
  // as long as this Scan does.
  const Tag *find(const std::string &name) const {
    for (const Tag &t : tags) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }
  // Reads up to the first zero, so it suits only tags whose data the reader has ended with one,
  // not binary ones.
  std::string textOf(const std::string &name) const {
    const Tag *t = find(name);
    return t ? std::string(reinterpret_cast<const char *>(t->data.data())) : std::string("<none>");
  }
};

// Runs the codec's open directly, without a system or a sound, so the fields that open reads are
// filled in by hand here. A `blockSize` of 0 reads the file unbuffered.
Scan scan(const Bytes &bytes, KREL_MODE mode = 0, uint32_t blockSize = 0) {
  Scan out;
  PluginFactory *factory = PluginFactory::create();
  Codec *codec = nullptr;
  EXPECT_EQ(factory->createCodec(CodecTag::getDescription(), &codec), KREL_OK);
  factory->release();
  File *file = makeMemoryFile(bytes, blockSize);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = static_cast<uint32_t>(bytes.size());
  codec->mMode = codec->mRequestedMode = mode;
  out.result = codec->mDescription.open(&codec->mState, mode, nullptr);
  // These checks hold for every input, whether tagged, cut or empty: the reader yields no wave
  // format and no subsound, only tags.
  EXPECT_TRUE(codec->checkInvariants());
  EXPECT_EQ(codec->mType, KREL_SOUND_TYPE_TAGS);
  EXPECT_EQ(codec->mState.waveFormats, nullptr);
  EXPECT_EQ(codec->mState.subSoundCount, 0);
  // Starts at 1 so that a tell which leaves the value alone would fail the check. The position
  // must read 0 even when the start offset has moved past a tag.
  uint32_t position = 1;
  EXPECT_EQ(file->tell(&position), KREL_OK);
  EXPECT_EQ(position, 0u);
  file->getStartOffset(&out.start);
  int count = 0;
  // The tag list may be null when nothing was found; the count then stays 0.
  if (codec->mTags) codec->mTags->getNumTags(&count, nullptr);
  for (int i = 0; i < count; ++i) {
    KREL_TAG tag = {};
    // With a null name the index runs over all tags, which keeps their order for the tests that
    // check it.
    EXPECT_EQ(codec->mTags->getTag(nullptr, i, &tag), KREL_OK);
    const uint8_t *data = static_cast<const uint8_t *>(tag.data);
    // Name and data are copied, so the Scan stays usable after the codec is released below.
    out.tags.push_back({tag.type, tag.dataType, tag.name, Bytes(data, data + tag.dataLength)});
  }
  codec->release();
  return out;
}

TEST(KrelCodecTag, DescribesItselfAsTheTagReader) {
  const KREL_CODEC_DESCRIPTION_EX *d = CodecTag::getDescription();
  EXPECT_STREQ(d->name, "Krel Tag Reader Codec");
  EXPECT_EQ(d->type, KREL_SOUND_TYPE_TAGS);
  EXPECT_EQ(d->timeUnits, KREL_TIMEUNIT_PCM);
  EXPECT_EQ(d->version, 0x00010100u);
}

TEST(KrelCodecTag, Id3v1GivesAtMostSevenTagsAndTheTrackOnlyForV11) {
  // The text is 29 characters long and the 'x' fills the last byte. Byte 28 is therefore 'b' and
  // not zero, which makes this a v1.0 comment with no track.
  Bytes v10Comment = field("a comment that fills all 30 b", 30);
  v10Comment[29] = 'x';
  // Byte 28 is zero and byte 29 is 12, which v1.1 reads as track 12.
  Bytes v11Comment = field("short comment", 30);
  v11Comment[29] = 12;
  // Bytes 28 and 29 are both zero: a track number of 0 gives no TRACK tag, and an empty comment
  // gives no COMMENT.
  Bytes zeroTrack = field("", 30);
  struct Case {
    const char *what;
    Bytes tag;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"v1.0", id3v1("Title  ", "Artist", "Album", "1999", v10Comment, 17),
       {{"TITLE", "Title  "},
        {"ARTIST", "Artist"},
        {"ALBUM", "Album"},
        {"YEAR", "1999"},
        {"COMMENT", "a comment that fills all 30 bx"},
        {"GENRE", "17"}}},
      {"v1.1", id3v1("T", "A", "B", "2001", v11Comment, 255),
       {{"TITLE", "T"},
        {"ARTIST", "A"},
        {"ALBUM", "B"},
        {"YEAR", "2001"},
        {"COMMENT", "short comment"},
        {"TRACK", "12"},
        {"GENRE", "255"}}},
      {"empty fields", id3v1("", "", "", "", zeroTrack, 0), {{"GENRE", "0"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The filler puts the tag in the last 128 bytes of the file and nothing recognisable at the
    // front.
    const Scan s = scan(concat({Bytes(300, 0x55), c.tag}));
    // Refusal is the normal result here, even when tags were read: the reader leaves its tags
    // behind and lets another codec open the sound.
    EXPECT_EQ(s.result, KREL_ERR_FORMAT);
    EXPECT_EQ(s.start, 0u);
    ASSERT_EQ(s.tags.size(), c.expected.size());
    for (const Tag &t : s.tags) {
      EXPECT_EQ(t.type, CodecTag::kTagId3v1);
      EXPECT_EQ(t.dataType, KREL_TAGDATATYPE_STRING);
      ASSERT_TRUE(c.expected.count(t.name)) << t.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.data.data())), c.expected.at(t.name)) << t.name;
    }
  }
}

TEST(KrelCodecTag, LeadingId3v2FramesOfEachVersionBecomeTagsAndMoveTheStart) {
  // A text longer than 127 bytes: its 2.4 size needs the 7-bit reading.
  const std::string longTitle(200, 'L');
  // A byte list because the text holds zeros, at which a literal turned into a string would stop.
  // FF FE marks it as little-endian.
  const Bytes utf16 = {1, 0xFF, 0xFE, 'h', 0, 'i', 0};
  const Bytes binary = {0x00, 0x01, 0xFF, 0x80};
  struct Case {
    int major;
    // The order matters, as the checks go by index: Latin-1 text, UTF-16 text, a frame that isn't
    // text, UTF-8 text, and text with an unknown encoding.
    const char *ids[5];
  } cases[] = {{2, {"TT2", "TP1", "PIC", "TAL", "TXX"}},
               {3, {"TIT2", "TPE1", "PRIV", "TALB", "TXXX"}},
               {4, {"TIT2", "TPE1", "PRIV", "TALB", "TXXX"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.major);
    const Bytes tag = id3v2(c.major, {frame(c.major, c.ids[0], text(0, longTitle)), frame(c.major, c.ids[1], utf16),
                                      frame(c.major, c.ids[2], binary),
                                      frame(c.major, c.ids[3], text(3, "\xC3\xA9t\xC3\xA9")),
                                      frame(c.major, c.ids[4], text(9, "odd"))});
    // The bytes behind the tag show that the start stops at the tag's end and not at the end of
    // the file.
    const Scan s = scan(concat({tag, Bytes(64, 0x77)}));
    EXPECT_EQ(s.result, KREL_ERR_FORMAT);
    EXPECT_EQ(s.start, tag.size());
    ASSERT_EQ(s.tags.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(s.tags[i].name, c.ids[i]);
      EXPECT_EQ(s.tags[i].type, CodecTag::kTagId3v2);
    }
    EXPECT_EQ(s.tags[0].dataType, KREL_TAGDATATYPE_STRING);
    EXPECT_EQ(s.textOf(c.ids[0]), longTitle);
    EXPECT_EQ(s.tags[1].dataType, KREL_TAGDATATYPE_STRING_UTF16);
    // The encoding byte is gone, the byte order mark is kept, and two zeros are added as a
    // terminator.
    EXPECT_EQ(s.tags[1].data, (Bytes{0xFF, 0xFE, 'h', 0, 'i', 0, 0, 0}));
    EXPECT_EQ(s.tags[2].dataType, KREL_TAGDATATYPE_BINARY);
    // A frame that isn't text keeps its whole payload; its leading 0x00 is not taken for an
    // encoding byte.
    EXPECT_EQ(s.tags[2].data, binary);
    EXPECT_EQ(s.tags[3].dataType, CodecTag::kDataUtf8);
    EXPECT_EQ(s.textOf(c.ids[3]), "\xC3\xA9t\xC3\xA9");
    // An unknown encoding keeps the bytes after it, as binary.
    EXPECT_EQ(s.tags[4].dataType, KREL_TAGDATATYPE_BINARY);
    EXPECT_EQ(s.tags[4].data, (Bytes{'o', 'd', 'd'}));
  }
}

TEST(KrelCodecTag, FramesOfOneMegabyteAreSkippedAndPaddingEndsTheTag) {
  struct Case {
    uint32_t bytes;
    bool kept;
  } cases[] = {{CodecTag::kMaxFrameBytes - 1, true}, {CodecTag::kMaxFrameBytes, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes big(c.bytes, 'b');
    // The encoding byte is part of the payload, so the limit is compared with a size that includes
    // it.
    big[0] = 0;
    // The frame behind the big one shows that skipping steps over exactly its payload, and the
    // 2000 zeros must end the frames without adding a tag.
    const Bytes tag = id3v2(3, {frame(3, "TIT2", text(0, "before")), frame(3, "TBIG", big),
                                frame(3, "TPE1", text(0, "after"))},
                            2000);
    const Scan s = scan(concat({tag, Bytes(32, 0x11)}));
    EXPECT_EQ(s.start, tag.size());
    ASSERT_EQ(s.tags.size(), c.kept ? 3u : 2u);
    EXPECT_EQ(s.textOf("TIT2"), "before");
    EXPECT_EQ(s.textOf("TPE1"), "after");
    EXPECT_EQ(s.find("TBIG") != nullptr, c.kept);
  }
}

// Tags chained so that each one's frame claims the rest of the file: the
// frames reach past their tags, so none is taken and the tags hold nothing.
TEST(KrelCodecTag, AFrameReachingPastItsTagIsSkipped) {
  // Each unit is 20 bytes: a 2.3 header giving a body of 10, and a frame header that fills this
  // body and claims 0x4000 bytes of payload.
  Bytes unit;
  append(&unit, "ID3");
  for (uint8_t b : {3, 0, 0, 0, 0, 0, 10}) unit.push_back(b);
  append(&unit, "TIT2");
  for (uint8_t b : {0, 0, 0x40, 0, 0, 0}) unit.push_back(b);
  Bytes file;
  for (int i = 0; i < 1000; ++i) file.insert(file.end(), unit.begin(), unit.end());
  // Even the last unit's frame fits in the file thanks to this tail, so only the bound of its own
  // tag can rule it out.
  file.insert(file.end(), 0x4000, 'x');
  const Scan s = scan(file);
  EXPECT_EQ(s.result, KREL_ERR_FORMAT);
  // Skipping the frame doesn't end the walk: every tag is passed by its own size, 1000 * 20 =
  // 20000 bytes.
  EXPECT_EQ(s.start, 1000u * unit.size());
  EXPECT_TRUE(s.tags.empty());
}

TEST(KrelCodecTag, AnAppendedTagIsFoundThroughItsFooterAndLeavesTheStart) {
  const Bytes tag = id3v2(4, {frame(4, "TIT2", text(3, "appended")), frame(4, "TPE1", text(0, std::string(300, 'p')))},
                          40, true);
  const Scan s = scan(concat({Bytes(500, 0x22), tag}));
  EXPECT_EQ(s.result, KREL_ERR_FORMAT);
  // The tag lies behind the other data, so the start has nothing to pass.
  EXPECT_EQ(s.start, 0u);
  ASSERT_EQ(s.tags.size(), 2u);
  EXPECT_EQ(s.textOf("TIT2"), "appended");
  EXPECT_EQ(s.textOf("TPE1"), std::string(300, 'p'));
}

TEST(KrelCodecTag, LeadingTagsFollowOneAnotherAndAnEndTagIsReadToo) {
  const Bytes first = id3v2(3, {frame(3, "TIT2", text(0, "one"))}, 10);
  const Bytes second = id3v2(4, {frame(4, "TPE1", text(0, "two"))});
  const Bytes v1 = id3v1("end title", "", "", "", field("", 30), 3);
  const Scan s = scan(concat({first, second, Bytes(200, 0x33), v1}));
  EXPECT_EQ(s.start, first.size() + second.size());
  ASSERT_EQ(s.tags.size(), 4u);
  // The tags of the ID3v1 block at the end come before the frames of the leading tags. Its empty
  // fields give none, which leaves two and two.
  EXPECT_EQ(s.tags[0].name, "TITLE");
  EXPECT_EQ(s.tags[1].name, "GENRE");
  EXPECT_EQ(s.textOf("TIT2"), "one");
  EXPECT_EQ(s.textOf("TPE1"), "two");
}

TEST(KrelCodecTag, SkippingTagsRefusesAtOnce) {
  const Bytes tag = id3v2(3, {frame(3, "TIT2", text(0, "t"))});
  const Scan s = scan(concat({tag, Bytes(100, 1)}), KREL_MODE_SKIP_TAGS);
  EXPECT_EQ(s.result, KREL_ERR_FORMAT);
  EXPECT_TRUE(s.tags.empty());
  // The start stays at 0 although a valid tag stands there, so the next codec meets the tag
  // itself.
  EXPECT_EQ(s.start, 0u);
}

// Every cut of a tagged file, read unbuffered and through blocks: each
// refuses, and the start never passes the file's end.
TEST(KrelCodecTag, EveryPrefixOfATaggedFileIsRefusedWithinTheFile) {
  const Bytes file = concat({id3v2(4, {frame(4, "TIT2", text(1, "\xFF\xFEx\0")), frame(4, "APIC", Bytes(40, 9))}, 12),
                             Bytes(20, 0x44), id3v2(3, {frame(3, "TALB", text(0, "z"))}, 0, true),
                             id3v1("t", "a", "b", "y", field("c", 30), 1)});
  // Blocks of 16 bytes make tag headers and frames straddle block borders; 0 reads without them.
  for (uint32_t block : {0u, 16u}) {
    // Both ends are included: the empty file and the whole one.
    for (size_t n = 0; n <= file.size(); ++n) {
      SCOPED_TRACE(n);
      const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
      const Scan s = scan(cut, 0, block);
      EXPECT_EQ(s.result, KREL_ERR_FORMAT);
      EXPECT_LE(s.start, n);
      // The whole file was written with nine: two leading frames, one appended frame and six ID3v1
      // fields. The bound leaves some room above that.
      EXPECT_LE(s.tags.size(), 12u);
    }
  }
}

class KrelCodecTagSound : public SystemFixture {
 protected:
  // A sound from memory over `image`; the result of its creation.
  KREL_RESULT create(const Bytes &image, KREL_MODE mode, SoundI **soundOut) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    // A memory image carries no length of its own, so it has to be given here.
    info.length = static_cast<uint32_t>(image.size());
    *soundOut = nullptr;
    // With KREL_MODE_FROM_MEMORY the name argument carries the address of the image.
    const KREL_RESULT r =
        mSystem->createSound(reinterpret_cast<const char *>(image.data()), KREL_MODE_FROM_MEMORY | mode, &info, soundOut);
    if (*soundOut) mSounds.push_back(*soundOut);
    return r;
  }
  static std::string tagText(SoundI *sound, const char *name) {
    KREL_TAG tag = {};
    if (sound->getTag(name, 0, &tag) != KREL_OK || !tag.data) return "<none>";
    return static_cast<const char *>(tag.data);
  }
};

TEST_F(KrelCodecTagSound, AWavBehindTagsOpensAsTheWavWithTheTagsOnTheSound) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  Bytes samples(2000);
  // Steps of 7 repeat only after 256 bytes, so data read from a slightly wrong offset fails the
  // comparison below.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
  const Bytes wav = pcmWave(1, 8000, 16, samples);
  // A 4 KB leading tag, mostly padding.
  const Bytes leading = id3v2(3, {frame(3, "TIT2", text(0, "Leading title")), frame(3, "TPE1", text(0, "Someone"))},
                              4096 - 10 - 2 * 10 - 14 - 8);
  // 10 for the tag header, 2 * 10 for the frame headers, 14 and 8 for the two payloads with their
  // encoding bytes, and 4044 of padding.
  ASSERT_EQ(leading.size(), 4096u);
  const Bytes appended = id3v2(4, {frame(4, "TALB", text(3, "Album"))}, 0, true);
  const Bytes v1 = id3v1("v1 title", "v1 artist", "", "", field("", 30), 2);
  struct Case {
    const char *what;
    Bytes image;
    const char *name;
    const char *tag;
    const char *value;
  } cases[] = {
      {"leading", concat({leading, wav}), "Leading title", "TPE1", "Someone"},
      {"appended", concat({wav, appended}), "", "TALB", "Album"},
      {"id3v1 after", concat({leading, wav, v1}), "Leading title", "ARTIST", "v1 artist"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SoundI *sound = nullptr;
    ASSERT_EQ(create(c.image, 0, &sound), KREL_OK);
    EXPECT_EQ(sound->mType, KREL_SOUND_TYPE_WAV);
    // 2000 bytes of 16-bit mono make 1000 samples.
    EXPECT_EQ(sound->mLength, 1000u);
    ASSERT_NE(sound->mData, nullptr);
    EXPECT_EQ(std::memcmp(sound->mData, samples.data(), samples.size()), 0);
    // The last case has both an ID3v1 title and a TIT2 frame, and the name comes from TIT2. The
    // appended tag has no title, so the name stays empty.
    EXPECT_STREQ(sound->mName, c.name);
    EXPECT_EQ(tagText(sound, c.tag), c.value);
    KREL_TAG tag = {};
    EXPECT_EQ(sound->getTag(c.tag, 0, &tag), KREL_OK);
  }
  // Played in place, the data is found behind the tag.
  const Bytes behind = concat({leading, wav});
  SoundI *inPlace = nullptr;
  ASSERT_EQ(create(behind, KREL_MODE_MEMORY_IN_PLACE, &inPlace), KREL_OK);
  // The sound points into `behind` itself, 4096 bytes of tag and 44 of WAV header in, so that
  // buffer must outlive any use of the data.
  EXPECT_EQ(inPlace->mData, behind.data() + leading.size() + 44);
  // Without the tag reader the WAV codec meets the tag, and nothing opens.
  SoundI *sound = nullptr;
  EXPECT_EQ(create(concat({leading, wav}), KREL_MODE_SKIP_TAGS, &sound), KREL_ERR_FORMAT);
  EXPECT_EQ(sound, nullptr);
}

// Latin-1, UTF-16 with its mark, UTF-16 big-endian or UTF-8 tag text as UTF-8.
std::string utf8Of(const Tag &t) {
  const Bytes &d = t.data;
  std::string out;
  // Encodes one value of up to 16 bits: U+20AC becomes E2 82 AC. Each UTF-16 unit is encoded
  // alone, so the texts compared must stay below U+10000.
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  if (t.dataType == KREL_TAGDATATYPE_STRING) {
    // A Latin-1 byte is its own code point, so 0xC4 comes out as C3 84.
    for (uint8_t b : d) {
      if (!b) break;
      put(b);
    }
  } else if (t.dataType == KREL_TAGDATATYPE_STRING_UTF16 || t.dataType == KREL_TAGDATATYPE_STRING_UTF16BE) {
    bool big = t.dataType == KREL_TAGDATATYPE_STRING_UTF16BE;
    size_t i = 0;
    if (!big && d.size() >= 2) {
      // The mark decides the byte order and is then stepped over, since ffprobe's text doesn't
      // contain it.
      big = d[0] == 0xFE && d[1] == 0xFF;
      i = 2;
    }
    // The bound needs two bytes for each unit, so an odd last byte is left unread.
    for (; i + 1 < d.size(); i += 2) {
      const uint32_t c = big ? (d[i] << 8 | d[i + 1]) : (d[i + 1] << 8 | d[i]);
      if (!c) break;
      put(c);
    }
  } else {
    out = reinterpret_cast<const char *>(d.data());
  }
  return out;
}

// ffprobe's format tags of `path`, keyed by its names.
std::map<std::string, std::string> probeTags(const std::string &path) {
  std::map<std::string, std::string> tags;
  // The path stands in single quotes and so must not contain one. A pipe that can't be opened
  // gives an empty map, which the caller's check for a title catches.
  FILE *pipe = popen(("ffprobe -v error -show_format -of default '" + path + "'").c_str(), "r");
  if (!pipe) return tags;
  std::string all;
  char chunk[512];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) all.append(chunk, n);
  pclose(pipe);
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind("TAG:", 0) != 0) continue;
    // The first '=' splits the line, so a value may hold more of them. For "TAG:title=Plain title"
    // it is at 9, and the key is the 5 characters from 4 on.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
  }
  return tags;
}

TEST(KrelCodecTag, FfmpegsId3v2TagsReadAsFfprobeReadsThem) {
  if (!haveTool("ffmpeg") || !haveTool("ffprobe")) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  const std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  // Frames without an entry here are passed over. The encoder is not among the metadata given on
  // the command line below; ffmpeg adds it itself.
  const std::map<std::string, std::string> frameKeys = {
      {"TIT2", "title"}, {"TPE1", "artist"}, {"TALB", "album"}, {"TSSE", "encoder"}, {"TCON", "genre"}};
  for (int version : {3, 4}) {
    // The euro sign in the second title is not in Latin-1, so that text has to be stored in a
    // Unicode encoding.
    for (const char *title : {"Plain title", "T\xC3\xAFtle \xE2\x82\xAC"}) {
      SCOPED_TRACE(std::to_string(version) + " " + title);
      // Both titles of a version share this path, so the second run needs -y to overwrite the
      // first file.
      const std::string path = dir + "/v" + std::to_string(version) + ".mp3";
      ASSERT_TRUE(runCommand("ffmpeg -y -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.1 -c:a libmp3lame"
                             " -metadata title='" + std::string(title) +
                             "' -metadata artist='Art Ist' -metadata album='\xC3\x84lbum' -metadata genre=Rock"
                             " -id3v2_version " + std::to_string(version) + " '" + path + "'"));
      const std::map<std::string, std::string> probed = probeTags(path);
      ASSERT_EQ(probed.count("title"), 1u);
      const Scan s = scan(readFileBytes(path));
      // A tag header alone takes 10 bytes, so a greater start shows that a tag with contents was
      // passed.
      EXPECT_GT(s.start, 10u);
      int compared = 0;
      for (const Tag &t : s.tags) {
        const auto key = frameKeys.find(t.name);
        if (key == frameKeys.end()) continue;
        ASSERT_EQ(probed.count(key->second), 1u) << key->second;
        EXPECT_EQ(utf8Of(t), probed.at(key->second)) << t.name;
        ++compared;
      }
      // Without this count, a frame that the reader missed would go unnoticed, as the loop
      // compares only those it found.
      EXPECT_EQ(compared, 5);
    }
  }
}

}  // namespace
}  // namespace Krel
