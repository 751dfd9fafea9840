// The layer of voices that pan their own 3-D position (the software
// voice). Once per system update (updatePre) it turns the channel's
// position relative to the first listener into one level per speaker and
// input channel over the system's speaker ring (constant-power or
// vector-based pairs), blends them with the channel's 2-D setting by its
// 3-D level and hands them to the voice's setSpeakerMix (mono) or
// setSpeakerLevels. Invariant (checkInvariants): the angle lies in 0..180
// degrees. A bound 3-D channel is read only while it is the voice's
// channel. Threads: the system update.
#ifndef KREL_CHANNELREAL_MANUAL3D_H
#define KREL_CHANNELREAL_MANUAL3D_H

#include "audio/src/krel_channelreal.h"

namespace Krel {

// One listener as the system keeps it; forward and right are unit vectors.
struct VoiceListener {
  float position[3];
  float forward[3];
  float right[3];
};

// One loudspeaker of the system's layout: the row of the level matrix it
// fills, its pan vector (x left-right, z front-back), its pseudo-angle
// (0..8, clockwise from front-left), whether it takes part, the law of the
// pair it starts (0 constant power, else vector based) and that pair's gain.
struct SpeakerPlacement {
  int32_t row;
  float panX;
  float panZ;
  float pseudoAngle;
  uint8_t active;
  uint8_t pairLaw;
  float pairGain;
};

// The layout; ring holds the active speakers' indices in ascending
// pseudo-angle, ringCount of them (at most 8).
struct SpeakerLayout {
  SpeakerPlacement speakers[8];
  int32_t ring[8];
  int32_t ringCount;
};

// What 3-D panning reads of the system object. Called on the update thread.
class Voice3DSystem {
 public:
  virtual ~Voice3DSystem() = default;
  virtual int listenerCount() const = 0;
  // Fills *listenerOut; 37 for an index outside the listeners.
  virtual KREL_RESULT getListener(int index, VoiceListener *listenerOut) const = 0;
  // The speaker layout of the current speaker mode (never null).
  virtual const SpeakerLayout *speakerLayout() const = 0;
};

// What 3-D panning reads of the channel beyond VoiceChannel (the channel
// object implements it).
class Voice3DChannel : public VoiceChannel {
 public:
  // The channel's 3-D position.
  virtual void position(float positionOut[3]) const = 0;
  virtual int speakerMode() const = 0;
  // 0 pan, 1 speaker mix, 2 levels array.
  virtual int levelMode() const = 0;
  virtual float pan() const = 0;
  // Eight gains, FL, FR, C, LFE, BL, BR, SL, SR.
  virtual const float *speakerMix() const = 0;
  // 0 plays the 2-D setting, 1 the 3-D placement.
  virtual float level3D() const = 0;
  // Degrees between the outermost inputs.
  virtual float spread() const = 0;
};

class ChannelRealManual3D : public ChannelReal {
 public:
  static constexpr int kRows = 8;
  static constexpr int kInputs = 16;

  // The angle starts at 0 for each sound.
  KREL_RESULT setupSound() override {
    mAngle = 0.0f;
    return ChannelReal::setupSound();
  }
  // Places a 3-D voice among the speakers (nothing for a 2-D one); 41 when
  // the listener's vectors are not of unit length, 36 without a source.
  KREL_RESULT updatePre() override;
  bool checkInvariants() const override {
    return mAngle >= 0.0f && mAngle <= 180.0f && ChannelReal::checkInvariants();
  }

  void attach(VoiceChannel *channel) override {
    mChannel = channel;
    mChannel3D = channel ? channel->as3D() : nullptr;
  }
  // Binds the channel (its 3-D side with it); null unbinds.
  void bindChannel3D(Voice3DChannel *channel) {
    mChannel = channel;
    mChannel3D = channel;
  }
  // The 3-D side of the voice's channel, or null when the channel has none.
  Voice3DChannel *channel3D() const {
    return mChannel3D && static_cast<VoiceChannel *>(mChannel3D) == mChannel ? mChannel3D : nullptr;
  }

  // The pseudo-angle of a horizontal direction: 1 ahead, 3 right, 5 behind,
  // 7 left; (0, 0) gives 0.
  static float pseudoAngle(float x, float z);
  // Rows and directional speakers of a speaker mode (0 and 0 for others).
  static void speakerCounts(int speakerMode, int *rowsOut, int *directionalOut);
  // The spread offset (fraction of the spread angle) of input i of n.
  static float spreadOffset(int i, int n);
  // The mask kind of the shared speaker-level computation: 1, 2 or 3 for
  // the special masks 0x10000000, 0x20000000, 0x40000000 of the sound, else
  // 0 (also without a sound).
  static int maskKind(const SoundI *sound);
  // The speaker-mix gains a pan (-1..1) gives a source of two or more
  // inputs: full on the near side, the far side falling to 0; beyond the
  // front pair unless the source is plain stereo (two inputs, no centre
  // mask).
  static void panGains(float pan, int inputs, const SoundI *sound, float gains[8]);

  float mAngle = 0.0f;  // degrees
  // Links to the interfaces the panning reads (set by the channel and the
  // system that own the voice); not part of the voice record.
  Voice3DChannel *mChannel3D = nullptr;
  Voice3DSystem *m3DSystem = nullptr;

 private:
  KREL_RESULT sourceChannels(int *countOut) const;
  // Levels[row][input] for n inputs at the directions (xs[i], zs[i]); an
  // input at the main direction (x, z) takes its pseudo-angle mainAngle.
  void placeInputs(const Voice3DChannel *channel, const float *xs, const float *zs, float x, float z,
                   float mainAngle, int n, float levels[kRows][kInputs]) const;
  void blend2D(const Voice3DChannel *channel, int n, float levels[kRows][kInputs]) const;
};

}  // namespace Krel

#endif
