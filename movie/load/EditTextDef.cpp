#include "movie/load/EditTextDef.h"

namespace Ambrel {
namespace Vyx {

void EditTextCharacterDef::SetDefaults() {
  TextHeight = 240.0f;
  Color = 0xFF000000u;
  Flags = UInt16(Flags | kFlag_ReadOnly | kFlag_Selectable | kFlag_DeviceFont | kFlag_AdvancedText | kFlag_Defaults);
}

}  // namespace Vyx
}  // namespace Ambrel
