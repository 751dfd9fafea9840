// The SWF record reader under untrusted bytes: tag headers and nested tags,
// bit-packed records, strings, raw copies and inflated blocks, over a
// memory stream, a file stream and a zlib-inflated file. Input layout:
// byte 0 picks the source (bits 0-1) and the data end rule (bit 2); the
// rest is the tag stream. Steps, copies and inflate buffers are bounded.
#include "kernel/KernelSystem.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/MemoryFile.h"
#include "movie/load/Stream.h"
#include "movie/load/ZlibSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Ambrel;
using Vyx::Stream;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxSteps = 4000;
constexpr SInt32 kMaxCopy = 1 << 16;
constexpr SInt32 kMaxInflate = 1 << 18;

UInt8 sCopy[kMaxCopy];

// Reads records chosen by the tag code; every read stays inside the stream.
void ReadRecords(Stream* s, Vyx::ZlibState* zlib, SInt32 code, int* steps) {
  Render::Matrix2D m;
  Render::Cxform cx;
  Render::RectF r;
  String text;
  switch (code % 12) {
    case 0: s->ReadRect(&r); break;
    case 1: s->ReadMatrix(&m); break;
    case 2: s->ReadCxformRgba(&cx); break;
    case 3: s->ReadCxformRgb(&cx); break;
    case 4: s->ReadString(&text); break;
    case 5: s->ReadStringWithLength(&text); break;
    case 6: Memory::Free(s->ReadStringWithLength(Memory::GetGlobalHeap())); break;
    case 7: s->ReadEncodedU32(); s->ReadRgba(); s->ReadFixed(); break;
    case 8: {
      UInt32 n = s->ReadUInt(5);
      for (int i = 0; i < 8; ++i) s->ReadSInt(n + UInt32(i));
      break;
    }
    case 9: {
      SInt32 n = Min(s->GetBytesLeft(), kMaxCopy);
      s->ReadToBuffer(sCopy, n);
      break;
    }
    case 10: {
      SInt32 size = SInt32(s->ReadU32() % UInt32(kMaxInflate));
      void* out = Memory::Alloc(UPInt(size) + 1);
      if (out) zlib->Vyx_InflateWrapper(out, s, out, size);
      Memory::Free(out);
      break;
    }
    default: {
      // Stored bytes parsed again later, as timeline commands do.
      SInt32 n = Min(s->GetBytesLeft(), SInt32(64));
      s->ReadToBuffer(sCopy, n);
      Vyx::StreamContext ctx(sCopy, n);
      ctx.ReadMatrix(&m);
      ctx.ReadCxformRgba(&cx);
      ctx.ReadCxformRgb(&cx);
      ctx.ReadUInt(32);
      break;
    }
  }
  ++*steps;
}

void ReadTags(Stream* s, Vyx::ZlibState* zlib, int* steps) {
  while (*steps < kMaxSteps) {
    int depth = s->GetTagDepth();
    SInt32 enclosingEnd = depth ? s->GetTagEndPosition() : s->GetDataEnd();
    Vyx::TagInfo info;
    SInt32 code = s->OpenTagInfo(&info);
    ++*steps;
    if (s->GetTagDepth() == depth) {
      // Refused: nesting is full.
      s->CloseTag();
      return;
    }
    SInt32 end = s->GetTagEndPosition();
    FUZZ_CHECK(end >= info.TagDataOffset);
    // Positions saturate at kMaxPosition, the only place a header takes no room.
    FUZZ_CHECK(info.TagDataOffset > info.TagOffset || info.TagOffset >= Stream::kMaxPosition - 6);
    FUZZ_CHECK(end <= Max(enclosingEnd, info.TagDataOffset));
    FUZZ_CHECK(info.TagLength == end - info.TagDataOffset);
    if (code == 39 && depth == 0) {
      s->ReadU16();
      s->ReadU16();
      ReadTags(s, zlib, steps);
    } else {
      ReadRecords(s, zlib, code, steps);
      if (code & 0x40) ReadRecords(s, zlib, code >> 3, steps);
    }
    s->CloseTag();
    FUZZ_CHECK(s->GetTagDepth() == depth);
    // A closed tag never leaves the reader before its data.
    FUZZ_CHECK(s->Tell() >= info.TagDataOffset);
    if (code == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  UInt8 mode = data[0];
  const UInt8* bytes = data + 1;
  SInt32 length = SInt32(size - 1);
  int steps = 0;
  Vyx::ZlibState* zlib = new Vyx::ZlibState();
  MessageLog log;
  switch (mode & 3) {
    case 0:
    case 3: {
      Stream s(bytes, length, nullptr, &log, mode & 0x10 ? 0x11 : 0);
      ReadTags(&s, zlib, &steps);
      break;
    }
    case 1: {
      Ptr<FileObject> file = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), bytes, UPInt(length)));
      Stream s(file.Get(), nullptr, &log, 0);
      if (mode & 4) s.SetDataEnd(length);
      ReadTags(&s, zlib, &steps);
      break;
    }
    case 2: {
      Ptr<FileObject> file = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), bytes, UPInt(length)));
      Ptr<FileObject> inflated = Ptr<FileObject>::Adopt(zlib->CreateZlibFile(file.Get()));
      if (!inflated) break;
      SInt32 inflatedLength = inflated->GetLength();
      Stream s(inflated.Get(), nullptr, &log, 0);
      s.SetDataEnd(inflatedLength);
      ReadTags(&s, zlib, &steps);
      // Reads and seeks of the inflating file itself.
      for (SInt32 pos : {SInt32(0), inflatedLength / 2, inflatedLength, SInt32(5000)}) {
        inflated->Seek(pos, kSeek_Start);
        inflated->Read(sCopy, 100);
      }
      break;
    }
  }
  zlib->Release();
  return 0;
}
