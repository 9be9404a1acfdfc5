#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/RegKey.h"
#include "support/ScratchRegistry.h"

// The message of the wruntime_error the call throws; nothing when it returns normally.
template <class Call>
std::optional<std::wstring> ThrownMessage(Call&& call) {
  try {
    call();
  } catch (const wruntime_error& error) {
    return error.wwhat();
  }
  return std::nullopt;
}

// Each test gets an empty HKEY_CURRENT_USER and a key handle on it.
class RegistryTest : public ::testing::Test {
 protected:
  ScratchRegistry m_scratch;
  RegKey m_user{HKEY_CURRENT_USER, L""};
};
