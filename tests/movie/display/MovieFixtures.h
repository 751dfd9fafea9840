// Fixtures of the movie instance tests: small SWF files built with the
// SWF writer, a manual tick source, and states and timers whose calls the
// tests count.
#ifndef AMBREL_TESTS_MOVIE_DISPLAY_MOVIEFIXTURES_H
#define AMBREL_TESTS_MOVIE_DISPLAY_MOVIEFIXTURES_H

#include "kernel/StringBuffer.h"
#include "kernel/TickTimer.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderHooks.h"
#include "render/TreeDump.h"
#include "sound/SoundRenderer.h"
#include "tests/support/RecordingSound.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

using Bytes = std::vector<uint8_t>;
using Ambrel::Test::Concat;
using Ambrel::Test::SwfWriter;

// DefineShape id: a filled 200 x 200 twips square at the origin.
inline Bytes SquareShapeTag(uint16_t id) {
  SwfWriter body;
  body.U16(id).Rect(0, 200, 0, 200);
  body.U8(1).U8(0).Rgb(0xFF3366);  // one solid fill
  body.U8(0);                      // no line styles
  body.U8(0x10);                   // one fill bit, no line bits
  // Move to (0, 0) with fill 0 = 1, then four edges.
  body.Bits(0, 1).Bits(0x3, 5).Bits(2, 5).SBits(0, 2).SBits(0, 2).Bits(1, 1);
  auto line = [&body](int dx, int dy) {
    body.Bits(1, 1).Bits(1, 1).Bits(9 - 2, 4);
    if (dy) body.Bits(0, 1).Bits(1, 1).SBits(dy, 9);
    else body.Bits(0, 1).Bits(0, 1).SBits(dx, 9);
  };
  line(200, 0);
  line(0, 200);
  line(-200, 0);
  line(0, -200);
  body.Bits(0, 6).Align();
  return SwfWriter().Tag(2, body).GetBytes();
}

// PlaceObject2 of character at depth with a translation (twips).
inline Bytes PlaceTag(uint16_t depth, uint16_t character, int32_t tx, int32_t ty) {
  SwfWriter body;
  body.U8(0x06).U16(depth).U16(character).Matrix(false, 0, 0, false, 0, 0, tx, ty);
  return SwfWriter().Tag(26, body).GetBytes();
}

// PlaceObject2 moving the object at depth to a translation.
inline Bytes MoveTag(uint16_t depth, int32_t tx, int32_t ty) {
  SwfWriter body;
  body.U8(0x05).U16(depth).Matrix(false, 0, 0, false, 0, 0, tx, ty);
  return SwfWriter().Tag(26, body).GetBytes();
}

inline Bytes RemoveTag(uint16_t depth) { return SwfWriter().Tag(28, SwfWriter().U16(depth)).GetBytes(); }

inline Bytes BackgroundTag(uint32_t rgb) { return SwfWriter().Tag(9, SwfWriter().Rgb(rgb)).GetBytes(); }

inline Bytes ShowFrame() { return Ambrel::Test::ShowFrame(); }

// An AS3 movie file from frames of tags (each frame gets a ShowFrame);
// frameRate is 8.8 fixed point.
inline Bytes MovieFile(const std::vector<Bytes>& frames, uint16_t frameRate = 0x1800, const Bytes& prefix = {}) {
  Bytes body = Concat({Ambrel::Test::FileAttributes(0x8), prefix});
  for (const Bytes& f : frames) body = Concat({body, f, ShowFrame()});
  body = Concat({body, Ambrel::Test::End()});
  return SwfWriter::File("FWS", 10, body, 0, frameRate, uint16_t(frames.size()));
}

// Three frames at 24 fps: a square at depth 1 moving 10 pixels a frame.
inline Bytes MovingSquareMovie() {
  return MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 0, 0)}), MoveTag(1, 200, 0), MoveTag(1, 400, 0)});
}

// A tick source the test moves by hand.
class ManualTicks : public TickSource {
 public:
  ManualTicks() { TickTimer::SetTickSource(this); }
  ~ManualTicks() override { TickTimer::SetTickSource(nullptr); }
  UInt64 GetMicroseconds() override { return Now; }
  UInt64 Now = 1000000000;
};

// A timer of fixed interval that counts its calls.
class FakeTimer : public IntervalTimer {
 public:
  FakeTimer(UInt64 intervalMicros, bool repeat) : Interval(intervalMicros), Repeat(repeat) {}
  void Start(MovieImpl* movie) override {
    Active = true;
    Next = movie->GetElapsedMicroseconds() + Interval;
  }
  void Invoke(MovieImpl* movie, float frameTime) override {
    (void)frameTime;
    ++Invokes;
    if (!Active || movie->GetElapsedMicroseconds() < Next) return;
    ++Fired;
    if (OnFire) OnFire(movie, this);
    if (Repeat) Next += Interval;
    else Active = false;
  }
  bool IsActive() const override { return Active; }
  void Clear() override {
    ++Clears;
    Active = false;
  }
  bool ClearIfOwnedBy(MovieImpl*, DisplayObjectBase* object) override {
    if (object != Owner) return false;
    Clear();
    return true;
  }
  UInt64 GetNextInvokeTime() const override { return Next; }
  void SetId(SInt32 id) override { Id = id; }
  SInt32 GetId() const override { return Id; }

  UInt64 Interval;
  bool Repeat;
  bool Active = false;
  UInt64 Next = 0;
  SInt32 Id = 0;
  UInt32 Invokes = 0, Fired = 0, Clears = 0;
  DisplayObjectBase* Owner = nullptr;
  void (*OnFire)(MovieImpl*, FakeTimer*) = nullptr;
};

using FakeSoundRenderer = Ambrel::Test::RecordingSoundRenderer;

class FakeAudioState : public AudioState {
 public:
  explicit FakeAudioState(SoundRenderer* renderer) : mpRenderer(renderer) {}
  SoundRenderer* GetRenderer() const override { return mpRenderer.Get(); }

 private:
  Ptr<SoundRenderer> mpRenderer;
};

// A plain state under any id.
class PlainState : public State {
 public:
  explicit PlainState(UInt32 id) : State(id) {}
};

// The text of the tree under the movie's root: the advance side, or the
// side the render thread displays.
inline std::string DumpTree(MovieImpl* movie, bool displaySide) {
  StringBuffer out;
  Render::TreeDump(movie->GetRootEntry(), &out, displaySide);
  return std::string(out.ToCStr(), out.GetSize());
}

// The matrix text "(a b c d tx ty)" of the first shape line of a dump.
inline std::string FirstShapeMatrix(const std::string& dump) {
  const size_t shape = dump.find("shape ");
  if (shape == std::string::npos) return std::string();
  const size_t m = dump.find("matrix=(", shape);
  const size_t end = dump.find(')', m);
  return m == std::string::npos ? std::string() : dump.substr(m + 7, end - m - 6);
}

// Takes the captures of a movie as the render thread does, and lets go of
// the displayed data before the movie shuts its Context down.
class FakeRenderThread {
 public:
  explicit FakeRenderThread(MovieImpl* movie) : mpHandle(movie->GetDisplayRootHandle()) {}
  ~FakeRenderThread() { mpHandle->ReleaseRenderData(); }
  bool Next() { return mpHandle->NextCapture(nullptr); }

 private:
  Ptr<Render::DisplayRootHandle> mpHandle;
};

// A movie instance of a file on a manual clock.
class MovieFixtureTest : public ::testing::Test {
 protected:
  void Make(const Bytes& file) {
    ASSERT_TRUE(mFixture.Load(file));
    ASSERT_TRUE(mFixture.CreateInstance());
    mMovie = mFixture.GetMovie();
  }

  ManualTicks mTicks;
  CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_DISPLAY_MOVIEFIXTURES_H
