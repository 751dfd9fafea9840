/*
 * Once per update, `updatePre` projects the source onto the listener's right and forward axes and
 * derives one direction per input channel. It collects the gains in a local matrix of rows by
 * inputs, which `placeInputs` fills from the speaker ring and `blend2D` then scales in place, so
 * placement has to come first. Row 3 is set by `updatePre` alone; both helpers skip it. The result
 * leaves through the voice's virtual setters in the order frequency, speaker gains, volume, and
 * the first setter that fails ends the update.
 */
#include "audio/src/krel_channelreal_manual3d.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_soundi.h"

#include <cmath>
#include <cstring>

namespace Krel {

namespace {

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kPi = 3.14159265f;
constexpr float kSqrt2 = 1.4142135f;
// Rows other than the low-frequency speaker's, which 3-D placement fills.
constexpr int kPlacedRows[7] = {0, 1, 2, 4, 5, 6, 7};

// Row to write in the level matrix, or -1 for a value outside 0..7, so that callers can skip the
// speaker instead of indexing out of bounds.
int rowOf(const SpeakerPlacement &speaker) {
  return speaker.row >= 0 && speaker.row < ChannelRealManual3D::kRows ? speaker.row : -1;
}

}  // namespace

// Krel manual 3-D panning - tables

float ChannelRealManual3D::pseudoAngle(float x, float z) {
  // Walks the edge of a square instead of a circle, which needs only one division. The larger
  // component picks the side: (0.5, 1) lies ahead and gives 0.5 / 1 + 1 = 1.5, while (1, -0.5)
  // lies to the right and gives 3 + 0.5 = 3.5. The rear and left sides mirror these as 6 - a and
  // 10 - a.
  const float ax = std::fabs(x);
  const float az = std::fabs(z);
  if (ax == 0.0f && az == 0.0f) return 0.0f;
  if (ax <= az) {
    const float a = x / az + 1.0f;
    return z < 0.0f ? 6.0f - a : a;
  }
  const float a = 3.0f - z / ax;
  return x < 0.0f ? 10.0f - a : a;
}

int ChannelRealManual3D::maskKind(const SoundI *sound) {
  if (!sound) return 0;
  // The tests run in a fixed order, so a mask with several of these bits set takes the first
  // match.
  if (sound->mSpeakerMask & 0x10000000) return 1;
  if (sound->mSpeakerMask & 0x20000000) return 2;
  if (sound->mSpeakerMask & 0x40000000) return 3;
  return 0;
}

void ChannelRealManual3D::panGains(float pan, int inputs, const SoundI *sound, float gains[8]) {
  // Maps the pan to p in 0..1. At pan 0.5, p is 0.75, so left is 2 * 0.25 = 0.5 and right stays 1;
  // at the centre both are 1.
  float p = (pan + 1.0f) / 2.0f;
  p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
  const float left = p <= 0.5f ? 1.0f : 2.0f * (1.0f - p);
  const float right = p <= 0.5f ? 2.0f * p : 1.0f;
  const bool plainStereo = inputs == 2 && !(sound && (sound->mSpeakerMask & 0x10000000));
  const float stereo[8] = {left, right, 0, 0, 0, 0, 0, 0};
  const float wide[8] = {left, right, 1, 1, left, right, left, right};
  std::memcpy(gains, plainStereo ? stereo : wide, sizeof stereo);
}

void ChannelRealManual3D::speakerCounts(int speakerMode, int *rowsOut, int *directionalOut) {
  // Each pair is {rows, directional speakers}. Modes 5 to 9 have one row more than directional
  // speakers.
  static const int kCounts[10][2] = {{0, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 5}, {6, 5}, {8, 7}, {6, 5}, {6, 5}, {8, 7}};
  const bool known = speakerMode >= 0 && speakerMode <= 9;
  *rowsOut = known ? kCounts[speakerMode][0] : 0;
  *directionalOut = known ? kCounts[speakerMode][1] : 0;
}

float ChannelRealManual3D::spreadOffset(int i, int n) {
  static const float k4[4] = {0.5f, -0.5f, 0.0f, 0.0f};
  static const float k6[6] = {0.25f, -0.25f, 0.0f, 0.0f, 0.5f, -0.5f};
  static const float k8[8] = {0.1665f, -0.1665f, 0.0f, 0.0f, 0.5f, -0.5f, 0.3335f, -0.3335f};
  // A positive offset turns an input to the left of the source. The tables pair left and right
  // inputs and leave inputs 2 and 3 in the middle; other counts are spaced evenly from 0.5 down to
  // -0.5, so three inputs get 0.5, 0 and -0.5.
  if (i < 0 || i >= n) return 0.0f;
  if (n == 4) return k4[i];
  if (n == 6) return k6[i];
  if (n == 8) return k8[i];
  if (n < 2) return 0.0f;
  return -0.5f * (2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f);
}

// Krel manual 3-D panning - update

KREL_RESULT ChannelRealManual3D::sourceChannels(int *countOut) const {
  if (mSound) {
    // A sub-sound takes its channel count from its parent.
    SoundI *sound = mSound->mParent ? mSound->mParent : mSound;
    int channels = 0;
    KREL_RESULT result = sound->getFormat(nullptr, nullptr, &channels, nullptr);
    if (result != KREL_OK) return result;
    *countOut = channels;
    return KREL_OK;
  }
  if (mDSP) {
    *countOut = mDSP->mDescription.channels;
    return KREL_OK;
  }
  return KREL_ERR_INVALID_HANDLE;
}

KREL_RESULT ChannelRealManual3D::updatePre() {
  if (!(mMode & KREL_MODE_3D)) return KREL_OK;
  Voice3DChannel *channel = channel3D();
  if (!channel) return KREL_OK;
  int n = 0;
  KREL_RESULT result = sourceChannels(&n);
  if (result != KREL_OK) return result;
  // Keeps the count within the fixed arrays of `kInputs` entries used below.
  if (n < 1) n = 1;
  if (n > kInputs) n = kInputs;

  // Direction of the source in the listener's frame.
  float x = 0.0f;
  float z = 0.0f;
  float mainAngle = 0.0f;
  bool foldedMono = false;
  float xs[kInputs] = {};
  float zs[kInputs] = {};
  // With no 3-D system, or a listener count other than one, all directions stay (0, 0), which
  // `placeInputs` treats as having no direction; `mAngle` keeps its last value.
  if (m3DSystem && m3DSystem->listenerCount() == 1) {
    VoiceListener listener;
    result = m3DSystem->getListener(0, &listener);
    if (result != KREL_OK) return result;
    float p[3];
    channel->position(p);
    // These default axes serve a listener-relative position, which is already in the listener's
    // frame and needs no subtraction.
    float forward[3] = {0.0f, 0.0f, 1.0f};
    float right[3] = {1.0f, 0.0f, 0.0f};
    if (!(mMode & KREL_MODE_3D_LISTENER_RELATIVE)) {
      for (int k = 0; k < 3; ++k) {
        p[k] -= listener.position[k];
        forward[k] = listener.forward[k];
        right[k] = listener.right[k];
      }
    }
    if (mSystem && (mSystem->initFlags & KREL_INIT_3D_RIGHTHANDED)) {
      p[2] = -p[2];
      forward[2] = -forward[2];
    }
    const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    float u[3] = {0.0f, 0.0f, 0.0f};
    // A source exactly at the listener keeps a zero vector, avoiding a division by zero; `mAngle`
    // then becomes 90.
    if (d > 0.0f) {
      for (int k = 0; k < 3; ++k) u[k] = p[k] / d;
    }
    x = right[0] * u[0] + right[1] * u[1] + right[2] * u[2];
    z = forward[0] * u[0] + forward[1] * u[1] + forward[2] * u[2];
    // NaN vectors fail here too.
    if (!(x >= -1.01f && x <= 1.01f && z >= -1.01f && z <= 1.01f)) return KREL_ERR_INVALID_VECTOR;
    // The check above tolerates 1 percent of rounding error; clamping removes it, since `acos` of
    // a value just above 1 would be NaN.
    x = clampUnit(x);
    z = clampUnit(z);
    mainAngle = pseudoAngle(x, z);
    mAngle = std::acos(z) * kDegreesPerRadian;
    if (!(mAngle >= 0.0f)) mAngle = 0.0f;
    if (mAngle > 180.0f) mAngle = 180.0f;

    const float s = channel->spread();
    // A mono source with spread is computed as two inputs, one on each side, and folded back to
    // one column before the levels are set.
    if (s != 0.0f && n == 1) {
      n = 2;
      foldedMono = true;
    }
    for (int i = 0; i < n; ++i) {
      if (s == 0.0f || n == 1) {
        xs[i] = x;
        zs[i] = z;
      } else {
        // Turns the direction by this input's share of the spread. A stereo source straight ahead
        // with spread 60 gets +30 and -30 degrees, so its inputs land at about (-0.5, 0.87) and
        // (0.5, 0.87).
        const float theta = spreadOffset(i, n) * s * kPi / 180.0f;
        xs[i] = x * std::cos(theta) - z * std::sin(theta);
        zs[i] = z * std::cos(theta) + x * std::sin(theta);
      }
    }
  }

  // A new Doppler factor reaches the voice through its frequency.
  result = setFrequency(channel->frequency());
  if (result != KREL_OK) return result;

  // Modes below 2 have no speaker rows, so they receive only the frequency and volume.
  if (channel->speakerMode() >= 2) {
    float levels[kRows][kInputs];
    std::memset(levels, 0, sizeof levels);
    const SpeakerLayout *layout = m3DSystem ? m3DSystem->speakerLayout() : nullptr;
    const float *mix = channel->speakerMix();
    const float lowFrequency = layout && layout->speakers[3].active && mix ? mix[3] : 0.0f;
    for (int i = 0; i < n; ++i) levels[3][i] = lowFrequency;
    // An intermediate 3-D level runs both steps. At 0 or less placement is skipped, leaving zeros
    // for the blend to scale; at 1 or more the placed levels go out unchanged.
    if (channel->level3D() > 0.0f && layout) placeInputs(channel, xs, zs, x, z, mainAngle, n, levels);
    if (channel->level3D() < 1.0f) blend2D(channel, n, levels);

    int rows = 0;
    int directional = 0;
    speakerCounts(channel->speakerMode(), &rows, &directional);
    if (n == 1) {
      const float gains[8] = {levels[0][0], levels[1][0], levels[2][0], mix ? mix[3] : 0.0f,
                              levels[4][0], levels[5][0], levels[6][0], levels[7][0]};
      result = setSpeakerMix(gains);
      if (result != KREL_OK) return result;
    } else {
      int count = n;
      if (foldedMono) {
        // Averages the two helper inputs into column 0, the one column passed on for the mono
        // source.
        for (int r = 0; r < kRows; ++r) levels[r][0] = (levels[r][0] + levels[r][1]) / 2.0f;
        count = 1;
      }
      for (int r = 0; r < rows; ++r) {
        result = setSpeakerLevels(r, levels[r], count);
        if (result != KREL_OK) return result;
      }
    }
  }
  return setVolume(channel->volume());
}

void ChannelRealManual3D::placeInputs(const Voice3DChannel *channel, const float *xs, const float *zs, float x,
                                      float z, float mainAngle, int n, float levels[kRows][kInputs]) const {
  const SpeakerLayout &layout = *m3DSystem->speakerLayout();
  int rows = 0;
  int directional = 0;
  speakerCounts(channel->speakerMode(), &rows, &directional);
  const int ringCount = layout.ringCount < 0 ? 0 : (layout.ringCount > 8 ? 8 : layout.ringCount);
  for (int i = 0; i < n; ++i) {
    const float xi = xs[i];
    const float zi = zs[i];
    // No horizontal direction: the source is at the listener, directly above or below, or was
    // never projected. The active placed speakers share it equally, each at 1.414 / directional,
    // which is about 0.71 for two and 0.28 for five.
    if (xi == 0.0f && zi == 0.0f) {
      if (directional < 1) continue;
      for (int r : kPlacedRows) {
        if (layout.speakers[r].active) levels[r][i] = kSqrt2 / static_cast<float>(directional);
      }
      continue;
    }
    const float a = (xi == x && zi == z) ? mainAngle : pseudoAngle(xi, zi);
    if (ringCount == 0) continue;
    if (ringCount == 1) {
      const int s = layout.ring[0];
      if (s >= 0 && s < 8 && rowOf(layout.speakers[s]) >= 0) levels[rowOf(layout.speakers[s])][i] = 1.0f;
      continue;
    }
    if (directional < 1) continue;
    int first = -1;
    int second = -1;
    bool missing = false;
    // Tries each neighbouring pair around the ring, the last speaker pairing with the first. A
    // ring too short for the mode, or a bad index, met before a match sets `missing`, and the
    // ring's speakers then play at full level.
    for (int k = 0; k < directional; ++k) {
      const int next = k + 1 == directional ? 0 : k + 1;
      if (k >= ringCount || next >= ringCount) {
        missing = true;
        break;
      }
      const int s1 = layout.ring[k];
      const int s2 = layout.ring[next];
      if (s1 < 0 || s1 >= 8 || s2 < 0 || s2 >= 8) {
        missing = true;
        break;
      }
      const float a1 = layout.speakers[s1].pseudoAngle;
      float a2 = layout.speakers[s2].pseudoAngle;
      if (a1 == a2) continue;
      // Unwraps the pair that crosses the 8-to-0 seam. Speakers at 7 and 1 become 7..9, and a
      // direction of 0.5 matches as 8.5. The range excludes its upper end, so a direction exactly
      // on a speaker goes to the pair which that speaker starts.
      if (a2 < a1) a2 += 8.0f;
      if ((a1 <= a && a < a2) || (a1 <= a + 8.0f && a + 8.0f < a2)) {
        first = s1;
        second = s2;
        break;
      }
    }
    if (missing) {
      for (int k = 0; k < directional && k < ringCount; ++k) {
        const int s = layout.ring[k];
        if (s >= 0 && s < 8 && rowOf(layout.speakers[s]) >= 0) levels[rowOf(layout.speakers[s])][i] = 1.0f;
      }
      continue;
    }
    if (first < 0) continue;  // no pair around the direction: silent
    const SpeakerPlacement &p1 = layout.speakers[first];
    const SpeakerPlacement &p2 = layout.speakers[second];
    const int row1 = rowOf(p1);
    const int row2 = rowOf(p2);
    if (row1 < 0 || row2 < 0) continue;
    if (p1.pairLaw == 0) {
      // The squares of the two levels add up to 1 for any t: t = 1 gives 1 and 0, t = 0 gives 0.71
      // each, t = -1 gives 0 and 1. The clamp keeps q at least as large as |t|, so neither level
      // turns negative.
      float t = clampUnit(xi * p1.panX + zi * p1.panZ);
      const float q = std::sqrt(2.0f - t * t);
      levels[row1][i] = (q + t) / 2.0f;
      levels[row2][i] = (q - t) / 2.0f;
    } else {
      // Solves for the weights of both pan vectors that add up to the source direction, leaving
      // out the common determinant. For vectors (0, 1) and (1, 0) and a source at (0.6, 0.8) the
      // raw gains are -0.8 and -0.6. Scaling by `pairGain / norm` sets their combined power, and
      // the sign of `pairGain` decides the final sign.
      const float g1 = xi * p2.panZ - zi * p2.panX;
      const float g2 = zi * p1.panX - xi * p1.panZ;
      const float norm = std::sqrt(g1 * g1 + g2 * g2);
      const float k = norm > 0.0f ? p1.pairGain / norm : 0.0f;
      levels[row1][i] = g1 * k;
      levels[row2][i] = g2 * k;
    }
  }
}

void ChannelRealManual3D::blend2D(const Voice3DChannel *channel, int n, float levels[kRows][kInputs]) const {
  const float l = channel->level3D() < 0.0f ? 0.0f : channel->level3D();
  const float m = 1.0f - l;
  int rows = 0;
  int directional = 0;
  speakerCounts(channel->speakerMode(), &rows, &directional);
  const int mode = channel->levelMode();
  const float *mix = channel->speakerMix();

  if (mode == 2) {
    const float *array = channel->levels();
    const int inputs = mSystem ? mSystem->maxInputChannels : 0;
    // The array holds one row per output channel.
    const int arrayRows = mSystem ? mSystem->outputChannels : 0;
    // Without a usable array the placed levels stay as they are, not scaled by l.
    if (!array || inputs <= 0) return;
    for (int r : kPlacedRows) {
      const bool used = r < 2 || (r == 2 && directional >= 3) || ((r == 4 || r == 5) && directional >= 4) ||
                        (r >= 6 && directional >= 6);
      // The centre needs three directional speakers, rows 4 and 5 four, rows 6 and 7 six. The
      // second test keeps the read inside the array, whose row stride is the system's maximum
      // input count, not n.
      if (!used || r >= arrayRows) continue;
      for (int i = 0; i < n && i < inputs; ++i) levels[r][i] = l * levels[r][i] + m * array[r * inputs + i];
    }
    return;
  }

  float matrix[8 * kInputs];
  bool haveMatrix = false;
  // A mono source widened by spread also takes this path, because it arrives with n = 2.
  if (n >= 2) {
    float gains[8] = {};
    if (mode == 1) {
      if (mix) std::memcpy(gains, mix, sizeof gains);
    } else {
      panGains(channel->pan(), n, mSound, gains);
    }
    int columns = 0;
    std::memset(matrix, 0, sizeof matrix);
    buildSpeakerLevels(gains[0], gains[1], gains[2], gains[3], gains[4], gains[5], gains[6], gains[7],
                       channel->speakerMode(), n, maskKind(mSound), matrix, &columns);
    // The matrix is read below with a stride of n, so a different column count would mix up its
    // rows; the 2-D share is then silence.
    haveMatrix = columns == n;
  }
  float p = (channel->pan() + 1.0f) / 2.0f;
  p = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
  for (int r : kPlacedRows) {
    for (int i = 0; i < n; ++i) {
      float level2D = 0.0f;
      if (n >= 2) {
        level2D = haveMatrix ? matrix[r * n + i] : 0.0f;
      } else if (mode == 1) {
        level2D = mix ? mix[r] : 0.0f;
      } else if (r == 0) {
        // Mono pan keeps constant power on the front pair: pan 0 gives 0.71 on both sides, pan 1
        // gives 0 and 1.
        level2D = std::sqrt(1.0f - p);
      } else if (r == 1) {
        level2D = std::sqrt(p);
      }
      levels[r][i] = l * levels[r][i] + m * level2D;
    }
  }
}

}  // namespace Krel
