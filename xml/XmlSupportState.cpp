/*
 * Forwards each parse to the installed parser and returns its result, or logs an error when there
 * is none.
 */
#include "xml/XmlSupportState.h"

#include "kernel/MessageLog.h"

namespace Ambrel {
namespace XML {

bool XmlSupportState::ParseFile(const char* path, Vyx::FileOpener* opener,
                                XmlParserHandler* handler) {
  // Without a parser the handler is never called, not even its StartDocument.
  if (!mpParser) return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "No XML parser installed");
  return mpParser->ParseFile(path, opener, handler);
}

bool XmlSupportState::ParseString(const char* text, UPInt length, XmlParserHandler* handler) {
  if (!mpParser) return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "No XML parser installed");
  return mpParser->ParseString(text, length, handler);
}

}  // namespace XML
}  // namespace Ambrel
