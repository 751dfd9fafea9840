// The Date class: a time value in milliseconds since the epoch (UTC) and
// the local offset in force when the object was made. Calendar
// arithmetic, the text forms and the parser are pure functions on those
// two numbers. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_DATECLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_DATECLASS_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

class DateObject : public ScriptInstance {
 public:
  explicit DateObject(TypeTraits* traits) : ScriptInstance(traits) {}
  // The constructor body: now, a text or number, or components.
  void InitInstance(UInt32 argc, Value* argv) override;

  // The Date held by v; null for other values.
  static DateObject* FromValue(const Value& v);

  SInt32 GetOffsetMs() const { return mOffsetMs; }
  void SetOffsetMs(SInt32 offsetMs) { mOffsetMs = offsetMs; }
  double GetTime() const { return mTime; }
  void SetTime(double t) { mTime = t; }
  bool IsPrototype() const { return mIsPrototype; }
  void MarkPrototype() { mIsPrototype = true; }

 private:
  SInt32 mOffsetMs = 0;  // local minus UTC
  double mTime = 0.0;    // NaN or a whole number
  bool mIsPrototype = false;
};

namespace DateMath {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;

// Truncation toward zero into 32 bits; NaN gives 0, beyond the range the
// nearest bound.
SInt32 ToInt32Saturated(double d);
bool IsLeapYear(SInt32 year);
double DayFromYear(double year);
// Whole-number year; NaN for NaN.
double YearFromTime(double t);
double MonthFromTime(double t);
double DateFromTime(double t);
double WeekDay(double t);
// floor(t / unit) mod range, made non-negative.
double TimeField(double t, double unit, double range);
double MakeTime(double h, double m, double s, double ms);
double MakeDay(double year, double month, double date);
// NaN for NaN or infinite, else truncated toward zero.
double FinishTime(double x);

// The current time value and the local offset (ms, daylight saving
// included) read now.
double CurrentTime();
SInt32 CurrentOffsetMs();

// The text parsed with defaultOffsetMs for texts without a zone; NaN when
// it does not parse.
double ParseText(const char* text, UPInt size, double defaultOffsetMs);

enum TextForm { kForm_Full, kForm_Date, kForm_Time, kForm_Utc };
// Writes the text form (NUL-terminated) into out; returns its length.
// "Invalid Date" for NaN. size of at least 128 holds every form.
UPInt FormatText(char* out, UPInt size, double t, SInt32 offsetMs, TextForm form);

}  // namespace DateMath

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_DATECLASS_H
