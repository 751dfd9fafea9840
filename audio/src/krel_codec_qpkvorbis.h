// "Krel Vorbis Codec": Vorbis audio packets stored without Ogg and without
// their three header packets, as sample banks keep them. Each packet is
// framed by a length prefix (u16, or a 20-byte header starting with a u32);
// the set-up header is named by its CRC-32 key and parsed once per key into
// a process-wide list shared by every decoder. Decoding goes through
// libvorbis: per key the identification header (block sizes 256 and 2048)
// and an empty comment header are built and fed with the set-up. The codec
// never opens a file by itself.
#ifndef KREL_CODEC_QPKVORBIS_H
#define KREL_CODEC_QPKVORBIS_H

#include "audio/src/krel_codec.h"

#include <vorbis/codec.h>

namespace Krel {

struct VorbisSharedSetup;

class CodecVorbis : public Codec {
 public:
  static constexpr uint32_t kMaxPacket = 6144;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // Makes the key's set-up available (bytes may be null: then only the
  // built-in table, which is empty, is searched). 0, or 19, 25, 33, 43.
  static KREL_RESULT registerSetup(int channels, int rate, uint32_t key, const uint8_t *bytes, uint32_t length);
  // Drops one use of the key; 0, or 33 when it is not registered.
  static KREL_RESULT releaseSetup(uint32_t key);
  // Number of parsed set-ups in the shared list (tests).
  static int setupCount();
  // Points the codec at a registered set-up for one sample; the codec holds
  // a use of the set-up until dropDecoder or another set-up. The seek table
  // holds `seekEntries` entries of 8 bytes {u32 sample, u32 byte offset}.
  static KREL_RESULT setupForSample(CodecVorbis *codec, int channels, int rate, uint32_t key,
                                    const uint8_t *seekTable, uint32_t seekEntries);

  // Packet framing: a prefix of `prefixSize` bytes (2: u16, 4: u32 length)
  // inside a header of `headerSize` bytes. 0, or 33 for a prefix above 4.
  KREL_RESULT setFraming(uint32_t prefixSize, uint32_t headerSize);
  // Frees the libvorbis decode state and drops the codec's use of its set-up.
  void dropDecoder();
  // Invariants: mPrefixSize in {2, 4} once framed, mHeaderSize >= mPrefixSize;
  // a decoder exists exactly while a set-up is held (one use of it), whose
  // channel count it shares.
  bool checkInvariants() const;

  int mChannels = 0;
  int mRate = 0;
  VorbisSharedSetup *mSetup = nullptr;
  vorbis_dsp_state mDsp = {};
  vorbis_block mBlock = {};
  bool mDecoderReady = false;
  uint32_t mKey = 0;
  const uint8_t *mSeekTable = nullptr;
  uint32_t mSeekEntries = 0;
  uint32_t mPrefixSize = 2;
  uint32_t mHeaderSize = 2;
  uint32_t mCursor = 0;  // file offset of the next packet framing
  int64_t mPacketNo = 0;
  uint8_t mPacket[kMaxPacket] = {};
};

}  // namespace Krel

#endif
