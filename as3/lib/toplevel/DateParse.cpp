// Date calendar arithmetic, the clock, the text parser and the text
// forms.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "as3/lib/toplevel/DateClass.h"

namespace Ambrel {
namespace AS3 {
namespace DateMath {

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Cumulative day counts at the end of each month.
const int kMonthEnds[2][12] = {{31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                               {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

double PositiveMod(double a, double b) {
  const double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

double TimeFromYear(double y) { return DayFromYear(y) * kMsPerDay; }

// Days before month (0 to 11) in the year.
int DaysBeforeMonth(int month, SInt32 year) { return month == 0 ? 0 : kMonthEnds[IsLeapYear(year)][month - 1]; }

}  // namespace

SInt32 ToInt32Saturated(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return SInt32(-2147483647 - 1);
  return SInt32(d);
}

bool IsLeapYear(SInt32 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

double DayFromYear(double y) {
  return std::floor(365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
                    std::floor((y - 1601) / 400));
}

double YearFromTime(double t) {
  if (!std::isfinite(t)) return NAN;
  const double a = std::floor(t / (365 * kMsPerDay)) + 1970;
  const double b = std::floor(t / (366 * kMsPerDay)) + 1970;
  // The largest year that starts at or before t lies in [lo, hi].
  double lo = (a < b ? a : b) - 1;
  double hi = (a < b ? b : a) + 1;
  for (int i = 0; i < 128 && lo < hi; ++i) {
    const double mid = std::floor(lo + (hi - lo + 1) / 2);
    if (TimeFromYear(mid) <= t)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

double MonthFromTime(double t) {
  const double year = YearFromTime(t);
  if (std::isnan(year)) return NAN;
  const double d = std::floor(t / kMsPerDay) - DayFromYear(year);
  const int* ends = kMonthEnds[IsLeapYear(ToInt32Saturated(year))];
  int month = 0;
  while (month < 11 && ends[month] <= d) ++month;
  return month;
}

double DateFromTime(double t) {
  const double year = YearFromTime(t);
  if (std::isnan(year)) return NAN;
  const double d = std::floor(t / kMsPerDay) - DayFromYear(year);
  const int month = int(MonthFromTime(t));
  return d + 1 - DaysBeforeMonth(month, ToInt32Saturated(year));
}

double WeekDay(double t) {
  if (!std::isfinite(t)) return NAN;
  return PositiveMod(std::floor(t / kMsPerDay) + 4, 7);
}

double TimeField(double t, double unit, double range) {
  if (!std::isfinite(t)) return NAN;
  return PositiveMod(std::floor(t / unit), range);
}

double MakeTime(double h, double m, double s, double ms) {
  if (!std::isfinite(h + m + s + ms)) return NAN;
  return std::trunc(h) * kMsPerHour + std::trunc(m) * kMsPerMinute + std::trunc(s) * kMsPerSecond + std::trunc(ms);
}

double MakeDay(double year, double month, double date) {
  if (!std::isfinite(year + month + date)) return NAN;
  const SInt64 m = ToInt32Saturated(month);
  const SInt64 yearFloor = m >= 0 ? m / 12 : -((-m + 11) / 12);
  const SInt64 y = SInt64(ToInt32Saturated(year)) + yearFloor;
  const int mn = int(m - yearFloor * 12);
  // The leap-year rule repeats every 400 years.
  const SInt32 cycleYear = SInt32(y % 400);
  return DayFromYear(double(y)) + DaysBeforeMonth(mn, cycleYear) + ToInt32Saturated(date) - 1;
}

double FinishTime(double x) { return std::isfinite(x) ? std::trunc(x) : NAN; }

double CurrentTime() {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0.0;
  return double(SInt64(ts.tv_sec) * 1000 + SInt64(ts.tv_nsec / 1000) / 1000);
}

SInt32 CurrentOffsetMs() {
  tzset();
  const time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return SInt32(local.tm_gmtoff * 1000);
}

// Parsing

namespace {

bool IsDigit(UInt8 c) { return c >= '0' && c <= '9'; }
bool IsSeparator(UInt8 c) { return (c >= 1 && c <= 32) || c == ',' || c >= 128; }
bool IsWordEnd(UInt8 c) { return c <= 32 || c >= 128 || c == ',' || c == '-' || c == '+'; }

struct ParseRecord {
  bool Valid = true;
  bool YearSeen = false;
  bool MonthSeen = false;
  bool DaySeen = false;
  bool TimeSeen = false;
  bool ZoneSeen = false;
  double Month = -1;
  double Day = -1;
  double Year = -1;
  int WeekDay = -1;
  double ZoneOffset = 0;
  double Hours = 0;
  double Minutes = 0;
  double Seconds = 0;
};

class DateParser {
 public:
  DateParser(const char* text, UPInt size) : mpText(reinterpret_cast<const UInt8*>(text)), mSize(size) {}

  void Run() {
    while (mRecord.Valid && mPos < mSize) Step();
    if (!(mRecord.YearSeen && mRecord.MonthSeen && mRecord.DaySeen)) mRecord.Valid = false;
  }
  const ParseRecord& GetRecord() const { return mRecord; }

 private:
  bool AtEnd() const { return mPos >= mSize; }
  UInt8 Peek(UPInt ahead = 0) const { return mPos + ahead < mSize ? mpText[mPos + ahead] : 0; }
  bool DigitAt(UPInt ahead) const { return mPos + ahead < mSize && IsDigit(mpText[mPos + ahead]); }
  void Fail() { mRecord.Valid = false; }

  // Separators, and '-' not followed by a digit.
  void SkipSeparators() {
    while (!AtEnd() && (IsSeparator(Peek()) || (Peek() == '-' && !DigitAt(1)))) ++mPos;
  }
  double ReadNumber() {
    double n = 0;
    while (DigitAt(0)) n = n * 10 + (mpText[mPos++] - '0');
    return n;
  }

  void Step() {
    const UInt8 c = Peek();
    if (IsSeparator(c)) {
      ++mPos;
      return;
    }
    if (c == '-') {
      ++mPos;
      if (!DigitAt(0)) return;
      if (mRecord.YearSeen) return Fail();
      mRecord.Year = -ReadNumber();
      mRecord.YearSeen = true;
      return;
    }
    if (IsDigit(c)) return Number();
    Word();
  }

  void Number() {
    const double n = ReadNumber();
    SkipSeparators();
    if (Peek() == ':' && !AtEnd()) return Time(n);
    if (Peek() == '/' && !AtEnd()) return MonthDayYear(n);
    if (!mRecord.DaySeen && n < 32) {
      mRecord.Day = n;
      mRecord.DaySeen = true;
      return;
    }
    if (mRecord.YearSeen) return Fail();
    mRecord.Year = n;
    mRecord.YearSeen = true;
  }

  void Time(double hours) {
    if (mRecord.TimeSeen) return Fail();
    mRecord.Hours = hours;
    mRecord.TimeSeen = true;
    ++mPos;
    SkipSeparators();
    if (!DigitAt(0)) return;
    mRecord.Minutes = ReadNumber();
    if (Peek() != ':' || AtEnd()) return;
    ++mPos;
    SkipSeparators();
    if (DigitAt(0)) mRecord.Seconds = ReadNumber();
  }

  void MonthDayYear(double month) {
    if (mRecord.YearSeen) return Fail();
    mRecord.Month = month - 1;
    ++mPos;
    SkipSeparators();
    if (!DigitAt(0)) return Fail();
    mRecord.Day = ReadNumber();
    SkipSeparators();
    if (AtEnd() || Peek() != '/') return Fail();
    ++mPos;
    SkipSeparators();
    if (!DigitAt(0)) return Fail();
    mRecord.Year = ReadNumber();
    mRecord.YearSeen = mRecord.MonthSeen = mRecord.DaySeen = true;
  }

  static int FindName(const UInt8* word, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
      if (std::memcmp(word, names[i], 3) == 0) return i;
    return -1;
  }

  void Word() {
    const UPInt start = mPos;
    while (!AtEnd() && !IsWordEnd(Peek())) ++mPos;
    const UPInt length = mPos - start;
    const UInt8* word = mpText + start;
    if (length == 2 && word[1] == 'M') {
      if (word[0] == 'A') return Meridian(false);
      if (word[0] == 'P') return Meridian(true);
      return Fail();
    }
    if (length != 3) return Fail();
    if (std::memcmp(word, "GMT", 3) == 0) return GmtZone();
    if (std::memcmp(word, "UTC", 3) == 0) {
      if (mRecord.ZoneSeen) return Fail();
      mRecord.ZoneSeen = true;
      mRecord.ZoneOffset = 0;
      return;
    }
    const int day = FindName(word, kDayNames, 7);
    if (day >= 0) {
      if (mRecord.WeekDay >= 0) return Fail();
      mRecord.WeekDay = day;
      return;
    }
    const int month = FindName(word, kMonthNames, 12);
    if (month < 0 || mRecord.MonthSeen) return Fail();
    mRecord.Month = month;
    mRecord.MonthSeen = true;
  }

  void Meridian(bool pm) {
    if (!mRecord.TimeSeen || mRecord.Hours > 12) return Fail();
    if (!pm && mRecord.Hours == 12) mRecord.Hours = 0;
    if (pm && mRecord.Hours >= 1 && mRecord.Hours <= 11) mRecord.Hours += 12;
  }

  void GmtZone() {
    if (mRecord.ZoneSeen) return Fail();
    const UInt8 sign = Peek();
    if (AtEnd() || (sign != '+' && sign != '-') || !DigitAt(1)) return Fail();
    ++mPos;
    const double v = ReadNumber();
    const double hours = std::floor(v / 100);
    const double minutes = v - hours * 100;
    mRecord.ZoneOffset = (sign == '+' ? 60000.0 : -60000.0) * (minutes + hours * 60);
    mRecord.ZoneSeen = true;
  }

  const UInt8* mpText;
  UPInt mSize;
  UPInt mPos = 0;
  ParseRecord mRecord;
};

}  // namespace

double ParseText(const char* text, UPInt size, double defaultOffsetMs) {
  DateParser parser(text, size);
  parser.Run();
  const ParseRecord& r = parser.GetRecord();
  if (!r.Valid) return NAN;
  const double offset = r.ZoneSeen ? r.ZoneOffset : defaultOffsetMs;
  return FinishTime(MakeDay(r.Year, r.Month, r.Day) * kMsPerDay + MakeTime(r.Hours, r.Minutes, r.Seconds, 0) -
                    offset);
}

// Text forms

UPInt FormatText(char* out, UPInt size, double t, SInt32 offsetMs, TextForm form) {
  if (size == 0) return 0;
  if (std::isnan(t)) {
    const int n = std::snprintf(out, size, "Invalid Date");
    return n < 0 ? 0 : (UPInt(n) < size ? UPInt(n) : size - 1);
  }
  const bool utc = form == kForm_Utc;
  const double a = utc ? t : t + offsetMs;
  const bool withDate = form != kForm_Time;
  const bool withTime = form != kForm_Date;
  UPInt length = 0;
  auto append = [&](int n) {
    if (n > 0) length += UPInt(n);
    if (length >= size) length = size - 1;
  };
  if (withDate)
    append(std::snprintf(out, size, "%s %s %d ", kDayNames[int(WeekDay(a))], kMonthNames[int(MonthFromTime(a))],
                         ToInt32Saturated(DateFromTime(a))));
  if (withTime) {
    const int hours = int(TimeField(a, kMsPerHour, 24));
    const int minutes = int(TimeField(a, kMsPerMinute, 60));
    const int seconds = int(TimeField(a, kMsPerSecond, 60));
    append(std::snprintf(out + length, size - length, "%02d:%02d:%02d", hours, minutes, seconds));
    if (!utc) {
      const SInt32 v = offsetMs / 60000 + (offsetMs / 3600000) * 40;
      append(std::snprintf(out + length, size - length, " %s%04d", v < 0 ? "GMT-" : "GMT+", v < 0 ? -v : v));
    }
  }
  if (withDate) {
    const SInt32 year = ToInt32Saturated(YearFromTime(a));
    append(std::snprintf(out + length, size - length, withTime ? " %d" : "%d", int(year)));
  }
  if (utc) append(std::snprintf(out + length, size - length, " UTC"));
  return length;
}

}  // namespace DateMath
}  // namespace AS3
}  // namespace Ambrel
