// A log of failure causes already reported by one owner (a HAL and what it
// embeds), so that a failure repeated each frame gives one log line. A
// cause is a site code with the value and object that tell it apart. The
// set is bounded: past kCapacity distinct causes, one line says that later
// causes go unlogged. Not synchronised: the owner's thread only.
#ifndef AMBREL_RENDER_FAILURELOG_H
#define AMBREL_RENDER_FAILURELOG_H

#include "kernel/MessageLog.h"

namespace Ambrel {
namespace Render {

// Site codes of causes.
enum FailureSite : UInt32 {
  kFailure_State = 1,        // a HAL call out of order; value: hash of the event name
  kFailure_ShaderCompile,    // value: stage kind, object: descriptor number
  kFailure_ShaderLink,       // value: program index
  kFailure_Framebuffer,      // value: framebuffer status
  kFailure_OutOfMemory,      // value: the operation's code
  kFailure_ContextLost,
};

class FailureLog {
 public:
  static constexpr UInt32 kCapacity = 32;

  // site in the top byte, object in the next 24 bits, value in the low 32.
  static UInt64 Cause(UInt32 site, UInt32 value, UInt32 object = 0) {
    return (UInt64(site & 0xFF) << 56) | (UInt64(object & 0xFFFFFF) << 32) | value;
  }

  // Logs the message (kMsg_Error, global log) unless cause was logged
  // before; answers false either way, so that "return Fail(...)" fails.
  bool Fail(UInt64 cause, const char* format, ...) AMB_PRINTF_FORMAT(3, 4);
  bool WasLogged(UInt64 cause) const;
  UInt32 GetCount() const { return mCount; }

 private:
  // Invariant: mCount <= kCapacity; mCauses[0, mCount) are distinct.
  UInt64 mCauses[kCapacity] = {};
  UInt32 mCount = 0;
  bool mFullLogged = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FAILURELOG_H
