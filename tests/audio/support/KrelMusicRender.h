// Shared by the tracker-module tests: modules made by a writer script of
// tests/tools from a JSON description, and measures of rendered stereo.
#ifndef KREL_TEST_MUSIC_RENDER_H
#define KREL_TEST_MUSIC_RENDER_H

#include "tests/audio/support/KrelCodecHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Krel {

// The module tests/tools/<writer> writes for `json`, named `file`.
inline std::vector<uint8_t> writeModule(const std::string &writer, const std::string &file, const std::string &json) {
  const std::string dir = makeTempDir();
  std::ofstream(dir + "/spec.json") << json;
  const std::string command = std::string("python3 '") + VYX_TESTS_SOURCE_DIR + "/tools/" + writer + "' '" + dir +
                              "/" + file + "' '" + dir + "/spec.json'";
  EXPECT_TRUE(runCommand(command)) << json;
  return readFileBytes(dir + "/" + file);
}

// Zero crossings of one channel of interleaved stereo.
inline int crossings(const std::vector<int16_t> &pcm, int channel) {
  int n = 0;
  for (size_t i = 2 + channel; i < pcm.size(); i += 2) {
    if ((pcm[i - 2] < 0) != (pcm[i] < 0)) ++n;
  }
  return n;
}

// The largest magnitude of one channel from frame `from` on.
inline int peak(const std::vector<int16_t> &pcm, int channel, size_t from = 0) {
  int p = 0;
  for (size_t i = from * 2 + channel; i < pcm.size(); i += 2) p = std::max(p, std::abs(static_cast<int>(pcm[i])));
  return p;
}

}  // namespace Krel

#endif
