#pragma once

#include <string>
#include <vector>

// The console's command line: one verb and its options, case-insensitive.
namespace command_line {

enum class Verb { Help, Version, Status, On, Off, Check, Versions, Restore };

struct Command {
    Verb verb = Verb::Help;
    bool json = false;   // status --json, versions --json
    bool whatIf = false; // on --what-if, off --what-if
    std::wstring name;   // restore NAME
    std::wstring expect; // status --expect ON or OFF, in capitals; empty: none
    std::wstring error;  // not empty: the command line is not one of the usage's
};

// args without the program's own name.
Command Parse(const std::vector<std::wstring>& args);

// The usage text, with every exit code.
std::wstring Usage();

} // namespace command_line
