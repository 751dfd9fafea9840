#include "audio/src/krel_codec_playlist.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kChunkBytes = 512;
constexpr int kStartBytes = 12;
constexpr int kMaxTokenChars = 512;

bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Keywords compare without regard to case and only over their own length.
bool startsWith(const char *text, const char *keyword) {
  return strCompareNoCaseN(text, keyword, strLength(keyword)) == 0;
}

// The end of the file ends a parse successfully; other results pass on.
KREL_RESULT endOf(KREL_RESULT result) { return result == KREL_ERR_FILE_EOF ? KREL_OK : result; }

// The file from its current position through a read-ahead chunk, with one
// byte of push-back.
// Invariants: mPos <= mValid <= kChunkBytes + 1; after a refill the byte
// returned last sits at mChunk[0] so that unget works across refills; once
// a read failed or met the end (mStop) the file is not read again.
class Reader {
 public:
  explicit Reader(File *file) : mFile(file) {}

  // 0 with the next byte; 22 at the end of the file; file errors.
  KREL_RESULT next(char *c) {
    if (mPos == mValid) {
      const KREL_RESULT result = refill();
      if (result != KREL_OK) return result;
    }
    KREL_ASSERT(mPos < mValid && mValid <= sizeof mChunk);
    *c = static_cast<char>(mChunk[mPos++]);
    return KREL_OK;
  }
  // Gives back the byte that next() just returned.
  void unget() {
    KREL_ASSERT(mPos > 0);
    --mPos;
  }

 private:
  KREL_RESULT refill() {
    if (mStop != KREL_OK) return mStop;
    uint32_t keep = 0;
    if (mValid > 0) {
      mChunk[0] = mChunk[mValid - 1];
      keep = 1;
    }
    uint32_t got = 0;
    const KREL_RESULT result = mFile->read(mChunk + keep, 1, kChunkBytes, &got);
    if (result != KREL_OK && result != KREL_ERR_FILE_EOF) got = 0;
    if (got > kChunkBytes) got = kChunkBytes;
    if (result != KREL_OK) {
      mStop = result;
    } else if (got == 0) {
      mStop = KREL_ERR_FILE_EOF;
    }
    mPos = keep;
    mValid = keep + got;
    return got ? KREL_OK : mStop;
  }

  File *mFile;
  uint8_t mChunk[kChunkBytes + 1];
  uint32_t mPos = 0;
  uint32_t mValid = 0;
  KREL_RESULT mStop = KREL_OK;
};

// The kept characters of one token, zero-terminated; characters past the
// limit are dropped.
// Invariant: 0 <= length <= limit <= kMaxTokenChars and text[length] == 0.
struct Token {
  char text[kMaxTokenChars + 1];
  int length;
  int limit;

  void reset(int maxChars) {
    KREL_ASSERT(maxChars >= 0 && maxChars <= kMaxTokenChars);
    limit = maxChars;
    length = 0;
    text[0] = 0;
  }
  void put(char c) {
    if (length < limit) {
      text[length++] = c;
      text[length] = 0;
    }
  }
  bool checkInvariants() const {
    return length >= 0 && length <= limit && limit <= kMaxTokenChars && text[length] == 0;
  }
};

KREL_RESULT skipWhitespace(Reader *reader) {
  for (;;) {
    char c;
    const KREL_RESULT result = reader->next(&c);
    if (result != KREL_OK) return result;
    if (!isWhitespace(c)) {
      reader->unget();
      return KREL_OK;
    }
  }
}

// Tabs and spaces only: an empty field ends at its own line end.
KREL_RESULT skipBlanks(Reader *reader) {
  for (;;) {
    char c;
    const KREL_RESULT result = reader->next(&c);
    if (result != KREL_OK) return result;
    if (c != ' ' && c != '\t') {
      reader->unget();
      return KREL_OK;
    }
  }
}

// After a carriage return: a line feed that follows belongs to the same
// line end.
KREL_RESULT finishLineEnd(Reader *reader, char c) {
  if (c != '\r') return KREL_OK;
  char after;
  const KREL_RESULT result = reader->next(&after);
  if (result == KREL_OK && after != '\n') reader->unget();
  return result == KREL_OK || result == KREL_ERR_FILE_EOF ? KREL_OK : result;
}

// Stands for the end of a line as a token's stop.
constexpr char kLineEnd = '\n';

// Everything up to `stop` (kLineEnd: the end of the line), which is
// consumed and not kept; *found tells whether it was met before the end of
// the file. 22 when the file ends before any character.
KREL_RESULT readUntil(Reader *reader, char stop, Token *token, int maxChars, bool *found) {
  token->reset(maxChars);
  *found = false;
  bool any = false;
  for (;;) {
    char c;
    const KREL_RESULT result = reader->next(&c);
    if (result == KREL_ERR_FILE_EOF && any) return KREL_OK;
    if (result != KREL_OK) return result;
    if (stop == kLineEnd && (c == '\n' || c == '\r')) {
      *found = true;
      return finishLineEnd(reader, c);
    }
    if (c == stop) {
      *found = true;
      return KREL_OK;
    }
    any = true;
    token->put(c);
  }
}

// The rest of the line, its end consumed and not kept.
KREL_RESULT readLine(Reader *reader, Token *token, int maxChars) {
  bool found = false;
  return readUntil(reader, kLineEnd, token, maxChars, &found);
}

// Consumes everything up to and including `stop`.
KREL_RESULT skipPast(Reader *reader, char stop) {
  for (;;) {
    char c;
    const KREL_RESULT result = reader->next(&c);
    if (result != KREL_OK) return result;
    if (c == stop) return KREL_OK;
  }
}

// A number as the lists write it: optional sign and decimal digits, held
// to the range of a 32-bit integer; 0 without digits.
int32_t numberOf(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int32_t>(value);
}

// A text tag whose length counts its terminating zero.
KREL_RESULT addText(Codec *codec, const char *name, const Token &token, KREL_TAGDATATYPE type) {
  KREL_ASSERT(token.checkInvariants());
  // The tag list adds the zero itself for plain strings.
  const uint32_t length = static_cast<uint32_t>(token.length) + (type == CodecPlaylist::kDataUtf8 ? 1u : 0u);
  return codec->metaData(CodecPlaylist::kTagPlaylist, name, token.text, length, type, 0);
}

KREL_RESULT addNumber(Codec *codec, const char *name, const Token &token) {
  const int32_t value = numberOf(token.text);
  return codec->metaData(CodecPlaylist::kTagPlaylist, name, &value, sizeof value, KREL_TAGDATATYPE_INT, 0);
}

// Key and value lines ("File1=name"): a line's text up to "=" is a key and
// the rest of that line its value, which may hold "=" itself; a line that
// starts with "[" and a line without "=" are one token each.
// Invariant: mAfterKey exactly while the value of the key returned last is
// still unread.
class KeyReader {
 public:
  // 0 with the next token (*isKey for a key); 22 at the end of the file.
  KREL_RESULT next(Reader *reader, Token *token, bool *isKey) {
    *isKey = false;
    token->reset(CodecPlaylist::kFieldChars);
    if (mAfterKey) {
      mAfterKey = false;
      const KREL_RESULT result = skipBlanks(reader);
      return result == KREL_OK ? readLine(reader, token, CodecPlaylist::kFieldChars) : result;
    }
    KREL_RESULT result = skipWhitespace(reader);
    if (result != KREL_OK) return result;
    char c;
    result = reader->next(&c);
    if (result != KREL_OK) return result;
    reader->unget();
    if (c == '[') return readLine(reader, token, CodecPlaylist::kFieldChars);
    for (;;) {
      result = reader->next(&c);
      if (result == KREL_ERR_FILE_EOF) return KREL_OK;
      if (result != KREL_OK) return result;
      if (c == '=') {
        *isKey = true;
        mAfterKey = true;
        return KREL_OK;
      }
      if (c == '\n' || c == '\r') return finishLineEnd(reader, c);
      token->put(c);
    }
  }

 private:
  bool mAfterKey = false;
};

// Elements of the XML-like lists: the tag text up to ">", then the text up
// to the next "<". A closing tag right after the text is consumed; any
// other tag there is the next element's.
// Invariant: mAtTag exactly while the "<" of the next element's tag has
// been consumed and its tag text has not.
class ElementReader {
 public:
  // 0 with the element's tag text and text; 22 at the end of the file or
  // inside a tag.
  KREL_RESULT next(Reader *reader, Token *tag, Token *text) {
    text->reset(CodecPlaylist::kElementChars);
    KREL_RESULT result = KREL_OK;
    if (!mAtTag) {
      result = skipWhitespace(reader);
      if (result == KREL_OK) result = skipPast(reader, '<');
      if (result != KREL_OK) return result;
    }
    mAtTag = false;
    bool found = false;
    result = readUntil(reader, '>', tag, CodecPlaylist::kElementChars, &found);
    if (result != KREL_OK) return result;
    if (!found) return KREL_ERR_FILE_EOF;
    result = skipWhitespace(reader);
    if (result == KREL_OK) result = readUntil(reader, '<', text, CodecPlaylist::kElementChars, &found);
    if (result != KREL_OK || !found) return endOf(result);
    char c;
    result = reader->next(&c);
    if (result != KREL_OK) return endOf(result);
    if (c == '/') return endOf(skipPast(reader, '>'));
    reader->unget();
    mAtTag = true;
    return KREL_OK;
  }

 private:
  bool mAtTag = false;
};

// The text between the first pair of double quotes of a tag text; false
// without such a pair.
bool quotedValue(const Token &tag, Token *value) {
  value->reset(CodecPlaylist::kQuotedChars);
  const char *open = std::strchr(tag.text, '"');
  if (!open) return false;
  const char *close = std::strchr(open + 1, '"');
  if (!close) return false;
  for (const char *p = open + 1; p < close; ++p) value->put(*p);
  return true;
}

// An element's text under its upper-cased tag text.
KREL_RESULT addElementText(Codec *codec, Token *tag, const Token &text, KREL_TAGDATATYPE type) {
  strUpper(tag->text);
  return addText(codec, tag->text, text, type);
}

// What every parser works with.
struct Parse {
  Codec *codec;
  Reader reader;
  Token a;
  Token b;
  Token c;
};

KREL_RESULT parseM3u(Parse *p) {
  Reader *r = &p->reader;
  KREL_RESULT result = skipWhitespace(r);
  if (result == KREL_OK) result = readLine(r, &p->a, CodecPlaylist::kLineChars);
  if (result == KREL_ERR_FILE_EOF) return KREL_ERR_FORMAT;
  if (result != KREL_OK) return result;
  if (!startsWith(p->a.text, "#EXTM3U")) return KREL_ERR_FORMAT;
  for (;;) {
    bool found = false;
    result = skipWhitespace(r);
    if (result == KREL_OK) result = readUntil(r, ':', &p->a, CodecPlaylist::kLineChars, &found);
    if (result != KREL_OK) return endOf(result);
    if (!startsWith(p->a.text, "#EXTINF")) return KREL_ERR_FORMAT;
    result = skipWhitespace(r);
    if (result == KREL_OK) result = readUntil(r, ',', &p->a, CodecPlaylist::kFieldChars, &found);
    if (result == KREL_OK) result = addNumber(p->codec, "LENGTH", p->a);
    if (result == KREL_OK) result = skipBlanks(r);
    if (result == KREL_OK) result = readLine(r, &p->a, CodecPlaylist::kFieldChars);
    if (result == KREL_OK) result = addText(p->codec, "TITLE", p->a, KREL_TAGDATATYPE_STRING);
    if (result == KREL_OK) result = skipWhitespace(r);
    if (result == KREL_OK) result = readLine(r, &p->a, CodecPlaylist::kLineChars);
    if (result == KREL_OK) result = addText(p->codec, "FILE", p->a, KREL_TAGDATATYPE_STRING);
    if (result != KREL_OK) return endOf(result);
  }
}

// PLS ("[playlist]") and reference ("[reference]") lists; `keys` are the
// tag name of each key prefix (a LENGTH value is stored as its number).
struct KeyTag {
  const char *prefix;
  const char *name;
};

KREL_RESULT parseKeys(Parse *p, const char *first, const KeyTag *keys, int keyCount) {
  KeyReader lines;
  bool isKey = false;
  KREL_RESULT result = lines.next(&p->reader, &p->a, &isKey);
  if (result == KREL_ERR_FILE_EOF) return KREL_ERR_FORMAT;
  if (result != KREL_OK) return result;
  if (!startsWith(p->a.text, first)) return KREL_ERR_FORMAT;
  for (;;) {
    result = lines.next(&p->reader, &p->a, &isKey);
    if (result != KREL_OK) return endOf(result);
    if (!isKey) continue;
    const char *name = nullptr;
    for (int i = 0; i < keyCount && !name; ++i) {
      if (startsWith(p->a.text, keys[i].prefix)) name = keys[i].name;
    }
    // Other keys' values are read and dropped.
    result = lines.next(&p->reader, &p->b, &isKey);
    if (result == KREL_OK && name) {
      result = std::strcmp(name, "LENGTH") == 0 ? addNumber(p->codec, name, p->b)
                                                 : addText(p->codec, name, p->b, KREL_TAGDATATYPE_STRING);
    }
    if (result != KREL_OK) return endOf(result);
  }
}

KREL_RESULT parsePls(Parse *p) {
  static const KeyTag kKeys[] = {{"File", "FILE"}, {"Title", "TITLE"}, {"Length", "LENGTH"}};
  return parseKeys(p, "[playlist]", kKeys, 3);
}

KREL_RESULT parseReference(Parse *p) {
  static const KeyTag kKeys[] = {{"Ref", "FILE"}};
  return parseKeys(p, "[reference]", kKeys, 1);
}

// The first element's tag must start with `first`; 25 otherwise or when
// the file has no element.
KREL_RESULT firstElement(Parse *p, ElementReader *elements, const char *first) {
  const KREL_RESULT result = elements->next(&p->reader, &p->a, &p->b);
  if (result == KREL_ERR_FILE_EOF) return KREL_ERR_FORMAT;
  if (result != KREL_OK) return result;
  return startsWith(p->a.text, first) ? KREL_OK : KREL_ERR_FORMAT;
}

// Skips elements up to the first whose tag starts with `prefix`; that one
// is left in p->a and p->b.
KREL_RESULT skipToElement(Parse *p, ElementReader *elements, const char *prefix) {
  KREL_RESULT result = KREL_OK;
  do {
    result = elements->next(&p->reader, &p->a, &p->b);
  } while (result == KREL_OK && !startsWith(p->a.text, prefix));
  return result;
}

KREL_RESULT parseAsx(Parse *p) {
  static const KeyTag kEmpty[] = {{"REF HREF", "FILE"},
                                  {"MOREINFO HREF", "MOREINFO"},
                                  {"DURATION VALUE", "DURATION"},
                                  {"LOGO HREF", "LOGO"},
                                  {"BANNER HREF", "BANNER"}};
  ElementReader elements;
  KREL_RESULT result = firstElement(p, &elements, "ASX VERSION");
  while (result == KREL_OK) {
    result = elements.next(&p->reader, &p->a, &p->b);
    if (result != KREL_OK) break;
    if (startsWith(p->a.text, "ENTRY")) {
      result = p->codec->metaData(CodecPlaylist::kTagPlaylist, "ENTRY", nullptr, 0, CodecPlaylist::kDataUtf8, 0);
    } else if (p->b.length > 0) {
      result = addElementText(p->codec, &p->a, p->b, CodecPlaylist::kDataUtf8);
    } else {
      for (const KeyTag &key : kEmpty) {
        if (startsWith(p->a.text, key.prefix)) {
          if (quotedValue(p->a, &p->c)) result = addText(p->codec, key.name, p->c, CodecPlaylist::kDataUtf8);
          break;
        }
      }
    }
  }
  return endOf(result);
}

KREL_RESULT parseWpl(Parse *p) {
  ElementReader elements;
  KREL_RESULT result = firstElement(p, &elements, "?WPL VERSION");
  if (result == KREL_OK) result = skipToElement(p, &elements, "seq");
  while (result == KREL_OK) {
    result = elements.next(&p->reader, &p->a, &p->b);
    if (result != KREL_OK) break;
    if (p->b.length > 0) {
      result = addElementText(p->codec, &p->a, p->b, CodecPlaylist::kDataUtf8);
    } else if (startsWith(p->a.text, "MEDIA SR") && quotedValue(p->a, &p->c)) {
      result = addText(p->codec, "FILE", p->c, CodecPlaylist::kDataUtf8);
    }
  }
  return endOf(result);
}

KREL_RESULT parseB4s(Parse *p) {
  ElementReader elements;
  KREL_RESULT result = firstElement(p, &elements, "?XML VERSION");
  if (result == KREL_OK) result = skipToElement(p, &elements, "ENTRY PLAYSTRING");
  // A list without entries is not one.
  if (result == KREL_ERR_FILE_EOF) return KREL_ERR_FORMAT;
  // The first entry is the first element taken.
  while (result == KREL_OK) {
    if (p->b.length > 0) {
      result = addElementText(p->codec, &p->a, p->b, KREL_TAGDATATYPE_STRING);
    } else if (startsWith(p->a.text, "ENTRY PLAYSTRING=")) {
      if (quotedValue(p->a, &p->c)) {
        if (startsWith(p->c.text, "FILE:")) {
          const int skip = strLength("FILE:");
          std::memmove(p->c.text, p->c.text + skip, static_cast<size_t>(p->c.length - skip + 1));
          p->c.length -= skip;
        }
        result = addText(p->codec, "FILE", p->c, KREL_TAGDATATYPE_STRING);
      }
    } else {
      for (const char *name : {"NAME", "LENGTH"}) {
        if (strCompareNoCase(p->a.text, name) == 0 && quotedValue(p->a, &p->c)) {
          result = addText(p->codec, name, p->c, KREL_TAGDATATYPE_STRING);
        }
      }
    }
    if (result == KREL_OK) result = elements.next(&p->reader, &p->a, &p->b);
  }
  return endOf(result);
}

KREL_RESULT parsePlain(Parse *p) {
  Reader *r = &p->reader;
  for (;;) {
    KREL_RESULT result = skipWhitespace(r);
    char c = 0;
    if (result == KREL_OK) result = r->next(&c);
    if (result != KREL_OK) return endOf(result);
    r->unget();
    result = readLine(r, &p->a, CodecPlaylist::kLineChars);
    // Comments and section lines are no names.
    if (result == KREL_OK && c != '#' && c != '[') result = addText(p->codec, "FILE", p->a, KREL_TAGDATATYPE_STRING);
    if (result != KREL_OK) return endOf(result);
  }
}

bool endsWith(const char *text, const char *suffix) {
  const int n = strLength(text);
  const int m = strLength(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, static_cast<size_t>(m)) == 0;
}

typedef KREL_RESULT (*Parser)(Parse *);

// The parser for the file's first characters, or for its name; null when
// the file is not a playlist.
Parser chooseParser(const char *start, const char *name) {
  static const struct {
    const char *start;
    Parser parser;
  } kStarts[] = {{"#EXTM3U", parseM3u},      {"[PLAYLIST]", parsePls},   {"<ASX VERSION", parseAsx},
                 {"<?WPL VERSIO", parseWpl}, {"<?XML VERSIO", parseB4s}, {"[REFERENCE]", parseReference}};
  for (const auto &s : kStarts) {
    if (startsWith(start, s.start)) return s.parser;
  }
  if (name) {
    for (const char *extension : {".pls", ".m3u", ".asx", ".wax"}) {
      if (endsWith(name, extension)) return parsePlain;
    }
  }
  return nullptr;
}

KREL_RESULT playlistOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecPlaylist *playlist = static_cast<CodecPlaylist *>(Codec::fromState(state));
  playlist->mType = KREL_SOUND_TYPE_PLAYLIST;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  if (!playlist->mFile) return KREL_ERR_INTERNAL;
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) return result;
  // The parse state is large for a stack: it lives in the engine pool.
  Parse *parse = static_cast<Parse *>(KREL_Memory_Alloc(sizeof(Parse)));
  if (!parse) return KREL_ERR_MEMORY;
  new (parse) Parse{playlist, Reader(playlist->mFile), {}, {}, {}};
  char start[kStartBytes + 1] = {};
  result = skipWhitespace(&parse->reader);
  for (int i = 0; i < kStartBytes && result == KREL_OK; ++i) {
    result = parse->reader.next(&start[i]);
  }
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    KREL_Memory_Free(parse);
    return result;
  }
  const Parser parser = chooseParser(start, playlist->mFile->getName());
  result = parser ? state->seekFn(state->file, 0, nullptr) : KREL_ERR_FORMAT;
  if (result == KREL_OK) {
    new (&parse->reader) Reader(playlist->mFile);
    result = parser(parse);
  }
  KREL_Memory_Free(parse);
  if (result != KREL_OK) return result;
  std::memset(&playlist->mWaveFormat, 0, sizeof playlist->mWaveFormat);
  state->waveFormats = &playlist->mWaveFormat;
  KREL_ASSERT(playlist->checkOpenInvariants());
  return KREL_OK;
}

KREL_RESULT playlistClose(KREL_CODEC_STATE *) { return KREL_OK; }

KREL_RESULT playlistRead(KREL_CODEC_STATE *, void *, uint32_t, uint32_t *readOut) {
  if (readOut) *readOut = 0;
  return KREL_OK;
}

KREL_RESULT playlistSetPosition(KREL_CODEC_STATE *, int, uint32_t, KREL_TIMEUNIT) { return KREL_OK; }

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

bool CodecPlaylist::checkOpenInvariants() const {
  static const KREL_CODEC_WAVEFORMAT kZero = {};
  return mState.waveFormats == &mWaveFormat && mState.subSoundCount == 0 &&
         std::memcmp(&mWaveFormat, &kZero, sizeof kZero) == 0 && checkInvariants();
}

Codec *CodecPlaylist::construct(void *storage) { return new (storage) CodecPlaylist(); }

KREL_CODEC_DESCRIPTION_EX *CodecPlaylist::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Playlist Reader Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = playlistOpen;
  sDescription.close = playlistClose;
  sDescription.read = playlistRead;
  sDescription.setPosition = playlistSetPosition;
  sDescription.type = KREL_SOUND_TYPE_PLAYLIST;
  sDescription.size = sizeof(CodecPlaylist);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
