/*
 * Turns a command line into typed option values, driven by tables of records. AddDescs joins the
 * tables into one list with a value slot at the same index for each record, so it has to run
 * before Parse. Parse finds a record by name and has SetValue check the text by the record's kind.
 * The getters look the name up again and give the caller's default, or false, when the option is
 * unset or of an unsuitable kind.
 */
#include "platform/Args.h"

#include "kernel/MessageLog.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Ambrel {
namespace Platform {

namespace {

// The kind selects the check in SetValue, and a flag has no value name because it takes no
// argument. A row added here is enough for parsing and for the help text.
const ArgDesc kPlatformDescs[] = {
    {kArgFileName, kArg_String, "FILE", "Movie to play (also the first bare argument)."},
    {kArgExitTimeout, kArg_Period, "SECONDS", "Quit after this many seconds."},
    {kArgSingleThreaded, kArg_Flag, nullptr, "Run render commands on the main thread."},
    {kArgMultiThreaded, kArg_Flag, nullptr,
     "Use a render thread, unless there is only one processor."},
    {kArgHelp, kArg_Flag, nullptr, "List the options and quit."},
};

// These share one list with the platform records, so a name used there cannot be used here.
const ArgDesc kLinuxDescs[] = {
    {kArgHeadless, kArg_Flag, nullptr, "Render off-screen, with no window."},
    {kArgFrames, kArg_Count, "N", "Play N movie frames, then quit (on a virtual clock when headless)."},
    {kArgTrace, kArg_Flag, nullptr, "Print trace lines to stdout, other messages to stderr."},
    {kArgScreenshot, kArg_String, "FILE.png", "Write the last presented frame as PNG."},
    {kArgSize, kArg_Size, "WxH", "Window or surface size in pixels."},
    {kArgResourceDir, kArg_String, "DIR", "Folder of the start-up movie and its files."},
    {kArgResourceKey, kArg_String, "HEX", "AES-256 key of enciphered resources (64 hex digits)."},
    {kArgScriptTimeout, kArg_Count, "SECONDS", "Stop a script that runs longer than this (default 15; 150 in sanitizer builds)."},
    {kArgMemoryLimit, kArg_Megabytes, "MB",
     "Ceiling of the movie's memory (default a quarter of physical memory, at least 512)."},
    {kArgInput, kArg_String, "FILE.json",
     "Headless: apply the file's input events before each frame, up to each Wait."},
    {kArgSocketHosts, kArg_String, "HOST:PORT,...",
     "Peers that script sockets may connect to (none by default)."},
    {kArgNoDeviceFonts, kArg_Flag, nullptr, "Leave the system fonts out: text finds only the movie's fonts."},
    {kArgNewsHost, kArg_String, "HOST", "Host of the game's news page, opened in the browser (none by default)."},
};

// What a value of the kind must be, for messages; limits come from the
// constants, written into buffer when needed.
const char* KindWord(ArgKind kind, char (&buffer)[64]) {
  switch (kind) {
    case kArg_Int: return "a whole number";
    case kArg_Float: return "a number";
    case kArg_Size: return "a size WxH";
    case kArg_Count: return "a whole number above 0";
    case kArg_Period:
      std::snprintf(buffer, sizeof(buffer), "a number above 0, at most %.0f", kMaxArgPeriod);
      return buffer;
    case kArg_Megabytes:
      std::snprintf(buffer, sizeof(buffer), "a whole number of MB from 1 to %d", int(kMaxArgMegabytes));
      return buffer;
    default: return "a value";
  }
}

// Kinds whose value lives in ArgValue::Int. GetInt and GetFloat rely on this, so a new
// whole-number kind belongs here too.
bool IsWholeKind(ArgKind kind) { return kind == kArg_Int || kind == kArg_Count || kind == kArg_Megabytes; }

// Strict decimal: optional sign, digits, nothing after; fits 32 bits.
bool ParseInt(const char* text, SInt32* valueOut) {
  // strtoll would skip leading white space, so it is refused beforehand.
  if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old error would spoil a good
  // number.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  // A nonzero *end covers both trailing text, as in "12x", and text with no digits. The range test
  // is needed because 3000000000 fits a long long but not 32 bits.
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *valueOut = SInt32(v);
  return true;
}

bool ParseFloat(const char* text, double* valueOut) {
  if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // "1e999" is refused through errno, while "inf" and "nan" convert without an error and need the
  // isfinite test.
  if (errno || *end || !std::isfinite(v)) return false;
  *valueOut = v;
  return true;
}

bool ParseDimension(const char* begin, const char* end, SInt32* valueOut) {
  // Seven digits give at most 9999999, so v cannot overflow before the range test below. Signs and
  // spaces are refused too, since only digits pass.
  if (begin == end || end - begin > 7) return false;
  SInt32 v = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  if (v < 1 || v > kMaxArgSize) return false;
  *valueOut = v;
  return true;
}

// Splits at the first 'x': "1280x720" gives 1280 and 720. "x720" fails on its empty width and
// "1x2x3" on the second 'x'. The width may already be written when the height fails.
bool ParseSize(const char* text, SInt32* widthOut, SInt32* heightOut) {
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  return ParseDimension(text, x, widthOut) && ParseDimension(x + 1, x + std::strlen(x), heightOut);
}

}  // namespace

// Args - Option table

const ArgDesc* Args::GetPlatformDescs(UPInt* countOut) {
  *countOut = sizeof(kPlatformDescs) / sizeof(kPlatformDescs[0]);
  return kPlatformDescs;
}

const ArgDesc* Args::GetLinuxDescs(UPInt* countOut) {
  *countOut = sizeof(kLinuxDescs) / sizeof(kLinuxDescs[0]);
  return kLinuxDescs;
}

// Checks the whole table before storing any of it, so a table with a bad or repeated name adds
// nothing.
bool Args::AddDescs(const ArgDesc* descs, UPInt count) {
  for (UPInt i = 0; i < count; ++i) {
    const char* name = descs[i].Name;
    if (!name || !*name || *name == '-')
      return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Option record %u has a bad name",
                        unsigned(i));
    bool repeated = IndexOf(name, std::strlen(name)) >= 0;
    // Records of this table are not in the list yet, so IndexOf cannot see a repeat among them.
    for (UPInt j = 0; j < i && !repeated; ++j) repeated = std::strcmp(descs[j].Name, name) == 0;
    if (repeated)
      return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Option --%s is declared twice",
                        name);
  }
  UPInt oldSize = mDescs.GetSize();
  if (!mDescs.Append(descs, count) || !mValues.Resize(oldSize + count)) {
    // Both arrays are read with one index and must keep equal lengths, so the records are cut back
    // when either step fails.
    mDescs.Resize(oldSize);
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Out of memory for options");
  }
  return true;
}

// A second call fails, because the names are then already declared.
bool Args::AddStandardDescs() {
  UPInt platformCount, linuxCount;
  const ArgDesc* platform = GetPlatformDescs(&platformCount);
  const ArgDesc* linuxDescs = GetLinuxDescs(&linuxCount);
  return AddDescs(platform, platformCount) && AddDescs(linuxDescs, linuxCount);
}

// Args - Parsing

bool Args::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(mError, sizeof(mError), format, args);
  va_end(args);
  // The finished text goes in as an argument, not as the format, so a '%' typed by the user is
  // printed as it is.
  return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "%s", mError);
}

SPInt Args::IndexOf(const char* name, UPInt nameSize) const {
  for (UPInt i = 0; i < mDescs.GetSize(); ++i) {
    const char* known = mDescs[i].Name;
    // Equal first characters are not enough: "Single" matches the start of "SingleThreaded", but
    // known[6] is 'T', so it is no match and options cannot be shortened. The comparison also
    // proves that known reaches that index.
    if (std::strncmp(known, name, nameSize) == 0 && known[nameSize] == 0) return SPInt(i);
  }
  return -1;
}

// text may be null only for a flag. A refused number may already have been written to the slot,
// but IsSet is not raised for it.
bool Args::SetValue(UPInt index, const char* text) {
  const ArgDesc& desc = mDescs[index];
  ArgValue& value = mValues[index];
  bool ok = true;
  switch (desc.Kind) {
    case kArg_Flag: break;
    case kArg_String: break;
    case kArg_Int: ok = ParseInt(text, &value.Int); break;
    case kArg_Float: ok = ParseFloat(text, &value.Float); break;
    case kArg_Size: ok = ParseSize(text, &value.Width, &value.Height); break;
    case kArg_Count: ok = ParseInt(text, &value.Int) && value.Int > 0; break;
    case kArg_Period:
      ok = ParseFloat(text, &value.Float) && value.Float > 0.0 && value.Float <= kMaxArgPeriod;
      break;
    case kArg_Megabytes:
      ok = ParseInt(text, &value.Int) && value.Int > 0 && value.Int <= kMaxArgMegabytes;
      break;
  }
  if (!ok) {
    // Only numbers and sizes can be malformed, and those are no secrets.
    char shown[40];
    // Holds 39 characters and the end mark, so a text of 40 or more is cut and shown with "...".
    std::snprintf(shown, sizeof(shown), "%s", text);
    char kind[64];
    return Fail("Option --%s needs %s, not '%s%s'", desc.Name, KindWord(desc.Kind, kind), shown,
                std::strlen(text) >= sizeof(shown) ? "..." : "");
  }
  // Kept for numbers and sizes as well, so GetString gives them as they were typed.
  if (desc.Kind != kArg_Flag) value.Text = text;
  value.IsSet = true;
  return true;
}

// Stops at the first error and leaves the values set before it in place. An option given twice
// keeps its last value.
bool Args::Parse(int argc, const char* const* argv) {
  mError[0] = 0;
  SPInt fileIndex = IndexOf(kArgFileName, std::strlen(kArgFileName));
  bool bareSeen = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" and an empty argument count as bare arguments, not as options.
    if (arg[0] != '-' || arg[1] == 0) {
      // The one bare argument fills the file name option, so it is refused when that option is not
      // declared or already has a value.
      if (fileIndex < 0 || bareSeen || mValues[UPInt(fileIndex)].IsSet)
        return Fail("Unexpected argument '%.64s'", arg);
      bareSeen = true;
      if (!SetValue(UPInt(fileIndex), arg)) return false;
      continue;
    }
    // Refuses single-dash options such as "-x" and also a lone "--".
    if (arg[1] != '-' || arg[2] == 0) return Fail("Unknown option '%.64s' (options start with --)", arg);
    const char* name = arg + 2;
    SPInt index = IndexOf(name, std::strlen(name));
    if (index < 0) return Fail("Unknown option '--%.64s'; --help lists the options", name);
    const ArgDesc& desc = mDescs[UPInt(index)];
    if (desc.Kind == kArg_Flag) {
      SetValue(UPInt(index), nullptr);
      continue;
    }
    char kind[64];
    if (i + 1 >= argc) return Fail("Option --%s needs %s", desc.Name, KindWord(desc.Kind, kind));
    // The next argument is taken whatever it begins with, which lets a negative number such as -5
    // be a value.
    if (!SetValue(UPInt(index), argv[++i])) return false;
  }
  return true;
}

// Args - Lookup

const ArgDesc* Args::FindDesc(const char* name) const {
  SPInt index = IndexOf(name, std::strlen(name));
  return index < 0 ? nullptr : &mDescs[UPInt(index)];
}

const ArgValue* Args::Find(const char* name) const {
  SPInt index = IndexOf(name, std::strlen(name));
  return index < 0 ? nullptr : &mValues[UPInt(index)];
}

bool Args::IsSet(const char* name) const {
  const ArgValue* value = Find(name);
  return value && value->IsSet;
}

const char* Args::GetString(const char* name, const char* defaultValue) const {
  const ArgValue* value = Find(name);
  const ArgDesc* desc = FindDesc(name);
  // desc needs no null test, because both lookups search the same list and value was found.
  if (!value || !value->IsSet || desc->Kind == kArg_Flag) return defaultValue;
  return value->Text.ToCStr();
}

// A fractional option is not rounded: it gives the default.
SInt32 Args::GetInt(const char* name, SInt32 defaultValue) const {
  const ArgValue* value = Find(name);
  if (!value || !value->IsSet || !IsWholeKind(FindDesc(name)->Kind)) return defaultValue;
  return value->Int;
}

double Args::GetFloat(const char* name, double defaultValue) const {
  const ArgValue* value = Find(name);
  if (!value || !value->IsSet) return defaultValue;
  ArgKind kind = FindDesc(name)->Kind;
  if (kind == kArg_Float || kind == kArg_Period) return value->Float;
  // Whole numbers widen to double without loss, so they can be read here too.
  if (IsWholeKind(kind)) return value->Int;
  return defaultValue;
}

// The outputs are untouched when the answer is false, so the caller can preset its defaults in
// them.
bool Args::GetSize(const char* name, SInt32* widthOut, SInt32* heightOut) const {
  const ArgValue* value = Find(name);
  if (!value || !value->IsSet || FindDesc(name)->Kind != kArg_Size) return false;
  *widthOut = value->Width;
  *heightOut = value->Height;
  return true;
}

bool Args::GetHelpText(const char* programName, StringBuffer* textOut) const {
  // Pads the option column to the widest "--Name VALUE".
  UPInt width = 0;
  for (const ArgDesc& desc : mDescs) {
    // Counts the two dashes, and below the space before the value name: a name of 4 letters with a
    // value name of 3 gives 4 + 2 + 1 + 3 = 10.
    UPInt w = std::strlen(desc.Name) + 2;
    if (desc.ValueName) w += 1 + std::strlen(desc.ValueName);
    width = Max(width, w);
  }
  bool ok = textOut->Append("Usage: ") && textOut->Append(programName) &&
            textOut->Append(" [options] [FILE]\n");
  for (const ArgDesc& desc : mDescs) {
    char column[160];
    std::snprintf(column, sizeof(column), "--%s%s%s", desc.Name, desc.ValueName ? " " : "",
                  desc.ValueName ? desc.ValueName : "");
    char line[512];
    std::snprintf(line, sizeof(line), "  %-*s  %s\n", int(width), column, desc.Help ? desc.Help : "");
    // After a failed append nothing more is added, so the text may be incomplete when the answer
    // is false.
    ok = ok && textOut->Append(line);
  }
  return ok;
}

}  // namespace Platform
}  // namespace Ambrel
