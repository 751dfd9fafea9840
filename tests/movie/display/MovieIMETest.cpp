// The movie's side of the input-method manager (state 24): IME events go
// to it and its records come out of the input queue among the others; the
// movie's focus attaches and detaches it; presses, focus changes and the
// movie's end reach it.
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/MovieFixtures.h"
#include "text/IMEState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Test::Bytes;
using Test::Concat;
using Test::MovieFile;
using Test::PlaceTag;
using Test::SquareShapeTag;
using Test::TestScriptRoot;

std::vector<std::string>& Trail() {
  static std::vector<std::string> trail;
  return trail;
}

// Hears the mouse passes, to order them with the IME records.
class PointerRoot : public TestScriptRoot {
 public:
  explicit PointerRoot(MovieImpl* movie) : TestScriptRoot(movie) {}
  void ProcessMouseState(UInt32, MouseState* s) override {
    if (s->GetButtons() != mLastButtons) Trail().push_back(s->GetButtons() ? "press" : "release");
    mLastButtons = s->GetButtons();
  }

 private:
  UInt32 mLastButtons = 0;
};

// Takes every IME event as the AS3 manager does (a record per event) and
// writes what the movie told it.
class RecordingIME : public IMEManagerBase {
 public:
  UInt32 HandleEvent(MovieImpl* movie, const MovieEvent& event) override {
    const IMEEvent& e = static_cast<const IMEEvent&>(event);
    Trail().push_back("event " + std::to_string(e.Length));
    movie->GetInputQueue()->AddIMEEvent(++mSerial, e.KeyboardIndex);
    return kHandle_Queued;
  }
  void ProcessQueuedEvent(MovieImpl*, const InputEventRecord& record) override {
    Trail().push_back("record " + std::to_string(record.IME.Serial));
  }
  void OnFocusChanged(MovieImpl*, InteractiveObject* old, InteractiveObject* focus, UInt32) override {
    Trail().push_back(std::string("focus ") + (old ? "object" : "none") + " -> " + (focus ? "object" : "none"));
  }
  void SetMovie(MovieImpl* movie) override {
    Trail().push_back("attach");
    IMEManagerBase::SetMovie(movie);
  }
  void Detach() override {
    Trail().push_back("detach");
    IMEManagerBase::Detach();
  }
  void OnMovieGone(MovieImpl* movie) override {
    Trail().push_back("gone");
    IMEManagerBase::OnMovieGone(movie);
  }

 protected:
  void FinalizeComposition() override { Trail().push_back("finalize"); }
  bool HandlesMovie(MovieImpl* movie) override { return movie && movie == GetMovie(); }

 private:
  UInt32 mSerial = 0;
};

// A 10 x 10 pixel square at (100, 100) pixels.
Bytes SquareMovie() { return MovieFile({Concat({SquareShapeTag(1), PlaceTag(1, 1, 2000, 2000)})}); }

class MovieIMETest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trail().clear();
    ASSERT_TRUE(mLoad.Load(SquareMovie()));
    HeapDesc desc;
    mHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"ime\"", desc);
    ASSERT_NE(mHeap, nullptr);
    mMovie = new (mHeap) MovieImpl(mHeap);
    PointerRoot* root = new PointerRoot(mMovie);
    root->Release();  // the movie holds it
    ASSERT_TRUE(root->SetRootMovie(mLoad.GetDef()));
    mMovie->Advance(0.0f, 0, false);
    mIME = Ptr<RecordingIME>::Adopt(new RecordingIME);
    ASSERT_TRUE(mMovie->SetState(kStateId_IMEManager, mIME.Get()));
    mIME->SetMovie(mMovie);
    Trail().clear();
  }
  void TearDown() override {
    if (mMovie) mMovie->Release();
    if (mHeap) mHeap->Release();
    Trail().clear();
  }
  static IMEEvent Commit(const Char32* text, UPInt length) { return IMEEvent(IMEEvent::kCommit, text, length); }
  void Pass() { mMovie->Advance(0.0f, 0, false); }

  Vyx::Test::ManualTicks mTicks;
  Vyx::Test::CheckedMovieFixture mLoad;
  Heap* mHeap = nullptr;
  MovieImpl* mMovie = nullptr;
  Ptr<RecordingIME> mIME;
};

TEST_F(MovieIMETest, IMEEventsGoToTheManagerAndTheirRecordsKeepTheirPlace) {
  const Char32 text[] = {'a', 'b'};
  EXPECT_EQ(mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 300, 300)), kHandle_Queued);
  EXPECT_EQ(mMovie->HandleEvent(Commit(text, 2)), kHandle_Queued) << "the manager's answer";
  EXPECT_EQ(mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, 300, 300)), kHandle_Queued);
  EXPECT_EQ(mMovie->HandleEvent(Commit(text, 1)), kHandle_Queued);
  EXPECT_EQ(Trail(), std::vector<std::string>({"event 2", "event 1"})) << "taken at once";
  Trail().clear();
  Pass();
  EXPECT_EQ(Trail(), std::vector<std::string>({"press", "record 1", "release", "record 2"}));
}

TEST_F(MovieIMETest, TheMoviesFocusAttachesAndDetachesTheManager) {
  mMovie->HandleEvent(MovieEvent(MovieEvent::kKillFocus));
  EXPECT_EQ(mIME->GetMovie(), nullptr);
  const Char32 text[] = {'a'};
  EXPECT_EQ(mMovie->HandleEvent(Commit(text, 1)), kHandle_NotTaken) << "an unfocused movie takes nothing";
  mMovie->HandleEvent(SetFocusEvent());
  EXPECT_EQ(mIME->GetMovie(), mMovie);
  EXPECT_EQ(Trail(), std::vector<std::string>({"detach", "attach"}));
}

TEST_F(MovieIMETest, PressesAndFocusChangesReachTheManager) {
  // The square takes the focus of the press on it; the active field is
  // what a press on it ends the composition of.
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 105, 105));
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, 105, 105));
  Pass();
  InteractiveObject* square = mMovie->GetFocusedObject(0);
  ASSERT_NE(square, nullptr);
  // The press moves the focus before the scripts hear it.
  EXPECT_EQ(Trail(), std::vector<std::string>({"focus none -> object", "press", "release"}));
  Trail().clear();
  mIME->SetActiveField(square);
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 300, 300));
  Pass();
  EXPECT_EQ(mIME->GetActiveField(), square) << "a press elsewhere leaves it";
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseUp, 300, 300));
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseDown, 105, 105));
  Pass();
  EXPECT_EQ(mIME->GetActiveField(), nullptr);
  EXPECT_EQ(Trail(), std::vector<std::string>({"focus object -> none", "press", "release", "finalize",
                                                "focus none -> object", "press"}));
}

TEST_F(MovieIMETest, TheMovieLetsGoOfTheManagerWhenItGoes) {
  mMovie->Release();
  mMovie = nullptr;
  EXPECT_EQ(mIME->GetMovie(), nullptr);
  EXPECT_EQ(Trail(), std::vector<std::string>({"gone", "detach"}));
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
