// SystemClasses - flash.system: System, Capabilities, LoaderContext and
// the security classes.
#include "as3/lib/flash_system/SystemClasses.h"

#include <limits>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/CycleCollector.h"
#include "kernel/Heap.h"
#include "kernel/Locale.h"
#include "movie/display/MovieImpl.h"
#include "text/IMEState.h"

namespace Ambrel {
namespace AS3 {

// Gives up the two references the object owns. Both fields start null and may still be null here,
// so ReleaseField is called without a test.
LoaderContextObject::~LoaderContextObject() {
  ReleaseField(&mpApplicationDomain);
  ReleaseField(&mpSecurityDomain);
}

// The policy flag is stored before the domain is looked at, so it keeps its new value even when
// the second argument then raises the TypeError. With one argument only the flag changes and the
// domain field stays as it was.
void LoaderContextObject::InitInstance(UInt32 argc, Value* argv) {
  if (argc >= 1) mCheckPolicyFile = argv[0].ToBoolean();
  // The count is tested before argv[1] is read, since that slot exists only with two or more
  // arguments.
  if (argc < 2 || argv[1].IsUndefined() || IsNullArgument(argv[1])) return;
  VirtualMachine* vm = GetVM();
  ClassDomain* domain = GetApplicationDomainOf(vm, argv[1]);
  if (!domain) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  // The wrapper holds the new object only until the method returns; the field needs a reference of
  // its own.
  CountedValue wrapper;
  // On failure the field has not been touched yet and keeps its former value.
  if (!MakeApplicationDomain(vm, domain, &wrapper)) return;
  ScriptObject* object = static_cast<ScriptObject*>(wrapper.GetObject());
  // This reference belongs to the field and is the one the destructor, or a later InitInstance,
  // releases.
  object->AddRef();
  // Has to come before the assignment: ReleaseField works on the field itself, so in the other
  // order it would release the new object and lose the old one.
  ReleaseField(&mpApplicationDomain);
  mpApplicationDomain = object;
}

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kFinalMarked = kFinal | NativeTypeRecord::kFlag_NotImplemented;
constexpr UInt32 kPublic = 0;
const char kPackage[] = "flash.system";

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);
// Takes separate bounds because some members accept a range: Method(0, 1) lets showSettings be
// called with or without its argument.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// System

const NotImplementedMember kSystemMember = {"class_::", "System", ""};
// A thunk is instantiated per record, with the record as template argument, so setClipboard needs
// this second one for its differing last text.
const NotImplementedMember kSystemTextMember = {"class_::", "System", "s"};

// The global heap holds every movie heap as a child.
void TotalMemoryGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  Heap* global = Memory::GetGlobalHeap();
  // The script type is uint, so the footprint is converted to 32 bits; a total of 2^32 bytes or
  // more would keep only its low 32 bits. Without a global heap the answer is 0.
  result->SetUInt(global ? UInt32(global->GetTotalFootprint()) : 0);
}

void ExitMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  SInt32 code = 0;
  // When the argument cannot be read, the method returns before any exit is requested.
  if (!ReadIntArg(argc, argv, 0, &code)) return;
  // Only sets a request on the movie, so the script that called exit goes on running after this
  // line.
  if (Vyx::MovieImpl* movie = vm->GetMovie()) movie->SetExitRequested();
}

// The script root runs the request after the frame step; calls within
// one step leave one request.
void GcMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  CycleCollector* collector = vm->GetCollector();
  // The new bits are OR-ed into those already requested, so a pending request is widened and not
  // replaced, and repeated calls add nothing. Without a collector the call does nothing.
  if (collector)
    collector->SetRequestedFlags(collector->GetRequestedFlags() | CycleCollector::kCollectGen2 |
                                 CycleCollector::kCollectGen0);
}

const NativeMethodRecord kSystemStaticMethods[7] = {
    {NotImplementedMemberThunk<kSystemMember>, nullptr, "ime", nullptr, kGetter},
    {TotalMemoryGet, &kUIntType, "totalMemory", nullptr, kGetter},
    {ExitMethod, nullptr, "exit", nullptr, Method(1, 1)},
    {GcMethod, nullptr, "gc", nullptr, Method(0, 0)},
    {NotImplementedMemberThunk<kSystemMember>, nullptr, "pause", nullptr, Method(0, 0)},
    {NotImplementedMemberThunk<kSystemMember>, nullptr, "resume", nullptr, Method(0, 0)},
    {NotImplementedMemberThunk<kSystemTextMember>, nullptr, "setClipboard", nullptr, Method(1, 1)},
};

// Binds the script variable straight to a member of the class object by its offset, so script
// reads and writes reach mUseCodePage without a getter or setter. C++ code that reads the member
// sees what the script stored.
const NativeFieldRecord kSystemStaticFields[1] = {
    {"useCodePage", nullptr,
     PackField(VYX_FIELD_OFFSET(SystemClassObject, mUseCodePage), kPublic, kField_Boolean, false)},
};

// The third template argument makes the class object a SystemClassObject. The offset in
// kSystemStaticFields is measured in that type, so a plain class object would have no such member
// at that place.
StaticTraits* BuildSystemClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits, SystemClassObject>(vm, &kSystemClassRecord, kTypeCode_None);
}

// Capabilities

const NotImplementedMember kCapabilitiesMember = {"class_::", "Capabilities", ""};

// The text is a template argument, which gives each constant a getter of its own without any data
// in the method record. It must therefore name an array with static storage, such as kVersion, and
// not a string literal.
template <const char* Text>
void TextGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->AssignString(vm->InternConst(Text));
}
const char kVersion[] = "WIN 10,1,0,0";
const char kCapabilitiesOs[] = "Linux";
const char kPlayerType[] = "StandAlone";
const char kManufacturer[] = "Ambrel Linux";
// Compares lengths only: 13 bytes on the left; on the right 8 for the prefix with its NUL, plus 6
// for the os with its NUL, minus the NUL counted twice. Changing kCapabilitiesOs to a text of
// another length stops the build until kManufacturer follows; one of equal length passes
// unnoticed.
static_assert(sizeof kManufacturer == sizeof "Ambrel " + sizeof kCapabilitiesOs - 1, "manufacturer names the os");

// Whether the movie has an input-method manager.
void HasIMEGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  result->SetBool(movie && movie->GetIMEManager());
}

void FalseGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetBool(false);
}

// The language of the process's locale ("en" when it names none).
void LanguageGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Room for eight characters and the closing NUL. The buffer ends with the call, unlike the
  // static arrays that TextGet hands to InternConst.
  char language[9];
  LanguageOfLocale(MessagesLocale(), language);
  result->AssignString(vm->Intern(language));
}

// The view's size in pixels; 0 before the host sets it.
template <bool Width>
void ScreenResolutionGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  // Width is fixed at compile time, so the X and Y getters are two instantiations of this one
  // body.
  const SInt32 pixels = movie ? (Width ? movie->GetViewport().Width : movie->GetViewport().Height) : 0;
  // Negative sizes are raised to 0: a width of 800 reads as 800.0, and -1 as 0.
  result->SetNumber(double(pixels > 0 ? pixels : 0));
}

// Logs, and answers NaN.
void NotImplementedNumberGet(const NativeMethodRecord* record, VirtualMachine* vm, Value*, Value* result, UInt32,
                             Value*) {
  // The record passed in is the row that was called, which lets one function serve screenDPI and
  // pixelAspectRatio and still log the right member.
  LogNotImplemented(vm, kCapabilitiesMember.Qualifier, kCapabilitiesMember.ClassName, record);
  result->SetNumber(std::numeric_limits<double>::quiet_NaN());
}

// Shortens the rows of Boolean properties that only log; it is undefined again after the table.
#define VYX_LOGGING_BOOLEAN(name) \
  { NotImplementedMemberThunk<kCapabilitiesMember>, &kBooleanType, name, nullptr, kGetter }
// The size 27 appears again in kCapabilitiesClassRecord. Extra rows fail to compile, but removing
// one without lowering both numbers leaves a zeroed row that still counts.
const NativeMethodRecord kCapabilitiesStaticMethods[27] = {
    {TextGet<kVersion>, &kStringType, "version", nullptr, kGetter},
    {TextGet<kPlayerType>, &kStringType, "playerType", nullptr, kGetter},
    {TextGet<kCapabilitiesOs>, &kStringType, "os", nullptr, kGetter},
    {TextGet<kManufacturer>, &kStringType, "manufacturer", nullptr, kGetter},
    {FalseGet, &kBooleanType, "isDebugger", nullptr, kGetter},
    {HasIMEGet, &kBooleanType, "hasIME", nullptr, kGetter},
    {LanguageGet, &kStringType, "language", nullptr, kGetter},
    {NotImplementedMemberThunk<kCapabilitiesMember>, &kStringType, "screenColor", nullptr, kGetter},
    {NotImplementedMemberThunk<kCapabilitiesMember>, &kStringType, "serverString", nullptr, kGetter},
    {NotImplementedNumberGet, &kNumberType, "screenDPI", nullptr, kGetter},
    {ScreenResolutionGet<true>, &kNumberType, "screenResolutionX", nullptr, kGetter},
    {ScreenResolutionGet<false>, &kNumberType, "screenResolutionY", nullptr, kGetter},
    {NotImplementedNumberGet, &kNumberType, "pixelAspectRatio", nullptr, kGetter},
    VYX_LOGGING_BOOLEAN("avHardwareDisable"),
    VYX_LOGGING_BOOLEAN("hasAccessibility"),
    VYX_LOGGING_BOOLEAN("hasAudio"),
    VYX_LOGGING_BOOLEAN("hasAudioEncoder"),
    VYX_LOGGING_BOOLEAN("hasEmbeddedVideo"),
    VYX_LOGGING_BOOLEAN("hasMP3"),
    VYX_LOGGING_BOOLEAN("hasPrinting"),
    VYX_LOGGING_BOOLEAN("hasScreenBroadcast"),
    VYX_LOGGING_BOOLEAN("hasScreenPlayback"),
    VYX_LOGGING_BOOLEAN("hasStreamingAudio"),
    VYX_LOGGING_BOOLEAN("hasStreamingVideo"),
    VYX_LOGGING_BOOLEAN("hasTLS"),
    VYX_LOGGING_BOOLEAN("hasVideoEncoder"),
    VYX_LOGGING_BOOLEAN("localFileReadDisable"),
};
#undef VYX_LOGGING_BOOLEAN

StaticTraits* BuildCapabilitiesClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kCapabilitiesClassRecord, kTypeCode_None);
}

// LoaderContext

#define VYX_CONTEXT_FIELD(name, member, type) \
  { name, nullptr, PackField(VYX_FIELD_OFFSET(LoaderContextObject, member), kPublic, type, false) }
// Each row ties a script name to a member's offset in LoaderContextObject. The two kField_Object
// rows name no class, which is why any object can be stored there and C++ code must check the kind
// before casting.
const NativeFieldRecord kLoaderContextFields[4] = {
    VYX_CONTEXT_FIELD("allowLoadBytesCodeExecution", mAllowLoadBytesCodeExecution, kField_Boolean),
    VYX_CONTEXT_FIELD("applicationDomain", mpApplicationDomain, kField_Object),
    VYX_CONTEXT_FIELD("checkPolicyFile", mCheckPolicyFile, kField_Boolean),
    VYX_CONTEXT_FIELD("securityDomain", mpSecurityDomain, kField_Object),
};
#undef VYX_CONTEXT_FIELD

// Instances have to be LoaderContextObject, since the offsets in kLoaderContextFields are measured
// in that type.
StaticTraits* BuildLoaderContextClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<LoaderContextObject>>(vm, &kLoaderContextClassRecord,
                                                                           kTypeCode_None);
}

// Security: every member is the VM's shared stub.

const NativeFieldRecord kSecurityFields[5] = {
    TextConstant("APPLICATION", 0),        TextConstant("LOCAL_TRUSTED", 1), TextConstant("LOCAL_WITH_FILE", 2),
    TextConstant("LOCAL_WITH_NETWORK", 3), TextConstant("REMOTE", 4),
};
// Indexed by the numbers in kSecurityFields: LOCAL_WITH_FILE carries 2 and so reads
// "localWithFile". Reordering one array without the other would give constants the wrong texts.
const char* const kSecurityTexts[5] = {"application", "localTrusted", "localWithFile", "localWithNetwork", "remote"};

// kMethod_AnyCount as the maximum lets allowDomain and allowInsecureDomain take a list of any
// length, an empty one included.
const NativeMethodRecord kSecurityStaticMethods[4] = {
    {NotImplementedThunk, nullptr, "allowDomain", nullptr, Method(0, kMethod_AnyCount)},
    {NotImplementedThunk, nullptr, "allowInsecureDomain", nullptr, Method(0, kMethod_AnyCount)},
    {NotImplementedThunk, nullptr, "loadPolicyFile", nullptr, Method(1, 1)},
    {NotImplementedThunk, nullptr, "showSettings", nullptr, Method(0, 1)},
};
// The one instance member of Security, kept apart from the static table because the class record
// counts and points to the two separately.
const NativeMethodRecord kSecurityMethods[1] = {
    {NotImplementedThunk, nullptr, "exactSettings", nullptr, kSetter},
};

// SecurityDomain

const NotImplementedMember kSecurityDomainMember = {"class_::", "SecurityDomain", ""};

// Plain object traits are enough, because the class record lists no instance methods or fields.
StaticTraits* BuildSecurityDomainClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kSecurityDomainClassRecord, kTypeCode_None);
}

// SecurityPanel

const NativeFieldRecord kSecurityPanelFields[7] = {
    TextConstant("CAMERA", 0),           TextConstant("DEFAULT", 1),    TextConstant("DISPLAY", 2),
    TextConstant("LOCAL_STORAGE", 3),    TextConstant("MICROPHONE", 4), TextConstant("PRIVACY", 5),
    TextConstant("SETTINGS_MANAGER", 6),
};
// Paired by index with kSecurityPanelFields, so SETTINGS_MANAGER with index 6 reads
// "settingsManager".
const char* const kSecurityPanelTexts[7] = {"camera",     "default", "display",        "localStorage",
                                            "microphone", "privacy", "settingsManager"};

const NativeTypeRecord kSystemType = {kFinal, "System", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kCapabilitiesType = {kFinal, "Capabilities", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kLoaderContextType = {kPlain, "LoaderContext", kPackage, &kObjectType, kNoInterfaces};
// Security and SecurityPanel do nothing, but stay available: scripts
// call their members and read their constants.
const NativeTypeRecord kSecurityType = {kFinalMarked, "Security", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSecurityDomainType = {kPlain, "SecurityDomain", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSecurityPanelType = {kFinalMarked, "SecurityPanel", kPackage, &kObjectType, kNoInterfaces};

// Stands after the type records because its row takes the address of kSecurityDomainType, which
// must be declared first.
const NativeMethodRecord kSecurityDomainStaticMethods[1] = {
    {NotImplementedMemberThunk<kSecurityDomainMember>, &kSecurityDomainType, "currentDomain", nullptr, kGetter},
};

}  // namespace

// The counts 7, 1, 0, 0 stand for static methods, static fields, instance methods and instance
// fields, and the four pointers follow in that order. They are written by hand and must match the
// array sizes.
const NativeClassRecord kSystemClassRecord = {&kSystemType,         BuildSystemClass,    7,       1,      0, 0,
                                              kSystemStaticMethods, kSystemStaticFields, nullptr, nullptr};
const NativeClassRecord kCapabilitiesClassRecord = {
    &kCapabilitiesType, BuildCapabilitiesClass, 27, 0, 0, 0, kCapabilitiesStaticMethods, nullptr, nullptr, nullptr};
// The 4 is in the last count and the table in the last pointer, which makes the variables belong
// to each instance and not to the class.
const NativeClassRecord kLoaderContextClassRecord = {
    &kLoaderContextType, BuildLoaderContextClass, 0, 0, 0, 4, nullptr, nullptr, nullptr, kLoaderContextFields};
// Written out in full because Security has methods beside its five text constants; SecurityPanel
// has constants only and goes through Enumeration.
const NativeClassRecord kSecurityClassRecord = {
    &kSecurityType, BuildTextConstantClass<PlainObjectTraits, &kSecurityClassRecord, kSecurityTexts>,
    4, 5, 1, 0, kSecurityStaticMethods, kSecurityFields, kSecurityMethods, nullptr};
const NativeClassRecord kSecurityDomainClassRecord = {&kSecurityDomainType,
                                                      BuildSecurityDomainClass,
                                                      1,
                                                      0,
                                                      0,
                                                      0,
                                                      kSecurityDomainStaticMethods,
                                                      nullptr,
                                                      nullptr,
                                                      nullptr};
// The builder takes this record's own address as a template argument, which works because the
// header declares the record extern.
const NativeClassRecord kSecurityPanelClassRecord =
    Enumeration(&kSecurityPanelType, BuildEnumeration<&kSecurityPanelClassRecord, kSecurityPanelTexts, nullptr>,
                kSecurityPanelFields);

}  // namespace AS3
}  // namespace Ambrel
