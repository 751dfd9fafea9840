/*
 * Holds the life cycle of the sound system object: construction, plug-in registration, choice of
 * output, init, close and release, plus the speaker layout, groups, listeners and DSP units that
 * hang on it. Settings such as output, speaker mode, software format and buffer size are refused
 * once mInitialised is set, because init builds the mixer graph, channels, locks, thread and
 * reverbs from them. A failed init is undone by a guard object that runs close. Systems share the
 * sound-list lock and a count of initialised systems, and the last one down frees what they share.
 * The public System methods at the end check the handle against the global list and then forward.
 */
#include "audio/src/krel_systemi.h"

#include "audio/src/krel_async.h"
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_codec_aiff.h"
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_dls.h"
#include "audio/src/krel_codec_flac.h"
#include "audio/src/krel_codec_midi.h"
#include "audio/src/krel_codec_it.h"
#include "audio/src/krel_codec_mod.h"
#include "audio/src/krel_codec_xm.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_codec_playlist.h"
#include "audio/src/krel_codec_qpk.h"
#include "audio/src/krel_codec_qpk5.h"
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_codec_s3m.h"
#include "audio/src/krel_codec_swvag.h"
#include "audio/src/krel_codec_tag.h"
#include "audio/src/krel_codec_user.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dsp_chorus.h"
#include "audio/src/krel_dsp_compressor.h"
#include "audio/src/krel_dsp_delay.h"
#include "audio/src/krel_dsp_distortion.h"
#include "audio/src/krel_dsp_echo.h"
#include "audio/src/krel_dsp_fft.h"
#include "audio/src/krel_dsp_flange.h"
#include "audio/src/krel_dsp_highpass.h"
#include "audio/src/krel_dsp_itecho.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_dsp_lowpass.h"
#include "audio/src/krel_dsp_normalize.h"
#include "audio/src/krel_dsp_oscillator.h"
#include "audio/src/krel_dsp_parameq.h"
#include "audio/src/krel_dsp_pitchshift.h"
#include "audio/src/krel_dsp_sfxreverb.h"
#include "audio/src/krel_dsp_simplefilters.h"
#include "audio/src/krel_dsp_tremolo.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_output.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_emulated.h"
#include "audio/src/krel_output_nosound.h"
#include "audio/src/krel_output_nosound_nrt.h"
#include "audio/src/krel_output_polled.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_output_wavwriter.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_profile.h"
#include "audio/src/krel_stream.h"
#include "audio/src/krel_string.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace Krel {

namespace {

// The process-wide sound-list lock (sounds and sound groups of every
// system) and the count of initialised systems; both under the globals
// lock's protection of the application thread.
KREL_OS_CRITICALSECTION sSoundListLock = nullptr;
int sInitialisedSystems = 0;

// Type bits passed to the allocator with the group allocations.
constexpr uint32_t kChannelGroupMemory = 0x40;
constexpr uint32_t kSoundGroupMemory = 0x80;

// Called by init after its last step that can fail, while close calls the counterpart only when
// mInitialised is set, so each successful init is matched by one decrement.
KREL_RESULT countInitialisedSystem() {
  ++sInitialisedSystems;
  return KREL_OK;
}

// Reaching zero ends what the initialised systems shared.
KREL_RESULT uncountInitialisedSystem() {
  // A decrement without a matching init is refused before it can push the count below zero and
  // make the test for the last system miss.
  if (sInitialisedSystems <= 0) return KREL_ERR_INTERNAL;
  KREL_RESULT result = KREL_OK;
  if (--sInitialisedSystems == 0) {
    if (sSoundListLock) {
      // close still calls lockSoundList after this point. That works because the pointer becomes
      // null here and the lock functions skip a null lock.
      KREL_OS_CriticalSection_Free(sSoundListLock, 0);
      sSoundListLock = nullptr;
    }
    result = Profile::release();
    File::shutdownAll();
  }
  return result;
}

// Nulling the pointer makes a second call harmless. close depends on that, since it also runs on
// systems whose init stopped before some locks were made.
void freeLock(KREL_OS_CRITICALSECTION *lock) {
  if (*lock) {
    KREL_OS_CriticalSection_Free(*lock, 0);
    *lock = nullptr;
  }
}

// An existing lock is kept and counts as success, so init can ask for locks shared between systems
// without replacing one that another system is using.
KREL_RESULT makeLock(KREL_OS_CRITICALSECTION *lock) {
  if (*lock) return KREL_OK;
  return KREL_OS_CriticalSection_Create(lock, 0);
}

// What a failed init restores and closes again.
struct SystemInitCleanup {
  // Built in init right after close(true), with the settings as they were before the device could
  // change them. While armed is true, each return from init runs the destructor; init clears it
  // once nothing can fail any more.
  SystemI *system;
  int speakerMode;
  KREL_SOUND_FORMAT format;
  int rate;
  bool armed;
  bool madeSoundListLock;
  bool startedProfiler = false;  // this init made the profile server

  ~SystemInitCleanup() {
    if (!armed) return;
    // close releases the profiler only through uncountInitialisedSystem, which it skips for a
    // system that never became initialised. A server started by this failed init therefore has to
    // be released here.
    if (startedProfiler && !system->isInitialised()) Profile::release();
    system->close(false);
    // close(false) released the output and the factory; the settings the
    // caller made stay as they were.
    if (speakerMode != 10) system->setSpeakerMode(speakerMode);
    // The device's open callback may have overwritten format and rate with its own values, so the
    // ones captured before the call are put back for the next attempt.
    if (format != 16) system->outputFormat = format;
    if (rate != 0) system->outputRate = rate;
    // Freed only if this init created the lock and no initialised system remains. With another
    // system counted, its sound lists still depend on the lock.
    if (madeSoundListLock && sInitialisedSystems == 0) freeLock(&sSoundListLock);
  }
};

// Scales the vector to length 1. A zero vector is left as it is, which avoids a division by zero.
void normalise(float *x, float *z) {
  const float length = std::sqrt(*x * *x + *z * *z);
  if (length > 0.0f) {
    *x /= length;
    *z /= length;
  }
}

// Gives a direction a number from 0 up to 8, clockwise around a square, without trigonometry.
// Front left (-1, 1) is 0, front (0, 1) is 1, right (1, 0) is 3, back (0, -1) is 5 and left (-1,
// 0) is 7. Half a turn is therefore 4, the value buildSpeakerRing tests against. The zero vector
// gives 0, the same as front left.
float angleOf(float x, float z) {
  if (x == 0.0f && z == 0.0f) return 0.0f;
  const float ax = std::fabs(x);
  const float az = std::fabs(z);
  // Equal magnitudes take this branch. The divisor cannot be zero in either branch, since the case
  // with both parts zero has already returned. For (-1, -1), a is 0 and the result is 6.
  if (ax <= az) {
    const float a = x / az + 1.0f;
    return z < 0.0f ? 6.0f - a : a;
  }
  const float a = 3.0f - z / ax;
  return x < 0.0f ? 10.0f - a : a;
}

}  // namespace

// Krel system - construction and the system list

SystemI::SystemI()
    : DSPSystem{},
      mIndex(0),
      mNonBlockStackSize(kDefaultNonBlockStackSize),
      mInitialised(0),
      mPluginsRegistered(0),
      mOutputType(kOutputTypeAuto),
      mSecondRate(0),
      mSelectedDriver(0),
      mOutput(nullptr),
      mEmulated(nullptr),
      mSoftware(nullptr),
      mDSPClockStamp(0),
      mHasClockStamp(0),
      mChannelCount(0),
      mChannels(nullptr),
      mTargetUnit(nullptr),
      mListeners{},
      mListenerCount(1),
      mDistanceFactor(1.0f),
      mRolloffScale(1.0f),
      mDopplerScale(1.0f),
      mWavHandle(0xFFFFFFFF),
      mMpegHandle(0xFFFFFFFF),
      mPlatformOutputHandle(0xFFFFFFFF),
      mDefaultOutputType(14),
      mMaxMpegDecoders(0),
      mMaxAdpcmDecoders(0),
      mMaxCeltDecoders(0),
      mMaxVorbisDecoders(0),
      mVirtualVolume(0.0f),
      mDefaultDecodeBufferMs(400),
      mProfilePort(0),
      mStreamStackSize(0xC000),
      mUpdateStamp{},
      mStreamStamp{},
      mGeometryStamp{},
      mLastUpdateMs(0),
      mUpdatedOnce(0),
      mSoftwareVoices(32),
      mDeviceSampleCreated(0),
      mMasterGroup(nullptr),
      mMasterSoundGroup(nullptr),
      mLevelsReady(0),
      mStreamBufferSize(0x4000),
      mStreamBufferUnit(KREL_TIMEUNIT_RAWBYTES),
      mSpeakers{},
      mSpeakerRing{},
      mHRTFMinAngle(180.0f),
      mHRTFMaxAngle(360.0f),
      mHRTFFrequency(4000.0f),
      m3DReverbActive(0),
      mFFT(nullptr),
      mReverbsReady(0),
      mReverbMixLevel(0.0f),
      mAmbientProperties(ReverbI::defaults()),
      mReverbBufferMemory(nullptr),
      mReverbBufferNodes(nullptr),
      mReverbBufferCount(0),
      mStreamCursor(nullptr),
      mStreamThreadRunning(0),
      mStreamLock(nullptr),
      mStreamUpdateLock(nullptr),
      mStreamListLock(nullptr),
      mSoundDataLock(nullptr),
      mGeometryMgr(this),
      mGeometryFadeMs(0),
      mRolloffCallback(nullptr) {
  // validate and getInstance walk the global list and read this data pointer, so it must be set
  // before the node is linked there.
  mNode.initNode();
  mNode.data = this;
  // The hooks from here on let code that holds only a DSPSystem reach SystemI. Each one casts the
  // base pointer back, which is valid because this constructor installs them only on a SystemI.
  stopSoundChannels = [](DSPSystem *system, SoundI *sound) { return static_cast<SystemI *>(system)->stopSound(sound); };
  queueSubSoundSwitch = [](DSPSystem *system, SoundI *stream) {
    // The stream test must come before the cast, since a plain sound is not a Stream. Such a sound
    // gets an invalid-parameter error instead.
    return stream->isStream() ? static_cast<SystemI *>(system)->queueSharedSwitch(static_cast<Stream *>(stream))
                              : KREL_ERR_INVALID_PARAM;
  };
  loadSubSoundHook = [](DSPSystem *system, SoundI *parent, int index, KREL_MODE mode, SoundI **memberOut) {
    Sample *bank = parent->asSample();
    return bank ? static_cast<SystemI *>(system)->loadBankMember(bank, index, mode, memberOut) : KREL_ERR_INVALID_PARAM;
  };
  lockStreamUpdates = [](DSPSystem *system, int enter) {
    // A nonzero enter takes the lock and zero leaves it. Before init and after close the lock is
    // null and both directions do nothing.
    KREL_OS_CRITICALSECTION lock = static_cast<SystemI *>(system)->mStreamUpdateLock;
    if (lock && enter) KREL_OS_CriticalSection_Enter(lock);
    if (lock && !enter) KREL_OS_CriticalSection_Leave(lock);
  };
  forgetUnit = [](DSPSystem *system, DSPI *unit) { return static_cast<SystemI *>(system)->forgetDSP(unit); };
  leaveStreamService = [](DSPSystem *system, SoundI *stream) { static_cast<SystemI *>(system)->unlinkStream(stream); };
  prepareMpegPool = prepareMpegPoolHook;
  prepareVorbisPool = prepareVorbisPoolHook;
  prepareAdpcmPool = prepareAdpcmPoolHook;
  sampleChannelLimit = [](DSPSystem *system, KREL_MODE mode, KREL_SOUND_FORMAT format) {
    // Without an output, or with one that offers no limit callback, the answer is 1 channel.
    Output *output = static_cast<SystemI *>(system)->mOutput;
    KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK limit = output ? output->mDescription.getSampleChannelLimit() : nullptr;
    return limit ? limit(&output->mPluginState, mode, format) : 1;
  };
  for (DSPCodecPool *pool : {&mAdpcmPool, &mMpegPool, &mCeltPool, &mVorbisPool}) pool->mSystem = this;
  // The list walks in this class stop when they come back to the head, so each head has to be
  // initialised before the first walk, even for an empty list.
  mFreeList.initNode();
  mInUseList.initNode();
  mPriorityList.init(nullptr);
  mSoundGroups.initNode();
  mStreamVoices.initNode();
  mStreams.initNode();
  pendingRequests.initNode();
  freeRequests.initNode();
  spareBuffers.initNode();
  mUserReverbs.initNode();
  mReverbBufferFree.initNode();
  DSPSystem::update3DReverbs = [](DSPSystem *system) { static_cast<SystemI *>(system)->update3DReverbs(); };
  // Each listener starts with up along +y, forward along +z and right along +x.
  for (ListenerRecord &l : mListeners) {
    l.up = {0.0f, 1.0f, 0.0f};
    l.forward = {0.0f, 0.0f, 1.0f};
    l.right = {1.0f, 0.0f, 0.0f};
  }
  blockLength = 1024;
  blockCount = 4;
  maxInputChannels = 6;
  outputRate = 24000;
  resamplerMethod = 1;
  fileBlockSize = File::kDefaultBlockSize;
  threadStackSize = 0xC000;
  mainReverb = &mGlobalReverb;
  reverb3D = &mAmbientReverb;
  // The 8-speaker defaults, then stereo.
  static const float kDefaults[kSpeakers][3] = {{-1, 1, 0},  {1, 1, 2.0f},  {0, 1, 1.0f},  {0, 0, 0},
                                                {-1, -1, 6.0f}, {1, -1, 4.0f}, {-1, 0, 7.0f}, {1, 0, 3.0f}};
  // Gives all eight records a position and marks them active. setSpeakerMode(2) below then
  // overrides speakers 0 and 1 and builds the ring, so the other records stay active without
  // taking part in stereo.
  for (int i = 0; i < kSpeakers; ++i) {
    mSpeakers[i].speaker = i;
    setSpeakerPosition(i, kDefaults[i][0], kDefaults[i][1], kDefaults[i][2]);
  }
  outputFormat = KREL_SOUND_FORMAT_PCM16;
  setSpeakerMode(2);
}

// The FFT work area is made on demand and survives close and a new init, so it is freed with the
// object rather than in close.
SystemI::~SystemI() {
  if (mFFT) KREL_Memory_Free(mFFT);
}

// Compares the handle with the systems in the global list and never dereferences it, so a pointer
// that is no longer listed is refused. systemOut is written only on success.
KREL_RESULT SystemI::validate(SystemI *handle, SystemI **systemOut) {
  if (!handle) return KREL_ERR_INVALID_HANDLE;
  if (!systemOut) return KREL_ERR_INVALID_PARAM;
  LinkedListNode *head = global()->systemHead;
  for (LinkedListNode *n = head->next; n != head; n = n->next) {
    if (n->data == handle) {
      *systemOut = handle;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_HANDLE;
}

// Matches the system's own mIndex, not its position in the list, so the number stays with a system
// when others are released.
KREL_RESULT SystemI::getInstance(int index, SystemI **systemOut) {
  if (!systemOut) return KREL_ERR_INVALID_PARAM;
  LinkedListNode *head = global()->systemHead;
  for (LinkedListNode *n = head->next; n != head; n = n->next) {
    SystemI *system = static_cast<SystemI *>(n->data);
    if (system->mIndex == index) {
      *systemOut = system;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_PARAM;
}

KREL_RESULT SystemI::release() {
  // Output and factory can exist without a completed init, because setOutput and
  // getHardwareChannels create them, so they are tested as well as mInitialised.
  if (mInitialised || mOutput || pluginFactory) close(false);
  mGeometryMgr.release();
  mNode.removeNode();
  // The object lives in engine pool memory, hence the explicit destructor call followed by the
  // pool's free. No member may be touched after this; the next line uses only global state.
  this->~SystemI();
  KREL_Memory_Free(this);
  // The node was unlinked above, so an empty list means this was the last system, and the caller
  // then gets the result of the global shutdown.
  if (global()->systemHead->isEmpty()) return globalRelease();
  return KREL_OK;
}

// The async threads are shut down before the globals lock is freed. Their result is returned, and
// the lock is freed even when it is an error.
KREL_RESULT globalRelease() {
  KREL_RESULT result = AsyncThread::shutDownAll();
  Global *g = global();
  if (g->globalsLock) {
    KREL_OS_CriticalSection_Free(g->globalsLock, 0);
    g->globalsLock = nullptr;
  }
  return result;
}

// Krel system - plug-ins and the output

KREL_RESULT SystemI::setUpPlugins() {
  // Registration happens once per factory. close(false) releases the factory and clears the flag,
  // after which the next setOutput registers everything again; close(true) keeps both.
  if (mPluginsRegistered) return KREL_OK;
  PluginFactory *factory = PluginFactory::create();
  if (!factory) return KREL_ERR_MEMORY;
  factory->setSystem(this);
  // From here on r carries the first error, and each later registration is skipped once it is set.
  // The platform also fills in mDefaultOutputType, which setOutput uses for the automatic choice.
  KREL_RESULT r = KREL_OS_Output_Register(factory, &mPlatformOutputHandle, &mDefaultOutputType);
  const KREL_OUTPUT_DESCRIPTION_EX *outputs[] = {OutputWavWriter::describe(), OutputWavWriterNRT::describe(),
                                                 OutputNoSound::describe(), OutputNoSoundNRT::describe()};
  for (const KREL_OUTPUT_DESCRIPTION_EX *d : outputs) {
    uint32_t handle = 0;
    if (r == KREL_OK) r = factory->registerOutput(d, &handle);
  }
  // The codecs this engine has, at their places in the priority order.
  uint32_t handle = 0;
  // The local handle is overwritten by one registration after another and serves only as a place
  // to write to. The handles kept from this run are those for WAV, MPEG and CELT.
  if (r == KREL_OK) r = factory->registerCodec(CodecTag::getDescription(), nullptr, 100);
  if (r == KREL_OK) r = factory->registerCodec(CodecQPK5::getDescription(), nullptr, 250);
  if (r == KREL_OK) r = factory->registerCodec(CodecQPK::getDescription(), &handle, 300);
  if (r == KREL_OK) r = factory->registerCodec(CodecVAG::getDescription(), &handle, 500);
  if (r == KREL_OK) r = factory->registerCodec(CodecWav::getDescription(), &mWavHandle, 600);
  if (r == KREL_OK) r = factory->registerCodec(CodecOggVorbis::getDescription(), nullptr, 800);
  if (r == KREL_OK) r = factory->registerCodec(CodecAIFF::getDescription(), nullptr, 1000);
  if (r == KREL_OK) r = factory->registerCodec(CodecFLAC::getDescription(), nullptr, 1100);
  if (r == KREL_OK) r = factory->registerCodec(CodecMOD::getDescription(), nullptr, 1200);
  if (r == KREL_OK) r = factory->registerCodec(CodecS3M::getDescription(), nullptr, 1300);
  if (r == KREL_OK) r = factory->registerCodec(CodecXM::getDescription(), nullptr, 1400);
  if (r == KREL_OK) r = factory->registerCodec(CodecIT::getDescription(), nullptr, 1500);
  if (r == KREL_OK) r = factory->registerCodec(CodecMIDI::getDescription(), nullptr, 1600);
  if (r == KREL_OK) r = factory->registerCodec(CodecDLS::getDescription(), nullptr, 1700);
  if (r == KREL_OK) r = KREL_OS_Codec_Register(factory, 2200);
  if (r == KREL_OK) r = factory->registerCodec(CodecMPEG::getDescription(), &mMpegHandle, 2400);
  if (r == KREL_OK) r = factory->registerCodec(CodecPlaylist::getDescription(), nullptr, 2450);
  if (r == KREL_OK) r = factory->registerCodec(CodecRaw::getDescription(), &handle, 2500);
  if (r == KREL_OK) r = factory->registerCodec(CodecCELT::getDescription(), &mCeltHandle, 2600);
  if (r == KREL_OK) r = factory->registerCodec(CodecUser::getDescription(), &handle, 2600);
  const KREL_DSP_DESCRIPTION_EX *units[] = {
      DSPOscillator::getDescriptionRecord(), DSPLowPass::getDescriptionRecord(),
      DSPITLowPass::getDescriptionRecord(),  DSPLowPassSimple::getDescriptionRecord(),
      DSPHighPass::getDescriptionRecord(),   DSPHighPassSimple::getDescriptionRecord(),
      DSPEcho::getDescriptionRecord(),       DSPDelay::getDescriptionRecord(),
      DSPFlange::getDescriptionRecord(),     DSPTremolo::getDescriptionRecord(),
      DSPDistortion::getDescriptionRecord(), DSPNormalize::getDescriptionRecord(),
      DSPParamEQ::getDescriptionRecord(),    DSPPitchShift::getDescriptionRecord(),
      DSPChorus::getDescriptionRecord(),     DSPITEcho::getDescriptionRecord(),
      DSPCompressor::getDescriptionRecord(), DSPSfxReverb::getDescriptionRecord(),
  };
  for (const KREL_DSP_DESCRIPTION_EX *d : units) {
    if (r == KREL_OK) r = factory->registerDSP(d, &handle);
  }
  // Releasing the half-filled factory leaves pluginFactory and mPluginsRegistered untouched, so a
  // later call starts again from nothing.
  if (r != KREL_OK) {
    factory->release();
    return r;
  }
  pluginFactory = factory;
  mPluginsRegistered = 1;
  return KREL_OK;
}

// Finds the registration whose type matches and creates an output from it. mOutput and mOutputType
// change together on success. An output of another type is released first, so when the search or
// the creation fails the system is left without one, while mOutputType keeps its former value.
KREL_RESULT SystemI::setOutput(int type) {
  if (mInitialised) return KREL_ERR_ALREADY_INITIALIZED;
  if (mOutput) {
    // An output that already fits is kept. This is what lets init call setOutput again without
    // losing one made earlier, and the automatic type counts as a match for the platform default.
    if (mOutput->mDescription.type == type || (type == kOutputTypeAuto && mOutput->mDescription.type == mDefaultOutputType)) {
      return KREL_OK;
    }
    mOutput->release();
    mOutput = nullptr;
  }
  KREL_RESULT r = setUpPlugins();
  if (r != KREL_OK) return r;
  const int wanted = type == kOutputTypeAuto ? mDefaultOutputType : type;
  int count = 0;
  pluginFactory->getNumOutputs(&count);
  for (int i = 0; i < count; ++i) {
    uint32_t handle = 0;
    OutputRegistration *registration = nullptr;
    // An entry that cannot be looked up is passed over, so it does not stop the search for the
    // wanted type.
    if (pluginFactory->getOutputHandle(i, &handle) != KREL_OK || pluginFactory->getOutput(handle, &registration) != KREL_OK) {
      continue;
    }
    if (registration->description.type != wanted) continue;
    Output *output = nullptr;
    r = Output::createFromDescription(this, &registration->description, &output);
    if (r != KREL_OK) return r;
    output->mPluginIndex = handle;
    mOutput = output;
    mOutputType = type;
    // Starts out equal to the software rate; init replaces it when the device's open callback
    // reports a rate.
    mSecondRate = outputRate;
    return KREL_OK;
  }
  return KREL_ERR_PLUGIN_MISSING;
}

KREL_RESULT SystemI::getOutput(int *typeOut) const {
  // Without an output the requested type is reported, which may be the automatic choice rather
  // than a concrete type.
  if (!typeOut) return KREL_ERR_INVALID_PARAM;
  *typeOut = mOutput ? mOutput->mDescription.type : mOutputType;
  return KREL_OK;
}

// The limits are inclusive: 8000 to 192000 for the rate and 1 to 16 inputs. Nothing is stored when
// one value is out of range. The values are requests: the device may change rate and format during
// init, and initMixer raises the inputs to the number of output channels.
KREL_RESULT SystemI::setSoftwareFormat(int rate, KREL_SOUND_FORMAT format, int inputs) {
  if (mInitialised) return KREL_ERR_ALREADY_INITIALIZED;
  if (rate < 8000 || rate > 192000 || format < KREL_SOUND_FORMAT_PCM8 || format > KREL_SOUND_FORMAT_PCMFLOAT ||
      inputs < 1 || inputs > 16) {
    return KREL_ERR_INVALID_PARAM;
  }
  outputRate = rate;
  outputFormat = format;
  maxInputChannels = inputs;
  return KREL_OK;
}

// Each out pointer is optional. Before init the values are the requested ones; afterwards rate and
// format are those the device agreed to.
KREL_RESULT SystemI::getSoftwareFormat(int *rateOut, KREL_SOUND_FORMAT *formatOut, int *outputChannelsOut,
                                       int *maxInputChannelsOut, int *resamplerOut, int *bitsOut) const {
  if (rateOut) *rateOut = outputRate;
  if (formatOut) *formatOut = outputFormat;
  if (outputChannelsOut) *outputChannelsOut = outputChannels;
  if (maxInputChannelsOut) *maxInputChannelsOut = maxInputChannels;
  if (resamplerOut) *resamplerOut = resamplerMethod;
  if (bitsOut) *bitsOut = bitsPerSample(outputFormat);
  return KREL_OK;
}

// The length may be any value from 64 to 16384, both included, and need not be a power of two. At
// least 2 blocks are required, with no upper limit here.
KREL_RESULT SystemI::setDSPBufferSize(uint32_t length, int blocks) {
  if (mInitialised) return KREL_ERR_ALREADY_INITIALIZED;
  if (length < 64 || length > 16384 || blocks < 2) return KREL_ERR_INVALID_PARAM;
  blockLength = length;
  blockCount = static_cast<uint32_t>(blocks);
  return KREL_OK;
}

KREL_RESULT SystemI::getDSPBufferSize(uint32_t *lengthOut, int *blocksOut) const {
  if (lengthOut) *lengthOut = blockLength;
  if (blocksOut) *blocksOut = static_cast<int>(blockCount);
  return KREL_OK;
}

// Krel system - speakers

void SystemI::setSpeakerPosition(int speaker, float x, float z, float seed) {
  // The seed is a provisional angle on the 0 to 8 scale of angleOf. buildSpeakerRing sorts by it
  // and then replaces it with the angle computed from the position, so seeds must follow the
  // clockwise order of the positions. In mode 6, speaker 0 at (-0.5, 0.866) has seed 0.4226, which
  // is -0.5 / 0.866 + 1.
  SpeakerRecord &s = mSpeakers[speaker];
  s.position = {x, 0.0f, z};
  s.angle = seed;
  s.active = 1;
}

// Sets the channel count and speaker positions for a mode and rebuilds the ring. Init sizes the
// mixer from these values, so a change after it is refused.
KREL_RESULT SystemI::setSpeakerMode(int mode) {
  if (mInitialised) return KREL_ERR_ALREADY_INITIALIZED;
  KREL_RESULT result = KREL_OK;
  switch (mode) {
    case 0:
      // Mode 0 records only the mode. Channel count, positions and ring keep what the previous
      // mode left.
      DSPSystem::speakerMode = 0;
      return KREL_OK;
    case 1:
      outputChannels = 1;
      break;
    case 2:
    case 1000:
      outputChannels = 2;
      // Mode 1000 also has two channels but leaves the speaker positions as they are, while mode 2
      // puts speakers 0 and 1 straight to the left and right.
      if (mode == 2) {
        setSpeakerPosition(0, -1.0f, 0.0f, 7.0f);
        setSpeakerPosition(1, 1.0f, 0.0f, 3.0f);
      }
      break;
    case 3:
    case 4:
    case 5:
      // Modes 3, 4 and 5 give 4, 5 and 6 channels. They share the four corner speakers, and mode 3
      // is the one without front speaker 2.
      outputChannels = mode == 3 ? 4 : mode == 4 ? 5 : 6;
      setSpeakerPosition(0, -1.0f, 1.0f, 0.0f);
      setSpeakerPosition(1, 1.0f, 1.0f, 2.0f);
      setSpeakerPosition(4, -1.0f, -1.0f, 6.0f);
      setSpeakerPosition(5, 1.0f, -1.0f, 4.0f);
      if (mode != 3) setSpeakerPosition(2, 0.0f, 1.0f, 1.0f);
      break;
    case 6:
      outputChannels = 8;
      setSpeakerPosition(0, -0.5f, 0.866f, 0.4226f);
      setSpeakerPosition(1, 0.5f, 0.866f, 1.5774f);
      setSpeakerPosition(2, 0.0f, 1.0f, 1.0f);
      setSpeakerPosition(4, -0.707f, -0.707f, 6.0f);
      setSpeakerPosition(5, 0.707f, -0.707f, 4.0f);
      setSpeakerPosition(6, -1.0f, 0.0f, 7.0f);
      setSpeakerPosition(7, 1.0f, 0.0f, 3.0f);
      break;
    default:
      // An unknown mode still takes effect as stereo although the caller gets an error, so channel
      // count, positions and ring stay consistent with each other.
      mode = 2;
      outputChannels = 2;
      setSpeakerPosition(0, -1.0f, 0.0f, 7.0f);
      setSpeakerPosition(1, 1.0f, 0.0f, 3.0f);
      result = KREL_ERR_UNSUPPORTED;
      break;
  }
  DSPSystem::speakerMode = mode;
  buildSpeakerRing();
  return result;
}

KREL_RESULT SystemI::getSpeakerMode(int *modeOut) const {
  if (!modeOut) return KREL_ERR_INVALID_PARAM;
  *modeOut = DSPSystem::speakerMode;
  return KREL_OK;
}

void SystemI::buildSpeakerRing() {
  // Orders the active speakers clockwise, works out their exact directions, widens a too narrow
  // arrangement and stores for each neighbouring pair how to pan between them. The result is
  // copied to mLayout for the voices. It relies on outputChannels and the positions being set
  // first.
  const int mode = DSPSystem::speakerMode;
  if (mode == 0) return;
  for (SpeakerRecord *&r : mSpeakerRing) r = nullptr;
  // Mode 3 has 4 channels, but its rear pair sits in records 4 and 5, so six records must be
  // looked at.
  const int n = mode == 3 ? 6 : (outputChannels < kSpeakers ? outputChannels : kSpeakers);
  bool picked[kSpeakers] = {};
  int count = 0;
  for (int i = 0; i < n; ++i) {
    int best = -1;
    for (int k = 0; k < n; ++k) {
      const SpeakerRecord &s = mSpeakers[k];
      // Speaker 3 never enters the ring. Speaker 2 has to be left out explicitly in mode 3,
      // because its record is still active from the constructor.
      if (!s.active || picked[k] || s.speaker == 3 || (mode == 3 && s.speaker == 2)) continue;
      // Picks the smallest seed not yet taken; with equal seeds the lower record number wins.
      if (best < 0 || s.angle < mSpeakers[best].angle) best = k;
    }
    // Fewer speakers than n is normal. With 6 channels, speaker 3 is skipped, so five are picked
    // and the sixth pass ends here.
    if (best < 0) break;
    picked[best] = true;
    mSpeakerRing[count++] = &mSpeakers[best];
  }
  for (int i = 0; i < count; ++i) {
    SpeakerRecord *s = mSpeakerRing[i];
    s->direction = {s->position.x, 0.0f, s->position.z};
    normalise(&s->direction.x, &s->direction.z);
    // Replaces the seed with the angle of the normalised position, which the gap and pair tests
    // below need.
    s->angle = angleOf(s->direction.x, s->direction.z);
  }
  for (int i = 0; i < count; ++i) {
    SpeakerRecord *a = mSpeakerRing[i];
    SpeakerRecord *b = mSpeakerRing[(i + 1) % count];
    if (a->angle == b->angle) continue;
    // Looks for neighbours more than half a turn apart, either directly or across the wrap from 8
    // to 0. With speakers at angles 0 and 2, the pair from 2 back to 0 has a difference of 2, so
    // the gap behind the listener is 6.
    if (b->angle - a->angle > 4.0f || (a->angle > b->angle && a->angle - b->angle < 4.0f)) {
      // Turns the two into exact opposites along the line joining them. For (-1, 1) and (1, 1)
      // that gives (-1, 0) and (1, 0), angles 7 and 3, so no gap exceeds half a turn. At most one
      // gap can be that wide, hence the break.
      float x = a->direction.x - b->direction.x;
      float z = a->direction.z - b->direction.z;
      normalise(&x, &z);
      a->direction = {x, 0.0f, z};
      b->direction = {-x, 0.0f, -z};
      a->angle = angleOf(x, z);
      b->angle = angleOf(-x, -z);
      break;
    }
  }
  for (int i = 0; i < count; ++i) {
    SpeakerRecord *a = mSpeakerRing[i];
    SpeakerRecord *b = mSpeakerRing[(i + 1) % count];
    // A ring of one speaker is its own neighbour and has no pair to describe. The pair values are
    // otherwise stored in its first speaker.
    if (a->angle == b->angle) continue;
    // Zero when the two are half a turn apart, within 0.002. Stereo angles 3 and 7 differ by 4, so
    // they count as opposite.
    a->notOpposite = std::fabs(std::fabs(b->angle - a->angle) - 4.0f) > 0.002f ? 1 : 0;
    // The sign of the cross product tells which way the second speaker lies from the first.
    // Exactly opposite speakers have a product of 0 and so get -1.
    a->turnSign = a->direction.x * b->direction.z - a->direction.z * b->direction.x > 0.0f ? 1.0f : -1.0f;
  }
  // The voices' view: each speaker's row, pan vector and angle; a pair of
  // opposite speakers pans by the constant-power law, others by vectors.
  std::memset(&mLayout, 0, sizeof mLayout);
  for (int i = 0; i < kSpeakers; ++i) {
    const SpeakerRecord &r = mSpeakers[i];
    SpeakerPlacement &p = mLayout.speakers[i];
    p.row = r.speaker;
    p.panX = r.direction.x;
    p.panZ = r.direction.z;
    p.pseudoAngle = r.angle;
    // Records outside the ring are copied too but stay inactive; the loop below activates those in
    // the ring.
    p.active = 0;
    p.pairLaw = r.notOpposite;
    p.pairGain = r.turnSign;
  }
  for (int i = 0; i < count; ++i) {
    // Subtracting the array start turns the record pointer into its index. Ring entries past
    // ringCount stay 0, which is also a valid speaker index, so readers must go by the count.
    const int speaker = static_cast<int>(mSpeakerRing[i] - mSpeakers);
    mLayout.speakers[speaker].active = 1;
    mLayout.ring[i] = speaker;
  }
  mLayout.ringCount = count;
}

KREL_RESULT SystemI::getListener(int index, VoiceListener *listenerOut) const {
  // The bound is the number of listeners in use, not the size of the array. The caller receives a
  // copy of position, forward and right, without up.
  if (!listenerOut || index < 0 || index >= mListenerCount) return KREL_ERR_INVALID_PARAM;
  const ListenerRecord &l = mListeners[index];
  *listenerOut = VoiceListener{{l.position.x, l.position.y, l.position.z},
                               {l.forward.x, l.forward.y, l.forward.z},
                               {l.right.x, l.right.y, l.right.z}};
  return KREL_OK;
}

KREL_RESULT SystemI::getListener(int index, ChannelListener *listenerOut) {
  if (!listenerOut || index < 0 || index >= mListenerCount) return KREL_ERR_INVALID_PARAM;
  const ListenerRecord &l = mListeners[index];
  *listenerOut = ChannelListener{l.position, l.velocity, l.moved != 0};
  return KREL_OK;
}

KREL_RESULT SystemI::getFFTWorkArea(DSPFFT **workOut) {
  if (!workOut) return KREL_ERR_INVALID_PARAM;
  // Allocated and given its cosine table on the first request, then shared by later callers until
  // the system is destroyed.
  if (!mFFT) {
    void *memory = KREL_Memory_AllocType(sizeof(DSPFFT), 0x200000);
    if (!memory) return KREL_ERR_MEMORY;
    mFFT = new (memory) DSPFFT();
    mFFT->buildCosineTable();
  }
  *workOut = mFFT;
  return KREL_OK;
}

// Krel system - init and close

KREL_RESULT SystemI::init(int maxChannels, KREL_INITFLAGS flags, void *driverData) {
  // Zero channels is allowed; the emulated output and the channel array are then not created.
  if (maxChannels < 0 || maxChannels > kMaxChannels) return KREL_ERR_INVALID_PARAM;
  if (mInitialised) return KREL_ERR_ALREADY_INITIALIZED;
  // Clears leftovers but keeps the output object and the plug-in factory, so a setOutput made
  // before init still counts.
  close(true);
  // From here on a plain return is enough to undo a failure. The last value notes whether the
  // sound-list lock is still to be made, and must be taken before makeLock runs below.
  SystemInitCleanup cleanup{this, DSPSystem::speakerMode, outputFormat, outputRate, true, !sSoundListLock};
  DSPSystem::initFlags = flags;
  KREL_OS_Thread_GetCurrentID(&ownThread);

  KREL_RESULT r = setOutput(mOutputType);
  if (r != KREL_OK) return r;
  KREL_OUTPUT_STATE *state = &mOutput->mPluginState;
  const int channels = isStereoMode(DSPSystem::speakerMode) ? 2 : outputChannels;
  // The device is opened before the mixer is built because it may change rate and format through
  // the pointers, and initMixer reads the final values. An output without an open callback keeps
  // the requested ones.
  if (KREL_OUTPUT_OPENCALLBACK open = mOutput->mDescription.openDevice()) {
    int rate = outputRate;
    KREL_SOUND_FORMAT format = outputFormat;
    r = open(state, mSelectedDriver, flags, &rate, channels, &format, blockLength, blockCount, driverData);
    if (r != KREL_OK) return r;
    outputRate = rate;
    outputFormat = format;
    mSecondRate = rate;
  }

  if (!(flags & KREL_INIT_NO_MIXER)) {
    r = initMixer();
    if (r != KREL_OK) return r;
  }
  // Needs the mixer first, since a group gets its own unit only if the graph and the target unit
  // exist. mMasterGroup is still null during the call, which makes the new unit feed the target
  // instead of a parent.
  r = createChannelGroupInternal("Krel master group", &mMasterGroup, !(flags & KREL_INIT_NO_MIXER), true);
  if (r != KREL_OK) return r;
  r = makeLock(&sSoundListLock);
  if (r != KREL_OK) return r;
  {
    void *memory = KREL_Memory_CallocType(sizeof(SoundGroupI), kSoundGroupMemory);
    if (!memory) return KREL_ERR_MEMORY;
    mMasterSoundGroup = new (memory) SoundGroupI();
    mMasterSoundGroup->mSystem = this;
    mMasterSoundGroup->mName = strDup("Krel master group");
    lockSoundList();
    // Linked before the name is checked. On a failed copy, close then finds the group in the list
    // and removes it in the usual way.
    mMasterSoundGroup->mNode.addBefore(&mSoundGroups);
    unlockSoundList();
    if (!mMasterSoundGroup->mName) return KREL_ERR_MEMORY;
  }

  if (!(flags & KREL_INIT_NO_MIXER)) {
    // The software voices are in place before the device or its polling thread is started.
    r = mSoftware->initChannels(mSoftwareVoices, this);
    if (r != KREL_OK) return r;
    if (KREL_OUTPUT_STATECALLBACK start = mOutput->mDescription.startDevice()) {
      r = start(state);
    } else if (mOutput->mDescription.polling) {
      // An output without a start callback can still run if it is marked as polling, by means of a
      // thread of its own class.
      r = static_cast<OutputPolled *>(mOutput)->startThread();
    }
    if (r != KREL_OK) return r;
  }
  if (maxChannels > 0) {
    r = Output::create(this, &mEmulated);
    if (r == KREL_OK) r = mEmulated->initChannels(maxChannels);
    if (r != KREL_OK) return r;
    // The array is raw zeroed memory in which each channel is constructed in place, so close has
    // to call the destructors itself before freeing it.
    mChannels = static_cast<ChannelI *>(KREL_Memory_Calloc(static_cast<uint32_t>(maxChannels) * sizeof(ChannelI)));
    if (!mChannels) return KREL_ERR_MEMORY;
    mChannelCount = maxChannels;
    for (int i = 0; i < maxChannels; ++i) {
      ChannelI *channel = new (&mChannels[i]) ChannelI();
      channel->init(this, i);
      r = channel->setChannelGroupInternal(mMasterGroup, false, false);
      if (r != KREL_OK) return r;
    }
  }
  r = makeLock(&mSoundDataLock);
  if (r != KREL_OK) return r;
  soundDataLock = mSoundDataLock;
  // The three stream locks are made in both branches, because they are used with or without the
  // thread. In this branch they must come first, so that the thread finds them when it starts.
  if (!(flags & KREL_INIT_STREAM_FROM_UPDATE) && !mStreamThreadRunning) {
    r = makeLock(&mStreamLock);
    if (r == KREL_OK) r = makeLock(&mStreamUpdateLock);
    if (r == KREL_OK) r = makeLock(&mStreamListLock);
    if (r == KREL_OK) {
      r = mStreamThread.start("Krel stream thread", streamThreadCallback, this, 2, mStreamStackSize, false, 10, this);
    }
    if (r != KREL_OK) return r;
    mStreamThreadRunning = 1;
  } else {
    r = makeLock(&mStreamLock);
    if (r == KREL_OK) r = makeLock(&mStreamUpdateLock);
    if (r == KREL_OK) r = makeLock(&mStreamListLock);
    if (r != KREL_OK) return r;
  }
  Global *g = global();
  // These two locks belong to the process, so makeLock leaves them alone when an earlier system
  // has already made them.
  r = makeLock(&g->fileLock);
  if (r == KREL_OK) r = makeLock(&g->globalsLock);
  if (r != KREL_OK) return r;
  if (!(flags & KREL_INIT_NO_MIXER)) {
    r = makeDecoderPools();
    if (r != KREL_OK) return r;
  }

  // Set before the two reverbs are initialised. mReverbsReady follows only when both have
  // succeeded.
  reverbChannels = mChannelCount;
  r = mGlobalReverb.init(this, 0, ReverbI::kModeInstance);
  if (r == KREL_OK) r = mAmbientReverb.init(this, 0, ReverbI::kModeAmbient);
  if (r != KREL_OK) return r;
  mReverbsReady = 1;
  if (flags & KREL_INIT_PROFILE) {
    r = startProfiler(&cleanup.startedProfiler);
    if (r != KREL_OK) return r;
  }

  // initMixer has already raised maxInputChannels to at least outputChannels, so the two can
  // differ in that direction only without a mixer. With 8 outputs and 6 inputs the pool is then
  // sized for 8.
  const int larger = outputChannels > maxInputChannels ? outputChannels : maxInputChannels;
  r = mLevelsPool.init(mChannelCount, larger, maxInputChannels);
  if (r != KREL_OK) return r;
  mLevelsReady = 1;
  // Nothing after this can fail. The system is marked and counted before the guard is disarmed, so
  // close will undo the count later.
  mInitialised = 1;
  mUpdatedOnce = 0;
  countInitialisedSystem();
  cleanup.armed = false;
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT SystemI::initMixer() {
  KREL_RESULT r = Output::create(this, &mSoftware);
  if (r != KREL_OK) return r;
  // Inputs may not be fewer than outputs: 6 inputs with 8 output channels become 8.
  if (maxInputChannels < outputChannels) maxInputChannels = outputChannels;
  DSPGraphSettings settings;
  settings.blockLength = blockLength;
  settings.outputChannels = isStereoMode(DSPSystem::speakerMode) ? 2 : outputChannels;
  settings.maxInputChannels = maxInputChannels;
  settings.speakerMode = DSPSystem::speakerMode;
  settings.outputFormat = outputFormat;
  // Two connections per software voice and 65 more; the default of 32 voices gives 32 * 2 + 1 + 64
  // = 129.
  settings.connectionCount = mSoftwareVoices * 2 + 1 + 64;
  settings.outputRate = outputRate;
  settings.resamplerMethod = resamplerMethod;
  settings.profiling = (DSPSystem::initFlags & KREL_INIT_PROFILE) != 0;
  r = initGraph(settings);
  if (r != KREL_OK) return r;
  soundCard->mFlags |= KREL_DSP_FLAG_ACTIVE;
  KREL_DSP_DESCRIPTION_EX target = {};
  // The record starts zeroed and the copy stops one byte short of its size, so the name stays
  // terminated.
  std::strncpy(target.name, "Krel ChannelGroup Target Unit", sizeof target.name - 1);
  target.version = KREL_DSP_VERSION;
  target.channels = outputChannels;
  target.unitKind = KREL_DSP_IMPL_FILTER;
  target.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  r = createUnit(&target, &mTargetUnit);
  if (r != KREL_OK) return r;
  mTargetUnit->mDefaultFrequency = static_cast<float>(outputRate);
  mTargetUnit->setActive(true);
  // Completes the chain: the master group's unit feeds the target unit, and the target feeds the
  // sound card unit.
  return soundCard->addInputNow(mTargetUnit, 0, nullptr, 1);
}

// Takes down whatever exists, testing each part, so it also works after an init that stopped
// halfway. With fromInit true the output object and the factory survive for the init that follows.
// mInitialised stays set until the end because several steps below depend on it.
KREL_RESULT SystemI::close(bool fromInit) {
  if (mInitialised) {
    update();
    for (int i = 0; i < mChannelCount; ++i) {
      // Channels are stopped first, while the stream thread, the locks and the mixer still exist.
      // Those without a first voice have nothing to stop.
      if (mChannels[i].mVoices[0]) mChannels[i].stopWithFlags(0x57);
    }
    update();
  }
  if (mStreamThreadRunning) {
    // The thread has to end before the stream locks it uses are freed.
    mStreamThread.stop();
    mStreamThreadRunning = 0;
  }
  freeLock(&mStreamLock);
  freeLock(&mStreamUpdateLock);
  freeLock(&mStreamListLock);
  if (mInitialised) uncountInitialisedSystem();
  if (mMasterGroup) {
    mMasterGroup->release(true);
    mMasterGroup = nullptr;
  }
  if (mMasterSoundGroup) {
    lockSoundList();
    // The next node is fetched before the release, because a released group leaves the list and
    // its node can no longer be followed. The master group is passed over here and removed after
    // the others.
    for (LinkedListNode *n = mSoundGroups.next, *next = n->next; n != &mSoundGroups; n = next, next = n->next) {
      SoundGroupI *group = static_cast<SoundGroupI *>(n->data);
      if (group != mMasterSoundGroup) group->releaseInternal();
    }
    mMasterSoundGroup->mNode.removeNode();
    unlockSoundList();
    if (mMasterSoundGroup->mName) KREL_Memory_Free(mMasterSoundGroup->mName);
    KREL_Memory_Free(mMasterSoundGroup);
    mMasterSoundGroup = nullptr;
  }
  if (mOutput && mInitialised) {
    // The device or its polling thread is stopped before reverbs, units and voices are taken away,
    // so that no mixing runs while the graph is dismantled.
    if (KREL_OUTPUT_STATECALLBACK stop = mOutput->mDescription.stopDevice()) {
      stop(&mOutput->mPluginState);
    } else if (mOutput->mDescription.polling) {
      static_cast<OutputPolled *>(mOutput)->stopThread();
    }
  }
  closeReverbs();
  if (mTargetUnit) {
    mTargetUnit->disconnectAllNow(1, 1, 1);
    freeUnit(mTargetUnit);
    mTargetUnit = nullptr;
  }
  if (mOutput) {
    // A full close releases the output; from init only the device is closed and the output object
    // is used again.
    if (!fromInit) {
      mOutput->release();
      mOutput = nullptr;
    } else if (KREL_OUTPUT_STATECALLBACK closeDevice = mOutput->mDescription.closeDevice()) {
      closeDevice(&mOutput->mPluginState);
    }
  }
  if (mSoftware) {
    mSoftware->release();
    mSoftware = nullptr;
  }
  if (mEmulated) {
    mEmulated->release();
    mEmulated = nullptr;
  }
  releaseDecoderPools();
  if (mChannels) {
    for (int i = 0; i < mChannelCount; ++i) mChannels[i].~ChannelI();
    KREL_Memory_Free(mChannels);
    mChannels = nullptr;
  }
  mChannelCount = 0;
  // The channels' nodes went with the array, so the heads are reset to empty; otherwise they would
  // still point into freed memory.
  mFreeList.initNode();
  mInUseList.initNode();
  mPriorityList.init(nullptr);
  // requestNodes doubles as the sign that the mixer graph exists; createDSP and
  // createChannelGroupInternal test it in the same way.
  if (requestNodes) {
    closeGraph();
    KREL_Memory_Free(requestNodes);
    requestNodes = nullptr;
  }
  // The graph and DSP locks go after the graph has been closed, not before.
  freeLock(&graphLock);
  freeLock(&dspLock);
  freeLock(&publicDspLock);
  freeLock(&mSoundDataLock);
  soundDataLock = nullptr;
  if (mLevelsReady) {
    mLevelsPool.release();
    mLevelsReady = 0;
  }
  if (!fromInit && pluginFactory) {
    pluginFactory->release();
    pluginFactory = nullptr;
    mPluginsRegistered = 0;
  }
  mInitialised = 0;
  return KREL_OK;
}

// Krel system - groups

KREL_RESULT SystemI::getMasterChannelGroup(ChannelGroupI **groupOut) {
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  if (!mMasterGroup) return KREL_ERR_UNINITIALIZED;
  *groupOut = mMasterGroup;
  return KREL_OK;
}

KREL_RESULT SystemI::getMasterSoundGroup(SoundGroupI **groupOut) {
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  if (!mMasterSoundGroup) return KREL_ERR_UNINITIALIZED;
  *groupOut = mMasterSoundGroup;
  return KREL_OK;
}

// Creates a group with its own DSP unit when withDSP is set and the mixer exists, otherwise a
// plain one, without reporting the difference. The result is stored only on success. A group made
// while the master exists becomes its child.
KREL_RESULT SystemI::createChannelGroupInternal(const char *name, ChannelGroupI **groupOut, bool withDSP,
                                                bool keepName) {
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  *groupOut = nullptr;
  const bool software = withDSP && requestNodes && mTargetUnit;
  void *memory = KREL_Memory_CallocType(software ? sizeof(ChannelGroupSoftware) : sizeof(ChannelGroupI),
                                        kChannelGroupMemory);
  if (!memory) return KREL_ERR_MEMORY;
  ChannelGroupI *group = software ? new (memory) ChannelGroupSoftware() : new (memory) ChannelGroupI();
  group->mSystem = this;
  KREL_RESULT r = KREL_OK;
  // Without keepName the text is not stored in the group, but it still goes into the unit's name
  // and the comparison with "music" below.
  if (keepName && name) {
    group->mName = strDup(name);
    if (!group->mName) r = KREL_ERR_MEMORY;
  }
  if (r == KREL_OK && software) {
    DSPFilter *unit = &static_cast<ChannelGroupSoftware *>(group)->mUnit;
    KREL_DSP_DESCRIPTION_EX d = {};
    std::strcpy(d.name, "ChannelGroup");
    if (name && *name) {
      std::strcat(d.name, ":");
      // Limits the unit's name to 31 characters: 12 for "ChannelGroup", 1 for the colon and 18
      // from the group's name.
      std::strncat(d.name, name, 18);
    }
    d.version = KREL_DSP_VERSION;
    d.channels = 0;
    d.unitKind = KREL_DSP_IMPL_FILTER;
    d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    // The unit is part of the group's own memory and does not come from createUnit, so it is set
    // up by hand and shares the group's lifetime.
    unit->mSystem = this;
    r = unit->initFromDescription(&d);
    if (r == KREL_OK) {
      unit->mState.instance = unit;
      unit->mDefaultFrequency = static_cast<float>(outputRate);
      unit->setActive(true);
      group->mOwnUnit = unit;
      group->mHeadUnit = unit;
      // The master's unit feeds the target; other groups join their parent.
      if (!mMasterGroup) r = mTargetUnit->addInput(unit, nullptr);
    }
  } else if (r == KREL_OK) {
    // A plain group has no unit of its own and uses the shared target unit as its head, which is
    // null without a mixer.
    group->mHeadUnit = mTargetUnit;
  }
  if (r == KREL_OK && mMasterGroup) r = mMasterGroup->addGroup(group);
  if (r != KREL_OK) {
    group->release(false);
    return r;
  }
  // A group called "music" in any letter case is noted in the output. A later one of that name
  // replaces it, and channelGroupReleased clears the pointer.
  if (name && mOutput && strCompareNoCase(name, "music") == 0) mOutput->mChannelGroup = group;
  *groupOut = group;
  return KREL_OK;
}

void SystemI::channelGroupReleased(ChannelGroupI *group) {
  // Keeps the output from holding a pointer to a group that is going away; other groups leave it
  // unchanged.
  if (mOutput && mOutput->mChannelGroup == group) mOutput->mChannelGroup = nullptr;
}

KREL_RESULT SystemI::createSoundGroup(const char *name, SoundGroupI **groupOut) {
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  *groupOut = nullptr;
  if (!mInitialised) return KREL_ERR_UNINITIALIZED;
  void *memory = KREL_Memory_CallocType(sizeof(SoundGroupI), kSoundGroupMemory);
  if (!memory) return KREL_ERR_MEMORY;
  SoundGroupI *group = new (memory) SoundGroupI();
  group->mSystem = this;
  lockSoundList();
  group->mNode.addBefore(&mSoundGroups);
  unlockSoundList();
  if (name) {
    group->mName = strDup(name);
    if (!group->mName) {
      // The group was already linked, so it must leave the list under the lock before its memory
      // is freed.
      lockSoundList();
      group->mNode.removeNode();
      unlockSoundList();
      KREL_Memory_Free(group);
      return KREL_ERR_MEMORY;
    }
  }
  *groupOut = group;
  return KREL_OK;
}

SoundGroupChannel *SystemI::channelInUse(int index) {
  // Counts from the list head, so an index refers to a channel only while the list is unchanged.
  // An index past the end, or a negative one, gives null.
  for (LinkedListNode *n = mInUseList.next; n != &mInUseList; n = n->next) {
    if (index-- == 0) return static_cast<ChannelI *>(n->data);
  }
  return nullptr;
}

SoundGroupChannel *SystemI::priorityChannel(int index) {
  // The list is kept in ascending key order, as checkInvariants verifies, so index 0 is the
  // channel with the smallest key.
  for (LinkedListNode *n = mPriorityList.node.next; n != &mPriorityList.node; n = n->next) {
    if (index-- == 0) return static_cast<ChannelI *>(n->data);
  }
  return nullptr;
}

// Krel system - the channel host

ChannelPool *SystemI::emulatedPool() { return mEmulated ? mEmulated->mChannelPool : nullptr; }

void SystemI::lockSoundList() {
  // The lock is null before the first init and after the last close, and the call then does
  // nothing. The same test in unlockSoundList keeps the pair balanced.
  if (sSoundListLock) KREL_OS_CriticalSection_Enter(sSoundListLock);
}

void SystemI::unlockSoundList() {
  if (sSoundListLock) KREL_OS_CriticalSection_Leave(sSoundListLock);
}

void SystemI::lockStreams() {
  if (mStreamLock) KREL_OS_CriticalSection_Enter(mStreamLock);
}

void SystemI::unlockStreams() {
  if (mStreamLock) KREL_OS_CriticalSection_Leave(mStreamLock);
}

// Krel system - units, clocks and settings

KREL_RESULT SystemI::createDSP(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut, bool clearOut) {
  if (!unitOut || !description) return KREL_ERR_INVALID_PARAM;
  // With clearOut false, the caller's pointer keeps its old value when creation fails.
  if (clearOut) *unitOut = nullptr;
  if (!requestNodes) return KREL_ERR_NEEDS_SOFTWARE;
  KREL_DSP_DESCRIPTION_EX copy = *description;
  copy.name[sizeof copy.name - 1] = 0;
  // The description may be a registered one that sits in the factory's list. The copy gets a fresh
  // node, so it does not carry those links along, and its name is cut to a terminated string.
  copy.node = LinkedListNode{};
  DSPI *unit = nullptr;
  const KREL_RESULT r = createUnit(&copy, &unit);
  if (r == KREL_OK) *unitOut = unit;
  return r;
}

KREL_RESULT SystemI::createDSPByType(int type, DSPI **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  if (!requestNodes) return KREL_ERR_NEEDS_SOFTWARE;
  // Type 1 is a plain mixer unit built here, without a look into the factory. Other types are
  // searched among the registered descriptions.
  if (type == 1) {
    KREL_DSP_DESCRIPTION_EX d = {};
    std::strncpy(d.name, "Krel Mixer unit", sizeof d.name - 1);
    d.version = KREL_DSP_VERSION;
    d.unitKind = KREL_DSP_IMPL_FILTER;
    d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    KREL_RESULT r = createUnit(&d, unitOut);
    if (r == KREL_OK) (*unitOut)->mDefaultFrequency = static_cast<float>(outputRate);
    return r;
  }
  if (!pluginFactory) return KREL_ERR_UNINITIALIZED;
  int count = 0;
  pluginFactory->getNumDSPs(&count);
  for (int i = 0; i < count; ++i) {
    uint32_t handle = 0;
    DSPRegistration *registration = nullptr;
    if (pluginFactory->getDSPHandle(i, &handle) != KREL_OK || pluginFactory->getDSP(handle, &registration) != KREL_OK) {
      continue;
    }
    if (registration->description.dspType == type) return createDSP(&registration->description, unitOut);
  }
  return KREL_ERR_PLUGIN_MISSING;
}

KREL_RESULT SystemI::getSoundCardUnit(DSPI **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = soundCard;
  return soundCard ? KREL_OK : KREL_ERR_INTERNAL;
}

KREL_RESULT SystemI::lockDSP() {
  if (!publicDspLock) return KREL_ERR_UNINITIALIZED;
  return KREL_OS_CriticalSection_Enter(publicDspLock);
}

KREL_RESULT SystemI::unlockDSP() {
  if (!publicDspLock) return KREL_ERR_UNINITIALIZED;
  return KREL_OS_CriticalSection_Leave(publicDspLock);
}

KREL_RESULT SystemI::getDSPClock(uint32_t *highOut, uint32_t *lowOut) const {
  // Reads the clock into a local once, so both halves are split from the same value. A clock of
  // 0x100000005 gives high 1 and low 5.
  const uint64_t clock = dspClock;
  if (highOut) *highOut = static_cast<uint32_t>(clock >> 32);
  if (lowOut) *lowOut = static_cast<uint32_t>(clock);
  return KREL_OK;
}

KREL_RESULT SystemI::getCPUUsage(float *dspOut, float *streamOut, float *geometryOut, float *updateOut,
                                 float *totalOut) const {
  // The four figures are gathered even when their pointers are null, because the total needs them.
  float dsp = 0.0f, stream = 0.0f, geometry = 0.0f, updateUse = 0.0f;
  dspStamp.getCPUUsage(&dsp);
  mStreamStamp.getCPUUsage(&stream);
  mGeometryStamp.getCPUUsage(&geometry);
  mUpdateStamp.getCPUUsage(&updateUse);
  if (dspOut) *dspOut = dsp;
  if (streamOut) *streamOut = stream;
  if (geometryOut) *geometryOut = geometry;
  if (updateOut) *updateOut = updateUse;
  if (totalOut) *totalOut = dsp + stream + geometry + updateUse;
  return KREL_OK;
}

KREL_RESULT SystemI::get3DNumListeners(int *countOut) const {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = mListenerCount;
  return KREL_OK;
}

KREL_RESULT SystemI::getListener(int index, ListenerRecord **recordOut) {
  // Hands out the live record and not a copy, so writes through it change the listener directly.
  if (!recordOut || index < 0 || index >= mListenerCount) return KREL_ERR_INVALID_PARAM;
  *recordOut = &mListeners[index];
  return KREL_OK;
}

KREL_RESULT SystemI::get3DSettings(float *dopplerOut, float *distanceFactorOut, float *rolloffOut) const {
  if (dopplerOut) *dopplerOut = mDopplerScale;
  if (distanceFactorOut) *distanceFactorOut = mDistanceFactor;
  if (rolloffOut) *rolloffOut = mRolloffScale;
  return KREL_OK;
}

KREL_RESULT SystemI::getChannel(int index, ChannelI **channelOut) {
  // Before init and after close the count is 0, so each index is refused. The pointer leads into
  // the channel array, which close frees.
  if (!channelOut || index < 0 || index >= mChannelCount) return KREL_ERR_INVALID_PARAM;
  *channelOut = &mChannels[index];
  return KREL_OK;
}

KREL_RESULT SystemI::getChannelsPlaying(int *countOut) const {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  int count = 0;
  for (const LinkedListNode *n = mInUseList.next; n != &mInUseList; n = n->next) ++count;
  *countOut = count;
  return KREL_OK;
}

KREL_RESULT SystemI::getHardwareChannels(int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = 0;
  if (!mInitialised) {
    // Asking before init creates the output as a side effect, since only an output can know its
    // channels. A later init uses the same one. Without a channel pool the answer stays 0.
    const KREL_RESULT r = setOutput(mOutputType);
    if (r != KREL_OK) return r;
  }
  if (mOutput && mOutput->mChannelPool) return mOutput->mChannelPool->getNumChannels(countOut);
  return KREL_OK;
}

KREL_RESULT SystemI::setStreamBufferSize(uint32_t size, KREL_TIMEUNIT unit) {
  // Accepts a nonzero size in milliseconds, PCM samples, PCM bytes or raw bytes, and leaves the
  // old setting alone otherwise.
  if (size == 0 || (unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES &&
                    unit != KREL_TIMEUNIT_RAWBYTES)) {
    return KREL_ERR_INVALID_PARAM;
  }
  mStreamBufferSize = size;
  mStreamBufferUnit = unit;
  return KREL_OK;
}

bool SystemI::checkInvariants() const {
  bool ok = mListenerCount >= 0 && mListenerCount <= kMaxListeners;
  int listed = 0;
  for (const LinkedListNode *n = mFreeList.next; n != &mFreeList; n = n->next) ++listed;
  for (const LinkedListNode *n = mInUseList.next; n != &mInUseList; n = n->next) ++listed;
  // Once initialised, the free and in-use lists together must hold as many nodes as there are
  // channels; a difference means one was lost or listed twice.
  ok = ok && (!mInitialised || listed == mChannelCount);
  ok = ok && checkReverbInvariants();
  // The scratch block must exist exactly while it has users.
  ok = ok && (mScratchBlock.address != nullptr) == (mScratchBlock.users > 0);
  uint32_t last = 0;
  for (const LinkedListNode *n = mPriorityList.node.next; n != &mPriorityList.node; n = n->next) {
    const uint32_t key = SortedLink::keyOf(n);
    // Equal keys are allowed; only a smaller key after a larger one breaks the order.
    ok = ok && key >= last;
    last = key;
  }
  // The ring is filled from the start and the rest is null, so the first null ends the walk. The
  // inner loop checks that no speaker appears twice.
  for (int i = 0; i < kSpeakers && mSpeakerRing[i]; ++i) {
    ok = ok && mSpeakerRing[i]->active && mSpeakerRing[i]->speaker != 3;
    for (int k = 0; k < i; ++k) ok = ok && mSpeakerRing[k] != mSpeakerRing[i];
  }
  ok = ok && mGeometryMgr.checkInvariants();
  ok = ok && checkDecoderPoolInvariants();
  KREL_ASSERT(ok);
  return ok;
}

// Krel system - the public handle

#define KREL_SYSTEM_FORWARD(call)                      \
  SystemI *system = nullptr;                           \
  KREL_RESULT result = SystemI::validate(self(), &system); \
  if (result != KREL_OK) return result;                \
  return system->call

// The macro declares its own locals and ends in a return, so it can form the whole body of a
// method but be used only once in it. A handle that fails validation never reaches SystemI.
KREL_RESULT System::release() { KREL_SYSTEM_FORWARD(release()); }
KREL_RESULT System::init(int maxChannels, KREL_INITFLAGS flags, void *driverData) {
  KREL_SYSTEM_FORWARD(init(maxChannels, flags, driverData));
}
KREL_RESULT System::update() { KREL_SYSTEM_FORWARD(update()); }
KREL_RESULT System::setOutput(int type) { KREL_SYSTEM_FORWARD(setOutput(type)); }
KREL_RESULT System::setSpeakerMode(int mode) { KREL_SYSTEM_FORWARD(setSpeakerMode(mode)); }
KREL_RESULT System::getSoftwareFormat(int *rateOut, KREL_SOUND_FORMAT *formatOut, int *outputChannelsOut,
                                      int *maxInputChannelsOut, int *resamplerOut, int *bitsOut) {
  KREL_SYSTEM_FORWARD(getSoftwareFormat(rateOut, formatOut, outputChannelsOut, maxInputChannelsOut, resamplerOut, bitsOut));
}
KREL_RESULT System::createSound(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info,
                                SoundI **soundOut) {
  KREL_SYSTEM_FORWARD(createSound(nameOrData, mode, info, soundOut));
}
KREL_RESULT System::createStream(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info,
                                 SoundI **soundOut) {
  KREL_SYSTEM_FORWARD(createStream(nameOrData, mode, info, soundOut));
}
// Written out instead of using the macro because the handle is converted on the way in and on the
// way out. *channelOut is read first, so the caller must have set it to a handle or null.
KREL_RESULT System::playSound(int index, SoundI *sound, bool paused, Channel **channelOut) {
  // The handle in and out travels as the pointer's value.
  uint32_t handle = channelOut ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*channelOut)) : 0;
  SystemI *system = nullptr;
  KREL_RESULT result = SystemI::validate(self(), &system);
  if (result == KREL_OK) result = system->playSound(index, sound, paused, channelOut ? &handle : nullptr);
  // On failure the caller's pointer becomes null, also when the system handle itself was refused.
  // Widening through uintptr_t keeps the 32-bit value unchanged on 64-bit platforms.
  if (channelOut) *channelOut = reinterpret_cast<Channel *>(static_cast<uintptr_t>(result == KREL_OK ? handle : 0));
  return result;
}
KREL_RESULT System::getMasterChannelGroup(ChannelGroupI **groupOut) {
  KREL_SYSTEM_FORWARD(getMasterChannelGroup(groupOut));
}
KREL_RESULT System::createChannelGroup(const char *name, ChannelGroupI **groupOut) {
  KREL_SYSTEM_FORWARD(createChannelGroup(name, groupOut));
}
KREL_RESULT System::createSoundGroup(const char *name, SoundGroupI **groupOut) {
  KREL_SYSTEM_FORWARD(createSoundGroup(name, groupOut));
}
KREL_RESULT System::getDSPClock(uint32_t *highOut, uint32_t *lowOut) { KREL_SYSTEM_FORWARD(getDSPClock(highOut, lowOut)); }

#undef KREL_SYSTEM_FORWARD

}  // namespace Krel
