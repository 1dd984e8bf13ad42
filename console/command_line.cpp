/*
 * Turns the argument list into one Command, or into a Command whose error says why it was refused,
 * and holds the usage text. Parse looks for a help word first, then takes the verb from the first
 * argument and hands the rest to one of two option readers: one for status, whose options combine
 * in either order, and one for the other verbs, which take at most one argument. Nothing here
 * prints or touches the workstation; the caller acts on the result.
 */
#include "console/command_line.h"

#include "common/app_info.h"

#include <windows.h>

namespace command_line {

namespace {

bool Is(const std::wstring& arg, const wchar_t* word) {
    // Lengths of -1 mean that both strings end at their null. The comparison is ordinal and
    // ignores case, so the user's locale does not change which words match.
    return CompareStringOrdinal(arg.c_str(), -1, word, -1, TRUE) == CSTR_EQUAL;
}

bool IsHelp(const std::wstring& arg) {
    return Is(arg, L"/?") || Is(arg, L"-h") || Is(arg, L"--help") || Is(arg, L"-?") || Is(arg, L"help");
}

// The verb stays at its default, Help, so a caller has to look at error before it looks at verb.
Command Refused(std::wstring why) {
    Command command;
    command.error = std::move(why);
    return command;
}

// The verb's word, or false.
bool VerbOf(const std::wstring& word, Verb& verb) {
    struct Word {
        const wchar_t* text;
        Verb verb;
    };
    // verb is written only when a word matches. Help is not in the table because Parse deals with
    // the help words before it comes here.
    for (const Word& known : {Word{L"--version", Verb::Version}, Word{L"status", Verb::Status},
                              Word{L"on", Verb::On}, Word{L"off", Verb::Off}, Word{L"check", Verb::Check},
                              Word{L"versions", Verb::Versions}, Word{L"restore", Verb::Restore}})
        if (Is(word, known.text)) {
            verb = known.verb;
            return true;
        }
    return false;
}

// status's options, from the second argument on; an error says what is wrong with them.
void ParseStatusOptions(const std::vector<std::wstring>& args, Command& command) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        // A second --json fails this test and, being no --expect either, is refused below as a
        // repeated option.
        if (Is(option, L"--json") && !command.json) {
            command.json = true;
            continue;
        }
        // A filled expect means --expect was already taken: "status --expect ON --expect OFF" is
        // refused at the second --expect.
        if (!Is(option, L"--expect") || !command.expect.empty()) {
            command.error = L"Unknown or repeated option \"" + option + L"\" for status.";
            return;
        }
        // i still stands at --expect here, so this check keeps the ++i below inside args.
        if (i + 1 == args.size()) {
            command.error = L"--expect needs ON or OFF after it.";
            return;
        }
        const std::wstring& state = args[++i];
        if (!Is(state, L"ON") && !Is(state, L"OFF")) {
            command.error = L"--expect takes ON or OFF, not \"" + state + L"\".";
            return;
        }
        // Stored in capitals however it was typed, because the console's Status compares it with
        // the verdict's name by ==, which heeds case.
        command.expect = Is(state, L"ON") ? L"ON" : L"OFF";
    }
}

// What a verb other than status takes after it: a flag of its own, or restore's name. Returns
// the first argument left over, with allowed saying what the verb does take; nullptr when none is.
const std::wstring* TakeOptions(const std::vector<std::wstring>& args, Command& command,
                                std::wstring& allowed) {
    size_t next = 1;
    // Sets allowed even when the flag is absent, so that a leftover can be reported with what the
    // verb does take: "on --json" is answered with "takes no options but --what-if".
    const auto flag = [&](const wchar_t* word, bool& set) {
        allowed = std::wstring(L" but ") + word;
        if (next < args.size() && Is(args[next], word)) {
            set = true;
            ++next;
        }
    };
    switch (command.verb) {
    case Verb::Restore:
        allowed = L" after the name";
        // Parse has already refused restore without a second argument, so args[1] exists. The name
        // is kept as typed; whether there is such a version is found out only when it is restored.
        command.name = args[next++];
        break;
    case Verb::On:
    case Verb::Off:
        flag(L"--what-if", command.whatIf);
        break;
    case Verb::Versions:
        flag(L"--json", command.json);
        break;
    // check and --version take nothing: allowed stays empty, and whatever follows the verb is left
    // over.
    default:
        break;
    }
    // A repeated flag is left over too: for "on --what-if --what-if" next is 2, and the second
    // flag is returned. The pointer points into args and is good only as long as args is.
    return next < args.size() ? &args[next] : nullptr;
}

} // namespace

Command Parse(const std::vector<std::wstring>& args) {
    // A help word anywhere wins over errors elsewhere in the line, as a default Command is Help
    // with no error. This covers the argument after restore as well: "restore help" shows the
    // usage.
    for (const std::wstring& arg : args)
        if (IsHelp(arg))
            return {};
    if (args.empty())
        return Refused(L"No verb given.");
    Command command;
    if (!VerbOf(args[0], command.verb))
        return Refused(L"Unknown verb \"" + args[0] + L"\".");
    if (command.verb == Verb::Status) {
        ParseStatusOptions(args, command);
        return command;
    }
    // Has to come before TakeOptions, which reads args[1] for restore without a check of its own.
    if (command.verb == Verb::Restore && args.size() < 2)
        return Refused(L"restore needs the name of a kept version, as versions lists it.");
    std::wstring allowed;
    if (const std::wstring* extra = TakeOptions(args, command, allowed))
        return Refused(L"\"" + args[0] + L"\" takes no options" + allowed + L": \"" + *extra +
                       L"\" is not one.");
    return command;
}

// Also printed after each usage error, so a verb, option or exit code that changes in the parser
// or in console_verbs has to change here too.
std::wstring Usage() {
    return L"" ZORV_PRODUCT_TITLE L", for scripts\n"
           L"Switches this workstation between MicroStation's stock configuration and the ZORV Bridge\n"
           L"MicroStation Customization as the ON and OFF buttons of ZorvBridgeOnOff.exe do, without a "
           L"window.\n"
           L"\n"
           L"Usage:\n"
           L"  ZorvBridgeOnOff status [--json] [--expect ON|OFF]\n"
           L"  ZorvBridgeOnOff on | off [--what-if]\n"
           L"  ZorvBridgeOnOff check\n"
           L"  ZorvBridgeOnOff versions [--json]\n"
           L"  ZorvBridgeOnOff restore NAME\n"
           L"  ZorvBridgeOnOff --version | --help\n"
           L"\n"
           L"  status          The status record, what each configuration file holds (stock, customization,\n"
           L"                  earlier customization, other, missing, empty or unreadable), leftovers of a\n"
           L"                  killed run, the kept backups, whether MicroStation is running (yes, no or\n"
           L"                  unknown), and the verdict: ON, OFF, or out of step with the reason. Changes\n"
           L"                  nothing.\n"
           L"    --json        The same as one JSON object.\n"
           L"    --expect S    Exit 0 only when the workstation is in state S (ON or OFF) and its files\n"
           L"                  agree; otherwise 4.\n"
           L"  on, off         The same switch as the window's ON and OFF buttons: the setting is recorded,\n"
           L"                  then the files are copied. Information goes to standard output, errors to\n"
           L"                  standard error. Switched while MicroStation runs, it says so: the switch\n"
           L"                  takes effect once MicroStation is started again.\n"
           L"    --what-if     What the switch would copy, keep and record, changing nothing; the exit code\n"
           L"                  is the one the switch would give.\n"
           L"  versions        The versions kept in the backup folder: name, the file each came from, when\n"
           L"                  it was kept, its size, and what it is now (stock copy, customization, "
           L"earlier\n"
           L"                  customization or other). --json: the same as one JSON object.\n"
           L"  restore NAME    Puts the kept version NAME back over the file it came from, keeping what it\n"
           L"                  replaces, then tells what the record and the files say and what to switch.\n"
           L"                  A NAME that is no kept version is a usage error.\n"
           L"  check           A readiness report that changes nothing: ok, warning or failed for each "
           L"item,\n"
           L"                  and what to do about it; the programs running from MicroStation's folder.\n"
           L"  --version       The program's version.\n"
           L"\n"
           L"Exit codes:\n"
           L"  0  done, or as expected\n"
           L"  1  the switch failed, or restore failed (the text says what became of the files and the\n"
           L"     setting)\n"
           L"  2  usage error\n"
           L"  3  another switch is running on this computer\n"
           L"  4  status --expect not met, or check found a failure\n"
           L"  5  not set up (no C:\\Zorv folder)\n";
}

} // namespace command_line
