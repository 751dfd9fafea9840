// The text translator state: asked for the text that text fields set and,
// optionally, where their lines break. The player installs none; an
// application files one under kStateId_TextTranslator.
#ifndef AMBREL_MOVIE_DISPLAY_TEXTTRANSLATOR_H
#define AMBREL_MOVIE_DISPLAY_TEXTTRANSLATOR_H

#include "kernel/StringBuffer.h"
#include "movie/load/State.h"
#include "text/TextView.h"

namespace Ambrel {
namespace Vyx {

// One translation request. Key and InstanceName stay valid for the call;
// the translator writes Result and sets kFlag_Translated (and
// kFlag_ResultHtml when Result is HTML) to answer.
struct TranslateInfo {
  enum Flags : UInt32 {
    kFlag_Translated = 0x1,
    kFlag_ResultHtml = 0x2,
    kFlag_KeyHtml = 0x4,  // set by the caller
  };
  const Char32* Key = nullptr;     // 0-terminated
  const char* InstanceName = "";   // UTF-8; empty for a field without an explicit name
  WideStringBuffer* Result = nullptr;
  UInt32 Flags = 0;
};

class TextTranslator : public State {
 public:
  enum Capabilities : UInt32 {
    kCap_ReceiveHtml = 0x1,         // HTML keys are passed as HTML
    kCap_StripTrailingNewlines = 0x2,  // plain keys made from HTML lose trailing CR and LF
  };
  explicit TextTranslator(UInt32 capabilities = 0) : State(kStateId_TextTranslator), mCapabilities(capabilities) {}
  virtual ~TextTranslator() {}
  UInt32 GetCapabilities() const { return mCapabilities; }

  virtual void Translate(TranslateInfo* info) = 0;
  // Custom line breaking. The request's widths are in pixels; a translator
  // that answers true has set ProposedBreak and UseHyphen.
  virtual bool OnWordWrapping(LineFormatRequest* request) { return (void)request, false; }

 private:
  UInt32 mCapabilities;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_TEXTTRANSLATOR_H
