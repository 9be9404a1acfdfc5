/*
 * Drives a server process from outside through a configuration file, a journal and window
 * messages. WriteConfig turns a Config into text lines and then stores the file's path in the
 * registry, where World::Load looks it up, so it has to run before the server starts. What the
 * server did comes back as journal lines, which the waiting functions poll every 10 ms. The
 * process id in the last "start" line links the rest: it names the control window for posted
 * commands and the process to wait for or kill.
 */
#include "tools/fakeitunes/StandInControl.h"

#include <sddl.h>
#include <windows.h>

#include <memory>
#include <sstream>

#include "tools/fakeitunes/Handle.h"
#include "tools/fakeitunes/StandInProtocol.h"
#include "tools/fakeitunes/Text.h"

namespace standin {
namespace {

// The logged-on user's own key under HKEY_USERS: a test that redirected HKEY_CURRENT_USER with
// RegOverridePredefKey still reaches the key the server process reads.
std::wstring RealUserConfigKey(HKEY& root) {
  // Set before the first early return, so each fallback pairs kConfigKey with HKEY_CURRENT_USER;
  // only the last return pairs the longer key with HKEY_USERS.
  root = HKEY_CURRENT_USER;
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return kConfigKey;
  const Handle token(rawToken);
  DWORD size = 0;
  // Meant to fail: without a buffer it only reports the bytes needed, so the size is tested and
  // not the result.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return kConfigKey;
  std::vector<std::byte> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return kConfigKey;
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return kConfigKey;
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(sid, &LocalFree);
  HKEY probe = nullptr;
  if (RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_READ, &probe) != ERROR_SUCCESS) return kConfigKey;
  RegCloseKey(probe);
  root = HKEY_USERS;
  return std::wstring(sid) + L"\\" + kConfigKey;
}

// Message-only windows are found only below HWND_MESSAGE. True means the command was queued, not
// that the server has acted on it.
bool PostCommand(DWORD pid, UINT command, WPARAM value = 0) {
  const HWND control = FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, std::to_wstring(pid).c_str());
  return control && PostMessageW(control, command, value, 0);
}

}  // namespace

std::wstring StandInPath() {
  std::wstring path = ModulePath();
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + L"fakeitunes.exe";
}

bool RunStandIn(const wchar_t* argument) {
  // Quoted because the folder may contain blanks, and not const because CreateProcessW may write
  // to its command line.
  std::wstring commandLine = L"\"" + StandInPath() + L"\" " + argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  const Handle process(info.hProcess);
  const Handle thread(info.hThread);
  // After 30 seconds this reports failure but leaves the process running.
  if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  return GetExitCodeProcess(process.get(), &code) && code == 0;
}

bool WriteConfig(const Config& config, const std::wstring& configFile) {
  std::wostringstream text;
  text << L"journal " << config.journal << L"\n";
  text << L"volume " << config.volume << L"\n";
  text << L"notfound " << config.notFound << L"\n";
  text << L"playerstate " << config.playerState << L"\n";
  if (!config.events) text << L"events none\n";
  if (config.playlistCount >= 0) text << L"playlistcount " << config.playlistCount << L"\n";
  for (const auto& [key, successes] : config.failures) text << L"fail " << key << L" " << successes << L"\n";
  for (const auto& [key, successes] : config.hangs) text << L"hang " << key << L" " << successes << L"\n";
  for (const auto& rule : config.slow)
    text << L"slow " << rule.key << L" " << rule.delayMs << L" " << rule.successes << L"\n";
  for (const LibraryEntry& entry : config.library) {
    // The name comes last because it may contain blanks and is read to the end of the line. A
    // playlist with ids 1, 2, 0, 7, repeat 0 and shuffle on becomes "playlist 1 2 0 7 0 1 Morning
    // Mix"; a track line leaves out repeat and shuffle.
    text << (entry.track ? L"track " : L"playlist ") << entry.ids.source << L" " << entry.ids.playlist << L" "
         << entry.ids.track << L" " << entry.ids.database << L" ";
    if (!entry.track) text << entry.repeat << L" " << (entry.shuffle ? 1 : 0) << L" ";
    text << entry.name << L"\n";
  }
  const std::string bytes = ToUtf8(text.str());
  {
    const Handle file(CreateFileW(configFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      return false;
    }
  }
  HKEY root = nullptr;
  const std::wstring key = RealUserConfigKey(root);
  // The size is in bytes and includes the terminating null: a path of 10 characters gives 22.
  return RegSetKeyValueW(root, key.c_str(), kConfigValue, REG_SZ, configFile.c_str(),
                         static_cast<DWORD>((configFile.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

void RemoveConfig() {
  HKEY root = nullptr;
  const std::wstring key = RealUserConfigKey(root);
  RegDeleteKeyValueW(root, key.c_str(), kConfigValue);
}

std::vector<std::wstring> ReadJournal(const std::wstring& path) {
  const std::string content = ReadWholeFile(path);
  std::vector<std::wstring> lines;
  std::wistringstream in(FromUtf8(content));
  std::wstring line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

DWORD LastServerPid(const std::vector<std::wstring>& journal) {
  // A journal may hold several runs, so the search goes backwards. The 6 skips "start ": "start
  // 4120" gives 4120.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (it->rfind(L"start ", 0) == 0) return static_cast<DWORD>(std::wcstoul(it->c_str() + 6, nullptr, 10));
  }
  return 0;
}

bool WaitForProcessExit(DWORD pid, DWORD timeoutMs) {
  if (pid == 0) return true;
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return true;  // already gone
  return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

bool KillServer(DWORD pid) {
  if (pid == 0) return false;
  const Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!process) return false;
  DWORD code = 0;
  // A process object outlives its process while someone holds a handle to it, so opening it does
  // not prove that the server still runs.
  if (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return false;
  return TerminateProcess(process.get(), 9) && WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

long WaitForJournalLine(const std::wstring& path, const std::wstring& line, DWORD timeoutMs, std::size_t from) {
  // "start *" matches "start 4120"; "*" alone matches the first line at or after from.
  const bool prefix = !line.empty() && line.back() == L'*';
  const std::wstring wanted = prefix ? line.substr(0, line.size() - 1) : line;
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const std::vector<std::wstring> journal = ReadJournal(path);
    for (std::size_t i = from; i < journal.size(); ++i) {
      if (prefix ? journal[i].rfind(wanted, 0) == 0 : journal[i] == wanted) return static_cast<long>(i);
    }
    // Tested after the scan, so the journal is read at least once, even with a timeout of 0.
    if (GetTickCount64() >= deadline) return -1;
    Sleep(10);
  }
}

bool WaitForHang(const std::wstring& path, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    for (const std::wstring& line : ReadJournal(path)) {
      if (line.size() >= 5 && line.compare(line.size() - 5, 5, L" HUNG") == 0) return true;
    }
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

bool QuitPlayer(DWORD pid) { return PostCommand(pid, kQuitCommand); }

bool ShowPlayerDialog(DWORD pid) { return PostCommand(pid, kShowDialogCommand); }

bool ClosePlayerDialog(DWORD pid) { return PostCommand(pid, kCloseDialogCommand); }

bool SetVolumeAsUser(DWORD pid, long volume) {
  // A negative volume is refused here, since WPARAM is unsigned and would carry it as a huge
  // number.
  return volume >= 0 && PostCommand(pid, kUserVolumeCommand, static_cast<WPARAM>(volume));
}

bool StopAsUser(DWORD pid) { return PostCommand(pid, kUserStopCommand); }

std::wstring MakeScratchFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so the name follows directly.
  std::wstring folder = std::wstring(temp) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

}  // namespace standin
