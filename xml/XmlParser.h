// The XML parser interface and the event handler it drives. A parser reads
// one document per call and reports its content in document order to a
// handler; the DOM builder (xml/XmlDom.h) is the usual handler.
//
// Parsers are counted, hold no per-document state between calls and may be
// shared, but one call runs on one thread. Input is untrusted: a parser
// bounds the bytes it accepts, refuses document type declarations (and so
// every entity but the predefined ones) and never loads external files.
#ifndef AMBREL_XML_XMLPARSER_H
#define AMBREL_XML_XMLPARSER_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {
class FileOpener;
}

namespace XML {

// Receives one document. Every operation answers false to stop the parse;
// the parser then fails with GetAbortReason as the cause.
class XmlParserHandler {
 public:
  virtual ~XmlParserHandler() {}
  virtual bool StartDocument() = 0;
  virtual bool EndDocument() = 0;
  // name: zero-terminated UTF-8. attributes: attributeCount pairs of
  // zero-terminated name and value, in document order, entities resolved.
  // The texts are valid only during the call.
  virtual bool StartElement(const char* name, const char* const* attributes,
                            UPInt attributeCount) = 0;
  virtual bool EndElement(const char* name) = 0;
  // size bytes of character data (UTF-8, not terminated); one run of text
  // may arrive in several calls.
  virtual bool Characters(const char* text, UPInt size) = 0;
  // Why the last operation answered false; never null.
  virtual const char* GetAbortReason() const = 0;
};

class XmlParser : public RefCounted {
 public:
  ~XmlParser() override {}
  // Opens path through opener and parses the file into handler. false
  // (logged once with the path, the line and the cause) when the file
  // cannot be read, is too large, is not well-formed or the handler stopped.
  virtual bool ParseFile(const char* path, Vyx::FileOpener* opener, XmlParserHandler* handler) = 0;
  // The same over length bytes of text (need not be terminated).
  virtual bool ParseString(const char* text, UPInt length, XmlParserHandler* handler) = 0;
};

}  // namespace XML
}  // namespace Ambrel

#endif  // AMBREL_XML_XMLPARSER_H
