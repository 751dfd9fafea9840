// What software voices read of their channel and of the system object,
// as plain settable fields, so that a test sets each input on its own: a
// channel with the defaults of a freshly played 2-D channel, and a system
// with one listener at the origin facing +z and a stereo speaker layout.
// One test thread.
#ifndef KREL_TEST_VOICE_SIDE_H
#define KREL_TEST_VOICE_SIDE_H

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_dsp_fft.h"

#include <vector>

namespace Krel {

// Answers a software voice from public fields, so a test changes an input by assigning it and the
// next call sees it. Nothing is derived between fields: changing mDistance, for instance, leaves
// mDistanceVolume as it was. Some calls write back, namely acquireLevels, reset3DResults and the
// setters for direct gain and current occlusion, so a test can read there what the voice stored.
class TestVoiceChannel : public SoftwareVoiceChannel {
 public:
  // VoiceChannel
  int index() const override { return mIndex; }
  uint32_t flags() const override { return mFlags; }
  float volume() const override { return mVolume; }
  float frequency() const override { return mFrequency; }
  float dopplerFactor() const override { return mDoppler; }
  uint64_t startClock() const override { return mStartClock; }
  DSPI *groupUnit() const override { return mGroupUnit; }
  // Null until the levels are acquired or a test fills mLevels. The const_cast is needed because a
  // const method hands out a writable array.
  float *levels() const override { return mLevels.empty() ? nullptr : const_cast<float *>(mLevels.data()); }
  KREL_RESULT acquireLevels(float **levelsOut) override {
    // 8 * 16 gives 128 floats, all zero. Later calls find the vector filled and return the same
    // array with its values kept, so the pointer stays good as long as nobody resizes mLevels.
    if (mLevels.empty()) mLevels.assign(8 * 16, 0.0f);
    *levelsOut = mLevels.data();
    return KREL_OK;
  }
  void reset3DResults() override {
    // Back to neutral: 1 for the factors, 0 for the occlusion below. A Doppler factor set by the
    // test is lost here, while mOwnReverb and the current occlusion pair are not touched.
    mDirectGain = mDistanceVolume = mConeVolume = mDoppler = 1.0f;
    mOwnDirect = 0.0f;
  }
  // Voice3DChannel
  void position(float out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = mPosition[i];
  }
  int speakerMode() const override { return mSpeakerMode; }
  int levelMode() const override { return mLevelMode; }
  float pan() const override { return mPan; }
  const float *speakerMix() const override { return mMix; }
  float level3D() const override { return m3DLevel; }
  float spread() const override { return mSpread; }
  // SoftwareVoiceChannel
  uint64_t endClock() const override { return mEndClock; }
  uint64_t pauseClock() const override { return mPauseClock; }
  float startFade() const override { return mFade; }
  float directGain() const override { return mDirectGain; }
  void setDirectGain(float gain) override { mDirectGain = gain; }
  float distanceVolume() const override { return mDistanceVolume; }
  float coneVolume() const override { return mConeVolume; }
  float distance() const override { return mDistance; }
  float minDistance() const override { return mMinDistance; }
  float maxDistance() const override { return mMaxDistance; }
  float ownDirectOcclusion() const override { return mOwnDirect; }
  float ownReverbOcclusion() const override { return mOwnReverb; }
  float currentDirectOcclusion() const override { return mCurrentDirect; }
  float currentReverbOcclusion() const override { return mCurrentReverb; }
  // Stores the pair that the two current occlusion getters return, so a voice reads back on its
  // next pass what it wrote here. The own occlusion values stay separate.
  void setCurrentOcclusion(float direct, float reverb) override {
    mCurrentDirect = direct;
    mCurrentReverb = reverb;
  }
  float groupVolume() const override { return mGroupVolume; }
  float groupDirectLevel() const override { return mGroupDirect; }
  float groupReverbLevel() const override { return mGroupReverb; }
  float groupPitch() const override { return mGroupPitch; }
  float customDistanceFilterLevel() const override { return mCustomFilterLevel; }
  float distanceFilterCenter() const override { return mFilterCenter; }
  const float *inputLevels() const override { return mInputLevels; }

  int mIndex = 0;
  uint32_t mFlags = 0;
  float mVolume = 1.0f;
  float mFrequency = 24000.0f;
  float mDoppler = 1.0f;
  uint64_t mStartClock = 0;
  uint64_t mEndClock = 0;
  uint64_t mPauseClock = 0;
  // Not owned: the test must keep the unit alive while a voice may ask for it.
  DSPI *mGroupUnit = nullptr;
  std::vector<float> mLevels;  // 8 speakers x 16 inputs once acquired
  float mPosition[3] = {0.0f, 0.0f, 0.0f};
  int mSpeakerMode = 2;
  int mLevelMode = 0;
  float mPan = 0.0f;
  float mMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float m3DLevel = 1.0f;
  float mSpread = 0.0f;
  float mFade = 1.0f;
  float mDirectGain = 1.0f;
  float mDistanceVolume = 1.0f;
  float mConeVolume = 1.0f;
  float mDistance = 0.0f;
  float mMinDistance = 1.0f;
  float mMaxDistance = 10000.0f;
  float mOwnDirect = 0.0f;
  float mOwnReverb = 0.0f;
  float mCurrentDirect = 0.0f;
  float mCurrentReverb = 0.0f;
  float mGroupVolume = 1.0f;
  float mGroupDirect = 1.0f;
  float mGroupReverb = 1.0f;
  float mGroupPitch = 1.0f;
  float mCustomFilterLevel = 0.0f;
  float mFilterCenter = 1500.0f;
  float mInputLevels[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// Gives voices their listeners, layout, units and reverbs from fields the test may change between
// calls. It borrows the graph and the reverbs but owns the FFT area.
class TestVoiceSystem : public SoftwareVoiceSystem {
 public:
  explicit TestVoiceSystem(DSPSystem *system);
  ~TestVoiceSystem() override;

  // The count follows mListeners, so a test adds listeners by growing the vector. With an empty
  // vector the count is 0 and getListener refuses every index.
  int listenerCount() const override { return static_cast<int>(mListeners.size()); }
  KREL_RESULT getListener(int index, VoiceListener *listenerOut) const override;
  // Points at the member, so later edits of mLayout show through a pointer the voice already
  // holds.
  const SpeakerLayout *speakerLayout() const override { return &mLayout; }
  // Types 18 and 22 from the built-in records; 66 for others.
  KREL_RESULT createDSPByType(int type, DSPI **unitOut) override;
  void getHRTFSettings(float *minAngleOut, float *maxAngleOut, float *frequencyOut) const override {
    *minAngleOut = mHRTFMin;
    *maxAngleOut = mHRTFMax;
    *frequencyOut = mHRTFFrequency;
  }
  // Independent of mUserReverbs: adding a reverb does not turn this on.
  bool is3DReverbActive() const override { return m3DReverbs; }
  int userReverbCount() const override { return static_cast<int>(mUserReverbs.size()); }
  // index must lie between 0 and userReverbCount() - 1, as it goes straight into the vector.
  ReverbI *userReverb(int index) const override { return mUserReverbs[static_cast<size_t>(index)]; }
  KREL_RESULT getFFTWorkArea(DSPFFT **workOut) override;

  // Front left (pseudo-angle 0, pan vector (-1, 0)) and front right (2,
  // (1, 0)), both of the constant-power law.
  static SpeakerLayout stereoLayout();

  // Borrowed; it must be valid whenever createDSPByType is asked for one of its two known types.
  DSPSystem *mSystem;
  std::vector<VoiceListener> mListeners;
  SpeakerLayout mLayout;
  float mHRTFMin = 180.0f;
  float mHRTFMax = 360.0f;
  float mHRTFFrequency = 4000.0f;
  bool m3DReverbs = false;
  std::vector<ReverbI *> mUserReverbs;
  // Null until getFFTWorkArea first succeeds. Callers share it and must not free it, since the
  // destructor does.
  DSPFFT *mFFT = nullptr;
  // Lets a test drive the out-of-memory path without exhausting the pool.
  bool mRefuseFFT = false;
};

}  // namespace Krel

#endif
