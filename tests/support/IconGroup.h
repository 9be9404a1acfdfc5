// The directory of an icon resource (RT_GROUP_ICON): one entry per image, naming its RT_ICON id.
#pragma once

#include <windows.h>

#include <cstring>
#include <vector>

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The entries of a group resource's bytes; fewer when the bytes end early.
inline std::vector<GroupEntry> ParseIconGroup(const std::vector<BYTE>& data) {
  std::vector<GroupEntry> entries;
  if (data.size() < 6) return entries;
  WORD count;
  std::memcpy(&count, data.data() + 4, 2);
  for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupEntry) <= data.size(); ++i) {
    GroupEntry e;
    std::memcpy(&e, data.data() + 6 + i * sizeof(GroupEntry), sizeof(e));
    entries.push_back(e);
  }
  return entries;
}

// An entry's size in pixels: 0 stands for 256.
inline int IconSize(const GroupEntry& e) { return e.width ? e.width : 256; }
