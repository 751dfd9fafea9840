/*
 * Checks that log messages reach the right log with the right id and text. Messages end up in
 * LogMessageVarg, which a recording log overrides to keep them for comparison, while a plain log
 * discards them. The target is a log passed in, a holder's own log, or the global log when a
 * holder has none. The global log is shared state, so tests swap it through a scope object that
 * puts the old one back.
 */
#include "kernel/MessageLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

struct Entry {
  UInt32 id;
  std::string text;
};

class RecordingLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 messageId, const char* format, va_list args) override {
    // Longer texts are cut to 255 characters. The entry gets its own copy, so it stays valid after
    // the call.
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    mEntries.push_back({messageId, text});
  }
  std::vector<Entry> mEntries;
};

class TestHolder : public LogHolder {
 public:
  TestHolder(MessageLog* log, bool enabled) : mpLog(log), mEnabled(enabled) {}
  MessageLog* GetLog() const override { return mpLog; }
  bool IsLogEnabled() const override { return mEnabled; }
  MessageLog* mpLog;
  bool mEnabled;
};

// Installs a global log for one test and puts the previous one back.
class GlobalLogScope {
 public:
  // The old log is saved before the body installs the new one. Declare the scope after the log it
  // installs: it is then destroyed first, and the global pointer does not outlive that log.
  explicit GlobalLogScope(MessageLog* log) : mpSaved(MessageLog::GetGlobalLog()) { MessageLog::SetGlobalLog(log); }
  ~GlobalLogScope() { MessageLog::SetGlobalLog(mpSaved); }

 private:
  MessageLog* mpSaved;
};

}  // namespace

TEST(MessageLog, PlainLogsDiscardMessages) {
  MessageLog* byDefault = MessageLog::GetDefaultLog();
  ASSERT_NE(byDefault, nullptr);
  EXPECT_EQ(MessageLog::GetDefaultLog(), byDefault);
  byDefault->LogMessage(0x31000, "dropped %d %s", 1, "x");
  MessageLog plain;
  plain.LogMessage(0x21000, "%s", "dropped");
}

TEST(MessageLog, GlobalLogReceivesStaticMessagesWhileInstalled) {
  RecordingLog log;
  {
    GlobalLogScope scope(&log);
    EXPECT_EQ(MessageLog::GetGlobalLog(), &log);
    MessageLog::LogGlobal(0x23000, "glyph %u of %s", 7u, "font");
    // The scope still restores the saved log at its end, whatever is installed in between.
    MessageLog::SetGlobalLog(nullptr);
    EXPECT_EQ(MessageLog::GetGlobalLog(), nullptr);
    MessageLog::LogGlobal(0x23000, "lost");
  }
  ASSERT_EQ(log.mEntries.size(), 1u);
  EXPECT_EQ(log.mEntries[0].id, 0x23000u);
  EXPECT_EQ(log.mEntries[0].text, "glyph 7 of font");
}

TEST(MessageLog, HelpersTagMessagesWithTheirIds) {
  RecordingLog log;
  struct Case {
    std::function<void(MessageLog*)> call;
    UInt32 id;
    const char* text;
  };
  // LogFailure logs under the id it is given and answers false, with a log or without one, so a
  // caller can return its result directly.
  const Case cases[] = {
      {[](MessageLog* l) { l->LogMessage(0x1000, "%s", "trace"); }, 0x1000, "trace"},
      {[](MessageLog* l) { LogMessageTo(l, 0x6000, "to %d", 6); }, 0x6000, "to 6"},
      {[](MessageLog* l) { LogWarning(l, "warn %s", "w"); }, 0x21000, "warn w"},
      {[](MessageLog* l) { LogError(l, "Loader failed to open '%s'", "a.swf"); }, 0x31000,
       "Loader failed to open 'a.swf'"},
      {[](MessageLog* l) { EXPECT_FALSE(LogFailure(l, 0x31000, "bad tag %d", 39)); }, 0x31000, "bad tag 39"},
  };
  for (const Case& c : cases) {
    log.mEntries.clear();
    c.call(&log);
    ASSERT_EQ(log.mEntries.size(), 1u) << c.text;
    EXPECT_EQ(log.mEntries[0].id, c.id) << c.text;
    EXPECT_EQ(log.mEntries[0].text, c.text);
  }
  // A null log takes nothing, even with the global log installed.
  GlobalLogScope scope(&log);
  log.mEntries.clear();
  LogMessageTo(nullptr, 0x6000, "x");
  LogWarning(nullptr, "x");
  LogError(nullptr, "x");
  EXPECT_FALSE(LogFailure(nullptr, 0x31000, "x"));
  // Takes no log and must not fall back to the global one.
  LogDisabledf("parse trace %d", 1);
  EXPECT_TRUE(log.mEntries.empty());
}

TEST(MessageLog, HolderHelpersRouteByLogAndFilter) {
  RecordingLog own;
  RecordingLog global;
  GlobalLogScope scope(&global);
  enum Helper { kWarningVia, kErrorVia, kScriptError };
  struct Case {
    Helper helper;
    bool hasOwnLog;
    bool enabled;
    RecordingLog* expectedLog;  // null: nothing logged
    UInt32 id;
  };
  // The own log wins over the global one, which is used when the holder has none. IsLogEnabled
  // stops errors and script errors but not warnings: with it false, a warning is still logged and
  // an error is not.
  const Case cases[] = {
      {kWarningVia, true, true, &own, 0x21000},
      {kWarningVia, true, false, &own, 0x21000},
      {kWarningVia, false, false, &global, 0x21000},
      {kErrorVia, true, true, &own, 0x24000},
      {kErrorVia, false, true, &global, 0x24000},
      {kErrorVia, true, false, nullptr, 0},
      {kScriptError, true, true, &own, 0x34000},
      {kScriptError, false, true, &global, 0x34000},
      {kScriptError, true, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    own.mEntries.clear();
    global.mEntries.clear();
    TestHolder holder(c.hasOwnLog ? &own : nullptr, c.enabled);
    if (c.helper == kWarningVia) LogWarningVia(&holder, "msg %d", 1);
    if (c.helper == kErrorVia) LogErrorVia(&holder, "msg %d", 1);
    if (c.helper == kScriptError) LogScriptError(&holder, "msg %d", 1);
    // When nothing is expected this is the own log, and the check below covers both.
    RecordingLog* other = c.expectedLog == &own ? &global : &own;
    EXPECT_TRUE(other->mEntries.empty()) << c.helper << c.hasOwnLog << c.enabled;
    if (!c.expectedLog) {
      EXPECT_TRUE(own.mEntries.empty() && global.mEntries.empty());
      continue;
    }
    ASSERT_EQ(c.expectedLog->mEntries.size(), 1u) << c.helper << c.hasOwnLog << c.enabled;
    EXPECT_EQ(c.expectedLog->mEntries[0].id, c.id);
    EXPECT_EQ(c.expectedLog->mEntries[0].text, "msg 1");
  }
  // Without a holder, or without any log, nothing happens.
  global.mEntries.clear();
  LogWarningVia(nullptr, "x");
  LogErrorVia(nullptr, "x");
  LogScriptError(nullptr, "x");
  EXPECT_TRUE(global.mEntries.empty());
  MessageLog::SetGlobalLog(nullptr);
  // Has no own log, and the global one was just removed, so the calls only have to return.
  TestHolder orphan(nullptr, true);
  LogWarningVia(&orphan, "x");
  LogErrorVia(&orphan, "x");
}
