// Which members of the top-level classes live in the AS3 namespace: the
// instance methods that are no accessors, of the classes built so far.
#include <gtest/gtest.h>

#include "as3/lib/toplevel/NamespaceClass.h"
#include "as3/lib/toplevel/ObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {
namespace {

UInt32 CountAs3(const NativeMethodRecord* records, UInt32 count, bool* accessorsPublic) {
  UInt32 n = 0;
  for (UInt32 i = 0; i < count; ++i) {
    const bool as3 = records[i].NamespaceUri == kAS3NamespaceUri;
    if (as3) ++n;
    if (as3 && records[i].GetBinding() != kMember_Method) *accessorsPublic = false;
  }
  return n;
}

TEST(As3NamespaceRecordsTest, InstanceMethodsOfTheBuiltClasses) {
  struct Case {
    const NativeClassRecord* record;
    UInt32 as3Methods;
  } cases[] = {
      {&kObjectClassRecord, 3},     // isPrototypeOf, hasOwnProperty, propertyIsEnumerable
      {&kNamespaceClassRecord, 2},  // valueOf, toString
      {&kQNameClassRecord, 2},      // valueOf, toString
      {&kClassClassRecord, 0},
      {&kCatchClassRecord, 0},
  };
  for (const Case& c : cases) {
    bool accessorsPublic = true;
    EXPECT_EQ(CountAs3(c.record->pInstanceMethods, c.record->InstanceMethodCount, &accessorsPublic), c.as3Methods)
        << c.record->pType->ClassName;
    EXPECT_TRUE(accessorsPublic) << c.record->pType->ClassName;
    bool staticPublic = true;
    EXPECT_EQ(CountAs3(c.record->pStaticMethods, c.record->StaticMethodCount, &staticPublic), 0u);
  }
}

TEST(As3NamespaceRecordsTest, ErrorMembersArePublic) {
  for (UInt32 i = 0; i < kErrorClassRecordCount; ++i) {
    const NativeClassRecord* record = kErrorClassRecords[i];
    bool unused = true;
    EXPECT_EQ(CountAs3(record->pInstanceMethods, record->InstanceMethodCount, &unused), 0u)
        << record->pType->ClassName;
    EXPECT_EQ(CountAs3(record->pStaticMethods, record->StaticMethodCount, &unused), 0u) << record->pType->ClassName;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
