// A Haxe benchmark movie played on the script root: the loader with the
// player library's script support and a counting log (the global log too,
// for the scripts that run while the instance is made), the definition and
// the instance after its first advance. Null movie when it does not play.
#ifndef AMBREL_BENCH_AS3_BENCHMOVIE_H
#define AMBREL_BENCH_AS3_BENCHMOVIE_H

#include "as3/lib/PlayerLibrary.h"
#include "as3/root/ScriptSupport.h"
#include "bench/as3/BenchLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

namespace Ambrel {
namespace Bench {

class ScriptMovie {
 public:
  // extra: a loader state to install as well (its own id), or null.
  explicit ScriptMovie(const char* path, Vyx::State* extra = nullptr) : mLoader(nullptr, nullptr) {
    mpSavedLog = MessageLog::GetGlobalLog();
    MessageLog::SetGlobalLog(&Log);
    mLoader.SetLog(&Log);
    Ptr<Vyx::State> support = Ptr<Vyx::State>::Adopt(new AS3::ScriptSupport(AS3::GetPlayerServices()));
    mLoader.SetState(Vyx::kStateId_AS3Support, support.Get());
    if (extra) mLoader.SetState(extra->GetStateId(), extra);
    mpDef = mLoader.CreateMovie(path, Vyx::kLoad_Inline, 0, true);
    mpMovie = mpDef ? mpDef->CreateInstance(nullptr, false, nullptr, 0) : nullptr;
    if (mpMovie) mpMovie->Advance(0.0f, 0, false);
  }
  ~ScriptMovie() {
    if (mpMovie) mpMovie->Release();
    if (mpDef) mpDef->Release();
    MessageLog::SetGlobalLog(mpSavedLog);
  }
  ScriptMovie(const ScriptMovie&) = delete;
  ScriptMovie& operator=(const ScriptMovie&) = delete;

  Vyx::MovieImpl* GetMovie() const { return mpMovie; }

  CountingLog Log;

 private:
  MessageLog* mpSavedLog;
  Vyx::MovieLoader mLoader;
  Vyx::MovieDef* mpDef = nullptr;
  Vyx::MovieImpl* mpMovie = nullptr;
};

}  // namespace Bench
}  // namespace Ambrel

#endif  // AMBREL_BENCH_AS3_BENCHMOVIE_H
