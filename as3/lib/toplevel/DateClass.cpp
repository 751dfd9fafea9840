// Date: the instances, the constructor body, the class object (calling
// it gives the current time as text), Date.parse, Date.UTC and the
// instance members.
#include "as3/lib/toplevel/DateClass.h"

#include <cmath>

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

using namespace DateMath;

namespace {

// Implements Date over two numbers kept in each instance, a time value in UTC milliseconds and a
// local offset in milliseconds. Readers add the offset for the local forms and split the sum into
// components; setters split it the same way, replace some components, join them again and take the
// offset off. The constructor shares its text and component readers with Date.parse and Date.UTC,
// which pass offset 0. When an argument fails to convert, an exception is pending and the stored
// time stays as it was. The record tables at the end bind script names to template instances of a
// few thunks.
constexpr UInt32 kDateInstanceSize = RoundInstanceSize(sizeof(DateObject));
constexpr UInt32 kPublic = 0;
constexpr UPInt kTextSize = 128;

// The order carries meaning. SetComponents adds an index to kYear or kHours to reach the following
// components, and everything up to kDate counts as the day part. kDay and kZone come last because
// they can be read but not set.
enum Component { kYear, kMonth, kDate, kHours, kMinutes, kSeconds, kMilliseconds, kDay, kZone };

// Interns the text form of t into result.
void AssignText(VirtualMachine* vm, Value* result, double t, SInt32 offset, TextForm form) {
  char text[kTextSize];
  const UPInt length = FormatText(text, sizeof(text), t, offset, form);
  const ScriptString s = vm->Intern(text, length);
  // An invalid string means the text could not be interned; result is then left untouched and the
  // exception is the only outcome.
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(s);
}

// Number of the argument, NaN when missing; false with an exception
// pending.
bool NumberArgument(UInt32 argc, const Value* argv, UInt32 index, double* out) {
  // A missing argument is no error: it becomes NaN and the call succeeds.
  if (index >= argc) {
    *out = NAN;
    return true;
  }
  return argv[index].ToNumber(out);
}

// year, month, date, hours, minutes, seconds, milliseconds with offset;
// false with an exception pending.
bool ComponentTime(UInt32 argc, const Value* argv, double offset, double* out) {
  double year, month;
  // Year is converted before month, and the first failure stops the rest, so no further conversion
  // runs with an exception pending.
  if (!NumberArgument(argc, argv, 0, &year) || !NumberArgument(argc, argv, 1, &month)) return false;
  const SInt32 shortYear = ToInt32Saturated(year);
  // Two-digit years belong to the 1900s: 99 becomes 1999, while 100 stays 100. A NaN year stays
  // NaN whichever way the test goes.
  if (shortYear >= 0 && shortYear <= 99) year += 1900;
  // Days of the month count from 1, so a missing date means the first; the time parts below
  // default to 0.
  double date = 1;
  if (argc > 2 && !argv[2].ToNumber(&date)) return false;
  double parts[4] = {0, 0, 0, 0};
  // Argument 3 (hours) lands in parts[0] and argument 6 (milliseconds) in parts[3]; later ones are
  // ignored and not even converted. Each passes through a 32-bit integer, so neither a fraction
  // nor NaN reaches MakeTime. The components are local, so the offset is subtracted at the end:
  // 70, 0 with an offset of 3600000 means 1 January 1970 at midnight local time, which is
  // -3600000.
  for (UInt32 i = 3; i < argc && i < 7; ++i) {
    double v;
    if (!argv[i].ToNumber(&v)) return false;
    parts[i - 3] = ToInt32Saturated(v);
  }
  *out = FinishTime(MakeDay(year, month, date) * kMsPerDay + MakeTime(parts[0], parts[1], parts[2], parts[3]) -
                    offset);
  return true;
}

// The text's time value with offset; false with an exception pending.
// A Date reads as its toString text.
bool ParseValue(VirtualMachine* vm, const Value& v, double offset, double* out) {
  if (const DateObject* d = DateObject::FromValue(v)) {
    char form[kTextSize];
    // The text is written with the source Date's own offset, while offset is what the parser gets.
    // The copy keeps only as much of the time as the full text form carries.
    const UPInt length = FormatText(form, sizeof(form), d->GetTime(), d->GetOffsetMs(), kForm_Full);
    *out = ParseText(form, length, offset);
    return true;
  }
  ScriptString text = vm->GetEmptyString();
  if (!v.ToString(vm, &text)) return false;
  *out = ParseText(text.ToCStr(), text.GetSize(), offset);
  return true;
}

}  // namespace

// DateObject

DateObject* DateObject::FromValue(const Value& v) {
  ScriptObject* o = GetScriptObject(v);
  // The type code is checked before the cast, so any other object, or a value holding none, gives
  // null.
  return o && o->IsOfTypeCode(kTypeCode_Date) ? static_cast<DateObject*>(o) : nullptr;
}

// Chooses by argument count: none keeps the current time, two or more are components, and a single
// one is read by its kind.
void DateObject::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // Offset and current time are stored before any argument is looked at. The conversions below
  // need the offset, and each of them can fail and return early, which leaves the instance at the
  // current time.
  mOffsetMs = CurrentOffsetMs();
  mTime = CurrentTime();
  if (argc == 0) return;
  if (argc >= 2) {
    double t;
    if (ComponentTime(argc, argv, mOffsetMs, &t)) mTime = t;
    return;
  }
  // Handled ahead of the conversions, so that such an argument gives an invalid Date and not a
  // number obtained from it.
  if (IsNullArgument(argv[0])) {
    mTime = NAN;
    return;
  }
  // Another Date goes through its text, as its toString gives it.
  if (FromValue(argv[0])) {
    double t;
    if (ParseValue(vm, argv[0], mOffsetMs, &t)) mTime = t;
    return;
  }
  CountedValue primitive;
  // An object is reduced to a primitive first, and the kind of that primitive decides between text
  // and number.
  if (!argv[0].ToPrimitive(vm, &primitive, 2)) return;
  // Text goes to the date parser even when it looks like a number: the string "0" is parsed as a
  // date, while the number 0 is the time value 0.
  if (primitive.IsKind(ValueKind::String) && !IsNullStringValue(primitive)) {
    double t;
    if (ParseValue(vm, primitive, mOffsetMs, &t)) mTime = t;
    return;
  }
  double n;
  // A number is already a UTC time value, so no offset is applied.
  if (primitive.ToNumber(&n)) mTime = FinishTime(n);
}

namespace {

// On null the TypeError is already pending, and callers return without touching their result.
DateObject* ThisDate(VirtualMachine* vm, const Value& thisValue) {
  DateObject* d = DateObject::FromValue(thisValue);
  if (!d) vm->ThrowTypeError(kError_CoercionFailed);
  return d;
}

// Members

template <TextForm Form, bool PrototypeInvalid>
void TextThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const DateObject* d = ThisDate(vm, *thisValue);
  if (!d) return;
  // With PrototypeInvalid set, the prototype object prints as an invalid date although it stores a
  // time. The table sets it for toString and toLocaleString only; the other forms print the stored
  // time.
  const double t = PrototypeInvalid && d->IsPrototype() ? NAN : d->GetTime();
  AssignText(vm, result, t, d->GetOffsetMs(), Form);
}

void TimeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const DateObject* d = ThisDate(vm, *thisValue)) result->SetNumber(d->GetTime());
}

// Expects a time already shifted to the wanted zone. Time fields are a unit and a modulus: 5400000
// ms is 90 minutes, so hours give 1 and minutes give 30. The zone cannot be found from the time
// alone, so GetThunk answers it before coming here.
double ComponentOf(double a, Component c) {
  switch (c) {
    case kYear:
      return YearFromTime(a);
    case kMonth:
      return MonthFromTime(a);
    case kDate:
      return DateFromTime(a);
    case kDay:
      return WeekDay(a);
    case kHours:
      return TimeField(a, kMsPerHour, 24);
    case kMinutes:
      return TimeField(a, kMsPerMinute, 60);
    case kSeconds:
      return TimeField(a, kMsPerSecond, 60);
    case kMilliseconds:
      return TimeField(a, 1, 1000);
    case kZone:
      break;
  }
  return NAN;
}

// Component and zone are template arguments, so each table row gets its own function and the thunk
// needs nothing from its record.
template <Component C, bool Utc>
void GetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const DateObject* d = ThisDate(vm, *thisValue);
  if (!d) return;
  const double t = d->GetTime();
  if (C == kZone) {
    // The difference comes to the negated offset in minutes: an offset of 3600000 gives -60. Going
    // through t makes an invalid Date answer NaN, which negating the offset directly would not.
    result->SetNumber((t - (t + d->GetOffsetMs())) / kMsPerMinute);
    return;
  }
  result->SetNumber(ComponentOf(Utc ? t : t + d->GetOffsetMs(), C));
}

// Replaces the components from first on by the arguments (at most limit
// of them) and stores the new time value in the Date and in out; false
// when nothing was stored (no argument, or an exception pending).
bool SetComponents(VirtualMachine* vm, const Value& thisValue, Component first, UInt32 limit, bool utc,
                   UInt32 argc, const Value* argv, double* out) {
  DateObject* d = ThisDate(vm, thisValue);
  if (!d) return false;
  *out = d->GetTime();
  // Without arguments the Date is left alone, but out already holds its current time, which the
  // setter methods return.
  if (argc == 0) return false;
  const double offset = utc ? 0 : d->GetOffsetMs();
  const double a = d->GetTime() + offset;
  const bool dayPart = first <= kDate;
  double parts[4];
  const Component base = dayPart ? kYear : kHours;
  const UInt32 partCount = dayPart ? 3 : 4;
  // All components of the group are filled from the present time first, so those the caller does
  // not name keep their values.
  for (UInt32 i = 0; i < partCount; ++i) parts[i] = ComponentOf(a, Component(base + i));
  // For setMonth, first is kMonth and base is kYear, so start is 1 and its two arguments fill
  // parts[1] and parts[2]. limit must not exceed partCount - start, or the loop would write past
  // the group.
  const UInt32 start = UInt32(first - base);
  for (UInt32 i = 0; i < argc && i < limit; ++i)
    if (!argv[i].ToNumber(&parts[start + i])) return false;
  double t;
  if (dayPart) {
    // Time of day, kept unchanged while the date changes. fmod takes the sign of its first
    // operand, hence the added day and second fmod: -1 becomes 86399999, the last millisecond of
    // the day before. An invalid time gives NaN here, so setting a year does not make the Date
    // valid.
    const double within = std::isfinite(a) ? std::fmod(std::fmod(a, kMsPerDay) + kMsPerDay, kMsPerDay) : NAN;
    t = MakeDay(parts[0], parts[1], parts[2]) * kMsPerDay + within - offset;
  } else {
    // floor, not truncation, puts times before 1970 on the right day: -1 belongs to day -1, and
    // -86400000 + 86399999 gives -1 again.
    const double dayNumber = std::floor(a / kMsPerDay);
    t = dayNumber * kMsPerDay + MakeTime(parts[0], parts[1], parts[2], parts[3]) - offset;
  }
  *out = FinishTime(t);
  // The stored value and the one returned to script are the same finished time.
  d->SetTime(*out);
  return true;
}

// The components a setter method names: up to the date, or up to the
// milliseconds.
constexpr UInt32 ComponentCount(Component c) {
  // kMonth gives 2 (month, date) and kMinutes gives 3 (minutes, seconds, milliseconds). The result
  // keeps start + limit within the parts SetComponents fills, and the maximum counts in the method
  // table follow the same numbers.
  return c <= kDate ? UInt32(kDate - c + 1) : UInt32(kMilliseconds - c + 1);
}

template <Component C, bool Utc>
void SetMethodThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  double t = NAN;
  SetComponents(vm, *thisValue, C, ComponentCount(C), Utc, argc, argv, &t);
  // The return value of SetComponents cannot decide this: it is also false when no argument came,
  // and then the unchanged time is still the result.
  if (!vm->IsExceptionPending()) result->SetNumber(t);
}

// Property form of the setters: it replaces one component only and gives no result.
template <Component C, bool Utc>
void SetAccessorThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  double t;
  if (argc > 0) {
    SetComponents(vm, *thisValue, C, 1, Utc, argc, argv, &t);
    return;
  }
  // With no value to assign, NaN stands in, so the component is still replaced. The method form
  // called without arguments leaves the Date as it is.
  CountedValue missing;
  missing.SetNumber(NAN);
  SetComponents(vm, *thisValue, C, 1, Utc, 1, &missing, &t);
}

bool StoreTime(VirtualMachine* vm, const Value& thisValue, UInt32 argc, const Value* argv, double* out) {
  DateObject* d = ThisDate(vm, thisValue);
  // A missing argument arrives as NaN and is stored, so setTime() without one does not keep the
  // old time as setHours() does. On failure nothing is stored.
  if (!d || !NumberArgument(argc, argv, 0, out)) return false;
  *out = FinishTime(*out);
  d->SetTime(*out);
  return true;
}

void SetTimeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv) {
  double t;
  if (StoreTime(vm, *thisValue, argc, argv, &t)) result->SetNumber(t);
}

void TimeSetterThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  double t;
  StoreTime(vm, *thisValue, argc, argv, &t);
}

void ParseThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  double t = NAN;
  // Offset 0 takes the place of the instance offset that the constructor passes. No argument at
  // all gives NaN, and a failed conversion leaves result untouched.
  if (argc > 0 && !ParseValue(vm, argv[0], 0, &t)) return;
  result->SetNumber(t);
}

void UtcThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  double t;
  // Same component rules as the constructor, two-digit years included, but read as UTC. Unlike the
  // constructor it does not look at the argument count, so a missing year or month enters as NaN.
  if (ComponentTime(argc, argv, 0, &t)) result->SetNumber(t);
}

// Records

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The method rows are placed in the AS3 namespace, while the accessor rows further down give no
// namespace.
#define VYX_DATE_TEXT(name, form, proto) \
  {TextThunk<form, proto>, &kStringType, name, kAS3NamespaceUri, Method(0, 0)}
#define VYX_DATE_GET(name, c, utc) {GetThunk<c, utc>, &kNumberType, name, kAS3NamespaceUri, Method(0, 0)}
// n is the declared maximum and should equal ComponentCount(c), the limit the thunk itself
// applies.
#define VYX_DATE_SET(name, c, utc, n) {SetMethodThunk<c, utc>, &kNumberType, name, kAS3NamespaceUri, Method(0, n)}
// Expands to two rows, a getter and a setter under one name, which matters when counting the
// table.
#define VYX_DATE_ACCESSOR(name, c, utc)                       \
  {GetThunk<c, utc>, &kNumberType, name, nullptr, kGetter}, { \
    SetAccessorThunk<c, utc>, nullptr, name, nullptr, kSetter \
  }

// UTC accepts any number of arguments; ComponentTime reads the first seven.
const NativeMethodRecord kDateStaticMethods[2] = {
    {ParseThunk, &kNumberType, "parse", nullptr, Method(1, 1)},
    {UtcThunk, &kNumberType, "UTC", nullptr, Method(0, kMethod_AnyCount)},
};

// The size is written out and repeated in the class record. Too many rows fail to compile, but too
// few would leave zeroed rows at the end that the record still counts, so both numbers must change
// with the rows. Each of the 14 accessor macros adds two.
const NativeMethodRecord kDateInstanceMethods[74] = {
    VYX_DATE_TEXT("toString", kForm_Full, true),
    VYX_DATE_TEXT("toDateString", kForm_Date, false),
    VYX_DATE_TEXT("toTimeString", kForm_Time, false),
    VYX_DATE_TEXT("toLocaleString", kForm_Full, true),
    VYX_DATE_TEXT("toLocaleDateString", kForm_Date, false),
    VYX_DATE_TEXT("toLocaleTimeString", kForm_Time, false),
    VYX_DATE_TEXT("toUTCString", kForm_Utc, false),
    {TimeThunk, &kNumberType, "valueOf", kAS3NamespaceUri, Method(0, 0)},
    {TimeThunk, &kNumberType, "getTime", kAS3NamespaceUri, Method(0, 0)},
    VYX_DATE_GET("getFullYear", kYear, false),
    VYX_DATE_GET("getMonth", kMonth, false),
    VYX_DATE_GET("getDate", kDate, false),
    VYX_DATE_GET("getDay", kDay, false),
    VYX_DATE_GET("getHours", kHours, false),
    VYX_DATE_GET("getMinutes", kMinutes, false),
    VYX_DATE_GET("getSeconds", kSeconds, false),
    VYX_DATE_GET("getMilliseconds", kMilliseconds, false),
    VYX_DATE_GET("getTimezoneOffset", kZone, false),
    VYX_DATE_GET("getUTCFullYear", kYear, true),
    VYX_DATE_GET("getUTCMonth", kMonth, true),
    VYX_DATE_GET("getUTCDate", kDate, true),
    VYX_DATE_GET("getUTCDay", kDay, true),
    VYX_DATE_GET("getUTCHours", kHours, true),
    VYX_DATE_GET("getUTCMinutes", kMinutes, true),
    VYX_DATE_GET("getUTCSeconds", kSeconds, true),
    VYX_DATE_GET("getUTCMilliseconds", kMilliseconds, true),
    {SetTimeThunk, &kNumberType, "setTime", kAS3NamespaceUri, Method(0, 1)},
    VYX_DATE_SET("setFullYear", kYear, false, 3),
    VYX_DATE_SET("setMonth", kMonth, false, 2),
    VYX_DATE_SET("setDate", kDate, false, 1),
    VYX_DATE_SET("setHours", kHours, false, 4),
    VYX_DATE_SET("setMinutes", kMinutes, false, 3),
    VYX_DATE_SET("setSeconds", kSeconds, false, 2),
    VYX_DATE_SET("setMilliseconds", kMilliseconds, false, 1),
    VYX_DATE_SET("setUTCFullYear", kYear, true, 3),
    VYX_DATE_SET("setUTCMonth", kMonth, true, 2),
    VYX_DATE_SET("setUTCDate", kDate, true, 1),
    VYX_DATE_SET("setUTCHours", kHours, true, 4),
    VYX_DATE_SET("setUTCMinutes", kMinutes, true, 3),
    VYX_DATE_SET("setUTCSeconds", kSeconds, true, 2),
    VYX_DATE_SET("setUTCMilliseconds", kMilliseconds, true, 1),
    VYX_DATE_ACCESSOR("fullYear", kYear, false),
    VYX_DATE_ACCESSOR("month", kMonth, false),
    VYX_DATE_ACCESSOR("date", kDate, false),
    VYX_DATE_ACCESSOR("hours", kHours, false),
    VYX_DATE_ACCESSOR("minutes", kMinutes, false),
    VYX_DATE_ACCESSOR("seconds", kSeconds, false),
    VYX_DATE_ACCESSOR("milliseconds", kMilliseconds, false),
    VYX_DATE_ACCESSOR("fullYearUTC", kYear, true),
    VYX_DATE_ACCESSOR("monthUTC", kMonth, true),
    VYX_DATE_ACCESSOR("dateUTC", kDate, true),
    VYX_DATE_ACCESSOR("hoursUTC", kHours, true),
    VYX_DATE_ACCESSOR("minutesUTC", kMinutes, true),
    VYX_DATE_ACCESSOR("secondsUTC", kSeconds, true),
    VYX_DATE_ACCESSOR("millisecondsUTC", kMilliseconds, true),
    {TimeThunk, &kNumberType, "time", nullptr, kGetter},
    {TimeSetterThunk, nullptr, "time", nullptr, kSetter},
    {GetThunk<kZone, false>, &kNumberType, "timezoneOffset", nullptr, kGetter},
    {GetThunk<kDay, false>, &kNumberType, "day", nullptr, kGetter},
    {GetThunk<kDay, true>, &kNumberType, "dayUTC", nullptr, kGetter},
};

#undef VYX_DATE_TEXT
#undef VYX_DATE_GET
#undef VYX_DATE_SET
#undef VYX_DATE_ACCESSOR

// Makes Dates at time 0 with offset 0.
using DateInstanceTraits = NativeObjectTraits<DateObject>;

// Calling Date gives the current time as text; its prototype is a Date.
class DateClass : public ClassObject {
 public:
  explicit DateClass(StaticTraits* traits) : ClassObject(traits) {}

  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override {
    (void)thisValue;
    (void)argc;
    (void)argv;
    // Arguments are ignored, so Date(0) as a plain call still gives the present time.
    AssignText(GetVM(), out, CurrentTime(), CurrentOffsetMs(), kForm_Full);
  }

  ScriptObject* MakePrototype() override {
    InstanceTraits* traits = GetInstanceTraits();
    if (!traits) return nullptr;
    // A plain Value, not a CountedValue, so that leaving the function does not drop the reference
    // the caller is to receive.
    Value made;
    traits->MakeInstance(&made);
    DateObject* d = DateObject::FromValue(made);
    // The mark is what TextThunk tests to print the prototype as invalid. d is null when no Date
    // was made, and null is then returned.
    if (d) d->MarkPrototype();
    // The creation count goes to the caller.
    return d;
  }
};

StaticTraits* BuildDateClass(VirtualMachine* vm) {
  // Besides the traits, BuildClass gets DateClass as the class object type, the type code that
  // FromValue tests, and the rounded instance size.
  return BuildClass<StaticTraits, DateInstanceTraits, DateClass>(vm, &kDateClassRecord, kTypeCode_Date,
                                                                 kDateInstanceSize);
}

}  // namespace

const NativeTypeRecord kDateType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                        NativeTypeRecord::kFlag_Final,
                                    "Date", "", &kObjectType, kNoInterfaces};
// The counts 2, 0, 74, 0 belong to the four table pointers after them, in order: 2 static methods
// and 74 instance methods.
const NativeClassRecord kDateClassRecord = {
    &kDateType, BuildDateClass, 2, 0, 74, 0, kDateStaticMethods, nullptr, kDateInstanceMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
