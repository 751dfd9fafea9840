// The base of every loader state: a counted object with a 32-bit state id
// fixed by the concrete state's constructor. Registries file states under
// their id. States are shared between the loader's threads; a state with
// fields synchronises them itself.
#ifndef AMBREL_MOVIE_LOAD_STATE_H
#define AMBREL_MOVIE_LOAD_STATE_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {

// State ids, one line each: the object filed under the id.
constexpr UInt32 kStateId_TextTranslator = 1;     // translates texts that text fields set
constexpr UInt32 kStateId_Log = 2;                // LogState
constexpr UInt32 kStateId_ActionControl = 3;      // flags word read at each advance
constexpr UInt32 kStateId_UserEventHandler = 4;   // handler state
constexpr UInt32 kStateId_FSCommandHandler = 5;  // FSCommandHandler: the application's fscommand handler
constexpr UInt32 kStateId_ExternalInterface = 6;  // ExternalInterface handler
constexpr UInt32 kStateId_MultitouchInterface = 7;
constexpr UInt32 kStateId_AppHandler = 8;         // told of text-field focus changes
constexpr UInt32 kStateId_FileOpener = 9;         // FileOpener
constexpr UInt32 kStateId_URLBuilder = 10;        // URLBuilder
constexpr UInt32 kStateId_ImageCreator = 11;
constexpr UInt32 kStateId_ImageReaders = 12;      // image reader registry
constexpr UInt32 kStateId_ParseControl = 13;      // ParseControl flags word
constexpr UInt32 kStateId_ProgressListener = 14;  // told of every tag and bound frame
constexpr UInt32 kStateId_ImportVisitor = 15;     // told of every imported definition
constexpr UInt32 kStateId_FontTextureParams = 16;
constexpr UInt32 kStateId_FontLib = 17;
constexpr UInt32 kStateId_FontLibName = 18;       // the font library's file name
constexpr UInt32 kStateId_FontMap = 19;
constexpr UInt32 kStateId_FontProvider = 20;
constexpr UInt32 kStateId_TaskManager = 21;       // TaskManager
constexpr UInt32 kStateId_TextEditing = 22;
constexpr UInt32 kStateId_TextKeyMap = 23;
constexpr UInt32 kStateId_IMEManager = 24;      // IMEManagerState: the host's IMEManagerBase (text/)
constexpr UInt32 kStateId_Zlib = 26;              // ZlibState
constexpr UInt32 kStateId_LoaderExtra = 27;       // FontCompactorParams (text/); kept in the bundle only
constexpr UInt32 kStateId_ImagePacker = 28;       // image packer factory; forces inline loads
constexpr UInt32 kStateId_Audio = 29;
constexpr UInt32 kStateId_DisplayFlags = 31;
constexpr UInt32 kStateId_SaveStore = 32;
constexpr UInt32 kStateId_Application = 33;       // an application state, read by the application only
constexpr UInt32 kStateId_AS2Support = 35;
constexpr UInt32 kStateId_AS3Support = 36;
constexpr UInt32 kStateId_FontTagReader = 37;    // FontTagReader: builds the faces of font tags
constexpr UInt32 kStateId_UrlNavigator = 38;     // UrlNavigator: opens the URLs of navigateToURL and text links

class State : public RefCounted {
 public:
  explicit State(UInt32 stateId) : mStateId(stateId) {}
  UInt32 GetStateId() const { return mStateId; }

 private:
  UInt32 mStateId;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_STATE_H
