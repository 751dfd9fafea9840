// navigateToURL in a movie's VM: the request's url reaches the movie's URL
// navigator as it is (the navigator judges it), the window is not used, a
// missing navigator leaves one warning per call, and an argument that is
// no request raises a TypeError before anything is navigated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/MessageIds.h"
#include "movie/load/LoaderHooks.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

class RecordingNavigator : public Vyx::UrlNavigator {
 public:
  void Navigate(const String& url) override { Urls.emplace_back(url.ToCStr(), url.GetSize()); }
  std::vector<std::string> Urls;
};

class NavigateToUrlTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_NE(Vm(), nullptr);
  }
  // A URLRequest of url, or with no argument when url is null.
  CountedValue Request(const char* url) {
    ClassObject* c = Vm()->GetClassByName("flash.net.URLRequest", 20, Vm()->GetDefaultDomain());
    EXPECT_NE(c, nullptr);
    GcRef<ScriptObject> made;
    CountedValue arg = StringValue(url ? url : "");
    if (c) EXPECT_TRUE(Vm()->ConstructInstance(&made, c, url ? 1 : 0, &arg));
    return ObjectValue(made.Get());
  }
  // navigateToURL(args...): "<class> <errorID>" of what it raised, "" for
  // nothing.
  std::string Navigate(std::vector<CountedValue> args) {
    GcRef<NamespaceObject> net =
        GcRef<NamespaceObject>::Adopt(Vm()->GetNamespaceFromText(NamespaceKind::Public, "flash.net"));
    const Multiname name(net.Get(), ScriptString(mpRoot->GetStringManager(), "navigateToURL"));
    CountedValue result;
    Vm()->CallPropertyOfValue(name, Vm()->GetGlobalValue(), &result, UInt32(args.size()), args.data());
    if (!Vm()->IsExceptionPending()) {
      EXPECT_TRUE(result.IsUndefined());
      return "";
    }
    CountedValue error(Vm()->GetPendingException());
    Vm()->ClearException();
    ScriptObject* object = GetScriptObject(error);
    if (!object) return "not an error";
    SInt32 id = 0;
    Read(error, "errorID").ToInt32(&id);
    return std::string(object->GetClassName().ToCStr()) + " " + std::to_string(id);
  }
  UPInt Warnings() const {
    UPInt count = 0;
    for (const auto& line : mLog.Lines)
      if (line.first == kMsg_Warning && line.second == "navigateToURL failed! UrlNavigator state is not installed.\n")
        ++count;
    return count;
  }
  Ptr<RecordingNavigator> Install() {
    Ptr<RecordingNavigator> navigator = Ptr<RecordingNavigator>::Adopt(new RecordingNavigator);
    EXPECT_TRUE(mpMovie->SetState(Vyx::kStateId_UrlNavigator, navigator.Get()));
    return navigator;
  }
};

TEST_F(NavigateToUrlTest, TheRequestsUrlReachesTheNavigatorAsItIs) {
  Ptr<RecordingNavigator> navigator = Install();
  CountedValue nullValue;
  nullValue.SetNull();
  EXPECT_EQ(Navigate({Request("http://example.org/")}), "");
  EXPECT_EQ(Navigate({Request("javascript:alert(1)"), StringValue("_blank")}), "");
  EXPECT_EQ(Navigate({Request("page.html"), nullValue}), "");
  EXPECT_EQ(Navigate({Request(nullptr)}), "");
  CountedValue cleared = Request("x");
  Write(cleared, "url", nullValue);
  EXPECT_EQ(Navigate({cleared}), "");
  EXPECT_EQ(navigator->Urls,
            std::vector<std::string>({"http://example.org/", "javascript:alert(1)", "page.html", "", ""}));
  EXPECT_EQ(Warnings(), 0u);
}

TEST_F(NavigateToUrlTest, AnArgumentThatIsNoRequestRaisesATypeError) {
  Ptr<RecordingNavigator> navigator = Install();
  CountedValue nullValue;
  nullValue.SetNull();
  CountedValue number;
  number.SetInt(3);
  EXPECT_EQ(Navigate({StringValue("http://example.org/")}), "TypeError 1034");
  EXPECT_EQ(Navigate({number}), "TypeError 1034");
  EXPECT_EQ(Navigate({New("flash.net.URLVariables")}), "TypeError 1034");
  EXPECT_EQ(Navigate({nullValue}), "TypeError 1009");
  EXPECT_TRUE(navigator->Urls.empty());
}

TEST_F(NavigateToUrlTest, WithoutANavigatorEachCallWarnsOnce) {
  EXPECT_EQ(Navigate({Request("http://example.org/")}), "");
  EXPECT_EQ(Warnings(), 1u);
  EXPECT_EQ(Navigate({Request("http://example.org/"), StringValue("_self")}), "");
  EXPECT_EQ(Warnings(), 2u);
  // The request is checked first.
  EXPECT_EQ(Navigate({StringValue("http://example.org/")}), "TypeError 1034");
  EXPECT_EQ(Warnings(), 2u);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
