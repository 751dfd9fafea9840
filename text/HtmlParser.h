// Fills a text document from the HTML dialect of text fields: the tags A,
// B, BR, FONT, I, IMG, LI, P, SBR, SPAN, TAB, TEXTFORMAT and U with their
// attributes, and any other tag, which only a style sheet gives a meaning.
// A stack of open elements carries the complete formats in effect inside
// each; text is appended with those of the innermost one. Malformed input
// ends the parse where the tokenizer reports it; the text before stays.
//
// Every IMG (with an image tag list) inserts one space carrying a new
// HtmlImageDesc and is reported in the caller's list, which owns its
// entries. The document, the style sheet and the list must not be used
// elsewhere during a parse. Movie thread only.
#ifndef AMBREL_TEXT_HTMLPARSER_H
#define AMBREL_TEXT_HTMLPARSER_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace Vyx {

class TextDocument;
class TextStyleSheet;

// One IMG tag of a parse. Sizes and spacings are twips.
struct HtmlImageTagDesc {
  HtmlImageTagDesc() {}
  HtmlImageTagDesc(const HtmlImageTagDesc& o);
  HtmlImageTagDesc& operator=(const HtmlImageTagDesc& o);
  ~HtmlImageTagDesc();

  HtmlImageDesc* pImageDesc = nullptr;  // counted
  String Src;
  String Id;
  SInt32 Width = 0;
  SInt32 Height = 0;
  SInt32 VSpace = 0;
  SInt32 HSpace = 0;
  SInt32 ParagraphId = -1;  // the paragraph that holds the image
  UInt8 Align = HtmlImageDesc::kAlign_Baseline;
};

// The caller's list of the IMG tags read; storage in the given heap.
class HtmlImageTagList {
 public:
  explicit HtmlImageTagList(Heap* heap = nullptr) { mItems.GetHeapPolicy().mpHeap = heap; }

  UPInt GetCount() const { return mItems.GetSize(); }
  const HtmlImageTagDesc& operator[](UPInt i) const { return mItems[i]; }
  HtmlImageTagDesc& operator[](UPInt i) { return mItems[i]; }
  // A new empty entry, or null when out of memory.
  HtmlImageTagDesc* Append();
  void Clear() { mItems.Clear(); }

 private:
  ArrayDH<HtmlImageTagDesc> mItems;
};

class HtmlParser {
 public:
  // Appends the HTML text to document. images, styleSheet, baseChar and
  // basePara may be null (no images reported, no styles, the document's
  // default formats). multiline: the parser adds line ends for P, LI and
  // BR. condenseWhite: runs of white space read as one space. Returns 1
  // for a non-empty text, else 0.
  static int Parse(TextDocument* document, const Char32* text, UPInt length, HtmlImageTagList* images,
                   bool multiline, bool condenseWhite, TextStyleSheet* styleSheet, const CharFormat* baseChar,
                   const ParaFormat* basePara);
  // The same over UTF-8 bytes.
  static int ParseUtf8(TextDocument* document, const char* text, UPInt size, HtmlImageTagList* images,
                       bool multiline, bool condenseWhite, TextStyleSheet* styleSheet, const CharFormat* baseChar,
                       const ParaFormat* basePara);
  static int ParseWide(TextDocument* document, const Char32* text, UPInt length, HtmlImageTagList* images,
                       bool multiline, bool condenseWhite, TextStyleSheet* styleSheet, const CharFormat* baseChar,
                       const ParaFormat* basePara) {
    return Parse(document, text, length, images, multiline, condenseWhite, styleSheet, baseChar, basePara);
  }
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_HTMLPARSER_H
