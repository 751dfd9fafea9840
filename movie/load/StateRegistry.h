// The keyed store of loader states: the StateRegistry interface, the
// forwarding base of objects that pass registry calls on to another
// registry, the locked implementation with an optional parent, the table of
// state ids, and the log state with the registry's log helpers.
//
// Every state handed out by GetState or GetStates carries a new reference
// for the caller. A StateRegistryImpl is safe to use from any thread; its
// lock is never held while its parent is asked, so locks never nest across
// registries. A state in a child registry hides the parent's state with the
// same id.
#ifndef AMBREL_MOVIE_LOAD_STATEREGISTRY_H
#define AMBREL_MOVIE_LOAD_STATEREGISTRY_H

#include "kernel/HashSet.h"
#include "kernel/MessageLog.h"
#include "kernel/Mutex.h"
#include "movie/load/State.h"

#include <cstdarg>

namespace Ambrel {
namespace Vyx {

class LogState;

class StateRegistry {
 public:
  // The registry that a forwarding holder passes its calls to; null for a
  // registry implementation (and for a holder without one).
  virtual StateRegistry* GetImpl() = 0;
  virtual ~StateRegistry() {}
  // Files state under its own id (id must match it), replacing and
  // releasing a state with that id; a null state removes the entry for id.
  // false only when the table could not grow.
  virtual bool SetState(UInt32 id, State* state) = 0;
  // The state with that id, with a new reference, or null.
  virtual State* GetState(UInt32 id) = 0;
  // For every null states[i], the state with ids[i] (new reference) or
  // null; entries already set are left alone.
  virtual void GetStates(State** states, const UInt32* ids, UPInt count) = 0;

  // Wraps log (not owned; it must outlive the state) in a new LogState and
  // files it under id 2. false when out of memory.
  bool SetLog(MessageLog* log);
  // GetState(2): the log state with a new reference, or null.
  LogState* GetLogState();
  // The log of the log state, else the global log; either may be null.
  // Logs are not counted: no reference is handed over.
  MessageLog* GetLog();
};

// Base of objects that expose the registry of another object: the three
// state operations forward to GetImpl and do nothing without one.
class StateRegistryForwarder : public StateRegistry {
 public:
  bool SetState(UInt32 id, State* state) override;
  State* GetState(UInt32 id) override;
  void GetStates(State** states, const UInt32* ids, UPInt count) override;
};

class StateRegistryImpl : public RefCounted, public StateRegistry {
 public:
  // parent (may be null) gets a reference and answers what this lacks.
  explicit StateRegistryImpl(StateRegistryImpl* parent = nullptr) : mpParent(parent) {}
  ~StateRegistryImpl() override;

  StateRegistry* GetImpl() override { return nullptr; }
  bool SetState(UInt32 id, State* state) override;
  State* GetState(UInt32 id) override;
  void GetStates(State** states, const UInt32* ids, UPInt count) override;

  StateRegistryImpl* GetParent() const { return mpParent.Get(); }
  // The registry that answers what this lacks (may be null).
  void SetParent(StateRegistryImpl* parent);

 private:
  struct HashById {
    UPInt operator()(const Ptr<State>& s) const { return s->GetStateId(); }
  };
  struct EqualById {
    bool operator()(const Ptr<State>& a, const Ptr<State>& b) const {
      return a->GetStateId() == b->GetStateId();
    }
  };
  typedef HashSet<Ptr<State>, HashById, EqualById> StateSet;

  // The entry for id, or null; the caller holds mLock.
  Ptr<State>* FindLocked(UInt32 id);

  Ptr<StateRegistryImpl> mpParent;
  StateSet mStates;
  Mutex mLock;
};

// State 2: routes messages to its log, else to the global log.
class LogState : public State {
 public:
  // log is not owned and may be null.
  explicit LogState(MessageLog* log = nullptr) : State(kStateId_Log), mpLog(log) {}
  ~LogState() override {}

  // Formats into the held log, else the global log; nothing without
  // either. args is consumed.
  virtual void LogMessageVarg(UInt32 messageId, const char* format, va_list args);
  MessageLog* GetLog() const { return mpLog; }
  // The held log, else the global log (null when neither exists).
  MessageLog* GetLogOrGlobal() const;

 private:
  MessageLog* mpLog;
};

// Hands the message to log's formatted-message operation; a null log does
// nothing.
void LogFormatted(MessageLog* log, UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);
void LogFormatted(LogState* log, UInt32 messageId, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_STATEREGISTRY_H
