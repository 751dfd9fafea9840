// The XML support state (loader state 25): the loader's way to the XML
// parser. It holds one reference to a parser and passes both parse
// operations through unchanged. Callable from any thread, as the parser.
#ifndef AMBREL_XML_XMLSUPPORTSTATE_H
#define AMBREL_XML_XMLSUPPORTSTATE_H

#include "movie/load/State.h"
#include "xml/XmlParser.h"

namespace Ambrel {
namespace XML {

constexpr UInt32 kStateId_XmlSupport = 25;

class XmlSupportState : public Vyx::State {
 public:
  // Takes a reference on parser (may be null: every parse then fails).
  explicit XmlSupportState(XmlParser* parser) : State(kStateId_XmlSupport), mpParser(parser) {}
  ~XmlSupportState() override {}

  bool ParseFile(const char* path, Vyx::FileOpener* opener, XmlParserHandler* handler);
  bool ParseString(const char* text, UPInt length, XmlParserHandler* handler);
  // No reference handed over.
  XmlParser* GetParser() const { return mpParser.Get(); }

 private:
  Ptr<XmlParser> mpParser;
};

}  // namespace XML
}  // namespace Ambrel

#endif  // AMBREL_XML_XMLSUPPORTSTATE_H
