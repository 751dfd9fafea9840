// TextField - text: plain and HTML text, the HTML parser's image tags,
// image substitutions, replacing a range, and the links of a styled text
// with their link, hover and active styles.
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/display/TextTranslator.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieDef.h"
#include "text/HtmlParser.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextEditor.h"
#include "text/TextStyleSheet.h"

namespace Ambrel {
namespace Vyx {

// TextField - setting and reading the text

bool TextField::SetText(const char* utf8, bool html, bool notify) {
  // True means the text was set, false that there is no view or the text is unchanged; in the
  // second case no change is dispatched. Null counts as empty text.
  if (!mpView) return false;
  if (!utf8) utf8 = "";
  const UPInt size = strlen(utf8);
  // The comparison is skipped when kTF_ForceSetText is set, as AdvanceFrame does to have the same
  // string laid out again and ReplaceText does because mText no longer matches the document.
  if (!(mTextFlags & kTF_ForceSetText) && mText.GetSize() == size && memcmp(mText.ToCStr(), utf8, size) == 0)
    return false;
  mTextFlags &= ~UInt32(kTF_ForceSetText);
  mTextSet = true;
  TextFieldBinding* binding = GetTextFieldBinding();
  // With a style sheet the text is treated as HTML whatever the caller asked for.
  const bool styled = binding && binding->HasStyleSheet();
  if (styled) {
    html = true;
    mTextFlags |= kTF_Html;
  }
  // The argument may be the stored text itself.
  String text(utf8, size);
  mText = text;
  mTextFlags = html ? (mTextFlags | kTF_SetAsHtml) : (mTextFlags & ~UInt32(kTF_SetAsHtml));
  bool textSet = false;
  // textSet is separate from the result: a translator may decline after the HTML has been parsed
  // for its key, and the document is then already filled. Only when textSet is false does the
  // original text still have to be set here.
  const bool translated = Translate(text, html, &textSet);
  if (!textSet && html)
    SetTextAsHtml(text.ToCStr(), size);
  else if (!textSet)
    mpView->SetText(text.ToCStr(), SPInt(size));
  ClampCaret();
  TextDocument* doc = GetDocument();
  // The table needs the final document, translation included, and is built before the change is
  // dispatched so that handlers meet links that match the text.
  if (styled && doc && (doc->GetFlags() & TextDocument::kFlag_HasLinks)) BuildLinkTable();
  if (notify && binding) binding->DispatchChange();
  if (translated && binding) binding->OnTextLayoutChanged();
  mTextFlags |= kTF_GeometryChanged;
  MarkTextDirty();
  return true;
}

void TextField::SetTextAsHtml(const char* utf8, UPInt size) { SetHtml(utf8, nullptr, size); }

void TextField::SetHtml(const char* utf8, const Char32* wide, UPInt length) {
  // The HTML starts from the document's default formats: the definition's
  // (SetDefaultFormats) as a script's defaultTextFormat left them.
  Heap* heap = GetHeap();
  TextDocument* doc = GetDocument();
  TextFieldBinding* binding = GetTextFieldBinding();
  TextStyleSheet* sheet = binding && binding->HasStyleSheet() ? binding->GetStyleSheetData() : nullptr;
  // Parsing only collects the image tags; ProcessImageTags looks up their images once the document
  // holds the text.
  HtmlImageTagList images(heap);
  const bool condense = (mTextFlags & kTF_CondenseWhite) != 0;
  if (wide)
    mpView->SetHtmlWide(wide, SPInt(length), condense, &images, sheet, doc->GetDefaultCharFormat(),
                        doc->GetDefaultParaFormat());
  else
    mpView->SetHtmlUtf8(utf8, SPInt(length), condense, &images, sheet, doc->GetDefaultCharFormat(),
                        doc->GetDefaultParaFormat());
  ProcessImageTags(&images);
}

Ptr<TextTranslator> TextField::FindTranslator() const {
  MovieImpl* movie = GetMovieImpl();
  if (!movie) return nullptr;
  return Ptr<TextTranslator>::Adopt(static_cast<TextTranslator*>(movie->GetState(kStateId_TextTranslator)));
}

bool TextField::Translate(const String& text, bool html, bool* textSet) {
  *textSet = false;
  // Returns true only if the translator supplied the text. A false with *textSet true means that
  // the parsed original is already in place.
  if (mTextFlags & kTF_NoTranslate) return false;
  Ptr<TextTranslator> translator = FindTranslator();
  if (!translator) return false;
  Heap* heap = GetHeap();
  ScriptString name;
  if (HasInstanceName()) name = DisplayObject::GetName();
  WideStringBuffer key(heap), result(heap);
  TranslateInfo info;
  // The info holds bare pointers, so name, key and result must outlive the Translate call below.
  info.InstanceName = name.ToCStr();
  info.Result = &result;
  const UInt32 caps = translator->GetCapabilities();
  if (!html || (caps & TextTranslator::kCap_ReceiveHtml)) {
    if (!key.AssignUtf8(text.ToCStr(), SPInt(text.GetSize()))) return false;
    // The key is the markup itself in this case, and the flag lets the translator know.
    if (html) info.Flags |= TranslateInfo::kFlag_KeyHtml;
  } else {
    // The key is the parsed document's plain text; the parse stays when
    // the translator declines.
    SetTextAsHtml(text.ToCStr(), text.GetSize());
    *textSet = true;
    TextDocument* doc = GetDocument();
    if (!doc || !doc->GetText(&key)) return false;
    if (caps & TextTranslator::kCap_StripTrailingNewlines) {
      // Line ends are cut from the end only: "OK\r\n" shrinks from 4 characters to 2, while breaks
      // inside the text stay.
      UPInt length = key.GetLength();
      const Char32* chars = key.ToWStr();
      while (length > 0 && (chars[length - 1] == '\r' || chars[length - 1] == '\n')) --length;
      if (!key.Resize(length)) return false;
    }
  }
  // Taken after the key has its final size, since Resize may move the buffer.
  info.Key = key.ToWStr();
  translator->Translate(&info);
  // Declined: an HTML key that was parsed already is the text.
  if (!(info.Flags & TranslateInfo::kFlag_Translated)) return false;
  *textSet = true;
  if (info.Flags & TranslateInfo::kFlag_ResultHtml) {
    SetHtml(nullptr, result.ToWStr(), result.GetLength());
  } else {
    // The formats at position 0 are made the defaults while the old text is still there; once it
    // is replaced they couldn't be read any more.
    mpView->SetDefaultFormatsFromPos(0);
    mpView->SetTextWide(result.ToWStr(), SPInt(result.GetLength()));
  }
  return true;
}

void TextField::ClampCaret() {
  TextEditor* editor = GetEditor();
  TextDocument* doc = GetDocument();
  // Needed after each shortening of the text: a caret at 12 in a text now 5 long moves to 5. A
  // caret equal to the length is valid, as it stands behind the last character.
  if (!editor || !doc || editor->IsReadOnly()) return;
  const UPInt length = doc->GetLength();
  if (editor->GetCursorPos() > length) editor->SetCursorPos(length, false);
}

void TextField::GetPlainText(String* out) const {
  if (mpView)
    *out = mpView->GetTextUtf8();
  else
    *out = String();
}

ScriptString TextField::GetText() const {
  ScriptStringManager* strings = GetStringManager();
  if (!strings) return ScriptString();
  String text;
  GetPlainText(&text);
  ScriptStringNode* node = strings->CreateNode(text.ToCStr(), text.GetSize());
  ScriptString result(node);
  // The result holds its own reference, so the one that came with the new node is given back.
  if (node) node->DropRef();
  return result;
}

ScriptString TextField::GetHtmlText() const {
  ScriptStringManager* strings = GetStringManager();
  if (!strings || !mpView) return ScriptString();
  StringBuffer html;
  mpView->GetHtml(&html);
  ScriptStringNode* node = strings->CreateNode(html.ToCStr(), html.GetSize());
  ScriptString result(node);
  if (node) node->DropRef();
  return result;
}

void TextField::ReplaceText(const Char32* text, UPInt start, UPInt end, SPInt count) {
  TextDocument* doc = GetDocument();
  if (!doc) return;
  const UPInt length = doc->GetLength();
  // Out-of-range positions are pulled in instead of refused. In a text of 10, 8..20 becomes 8..10,
  // and a reversed 6..3 becomes the empty range at 6, a plain insertion.
  if (start > length) start = length;
  if (end > length) end = length;
  if (end < start) end = start;
  static const Char32 kEmpty[1] = {0};
  // Null text turns the call into a deletion: an empty buffer with a count of 0, whatever count
  // was passed.
  mpView->ReplaceText(text ? text : kEmpty, start, end, text ? count : 0);
  ClampCaret();
  TextFieldBinding* binding = GetTextFieldBinding();
  if (binding) binding->DispatchChange();
  // mText isn't updated by this edit. Without the flag, setting the string still stored there
  // would look like no change and be skipped.
  mTextFlags |= kTF_ForceSetText;
  if (binding) binding->OnTextLayoutChanged();
  MarkTextDirty();
}

// TextField - images

void TextField::ProcessImageTags(HtmlImageTagList* images) {
  MarkTextDirty();
  MovieDef* def = GetResourceMovieDef();
  if (!images || !def) return;
  MovieImpl* movie = GetMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  for (UPInt i = 0; i < images->GetCount(); ++i) {
    HtmlImageTagDesc& tag = (*images)[i];
    if (!tag.pImageDesc) continue;
    const char* src = tag.Src.ToCStr();
    // Sources with these prefixes aren't looked up as export names; they are logged and their tags
    // left without an image.
    if (strncmp(src, "img://", 6) == 0 || strncmp(src, "imgps://", 8) == 0) {
      MessageLog::LogGlobal(0x21000, "Image resource creation failed - ImageCreator not installed");
      continue;
    }
    ResourceBindData data;
    if (!movie || !movie->FindExportedResource(def, src, &data)) {
      LogWarning(log, "ProcessImageTags: can't find a resource for export name '%s'\n", src);
      continue;
    }
    // The type has to be checked before the static_cast, as an export name may belong to a
    // resource of another kind.
    if (!IsImageResource(data.pResource.Get())) continue;
    Render::ImageBase* image = static_cast<ImageResource*>(data.pResource.Get())->GetImage();
    if (!image) {
      LogWarning(log, "ProcessImageTags: can't load the image '%s'\n", src);
      continue;
    }
    const Render::SizeU px = image->GetSize();
    // An empty image is skipped because its size is a divisor in the scaling below.
    if (px.Width == 0 || px.Height == 0) {
      MessageLog::LogGlobal(0x21000, "Image '%s' wasn't created in ProcessImageTags", src);
      continue;
    }
    HtmlImageDesc* desc = tag.pImageDesc;
    desc->SetImage(image);
    // A positive size in the tag wins; otherwise the pixel size times 20 is used, so an image 100
    // pixels wide becomes 2000.
    desc->mWidth = tag.Width > 0 ? float(tag.Width) : float(px.Width) * 20.0f;
    desc->mHeight = tag.Height > 0 ? float(tag.Height) : float(px.Height) * 20.0f;
    // The offset is in pixels: an image 50 pixels high with a VSpace of 40 gives (1000 + 40) / 20
    // = 52.
    desc->mBaselineOffset = (float(px.Height) * 20.0f + float(tag.VSpace)) / 20.0f;
    Render::Matrix2D m;
    // Maps image pixels to the displayed size; 100 pixels shown at 2000 scale by 20.
    m.AppendScaling(desc->mWidth / float(px.Width), desc->mHeight / float(px.Height));
    // The pixel offset is scaled like the image: with offset 52, height 1000 and 50 pixels, the
    // image shifts by 52 * 1000 / 50 = 1040.
    m.M[1][3] -= desc->mBaselineOffset * desc->mHeight / float(px.Height);
    desc->mMatrix = m;
    mpView->Invalidate(TextView::kReason_DocumentChanged);
  }
}

bool TextField::SetImageSubstitution(const Char32* pattern, UPInt length, TextImageDesc* image) {
  if (!mpView || !image) return false;
  ImageSubstitutionTable* table = mpView->GetImageSubstitutions(true);
  if (!table || !table->Add(pattern, length, image)) return false;
  // Reached only when the table took the entry; a refused pattern leaves the layout valid.
  mpView->Invalidate(TextView::kReason_Substitutions);
  MarkTextDirty();
  return true;
}

void TextField::RemoveImageSubstitution(TextImageDesc* image) {
  ImageSubstitutionTable* table = mpView ? mpView->GetImageSubstitutions(false) : nullptr;
  if (!table) return;
  table->RemoveImage(image);
  mpView->Invalidate(TextView::kReason_Substitutions);
  MarkTextDirty();
}

void TextField::ClearImageSubstitutions() {
  // Done even without a view. If the ids stayed, FindImageSubstitution would go on returning
  // images that are no longer substituted.
  FreeImageSubstitutionIds();
  if (!mpView) return;
  mpView->ClearImageSubstitutions();
  mpView->Invalidate(TextView::kReason_Substitutions);
  MarkTextDirty();
}

// TextField - image substitutions by id

struct TextField::ImageSubstitutionIds : public NewOverrideBase {
  struct Entry {
    String Id;
    Ptr<TextImageDesc> pImage;
  };
  // Holds at most one entry per id, as AddImageSubstitutionId replaces the image of a known id,
  // and each entry has a non-null image.
  ArrayLH<Entry> Entries;

  SPInt IndexOf(const String& id) const {
    for (UPInt i = 0; i < Entries.GetSize(); ++i) {
      AMB_ASSERT(Entries[i].pImage);
      if (Entries[i].Id == id) return SPInt(i);
    }
    return -1;
  }
};

void TextField::FreeImageSubstitutionIds() {
  delete mpSubstitutionIds;
  mpSubstitutionIds = nullptr;
}

TextImageDesc* TextField::FindImageSubstitution(const String& id) const {
  const SPInt at = mpSubstitutionIds ? mpSubstitutionIds->IndexOf(id) : -1;
  // The pointer is borrowed; the entry keeps the reference, so a caller that removes the id must
  // hold its own first.
  return at >= 0 ? mpSubstitutionIds->Entries[UPInt(at)].pImage.Get() : nullptr;
}

bool TextField::AddImageSubstitutionId(const String& id, TextImageDesc* image) {
  // Only files the image under its id. The view learns of a pattern through SetImageSubstitution,
  // which is a separate call.
  if (!image) return false;
  if (!mpSubstitutionIds) {
    mpSubstitutionIds = new (Memory::HeapOrGlobal(this)) ImageSubstitutionIds;
    if (!mpSubstitutionIds) return false;
  }
  Ptr<TextImageDesc> held(image);
  const SPInt at = mpSubstitutionIds->IndexOf(id);
  if (at >= 0) {
    mpSubstitutionIds->Entries[UPInt(at)].pImage = held;
    return true;
  }
  ImageSubstitutionIds::Entry entry;
  entry.Id = id;
  entry.pImage = held;
  return mpSubstitutionIds->Entries.PushBack(entry);
}

bool TextField::RemoveImageSubstitutionById(const String& id) {
  const SPInt at = mpSubstitutionIds ? mpSubstitutionIds->IndexOf(id) : -1;
  if (at < 0) return false;
  // The entry's reference keeps the record alive while the view drops it.
  Ptr<TextImageDesc> image = mpSubstitutionIds->Entries[UPInt(at)].pImage;
  mpSubstitutionIds->Entries.RemoveAt(UPInt(at));
  RemoveImageSubstitution(image.Get());
  return true;
}

// TextField - style sheet and links

bool TextField::HasScriptStyleSheet() const {
  TextFieldBinding* binding = GetTextFieldBinding();
  return binding && binding->HasStyleSheet();
}

void TextField::SetStyleSheetHolder(TextFieldStyleSheetHolder* holder) {
  // Setting the same holder again must stop here, or an owned one would be deleted and then kept.
  // From this call on the field owns the new holder and deletes it when it is replaced.
  if (holder == mpStyleSheet) return;
  if (mOwnsStyleSheet) delete mpStyleSheet;
  mpStyleSheet = holder;
  mOwnsStyleSheet = 1;
}

void TextField::BuildLinkTable() {
  TextDocument* doc = GetDocument();
  if (!mpStyleSheet || !doc) return;
  // Each controller's Link is an index into the table cleared next, so all states are reset along
  // with it.
  for (TextLinkState& s : mpStyleSheet->States) s = TextLinkState();
  mpStyleSheet->Links.Clear();
  UPInt linkStart = 0, linkEnd = 0;
  String linkUrl;
  bool open = false;
  const auto finish = [&]() {
    if (!open) return;
    open = false;
    TextLinkRange range;
    range.First = linkStart;
    range.Length = linkEnd - linkStart;
    // Keeps the range as it looks now, for UpdateLinkState to put back when a hover or press ends.
    // CopyRange takes the end position, not a length.
    range.pSaved = Ptr<TextDocument>::Adopt(doc->CopyRange(linkStart, SPInt(linkEnd)));
    mpStyleSheet->Links.PushBack(range);
  };
  for (UPInt i = 0; i < doc->GetParagraphCount(); ++i) {
    const TextParagraph& paragraph = *doc->GetParagraph(i);
    const UPInt base = paragraph.GetStart();
    for (FormatRunIterator run(paragraph); !run.IsAtEnd(); run.Advance()) {
      const FormatRunIterator::Chunk chunk = run.GetChunk();
      const CharFormat* format = chunk.pFormat;
      // The paragraph's stored end character belongs to no link.
      const UPInt start = base + chunk.Offset;
      UPInt end = start + chunk.Length;
      if (end > base + paragraph.GetLength()) end = base + paragraph.GetLength();
      if (end <= start) continue;
      if (format && format->HasLink()) {
        // Adjoining runs with the same URL form one link even if their formats differ: runs 0..4
        // and 4..9 become First 0, Length 9. The dropped paragraph end character leaves a gap, so
        // a link across two paragraphs becomes two ranges.
        if (open && linkEnd == start && linkUrl == format->GetUrl()) {
          linkEnd = end;
          continue;
        }
        finish();
        open = true;
        linkStart = start;
        linkEnd = end;
        linkUrl = format->GetUrl();
      } else {
        finish();
      }
    }
  }
  // A link that reaches the end of the text has no later run to close it.
  finish();
}

void TextField::ApplyLinkStyle(TextLinkRange* link, const char* styleName) {
  TextStyleSheet* sheet = mpStyleSheet ? mpStyleSheet->GetTextStyleSheet() : nullptr;
  TextDocument* doc = GetDocument();
  if (!sheet || !doc) return;
  CharFormat format(GetHeap());
  // Alpha gets a defined value but is marked absent, so it counts only if one of the styles below
  // supplies it.
  format.SetAlpha(0xFF);
  format.ClearPresence(CharFormat::kPresent_Alpha);
  // Styles are merged in this order onto what came before, and ones the sheet lacks are skipped. A
  // null styleName gives the plain link look.
  const char* names[3] = {"a", "a:link", styleName};
  for (const char* name : names) {
    if (!name) continue;
    TextStyleSheet::Style* style = sheet->GetStyle(TextStyleSheet::kSelector_Tag, name, -1);
    if (!style) continue;
    CharFormat merged(GetHeap());
    merged.Merge(format, style->mCharFormat);
    format.Assign(merged);
  }
  mpView->SetCharFormat(format, link->First, SPInt(link->First + link->Length));
}

void TextField::ApplyLinkStyles() {
  if (!mpStyleSheet || !mpStyleSheet->HasStyleSheet()) return;
  TextDocument* doc = GetDocument();
  for (UPInt i = 0; i < mpStyleSheet->Links.GetSize(); ++i) {
    TextLinkRange& link = mpStyleSheet->Links[i];
    ApplyLinkStyle(&link, nullptr);
    // Saved again after the plain link style is applied, so that a later restore brings back the
    // styled link and not the bare text.
    link.pSaved = Ptr<TextDocument>::Adopt(doc->CopyRange(link.First, SPInt(link.First + link.Length)));
  }
  MarkTextDirty();
}

bool TextField::GetLinkAtPointer(UInt32 controller, Render::PointF* localOut, UPInt* startOut, UPInt* lengthOut) {
  MovieImpl* movie = GetMovieImpl();
  MouseState* state = movie ? movie->GetMouseStateRecord(controller) : nullptr;
  if (!state || !mpView) return false;
  const Render::PointF local = GetWorldMatrix().TransformByInverse(state->GetPosition());
  // Written before the hit test, so the caller has the local point even when the result is false
  // because no link is there.
  if (localOut) *localOut = local;
  const Render::RectF& r = mpView->GetViewRect();
  return mpView->IsUrlAtPoint(local.x - r.x1, local.y - r.y1, startOut, lengthOut);
}

bool TextField::UpdateLinkState(UInt32 event, UInt32 controller, UPInt start, UPInt length) {
  TextFieldBinding* binding = GetTextFieldBinding();
  // Each controller has one TextLinkState, and each link counts its hovers and presses, so several
  // pointers can share a link. True means that the document was restyled and the caller must
  // refresh the layout.
  if (!binding || !binding->HasStyleSheet() || !mpStyleSheet ||
      controller >= TextFieldStyleSheetHolder::kLinkStateCount)
    return false;
  TextLinkState& state = mpStyleSheet->States[controller];
  ArrayLH<TextLinkRange>& links = mpStyleSheet->Links;
  const auto findLink = [&]() -> UInt32 {
    // Tests half-open ranges for overlap and returns the index plus one: start 12, length 1 hits a
    // link at 10..15. The empty range 0, 0 hits nothing.
    for (UPInt i = 0; i < links.GetSize(); ++i)
      if (links[i].First < start + length && start < links[i].First + links[i].Length) return UInt32(i + 1);
    return 0;
  };
  const auto restyle = [&](TextLinkRange* link, const char* name) {
    TextDocument* doc = GetDocument();
    // The saved text goes back first, so hover and active styles don't pile up. A null name stops
    // there and leaves the plain link look.
    if (link->pSaved) {
      doc->RemoveText(link->First, SPInt(link->Length));
      doc->InsertDocument(*link->pSaved, link->First, -1);
      mpView->Invalidate(TextView::kReason_DocumentChanged);
    }
    if (name) ApplyLinkStyle(link, name);
    return true;
  };
  // Drops an index beyond the table before any case below uses it as links[state.Link - 1].
  if (state.Link > links.GetSize()) state = TextLinkState();
  switch (event) {
    case 0: {  // press
      if (!state.Link) state.Link = findLink();
      if (!state.Link || state.Active) return false;
      state.Active = 1;
      TextLinkRange& link = links[state.Link - 1];
      // Only the first press restyles: one pointer takes the count from 0 to 1, a second from 1 to
      // 2 without touching the text.
      if (link.ActiveCount++ == 0) return restyle(&link, "a:active");
      return false;
    }
    case 1: {  // release
      if (!state.Link || !state.Active) return false;
      TextLinkRange& link = links[state.Link - 1];
      state.Active = 0;
      // While the pointer still hovers the link is remembered, because the roll out needs it.
      if (!state.Hover) state.Link = 0;
      // The last release falls back to the hover style if a pointer is still counted over the
      // link, else to the plain look.
      if (link.ActiveCount > 0 && --link.ActiveCount == 0) return restyle(&link, link.HoverCount ? "a:hover" : nullptr);
      return false;
    }
    case 2: {  // roll over
      if (!state.Link) {
        state.Link = findLink();
        if (!state.Link) return false;
        state.Hover = 1;
        binding->DispatchLinkHover(2, links[state.Link - 1].First, controller);
      } else {
        if (state.Hover) return false;
        state.Hover = 1;
        TextLinkRange& link = links[state.Link - 1];
        // Another pointer hovers here already, so the style is in place; only the count and the
        // notification follow.
        if (link.HoverCount > 0) {
          ++link.HoverCount;
          binding->DispatchLinkHover(2, link.First, controller);
          return false;
        }
      }
      TextLinkRange& link = links[state.Link - 1];
      if (link.ActiveCount == 0 && link.HoverCount++ == 0) return restyle(&link, "a:hover");
      return false;
    }
    case 3: {  // roll out
      if (!state.Link || !state.Hover) return false;
      TextLinkRange& link = links[state.Link - 1];
      state.Hover = 0;
      // A pointer that leaves with the button down keeps its link, so that the release can still
      // find it.
      if (!state.Active) state.Link = 0;
      if (link.HoverCount > 0) {
        --link.HoverCount;
        binding->DispatchLinkHover(3, link.First, controller);
        if (link.HoverCount > 0) return false;
        // The last pointer has left; a link that is still pressed shows the active style, any
        // other its plain look.
        return restyle(&link, link.ActiveCount ? "a:active" : nullptr);
      }
      return restyle(&link, nullptr);
    }
    default:
      return false;
  }
}

}  // namespace Vyx
}  // namespace Ambrel
