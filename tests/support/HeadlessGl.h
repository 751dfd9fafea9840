// Test support: whether a failed headless GL device Init means the machine
// has no EGL or OpenGL ES 2 driver (the test skips) rather than a fault.
#ifndef AMBREL_TESTS_SUPPORT_HEADLESSGL_H
#define AMBREL_TESTS_SUPPORT_HEADLESSGL_H

#include <string>

namespace Ambrel {

// reason: the last line the device logged. Only a missing EGL display or ES 2
// context counts; any later step failing is a fault.
inline bool IsMissingGlDriver(const std::string& reason) {
  return reason.find("no EGL") != std::string::npos ||
         reason.find("EGL has no") != std::string::npos ||
         reason.find("no OpenGL ES 2 context") != std::string::npos;
}

}  // namespace Ambrel

#endif  // AMBREL_TESTS_SUPPORT_HEADLESSGL_H
