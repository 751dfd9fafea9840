// Loaders of the definition tags that create shape characters.
#include "movie/load/LoadJob.h"
#include "movie/load/ShapeDef.h"

namespace Ambrel {
namespace Vyx {

void Vyx_DefineShapeLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  Heap* heap = job->GetHeap();
  Ptr<SwfShapeDataWithStyles> data = Ptr<SwfShapeDataWithStyles>::Adopt(new (heap) SwfShapeDataWithStyles());
  if (!data) return;
  // A corrupted shape was logged and stays registered as an empty one.
  data->Read(job, tagInfo.TagCode, UInt32(stream->GetBytesLeft()), true);
  Ptr<ShapeCharacterDef> shape = Ptr<ShapeCharacterDef>::Adopt(new (heap) ShapeCharacterDef(data.Get()));
  if (!shape) return;
  shape->SetId(id);
  // Definitions inside a DefineSprite body are parsed, not registered.
  if (job->GetTimelineIndex() == MovieLoadJob::kTimeline_Main) job->GetContent()->AddResource(id, shape.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
