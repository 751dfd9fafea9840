// NumberFormat - printf conversions of doubles under the "C" locale.
#include "as3/lib/toplevel/NumberFormat.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

constexpr int kMaxPrecision = 21;

// Switches the calling thread to the "C" numeric conventions while alive.
class CLocaleScope {
 public:
  CLocaleScope() {
    mLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    if (mLocale) mPrevious = uselocale(mLocale);
  }
  ~CLocaleScope() {
    if (!mLocale) return;
    uselocale(mPrevious);
    freelocale(mLocale);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t mLocale = locale_t(0);
  locale_t mPrevious = locale_t(0);
};

}  // namespace

UPInt FormatDouble(char* buffer, UPInt size, double value, DoubleConversion conversion, int precision) {
  if (size < kFormattedNumberSize) {
    if (size) buffer[0] = 0;
    return 0;
  }
  if (precision < 0) precision = 0;
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  // Every NaN writes as "nan" / "NAN", whatever its sign bit.
  if (std::isnan(value)) value = std::fabs(value);
  const char format[] = {'%', '.', '*', char(conversion), 0};
  int n;
  {
    CLocaleScope scope;
    n = std::snprintf(buffer, size, format, precision, value);
  }
  if (n < 0 || UPInt(n) >= size) {
    buffer[0] = 0;
    return 0;
  }
  // Without a "C" locale object the process locale may have written a comma.
  if (void* comma = std::memchr(buffer, ',', UPInt(n))) *static_cast<char*>(comma) = '.';
  return UPInt(n);
}

}  // namespace AS3
}  // namespace Ambrel
