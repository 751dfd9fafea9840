// The form of an ABC file built for a DoABC tag: it holds the movie
// definition the tag came from and the tag's data object, whose bytes are
// the block, so the block lives as long as the file.
#ifndef AMBREL_AS3_VM_ABC_MOVIEABCFILE_H
#define AMBREL_AS3_VM_ABC_MOVIEABCFILE_H

#include "as3/vm/abc/AbcFile.h"
#include "kernel/RefCount.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

class MovieAbcFile : public AbcFile {
 public:
  // Both are held (either may be null).
  MovieAbcFile(Vyx::MovieDef* movieDef, RefCounted* tagData) : mpMovieDef(movieDef), mpTagData(tagData) {}

  Vyx::MovieDef* GetMovieDef() const override { return mpMovieDef.Get(); }
  RefCounted* GetTagData() const { return mpTagData.Get(); }

 private:
  // Destroyed in reverse order: the tag data, then the definition, then
  // the file's records.
  Ptr<Vyx::MovieDef> mpMovieDef;
  Ptr<RefCounted> mpTagData;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_MOVIEABCFILE_H
