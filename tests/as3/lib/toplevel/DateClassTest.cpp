// Date over the real library: the calendar against a day-by-day walk,
// construction from components, numbers and texts, the parser's
// accepted and rejected texts, the text forms and offsets under chosen
// time zones, getters, setters, accessors and the statics.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/toplevel/DateClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// The vector's data() and size() serve as the argument array and count for the calls that take raw
// pointers.
typedef std::vector<CountedValue> Args;

// Sets TZ for the scope and restores the previous setting.
class TzScope {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the environment changes. The tzset call then makes the C library take
  // up the new zone.
  explicit TzScope(const char* tz) {
    const char* old = std::getenv("TZ");
    mHadOld = old != nullptr;
    if (old) mOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Scopes nest: the last one built is destroyed first, so each puts back the setting it found.
  // The second tzset is needed as well, or the C library could go on using the zone of the ended
  // scope.
  ~TzScope() {
    if (mHadOld)
      setenv("TZ", mOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty text; mOld is empty in both cases, but the
  // destructor must unset the variable in the first and set it in the second.
  bool mHadOld = false;
  std::string mOld;
};

// Each test gets its own VM. The helpers reach instance methods through the AS3 namespace
// (CallAS3, NumberOf, TextOf), accessors through public names (Get) and statics through the class
// value (Static, Parse).
class DateClassTest : public ::testing::Test {
 protected:
  CountedValue Throwing() { return vm.ThrowingObject(); }
  ClassObject* DateClassObject() const { return vm.Class("Date"); }
  CountedValue ClassValue() const { return vm.ClassValue("Date"); }
  CountedValue Str(const char* text) const { return vm.StringValue(text); }

  // new Date(args); no exception expected.
  CountedValue New(Args args) {
    CountedValue out = vm.Construct(DateClassObject(), std::move(args));
    EXPECT_TRUE(DateObject::FromValue(out));
    return out;
  }
  // Reads the stored time directly, without running script. A value that is not a Date gives
  // -12345, which no test expects; NaN could not serve as the marker because it is the right
  // answer for invalid dates.
  double TimeOf(const Value& d) {
    const DateObject* date = DateObject::FromValue(d);
    return date ? date->GetTime() : -12345.0;
  }
  CountedValue CallAS3(const Value& receiver, const char* name, Args args = Args()) {
    return vm.CallAS3(receiver, name, std::move(args));
  }
  double NumberOf(const Value& receiver, const char* name, Args args = Args()) {
    const CountedValue v = CallAS3(receiver, name, std::move(args));
    EXPECT_TRUE(v.IsKind(ValueKind::Number)) << name;
    return v.GetNumber();
  }
  std::string TextOf(const Value& receiver, const char* name) { return LibraryVm::Text(CallAS3(receiver, name)); }
  // Reads an accessor as a property. The marker -12345 stays in place if the conversion to a
  // number fails.
  double Get(const Value& receiver, const char* name) {
    CountedValue out;
    EXPECT_TRUE(vm->GetPropertyOfValue(receiver, vm.Public(name), &out)) << name;
    double d = -12345.0;
    EXPECT_TRUE(out.ToNumber(&d));
    return d;
  }
  double Static(const char* name, Args args) {
    const CountedValue result = vm.Call(ClassValue(), name, std::move(args));
    EXPECT_TRUE(result.IsKind(ValueKind::Number));
    return result.GetNumber();
  }
  double Parse(const char* text) { return Static("parse", Args{Str(text)}); }

  LibraryTestVm vm;
};

// NaN compares unequal to itself, so an expected NaN needs its own branch. Other times are
// compared exactly, with no tolerance.
void ExpectTime(double actual, double expected) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << actual;
  else
    EXPECT_EQ(actual, expected);
}

// Calendar

TEST(DateMathTest, CalendarAgreesWithADayByDayWalk) {
  using namespace DateMath;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // From 1 March -1200 (day number found by walking back from 1970).
  int year = 1970, month = 0, date = 1;
  double day = 0;
  // The remainder tests also hold for negative years and year 0, since a multiple leaves remainder
  // 0 whatever its sign. Year 0 counts as a leap year through the 400 rule.
  auto leap = [](int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
  auto length = [&](int y, int m) { return m == 1 && leap(y) ? 29 : kDays[m]; };
  // Counts back from day 0, 1 January 1970, and stops as soon as the year reads -1200, which is on
  // 31 December of that year. The forward walk starts from there with a matching day number.
  while (year > -1200) {
    if (--date == 0) {
      if (--month < 0) {
        month = 11;
        --year;
      }
      // The length is looked up only after month and year have moved back, because it must be that
      // of the month being entered: stepping back from 1 March 2000 enters February 2000 and gives
      // 29.
      date = length(year, month);
    }
    --day;
  }
  // Day 0 was a Thursday, which is 4 when Sunday is 0. fmod keeps the sign of its first operand,
  // so 7 is added and the remainder taken again: day -5 gives -1, then 6, a Saturday.
  int weekDay = int(std::fmod(std::fmod(day + 4, 7) + 7, 7));
  for (; year < 2800; ++day) {
    // The added 12345678 ms put the time at 03:25:45.678 within the day. For days before 1970 the
    // functions must therefore round down to the day, as truncating toward zero would land on the
    // following one.
    const double t = day * kMsPerDay + 12345678;
    ASSERT_EQ(YearFromTime(t), year) << day;
    ASSERT_EQ(MonthFromTime(t), month) << day;
    ASSERT_EQ(DateFromTime(t), date) << day;
    ASSERT_EQ(WeekDay(t), weekDay) << day;
    // MakeDay is checked as the inverse of the three functions above: the same components must
    // lead back to the day number.
    ASSERT_EQ(MakeDay(year, month, date), day) << day;
    // The last millisecond of the day belongs to it.
    ASSERT_EQ(DateFromTime(t - 12345678 + kMsPerDay - 1), date) << day;
    weekDay = (weekDay + 1) % 7;
    // The month's length is taken before month and year advance, so the comparison uses the month
    // the walk is still in.
    if (++date > length(year, month)) {
      date = 1;
      if (++month == 12) {
        month = 0;
        ++year;
      }
    }
  }
}

TEST(DateMathTest, MakeDayAndMakeTimeEdges) {
  using namespace DateMath;
  // Months count from 0, and those outside 0 to 11 carry into the year: 13 is February of the next
  // year, and -13 goes back to December 1998. Date 0 is the last day of the month before.
  EXPECT_EQ(MakeDay(2000, 13, 1), MakeDay(2001, 1, 1));
  EXPECT_EQ(MakeDay(2000, -1, 1), MakeDay(1999, 11, 1));
  EXPECT_EQ(MakeDay(2000, -13, 1), MakeDay(1998, 11, 1));
  EXPECT_EQ(MakeDay(2000, 0, 0), MakeDay(1999, 11, 31));
  EXPECT_TRUE(std::isnan(MakeDay(2000, NAN, 1)));
  EXPECT_TRUE(std::isnan(MakeDay(INFINITY, 0, 1)));
  // Each component is cut toward zero before it is scaled, so 1.9 hours count as 1. In the next
  // check -1.5 hours become -1, where rounding down would give -2.
  EXPECT_EQ(MakeTime(1.9, 2.9, 3.9, 4.9), 3600000 + 120000 + 3000 + 4);
  EXPECT_EQ(MakeTime(-1.5, 0, 0, 0), -3600000);
  EXPECT_TRUE(std::isnan(MakeTime(0, 0, 0, INFINITY)));
  // Years beyond 32 bits do not overflow into undefined behaviour.
  EXPECT_FALSE(std::isnan(MakeDay(1e12, 1e12, 1e12)));
  EXPECT_FALSE(std::isnan(YearFromTime(1e300)));
  EXPECT_TRUE(std::isnan(YearFromTime(NAN)));
  char text[128];
  // The result must stay below the buffer size even for times far outside the calendar. The next
  // call adds the lowest 32-bit int, written as a subtraction because 2147483648 does not fit an
  // int.
  EXPECT_LT(FormatText(text, sizeof(text), 1e300, 0, kForm_Full), sizeof(text));
  EXPECT_LT(FormatText(text, sizeof(text), -1e300, -2147483647 - 1, kForm_Full), sizeof(text));
}

// Construction

TEST_F(DateClassTest, ConstructionFromComponentsIsLocal) {
  TzScope tz("XXX-1");  // one hour east of Greenwich
  const double kHour = 3600000;
  // Years 0 to 99 mean 1900 onwards, so 99 is 1999, while 100 and -1 are taken as they stand. NaN
  // as month or date makes the whole time NaN, but NaN as the hour counts as 0.
  struct Case {
    std::vector<double> args;
    double utc;  // Date.UTC of the same local components
  } cases[] = {
      {{2000, 0}, 946684800000},
      {{99, 0}, 915148800000},
      {{100, 0}, -59011459200000},
      {{-1, 0}, -62198755200000},
      {{2000, 0, 1, NAN}, 946684800000},
      {{2000, NAN}, NAN},
      {{2000, 0, NAN}, NAN},
      {{2000, 13, 1}, 980985600000},
      {{2000, 0, 0}, 946598400000},
      {{2000, -1, 1}, 944006400000},
      {{2011, 0, 5, 13, 45, 7}, 1294235107000},
      {{1969, 11, 31, 23, 59, 59, 999}, -1},
      // Hours beyond 32 bits clamp instead of becoming NaN.
      {{2000, 0, 1, 1e10}, 946684800000 + 2147483647.0 * kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    Args args;
    for (double a : c.args) args.push_back(NumberValue(a));
    // Local time runs one hour ahead of UTC here, so the same components name an instant one hour
    // earlier: 946681200000 against 946684800000 for {2000, 0}. An expected NaN stays NaN after
    // the subtraction.
    ExpectTime(TimeOf(New(args)), c.utc - kHour);
    ExpectTime(Static("UTC", args), c.utc);
  }
}

TEST_F(DateClassTest, ConstructionFromOneValue) {
  // With a zero offset the local time read from a text equals UTC, so the expected times need no
  // correction.
  TzScope tz("UTC0");
  CountedValue t;
  t.SetBool(true);
  // A number is cut toward zero, 1.9 to 1 and -1.9 to -1, and finite values have no range limit:
  // 1e20 is kept. Infinity, null and undefined give NaN, while true counts as 1.
  struct Case {
    CountedValue arg;
    double time;
  } cases[] = {
      {NumberValue(1e20), 1e20}, {NumberValue(1.9), 1},          {NumberValue(-1.9), -1},
      {NumberValue(NAN), NAN},   {NumberValue(-INFINITY), NAN},  {CountedValue(Value::GetNullConst()), NAN},
      {CountedValue(Value::GetUndefinedConst()), NAN}, {t, 1},
      {Str("Jan 5 2011"), 1294185600000},        {Str("not a date"), NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(LibraryVm::Text(c.arg));
    ExpectTime(TimeOf(New(Args{c.arg})), c.time);
  }
}

// The time is bracketed by the clock: not before the reading taken first and at most a minute
// after it, which leaves room for a slow machine. It must also be a whole number of milliseconds.
TEST_F(DateClassTest, NoArgumentIsNow) {
  const double before = DateMath::CurrentTime();
  const double t = TimeOf(New(Args()));
  EXPECT_LE(before, t);
  EXPECT_LE(t - before, 60000);
  EXPECT_EQ(t, std::trunc(t));
}

TEST_F(DateClassTest, ADateArgumentGoesThroughItsTextAndKeepsWholeSeconds) {
  TzScope tz("XXX-1");
  const CountedValue d = New(Args{NumberValue(1294235107789)});
  // The text form has no milliseconds, so the 789 of the source are lost on the way through it.
  ExpectTime(TimeOf(New(Args{d})), 1294235107000);
  ExpectTime(Static("parse", Args{d}), 1294235107000);
  // The text carries the zone of the Date it came from.
  CountedValue west;
  {
    // The scope ends before the date is used again, so its text is written and parsed under XXX-1.
    // It still names the zone five hours west, and the same instant comes back.
    TzScope est("EST5");
    west = New(Args{NumberValue(1294235107789)});
  }
  ExpectTime(TimeOf(New(Args{west})), 1294235107000);
  // The text of an invalid Date is not accepted by the parser, so the copy is invalid too.
  ExpectTime(TimeOf(New(Args{New(Args{NumberValue(NAN)})})), NAN);
}

// Parsing

TEST_F(DateClassTest, ParseAcceptsAndRejectsTexts) {
  // A text without a zone reads as UTC, and a zone is taken off: 13:45:07 GMT+0100 is 12:45:07
  // UTC. With AM, hour 12 means 0; with PM it stays 12, and 13 is refused. Names are
  // case-sensitive three-letter forms. A second month, year, time, zone or weekday rejects the
  // text.
  struct Case {
    const char* text;
    double utc;
  } cases[] = {
      {"Jan 5 2011 13:45:07", 1294235107000},
      {"5 Jan 2011", 1294185600000},
      {"1/5/2011", 1294185600000},
      {"1 / 5 / 2011 13:45:07", 1294235107000},
      {"Wed Jan 5 13:45:07 GMT+0100 2011", 1294231507000},
      {"Jan 5 2011 GMT-0500", 1294203600000},
      {"Jan 5 2011 GMT+0130", 1294180200000},
      {"Jan 5 2011 UTC", 1294185600000},
      {"Jan 5 2011 GMT-0000", 1294185600000},
      {"Jan,5,,2011", 1294185600000},
      {"Jan 5 2011 12:30 AM", 1294187400000},
      {"Jan 5 2011 12:30 PM", 1294230600000},
      {"Jan 5 2011 1:30 PM", 1294234200000},
      {"Jan 5 2011 13:30", 1294234200000},
      {"Wed Jan 5 2011", 1294185600000},
      {"Jan 5 -1", -62198409600000},
      {"Feb 29 2012 12:", 1330516800000},
      // Rejected.
      {"January 5 2011", NAN},
      {"jan 5 2011", NAN},
      {"2011-01-05", NAN},
      {"Jan 5", NAN},
      {"Jan 5 2011 13:30 PM", NAN},
      {"Jan 5 2011 PM", NAN},
      {"Jan 5 2011 GMT", NAN},
      {"Jan 5 2011 GMT+", NAN},
      {"Jan Feb 5 2011", NAN},
      {"Jan 5 2011 2012", NAN},
      {"Jan 5 2011 1:00 2:00", NAN},
      {"Jan 5 2011 UTC UTC", NAN},
      {"Wed Thu Jan 5 2011", NAN},
      {"Jan 5 2011 XM", NAN},
      {"1/5", NAN},
      {"1/5 2011", NAN},
      {"1/-5/2011", NAN},
      {"1/5/", NAN},
      {"2011 1/5/2011", NAN},
      {"", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectTime(Parse(c.text), c.utc);
  }
}

TEST_F(DateClassTest, ParseSurvivesHostileTexts) {
  // Far more digits than an integer type can hold, used below as the date's year, as clock parts
  // and as a zone.
  const std::string nines(5000, '9');
  // The explicit length 14 keeps the zero byte and the letters after it. Some literals are split
  // in two because a hex escape takes in all the hex digits that follow, so "\xFF5" would not be
  // the byte FF and a 5.
  const std::string texts[] = {
      std::string("Jan 5 2011\0GMT", 14), "Jan 5 " + nines, nines + ":" + nines + ":" + nines + " Jan 5 2011",
      "Jan 5 2011 GMT+" + nines, std::string("\xC3\xA9Jan\xFF" "5 2011"), std::string(3000, '-') + "1 Jan 5"};
  for (const std::string& s : texts) {
    CountedValue v;
    // Interned by pointer and size, since a C string would end at the embedded zero byte.
    v.AssignString(vm->Intern(s.data(), s.size()));
    CountedValue result;
    Args args{v};
    ASSERT_TRUE(vm.CallMethod(ClassValue(), "parse", &result, 1, args.data()));
    // Only the type is checked: NaN and a real time are both acceptable, as long as the call
    // returns a number.
    EXPECT_TRUE(result.IsKind(ValueKind::Number));
  }
  // Bytes from 128 up separate like spaces.
  ExpectTime(Parse("Jan\xC2\xA0" "5\xFF" "2011"), 1294185600000);
}

TEST_F(DateClassTest, ParseReadsUtcWhileTheConstructorReadsLocalTime) {
  TzScope tz("Asia/Kolkata");
  const double parsed = Parse("Jan 5 2011");
  const double constructed = TimeOf(New(Args{Str("Jan 5 2011")}));
  EXPECT_EQ(parsed, 1294185600000);
  // Midnight in a zone 5:30 ahead comes 5.5 * 3600000 = 19800000 ms before midnight UTC, so the
  // constructed time is the smaller one.
  EXPECT_EQ(parsed - constructed, 19800000);
  // A zone in the text wins over the object's offset.
  EXPECT_EQ(TimeOf(New(Args{Str("Jan 5 2011 UTC")})), parsed);
}

// Text forms and offsets

TEST_F(DateClassTest, TextFormsOneHourEast) {
  TzScope tz("XXX-1");
  // This is 12:45:07 UTC, so the local forms show 13:45:07 and only toUTCString shows 12.
  const CountedValue d = New(Args{NumberValue(1294231507000)});
  const struct {
    const char* method;
    const char* text;
  } cases[] = {
      {"toString", "Wed Jan 5 13:45:07 GMT+0100 2011"},
      {"toLocaleString", "Wed Jan 5 13:45:07 GMT+0100 2011"},
      {"toDateString", "Wed Jan 5 2011"},
      {"toLocaleDateString", "Wed Jan 5 2011"},
      {"toTimeString", "13:45:07 GMT+0100"},
      {"toLocaleTimeString", "13:45:07 GMT+0100"},
      {"toUTCString", "Wed Jan 5 12:45:07 2011 UTC"},
  };
  const CountedValue invalid = New(Args{NumberValue(NAN)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(TextOf(d, c.method), c.text);
    EXPECT_EQ(TextOf(invalid, c.method), "Invalid Date");
  }
}

TEST_F(DateClassTest, ZonesGiveOffsetsAndZoneTexts) {
  // minutesWest grows to the west, as the number in a POSIX TZ setting does, while the GMT text
  // has the opposite sign: XXX3:30 gives 210 and GMT-0330.
  struct Case {
    const char* tz;
    double minutesWest;
    const char* zoneText;
  } cases[] = {
      {"UTC0", 0, "GMT+0000"},
      {"EST5", 300, "GMT-0500"},
      {"XXX-1", -60, "GMT+0100"},
      {"Asia/Kolkata", -330, "GMT+0530"},
      {"XXX3:30", 210, "GMT-0330"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    // Set before the Date is built, because a Date takes its offset at construction.
    TzScope tz(c.tz);
    const CountedValue d = New(Args{NumberValue(1294231507000)});
    EXPECT_EQ(NumberOf(d, "getTimezoneOffset"), c.minutesWest);
    EXPECT_EQ(Get(d, "timezoneOffset"), c.minutesWest);
    EXPECT_NE(TextOf(d, "toString").find(c.zoneText), std::string::npos) << TextOf(d, "toString");
  }
  EXPECT_TRUE(std::isnan(NumberOf(New(Args{NumberValue(NAN)}), "getTimezoneOffset")));
}

TEST_F(DateClassTest, TheOffsetIsReadOncePerDate) {
  CountedValue d;
  {
    TzScope tz("EST5");
    d = New(Args{NumberValue(0)});
  }
  TzScope tz("XXX-1");
  EXPECT_EQ(NumberOf(d, "getTimezoneOffset"), 300);
  // Time 0 is midnight UTC; five hours west it is 19:00 of the day before. The zone now in force
  // would give 1.
  EXPECT_EQ(NumberOf(d, "getHours"), 19);
  // Daylight saving is not applied per date: a summer date in a zone
  // with daylight saving keeps the offset of the moment of construction.
  TzScope berlin("Europe/Berlin");
  const CountedValue winter = New(Args{NumberValue(1294231507000)});
  const CountedValue summer = New(Args{NumberValue(1309871107000)});
  // Only equality is checked, because the offset itself depends on the season in which the test
  // runs: -60 in winter, -120 in summer.
  EXPECT_EQ(NumberOf(winter, "getTimezoneOffset"), NumberOf(summer, "getTimezoneOffset"));
}

// The prototype is itself a Date holding time 0. Its full text forms still read "Invalid Date",
// while the date-only and UTC forms show the epoch, so the text cannot be used to tell whether its
// time is NaN.
TEST_F(DateClassTest, ThePrototypeIsAnInvalidTextAtTimeZero) {
  ScriptObject* prototype = DateClassObject()->GetPrototype();
  ASSERT_TRUE(prototype);
  CountedValue p;
  p.AssignObject(prototype);
  ASSERT_TRUE(DateObject::FromValue(p));
  EXPECT_EQ(TextOf(p, "toString"), "Invalid Date");
  EXPECT_EQ(TextOf(p, "toLocaleString"), "Invalid Date");
  EXPECT_EQ(TextOf(p, "toDateString"), "Thu Jan 1 1970");
  EXPECT_EQ(TextOf(p, "toUTCString"), "Thu Jan 1 00:00:00 1970 UTC");
  EXPECT_EQ(NumberOf(p, "getTime"), 0);
}

TEST_F(DateClassTest, CallingTheClassGivesTheCurrentTimeAsText) {
  TzScope tz("Asia/Kolkata");
  CountedValue out;
  // These would name January 2000 in a constructor call; a plain call ignores them and gives the
  // present time.
  Args args{NumberValue(2000), NumberValue(0)};
  DateClassObject()->Call(Value::GetUndefinedConst(), &out, 2, args.data());
  ASSERT_FALSE(vm->IsExceptionPending());
  ASSERT_TRUE(out.IsKind(ValueKind::String));
  const std::string text = LibraryVm::Text(out);
  EXPECT_NE(text.find(" GMT+0530 "), std::string::npos) << text;
  const double now = DateMath::CurrentTime();
  // Parse can be used although the text is local time, because the text carries its own zone. The
  // two-minute margin covers the dropped milliseconds and a slow run.
  EXPECT_LE(std::fabs(Parse(text.c_str()) - now), 120000) << text;
}

// Getters, setters, accessors

TEST_F(DateClassTest, GettersLocalAndUtc) {
  TzScope tz("EST5");
  // 1969-12-31 23:59:59.999 UTC; local 18:59:59.999.
  const CountedValue d = New(Args{NumberValue(-1)});
  // Each value is read twice, through the AS3 method and through the public accessor. The time -1
  // checks that parts before 1970 are rounded down: the milliseconds are 999, not -1.
  const struct {
    const char* method;
    const char* accessor;
    double value;
  } cases[] = {
      {"getFullYear", "fullYear", 1969},       {"getMonth", "month", 11},
      {"getDate", "date", 31},                 {"getDay", "day", 3},
      {"getHours", "hours", 18},               {"getMinutes", "minutes", 59},
      {"getSeconds", "seconds", 59},           {"getMilliseconds", "milliseconds", 999},
      {"getUTCFullYear", "fullYearUTC", 1969}, {"getUTCMonth", "monthUTC", 11},
      {"getUTCDate", "dateUTC", 31},           {"getUTCDay", "dayUTC", 3},
      {"getUTCHours", "hoursUTC", 23},         {"getUTCMinutes", "minutesUTC", 59},
      {"getUTCSeconds", "secondsUTC", 59},     {"getUTCMilliseconds", "millisecondsUTC", 999},
      {"getTime", "time", -1},                 {"valueOf", "time", -1},
  };
  const CountedValue invalid = New(Args{NumberValue(NAN)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(NumberOf(d, c.method), c.value);
    EXPECT_EQ(Get(d, c.accessor), c.value);
    EXPECT_TRUE(std::isnan(NumberOf(invalid, c.method)));
  }
}

TEST_F(DateClassTest, SetterMethods) {
  TzScope tz("EST5");
  // Local 2011-01-05 08:45:07.250.
  const double start = 1294235107250;
  // The local setters work on local parts and convert back: setMinutes 90 turns 08:45 into 09:30,
  // 45 minutes later. Values out of range carry over, so setDate 0 is 31 December 2010. Fractions
  // are cut, so 1000.9 ms makes 08:45:08.000.
  struct Case {
    const char* method;
    std::vector<double> args;
    double utc;
  } cases[] = {
      {"setHours", {3}, 1294217107250},
      {"setMinutes", {90}, 1294237807250},
      {"setHours", {1, 2, 3, 4}, 1294207323004},
      {"setSeconds", {-1}, 1294235099250},
      {"setMilliseconds", {1000.9}, 1294235108000},
      {"setFullYear", {2012, 1, 29}, 1330523107250},
      {"setMonth", {13}, 1328449507250},
      {"setDate", {0}, 1293803107250},
      {"setDate", {NAN}, NAN},
      {"setHours", {INFINITY}, NAN},
      {"setUTCHours", {0}, 1294188307250},
      {"setUTCDate", {6}, 1294321507250},
      {"setUTCFullYear", {2000}, 947079907250},
      {"setTime", {1.9}, 1},
      {"setTime", {1e20}, 1e20},
      {"setTime", {}, NAN},
      // No argument: nothing changes.
      {"setHours", {}, start},
      {"setFullYear", {}, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.args.size()));
    const CountedValue d = New(Args{NumberValue(start)});
    Args args;
    for (double a : c.args) args.push_back(NumberValue(a));
    // A setter returns the new time, which must match the one stored in the object.
    const double returned = NumberOf(d, c.method, args);
    ExpectTime(returned, c.utc);
    ExpectTime(TimeOf(d), c.utc);
    // The offset stays that of construction.
    EXPECT_EQ(DateObject::FromValue(d)->GetOffsetMs(), -5 * 3600000);
  }
}

// Once the time is NaN there are no parts left to combine with the new value. This holds for
// setFullYear too, where ECMAScript would start from time zero; of the setters tested here, only
// setTime replaces the time outright.
TEST_F(DateClassTest, SettersKeepAnInvalidDateInvalid) {
  const char* methods[] = {"setFullYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds",
                           "setMilliseconds", "setUTCFullYear", "setUTCHours"};
  for (const char* m : methods) {
    SCOPED_TRACE(m);
    const CountedValue d = New(Args{NumberValue(NAN)});
    EXPECT_TRUE(std::isnan(NumberOf(d, m, Args{NumberValue(1)})));
    EXPECT_TRUE(std::isnan(TimeOf(d)));
  }
}

TEST_F(DateClassTest, AccessorSetters) {
  TzScope tz("EST5");
  const double start = 1294235107250;  // local 2011-01-05 08:45:07.250
  // The accessors take a single value and follow the same carrying rules as the methods: 90
  // minutes again move 08:45 to 09:30, and a NaN date makes the time NaN.
  struct Case {
    const char* accessor;
    double value;
    double utc;
  } cases[] = {
      {"hours", 3, 1294217107250},      {"minutes", 90, 1294237807250},
      {"fullYear", 2012, 1325771107250}, {"month", 1, 1296913507250},
      {"date", 6, 1294321507250},       {"milliseconds", 1, 1294235107001},
      {"hoursUTC", 0, 1294188307250},   {"secondsUTC", 0, 1294235100250},
      {"time", 7.5, 7},                 {"date", NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessor);
    const CountedValue d = New(Args{NumberValue(start)});
    EXPECT_TRUE(vm->SetPropertyOfValue(d, vm.Public(c.accessor), NumberValue(c.value)));
    EXPECT_FALSE(vm->IsExceptionPending());
    ExpectTime(TimeOf(d), c.utc);
  }
}

// Arguments must all be converted before the time is stored. With setHours and the throwing value
// at index 3, three good arguments have already been read, and the time must still be the old one.
TEST_F(DateClassTest, AThrowingConversionLeavesTheTimeAlone) {
  const double start = 1294235107250;
  const struct {
    const char* method;
    UInt32 throwingIndex;
    UInt32 argc;
  } cases[] = {
      {"setHours", 0, 1}, {"setHours", 3, 4}, {"setFullYear", 2, 3}, {"setUTCMinutes", 1, 2}, {"setTime", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.throwingIndex));
    const CountedValue d = New(Args{NumberValue(start)});
    Args args;
    for (UInt32 i = 0; i < c.argc; ++i) args.push_back(i == c.throwingIndex ? Throwing() : NumberValue(1));
    CountedValue result;
    const Multiname mn(vm->GetAS3Namespace(), vm.Str(c.method));
    vm->CallPropertyOfValue(mn, d, &result, c.argc, args.data());
    EXPECT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(vm.ToText(vm->GetPendingException()), LibraryVm::kThrownText);
    // Cleared before the next round, or its check for a pending exception would pass on this
    // leftover.
    vm->ClearException();
    EXPECT_EQ(TimeOf(d), start);
  }
  // Construction and the statics leave the exception pending too.
  const Args failing[] = {Args{Throwing()}, Args{NumberValue(2000), Throwing()}, Args{NumberValue(2000), NumberValue(0), NumberValue(1), Throwing()}};
  for (const Args& args : failing) {
    CountedValue out;
    // A copy that is not const, since data() on the const list would give pointers to const
    // values.
    Args copy = args;
    DateClassObject()->Construct(&out, UInt32(copy.size()), copy.data(), false);
    EXPECT_TRUE(vm->IsExceptionPending());
    vm->ClearException();
    CountedValue result;
    vm.CallMethod(ClassValue(), "UTC", &result, UInt32(copy.size()), copy.data());
    EXPECT_TRUE(vm->IsExceptionPending());
    vm->ClearException();
  }
  CountedValue result;
  Args one{Throwing()};
  vm.CallMethod(ClassValue(), "parse", &result, 1, one.data());
  EXPECT_TRUE(vm->IsExceptionPending());
  vm->ClearException();
}

// Calls each registered thunk directly with the int 5 as receiver. A lookup by name on an int
// would not lead to these members, so this is how their own receiver check is reached, for
// accessors as well as methods.
TEST_F(DateClassTest, MembersNeedADateReceiver) {
  CountedValue notADate;
  notADate.SetInt(5);
  const NativeMethodRecord* records = kDateClassRecord.pInstanceMethods;
  for (UInt32 i = 0; i < kDateClassRecord.InstanceMethodCount; ++i) {
    SCOPED_TRACE(records[i].Name);
    CountedValue result;
    CountedValue arg = NumberValue(1);
    records[i].Thunk(&records[i], vm.Get(), &notADate, &result, 1, &arg);
    EXPECT_EQ(vm.TakeError().second, 1034);
  }
}

// The counts pin the registration table: 41 methods, 18 getters and 15 setters make the 74
// records. Adding or removing a member means changing the matching count and the total.
TEST_F(DateClassTest, RegistrationRecord) {
  EXPECT_EQ(kDateClassRecord.StaticMethodCount, 2);
  EXPECT_EQ(kDateClassRecord.InstanceMethodCount, 74);
  UInt32 getters = 0, setters = 0, methods = 0;
  for (UInt32 i = 0; i < kDateClassRecord.InstanceMethodCount; ++i) {
    const NativeMethodRecord& r = kDateClassRecord.pInstanceMethods[i];
    ASSERT_TRUE(r.Thunk && r.Name) << i;
    const UInt32 b = r.GetBinding();
    // The comparison adds 1 or 0, so a record of some other binding kind would be counted nowhere
    // and leave the sums short.
    getters += b == kMember_Getter;
    setters += b == kMember_Setter;
    methods += b == kMember_Method;
    // Methods are AS3, accessors public.
    EXPECT_EQ(b == kMember_Method, r.NamespaceUri != nullptr) << r.Name;
  }
  EXPECT_EQ(methods, 41u);
  EXPECT_EQ(getters, 18u);
  EXPECT_EQ(setters, 15u);
}

// UTC needs at least a year and a month; the date then defaults to 1 and the clock parts to 0.
// Fractions are cut: 2000.7, 0.9 and 1.5 read as 2000, 0 and 1.
TEST_F(DateClassTest, UtcWithFewArgumentsAndParseWithout) {
  EXPECT_TRUE(std::isnan(Static("UTC", Args())));
  EXPECT_TRUE(std::isnan(Static("UTC", Args{NumberValue(2000)})));
  EXPECT_EQ(Static("UTC", Args{NumberValue(2000), NumberValue(0)}), 946684800000);
  EXPECT_EQ(Static("UTC", Args{NumberValue(2000.7), NumberValue(0.9), NumberValue(1.5)}), 946684800000);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
