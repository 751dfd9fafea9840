// flash.security.XMLSignatureValidator in a VM of the player library: an
// event dispatcher whose every member logs one line per call that it is
// not implemented and answers nothing.
#include <gtest/gtest.h>

#include <string>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

// The test constructs a validator by name, checks that it is an event dispatcher and that
// construction logs nothing, then walks a table of property reads, property writes and method
// calls. Each row must succeed without a pending exception, leave the result undefined and add
// exactly one notice naming the member. Reads and writes of a property log the same text as a
// method call would.
TEST(XMLSignatureValidatorTest, EveryMemberLogsItsLineOncePerCallAndAnswersNothing) {
  LibraryVm vm(GetPlayerLibrary());
  GcRef<ScriptObject> made;
  ASSERT_TRUE(vm->ConstructObjectByName(&made, "flash.security.XMLSignatureValidator", 0, nullptr));
  ASSERT_NE(AsEventDispatcher(made.Get()), nullptr);
  EXPECT_TRUE(vm.Log.Lines.empty());
  CountedValue validator;
  validator.AssignObject(made.Get());

  enum Kind { kGet, kSet, kCall };
  struct Case {
    Kind How;
    const char* Name;
    // Used by the kCall rows only; a write passes args[0] whatever the count says.
    UInt32 ArgCount;
  } cases[] = {
      {kGet, "digestStatus", 0},
      {kGet, "identityStatus", 0},
      {kGet, "referencesStatus", 0},
      {kGet, "revocationCheckSetting", 0},
      {kGet, "signerCN", 0},
      {kGet, "signerDN", 0},
      {kGet, "validityStatus", 0},
      {kGet, "signerExtendedKeyUsages", 0},
      {kGet, "signerTrustSettings", 0},
      {kGet, "useSystemTrustStore", 0},
      {kSet, "revocationCheckSetting", 1},
      {kSet, "uriDereferencer", 1},
      {kSet, "useSystemTrustStore", 1},
      {kCall, "addCertificate", 2},
      {kCall, "verify", 1},
      {kCall, "verify", 1},  // each call logs again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The log keeps growing over the rows, so each is measured against its own starting length.
    const UPInt before = vm.Log.Lines.size();
    CountedValue args[2];
    // Both arguments are filled in for every row: addCertificate gets the two of them, verify just
    // the first.
    args[0] = vm.StringValue("x");
    args[1].SetBool(true);
    CountedValue result;
    if (c.How == kGet) {
      ASSERT_TRUE(vm->GetPropertyOfValue(validator, vm.Public(c.Name), &result));
    } else if (c.How == kSet) {
      ASSERT_TRUE(vm->SetPropertyOfValue(validator, vm.Public(c.Name), args[0]));
    } else {
      ASSERT_TRUE(vm.CallMethod(validator, c.Name, &result, c.ArgCount, args));
    }
    EXPECT_FALSE(vm->IsExceptionPending());
    // This tells something about reads and calls; a write has no result to store.
    EXPECT_TRUE(result.IsUndefined());
    ASSERT_EQ(vm.Log.Lines.size(), before + 1);
    EXPECT_EQ(vm.Log.Lines.back().first, UInt32(HostLog::kType_Notice));
    EXPECT_EQ(vm.Log.Lines.back().second, std::string("The method ") + c.Name + "() is not implemented\n");
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
