// A C++ host drives the HostDrive Haxe movie in process through the
// movie's host calls: paths, InvokeFormat, a host function the movie
// calls, and the app's pause reaching the movie's onPaused.
#include "as3/root/HostValueArray.h"
#include "movie/display/HostValue.h"
#include "movie/display/MovieImpl.h"
#include "tests/app/InProcessMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace App {
namespace {

#if defined(VYX_TEST_MOVIES_DIR)

using Vyx::HostValue;

// Records what the movie hands to the host function and answers 42.
class AnswerHandler : public Vyx::HostFunctionHandler {
 public:
  // Runs when the movie calls the function made by CreateFunction. The return value goes back only
  // through pResult, and the recorded fields let the test check the call once Invoke has returned.
  void Call(const Vyx::HostFunctionCall& call) override {
    ArgCount = call.ArgCount;
    UserData = call.pUserData;
    // A null string is stored as empty, since assigning a null pointer to std::string is
    // undefined. With any other argument count Second keeps its earlier value.
    if (call.ArgCount == 2) Second = call.pArgs[1].GetString() ? call.pArgs[1].GetString() : "";
    *call.pResult = HostValue::MakeInt(42);
  }
  UInt32 ArgCount = 0;
  void* UserData = nullptr;
  std::string Second;
};

class HostDriveTest : public InProcessMovieTest {
 protected:
  void SetUp() override {
    // A skip or fatal failure in SetUp keeps the test body from running, so the tests use Movie
    // without checking it.
    if (!Start("HostDrive")) GTEST_SKIP() << "the movie was not built (no haxe)";
    Movie = App->GetMovie();
    ASSERT_NE(Movie, nullptr);
  }

  // A plain pointer got from App; the fixture doesn't release it.
  Vyx::MovieImpl* Movie = nullptr;
};

TEST_F(HostDriveTest, PathsReachTheRootClipItsMembersAndClasses) {
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"ready 5 42"});
  struct Case {
    const char* Path;
    // Compared as a whole word, so an extra or missing flag bit fails the case too.
    UInt32 TypeWord;
  } cases[] = {
      {"_root", 0x4a},       {"_root.x", HostValue::Number}, {"root.x", HostValue::Number},
      {"_level0.x", HostValue::Number}, {"_root.hero", 0x4a},        {"flash.display.Sprite", 0x48},
      {"_root.a", 0x48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    HostValue v;
    EXPECT_TRUE(Movie->GetVariable(&v, c.Path));
    EXPECT_EQ(v.TypeWord, c.TypeWord);
    // Each pass releases the value it fetched before the next path is tried.
    AS3::HostValueArray::ReleaseEntry(&v);
  }
  HostValue c;
  ASSERT_TRUE(Movie->GetVariable(&c, "_root.a.b.c"));
  EXPECT_EQ(c.TypeWord, UInt32(HostValue::Int));
  EXPECT_EQ(c.GetInt(), 42);
}

TEST_F(HostDriveTest, InvokeFormatCallsTheMoviesFunction) {
  TakeLines();
  // Two arguments serve three specifiers: 3 and "x" fill the first two parameters and the third
  // prints as undefined.
  EXPECT_TRUE(Movie->InvokeFormat("_root.onPaused", nullptr, "%d, %s %u", 3, "x"));
  // The unknown %q takes no argument and passes none on, so 1 still goes to %d and arrives as the
  // first parameter.
  EXPECT_TRUE(Movie->InvokeFormat("_root.onPaused", nullptr, "%q%d", 1));
  EXPECT_TRUE(Movie->InvokeFormat("_root.onPaused", nullptr, "%s %", "end"));
  // A path that names no function returns false and adds no line to those checked below.
  EXPECT_FALSE(Movie->InvokeFormat("_root.nothing", nullptr, "%d", 1));
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"3 x undefined", "1 undefined undefined",
                                                   "end undefined undefined"}));
}

TEST_F(HostDriveTest, TheMovieCallsAHostFunction) {
  TakeLines();
  Ptr<AnswerHandler> handler = Ptr<AnswerHandler>::Adopt(new AnswerHandler);
  // Only its address matters: the handler must get this same pointer back.
  int userData = 0;
  HostValue function, holder, result;
  ASSERT_TRUE(Movie->CreateFunction(&function, handler.Get(), &userData));
  ASSERT_TRUE(Movie->GetVariable(&holder, "_root.a"));
  // The function has to be in place as hostFn before callHost is invoked below.
  ASSERT_TRUE(holder.pInterface->SetMember(holder.GetData(), "hostFn", function));
  EXPECT_TRUE(Movie->Invoke("_root.callHost", &result, nullptr, 0));
  EXPECT_EQ(handler->ArgCount, 2u);
  EXPECT_EQ(handler->UserData, &userData);
  EXPECT_EQ(handler->Second, "two");
  // The handler's 42 comes back as callHost's own result, and the movie also prints it.
  EXPECT_EQ(result.GetInt(), 42);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"host answered 42"});
  AS3::HostValueArray::ReleaseEntry(&function);
  AS3::HostValueArray::ReleaseEntry(&holder);
}

TEST_F(HostDriveTest, PausingTheAppCallsOnPaused) {
  TakeLines();
  App->OnPause();
  // onPaused gets no arguments here, so all three of its parameters print as undefined.
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"undefined undefined undefined"});
  EXPECT_TRUE(Movie->IsPaused());
}

#endif

}  // namespace
}  // namespace App
}  // namespace Ambrel
