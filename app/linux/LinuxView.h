// The Linux host of the game: the view that drives GameApp as the GL view
// and the app delegate do on a phone. Windowed, it turns SDL2 events into
// the movie's mouse, touch, key and text events, maps losing and gaining
// the window's focus to pause and resume, and ticks the app 60 times a
// second on the system clock. Headless, it installs a virtual clock and
// steps the app by exactly one movie frame per tick. Either way it stops
// after "--Frames N" movie frames, at "--ExitTimeout", or when the app
// quits. A headless run may replay input ("--Input"): before each frame
// the view applies that frame's events. The platform's input method is
// SDL's text editing (or the replay's IME events): compositions and
// commits go to the movie's input-method manager. Main thread.
#ifndef AMBREL_APP_LINUX_LINUXVIEW_H
#define AMBREL_APP_LINUX_LINUXVIEW_H

#include "kernel/StringBuffer.h"
#include "kernel/TickTimer.h"
#include "movie/display/MovieAppHandler.h"
#include "movie/display/MovieImpl.h"
#include "text/IMEState.h"
#include "text/TextClipboard.h"

#include <atomic>

union SDL_Event;
struct SDL_Cursor;

namespace Ambrel {
namespace App {

class GameApp;
class InputReplay;
struct ReplayEvent;

// A clock that moves only when told: the tick source of headless runs.
class VirtualClock : public TickSource {
 public:
  explicit VirtualClock(UInt64 startMicros = 0) : mMicros(startMicros) {}
  UInt64 GetMicroseconds() override { return mMicros.load(); }
  void Advance(UInt64 micros) { mMicros.fetch_add(micros); }

 private:
  std::atomic<UInt64> mMicros;
};

// Starts and stops SDL text input for the movie's editable fields, with
// the field's rectangle in window pixels.
class SdlTextInputHandler : public Vyx::MovieAppHandler {
 public:
  explicit SdlTextInputHandler(GameApp* app) : mpApp(app) {}
  void OnFocusGained(bool multiline, const float* bounds) override;
  void OnFocusLost() override;

 private:
  GameApp* mpApp;  // not counted: the app outlives the movie's states
};

// The clipboard of windowed runs: every store also goes to SDL's
// clipboard, and a read takes SDL's text when another program has put a
// different text there since (dropping the styled copy). Needs SDL's video
// subsystem; movie thread, as every text clipboard.
class SdlClipboard : public Vyx::TextClipboard {
 public:
  const WideStringBuffer& GetText() override;
  Vyx::TextDocument* GetStyledText() override;
  bool HasStyledText() override;
  void OnTextStored(const Char32* text, UPInt length) override;

 private:
  void TakeOutsideText();

  StringBuffer mLastStored;  // UTF-8 of the text last given to SDL
  bool mTakingOutsideText = false;
};

// The input method of the Linux host: SDL composes while its text input
// runs (the text-input handler starts it for editable fields), its
// candidates shown at the rectangle given; switched off, the composition
// in progress is cleared and the view forwards none (SDL cannot switch
// the system's input method off alone). Headless, nothing reaches SDL.
// Keyboard 0 only. Main thread.
class SdlIMEHost : public Vyx::IMEHost {
 public:
  explicit SdlIMEHost(bool headless) : mHeadless(headless) {}
  bool NeedsIME(UInt32 controller) const override { return controller == 0; }
  void Reset() override;
  void SetCompositionRect(const float* rect) override;
  // The kernel's name and release (uname).
  void GetOSVersion(String* out) const override;

  // The last rectangle given (window pixels) and the resets so far.
  const float* GetCompositionRect() const { return mRect; }
  UInt32 GetResetCount() const { return mResets; }

 protected:
  void OnSwitch(bool on) override;

 private:
  bool mHeadless;
  float mRect[4] = {};
  UInt32 mResets = 0;
};

// Touch points as the view reports them: up to five, no gestures.
class SdlTouchSupport : public Vyx::MultitouchState {
 public:
  UInt32 GetSupportedGestures() const override { return 0; }
  UInt32 GetMaxTouchPoints() const override { return 5; }
  // None (0) or touch points (1); gesture modes are refused.
  bool SetMultitouchInputMode(UInt32 mode) override { return mode <= 1; }
};

// Hears the movie's view events: windowed, a script's show and hide
// (21, 22) show and hide the SDL cursor and a cursor change (23) picks the
// arrow, hand or I-beam system cursor; the scale-mode events (24, 25) are
// logged. Headless, every event is only logged. Main thread.
class SdlUserEventHandler : public Vyx::UserEventHandler {
 public:
  SdlUserEventHandler(GameApp* app, bool headless) : mpApp(app), mHeadless(headless) {}
  ~SdlUserEventHandler() override;
  void HandleEvent(Vyx::MovieImpl* movie, const Vyx::MovieEvent& event) override;

 private:
  GameApp* mpApp;  // not counted: the app outlives the movie's states
  bool mHeadless;
  // The system cursors by the movie's cursor kind (arrow, hand, ibeam),
  // made on first use; null until then.
  SDL_Cursor* mpCursors[3] = {};
};

class LinuxView {
 public:
  static constexpr UInt32 kTicksPerSecond = 60;
  // Fingers tracked at once (touch pointers 1 to 5).
  static constexpr UInt32 kMaxTouches = 5;

  // Gives app the view's host states.
  explicit LinuxView(GameApp* app);
  ~LinuxView();

  // Calls OnInit (with a virtual clock installed when headless), resumes
  // the app, and runs ticks until the run ends; OnShutdown is left to the
  // caller. false when OnInit failed.
  bool Run();
  // Movie frames the run has advanced, the first included.
  UInt32 GetFramesRun() const { return mFramesRun; }

  // One SDL event to the app; public for tests. Answers false for a quit
  // request.
  bool DispatchEvent(const SDL_Event& event);
  // Every event in SDL's queue through DispatchEvent; false once one was
  // a quit request.
  bool PumpEvents();
  // The input method's composition of size bytes of UTF-8 text with the
  // caret after caretChars characters (-1: after the text); an empty text
  // ends it.
  void SendComposition(const char* utf8, UPInt size, SInt32 caretChars);
  // The input method's commit; typed as characters when the movie does
  // not take it as one.
  void SendCommit(const char* utf8, UPInt size);
  SdlIMEHost* GetIMEHost() const { return mpIMEHost.Get(); }
  // The movie's key code of an SDL key, 0 for keys it has none for.
  static UInt32 MapKeyCode(SInt32 sdlKey);
  static UInt8 MapModifiers(UInt32 sdlModifiers);
  // The character a key types that the shift tables of the movie have
  // none for (Backspace, Tab, Enter, Escape, Delete), else 0.
  static UInt8 ControlCharOf(UInt32 keyCode);

  // The events a headless run applies before each frame (not owned; it
  // must outlive Run); null for none.
  void SetInputReplay(InputReplay* replay) { mpReplay = replay; }
  // One replayed event to the app: positions are stage pixels, keys SDL
  // key codes that go through DispatchEvent.
  void ApplyReplayEvent(const ReplayEvent& event);

  bool IsInForeground() const { return mForeground; }
  // The foreground changes of the life cycle: act only on a change.
  void EnterForeground();
  void EnterBackground();

 private:
  bool RunHeadless(UInt32 frames);
  bool RunWindowed(UInt32 frames);
  bool ShouldStop(UInt32 frames) const;
  // The replay's next frame of events; false when it had none.
  bool ApplyReplayFrame();
  SInt32 FindTouch(SInt64 fingerId) const;
  // The movie's modifier byte of the keys held, for pointer events.
  UInt8 HeldModifiers() const { return MapModifiers(mKeyModifiers); }
  // The replay's keys as SDL keeps them: a release of a key that is not
  // down is dropped. false for such a release.
  bool UpdateReplayHeldKeys(SInt32 sdlKey, bool down);

  GameApp* mpApp;
  VirtualClock* mpClock = nullptr;
  bool mForeground = false;
  UInt32 mFramesRun = 0;
  SInt64 mTouchIds[kMaxTouches] = {};
  bool mTouchUsed[kMaxTouches] = {};
  InputReplay* mpReplay = nullptr;
  UInt32 mReplayModifiers = 0;  // SDL modifier bits of the replayed keys
  UInt32 mKeyModifiers = 0;     // SDL modifier bits of the last key event passed on
  static constexpr UPInt kMaxHeldKeys = 16;
  SInt32 mReplayHeldKeys[kMaxHeldKeys] = {};  // the replayed keys down, 0 for free slots
  Ptr<SdlIMEHost> mpIMEHost;
  // A composition was shown since the last typed text: SDL's next text is
  // its commit.
  bool mComposing = false;
  float mReplayX = 0.0f, mReplayY = 0.0f;  // the replayed pointer, window pixels
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_LINUX_LINUXVIEW_H
