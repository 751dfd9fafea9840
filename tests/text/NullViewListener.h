// A text view listener that answers every call as a field without
// wishes would; tests and fuzzers override what they need.
#ifndef AMBREL_TESTS_TEXT_NULLVIEWLISTENER_H
#define AMBREL_TESTS_TEXT_NULLVIEWLISTENER_H

#include "text/TextEditor.h"
#include "text/TextView.h"

namespace Ambrel {
namespace Vyx {

class NullViewListener : public TextViewListener {
 public:
  bool OnLineFormat(TextView*, LineFormatRequest*) override { return false; }
  void OnHScroll(TextView*, UInt32) override {}
  void OnVScroll(TextView*, UInt32) override {}
  void OnMaxScrollChanged(TextView*) override {}
  void OnFormatted(TextView*) override {}
  UInt32 TranslateKey(TextEditor*, UInt32 keyCode) override { return keyCode; }
  Char32 TranslateChar(TextEditor*, Char32 ch) override { return ch; }
  void OnTextChanged(TextEditor*) override {}
  void OnCaretMoved(TextEditor*) override {}
  void OnCaretBlink(TextEditor*, bool) override {}
  bool MayInsertText(TextEditor*, UPInt, UPInt, const Char32*) override { return true; }
  bool MayRemoveText(TextEditor*, UPInt, UPInt) override { return true; }
  void GetName(String* nameOut) override { *nameOut = "field"; }
  UInt32 GetListenerFlags() const override { return 0; }
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_NULLVIEWLISTENER_H
