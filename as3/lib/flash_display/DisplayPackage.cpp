// DisplayPackage - the class records of flash.display.
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_display/DisplayClassRecords.h"
#include "as3/lib/flash_display/DisplayObjectContainerClass.h"
#include "as3/lib/flash_display/MovieClip.h"
#include "as3/lib/flash_display/Stage.h"

namespace Ambrel {
namespace AS3 {

// Lists the class records of the flash.display package in one constant table of pointers. The
// records are defined elsewhere and are not copied. The closing nullptr marks the end in place of
// a count, so a new class must be added ahead of it. Base classes stand before the classes built
// on them, as with DisplayObject, InteractiveObject and DisplayObjectContainer. The record of
// Graphics is not in this table.
const NativeClassRecord* const kFlashDisplayClasses[] = {
    &kIBitmapDrawableClassRecord,
    &kDisplayObjectClassRecord,
    &kInteractiveObjectClassRecord,
    &kDisplayObjectContainerClassRecord,
    &kSpriteClassRecord,
    &kMovieClipClassRecord,
    &kSceneClassRecord,
    &kFrameLabelClassRecord,
    &kStageClassRecord,
    &kStageScaleModeClassRecord,
    &kStageAlignClassRecord,
    &kStageQualityClassRecord,
    &kStageDisplayStateClassRecord,
    &kBlendModeClassRecord,
    &kCapsStyleClassRecord,
    &kJointStyleClassRecord,
    &kLineScaleModeClassRecord,
    &kGradientTypeClassRecord,
    &kSpreadMethodClassRecord,
    &kInterpolationMethodClassRecord,
    &kPixelSnappingClassRecord,
    &kBitmapDataChannelClassRecord,
    &kSWFVersionClassRecord,
    &kActionScriptVersionClassRecord,
    &kShaderClassRecord,
    &kShaderDataClassRecord,
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
