// The built rousely.exe read back as Explorer and the installer see it: its version information
// and every image of its icons, and its headers and import tables as the loader reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "res/resource.h"
#include "support/IconGroup.h"
#include "version.h"

namespace {

std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The executable mapped as a data file: its resources only, no code runs.
class ProgramResources : public testing::Test {
 protected:
  void SetUp() override {
    m_module = ::LoadLibraryExW(m_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(m_module) << "cannot map rousely.exe: " << ::GetLastError();
  }
  void TearDown() override {
    if (m_module) ::FreeLibrary(m_module);
  }

  std::vector<BYTE> Bytes(LPCWSTR type, LPCWSTR name) const {
    HRSRC info = ::FindResourceW(m_module, name, type);
    if (!info) return {};
    const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(m_module, info)));
    return data ? std::vector<BYTE>(data, data + ::SizeofResource(m_module, info)) : std::vector<BYTE>{};
  }

  const std::wstring m_exe = BesideThisProgram(L"rousely.exe");
  HMODULE m_module = nullptr;
};

std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return L"";
  return value;
}

TEST_F(ProgramResources, VersionInformationCarriesTheProjectVersion) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(m_exe.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(m_exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  const DWORD high = MAKELONG(ROUSELY_VERSION_MINOR, ROUSELY_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, ROUSELY_VERSION_PATCH);
  EXPECT_EQ(high, fixed->dwFileVersionMS);
  EXPECT_EQ(low, fixed->dwFileVersionLS);
  EXPECT_EQ(high, fixed->dwProductVersionMS);
  EXPECT_EQ(low, fixed->dwProductVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

  const std::wstring version = Widen(ROUSELY_VERSION_STRING);
  EXPECT_EQ(L"Rousely", VersionString(info, L"ProductName"));
  EXPECT_EQ(version, VersionString(info, L"ProductVersion"));
  EXPECT_EQ(version, VersionString(info, L"FileVersion"));
  EXPECT_EQ(L"rousely.exe", VersionString(info, L"OriginalFilename"));
  for (const wchar_t* name : {L"FileDescription", L"LegalCopyright", L"CompanyName"})
    EXPECT_FALSE(VersionString(info, name).empty()) << name;

  // The about box's first line and the manifest's identity name the same version.
  const auto dialog = Bytes(RT_DIALOG, MAKEINTRESOURCEW(IDD_ABOUTBOX));
  const std::wstring line = L"Rousely Version " + version;
  const std::wstring dialogText(reinterpret_cast<const wchar_t*>(dialog.data()), dialog.size() / sizeof(wchar_t));
  EXPECT_NE(std::wstring::npos, dialogText.find(line + L'\0'))
      << "about box does not say " << testing::PrintToString(line);
  const auto manifest = Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  const std::string manifestText(manifest.begin(), manifest.end());
  EXPECT_NE(std::string::npos, manifestText.find("version=\"" ROUSELY_VERSION_STRING ".0\""))
      << "res/rousely.manifest names another version";
}

// The 16 and 24 pixel tray pictures are the ones users know; they must not change.
unsigned long long Fnv1a(const std::vector<BYTE>& bytes) {
  unsigned long long hash = 0xcbf29ce484222325ull;
  for (BYTE b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

TEST_F(ProgramResources, EveryIconHasEverySizeWithThe256OnePngCompressed) {
  const std::vector<int> sizes = {16, 20, 24, 32, 40, 48, 64, 256};
  for (UINT id : {IDR_MAINFRAME, IDI_RED, IDI_GREEN}) {
    SCOPED_TRACE(testing::Message() << "icon " << id);
    const auto bytes = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(id));
    const auto group = ParseIconGroup(bytes);
    ASSERT_EQ(sizes.size(), group.size());
    ASSERT_EQ(6 + group.size() * sizeof(GroupEntry), bytes.size());
    for (size_t i = 0; i < group.size(); ++i) {
      const GroupEntry& entry = group[i];
      const int size = IconSize(entry);
      EXPECT_EQ(sizes[i], size);
      EXPECT_EQ(32, entry.bitCount);
      const auto image = Bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
      ASSERT_EQ(entry.bytes, image.size()) << size;
      if (size == 256) {
        const BYTE png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        ASSERT_GT(image.size(), 24u);
        EXPECT_EQ(0, std::memcmp(png, image.data(), sizeof(png))) << "the 256 image is not PNG";
        EXPECT_EQ(0, std::memcmp("IHDR", image.data() + 12, 4));
        EXPECT_EQ((std::vector<BYTE>{0, 0, 1, 0, 0, 0, 1, 0}),
                  std::vector<BYTE>(image.begin() + 16, image.begin() + 24));
      } else {
        BITMAPINFOHEADER header{};
        ASSERT_GE(image.size(), sizeof(header));
        std::memcpy(&header, image.data(), sizeof(header));
        EXPECT_EQ(size, header.biWidth);
        EXPECT_EQ(size * 2, header.biHeight);  // colour and mask
        EXPECT_EQ(32, header.biBitCount);
      }
      // And the system makes an icon of that size from it.
      HICON icon = ::CreateIconFromResourceEx(const_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
      ASSERT_TRUE(icon) << size;
      ICONINFO info{};
      ASSERT_TRUE(::GetIconInfo(icon, &info));
      BITMAP bitmap{};
      ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
      EXPECT_EQ(size, bitmap.bmWidth);
      EXPECT_EQ(size, bitmap.bmHeight);
      ::DeleteObject(info.hbmColor);
      ::DeleteObject(info.hbmMask);
      ::DestroyIcon(icon);
    }
  }

  struct Kept {
    UINT id;
    int index;
    unsigned long long hash;
  };
  for (const Kept& k : {Kept{IDI_GREEN, 0, 0x8db85894a67cc2ddull}, Kept{IDI_GREEN, 2, 0xe85ee1ff5fb120ffull},
                        Kept{IDI_RED, 0, 0x3cfef6c0b0de6130ull}, Kept{IDI_RED, 2, 0x98a98e03f8ed8589ull}}) {
    const auto group = ParseIconGroup(Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(k.id)));
    ASSERT_GT(group.size(), static_cast<size_t>(k.index));
    EXPECT_EQ(k.hash, Fnv1a(Bytes(RT_ICON, MAKEINTRESOURCEW(group[k.index].id))))
        << "icon " << k.id << " image " << k.index;
  }
}


// ---- The image as the loader reads it -------------------------------------------------------

// The program file's bytes and a reader of its headers and tables by relative virtual address.
class ProgramImage : public testing::Test {
 protected:
  void SetUp() override {
    const std::unique_ptr<void, decltype(&::CloseHandle)> file(
        ::CreateFileW(BesideThisProgram(L"rousely.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      0, nullptr),
        &::CloseHandle);
    ASSERT_NE(INVALID_HANDLE_VALUE, file.get());
    LARGE_INTEGER size{};
    ASSERT_TRUE(::GetFileSizeEx(file.get(), &size));
    m_bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ASSERT_TRUE(::ReadFile(file.get(), m_bytes.data(), static_cast<DWORD>(m_bytes.size()), &read, nullptr));
    ASSERT_EQ(m_bytes.size(), read);
    ASSERT_GE(m_bytes.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m_bytes.data());
    ASSERT_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
    ASSERT_LE(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), m_bytes.size());
    m_nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(m_bytes.data() + dos->e_lfanew);
    ASSERT_EQ(IMAGE_NT_SIGNATURE, m_nt->Signature);
  }

  // The file's bytes at a relative virtual address; null when no section holds it.
  const BYTE* At(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(m_nt);
    for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section) {
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData) {
        const size_t offset = section->PointerToRawData + (rva - section->VirtualAddress);
        return offset < m_bytes.size() ? m_bytes.data() + offset : nullptr;
      }
    }
    return nullptr;
  }

  bool InImage(DWORD rva) const { return rva != 0 && rva < m_nt->OptionalHeader.SizeOfImage; }

  // The NUL-terminated text at a relative virtual address, lower-cased; empty when there is none.
  std::string LowerTextAt(DWORD rva) const {
    const BYTE* text = At(rva);
    if (!text) return {};
    const size_t room = static_cast<size_t>(m_bytes.data() + m_bytes.size() - text);
    const size_t length = strnlen(reinterpret_cast<const char*>(text), room);
    if (length == room) return {};
    std::string lower(reinterpret_cast<const char*>(text), length);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  // The DLLs of the ordinary import table: the loader maps each before the entry point runs.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> dlls;
    const IMAGE_DATA_DIRECTORY directory = m_nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (DWORD rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(rva));
      if (!import || import->Name == 0) break;
      dlls.push_back(LowerTextAt(import->Name));
    }
    return dlls;
  }

  // Delay-load descriptors, laid out as the loader helper reads them (all addresses relative).
  struct DelayDescriptor {
    DWORD attributes;  // 1: the fields below are relative virtual addresses
    DWORD dllName;
    DWORD moduleHandle;
    DWORD addressTable;
    DWORD nameTable;
    DWORD boundTable;
    DWORD unloadTable;
    DWORD timeStamp;
  };

  // Each delay-loaded DLL with the functions it is asked for. GNU ld fills no delay-import
  // directory (the descriptors come from the import library), so without one the image is
  // searched for descriptors whose fields all make sense: a name ending in ".dll", a module
  // handle, an address table and a name table of functions, all inside the image.
  std::map<std::string, std::vector<std::string>> DelayLoadedDlls() const {
    std::map<std::string, std::vector<std::string>> dlls;
    const auto read = [&](const DelayDescriptor& d) {
      if (d.attributes != 1 || !InImage(d.moduleHandle) || !InImage(d.addressTable) || !InImage(d.nameTable)) return;
      const std::string dll = LowerTextAt(d.dllName);
      if (dll.size() <= 4 || dll.compare(dll.size() - 4, 4, ".dll") != 0) return;
      std::vector<std::string> functions;
      for (DWORD rva = d.nameTable;; rva += sizeof(ULONGLONG)) {
        const BYTE* entry = At(rva);
        if (!entry) return;
        ULONGLONG thunk;
        std::memcpy(&thunk, entry, sizeof(thunk));
        if (thunk == 0) break;
        if (thunk & IMAGE_ORDINAL_FLAG64) {
          functions.push_back("#" + std::to_string(thunk & 0xffff));
          continue;
        }
        if (thunk > 0xffffffffull) return;
        const std::string name = LowerTextAt(static_cast<DWORD>(thunk) + sizeof(WORD));  // past the hint
        if (name.empty()) return;
        functions.push_back(name);
      }
      if (!functions.empty()) dlls[dll] = functions;
    };
    const IMAGE_DATA_DIRECTORY directory = m_nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.VirtualAddress != 0) {
      for (DWORD rva = directory.VirtualAddress;; rva += sizeof(DelayDescriptor)) {
        const BYTE* at = At(rva);
        DelayDescriptor d{};
        if (!at) break;
        std::memcpy(&d, at, sizeof(d));
        if (d.dllName == 0) break;
        read(d);
      }
      return dlls;
    }
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(m_nt);
    for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section) {
      const size_t end = std::min<size_t>(section->PointerToRawData + section->SizeOfRawData, m_bytes.size());
      for (size_t offset = section->PointerToRawData; offset + sizeof(DelayDescriptor) <= end; offset += 4) {
        DelayDescriptor d{};
        std::memcpy(&d, m_bytes.data() + offset, sizeof(d));
        read(d);
      }
    }
    return dlls;
  }

  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(m_nt);
    for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section)
      names.emplace_back(reinterpret_cast<const char*>(section->Name), strnlen(reinterpret_cast<const char*>(section->Name), 8));
    return names;
  }

  std::vector<BYTE> m_bytes;
  const IMAGE_NT_HEADERS64* m_nt = nullptr;
};

// What the loader maps before the entry point is what the tray icon and the settings need;
// the common controls, COM and the wave-out API are loaded with the features that use them, at
// their first call (cmake/RouselyDelayLoad.cmake).
TEST_F(ProgramImage, LoadsAtStartOnlyTheDllsTheIconAndTheSettingsNeed) {
  const std::vector<std::string> allowed = {"advapi32.dll", "gdi32.dll",  "kernel32.dll",
                                            "msvcrt.dll",   "shell32.dll", "user32.dll"};
  const std::vector<std::string> imported = ImportedDlls();
  EXPECT_NE(imported.end(), std::find(imported.begin(), imported.end(), "kernel32.dll"));
  for (const std::string& dll : imported)
    EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), dll))
        << dll << " is loaded at start: delay-load it with the feature that needs it (cmake/RouselyDelayLoad.cmake)";

  const std::map<std::string, std::vector<std::string>> delayed = DelayLoadedDlls();
  for (const char* dll : {"comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll", "powrprof.dll", "winmm.dll"}) {
    EXPECT_EQ(imported.end(), std::find(imported.begin(), imported.end(), dll)) << dll << " is imported directly";
    EXPECT_TRUE(delayed.count(dll)) << dll << " is not delay-loaded";
  }
  // The start's own OLE, made after the icon, goes through the delay-load as well.
  if (delayed.count("ole32.dll")) {
    const std::vector<std::string>& ole = delayed.at("ole32.dll");
    EXPECT_NE(ole.end(), std::find(ole.begin(), ole.end(), "oleinitialize"));
  }
}

// The shipped program carries no symbols and no debug information.
TEST_F(ProgramImage, IsStripped) {
  EXPECT_EQ(0u, m_nt->FileHeader.PointerToSymbolTable);
  EXPECT_EQ(0u, m_nt->FileHeader.NumberOfSymbols);
  for (const std::string& name : SectionNames()) EXPECT_NE(0u, name.rfind(".debug", 0)) << name;
  EXPECT_EQ(0u, m_nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG].Size);
}

}  // namespace
