// "Krel Playlist Reader Codec": M3U ("#EXTM3U"), PLS ("[playlist]"), ASX
// ("<ASX VERSION"), WPL ("<?WPL VERSION"), B4S ("<?XML VERSION" with
// "ENTRY PLAYSTRING="), "[reference]" lists and plain lists of names in
// files ending ".pls", ".m3u", ".asx" or ".wax". It plays nothing: every
// entry becomes a tag of tag type 8 ("FILE", "TITLE", "LENGTH", ...) and
// the application opens what the tags name. The file is read once from the
// start through a small read-ahead chunk; every token is cut at a fixed
// size, so a file of any size parses in one pass with fixed buffers.
// Invariants after a successful open (checkOpenInvariants): waveFormats
// points at the one all-zero wave format, subSoundCount is 0.
#ifndef KREL_CODEC_PLAYLIST_H
#define KREL_CODEC_PLAYLIST_H

#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

class CodecPlaylist : public Codec {
 public:
  static constexpr KREL_TAGTYPE kTagPlaylist = 8;
  // Text in UTF-8; the tag list keeps no terminator room for it, so the
  // codec passes the zero with the text.
  static constexpr KREL_TAGDATATYPE kDataUtf8 = 6;

  // Characters a token keeps at most; the rest of the token is read and
  // dropped.
  static constexpr int kLineChars = 512;      // a whole line, the M3U "#EXTINF:" text
  static constexpr int kFieldChars = 511;     // M3U length and title, PLS keys and values
  static constexpr int kElementChars = 512;   // an element's tag text and its text
  static constexpr int kQuotedChars = 510;    // a quoted attribute value

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  bool checkOpenInvariants() const;

  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
};

}  // namespace Krel

#endif
