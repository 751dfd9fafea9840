// The message log: printf-style messages tagged with a message id
// (kernel/MessageIds.h). One global log may be installed; the application
// owns it and removes it before destroying it. The base class has no state
// and discards every message. Logs are called from the loader's worker
// threads and the render thread as well as the main thread: a subclass
// that keeps state synchronises itself. Installing and reading the global
// log is atomic.
#ifndef AMBREL_KERNEL_MESSAGELOG_H
#define AMBREL_KERNEL_MESSAGELOG_H

#include "kernel/Heap.h"
#include "kernel/MessageIds.h"

#include <cstdarg>


namespace Ambrel {

class MessageLog : public NewOverrideBase {
 public:
  MessageLog() {}
  virtual ~MessageLog() {}

  // The one output operation: format and args as for vprintf; args is
  // consumed. The base class does nothing.
  virtual void LogMessageVarg(UInt32 messageId, const char* format, va_list args);

  void LogMessage(UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);

  // The installed log, or null. No reference is handed over.
  static MessageLog* GetGlobalLog();
  // Null removes the log. The caller keeps ownership.
  static void SetGlobalLog(MessageLog* log);
  // A static plain log (discards messages) for callers that need an object.
  static MessageLog* GetDefaultLog();
  // Writes to the global log; nothing when none is installed.
  static void LogGlobal(UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
};

// An object that keeps a log for its messages (a movie's log state).
class LogHolder {
 public:
  virtual ~LogHolder() {}
  // The object's log, or null to use the global log. No reference.
  virtual MessageLog* GetLog() const = 0;
  // Whether filtered messages (script errors and warnings) are wanted.
  virtual bool IsLogEnabled() const = 0;
};

// A null log (or holder) makes every helper do nothing.
void LogMessageTo(MessageLog* log, UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);
// kMsg_Warning.
void LogWarning(MessageLog* log, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
// kMsg_Error.
void LogError(MessageLog* log, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
// kMsg_Warning to the holder's log, else the global log.
void LogWarningVia(const LogHolder* holder, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
// kMsg_ScriptWarning to the holder's log (else the global log), only when
// the holder has its log enabled.
void LogErrorVia(const LogHolder* holder, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
// kMsg_ScriptError under the same condition as LogErrorVia.
void LogScriptError(const LogHolder* holder, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
// Logs and answers false, so that a failing function can
// "return LogFailure(log, kMsg_Error, ...);". Every such failure passes
// this one function.
bool LogFailure(MessageLog* log, UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);
// LogFailure with the arguments in a va_list (consumed); the one function
// every failure passes.
bool LogFailureV(MessageLog* log, UInt32 messageId, const char* format, va_list args);

// The outcome of an invariant checker: each broken invariant is logged as
// kMsg_Error through LogFailureV, the first kMaxLogged only, so that a
// large broken structure does not flood the log. A null log only counts.
class CheckReport {
 public:
  static constexpr UInt32 kMaxLogged = 20;
  explicit CheckReport(MessageLog* log) : mpLog(log) {}
  // Records one broken invariant; answers false.
  bool Fail(const char* format, ...) AMB_PRINTF_FORMAT(2, 3);
  bool IsOk() const { return mFailures == 0; }
  UInt32 GetFailureCount() const { return mFailures; }

 private:
  MessageLog* mpLog;
  UInt32 mFailures = 0;
};
// Parse-trace points: the message is checked and discarded.
inline void LogDisabledf(const char* format, ...) AMB_PRINTF_FORMAT(1, 2);
inline void LogDisabledf(const char*, ...) {}

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MESSAGELOG_H
