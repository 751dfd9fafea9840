#include "app/SaveText.h"

namespace Ambrel {
namespace App {

namespace {

const char* const kKindNames[kSaveValue_KindCount] = {"undefined", "null",   "boolean", "int",
                                                      "uint",      "number", "string"};

constexpr UInt32 kByteBase = 0xE000;
constexpr UInt32 kLiteralPrefix = 0xE100;

// Length of the well-formed UTF-8 sequence at p (shortest form, no
// surrogates, at most U+10FFFF) with its code point; 0 when malformed.
UPInt DecodeUtf8(const UInt8* p, UPInt left, UInt32* cpOut) {
  const UInt8 b = p[0];
  if (b < 0x80) {
    *cpOut = b;
    return 1;
  }
  UPInt len;
  UInt32 cp;
  UInt8 lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (UPInt i = 1; i < len; ++i) {
    const UInt8 c = p[i];
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  *cpOut = cp;
  return len;
}

bool IsXmlChar(UInt32 cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// cp is below 0x10000 here.
bool AppendBmpChar(StringBuffer* out, UInt32 cp) {
  const char bytes[3] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                         char(0x80 | (cp & 0x3F))};
  return out->Append(bytes, 3);
}

}  // namespace

bool AppendSaveAttributeText(StringBuffer* out, const char* bytes, UPInt size) {
  const UInt8* p = reinterpret_cast<const UInt8*>(bytes);
  UPInt i = 0;
  while (i < size) {
    UInt32 cp = 0;
    const UPInt len = DecodeUtf8(p + i, size - i, &cp);
    bool ok;
    if (len == 0 || !IsXmlChar(cp)) {
      const UPInt n = len ? len : 1;
      ok = true;
      for (UPInt k = 0; k < n && ok; ++k) ok = AppendBmpChar(out, kByteBase + p[i + k]);
      i += n;
      if (!ok) return false;
      continue;
    }
    switch (cp) {
      case '&': ok = out->Append("&amp;"); break;
      case '<': ok = out->Append("&lt;"); break;
      case '>': ok = out->Append("&gt;"); break;
      case '"': ok = out->Append("&quot;"); break;
      case '\t': ok = out->Append("&#9;"); break;
      case '\n': ok = out->Append("&#10;"); break;
      case '\r': ok = out->Append("&#13;"); break;
      default:
        ok = true;
        if (cp >= kByteBase && cp <= kLiteralPrefix) ok = AppendBmpChar(out, kLiteralPrefix);
        ok = ok && out->Append(bytes + i, SPInt(len));
        break;
    }
    if (!ok) return false;
    i += len;
  }
  return true;
}

void DecodeSaveText(const char* text, UPInt size, String* out) {
  StringBuffer buffer;
  const UInt8* p = reinterpret_cast<const UInt8*>(text);
  UPInt i = 0;
  while (i < size) {
    UInt32 cp = 0;
    UPInt len = DecodeUtf8(p + i, size - i, &cp);
    if (len == 0) len = 1;  // the parser delivers valid UTF-8; keep any stray byte
    if (cp == kLiteralPrefix && i + len < size) {
      UInt32 next = 0;
      UPInt nextLen = DecodeUtf8(p + i + len, size - i - len, &next);
      if (nextLen == 0) nextLen = 1;
      buffer.Append(text + i + len, SPInt(nextLen));
      i += len + nextLen;
      continue;
    }
    if (len == 3 && cp >= kByteBase && cp < kLiteralPrefix) {
      const char byte = char(cp - kByteBase);
      buffer.Append(&byte, 1);
    } else {
      buffer.Append(text + i, SPInt(len));
    }
    i += len;
  }
  out->Assign(buffer.ToCStr(), buffer.GetSize());
}

const char* GetSaveValueElementName(SInt32 kind) {
  return kind >= 0 && kind < kSaveValue_KindCount ? kKindNames[kind] : nullptr;
}

bool FindSaveValueKind(const String& name, SaveValueKind* kindOut) {
  for (SInt32 k = 0; k < kSaveValue_KindCount; ++k) {
    if (name == kKindNames[k]) {
      *kindOut = SaveValueKind(k);
      return true;
    }
  }
  return false;
}

}  // namespace App
}  // namespace Ambrel
