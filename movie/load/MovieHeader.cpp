#include "movie/load/MovieHeader.h"

#include "kernel/MessageIds.h"
#include "kernel/MessageLog.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/Stream.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kFileHeaderSize = 8;
// A tag header takes at least two bytes; the own format's first tag is only
// looked for when a whole short header could follow.
constexpr SInt32 kMinTagBytes = 3;
constexpr UInt32 kExporterFlagsVersion = 0x109;   // flags present above this
constexpr UInt32 kExporterValuesVersion = 0x400;  // value list present above this
constexpr SInt32 kFirstPeekedVersion = 9;         // FileAttributes peeked from here on

bool Fail(LogState* logState, const char* message) {
  if (logState) LogFormatted(logState, kMsg_Error, "%s", message);
  return false;
}

SInt32 BytesBeforeDataEnd(const Stream* stream) {
  return Max(stream->GetDataEnd() - stream->Tell(), SInt32(0));
}

// Reads the first two bytes of the open tag as the file attributes, never
// more than the tag holds.
UInt16 ReadAttributeBits(Stream* stream) {
  SInt32 left = stream->GetBytesLeft();
  if (left >= 2) return stream->ReadU16();
  if (left == 1) return stream->ReadU8();
  return 0;
}

// A text with a one-byte length that must fit in the open tag.
bool ReadShortText(Stream* stream, String* textOut) {
  UInt8 length = stream->ReadU8();
  if (SInt32(length) > stream->GetBytesLeft()) return false;
  char bytes[256];
  stream->ReadToBuffer(bytes, length);
  *textOut = String(bytes, length);
  return true;
}

}  // namespace

// MovieHeader - Exporter record

bool ReadExporterInfo(ExporterInfo* record, Stream* stream) {
  record->Values.Clear();
  record->FirstText.Clear();
  record->SecondText.Clear();
  record->Flags = 0;
  const SInt32 tagStart = stream->Tell();
  if (stream->GetBytesLeft() < 2) return false;
  record->Version = stream->ReadU16();
  const bool hasFlags = record->Version > kExporterFlagsVersion;
  // Flags, the bitmap format and the first text's length byte.
  if (stream->GetBytesLeft() < (hasFlags ? 4 : 0) + 2 + 1) return false;
  if (hasFlags) record->Flags = stream->ReadU32();
  record->Format = stream->ReadU16();
  if (!ReadShortText(stream, &record->FirstText)) return false;
  if (stream->GetBytesLeft() < 1 || !ReadShortText(stream, &record->SecondText)) return false;
  if (record->Version > kExporterValuesVersion) {
    if (stream->GetBytesLeft() < 2) return false;
    UInt16 count = stream->ReadU16();
    if (SInt32(count) > stream->GetBytesLeft() / SInt32(sizeof(UInt32))) {
      stream->LogError("mExporterInfo at offset %d in '%s': %u values do not fit in %d bytes",
                       int(tagStart), stream->GetFileName().ToCStr(), unsigned(count),
                       int(stream->GetBytesLeft()));
      return false;
    }
    if (!record->Values.Resize(count)) return false;
    for (UPInt i = 0; i < count; ++i) record->Values[i] = stream->ReadU32();
  }
  // A tag whose length runs past the real end of the file reads zeros.
  if (stream->IsTruncated()) {
    record->Values.Clear();
    return false;
  }
  return true;
}

// MovieHeader - Header

namespace {

// ReadMovieHeader; fieldsCutOut (may be null) tells whether the file ended
// inside the rectangle, rate or count.
bool ReadHeader(MovieHeaderInfo* header, Stream* stream, FileObject* file, LogState* logState, ZlibState* zlib,
                ParseControl* parseControl, bool traceAllowed, bool* fieldsCutOut) {
  if (fieldsCutOut) *fieldsCutOut = false;
  SInt32 start = file ? file->Tell() : -1;
  header->FileStart = start < 0 ? 0 : start;
  // Missing bytes stay zero, so a short file fails the signature check.
  UInt8 bytes[kFileHeaderSize];
  std::memset(bytes, 0, sizeof bytes);
  if (file) file->Read(bytes, kFileHeaderSize);
  header->Version = bytes[3];
  header->FileLength = UInt32(bytes[4]) | UInt32(bytes[5]) << 8 | UInt32(bytes[6]) << 16 |
                       UInt32(bytes[7]) << 24;
  SInt64 dataEnd = SInt64(header->FileStart) + SInt64(header->FileLength);

  // "ZWS" (LZMA) is not a format of ours and fails here like any other.
  const bool formatOk = std::memcmp(bytes, "FWS", 3) == 0 || std::memcmp(bytes, "CWS", 3) == 0 ||
                        std::memcmp(bytes, "VYX", 3) == 0 || std::memcmp(bytes, "CYX", 3) == 0;
  if (!formatOk) return Fail(logState, "Loader read failed - file does not start with a SWF header");

  header->HeaderFlags = 0;
  if (bytes[2] == 'X') header->HeaderFlags |= kHeader_OwnFormat;
  if (bytes[0] == 'C') header->HeaderFlags |= kHeader_Compressed;

  const bool trace = logState && parseControl && (parseControl->GetParseFlags() & ParseControl::kParse_TraceHeader) &&
                     traceAllowed;
  if (trace)
    LogFormatted(logState, kMsg_ParseTrace, "SWF File version = %d, File length = %d\n", int(header->Version),
                 int(header->FileLength));

  Ptr<FileObject> source(file);
  if (header->HeaderFlags & kHeader_Compressed) {
    if (!zlib) return Fail(logState, "Loader - unable to read compressed SWF data; VyxZlibState is not set.");
    if (trace) LogFormatted(logState, kMsg_ParseTrace, "SWF file is compressed.\n");
    source = Ptr<FileObject>::Adopt(zlib->CreateZlibFile(file));
    if (!source) return Fail(logState, "Loader - out of memory for the compressed SWF data");
    dataEnd = SInt64(header->FileLength) - kFileHeaderSize;
  }
  header->DataEnd = SInt32(Min(Max(dataEnd, SInt64(0)), SInt64(Stream::kMaxPosition)));

  MessageLog* log = logState ? logState->GetLogOrGlobal() : MessageLog::GetGlobalLog();
  stream->Initialize(source.Get(), log, parseControl ? parseControl->GetParseFlags() : 0);
  stream->SetDataEnd(header->DataEnd);

  stream->ReadRect(&header->FrameRect);
  header->FrameRate = float(stream->ReadU16()) / 256.0f;
  header->FrameCount = stream->ReadU16();
  if (fieldsCutOut) *fieldsCutOut = stream->IsTruncated();

  if (header->HeaderFlags & kHeader_OwnFormat) {
    // A file of header fields only has no exporter record (format stays 0).
    if (BytesBeforeDataEnd(stream) >= kMinTagBytes) {
      if (stream->OpenTag() != kTag_ExporterInfo) {
        stream->CloseTag();
        return Fail(logState, "Loader read failed - no mExporterInfo tag in VYX file header");
      }
      bool ok = ReadExporterInfo(&header->Exporter, stream);
      stream->CloseTag();
      if (!ok) {
        header->Exporter.Format = 0;
        return Fail(logState, "Loader read failed - mExporterInfo tag in VYX file header is cut short");
      }
    }
    if (header->Version >= kFirstPeekedVersion && BytesBeforeDataEnd(stream) > 0) {
      const SInt32 resume = stream->Tell();
      // Each step moves at least one tag header on; truncation means the
      // rest of the file is zeros and holds no FileAttributes.
      while (BytesBeforeDataEnd(stream) > 0 && !stream->IsTruncated()) {
        const SInt32 before = stream->Tell();
        SInt32 code = stream->OpenTag();
        if (code >= kTag_FirstOwnTag && stream->Tell() > before) {
          stream->CloseTag();
          continue;
        }
        if (code == kTag_FileAttributes && !stream->IsTruncated())
          header->FileAttributes = ReadAttributeBits(stream);
        stream->CloseTag();
        break;
      }
      stream->SetPosition(resume);
    }
  } else if (header->Version >= kFirstPeekedVersion && BytesBeforeDataEnd(stream) >= kMinTagBytes) {
    TagInfo tag;
    SInt32 code = stream->OpenTagInfo(&tag);
    if (code == kTag_FileAttributes && !stream->IsTruncated()) header->FileAttributes = ReadAttributeBits(stream);
    stream->CloseTag();
    stream->SetPosition(tag.TagOffset);
  }
  return true;
}

}  // namespace

bool ReadMovieHeader(MovieHeaderInfo* header, Stream* stream, FileObject* file, LogState* logState,
                     ZlibState* zlib, ParseControl* parseControl, bool traceAllowed) {
  return ReadHeader(header, stream, file, logState, zlib, parseControl, traceAllowed, nullptr);
}

// MovieHeader - Movie information

namespace {

void FillMovieInfo(MovieInfo* info, SInt32 version, UInt32 headerFlags, const Render::RectF& frameRect,
                   float frameRate, UInt32 frameCount, const ExporterInfo* exporter) {
  info->Version = version;
  info->HeaderFlags = headerFlags;
  // Rounded by adding 0.5 and truncating.
  info->Width = SInt32(frameRect.Width() / 20.0f + 0.5f);
  info->Height = SInt32(frameRect.Height() / 20.0f + 0.5f);
  info->FrameRate = frameRate;
  info->FrameCount = frameCount;
  if (exporter) {
    info->ExporterVersion = UInt16(exporter->Version);
    info->ExporterFlags = exporter->Flags;
  }
}

}  // namespace

bool ReadMovieInfo(FileObject* file, LogState* logState, ZlibState* zlib, MovieInfo* info, bool countTags) {
  *info = MovieInfo();
  MovieHeaderInfo header;
  Stream stream(nullptr, nullptr, nullptr, 0);
  bool fieldsCut = false;
  if (!ReadHeader(&header, &stream, file, logState, zlib, nullptr, false, &fieldsCut)) return false;
  // The load itself takes a cut header as zeros; the query must not report
  // them as the movie's size.
  if (fieldsCut) {
    if (logState)
      LogFormatted(logState, kMsg_Error, "Loader read failed - file header of '%s' is cut short",
                   stream.GetFileName().ToCStr());
    stream.ShutDown();
    return false;
  }

  FillMovieInfo(info, header.Version, header.HeaderFlags, header.FrameRect, header.FrameRate, header.FrameCount,
                header.Exporter.Format != 0 ? &header.Exporter : nullptr);
  if (countTags) {
    // The header's length may claim far more than the file holds: counting
    // stops at the End tag and at the first tag header cut by the real end.
    UInt32 count = 0;
    // The FileAttributes peek may have read past the real end already;
    // rebinding clears that so only cuts met while counting stop it.
    Ptr<FileObject> source(stream.GetFile());
    const SInt32 position = stream.Tell();
    stream.SyncFilePosition();
    if (source && source->Tell() == position) {
      stream.Initialize(source.Get(), stream.GetLog(), 0);
      stream.SetDataEnd(header.DataEnd);
    }
    while (stream.Tell() < stream.GetDataEnd() && !stream.IsTruncated()) {
      const SInt32 before = stream.Tell();
      SInt32 code = stream.OpenTag();
      if (stream.IsTruncated()) {
        stream.CloseTag();
        break;
      }
      ++count;
      stream.CloseTag();
      if (code == 0 || stream.Tell() <= before) break;
    }
    info->TagCount = count;
  }
  // An inflating file reports corrupt data through its error code.
  const bool corrupt = stream.GetFile() && stream.GetFile()->GetErrorCode() != 0;
  if (corrupt && logState)
    LogFormatted(logState, kMsg_Error, "Loader read failed - compressed data of '%s' is corrupt",
                 stream.GetFileName().ToCStr());
  stream.ShutDown();
  if (corrupt) *info = MovieInfo();
  return !corrupt;
}

bool GetMovieInfo(LoaderStateSet* states, const char* fileName, MovieInfo* info, bool countTags, UInt32 loadFlags) {
  if (!info) return false;
  *info = MovieInfo();
  if (!states || !fileName || !*fileName) return false;
  URLInfo urlInfo;
  urlInfo.Use = URLInfo::kUse_Movie;
  urlInfo.FileName = String(fileName);
  // Only the application asks this query, for its own files.
  urlInfo.Trusted = true;
  String path;
  if (!states->BuildURL(&path, urlInfo)) return false;
  // A movie already loaded answers from its movie data.
  if (ResourceLib* lib = states->GetResourceLib()) {
    LoaderStates* loaderStates = states->GetLoaderStates();
    FileOpener* opener = loaderStates ? loaderStates->GetFileOpener() : nullptr;
    const SInt64 modifyTime = opener ? opener->GetFileModifyTime(path.ToCStr()) : 0;
    ResourceLookupKey key;
    if (ResourceFileKeyData::CreateKey(&key, path, opener, modifyTime, states->GetImageCreator(loadFlags))) {
      Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(lib->GetResource(key));
      if (found && found->GetResourceTypeCode() == kResourceType_MovieData) {
        const MovieDataContent* content = static_cast<MovieData*>(found.Get())->GetContent();
        FillMovieInfo(info, content->GetVersion(), content->GetHeaderFlags(), content->GetFrameRect(),
                      content->GetFrameRate(), content->GetFrameCount(), content->GetExporterInfo());
        if (countTags) info->TagCount = content->GetTagCount();
        return true;
      }
    }
  }
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(states->OpenFile(path.ToCStr(), 0));
  if (!file || !file->IsValid()) return false;
  return ReadMovieInfo(file.Get(), states->GetLogState(), states->GetZlibState(), info, countTags);
}

}  // namespace Vyx
}  // namespace Ambrel
