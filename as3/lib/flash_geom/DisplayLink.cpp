// DisplayLink - a geometry object's weak tie to a display object.
#include "as3/lib/flash_geom/DisplayLink.h"

namespace Ambrel {
namespace AS3 {

// Binding first drops any earlier link, then takes one count on the owner's weak proxy; Get tests
// that proxy at each use and frees the link once the owner has died.
bool DisplayLink::Bind(GcObject* owner, DisplayTransformTarget* target) {
  Clear();
  if (!target) return false;
  WeakProxy* proxy = owner ? owner->GetWeakProxy() : nullptr;
  if (!proxy) {
    target->OnUnlinked();
    return false;
  }
  mpProxy = proxy;
  mpTarget = target;
  return true;
}

void DisplayLink::Clear() {
  // Kept aside so both fields are already null when OnUnlinked runs.
  DisplayTransformTarget* target = mpTarget;
  if (mpProxy) mpProxy->Release();
  mpProxy = nullptr;
  mpTarget = nullptr;
  if (target) target->OnUnlinked();
}

DisplayTransformTarget* DisplayLink::Get() {
  if (!mpProxy) return nullptr;
  if (!mpProxy->pTarget) {
    Clear();
    return nullptr;
  }
  return mpTarget;
}

}  // namespace AS3
}  // namespace Ambrel
