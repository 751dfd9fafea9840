// Cuts the HTML text of a text field into tokens: text runs, start tags
// with their names and attributes, end tags and the "/>" of an empty
// element. Small and strict: no DTD, six named entities (any letter case,
// the ";" required) and numeric character references, "<!" comments
// skipped, attribute values must be quoted; any malformed construct gives
// an Error token, after which only Error comes.
//
// Texts are handed out as a pointer and a length: into the input when they
// are a plain copy of it, else into the scratch buffer, valid until the
// next read. The input must outlive the tokenizer. Movie thread only.
#ifndef AMBREL_TEXT_HTMLTOKENIZER_H
#define AMBREL_TEXT_HTMLTOKENIZER_H

#include "kernel/Heap.h"

namespace Ambrel {
namespace Vyx {

class HtmlTokenizer {
 public:
  // Token kinds, which are also values of the state.
  enum State : UInt32 {
    kState_Idle = 0,
    kState_Error = 1,
    kState_StartTag = 2,   // "<" and a name start were seen
    kState_Text = 3,       // the current character starts a text run
    kState_EndTag = 4,     // "</" was seen
    kState_TagSlash = 6,   // the tag name was followed directly by "/"
    kState_AttrName = 7,   // an attribute name or the tag end comes next
    kState_AttrValue = 8,  // "=" was read; a quoted value comes next
    kState_TagEnd = 9,     // the current character is "/" or ">" of a start tag
    kState_Done = 0x8000,  // added to 2, 3, 4 once that token is consumed
    kState_EmptyEnd = 0x8005,
    kState_End = 0x8000,
  };

  // heap: where the scratch buffer goes. condenseWhite: every run of white
  // space in text reads as one space.
  HtmlTokenizer(Heap* heap, const Char32* text, UPInt length, bool condenseWhite);
  ~HtmlTokenizer();
  HtmlTokenizer(const HtmlTokenizer&) = delete;
  HtmlTokenizer& operator=(const HtmlTokenizer&) = delete;

  // Consumes what is left of the previous token and answers the kind of
  // the next: kState_StartTag, kState_Text, kState_EndTag,
  // kState_EmptyEnd, kState_Error or kState_End.
  UInt32 NextToken();
  UInt32 GetState() const { return mState; }

  // In kState_StartTag: the tag name; false in any other state.
  bool ReadTagName(const Char32** textOut, UPInt* lengthOut);
  // The next attribute's name, positioned before its value; false when the
  // tag has no more attributes (or on an error).
  bool ReadAttributeName(const Char32** textOut, UPInt* lengthOut);
  // In kState_AttrValue: the quoted value with entities decoded; false (and
  // kState_Error) when it is not quoted or not terminated.
  bool ReadAttributeValue(const Char32** textOut, UPInt* lengthOut);
  // In kState_Text: the text run up to a literal "<" or the end.
  bool ReadText(const Char32** textOut, UPInt* lengthOut);
  // A name at the current position (an end tag's name).
  void ReadName(const Char32** textOut, UPInt* lengthOut);
  // After an end tag's name: consumes its ">" (true), else kState_Error.
  bool FinishEndTag();

  // The white space of the HTML dialect (24 characters).
  static bool IsWhiteSpace(Char32 ch);

 private:
  // A text being read: a run of the input until the first character that
  // is not a plain copy of it, then the scratch buffer. Invariant: while
  // !InScratch the text read so far is [pStart, pStart + Length) of the
  // input; once InScratch it is the scratch buffer's mScratchCount
  // characters.
  struct Collector {
    const Char32* pStart;
    UPInt Length;
    bool InScratch;
  };

  bool IsAtEnd() const { return mpBegin >= mpEnd; }
  // Reads the next character (decoding an entity when enabled).
  void Advance();
  // Re-reads the current character with entity decoding switched on.
  void ReloadDecoding();
  void DecodeEntity();
  bool CurrentIsPlain() const { return mpNext == mpBegin + 1; }
  void SkipWhiteSpace();
  // Skipping of attributes the parser did not read.
  void SkipAttributeFromName();
  void SkipAttributeFromValue();
  void SkipComment();

  void BeginCollect(Collector* c) const;
  // The current character, or ch in its place when substitute.
  void Collect(Collector* c, Char32 ch, bool substitute);
  void MoveToScratch(Collector* c);
  void EndCollect(const Collector& c, const Char32** textOut, UPInt* lengthOut) const;
  bool AppendScratch(const Char32* chars, UPInt n);

  Heap* mpHeap;
  UInt32 mState = kState_Idle;
  const Char32* mpBegin;  // the current character
  const Char32* mpNext;   // after it (after the entity it came from)
  const Char32* mpEnd;
  Char32 mCurrent = 0;    // decoded value when it came from an entity
  bool mDecodeEntities = false;
  Char32* mpScratch = nullptr;
  UPInt mScratchCapacity = 0;
  UPInt mScratchCount = 0;
  bool mCondenseWhite;
  bool mScratchFailed = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_HTMLTOKENIZER_H
