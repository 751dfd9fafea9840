// The HTML writer of text documents: the subset the HTML parser reads
// back. Only reads the document.
#include "kernel/MessageFormat.h"
#include "kernel/StringBuffer.h"
#include "kernel/Utf8.h"
#include "text/CssParser.h"
#include "text/TextDocument.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// The characters that a text writes as entities.
void AppendEscapedChar(StringBuffer* out, Char32 ch) {
  switch (ch) {
    case 0x22: out->Append("&quot;", 6); break;
    case 0x26: out->Append("&amp;", 5); break;
    case 0x27: out->Append("&apos;", 6); break;
    case 0x3C: out->Append("&lt;", 4); break;
    case 0x3E: out->Append("&gt;", 4); break;
    case 0xA0: out->Append("&nbsp;", 6); break;
    default: out->AppendChar(ch); break;
  }
}

// " NAME=\"value\"" with "&", "<" and ">" of the value escaped, so that it
// opens no markup. A reader ends a value at a quote that an entity makes
// too, so a value holding double quotes and no single one is written
// between single quotes with its double quotes as they are; one holding
// both kinds has its double quotes escaped, which ends it early on reading
// but lets nothing out of the attribute.
void AppendTextAttribute(StringBuffer* out, const char* name, const String& value) {
  const char* begin = value.ToCStr();
  const char* end = begin + value.GetSize();
  const bool hasDouble = std::memchr(begin, '"', value.GetSize()) != nullptr;
  const bool hasSingle = std::memchr(begin, '\'', value.GetSize()) != nullptr;
  const char quote = hasDouble && !hasSingle ? '\'' : '"';
  out->Append(name);
  out->AppendChar('=');
  out->AppendChar(Char32(quote));
  for (const char* p = begin; p < end;) {
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    switch (ch) {
      case '&': out->Append("&amp;", 5); break;
      case '<': out->Append("&lt;", 4); break;
      case '>': out->Append("&gt;", 4); break;
      case '"':
        if (quote == '"') {
          out->Append("&quot;", 6);
          break;
        }
        out->AppendChar(ch);
        break;
      default: out->AppendChar(ch); break;
    }
  }
  out->AppendChar(Char32(quote));
}

void AppendParagraphOpen(StringBuffer* out, const ParaFormat& f, bool isListItem) {
  MessageFormat::Sink sink(*out);
  out->Append("<TEXTFORMAT");
  if (f.IsPresent(ParaFormat::kPresent_Indent)) MessageFormat::SPrintf(sink, " INDENT=\"%d\"", int(f.GetIndent()));
  if (f.IsPresent(ParaFormat::kPresent_BlockIndent)) {
    MessageFormat::SPrintf(sink, " BLOCKINDENT=\"%u\"", unsigned(f.GetBlockIndent()));
  }
  if (f.IsPresent(ParaFormat::kPresent_LeftMargin)) {
    MessageFormat::SPrintf(sink, " LEFTMARGIN=\"%u\"", unsigned(f.GetLeftMargin()));
  }
  if (f.IsPresent(ParaFormat::kPresent_RightMargin)) {
    MessageFormat::SPrintf(sink, " RIGHTMARGIN=\"%u\"", unsigned(f.GetRightMargin()));
  }
  if (f.IsPresent(ParaFormat::kPresent_Leading)) MessageFormat::SPrintf(sink, " LEADING=\"%d\"", int(f.GetLeading()));
  if (f.IsPresent(ParaFormat::kPresent_TabStops)) {
    out->Append(" TABSTOPS=\"");
    UInt32 count = 0;
    const UInt32* stops = f.GetTabStops(&count);
    for (UInt32 i = 0; i < count; ++i) MessageFormat::SPrintf(sink, i ? ",%u" : "%u", unsigned(stops[i]));
    out->Append("\"");
  }
  static const char* const kAlign[] = {"LEFT", "RIGHT", "JUSTIFY", "CENTER"};
  out->Append(isListItem ? "><LI ALIGN=\"" : "><P ALIGN=\"");
  out->Append(kAlign[f.GetAlign() & 3]);
  out->Append("\">");
}

void AppendFontOpen(StringBuffer* out, const CharFormat& f) {
  MessageFormat::Sink sink(*out);
  out->Append("<FONT");
  if (f.IsPresent(CharFormat::kPresent_FontName)) AppendTextAttribute(out, " FACE", f.GetFontName());
  if (f.IsPresent(CharFormat::kPresent_Size)) MessageFormat::SPrintf(sink, " SIZE=\"%u\"", unsigned(f.GetSize() / 20));
  if (f.IsPresent(CharFormat::kPresent_Color)) {
    MessageFormat::SPrintf(sink, " COLOR=\"#%06X\"", unsigned(f.GetColor() & 0xFFFFFF));
  }
  if (f.IsPresent(CharFormat::kPresent_LetterSpacing)) {
    // Whole points, printed as a float.
    MessageFormat::SPrintf(sink, " LETTERSPACING=\"%f\"", double(f.GetLetterSpacing() / 20));
  }
  if (f.IsPresent(CharFormat::kPresent_Alpha)) MessageFormat::SPrintf(sink, " ALPHA=\"#%02X\"", unsigned(f.GetAlpha()));
  out->Append(f.IsKerning() ? " KERNING=\"1\">" : " KERNING=\"0\">");
}

void AppendImage(StringBuffer* out, const CharFormat& f) {
  const HtmlImageDesc& image = *f.GetImage();
  MessageFormat::Sink sink(*out);
  const bool link = f.HasLink();
  if (link) {
    AppendTextAttribute(out, "<A HREF", f.GetUrl());
    out->Append(">");
  }
  AppendTextAttribute(out, "<IMG SRC", image.mSrc);
  if (image.mWidth > 0) {
    MessageFormat::SPrintf(sink, " WIDTH=\"%d\"", int(TruncToRange(double(image.mWidth) * 0.05, 0, 0x7FFFFFFF)));
  }
  if (image.mHeight > 0) {
    MessageFormat::SPrintf(sink, " HEIGHT=\"%d\"", int(TruncToRange(double(image.mHeight) * 0.05, 0, 0x7FFFFFFF)));
  }
  if (image.mVSpace != 0) MessageFormat::SPrintf(sink, " VSPACE=\"%d\"", int(image.mVSpace / 20));
  if (image.mHSpace != 0) MessageFormat::SPrintf(sink, " HSPACE=\"%d\"", int(image.mHSpace / 20));
  if (!image.mId.IsEmpty()) AppendTextAttribute(out, " ID", image.mId);
  static const char* const kAlign[] = {"baseline", "right", "left"};
  out->Append(" ALIGN=\"");
  if (image.mAlign < 3) out->Append(kAlign[image.mAlign]);
  out->Append("\">");
  if (link) out->Append("</A>");
}

// One FONT element serves both formats: the same HTML font, and the same
// attributes written, so that each reads back with what it specified.
bool SharesFontElement(const CharFormat& a, const CharFormat& b) {
  const UInt16 written = CharFormat::kPresent_FontName | CharFormat::kPresent_Size | CharFormat::kPresent_Color |
                         CharFormat::kPresent_LetterSpacing | CharFormat::kPresent_Alpha;
  return CharFormat::IsSameHtmlFont(a, b) && (a.GetPresence() & written) == (b.GetPresence() & written);
}

void AppendChars(StringBuffer* out, const Char32* text, UPInt length, Char32 separator) {
  for (UPInt i = 0; i < length; ++i) {
    const Char32 ch = text[i];
    if (ch == separator || ch == 0) continue;
    AppendEscapedChar(out, ch);
  }
}

}  // namespace

StringBuffer* TextDocument::WriteHtml(StringBuffer* out) const {
  out->Clear();
  const Char32 separator = GetSeparator();
  const UPInt count = GetParagraphCount();
  for (UPInt index = 0; index < count; ++index) {
    const TextParagraph& p = *GetParagraph(index);
    if (index + 1 == count && p.GetLength() == 0) break;
    const ParaFormat& pf = p.GetParaFormat() ? *p.GetParaFormat() : *GetDefaultParaFormat();
    const bool isListItem = pf.IsPresent(ParaFormat::kPresent_Bullet) && pf.IsBullet();
    AppendParagraphOpen(out, pf, isListItem);
    bool fontOpen = false;
    const CharFormat* last = nullptr;
    for (FormatRunIterator it(p, 0); !it.IsAtEnd(); it.Advance()) {
      const FormatRunIterator::Chunk chunk = it.GetChunk();
      const CharFormat* f = chunk.pFormat;
      if (!f) {
        AppendChars(out, chunk.pText, chunk.Length, separator);
        continue;
      }
      if (f->IsPresent(CharFormat::kPresent_Image) && f->GetImage()) {
        AppendImage(out, *f);
        continue;
      }
      if (fontOpen && last && !SharesFontElement(*last, *f)) {
        out->Append("</FONT>");
        fontOpen = false;
      }
      if (!fontOpen) {
        AppendFontOpen(out, *f);
        fontOpen = true;
      }
      const bool link = f->HasLink();
      if (link) {
        AppendTextAttribute(out, "<A HREF", f->GetUrl());
        out->Append(">");
      }
      if (f->IsBold()) out->Append("<B>");
      if (f->IsItalic()) out->Append("<I>");
      if (f->IsUnderline()) out->Append("<U>");
      AppendChars(out, chunk.pText, chunk.Length, separator);
      if (f->IsUnderline()) out->Append("</U>");
      if (f->IsItalic()) out->Append("</I>");
      if (f->IsBold()) out->Append("</B>");
      if (link) out->Append("</A>");
      last = f;
    }
    if (fontOpen) out->Append("</FONT>");
    out->Append(isListItem ? "</LI></TEXTFORMAT>" : "</P></TEXTFORMAT>");
  }
  return out;
}

String TextDocument::GetHtml() const {
  StringBuffer buffer(Memory::GetGlobalHeap());
  WriteHtml(&buffer);
  return String::FromBuffer(buffer);
}

}  // namespace Vyx
}  // namespace Ambrel
