/*
 * Forwards printf-style messages to the virtual LogMessageVarg; the variadic entry points open a
 * va_list, settle the id and the log, and close the list again. Messages sent through a holder
 * meet in LogVia, which tries the holder's log before the global one, while reported failures meet
 * in LogFailureV. The global log is a bare atomic pointer that owns nothing.
 */
#include "kernel/MessageLog.h"

#include <atomic>

namespace Ambrel {

namespace {

std::atomic<MessageLog*> sGlobalLog{nullptr};

// A null holder drops the message even while a global log is installed; the fallback is for a
// holder whose GetLog answers null. va_end stays with the caller.
void LogVia(const LogHolder* holder, bool needsEnabled, UInt32 messageId, const char* format,
            va_list args) {
  if (!holder || (needsEnabled && !holder->IsLogEnabled())) return;
  MessageLog* log = holder->GetLog();
  if (!log) log = MessageLog::GetGlobalLog();
  if (log) log->LogMessageVarg(messageId, format, args);
}

}  // namespace

// MessageLog

void MessageLog::LogMessageVarg(UInt32, const char*, va_list) {}

void MessageLog::LogMessage(UInt32 messageId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageVarg(messageId, format, args);
  va_end(args);
}

MessageLog* MessageLog::GetGlobalLog() { return sGlobalLog.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in GetGlobalLog, so a thread that sees the pointer
// also sees the log's finished construction.
void MessageLog::SetGlobalLog(MessageLog* log) { sGlobalLog.store(log, std::memory_order_release); }

MessageLog* MessageLog::GetDefaultLog() {
  static MessageLog sDefaultLog;
  return &sDefaultLog;
}

void MessageLog::LogGlobal(UInt32 messageId, const char* format, ...) {
  // Loaded once, so the pointer tested is the pointer called even if another thread swaps the log
  // in between.
  MessageLog* log = GetGlobalLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(messageId, format, args);
  va_end(args);
}

// Helpers

void LogMessageTo(MessageLog* log, UInt32 messageId, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(messageId, format, args);
  va_end(args);
}

void LogWarning(MessageLog* log, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(kMsg_Warning, format, args);
  va_end(args);
}

void LogError(MessageLog* log, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(kMsg_Error, format, args);
  va_end(args);
}

void LogWarningVia(const LogHolder* holder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVia(holder, false, kMsg_Warning, format, args);
  va_end(args);
}

void LogErrorVia(const LogHolder* holder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVia(holder, true, kMsg_ScriptWarning, format, args);
  va_end(args);
}

void LogScriptError(const LogHolder* holder, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVia(holder, true, kMsg_ScriptError, format, args);
  va_end(args);
}

bool LogFailureV(MessageLog* log, UInt32 messageId, const char* format, va_list args) {
  if (log) log->LogMessageVarg(messageId, format, args);
  return false;
}

bool LogFailure(MessageLog* log, UInt32 messageId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFailureV(log, messageId, format, args);
  va_end(args);
  return false;
}

bool CheckReport::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The counter rises before the test: failure 20 is still logged, failure 21 passes a null log
  // and is only counted.
  LogFailureV(++mFailures <= kMaxLogged ? mpLog : nullptr, kMsg_Error, format, args);
  va_end(args);
  return false;
}

}  // namespace Ambrel
