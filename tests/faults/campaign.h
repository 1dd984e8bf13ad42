#pragma once

#include <cstdint>
#include <map>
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
    // Stock files lost where no program could know which file was the stock one (see Table).
    std::uint64_t ambiguousLosses = 0;

    std::uint64_t TotalViolations() const;
    std::string Table(const std::string& title) const;
};

inline constexpr const char* kInvariants[] = {
    "(a) stock configuration kept", "(b) every file one whole known version",
    "(c) no temporary file left",   "(d) record and files tell the truth",
    "(e) no file left read-only",   "(f) a brief hold is waited out",
};
