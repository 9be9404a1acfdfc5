// The stand-in player registered for a test, with a configuration and a journal of that test's
// own in a scratch folder. Mixed into a fixture beside ::testing::Test (or TestWithParam):
//
//   void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpStandIn(L"rousely-player-tests")); }
//   void TearDown() override { RemoveStandInFiles(); }
//   static void TearDownTestSuite() { UnregisterStandIn(); }
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/StandInJournal.h"
#include "support/StandInMorning.h"
#include "tools/fakeitunes/StandInControl.h"

class StandInScratch {
 public:
  using Lines = std::vector<std::wstring>;

 protected:
  static void UnregisterStandIn() {
    standin::RemoveConfig();
    standin::RunStandIn(L"/unregister");
  }

  // Registers the stand-in and gives it a fresh configuration and no journal, in files named
  // after the running test (or `fileName`): a library and the playlist "Morning".
  void SetUpStandIn(const std::wstring& folderName, std::wstring fileName = {}) {
    ASSERT_TRUE(standin::RunStandIn(L"/register")) << "the stand-in did not register";
    if (fileName.empty()) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's name
      fileName.assign(name.begin(), name.end());
    }
    const std::wstring folder = standin::MakeScratchFolder(folderName);
    m_configFile = folder + fileName + L".config";
    m_config.journal = folder + fileName + L".journal";
    ::DeleteFileW(m_config.journal.c_str());
    m_config.library = MorningLibrary();
    Configure();
  }

  void RemoveStandInFiles() {
    ::DeleteFileW(m_config.journal.c_str());
    ::DeleteFileW(m_configFile.c_str());
  }

  void Configure() { ASSERT_TRUE(standin::WriteConfig(m_config, m_configFile)); }
  void ForgetJournal() { ::DeleteFileW(m_config.journal.c_str()); }

  Lines Journal() const { return standin::ReadJournal(m_config.journal); }
  DWORD ServerPid() const { return standin::LastServerPid(Journal()); }
  // Every server this test started.
  std::vector<DWORD> ServerPids() const { return StandInServerPids(Journal()); }
  Lines Calls() const { return PlayerCalls(Journal()); }

  standin::Config m_config;
  std::wstring m_configFile;
};
