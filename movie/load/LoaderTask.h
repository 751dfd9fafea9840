// The base of the load tasks (load job, image-movie task, bind process):
// a task id and the load's LoaderStateSet. Every live task sits in its
// loader's task list, so that a loader dying with loads in flight can ask
// them to give up. Tasks run on one thread at a time; the list is guarded
// by the loader's lock.
#ifndef AMBREL_MOVIE_LOAD_LOADERTASK_H
#define AMBREL_MOVIE_LOAD_LOADERTASK_H

#include "movie/load/LoaderStates.h"
#include "movie/load/TaskManager.h"

namespace Ambrel {
namespace Vyx {

class MovieLoaderImpl;

enum : UInt32 {
  kTaskId_MovieLoadJob = 0x20001,
  kTaskId_ImageMovie = 0x20002,
  kTaskId_BindProcess = 0x20003,
};

class LoaderTask : public RunnableTask {
 public:
  // Holds states and joins the task list of the loader it names (none when
  // the bundle has no loader).
  LoaderTask(UInt32 taskId, LoaderStateSet* states);
  // Leaves the task list and releases the bundle.
  ~LoaderTask() override;

  UInt32 GetTaskId() const { return mTaskId; }
  LoaderStateSet* GetLoaderStates() const { return mpStates.Get(); }
  // The bundle's loader, or null.
  MovieLoaderImpl* GetLoader() const;

 private:
  UInt32 mTaskId;
  [[maybe_unused]] UInt32 mReserved = 0;
  Ptr<LoaderStateSet> mpStates;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_LOADERTASK_H
