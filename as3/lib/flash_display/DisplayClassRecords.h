// The class records of flash.display that the table of built-in classes
// names and no other header declares.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYCLASSRECORDS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYCLASSRECORDS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

// Constant classes, Shader, ShaderData and IBitmapDrawable.
extern const NativeClassRecord kStageScaleModeClassRecord;
extern const NativeClassRecord kStageAlignClassRecord;
extern const NativeClassRecord kStageQualityClassRecord;
extern const NativeClassRecord kStageDisplayStateClassRecord;
extern const NativeClassRecord kBlendModeClassRecord;
extern const NativeClassRecord kCapsStyleClassRecord;
extern const NativeClassRecord kJointStyleClassRecord;
extern const NativeClassRecord kLineScaleModeClassRecord;
extern const NativeClassRecord kGradientTypeClassRecord;
extern const NativeClassRecord kSpreadMethodClassRecord;
extern const NativeClassRecord kInterpolationMethodClassRecord;
extern const NativeClassRecord kPixelSnappingClassRecord;
extern const NativeClassRecord kBitmapDataChannelClassRecord;
extern const NativeClassRecord kSWFVersionClassRecord;
extern const NativeClassRecord kActionScriptVersionClassRecord;
extern const NativeClassRecord kShaderClassRecord;
extern const NativeClassRecord kShaderDataClassRecord;
extern const NativeClassRecord kIBitmapDrawableClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYCLASSRECORDS_H
