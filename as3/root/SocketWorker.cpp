// SocketWorker - the thread behind a script socket, and the host list
// that bounds where it may connect.
#include "as3/root/SocketWorker.h"

#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"

#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// A script that does not read leaves at most this much unread; beyond it
// the worker stops reading and the peer waits.
constexpr UInt32 kMaxUnreadBytes = 16u << 20;
// Pause between two connections when one ended by itself.
constexpr UInt32 kReconnectPauseMs = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

UInt64 NowMs() { return TickTimer::GetSystemTicks() / 1000u; }

SPInt SendPiece(void* userData, const UInt8* bytes, UInt32 count) {
  return static_cast<NetSocket*>(userData)->Send(bytes, count);
}

}  // namespace

// SocketHostList

bool SocketHostList::Parse(const char* text) {
  mEntries.Clear();
  if (!text) return true;
  bool ok = true;
  const char* p = text;
  for (;;) {
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    const char* first = p;
    const char* last = end;
    while (first < last && IsBlank(*first)) ++first;
    while (last > first && IsBlank(last[-1])) --last;
    if (first < last) {
      // The port follows the last colon, so an IPv6 address may hold some.
      const char* colon = last;
      while (colon > first && colon[-1] != ':') --colon;
      const char* host = first;
      UPInt hostSize = colon > first ? UPInt(colon - 1 - first) : 0;
      // "[::1]:80" names the address inside the brackets.
      if (hostSize >= 2 && host[0] == '[' && host[hostSize - 1] == ']') {
        ++host;
        hostSize -= 2;
      }
      SInt32 port = 0;
      bool digits = colon < last && last - colon <= 5;
      for (const char* d = colon; digits && d < last; ++d) {
        if (*d < '0' || *d > '9') digits = false;
        else port = port * 10 + (*d - '0');
      }
      if (hostSize == 0 || hostSize > NetSocket::kMaxHostSize || !digits || port < 1 || port > 65535) {
        ok = false;
      } else {
        Entry entry;
        entry.Host.Assign(host, hostSize);
        entry.Port = port;
        if (!mEntries.PushBack(entry)) return false;
      }
    }
    if (!*end) break;
    p = end + 1;
  }
  return ok;
}

bool SocketHostList::Allows(const char* host, SInt32 port) const {
  if (!host) return false;
  for (UPInt i = 0; i < mEntries.GetSize(); ++i) {
    const Entry& e = mEntries[i];
    if (e.Port == port && String::CompareNoCase(e.Host.ToCStr(), host) == 0) return true;
  }
  return false;
}

// SocketWorker

SocketWorker::SocketWorker(bool networkStartup, NetSocketFactory* factory, ScriptObject* socketObject,
                           const SocketHostList* hosts, MessageLog* log)
    : mpSocketObject(socketObject), mpLog(log) {
  bool ok = mChannel.Init();
  if (hosts) mHosts = *hosts;
  ok = ok && (!hosts || mHosts.GetCount() == hosts->GetCount());
  mConnection.SetMutex(&mSocketMutex);
  mConnection.SetCancelFlag(&mStop);
  ok = ok && mConnection.Init(networkStartup, factory);
  mNetworkStartup = networkStartup;
  mpFactory = factory;
  mValid = ok;
}

SocketWorker::~SocketWorker() {
  Close();
  mConnection.Destroy();
}

bool SocketWorker::Connect(const char* host, SInt32 port) {
  // A thread that ended by itself is joined too.
  if (mpThread) Close();
  // No thread runs now, so the worker's copy may change.
  mPort = port;
  mHost.AssignCString(host ? host : "");
  if (!mHosts.Allows(host, port)) {
    LogError(mpLog, "Socket: %s:%d is not listed in --SocketHosts; not connecting", host ? host : "",
             int(port));
    return false;
  }
  if (!mValid) return false;
  mStop.store(false, std::memory_order_release);
  // Fresh buffers: nothing of an earlier connection is read or sent.
  if (!mChannel.Init()) return false;
  if (!mConnection.Init(mNetworkStartup, mpFactory)) return false;
  mpThread = Ptr<KernelThread>::Adopt(new KernelThread(RunLoop, this, kStackSizeBytes));
  if (!mpThread || !mpThread->Start()) {
    mpThread = nullptr;
    return false;
  }
  mpThread->SetName("Ambrel AS3 Socket");
  return true;
}

void SocketWorker::Close() {
  mStop.store(true, std::memory_order_release);
  if (mpThread) {
    if (mpThread->IsStarted()) SyncObject::WaitFor(mpThread.Get(), -1);
    mpThread = nullptr;
  }
  // Unread and unsent bytes go with the connection.
  mChannel.Init();
}

bool SocketWorker::IsRunning() const { return mpThread && mpThread->IsStarted() && !mpThread->IsFinished(); }

void SocketWorker::ProcessEvents(SocketEventSink* sink) {
  SocketEventList events;
  mChannel.TakeEvents(&events);
  // Outside the channel's mutexes: a handler may write to the socket.
  for (UPInt i = 0; i < events.GetSize(); ++i) {
    const SocketEvent& event = *events[i];
    const SInt32 value = event.GetValues().GetSize() ? event.GetValues()[0] : 0;
    if (sink && mpSocketObject) sink->OnSocketEvent(mpSocketObject, event.GetKind(), value);
  }
}

int SocketWorker::RunLoop(KernelThread*, void* userData) {
  SocketWorker* worker = static_cast<SocketWorker*>(userData);
  while (worker->RunOnce()) {
    if (!worker->SleepUnlessStopped(kReconnectPauseMs)) break;
  }
  return 0;
}

bool SocketWorker::SleepUnlessStopped(UInt32 ms) {
  for (UInt32 slept = 0; slept < ms; slept += kPollMs) {
    if (IsStopped()) return false;
    SleepMs(kPollMs);
  }
  return !IsStopped();
}

void SocketWorker::Post(SInt32 kind) { mChannel.PostEvent(kind, nullptr, 0); }

bool SocketWorker::RunOnce() {
  if (!ConnectPhase()) return false;
  Post(SocketEvent::kConnect);
  mConnection.SetBlocking(0);
  TransferLoop();
  // The worker owns the connection while it runs; the peer sees the end now.
  mConnection.Destroy();
  mConnection.Init(mNetworkStartup, mpFactory);
  return !IsStopped();
}

bool SocketWorker::ConnectPhase() {
  const UInt64 start = NowMs();
  const UInt64 timeout = UInt64(mConnectTimeoutMs);
  for (;;) {
    if (IsStopped()) return false;
    const UInt64 now = NowMs();
    if (now < start || now - start >= timeout) return false;
    // A blocking attempt is bounded by what is left and by the stop flag.
    mConnection.SetBlocking(1);
    mConnection.SetConnectTimeout(SInt32(timeout - (now - start)));
    if (mConnection.Connect(mHost.ToCStr(), mPort)) return true;
    if (!SleepUnlessStopped(kPollMs)) return false;
  }
}

void SocketWorker::TransferLoop() {
  UInt8 block[SocketChannel::kPieceBytes];
  while (!IsStopped() && !mConnection.IsShuttingDown()) {
    UInt32 sent = 0;
    bool lost = !mChannel.SendOutput(SendPiece, &mConnection, &sent);
    UInt32 received = 0;
    while (!lost && mChannel.GetBytesAvailable() < kMaxUnreadBytes) {
      const SPInt n = mConnection.Receive(block, sizeof(block));
      if (n <= 0) {
        // Nothing there, or the end of the stream or an error.
        lost = !mConnection.IsConnected();
        break;
      }
      // Out of memory ends the connection rather than losing bytes.
      if (!mChannel.Receive(block, UInt32(n))) lost = true;
      received += UInt32(n);
    }
    mChannel.EndReceivePass(received);
    if (lost || mConnection.Send(nullptr, 0) < 0) {
      mStop.store(true, std::memory_order_release);
      Post(SocketEvent::kClose);
      return;
    }
    if (sent == 0 && received == 0) SleepMs(kPollMs);
  }
}

}  // namespace AS3
}  // namespace Ambrel
