// Socket - flash.net.Socket: the byte order and text codecs over the
// worker's buffers, the instance with its events, the members and the
// class record.
#include "as3/lib/flash_net/Socket.h"

#include <cstdio>
#include <cstring>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/DataInterfaces.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "kernel/TextCodecs.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

// Socket - decoding

namespace {

// The n wire bytes of a number, in the byte order.
UInt64 FromWire(const UInt8* wire, UInt32 n, bool littleEndian) {
  UInt64 v = 0;
  for (UInt32 i = 0; i < n; ++i) v = littleEndian ? v | (UInt64(wire[i]) << (8 * i)) : (v << 8) | wire[i];
  return v;
}

void ToWire(UInt64 v, UInt32 n, bool littleEndian, UInt8* wire) {
  for (UInt32 i = 0; i < n; ++i) wire[littleEndian ? i : n - 1 - i] = UInt8(v >> (8 * i));
}

bool DecodeWide(const UInt8* bytes, UInt32 size, bool littleEndian, StringBuffer* out) {
  Utf16Joiner joiner;
  for (UInt32 i = 0; i + 1 < size; i += 2) {
    if (!joiner.Add(UInt32(FromWire(bytes + i, 2, littleEndian)), out)) return false;
  }
  return joiner.Finish(out);
}

}  // namespace

bool PeekSocketText(SocketChannel* channel, SocketTextRead kind, UInt32 length, bool littleEndian, StringBuffer* out,
                    UInt32* takenOut) {
  out->Clear();
  UInt32 prefix = 0;
  if (kind == kTextRead_Utf) {
    UInt8 head[2];
    if (!channel->Peek(head, 2)) return false;
    length = UInt32(FromWire(head, 2, littleEndian));
    prefix = 2;
  }
  // The length is checked before anything is allocated for it.
  const UInt32 available = channel->GetBytesAvailable();
  if (available < prefix || available - prefix < length) return false;
  ArrayLH<UInt8> bytes;
  if (!bytes.Resize(prefix + length) || !channel->Peek(bytes.GetDataPtr(), prefix + length)) return false;
  const UInt8* p = bytes.GetDataPtr() + prefix;
  UInt32 n = length;
  bool ok = true;
  if (kind == kTextRead_Wide) {
    ok = DecodeWide(p, n, littleEndian, out);
  } else {
    if (kind == kTextRead_Utf8 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
      p += 3;
      n -= 3;
    }
    ok = n == 0 || out->Append(reinterpret_cast<const char*>(p), SPInt(n));
  }
  if (!ok) return false;
  *takenOut = prefix + length;
  return true;
}

bool AppendWideUnits(const char* text, UPInt size, bool littleEndian, ArrayLH<UInt8>* out) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    UInt8 units[4];
    UInt32 n = 2;
    if (c >= 0x10000) {
      const UInt32 v = UInt32(c) - 0x10000;
      ToWire(0xD800 + (v >> 10), 2, littleEndian, units);
      ToWire(0xDC00 + (v & 0x3FF), 2, littleEndian, units + 2);
      n = 4;
    } else {
      ToWire(c, 2, littleEndian, units);
    }
    for (UInt32 i = 0; i < n; ++i) {
      if (!out->PushBack(units[i])) return false;
    }
  }
  return true;
}

bool ReadSocketNumber(SocketChannel* channel, UInt32 size, bool littleEndian, UInt64* out) {
  AMB_ASSERT(size == 1 || size == 2 || size == 4 || size == 8);
  UInt8 wire[8];
  if (size > sizeof wire || !channel->Peek(wire, size)) return false;
  channel->Discard(size);
  *out = FromWire(wire, size, littleEndian);
  return true;
}

// Socket - instance

namespace {

constexpr char kReadClosedText[] = "AS3 Net Socket: Attempting to read from closed socket";
constexpr char kWriteClosedText[] = "AS3 Net Socket: Attempting to write to closed socket";
constexpr char kIOErrorClassName[] = "flash.errors.IOError";
constexpr char kEOFErrorClassName[] = "flash.errors.EOFError";
constexpr char kSecurityErrorEventClassName[] = "flash.events.SecurityErrorEvent";

ScriptRoot* MovieRootOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  return base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
}

// The worker's notices go to the socket they were posted for.
class SocketDelivery final : public SocketEventSink {
 public:
  void OnSocketEvent(ScriptObject* socketObject, SInt32 kind, SInt32 bytesLoaded) override {
    Socket* socket = static_cast<Socket*>(socketObject);
    AMB_ASSERT(socket->GetWorker() && socket->GetWorker()->GetSocketObject() == socketObject);
    if (kind == SocketEvent::kConnect)
      socket->DispatchConnect();
    else if (kind == SocketEvent::kData)
      socket->DispatchSocketData(UInt32(bytesLoaded), 0);
    else if (kind == SocketEvent::kClose)
      socket->DispatchClose();
  }
};

SocketEventSink* DeliverySink() {
  static SocketDelivery sink;
  return &sink;
}

// An instance of the class, made without arguments, as the pending
// exception.
void ThrowByName(VirtualMachine* vm, const char* className) {
  GcRef<ScriptObject> made;
  if (vm->ConstructObjectByName(&made, className, 0, nullptr) && made) {
    CountedValue error;
    error.AssignObject(made.Get());
    vm->SetPendingException(error);
  } else if (!vm->IsExceptionPending()) {
    vm->ThrowOutOfMemory();
  }
}

}  // namespace

Socket::Socket(TypeTraits* traits) : EventDispatcher(traits) {
  ScriptRoot* root = MovieRootOf(traits->GetVM());
  if (!root) return;
  mpWorker = Ptr<SocketWorker>::Adopt(root->CreateSocketWorker(true, nullptr, this));
  if (mpWorker) root->SetSocketEventSink(DeliverySink());
}

Socket::~Socket() {
  if (mpWorker) mpWorker->DetachSocketObject();
  mpWorker.Clear();
}

void Socket::InitInstance(UInt32 argc, Value* argv) {
  if (argc == 0 || argv[0].IsUndefined() || IsNullArgument(argv[0])) return;
  VirtualMachine* vm = GetVM();
  ScriptString host;
  if (!ReadStringArg(vm, argc, argv, 0, &host)) return;
  SInt32 port = 0;
  if (argc > 1 && !argv[1].IsUndefined()) {
    // An int or uint is taken as it is; other values convert as connect's.
    if (argv[1].IsKind(ValueKind::Int))
      port = argv[1].GetInt();
    else if (argv[1].IsKind(ValueKind::UInt))
      port = SInt32(argv[1].GetUInt());
    else if (!ReadIntArg(argc, argv, 1, &port))
      return;
  }
  Connect(host.ToCStr(), port);
}

void Socket::Connect(const char* host, SInt32 port) {
  AMB_ASSERT(!mpWorker || mpWorker->GetSocketObject() == this);
  if (!mpWorker || mpWorker->Connect(host, port) || mpWorker->Allows(host, port)) return;
  char text[320];
  std::snprintf(text, sizeof(text), "AS3 Net Socket: Connection to %.256s:%d is not allowed", host, int(port));
  DispatchSecurityError(text);
}

void Socket::Send(Event* event) {
  VirtualMachine* vm = GetVM();
  if (event) Dispatch(event);
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

void Socket::DispatchPlain(const char* type) {
  VirtualMachine* vm = GetVM();
  const ScriptString name = vm->InternConst(type);
  if (vm->IsExceptionPending() || !HasListenersForPhase(name, false)) return;
  const GcRef<ScriptObject> hold(this);
  DispatchNamedEvent(name, this, false);
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

void Socket::DispatchConnect() { DispatchPlain("connect"); }

void Socket::DispatchClose() { DispatchPlain("close"); }

void Socket::DispatchSocketData(UInt32 bytesLoaded, UInt32 bytesTotal) {
  VirtualMachine* vm = GetVM();
  const ScriptString type = vm->InternConst("socketData");
  if (vm->IsExceptionPending() || !HasListenersForPhase(type, false)) return;
  const GcRef<ScriptObject> hold(this);
  const GcRef<ProgressEvent> progress = GcRef<ProgressEvent>::Adopt(CreateProgressEvent(this, type));
  if (progress) {
    progress->SetBytesLoaded(bytesLoaded);
    progress->SetBytesTotal(bytesTotal);
  }
  Send(progress.Get());
}

void Socket::DispatchIOError(const char* text) {
  if (GetVM()->IsExceptionPending()) return;
  const GcRef<ScriptObject> hold(this);
  const GcRef<IOErrorEvent> error = GcRef<IOErrorEvent>::Adopt(CreateIOErrorEvent(this, text));
  Send(error.Get());
}

void Socket::DispatchSecurityError(const char* text) {
  VirtualMachine* vm = GetVM();
  if (vm->IsExceptionPending()) return;
  const GcRef<ScriptObject> hold(this);
  CountedValue args[4];
  args[0].AssignString(vm->InternConst("securityError"));
  args[1].SetBool(false);
  args[2].SetBool(false);
  args[3].AssignString(vm->Intern(text));
  GcRef<ScriptObject> made;
  CountedValue event;
  if (vm->ConstructObjectByName(&made, kSecurityErrorEventClassName, 4, args) && made) event.AssignObject(made.Get());
  if (vm->IsExceptionPending()) vm->ClearException();
  Send(NativeInstanceOf<Event>(event, &kEventClassRecord));
}

namespace {

// Socket - members

Socket* ThisSocket(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Socket>(vm, *thisValue, &kSocketClassRecord);
}

// The closed-socket step of the read and write members: "ioError", then
// IOError. What arrived before the peer ended the connection stays
// readable (its data event comes after the thread ended).
bool IsOpenFor(Socket* self, bool reading) {
  if (self->IsConnected()) return true;
  if (reading && self->GetChannel() && self->GetChannel()->GetBytesAvailable() > 0) return true;
  self->DispatchIOError(reading ? kReadClosedText : kWriteClosedText);
  ThrowByName(self->GetVM(), kIOErrorClassName);
  return false;
}

// "ioError" naming the value, then the error of the class.
void Fail(Socket* self, const char* verb, const char* valueName, const char* errorClassName) {
  char text[96];
  std::snprintf(text, sizeof(text), "AS3 Net Socket: Failed to %s %s", verb, valueName);
  self->DispatchIOError(text);
  ThrowByName(self->GetVM(), errorClassName);
}
void FailRead(Socket* self, const char* valueName) { Fail(self, "read", valueName, kEOFErrorClassName); }
// The send buffer is full (or out of memory).
void FailWrite(Socket* self, const char* valueName) { Fail(self, "write", valueName, kIOErrorClassName); }

bool SetText(VirtualMachine* vm, Value* result, const StringBuffer& text) {
  const ScriptString s = vm->Intern(text.ToCStr(), text.GetSize());
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  result->AssignString(s);
  return true;
}

VYX_NATIVE_THUNK(Connect) {
  Socket* self = ThisSocket(vm, thisValue);
  ScriptString host;
  SInt32 port = 0;
  if (!self || !ReadStringArg(vm, argc, argv, 0, &host) || !ReadIntArg(argc, argv, 1, &port)) return;
  self->Connect(host.ToCStr(), port);
}

VYX_NATIVE_THUNK(Close) {
  Socket* self = ThisSocket(vm, thisValue);
  if (!self) return;
  if (self->IsConnected())
    self->GetWorker()->Close();
  else
    ThrowByName(vm, kIOErrorClassName);
}

VYX_NATIVE_THUNK(Flush) {
  ThisSocket(vm, thisValue);
}

VYX_NATIVE_THUNK(ConnectedGet) {
  if (Socket* self = ThisSocket(vm, thisValue)) result->SetBool(self->IsConnected());
}

VYX_NATIVE_THUNK(BytesAvailableGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self) result->SetUInt(self->GetChannel() ? self->GetChannel()->GetBytesAvailable() : 0);
}

VYX_NATIVE_THUNK(BytesPendingGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self) result->SetUInt(self->GetChannel() ? self->GetChannel()->GetBytesPending() : 0);
}

VYX_NATIVE_THUNK(TimeoutGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self) {
    const SocketWorker* worker = self->GetWorker();
    result->SetUInt(UInt32(worker ? worker->GetConnectTimeoutMs() : SocketWorker::kDefaultConnectTimeoutMs));
  }
}

// The worker keeps at most 0x7FFFFFFF ms; 0 gives its default.
VYX_NATIVE_THUNK(TimeoutSet) {
  Socket* self = ThisSocket(vm, thisValue);
  UInt32 ms = 0;
  if (!self || !ReadUIntArg(argc, argv, 0, &ms)) return;
  if (SocketWorker* worker = self->GetWorker()) worker->SetConnectTimeoutMs(SInt32(Min<UInt32>(ms, 0x7FFFFFFF)));
}

VYX_NATIVE_THUNK(ObjectEncodingGet) {
  if (Socket* self = ThisSocket(vm, thisValue)) result->SetUInt(self->mSettings & Socket::kEncodingMask);
}

VYX_NATIVE_THUNK(ObjectEncodingSet) {
  Socket* self = ThisSocket(vm, thisValue);
  UInt32 encoding = 0;
  if (!self || !ReadUIntArg(argc, argv, 0, &encoding)) return;
  self->mSettings = UInt8((self->mSettings & ~Socket::kEncodingMask) | (encoding & Socket::kEncodingMask));
}

VYX_NATIVE_THUNK(EndianGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self) result->AssignString(vm->InternConst(EndianName(self->IsLittleEndian())));
}

VYX_NATIVE_THUNK(EndianSet) {
  Socket* self = ThisSocket(vm, thisValue);
  bool little = false;
  if (!self || !ReadEndianArg(vm, argc, argv, &little)) return;
  const UInt8 others = UInt8(self->mSettings & ~Socket::kEndianMask);
  self->mSettings = little ? UInt8(others | Socket::kLittleEndian) : others;
}

VYX_NATIVE_THUNK(RemoteAddressGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (!self) return;
  const SocketWorker* worker = self->GetWorker();
  result->AssignString(worker ? vm->Intern(worker->GetHost().ToCStr(), worker->GetHost().GetSize())
                              : vm->GetEmptyString());
}

VYX_NATIVE_THUNK(LocalPortGet) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self) result->SetInt(self->GetWorker() ? self->GetWorker()->GetPort() : 0);
}

// Reads of numbers: size, value name, and how the bits become the result.
enum NumberKind { kNumber_Boolean, kNumber_Signed, kNumber_Unsigned, kNumber_Float, kNumber_Double };
struct NumberRead {
  UInt32 Size;
  NumberKind Kind;
  const char* Name;
};
const NumberRead kNumberReads[] = {
    {1, kNumber_Boolean, "Boolean"},         {1, kNumber_Signed, "Byte"},
    {1, kNumber_Unsigned, "Unsigned Byte"},  {2, kNumber_Signed, "Short"},
    {2, kNumber_Unsigned, "Unsigned Short"}, {4, kNumber_Signed, "Int"},
    {4, kNumber_Unsigned, "Unsigned Int"},   {4, kNumber_Float, "Float"},
    {8, kNumber_Double, "Double"},
};

template <UInt32 Index>
VYX_NATIVE_THUNK(ReadNumber) {
  const NumberRead& read = kNumberReads[Index];
  Socket* self = ThisSocket(vm, thisValue);
  if (!self || !IsOpenFor(self, true)) return;
  UInt64 bits = 0;
  if (!ReadSocketNumber(self->GetChannel(), read.Size, self->IsLittleEndian(), &bits)) return FailRead(self, read.Name);
  const UInt32 shift = 64 - 8 * read.Size;
  switch (read.Kind) {
    case kNumber_Boolean:
      result->SetBool(bits != 0);
      break;
    case kNumber_Signed:
      result->SetInt(SInt32(SInt64(bits << shift) >> shift));
      break;
    case kNumber_Unsigned:
      result->SetUInt(UInt32(bits));
      break;
    case kNumber_Float: {
      const UInt32 word = UInt32(bits);
      float f;
      std::memcpy(&f, &word, 4);
      result->SetNumber(double(f));
      break;
    }
    case kNumber_Double: {
      double d;
      std::memcpy(&d, &bits, 8);
      result->SetNumber(d);
      break;
    }
  }
}

// The text of a read of kind, taken only once it is made.
void ReadText(VirtualMachine* vm, Socket* self, SocketTextRead kind, UInt32 length, Value* result) {
  SocketChannel* channel = self->GetChannel();
  StringBuffer text;
  UInt32 taken = 0;
  if (!PeekSocketText(channel, kind, length, self->IsLittleEndian(), &text, &taken))
    return FailRead(self, "UTF String");
  if (SetText(vm, result, text)) channel->Discard(taken);
}

VYX_NATIVE_THUNK(ReadUTF) {
  Socket* self = ThisSocket(vm, thisValue);
  if (self && IsOpenFor(self, true)) ReadText(vm, self, kTextRead_Utf, 0, result);
}

VYX_NATIVE_THUNK(ReadUTFBytes) {
  Socket* self = ThisSocket(vm, thisValue);
  UInt32 length = 0;
  if (self && ReadUIntArg(argc, argv, 0, &length) && IsOpenFor(self, true))
    ReadText(vm, self, kTextRead_UtfBytes, length, result);
}

// An unknown character set takes nothing.
VYX_NATIVE_THUNK(ReadMultiByte) {
  Socket* self = ThisSocket(vm, thisValue);
  UInt32 length = 0;
  ScriptString set;
  if (!self || !ReadUIntArg(argc, argv, 0, &length) || !ReadStringArg(vm, argc, argv, 1, &set) ||
      !IsOpenFor(self, true))
    return;
  const MultiByteCharset charset = MultiByteCharsetOf(set);
  if (charset == kCharset_Other) return vm->ThrowTypeError(kError_InvalidArgument);
  const SocketTextRead kind = charset == kCharset_Ascii  ? kTextRead_UtfBytes
                              : charset == kCharset_Utf8 ? kTextRead_Utf8
                                                         : kTextRead_Wide;
  ReadText(vm, self, kind, length, result);
}

// (array, offset = 0, length = 0); the array coerced, null passes.
struct BytesArgs {
  CountedValue Array;
  UInt32 Offset = 0;
  UInt32 Length = 0;
  bool Read(VirtualMachine* vm, UInt32 argc, Value* argv) {
    ReadCoercedArg(vm, argc, argv, 0, kByteArrayClassRecord.pType, &Array);
    return !vm->IsExceptionPending() && ReadUIntArg(argc, argv, 1, &Offset) && ReadUIntArg(argc, argv, 2, &Length);
  }
};

// The bytes go to the array from the offset by its write rule (its
// length never shrinks) and are taken once they are there.
VYX_NATIVE_THUNK(ReadBytes) {
  Socket* self = ThisSocket(vm, thisValue);
  BytesArgs args;
  if (!self || !args.Read(vm, argc, argv) || !IsOpenFor(self, true)) return;
  ByteArrayObject* target = ByteArrayObject::FromValue(args.Array);
  if (!target) return;
  SocketChannel* channel = self->GetChannel();
  const UInt32 available = channel->GetBytesAvailable();
  const UInt32 n = args.Length ? args.Length : available;
  if (n > available) return FailRead(self, "Bytes");
  ArrayLH<UInt8> bytes;
  if (!bytes.Resize(n) || !channel->Peek(bytes.GetDataPtr(), n)) return vm->ThrowOutOfMemory();
  target->SetPosition(args.Offset);
  if (target->Write(bytes.GetDataPtr(), n)) channel->Discard(n);
}

// Writes: the value's wire bytes in one piece.
bool WriteWire(Socket* self, const void* bytes, UInt32 size, const char* valueName) {
  if (self->GetChannel()->WriteBytes(bytes, size)) return true;
  FailWrite(self, valueName);
  return false;
}

bool WriteNumber(Socket* self, UInt64 bits, UInt32 size, const char* valueName) {
  UInt8 wire[8];
  ToWire(bits, size, self->IsLittleEndian(), wire);
  return WriteWire(self, wire, size, valueName);
}

VYX_NATIVE_THUNK(WriteBoolean) {
  Socket* self = ThisSocket(vm, thisValue);
  bool b = false;
  ReadBooleanArg(argc, argv, 0, &b);
  if (self && IsOpenFor(self, false)) WriteNumber(self, b ? 1 : 0, 1, "Boolean");
}

// ToInt32 (writeByte, writeShort, writeInt) or ToUint32, the low bits.
template <UInt32 Size, bool Unsigned>
VYX_NATIVE_THUNK(WriteInteger) {
  Socket* self = ThisSocket(vm, thisValue);
  UInt32 bits = 0;
  SInt32 value = 0;
  if (!self) return;
  if (Unsigned ? !ReadUIntArg(argc, argv, 0, &bits) : !ReadIntArg(argc, argv, 0, &value)) return;
  if (!Unsigned) bits = UInt32(value);
  if (!IsOpenFor(self, false)) return;
  WriteNumber(self, bits, Size, Size == 1 ? "Byte" : Size == 2 ? "Short" : Unsigned ? "Unsigned Int" : "Int");
}

VYX_NATIVE_THUNK(WriteFloat) {
  Socket* self = ThisSocket(vm, thisValue);
  double d = 0.0;
  if (!self || !ReadNumberArg(argc, argv, 0, &d) || !IsOpenFor(self, false)) return;
  const float f = float(d);
  UInt32 word;
  std::memcpy(&word, &f, 4);
  WriteNumber(self, word, 4, "Float");
}

VYX_NATIVE_THUNK(WriteDouble) {
  Socket* self = ThisSocket(vm, thisValue);
  double d = 0.0;
  if (!self || !ReadNumberArg(argc, argv, 0, &d) || !IsOpenFor(self, false)) return;
  UInt64 bits;
  std::memcpy(&bits, &d, 8);
  WriteNumber(self, bits, 8, "Double");
}

// The length in the byte order, then the bytes, in one piece.
VYX_NATIVE_THUNK(WriteUTF) {
  Socket* self = ThisSocket(vm, thisValue);
  ScriptString text;
  if (!self || !ReadStringArg(vm, argc, argv, 0, &text) || !IsOpenFor(self, false)) return;
  const UPInt size = text.GetSize();
  if (size >= 65536) return vm->ThrowRangeError(kError_NotImplemented);
  ArrayLH<UInt8> bytes;
  if (!bytes.Resize(2 + size)) return vm->ThrowOutOfMemory();
  ToWire(size, 2, self->IsLittleEndian(), bytes.GetDataPtr());
  if (size) std::memcpy(bytes.GetDataPtr() + 2, text.ToCStr(), size);
  WriteWire(self, bytes.GetDataPtr(), UInt32(bytes.GetSize()), "UTF String");
}

VYX_NATIVE_THUNK(WriteUTFBytes) {
  Socket* self = ThisSocket(vm, thisValue);
  ScriptString text;
  if (self && ReadStringArg(vm, argc, argv, 0, &text) && IsOpenFor(self, false))
    WriteWire(self, text.ToCStr(), UInt32(text.GetSize()), "UTF String");
}

VYX_NATIVE_THUNK(WriteMultiByte) {
  Socket* self = ThisSocket(vm, thisValue);
  ScriptString text, set;
  if (!self || !ReadStringArg(vm, argc, argv, 0, &text) || !ReadStringArg(vm, argc, argv, 1, &set) ||
      !IsOpenFor(self, false))
    return;
  const MultiByteCharset charset = MultiByteCharsetOf(set);
  if (charset == kCharset_Utf8) {
    WriteWire(self, text.ToCStr(), UInt32(text.GetSize()), "UTF String");
  } else if (charset == kCharset_Wide) {
    ArrayLH<UInt8> units;
    if (!AppendWideUnits(text.ToCStr(), text.GetSize(), self->IsLittleEndian(), &units)) return vm->ThrowOutOfMemory();
    WriteWire(self, units.GetDataPtr(), UInt32(units.GetSize()), "UTF String");
  } else {
    vm->ThrowTypeError(kError_InvalidArgument);
  }
}

// The array's bytes from the offset (at most its length): all of them for
// length 0, else exactly length (RangeError kError_IndexOutOfBounds when fewer
// remain).
VYX_NATIVE_THUNK(WriteBytes) {
  Socket* self = ThisSocket(vm, thisValue);
  BytesArgs args;
  if (!self || !args.Read(vm, argc, argv) || !IsOpenFor(self, false)) return;
  const ByteArrayObject* source = ByteArrayObject::FromValue(args.Array);
  if (!source) return;
  const UInt32 length = source->GetLength();
  const UInt32 start = Min(args.Offset, length);
  const UInt32 rest = length - start;
  if (args.Length > rest) return vm->ThrowRangeError(kError_IndexOutOfBounds);
  const UInt32 n = args.Length ? args.Length : rest;
  if (n) WriteWire(self, source->GetBytes() + start, n, "Bytes");
}

const NotImplementedMember kLogsOnly = {"instance::", "Socket", ""};

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

const NativeMethodRecord kSocketMethods[] = {
    {Connect, nullptr, "connect", nullptr, Method(2, 2)},
    {Close, nullptr, "close", nullptr, Method(0, 0)},
    {Flush, nullptr, "flush", nullptr, Method(0, 0)},
    {ConnectedGet, &kBooleanType, "connected", nullptr, kGetter},
    {BytesAvailableGet, &kUIntType, "bytesAvailable", nullptr, kGetter},
    {BytesPendingGet, &kUIntType, "bytesPending", nullptr, kGetter},
    {TimeoutGet, &kUIntType, "timeout", nullptr, kGetter},
    {TimeoutSet, nullptr, "timeout", nullptr, kSetter},
    {ObjectEncodingGet, &kUIntType, "objectEncoding", nullptr, kGetter},
    {ObjectEncodingSet, nullptr, "objectEncoding", nullptr, kSetter},
    {EndianGet, &kStringType, "endian", nullptr, kGetter},
    {EndianSet, nullptr, "endian", nullptr, kSetter},
    {RemoteAddressGet, &kStringType, "remoteAddress", nullptr, kGetter},
    {LocalPortGet, &kIntType, "localPort", nullptr, kGetter},
    {NotImplementedMemberThunk<kLogsOnly>, &kIntType, "remotePort", nullptr, kGetter},
    {NotImplementedMemberThunk<kLogsOnly>, &kStringType, "localAddress", nullptr, kGetter},
    {ReadNumber<0>, &kBooleanType, "readBoolean", nullptr, Method(0, 0)},
    {ReadNumber<1>, &kIntType, "readByte", nullptr, Method(0, 0)},
    {ReadNumber<2>, &kUIntType, "readUnsignedByte", nullptr, Method(0, 0)},
    {ReadNumber<3>, &kIntType, "readShort", nullptr, Method(0, 0)},
    {ReadNumber<4>, &kUIntType, "readUnsignedShort", nullptr, Method(0, 0)},
    {ReadNumber<5>, &kIntType, "readInt", nullptr, Method(0, 0)},
    {ReadNumber<6>, &kUIntType, "readUnsignedInt", nullptr, Method(0, 0)},
    {ReadNumber<7>, &kNumberType, "readFloat", nullptr, Method(0, 0)},
    {ReadNumber<8>, &kNumberType, "readDouble", nullptr, Method(0, 0)},
    {ReadUTF, &kStringType, "readUTF", nullptr, Method(0, 0)},
    {ReadUTFBytes, &kStringType, "readUTFBytes", nullptr, Method(1, 1)},
    {ReadMultiByte, &kStringType, "readMultiByte", nullptr, Method(2, 2)},
    {ReadBytes, nullptr, "readBytes", nullptr, Method(1, 3)},
    {NotImplementedMemberThunk<kLogsOnly>, nullptr, "readObject", nullptr, Method(0, 0)},
    {WriteBoolean, nullptr, "writeBoolean", nullptr, Method(1, 1)},
    {WriteInteger<1, false>, nullptr, "writeByte", nullptr, Method(1, 1)},
    {WriteInteger<2, false>, nullptr, "writeShort", nullptr, Method(1, 1)},
    {WriteInteger<4, false>, nullptr, "writeInt", nullptr, Method(1, 1)},
    {WriteInteger<4, true>, nullptr, "writeUnsignedInt", nullptr, Method(1, 1)},
    {WriteFloat, nullptr, "writeFloat", nullptr, Method(1, 1)},
    {WriteDouble, nullptr, "writeDouble", nullptr, Method(1, 1)},
    {WriteUTF, nullptr, "writeUTF", nullptr, Method(1, 1)},
    {WriteUTFBytes, nullptr, "writeUTFBytes", nullptr, Method(1, 1)},
    {WriteMultiByte, nullptr, "writeMultiByte", nullptr, Method(2, 2)},
    {WriteBytes, nullptr, "writeBytes", nullptr, Method(1, 3)},
    {NotImplementedMemberThunk<kLogsOnly>, nullptr, "writeObject", nullptr, Method(1, 1)},
};

StaticTraits* BuildSocketClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<Socket>>(vm, &kSocketClassRecord, kTypeCode_None);
}

const NativeTypeRecord* const kSocketInterfaces[] = {&kIDataInputType, &kIDataOutputType, nullptr};

const NativeTypeRecord kSocketType = {NativeTypeRecord::kFlag_Always, "Socket", "flash.net", &kEventDispatcherType,
                                      kSocketInterfaces};

}  // namespace

const NativeClassRecord kSocketClassRecord = {
    &kSocketType, BuildSocketClass, 0,      0, UInt8(sizeof kSocketMethods / sizeof kSocketMethods[0]), 0, nullptr,
    nullptr,      kSocketMethods,   nullptr};

}  // namespace AS3
}  // namespace Ambrel
