// Input-method state of the text engine. An IMEComposition is the string
// an input method is composing: shown inside the text at a document
// position but not part of the document. The IMEPosition functions map
// positions between the document and the text as shown with the
// composition inserted (without a composition, or with an empty one, they
// return their input). IMEHost is the platform's input method as the
// manager drives it. IMEManagerBase is the movie's input-method manager
// (loader state 24): it keeps the text field receiving composition, drops
// it when the composition must end, and takes the movie's IME events,
// focus changes and presses; its IME-movie operations do nothing here and
// belong to the script side's manager. Movie thread only.
#ifndef AMBREL_TEXT_IMESTATE_H
#define AMBREL_TEXT_IMESTATE_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

class CharFormat;
class DisplayObjectBase;
class HostValue;
class InteractiveObject;
class MovieEvent;
class MovieImpl;
class StateRegistry;
class TextHighlighter;
struct InputEventRecord;

// Filled by the input-method code of a text field; the text editor holds a
// reference while the composition is shown.
class IMEComposition : public RefCounted {
 public:
  // The document position where the composition is inserted.
  virtual UPInt GetStart() const = 0;
  // Characters composed; 0 counts as no composition.
  virtual UPInt GetLength() const = 0;
  // The caret's offset inside the composition, in characters.
  virtual SInt32 GetCaretOffset() const = 0;
  // The composed characters, GetLength() of them.
  virtual const Char32* GetText() const = 0;
  // The style shown on character index (merged onto the format at the
  // insertion position), or null for none; no reference is handed over.
  virtual const CharFormat* GetStyle(UPInt index) const = 0;
};

namespace IMEPosition {

// A composition exists and is not empty.
inline bool IsActive(const IMEComposition* composition) {
  return composition && composition->GetLength() != 0;
}
// Document to display: positions after the start move by the length.
UPInt ToDisplayPosAfter(const IMEComposition* composition, UPInt position);
// The same for positions from the start on.
UPInt ToDisplayPos(const IMEComposition* composition, UPInt position);
// Display to document: a position inside the composition maps to its
// insertion point, later ones move back by the length.
UPInt ToDocumentPos(const IMEComposition* composition, UPInt position);
// Recomputes the adjusted ranges of highlighter's highlights for
// composition (null: none).
void UpdateHighlights(TextHighlighter* highlighter, const IMEComposition* composition);

}  // namespace IMEPosition

// The platform's input method. The on/off switch keeps its state and
// passes only changes on. The host owns what GetStates answers.
class IMEHost : public RefCounted {
 public:
  // Whether the typing of controller (a keyboard index) goes through the
  // input method.
  virtual bool NeedsIME(UInt32 controller) const = 0;
  // Ends the composition in progress without committing it.
  virtual void Reset() = 0;
  // Where the platform shows its candidates: the caret being composed at,
  // in window pixels (x1, y1, x2, y2).
  virtual void SetCompositionRect(const float* rect) = 0;
  // The system's name and version ("Linux 6.1.0"), else empty.
  virtual void GetOSVersion(String* out) const = 0;
  // The states an IME movie's file is checked with (file opener 9, URL
  // builder 10; no reference handed over), or null.
  virtual StateRegistry* GetStates() { return nullptr; }

  void Switch(bool on) {
    if (on == mOn) return;
    mOn = on;
    OnSwitch(on);
  }
  bool IsOn() const { return mOn; }
  // Set: an IME movie is loaded only when its file exists.
  bool ChecksFiles() const { return mFileCheck != 0; }
  void SetFileCheck(bool on) { mFileCheck = on ? 1 : 0; }

 protected:
  virtual void OnSwitch(bool on) = 0;

 private:
  bool mOn = false;
  UInt8 mFileCheck = 0;
};

// The messages an IME manager forwards to the IME movie's language bar
// and status window, by the name of the operation that sends them.
enum IMEMessage : UInt32 {
  kIMEMessage_SetCurrentLanguage,
  kIMEMessage_SetSupportedLanguages,
  kIMEMessage_SetSupportedIMENames,
  kIMEMessage_SetCurrentInputLanguage,
  kIMEMessage_SetIMEName,
  kIMEMessage_SetConversionStatus,
  kIMEMessage_RemoveStatusWindow,
  kIMEMessage_DisplayStatusWindow,
  kIMEMessageCount,
};

class IMEManagerBase : public State {
 public:
  static constexpr const char* kUnknownConversionMode = "UNKNOWN";

  IMEManagerBase() : State(kStateId_IMEManager) {}
  ~IMEManagerBase() override;

  // Switches the input method: only a change calls OnEnableChanged. The
  // manager starts disabled.
  void EnableIME(bool enable);
  bool IsEnabled() const { return mDisabled == 0; }
  // Ends the composition (FinalizeComposition) and releases the active
  // field.
  void ClearActiveField();
  // A primary-button press on entity (the topmost object under the
  // pointer) of movie: a press on the active field of a movie this manager
  // handles ends its composition.
  void HandleMouseDown(MovieImpl* movie, UInt32 unused, const LocalRefCountBase* entity);
  void HandleMouseUp() {}

  // The text field display object receiving composition (a reference is
  // taken), or null.
  void SetActiveField(LocalRefCountBase* field);
  LocalRefCountBase* GetActiveField() const { return mpActiveField; }

  // The platform's input method (a reference is taken), or null.
  void SetIMEHost(IMEHost* host);
  IMEHost* GetIMEHost() const { return mpHost.Get(); }

  // The movie's calls.
  // An IME event of the host (MovieEvent::kIME) for movie: the result
  // code of MovieImpl::HandleEvent. The base takes none.
  virtual UInt32 HandleEvent(MovieImpl* movie, const MovieEvent& event) { return (void)movie, (void)event, 0u; }
  // An IME record of movie's input queue, in its place among the keys.
  virtual void ProcessQueuedEvent(MovieImpl* movie, const InputEventRecord& record) { (void)movie, (void)record; }
  // The focus of controller moved from old to focus (either may be null).
  virtual void OnFocusChanged(MovieImpl* movie, InteractiveObject* old, InteractiveObject* focus, UInt32 controller) {
    (void)movie, (void)old, (void)focus, (void)controller;
  }
  // The movie served (not counted: a movie detaches the manager before it
  // goes), or null; Detach forgets it.
  virtual void SetMovie(MovieImpl* movie) { mpMovie = movie; }
  virtual void Detach() { mpMovie = nullptr; }
  MovieImpl* GetMovie() const { return mpMovie; }
  // movie is being destroyed: the manager lets go of it and of what it
  // keeps for it.
  virtual void OnMovieGone(MovieImpl* movie) {
    if (movie == mpMovie) Detach();
  }
  virtual bool IsAttached() { return false; }

  // The IME movie: a movie loaded into the stage that draws the candidate
  // list, status window and language bar.
  // Gives langBar's script object the host function of its messages.
  virtual void InstallLangBarCallback(DisplayObjectBase* langBar) { (void)langBar; }
  // A message of the language bar (IMEEx.SendLangBarMessage) for the
  // platform.
  virtual void OnLangBarMessage(DisplayObjectBase* langBar, const char* command, const char* message) {
    (void)langBar, (void)command, (void)message;
  }
  // An IMEMessage with its text, for its target object.
  virtual void ForwardMessage(UInt32 message, const char* text) { (void)message, (void)text; }
  void SetCurrentLanguage(const char* text) { ForwardMessage(kIMEMessage_SetCurrentLanguage, text); }
  void SetSupportedLanguages(const char* text) { ForwardMessage(kIMEMessage_SetSupportedLanguages, text); }
  void SetSupportedIMENames(const char* text) { ForwardMessage(kIMEMessage_SetSupportedIMENames, text); }
  void SetCurrentInputLanguage(const char* text) { ForwardMessage(kIMEMessage_SetCurrentInputLanguage, text); }
  void SetIMEName(const char* text) { ForwardMessage(kIMEMessage_SetIMEName, text); }
  void SetConversionStatus(const char* text) { ForwardMessage(kIMEMessage_SetConversionStatus, text); }
  void RemoveStatusWindow(const char* text) { ForwardMessage(kIMEMessage_RemoveStatusWindow, text); }
  void DisplayStatusWindow(const char* text) { ForwardMessage(kIMEMessage_DisplayStatusWindow, text); }
  // Whether the focused object is a text field that takes composed input.
  virtual bool IsComposingTextField() { return false; }
  // Calls the method that path ("a.b.f") names in the IME movie's content;
  // result may be null. Answers false.
  virtual bool InvokeInIMEMovie(const char* path, HostValue* result, const HostValue* args, UInt32 count) {
    return (void)path, (void)result, (void)args, (void)count, false;
  }
  // The object that gets the focus of controller when it moves from
  // current to next with underPointer under the pointer.
  virtual InteractiveObject* FilterFocus(UInt32 controller, InteractiveObject* current, InteractiveObject* next,
                                         DisplayObjectBase* underPointer) {
    return (void)controller, (void)current, (void)underPointer, next;
  }
  virtual void UpdateCandidateListFont() {}
  virtual bool LoadIMEMovie() { return false; }
  virtual void SetIMEMovieName(const char* name) { (void)name; }

  // The script classes' questions.
  // The conversion mode's name (an IMEConversionMode constant).
  virtual const char* GetConversionMode() { return kUnknownConversionMode; }
  virtual void SetConversionMode(UInt32 modeBits) { (void)modeBits; }
  // The text being composed, else empty.
  virtual void GetCompositionString(String* out) { out->Clear(); }
  // The host's system name and version, else empty.
  void GetOSVersion(String* out);

 protected:
  // The platform's input method: end the composition in progress.
  virtual void FinalizeComposition() {}
  // The input method was switched on (true) or off.
  virtual void OnEnableChanged(bool enabled) { (void)enabled; }
  // Whether this manager serves movie.
  virtual bool HandlesMovie(MovieImpl* movie) {
    (void)movie;
    return false;
  }

 private:
  LocalRefCountBase* mpActiveField = nullptr;  // counted, or null
  UInt8 mDisabled = 1;
  MovieImpl* mpMovie = nullptr;
  Ptr<IMEHost> mpHost;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_IMESTATE_H
