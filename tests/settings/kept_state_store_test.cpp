// The kept state in the real registry: written only when it changes, deleted when there is
// nothing to keep, and read defensively whatever a value holds.
#include <functional>
#include <string>
#include <vector>

#include "RegistryTest.h"
#include "settings/KeptStateStore.h"
#include "settings/Settings.h"
#include "support/ProgramSettings.h"
#include "support/RegistryWriteRecorder.h"

namespace {

// KeptValuesPresent() goes through the names in this order, so the lists the tests expect follow
// it, whatever order the registry enumerates in. A part added to the kept state belongs here, in
// Everything() and among the resets of AGarbledValueIsNothingKept, or its wrong forms go untested.
const wchar_t* const kKeptNames[] = {L"SnoozeUntil", L"RungAlarms",   L"VolumeToRestore", L"SkipAlarm",
                                     L"CheckedUntil", L"RingingSince", L"RingingPlaylists"};

// Monday, 06:00 UTC. The alarm's day bits 0x3e are Monday to Friday, so the skipped occurrence
// below falls on a day it rings.
const UtcMs kNow = DaysFromCivil(2026, 12, 14) * kMsPerDay + 6 * kMsPerHour;
const AlarmEntry kWeekdays7(7, 0, 0x3e, true);
const FixedZone kZone(60);

// Fills all seven values, each inside the bounds Load() accepts; a part outside them would come
// back empty and break the round trips. The snooze is 7 minutes ahead, where 2 hours ahead is
// refused further down.
KeptState Everything() {
  KeptState state;
  state.snoozeUntil = kNow + 7 * kMsPerMinute;
  state.rung = {kNow - kMsPerDay, kNow - kMsPerHour};
  state.volumeToRestore = 55;
  state.skip = SkippedOccurrence{DaysFromCivil(2026, 12, 14), kWeekdays7};
  state.checkedUntil = kNow - 1;
  state.ringingSince = kNow - 5 * kMsPerMinute;
  state.playlists = std::vector<PlaylistChoice>{{std::nullopt, L"Evening"}};
  return state;
}

class KeptStateInTheRegistry : public RegistryTest {
 protected:
  // Software must be there first: OpenSettingsKey() creates the keys below it but throws when
  // Software itself is missing.
  void SetUp() override {
    ScratchRegistry::CreateKey(kSoftwareKey);
    m_settings = OpenSettingsKey();
  }
  std::vector<std::wstring> KeptValuesPresent() const {
    std::vector<std::wstring> present;
    for (const wchar_t* name : kKeptNames)
      if (ReadSetting(name)) present.emplace_back(name);
    return present;
  }
  RegKey m_settings{HKEY_CURRENT_USER, L""};
};

// After an empty Load() an empty state is no change, so Store() succeeds without a set or a
// create. A kept part written as an empty value would raise the count of 12 to 13.
TEST_F(KeptStateInTheRegistry, AnEmptyProfileKeepsNothingAndWritesNothing) {
  WriteMissingDefaults(m_settings);
  KeptStateStore store(m_settings);
  EXPECT_EQ(KeptState{}, store.Load(kNow, kZone));
  RegistryWriteRecorder recorder;
  EXPECT_TRUE(store.Store(KeptState{}));
  EXPECT_TRUE(recorder.Writes().empty());
  EXPECT_TRUE(KeptValuesPresent().empty()) << "the twelve values of a first start stay the only ones";
  EXPECT_EQ(ScratchRegistry::ValueNamesInOrder(kSettingsPath).size(), 12u);
}

// Two stores on one key act as two runs of the program. Five values are also compared byte for
// byte, which pins their stored form; RingingSince and RingingPlaylists are covered by the round
// trip alone.
TEST_F(KeptStateInTheRegistry, WhatOneRunStoresTheNextLoads) {
  KeptStateStore first(m_settings);
  first.Load(kNow, kZone);
  ASSERT_TRUE(first.Store(Everything()));
  EXPECT_EQ(ReadSetting(L"SnoozeUntil"), (RawValue{REG_BINARY, EncodeInstant(kNow + 7 * kMsPerMinute)}));
  EXPECT_EQ(ReadSetting(L"RungAlarms"), (RawValue{REG_BINARY, EncodeInstants({kNow - kMsPerDay, kNow - kMsPerHour})}));
  EXPECT_EQ(ReadSetting(L"VolumeToRestore"), (RawValue{REG_DWORD, DwordBytes(55)}));
  EXPECT_EQ(ReadSetting(L"SkipAlarm"), (RawValue{REG_BINARY, EncodeSkip({DaysFromCivil(2026, 12, 14), kWeekdays7})}));
  EXPECT_EQ(ReadSetting(L"CheckedUntil"), (RawValue{REG_BINARY, EncodeInstant(kNow - 1)}));

  KeptStateStore second(m_settings);
  EXPECT_EQ(Everything(), second.Load(kNow + kMsPerMinute, kZone));
  EXPECT_EQ(Everything(), second.Stored());
}

TEST_F(KeptStateInTheRegistry, OnlyAPartThatChangedIsWritten) {
  KeptStateStore store(m_settings);
  store.Load(kNow, kZone);
  store.Store(Everything());
  KeptState state = Everything();
  {
    RegistryWriteRecorder recorder;
    EXPECT_TRUE(store.Store(state));
    EXPECT_TRUE(recorder.Writes().empty()) << "nothing changed, nothing written (the minute check stores every minute)";
  }
  state.rung.push_back(kNow);
  {
    RegistryWriteRecorder recorder;
    EXPECT_TRUE(store.Store(state));
    EXPECT_EQ(recorder.SetNames(), (std::vector<std::wstring>{L"RungAlarms"}));
  }
  // What has nothing left to keep goes: the snooze rang, the volume was put back, the skip passed.
  state.snoozeUntil.reset();
  state.volumeToRestore.reset();
  state.skip.reset();
  state.checkedUntil.reset();
  state.ringingSince.reset();
  state.playlists.reset();
  {
    RegistryWriteRecorder recorder;
    EXPECT_TRUE(store.Store(state));
    // This Store() deletes six values, yet the list is empty: the recorder does not list
    // deletions. The check of what is present, just below, is what shows them gone.
    EXPECT_TRUE(recorder.Writes().empty());
  }
  EXPECT_EQ(KeptValuesPresent(), (std::vector<std::wstring>{L"RungAlarms"}));
  // An empty list counts as nothing to keep, so RungAlarms is deleted and not stored with zero
  // bytes.
  state.rung.clear();
  EXPECT_TRUE(store.Store(state));
  EXPECT_TRUE(KeptValuesPresent().empty());
  EXPECT_EQ(KeptState{}, KeptStateStore(m_settings).Load(kNow, kZone));
}

// Store() goes on past a failure: SnoozeUntil costs it the return value, but the other six values
// are written. The second call then sets SnoozeUntil alone, so a part may count as stored only
// once its own write has worked; otherwise the snooze would never be retried.
TEST_F(KeptStateInTheRegistry, AFailedWriteIsTriedAgainAtTheNextStore) {
  KeptStateStore store(m_settings);
  store.Load(kNow, kZone);
  {
    RegistryWriteRecorder recorder;
    recorder.FailSetOf(L"SnoozeUntil");
    EXPECT_FALSE(store.Store(Everything()));
  }
  EXPECT_EQ(KeptValuesPresent(), (std::vector<std::wstring>{L"RungAlarms", L"VolumeToRestore", L"SkipAlarm",
                                                             L"CheckedUntil", L"RingingSince", L"RingingPlaylists"}));
  RegistryWriteRecorder recorder;
  EXPECT_TRUE(store.Store(Everything()));
  EXPECT_EQ(recorder.SetNames(), (std::vector<std::wstring>{L"SnoozeUntil"}));
  EXPECT_EQ(Everything(), KeptStateStore(m_settings).Load(kNow, kZone));
}

// Each value in every wrong form: that part is nothing kept, the others are read, nothing throws,
// and the next Store puts the value right.
TEST_F(KeptStateInTheRegistry, AGarbledValueIsNothingKept) {
  struct Form {
    const char* what;
    std::function<void(const wchar_t* name)> store;
    bool replaced;  // the next Store takes it away (a subkey of the name is no value to take)
  };
  const Form forms[] = {
      {"a string", [](const wchar_t* n) { SetStringSetting(n, L"7:07"); }, true},
      {"a DWORD", [](const wchar_t* n) { SetDwordSetting(n, 7); }, true},
      {"a QWORD", [](const wchar_t* n) { SetSetting(n, REG_QWORD, Bytes(8, 1)); }, true},
      {"binary of three bytes",
       [](const wchar_t* n) {
         SetSetting(n, REG_BINARY, {1, 2, 3});
       },
       true},
      {"binary of 4096 bytes", [](const wchar_t* n) { SetSetting(n, REG_BINARY, Bytes(4096, 0xee)); }, true},
      {"no data of type none", [](const wchar_t* n) { SetSetting(n, REG_NONE, {}); }, true},
      {"a subkey", [](const wchar_t* n) { ScratchRegistry::CreateKey(std::wstring(kSettingsPath) + L"\\" + n); },
       false},
  };
  const KeptState everything = Everything();
  for (const wchar_t* garbled : kKeptNames) {
    for (const Form& form : forms) {
      SCOPED_TRACE(testing::PrintToString(std::wstring(garbled)) + " as " + form.what);
      ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsPath);
      // m_settings was opened before this key was deleted and made again, so the test relies on
      // RegKey finding its key by path and not through a handle kept open.
      ScratchRegistry::CreateKey(kSettingsPath);
      {
        KeptStateStore writer(m_settings);
        writer.Load(kNow, kZone);
        ASSERT_TRUE(writer.Store(everything));
      }
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath, garbled);
      // The good value is already deleted. A value and a subkey can share a name, so in the subkey
      // form a good value left in place would still be read.
      form.store(garbled);

      KeptStateStore store(m_settings);
      KeptState loaded;
      EXPECT_NO_THROW(loaded = store.Load(kNow, kZone));
      KeptState expected = everything;
      const std::wstring name = garbled;
      // One of the forms is readable by accident: a DWORD of 7 is a volume in range. (4096 bytes
      // are 512 whole instants, but all of them out of the kept bounds.)
      const bool readable = name == L"VolumeToRestore" && std::string(form.what) == "a DWORD";
      if (!readable) {
        if (name == L"SnoozeUntil") expected.snoozeUntil.reset();
        if (name == L"RungAlarms") expected.rung.clear();
        if (name == L"VolumeToRestore") expected.volumeToRestore.reset();
        if (name == L"SkipAlarm") expected.skip.reset();
        if (name == L"CheckedUntil") expected.checkedUntil.reset();
        if (name == L"RingingSince") expected.ringingSince.reset();
        if (name == L"RingingPlaylists") expected.playlists.reset();
        EXPECT_EQ(expected, loaded);
      }
      if (readable) continue;

      // Nothing kept for it now: the next Store takes the garbled value away and leaves the rest.
      EXPECT_TRUE(store.Store(loaded));
      const auto left = ReadSetting(garbled);
      EXPECT_EQ(left.has_value(), false) << "the garbled value is gone";
      // In the subkey form ReadSetting() finds no value either, but the key itself must stay:
      // Store() removes values, not keys.
      EXPECT_EQ(ScratchRegistry::KeyExists(std::wstring(kSettingsPath) + L"\\" + garbled), !form.replaced);
      EXPECT_EQ(loaded, KeptStateStore(m_settings).Load(kNow, kZone));
    }
  }
}

TEST_F(KeptStateInTheRegistry, ValuesOutOfTheirRangeAreNothingKept) {
  KeptStateStore writer(m_settings);
  writer.Load(kNow, kZone);
  writer.Store(Everything());
  // One past the maximum of 100. The snooze below is 120 minutes ahead, twice the longest snooze
  // of 60.
  SetDwordSetting(L"VolumeToRestore", 101);
  SetSetting(L"SnoozeUntil", REG_BINARY, EncodeInstant(kNow + 2 * kMsPerHour));
  Bytes skip = EncodeSkip({DaysFromCivil(2026, 12, 14), kWeekdays7});
  skip[4] = 0xff;  // an alarm at 31:63
  skip[5] = 0xff;
  SetSetting(L"SkipAlarm", REG_BINARY, skip);
  // At the limits of 64 bits, adding to INT64_MAX or subtracting from INT64_MIN overflows, so the
  // bounds must be tested without such arithmetic on the stored number.
  SetSetting(L"CheckedUntil", REG_BINARY, EncodeInstant(INT64_MAX));
  SetSetting(L"RingingSince", REG_BINARY, EncodeInstant(INT64_MIN));
  KeptStateStore store(m_settings);
  const KeptState loaded = store.Load(kNow, kZone);
  EXPECT_EQ(loaded.volumeToRestore, std::nullopt);
  EXPECT_EQ(loaded.snoozeUntil, std::nullopt) << "further ahead than any snooze this program sets";
  EXPECT_EQ(loaded.skip, std::nullopt);
  EXPECT_EQ(loaded.rung, Everything().rung);
  EXPECT_EQ(loaded.checkedUntil, std::nullopt) << "at the 64-bit limit";
  EXPECT_EQ(loaded.ringingSince, std::nullopt) << "at the 64-bit limit";
  EXPECT_TRUE(store.Store(loaded));
  // Each part is judged by itself: RingingPlaylists stays although RingingSince was refused. The
  // five refused values are deleted.
  EXPECT_EQ(KeptValuesPresent(), (std::vector<std::wstring>{L"RungAlarms", L"RingingPlaylists"}));
}

TEST_F(KeptStateInTheRegistry, NoSettingsKeyIsNothingKept) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsPath);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsPath);
  KeptStateStore store(m_settings);
  KeptState loaded = Everything();
  EXPECT_NO_THROW(loaded = store.Load(kNow, kZone));
  EXPECT_EQ(KeptState{}, loaded);
  EXPECT_TRUE(store.Store(KeptState{})) << "nothing to delete where there is no key";
  EXPECT_FALSE(store.Store(Everything())) << "no key to write in";
}

}  // namespace
