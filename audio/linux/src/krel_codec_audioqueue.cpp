#include "audio/linux/src/krel_codec_audioqueue.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_output.h"
#include "audio/src/krel_pluginfactory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
}

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Krel {

namespace {

// libav is opened at the first open, not linked: loading it and the
// libraries it pulls in costs every process about 50 ms and 28 MB at
// start, and most movies play no AAC or ALAC. gAv is written once, under
// the once flag, and read only after loadLibAv answered true.
#define KREL_LIBAV_FUNCTIONS(X) \
  X(av_find_best_stream) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_get_packed_sample_fmt) \
  X(av_malloc) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_get_side_data) \
  X(av_packet_unref) \
  X(av_probe_input_buffer2) \
  X(av_read_frame) \
  X(av_rescale_q) \
  X(av_sample_fmt_is_planar) \
  X(av_seek_frame) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_index_get_entries_count) \
  X(avformat_index_get_entry) \
  X(avformat_open_input) \
  X(avio_alloc_context) \
  X(avio_context_free) \

struct LibAv {
#define KREL_LIBAV_POINTER(name) decltype(&::name) name = nullptr;
  KREL_LIBAV_FUNCTIONS(KREL_LIBAV_POINTER)
#undef KREL_LIBAV_POINTER
};
LibAv gAv;

// Whether libavformat (with the libavcodec and libavutil it depends on)
// opened and named every function gAv holds; the failure is told once.
bool loadLibAv() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    const char *library = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "Krel Audio Queue codec: %s\n", dlerror());
      return;
    }
    LibAv table;
    const char *missing = nullptr;
#define KREL_LIBAV_FIND(name) \
    if (!missing && !(table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)))) missing = #name;
    KREL_LIBAV_FUNCTIONS(KREL_LIBAV_FIND)
#undef KREL_LIBAV_FIND
    if (missing) {
      std::fprintf(stderr, "Krel Audio Queue codec: %s has no %s\n", library, missing);
      dlclose(handle);
      return;
    }
    gAv = table;
    loaded = true;
  });
  return loaded;
}


constexpr uint32_t kVersion = 0x00010100;
constexpr uint32_t kDefaultFramesPerPacket = 1024;
// Consecutive packets the decoder may refuse before the data counts as bad.
constexpr int kMaxBadPackets = 64;
constexpr uint32_t kMaxPriming = 1u << 20;
constexpr int32_t kMaxSampleRate = 768000;
constexpr int kMaxStreams = 32;
// Timeline samples a file may name (about 290 days at 44100 Hz), and the end
// of a stream without a length: far enough apart that no difference of two
// positions overflows.
constexpr int64_t kTimelineLimit = int64_t(1) << 40;
constexpr int64_t kNoEnd = int64_t(1) << 62;

// What the packet held back in mPacket is.
enum : uint8_t { kPendingNone = 0, kPendingFromOpen = 1, kPendingFromSeek = 2 };

bool onTimeline(int64_t sample) { return sample >= -kTimelineLimit && sample <= kTimelineLimit; }

// The demuxers the decoder reads through; none of them opens other files.
const char *const kContainers[] = {"mov,mp4,m4a,3gp,3g2,mj2", "caf", "aac"};

// The process-wide list of open codecs.
std::mutex gListLock;
LinkedListNode gListHead;
int gListMarker;

void initList() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard<std::mutex> hold(gListLock);
    gListHead.initNode();
    gListMarker = -1;
  });
}

CodecAudioQueue *self(KREL_CODEC_STATE *state) { return static_cast<CodecAudioQueue *>(Codec::fromState(state)); }

bool knownContainer(const AVInputFormat *format) {
  for (const char *name : kContainers) {
    if (std::strcmp(format->name, name) == 0) {
      return true;
    }
  }
  return false;
}

int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(EPERM); }

int ioRead(void *opaque, uint8_t *buffer, int size) {
  auto *codec = static_cast<CodecAudioQueue *>(opaque);
  if (size <= 0) {
    return 0;
  }
  // Positions past 32 bits do not exist in an engine file.
  if (codec->mIoPosition > 0xFFFFFFFFu) {
    return AVERROR(EINVAL);
  }
  uint64_t room = 0x100000000ull - codec->mIoPosition;
  if (codec->mProbeLimit) {
    if (codec->mIoPosition >= codec->mProbeLimit) {
      return AVERROR_EOF;
    }
    room = codec->mProbeLimit - codec->mIoPosition;
  }
  uint32_t want = static_cast<uint64_t>(size) < room ? static_cast<uint32_t>(size) : static_cast<uint32_t>(room);
  void *file = codec->mState.file;
  if (codec->mFilePosition != codec->mIoPosition) {
    KREL_RESULT result = codec->mState.seekFn(file, static_cast<uint32_t>(codec->mIoPosition), nullptr);
    if (result != KREL_OK) {
      codec->mFilePosition = ~0ull;
      if (result == KREL_ERR_FILE_EOF || result == KREL_ERR_FILE_CANNOT_SEEK) {
        return AVERROR_EOF;
      }
      codec->mIoError = result;
      return AVERROR(EIO);
    }
    codec->mFilePosition = codec->mIoPosition;
  }
  uint32_t got = 0;
  KREL_RESULT result = codec->mState.readFn(file, buffer, want, &got, nullptr);
  if (got > want) {
    got = want;
  }
  codec->mIoPosition += got;
  codec->mFilePosition = codec->mIoPosition;
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    codec->mIoError = result;
    codec->mFilePosition = ~0ull;
    if (got == 0) {
      return AVERROR(EIO);
    }
  }
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t fileSize(CodecAudioQueue *codec) {
  File *file = static_cast<File *>(codec->mState.file);
  uint32_t size = File::kUnknownLength;
  if (!file || file->getSize(&size) != KREL_OK || size == File::kUnknownLength) {
    return -1;
  }
  return size;
}

int64_t ioSeek(void *opaque, int64_t offset, int whence) {
  auto *codec = static_cast<CodecAudioQueue *>(opaque);
  if (whence & AVSEEK_SIZE) {
    int64_t size = fileSize(codec);
    return size < 0 ? AVERROR(ENOSYS) : size;
  }
  whence &= ~AVSEEK_FORCE;
  int64_t base;
  if (whence == SEEK_SET) {
    base = 0;
  } else if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(codec->mIoPosition);
  } else if (whence == SEEK_END) {
    base = fileSize(codec);
    if (base < 0) {
      return AVERROR(ENOSYS);
    }
  } else {
    return AVERROR(EINVAL);
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || base + offset > 0xFFFFFFFFll) {
    return AVERROR(EINVAL);
  }
  int64_t position = base + offset;
  File *file = static_cast<File *>(codec->mState.file);
  if (file && !(file->mFlags.load() & File::FLAG_SEEKABLE) && static_cast<uint64_t>(position) != codec->mIoPosition) {
    return AVERROR(ENOSYS);
  }
  // The engine file moves at the next read.
  codec->mIoPosition = static_cast<uint64_t>(position);
  return position;
}

int64_t toSamples(const CodecAudioQueue *codec, int64_t timestamp) {
  return gAv.av_rescale_q(timestamp, AVRational{codec->mTimeBaseNum, codec->mTimeBaseDen}, AVRational{1, codec->mSampleRate});
}

int64_t toTimestamp(const CodecAudioQueue *codec, int64_t samples) {
  return gAv.av_rescale_q(samples, AVRational{1, codec->mSampleRate}, AVRational{codec->mTimeBaseNum, codec->mTimeBaseDen});
}

int16_t toPcm16(float value) {
  float scaled = value * 32768.0f;
  if (!(scaled > -32768.0f)) {
    return scaled != scaled ? 0 : -32768;
  }
  if (scaled >= 32767.0f) {
    return 32767;
  }
  return static_cast<int16_t>(std::lrintf(scaled));
}

// One sample of channel `channel`, frame `index`, of a decoded frame.
int16_t sampleAt(const AVFrame *frame, int format, int channels, int channel, int index) {
  bool planar = gAv.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format));
  const uint8_t *plane = planar ? frame->extended_data[channel] : frame->extended_data[0];
  int at = planar ? index : index * channels + channel;
  switch (gAv.av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
      return static_cast<int16_t>((plane[at] - 0x80) << 8);
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t *>(plane)[at];
    case AV_SAMPLE_FMT_S32:
      return static_cast<int16_t>(reinterpret_cast<const int32_t *>(plane)[at] >> 16);
    case AV_SAMPLE_FMT_FLT:
      return toPcm16(reinterpret_cast<const float *>(plane)[at]);
    case AV_SAMPLE_FMT_DBL:
      return toPcm16(static_cast<float>(reinterpret_cast<const double *>(plane)[at]));
    default:
      return 0;
  }
}

bool convertibleFormat(int format) {
  switch (gAv.av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
      return true;
    default:
      return false;
  }
}

// Krel Audio Queue codec - decoding

KREL_RESULT buildDecoder(CodecAudioQueue *codec, KREL_RESULT failure) {
  const AVCodecParameters *parameters = codec->mFormat->streams[codec->mStreamIndex]->codecpar;
  const AVCodec *decoder = gAv.avcodec_find_decoder(parameters->codec_id);
  if (!decoder) {
    return failure;
  }
  codec->mDecoder = gAv.avcodec_alloc_context3(decoder);
  if (!codec->mDecoder) {
    return KREL_ERR_MEMORY;
  }
  if (gAv.avcodec_parameters_to_context(codec->mDecoder, parameters) < 0) {
    return failure;
  }
  codec->mDecoder->pkt_timebase = AVRational{codec->mTimeBaseNum, codec->mTimeBaseDen};
  // The priming is dropped here, by timestamp, so that seeks can place it.
  codec->mDecoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  codec->mDecoder->thread_count = 1;
  if (gAv.avcodec_open2(codec->mDecoder, decoder, nullptr) < 0) {
    return failure;
  }
  return KREL_OK;
}

// The next packet of the decoded stream into mPacket; 22 at the end.
KREL_RESULT nextPacket(CodecAudioQueue *codec) {
  for (;;) {
    int result = gAv.av_read_frame(codec->mFormat, codec->mPacket);
    if (result == AVERROR_EOF) {
      return KREL_ERR_FILE_EOF;
    }
    if (result < 0) {
      // A failed engine read ends the data; a damaged container is bad data.
      return result == AVERROR(EIO) || result == AVERROR(EINVAL) ? KREL_ERR_FILE_EOF : KREL_ERR_FILE_BAD;
    }
    if (codec->mPacket->stream_index == codec->mStreamIndex) {
      return KREL_OK;
    }
    gAv.av_packet_unref(codec->mPacket);
  }
}

// Copies the decoded frame into the render buffer as 16-bit interleaved PCM.
// A frame that does not fit the stream's shape is dropped (no frames).
KREL_RESULT takeFrame(CodecAudioQueue *codec) {
  const AVFrame *frame = codec->mFrame;
  int channels = frame->ch_layout.nb_channels;
  if (frame->nb_samples <= 0 || channels != codec->mChannels || !convertibleFormat(frame->format)) {
    return KREL_OK;
  }
  uint64_t bytes = static_cast<uint64_t>(frame->nb_samples) * static_cast<uint32_t>(codec->mBytesPerFrame);
  if (bytes > CodecAudioQueue::kMaxRenderBytes) {
    return KREL_OK;
  }
  uint32_t frames = static_cast<uint32_t>(frame->nb_samples);
  if (frames > codec->mRenderCapacity) {
    auto *grown = static_cast<int16_t *>(KREL_Memory_Alloc(static_cast<uint32_t>(bytes)));
    if (!grown) {
      return KREL_ERR_MEMORY;
    }
    KREL_Memory_Free(codec->mRender);
    codec->mRender = grown;
    codec->mRenderCapacity = frames;
  }
  int16_t *out = codec->mRender;
  for (uint32_t i = 0; i < frames; i++) {
    for (int c = 0; c < channels; c++) {
      *out++ = sampleAt(frame, frame->format, channels, c, static_cast<int>(i));
    }
  }
  codec->mRenderStart = codec->mDecodeSample;
  codec->mDecodeSample += frames;
  codec->mRenderFrames = frames;
  codec->mRenderPos = 0;
  return KREL_OK;
}

// Decodes until the render buffer holds frames; 22 once the stream is drained.
KREL_RESULT decodeNext(CodecAudioQueue *codec) {
  for (;;) {
    int result = gAv.avcodec_receive_frame(codec->mDecoder, codec->mFrame);
    if (result == 0) {
      KREL_RESULT taken = takeFrame(codec);
      gAv.av_frame_unref(codec->mFrame);
      if (taken != KREL_OK) {
        return taken;
      }
      if (codec->mRenderFrames > 0) {
        return KREL_OK;
      }
      continue;
    }
    if (result == AVERROR_EOF) {
      return KREL_ERR_FILE_EOF;
    }
    if (result != AVERROR(EAGAIN)) {
      if (++codec->mBadPackets > kMaxBadPackets) {
        return KREL_ERR_FILE_BAD;
      }
      continue;
    }
    if (codec->mFlushed) {
      return KREL_ERR_FILE_EOF;
    }
    if (codec->mPendingFirst) {
      codec->mPendingFirst = kPendingNone;
    } else {
      KREL_RESULT read = nextPacket(codec);
      if (read == KREL_ERR_FILE_EOF) {
        gAv.avcodec_send_packet(codec->mDecoder, nullptr);
        codec->mFlushed = true;
        continue;
      }
      if (read != KREL_OK) {
        return read;
      }
    }
    // Both decoders give one frame per packet: after a seek the packet's
    // timestamp places the frames that follow.
    if (codec->mSyncFromPts) {
      int64_t stamp = codec->mPacket->pts != AV_NOPTS_VALUE ? codec->mPacket->pts : codec->mPacket->dts;
      int64_t sample = stamp != AV_NOPTS_VALUE ? toSamples(codec, stamp) : 0;
      if (stamp != AV_NOPTS_VALUE && onTimeline(sample)) {
        codec->mDecodeSample = sample;
      }
      codec->mSyncFromPts = false;
    }
    result = gAv.avcodec_send_packet(codec->mDecoder, codec->mPacket);
    gAv.av_packet_unref(codec->mPacket);
    if (result < 0 && result != AVERROR(EAGAIN)) {
      if (++codec->mBadPackets > kMaxBadPackets) {
        return KREL_ERR_FILE_BAD;
      }
    } else {
      codec->mBadPackets = 0;
    }
  }
}

void dropRender(CodecAudioQueue *codec) {
  codec->mRenderFrames = 0;
  codec->mRenderPos = 0;
}

// Places the decoder before real sample `position` (one packet earlier for
// AAC, whose frames overlap their predecessors).
KREL_RESULT seekTo(CodecAudioQueue *codec, uint32_t position) {
  dropRender(codec);
  codec->mBadPackets = 0;
  // Nothing decoded yet: the start needs no seek (nor a seekable file).
  if (codec->mPendingFirst == kPendingFromOpen && codec->mDecoder && position == 0) {
    codec->mSkipUntil = codec->mStartSample;
    codec->mAtEnd = codec->mStartSample >= codec->mEndSample;
    return KREL_OK;
  }
  if (codec->mPendingFirst) {
    codec->mPendingFirst = kPendingNone;
    gAv.av_packet_unref(codec->mPacket);
  }
  int64_t target = codec->mStartSample + position;
  if (target >= codec->mEndSample) {
    codec->mAtEnd = true;
    return KREL_OK;
  }
  const AVCodecParameters *parameters = codec->mFormat->streams[codec->mStreamIndex]->codecpar;
  int64_t preroll = parameters->codec_id == AV_CODEC_ID_AAC ? codec->mFramesPerPacket : 0;
  int64_t from = target - preroll < codec->mFirstSample ? codec->mFirstSample : target - preroll;
  if (gAv.av_seek_frame(codec->mFormat, codec->mStreamIndex, toTimestamp(codec, from), AVSEEK_FLAG_BACKWARD) < 0) {
    return KREL_ERR_INTERNAL;
  }
  // A new decoder rather than a flushed one: a flush keeps state (the noise
  // generator of AAC's noise substitution), so a seek would not decode as
  // the same stream opened afresh.
  gAv.avcodec_free_context(&codec->mDecoder);
  KREL_RESULT built = buildDecoder(codec, KREL_ERR_INTERNAL);
  if (built != KREL_OK) {
    gAv.avcodec_free_context(&codec->mDecoder);
    return built;
  }
  codec->mFlushed = false;
  codec->mAtEnd = false;
  codec->mSkipUntil = target;
  codec->mDecodeSample = from;
  codec->mSyncFromPts = true;
  // The demuxer moves in the file only at its next read: a stream that
  // cannot go back fails there, and so does the seek.
  KREL_RESULT read = nextPacket(codec);
  if (read == KREL_ERR_FILE_EOF) {
    codec->mAtEnd = true;
    return KREL_OK;
  }
  if (read != KREL_OK) {
    return KREL_ERR_INTERNAL;
  }
  codec->mPendingFirst = kPendingFromSeek;
  return KREL_OK;
}

// The real sample the next read starts at.
uint32_t positionReached(const CodecAudioQueue *codec) {
  int64_t next = codec->mSyncFromPts ? codec->mSkipUntil : codec->mRenderStart + codec->mRenderPos;
  if (next < codec->mSkipUntil) {
    next = codec->mSkipUntil;
  }
  int64_t position = next - codec->mStartSample;
  return position < 0 ? 0 : position > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(position);
}

// A suspended codec's decoder again, at the frame it had reached.
KREL_RESULT rebuild(CodecAudioQueue *codec) {
  codec->mSuspended = false;
  return seekTo(codec, codec->mResumePosition);
}

// Krel Audio Queue codec - callbacks

KREL_RESULT openStream(CodecAudioQueue *codec) {
  auto *ioBuffer = static_cast<uint8_t *>(gAv.av_malloc(CodecAudioQueue::kIoBufferBytes));
  if (!ioBuffer) {
    return KREL_ERR_MEMORY;
  }
  codec->mIo = gAv.avio_alloc_context(ioBuffer, CodecAudioQueue::kIoBufferBytes, 0, codec, ioRead, nullptr, ioSeek);
  if (!codec->mIo) {
    gAv.av_free(ioBuffer);
    return KREL_ERR_MEMORY;
  }
  File *file = static_cast<File *>(codec->mState.file);
  codec->mIo->seekable = file && (file->mFlags.load() & File::FLAG_SEEKABLE) ? AVIO_SEEKABLE_NORMAL : 0;

  // A stream refused here must still stand where the next codec can start
  // it again: the probe reads only what the file can go back over.
  codec->mProbeLimit = file && !codec->mIo->seekable && file->mBlockSize ? file->mBlockSize : 0;
  const AVInputFormat *container = nullptr;
  const int probed = gAv.av_probe_input_buffer2(codec->mIo, &container, "", nullptr, 0, 0);
  codec->mProbeLimit = 0;
  if (probed < 0 || !container || !knownContainer(container)) {
    return codec->mIoError == KREL_ERR_MEMORY ? KREL_ERR_MEMORY : KREL_ERR_FORMAT;
  }
  codec->mFormat = gAv.avformat_alloc_context();
  if (!codec->mFormat) {
    return KREL_ERR_MEMORY;
  }
  codec->mFormat->pb = codec->mIo;
  codec->mFormat->io_open = refuseOpen;
  // A sound file has an audio track and perhaps chapters or cover art; a
  // file declaring hundreds of tracks only costs memory.
  codec->mFormat->max_streams = kMaxStreams;
  if (gAv.avformat_open_input(&codec->mFormat, nullptr, container, nullptr) < 0) {
    codec->mFormat = nullptr;  // freed by the failed open
    return KREL_ERR_FORMAT;
  }
  if (gAv.avformat_find_stream_info(codec->mFormat, nullptr) < 0) {
    return KREL_ERR_FORMAT;
  }
  int index = gAv.av_find_best_stream(codec->mFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) {
    return KREL_ERR_FORMAT;
  }
  const AVStream *stream = codec->mFormat->streams[index];
  const AVCodecParameters *parameters = stream->codecpar;
  if (parameters->codec_id != AV_CODEC_ID_AAC && parameters->codec_id != AV_CODEC_ID_ALAC) {
    return KREL_ERR_FORMAT;
  }
  if (parameters->sample_rate <= 0 || parameters->sample_rate > kMaxSampleRate ||
      parameters->ch_layout.nb_channels <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0) {
    return KREL_ERR_FORMAT;
  }
  if (parameters->ch_layout.nb_channels > CodecAudioQueue::kMaxChannels) {
    return KREL_ERR_TOO_MANY_CHANNELS;
  }
  // No hardware decoder exists here.
  if (codec->mPolicy == CodecAudioQueue::POLICY_HARDWARE) {
    return KREL_ERR_NEEDS_HARDWARE;
  }
  codec->mStreamIndex = index;
  codec->mTimeBaseNum = stream->time_base.num;
  codec->mTimeBaseDen = stream->time_base.den;
  codec->mSampleRate = parameters->sample_rate;
  codec->mChannels = parameters->ch_layout.nb_channels;
  codec->mBytesPerFrame = codec->mChannels * 2;
  codec->mFramesPerPacket = parameters->frame_size > 0 && parameters->frame_size <= 65536
                                ? static_cast<uint32_t>(parameters->frame_size)
                                : kDefaultFramesPerPacket;
  return buildDecoder(codec, KREL_ERR_FORMAT);
}

// The priming from the first packet, the length from the container.
KREL_RESULT readTimeline(CodecAudioQueue *codec) {
  if (nextPacket(codec) != KREL_OK) {
    return KREL_ERR_FORMAT;  // no audio at all
  }
  codec->mPendingFirst = kPendingFromOpen;
  const AVPacket *first = codec->mPacket;
  int64_t stamp = first->pts != AV_NOPTS_VALUE ? first->pts : first->dts;
  codec->mFirstSample = stamp != AV_NOPTS_VALUE ? toSamples(codec, stamp) : 0;
  if (!onTimeline(codec->mFirstSample)) {
    return KREL_ERR_FILE_BAD;
  }

  const AVStream *stream = codec->mFormat->streams[codec->mStreamIndex];
  uint64_t priming = stream->codecpar->initial_padding > 0 ? static_cast<uint64_t>(stream->codecpar->initial_padding) : 0;
  size_t sideBytes = 0;
  const uint8_t *skip = gAv.av_packet_get_side_data(first, AV_PKT_DATA_SKIP_SAMPLES, &sideBytes);
  if (skip && sideBytes >= 4) {
    priming = static_cast<uint32_t>(skip[0] | skip[1] << 8 | skip[2] << 16 | static_cast<uint32_t>(skip[3]) << 24);
  }
  if (priming > kMaxPriming) {
    return KREL_ERR_FILE_BAD;
  }
  codec->mPrimingFrames = static_cast<uint32_t>(priming);
  // ALAC streams carry their frame length in the decoder's set-up only: the
  // first packet's duration tells it.
  if (stream->codecpar->frame_size <= 0 && first->duration > 0) {
    int64_t frames = toSamples(codec, first->duration);
    if (frames > 0 && frames <= 65536) {
      codec->mFramesPerPacket = static_cast<uint32_t>(frames);
    }
  }
  codec->mStartSample = codec->mFirstSample + codec->mPrimingFrames;

  // A duration the demuxer only guessed from the bit rate is no length:
  // such a stream plays to its last packet.
  codec->mLengthFrames = File::kUnknownLength;
  codec->mEndSample = kNoEnd;
  bool guessed = codec->mFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && !guessed) {
    int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : stamp;
    int64_t originSample = toSamples(codec, origin != AV_NOPTS_VALUE ? origin : 0);
    int64_t duration = toSamples(codec, stream->duration);
    int64_t length = onTimeline(originSample) && onTimeline(duration) ? originSample + duration - codec->mStartSample
                                                                      : int64_t(File::kUnknownLength);
    if (length < 0) {
      length = 0;
    }
    if (length < File::kUnknownLength) {
      codec->mLengthFrames = static_cast<uint32_t>(length);
      codec->mEndSample = codec->mStartSample + length;
    }
  } else if (codec->mFormat->duration != AV_NOPTS_VALUE && codec->mFormat->duration > 0) {
    int64_t length = gAv.av_rescale_q(codec->mFormat->duration, AV_TIME_BASE_Q, AVRational{1, codec->mSampleRate});
    if (length < File::kUnknownLength) {
      codec->mLengthFrames = static_cast<uint32_t>(length);
    }
  }
  if (codec->mEndSample == kNoEnd) {
    codec->mFlags &= static_cast<uint8_t>(~Codec::FLAG_EXACT_LENGTH);
  }

  int entries = gAv.avformat_index_get_entries_count(stream);
  uint64_t bytes = 0;
  for (int i = 0; i < entries; i++) {
    const AVIndexEntry *entry = gAv.avformat_index_get_entry(const_cast<AVStream *>(stream), i);
    if (entry) {
      bytes += static_cast<uint32_t>(entry->size);
    }
  }
  if (bytes == 0 && codec->mState.fileLength != File::kUnknownLength) {
    bytes = codec->mState.fileLength;
  }
  codec->mDataBytes = bytes;
  codec->mSkipUntil = codec->mStartSample;
  codec->mDecodeSample = codec->mFirstSample;
  codec->mRenderStart = codec->mFirstSample;
  return KREL_OK;
}

KREL_RESULT aqOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *info) {
  CodecAudioQueue *codec = self(state);
  codec->mType = KREL_SOUND_TYPE_AUDIOQUEUE;
  codec->mPolicy = info ? static_cast<int32_t>(info->audioQueuePolicy) : CodecAudioQueue::POLICY_DEFAULT;
  codec->mStreamIndex = -1;
  codec->mFilePosition = ~0ull;
  codec->mIoPosition = 0;
  codec->mProbeLimit = 0;
  codec->mIoError = KREL_OK;
  state->subSoundCount = 0;
  if (!state->file || !state->readFn || !state->seekFn || !loadLibAv()) {
    return KREL_ERR_FORMAT;
  }
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result == KREL_ERR_FILE_CANNOT_SEEK) {
    // A stream that cannot seek is read when it still stands at its start.
    uint32_t at = 1;
    if (static_cast<File *>(state->file)->tell(&at) != KREL_OK || at != 0) {
      return KREL_ERR_FORMAT;
    }
  } else if (result != KREL_OK) {
    return result == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : result;
  }
  codec->mFilePosition = 0;
  codec->mPacket = gAv.av_packet_alloc();
  codec->mFrame = gAv.av_frame_alloc();
  if (!codec->mPacket || !codec->mFrame) {
    return KREL_ERR_MEMORY;
  }
  result = openStream(codec);
  if (result == KREL_OK) {
    result = readTimeline(codec);
  }
  if (result != KREL_OK) {
    return result;
  }
  codec->mRenderCapacity = codec->mFramesPerPacket;
  if (static_cast<uint64_t>(codec->mRenderCapacity) * codec->mBytesPerFrame > CodecAudioQueue::kMaxRenderBytes) {
    codec->mRenderCapacity = CodecAudioQueue::kMaxRenderBytes / codec->mBytesPerFrame;
  }
  codec->mRender = static_cast<int16_t *>(KREL_Memory_Alloc(codec->mRenderCapacity * codec->mBytesPerFrame));
  auto *format = static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
  if (!codec->mRender || !format) {
    KREL_Memory_Free(format);
    return KREL_ERR_MEMORY;
  }
  format->format = KREL_SOUND_FORMAT_PCM16;
  format->channels = codec->mChannels;
  format->frequency = codec->mSampleRate;
  format->lengthInBytes = static_cast<uint32_t>(codec->mDataBytes);
  format->lengthInSamples = codec->mLengthFrames;
  format->frameBytes = static_cast<int32_t>(codec->mFramesPerPacket);
  codec->mWaveFormatBlock = format;
  state->waveFormats = format;

  std::lock_guard<std::mutex> hold(gListLock);
  codec->mListNode.data = codec;
  codec->mListNode.addBefore(&gListHead);
  return KREL_OK;
}

KREL_RESULT aqClose(KREL_CODEC_STATE *state) {
  CodecAudioQueue *codec = self(state);
  {
    std::lock_guard<std::mutex> hold(gListLock);
    if (codec->mListNode.next && !codec->mListNode.isEmpty()) {
      codec->mListNode.removeNode();
    }
  }
  std::lock_guard<std::mutex> hold(codec->mLock);
  // libav objects exist only after an open that loaded libav.
  if (codec->mDecoder || codec->mPacket || codec->mFrame || codec->mFormat || codec->mIo) {
    gAv.avcodec_free_context(&codec->mDecoder);
    gAv.av_packet_free(&codec->mPacket);
    gAv.av_frame_free(&codec->mFrame);
    gAv.avformat_close_input(&codec->mFormat);
    if (codec->mIo) {
      gAv.av_freep(&codec->mIo->buffer);
      gAv.avio_context_free(&codec->mIo);
    }
  }
  if (codec->mRender) {
    KREL_Memory_Free(codec->mRender);
    codec->mRender = nullptr;
  }
  if (codec->mWaveFormatBlock) {
    KREL_Memory_Free(codec->mWaveFormatBlock);
    codec->mWaveFormatBlock = nullptr;
  }
  state->waveFormats = nullptr;
  return KREL_OK;
}

KREL_RESULT aqRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecAudioQueue *codec = self(state);
  std::lock_guard<std::mutex> hold(codec->mLock);
  KREL_ASSERT(codec->checkInvariants());
  if (readOut) {
    *readOut = 0;
  }
  if (!codec->mFormat || !buffer) {
    return KREL_ERR_INTERNAL;
  }
  if (codec->mAtEnd) {
    return KREL_ERR_FILE_EOF;
  }
  if (!codec->mDecoder) {
    KREL_RESULT result = rebuild(codec);
    if (result != KREL_OK) {
      return result;
    }
  }
  const uint32_t wanted = bytes / static_cast<uint32_t>(codec->mBytesPerFrame);
  uint32_t got = 0;
  KREL_RESULT failure = KREL_OK;
  auto *out = static_cast<int16_t *>(buffer);
  while (got < wanted && !codec->mAtEnd) {
    if (codec->mRenderPos == codec->mRenderFrames) {
      KREL_RESULT result = decodeNext(codec);
      if (result == KREL_ERR_FILE_EOF) {
        codec->mAtEnd = true;
        break;
      }
      if (result != KREL_OK) {
        failure = result;
        break;
      }
    }
    int64_t at = codec->mRenderStart + codec->mRenderPos;
    uint32_t available = codec->mRenderFrames - codec->mRenderPos;
    if (at < codec->mSkipUntil) {
      int64_t drop = codec->mSkipUntil - at;
      codec->mRenderPos += drop < available ? static_cast<uint32_t>(drop) : available;
      continue;
    }
    if (at >= codec->mEndSample) {
      codec->mAtEnd = true;
      break;
    }
    uint32_t count = wanted - got < available ? wanted - got : available;
    if (codec->mEndSample - at < count) {
      count = static_cast<uint32_t>(codec->mEndSample - at);
    }
    std::memcpy(out + static_cast<size_t>(got) * codec->mChannels,
                codec->mRender + static_cast<size_t>(codec->mRenderPos) * codec->mChannels,
                static_cast<size_t>(count) * codec->mBytesPerFrame);
    got += count;
    codec->mRenderPos += count;
    if (at + count >= codec->mEndSample) {
      codec->mAtEnd = true;
    }
  }
  if (readOut) {
    *readOut = got * static_cast<uint32_t>(codec->mBytesPerFrame);
  }
  if (got == 0) {
    return failure != KREL_OK ? failure : codec->mAtEnd ? KREL_ERR_FILE_EOF : KREL_OK;
  }
  return KREL_OK;
}

KREL_RESULT aqSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  CodecAudioQueue *codec = self(state);
  std::lock_guard<std::mutex> hold(codec->mLock);
  if (unit != KREL_TIMEUNIT_PCM) {
    return KREL_ERR_FORMAT;
  }
  if (!codec->mFormat) {
    return KREL_ERR_INTERNAL;
  }
  codec->mSuspended = false;
  return seekTo(codec, position);
}

KREL_RESULT aqGetMemoryUsed(KREL_CODEC_STATE *state, MemoryTracker *tracker) {
  CodecAudioQueue *codec = self(state);
  // The wave format and the render buffer; libav's own memory is not the pool's.
  uint32_t bytes = codec->mWaveFormatBlock ? sizeof(KREL_CODEC_WAVEFORMAT) : 0;
  if (codec->mRender) {
    bytes += codec->mRenderCapacity * static_cast<uint32_t>(codec->mBytesPerFrame);
  }
  MemoryTracker::add(tracker, 0, 0x80, bytes);
  return KREL_OK;
}

Codec *construct(void *storage) { return new (storage) CodecAudioQueue(); }

}  // namespace

// Krel Audio Queue codec - description and list

KREL_CODEC_DESCRIPTION_EX *CodecAudioQueue::getDescriptionEx() {
  static KREL_CODEC_DESCRIPTION_EX description;
  initList();
  std::memset(&description, 0, sizeof(description));
  description.name = "Krel Audio Queue Codec";
  description.version = kVersion;
  description.timeUnits = KREL_TIMEUNIT_PCM;
  description.open = aqOpen;
  description.close = aqClose;
  description.read = aqRead;
  description.setPosition = aqSetPosition;
  description.more[KREL_CODEC_MORE_GETMEMORYUSED] = reinterpret_cast<KREL_PLUGIN_FUNC>(aqGetMemoryUsed);
  description.type = KREL_SOUND_TYPE_AUDIOQUEUE;
  description.size = sizeof(CodecAudioQueue);
  description.construct = construct;
  return &description;
}

KREL_RESULT CodecAudioQueue::suspendAll() {
  initList();
  std::lock_guard<std::mutex> hold(gListLock);
  for (LinkedListNode *node = gListHead.next; node != &gListHead; node = node->next) {
    auto *codec = static_cast<CodecAudioQueue *>(node->data);
    std::lock_guard<std::mutex> codecHold(codec->mLock);
    if (codec->mAtEnd || !codec->mDecoder) {
      continue;
    }
    codec->mResumePosition = positionReached(codec);
    gAv.avcodec_free_context(&codec->mDecoder);
    codec->mSuspended = true;
  }
  return KREL_OK;
}

KREL_RESULT CodecAudioQueue::resumeAll() {
  initList();
  KREL_RESULT first = KREL_OK;
  std::lock_guard<std::mutex> hold(gListLock);
  for (LinkedListNode *node = gListHead.next; node != &gListHead; node = node->next) {
    auto *codec = static_cast<CodecAudioQueue *>(node->data);
    std::lock_guard<std::mutex> codecHold(codec->mLock);
    if (!codec->mSuspended) {
      continue;
    }
    KREL_RESULT result = rebuild(codec);
    if (result != KREL_OK && first == KREL_OK) {
      first = result;
    }
  }
  return first;
}

int CodecAudioQueue::listedCount() {
  initList();
  std::lock_guard<std::mutex> hold(gListLock);
  int count = 0;
  for (LinkedListNode *node = gListHead.next; node != &gListHead; node = node->next) {
    count++;
  }
  return count;
}

bool CodecAudioQueue::checkInvariants() const {
  if (mRenderPos > mRenderFrames || mRenderFrames > mRenderCapacity) {
    return false;
  }
  if (mFormat && mBytesPerFrame != mChannels * 2) {
    return false;
  }
  return !(mListNode.next && !mListNode.isEmpty() && !mFormat);
}

}  // namespace Krel

KREL_RESULT KREL_OS_Codec_Register(Krel::PluginFactory *factory, uint32_t priority) {
  if (!factory) return KREL_ERR_INVALID_PARAM;
  uint32_t handle = 0;
  return factory->registerCodec(Krel::CodecAudioQueue::getDescriptionEx(), &handle, priority);
}
