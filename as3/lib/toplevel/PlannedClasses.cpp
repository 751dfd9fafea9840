// PlannedClasses - the type and class records of the built-in classes
// that are declared but not made yet. Type records come parents first
// (a parent of another package is defined in that package's section
// above); the class records follow in the same order. A class is one
// type line and one record line.
#include "as3/lib/toplevel/PlannedClasses.h"

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Builds a constant table describing 183 built-in classes that have no members yet, and contains
// no functions. Data flows one way: flag sets and package names go into type records, type records
// point at a parent and at a null-terminated interface list, and the class records at the end
// point at the type records. The links are plain addresses of objects with static storage, so they
// stay valid for the whole program. A type record can only name records declared above it, so
// moving a section can stop the file compiling. The final static_assert ties the table's length to
// the count that the header publishes.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
// The sets are built by ORing onto kPlain, so each one keeps kFlag_Always. Build a new combination
// from one of these constants rather than from a bare flag, or that bit is lost.
constexpr UInt32 kDynamic = kPlain | NativeTypeRecord::kFlag_Dynamic;
// No record below uses a type carrying kFlag_Final as its parent. Keep it so: before deriving from
// a class marked kFinal, kFinalStub or one of the dynamic final sets, change the flags of that
// class first.
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
// Used directly by ShaderData, and as the base of kDynamicFinalStub.
constexpr UInt32 kDynamicFinal = kDynamic | NativeTypeRecord::kFlag_Final;
// Interface types have a type record and a class record just like classes; only this flag tells
// the two apart. The interfaces named in the lists below carry it.
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;
// Classes whose members are all stubs.
constexpr UInt32 kStub = kPlain | NativeTypeRecord::kFlag_NotImplemented;
// Starts from kFinal so that marking a class as a stub does not drop its final bit. When such a
// class gains real members, kFinalStub becomes kFinal, not kPlain.
constexpr UInt32 kFinalStub = kFinal | NativeTypeRecord::kFlag_NotImplemented;
// Expands to Always, Dynamic, Final and NotImplemented together. ID3Info is the one record that
// needs all four.
constexpr UInt32 kDynamicFinalStub = kDynamicFinal | NativeTypeRecord::kFlag_NotImplemented;

const char kAccessibility[] = "flash.accessibility";
const char kDisplay[] = "flash.display";
const char kEvents[] = "flash.events";
const char kExternal[] = "flash.external";
const char kFilters[] = "flash.filters";
const char kGeom[] = "flash.geom";
const char kMedia[] = "flash.media";
const char kNet[] = "flash.net";
// This is the package name, not the Security class: that class has the record kSecurityType and
// lives in kSystem. kAccessibility and kAccessibilityType differ in the same way.
const char kSecurity[] = "flash.security";
const char kSystem[] = "flash.system";
const char kText[] = "flash.text";
const char kUi[] = "flash.ui";
const char kUtils[] = "flash.utils";
const char kXml[] = "flash.xml";

// PlannedClasses - type records

// flash.events.
const NativeTypeRecord kIEventDispatcherType = {kInterface, "IEventDispatcher", kEvents, &kObjectType, kNoInterfaces};
// An interface list carries no length, so the closing nullptr is what marks its end. Add new
// interfaces before it; without it a reader would run past the array.
const NativeTypeRecord* const kDispatcherInterfaces[] = {&kIEventDispatcherType, nullptr};
// The interface is listed here only, at the class that introduces it. Subclasses such as Timer or
// Sound pass kNoInterfaces, so finding that they are IEventDispatchers means following the parent
// pointers up to this record.
const NativeTypeRecord kEventDispatcherType = {kPlain, "EventDispatcher", kEvents, &kObjectType,
                                               kDispatcherInterfaces};
// Parent of most event types in this section and of several in ambrel.vyx, so it has to stay above
// them. It is not final, which is what allows those subclasses.
const NativeTypeRecord kEventType = {kPlain, "Event", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord kEventPhaseType = {kFinal, "EventPhase", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMouseEventType = {kPlain, "MouseEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kTouchEventType = {kPlain, "TouchEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kKeyboardEventType = {kPlain, "KeyboardEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kFocusEventType = {kPlain, "FocusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kGestureEventType = {kPlain, "GestureEvent", kEvents, &kEventType, kNoInterfaces};
// Derives from GestureEvent rather than directly from Event, so the chain is
// TransformGestureEvent, GestureEvent, Event, Object. kGestureEventType therefore has to come
// before this record and the next one.
const NativeTypeRecord kTransformGestureEventType = {kPlain, "TransformGestureEvent", kEvents, &kGestureEventType,
                                                     kNoInterfaces};
const NativeTypeRecord kPressAndTapGestureEventType = {kPlain, "PressAndTapGestureEvent", kEvents,
                                                       &kGestureEventType, kNoInterfaces};
const NativeTypeRecord kGesturePhaseType = {kFinal, "GesturePhase", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextEventType = {kPlain, "TextEvent", kEvents, &kEventType, kNoInterfaces};
// The stub flag describes one class and says nothing about its parent: DataEvent is a stub while
// TextEvent, from which it derives, is not. Set the flag on each record separately.
const NativeTypeRecord kDataEventType = {kStub, "DataEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeTypeRecord kErrorEventType = {kPlain, "ErrorEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeTypeRecord kIOErrorEventType = {kPlain, "IOErrorEvent", kEvents, &kErrorEventType, kNoInterfaces};
// The error events form the deepest chain in this section: AsyncErrorEvent, ErrorEvent, TextEvent,
// Event, Object. That is four parent steps, so TextEvent and ErrorEvent must both be declared
// earlier.
const NativeTypeRecord kAsyncErrorEventType = {kStub, "AsyncErrorEvent", kEvents, &kErrorEventType, kNoInterfaces};
const NativeTypeRecord kSecurityErrorEventType = {kStub, "SecurityErrorEvent", kEvents, &kErrorEventType,
                                                  kNoInterfaces};
const NativeTypeRecord kIMEEventType = {kPlain, "IMEEvent", kEvents, &kTextEventType, kNoInterfaces};
const NativeTypeRecord kProgressEventType = {kPlain, "ProgressEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kTimerEventType = {kPlain, "TimerEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kNetStatusEventType = {kPlain, "NetStatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kStatusEventType = {kStub, "StatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kSyncEventType = {kStub, "SyncEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kActivityEventType = {kStub, "ActivityEvent", kEvents, &kEventType, kNoInterfaces};
// The parent is ActivityEvent, not Event, so this record cannot move above kActivityEventType even
// though its neighbours could be reordered freely.
const NativeTypeRecord kFullScreenEventType = {kStub, "FullScreenEvent", kEvents, &kActivityEventType,
                                               kNoInterfaces};
const NativeTypeRecord kHTTPStatusEventType = {kStub, "HTTPStatusEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kContextMenuEventType = {kStub, "ContextMenuEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kAppLifecycleEventType = {kFinal, "AppLifecycleEvent", kEvents, &kEventType, kNoInterfaces};
const NativeTypeRecord kStageOrientationEventType = {kFinal, "StageOrientationEvent", kEvents, &kEventType,
                                                     kNoInterfaces};
// Despite the similar name, this is not an event: its parent is Object, while
// StageOrientationEvent just above derives from Event.
const NativeTypeRecord kStageOrientationType = {kFinal, "StageOrientation", kEvents, &kObjectType, kNoInterfaces};

// flash.display.
const NativeTypeRecord kIBitmapDrawableType = {kInterface, "IBitmapDrawable", kDisplay, &kObjectType, kNoInterfaces};
// Shared by DisplayObject and BitmapData, which have no common parent below Object. An interface
// added here would be given to both classes.
const NativeTypeRecord* const kDrawableInterfaces[] = {&kIBitmapDrawableType, nullptr};
// The first link across packages: the parent is in flash.events, so that section has to come
// before this one. Through it, display objects inherit IEventDispatcher in addition to the
// IBitmapDrawable listed here.
const NativeTypeRecord kDisplayObjectType = {kPlain, "DisplayObject", kDisplay, &kEventDispatcherType,
                                             kDrawableInterfaces};
const NativeTypeRecord kInteractiveObjectType = {kPlain, "InteractiveObject", kDisplay, &kDisplayObjectType,
                                                 kNoInterfaces};
// Sprite, Stage and Loader derive from this record, while SimpleButton stops one level higher at
// InteractiveObject and Shape or Bitmap at DisplayObject. Choosing the wrong level would change
// which members a class inherits.
const NativeTypeRecord kDisplayObjectContainerType = {kPlain, "DisplayObjectContainer", kDisplay,
                                                      &kInteractiveObjectType, kNoInterfaces};
const NativeTypeRecord kSpriteType = {kPlain, "Sprite", kDisplay, &kDisplayObjectContainerType, kNoInterfaces};
// MovieClip is dynamic although Sprite is not, since dynamic is a property of the single class.
// Its chain has six steps: Sprite, DisplayObjectContainer, InteractiveObject, DisplayObject,
// EventDispatcher, Object. IBitmapDrawable is met at the fourth step and IEventDispatcher at the
// fifth.
const NativeTypeRecord kMovieClipType = {kDynamic, "MovieClip", kDisplay, &kSpriteType, kNoInterfaces};
const NativeTypeRecord kSceneType = {kFinal, "Scene", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kFrameLabelType = {kFinal, "FrameLabel", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kShapeType = {kPlain, "Shape", kDisplay, &kDisplayObjectType, kNoInterfaces};
const NativeTypeRecord kMorphShapeType = {kFinal, "MorphShape", kDisplay, &kDisplayObjectType, kNoInterfaces};
const NativeTypeRecord kAVM1MovieType = {kPlain, "AVM1Movie", kDisplay, &kDisplayObjectType, kNoInterfaces};
const NativeTypeRecord kStageType = {kPlain, "Stage", kDisplay, &kDisplayObjectContainerType, kNoInterfaces};
const NativeTypeRecord kSimpleButtonType = {kPlain, "SimpleButton", kDisplay, &kInteractiveObjectType,
                                            kNoInterfaces};
const NativeTypeRecord kLoaderType = {kPlain, "Loader", kDisplay, &kDisplayObjectContainerType, kNoInterfaces};
// LoaderInfo is not a display object. It derives straight from EventDispatcher, whereas Loader is
// a DisplayObjectContainer, so LoaderInfo does not get IBitmapDrawable.
const NativeTypeRecord kLoaderInfoType = {kPlain, "LoaderInfo", kDisplay, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kBitmapType = {kPlain, "Bitmap", kDisplay, &kDisplayObjectType, kNoInterfaces};
// With Object as its parent, BitmapData inherits no interfaces and has to name the list itself.
// Bitmap, by contrast, gets IBitmapDrawable through DisplayObject and passes kNoInterfaces.
const NativeTypeRecord kBitmapDataType = {kPlain, "BitmapData", kDisplay, &kObjectType, kDrawableInterfaces};
const NativeTypeRecord kGraphicsType = {kFinal, "Graphics", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kShaderType = {kStub, "Shader", kDisplay, &kObjectType, kNoInterfaces};
// Dynamic and final but not a stub, unlike Shader on the line above, which is a stub and neither
// dynamic nor final.
const NativeTypeRecord kShaderDataType = {kDynamicFinal, "ShaderData", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kStageScaleModeType = {kFinal, "StageScaleMode", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kStageAlignType = {kFinal, "StageAlign", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kStageQualityType = {kFinal, "StageQuality", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kStageDisplayStateType = {kFinal, "StageDisplayState", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kBlendModeType = {kFinal, "BlendMode", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kCapsStyleType = {kFinal, "CapsStyle", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kJointStyleType = {kFinal, "JointStyle", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kLineScaleModeType = {kFinal, "LineScaleMode", kDisplay, &kObjectType, kNoInterfaces};
// The constant is the class name plus the suffix Type, so a class whose own name ends in Type gets
// it twice: "GradientType" becomes kGradientTypeType. Dropping one of them would name a class
// called "Gradient".
const NativeTypeRecord kGradientTypeType = {kFinal, "GradientType", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSpreadMethodType = {kFinal, "SpreadMethod", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kInterpolationMethodType = {kFinal, "InterpolationMethod", kDisplay, &kObjectType,
                                                   kNoInterfaces};
const NativeTypeRecord kPixelSnappingType = {kFinal, "PixelSnapping", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kBitmapDataChannelType = {kFinal, "BitmapDataChannel", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSWFVersionType = {kFinal, "SWFVersion", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kActionScriptVersionType = {kFinal, "ActionScriptVersion", kDisplay, &kObjectType,
                                                   kNoInterfaces};

// flash.utils (its interfaces are named by flash.net).
const NativeTypeRecord kIDataInputType = {kInterface, "IDataInput", kUtils, nullptr, kNoInterfaces};
// The interfaces in this section have a null parent, where IEventDispatcher and IBitmapDrawable
// name Object. Code that follows parents must therefore accept null on a record that is not
// Object.
const NativeTypeRecord kIDataOutputType = {kInterface, "IDataOutput", kUtils, nullptr, kNoInterfaces};
const NativeTypeRecord kIExternalizableType = {kInterface, "IExternalizable", kUtils, nullptr, kNoInterfaces};
// Two entries and the terminator, for a class that implements both directions. Socket uses it,
// which is why this section comes before flash.net.
const NativeTypeRecord* const kDataInterfaces[] = {&kIDataInputType, &kIDataOutputType, nullptr};
// A separate list is needed for a class that only reads: pointing URLStream at kDataInterfaces
// would also declare it an IDataOutput, because a reader goes on until the nullptr.
const NativeTypeRecord* const kDataInputInterfaces[] = {&kIDataInputType, nullptr};
// Needs only flash.events from above. IEventDispatcher comes through the parent, so kNoInterfaces
// here does not mean that Timer implements none.
const NativeTypeRecord kTimerType = {kPlain, "Timer", kUtils, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kProxyType = {kStub, "Proxy", kUtils, &kObjectType, kNoInterfaces};

// flash.accessibility.
const NativeTypeRecord kAccessibilityType = {kFinalStub, "Accessibility", kAccessibility, &kObjectType,
                                             kNoInterfaces};
const NativeTypeRecord kAccessibilityImplementationType = {kStub, "AccessibilityImplementation", kAccessibility,
                                                           &kObjectType, kNoInterfaces};
const NativeTypeRecord kAccessibilityPropertiesType = {kPlain, "AccessibilityProperties", kAccessibility,
                                                       &kObjectType, kNoInterfaces};
// Null parent again, as with the flash.utils interfaces. The classes of this package do not list
// this interface or the next one.
const NativeTypeRecord kISearchableTextType = {kInterface, "ISearchableText", kAccessibility, nullptr, kNoInterfaces};
const NativeTypeRecord kISimpleTextSelectionType = {kInterface, "ISimpleTextSelection", kAccessibility, nullptr,
                                                    kNoInterfaces};

// flash.external.
const NativeTypeRecord kExternalInterfaceType = {kFinal, "ExternalInterface", kExternal, &kObjectType, kNoInterfaces};

// flash.filters.
const NativeTypeRecord kBitmapFilterType = {kPlain, "BitmapFilter", kFilters, &kObjectType, kNoInterfaces};
// The concrete filters share BitmapFilter as parent, which is therefore plain and not final. The
// chain is short: BlurFilter, BitmapFilter, Object.
const NativeTypeRecord kBlurFilterType = {kFinal, "BlurFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kDropShadowFilterType = {kFinal, "DropShadowFilter", kFilters, &kBitmapFilterType,
                                                kNoInterfaces};
const NativeTypeRecord kGlowFilterType = {kFinal, "GlowFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kBevelFilterType = {kFinal, "BevelFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kColorMatrixFilterType = {kFinal, "ColorMatrixFilter", kFilters, &kBitmapFilterType,
                                                 kNoInterfaces};
// A stub but not final, so it uses kStub where DisplacementMapFilter and the two gradient filters
// use kFinalStub. ShaderFilter further down is the same case. Keep the two constants apart, since
// only kStub leaves the class open to subclasses.
const NativeTypeRecord kConvolutionFilterType = {kStub, "ConvolutionFilter", kFilters, &kBitmapFilterType,
                                                 kNoInterfaces};
const NativeTypeRecord kDisplacementMapFilterType = {kFinalStub, "DisplacementMapFilter", kFilters,
                                                     &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kGradientBevelFilterType = {kFinalStub, "GradientBevelFilter", kFilters, &kBitmapFilterType,
                                                   kNoInterfaces};
const NativeTypeRecord kGradientGlowFilterType = {kFinalStub, "GradientGlowFilter", kFilters, &kBitmapFilterType,
                                                  kNoInterfaces};
const NativeTypeRecord kShaderFilterType = {kStub, "ShaderFilter", kFilters, &kBitmapFilterType, kNoInterfaces};
const NativeTypeRecord kBitmapFilterQualityType = {kFinal, "BitmapFilterQuality", kFilters, &kObjectType,
                                                   kNoInterfaces};
// Easy to confuse with kBitmapFilterType, which is the BitmapFilter base class. This record is the
// final class "BitmapFilterType" and has Object as its parent. Using it as the parent of a filter
// would compile without complaint, because both are NativeTypeRecord objects.
const NativeTypeRecord kBitmapFilterTypeType = {kFinal, "BitmapFilterType", kFilters, &kObjectType, kNoInterfaces};
const NativeTypeRecord kDisplacementMapFilterModeType = {kFinal, "DisplacementMapFilterMode", kFilters, &kObjectType,
                                                         kNoInterfaces};

// flash.geom.
const NativeTypeRecord kPointType = {kPlain, "Point", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kRectangleType = {kPlain, "Rectangle", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMatrixType = {kPlain, "Matrix", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMatrix3DType = {kPlain, "Matrix3D", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kVector3DType = {kPlain, "Vector3D", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kPerspectiveProjectionType = {kPlain, "PerspectiveProjection", kGeom, &kObjectType,
                                                     kNoInterfaces};
const NativeTypeRecord kTransformType = {kPlain, "Transform", kGeom, &kObjectType, kNoInterfaces};
const NativeTypeRecord kColorTransformType = {kPlain, "ColorTransform", kGeom, &kObjectType, kNoInterfaces};

// flash.media.
const NativeTypeRecord kSoundType = {kPlain, "Sound", kMedia, &kEventDispatcherType, kNoInterfaces};
// SoundChannel dispatches events and so derives from EventDispatcher, while SoundTransform below
// derives from Object. Sound, unlike these two, is not final.
const NativeTypeRecord kSoundChannelType = {kFinal, "SoundChannel", kMedia, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kSoundTransformType = {kFinal, "SoundTransform", kMedia, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSoundLoaderContextType = {kStub, "SoundLoaderContext", kMedia, &kObjectType, kNoInterfaces};
// Dynamic lets scripts add properties to an instance at run time, and final forbids subclasses;
// the stub bit is separate from both. Removing the stub mark later should leave kDynamicFinal.
const NativeTypeRecord kID3InfoType = {kDynamicFinalStub, "ID3Info", kMedia, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSoundMixerType = {kFinalStub, "SoundMixer", kMedia, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMicrophoneType = {kFinalStub, "Microphone", kMedia, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kCameraType = {kFinalStub, "Camera", kMedia, &kEventDispatcherType, kNoInterfaces};

// flash.net.
const NativeTypeRecord kSharedObjectType = {kPlain, "SharedObject", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kSharedObjectFlushStatusType = {kFinal, "SharedObjectFlushStatus", kNet, &kObjectType,
                                                       kNoInterfaces};
const NativeTypeRecord kURLRequestType = {kFinal, "URLRequest", kNet, &kObjectType, kNoInterfaces};
const NativeTypeRecord kURLRequestHeaderType = {kFinal, "URLRequestHeader", kNet, &kObjectType, kNoInterfaces};
const NativeTypeRecord kURLRequestMethodType = {kFinal, "URLRequestMethod", kNet, &kObjectType, kNoInterfaces};
const NativeTypeRecord kURLLoaderType = {kPlain, "URLLoader", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kURLLoaderDataFormatType = {kFinal, "URLLoaderDataFormat", kNet, &kObjectType, kNoInterfaces};
// Dynamic, so scripts can set variables on it as ordinary properties. It is not final, which is
// why it uses kDynamic and not kDynamicFinal.
const NativeTypeRecord kURLVariablesType = {kDynamic, "URLVariables", kNet, &kObjectType, kNoInterfaces};
// Implements three interfaces in total: IDataInput and IDataOutput from its own list, and
// IEventDispatcher through its parent. The list does not repeat the inherited one.
const NativeTypeRecord kSocketType = {kPlain, "Socket", kNet, &kEventDispatcherType, kDataInterfaces};
const NativeTypeRecord kNetConnectionType = {kPlain, "NetConnection", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kXMLSocketType = {kStub, "XMLSocket", kNet, &kEventDispatcherType, kNoInterfaces};
// Takes the input-only list, so it counts as an IDataInput but not as an IDataOutput. A check for
// IDataOutput finds nothing in its own list or in those of its parents up to EventDispatcher.
const NativeTypeRecord kURLStreamType = {kStub, "URLStream", kNet, &kEventDispatcherType, kDataInputInterfaces};
const NativeTypeRecord kLocalConnectionType = {kStub, "LocalConnection", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kFileReferenceType = {kStub, "FileReference", kNet, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kFileReferenceListType = {kStub, "FileReferenceList", kNet, &kEventDispatcherType,
                                                 kNoInterfaces};
const NativeTypeRecord kFileFilterType = {kFinalStub, "FileFilter", kNet, &kObjectType, kNoInterfaces};
const NativeTypeRecord kResponderType = {kStub, "Responder", kNet, &kObjectType, kNoInterfaces};
const NativeTypeRecord kObjectEncodingType = {kFinalStub, "ObjectEncoding", kNet, &kObjectType, kNoInterfaces};
// This interface and the next have null parents like those in flash.utils, but they belong to
// kNet, so the package field has to differ even though the shape is the same.
const NativeTypeRecord kIDynamicPropertyOutputType = {kInterface, "IDynamicPropertyOutput", kNet, nullptr,
                                                      kNoInterfaces};
const NativeTypeRecord kIDynamicPropertyWriterType = {kInterface, "IDynamicPropertyWriter", kNet, nullptr,
                                                      kNoInterfaces};

// flash.security.
const NativeTypeRecord kXMLSignatureValidatorType = {kStub, "XMLSignatureValidator", kSecurity,
                                                     &kEventDispatcherType, kNoInterfaces};

// flash.system (ApplicationDomain and Domain are implemented).
const NativeTypeRecord kSystemType = {kFinal, "System", kSystem, &kObjectType, kNoInterfaces};
const NativeTypeRecord kCapabilitiesType = {kFinal, "Capabilities", kSystem, &kObjectType, kNoInterfaces};
const NativeTypeRecord kLoaderContextType = {kPlain, "LoaderContext", kSystem, &kObjectType, kNoInterfaces};
// The class "Security" in flash.system, not the package flash.security, which holds
// XMLSignatureValidator. It is a final stub, whereas System and Capabilities are final without the
// stub flag.
const NativeTypeRecord kSecurityType = {kFinalStub, "Security", kSystem, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSecurityDomainType = {kPlain, "SecurityDomain", kSystem, &kObjectType, kNoInterfaces};
const NativeTypeRecord kSecurityPanelType = {kFinalStub, "SecurityPanel", kSystem, &kObjectType, kNoInterfaces};
// The one class of this section that derives from EventDispatcher; the others have Object as
// parent.
const NativeTypeRecord kIMEType = {kFinal, "IME", kSystem, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kIMEConversionModeType = {kFinal, "IMEConversionMode", kSystem, &kObjectType, kNoInterfaces};

// flash.text.
const NativeTypeRecord kTextFieldType = {kPlain, "TextField", kText, &kInteractiveObjectType, kNoInterfaces};
// StaticText derives from DisplayObject and TextField from InteractiveObject, so only TextField
// inherits the interactive members. Both parents are in flash.display, which has to stay above
// this section.
const NativeTypeRecord kStaticTextType = {kFinal, "StaticText", kText, &kDisplayObjectType, kNoInterfaces};
const NativeTypeRecord kTextSnapshotType = {kPlain, "TextSnapshot", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextLineMetricsType = {kPlain, "TextLineMetrics", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kCSMSettingsType = {kFinal, "CSMSettings", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kAntiAliasTypeType = {kFinal, "AntiAliasType", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGridFitTypeType = {kFinal, "GridFitType", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextColorTypeType = {kFinal, "TextColorType", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextDisplayModeType = {kFinal, "TextDisplayMode", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextFieldAutoSizeType = {kFinal, "TextFieldAutoSize", kText, &kObjectType, kNoInterfaces};
// This is "TextFieldType", a final class under Object. The TextField class itself is
// kTextFieldType, without the doubled suffix.
const NativeTypeRecord kTextFieldTypeType = {kFinal, "TextFieldType", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextFormatType = {kPlain, "TextFormat", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextFormatAlignType = {kFinal, "TextFormatAlign", kText, &kObjectType, kNoInterfaces};
// Both dynamic and an event dispatcher. The dynamic bit is its own, as EventDispatcher is plain.
const NativeTypeRecord kStyleSheetType = {kDynamic, "StyleSheet", kText, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kFontType = {kPlain, "Font", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kFontStyleType = {kFinal, "FontStyle", kText, &kObjectType, kNoInterfaces};
// Three similar constants sit together here: kFontType is "Font", kFontStyleType is "FontStyle"
// and this one is "FontType". Check the string, not the constant, when picking one of them.
const NativeTypeRecord kFontTypeType = {kFinal, "FontType", kText, &kObjectType, kNoInterfaces};
const NativeTypeRecord kTextRendererType = {kFinalStub, "TextRenderer", kText, &kObjectType, kNoInterfaces};

// flash.ui.
const NativeTypeRecord kMouseType = {kFinal, "Mouse", kUi, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMouseCursorType = {kFinal, "MouseCursor", kUi, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMultitouchType = {kFinal, "Multitouch", kUi, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMultitouchInputModeType = {kFinal, "MultitouchInputMode", kUi, &kObjectType, kNoInterfaces};
const NativeTypeRecord kKeyboardType = {kFinal, "Keyboard", kUi, &kObjectType, kNoInterfaces};
const NativeTypeRecord kKeyLocationType = {kFinal, "KeyLocation", kUi, &kObjectType, kNoInterfaces};
// ContextMenu is final but not a stub, while ContextMenuItem below is a final stub. Both derive
// from EventDispatcher, unlike the two item classes that follow.
const NativeTypeRecord kContextMenuType = {kFinal, "ContextMenu", kUi, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kContextMenuItemType = {kFinalStub, "ContextMenuItem", kUi, &kEventDispatcherType,
                                               kNoInterfaces};
const NativeTypeRecord kContextMenuBuiltInItemsType = {kFinal, "ContextMenuBuiltInItems", kUi, &kObjectType,
                                                       kNoInterfaces};
const NativeTypeRecord kContextMenuClipboardItemsType = {kFinal, "ContextMenuClipboardItems", kUi, &kObjectType,
                                                         kNoInterfaces};

// flash.xml.
const NativeTypeRecord kXMLNodeTypeType = {kFinalStub, "XMLNodeType", kXml, &kObjectType, kNoInterfaces};
// The XMLNode class, not to be confused with "XMLNodeType" on the line above. It is not final,
// because XMLDocument derives from it and has to come after it.
const NativeTypeRecord kXMLNodeType = {kStub, "XMLNode", kXml, &kObjectType, kNoInterfaces};
const NativeTypeRecord kXMLDocumentType = {kStub, "XMLDocument", kXml, &kXMLNodeType, kNoInterfaces};

// ambrel.vyx.
const NativeTypeRecord kSystemExType = {kFinal, "SystemEx", kExtensionPackage, &kObjectType, kNoInterfaces};
// kExtensionPackage takes the place of a local package constant throughout this section.
const NativeTypeRecord kExtensionsType = {kFinal, "Extensions", kExtensionPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kFocusManagerType = {kFinal, "FocusManager", kExtensionPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGamePadType = {kFinal, "GamePad", kExtensionPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kDisplayObjectExType = {kPlain, "DisplayObjectEx", kExtensionPackage, &kObjectType,
                                               kNoInterfaces};
const NativeTypeRecord kInteractiveObjectExType = {kPlain, "InteractiveObjectEx", kExtensionPackage,
                                                   &kDisplayObjectExType, kNoInterfaces};
const NativeTypeRecord kTextFieldExType = {kFinal, "TextFieldEx", kExtensionPackage, &kInteractiveObjectExType,
                                           kNoInterfaces};
// Here the parent really is the flash.events class, so a MouseEventEx is also a MouseEvent and an
// Event. KeyboardEventEx, FocusEventEx and TextEventEx follow the same pattern, which makes this
// section depend on flash.events.
const NativeTypeRecord kMouseEventExType = {kFinal, "MouseEventEx", kExtensionPackage, &kMouseEventType,
                                            kNoInterfaces};
const NativeTypeRecord kKeyboardEventExType = {kFinal, "KeyboardEventEx", kExtensionPackage, &kKeyboardEventType,
                                               kNoInterfaces};
const NativeTypeRecord kFocusEventExType = {kFinal, "FocusEventEx", kExtensionPackage, &kFocusEventType,
                                            kNoInterfaces};
const NativeTypeRecord kTextEventExType = {kFinal, "TextEventEx", kExtensionPackage, &kTextEventType, kNoInterfaces};
const NativeTypeRecord kMouseCursorEventType = {kFinal, "MouseCursorEvent", kExtensionPackage, &kEventType,
                                                kNoInterfaces};
const NativeTypeRecord kIMEEventExType = {kFinal, "IMEEventEx", kExtensionPackage, &kEventType, kNoInterfaces};
const NativeTypeRecord kGamePadAnalogEventType = {kFinal, "GamePadAnalogEvent", kExtensionPackage, &kEventType,
                                                  kNoInterfaces};
const NativeTypeRecord kIMECandidateListStyleType = {kFinal, "IMECandidateListStyle", kExtensionPackage,
                                                     &kObjectType, kNoInterfaces};
// Derives from EventDispatcher and not from the IME class, whose record is marked final.
const NativeTypeRecord kIMEExType = {kFinal, "IMEEx", kExtensionPackage, &kEventDispatcherType, kNoInterfaces};

}  // namespace

// PlannedClasses - class records

#define VYX_PLANNED(type) {&type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}

// The macro fills in the address of the type record and sets the remaining fields to zero or null,
// so a row says which class exists and nothing about members. The rows follow the type records
// section by section: row 0 is IEventDispatcher, rows 0 to 30 are flash.events and row 31 is
// IBitmapDrawable. The compiler checks order among the type records, where a parent must already
// be declared, but not here, where swapped rows still compile. Place a new row after the rows of
// its parent and interfaces.
const NativeClassRecord kPlannedClassRecords[] = {
    // flash.events.
    VYX_PLANNED(kIEventDispatcherType),
    VYX_PLANNED(kEventDispatcherType),
    VYX_PLANNED(kEventType),
    VYX_PLANNED(kEventPhaseType),
    VYX_PLANNED(kMouseEventType),
    VYX_PLANNED(kTouchEventType),
    VYX_PLANNED(kKeyboardEventType),
    VYX_PLANNED(kFocusEventType),
    VYX_PLANNED(kGestureEventType),
    VYX_PLANNED(kTransformGestureEventType),
    VYX_PLANNED(kPressAndTapGestureEventType),
    VYX_PLANNED(kGesturePhaseType),
    VYX_PLANNED(kTextEventType),
    VYX_PLANNED(kDataEventType),
    VYX_PLANNED(kErrorEventType),
    VYX_PLANNED(kIOErrorEventType),
    VYX_PLANNED(kAsyncErrorEventType),
    VYX_PLANNED(kSecurityErrorEventType),
    VYX_PLANNED(kIMEEventType),
    VYX_PLANNED(kProgressEventType),
    VYX_PLANNED(kTimerEventType),
    VYX_PLANNED(kNetStatusEventType),
    VYX_PLANNED(kStatusEventType),
    VYX_PLANNED(kSyncEventType),
    VYX_PLANNED(kActivityEventType),
    VYX_PLANNED(kFullScreenEventType),
    VYX_PLANNED(kHTTPStatusEventType),
    VYX_PLANNED(kContextMenuEventType),
    VYX_PLANNED(kAppLifecycleEventType),
    VYX_PLANNED(kStageOrientationEventType),
    VYX_PLANNED(kStageOrientationType),
    // flash.display.
    VYX_PLANNED(kIBitmapDrawableType),
    VYX_PLANNED(kDisplayObjectType),
    VYX_PLANNED(kInteractiveObjectType),
    VYX_PLANNED(kDisplayObjectContainerType),
    VYX_PLANNED(kSpriteType),
    VYX_PLANNED(kMovieClipType),
    VYX_PLANNED(kSceneType),
    VYX_PLANNED(kFrameLabelType),
    VYX_PLANNED(kShapeType),
    VYX_PLANNED(kMorphShapeType),
    VYX_PLANNED(kAVM1MovieType),
    VYX_PLANNED(kStageType),
    VYX_PLANNED(kSimpleButtonType),
    VYX_PLANNED(kLoaderType),
    VYX_PLANNED(kLoaderInfoType),
    VYX_PLANNED(kBitmapType),
    VYX_PLANNED(kBitmapDataType),
    VYX_PLANNED(kGraphicsType),
    VYX_PLANNED(kShaderType),
    VYX_PLANNED(kShaderDataType),
    VYX_PLANNED(kStageScaleModeType),
    VYX_PLANNED(kStageAlignType),
    VYX_PLANNED(kStageQualityType),
    VYX_PLANNED(kStageDisplayStateType),
    VYX_PLANNED(kBlendModeType),
    VYX_PLANNED(kCapsStyleType),
    VYX_PLANNED(kJointStyleType),
    VYX_PLANNED(kLineScaleModeType),
    VYX_PLANNED(kGradientTypeType),
    VYX_PLANNED(kSpreadMethodType),
    VYX_PLANNED(kInterpolationMethodType),
    VYX_PLANNED(kPixelSnappingType),
    VYX_PLANNED(kBitmapDataChannelType),
    VYX_PLANNED(kSWFVersionType),
    VYX_PLANNED(kActionScriptVersionType),
    // flash.utils.
    VYX_PLANNED(kIDataInputType),
    VYX_PLANNED(kIDataOutputType),
    VYX_PLANNED(kIExternalizableType),
    VYX_PLANNED(kTimerType),
    VYX_PLANNED(kProxyType),
    // flash.accessibility.
    VYX_PLANNED(kAccessibilityType),
    VYX_PLANNED(kAccessibilityImplementationType),
    VYX_PLANNED(kAccessibilityPropertiesType),
    VYX_PLANNED(kISearchableTextType),
    VYX_PLANNED(kISimpleTextSelectionType),
    // flash.external.
    VYX_PLANNED(kExternalInterfaceType),
    // flash.filters.
    VYX_PLANNED(kBitmapFilterType),
    VYX_PLANNED(kBlurFilterType),
    VYX_PLANNED(kDropShadowFilterType),
    VYX_PLANNED(kGlowFilterType),
    VYX_PLANNED(kBevelFilterType),
    VYX_PLANNED(kColorMatrixFilterType),
    VYX_PLANNED(kConvolutionFilterType),
    VYX_PLANNED(kDisplacementMapFilterType),
    VYX_PLANNED(kGradientBevelFilterType),
    VYX_PLANNED(kGradientGlowFilterType),
    VYX_PLANNED(kShaderFilterType),
    VYX_PLANNED(kBitmapFilterQualityType),
    VYX_PLANNED(kBitmapFilterTypeType),
    VYX_PLANNED(kDisplacementMapFilterModeType),
    // flash.geom.
    VYX_PLANNED(kPointType),
    VYX_PLANNED(kRectangleType),
    VYX_PLANNED(kMatrixType),
    VYX_PLANNED(kMatrix3DType),
    VYX_PLANNED(kVector3DType),
    VYX_PLANNED(kPerspectiveProjectionType),
    VYX_PLANNED(kTransformType),
    VYX_PLANNED(kColorTransformType),
    // flash.media.
    VYX_PLANNED(kSoundType),
    VYX_PLANNED(kSoundChannelType),
    VYX_PLANNED(kSoundTransformType),
    VYX_PLANNED(kSoundLoaderContextType),
    VYX_PLANNED(kID3InfoType),
    VYX_PLANNED(kSoundMixerType),
    VYX_PLANNED(kMicrophoneType),
    VYX_PLANNED(kCameraType),
    // flash.net.
    VYX_PLANNED(kSharedObjectType),
    VYX_PLANNED(kSharedObjectFlushStatusType),
    VYX_PLANNED(kURLRequestType),
    VYX_PLANNED(kURLRequestHeaderType),
    VYX_PLANNED(kURLRequestMethodType),
    VYX_PLANNED(kURLLoaderType),
    VYX_PLANNED(kURLLoaderDataFormatType),
    VYX_PLANNED(kURLVariablesType),
    VYX_PLANNED(kSocketType),
    VYX_PLANNED(kNetConnectionType),
    VYX_PLANNED(kXMLSocketType),
    VYX_PLANNED(kURLStreamType),
    VYX_PLANNED(kLocalConnectionType),
    VYX_PLANNED(kFileReferenceType),
    VYX_PLANNED(kFileReferenceListType),
    VYX_PLANNED(kFileFilterType),
    VYX_PLANNED(kResponderType),
    VYX_PLANNED(kObjectEncodingType),
    VYX_PLANNED(kIDynamicPropertyOutputType),
    VYX_PLANNED(kIDynamicPropertyWriterType),
    // flash.security.
    VYX_PLANNED(kXMLSignatureValidatorType),
    // flash.system.
    VYX_PLANNED(kSystemType),
    VYX_PLANNED(kCapabilitiesType),
    VYX_PLANNED(kLoaderContextType),
    VYX_PLANNED(kSecurityType),
    VYX_PLANNED(kSecurityDomainType),
    VYX_PLANNED(kSecurityPanelType),
    VYX_PLANNED(kIMEType),
    VYX_PLANNED(kIMEConversionModeType),
    // flash.text.
    VYX_PLANNED(kTextFieldType),
    VYX_PLANNED(kStaticTextType),
    VYX_PLANNED(kTextSnapshotType),
    VYX_PLANNED(kTextLineMetricsType),
    VYX_PLANNED(kCSMSettingsType),
    VYX_PLANNED(kAntiAliasTypeType),
    VYX_PLANNED(kGridFitTypeType),
    VYX_PLANNED(kTextColorTypeType),
    VYX_PLANNED(kTextDisplayModeType),
    VYX_PLANNED(kTextFieldAutoSizeType),
    VYX_PLANNED(kTextFieldTypeType),
    VYX_PLANNED(kTextFormatType),
    VYX_PLANNED(kTextFormatAlignType),
    VYX_PLANNED(kStyleSheetType),
    VYX_PLANNED(kFontType),
    VYX_PLANNED(kFontStyleType),
    VYX_PLANNED(kFontTypeType),
    VYX_PLANNED(kTextRendererType),
    // flash.ui.
    VYX_PLANNED(kMouseType),
    VYX_PLANNED(kMouseCursorType),
    VYX_PLANNED(kMultitouchType),
    VYX_PLANNED(kMultitouchInputModeType),
    VYX_PLANNED(kKeyboardType),
    VYX_PLANNED(kKeyLocationType),
    VYX_PLANNED(kContextMenuType),
    VYX_PLANNED(kContextMenuItemType),
    VYX_PLANNED(kContextMenuBuiltInItemsType),
    VYX_PLANNED(kContextMenuClipboardItemsType),
    // flash.xml.
    VYX_PLANNED(kXMLNodeTypeType),
    VYX_PLANNED(kXMLNodeType),
    VYX_PLANNED(kXMLDocumentType),
    // ambrel.vyx.
    VYX_PLANNED(kSystemExType),
    VYX_PLANNED(kExtensionsType),
    VYX_PLANNED(kFocusManagerType),
    VYX_PLANNED(kGamePadType),
    VYX_PLANNED(kDisplayObjectExType),
    VYX_PLANNED(kInteractiveObjectExType),
    VYX_PLANNED(kTextFieldExType),
    VYX_PLANNED(kMouseEventExType),
    VYX_PLANNED(kKeyboardEventExType),
    VYX_PLANNED(kFocusEventExType),
    VYX_PLANNED(kTextEventExType),
    VYX_PLANNED(kMouseCursorEventType),
    VYX_PLANNED(kIMEEventExType),
    VYX_PLANNED(kGamePadAnalogEventType),
    VYX_PLANNED(kIMECandidateListStyleType),
    VYX_PLANNED(kIMEExType),
};

#undef VYX_PLANNED

// The array takes its length from its rows, 183 here, and the division recovers that number at
// compile time. Adding or removing a row therefore breaks the build until kPlannedClassCount is
// changed too. The check compares only lengths: a row listed twice in place of another still gives
// 183, and a type record added without either a row or a new count goes unnoticed.
static_assert(sizeof(kPlannedClassRecords) / sizeof(kPlannedClassRecords[0]) == kPlannedClassCount,
              "the count in the header is the number of records");

}  // namespace AS3
}  // namespace Ambrel
