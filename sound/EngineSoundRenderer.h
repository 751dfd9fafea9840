// The sound renderer over the audio engine: makes EngineSoundSamples from
// the movie's sound data and from file names, starts them on engine
// channels, and keeps every sample and channel it made on one list so
// that Finalize can drop all engine objects at once. Main thread; the
// resource lock also guards the list against the channels' owners.
#ifndef AMBREL_SOUND_ENGINESOUNDRENDERER_H
#define AMBREL_SOUND_ENGINESOUNDRENDERER_H

#include "kernel/Array.h"
#include "kernel/Mutex.h"
#include "kernel/Thread.h"
#include "sound/EngineSoundSample.h"
#include "sound/SoundRenderer.h"

namespace Krel {
class System;
}  // namespace Krel

namespace Ambrel {

class AuxStreamer;
class EngineAuxStreamChannel;

// Invariants: the resource list is circular through mResources (empty when
// the head links to itself) and every node on it is a live sample or
// channel whose renderer is this; mOutputRate is 0 until Initialize has a
// system.
class EngineSoundRenderer : public SoundRenderer {
 public:
  // Seconds between updates when no stream asks for less.
  static constexpr float kUpdateIntervalSeconds = 0.5f;

  EngineSoundRenderer();
  // Runs Finalize.
  ~EngineSoundRenderer() override;

  // A new renderer; the caller owns the one reference.
  static EngineSoundRenderer* CreateEngineSoundRenderer();

  // Stores the flags and system; false with a null system. Reads the
  // engine's software mixing rate.
  bool Initialize(Krel::System* system, bool callUpdate, bool threaded);
  // Releases every engine object the renderer's samples and channels
  // hold; they stay as objects.
  void Finalize();

  bool GetCaps(UInt32* capsOut) override;
  SoundSample* CreateSampleFromFile(const char* path, bool streamed) override;
  SoundSample* CreateSampleFromData(SoundDataBase* data) override;
  SoundRendererChannel* PlaySample(SoundSample* sample, bool paused) override;
  float Update() override;

  // The master group's volume; 1.0 when it cannot be had.
  float GetMasterVolume();
  // The engine's result.
  int SetMasterVolume(float volume);
  int Mute(bool mute);
  Krel::System* GetEngineSystem() const { return mpSystem; }
  // The engine's mixing rate in Hz; 0 before Initialize.
  float GetOutputRate() const { return mOutputRate; }

  // Refills the aux streams on the calling thread and answers the seconds
  // until they want the next refill; kUpdateIntervalSeconds while none
  // plays.
  float UpdateAuxStreams();

  // The aux-stream sample of a stream sound, over an engine stream of
  // data; null when its format is not played. The caller holds the
  // resource lock.
  SoundSample* CreateStreamSample(AppendableSoundData* data);
  // A ring sample fed by streamer (channels and rate of its PCM; float
  // samples when isFloat, else 16-bit), with one reference for the caller.
  SoundSample* CreateSampleFromAuxStreamer(AuxStreamer* streamer, UInt32 channels, UInt32 rate, bool isFloat);
  // Enter and remove a playing channel in the aux-stream table (the table
  // holds one reference on each). Attach starts the update thread of a
  // threaded renderer; Detach stops the engine channel, and joins the
  // thread when the table empties. The owner's thread only.
  void AttachAuxStreamChannel(EngineAuxStreamChannel* channel);
  void DetachAuxStreamChannel(EngineAuxStreamChannel* channel);
  // Wakes the update thread.
  void WakeUpdateThread() { mWakeEvent.Pulse(); }
  bool HasUpdateThread() const { return GetUpdateThread() != nullptr; }
  // The running update thread, or null.
  KernelThread* GetUpdateThread() const;
  bool IsThreaded() const { return mThreaded; }
  // Playing channels in the aux-stream table.
  UPInt GetAuxStreamChannelCount() const;

  // Guards the resource list.
  Mutex& GetResourceLock() { return mResourceLock; }
  // Appends node at the tail of the resource list.
  void LinkResource(RendererResource* node) { node->LinkBefore(&mResources); }
  UPInt GetResourceCount() const;
  bool CheckInvariants() const;

 private:
  Krel::System* mpSystem = nullptr;
  RendererResource mResources;  // head of the circular resource list
  mutable Mutex mResourceLock;
  bool mCallUpdate = false;
  bool mThreaded = false;
  float mOutputRate = 0.0f;

  typedef Hash<AuxStreamer*, Array<EngineAuxStreamChannel*>> AuxStreamTable;
  static int UpdateThreadMain(KernelThread* thread, void* userData);
  // Asks the update thread to end and waits until it has; nothing
  // without one.
  void StopUpdateThread();
  void FreeAuxStreamTable();

  // Invariant: every channel in the table is counted once by it; an entry
  // has at least one non-null channel.
  AuxStreamTable* mpAuxTable = nullptr;  // null while empty
  Ptr<KernelThread> mpUpdateThread;
  SyncEvent mWakeEvent;
  std::atomic<bool> mStopFlag{false};
  // Guards the aux-stream table and the update thread fields.
  mutable Mutex mTableLock;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_ENGINESOUNDRENDERER_H
