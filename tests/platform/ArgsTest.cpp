// Option parsing: the standard table, values by kind, errors, options the
// application adds, and the help text.
#include "platform/Args.h"

#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ambrel {
namespace Platform {
namespace {

bool ParseList(Args* args, std::vector<const char*> list) {
  // Stands for argv[0], which Parse does not take as an option or a movie name. The list is passed
  // by value, so the caller's copy stays unchanged.
  list.insert(list.begin(), "vyxplayer");
  return args->Parse(int(list.size()), list.data());
}

TEST(Args, ReadsEveryStandardKind) {
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // The bare word becomes the file name. Flags such as --Headless take no value, so the word after
  // one is read as the next option.
  ASSERT_TRUE(ParseList(&args, {"movie.swf", "--Headless", "--Frames", "30", "--Size", "640x480",
                                "--ExitTimeout", "2.5", "--ResourceDir", "res", "--Trace"}));
  EXPECT_STREQ(args.GetString(kArgFileName), "movie.swf");
  EXPECT_TRUE(args.IsSet(kArgHeadless));
  EXPECT_TRUE(args.IsSet(kArgTrace));
  EXPECT_FALSE(args.IsSet(kArgSingleThreaded));
  EXPECT_EQ(args.GetInt(kArgFrames), 30);
  EXPECT_DOUBLE_EQ(args.GetFloat(kArgExitTimeout), 2.5);
  SInt32 w = 0, h = 0;
  ASSERT_TRUE(args.GetSize(kArgSize, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_STREQ(args.GetString(kArgResourceDir), "res");
  // Unset options and lookups of another kind answer the default.
  EXPECT_STREQ(args.GetString(kArgScreenshot, "none"), "none");
  // ResourceDir is set, but to text, so asking for an integer gives the fallback just as an unset
  // option would.
  EXPECT_EQ(args.GetInt(kArgResourceDir, -7), -7);
  EXPECT_EQ(args.GetString("NoSuchOption", "d"), std::string("d"));
  EXPECT_FALSE(args.GetSize(kArgFrames, &w, &h));
}

TEST(Args, FileNameOptionAndLastValueWins) {
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // Repeating an option replaces its value, so Frames ends as 4. A second bare file name is an
  // error instead, as the table of bad input shows.
  ASSERT_TRUE(ParseList(&args, {"--FileName", "a.swf", "--Frames", "1", "--Frames", "4"}));
  EXPECT_STREQ(args.GetString(kArgFileName), "a.swf");
  EXPECT_EQ(args.GetInt(kArgFrames), 4);
}

// Argv leaves out the program name, which ParseList adds. ErrorMentions need only occur somewhere
// in the error text.
struct BadCase {
  std::vector<const char*> Argv;
  const char* ErrorMentions;
};

TEST(Args, RejectsBadInputWithOneLoggedLine) {
  // Covers unknown names, missing values, malformed numbers and values just outside a range. For
  // instance 99999999999 does not fit 32 bits, 1e999 is beyond a double, 0x10 splits into a width
  // of 0 and a height of 10, and 1048577 is one above the memory limit's maximum.
  const BadCase cases[] = {
      {{"--Nope"}, "--Nope"},
      {{"--frames", "3"}, "--frames"},  // names are case-sensitive
      {{"-Frames", "3"}, "-Frames"},
      {{"--"}, "--"},
      {{"--Frames"}, "--Frames"},
      {{"--Frames", "3x"}, "3x"},
      {{"--Frames", ""}, "--Frames"},
      {{"--Frames", "99999999999"}, "99999999999"},
      {{"--ExitTimeout", "nan"}, "nan"},
      {{"--ExitTimeout", "1e999"}, "1e999"},
      {{"--Size", "0x10"}, "0x10"},
      {{"--Size", "640x"}, "640x"},
      {{"--Size", "640x480x2"}, "640x480x2"},
      {{"--Size", "10000000x10"}, "10000000x10"},
      {{"--Size", "1000001x10"}, "1000001x10"},
      {{"--Frames", "0"}, "--Frames needs a whole number above 0, not '0'"},
      {{"--Frames", "-1"}, "'-1'"},
      {{"--ScriptTimeout", "0"}, "--ScriptTimeout needs a whole number above 0"},
      {{"--ScriptTimeout", "-2147483648"}, "-2147483648"},
      {{"--ExitTimeout", "-1"}, "--ExitTimeout needs a number above 0"},
      {{"--ExitTimeout", "0"}, "'0'"},
      {{"--ExitTimeout", "-0"}, "'-0'"},
      {{"--ExitTimeout", "31536000.5"}, "at most 31536000"},
      {{"--MemoryLimit", "0"}, "--MemoryLimit needs a whole number of MB from 1 to 1048576"},
      {{"--MemoryLimit", "1048577"}, "1048577"},
      {{"--MemoryLimit", "0.5"}, "0.5"},
      {{"--MemoryLimit"}, "--MemoryLimit needs a whole number of MB"},
      {{"--Size", "-1x10"}, "-1x10"},
      {{"a.swf", "b.swf"}, "b.swf"},
      {{"--FileName", "a.swf", "b.swf"}, "b.swf"},
  };
  for (const BadCase& c : cases) {
    // A fresh log for each case, so the count of one below belongs to that case alone. The scope
    // is declared after the log and therefore ends before it.
    RecordingLog log;
    GlobalLogScope scope(&log);
    Args args;
    ASSERT_TRUE(args.AddStandardDescs());
    EXPECT_FALSE(ParseList(&args, c.Argv)) << c.ErrorMentions;
    EXPECT_NE(std::string(args.GetError()).find(c.ErrorMentions), std::string::npos)
        << args.GetError();
    ASSERT_EQ(log.Ids.size(), 1u) << c.ErrorMentions;
    EXPECT_EQ(log.Ids[0], kMsg_Error);
    // The logged line and GetError must carry the same text, so either can be shown to the user.
    EXPECT_EQ(log.Texts[0], args.GetError());
  }
}

// The bounds themselves are taken, and every number kind reads through
// GetInt and GetFloat.
TEST(Args, RangeOptionsTakeTheirBounds) {
  struct Case {
    std::vector<const char*> Argv;
    const char* Name;
    SInt32 Int;
    double Float;
  };
  // Whole-number options also read as floating point, so Frames 1 gives 1.0. The reverse does not
  // hold: ExitTimeout answers the fallback -7 to GetInt, even for 31536000, which is whole.
  const Case cases[] = {
      {{"--Frames", "1"}, kArgFrames, 1, 1.0},
      {{"--Frames", "2147483647"}, kArgFrames, 2147483647, 2147483647.0},
      {{"--ScriptTimeout", "1"}, kArgScriptTimeout, 1, 1.0},
      {{"--MemoryLimit", "1"}, kArgMemoryLimit, 1, 1.0},
      {{"--MemoryLimit", "1048576"}, kArgMemoryLimit, kMaxArgMegabytes, 1048576.0},
      {{"--ExitTimeout", "0.001"}, kArgExitTimeout, -7, 0.001},
      {{"--ExitTimeout", "31536000"}, kArgExitTimeout, -7, kMaxArgPeriod},
  };
  for (const Case& c : cases) {
    Args args;
    ASSERT_TRUE(args.AddStandardDescs());
    ASSERT_TRUE(ParseList(&args, c.Argv)) << c.Argv[1] << ": " << args.GetError();
    EXPECT_EQ(args.GetInt(c.Name, -7), c.Int) << c.Argv[1];
    EXPECT_DOUBLE_EQ(args.GetFloat(c.Name), c.Float) << c.Argv[1];
  }
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // The largest side is accepted, while 1000001 is refused in the table of bad input.
  ASSERT_TRUE(ParseList(&args, {"--Size", "1000000x1"}));
  SInt32 w = 0, h = 0;
  ASSERT_TRUE(args.GetSize(kArgSize, &w, &h));
  EXPECT_EQ(w, kMaxArgSize);
}

TEST(Args, LongBadValueIsCutInTheMessage) {
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // Far longer than the error text may be, so the quoted value has to be shortened. A size
  // strictly below the limit leaves room for the terminator.
  std::string huge(5000, '9');
  EXPECT_FALSE(ParseList(&args, {"--Frames", huge.c_str()}));
  EXPECT_LT(std::string(args.GetError()).size(), size_t(Args::kMaxErrorSize));
}

TEST(Args, NeverQuotesTheResourceKey) {
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // The key itself parses and the failure comes from the option after it, so the message must not
  // repeat earlier arguments.
  EXPECT_FALSE(ParseList(&args, {"--ResourceKey", "00ff00ffsecret", "--Bad"}));
  EXPECT_EQ(std::string(args.GetError()).find("secret"), std::string::npos);
  // With the value missing, the option's name may and should still be mentioned; only the value is
  // kept out. The same Args object is parsed a second time here.
  EXPECT_FALSE(ParseList(&args, {"--ResourceKey"}));
  EXPECT_NE(std::string(args.GetError()).find("--ResourceKey"), std::string::npos);
}

TEST(Args, ApplicationAddsOptionsAndDuplicatesAreRefused) {
  static const ArgDesc kExtra[] = {
      {"Volume", kArg_Float, "LEVEL", "Sound volume."},
      {"Mute", kArg_Flag, nullptr, "No sound."},
  };
  static const ArgDesc kClash[] = {{"Frames", kArg_Int, "N", "Again."}};
  // The first entry would be acceptable on its own. FindDesc finding no A afterwards shows that a
  // refused table adds none of its entries.
  static const ArgDesc kTwice[] = {{"A", kArg_Flag, nullptr, ""}, {"A", kArg_Flag, nullptr, ""}};
  // Names are given without the leading dashes, which belong to the command line, so this one is
  // refused.
  static const ArgDesc kBadName[] = {{"--Dash", kArg_Flag, nullptr, ""}};
  RecordingLog log;
  GlobalLogScope scope(&log);
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  ASSERT_TRUE(args.AddDescs(kExtra, 2));
  EXPECT_FALSE(args.AddDescs(kClash, 1));
  EXPECT_FALSE(args.AddDescs(kTwice, 2));
  EXPECT_FALSE(args.AddDescs(kBadName, 1));
  EXPECT_EQ(args.FindDesc("A"), nullptr);
  // One logged line for each of the three refused tables.
  EXPECT_EQ(log.Ids.size(), 3u);
  // The refusals leave the earlier options working: Frames still has its standard meaning, next to
  // the two added ones.
  ASSERT_TRUE(ParseList(&args, {"--Volume", "0.25", "--Mute", "--Frames", "2"}));
  EXPECT_DOUBLE_EQ(args.GetFloat("Volume"), 0.25);
  EXPECT_TRUE(args.IsSet("Mute"));
  EXPECT_EQ(args.GetInt(kArgFrames), 2);
}

TEST(Args, HelpListsEveryOptionWithItsPlaceholder) {
  Args args;
  ASSERT_TRUE(args.AddStandardDescs());
  // Asking for help is a successful parse that sets a flag; the caller then has to fetch the text
  // itself.
  ASSERT_TRUE(ParseList(&args, {"--help"}));
  EXPECT_TRUE(args.IsSet(kArgHelp));
  StringBuffer text;
  ASSERT_TRUE(args.GetHelpText("vyxplayer", &text));
  std::string help = text.ToCStr();
  // A search limited to position 0 makes this a test that the text starts with the usage line.
  EXPECT_EQ(help.rfind("Usage: vyxplayer", 0), 0u);
  const char* expected[] = {"--FileName FILE", "--ExitTimeout SECONDS", "--SingleThreaded",
                            "--MultiThreaded",  "--help",               "--Headless",
                            "--Frames N",       "--Trace",              "--Screenshot FILE.png",
                            "--Size WxH",       "--ResourceDir DIR",    "--ResourceKey HEX"};
  for (const char* option : expected)
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace Platform
}  // namespace Ambrel
