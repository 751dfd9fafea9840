/*
 * Runs the application on Linux through SDL, either in a window in real time or headless on a
 * virtual clock. Run prepares the clock or the clipboard, starts the app and enters one of two
 * loops, which both step the movie through OnUpdateFrame until ShouldStop. In a window, PumpEvents
 * hands SDL events to DispatchEvent, which turns them into movie events; a replay feeds
 * ApplyReplayEvent in the headless loop instead. Replayed keys are rebuilt as SDL events and sent
 * through DispatchEvent, so both paths share one key mapping. The small host classes that come
 * first give the app text input, composition, clipboard and cursor services, and must be
 * registered before the app's OnInit.
 */
#include "app/linux/LinuxView.h"

#include "app/GameApp.h"
#include "app/linux/InputReplay.h"
#include "kernel/MessageIds.h"
#include "kernel/MessageLog.h"
#include "kernel/Utf8.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <cstring>

namespace Ambrel {
namespace App {

using namespace Vyx;

namespace {

// event with the modifier byte of the keys held: pointer events carry it
// as key events do.
template <typename T>
T WithModifiers(T event, UInt8 modifiers) {
  // The copy keeps its own type T, so a mouse event is not cut down to its base, and a temporary
  // can be built, marked and sent in one expression.
  event.Modifiers = modifiers;
  return event;
}

// Records a replayed event may need beyond the queue's margin for moves
// (a key brings its character record).
constexpr UInt32 kReplayQueueMargin = InputEventQueue::kPointers + 2;

}  // namespace

// SdlTextInputHandler

void SdlTextInputHandler::OnFocusGained(bool multiline, const float* bounds) {
  (void)multiline;
  // bounds holds left, top, right and bottom in stage pixels. Without bounds or a movie the input
  // rectangle stays as it was, but text input still starts.
  MovieImpl* movie = mpApp->GetMovie();
  if (bounds && movie) {
    // Stage pixels to window pixels, as the movie maps pointer positions.
    const float sx = movie->GetViewScaleX() != 0.0f ? movie->GetViewScaleX() : 1.0f;
    // A scale of zero counts as 1, so the divisions below stay defined.
    const float sy = movie->GetViewScaleY() != 0.0f ? movie->GetViewScaleY() : 1.0f;
    SDL_Rect rect;
    // With an offset of 10 and a scale of 0.5, a left edge of 60 lands at (60 - 10) / 0.5 = 100.
    // Width and height are differences, so the offset drops out of them.
    rect.x = int((bounds[0] - movie->GetViewOffsetX()) / sx);
    rect.y = int((bounds[1] - movie->GetViewOffsetY()) / sy);
    rect.w = int((bounds[2] - bounds[0]) / sx);
    rect.h = int((bounds[3] - bounds[1]) / sy);
    SDL_SetTextInputRect(&rect);
  }
  SDL_StartTextInput();
}

// Ends what OnFocusGained started: SDL sends no more typed text until a field gains focus again.
void SdlTextInputHandler::OnFocusLost() { SDL_StopTextInput(); }

// SdlIMEHost

void SdlIMEHost::Reset() {
  // The count rises in headless runs too, where the SDL call is skipped.
  ++mResets;
  if (!mHeadless) SDL_ClearComposition();
}

// The rectangle is recorded before the headless test, so mRect is current in both modes. Its
// values go to SDL as they are, without the stage mapping that OnFocusGained applies.
void SdlIMEHost::SetCompositionRect(const float* rect) {
  for (UInt32 i = 0; i < 4; ++i) mRect[i] = rect[i];
  if (mHeadless) return;
  SDL_Rect r;
  r.x = int(rect[0]);
  r.y = int(rect[1]);
  // The cast drops the fraction and the 1 makes up for it, so an empty rectangle still covers one
  // pixel: 10.2 to 10.2 gives a width of 1.
  r.w = int(rect[2] - rect[0]) + 1;
  r.h = int(rect[3] - rect[1]) + 1;
  SDL_SetTextInputRect(&r);
}

void SdlIMEHost::GetOSVersion(String* out) const {
  struct utsname names;
  // On failure out keeps what the caller put there.
  if (uname(&names) != 0) return;
  *out = String::Concat3(names.sysname, " ", names.release);
}

// Switching off drops a composition in progress; switching on needs no call to SDL.
void SdlIMEHost::OnSwitch(bool on) {
  if (!on && !mHeadless) SDL_ClearComposition();
}

// SdlClipboard

const WideStringBuffer& SdlClipboard::GetText() {
  // Outside text is fetched only when someone asks, here and in the two methods below, so a copy
  // made in another program is seen at the next paste with no clipboard event to watch.
  TakeOutsideText();
  return TextClipboard::GetText();
}

TextDocument* SdlClipboard::GetStyledText() {
  TakeOutsideText();
  return TextClipboard::GetStyledText();
}

bool SdlClipboard::HasStyledText() {
  TakeOutsideText();
  return TextClipboard::HasStyledText();
}

void SdlClipboard::OnTextStored(const Char32* text, UPInt length) {
  // This copy is what TakeOutsideText compares with the system clipboard. It is refreshed even for
  // text that came from outside, so the same text is not taken in twice; only the write back to
  // the system is left out then.
  mLastStored.Clear();
  mLastStored.AppendWide(text, SPInt(length));
  if (!mTakingOutsideText) SDL_SetClipboardText(mLastStored.ToCStr());
}

void SdlClipboard::TakeOutsideText() {
  // An empty system clipboard (or one holding no text) keeps ours.
  if (!SDL_HasClipboardText()) return;
  // SDL hands over a buffer that the caller must release, hence the SDL_free on the way out,
  // whether or not the text was used.
  char* outside = SDL_GetClipboardText();
  // Text equal to the last stored is our own copy coming back. Taking it again would store it as
  // plain text over the styled text held.
  if (outside && std::strcmp(outside, mLastStored.ToCStr()) != 0) {
    WideStringBuffer wide;
    if (wide.AssignUtf8(outside)) {
      // Raised only around SetText, so OnTextStored does not send the text back to the clipboard
      // it was just read from.
      mTakingOutsideText = true;
      SetText(wide.ToWStr(), wide.GetLength());
      mTakingOutsideText = false;
    }
  }
  SDL_free(outside);
}

// SdlUserEventHandler

SdlUserEventHandler::~SdlUserEventHandler() {
  // A slot is null when its cursor was not needed or could not be made.
  for (SDL_Cursor* cursor : mpCursors)
    if (cursor) SDL_FreeCursor(cursor);
}

// Headless runs write cursor changes to the log in place of calling SDL; scale mode changes are
// logged in both modes.
void SdlUserEventHandler::HandleEvent(Vyx::MovieImpl*, const Vyx::MovieEvent& event) {
  MessageLog* log = mpApp->GetLog();
  switch (event.Type) {
    case Vyx::MovieEvent::kShowCursor:
    case Vyx::MovieEvent::kHideCursor: {
      const bool show = event.Type == Vyx::MovieEvent::kShowCursor;
      if (mHeadless)
        LogFormatted(log, kMsg_ScriptNotice, "user event: %s cursor\n", show ? "show" : "hide");
      else
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
      break;
    }
    case Vyx::MovieEvent::kMouseCursorChange: {
      // The downcast rests on the event's type alone, so an event of this type must be a
      // MouseCursorEvent.
      const UInt32 kind = static_cast<const Vyx::MouseCursorEvent&>(event).Cursor;
      // Hand and I-beam have their own system cursors; every other kind
      // (the button cursor, automatic) shows the arrow.
      const UInt32 index = kind == 1 || kind == 2 ? kind : 0;
      // Both tables are indexed by the cursor kind and must keep the same order: kind 1 is the
      // hand, kind 2 the I-beam, and a kind such as 5 falls to index 0.
      static const SDL_SystemCursor kSystem[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                                 SDL_SYSTEM_CURSOR_IBEAM};
      static const char* const kNames[3] = {"arrow", "hand", "ibeam"};
      if (mHeadless) {
        LogFormatted(log, kMsg_ScriptNotice, "user event: %s cursor\n", kNames[index]);
        break;
      }
      // Each cursor is made at its first use and kept for later. If SDL cannot make it, the
      // present cursor stays and the next event tries again.
      if (!mpCursors[index]) mpCursors[index] = SDL_CreateSystemCursor(kSystem[index]);
      if (mpCursors[index]) SDL_SetCursor(mpCursors[index]);
      break;
    }
    case Vyx::MovieEvent::kScaleModeScaled:
    case Vyx::MovieEvent::kScaleModeNoScale:
      LogFormatted(log, kMsg_ScriptNotice, "user event: scale mode %s\n",
                   event.Type == Vyx::MovieEvent::kScaleModeScaled ? "scaled" : "no scale");
      break;
    default:
      break;
  }
}

// LinuxView

LinuxView::LinuxView(GameApp* app) : mpApp(app) {
  // Adopt takes over the reference that new creates, without adding one.
  Ptr<SdlTextInputHandler> input = Ptr<SdlTextInputHandler>::Adopt(new SdlTextInputHandler(app));
  Ptr<SdlTouchSupport> touch = Ptr<SdlTouchSupport>::Adopt(new SdlTouchSupport);
  if (input) app->AddHostState(input.Get());
  if (touch) app->AddHostState(touch.Get());
  const bool headless = app->GetArgs().IsSet(Platform::kArgHeadless);
  Ptr<SdlUserEventHandler> events = Ptr<SdlUserEventHandler>::Adopt(new SdlUserEventHandler(app, headless));
  if (events) app->AddHostState(events.Get());
  // Kept as a member, unlike the handlers above, because SendComposition asks it whether
  // compositions are switched on.
  mpIMEHost = Ptr<SdlIMEHost>::Adopt(new SdlIMEHost(headless));
  if (mpIMEHost) app->SetIMEHost(mpIMEHost.Get());
}

LinuxView::~LinuxView() {
  // The tick source is reset before the clock is deleted, so the timer is not left pointing at
  // freed memory. Only a headless Run creates the clock.
  if (mpClock) {
    TickTimer::SetTickSource(nullptr);
    delete mpClock;
  }
}

void LinuxView::EnterForeground() {
  // Run and the window's focus events both call this; the flag lets only a real change reach the
  // app.
  if (mForeground) return;
  mForeground = true;
  mpApp->OnResume();
}

void LinuxView::EnterBackground() {
  // Run calls this once more at its end, so a window that had already lost focus is not paused
  // twice.
  if (!mForeground) return;
  mForeground = false;
  mpApp->OnPause();
  mpApp->WaitForFrame();
}

bool LinuxView::Run() {
  const Platform::Args& args = mpApp->GetArgs();
  const bool headless = args.IsSet(Platform::kArgHeadless);
  if (headless) {
    // The virtual clock starts at the system's present time and is installed before MarkStart and
    // OnInit, so the start time and the first frame are measured on it. After that only
    // RunHeadless moves it.
    mpClock = new VirtualClock(TickTimer::GetSystemTicks());
    TickTimer::SetTickSource(mpClock);
  } else {
    // Only windowed runs use the system clipboard, so a headless run neither reads nor changes it.
    Ptr<SdlClipboard> clipboard = Ptr<SdlClipboard>::Adopt(new SdlClipboard);
    if (clipboard) mpApp->AddHostState(clipboard.Get());
  }
  mpApp->MarkStart();
  // A failed start returns before EnterForeground, so there is no resume to undo.
  if (!mpApp->OnInit()) return false;
  mFramesRun = 1;  // the first advance ran the first frame
  const SInt32 frames = args.GetInt(Platform::kArgFrames, 0);
  // Zero or a negative count means no limit.
  const UInt32 limit = frames > 0 ? UInt32(frames) : 0;
  EnterForeground();
  const bool ok = headless ? RunHeadless(limit) : RunWindowed(limit);
  EnterBackground();
  return ok;
}

bool LinuxView::ShouldStop(UInt32 frames) const {
  // The first frame counts: with a limit of 60, the headless loop runs 59 more. A limit of 0
  // leaves only the quit flag and the exit timeout.
  return mpApp->IsQuitting() || (frames && mFramesRun >= frames) || mpApp->IsExitTimeoutReached();
}

bool LinuxView::RunHeadless(UInt32 frames) {
  const float frameTime = mpApp->GetFrameTime();
  // Frame n ends n frame times after the start, to the nearest
  // microsecond: whole-microsecond steps would lose a frame time's
  // fraction every frame (1 s in 300,000 at 30 fps).
  const double frameMicros = double(frameTime) * 1e6;
  UInt64 advanced = 0;
  UInt64 frame = 0;
  // Each frame's events follow it: they go through an advance of no time,
  // which handles input after the frame's scripts and steps nothing. The
  // first frame ran in OnInit.
  if (mpReplay && ApplyReplayFrame()) mpApp->OnUpdateFrame(0.0f);
  while (!ShouldStop(frames)) {
    // At 30 fps the frames end at 33333, 66667 and 100000 microseconds, so the clock moves by
    // 33333, 33334 and 33333. Rounding the end and not the step keeps the error from adding up.
    const UInt64 end = UInt64(double(++frame) * frameMicros + 0.5);
    // The clock moves before the update, so scripts of this frame read the time at its end.
    mpClock->Advance(end - advanced);
    advanced = end;
    mpApp->OnUpdateFrame(frameTime);
    ++mFramesRun;
    if (mpReplay && ApplyReplayFrame()) mpApp->OnUpdateFrame(0.0f);
  }
  return true;
}

bool LinuxView::RunWindowed(UInt32 frames) {
  // Typed text flows only while an editable field has focus; compositions
  // longer than an event's text come whole.
  SDL_StopTextInput();
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Whole microseconds: at 60 ticks a second this would be 16666.
  const UInt64 tickMicros = 1000000 / kTicksPerSecond;
  const double frameMicros = double(mpApp->GetFrameTime()) * 1e6;
  UInt64 last = TickTimer::GetTicks();
  UInt64 next = last + tickMicros;
  double movieMicros = 0.0;
  while (!ShouldStop(frames)) {
    // A quit or close event stops the loop here, before another tick is run.
    if (!PumpEvents()) mpApp->SetQuit(true);
    if (mpApp->IsQuitting()) break;
    UInt64 now = TickTimer::GetTicks();
    // The test also keeps the unsigned difference below from wrapping round.
    if (now < next) {
      SleepMicroseconds(next - now);
      now = TickTimer::GetTicks();
    }
    next += tickMicros;
    // With ticks of 10000, a tick due at 20000 but reached at 55000 sets the next one to 65000,
    // not 30000.
    if (next < now) next = now + tickMicros;  // fell behind: no burst of ticks
    const UInt64 elapsed = now - last;
    // Updated before the foreground test, so time spent in the background is dropped and does not
    // reach the movie as one long step on return. Events are still pumped meanwhile, or focus
    // could not come back.
    last = now;
    if (!mForeground) continue;
    mpApp->OnUpdateFrame(float(double(elapsed) / 1e6));
    movieMicros += double(elapsed);
    // Ticks and movie frames differ in length here, so frames are counted from the time given to
    // the movie: at 30 fps, 110000 microseconds make 1 + 3 = 4.
    if (frameMicros > 0.0) mFramesRun = 1 + UInt32(movieMicros / frameMicros);
  }
  return true;
}

bool LinuxView::PumpEvents() {
  bool running = true;
  SDL_Event event;
  // The queue is emptied even after a quit event, and the quit is reported at the end.
  while (SDL_PollEvent(&event))
    if (!DispatchEvent(event)) running = false;
  return running;
}

namespace {

// Decodes size bytes of UTF-8 into out; the characters.
UPInt DecodeText(const char* utf8, UPInt size, WideStringBuffer* out) {
  // Text that fails to decode gives 0, which callers treat like empty text.
  return out->AssignUtf8(utf8, SPInt(size)) ? out->GetLength() : 0;
}

// The characters of the first size bytes of UTF-8.
UInt32 CharsIn(const char* utf8, UPInt size) {
  UInt32 n = 0;
  // Counts whole characters, not bytes: a two-byte letter followed by "a" is 3 bytes and counts 2.
  for (const char* p = utf8, *end = utf8 + size; p < end; ++n) Utf8::DecodeNextChar(&p, end);
  return n;
}

// The text of an SDL text event, which fills its buffer without a zero
// when the text is that long.
UPInt TextSize(const char* text, UPInt capacity) {
  UPInt size = 0;
  while (size < capacity && text[size]) ++size;
  return size;
}

}  // namespace

void LinuxView::SendComposition(const char* utf8, UPInt size, SInt32 caretChars) {
  // Switched off, the system's composition is not shown.
  if (mpIMEHost && !mpIMEHost->IsOn()) return;
  WideStringBuffer text;
  const UPInt length = DecodeText(utf8, size, &text);
  const bool taken =
      mpApp->HandleEvent(IMEEvent(IMEEvent::kComposition, text.ToWStr(), length, caretChars)) != kHandle_NotTaken;
  // This flag decides how DispatchEvent reads the next SDL_TEXTINPUT: as a commit, or as typing.
  // Empty text, or a composition nobody took, clears it.
  mComposing = taken && length != 0;
}

void LinuxView::SendCommit(const char* utf8, UPInt size) {
  // Cleared before the length test, so an empty commit ends the composition too.
  mComposing = false;
  WideStringBuffer text;
  const UPInt length = DecodeText(utf8, size, &text);
  if (!length) return;
  // When nothing takes the commit as a whole, its characters are sent one by one as if typed.
  if (mpApp->HandleEvent(IMEEvent(IMEEvent::kCommit, text.ToWStr(), length)) != kHandle_NotTaken) return;
  for (UPInt i = 0; i < length; ++i) mpApp->HandleEvent(CharEvent(text.ToWStr()[i]));
}

SInt32 LinuxView::FindTouch(SInt64 fingerId) const {
  // An id is left in its slot after the finger lifts, so it counts only while the slot is in use.
  for (UInt32 i = 0; i < kMaxTouches; ++i)
    if (mTouchUsed[i] && mTouchIds[i] == fingerId) return SInt32(i);
  return -1;
}

// Returns false only for a quit or a window close; an event that is ignored still returns true.
bool LinuxView::DispatchEvent(const SDL_Event& event) {
  const Platform::ViewConfig& view = mpApp->GetViewConfig();
  switch (event.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          EnterBackground();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          EnterForeground();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          mpApp->OnSize(event.window.data1, event.window.data2);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          return false;
        default:
          break;
      }
      break;
    case SDL_MOUSEMOTION:
      // SDL also makes mouse events out of touches. They are skipped here and in the button and
      // wheel cases, because the finger events below already report them.
      if (event.motion.which == SDL_TOUCH_MOUSEID) break;
      mpApp->HandleEvent(
          WithModifiers(MouseEvent(MovieEvent::kMouseMove, float(event.motion.x), float(event.motion.y)),
                        HeldModifiers()));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.which == SDL_TOUCH_MOUSEID) break;
      // Left, right, middle become buttons 0, 1, 2.
      UInt32 button = 32;
      // A button other than these three keeps the value 32.
      if (event.button.button == SDL_BUTTON_LEFT) button = 0;
      else if (event.button.button == SDL_BUTTON_RIGHT) button = 1;
      else if (event.button.button == SDL_BUTTON_MIDDLE) button = 2;
      const UInt32 type = event.type == SDL_MOUSEBUTTONDOWN ? MovieEvent::kMouseDown : MovieEvent::kMouseUp;
      mpApp->HandleEvent(
          WithModifiers(MouseEvent(type, float(event.button.x), float(event.button.y), button), HeldModifiers()));
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
      int x = 0, y = 0;
      // The wheel event's x and y are scroll amounts, so the pointer position is asked for
      // separately.
      SDL_GetMouseState(&x, &y);
      // A flipped device reports the opposite sign, so -1 becomes 1 and both kinds scroll alike.
      const SInt32 delta = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      mpApp->HandleEvent(
          WithModifiers(MouseEvent(MovieEvent::kMouseWheel, float(x), float(y), 0, 0, float(delta)), HeldModifiers()));
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A key's event carries the modifiers as they are after it.
      mKeyModifiers = event.key.keysym.mod;
      const UInt32 code = MapKeyCode(event.key.keysym.sym);
      // A key without a code sends nothing, but the modifiers it reported have already been kept.
      if (!code) break;
      const UInt8 modifiers = MapModifiers(event.key.keysym.mod);
      const bool down = event.type == SDL_KEYDOWN;
      // Printable characters arrive as text input; Enter is a character of
      // its own.
      const UInt32 charCode = down && code == 13 ? 13 : 0;
      // Pressing Enter sends 13 as key code, control character and character; its release sends 0
      // as the character.
      mpApp->HandleEvent(KeyEvent(down ? MovieEvent::kKeyDown : MovieEvent::kKeyUp, code, ControlCharOf(code),
                                  charCode, modifiers, 0));
      break;
    }
    case SDL_TEXTINPUT: {
      const char* text = event.text.text;
      const UPInt size = TextSize(text, sizeof(event.text.text));
      // After a composition the text is its commit; otherwise typing.
      if (mComposing) {
        SendCommit(text, size);
        break;
      }
      const char* p = text;
      const char* end = text + size;
      while (p < end) {
        const UInt32 c = Utf8::DecodeNextChar(&p, end);
        if (c) mpApp->HandleEvent(CharEvent(c));
      }
      break;
    }
    case SDL_TEXTEDITING: {
      // start: the cursor, in characters.
      const char* text = event.edit.text;
      SendComposition(text, TextSize(text, sizeof(event.edit.text)), event.edit.start);
      break;
    }
    case SDL_TEXTEDITING_EXT: {
      // The application frees the text of this kind.
      char* text = event.editExt.text;
      if (!text) break;
      SendComposition(text, std::strlen(text), event.editExt.start);
      // Released only after SendComposition has decoded the text into its own buffer.
      SDL_free(text);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // A finger keeps its slot from down to up. A new finger takes the lowest free slot, a
      // repeated down reuses its own, and moves or lifts of a finger without a slot are dropped.
      SInt32 slot = FindTouch(event.tfinger.fingerId);
      if (event.type == SDL_FINGERDOWN && slot < 0) {
        for (UInt32 i = 0; i < kMaxTouches && slot < 0; ++i)
          if (!mTouchUsed[i]) slot = SInt32(i);
        if (slot < 0) break;  // more fingers than pointers
        mTouchUsed[slot] = true;
        mTouchIds[slot] = event.tfinger.fingerId;
      }
      if (slot < 0) break;
      UInt32 type = MovieEvent::kTouchMove;
      if (event.type == SDL_FINGERDOWN) type = MovieEvent::kTouchBegin;
      else if (event.type == SDL_FINGERUP) type = MovieEvent::kTouchEnd;
      // The lowest finger in use is the primary one.
      bool primary = true;
      // With slots 0 and 1 in use, slot 1 is not primary; once slot 0 is lifted, the next event of
      // slot 1 is.
      for (SInt32 i = 0; i < slot; ++i)
        if (mTouchUsed[i]) primary = false;
      // SDL gives finger positions as fractions of the window, so 0.25 in a view 800 wide becomes
      // 200. Touch ids are the slot plus one and so start at 1.
      TouchEvent touch(type, UInt32(slot) + 1, event.tfinger.x * float(view.Width),
                       event.tfinger.y * float(view.Height), primary);
      float pressure = event.tfinger.pressure * 255.0f;
      // Clamped before the cast, since converting a float outside the byte's range is undefined. A
      // pressure of 0.5 becomes 127.
      touch.Pressure = UInt8(pressure < 0.0f ? 0.0f : (pressure > 255.0f ? 255.0f : pressure));
      touch.Modifiers = HeldModifiers();
      mpApp->HandleEvent(touch);
      // The slot is freed after the end event has gone out, and the next finger down may then get
      // the same id.
      if (event.type == SDL_FINGERUP) mTouchUsed[slot] = false;
      break;
    }
    default:
      break;
  }
  return true;
}

bool LinuxView::ApplyReplayFrame() {
  UPInt count = 0;
  const ReplayEvent* events = mpReplay->TakeFrame(&count);
  for (UPInt i = 0; i < count; ++i) {
    // A full queue drops its oldest record, and a nearly full one folds
    // moves into the pending position: long frames of events are handed
    // over in parts, each taken by an advance of no time, so every event
    // keeps a record of its own.
    MovieImpl* movie = mpApp->GetMovie();
    // Checked before each event, with the movie and the count read afresh, because the previous
    // event may have queued records or run an advance.
    if (movie && movie->GetInputQueue()->GetCount() + kReplayQueueMargin >= InputEventQueue::kCapacity)
      mpApp->OnUpdateFrame(0.0f);
    ApplyReplayEvent(events[i]);
  }
  // True tells RunHeadless to run an advance of no time for the events still queued.
  return count != 0;
}

void LinuxView::ApplyReplayEvent(const ReplayEvent& event) {
  if (event.HasPosition) {
    // Stage pixels to window pixels: the viewport matrix maps stage twips.
    MovieImpl* movie = mpApp->GetMovie();
    // A pixel is 20 twips, so X = 100 enters the matrix as 2000. An event without a position uses
    // the last point stored here, and without a movie the stage position is used unchanged.
    const Render::PointF stage(event.X * 20.0f, event.Y * 20.0f);
    const Render::PointF p = movie ? movie->GetViewportMatrix().Transform(stage) : Render::PointF(event.X, event.Y);
    mReplayX = p.x;
    mReplayY = p.y;
  }
  switch (event.Type) {
    case ReplayEvent::kMouseMove:
      mpApp->HandleEvent(WithModifiers(MouseEvent(MovieEvent::kMouseMove, mReplayX, mReplayY), HeldModifiers()));
      break;
    case ReplayEvent::kMouseDown:
    case ReplayEvent::kMouseUp: {
      const UInt32 type = event.Type == ReplayEvent::kMouseDown ? MovieEvent::kMouseDown : MovieEvent::kMouseUp;
      // The file counts every press, so the movie pairs none by time.
      const UInt32 clicks = event.Type == ReplayEvent::kMouseDown ? event.ClickIndex + 1u : 0u;
      mpApp->HandleEvent(
          WithModifiers(MouseEvent(type, mReplayX, mReplayY, event.Button, 0, 0.0f, clicks), HeldModifiers()));
      break;
    }
    case ReplayEvent::kMouseWheel:
      mpApp->HandleEvent(WithModifiers(
          MouseEvent(MovieEvent::kMouseWheel, mReplayX, mReplayY, 0, 0, float(event.Lines)), HeldModifiers()));
      break;
    case ReplayEvent::kKeyDown:
    case ReplayEvent::kKeyUp: {
      const bool down = event.Type == ReplayEvent::kKeyDown;
      // A release of a key that is not held is dropped, for instance after lost focus has emptied
      // the table.
      if (!UpdateReplayHeldKeys(event.SdlKey, down)) break;
      // The key's own event already carries (or no longer carries) its
      // modifier, as SDL reports it; lock keys toggle on press.
      UInt32 bit = 0;
      switch (event.SdlKey) {
        case SDLK_LSHIFT: bit = KMOD_LSHIFT; break;
        case SDLK_RSHIFT: bit = KMOD_RSHIFT; break;
        case SDLK_LCTRL: bit = KMOD_LCTRL; break;
        case SDLK_RCTRL: bit = KMOD_RCTRL; break;
        case SDLK_LALT: bit = KMOD_LALT; break;
        case SDLK_RALT: bit = KMOD_RALT; break;
        case SDLK_CAPSLOCK:
          if (down) mReplayModifiers ^= KMOD_CAPS;
          break;
        case SDLK_NUMLOCKCLEAR:
          if (down) mReplayModifiers ^= KMOD_NUM;
          break;
        default:
          break;
      }
      // Left and right keys have bits of their own, so releasing left Shift while right Shift is
      // down still leaves Shift held.
      if (bit && down) mReplayModifiers |= bit;
      else if (bit) mReplayModifiers &= ~bit;
      // A key without an SDL code has nothing to map.
      if (!event.SdlKey) break;
      SDL_Event sdl;
      // Zeroed first, so every field not set below has a known value.
      SDL_memset(&sdl, 0, sizeof(sdl));
      sdl.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      sdl.key.keysym.sym = event.SdlKey;
      sdl.key.keysym.mod = UInt16(mReplayModifiers);
      DispatchEvent(sdl);
      break;
    }
    case ReplayEvent::kTextInput:
      mpApp->HandleEvent(CharEvent(event.CodePoint));
      break;
    case ReplayEvent::kFocusGained:
      mpApp->HandleEvent(SetFocusEvent());
      break;
    case ReplayEvent::kFocusLost:
      // The window no longer hears the keys held.
      for (SInt32& key : mReplayHeldKeys) key = 0;
      mpApp->HandleEvent(MovieEvent(MovieEvent::kKillFocus));
      break;
    case ReplayEvent::kImePreedit: {
      // The caret stands at the cursor's start.
      const char* text = mpReplay->GetText(event);
      // The recorded cursor is a byte offset, while the composition event wants characters. A
      // negative start is passed on as -1.
      const SInt32 caret = event.CursorStart < 0 ? -1 : SInt32(CharsIn(text, UPInt(event.CursorStart)));
      SendComposition(text, event.TextSize, caret);
      break;
    }
    case ReplayEvent::kImeCommit:
      SendCommit(mpReplay->GetText(event), event.TextSize);
      break;
    case ReplayEvent::kTextCommand:
      mpApp->HandleEvent(TextCommandEvent(event.Action, event.ExtendSelection != 0));
      break;
    case ReplayEvent::kSetClipboardText: {
      MovieImpl* movie = mpApp->GetMovie();
      if (!movie) break;
      // The commands queued before it paste the text they found.
      if (movie->GetInputQueue()->GetCount()) mpApp->OnUpdateFrame(0.0f);
      // Text that does not decode, or a movie without this state, leaves the clipboard as it was.
      Ptr<State> state = Ptr<State>::Adopt(movie->GetState(kStateId_TextEditing));
      WideStringBuffer wide;
      if (state && wide.AssignUtf8(mpReplay->GetText(event), SPInt(event.TextSize)))
        static_cast<TextClipboard*>(state.Get())->SetText(wide.ToWStr(), wide.GetLength());
      break;
    }
    default:
      break;
  }
}

bool LinuxView::UpdateReplayHeldKeys(SInt32 sdlKey, bool down) {
  // The result says whether to go on with the event. Key 0 is let through untracked, since 0 marks
  // a free slot in the table.
  if (!sdlKey) return true;
  SInt32* slot = nullptr;
  for (SInt32& key : mReplayHeldKeys)
    if (key == sdlKey) slot = &key;
  if (!down) {
    if (!slot) return false;
    *slot = 0;
    return true;
  }
  // A key held again repeats; past the table's room keys are not tracked.
  for (SInt32& key : mReplayHeldKeys)
    if (!slot && !key) slot = &key;
  // A key already held writes to its own slot again, so it fills only one and a single release
  // clears it.
  if (slot) *slot = sdlKey;
  return true;
}

UInt8 LinuxView::ControlCharOf(UInt32 keyCode) {
  switch (keyCode) {
    // Backspace, Tab, Enter and Escape have key codes equal to their ASCII control characters.
    // Delete does not: 46 is the full stop in ASCII, hence the 127.
    case 8: case 9: case 13: case 27: return UInt8(keyCode);
    case 46: return 127;  // Delete
    default: return 0;
  }
}

UInt8 LinuxView::MapModifiers(UInt32 mod) {
  UInt8 out = 0;
  if (mod & KMOD_SHIFT) out |= MovieEvent::kMod_Shift;
  if (mod & KMOD_CTRL) out |= MovieEvent::kMod_Control;
  if (mod & KMOD_ALT) out |= MovieEvent::kMod_Alt;
  if (mod & KMOD_CAPS) out |= MovieEvent::kMod_CapsLock;
  if (mod & KMOD_NUM) out |= MovieEvent::kMod_NumLock;
  // Added to the plain bit: right Shift gives both Shift and RightSide. It does not tell which
  // modifier is the right-hand one when several are held.
  if (mod & (KMOD_RSHIFT | KMOD_RCTRL | KMOD_RALT)) out |= MovieEvent::kMod_RightSide;
  return out;
}

UInt32 LinuxView::MapKeyCode(SInt32 key) {
  // Each range maps by its distance from the first key: SDLK_c gives 67, SDLK_F5 gives 116 and
  // SDLK_KP_3 gives 99. SDL places keypad 0 after keypad 9, so that key is in the table below.
  if (key >= SDLK_a && key <= SDLK_z) return UInt32(65 + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return UInt32(48 + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return UInt32(112 + (key - SDLK_F1));
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return UInt32(97 + (key - SDLK_KP_1));
  struct Pair {
    SInt32 Sdl;
    UInt32 Code;
  };
  // Left and right modifiers share one code, as do both Enter keys; MapModifiers is what tells the
  // sides apart.
  static const Pair kKeys[] = {
      {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},           {SDLK_RETURN, 13},      {SDLK_KP_ENTER, 13},
      {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},       {SDLK_LCTRL, 17},       {SDLK_RCTRL, 17},
      {SDLK_LALT, 18},       {SDLK_RALT, 18},         {SDLK_PAUSE, 19},       {SDLK_CAPSLOCK, 20},
      {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},        {SDLK_PAGEUP, 33},      {SDLK_PAGEDOWN, 34},
      {SDLK_END, 35},        {SDLK_HOME, 36},         {SDLK_LEFT, 37},        {SDLK_UP, 38},
      {SDLK_RIGHT, 39},      {SDLK_DOWN, 40},         {SDLK_INSERT, 45},      {SDLK_DELETE, 46},
      {SDLK_KP_0, 96},       {SDLK_KP_MULTIPLY, 106}, {SDLK_KP_PLUS, 107},    {SDLK_KP_MINUS, 109},
      {SDLK_KP_PERIOD, 110}, {SDLK_KP_DIVIDE, 111},   {SDLK_NUMLOCKCLEAR, 144}, {SDLK_SCROLLLOCK, 145},
      {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187},      {SDLK_COMMA, 188},      {SDLK_MINUS, 189},
      {SDLK_PERIOD, 190},    {SDLK_SLASH, 191},       {SDLK_BACKQUOTE, 192},  {SDLK_LEFTBRACKET, 219},
      {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222},
  };
  for (const Pair& p : kKeys)
    if (p.Sdl == key) return p.Code;
  // Zero means the key has no code, and DispatchEvent then sends no key event.
  return 0;
}

}  // namespace App
}  // namespace Ambrel
