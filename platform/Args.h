// Command-line options of the platform application. A table of ArgDesc
// records (name, kind, value placeholder, help) drives parsing of
// "--Name value" and "--Flag"; the first bare argument is "FileName".
// The application adds its own records to the standard ones before
// parsing. Names match case-sensitively as written.
//
// Args owns copies of the records, not their texts: the name, placeholder
// and help strings must outlive it (string literals in practice). One
// thread builds and parses; lookups afterwards may come from any thread.
#ifndef AMBREL_PLATFORM_ARGS_H
#define AMBREL_PLATFORM_ARGS_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace Platform {

enum ArgKind : UInt8 {
  kArg_Flag,    // no value; present or not
  kArg_String,  // any text
  kArg_Int,     // a decimal whole number in 32 bits
  kArg_Float,   // a finite decimal number
  kArg_Size,    // "WxH", both from 1 to kMaxArgSize
  kArg_Count,   // a whole number from 1 to the 32-bit maximum
  kArg_Period,  // a finite number above 0, at most kMaxArgPeriod
  kArg_Megabytes,  // a whole number from 1 to kMaxArgMegabytes
};

// Largest width or height a size option accepts; what a surface can be is
// the device's to say.
constexpr SInt32 kMaxArgSize = 1000000;
// Largest period option (seconds): a year, so microseconds stay exact.
constexpr double kMaxArgPeriod = 31536000.0;
// Largest megabyte option: 1 TiB, so the byte count fits 64 bits with room.
constexpr SInt32 kMaxArgMegabytes = 1048576;

struct ArgDesc {
  const char* Name;       // without the leading "--"
  ArgKind Kind;
  const char* ValueName;  // placeholder in the help text; null for flags
  const char* Help;       // one line
};

// The parsed value of one option. Only the fields of the option's kind
// are meaningful, and only when IsSet.
struct ArgValue {
  bool IsSet = false;
  String Text;  // string options; also the raw text of numbers and sizes
  SInt32 Int = 0;
  double Float = 0.0;
  SInt32 Width = 0;
  SInt32 Height = 0;
};

// Standard option names.
constexpr const char* kArgFileName = "FileName";
constexpr const char* kArgExitTimeout = "ExitTimeout";
constexpr const char* kArgSingleThreaded = "SingleThreaded";
constexpr const char* kArgMultiThreaded = "MultiThreaded";
constexpr const char* kArgHeadless = "Headless";
constexpr const char* kArgFrames = "Frames";
constexpr const char* kArgTrace = "Trace";
constexpr const char* kArgScreenshot = "Screenshot";
constexpr const char* kArgSize = "Size";
constexpr const char* kArgResourceDir = "ResourceDir";
constexpr const char* kArgResourceKey = "ResourceKey";
constexpr const char* kArgScriptTimeout = "ScriptTimeout";
constexpr const char* kArgMemoryLimit = "MemoryLimit";
constexpr const char* kArgInput = "Input";
constexpr const char* kArgSocketHosts = "SocketHosts";
constexpr const char* kArgNoDeviceFonts = "NoDeviceFonts";
constexpr const char* kArgNewsHost = "NewsHost";
constexpr const char* kArgHelp = "help";

class Args {
 public:
  static constexpr UInt32 kMaxErrorSize = 256;

  Args() {}

  // The platform options ("FileName", "ExitTimeout", "SingleThreaded",
  // "MultiThreaded", "help").
  static const ArgDesc* GetPlatformDescs(UPInt* countOut);
  // The Linux player's options ("Headless", "Frames", "Trace",
  // "Screenshot", "Size", "ResourceDir", "ResourceKey", "ScriptTimeout",
  // "MemoryLimit", "Input").
  static const ArgDesc* GetLinuxDescs(UPInt* countOut);

  // Adds records; false (and none of them added) when a name is empty,
  // starts with '-', repeats one already known or memory runs out.
  bool AddDescs(const ArgDesc* descs, UPInt count);
  // AddDescs of the platform and the Linux options.
  bool AddStandardDescs();

  // Parses argv[1..argc-1]. false on an unknown option, a missing or bad
  // value, or a second bare argument; GetError then holds one line saying
  // which, and it was logged as an error. Values set before the fault stay
  // set. A string value is never quoted in a message (keys are options).
  bool Parse(int argc, const char* const* argv);

  const char* GetError() const { return mError; }

  // The record and value of an option, or null when no such option exists.
  const ArgDesc* FindDesc(const char* name) const;
  const ArgValue* Find(const char* name) const;

  bool IsSet(const char* name) const;
  // The value when the option is set and of the asked kind, else the
  // default. GetInt answers the whole-number kinds (Int, Count,
  // Megabytes), GetFloat those and Float and Period. GetString's text lives
  // as long as the Args.
  const char* GetString(const char* name, const char* defaultValue = nullptr) const;
  SInt32 GetInt(const char* name, SInt32 defaultValue = 0) const;
  double GetFloat(const char* name, double defaultValue = 0.0) const;
  // false (outputs unchanged) unless a size option is set.
  bool GetSize(const char* name, SInt32* widthOut, SInt32* heightOut) const;

  // One line per option: "  --Name VALUE  help", in the order added,
  // after a usage line naming the program.
  bool GetHelpText(const char* programName, StringBuffer* textOut) const;

 private:
  SPInt IndexOf(const char* name, UPInt nameSize) const;
  bool SetValue(UPInt index, const char* text);
  bool Fail(const char* format, ...) AMB_PRINTF_FORMAT(2, 3);

  Array<ArgDesc> mDescs;
  Array<ArgValue> mValues;
  char mError[kMaxErrorSize] = {};
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_ARGS_H
