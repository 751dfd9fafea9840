// The platform decoder: AAC and ALAC in MP4/M4A, CAF or ADTS, read by
// libavformat through the engine file and decoded by libavcodec to 16-bit
// interleaved PCM on demand, priming and length from the container; every
// other format gives 25. Open codecs sit in a process-wide list so that the
// output can drop their decoders around an interruption and rebuild them
// where they stopped. Real sample k lies at timeline sample (stream time in
// samples) mStartSample + k. Invariants (checkInvariants): mRenderPos <=
// mRenderFrames <= mRenderCapacity; mBytesPerFrame == channels * 2; a listed
// codec has its format context. The list has its own lock, each codec its
// decoding lock (list lock first); libav's memory is its own, not the pool's.
#ifndef KREL_CODEC_AUDIOQUEUE_H
#define KREL_CODEC_AUDIOQUEUE_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_linkedlist.h"
#include <cstdint>
#include <mutex>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace Krel {

class CodecAudioQueue : public Codec {
 public:
  enum : int32_t { POLICY_DEFAULT = 0, POLICY_SOFTWARE = 1, POLICY_HARDWARE = 2 };
  static constexpr uint32_t kIoBufferBytes = 32768;
  // The largest decoded frame accepted, in bytes of 16-bit output.
  static constexpr uint32_t kMaxRenderBytes = 1u << 20;
  static constexpr int kMaxChannels = 8;

  // The description; the first call also sets up the process-wide list.
  static KREL_CODEC_DESCRIPTION_EX *getDescriptionEx();

  // Drops the decoder of every listed codec not at its end.
  static KREL_RESULT suspendAll();
  // Rebuilds the dropped decoders and seeks each to the frame it reached.
  static KREL_RESULT resumeAll();
  // Codecs in the process-wide list now.
  static int listedCount();

  bool checkInvariants() const;

  int32_t mPolicy;
  LinkedListNode mListNode;  // data: this codec while listed
  AVFormatContext *mFormat;
  AVIOContext *mIo;
  AVCodecContext *mDecoder;  // null while suspended
  AVPacket *mPacket;
  AVFrame *mFrame;
  std::mutex mLock;
  int mStreamIndex;
  int mTimeBaseNum;
  int mTimeBaseDen;
  int32_t mSampleRate;
  int32_t mChannels;
  uint32_t mLengthFrames;  // 0xFFFFFFFF: unknown
  uint64_t mDataBytes;
  uint32_t mFramesPerPacket;
  uint32_t mPrimingFrames;
  int32_t mBytesPerFrame;
  int64_t mStartSample;  // timeline sample of real sample 0
  int64_t mEndSample;    // timeline sample where decoding stops
  int64_t mFirstSample;  // timeline sample of the first packet
  int64_t mSkipUntil;    // output before this timeline sample is dropped
  int64_t mRenderStart;  // timeline sample of the render buffer's first frame
  int64_t mDecodeSample;  // timeline sample of the next decoded frame
  uint32_t mResumePosition;  // real sample a suspended codec continues at
  bool mSyncFromPts;     // the next frame's timestamp places the render buffer
  int16_t *mRender;      // decoded frame, interleaved
  uint32_t mRenderCapacity;  // frames
  uint32_t mRenderFrames;
  uint32_t mRenderPos;
  uint64_t mIoPosition;  // where libavformat reads next
  uint64_t mFilePosition;  // where the engine file stands; ~0: unknown
  // While a file that cannot seek is probed: the bytes it can still go
  // back over (its first block), which reads do not pass; else 0.
  uint64_t mProbeLimit;
  KREL_RESULT mIoError;  // the last engine file failure under libavformat
  int mBadPackets;       // consecutive packets the decoder refused
  bool mFlushed;         // the decoder was sent the end of the stream
  bool mAtEnd;
  bool mSuspended;
  uint8_t mPendingFirst;  // mPacket holds a packet read ahead (at open or a seek)
};

}  // namespace Krel

#endif
