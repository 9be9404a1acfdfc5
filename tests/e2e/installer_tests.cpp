// The installer and uninstaller as a user (or a deployment script) runs them, in a fresh Wine
// prefix: what lands where, the program it installs running, an upgrade over a running copy,
// and an uninstall that leaves only the settings behind.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "E2eSupport.h"
#include "support/ProgramSettings.h"

namespace {

using namespace std::chrono_literals;

const wchar_t kUninstallPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Rousely";
// Task Manager's Startup tab and Settings > Apps > Startup switch the entry off here.
const wchar_t kApprovedPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
  ::CoTaskMemFree(path);
  return result;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ReadString(const wchar_t* path, const wchar_t* name) {
  const auto raw = ScratchRegistry::ReadRaw(path, name);
  if (!raw || raw->type != REG_SZ) return L"<missing>";
  std::wstring text(reinterpret_cast<const wchar_t*>(raw->bytes.data()), raw->bytes.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

RawValue Utf16Value(const std::wstring& text) { return {REG_SZ, Utf16Bytes(text)}; }

// Every value of the settings key, by name.
std::map<std::wstring, RawValue> AllSettings() {
  std::map<std::wstring, RawValue> values;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (auto value = ScratchRegistry::ReadRaw(kSettingsPath, name)) values[name] = *value;
  }
  ::RegCloseKey(key);
  return values;
}

// Runs a program with arguments to its end; its exit code, -1 when it did not end in time, or
// -2 when it could not be started.
long RunToEnd(const std::wstring& exe, const std::wstring& arguments, DWORD timeoutMs = 120000) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  // Right after an uninstaller's end Wine can refuse a start for a moment: a few more tries.
  bool started = false;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(500);
    started = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info) != FALSE;
    if (!started) std::fprintf(stderr, "could not start %ls: error %lu\n", exe.c_str(), ::GetLastError());
  }
  if (!started) return -2;
  ::CloseHandle(info.hThread);
  long code = -1;
  if (::WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    DWORD exit = 0;
    ::GetExitCodeProcess(info.hProcess, &exit);
    code = static_cast<long>(exit);
  }
  ::CloseHandle(info.hProcess);
  return code;
}

// The program's hidden main frame, found from outside as the installer finds it.
HWND FindRunningFrame() {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"fw.Frame.128", L"Rousely")) != nullptr)
    if (!::IsWindowVisible(window)) return window;
  return nullptr;
}

DWORD ProcessOf(HWND window) {
  DWORD id = 0;
  ::GetWindowThreadProcessId(window, &id);
  return id;
}

// A process we did not start, held so that we can wait for its end.
struct ProcessHandle {
  explicit ProcessHandle(DWORD id) : handle(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) {}
  ~ProcessHandle() {
    if (handle) ::CloseHandle(handle);
  }
  bool Ended(DWORD ms) const { return handle && ::WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
  HANDLE handle;
};

std::wstring ShortcutTarget(const std::wstring& link) {
  std::wstring target;
  IShellLinkW* shell = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) && SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, 0)))
      target = path;
    file->Release();
  }
  shell->Release();
  return target;
}

class Installer : public testing::Test {
 protected:
  static void SetUpTestSuite() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  static void TearDownTestSuite() { ::CoUninitialize(); }

  void SetUp() override {
    ASSERT_TRUE(Exists(m_setup)) << "no installer beside the test";
    ASSERT_FALSE(m_localAppData.empty());
    // A machine that never had Rousely.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, L"Rousely");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedPath, L"Rousely");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallPath);
  }

  void TearDown() override {
    // Leave no program and no installation behind for the next test.
    if (Exists(m_uninstaller)) {
      RunToEnd(m_uninstaller, L"/S");
      WaitUntil([&] { return !Exists(m_dir); }, 30s);
    }
    if (HWND frame = FindRunningFrame()) {
      ProcessHandle process(ProcessOf(frame));
      ::TerminateProcess(process.handle, 1);
    }
  }

  // The installed program running with its tray icon; returns its frame.
  HWND WaitForRunningProgram() {
    HWND frame = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (frame = FindRunningFrame()) != nullptr; }, 20s)) << "Rousely is not running";
    if (!frame) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, IDI_TRAY_ICON_ID); }, 10s)) << "no tray icon";
    return frame;
  }

  void ExpectInstalled() {
    for (const wchar_t* file : {L"rousely.exe", L"uninstall.exe", L"README.md"})
      EXPECT_TRUE(Exists(m_dir + L"\\" + file)) << testing::PrintToString(std::wstring(file));
    EXPECT_EQ(m_exe, ShortcutTarget(m_shortcut)) << "Start menu shortcut";

    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"DisplayName", L"Rousely"},
        {L"DisplayVersion", Widen(ROUSELY_VERSION)},
        {L"DisplayIcon", m_exe + L",0"},
        {L"InstallLocation", m_dir},
        {L"UninstallString", L"\"" + m_uninstaller + L"\""},
        {L"QuietUninstallString", L"\"" + m_uninstaller + L"\" /S"},
    };
    for (const auto& [name, value] : strings) EXPECT_EQ(value, ReadString(kUninstallPath, name)) << name;
    EXPECT_NE(L"<missing>", ReadString(kUninstallPath, L"Publisher"));
    const auto size = ScratchRegistry::ReadRaw(kUninstallPath, L"EstimatedSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), size->type);
    DWORD kib = 0;
    std::memcpy(&kib, size->bytes.data(), sizeof(kib));
    EXPECT_GT(kib, 100u) << "the program alone is over a megabyte";
  }

  const std::wstring m_setup = BesideThisProgram(ROUSELY_SETUP_NAME);
  const std::wstring m_localAppData = KnownFolder(FOLDERID_LocalAppData);
  const std::wstring m_dir = m_localAppData + L"\\Programs\\Rousely";
  const std::wstring m_exe = m_dir + L"\\rousely.exe";
  const std::wstring m_uninstaller = m_dir + L"\\uninstall.exe";
  const std::wstring m_shortcut = KnownFolder(FOLDERID_Programs) + L"\\Rousely.lnk";
};

TEST_F(Installer, SilentInstallUpgradeOverARunningCopyAndUninstallKeepingTheSettings) {
  // Install.
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  ExpectInstalled();
  const RawValue runEntry = Utf16Value(L"\"" + m_exe + L"\"");
  EXPECT_EQ(runEntry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely")) << "start-up entry";
  EXPECT_FALSE(FindRunningFrame()) << "a silent first install starts nothing";

  // The installed program runs; on its first run the configuration dialog opens (after saying
  // that there is no player). Its OK writes the start-up entry the way the program does: the
  // very bytes the installer wrote.
  Process program(m_exe);
  HWND frame = WaitForRunningProgram();
  ASSERT_TRUE(frame);
  HWND config = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (HWND error = FindWindowTitled(program.Id(), L"iTunes Error")) ::PostMessageW(error, WM_COMMAND, IDOK, 0);
        return (config = FindWindowTitled(program.Id(), L"Configure Alarms")) != nullptr;
      },
      20s));
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunPath, L"Rousely");
  constexpr int kRunAtStartup = 1011;
  HWND startupBox = ::GetDlgItem(config, kRunAtStartup);
  if (::SendMessageW(startupBox, BM_GETCHECK, 0, 0) != BST_CHECKED) ::SendMessageW(startupBox, BM_CLICK, 0, 0);
  ::SendMessageW(config, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(config, IDOK)));
  ASSERT_TRUE(WaitUntil([&] { return ScratchRegistry::ReadRaw(kRunPath, L"Rousely").has_value(); }, 10s));
  EXPECT_EQ(runEntry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"))
      << "the program and the installer write different entries";

  // Settings of the user's own, which no upgrade or uninstall may touch.
  SetDwordSetting(L"SnoozeTime", 13);
  const auto settings = AllSettings();
  ASSERT_GE(settings.size(), 12u);

  // Upgrade over the running copy: the installer ends it (a close request), replaces the files,
  // keeps the settings and, being silent, starts the new copy again.
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  EXPECT_TRUE(program.WaitForExit(5000)) << "the installer left the old copy running";
  EXPECT_EQ(0u, program.ExitCode()) << "the old copy was not closed but killed";
  ExpectInstalled();
  EXPECT_EQ(settings, AllSettings());
  EXPECT_EQ(runEntry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  HWND restarted = WaitForRunningProgram();
  ASSERT_TRUE(restarted);
  EXPECT_NE(program.Id(), ProcessOf(restarted));
  ProcessHandle upgraded(ProcessOf(restarted));

  // Silent uninstall: it ends the program, removes everything but the settings.
  ASSERT_EQ(0, RunToEnd(m_uninstaller, L"/S"));
  // The uninstaller runs on from a copy of itself, so wait for its work to show.
  EXPECT_TRUE(
      WaitUntil([&] { return !Exists(m_dir) && !ScratchRegistry::ReadRaw(kUninstallPath, L"DisplayName"); }, 30s))
      << "the installation folder or the Uninstall key is still there";
  EXPECT_TRUE(upgraded.Ended(5000)) << "the uninstaller left Rousely running";
  EXPECT_FALSE(FindRunningFrame());
  EXPECT_FALSE(Exists(m_exe));
  EXPECT_FALSE(Exists(m_shortcut));
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely")) << "start-up entry left behind";
  HKEY uninstallKey = nullptr;
  EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallPath, 0, KEY_READ, &uninstallKey));
  EXPECT_EQ(settings, AllSettings()) << "a silent uninstall keeps the settings";
}

TEST_F(Installer, NoStartupOptionWritesNoStartupEntry) {
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S /NOSTARTUP"));
  ExpectInstalled();
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
}

// On an upgrade, /NOSTARTUP keeps the installer from writing the entry; the one the user has
// stays as it is, Windows' mark with it.
TEST_F(Installer, NoStartupOptionLeavesAnExistingEntryAlone) {
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  const RawValue entry = Utf16Value(L"\"" + m_exe + L"\"");
  ASSERT_EQ(entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S /NOSTARTUP"));
  EXPECT_EQ(entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));

  // Switched off in Task Manager: neither switched on again nor removed.
  const std::vector<BYTE> off{0x03, 0, 0, 0, 0x10, 0x52, 0x8e, 0x3c, 0x6b, 0x42, 0xda, 0x01};
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedPath, L"Rousely", REG_BINARY, off.data(),
                                             static_cast<DWORD>(off.size())));
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S /NOSTARTUP"));
  EXPECT_EQ(entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  EXPECT_EQ((RawValue{REG_BINARY, off}), ScratchRegistry::ReadRaw(kApprovedPath, L"Rousely"));
}

// A copy run from another folder (a portable one) is the user's own: neither the upgrade nor
// the uninstaller closes it, and the upgrade starts no installed copy in its place.
TEST_F(Installer, UpgradeAndUninstallLeaveACopyFromElsewhereRunning) {
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  const std::wstring portableDir = m_localAppData + L"\\RouselyPortable";
  const std::wstring portable = portableDir + L"\\rousely.exe";
  ::CreateDirectoryW(portableDir.c_str(), nullptr);
  ASSERT_TRUE(::CopyFileW(m_exe.c_str(), portable.c_str(), FALSE)) << ::GetLastError();
  SetDwordSetting(L"BeenRun", 1);  // no first-run dialog
  {
    Process program(portable);
    HWND frame = WaitForRunningProgram();
    ASSERT_TRUE(frame);
    ASSERT_EQ(program.Id(), ProcessOf(frame));

    ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
    ExpectInstalled();
    EXPECT_FALSE(program.WaitForExit(1000)) << "the upgrade closed a copy running from elsewhere";
    EXPECT_EQ(frame, FindRunningFrame()) << "the upgrade started a copy of its own";

    ASSERT_EQ(0, RunToEnd(m_uninstaller, L"/S"));
    EXPECT_TRUE(
        WaitUntil([&] { return !Exists(m_dir) && !ScratchRegistry::ReadRaw(kUninstallPath, L"DisplayName"); }, 30s));
    EXPECT_TRUE(program.Running()) << "the uninstaller closed a copy running from elsewhere";
  }  // the copy is ended here
  ::DeleteFileW(portable.c_str());
  ::RemoveDirectoryW(portableDir.c_str());
}

// The start-up page reads the entry as Windows shows it, as "Run Rousely at Startup" does: an
// entry switched off in Task Manager is shown unticked, and ticking switches it on again.
TEST_F(Installer, StartupPageFollowsWhatWindowsShows) {
  const std::vector<BYTE> off{0x03, 0, 0, 0, 0x10, 0x52, 0x8e, 0x3c, 0x6b, 0x42, 0xda, 0x01};
  const std::vector<BYTE> on{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto switchOff = [&] {
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedPath, L"Rousely", REG_BINARY, off.data(),
                                               static_cast<DWORD>(off.size())));
  };
  const auto mark = [] { return ScratchRegistry::ReadRaw(kApprovedPath, L"Rousely"); };
  const RawValue entry = Utf16Value(L"\"" + m_exe + L"\"");

  // An upgrade over an entry switched off: the page shows it unticked, which removes the entry;
  // Windows' mark stays as Windows left it.
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  ASSERT_EQ(entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  switchOff();
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  EXPECT_EQ((RawValue{REG_BINARY, off}), mark());
  // An upgrade without an entry keeps it so: the user had it off.
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedPath, L"Rousely");
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));

  // A first install where an old switched-off mark was left: ticked, so the entry is written and
  // switched on in the form Windows writes.
  ASSERT_EQ(0, RunToEnd(m_uninstaller, L"/S"));
  // Its copy works on after it returned: the uninstall key is the last thing it removes.
  ASSERT_TRUE(
      WaitUntil([&] { return !Exists(m_dir) && !ScratchRegistry::ReadRaw(kUninstallPath, L"DisplayName"); }, 30s));
  switchOff();
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  EXPECT_EQ(entry, ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  EXPECT_EQ((RawValue{REG_BINARY, on}), mark());

  // The uninstaller takes the mark with its entry.
  ASSERT_EQ(0, RunToEnd(m_uninstaller, L"/S"));
  EXPECT_TRUE(WaitUntil([&] { return !ScratchRegistry::ReadRaw(kRunPath, L"Rousely") && !mark(); }, 30s));
}

TEST_F(Installer, ACopyWaitingInABoxStillClosesForTheSilentUpgrade) {
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  // A first run without a player: the program waits in a message box. A close request ends the
  // box as cancelled, so the upgrade does not have to wait for the user.
  Process program(m_exe);
  ASSERT_TRUE(WaitForRunningProgram());
  ASSERT_TRUE(WaitUntil([&] { return FindWindowTitled(program.Id(), L"iTunes Error") != nullptr; }, 20s));

  EXPECT_EQ(0, RunToEnd(m_setup, L"/S"));
  EXPECT_TRUE(program.WaitForExit(5000)) << "the copy with a box open did not close";
  EXPECT_EQ(0u, program.ExitCode()) << "the copy with a box open was not closed but killed";
  ExpectInstalled();
}

// The page the wizard shows: its inner dialog.
HWND CurrentPage(HWND wizard) {
  HWND page = nullptr;
  while ((page = ::FindWindowExW(wizard, page, L"#32770", nullptr)) != nullptr)
    if (::IsWindowVisible(page)) return page;
  return nullptr;
}

TEST_F(Installer, WizardPagesAndTheFinishPageStartsRousely) {
  // Not a first run: no configuration dialog comes up to hold the program open at the uninstall.
  SetDwordSetting(L"BeenRun", 1);
  Process setup(m_setup);
  ASSERT_TRUE(setup.Started());
  const std::wstring title = L"Rousely " + Widen(ROUSELY_VERSION) + L" Setup";
  HWND wizard = nullptr;
  ASSERT_TRUE((wizard = WaitForWindowTitled(setup.Id(), title, 20s)) != nullptr)
      << "no window titled " << testing::PrintToString(title);

  // Welcome, the start-up option (ticked), the folder; then the files go in and the finish page
  // offers to start Rousely (ticked).
  const char* names[] = {"installer-1-welcome", "installer-2-options", "installer-3-folder", "installer-4-finish"};
  HWND previous = nullptr;
  for (int i = 0; i < 4; ++i) {
    HWND page = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
          page = CurrentPage(wizard);
          // The files page passes by itself; the finish page is the one with a check box to start.
          return page && page != previous && (i < 3 || ::FindWindowExW(page, nullptr, L"Button", L"Start Rousely now"));
        },
        30s))
        << names[i];
    if (i == 1) {
      // The option page lists the start-up choice, ticked.
      HWND tree = ::FindWindowExW(page, nullptr, L"SysTreeView32", nullptr);
      ASSERT_TRUE(tree);
      EXPECT_EQ(2, static_cast<int>(::SendMessageW(tree, TVM_GETCOUNT, 0, 0)));
    }
    if (i == 2) {
      wchar_t folder[MAX_PATH] = {};
      // Another process's edit control: its text comes by message only.
      ::SendMessageW(::GetDlgItem(page, 1019), WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(folder));
      EXPECT_EQ(m_dir, std::wstring(folder));
    }
    EXPECT_PICTURE(SaveScreenshot(wizard, Widen(names[i])));
    previous = page;
    ClickButton(wizard, IDOK);
  }
  EXPECT_TRUE(setup.WaitForExit(20000));
  ExpectInstalled();
  EXPECT_EQ(Utf16Value(L"\"" + m_exe + L"\""), ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));
  EXPECT_TRUE(WaitForRunningProgram()) << "the finish page did not start Rousely";
}

}  // namespace

namespace {

// A visible top-level window whose title begins so, whoever owns it (the uninstaller runs from a
// copy of itself; its pages may add to the title).
HWND FindAnyWindowTitled(const std::wstring& title) {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, nullptr, nullptr)) != nullptr) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    if (::IsWindowVisible(window) && std::wstring(text).starts_with(title)) return window;
  }
  return nullptr;
}

// A visible message box that asks yes or no.
HWND FindYesNoBox() {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, L"#32770", nullptr)) != nullptr)
    if (::IsWindowVisible(window) && ::GetDlgItem(window, IDYES) && ::GetDlgItem(window, IDNO)) return window;
  return nullptr;
}

TEST_F(Installer, UninstallerAsksAndRemovesTheSettingsWhenTold) {
  ASSERT_EQ(0, RunToEnd(m_setup, L"/S"));
  SetDwordSetting(L"SnoozeTime", 13);

  ASSERT_EQ(0, RunToEnd(m_uninstaller, L""));  // it hands over to its copy and ends
  const std::wstring title = L"Rousely " + Widen(ROUSELY_VERSION) + L" Uninstall";
  HWND wizard = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (wizard = FindAnyWindowTitled(title)) != nullptr; }, 20s))
      << "no window titled " << testing::PrintToString(title);
  EXPECT_PICTURE(SaveScreenshot(wizard, L"uninstaller-confirm"));
  ClickButton(wizard, IDOK);  // Uninstall
  HWND question = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (question = FindYesNoBox()) != nullptr; }, 20s)) << "no question about settings";
  EXPECT_PICTURE(SaveScreenshot(question, L"uninstaller-settings-question"));
  // No is the default: an Enter keeps the settings.
  GUITHREADINFO focus{};
  focus.cbSize = sizeof(focus);
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(question, nullptr), &focus);
  EXPECT_EQ(::GetDlgItem(question, IDNO), focus.hwndFocus);
  EXPECT_EQ(static_cast<LONG>(BS_DEFPUSHBUTTON), ::GetWindowLongW(::GetDlgItem(question, IDNO), GWL_STYLE) & BS_TYPEMASK);
  ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        HKEY key = nullptr;
        const bool settingsGone =
            ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Brackenfold", 0, KEY_READ, &key) != ERROR_SUCCESS;
        if (key) ::RegCloseKey(key);
        return settingsGone && !Exists(m_dir);
      },
      20s))
      << "the settings (or the program) are still there";
  // The last page: close it.
  if (HWND last = FindAnyWindowTitled(title)) {
    ClickButton(last, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return !FindAnyWindowTitled(title); }, 10s));
  }
}

}  // namespace
