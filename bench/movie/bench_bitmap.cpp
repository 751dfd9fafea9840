// Decoding a 2048 x 2048 lossless bitmap of kind 4 (premultiplied ARGB,
// as DefineBitsLossless2 stores it) into an RGBA image: the image that
// keeps the tag's zlib bytes, against zlib's bare inflate of the same bytes
// into one buffer as the floor. The pixels are a gradient with a varying
// alpha, so that the un-premultiply filter takes both of its paths.
#include "kernel/MemoryFile.h"
#include "movie/load/SwfBitmapImages.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

using namespace Ambrel;

namespace {

constexpr UInt32 kSide = 2048;

struct Input {
  std::vector<UInt8> Compressed;
  size_t PlainSize = 0;
};

const Input& GetInput() {
  static const Input sInput = [] {
    Input in;
    std::vector<UInt8> plain(size_t(kSide) * kSide * 4);
    for (UInt32 y = 0; y < kSide; ++y) {
      for (UInt32 x = 0; x < kSide; ++x) {
        UInt8* p = &plain[(size_t(y) * kSide + x) * 4];
        const UInt32 a = (x + y) & 0xFF;
        p[0] = UInt8(a);
        p[1] = UInt8((x * a) >> 11);
        p[2] = UInt8((y * a) >> 11);
        p[3] = UInt8(((x ^ y) & 0xFF) * a >> 8);
      }
    }
    in.Compressed = Ambrel::Test::SwfWriter::Compress(plain);
    in.PlainSize = plain.size();
    return in;
  }();
  return sInput;
}

void BM_LosslessKind4Decode(benchmark::State& state) {
  const Input& in = GetInput();
  Ptr<Vyx::ZlibState> zlib = Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(
      new MemoryFileObject(String("bitmap"), in.Compressed.data(), in.Compressed.size()));
  Ptr<Vyx::SwfLosslessImage> image = Ptr<Vyx::SwfLosslessImage>::Adopt(Vyx::SwfLosslessImage::Create(
      zlib.Get(), file.Get(), in.Compressed.size(), Render::SizeU(kSide, kSide), Vyx::kBitmapKind_Argb,
      Render::ImageFormat::R8G8B8A8, 0, 0, nullptr, nullptr));
  Ptr<Render::RawImage> raw = Ptr<Render::RawImage>::Adopt(
      Render::RawImage::Create(Render::ImageFormat::R8G8B8A8, 1, Render::SizeU(kSide, kSide), 0));
  if (!image || !raw) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    Render::ImageData data;
    raw->Map(&data, 0, 0);
    if (!image->Decode(&data, Render::CopyLine, nullptr)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(data.pPlanes[0].pData);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.PlainSize));
}

void BM_BareInflate(benchmark::State& state) {
  const Input& in = GetInput();
  std::vector<UInt8> out(in.PlainSize);
  for (auto _ : state) {
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, in.Compressed.data(), uLong(in.Compressed.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.PlainSize));
}

BENCHMARK(BM_LosslessKind4Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflate)->Unit(benchmark::kMillisecond);

}  // namespace
