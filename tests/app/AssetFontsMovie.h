// The embedded-fonts movie (tests/movies/fonts/AssetFonts.hx: DejaVu Sans
// and Liberation Serif over A-Z, a-z and 0-9 as DefineFont3), which is not
// among the built test movies: the tests that read it compile it with haxe.
#ifndef AMBREL_TESTS_APP_ASSETFONTSMOVIE_H
#define AMBREL_TESTS_APP_ASSETFONTSMOVIE_H

#include <cstdlib>
#include <string>

namespace Ambrel {
namespace Test {

// Writes the movie to swfPath; false when haxe could not build it.
inline bool BuildAssetFontsMovie(const std::string& swfPath) {
  const std::string cmd = std::string("haxe -cp '") + VYX_TESTS_SOURCE_DIR + "/movies/fonts' -swf '" + swfPath +
                          "' -swf-version 11 -main AssetFonts";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_APP_ASSETFONTSMOVIE_H
