#include "movie/load/LoaderTask.h"

#include "movie/load/MovieLoader.h"

namespace Ambrel {
namespace Vyx {

LoaderTask::LoaderTask(UInt32 taskId, LoaderStateSet* states) : mTaskId(taskId), mpStates(states) {
  if (MovieLoaderImpl* loader = GetLoader()) loader->AddTask(this);
}

LoaderTask::~LoaderTask() {
  if (MovieLoaderImpl* loader = GetLoader()) loader->RemoveTask(this);
}

MovieLoaderImpl* LoaderTask::GetLoader() const {
  // A bundle's loader object is always the MovieLoaderImpl that made it.
  return mpStates ? static_cast<MovieLoaderImpl*>(mpStates->GetLoaderObject()) : nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
