/*
 * Builds a World from the text file that the registry names, and afterwards decides how calls
 * behave. Load reads one setting per line, chosen by its first word; unknown words are skipped and
 * missing settings keep their defaults. Fails, Hangs and Delay share one counting routine that
 * uses up a rule's successes, so asking changes the state and should happen once per call. Log
 * adds lines to the journal through AppendLine.
 */
#include "tools/fakeitunes/World.h"

#include <sstream>

#include "tools/fakeitunes/Handle.h"
#include "tools/fakeitunes/StandInProtocol.h"
#include "tools/fakeitunes/Text.h"

namespace standin {
namespace {

std::wstring ConfigPath() {
  wchar_t path[MAX_PATH] = {};
  // In bytes, not characters. A path that does not fit makes the read fail, which then counts as
  // no configuration.
  DWORD size = sizeof(path) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, kConfigKey, kConfigValue, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) {
    return {};
  }
  return path;
}

// The rest of the line after the words already read, without its leading blank.
std::wstring Rest(std::wistringstream& in) {
  std::wstring rest;
  std::getline(in, rest);
  // Only the one separating blank goes; further leading blanks belong to the text.
  if (!rest.empty() && rest.front() == L' ') rest.erase(0, 1);
  return rest;
}

// Counts one call against the rules; the rule that has no successes left for it, or none.
const CallRule* Counts(std::vector<CallRule>& rules, const std::wstring& key, bool put) {
  // "Playlist[Morning].Name" also answers to the rule "Playlist.Name".
  std::wstring general = key;
  if (const auto open = general.find(L'['); open != std::wstring::npos) {
    if (const auto close = general.find(L']', open); close != std::wstring::npos) {
      general.erase(open, close - open + 1);
    }
  }
  const CallRule* hit = nullptr;
  // No early exit: every matching rule counts the call, and the last used-up one wins. A rule with
  // 2 successes goes to 1 and then 0 on the first two calls; the third call and later ones hit it.
  for (CallRule& rule : rules) {
    const bool matches =
        rule.key == key || rule.key == general || (put && (rule.key == key + L"=" || rule.key == general + L"="));
    if (!matches) continue;
    if (rule.successes > 0) {
      --rule.successes;
    } else {
      hit = &rule;
    }
  }
  return hit;
}

}  // namespace

std::shared_ptr<World> World::Load() {
  auto world = std::make_shared<World>();
  const std::wstring path = ConfigPath();
  if (path.empty()) return world;
  std::wistringstream lines(FromUtf8(ReadWholeFile(path)));
  std::wstring line;
  while (std::getline(lines, line)) {
    // getline removes only the line feed; the carriage return of a CRLF file would otherwise end
    // up in names and paths.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    std::wistringstream in(line);
    std::wstring word;
    in >> word;
    if (word == L"journal") {
      world->journalPath = Rest(in);
    } else if (word == L"volume") {
      in >> world->volume;
    } else if (word == L"minimized") {
      int value = 0;
      in >> value;
      world->minimized = value != 0;
    } else if (word == L"notfound") {
      std::wstring mode;
      in >> mode;
      world->notFound = mode == L"sfalse" ? NotFound::SFalse : mode == L"null" ? NotFound::NullObject : NotFound::Empty;
    } else if (word == L"playerstate") {
      std::wstring mode;
      in >> mode;
      world->playerStateMode = mode == L"stopped" ? PlayerStateMode::Stopped
                               : mode == L"never" ? PlayerStateMode::Never
                               : mode == L"none"  ? PlayerStateMode::None
                                                  : PlayerStateMode::Playing;
    } else if (word == L"fail" || word == L"hang") {
      // Without a number successes stays 0, so the first matching call is already hit.
      CallRule rule;
      in >> rule.key >> rule.successes;
      (word == L"fail" ? world->failures : world->hangs).push_back(rule);
    } else if (word == L"slow") {
      CallRule rule;
      in >> rule.key >> rule.delayMs >> rule.successes;
      world->slow.push_back(rule);
    } else if (word == L"playlistcount") {
      in >> world->playlistCount;
    } else if (word == L"events") {
      std::wstring mode;
      in >> mode;
      world->events = mode != L"none";
    } else if (word == L"playlist" || word == L"track") {
      Item item;
      item.isTrack = word == L"track";
      in >> item.ids[0] >> item.ids[1] >> item.ids[2] >> item.ids[3];
      if (!item.isTrack) {
        int shuffle = 0;
        in >> item.repeat >> shuffle;
        item.shuffle = shuffle != 0;
      }
      // The numbers are used up by now: "playlist 1 2 0 7 0 1 Morning Mix" leaves "Morning Mix",
      // inner blank included.
      item.name = Rest(in);
      world->items.push_back(std::move(item));
    }
  }
  return world;
}

void World::Log(const std::wstring& line) const {
  if (!journalPath.empty()) AppendLine(journalPath, line);
}

bool World::Fails(const std::wstring& key, bool put) { return Counts(failures, key, put) != nullptr; }

bool World::Hangs(const std::wstring& key, bool put) { return Counts(hangs, key, put) != nullptr; }

DWORD World::Delay(const std::wstring& key, bool put) {
  const CallRule* rule = Counts(slow, key, put);
  return rule ? rule->delayMs : 0;
}

void AppendLine(const std::wstring& path, const std::wstring& line) {
  // Append access alone makes each write land at the file's current end, whoever else has written
  // since it was opened.
  const Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  // Text and line feed go out in one write, so another writer's line does not come between them.
  const std::string bytes = ToUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace standin
