/*
 * Fail looks a cause up with WasLogged, a linear scan of the filled slots, and formats and logs
 * the message only when the cause takes a new slot.
 */
#include "render/FailureLog.h"

#include <cstdarg>

namespace Ambrel {
namespace Render {

bool FailureLog::WasLogged(UInt64 cause) const {
  for (UInt32 i = 0; i < mCount; ++i)
    if (mCauses[i] == cause) return true;
  return false;
}

bool FailureLog::Fail(UInt64 cause, const char* format, ...) {
  AMB_ASSERT(mCount <= kCapacity);
  if (WasLogged(cause)) return false;
  MessageLog* log = MessageLog::GetGlobalLog();
  // Tested after the lookup, so known causes stay silent here too.
  if (mCount == kCapacity) {
    if (!mFullLogged) LogError(log, "Renderer: more than %u failure causes; later ones are not logged", kCapacity);
    mFullLogged = true;
    return false;
  }
  mCauses[mCount++] = cause;
  va_list args;
  va_start(args, format);
  LogFailureV(log, kMsg_Error, format, args);
  va_end(args);
  return false;
}

}  // namespace Render
}  // namespace Ambrel
