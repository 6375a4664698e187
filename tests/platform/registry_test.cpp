#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

using RegistryTest = PlatformTest;

TEST_F(RegistryTest, ValuesRoundTripWithCaseInsensitiveNames) {
  const std::string key = "Software\\QOR\\Test";
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, key));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "a"), std::nullopt);
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, key, "Name", "value\twith\r\nodd % bytes"));
  ASSERT_TRUE(RegWriteDword(RegRoot::CurrentUser, key, "Count", 0xFFFFFFFFu));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, "\\software\\qor\\TEST\\"));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "SOFTWARE\\qor\\test", "NAME"), "value\twith\r\nodd % bytes");
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, key, "count"), 0xFFFFFFFFu);
  // A value of the other type does not read.
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, key, "Name"), std::nullopt);
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "Count"), std::nullopt);
  // The roots are separate.
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, key));
  EXPECT_FALSE(RegKeyExists(RegRoot::ClassesRoot, key));

  ASSERT_TRUE(RegDeleteValue(RegRoot::CurrentUser, key, "NAME"));
  EXPECT_FALSE(RegDeleteValue(RegRoot::CurrentUser, key, "Name"));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, key, "Name"), std::nullopt);
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeys) {
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters", "x", "1"));
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Other", "y", "2"));
  ASSERT_TRUE(RegDeleteKey(RegRoot::LocalMachine, "system\\currentcontrolset\\services\\SVC"));
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc\\Parameters"));
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc"));
  EXPECT_TRUE(RegKeyExists(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Other"));
  EXPECT_FALSE(RegDeleteKey(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Svc"));
  EXPECT_FALSE(RegDeleteKey(RegRoot::LocalMachine, ""));
}

}  // namespace
}  // namespace qor::platform::test
