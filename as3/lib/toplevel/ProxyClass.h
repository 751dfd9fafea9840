// flash.utils.Proxy: a plain object class declared for subclasses. Its
// ten methods live in the proxy namespace and are the library's
// not-implemented stub; property access on instances is not redirected
// to them.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_PROXYCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_PROXYCLASS_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

// The namespace byte code names Proxy's methods in.
extern const char kProxyNamespaceUri[];

extern const NativeClassRecord kProxyClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_PROXYCLASS_H
