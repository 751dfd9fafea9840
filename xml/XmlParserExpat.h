// The XML parser over expat (libexpat's XML_Parser with element and
// character-data handlers). Expat's memory comes from the global heap. A
// document may hold at most the byte limit given at creation; a document
// type declaration stops the parse, so no entity is declared, expanded or
// loaded from outside. Stateless between calls; see xml/XmlParser.h.
#ifndef AMBREL_XML_XMLPARSEREXPAT_H
#define AMBREL_XML_XMLPARSEREXPAT_H

#include "xml/XmlParser.h"

namespace Ambrel {
namespace XML {

class XmlParserExpat : public XmlParser {
 public:
  static constexpr UPInt kDefaultMaxInputBytes = 16u << 20;

  explicit XmlParserExpat(UPInt maxInputBytes = kDefaultMaxInputBytes)
      : mMaxInputBytes(maxInputBytes) {}
  ~XmlParserExpat() override {}

  bool ParseFile(const char* path, Vyx::FileOpener* opener, XmlParserHandler* handler) override;
  bool ParseString(const char* text, UPInt length, XmlParserHandler* handler) override;

  UPInt GetMaxInputBytes() const { return mMaxInputBytes; }

 private:
  UPInt mMaxInputBytes;
};

}  // namespace XML
}  // namespace Ambrel

#endif  // AMBREL_XML_XMLPARSEREXPAT_H
