// A sound renderer for tests that plays nothing and records what it is
// asked: the samples it made, the channels it started, and each channel's
// volume, envelope, loop range and position.
#ifndef AMBREL_TESTS_SUPPORT_RECORDINGSOUND_H
#define AMBREL_TESTS_SUPPORT_RECORDINGSOUND_H

#include "sound/SoundData.h"
#include "sound/SoundRenderer.h"

#include <string>
#include <vector>

namespace Ambrel {
namespace Test {

// Gives sound code a renderer, samples and channels whose state is plain public data, so a test
// can preset what the code reads back and inspect what it asked for. Control starts at the
// renderer: it makes a sample, then PlaySample makes a channel for it and keeps a Ptr in Channels,
// so the channel can still be examined after the caller lets go. No time passes here: a channel
// stays playing at its position until a call or the test itself changes that.
class RecordingSample : public SoundSample {
 public:
  explicit RecordingSample(SoundDataBase* data) : pData(data) {}
  bool IsDataValid() const override { return Valid; }
  float GetDuration() const override { return DurationSeconds; }
  UInt32 GetBytesTotal() const override { return Bytes; }
  UInt32 GetBytesLoaded() const override { return Bytes; }
  Ptr<SoundDataBase> pData;
  bool Valid = true;
  float DurationSeconds = 0.0f;
  UInt32 Bytes = 0;
};

class RecordingChannel : public SoundRendererChannel {
 public:
  // Stopped is kept apart from Playing so that a test can tell a channel the code stopped from one
  // the test ended by clearing Playing.
  void Stop() override {
    Stopped = true;
    Playing = false;
  }
  // Leaves Playing alone, so a paused channel still answers true to IsPlaying.
  void Pause(bool pause) override { Paused = pause; }
  bool IsPlaying() const override { return Playing; }
  float GetPosition() const override { return Position; }
  void SetPosition(float seconds) override {
    Position = seconds;
    // The count shows a seek even when it sets the position the channel already had.
    ++PositionSets;
  }
  void SetVolume(float volume) override { Volume = volume; }
  void SetPan(float pan) override { Pan = pan; }
  void SetTransforms(const SoundTransformPoint* points, UPInt count) override {
    // Copies the points and replaces the earlier envelope; a count of 0 leaves it empty.
    Transforms.assign(points, points + count);
  }
  void Loop(SInt32 count, float startSeconds, float endSeconds) override {
    LoopCount = count;
    LoopStart = startSeconds;
    LoopEnd = endSeconds;
  }

  bool Playing = true;
  bool Paused = false;
  bool Stopped = false;
  float Position = 0.0f;
  UInt32 PositionSets = 0;
  // The negative start values of Volume and Pan let a test tell "never set" from "set to 0".
  float Volume = -1.0f;
  float Pan = -9.0f;
  std::vector<SoundTransformPoint> Transforms;
  SInt32 LoopCount = -1;  // -1 until Loop is called
  float LoopStart = -1.0f;
  float LoopEnd = -1.0f;
};

class RecordingSoundRenderer : public SoundRenderer {
 public:
  bool GetCaps(UInt32* capsOut) override {
    *capsOut = Caps;
    return true;
  }
  // A sample of FileDuration seconds and FileBytes bytes unless
  // FailFiles is set; the paths asked for are kept.
  SoundSample* CreateSampleFromFile(const char* path, bool streamed) override {
    // Path and streamed flag are recorded before FailFiles is looked at, so a refused request
    // shows up too and the two lists keep matching indexes.
    FilePaths.push_back(path);
    FileStreamed.push_back(streamed);
    if (FailFiles) return nullptr;
    RecordingSample* sample = new RecordingSample(nullptr);
    sample->DurationSeconds = FileDuration;
    sample->Bytes = FileBytes;
    return sample;
  }
  SoundSample* CreateSampleFromData(SoundDataBase* data) override {
    // Counts samples made from data; those made from files show in FilePaths instead.
    ++SamplesMade;
    return new RecordingSample(data);
  }
  SoundRendererChannel* PlaySample(SoundSample* sample, bool paused) override {
    // A refused play is not recorded, so Channels[i] and PlayedSamples[i] belong to the same call.
    if (!MakeChannels) return nullptr;
    RecordingChannel* channel = new RecordingChannel();
    channel->Paused = paused;
    channel->Playing = true;
    Channels.push_back(Ptr<RecordingChannel>(channel));
    PlayedSamples.push_back(sample);
    return channel;
  }
  float Update() override {
    ++Updates;
    return NextUpdate;
  }

  UInt32 Caps = 0;
  bool MakeChannels = true;
  bool FailFiles = false;
  float FileDuration = 0.0f;
  UInt32 FileBytes = 0;
  std::vector<std::string> FilePaths;
  std::vector<bool> FileStreamed;
  UInt32 SamplesMade = 0;
  std::vector<Ptr<RecordingChannel>> Channels;
  std::vector<SoundSample*> PlayedSamples;  // not counted
  float NextUpdate = 1.0f;
  UInt32 Updates = 0;
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_RECORDINGSOUND_H
