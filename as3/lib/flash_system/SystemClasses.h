// flash.system: System (memory, collection and exit requests, the code
// page switch of escapeMultiByte), Capabilities (the player's identity
// and the view's size), LoaderContext (a data record), Security,
// SecurityDomain and SecurityPanel (present so that scripts naming them
// link; their members only log), IME and IMEConversionMode. No host of
// this player installs an IME manager, so IME answers its defaults.
// ApplicationDomain and Domain are core classes of the top-level library.
// Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_SYSTEM_SYSTEMCLASSES_H
#define AMBREL_AS3_LIB_FLASH_SYSTEM_SYSTEMCLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kSystemClassRecord;
extern const NativeClassRecord kCapabilitiesClassRecord;
extern const NativeClassRecord kLoaderContextClassRecord;
extern const NativeClassRecord kSecurityClassRecord;
extern const NativeClassRecord kSecurityDomainClassRecord;
extern const NativeClassRecord kSecurityPanelClassRecord;
extern const NativeClassRecord kIMEClassRecord;
extern const NativeClassRecord kIMEConversionModeClassRecord;

// The class object of System: its one static variable.
class SystemClassObject : public ClassObject {
 public:
  explicit SystemClassObject(StaticTraits* traits) : ClassObject(traits) {}

  bool mUseCodePage = false;
};

// A LoaderContext: the four public variables. The two objects are
// counted (or null); scripts may store any object in them.
class LoaderContextObject : public PlainObject {
 public:
  explicit LoaderContextObject(TypeTraits* traits) : PlainObject(traits) {}
  ~LoaderContextObject() override;
  // (checkPolicyFile, applicationDomain, securityDomain): a first argument sets
  // checkPolicyFile by ToBoolean; a second that is neither undefined nor null
  // must be an ApplicationDomain (else TypeError kError_CoercionFailed), and a
  // new ApplicationDomain over its class domain is stored; the third is
  // ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  bool mAllowLoadBytesCodeExecution = false;
  ScriptObject* mpApplicationDomain = nullptr;
  bool mCheckPolicyFile = false;
  ScriptObject* mpSecurityDomain = nullptr;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_SYSTEM_SYSTEMCLASSES_H
