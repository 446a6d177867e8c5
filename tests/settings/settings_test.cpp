// The database password setting: the default, replaced by NOTABIX_DB_PASSWORD;
// on Windows also in the wide form, which keeps every character of the
// variable where the narrow form has only those of the ANSI code page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

void setVariable(const char* value) {
#ifdef _WIN32
  _putenv_s(settings::kDatabasePasswordVariable, value ? value : "");
  SetEnvironmentVariableA(settings::kDatabasePasswordVariable, value);
#else
  if (value) setenv(settings::kDatabasePasswordVariable, value, 1);
  else unsetenv(settings::kDatabasePasswordVariable);
#endif
}

TEST(DatabasePassword, TheVariableReplacesTheDefault) {
  setVariable(nullptr);
  EXPECT_EQ(settings::DatabasePassword(), settings::kDefaultDatabasePassword);
  setVariable("other.5190");
  EXPECT_EQ(settings::DatabasePassword(), "other.5190");
  setVariable(nullptr);
}

#ifdef _WIN32
TEST(DatabasePassword, TheWideFormKeepsEveryCharacter) {
  setVariable(nullptr);
  EXPECT_EQ(settings::DatabasePasswordW(), L"kvr.5190.qtz");
  // Characters outside the code page (an emoji, a Korean syllable) and
  // inside it alike.
  const std::wstring value = L"密码 \U0001F600 \uD55C";
  ASSERT_TRUE(SetEnvironmentVariableW(L"NOTABIX_DB_PASSWORD", value.c_str()));
  EXPECT_EQ(settings::DatabasePasswordW(), value);
  ASSERT_TRUE(SetEnvironmentVariableW(L"NOTABIX_DB_PASSWORD", L""));
  EXPECT_EQ(settings::DatabasePasswordW(), L"") << "set but empty: no password, not the default";
  setVariable(nullptr);
  EXPECT_EQ(settings::DatabasePasswordW(), L"kvr.5190.qtz");
}
#endif

}  // namespace
