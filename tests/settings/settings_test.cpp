/*
 * Checks the program's settings: the table that describes them, the keys they live in, the
 * defaults of a first start, how they are read into Options and how changes are written or undone.
 * Writes are compared as raw types and bytes, so a mistake in reading cannot hide one in writing.
 * FirstRunDefaults() is the shared expectation for the table, the first start and a first start
 * with a failure. A RegistryWriteRecorder lists creates and sets in order while it lives and can
 * make the set of one name fail. Software must exist before OpenSettingsKey() is called.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RegistryTest.h"
#include "support/ProgramSettings.h"
#include "support/RegistryWriteRecorder.h"
#include "settings/Settings.h"

namespace {

using Strings = std::vector<std::wstring>;

constexpr wchar_t kCurrentVersionPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr wchar_t kRunPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct ExpectedSetting {
  const wchar_t* name;
  RawValue stored;
};

// The first-run defaults as they must land in the registry, in the order they are written.
const std::vector<ExpectedSetting>& FirstRunDefaults() {
  // An alarm takes three bytes. 0x00 0x02 is little-endian 0x0200 = 512 = 8 * 64 + 0, so 8:00, and
  // 0xBE is 0x80 for enabled plus the day bits 0x3e. The empty PlaylistName is stored as its
  // two-byte terminator, not as no data.
  static const std::vector<ExpectedSetting> defaults{
      {L"Playlist", {REG_BINARY, {}}},
      {L"Alarms", {REG_BINARY, {0x00, 0x02, 0xBE}}},
      {L"PlaylistName", {REG_SZ, {0, 0}}},
      {L"Shuffle", {REG_DWORD, DwordBytes(0)}},
      {L"IncreaseVolume", {REG_DWORD, DwordBytes(1)}},
      {L"IncreaseTime", {REG_DWORD, DwordBytes(30)}},
      {L"MinimizeOnAlarm", {REG_DWORD, DwordBytes(1)}},
      {L"BeenRun", {REG_DWORD, DwordBytes(0)}},
      {L"EnableSnooze", {REG_DWORD, DwordBytes(1)}},
      {L"SnoozeTime", {REG_DWORD, DwordBytes(7)}},
      {L"MuteOnReturn", {REG_DWORD, DwordBytes(1)}},
      {L"AlarmEnabled", {REG_DWORD, DwordBytes(1)}},
  };
  return defaults;
}

// The recorder notes the type of a set but not its bytes; the tests compare those through
// ReadSetting().
RecordedWrite SetOf(const ExpectedSetting& setting) { return {L"set", setting.name, setting.stored.type}; }

class SettingsStore : public RegistryTest {
 protected:
  // A profile always has Software; the settings keys below it are what the tests vary.
  void SetUp() override { ScratchRegistry::CreateKey(kSoftwareKey); }
};

// The twelve first-run rows come first, in the order WriteMissingDefaults() writes them, and the
// later rows follow in the order listed here. A new row needs an entry in one of the two lists, or
// the size check fails.
TEST(SettingsTable, NamesTypesAndDefaultsInFirstRunOrder) {
  const auto& table = SettingsTable();
  const auto& expected = FirstRunDefaults();
  ASSERT_GE(table.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::wstring(table[i].name), expected[i].name);
    EXPECT_EQ(table[i].type, expected[i].stored.type);
    EXPECT_TRUE(table[i].writtenAtFirstRun);
  }
  // The later rows: never written at start-up. The options read as their default while missing;
  // the kept state has no option and is written by the program alone.
  struct Later {
    const wchar_t* name;
    DWORD type;
    // SettingValue is a variant, and its comparison covers the held type: true is a bool and 0 an
    // int, so writing 0 for false would not match.
    SettingValue whileMissing;
    bool option;
    SettingWriter writer;
  };
  const Later later[] = {
      {L"FallbackSound", REG_DWORD, true, true, SettingWriter::kDialogControl},
      {L"RestoreVolume", REG_DWORD, true, true, SettingWriter::kDialogControl},
      {L"WakeComputer", REG_DWORD, true, true, SettingWriter::kDialogControl},
      {L"AlarmPlaylists", REG_BINARY, Bytes{}, true, SettingWriter::kDialogOk},
      {L"MusicSourceKind", REG_DWORD, 0, true, SettingWriter::kDialogOk},
      {L"MusicSourcePath", REG_SZ, std::wstring(), true, SettingWriter::kDialogOk},
      {L"SnoozeUntil", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"RungAlarms", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"VolumeToRestore", REG_DWORD, 0, false, SettingWriter::kProgram},
      {L"SkipAlarm", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"CheckedUntil", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"RingingSince", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"RingingPlaylists", REG_BINARY, Bytes{}, false, SettingWriter::kProgram},
      {L"TrayHintShown", REG_DWORD, false, false, SettingWriter::kProgram},
      {L"AlarmDates", REG_SZ, std::wstring(), true, SettingWriter::kDialogOk},
      {L"StopRingingAfter", REG_DWORD, 0, true, SettingWriter::kDialogControl},
      {L"UnansweredRinging", REG_SZ, std::wstring(), false, SettingWriter::kProgram},
      {L"PausedUntil", REG_SZ, std::wstring(), false, SettingWriter::kProgram},
  };
  ASSERT_EQ(table.size(), expected.size() + std::size(later));
  for (std::size_t i = 0; i < std::size(later); ++i) {
    const SettingDefinition& row = table[expected.size() + i];
    SCOPED_TRACE(testing::PrintToString(std::wstring(later[i].name)));
    EXPECT_EQ(std::wstring(row.name), later[i].name);
    EXPECT_EQ(row.type, later[i].type);
    EXPECT_FALSE(row.writtenAtFirstRun);
    EXPECT_EQ(row.firstRunDefault, later[i].whileMissing);
    EXPECT_EQ(IsOption(row), later[i].option);
    EXPECT_EQ(row.writer, later[i].writer);
  }
  // The numbers carry their limits; the dialog edits exactly the boxes and the two numbers.
  EXPECT_EQ(FindSetting(kIncreaseTime)->limits.minimum, 10);
  EXPECT_EQ(FindSetting(kIncreaseTime)->limits.maximum, 120);
  EXPECT_EQ(FindSetting(kSnoozeTime)->limits.minimum, 1);
  EXPECT_EQ(FindSetting(kSnoozeTime)->limits.maximum, 60);
  EXPECT_EQ(FindSetting(kVolumeToRestore)->limits.maximum, 100);
  Strings fromControls;
  for (const SettingDefinition& row : table)
    if (row.writer == SettingWriter::kDialogControl) fromControls.emplace_back(row.name);
  EXPECT_EQ(fromControls, (Strings{L"Shuffle", L"IncreaseVolume", L"IncreaseTime", L"MinimizeOnAlarm",
                                   L"EnableSnooze", L"SnoozeTime", L"MuteOnReturn", L"FallbackSound",
                                   L"RestoreVolume", L"WakeComputer", L"StopRingingAfter"}));
  // The numbers are positions in the first-run order: 1 is Alarms, 3 Shuffle, 5 IncreaseTime and 9
  // SnoozeTime. std::get throws if the row holds another type.
  const auto& alarms = std::get<Bytes>(table[1].firstRunDefault);
  EXPECT_EQ(alarms, (Bytes{0x00, 0x02, 0xBE}));
  // Bools and ints are different typed writes even though both store a REG_DWORD.
  EXPECT_TRUE(std::holds_alternative<bool>(table[3].firstRunDefault));
  EXPECT_TRUE(std::holds_alternative<int>(table[5].firstRunDefault));
  EXPECT_TRUE(std::holds_alternative<int>(table[9].firstRunDefault));
}

// These names lead to what users have already saved. With a key name changed, the program would
// look elsewhere and find none of it.
TEST(SettingsTable, KeyAndStartupNames) {
  EXPECT_EQ(std::wstring(kSoftwareKey), L"Software");
  EXPECT_EQ(std::wstring(kMakerKey), L"Brackenfold");
  EXPECT_EQ(std::wstring(kProgramKey), L"Rousely");
  EXPECT_EQ(std::wstring(kRunKey), L"Run");
  EXPECT_EQ(std::wstring(kRunValueName), L"Rousely");
}

TEST_F(SettingsStore, OpenSettingsKeyCreatesTheMakerAndProgramKeys) {
  RegKey settings = OpenSettingsKey();
  EXPECT_TRUE(ScratchRegistry::KeyExists(kSettingsPath));
  EXPECT_EQ(settings.get_root(), HKEY_CURRENT_USER);
  EXPECT_EQ(settings.get_path(), kSettingsPath);
  EXPECT_EQ(settings.get_kind(), RegKey::Key);
  EXPECT_FALSE(settings.get_is_missing());

  // Written through the returned key and read back by its full path, which shows that the key is
  // bound there and does not merely report that path.
  settings[L"Probe"] = 4;
  EXPECT_EQ(ReadSetting(L"Probe"), (RawValue{REG_DWORD, DwordBytes(4)}));
}

// Key names ignore letter case, so in the last case BRACKENFOLD\rousely is already both keys and
// no create is expected.
TEST_F(SettingsStore, OpenSettingsKeyCreatesOnlyWhatIsAbsent) {
  const struct {
    const char* label;
    const wchar_t* existing;  // key made beforehand
    std::vector<RecordedWrite> creates;
  } cases[] = {
      {"both absent", nullptr, {{L"create", L"Brackenfold"}, {L"create", L"Rousely"}}},
      {"maker key there", L"Software\\Brackenfold", {{L"create", L"Rousely"}}},
      {"both there", kSettingsPath, {}},
      {"both there in other letter case", L"Software\\BRACKENFOLD\\rousely", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software");
    ScratchRegistry::CreateKey(kSoftwareKey);
    if (c.existing) {
      ScratchRegistry::CreateKey(c.existing);
      // A marker: had the existing key been deleted and made again, this value would be gone.
      ScratchRegistry::SetDword(c.existing, L"Kept", 9);
    }
    std::vector<RecordedWrite> writes;
    {
      RegistryWriteRecorder recorder;
      const RegKey settings = OpenSettingsKey();
      writes = recorder.Writes();
    }
    EXPECT_EQ(writes, c.creates);
    EXPECT_EQ(ScratchRegistry::SubkeyNames(kSoftwareKey).size(), 1u);
    if (c.existing) {
      EXPECT_EQ(ScratchRegistry::ReadRaw(c.existing, L"Kept"), (RawValue{REG_DWORD, DwordBytes(9)}));
    }
  }
}

// Uses no fixture, because SettingsStore would create Software in SetUp(). The call must throw the
// system's text for a missing path and leave the root without subkeys: Software is not created on
// the way.
TEST(SettingsStoreBare, OpenSettingsKeyWithoutSoftwareFailsWithTheSystemText) {
  ScratchRegistry scratch;
  EXPECT_EQ(ThrownMessage([] { OpenSettingsKey(); }), SystemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(ScratchRegistry::SubkeyNames(L"").empty());
}

TEST_F(SettingsStore, WriteMissingDefaultsOnAnEmptyKeyWritesAllTwelveInOrder) {
  RegKey settings = OpenSettingsKey();
  std::vector<RecordedWrite> writes;
  {
    RegistryWriteRecorder recorder;
    WriteMissingDefaults(settings);
    writes = recorder.Writes();
  }
  std::vector<RecordedWrite> expectedWrites;
  Strings expectedNames;
  for (const auto& setting : FirstRunDefaults()) {
    expectedWrites.push_back(SetOf(setting));
    expectedNames.push_back(setting.name);
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting.name)));
    EXPECT_EQ(ReadSetting(setting.name), setting.stored);
  }
  EXPECT_EQ(writes, expectedWrites);

  // Wine enumerates a key's values sorted by name, Windows in creation order: compare as sets.
  Strings enumerated = ScratchRegistry::ValueNamesInOrder(kSettingsPath);
  std::sort(enumerated.begin(), enumerated.end());
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(enumerated, expectedNames);
  EXPECT_TRUE(ScratchRegistry::SubkeyNames(kSettingsPath).empty());
}

TEST_F(SettingsStore, WriteMissingDefaultsAddsOnlyAbsentNames) {
  // Five alarms, as a user would have saved them.
  const Bytes fiveAlarms{0x1E, 0x01, 0xBE, 0x00, 0x02, 0xC1, 0x3B, 0x05, 0xFF, 0x0F, 0x03, 0x08, 0x2A, 0x04, 0x41};
  // Fifteen bytes, three for each alarm. The first, 0x1E 0x01, is 0x011E = 286 = 4 * 64 + 30, so
  // 4:30. The blob differs from the default, so overwriting it would show.
  SetSetting(L"Alarms", REG_BINARY, fiveAlarms);
  RegKey settings = OpenSettingsKey();

  std::vector<RecordedWrite> writes;
  {
    RegistryWriteRecorder recorder;
    WriteMissingDefaults(settings);
    writes = recorder.Writes();
  }
  std::vector<RecordedWrite> expectedWrites;
  for (const auto& setting : FirstRunDefaults()) {
    if (std::wstring(setting.name) == L"Alarms") continue;
    expectedWrites.push_back(SetOf(setting));
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting.name)));
    EXPECT_EQ(ReadSetting(setting.name), setting.stored);
  }
  EXPECT_EQ(writes, expectedWrites);
  EXPECT_EQ(ReadSetting(L"Alarms"), (RawValue{REG_BINARY, fiveAlarms}));
}

// What counts is that the name is taken, not that its value can be read. Four of the twelve names
// are taken here, each in another way, so eight writes are expected; replacing a value just
// because it looks wrong would lose what somebody stored.
TEST_F(SettingsStore, WriteMissingDefaultsNeverTouchesAnExistingName) {
  SetStringSetting(L"Shuffle", L"yes");                                    // wrong type
  SetDwordSetting(L"snoozetime", 300);                                     // other letter case
  SetSetting(L"Playlist", REG_NONE, {1});                                  // a type the wrapper refuses
  ScratchRegistry::CreateKey(std::wstring(kSettingsPath) + L"\\BeenRun");  // a subkey
  RegKey settings = OpenSettingsKey();

  std::vector<RecordedWrite> writes;
  {
    RegistryWriteRecorder recorder;
    WriteMissingDefaults(settings);
    writes = recorder.Writes();
  }
  std::vector<RecordedWrite> expectedWrites;
  for (const auto& setting : FirstRunDefaults()) {
    const std::wstring name = setting.name;
    if (name != L"Shuffle" && name != L"SnoozeTime" && name != L"Playlist" && name != L"BeenRun")
      expectedWrites.push_back(SetOf(setting));
  }
  EXPECT_EQ(writes, expectedWrites);
  EXPECT_EQ(ReadSetting(L"Shuffle"), (RawValue{REG_SZ, Utf16Bytes(L"yes")}));
  // Stored as snoozetime and found as SnoozeTime, because value names ignore letter case. The 300
  // stays although the limits are 1 to 60: bringing it into range is left to ReadOptions().
  EXPECT_EQ(ReadSetting(L"SnoozeTime"), (RawValue{REG_DWORD, DwordBytes(300)}));
  EXPECT_EQ(ReadSetting(L"Playlist"), (RawValue{REG_NONE, {1}}));
  EXPECT_EQ(ReadSetting(L"BeenRun"), std::nullopt);
  // Values and subkeys have separate names in the registry, so a value BeenRun could be written
  // beside the subkey. The wrapper reports the subkey under that name, and the default is held
  // back.
  EXPECT_EQ(settings[kBeenRun].get_kind(), RegKey::Key);
}

TEST_F(SettingsStore, WriteMissingDefaultsTwiceWritesNothingTheSecondTime) {
  RegKey settings = OpenSettingsKey();
  WriteMissingDefaults(settings);
  RegistryWriteRecorder recorder;
  WriteMissingDefaults(settings);
  EXPECT_TRUE(recorder.Writes().empty());
}

// Bools and numbers are both REG_DWORD, so the stored value does not tell which is meant; the
// caller chooses by the method it reads with.
TEST_F(SettingsStore, DefaultsReadBackThroughTheWrapper) {
  RegKey settings = OpenSettingsKey();
  WriteMissingDefaults(settings);
  EXPECT_TRUE(settings[kPlaylist].as_binary().empty());
  EXPECT_EQ(settings[kAlarms].as_binary(), (Bytes{0x00, 0x02, 0xBE}));
  EXPECT_EQ(settings[kPlaylistName].as_string(), L"");
  EXPECT_FALSE(settings[kShuffle].as_bool());
  EXPECT_TRUE(settings[kIncreaseVolume].as_bool());
  EXPECT_EQ(settings[kIncreaseTime].as_int(), 30);
  EXPECT_TRUE(settings[kMinimizeOnAlarm].as_bool());
  EXPECT_FALSE(settings[kBeenRun].as_bool());
  EXPECT_TRUE(settings[kEnableSnooze].as_bool());
  EXPECT_EQ(settings[kSnoozeTime].as_long(), 7);
  EXPECT_TRUE(settings[kMuteOnReturn].as_bool());
  EXPECT_TRUE(settings[kAlarmEnabled].as_bool());
}

TEST_F(SettingsStore, EnsureRunKeyCreatesTheRunKeyAndWritesNoEntry) {
  ScratchRegistry::CreateKey(kCurrentVersionPath);
  std::vector<RecordedWrite> writes;
  {
    RegistryWriteRecorder recorder;
    EnsureRunKey();
    writes = recorder.Writes();
  }
  // One create and no set: the key is made ready, while the start-up entry itself is written by
  // SettingsChange::SetStartupEntry().
  EXPECT_EQ(writes, (std::vector<RecordedWrite>{{L"create", L"Run"}}));
  EXPECT_TRUE(ScratchRegistry::KeyExists(kRunPath));
  EXPECT_TRUE(ScratchRegistry::ValueNamesInOrder(kRunPath).empty());
  EXPECT_TRUE(ScratchRegistry::SubkeyNames(kRunPath).empty());
}

TEST_F(SettingsStore, EnsureRunKeyLeavesAnExistingRunKeyAlone) {
  ScratchRegistry::SetString(kRunPath, L"Other", L"C:\\other.exe");
  RegistryWriteRecorder recorder;
  EnsureRunKey();
  EXPECT_TRUE(recorder.Writes().empty());
  EXPECT_EQ(ScratchRegistry::ValueNamesInOrder(kRunPath), Strings{L"Other"});
}

// Arranged one level short: Windows exists, CurrentVersion does not. The call must fail and not
// build the missing level, which the last check confirms.
TEST_F(SettingsStore, EnsureRunKeyWithoutCurrentVersionFailsWithTheSystemText) {
  ScratchRegistry::CreateKey(L"Software\\Microsoft\\Windows");
  EXPECT_EQ(ThrownMessage([] { EnsureRunKey(); }), SystemMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(ScratchRegistry::KeyExists(kCurrentVersionPath));
}

// The entry is stored as ROUSELY while kRunValueName is Rousely. Value names ignore letter case,
// so has_key(), the assignment and delete_value() all act on that one entry.
TEST_F(SettingsStore, OpenRunKeyIsBoundToTheRunKey) {
  ScratchRegistry::SetString(kRunPath, L"ROUSELY", L"C:\\old.exe");
  RegKey run = OpenRunKey();
  EXPECT_EQ(run.get_root(), HKEY_CURRENT_USER);
  EXPECT_EQ(run.get_path(), kRunPath);
  EXPECT_TRUE(run.has_key(kRunValueName));
  run[kRunValueName] = L"C:\\Program Files\\Rousely\\rousely.exe";
  EXPECT_EQ(ScratchRegistry::ReadRaw(kRunPath, kRunValueName),
            (RawValue{REG_SZ, Utf16Bytes(L"C:\\Program Files\\Rousely\\rousely.exe")}));
  run.delete_value(kRunValueName);
  EXPECT_FALSE(run.has_key(kRunValueName));
}

// ---- The two readers ----------------------------------------------------------------------

TEST_F(SettingsStore, EachReaderReadsTheNumbersItsOwnWay) {
  struct Row {
    const char* label;
    // nullopt leaves the value missing. The registry holds unsigned 32-bit numbers, so a negative
    // one is given as 0xFFFFFFFF, which is read as -1.
    std::optional<std::uint32_t> snoozeStored, rampStored;
    int frameSnooze, dialogSnooze, ramp;
  };
  // The frame keeps the low byte and then clamps it to 1 to 60; the dialog clamps the whole
  // number. 300 is 256 + 44, so the frame gets 44 and the dialog 60. For -1 the low byte is 255,
  // which gives the frame 60, while the dialog gets 1. The ramp is read the same way by both and
  // clamped to 10 to 120, so 500 becomes 120 and 3 becomes 10.
  const Row rows[] = {
      {"defaults while missing", std::nullopt, std::nullopt, 7, 7, 30},
      {"in range", 15, 45, 15, 15, 45},
      {"snooze 300: the frame keeps the low byte", 300, 30, 44, 60, 30},
      {"snooze 256 + 75", 256 + 75, 30, 60, 60, 30},
      {"zero and a long ramp", 0, 500, 1, 1, 120},
      {"negative", 0xFFFFFFFFu, 3, 60, 1, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RegKey settings = OpenSettingsKey();
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"SnoozeTime");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath, L"IncreaseTime");
    if (row.snoozeStored) SetDwordSetting(L"SnoozeTime", *row.snoozeStored);
    if (row.rampStored) SetDwordSetting(L"IncreaseTime", *row.rampStored);
    const Options frame = ReadOptions(settings, SettingsReader::Frame);
    const Options dialog = ReadOptions(settings, SettingsReader::Dialog);
    EXPECT_EQ(frame.snoozeMinutes, row.frameSnooze);
    EXPECT_EQ(dialog.snoozeMinutes, row.dialogSnooze);
    EXPECT_EQ(frame.increaseSeconds, row.ramp);
    EXPECT_EQ(dialog.increaseSeconds, row.ramp);
  }
}

TEST_F(SettingsStore, EveryRowFillsItsMember) {
  RegKey settings = OpenSettingsKey();
  // Each stored value differs from its default, so a row that filled the wrong member shows.
  const Bytes playlist{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  // Two alarms. The second ends in 0x41 without the 0x80 bit, so it is disabled, with the day bits
  // 0x41, at 0x0200, which is 8:00.
  const Bytes alarms{0x1E, 0x01, 0xBE, 0x00, 0x02, 0x41};
  const Bytes alarmPlaylists = EncodeAlarmPlaylists({PlaylistChoice{PlaylistIds{5, 6, 7, 8}, L"Weekend"}});
  // Sixteen bytes hold four little-endian 32-bit ids; ff ff ff ff at the end is -1.
  SetSetting(L"Playlist", REG_BINARY, playlist);
  SetSetting(L"Alarms", REG_BINARY, alarms);
  SetStringSetting(L"PlaylistName", L"Morning");
  SetSetting(L"AlarmPlaylists", REG_BINARY, alarmPlaylists);
  const std::pair<const wchar_t*, std::uint32_t> dwords[] = {
      {L"Shuffle", 1},      {L"IncreaseVolume", 0}, {L"IncreaseTime", 50}, {L"MinimizeOnAlarm", 0},
      {L"BeenRun", 1},      {L"EnableSnooze", 0},   {L"SnoozeTime", 9},    {L"MuteOnReturn", 0},
      {L"AlarmEnabled", 0}, {L"FallbackSound", 0},  {L"RestoreVolume", 0}, {L"WakeComputer", 0}};
  for (const auto& [name, value] : dwords) SetDwordSetting(name, value);
  const Options o = ReadOptions(settings, SettingsReader::Frame);
  // The stored forms come decoded: the playlist's ids, the alarm records, a playlist per alarm.
  EXPECT_EQ(o.playlist, (PlaylistIds{1, 2, 3, -1}));
  EXPECT_EQ(o.alarms, (std::vector<AlarmEntry>{AlarmEntry(4, 30, 0x3e, true), AlarmEntry(8, 0, 0x41, false)}));
  EXPECT_EQ(o.alarmPlaylists, (AlarmPlaylists{PlaylistChoice{PlaylistIds{5, 6, 7, 8}, L"Weekend"}}));
  EXPECT_EQ(o.playlistName, L"Morning");
  EXPECT_EQ(o.PlaylistBelow(), (PlaylistChoice{PlaylistIds{1, 2, 3, -1}, L"Morning"}));
  EXPECT_TRUE(o.shuffle);
  EXPECT_FALSE(o.increaseVolume);
  EXPECT_EQ(o.increaseSeconds, 50);
  EXPECT_FALSE(o.minimizeOnAlarm);
  EXPECT_TRUE(o.beenRun);
  EXPECT_FALSE(o.enableSnooze);
  EXPECT_EQ(o.snoozeMinutes, 9);
  // Filled from MuteOnReturn: member and stored name differ, and the stored one must stay as it is
  // for saved choices to be found.
  EXPECT_FALSE(o.pauseOnAccess);
  EXPECT_FALSE(o.alarmEnabled);
  EXPECT_FALSE(o.fallbackSound);
  EXPECT_FALSE(o.restoreVolume);
  EXPECT_FALSE(o.wakeComputer);
  // Every option's member gives back the bytes it was read from.
  for (const SettingDefinition& setting : SettingsTable()) {
    if (!IsOption(setting)) continue;
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting.name)));
    const SettingValue value = OptionValue(o, setting);
    // Looks at the byte options alone. These are decoded into other types and encoded again, so
    // anything lost on the way would show as different bytes.
    if (const Bytes* bytes = std::get_if<Bytes>(&value)) {
      EXPECT_EQ(ReadSetting(setting.name), (RawValue{REG_BINARY, *bytes}));
    }
  }
  // The first alarm plays its own playlist before the one below.
  EXPECT_EQ(PlaylistsFor(o, {o.alarms[0]}),
            (std::vector<PlaylistChoice>{{PlaylistIds{5, 6, 7, 8}, L"Weekend"}, o.PlaylistBelow()}));
}

TEST_F(SettingsStore, AMusicSourceBelowTakesThePlaylistsPlaceAndLeavesItsValues) {
  RegKey settings = OpenSettingsKey();
  SetSetting(L"Playlist", REG_BINARY, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  SetStringSetting(L"PlaylistName", L"Morning");
  // Without the new values, or with none chosen in them: the iTunes playlist as before.
  EXPECT_EQ(ReadOptions(settings, SettingsReader::Frame).PlaylistBelow(),
            (PlaylistChoice{PlaylistIds{1, 2, 3, 4}, L"Morning"}));
  struct Row {
    const char* what;
    std::uint32_t kind;
    const wchar_t* path;
    std::optional<MusicSourceSpec> expected;
  };
  // A source takes a kind from 1 to 3 together with a path. Kind 0 with a path, kind 2 with none
  // and the unknown kind 4 all count as no source, and PlaylistBelow() falls back on the stored
  // playlist.
  const Row rows[] = {
      {"none chosen", 0, L"Z:\\music", std::nullopt},
      {"a file", 1, L"Z:\\a.mp3", MusicSourceSpec{MusicSourceKind::kFile, L"Z:\\a.mp3"}},
      {"a folder", 2, L"Z:\\Morning", MusicSourceSpec{MusicSourceKind::kFolder, L"Z:\\Morning"}},
      {"a playlist file", 3, L"Z:\\wake.m3u", MusicSourceSpec{MusicSourceKind::kPlaylist, L"Z:\\wake.m3u"}},
      {"a kind unknown", 4, L"Z:\\x", std::nullopt},
      {"no path", 2, L"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetDwordSetting(L"MusicSourceKind", row.kind);
    SetStringSetting(L"MusicSourcePath", row.path);
    const Options o = ReadOptions(settings, SettingsReader::Frame);
    EXPECT_EQ(o.MusicSourceBelow(), row.expected);
    const PlaylistChoice below =
        row.expected ? MusicSourceChoice(*row.expected) : PlaylistChoice{PlaylistIds{1, 2, 3, 4}, L"Morning"};
    EXPECT_EQ(o.PlaylistBelow(), below);
    // The ids stay in their member even while a source takes their place, so choosing no source
    // brings the playlist back, as the rows after the sources show.
    EXPECT_EQ(o.playlist, (PlaylistIds{1, 2, 3, 4}));
    if (row.expected) {
      // Left out for rows without a source: kind 4 is read as none, and none is stored as 0, not
      // as 4.
      EXPECT_EQ(StoredMusicSourceKind(row.expected), static_cast<int>(row.kind));
    }
  }
  EXPECT_EQ(StoredMusicSourceKind(std::nullopt), 0);
}

TEST_F(SettingsStore, FirstRunDefaultsDecodeAndEncodeByteForByte) {
  RegKey settings = OpenSettingsKey();
  WriteMissingDefaults(settings);
  const Options o = ReadOptions(settings, SettingsReader::Frame);
  EXPECT_EQ(o.playlist, std::nullopt) << "no playlist chosen";
  EXPECT_EQ(o.alarms, (std::vector<AlarmEntry>{AlarmEntry(8, 0, 0x3e, true)}));
  EXPECT_TRUE(o.alarmPlaylists.empty());
  for (const SettingDefinition& setting : SettingsTable()) {
    if (!setting.writtenAtFirstRun) continue;
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting.name)));
    // Reading the defaults and turning them back must give the table's own values, in type as well
    // as content: a bool returned as an int 0 would fail. Otherwise saving unchanged options would
    // alter the registry.
    EXPECT_EQ(OptionValue(o, setting), setting.firstRunDefault);
  }
  // A playlist value too short for the ids is no playlist, and is given back as it was: empty.
  SetSetting(L"Playlist", REG_BINARY, {1, 2, 3});
  EXPECT_EQ(ReadOptions(settings, SettingsReader::Frame).playlist, std::nullopt);
  EXPECT_EQ(OptionValue(ReadOptions(settings, SettingsReader::Frame), *FindSetting(kPlaylist)), SettingValue(Bytes{}));
}

TEST_F(SettingsStore, TheAlarmSwitchIsWrittenThroughTheSettings) {
  RegKey settings = OpenSettingsKey();
  WriteAlarmEnabled(settings, false);
  EXPECT_EQ(ReadSetting(L"AlarmEnabled"), (RawValue{REG_DWORD, DwordBytes(0)}));
  // A value of the wrong type is replaced here, whereas WriteMissingDefaults() leaves it: this
  // write is a choice to be stored, the other just fills gaps.
  SetStringSetting(L"AlarmEnabled", L"garbled");
  WriteAlarmEnabled(settings, true);
  EXPECT_EQ(ReadSetting(L"AlarmEnabled"), (RawValue{REG_DWORD, DwordBytes(1)}));
  RegistryWriteRecorder recorder;
  recorder.FailSetOf(L"AlarmEnabled");
  // The message puts the value's name in quotes before the system text. The refused write leaves
  // the earlier 1 in place.
  EXPECT_EQ(ThrownMessage([&] { WriteAlarmEnabled(settings, false); }),
            L"\"AlarmEnabled\": " + SystemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadSetting(L"AlarmEnabled"), (RawValue{REG_DWORD, DwordBytes(1)}));
}

TEST_F(SettingsStore, LaterSettingsReadAsOnWhileMissingAndAreNeverWrittenAtStart) {
  RegKey settings = OpenSettingsKey();
  WriteMissingDefaults(settings);
  const Options o = ReadOptions(settings, SettingsReader::Frame);
  EXPECT_TRUE(o.fallbackSound);
  EXPECT_TRUE(o.restoreVolume);
  EXPECT_TRUE(o.wakeComputer);
  EXPECT_TRUE(o.alarmPlaylists.empty());
  for (const wchar_t* name : {L"FallbackSound", L"RestoreVolume", L"WakeComputer", L"AlarmPlaylists", L"SnoozeUntil",
                              L"RungAlarms", L"VolumeToRestore", L"SkipAlarm"})
    EXPECT_EQ(ReadSetting(name), std::nullopt);
}

TEST_F(SettingsStore, WriteMissingDefaultsGoesOnPastAFailure) {
  RegKey settings = OpenSettingsKey();
  std::optional<std::wstring> thrown;
  {
    RegistryWriteRecorder recorder;
    recorder.FailSetOf(L"Shuffle");
    // The failure is remembered while the remaining rows are written and thrown at the end;
    // stopping at Shuffle, the fourth name, would leave the eight after it missing.
    thrown = ThrownMessage([&] { WriteMissingDefaults(settings); });
  }
  EXPECT_EQ(thrown, SystemMessage(ERROR_ACCESS_DENIED));
  for (const auto& setting : FirstRunDefaults()) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(setting.name)));
    if (std::wstring(setting.name) == L"Shuffle")
      EXPECT_EQ(ReadSetting(setting.name), std::nullopt);
    else
      EXPECT_EQ(ReadSetting(setting.name), setting.stored);
  }
}

// ---- All-or-nothing writes -------------------------------------------------------------------

using StoredValues = std::vector<std::pair<std::wstring, std::optional<RawValue>>>;

// Takes the named settings and all values in the Run key. A missing value is kept as nullopt, so a
// new value left behind by a failed change shows as a difference, and the prefix keeps Run entries
// apart from settings.
StoredValues StoredState(const std::vector<std::wstring>& names) {
  StoredValues values;
  for (const std::wstring& name : names) values.emplace_back(name, ReadSetting(name));
  for (const std::wstring& name : ScratchRegistry::ValueNamesInOrder(kRunPath))
    values.emplace_back(L"Run\\" + name, ScratchRegistry::ReadRaw(kRunPath, name));
  return values;
}

TEST_F(SettingsStore, AChangeThatFailsPutsBackWhatItHadWritten) {
  SetSetting(L"Alarms", REG_BINARY, {0x1E, 0x01, 0xBE});
  SetSetting(L"Shuffle", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  SetSetting(L"IncreaseTime", REG_EXPAND_SZ, Utf16Bytes(L"%X%"));
  ScratchRegistry::SetString(kRunPath, L"Rousely", L"old.exe");
  // Alarms, Shuffle and IncreaseTime exist, the last two in types the program does not write for
  // them; SnoozeTime and BeenRun are missing. Undoing must therefore bring back type and bytes for
  // the first three and delete the other two.
  const std::vector<std::wstring> names{L"Alarms", L"Shuffle", L"IncreaseTime", L"SnoozeTime", L"BeenRun"};
  // Fail at each write in turn: whatever went before is put back.
  for (const wchar_t* failing : {L"Alarms", L"Shuffle", L"IncreaseTime", L"SnoozeTime", L"Rousely", L"BeenRun"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(failing)));
    const StoredValues before = StoredState(names);
    RegKey settings = OpenSettingsKey();
    std::optional<std::wstring> thrown;
    {
      RegistryWriteRecorder recorder;
      recorder.FailSetOf(failing);
      // The failing names above follow the order of these calls. When SnoozeTime fails, the three
      // settings before it must be back to their old contents; when BeenRun fails, the start-up
      // entry must be too. The exception skips the rest, so change is destroyed without a finished
      // Commit().
      thrown = ThrownMessage([&] {
        SettingsChange change(settings);
        change.Write(kAlarms, Bytes{0x00, 0x02, 0xBE});
        change.Write(kShuffle, true);
        change.Write(kIncreaseTime, 40);
        change.Write(kSnoozeTime, 9);
        change.SetStartupEntry(true, L"\"new.exe\"");
        change.Write(kBeenRun, true);
        change.Commit();
      });
    }
    EXPECT_EQ(thrown, L"\"" + std::wstring(failing) + L"\": " + SystemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(StoredState(names), before);
  }
}

TEST_F(SettingsStore, ACommittedChangeReplacesValuesOfAnyType) {
  SetSetting(L"Shuffle", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  SetSetting(L"PlaylistName", REG_EXPAND_SZ, Utf16Bytes(L"%X%"));
  SetSetting(L"SnoozeTime", REG_NONE, {});
  RegKey settings = OpenSettingsKey();
  {
    SettingsChange change(settings);
    change.Write(kShuffle, false);
    change.Write(kPlaylistName, std::wstring(L"Morning"));
    change.Write(kSnoozeTime, 12);
    change.Commit();
  }
  // Read after the block, so the committed values have outlived the change. Each now has its row's
  // type: a QWORD became a DWORD, an expandable string a plain one.
  EXPECT_EQ(ReadSetting(L"Shuffle"), (RawValue{REG_DWORD, DwordBytes(0)}));
  EXPECT_EQ(ReadSetting(L"PlaylistName"), (RawValue{REG_SZ, Utf16Bytes(L"Morning")}));
  EXPECT_EQ(ReadSetting(L"SnoozeTime"), (RawValue{REG_DWORD, DwordBytes(12)}));
}

// Every state the Run key can be in, with the box ticked and unticked.
TEST_F(SettingsStore, StartupEntryInEveryStateOfTheRunKey) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    bool on;
    std::optional<RawValue> entry;  // the value "Rousely" afterwards
    // A subkey with the entry's name may lie in Run; it is not the entry and must not be deleted,
    // whether the box is on or off.
    bool subkeyStays;
    std::size_t notices;
  };
  const RawValue written{REG_SZ, Utf16Bytes(L"\"C:\\Rousely\\rousely.exe\"")};
  // A subkey of that name gives one notice when the entry is switched off, since the name is still
  // there afterwards. When it is switched on, the value is written beside the subkey and there is
  // nothing to report.
  const Case cases[] = {
      {"no Run key, off", [] {}, false, std::nullopt, false, 0},
      {"no Run key, on", [] {}, true, written, false, 0},
      {"empty Run key, off", [] { ScratchRegistry::CreateKey(kRunPath); }, false, std::nullopt, false, 0},
      {"value of another case, off", [] { ScratchRegistry::SetString(kRunPath, L"ROUSELY", L"x"); }, false,
       std::nullopt, false, 0},
      {"expandable string, on",
       [] { ScratchRegistry::SetRaw(kRunPath, L"Rousely", REG_EXPAND_SZ, Utf16Bytes(L"%X%")); }, true, written,
       false, 0},
      {"expandable string, off",
       [] { ScratchRegistry::SetRaw(kRunPath, L"Rousely", REG_EXPAND_SZ, Utf16Bytes(L"%X%")); }, false, std::nullopt,
       false, 0},
      {"a DWORD, on", [] { ScratchRegistry::SetDword(kRunPath, L"Rousely", 1); }, true, written, false, 0},
      {"a subkey, off", [] { ScratchRegistry::CreateKey(std::wstring(kRunPath) + L"\\Rousely"); }, false,
       std::nullopt, true, 1},
      {"a subkey, on", [] { ScratchRegistry::CreateKey(std::wstring(kRunPath) + L"\\Rousely"); }, true, written, true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kRunPath);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kRunPath);
    // Run has just been removed and CurrentVersion made sure of, so the first two cases start
    // without Run; switching on must then create it.
    ScratchRegistry::CreateKey(kCurrentVersionPath);
    c.arrange();
    RegKey settings = OpenSettingsKey();
    std::vector<std::wstring> notices;
    EXPECT_EQ(ThrownMessage([&] {
                SettingsChange change(settings);
                change.SetStartupEntry(c.on, L"\"C:\\Rousely\\rousely.exe\"");
                change.Commit();
                notices = change.Notices();
              }),
              std::nullopt);
    // ReadRaw() finds a value in any letter case, so no entry here means that ROUSELY was deleted
    // too.
    EXPECT_EQ(ScratchRegistry::ReadRaw(kRunPath, L"Rousely"), c.entry);
    EXPECT_EQ(ScratchRegistry::KeyExists(std::wstring(kRunPath) + L"\\Rousely"), c.subkeyStays);
    ASSERT_EQ(notices.size(), c.notices);
    if (c.notices) {
      EXPECT_NE(notices[0].find(L"\"Rousely\""), std::wstring::npos);
    }
  }
}

}  // namespace
