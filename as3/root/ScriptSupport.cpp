#include "as3/root/ScriptSupport.h"

#include "as3/root/MemoryContext.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace AS3 {

ScriptSupport::ScriptSupport() : Vyx::ScriptSupportState(Vyx::kStateId_AS3Support) { RegisterAbcTagLoaders(); }

Heap* ScriptSupport::CreateMovieHeap(const char* name, const void* memoryParams, bool threaded) {
  const MemoryParams defaults;
  const MemoryParams& params = memoryParams ? *static_cast<const MemoryParams*>(memoryParams) : defaults;
  MemoryContext* context = MemoryContext::Create(name, params, threaded);
  if (!context) return nullptr;
  Heap* heap = context->GetHeap();
  heap->AddRef();
  return heap;
}

}  // namespace AS3
}  // namespace Ambrel
