// Image file decoding: the JPEG and PNG readers (a new raw image per read,
// decoding into one image made once, and for JPEG an image that kept the
// bytes) against a direct libjpeg and libpng row loop into one buffer, over
// the same 1024x1024 file in memory. The files are made once per run from a
// pattern with gradients, edges and noise, so that neither codec sees
// flat data.
#include "kernel/MemoryFile.h"
#include "render/image/JpegReader.h"
#include "render/image/PngReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace Ambrel {
namespace Render {
namespace {

// Times JPEG and PNG decoding of one generated square image, through the render readers and
// through bare library loops. MakePixels feeds both encoders, whose output is kept in
// function-local statics, so all benchmarks of a codec decode the same bytes and encoding stays
// outside the timed loops. DecodeThroughReader and DecodeIntoImage hold the loops shared by the
// two formats, while the library loops write rows into a vector allocated beforehand. Each
// benchmark counts pixels as items, kSide * kSide per iteration, so their rates compare directly.
constexpr UInt32 kSide = 1024;

// Rows are packed without padding, kSide * channels bytes each; both encoders and both library
// loops rely on that stride. The fixed seed gives the same pixels on each run.
std::vector<UInt8> MakePixels(int channels) {
  std::vector<UInt8> pixels(UPInt(kSide) * kSide * channels);
  UInt32 noise = 12345;
  for (UInt32 y = 0; y < kSide; ++y)
    for (UInt32 x = 0; x < kSide; ++x) {
      // Stepped once per pixel whatever the channel count, so the JPEG and PNG sources share the
      // same red, green and blue values.
      noise = noise * 1103515245u + 12345u;
      UInt8* p = &pixels[(UPInt(y) * kSide + x) * channels];
      // The sum can pass 255 and wraps in the cast: at x = 1023 with noise 7, 255 + 7 = 262 is
      // stored as 6.
      p[0] = UInt8(x / 4 + ((noise >> 16) & 7));
      p[1] = UInt8(y / 4);
      // Checkerboard of 64-pixel cells: (64, 0) gives 1, hence 220; (64, 64) gives 2, whose low
      // bit is 0, hence 30.
      p[2] = UInt8(((x / 64 + y / 64) & 1) ? 220 : 30);
      // Alpha falls from 255 at the left edge to 255 - 127 = 128 at the right.
      if (channels == 4) p[3] = UInt8(255 - x / 8);
    }
  return pixels;
}

const std::vector<UInt8>& JpegFile() {
  static const std::vector<UInt8> file = [] {
    std::vector<UInt8> pixels = MakePixels(3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before the compressor is created, since creation itself
    // can report errors. The standard one exits the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate and grow the output itself; out and size
    // are final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // jpeg_write_scanlines advances next_scanline, which ends the loop. Row 2 starts at byte 2 *
      // 1024 * 3 = 6144.
      JSAMPROW row = &pixels[UPInt(c.next_scanline) * kSide * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Destroying the compressor leaves the output buffer to the caller, so it is copied here and
    // then freed.
    std::vector<UInt8> bytes(out, out + size);
    free(out);
    return bytes;
  }();
  return file;
}

const std::vector<UInt8>& PngFile() {
  static const std::vector<UInt8> file = [] {
    std::vector<UInt8> pixels = MakePixels(4);
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer this call only computes the size needed; the second call writes the file
    // and updates size. Row stride 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<UInt8> bytes(size);
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
  }();
  return file;
}

void DecodeThroughReader(benchmark::State& state, const ImageFileReader* reader,
                         const std::vector<UInt8>& bytes) {
  ImageCreateArgs args;
  args.UseFlags = ImageUse_MapLocal;  // decode now
  for (auto _ : state) {
    MemoryFileObject file("bench", bytes.data(), bytes.size());
    ImageBase* image = reader->Read(&file, args);
    if (!image) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(image);
    // Released inside the loop, so the timing includes giving up the image as well as making it.
    image->Release();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The source's decode into one raw image made before the loop: the
// reader's cost without the new image's memory (fresh pages each time).
void DecodeIntoImage(benchmark::State& state, const ImageFileReader* reader,
                     const std::vector<UInt8>& bytes, UInt32 format) {
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(format, 1, SizeU(kSide, kSide), 0));
  ImageData planes;
  // Mapped once; every iteration decodes over the same planes.
  if (!image || !image->Map(&planes, 0, 0)) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    MemoryFileObject file("bench", bytes.data(), bytes.size());
    ImageSourceBase* source = reader->ReadImageSource(&file, ImageCreateArgs());
    // A null source makes ok false without a call. The source is released before ok is tested, so
    // the failure path drops it too.
    bool ok = source && source->Decode(&planes, CopyLine, nullptr);
    if (source) source->Release();
    if (!ok) {
      state.SkipWithError("decode failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_JpegReader(benchmark::State& state) {
  DecodeThroughReader(state, JpegFileReader::GetInstance(), JpegFile());
}

void BM_JpegReaderIntoImage(benchmark::State& state) {
  DecodeIntoImage(state, JpegFileReader::GetInstance(), JpegFile(), ImageFormat::R8G8B8);
}

// An image that kept the file's bytes (the usual road of bitmap tags)
// decoding into one raw image made once.
void BM_JpegKeptBytesIntoImage(benchmark::State& state) {
  const std::vector<UInt8>& bytes = JpegFile();
  MemoryFileObject file("bench", bytes.data(), bytes.size());
  Ptr<ImageBase> kept = Ptr<ImageBase>::Adopt(JpegFileReader::GetInstance()->Read(&file, ImageCreateArgs()));
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::R8G8B8, 1, SizeU(kSide, kSide), 0));
  ImageData planes;
  // The type check makes sure Read returned a file-backed image; with another type the loop would
  // not measure decoding from kept bytes.
  if (!kept || kept->GetImageType() != ImageType_File || !image || !image->Map(&planes, 0, 0)) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) {
    if (!kept->Decode(&planes, CopyLine, nullptr)) {
      state.SkipWithError("decode failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_JpegLibjpegRows(benchmark::State& state) {
  const std::vector<UInt8>& bytes = JpegFile();
  std::vector<UInt8> pixels(UPInt(kSide) * kSide * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), bytes.size());
    jpeg_read_header(&d, TRUE);
    // Must come after jpeg_read_header, which picks a default output space, and before
    // jpeg_start_decompress, which fixes it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &pixels[UPInt(d.output_scanline) * kSide * 3];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_PngReader(benchmark::State& state) {
  DecodeThroughReader(state, PngFileReader::GetInstance(), PngFile());
}

void BM_PngReaderIntoImage(benchmark::State& state) {
  DecodeIntoImage(state, PngFileReader::GetInstance(), PngFile(), ImageFormat::R8G8B8A8);
}

struct MemoryInput {
  const UInt8* Data;
  UPInt Left;
};

// Copies the next length bytes and moves the cursor on. png_error does not return, so a request
// beyond Left never reaches the memcpy.
void ReadMemory(png_structp png, png_bytep out, png_size_t length) {
  MemoryInput* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > in->Left) png_error(png, "short");
  memcpy(out, in->Data, length);
  in->Data += length;
  in->Left -= length;
}

void BM_PngLibpngRows(benchmark::State& state) {
  const std::vector<UInt8>& bytes = PngFile();
  std::vector<UInt8> pixels(UPInt(kSide) * kSide * 4);
  for (auto _ : state) {
    MemoryInput in = {bytes.data(), bytes.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Set again for each new png struct: libpng errors, including the one from ReadMemory, jump
    // back here.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng failed");
      return;
    }
    png_set_read_fn(png, &in, ReadMemory);
    png_read_info(png, info);
    // No transforms are requested, so rows keep the file's 8-bit RGBA layout, 4096 bytes each,
    // matching the buffer's stride.
    png_read_update_info(png, info);
    for (UInt32 y = 0; y < kSide; ++y) png_read_row(png, &pixels[UPInt(y) * kSide * 4], nullptr);
    // Reads the chunks after the last row, so the whole file is consumed as in a full decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK(BM_JpegReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegReaderIntoImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegKeptBytesIntoImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpegRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngReaderIntoImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpngRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Render
}  // namespace Ambrel
