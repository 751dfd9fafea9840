/*
 * Decodes the tracks of a MIDI file into listener calls and channel state, and computes the
 * timing, envelope, pitch and volume values of a voice. load() copies each track chunk into its
 * own buffer and rewinds it; processTracks() then decodes the events due up to a tick position,
 * through decodeEvent() to metaEvent() or channelEvent(), which update the 16 channels shared by
 * the tracks or call the listener. MIDIVoiceShape::of() turns an articulation's connections into
 * two envelopes and LFO values by way of midiArticulationSum(). The free functions keep no state
 * apart from two lookup tables built on first use.
 */
#include "audio/src/krel_codec_midi.h"

#include "audio/src/krel_codec_dls.h"
#include "audio/src/krel_memory.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Krel {

namespace {

// The casts come before the shifts because a byte of 0x80 or more shifted left by 24 as an int
// would not fit a signed 32-bit value.
uint32_t be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }

// A variable-length quantity of at most 4 bytes; false when longer or cut.
bool readVarLen(MIDITrack &track, uint32_t *out) {
  // Seven bits per byte, high group first: 0x81 0x48 gives (1 << 7) | 0x48 = 200. A fourth byte
  // that still has bit 7 set fails. Bytes read before a failure stay consumed, which does no harm
  // as the callers end the track.
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (track.readPos >= track.size) return false;
    const uint8_t byte = track.data[track.readPos++];
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) {
      *out = value;
      return true;
    }
  }
  return false;
}

bool readByte(MIDITrack &track, uint8_t *out) {
  if (track.readPos >= track.size) return false;
  *out = track.data[track.readPos++];
  return true;
}

// The entry for type 3 is a format string that metaEvent() fills with the track index; the others
// are used as they stand. Null means the type is not text.
const char *textEventName(uint8_t type) {
  switch (type) {
    case 0x01: return "Text";
    case 0x02: return "Copyright";
    case 0x03: return "Track %d Name";
    case 0x04: return "Instrument";
    case 0x05: return "Lyric";
    case 0x06: return "Marker";
    case 0x07: return "Cue Point";
    case 0x08: return "Patch Name";
    case 0x09: return "Port Name";
    case 0x7F: return "Proprietory Data";
    default: return nullptr;
  }
}

}  // namespace

// At a tempo of 500000 us, speed 1, division 96 and rate 48000, a tick lasts 5.208 ms or 250
// samples, so an update of 250 samples advances 1 tick. With a minimum of 512 samples an update
// advances 512 / 250 = 2.048 ticks.
KREL_RESULT computeMIDITiming(uint32_t tempo, float speed, uint32_t division, uint32_t rate,
                              uint32_t minSamplesPerUpdate, MIDITiming *out) {
  // Written as !(speed > 0) so that a NaN speed is refused along with zero and negative ones.
  if (!division || !tempo || !rate || !(speed > 0.0f)) return KREL_ERR_FORMAT;
  MIDITiming t;
  t.msPerTick = double(tempo) / speed / division / 1000.0;
  t.samplesPerTick = t.msPerTick / 1000.0 * rate;
  const double rounded = t.samplesPerTick + 0.5;
  // Converting a double beyond the 32-bit range to uint32_t is undefined, so large values are
  // capped first.
  t.samplesPerUpdate = rounded >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(rounded);
  if (t.samplesPerUpdate < minSamplesPerUpdate) t.samplesPerUpdate = minSamplesPerUpdate;
  if (!t.samplesPerUpdate) t.samplesPerUpdate = 1;
  // Ticks follow from the whole sample count actually used, so rounding does not make the song
  // drift: 229.6875 samples per tick become an update of 230 samples and 1.00136 ticks.
  t.ticksPerUpdate = t.samplesPerUpdate / t.samplesPerTick;
  t.msPerUpdate = t.msPerTick * t.samplesPerUpdate / t.samplesPerTick;
  *out = t;
  return KREL_OK;
}

// The range is in 1/256 semitones: with the default 512 (2 semitones) a bend of -8192 gives -200
// cents and 4096 gives 100.
double midiBendCents(int bend, uint32_t range) { return bend / 8192.0 * (range / 256.0) * 100.0; }

namespace {

struct MIDITables {
  float time[128];  // single precision, as the table's documented entries
  double amplitude[193];
  MIDITables() {
    for (int i = 0; i < 128; ++i) {
      // Rounded to three decimals: entry 0 is 1000 / 1024, kept as 0.977.
      time[i] = float(std::round(1000.0 * std::pow(2.0, i * 31.0 / 256.0 - 10.0) * 1000.0) / 1000.0);
    }
    for (int i = 0; i < 193; ++i) {
      // Steps of half a decibel with entry 192 at 0 dB: entry 180 is -6 dB, 10^(-12 / 40) =
      // 0.5012. Entries below 20, under -86 dB, are silent.
      amplitude[i] = i < 20 ? 0.0 : std::round(std::pow(10.0, (i - 192) / 40.0) * 10000.0) / 10000.0;
    }
  }
};

const MIDITables &tables() {
  // A function-local static is built on the first call, and the language makes that safe when
  // threads race to it.
  static const MIDITables kTables;
  return kTables;
}

}  // namespace

// The sum is in 1/65536 of a time cent, 1200 cents to a doubling, hence the divisor 1200 x 65536.
// INT32_MIN stands apart as no time at all, since the table's lowest entry is 0.977. A sum of 0
// gives index 10 x 128 / 15 = 85.3 and so entry 85.
double midiEnvelopeTime(int64_t sum) {
  if (sum == INT32_MIN) return 0.0;
  const double index = (sum / 78643200.0 + 10.0) * 128.0 / 15.0;
  int i = index <= 0.0 ? 0 : index >= 127.0 ? 127 : int(index);
  return tables().time[i];
}

double midiDecibelAmplitude(double dB) {
  const double half = -2.0 * dB;
  // Truncates to the half decibel nearer to 0, so -6.3 dB reads the -6 dB entry. Levels above 0 dB
  // give full amplitude and those at or below -96 dB give entry 0.
  int i = 192 - (half >= 192.0 ? 192 : half <= 0.0 ? 0 : int(half));
  return tables().amplitude[i];
}

// Attack, decay and release in decibels, with no durations yet; MIDIVoiceShape::of() fills those
// in. Release is a full fall from 0 dB, and release() picks the point in it to start from.
MIDIEnvelope MIDIEnvelope::volume() {
  MIDIEnvelope e{};
  e.active = true;
  e.segments[0] = {0.0, -96.0, 0.0};
  e.segments[1] = {0.0, 0.0, -96.0};
  e.segments[2] = {0.0, 0.0, -96.0};
  e.decibels = true;
  return e;
}

// Unlike volume() this works on a 0..1 scale and is left inactive until an articulation connects
// the envelope to pitch.
MIDIEnvelope MIDIEnvelope::pitch() {
  MIDIEnvelope e{};
  e.sustain = 1.0;
  e.segments[0] = {0.0, 0.0, 1.0};
  e.segments[1] = {0.0, 1.0, 0.0};
  e.segments[2] = {0.0, 0.0, 0.0};
  return e;
}

// Interpolates the current stage. A stage without duration gives its start value, and a finished
// envelope gives the release's end.
double MIDIEnvelope::level() const {
  if (stage > 2) return segments[2].end;
  const MIDIEnvelopeSegment &s = segments[stage];
  double value = s.start;
  if (s.duration > 0.0) value = time < s.duration ? s.start + time * (s.end - s.start) / s.duration : s.end;
  // The sustain level is a floor under the decay: a decay of 10 at time 2.5 reaches -24 dB, but
  // stays at -20 when that is the sustain.
  if (stage == 1 && value < sustain) value = sustain;
  return value;
}

// Enters the release at the point where its line has the level the envelope has now, so that the
// sound does not jump. A second call changes nothing.
void MIDIEnvelope::release() {
  if (stage >= 2) return;
  double value = level();
  // The attack rises linearly in amplitude (see midiEnvelopeAmplitude) while the release falls in
  // decibels, so the level is converted: -48 is amplitude 0.5, or -6.02 dB, which starts the
  // release about 6% in. The test keeps zero out of the logarithm.
  if (decibels && stage == 0) value = value > -96.0 ? 20.0 * std::log10(value / 96.0 + 1.0) : -96.0;
  const MIDIEnvelopeSegment &r = segments[2];
  stage = 2;
  time = 0.0;
  if (r.duration > 0.0 && r.end != r.start) {
    time = (value - r.start) / (r.end - r.start) * r.duration;
    if (time < 0.0) time = 0.0;
  }
}

// Moves on through the stages that the current time has outlasted, carrying the remainder over, so
// one call can cross several stages and those of zero length are passed at once. It does not add
// to the time itself. False means the envelope has ended.
bool MIDIEnvelope::advance(bool held) {
  while (stage < 3 && time >= segments[stage].duration) {
    // While the key is held, time is pinned to the end of the decay and level() keeps giving the
    // sustain. A pitch envelope with sustain 0 has nothing to hold and runs on to its end.
    if (stage == 1 && held && (decibels || sustain > 0.0)) {
      time = segments[1].duration;
      break;
    }
    time -= segments[stage].duration;
    ++stage;
  }
  return stage < 3;
}

bool MIDIEnvelope::checkInvariants() const {
  // The negated comparisons also fail for NaN.
  if (stage < 0 || stage > 3 || !(time >= 0.0)) return false;
  for (const MIDIEnvelopeSegment &s : segments) {
    if (!(s.duration >= 0.0)) return false;
  }
  return true;
}

// Everything is in cents, 100 to a key: key 69 on a sample with unity note 60 gives 900 before
// tuning and modulation.
double midiNoteCents(double vibrato, double fineTune, int key, double eg2Term, int bend, uint32_t bendRange,
                     int unityNote) {
  return vibrato + fineTune + key * 12800.0 / 128.0 + eg2Term + midiBendCents(bend, bendRange) - unityNote * 100.0;
}

double midiEnvelopeAmplitude(const MIDIEnvelope &eg1) {
  const double level = eg1.level();
  // In the attack the level maps linearly, -96 to silence and 0 to full; later stages are true
  // decibels. release() relies on this split.
  if (eg1.stage == 0) return level / 96.0 + 1.0;
  return midiDecibelAmplitude(level);
}

// Velocity, volume and expression are each squared: 64 of 127 gives 0.254, about -12 dB.
double midiVoiceVolume(double amplitude, double tremolo, int velocity, int volume, int expression, double gain) {
  constexpr double kFull = 127.0 * 127.0;
  return amplitude * tremolo * (velocity * velocity / kFull) * (volume * volume / kFull) *
         (expression * expression / kFull) * gain;
}

// The attenuation is in 1/655360 dB and the divisor includes the 20 of the decibel formula:
// -3932160 is -6 dB, a gain of 0.501.
double midiRegionGain(int32_t attenuation) { return std::pow(10.0, attenuation / 13107200.0); }

namespace {

// A source not listed gives 0, which midiArticulationSum() lets through whatever the mask is.
uint32_t sourceBit(uint16_t source) {
  switch (source) {
    case 0: return kMIDISourceNone;
    case 1: return kMIDISourceLFO;
    case 2: return kMIDISourceVelocity;
    case 3: return kMIDISourceKey;
    case 4: return kMIDISourceEG1;
    case 5: return kMIDISourceEG2;
    case 6: return kMIDISourcePitchWheel;
    case 0x81: return kMIDISourceModulation;
    case 0x87: return kMIDISourceVolume;
    case 0x8A: return kMIDISourcePan;
    case 0x8B: return kMIDISourceExpression;
    default: return 0;
  }
}

// A control not listed, 0 included, leaves the connection unscaled. Division is by 128, so a full
// 127 gives 0.992.
double controlValue(uint16_t control, const MIDIArticulationInput &in) {
  switch (control) {
    case 2: return in.velocity / 128.0;
    case 3: return in.key / 128.0;
    case 0x81: return in.modulation / 128.0;
    case 0x87: return in.volume / 128.0;
    case 0x8A: return in.pan / 128.0;
    case 0x8B: return in.expression / 128.0;
    default: return 1.0;
  }
}

bool hasStaticConnection(const DLSArticulation *articulation, uint16_t destination) {
  if (!articulation) return false;
  for (uint32_t i = 0; i < articulation->connectionCount; ++i) {
    const DLSConnection &c = articulation->connections[i];
    if (c.source == 0 && c.destination == destination) return true;
  }
  return false;
}

}  // namespace

KREL_RESULT midiArticulationSum(const DLSArticulation *articulation, uint32_t mask, uint16_t destination,
                                const MIDIArticulationInput &input, int64_t *out) {
  if (!articulation) return KREL_ERR_INVALID_PARAM;
  // Tells a sum of 0 from no connection at all. In the second case the call fails and leaves the
  // output alone, so callers keep their defaults.
  bool found = false;
  int64_t sum = 0;
  for (uint32_t i = 0; i < articulation->connectionCount; ++i) {
    const DLSConnection &c = articulation->connections[i];
    if (c.destination != destination) continue;
    const uint32_t bit = sourceBit(c.source);
    if (bit && !(bit & mask)) continue;
    found = true;
    // Such a connection counts as found but adds nothing.
    if (c.transform == 1) continue;
    // Only velocity and key scale by their value; other sources count as 1.
    const double source = c.source == 2 ? input.velocity / 128.0 : c.source == 3 ? input.key / 128.0 : 1.0;
    sum += int64_t(source * controlValue(c.control, input) * c.scale);
  }
  if (!found) return KREL_ERR_INVALID_PARAM;
  *out = sum;
  return KREL_OK;
}

MIDIVoiceShape MIDIVoiceShape::of(const DLSArticulation *art, const MIDIArticulationInput &in) {
  MIDIVoiceShape v{};
  v.eg1 = MIDIEnvelope::volume();
  v.eg2 = MIDIEnvelope::pitch();
  int64_t x = 0;
  if (midiArticulationSum(art, kMIDISourceLFO, 1, in, &x) == KREL_OK) {
    // The sum is in 1/655360 dB: a 6 dB depth, 3932160, gives 1 - 0.501 = 0.499.
    v.lfoGainDepth = 1.0 - std::pow(10.0, -(x / 655360.0) / 20.0);
  }
  if (midiArticulationSum(art, kMIDISourceLFO, 3, in, &x) == KREL_OK) v.lfoPitchDepth = x / 65536.0;
  if (midiArticulationSum(art, kMIDISourceStatic, 0x104, in, &x) == KREL_OK) {
    // Absolute pitch in cents, where 6900 is 440 Hz: -851 cents gives about 5 Hz.
    v.lfoFrequency = 440.0 * std::pow(2.0, (x / 65536.0 - 6900.0) / 1200.0);
  }
  if (midiArticulationSum(art, kMIDISourceStatic, 0x105, in, &x) == KREL_OK) v.lfoDelay = midiEnvelopeTime(x);
  // Stage times count only with a connection of no source to them.
  auto stageTimes = [&](MIDIEnvelope &e, uint32_t mask, uint16_t first) {
    // Attack, decay and release; the offset of 2 between decay and release is skipped.
    const uint16_t destinations[3] = {first, uint16_t(first + 1), uint16_t(first + 3)};
    for (int i = 0; i < 3; ++i) {
      if (hasStaticConnection(art, destinations[i]) &&
          midiArticulationSum(art, mask, destinations[i], in, &x) == KREL_OK) {
        e.segments[i].duration = midiEnvelopeTime(x);
      }
    }
  };
  stageTimes(v.eg1, kMIDISourceStatic, 0x206);
  if (midiArticulationSum(art, kMIDISourceStatic, 0x20A, in, &x) == KREL_OK) {
    v.eg1.sustain = x == 0x8000000 ? -96.0 : (1.0 - x / 65536000.0) * -96.0;
  }
  // Applies without a release connection too, where the duration is still the 0 from volume().
  if (v.eg1.segments[2].duration < kMinRelease) v.eg1.segments[2].duration = kMinRelease;
  // The second envelope is active only when a connection leads from it to pitch; otherwise its
  // times and sustain are not looked up.
  if (midiArticulationSum(art, kMIDISourceEG2, 3, in, &x) == KREL_OK) {
    v.eg2Depth = x / 65536.0;
    v.eg2.active = true;
    stageTimes(v.eg2, kMIDISourceNone, 0x30A);
    if (midiArticulationSum(art, kMIDISourceNone, 0x30E, in, &x) == KREL_OK) {
      v.eg2.sustain = x == 0x8000000 ? 0.0 : x / 65536000.0;
    }
  }
  return v;
}

// Any earlier song is freed first, so a failed load leaves no tracks. The bytes are copied, and
// the caller may drop the file afterwards.
KREL_RESULT MIDISequence::load(const uint8_t *file, uint32_t size) {
  release();
  if (size < kHeaderBytes || std::memcmp(file, "MThd", 4) != 0) return KREL_ERR_FORMAT;
  mFormat = be16(file + 8);
  const uint32_t tracks = be16(file + 10);
  mDivision = be16(file + 12);
  if (!mDivision) return KREL_ERR_FORMAT;
  // One slot more than the header's count. Slots that get no chunk keep null data, and reset()
  // marks them as ended.
  mTrackSlots = tracks + 1;
  mTracks = static_cast<MIDITrack *>(KREL_Memory_Calloc(mTrackSlots * uint32_t(sizeof(MIDITrack))));
  if (!mTracks) {
    mTrackSlots = 0;
    return KREL_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < mTrackSlots; ++i) mTracks[i].index = i;
  uint32_t filled = 0;
  uint64_t offset = kHeaderBytes;
  // The scan runs while the next chunk starts below the file length - 16.
  while (size > 16 && offset < size - 16) {
    // At least 17 bytes are left here, so the 8-byte chunk header can be read. Chunks of another
    // kind, or beyond the slots, are stepped over by their length.
    const uint8_t *chunk = file + offset;
    const uint32_t length = be32(chunk + 4);
    const uint64_t dataAt = offset + 8;
    if (std::memcmp(chunk, "MTrk", 4) == 0 && filled < mTrackSlots) {
      // A chunk cut short by the end of the file keeps what is there.
      const uint64_t available = size - dataAt;
      const uint32_t bytes = uint32_t(length < available ? length : available);
      MIDITrack &track = mTracks[filled];
      if (bytes) {
        track.data = static_cast<uint8_t *>(KREL_Memory_Alloc(bytes));
        if (!track.data) {
          release();
          return KREL_ERR_MEMORY;
        }
        std::memcpy(track.data, file + dataAt, bytes);
        track.size = bytes;
      }
      ++filled;
    }
    offset = dataAt + length;
    // A length that wraps the 32-bit offset ends the scan.
    if (offset > 0xFFFFFFFFull) break;
  }
  // Has to follow the copying, since reset() derives each track's ended flag from its data.
  reset(true);
  return KREL_OK;
}

void MIDISequence::release() {
  if (mTracks) {
    for (uint32_t i = 0; i < mTrackSlots; ++i) {
      if (mTracks[i].data) KREL_Memory_Free(mTracks[i].data);
    }
    KREL_Memory_Free(mTracks);
  }
  mTracks = nullptr;
  mTrackSlots = 0;
  // Clears the channels' track pointers, which would otherwise point into the freed array.
  reset(true);
}

// Rewinds the tracks and sets the controller defaults. Without `full` the channels keep their
// track and music volume, so channelsInUse() is unchanged.
void MIDISequence::reset(bool full) {
  for (uint32_t i = 0; i < mTrackSlots; ++i) {
    MIDITrack &track = mTracks[i];
    track.readPos = 0;
    track.pendingDelta = false;
    track.ended = !track.data;
    track.nextEventTime = 0.0;
    track.runningStatus = 0;
  }
  for (int i = 0; i < kChannels; ++i) {
    MIDIChannel &channel = mChannels[i];
    channel.number = i + 1;
    channel.volume = 100;
    channel.pan = 64;
    channel.expression = 127;
    channel.bank = 0;
    channel.program = 0;
    // Two semitones in 1/256 steps.
    channel.bendRange = 512;
    // No parameter selected, so data entry is ignored until controllers 101 and 100 choose
    // parameter 0.
    channel.parameter = 0xFFFF;
    if (full) {
      channel.track = nullptr;
      channel.musicVolume = 1.0f;
    }
  }
}

void MIDISequence::processTracks(double position) {
  // Each track runs up to the position before the next one starts, so within one call events come
  // by track, not by time across tracks.
  for (uint32_t i = 0; i < mTrackSlots; ++i) processTrack(mTracks[i], position);
}

void MIDISequence::processTrack(MIDITrack &track, double position) {
  while (!track.ended && track.nextEventTime <= position) {
    if (!track.pendingDelta) {
      uint32_t delta = 0;
      if (!readVarLen(track, &delta)) {
        track.ended = true;
        return;
      }
      track.nextEventTime += delta;
    }
    if (track.nextEventTime > position) {
      // The delta has been read but its event lies ahead; the flag stops the next call from
      // reading it again. After an event at 0, a delta of 96 and a position of 50, the time
      // becomes 96 and the event is decoded once the position gets there.
      track.pendingDelta = true;
      return;
    }
    track.pendingDelta = false;
    if (!decodeEvent(track)) track.ended = true;
  }
}

// False ends the track.
bool MIDISequence::decodeEvent(MIDITrack &track) {
  uint8_t status = 0;
  if (!readByte(track, &status)) return false;
  uint8_t first = 0;
  bool haveFirst = false;
  if (status < 0x80) {
    // Running status: this byte is the first data byte.
    first = status;
    haveFirst = true;
    status = track.runningStatus;
    if (status < 0x80) return false;  // no status to reuse
  }
  // Meta and system exclusive statuses are kept for reuse as well, which is why a data byte may
  // have to be given back below.
  track.runningStatus = status;
  if (status >= 0xF0) {
    if (haveFirst) --track.readPos;  // the data byte starts the length or type
    if (status == 0xFF) return metaEvent(track);
    if (status != 0xF0 && status != 0xF7) return true;  // no data here
    uint32_t length = 0;
    // readPos is at most size, so the subtraction cannot wrap; comparing this way also avoids
    // overflow in readPos + length.
    if (!readVarLen(track, &length) || length > track.size - track.readPos) return false;
    track.readPos += length;
    return true;
  }
  if (!haveFirst && !readByte(track, &first)) return false;
  uint8_t second = 0;
  const uint8_t kind = status & 0xF0;
  // Program change and channel pressure carry one data byte, the other channel events two.
  if (kind != 0xC0 && kind != 0xD0 && !readByte(track, &second)) return false;
  channelEvent(track, status, first, second);
  return true;
}

bool MIDISequence::metaEvent(MIDITrack &track) {
  uint8_t type = 0;
  uint32_t length = 0;
  if (!readByte(track, &type) || !readVarLen(track, &length)) return false;
  if (length > track.size - track.readPos) return false;
  const uint8_t *data = track.data + track.readPos;
  // Moved past the data before the type is looked at, so unknown or oddly sized events are skipped
  // correctly.
  track.readPos += length;
  // Copies no more than the target holds; shorter data leaves the target's remaining bytes as they
  // were.
  auto store = [&](uint8_t *to, uint32_t capacity) { std::memcpy(to, data, length < capacity ? length : capacity); };
  switch (type) {
    case 0x00: store(mSequenceNumber, 4); break;
    case 0x21:
      if (length) track.port = data[0];
      break;
    // End of track: false makes processTrack() mark it as ended.
    case 0x2F: return false;
    case 0x51:
      // Three bytes, high first, in microseconds per quarter note: 07 A1 20 is 500000.
      if (length >= 3 && mListener) mListener->tempoChanged((uint32_t(data[0]) << 16) | (data[1] << 8) | data[2]);
      break;
    case 0x54: store(mSMPTE, 5); break;
    case 0x58: store(mTimeSignature, 4); break;
    case 0x59: store(mKeySignature, 2); break;
    default: {
      const char *name = textEventName(type);
      if (name && mScan && mListener) {
        char trackName[32];
        if (type == 0x03) {
          std::snprintf(trackName, sizeof(trackName), name, int(track.index));
          name = trackName;
        }
        // The text points into the track's buffer without a terminator, and a track name's label
        // lives on the stack, so the listener must use the length and copy what it keeps.
        mListener->textEvent(name, data, length);
      }
      break;
    }
  }
  return true;
}

bool MIDISequence::hasInstrument(uint32_t bank, uint32_t program) const {
  return mDLS && mDLS->findInstrument(bank, program) != nullptr;
}

void MIDISequence::channelEvent(MIDITrack &track, uint8_t status, uint8_t first, uint8_t second) {
  MIDIChannel &channel = mChannels[status & 0x0F];
  const bool drums = channel.number == kDrumChannel;
  if (drums) channel.bank = DLSInstrument::kDrumBank;
  // Marks the channel as in use; the last track to send on it is the one remembered.
  channel.track = &track;
  switch (status & 0xF0) {
    case 0x80:
      channel.noteOffVelocity = second;
      if (mListener) mListener->noteOff(channel, first);
      break;
    case 0x90:
      channel.noteOnVelocity = second;
      // A velocity of 0 is passed on as it is; nothing here turns it into a note-off.
      if (mListener) mListener->noteOn(channel, first, second);
      break;
    case 0xA0:
      channel.keyPressureKey = first;
      channel.keyPressureValue = second;
      break;
    case 0xB0: controller(channel, first, second); break;
    case 0xC0:
      channel.program = first;
      // A drum program that the sound bank lacks falls back to program 0.
      if (drums && !hasInstrument(channel.bank, channel.program)) channel.program = 0;
      break;
    case 0xD0: channel.channelPressure = first; break;
    // Low seven bits first, centred on 0: bytes 0 and 0x40 give 0. The masks keep the result
    // within -8192..8191, as checkInvariants() demands.
    case 0xE0: channel.bend = (first & 0x7F) + (second & 0x7F) * 128 - 8192; break;
  }
}

void MIDISequence::controller(MIDIChannel &channel, uint8_t number, uint8_t value) {
  const bool drums = channel.number == kDrumChannel;
  auto checkBank = [&] {
    if (drums) return;  // the drum bank stays
    // Falls back to bank 0 when the bank has no instrument for the program set at this moment;
    // without a sound bank that is any nonzero bank.
    if (channel.bank && !hasInstrument(channel.bank, channel.program)) channel.bank = 0;
  };
  switch (number) {
    case 0:
      // Replaces the whole bank number, so controller 32 has to come after it to add the low part:
      // 1 then 2 gives 0x102.
      if (!drums) channel.bank = uint32_t(value) << 8;
      checkBank();
      break;
    case 1: channel.modulation = value; break;
    case 6:
      // Parameter 0 is the bend range: 6 sets whole semitones and clears the fraction, which 38
      // then adds. A value of 12 gives 3072.
      if (channel.parameter == 0) channel.bendRange = uint32_t(value) << 8;
      break;
    case 7: channel.volume = value; break;
    case 10: channel.pan = value; break;
    case 11: channel.expression = value; break;
    case 32:
      if (!drums) channel.bank |= value;
      checkBank();
      break;
    case 38:
      if (channel.parameter == 0) channel.bendRange |= value;
      break;
    case 64: channel.sustain = value != 0; break;
    case 100: channel.parameter = uint16_t(channel.parameter | value); break;
    // Clears the low part, so 101 must precede 100; on its own 100 leaves the initial 0xFFFF
    // unchanged.
    case 101: channel.parameter = uint16_t(value << 8); break;
    default: break;
  }
}

int MIDISequence::channelsInUse() const {
  int count = 0;
  for (const MIDIChannel &channel : mChannels) count += channel.track != nullptr;
  return count;
}

// Also true when no song is loaded.
bool MIDISequence::finished() const {
  for (uint32_t i = 0; i < mTrackSlots; ++i) {
    if (!mTracks[i].ended) return false;
  }
  return true;
}

bool MIDISequence::checkInvariants() const {
  if (mTrackSlots && !mTracks) return false;
  for (uint32_t i = 0; i < mTrackSlots; ++i) {
    const MIDITrack &track = mTracks[i];
    if (track.readPos > track.size || (!track.data && track.size) || track.index != i) return false;
  }
  for (int i = 0; i < kChannels; ++i) {
    const MIDIChannel &channel = mChannels[i];
    if (channel.number != i + 1 || channel.bend < -8192 || channel.bend > 8191) return false;
    // A channel's track must lie inside the present track array.
    if (channel.track && (channel.track < mTracks || channel.track >= mTracks + mTrackSlots)) return false;
  }
  return true;
}

}  // namespace Krel
