// A text view listener for tests: records every call as one line in Calls,
// and answers the line-format callback and the editor's questions as its
// public fields say. Flags starts with the max-scroll and formatted bits.
#ifndef AMBREL_TESTS_TEXT_RECORDINGVIEWLISTENER_H
#define AMBREL_TESTS_TEXT_RECORDINGVIEWLISTENER_H

#include "text/TextView.h"

#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {

// Calls holds all kinds in the order they arrive, so a test can compare a whole sequence or pick
// out one kind with CallsStartingWith. GetName and GetListenerFlags leave no entry, so asking for
// them does not disturb an expected sequence.
class RecordingViewListener : public TextViewListener {
 public:
  bool OnLineFormat(TextView*, LineFormatRequest* request) override {
    std::string widths;
    // Widths is read at LineLength + 1 places, the entry at index LineLength included; a line of 2
    // characters logs three widths, such as "0,10,20". Fractions are cut off by the conversion to
    // int.
    for (UPInt i = 0; i <= request->LineLength; ++i) widths += (i ? "," : "") + std::to_string(int(request->Widths[i]));
    Texts.push_back(std::u32string(reinterpret_cast<const char32_t*>(request->Text), request->TextLength));
    // Logged before the answer is written below, so "proposed" shows the break the caller
    // suggested and not BreakAt.
    Calls.push_back("line format start " + std::to_string(request->LineStart) + " length " +
                    std::to_string(request->LineLength) + " proposed " + std::to_string(request->ProposedBreak) +
                    " widths " + widths + " pen " + std::to_string(int(request->LineWidth)) + " wrap " +
                    std::to_string(int(request->WrapWidth)) + " hyphen " + std::to_string(int(request->HyphenWidth)) +
                    " align " + std::to_string(request->Alignment));
    // On false the request is left exactly as it came in.
    if (!AnswerLineFormat) return false;
    request->ProposedBreak = BreakAt;
    request->UseHyphen = Hyphen;
    return true;
  }
  void OnHScroll(TextView*, UInt32 hscroll) override { Calls.push_back("hscroll " + std::to_string(hscroll)); }
  void OnVScroll(TextView*, UInt32 line) override { Calls.push_back("vscroll " + std::to_string(line)); }
  void OnMaxScrollChanged(TextView*) override { Calls.push_back("max scroll"); }
  void OnFormatted(TextView*) override { Calls.push_back("formatted"); }
  UInt32 TranslateKey(TextEditor*, UInt32 keyCode) override {
    Calls.push_back("translate key " + std::to_string(keyCode));
    // KeyMap is called without a check, so a test that replaces it must not set it to null.
    return KeyMap(keyCode);
  }
  Char32 TranslateChar(TextEditor*, Char32 ch) override {
    Calls.push_back("translate char " + std::to_string(ch));
    return ch;
  }
  void OnTextChanged(TextEditor*) override { Calls.push_back("text changed"); }
  void OnCaretMoved(TextEditor*) override { Calls.push_back("caret moved"); }
  void OnCaretBlink(TextEditor*, bool visible) override { Calls.push_back(visible ? "blink on" : "blink off"); }
  bool MayInsertText(TextEditor*, UPInt position, UPInt count, const Char32* text) override {
    std::string chars;
    // Characters from 0x80 up are logged as '?', so 'a' followed by 0x3042 reads "a?". The entry
    // is recorded even when AllowInsert refuses the text.
    for (UPInt i = 0; i < count; ++i) chars += text[i] < 0x80 ? char(text[i]) : '?';
    Calls.push_back("may insert " + std::to_string(position) + " " + std::to_string(count) + " \"" + chars + "\"");
    return AllowInsert;
  }
  bool MayRemoveText(TextEditor*, UPInt position, UPInt count) override {
    Calls.push_back("may remove " + std::to_string(position) + " " + std::to_string(count));
    return AllowRemove;
  }
  void GetName(String* nameOut) override { *nameOut = Name; }
  UInt32 GetListenerFlags() const override { return Flags; }

  // Calls with one of these kinds only, in order.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    // A shared prefix gathers related kinds: "blink" finds both "blink on" and "blink off". An
    // empty prefix returns every entry.
    std::vector<std::string> out;
    for (const std::string& c : Calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

  UInt32 Flags = kWants_MaxScrollChanged | kWants_Formatted;
  // Only the pointer is kept, so the characters must outlive the listener.
  const char* Name = "field1";
  std::vector<std::string> Calls;
  // Entry n belongs to the n-th "line format" line in Calls.
  std::vector<std::u32string> Texts;  // the text of each line-format request
  bool AnswerLineFormat = false;
  // BreakAt and Hyphen have an effect only while AnswerLineFormat is true.
  UPInt BreakAt = 0;
  bool Hyphen = false;
  bool AllowInsert = true;
  bool AllowRemove = true;
  // TranslateKey's answer; the identity by default.
  UInt32 (*KeyMap)(UInt32) = [](UInt32 keyCode) { return keyCode; };
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_RECORDINGVIEWLISTENER_H
