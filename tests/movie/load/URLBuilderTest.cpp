/*
 * Checks how a name and a parent folder become one path and which names are refused. Most cases
 * are tables of plain text, run through the default rule with a log that records its messages. A
 * refusal has three signs that are checked together: a false result, an emptied output string and
 * one logged message. The last test works on real folders and symbolic links and changes the
 * working folder of the process, which it has to put back.
 */
#include "movie/load/URLBuilder.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

struct BuildCase {
  const char* Name;
  const char* Parent;
  // Selects the rule: a trusted name may be absolute or climb out of the parent, an untrusted one
  // may not.
  bool Trusted;
  const char* Expected;  // null: refused
};

}  // namespace

// Joining adds "/" unless the parent is empty or already ends in either separator, and never
// tidies the text, so "a/../b.swf" keeps its dots. An untrusted name is refused once ".." takes it
// above its start: "a/../../x.swf" goes to depth 1, 0, then -1. Backslashes count as separators in
// this, and "a..b" is an ordinary name. An empty name is returned empty when trusted and refused
// otherwise.
TEST(URLBuilder, DefaultRuleJoinsOrRefusesByTrust) {
  const BuildCase cases[] = {
      // The rule for trusted callers.
      {"a.swf", "dir", true, "dir/a.swf"},
      {"a.swf", "dir/", true, "dir/a.swf"},
      {"a.swf", "dir\\", true, "dir\\a.swf"},
      {"/x.swf", "dir", true, "/x.swf"},
      {"\\x.swf", "dir", true, "\\x.swf"},
      {"C:/x.swf", "dir", true, "C:/x.swf"},
      {"C:\\x.swf", "dir", true, "C:\\x.swf"},
      {"img://x", "dir", true, "img://x"},
      {"a.swf", "", true, "a.swf"},
      {"sub\\a.swf", "d", true, "d/sub\\a.swf"},
      {"../x.swf", "dir", true, "dir/../x.swf"},
      {"", "dir", true, ""},
      {"a:b.swf", "dir", true, "dir/a:b.swf"},
      {"sub/c:/x", "dir", true, "dir/sub/c:/x"},
      // Names from movies.
      {"a.swf", "dir", false, "dir/a.swf"},
      {"sub/deeper/a.swf", "dir/", false, "dir/sub/deeper/a.swf"},
      {"a/../b.swf", "dir", false, "dir/a/../b.swf"},
      {"./a/./b/../c.swf", "dir", false, "dir/./a/./b/../c.swf"},
      {"sub\\a.swf", "d", false, "d/sub\\a.swf"},
      {"a.swf", "", false, "a.swf"},
      {"\xC3\xA9t\xC3\xA9/\xE6\x98\xA0.swf", "d", false, "d/\xC3\xA9t\xC3\xA9/\xE6\x98\xA0.swf"},
      {"a..b/..c.swf", "d", false, "d/a..b/..c.swf"},
      {"..", "dir", false, nullptr},
      {"../x.swf", "dir", false, nullptr},
      {"a/../../x.swf", "dir", false, nullptr},
      {"a\\..\\..\\x.swf", "dir", false, nullptr},
      {"..\\x.swf", "dir", false, nullptr},
      {"/etc/passwd", "dir", false, nullptr},
      {"\\x.swf", "dir", false, nullptr},
      {"C:\\x.swf", "dir", false, nullptr},
      {"C:/x.swf", "dir", false, nullptr},
      {"img://x", "dir", false, nullptr},
      {"", "dir", false, nullptr},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.Name + "' parent '" + c.Parent + "'" +
                 (c.Trusted ? " trusted" : ""));
    RecordingLog log;
    URLInfo info(URLInfo::kUse_Import, String(c.Name), String(c.Parent), c.Trusted);
    // Starts with old text so that a refusal has to clear the string and not merely leave it
    // alone.
    String out("stale");
    bool ok = URLBuilder::BuildURLDefault(&out, info, &log);
    if (c.Expected) {
      EXPECT_TRUE(ok);
      EXPECT_STREQ(out.ToCStr(), c.Expected);
      EXPECT_TRUE(log.Texts.empty());
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(out.IsEmpty());
      // Fatal on a mismatch, because the lines below index the first message.
      ASSERT_EQ(log.Texts.size(), 1u);
      EXPECT_EQ(log.Ids[0], kMsg_Error);
      EXPECT_NE(log.Texts[0].find(std::string("'") + c.Name + "'"), std::string::npos)
          << log.Texts[0];
    }
  }
}

// The base builder gives the same result for each use value tried. Without a trust argument the
// name is held to the strict rule, so "../a" is refused.
TEST(URLBuilder, DefaultBuilderStateIgnoresUse) {
  Ptr<URLBuilder> builder = Ptr<URLBuilder>::Adopt(new URLBuilder);
  EXPECT_EQ(builder->GetStateId(), kStateId_URLBuilder);
  for (UInt32 use : {0u, 1u, 2u, 3u, 4u, 7u}) {
    String out;
    // The log may be null, for a success as well as for a refusal.
    EXPECT_TRUE(builder->BuildURL(&out, URLInfo(use, String("a.swf"), String("p")), nullptr));
    EXPECT_STREQ(out.ToCStr(), "p/a.swf");
  }
  String out;
  EXPECT_FALSE(builder->BuildURL(&out, URLInfo(0, String("../a"), String("p")), nullptr))
      << "a refusal without a log is still a refusal";
}

// Cuts the string in place after the last separator of either kind and keeps that separator. With
// none, it returns false and leaves the text as it was, so a caller has to look at the result to
// tell "c.swf" from a folder.
TEST(URLBuilder, ExtractDirectoryCutsAfterLastSeparator) {
  struct Case {
    const char* Path;
    bool Found;
    const char* Expected;
  };
  const Case cases[] = {
      {"a/b/c.swf", true, "a/b/"}, {"c.swf", false, "c.swf"}, {"a\\b\\c.swf", true, "a\\b\\"},
      {"a/b\\c.swf", true, "a/b\\"}, {"dir/", true, "dir/"},   {"/c.swf", true, "/"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    String path(c.Path);
    EXPECT_EQ(URLBuilder::ExtractDirectory(&path), c.Found) << c.Path;
    EXPECT_STREQ(path.ToCStr(), c.Expected) << c.Path;
  }
}

// Null and empty paths count as absolute. Otherwise a path needs a leading separator, or a colon
// followed by a separator with no separator before it: "C:" and "a:b" lack the first, and "a/b:/c"
// has a separator too early.
TEST(URLBuilder, IsAbsolutePathFollowsSeparatorAndPrefixRule) {
  struct Case {
    const char* Path;
    bool Absolute;
  };
  const Case cases[] = {
      {nullptr, true},   {"", true},        {"/a", true},      {"\\a", true},
      {"C:\\a", true},   {"c:/a", true},    {"img://x", true}, {"imgps://x", true},
      {"a.swf", false},  {"a/b:/c", false}, {"C:", false},     {"a:b", false},
      {"./a", false},    {"..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLBuilder::IsAbsolutePath(c.Path), c.Absolute) << (c.Path ? c.Path : "(null)");
  }
}

// Names that stay inside the folder as text but lead out of it through a
// symbolic link are refused; links that resolve inside the folder, and
// names of nothing, pass.
TEST(URLBuilder, UntrustedNamesMayNotLeaveThroughLinks) {
  // The movie folder lies inside the temporary folder, next to secret.txt, so one step up reaches
  // a file that must stay out of reach.
  Ambrel::Test::TempDir dir("vyx_urllinks");
  ASSERT_TRUE(dir.IsValid());
  const std::string movie = dir.PathOf("movie");
  // Made before anything is written or linked below it.
  ASSERT_EQ(mkdir(movie.c_str(), 0700), 0);
  ASSERT_FALSE(dir.Write("secret.txt", "secret!", 7).empty());
  ASSERT_FALSE(dir.Write("movie/inner.txt", "inner", 5).empty());
  ASSERT_EQ(mkdir((movie + "/sub").c_str(), 0700), 0);
  // Leads to the temporary folder. "link/secret.txt" therefore ends outside, while
  // "link/movie/inner.txt" goes out and comes back in, and passes.
  ASSERT_EQ(symlink("..", (movie + "/link").c_str()), 0);
  ASSERT_EQ(symlink("../secret.txt", (movie + "/out.txt").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (movie + "/etc").c_str()), 0);
  ASSERT_EQ(symlink("inner.txt", (movie + "/in.txt").c_str()), 0);
  // Leads from sub back to the movie folder, so it is harmless alone but fails when followed by
  // "link".
  ASSERT_EQ(symlink("..", (movie + "/sub/up").c_str()), 0);
  ASSERT_EQ(symlink("missing.txt", (movie + "/dangling.txt").c_str()), 0);
  // The movie's folder itself reached through a link.
  ASSERT_EQ(symlink("movie", dir.PathOf("alias").c_str()), 0);
  const struct {
    const char* Name;
    bool Passes;
  } cases[] = {
      {"link/secret.txt", false}, {"out.txt", false},        {"etc/passwd", false},
      {"link", false},            {"sub/up/link/secret.txt", false},
      {"inner.txt", true},        {"in.txt", true},          {"link/movie/inner.txt", true},
      {"sub/up/inner.txt", true}, {"sub", true},             {"missing.txt", true},
      {"dangling.txt", true},     {"link/nothing.txt", true}, {"inner.txt/x", true},
  };
  // The same results are expected when the parent is itself a link or ends in a separator, so the
  // comparison has to use the folder the parent resolves to.
  for (const char* parent : {"movie", "alias", "movie/"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(parent) + " " + c.Name);
      RecordingLog log;
      String out("stale");
      // With the trust argument left out, the name is treated as untrusted.
      const URLInfo info(URLInfo::kUse_LoadQueue, String(c.Name), String(dir.PathOf(parent).c_str()));
      EXPECT_EQ(URLBuilder::BuildURLDefault(&out, info, &log), c.Passes);
      EXPECT_EQ(out.IsEmpty(), !c.Passes);
      EXPECT_EQ(log.Texts.size(), c.Passes ? 0u : 1u);
      if (!c.Passes && !log.Texts.empty()) EXPECT_NE(log.Texts[0].find("link"), std::string::npos) << log.Texts[0];
    }
  }
  // A trusted name is the application's own and is not checked.
  String out;
  EXPECT_TRUE(URLBuilder::BuildURLDefault(
      &out, URLInfo(URLInfo::kUse_Movie, String("link/secret.txt"), String(movie.c_str()), true), nullptr));
  // With no parent the working folder is the movie's.
  char cwd[4096];
  // The working folder belongs to the whole process, so it is saved here and restored at the end;
  // otherwise later tests would run inside the temporary folder.
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(movie.c_str()), 0);
  // These checks are EXPECTs, so a failure still reaches the chdir that restores the folder.
  EXPECT_FALSE(URLBuilder::BuildURLDefault(&out, URLInfo(URLInfo::kUse_LoadQueue, String("link/secret.txt"), String()), nullptr));
  EXPECT_TRUE(URLBuilder::BuildURLDefault(&out, URLInfo(URLInfo::kUse_LoadQueue, String("in.txt"), String()), nullptr));
  EXPECT_STREQ(out.ToCStr(), "in.txt");
  ASSERT_EQ(chdir(cwd), 0);
}
