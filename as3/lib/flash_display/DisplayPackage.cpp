// DisplayPackage - the class records of flash.display.
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_display/DisplayClassRecords.h"

namespace Ambrel {
namespace AS3 {

const NativeClassRecord* const kFlashDisplayClasses[] = {
    &kIBitmapDrawableClassRecord,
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
