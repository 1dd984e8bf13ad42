#pragma once

#include <string>

// The settings file is in the ANSI code page; the rest of the program speaks UTF-16.
std::string ToAnsi(const std::wstring& text);
std::wstring FromAnsi(const std::string& text);
