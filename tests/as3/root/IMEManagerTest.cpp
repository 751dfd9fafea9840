// The input-method manager of ActionScript 3 movies: compositions shown in
// the focused input field and commits typed there, in their place among
// the keys, with the events scripts hear; which fields take composed
// input; focus, presses and the movie's focus ending a composition; the
// IME movie's messages, path calls, focus filter, load and host functions.
#include "as3/root/IMEManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieEvent.h"
#include "movie/load/FileOpener.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/support/TempDir.h"
#include "text/TextEditor.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Ambrel::Test::SwfWriter;
using Bytes = Ambrel::Test::SwfWriter::Bytes;
using Lines = std::vector<std::string>;

// No length is passed on, so the text ends at its first zero character.
std::string Utf8(const std::u32string& text) {
  String out;
  out.AppendWide(reinterpret_cast<const Char32*>(text.c_str()));
  return out.ToCStr();
}

// "type:text" of a TextEvent (IMEEvent included) at its target, else
// "type"; "message" of an IMEEventEx is added the same way.
void RecordTextEvent(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // Gives null when the listener is called without arguments or with something other than an
  // Event, and such calls leave no entry.
  Event* event = argc ? NativeInstanceOf<Event>(argv[0], &kEventClassRecord) : nullptr;
  if (!event || event->GetPhase() == Event::kPhase_Capturing) return;
  std::string entry = event->GetType().ToCStr();
  // Both names are tried on each event. Reading a member the event lacks can leave an exception
  // pending, which is cleared at once so that it reaches neither the next read nor the dispatch.
  for (const char* name : {"text", "message"}) {
    CountedValue v;
    if (vm->GetPropertyOfValue(argv[0], Multiname(vm->GetPublicNamespace(), vm->InternConst(name)), &v) &&
        v.GetKind() == ValueKind::String && v.GetStringNode())
      entry += std::string(":") + ScriptString(v.GetStringNode()).ToCStr();
    if (vm->IsExceptionPending()) vm->ClearException();
  }
  Trail().Calls.push_back(entry);
}
// Accepts any number of arguments, so the argument check is left to RecordTextEvent itself.
const NativeMethodRecord kHeard = {RecordTextEvent, nullptr, "heard", nullptr,
                                   PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// The platform side: what the manager asked of it.
class RecordingHost : public Vyx::IMEHost {
 public:
  // Controller 0 alone uses the input method, which lets the focus filter test send controller 1
  // past it.
  bool NeedsIME(UInt32 controller) const override { return controller == 0; }
  void Reset() override { ++Resets; }
  // Copies the four floats, since the pointer is the caller's. Elements 0 and 2 are checked
  // against the field's width, 1 and 3 against its height.
  void SetCompositionRect(const float* rect) override { Rect.assign(rect, rect + 4); }
  void GetOSVersion(String* out) const override { *out = "Test 1.0"; }
  UInt32 Resets = 0;
  std::vector<float> Rect;
  // The switches in the order they came. Tests compare the whole list, so a repeated switch to the
  // same state would fail them.
  std::vector<bool> Switches;

 protected:
  void OnSwitch(bool on) override { Switches.push_back(on); }
};

// Records the calls of a host function with their first argument.
class RecordingFunction : public Vyx::HostFunctionHandler {
 public:
  void Call(const Vyx::HostFunctionCall& call) override {
    // A missing first argument and one that is not a string are both recorded as "?", so the
    // number of entries always equals the number of calls.
    const HostValue* first = call.ArgCount ? &call.pArgs[0] : nullptr;
    Calls.push_back(first && first->GetType() == HostValue::String ? first->GetString() : "?");
  }
  std::vector<std::string> Calls;
};

// An input field is simply one without the read-only bit, hence no bit of its own.
constexpr uint16_t kInputBit = 0;
constexpr uint16_t kReadOnlyBit = 0x0800;
constexpr uint16_t kPasswordBit = 0x1000;

Bytes EditTextTag(uint16_t id, uint16_t bits, const char* text) {
  SwfWriter tag;
  // The rectangle is in twips, 20 to a pixel: 2000 by 400 is 100 by 20 pixels. Bit 0x8000
  // announces that an initial text follows, so it goes with every field made here.
  tag.U16(id).Rect(0, 2000, 0, 400).Bits(0x8000 | bits, 16).String("").String(text);
  return SwfWriter().Tag(37, tag).GetBytes();
}

// An input field at depth 1 (0..100 by 0..20 pixels), a read-only one
// at 2 and a password field at 3, below one another.
Bytes FieldsMovie() {
  using namespace Ambrel::Vyx::Test;
  // The fields are 1000 twips, or 50 pixels, apart and only 20 high, so they don't overlap and a
  // press at (10, 10) meets the first one alone.
  return MovieFile({Ambrel::Test::Concat({EditTextTag(1, kInputBit, "in"), EditTextTag(2, kReadOnlyBit, "out"),
                                          EditTextTag(3, kPasswordBit, "pw"), PlaceTag(1, 1, 0, 0),
                                          PlaceTag(2, 2, 0, 1000), PlaceTag(3, 3, 0, 2000)})});
}

class IMEManagerTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for before going on.
    if (HasFatalFailure()) return;
    mpRoot->CreateVM();
    ASSERT_TRUE(PlayRootMovie(FieldsMovie()));
    // Advances by no time, which is enough to have the first frame's fields on the display list
    // before they are looked up.
    mpMovie->Advance(0.0f, 0, false);
    for (UInt32 depth = 1; depth <= 3; ++depth) {
      Vyx::DisplayObjectBase* placed = RootClip()->GetDisplayList().GetDisplayObjectAtDepth(RootClip(), depth);
      ASSERT_NE(placed, nullptr) << depth;
      // Guards the static_cast below, which checks nothing itself.
      ASSERT_EQ(placed->GetObjectType(), Vyx::TextField::kObjectType_TextField) << depth;
      mFields[depth - 1] = static_cast<TextFieldObject*>(placed);
    }
    mpManager = Ptr<IMEManager>::Adopt(new IMEManager);
    mpHost = Ptr<RecordingHost>::Adopt(new RecordingHost);
    mpManager->SetIMEHost(mpHost.Get());
    ASSERT_TRUE(mpMovie->SetState(Vyx::kStateId_IMEManager, mpManager.Get()));
    mpManager->SetMovie(mpMovie);
    // The listeners sit on the stage rather than on the fields, so one set hears whichever field
    // the event bubbles up from.
    CountedValue stage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
    for (const char* type : {"imeComposition", "textInput", "change"})
      Call(stage, "addEventListener", {StringValue(type), Listener(&kHeard)});
    // Forgets what the set-up caused, so the first Heard of a test starts from nothing.
    Trail() = ListenerTrail();
  }
  void TearDown() override {
    Trail() = ListenerTrail();
    // The movie and the manager are parted while both exist. The base TearDown comes last because
    // it takes the movie down.
    if (mpMovie) mpMovie->SetState(Vyx::kStateId_IMEManager, nullptr);
    if (mpManager) mpManager->OnMovieGone(mpMovie);
    mpManager.Clear();
    ScriptRootFixture::TearDown();
  }

  TextFieldObject* Input() const { return mFields[0]; }
  void Focus(Vyx::InteractiveObject* object) { mpMovie->SetFocusTo(object, 0, 1, nullptr); }
  // The event only points at the characters, and callers pass temporaries that are gone before
  // Step shows them. What waits in the queue must therefore have its own copy.
  UInt32 Compose(const std::u32string& text, SInt32 caret = -1) {
    return mpMovie->HandleEvent(Vyx::IMEEvent(Vyx::IMEEvent::kComposition,
                                              reinterpret_cast<const Char32*>(text.data()), text.size(), caret));
  }
  UInt32 Commit(const std::u32string& text) {
    return mpMovie->HandleEvent(
        Vyx::IMEEvent(Vyx::IMEEvent::kCommit, reinterpret_cast<const Char32*>(text.data()), text.size()));
  }
  // Queued input is worked off in Advance; passing no time keeps the movie's own timing out of the
  // result.
  void Step() { mpMovie->Advance(0.0f, 0, false); }
  std::string FieldText(Vyx::TextField* field) {
    String text;
    field->GetPlainText(&text);
    return text.ToCStr();
  }
  // The characters the field's lines show, the composition included.
  UInt32 ShownChars(Vyx::TextField* field) {
    Vyx::TextView* view = field->GetTextView();
    // Lays the text out first, as the stored lines would otherwise be those of the last layout.
    view->Format();
    UInt32 n = 0;
    for (UInt32 i = 0; i < view->GetLineStore().GetCount(); ++i) n += view->GetLineStore().GetLine(i)->GetCharCount();
    return n;
  }
  // Empties the trail as it returns it, so each call gives only what was heard since the one
  // before.
  Lines Heard() {
    Lines out = Trail().Calls;
    Trail() = ListenerTrail();
    return out;
  }

  TextFieldObject* mFields[3] = {};
  Ptr<IMEManager> mpManager;
  Ptr<RecordingHost> mpHost;
};

TEST_F(IMEManagerTest, ACompositionShowsInTheFocusedFieldAndItsCommitIsTypedOnce) {
  Focus(Input());
  EXPECT_TRUE(mpManager->IsEnabled());
  EXPECT_EQ(mpHost->Switches, std::vector<bool>{true});
  // Puts the caret behind "in", so the composition starts at 2 and the two committed characters
  // leave the cursor at 4.
  Input()->SetSelection(2, 2);
  const UInt32 before = ShownChars(Input());

  EXPECT_EQ(Compose(U"\u304B\u306A", 1), Vyx::kHandle_Queued);
  Vyx::TextEditor* editor = Input()->GetEditor();
  EXPECT_EQ(editor->GetComposition(), nullptr) << "shown when its record comes out of the queue";
  Step();
  ASSERT_NE(editor->GetComposition(), nullptr);
  EXPECT_EQ(editor->GetComposition()->GetStart(), 2u);
  EXPECT_EQ(editor->GetComposition()->GetCaretOffset(), 1);
  EXPECT_EQ(ShownChars(Input()), before + 2) << "the field's lines hold the composition";
  EXPECT_EQ(FieldText(Input()), "in") << "a composition is no text yet";
  String composing;
  mpManager->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), Utf8(U"\u304B\u306A").c_str());
  // The candidates show at the caret, inside the field's 100 x 20 pixels.
  ASSERT_EQ(mpHost->Rect.size(), 4u);
  EXPECT_GE(mpHost->Rect[0], 0.0f);
  EXPECT_LE(mpHost->Rect[2], 100.0f);
  EXPECT_LE(mpHost->Rect[1], mpHost->Rect[3]);
  EXPECT_LE(mpHost->Rect[3], 20.0f);
  EXPECT_EQ(Heard(), Lines()) << "scripts hear nothing while it is composed";

  EXPECT_EQ(Commit(U"\u4EEE\u540D"), Vyx::kHandle_Queued);
  Step();
  const std::string typed = Utf8(U"\u4EEE\u540D");
  // The order matters to scripts: the commit is announced first, then typed like other text, and
  // the change follows once the field holds it.
  EXPECT_EQ(Heard(), Lines({"imeComposition:" + typed, "textInput:" + typed, "change"}));
  EXPECT_EQ(FieldText(Input()), "in" + typed);
  EXPECT_EQ(editor->GetComposition(), nullptr);
  EXPECT_EQ(editor->GetCursorPos(), 4u);
  // The two committed characters take the place of the two composed ones, so the lines show as
  // many as before the commit.
  EXPECT_EQ(ShownChars(Input()), before + 2);
  mpManager->GetCompositionString(&composing);
  EXPECT_STREQ(composing.ToCStr(), "");
}

TEST_F(IMEManagerTest, CommitsKeepTheirPlaceAmongTheTypedCharacters) {
  Focus(Input());
  // Selects the whole of "in", so the first typed character replaces it and the later input
  // follows the caret.
  Input()->SetSelection(0, 2);
  mpMovie->HandleEvent(Vyx::CharEvent('x'));
  Commit(U"yy");
  mpMovie->HandleEvent(Vyx::CharEvent('z'));
  Step();
  EXPECT_EQ(FieldText(Input()), "xyyz") << "the selection gave way to the first character";
  // Only the commit brings an imeComposition event. Plain characters give textInput and change,
  // which tells the two kinds apart in the shared order.
  EXPECT_EQ(Heard(), Lines({"textInput:x", "change", "imeComposition:yy", "textInput:yy", "change", "textInput:z",
                            "change"}));
}

TEST_F(IMEManagerTest, OnlyAFocusedFieldThatTakesComposedInputTakesIt) {
  struct Case {
    const char* Name;
    int Field;  // index, -1 for none
    bool ScriptDisabled;
    UInt32 Result;
  } cases[] = {
      {"no focus", -1, false, Vyx::kHandle_NotTaken},
      {"read-only field", 1, false, Vyx::kHandle_NotTaken},
      {"password field", 2, false, Vyx::kHandle_NotTaken},
      {"input field with the IME off", 0, true, Vyx::kHandle_NotTaken},
      {"input field", 0, false, Vyx::kHandle_Queued},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Focus(c.Field < 0 ? nullptr : mFields[c.Field]);
    // The flag belongs to the input field in every round and is cleared again for the others, so
    // the disabled case leaves nothing behind for the last one.
    if (c.ScriptDisabled) Input()->SetTextFieldFlags(Vyx::TextField::kTF_IMEDisabled);
    else Input()->ClearTextFieldFlags(Vyx::TextField::kTF_IMEDisabled);
    Input()->SetSelection(2, 2);
    const UInt32 queued = mpMovie->GetInputQueue()->GetCount();
    EXPECT_EQ(Compose(U"k"), c.Result);
    EXPECT_EQ(Commit(U"k"), c.Result);
    // Input that is taken adds one record for the composition and one for the commit. Refused
    // input must not touch the queue at all.
    EXPECT_EQ(mpMovie->GetInputQueue()->GetCount(), queued + (c.Result ? 2u : 0u));
    Step();
  }
  // Only the last case types anything. Its composition of "k" is replaced by the commit of "k", so
  // one letter joins "in" rather than two.
  EXPECT_EQ(FieldText(Input()), "ink");
  for (int i : {1, 2}) EXPECT_EQ(mFields[i]->GetEditor() ? FieldText(mFields[i]) : "", i == 1 ? "out" : "pw");
}

TEST_F(IMEManagerTest, FocusLeavingAndPressesOnTheFieldEndTheComposition) {
  Focus(Input());
  Compose(U"ab");
  Step();
  ASSERT_NE(Input()->GetEditor()->GetComposition(), nullptr);
  // Focus moves to the read-only field, which ends the composition, resets the host and switches
  // the input method off in one go.
  Focus(mFields[1]);
  EXPECT_EQ(Input()->GetEditor()->GetComposition(), nullptr);
  EXPECT_EQ(mpHost->Resets, 1u);
  EXPECT_FALSE(mpManager->IsEnabled()) << "a read-only field takes no composed input";
  EXPECT_EQ(mpHost->Switches, std::vector<bool>({true, false}));

  Focus(Input());
  Compose(U"ab");
  Step();
  ASSERT_NE(Input()->GetEditor()->GetComposition(), nullptr);
  // A press inside the composed field ends the composition there.
  mpMovie->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseDown, 10, 10));
  mpMovie->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseUp, 10, 10));
  Step();
  EXPECT_EQ(Input()->GetEditor()->GetComposition(), nullptr);
  EXPECT_EQ(mpHost->Resets, 2u);
  // Neither of the two abandoned compositions of "ab" left a trace in the text.
  EXPECT_EQ(FieldText(Input()), "in");
}

TEST_F(IMEManagerTest, CommitsQueuedBeforeTheMovieLostFocusAreStillTyped) {
  Focus(Input());
  Input()->SetSelection(2, 2);
  Compose(U"ab");
  Commit(U"c");
  Compose(U"de");
  // The three records are still waiting at this point. Losing focus detaches the manager but
  // doesn't empty the queue, so the next Step still has the commit of "c" to type.
  mpMovie->HandleEvent(Vyx::MovieEvent(Vyx::MovieEvent::kKillFocus));
  EXPECT_FALSE(mpManager->IsAttached());
  EXPECT_EQ(Compose(U"f"), Vyx::kHandle_NotTaken) << "the movie takes no input without focus";
  Step();
  // Only the commit counts: the compositions "ab" and "de" around it were never text.
  EXPECT_EQ(FieldText(Input()), "inc");
  EXPECT_EQ(Input()->GetEditor()->GetComposition(), nullptr) << "a detached manager shows no composition";
  mpMovie->HandleEvent(Vyx::SetFocusEvent());
  EXPECT_TRUE(mpManager->IsAttached());
}

TEST_F(IMEManagerTest, EventsBeyondTheQueueDropTheOldestFirst) {
  Focus(Input());
  Input()->SetSelection(2, 2);
  // Three times the capacity makes sure the queue overflows. Each call still reports its event as
  // queued, since room is made by dropping older ones.
  const UPInt sent = 3 * Vyx::InputEventQueue::kCapacity;
  for (UPInt i = 0; i < sent; ++i) EXPECT_EQ(Commit(U"a"), Vyx::kHandle_Queued);
  Step();
  // The queue kept its last records, the manager as many events.
  EXPECT_EQ(FieldText(Input()), "in" + std::string(IMEManager::kMaxPending, 'a'));
  // Overflowing must not leave the manager stuck, so one more commit has to arrive, behind the
  // others.
  EXPECT_EQ(Commit(U"b"), Vyx::kHandle_Queued);
  Step();
  EXPECT_EQ(FieldText(Input()).back(), 'b');
}

// The IME movie's objects: a MovieClip (dynamic, so it can be given
// members) at the root, with listeners of the forwarded messages.
class IMEMovieObjectsTest : public IMEManagerTest {
 protected:
  // The clip is added to the root's display list through script, as a loaded IME movie's objects
  // would have a parent there too.
  CountedValue AddClip() {
    CountedValue clip = New("flash.display.MovieClip");
    Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {clip});
    return clip;
  }
  // Goes from the script value to the display object behind it, which is the form the manager's
  // setters and FilterFocus take.
  Vyx::DisplayObjectBase* DisplayOf(const CountedValue& v) {
    return mpRoot->GetLibrary()->PeekDisplayObject(mpRoot->GetLibrary()->AsDisplayInstance(v));
  }
};

TEST_F(IMEMovieObjectsTest, ForwardedMessagesReachTheListenersOfTheirTarget) {
  CountedValue langBar = AddClip(), status = AddClip();
  mpManager->SetLangBarObject(DisplayOf(langBar));
  mpManager->SetStatusWindowObject(DisplayOf(status));
  // Each clip listens for just one message type, so the trail shows both that a message reached
  // its target and that it went to no other.
  Call(langBar, "addEventListener", {StringValue("SetIMEName"), Listener(&kHeard)});
  Call(status, "addEventListener", {StringValue("SetCurrentLanguage"), Listener(&kHeard)});
  mpManager->SetIMEName("Anthy");
  mpManager->SetCurrentLanguage("ja");
  // Listeners of another type, or of a message for the other object, hear
  // nothing.
  mpManager->SetSupportedLanguages("ja,en");
  mpManager->DisplayStatusWindow("x");
  // The count is one past the last valid message index, and such an index has to be ignored.
  mpManager->ForwardMessage(Vyx::kIMEMessageCount, "out of range");
  EXPECT_EQ(Heard(), Lines({"SetIMEName:Anthy", "SetCurrentLanguage:ja"}));
  // A target that went leaves the messages with nobody.
  mpManager->SetLangBarObject(nullptr);
  mpManager->SetIMEName("again");
  EXPECT_EQ(Heard(), Lines());
}

TEST_F(IMEMovieObjectsTest, TheLanguageBarGetsTheHostFunctionOfItsMessages) {
  CountedValue langBar = AddClip();
  // Without a handler there is nothing to install, so the handler must be set before this call has
  // an effect. The second install below shows it.
  mpManager->InstallLangBarCallback(DisplayOf(langBar));
  EXPECT_FALSE(Call(langBar, "hasOwnProperty", {StringValue("SendLangBarMessage")}).GetBool())
      << "no handler, no function";
  Ptr<RecordingFunction> handler = Ptr<RecordingFunction>::Adopt(new RecordingFunction);
  mpManager->SetLangBarMessageHandler(handler.Get());
  mpManager->InstallLangBarCallback(DisplayOf(langBar));
  Call(langBar, "SendLangBarMessage", {StringValue("pick")});
  EXPECT_EQ(handler->Calls, std::vector<std::string>{"pick"});
}

TEST_F(IMEMovieObjectsTest, ObjectsOfTheIMEMovieNeverTakeTheFocus) {
  CountedValue list = AddClip(), plain = AddClip();
  // Marks the clip as the candidate list. The child added next has no such member and is
  // recognised through its parent.
  Write(list, "IsCandidateList", StringValue("yes"));
  CountedValue child = New("flash.display.Sprite");
  Call(list, "addChild", {child});
  Vyx::InteractiveObject* other = static_cast<Vyx::InteractiveObject*>(DisplayOf(plain));
  // The expected object is the one that ends up with the focus: the current field when the filter
  // refuses the move, otherwise the requested one.
  struct Case {
    const char* Name;
    Vyx::DisplayObjectBase* UnderPointer;
    Vyx::InteractiveObject* Next;
    Vyx::InteractiveObject* Expected;
  } cases[] = {
      {"a child of the candidate list", DisplayOf(child), other, Input()},
      {"the candidate list", DisplayOf(list), mFields[1], Input()},
      {"another object", DisplayOf(plain), other, other},
      {"nothing", nullptr, mFields[1], mFields[1]},
  };
  for (const Case& c : cases) EXPECT_EQ(mpManager->FilterFocus(0, Input(), c.Next, c.UnderPointer), c.Expected) << c.Name;
  // The pointer is over the candidate list's child, which would hold the focus back for controller
  // 0. For controller 1 the filter lets the move through and resets nothing.
  EXPECT_EQ(mpManager->FilterFocus(1, Input(), other, DisplayOf(child)), other) << "a controller without the IME";
  // Leaving a text field resets the host; the input method follows the
  // field that gets the focus.
  EXPECT_EQ(mpHost->Resets, 2u);
  // The input method was never on here, so leaving the field has nothing to switch off.
  EXPECT_EQ(mpHost->Switches, std::vector<bool>({}));
  mpManager->FilterFocus(0, nullptr, Input(), nullptr);
  EXPECT_EQ(mpHost->Switches, std::vector<bool>({true}));
}

#if defined(VYX_TEST_MOVIES_DIR)
std::string BuiltMovie(const char* name) {
  // A file that can't be opened gives an empty string, which SetUp takes as the sign to skip.
  std::ifstream in(std::string(VYX_TEST_MOVIES_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The movie with its root bound to className in place of Haxe's boot
// class.
std::string BindRootClass(const std::string& movie, const char* className) {
  std::vector<uint8_t> body;
  // Returns an empty string when the bytes can't be read as a movie.
  if (!Ambrel::Test::SwfBody(std::vector<uint8_t>(movie.begin(), movie.end()), &body)) return std::string();
  Bytes tags;
  Ambrel::Test::ForEachSwfTag(body, [&](uint32_t code, const uint8_t* data, size_t length) {
    // Tag 76 binds classes to characters. It is replaced by a table with one entry, character 0,
    // which is the movie's root; the other tags are copied with their contents unchanged.
    const Bytes tag = code == 76 ? SwfWriter().U16(1).U16(0).String(className).GetBytes() : Bytes(data, data + length);
    tags = Ambrel::Test::Concat({tags, SwfWriter().Tag(code, tag, true).GetBytes()});
  });
  const Bytes file = SwfWriter::File("FWS", 11, Ambrel::Test::Concat({tags, Ambrel::Test::End()}));
  return std::string(file.begin(), file.end());
}

// A root movie in a folder with the IME movie (ImeMovie.swf) beside it.
class IMEMovieLoadTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mDir.IsValid());
    const std::string haxe = BuiltMovie("ImeMovie.swf");
    // Skipping here ends SetUp before the manager exists, and TearDown still runs afterwards,
    // which is why it tests its pointers.
    if (haxe.empty()) GTEST_SKIP() << "the movie was not built (no haxe)";
    Write("ime.swf", BindRootClass(haxe, "ImeMovie"));
    // An empty root movie is enough: it only gives the IME movie's relative name a folder to start
    // from.
    const Bytes root = Ambrel::Vyx::Test::MovieFile({Bytes()});
    Write("root.swf", std::string(root.begin(), root.end()));
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    mDef = Ptr<Vyx::MovieDef>::Adopt(
        mLoader->CreateMovie((mDir.GetPath() + "/root.swf").c_str(), Vyx::kLoad_Inline, 0, true));
    ASSERT_TRUE(mDef && mpRoot->SetRootMovie(mDef.Get()));
    mpManager = Ptr<IMEManager>::Adopt(new IMEManager);
    mpHost = Ptr<FileCheckingHost>::Adopt(new FileCheckingHost);
    mpManager->SetIMEHost(mpHost.Get());
    ASSERT_TRUE(mpMovie->SetState(Vyx::kStateId_IMEManager, mpManager.Get()));
    mpManager->SetMovie(mpMovie);
  }
  void TearDown() override {
    if (mpManager) mpManager->OnMovieGone(mpMovie);
    if (mpMovie) mpMovie->SetState(Vyx::kStateId_IMEManager, nullptr);
    mpManager.Clear();
    ScriptRootFixture::TearDown();
  }
  // Within this fixture the name hides the Write that sets a member of a script object. The stream
  // is a temporary, so the file is closed and complete when the call returns.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(mDir.GetPath() + "/" + name, std::ios::binary).write(bytes.data(), long(bytes.size()));
  }
  void Frames(int count) {
    // Advances by the movie's full frame time, unlike the zero-time steps of the other fixture, so
    // frames really pass while the load goes on.
    for (int i = 0; i < count; ++i) mpMovie->Advance(mpMovie->GetFrameTime(), 0, false);
  }
  // content.name as the host reads it.
  HostValue Member(const HostValue& object, const char* name) {
    // A managed result brings a reference that the caller has to give back, as the test does for
    // the panel with ReleaseEntry.
    HostValue out;
    mpRoot->GetHostInterface()->GetMember(object.GetData(), name, &out);
    return out;
  }

  // Checks files with the default opener and builder.
  class FileCheckingHost : public RecordingHost {
   public:
    FileCheckingHost() {
      // Turns on the check that makes a missing file fail at once, and the opener registered next
      // is what the check uses to look for it.
      SetFileCheck(true);
      mStates.SetState(Vyx::kStateId_FileOpener, mOpener.Get());
    }
    Vyx::StateRegistry* GetStates() override { return &mStates; }

   private:
    Ptr<Vyx::FileOpener> mOpener = Ptr<Vyx::FileOpener>::Adopt(new Vyx::FileOpener);
    Vyx::StateRegistryImpl mStates;
  };

  Ambrel::Test::TempDir mDir{"vyx_imemovie"};
  Ptr<IMEManager> mpManager;
  Ptr<FileCheckingHost> mpHost;
};

TEST_F(IMEMovieLoadTest, TheLoadedMovieIsInitialisedOnTopOfTheStageAndAnswersPathCalls) {
  Ptr<RecordingFunction> handler = Ptr<RecordingFunction>::Adopt(new RecordingFunction);
  // Set before the load, because the movie's Init already sends a message and would otherwise find
  // no function to call.
  mpManager->SetIMEMessageHandler(handler.Get());
  mpManager->SetIMEMovieName("missing.swf");
  EXPECT_FALSE(mpManager->LoadIMEMovie()) << "the host checks that the file exists";
  // A failed check leaves the state untouched, so a load under another name can follow.
  EXPECT_EQ(mpManager->GetLoadState(), IMEManager::kLoad_None);
  mpManager->SetIMEMovieName("ime.swf");
  EXPECT_TRUE(mpManager->LoadIMEMovie());
  EXPECT_TRUE(mpManager->LoadIMEMovie()) << "a second call queues nothing";
  EXPECT_EQ(mpManager->GetLoadState(), IMEManager::kLoad_Loading);
  UInt32 entries = 0;
  // Counts by walking the movie's list; a single entry shows that the repeated call, though it
  // returned true, did not start a second load.
  for (Vyx::LoadQueueEntry* e = mpMovie->GetFirstLoadQueueEntry(); e; e = e->pNext) ++entries;
  EXPECT_EQ(entries, 1u);
  Frames(4);
  ASSERT_EQ(mpManager->GetLoadState(), IMEManager::kLoad_Loaded);
  const HostValue& content = mpManager->GetContent();
  ASSERT_TRUE(content.IsManaged());
  // Init ran with SendIMEMessage in place and told the host.
  EXPECT_EQ(handler->Calls, std::vector<std::string>{"ready"});
  HostValue inited = Member(content, "inited");
  EXPECT_TRUE(inited.GetType() == HostValue::Boolean && inited.GetBool());
  // The Loader that holds the content is the stage's last child.
  CountedValue contentValue;
  // The host's value is turned back into a script value to find its display object, whose parent
  // can then be compared with the stage's children.
  mpRoot->FromHostValue(content, &contentValue);
  Vyx::DisplayObjectBase* shown =
      mpRoot->GetLibrary()->PeekDisplayObject(mpRoot->GetLibrary()->AsDisplayInstance(contentValue));
  ASSERT_NE(shown, nullptr);
  const Vyx::DisplayList& stageChildren = Stage()->GetDisplayList();
  // The root movie is child 0 and the Loader child 1, so the IME movie is drawn above the root.
  ASSERT_EQ(stageChildren.GetCount(), 2u);
  EXPECT_EQ(shown->GetParent(), stageChildren.GetObject(1));

  HostValue result;
  const HostValue seven = HostValue::MakeInt(7);
  EXPECT_FALSE(mpManager->InvokeInIMEMovie("panel.select", &result, &seven, 1)) << "the answer is always false";
  // The method was given 7 and answers 14. The number may arrive as an integer or as a
  // floating-point value, and either is accepted.
  EXPECT_EQ(result.GetType() == HostValue::Int ? result.GetInt() : SInt32(result.GetNumber()), 14);
  HostValue panel = Member(content, "panel");
  HostValue chosen = Member(panel, "chosen");
  EXPECT_EQ(chosen.GetType() == HostValue::Int ? chosen.GetInt() : SInt32(chosen.GetNumber()), 7);
  HostValueArray::ReleaseEntry(&panel);
  // A path through a missing member calls nothing.
  HostValue untouched = HostValue::MakeInt(-1);
  // The -1 put in beforehand would be overwritten by any answer, so finding it again shows that
  // nothing was called.
  mpManager->InvokeInIMEMovie("nothing.select", &untouched, &seven, 1);
  EXPECT_EQ(untouched.GetInt(), -1);
  // One token calls the content's own method.
  mpManager->InvokeInIMEMovie("Init", nullptr, nullptr, 0);
  // The first call came from the load and the second from this one, so the path really ran Init
  // again.
  EXPECT_EQ(handler->Calls.size(), 2u);

  // Detach lets go of the content.
  mpManager->Detach();
  EXPECT_TRUE(mpManager->GetContent().IsUndefined());
  // Detach clears the content but not the load state, so kLoad_Loaded alone does not mean that
  // GetContent has something to offer.
  EXPECT_EQ(mpManager->GetLoadState(), IMEManager::kLoad_Loaded);
}
#endif

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
