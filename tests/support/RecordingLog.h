// Test support: a log that records every message, and a scope that
// installs a log as the global log and restores the previous one.
#ifndef AMBREL_TESTS_SUPPORT_RECORDINGLOG_H
#define AMBREL_TESTS_SUPPORT_RECORDINGLOG_H

#include "kernel/MessageLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Ambrel {

// Loader threads may log too, so recording is locked.
class RecordingLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 messageId, const char* format, va_list args) override {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(mMutex);
    Ids.push_back(messageId);
    Texts.push_back(text);
  }
  std::vector<UInt32> Ids;
  std::vector<std::string> Texts;

 private:
  std::mutex mMutex;
};

class GlobalLogScope {
 public:
  explicit GlobalLogScope(MessageLog* log) : mPrevious(MessageLog::GetGlobalLog()) {
    MessageLog::SetGlobalLog(log);
  }
  ~GlobalLogScope() { MessageLog::SetGlobalLog(mPrevious); }

 private:
  MessageLog* mPrevious;
};

}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_RECORDINGLOG_H
