/*
 * Feeds a document to expat in pieces and turns expat's callbacks into calls on the handler. Both
 * parse methods check their arguments, put an ExpatSession on the stack, let BeginSession create
 * the parser and announce the document, loop over the input, and close with FinishSession. The
 * session is expat's user data, so a callback can record why the parse must stop; the loop then
 * sees a failed status and FailParse logs that reason. EndDocument is reached only after expat has
 * accepted the final piece.
 */
#include "xml/XmlParserExpat.h"

#include "kernel/File.h"
#include "kernel/MessageLog.h"
#include "movie/load/FileOpener.h"

#include <expat.h>

namespace Ambrel {
namespace XML {

namespace {

constexpr int kReadChunkBytes = 16384;
constexpr UPInt kStringChunkBytes = 1u << 20;

// A zero size is raised to one byte, so a null result can only mean failure to expat.
void* ExpatAlloc(size_t size) { return Memory::Alloc(size ? size : 1); }
void* ExpatRealloc(void* p, size_t size) {
  if (!p) return ExpatAlloc(size);
  return Memory::Realloc(p, size ? size : 1);
}
void ExpatFree(void* p) { Memory::Free(p); }

const XML_Memory_Handling_Suite kExpatMemory = {ExpatAlloc, ExpatRealloc, ExpatFree};

// One parse: expat's parser, the handler and the first cause of a stop.
struct ExpatSession {
  XML_Parser Parser = nullptr;
  XmlParserHandler* pHandler = nullptr;
  // Borrowed text: a handler's reason must stay valid until FailParse has logged it.
  const char* pStopReason = nullptr;

  void Stop(const char* reason) {
    if (pStopReason) return;
    pStopReason = reason;
    // XML_FALSE makes the stop final: the running parse call returns an error instead of a
    // suspended state. Expat may still deliver a callback after this, such as the end of an empty
    // element, which is why the content callbacks test pStopReason first.
    XML_StopParser(Parser, XML_FALSE);
  }
};

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** atts) {
  ExpatSession* s = static_cast<ExpatSession*>(userData);
  if (s->pStopReason) return;
  // atts alternates name and value and ends with a null name. Two attributes fill slots 0 to 3,
  // slot 4 is null, and count is 2.
  UPInt count = 0;
  while (atts[count * 2]) ++count;
  if (!s->pHandler->StartElement(name, atts, count)) s->Stop(s->pHandler->GetAbortReason());
}

void XMLCALL OnEndElement(void* userData, const XML_Char* name) {
  ExpatSession* s = static_cast<ExpatSession*>(userData);
  if (s->pStopReason) return;
  if (!s->pHandler->EndElement(name)) s->Stop(s->pHandler->GetAbortReason());
}

void XMLCALL OnCharacters(void* userData, const XML_Char* text, int size) {
  ExpatSession* s = static_cast<ExpatSession*>(userData);
  if (s->pStopReason || size <= 0) return;
  if (!s->pHandler->Characters(text, UPInt(size))) s->Stop(s->pHandler->GetAbortReason());
}

// Saves and the other documents read here never need a DTD; refusing it
// rules out entity expansion and external entities altogether.
void XMLCALL OnStartDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                            int) {
  static_cast<ExpatSession*>(userData)->Stop("document type declarations are not accepted");
}

void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ExpatSession*>(userData)->Stop("entity declarations are not accepted");
}

bool Fail(const char* source, unsigned long line, const char* reason) {
  return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "XML error in '%s' at line %lu: %s",
                    source, line, reason);
}

// Creates expat's parser over the global heap with the handlers set.
bool BeginSession(ExpatSession* s, XmlParserHandler* handler, const char* source) {
  s->pHandler = handler;
  // The encoding named here overrides the one in the document's own XML declaration.
  s->Parser = XML_ParserCreate_MM("UTF-8", &kExpatMemory, nullptr);
  if (!s->Parser) return Fail(source, 0, "out of memory");
  XML_SetUserData(s->Parser, s);
  XML_SetElementHandler(s->Parser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(s->Parser, OnCharacters);
  XML_SetStartDoctypeDeclHandler(s->Parser, OnStartDoctype);
  XML_SetEntityDeclHandler(s->Parser, OnEntityDecl);
  XML_SetParamEntityParsing(s->Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  if (!handler->StartDocument()) {
    // The null keeps the caller's SessionScope from freeing the parser a second time.
    XML_ParserFree(s->Parser);
    s->Parser = nullptr;
    return Fail(source, 0, handler->GetAbortReason());
  }
  return true;
}

// Logs the cause of a failed XML_Parse.
bool FailParse(ExpatSession* s, const char* source) {
  // The recorded reason goes first, since expat itself would report only that parsing was aborted.
  const char* reason = s->pStopReason ? s->pStopReason : XML_ErrorString(XML_GetErrorCode(s->Parser));
  return Fail(source, XML_GetCurrentLineNumber(s->Parser), reason ? reason : "parse error");
}

bool FinishSession(ExpatSession* s, const char* source) {
  if (!s->pHandler->EndDocument())
    return Fail(source, XML_GetCurrentLineNumber(s->Parser), s->pHandler->GetAbortReason());
  return true;
}

// Frees the parser on every return path of a parse, including a BeginSession that failed before
// creating one.
class SessionScope {
 public:
  explicit SessionScope(ExpatSession* s) : mpSession(s) {}
  ~SessionScope() {
    if (mpSession->Parser) XML_ParserFree(mpSession->Parser);
  }

 private:
  ExpatSession* mpSession;
};

}  // namespace

bool XmlParserExpat::ParseString(const char* text, UPInt length, XmlParserHandler* handler) {
  const char* source = "<text>";
  if (!handler || (!text && length)) return Fail(source, 0, "no handler or no text");
  if (length > mMaxInputBytes) return Fail(source, 0, "document larger than the limit");
  ExpatSession session;
  SessionScope scope(&session);
  if (!BeginSession(&session, handler, source)) return false;
  UPInt done = 0;
  for (;;) {
    // The chunk size keeps the int cast below in range. A length of 2,621,440 goes in as 1,048,576
    // twice and then 524,288, with last set on the third. A zero length still makes one final
    // call, which expat rejects for having no element.
    const UPInt chunk = length - done < kStringChunkBytes ? length - done : kStringChunkBytes;
    const bool last = done + chunk == length;
    if (XML_Parse(session.Parser, text + done, int(chunk), last) != XML_STATUS_OK)
      return FailParse(&session, source);
    done += chunk;
    if (last) break;
  }
  return FinishSession(&session, source);
}

bool XmlParserExpat::ParseFile(const char* path, Vyx::FileOpener* opener,
                               XmlParserHandler* handler) {
  const char* source = path ? path : "";
  if (!path || !opener || !handler) return Fail(source, 0, "no path, file opener or handler");
  Ptr<FileObject> file =
      Ptr<FileObject>::Adopt(opener->OpenFileEx(path, MessageLog::GetGlobalLog(), kOpen_Read | kOpen_Buffered));
  if (!file) return false;
  const SInt64 fileLength = file->GetLength64();
  if (fileLength > SInt64(mMaxInputBytes)) return Fail(source, 0, "document larger than the limit");
  ExpatSession session;
  SessionScope scope(&session);
  if (!BeginSession(&session, handler, source)) return false;
  UPInt total = 0;
  for (;;) {
    // Reading straight into expat's own buffer saves a copy. Each XML_ParseBuffer call must follow
    // its own XML_GetBuffer.
    void* buffer = XML_GetBuffer(session.Parser, kReadChunkBytes);
    if (!buffer) return FailParse(&session, source);
    const SInt32 got = file->Read(buffer, kReadChunkBytes);
    if (got < 0) return Fail(source, XML_GetCurrentLineNumber(session.Parser), "read error");
    total += UPInt(got);
    // The length may change while the file is read; the limit holds anyway.
    if (total > mMaxInputBytes) return Fail(source, 0, "document larger than the limit");
    // Only an empty read marks the end. If reads fill the chunk, 20,000 bytes arrive as 16,384,
    // 3,616 and 0, and the last call lets expat report an unclosed document.
    if (XML_ParseBuffer(session.Parser, got, got == 0) != XML_STATUS_OK)
      return FailParse(&session, source);
    if (got == 0) break;
  }
  return FinishSession(&session, source);
}

}  // namespace XML
}  // namespace Ambrel
