#include "campaign_model.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sstream>

// Adds up whatever names the map holds instead of walking kInvariants, so the two crash
// invariants, which only CrashTable prints, are part of the total.
std::uint64_t CampaignFigures::TotalViolations() const {
    std::uint64_t total = 0;
    for (const auto& [name, count] : violations)
        total += count;
    return total;
}

std::string CampaignFigures::CrashTable() const {
    std::ostringstream out;
    const auto count = [](const std::map<std::string, std::uint64_t>& counts, const char* name) {
        const auto found = counts.find(name);
        return found == counts.end() ? std::uint64_t{0} : found->second;
    };
    for (const char* invariant : {kCrashInvariant, kDoneInvariant}) {
        out << "    " << invariant << ": " << count(violations, invariant) << "\n";
        if (count(violations, invariant))
            out << "      first: " << firstExample.at(invariant) << "\n";
    }
    out << "  crash explorer: " << crashClasses.size() << " classes of state, " << crashPresses
        << " presses recorded, " << crashCalls << " calls\n"
        << "    crash states checked under the NTFS model: " << crashStates << "\n"
        << "    crash states checked under the weak model (names reordered, reported only): "
        << weakCrashStates << "\n";
    std::uint64_t weak = 0;
    for (const auto& [name, counted] : weakViolations)
        weak += counted;
    out << "    crash states of presses with msconfig.cfg held open by a reader sharing deletion (the file "
           "itself replaced, NTFS model): "
        << heldCrashStates
        << "\n      of them with msconfig.cfg missing between the two renames until the next "
           "press put it back (counted apart): "
        << heldMissing << "\n";
    if (heldMissing)
        out << "        first: " << heldFirstExample << "\n";
    out << "    crash states of presses whose user may not rename msconfig.cfg (the copy written into it, "
           "NTFS model): "
        << inPlaceCrashStates
        << "\n      of them with its old bytes kept in a file of the program's, which the next press's "
           "clear-up took up first (each cut checked after that clear-up): "
        << inPlaceKept << "\n";
    if (inPlaceKept)
        out << "        first: " << inPlaceFirstExample << "\n";
    out << "    violations under the weak model: " << weak << "\n";
    for (const auto& [name, counted] : weakViolations)
        out << "      " << name << ": " << counted << "\n        first: " << weakFirstExample.at(name)
            << "\n";
    return out.str();
}

std::string CampaignFigures::Table(const std::string& title) const {
    std::ostringstream out;
    out << title << "\n  steps run: " << steps << "\n  presses:";
    for (const auto& [button, count] : presses)
        out << " " << button << "=" << count;
    out << "\n  presses that ended with an error report: " << errorReports << "\n  faults injected:\n";
    for (const auto& [kind, count] : faults)
        out << "    " << kind << ": " << count << "\n";
    for (const auto& [kind, why] : notCovered)
        out << "    " << kind << ": NOT COVERED (" << why << ")\n";
    out << "  violations:\n";
    // Walking the fixed list instead of the map keeps the order of kInvariants and gives an
    // invariant without violations its own line with 0.
    for (const char* invariant : kInvariants) {
        const auto found = violations.find(invariant);
        const std::uint64_t count = found == violations.end() ? 0 : found->second;
        out << "    " << invariant << ": " << count << "\n";
        if (count)
            out << "      first: " << firstExample.at(invariant) << "\n";
    }
    if (crashStates)
        out << CrashTable();
    out << "  presses after which a new backup was kept: " << backupsKept << "\n";
    out << "  states from which two presses reach not both ON and OFF, because a file is missing,\n"
           "  empty or unreadable (not counted as violations): "
        << (unreachable.empty() ? "none" : "") << "\n";
    for (const auto& [state, count] : unreachable)
        out << "    " << count << " x " << state << "\n";
    if (boxesByIcon || boxesByText)
        out << "  message boxes told apart by their icon: " << boxesByIcon
            << ", by their text: " << boxesByText << "\n";
    if (kills) {
        out << "  kills: " << kills << ", each after a random delay up to the longest switch measured (";
        // Keys are unique, so only the first entry matches begin() and goes without a comma. The
        // cast drops the fraction: 812.9 prints as 812 ms.
        for (const auto& [button, ms] : switchMs)
            out << (button == switchMs.begin()->first ? "" : ", ") << button << " " << static_cast<int>(ms)
                << " ms";
        out << ")\n  presses completed without a kill: " << completedPresses << "\n";
        // Listed by hand to keep the order in which a switch runs, since the map would sort the
        // moments by their text. The kKillTooLate row is not part of the kills figure above.
        for (const char* moment : {kKillBeforeRecord, kKillBeforeCopy, kKillDuringCopy, kKillBetweenCopies,
                                   kKillAfterSwitch, kKillTooLate}) {
            const auto found = killMoments.find(moment);
            out << "    " << moment << ": " << (found == killMoments.end() ? 0 : found->second) << "\n";
        }
        out << "  kills that left the record out of step with the files (not violations): " << killsOutOfStep
            << "\n";
        out << "  kills after which the process took over 5 s to be gone (Wine faulting while it ends it;\n"
               "  waited out before the next step): "
            << killsSlowToEnd << "\n";
    }
    return out.str();
}

CampaignOptions ParseCampaignOptions(int argc, wchar_t** argv, std::uint64_t defaultSteps) {
    CampaignOptions options;
    options.steps = defaultSteps;
    // Options come in pairs of name and value. With "--steps 500 --seed 7" argc is 5, so i takes 1
    // and 3. Without the final 7 argc is 4 and the loop ends before --seed, which keeps its
    // default. An unknown name is passed over together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!wcscmp(argv[i], L"--steps"))
            options.steps = std::wcstoull(argv[i + 1], nullptr, 10);
        else if (!wcscmp(argv[i], L"--seed"))
            options.seed = static_cast<std::uint32_t>(std::wcstoul(argv[i + 1], nullptr, 10));
        else if (!wcscmp(argv[i], L"--kills"))
            options.kills = std::wcstoull(argv[i + 1], nullptr, 10);
        else if (!wcscmp(argv[i], L"--crashes"))
            options.crashes = std::wcstoull(argv[i + 1], nullptr, 10);
        else if (!wcscmp(argv[i], L"--small-disk"))
            options.smallDisk = argv[i + 1];
    }
    return options;
}

int ReportCampaign(const std::string& title, const CampaignFigures& figures, double seconds) {
    // Passed through "%s" because the report holds file names and a title, in which a percent sign
    // would otherwise be taken for a format.
    std::printf("%s", figures.Table(title).c_str());
    std::printf("  time: %.1f s\n", seconds);
    std::printf("%llu steps, %llu violations\n", static_cast<unsigned long long>(figures.steps),
                static_cast<unsigned long long>(figures.TotalViolations()));
    std::fflush(stdout);
    // One violation is enough for 1; error reports and unreachable states leave the result at 0.
    return figures.TotalViolations() == 0 ? 0 : 1;
}
