// A Haxe benchmark movie whose root clip's first child is a text field,
// played over the Linux device fonts (none when fontconfig or FreeType
// does not start). Null field when the movie did not make it cleanly.
#ifndef AMBREL_BENCH_AS3_TEXTFIELDMOVIE_H
#define AMBREL_BENCH_AS3_TEXTFIELDMOVIE_H

#include "app/linux/LinuxFontProvider.h"
#include "bench/as3/BenchMovie.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/display/TextField.h"

namespace Ambrel {
namespace Bench {

struct TextFieldMovie {
  explicit TextFieldMovie(const char* path)
      : Fonts(Ptr<Vyx::LinuxFontProvider>::Adopt(new Vyx::LinuxFontProvider)),
        Script(path, Fonts->Init() ? Fonts.Get() : nullptr) {
    Vyx::MovieImpl* movie = Script.GetMovie();
    Vyx::Sprite* root = movie ? movie->GetRootSprite() : nullptr;
    if (!root || root->GetDisplayList().GetCount() == 0 || Script.Log.Others != 0) return;
    Vyx::DisplayObjectBase* o = root->GetDisplayList().GetObject(0);
    if (o && o->GetObjectType() == Vyx::TextField::kObjectType_TextField) Field = static_cast<Vyx::TextField*>(o);
  }

  Ptr<Vyx::LinuxFontProvider> Fonts;
  ScriptMovie Script;
  Ptr<Vyx::TextField> Field;
};

}  // namespace Bench
}  // namespace Ambrel

#endif  // AMBREL_BENCH_AS3_TEXTFIELDMOVIE_H
