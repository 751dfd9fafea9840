// DisplayLink - a geometry object's weak tie to a display object.
#include "as3/lib/flash_geom/DisplayLink.h"

namespace Ambrel {
namespace AS3 {

bool DisplayLink::Bind(GcObject* owner, DisplayTransformTarget* target) {
  Clear();
  if (!owner || !target) return false;
  WeakProxy* proxy = owner->GetWeakProxy();
  if (!proxy) return false;
  mpProxy = proxy;
  mpTarget = target;
  return true;
}

void DisplayLink::Clear() {
  if (mpProxy) mpProxy->Release();
  mpProxy = nullptr;
  mpTarget = nullptr;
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
