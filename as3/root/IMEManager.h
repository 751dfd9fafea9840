// The input-method manager of ActionScript 3 movies (loader state 24). It
// takes the platform's compositions and commits for the focused input
// field in their order among the movie's keys: a composition shows inside
// the field, a commit is typed there after an IMEEvent "imeComposition"
// at the field. It also drives an IME movie, a movie that a Loader puts on
// the stage to draw the candidate list, status window and language bar:
// host functions for its messages, calls into it by path, the forwarded
// language-bar and status-window messages as IMEEventEx events, and the
// focus kept off it.
//
// The host makes one (ScriptSupport::CreateIMEManager), gives it its
// IMEHost and files it in the movie's states; the movie attaches and
// detaches it. The movie is not counted, the IME movie's objects are held
// weakly, its content counted until Detach (which comes before the movie's
// VM goes). Main thread only.
#ifndef AMBREL_AS3_ROOT_IMEMANAGER_H
#define AMBREL_AS3_ROOT_IMEMANAGER_H

#include "as3/root/HostValueArray.h"
#include "as3/root/ScriptLoads.h"
#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/display/HostValue.h"
#include "movie/display/InputEventQueue.h"
#include "text/IMEState.h"
#include "text/IMETextComposition.h"

namespace Ambrel {
namespace Vyx {
class TextField;
}  // namespace Vyx

namespace AS3 {

class ScriptRoot;

class IMEManager : public Vyx::IMEManagerBase {
 public:
  enum LoadState : UInt8 { kLoad_None = 0, kLoad_Loading = 1, kLoad_Loaded = 2 };
  // Events waiting for their queue records; the queue holds no more, so
  // older ones have lost theirs.
  static constexpr UPInt kMaxPending = Vyx::InputEventQueue::kCapacity;

  IMEManager();
  ~IMEManager() override;

  // The movie's calls.
  // A composition or commit (Vyx::IMEEvent) of the attached movie while
  // its focused field takes composed input: kept and queued (3); else not
  // taken (0).
  UInt32 HandleEvent(Vyx::MovieImpl* movie, const Vyx::MovieEvent& event) override;
  // Applies the kept events up to the record's.
  void ProcessQueuedEvent(Vyx::MovieImpl* movie, const Vyx::InputEventRecord& record) override;
  // Focus leaving a text field ends its composition; the input method is
  // on while a field that takes composed input has the focus.
  void OnFocusChanged(Vyx::MovieImpl* movie, Vyx::InteractiveObject* old, Vyx::InteractiveObject* focus,
                      UInt32 controller) override;
  // Attaching a movie switches the input method for its focus; a new
  // movie drops what the old one's IME movie left.
  void SetMovie(Vyx::MovieImpl* movie) override;
  // The field and the content go; the events the movie queued still
  // come out of its queue, commits typed.
  void Detach() override;
  // Also drops the events movie's queue held.
  void OnMovieGone(Vyx::MovieImpl* movie) override;
  bool IsAttached() override { return GetMovie() != nullptr; }

  // The IME movie.
  void InstallLangBarCallback(Vyx::DisplayObjectBase* langBar) override;
  void ForwardMessage(UInt32 message, const char* text) override;
  bool IsComposingTextField() override;
  bool InvokeInIMEMovie(const char* path, HostValue* result, const HostValue* args, UInt32 count) override;
  Vyx::InteractiveObject* FilterFocus(UInt32 controller, Vyx::InteractiveObject* current,
                                      Vyx::InteractiveObject* next, Vyx::DisplayObjectBase* underPointer) override;
  void UpdateCandidateListFont() override;
  // Queues the load of the IME movie named by SetIMEMovieName into a new
  // Loader, once (true again while it loads or after). With a host that
  // checks files, the name must resolve, as the Loader will resolve it,
  // to a file beside the movie's own. false when it does not or the
  // Loader cannot be made or queued.
  bool LoadIMEMovie() override;
  void SetIMEMovieName(const char* name) override { mMovieName = name ? name : ""; }
  const String& GetIMEMovieName() const { return mMovieName; }
  void GetCompositionString(String* out) override;

  // What the platform supplies: the IME movie's language bar and status
  // window (held weakly; null: none), and the handlers of the host
  // functions SendIMEMessage and SendLangBarMessage (counted; without one
  // the function is not made).
  void SetLangBarObject(Vyx::DisplayObjectBase* object);
  void SetStatusWindowObject(Vyx::DisplayObjectBase* object);
  void SetIMEMessageHandler(Vyx::HostFunctionHandler* handler) { mpIMEMessageHandler = handler; }
  void SetLangBarMessageHandler(Vyx::HostFunctionHandler* handler) { mpLangBarMessageHandler = handler; }

  LoadState GetLoadState() const { return LoadState(mLoadState); }
  // The IME movie's content: Null until it loaded, Undefined after Detach.
  const HostValue& GetContent() const { return mContent; }
  // The load's completion (IMELoadCallback): the Loader's content becomes
  // the manager's, gets SendIMEMessage, goes onto the stage and is told
  // "Init".
  void OnIMEMovieLoaded(ScriptRoot* root, ScriptObject* loader);

 protected:
  // With a composition shown: takes it off the active field and resets
  // the host.
  void FinalizeComposition() override;
  void OnEnableChanged(bool enabled) override;
  bool HandlesMovie(Vyx::MovieImpl* movie) override { return movie && movie == GetMovie(); }

 private:
  // A kept event; its text is Length characters at Offset of mPendingText.
  struct PendingEvent {
    UInt32 Serial;
    UInt32 Offset;
    UInt32 Length;
    SInt32 CaretOffset;
    UInt8 Kind;  // Vyx::IMEEvent::Kind
    UInt8 KeyboardIndex;
  };

  ScriptRoot* GetRoot() const;
  // The focused object of controller in movie when it is a text field
  // that takes composed input; null otherwise. No reference handed over.
  Vyx::TextField* FindComposingField(Vyx::MovieImpl* movie, UInt32 controller) const;
  bool KeepEvent(const Vyx::IMEEvent& event, UInt32 serial);
  void DropOldestEvent();
  void ApplyEvent(Vyx::MovieImpl* movie, const PendingEvent& event, const Char32* text);
  void ShowComposition(Vyx::TextField* field, const Char32* text, UPInt length, SInt32 caretOffset);
  void Commit(Vyx::TextField* field, const Char32* text, UPInt length);
  // Takes the shown composition off the active field (no host reset).
  void HideComposition();
  // "imeComposition" with text at field, bubbling.
  void DispatchCompositionEvent(Vyx::TextField* field, const Char32* text, UPInt length);
  // field's candidate list takes its font from the IME movie's content.
  void GiveCandidateListFont(Vyx::TextField* field);
  // The host's candidates follow the caret of field.
  void UpdateCompositionRect(Vyx::TextField* field);
  void ReleaseContent(bool toUndefined);

  UInt32 mNextSerial = 1;
  // The movie whose input queue holds the records of mPending (not
  // counted: it calls OnMovieGone before it goes).
  Vyx::MovieImpl* mpQueueMovie = nullptr;
  ArrayLH<PendingEvent> mPending;  // oldest first
  ArrayLH<Char32> mPendingText;    // the texts of mPending in their order
  Ptr<Vyx::IMETextComposition> mpComposition;
  String mMovieName;
  UInt8 mLoadState = kLoad_None;
  HostValue mContent;  // managed while it holds the IME movie's content
  Ambrel::WeakProxy* mpLangBar = nullptr;  // counted proxies
  Ambrel::WeakProxy* mpStatusWindow = nullptr;
  Ptr<Vyx::HostFunctionHandler> mpIMEMessageHandler;
  Ptr<Vyx::HostFunctionHandler> mpLangBarMessageHandler;
};

// Hears the IME movie's load finish: {the script root, the Loader's script
// object (counted), the manager (counted)}. The load's request holds it;
// the root lets go of load listeners before its VM goes.
class IMELoadCallback : public ScriptLoadListener {
 public:
  IMELoadCallback(ScriptRoot* root, ScriptObject* loader, IMEManager* manager)
      : mpRoot(root), mLoader(loader), mpManager(manager) {}
  void OnLoadCompleted() override;

 private:
  ScriptRoot* mpRoot;
  GcRef<ScriptObject> mLoader;
  Ptr<IMEManager> mpManager;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_IMEMANAGER_H
