// The module's resources and the program's one road to a message box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace fw {

// The module whose resources the program uses: the executable itself.
HINSTANCE ResourceInstance();

// A string of the string table; empty when there is none.
std::wstring LoadStringRes(UINT id);

// The application's name: string 57344 of the module, read once. Falls back to the
// executable's base name when the string is missing.
std::wstring AppName();

// Every message box of the program goes through ShowMessageBox, so tests can answer them.
using MessageBoxHandler =
    std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>;

// A null caption means the application's name.
int ShowMessageBox(HWND owner, const std::wstring& text, const wchar_t* caption, UINT type);

// Installs a handler and returns the previous one; an empty handler means the real MessageBoxW.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace fw
