/*
 * Checks that the current user's Software registry key opens for reading.
 */
#include <gtest/gtest.h>
#include <windows.h>
TEST(Smoke, Runs) { HKEY k; EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &k)); RegCloseKey(k); }
