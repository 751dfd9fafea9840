/*
 * Keeps loader states filed by id and finds them by walking from a registry to its parent until
 * one answers. Filing and removal touch a single registry's table, so a parent's entry with the
 * same id survives both. The log helpers build on the same calls: the log state is filed like the
 * others, and GetLog falls back to the global log when none is found.
 */
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace Vyx {

// StateRegistry - log helpers

bool StateRegistry::SetLog(MessageLog* log) {
  LogState* state = new LogState(log);
  if (!state) {
    MessageLog::LogGlobal(kMsg_Error, "StateRegistry: out of memory for the log state");
    return false;
  }
  bool ok = SetState(kStateId_Log, state);
  // Drops the creation reference: the table's own reference keeps a filed state alive, and a state
  // that could not be filed is freed here.
  state->Release();
  return ok;
}

LogState* StateRegistry::GetLogState() {
  return static_cast<LogState*>(GetState(kStateId_Log));
}

MessageLog* StateRegistry::GetLog() {
  LogState* state = GetLogState();
  if (!state) return MessageLog::GetGlobalLog();
  MessageLog* log = state->GetLogOrGlobal();
  state->Release();
  return log;
}

// StateRegistryForwarder

bool StateRegistryForwarder::SetState(UInt32 id, State* state) {
  StateRegistry* impl = GetImpl();
  return impl ? impl->SetState(id, state) : false;
}

State* StateRegistryForwarder::GetState(UInt32 id) {
  StateRegistry* impl = GetImpl();
  return impl ? impl->GetState(id) : nullptr;
}

void StateRegistryForwarder::GetStates(State** states, const UInt32* ids, UPInt count) {
  if (StateRegistry* impl = GetImpl()) impl->GetStates(states, ids, count);
}

// StateRegistryImpl

StateRegistryImpl::~StateRegistryImpl() {
  // The table releases every state; the parent goes after it.
  mStates.Clear();
}

Ptr<State>* StateRegistryImpl::FindLocked(UInt32 id) {
  // The id doubles as the hash because HashById returns the id itself; the removal in SetState
  // relies on this too.
  return mStates.GetWithHash(id, [id](const Ptr<State>& s) { return s->GetStateId() == id; });
}

bool StateRegistryImpl::SetState(UInt32 id, State* state) {
  Ptr<State> removed;  // released after the lock is dropped
  bool ok = true;
  mLock.Lock();
  if (state) {
    Ptr<State> held(state);
    ok = mStates.Set(held);
  } else if (Ptr<State>* entry = FindLocked(id)) {
    // This extra reference keeps the state's destructor from running inside RemoveWithHash, under
    // the lock.
    removed = *entry;
    mStates.RemoveWithHash(id, [id](const Ptr<State>& s) { return s->GetStateId() == id; });
  }
  mLock.Unlock();
  if (!ok) {
    MessageLog::LogGlobal(kMsg_Error, "StateRegistry: out of memory filing state %u",
                          state->GetStateId());
  }
  return ok;
}

State* StateRegistryImpl::GetState(UInt32 id) {
  mLock.Lock();
  State* found = nullptr;
  if (Ptr<State>* entry = FindLocked(id)) {
    found = entry->Get();
    found->AddRef();
  }
  // A counted copy, so that SetParent on another thread cannot free the parent while it is being
  // asked.
  Ptr<StateRegistryImpl> parent = found ? nullptr : mpParent;
  mLock.Unlock();
  if (found) return found;
  return parent ? parent->GetState(id) : nullptr;
}

void StateRegistryImpl::GetStates(State** states, const UInt32* ids, UPInt count) {
  bool incomplete = false;
  mLock.Lock();
  for (UPInt i = 0; i < count; ++i) {
    // With ids 2 and 13 and only 2 filed here, slot 0 is filled and slot 1 marks the pass
    // incomplete; the parent then gets both arrays whole and skips slot 0.
    if (states[i]) continue;
    if (Ptr<State>* entry = FindLocked(ids[i])) {
      states[i] = entry->Get();
      states[i]->AddRef();
    } else {
      incomplete = true;
    }
  }
  Ptr<StateRegistryImpl> parent = incomplete ? mpParent : nullptr;
  mLock.Unlock();
  if (parent) parent->GetStates(states, ids, count);
}

void StateRegistryImpl::SetParent(StateRegistryImpl* parent) {
  Ptr<StateRegistryImpl> old;
  mLock.Lock();
  // Holds the former parent until the function returns, so a last release happens after the
  // unlock.
  old = mpParent;
  mpParent = parent;
  mLock.Unlock();
}

// LogState

MessageLog* LogState::GetLogOrGlobal() const {
  return mpLog ? mpLog : MessageLog::GetGlobalLog();
}

void LogState::LogMessageVarg(UInt32 messageId, const char* format, va_list args) {
  if (MessageLog* log = GetLogOrGlobal()) log->LogMessageVarg(messageId, format, args);
}

void LogFormatted(MessageLog* log, UInt32 messageId, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(messageId, format, args);
  va_end(args);
}

// A state without a log of its own still reaches the global log.
void LogFormatted(LogState* log, UInt32 messageId, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->LogMessageVarg(messageId, format, args);
  va_end(args);
}

}  // namespace Vyx
}  // namespace Ambrel
