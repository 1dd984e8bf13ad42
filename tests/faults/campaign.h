#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Figures of one run of the fault campaign.
struct CampaignFigures {
    std::uint64_t steps = 0;
    std::map<std::string, std::uint64_t> presses;    // by button
    std::map<std::string, std::uint64_t> faults;     // injected, by kind
    std::map<std::string, std::string> notCovered;   // fault kind -> why it could not be injected
    std::map<std::string, std::uint64_t> violations; // by invariant; every one must stay 0
    std::map<std::string, std::string> firstExample; // invariant -> the first step that broke it
    std::uint64_t errorReports = 0;                  // presses that ended with an error message
    std::uint64_t backupsKept = 0;                   // presses after which a new backup was found
    // States from which two presses do not reach ON or OFF because a file is missing, empty
    // or unreadable (not violations), by what the state is and what cannot be reached.
    std::map<std::string, std::uint64_t> unreachable;

    // The kill campaign: presses ended by TerminateProcess after a random delay.
    std::uint64_t kills = 0;
    std::map<std::string, std::uint64_t> killMoments; // where in the switch each kill landed
    std::uint64_t killsOutOfStep = 0;                 // kills after which the record did not match the files
    std::uint64_t killsSlowToEnd = 0;                 // killed processes that took over 5 s to be gone
    std::map<std::string, double> switchMs;           // the longest measured switch, by button
    std::uint64_t completedPresses = 0;

    // Message boxes of the real program told apart (information or error) by their icon, and
    // by their text where the icon could not be read across processes.
    std::uint64_t boxesByIcon = 0, boxesByText = 0;

    // The crash explorer: recorded presses, their calls, and the crash states checked under
    // each persistence model; the weak model's violations are reported apart, never counted.
    std::set<std::string> crashClasses;
    std::uint64_t crashPresses = 0, crashCalls = 0, crashStates = 0, weakCrashStates = 0;
    std::map<std::string, std::uint64_t> weakViolations;
    std::map<std::string, std::string> weakFirstExample;
    // Presses whose msconfig.cfg a reader held open sharing deletion: the file itself replaced in
    // two renames, each cut between them counted here apart, not as a violation.
    std::uint64_t heldCrashStates = 0, heldMissing = 0;
    std::string heldFirstExample;
    // Presses whose user may write msconfig.cfg but not rename it: the copy written into the file
    // itself, its old bytes kept first in a file of the program's, which the next press's clear-up
    // takes up before anything else; the cuts that left that file are counted here, and each cut
    // is checked once the clear-up has run.
    std::uint64_t inPlaceCrashStates = 0, inPlaceKept = 0;
    std::string inPlaceFirstExample;

    std::uint64_t TotalViolations() const;
    std::string Table(const std::string& title) const;
    // The crash explorer's rows of the table.
    std::string CrashTable() const;
};

inline constexpr const char* kInvariants[] = {
    "(a) stock configuration kept",
    "(b) every file one whole known version",
    "(c) no temporary file left",
    "(d) record and files tell the truth",
    "(e) no file left read-only",
    "(f) no version lost, none kept twice",
    "(g) ON and OFF within two presses",
    "(h) a brief hold is waited out",
    "(k) no release of the customization taken for the stock file",
};

// Checked at every crash state besides the others.
inline constexpr char kCrashInvariant[] = "(i) msconfig.cfg one whole version at every power cut";
inline constexpr char kDoneInvariant[] = "(j) a press that has returned is on disk";

// Where a kill can land, in the order a switch runs.
inline constexpr char kKillBeforeRecord[] = "before the record was written";
inline constexpr char kKillBeforeCopy[] = "after the record, before any copy";
inline constexpr char kKillDuringCopy[] = "during a copy (a temporary file of the program's was there)";
inline constexpr char kKillBetweenCopies[] = "between two copies";
inline constexpr char kKillAfterSwitch[] = "after the last copy (the window or a box still open)";
inline constexpr char kKillTooLate[] = "(not counted as kills) the program had ended before its kill";
