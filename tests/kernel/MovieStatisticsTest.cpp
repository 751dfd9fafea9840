/*
 * Fills a MovieStatistics object, reads it back as report text and checks that a report call can
 * also clear it.
 */
#include "kernel/MovieStatistics.h"

#include <gtest/gtest.h>

using namespace Ambrel;

TEST(MovieStatistics, ReportsRecordedInfoAndClears) {
  Ptr<MovieStatistics> stats = Ptr<MovieStatistics>::Adopt(new MovieStatistics);
  // The path mixes both separators; the name that remains starts after the last one.
  stats->SetFileName("games/levels\\Corvellan.swf");
  stats->SetMovieInfo(10, 960, 640, 120, 60);
  EXPECT_STREQ(stats->GetFileName().ToCStr(), "Corvellan.swf");
  EXPECT_EQ(stats->GetMovieInfo().FrameCount, 120u);

  String report;
  stats->Report(true, false, &report);
  EXPECT_STREQ(report.ToCStr(),
               "Movie: Corvellan.swf\nVersion: 10\nSize: 960x640\nFrames: 120\nFrame rate: 60\n");
  // Clears without producing text, so only the next report shows the effect.
  stats->Report(false, true, &report);
  EXPECT_STREQ(report.ToCStr(), "Movie: Corvellan.swf\nVersion: 10\nSize: 960x640\nFrames: 120\nFrame rate: 60\n")
      << "without gather the report is not touched";
  stats->Report(true, false, &report);
  EXPECT_STREQ(report.ToCStr(), "Movie: (unnamed)\n");
}
