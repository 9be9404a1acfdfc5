// "Run Rousely at Startup" as Windows shows it: Task Manager's Startup tab and Settings > Apps >
// Startup switch an entry off by a mark under Explorer\StartupApproved\Run, not by removing it.
// The box is ticked only when the entry is there and not switched off; ticking it writes the
// entry and switches it on again, in the form Windows writes; unticking removes the entry.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ConfigDialogSupport.h"
#include "res/resource.h"
#include "settings/StartupEntry.h"
#include "support/RegistryWriteRecorder.h"

namespace {

const std::wstring kApprovedPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The marks Windows writes: a flag byte, three zero bytes, and the time of a switch-off.
const Bytes kOn = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kOff = {0x03, 0, 0, 0, 0x10, 0x52, 0x8e, 0x3c, 0x6b, 0x42, 0xda, 0x01};
const Bytes kOnAgain = {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kOffAgain = {0x07, 0, 0, 0, 0x10, 0x52, 0x8e, 0x3c, 0x6b, 0x42, 0xda, 0x01};

class StartupSwitchTest : public ConfigDialogFixture, public ::testing::Test {
 protected:
  static std::optional<RawValue> Mark() { return ScratchRegistry::ReadRaw(kApprovedPath, L"Rousely"); }
  static std::optional<RawValue> Entry() { return ScratchRegistry::ReadRaw(kRunPath, L"Rousely"); }
  static void Clear() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, L"Rousely");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedPath.c_str(), L"Rousely");
  }
  void OpenOrConfigure() {
    if (m_dialog)
      Configure();
    else
      Open();
  }
  void SetTick(bool on) {
    if (Checked(IDC_RUN_AT_STARTUP) != on) Click(IDC_RUN_AT_STARTUP);
  }
};

TEST(StartupApprovedMark, OddFirstByteOfABinaryValueIsOff) {
  struct Case {
    DWORD type;
    Bytes data;
    bool off;
  };
  const Case cases[] = {
      {REG_BINARY, kOn, false},        {REG_BINARY, kOff, true},      {REG_BINARY, kOnAgain, false},
      {REG_BINARY, kOffAgain, true},   {REG_BINARY, {}, false},       {REG_BINARY, {0x03}, true},
      {REG_DWORD, {3, 0, 0, 0}, false},  // not the form Windows keeps: the entry runs
      {REG_SZ, {'3', 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data) + " type " + std::to_string(c.type));
    EXPECT_EQ(c.off, SwitchedOffByWindows(c.type, c.data));
  }
  EXPECT_EQ(kOn, SwitchedOnMark());
}

TEST_F(StartupSwitchTest, TheBoxShowsWhatWindowsDoesAtLogonAndOkPutsTheTickIntoEffect) {
  struct Case {
    const char* label;
    bool entry;
    std::optional<RawValue> mark;
    bool shown;
  };
  const Case cases[] = {
      {"no entry", false, std::nullopt, false},
      {"an entry Windows never touched", true, std::nullopt, true},
      {"an entry switched on", true, RawValue{REG_BINARY, kOn}, true},
      {"an entry switched off", true, RawValue{REG_BINARY, kOff}, false},
      {"an entry switched on again", true, RawValue{REG_BINARY, kOnAgain}, true},
      {"an entry switched off again", true, RawValue{REG_BINARY, kOffAgain}, false},
      {"an empty mark", true, RawValue{REG_BINARY, {}}, true},
      {"a mark of another type", true, RawValue{REG_DWORD, DwordBytes(3)}, true},
      {"a switched-off mark without its entry", false, RawValue{REG_BINARY, kOff}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Clear();
    if (c.entry) ScratchRegistry::SetString(kRunPath, L"Rousely", L"\"C:\\Rousely\\rousely.exe\"");
    if (c.mark) ScratchRegistry::SetRaw(kApprovedPath, L"Rousely", c.mark->type, c.mark->bytes);
    OpenOrConfigure();
    EXPECT_EQ(c.shown, Checked(IDC_RUN_AT_STARTUP));

    // Ticked and confirmed: the entry starts Rousely at the next logon. Only a switched-off
    // mark is rewritten, to the one Windows writes for on; any other stays as it was.
    SetTick(true);
    Click(IDOK);
    ASSERT_TRUE(Entry());
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), Entry()->type);
    const bool wasOff = c.mark && SwitchedOffByWindows(c.mark->type, c.mark->bytes);
    EXPECT_EQ(wasOff ? std::optional<RawValue>(RawValue{REG_BINARY, kOn}) : c.mark, Mark());
    Configure();
    EXPECT_TRUE(Checked(IDC_RUN_AT_STARTUP));

    // Unticked and confirmed: the entry goes, as ever; the mark is Windows' and stays.
    const std::optional<RawValue> markBefore = Mark();
    SetTick(false);
    Click(IDOK);
    EXPECT_EQ(std::nullopt, Entry());
    EXPECT_EQ(markBefore, Mark());
    Configure();
    EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
  }
}

// OK writes all or nothing: a later write that fails puts the switched-off mark back with the rest.
TEST_F(StartupSwitchTest, AFailedOkLeavesTheEntrySwitchedOff) {
  ScratchRegistry::SetString(kRunPath, L"Rousely", L"\"C:\\Rousely\\rousely.exe\"");
  ScratchRegistry::SetRaw(kApprovedPath, L"Rousely", REG_BINARY, kOff);
  Open();
  EXPECT_FALSE(Checked(IDC_RUN_AT_STARTUP));
  SetTick(true);
  m_boxes.calls.clear();  // the "iTunes Error" box of the dialog's making
  {
    RegistryWriteRecorder writes;
    writes.FailSetOf(L"BeenRun");  // written after the start-up entry
    Click(IDOK);
    const std::vector<std::wstring> names = writes.SetNames();
    EXPECT_NE(std::find(names.begin(), names.end(), L"Rousely"), names.end()) << "the mark was never written";
  }
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_TRUE(::IsWindowVisible(Dialog()));
  EXPECT_EQ((RawValue{REG_BINARY, kOff}), Mark());
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(L"\"C:\\Rousely\\rousely.exe\"")}), Entry());
  EXPECT_EQ(0, PostedReloads());
}

}  // namespace
