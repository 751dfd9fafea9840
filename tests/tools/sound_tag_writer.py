#!/usr/bin/env python3
"""Writes SWF movies whose sounds are tags: timeline, button and stream
sounds, for the player's WAV output tests. Every movie is ActionScript 3
(FileAttributes 0x08), 30 frames per second, 200 x 200 pixels, without
byte code unless it comes from a Haxe movie (insert).

  sound_tag_writer.py wave OUT.wav RATE LEVEL SAMPLES
      a mono 16-bit PCM WAV holding LEVEL in every sample (a DC sound)
  sound_tag_writer.py timeline OUT.swf FRAME [MP3FILE MP3FRAME LATENCY]
      DefineSound 1 (PCM little-endian, 22050 Hz mono 16-bit, 0.5 s of the
      square wave of square_wave()) started by StartSound on FRAME (0 is
      the first); with MP3FILE, DefineSound 2 holds its frames after the
      seek LATENCY (the encoder's delay) and StartSound starts it on
      MP3FRAME
  sound_tag_writer.py button OUT.swf
      a DefineButton2 (id 2, a 100 x 100 pixel square at the stage's
      top-left corner for every state) placed at depth 1; DefineButtonSound
      gives it the square wave of DefineSound 1 on the move from idle to
      over
  sound_tag_writer.py stream OUT.swf pcm FRAMES
      SoundStreamHead2 (PCM little-endian, 22050 Hz mono 16-bit, 735
      samples a block) and one SoundStreamBlock of ramp() per frame for
      FRAMES frames, then TAIL_FRAMES frames without blocks
  sound_tag_writer.py stream OUT.swf mp3 FRAMES MP3FILE LATENCY [BLOCKS.mp3]
      SoundStreamHead2 (MP3 at the file's rate, mono) and the file's MPEG
      frames spread over FRAMES frames: block f holds the frames that
      carry the stream up to (f + 1) x rate / 30 samples after LATENCY
      (the encoder's delay, the head's latency seek); each block's sample
      count is the samples of its frames and its seek the samples of them
      that lie before the frame's start. The blocks' frames together are
      the file's frames from the first, without anything else; BLOCKS.mp3
      gets the blocks' frames.
  sound_tag_writer.py insert IN.swf OUT.swf CLASS FRAME FRAMES [LOOPS]
      the Haxe movie IN.swf (compressed or not) with FRAMES frames in all,
      and a StartSound of the character that its SymbolClass names CLASS
      on FRAME (repeated LOOPS times when given)
  sound_tag_writer.py insert-stream IN.swf OUT.swf BLOCKS FRAMES
      the Haxe movie IN.swf with FRAMES frames in all and the PCM stream of
      "stream pcm BLOCKS" in its first BLOCKS frames
"""
import struct
import sys
import zlib

FPS = 30
STAGE_TWIPS = 200 * 20


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def bytes(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = self.n = 0
        return bytes(self.out)


def signed_width(*values):
    width = 1
    for v in values:
        while not -(1 << (width - 1)) <= v < (1 << (width - 1)):
            width += 1
    return width


def rect(x1, x2, y1, y2):
    width = signed_width(x1, x2, y1, y2)
    b = Bits()
    b.put(width, 5)
    for v in (x1, x2, y1, y2):
        b.put(v & ((1 << width) - 1), width)
    return b.bytes()


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 0x3F, len(body)) + body


def swf(frames, tags, version=11):
    body = rect(0, STAGE_TWIPS, 0, STAGE_TWIPS) + struct.pack("<HH", FPS << 8, frames) + tags + tag(0, b"")
    return b"FWS" + bytes([version]) + struct.pack("<I", 8 + len(body)) + body


def head_tags():
    return tag(69, struct.pack("<I", 0x08)) + tag(9, b"\xff\xff\xff")


SHOW_FRAME = tag(1, b"")
# Frames without blocks after a stream, so that a short run does not see
# the timeline loop back to the stream's start.
TAIL_FRAMES = 30


def square_wave(count=11025, period=50, level=8000):
    """A square wave of period samples between +level and -level."""
    return [level if (i % period) < period // 2 else -level for i in range(count)]


def ramp(count):
    """A rising ramp, 4 per sample from -32000, turning down when it meets
    32000 (a triangle), so that every sample of the stream has its own
    place and linear resampling keeps it a line between the turns."""
    out = []
    v, step = -32000, 4
    for _ in range(count):
        out.append(v)
        if not -32000 <= v + step <= 32000:
            step = -step
        v += step
    return out


def pcm16(samples):
    return b"".join(struct.pack("<h", s) for s in samples)


RATE_CODES = {5512: 0, 11025: 1, 22050: 2, 44100: 3}


def define_sound(sound_id, fmt, rate, samples, data, is16=True, stereo=False):
    flags = (fmt << 4) | (RATE_CODES[rate] << 2) | (2 if is16 else 0) | (1 if stereo else 0)
    return tag(14, struct.pack("<HBI", sound_id, flags, samples) + data)


def sound_info(loops=0):
    if loops:
        return struct.pack("<BH", 0x04, loops)
    return b"\x00"


def start_sound(sound_id, loops=0):
    return tag(15, struct.pack("<H", sound_id) + sound_info(loops))


# MPEG audio frames: just enough of the header to walk the frames.
MPEG_BITRATES = {
    (1, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (2, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
MPEG_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mpeg_frames(data):
    """(frames, rate, samples per frame) of a layer III file: ID3v2 and
    anything before the first frame header are skipped."""
    at = 0
    if data[:3] == b"ID3":
        size = 0
        for b in data[6:10]:
            size = (size << 7) | (b & 0x7F)
        at = 10 + size
    frames = []
    rate = per_frame = None
    while at + 4 <= len(data):
        h = struct.unpack(">I", data[at:at + 4])[0]
        if (h >> 21) & 0x7FF != 0x7FF or (h >> 17) & 3 != 1:
            if frames:
                break
            at += 1
            continue
        version = (h >> 19) & 3
        bitrate = MPEG_BITRATES[(1 if version == 3 else 2, 3)][(h >> 12) & 0xF]
        rate = MPEG_RATES[version][(h >> 10) & 3]
        padding = (h >> 9) & 1
        per_frame = 1152 if version == 3 else 576
        size = (per_frame // 8) * bitrate * 1000 // rate + padding
        frames.append(data[at:at + size])
        at += size
    return frames, rate, per_frame


def timeline_movie(frame, mp3=None, mp3_frame=0, latency=0):
    wave = square_wave()
    tags = head_tags() + define_sound(1, 3, 22050, len(wave), pcm16(wave))
    if mp3:
        frames, rate, per_frame = mpeg_frames(mp3)
        body = struct.pack("<h", latency) + b"".join(frames)
        tags += define_sound(2, 2, rate, len(frames) * per_frame, body)
    # Frames enough that a short run does not see the timeline loop.
    count = max(frame, mp3_frame) + 60
    for f in range(count):
        if f == frame:
            tags += start_sound(1)
        if mp3 and f == mp3_frame:
            tags += start_sound(2)
        tags += SHOW_FRAME
    return swf(count, tags)


def square_shape(shape_id, size_twips):
    body = struct.pack("<H", shape_id) + rect(0, size_twips, 0, size_twips)
    body += b"\x01\x00\x00\x80\x00\x00"  # one solid fill (green), no line styles
    b = Bits()
    b.put(1, 4)  # fill bits
    b.put(0, 4)  # line bits
    # Style change: fill style 1, move to (0, 0).
    b.put(0, 1)
    b.put(0b00101, 5)
    width = signed_width(0)
    b.put(width, 5)
    b.put(0, width)
    b.put(0, width)
    b.put(1, 1)
    # Four straight edges around the square.
    width = signed_width(size_twips, -size_twips)
    for vertical, delta in ((False, size_twips), (True, size_twips), (False, -size_twips), (True, -size_twips)):
        b.put(1, 1)
        b.put(1, 1)
        b.put(width - 2, 4)
        b.put(0, 1)  # not a general line
        b.put(1 if vertical else 0, 1)
        b.put(delta & ((1 << width) - 1), width)
    b.put(0, 6)  # end of shape
    return tag(2, body + b.bytes())


def identity_matrix():
    b = Bits()
    b.put(0, 1)
    b.put(0, 1)
    b.put(0, 5)  # no translation bits
    return b.bytes()


def no_color_transform():
    b = Bits()
    b.put(0, 2)
    b.put(0, 4)
    return b.bytes()


def button_movie():
    wave = square_wave()
    tags = head_tags() + define_sound(1, 3, 22050, len(wave), pcm16(wave))
    tags += square_shape(3, 100 * 20)
    record = struct.pack("<BHH", 0x0F, 3, 1) + identity_matrix() + no_color_transform()
    tags += tag(34, struct.pack("<HBH", 2, 0, 0) + record + b"\x00")
    # idle to over: the second of the four sounds
    tags += tag(17, struct.pack("<HHH", 2, 0, 1) + sound_info() + struct.pack("<HH", 0, 0))
    tags += tag(26, struct.pack("<BHH", 0x06, 1, 2) + identity_matrix())
    frames = 2
    tags += SHOW_FRAME * frames
    return swf(frames, tags)


def stream_head(fmt, rate, per_block, latency=None):
    code = RATE_CODES[rate]
    body = struct.pack("<BBH", (code << 2) | 2, (fmt << 4) | (code << 2) | 2, per_block)
    if latency is not None:
        body += struct.pack("<h", latency)
    return tag(45, body)


def pcm_stream_movie(frames):
    per_block = 22050 // FPS
    source = ramp(per_block * frames)
    tags = head_tags() + stream_head(3, 22050, per_block)
    for f in range(frames):
        tags += tag(19, pcm16(source[f * per_block:(f + 1) * per_block])) + SHOW_FRAME
    return swf(frames + TAIL_FRAMES, tags + SHOW_FRAME * TAIL_FRAMES)


def mp3_stream_movie(frames, mp3, latency, blocks_out=None):
    mpeg, rate, per_frame = mpeg_frames(mp3)
    per_block = rate // FPS
    tags = head_tags() + stream_head(2, rate, per_block, latency)
    taken = 0
    for f in range(frames):
        # The frames the stream needs to reach the end of movie frame f.
        wanted = latency + (f + 1) * per_block
        first = taken
        while taken < len(mpeg) and taken * per_frame < wanted:
            taken += 1
        seek = latency + f * per_block - first * per_frame
        body = struct.pack("<Hh", (taken - first) * per_frame, max(0, min(seek, 0x7FFF)))
        tags += tag(19, body + b"".join(mpeg[first:taken])) + SHOW_FRAME
    if blocks_out:
        with open(blocks_out, "wb") as f:
            f.write(b"".join(mpeg[:taken]))
    return swf(frames + TAIL_FRAMES, tags + SHOW_FRAME * TAIL_FRAMES)


def read_tags(data, at):
    out = []
    while at + 2 <= len(data):
        code_len = struct.unpack("<H", data[at:at + 2])[0]
        code, length, start = code_len >> 6, code_len & 0x3F, at + 2
        if length == 0x3F:
            length = struct.unpack("<I", data[at + 2:at + 6])[0]
            start = at + 6
        out.append((code, data[start:start + length]))
        at = start + length
        if code == 0:
            break
    return out


def read_movie(movie):
    """(header bytes before the frame rate, frame rate bytes, tags) of an
    uncompressed or zlib SWF."""
    if movie[:3] == b"CWS":
        movie = b"FWS" + movie[3:8] + zlib.decompress(movie[8:])
    if movie[:3] != b"FWS":
        raise SystemExit("not an uncompressed or zlib SWF")
    bits = movie[8] >> 3
    header_end = 8 + (5 + 4 * bits + 7) // 8 + 4
    return movie[:header_end - 4], movie[header_end - 4:header_end - 2], read_tags(movie, header_end)


def rewrite_movie(movie, frames, frame_tags):
    """The movie with FRAMES frames in all, frame_tags(f) added to the end
    of frame f."""
    head, rate, tags = read_movie(movie)
    out = b""
    shown = 0
    for code, body in tags:
        if code == 0:
            break
        if code == 1:
            out += frame_tags(shown)
            shown += 1
        out += tag(code, body)
    while shown < frames:
        out += frame_tags(shown) + SHOW_FRAME
        shown += 1
    body = head[8:] + rate + struct.pack("<H", frames) + out + tag(0, b"")
    return b"FWS" + head[3:4] + struct.pack("<I", 8 + len(body)) + body


def insert_movie(movie, class_name, frame, frames, loops):
    sound_id = None
    for code, body in read_movie(movie)[2]:
        if code == 76:
            count = struct.unpack("<H", body[:2])[0]
            at = 2
            for _ in range(count):
                char_id = struct.unpack("<H", body[at:at + 2])[0]
                end = body.index(b"\x00", at + 2)
                if body[at + 2:end].decode() == class_name:
                    sound_id = char_id
                at = end + 1
    if sound_id is None:
        raise SystemExit("no SymbolClass names " + class_name)
    return rewrite_movie(movie, frames, lambda f: start_sound(sound_id, loops) if f == frame else b"")


def insert_stream_movie(movie, blocks, frames):
    per_block = 22050 // FPS
    source = ramp(per_block * blocks)

    def frame_tags(f):
        out = stream_head(3, 22050, per_block) if f == 0 else b""
        if f < blocks:
            out += tag(19, pcm16(source[f * per_block:(f + 1) * per_block]))
        return out

    return rewrite_movie(movie, frames, frame_tags)


def wave_file(rate, level, count):
    data = pcm16([level] * count)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " + \
        struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    kind, out = argv[1], argv[2]
    args = argv[3:]

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    if kind == "wave":
        data = wave_file(int(args[0]), int(args[1]), int(args[2]))
    elif kind == "timeline":
        mp3 = read(args[1]) if len(args) > 3 else None
        data = timeline_movie(int(args[0]), mp3, int(args[2]) if mp3 else 0, int(args[3]) if mp3 else 0)
    elif kind == "button":
        data = button_movie()
    elif kind == "stream" and args[0] == "pcm":
        data = pcm_stream_movie(int(args[1]))
    elif kind == "stream" and args[0] == "mp3":
        data = mp3_stream_movie(int(args[1]), read(args[2]), int(args[3]), args[4] if len(args) > 4 else None)
    elif kind == "insert" and len(args) >= 4:
        source, out = out, args[0]
        data = insert_movie(read(source), args[1], int(args[2]), int(args[3]), int(args[4]) if len(args) > 4 else 0)
    elif kind == "insert-stream" and len(args) >= 3:
        source, out = out, args[0]
        data = insert_stream_movie(read(source), int(args[1]), int(args[2]))
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
