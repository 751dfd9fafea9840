// Test support: a face known only by its name, and a font tag reader
// whose only service is making such faces (the binder's placeholder fonts),
// for loader tests that run without the text library. Test code only.
#ifndef AMBREL_TESTS_MOVIE_LOAD_TESTFONTFACES_H
#define AMBREL_TESTS_MOVIE_LOAD_TESTFONTFACES_H

#include "movie/load/FontResource.h"

namespace Ambrel {
namespace Test {

class NameFace : public Vyx::LoaderFontFace {
 public:
  NameFace(const char* name, UInt32 flags) : LoaderFontFace(flags | Vyx::FF_HasLayout), mName(name) {}
  const char* GetName() const override { return mName.ToCStr(); }

 private:
  String mName;
};

class NameFaceReader : public Vyx::FontTagReader {
 public:
  Vyx::LoaderFontFace* ReadFont(Vyx::MovieLoadJob*, const Vyx::TagInfo&) override { return nullptr; }
  bool ReadFontInfo(Vyx::LoaderFontFace*, Vyx::Stream*, SInt32) override { return false; }
  Vyx::LoaderFontFace* CreateNameOnlyFace(const char* name, UInt32 flags, Heap* heap) override {
    return new (heap) NameFace(name, flags);
  }
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_TESTFONTFACES_H
