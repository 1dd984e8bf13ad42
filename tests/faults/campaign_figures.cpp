#include "campaign.h"

#include <sstream>

std::uint64_t CampaignFigures::TotalViolations() const {
    std::uint64_t total = 0;
    for (const auto& [name, count] : violations)
        total += count;
    return total;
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
    for (const char* invariant : kInvariants) {
        const auto found = violations.find(invariant);
        const std::uint64_t count = found == violations.end() ? 0 : found->second;
        out << "    " << invariant << ": " << count << "\n";
        if (count)
            out << "      first: " << firstExample.at(invariant) << "\n";
    }
    out << "  stock files replaced where no record and a hand edit left it undecidable which file was\n"
           "  the stock one (not counted as violations): "
        << ambiguousLosses << "\n";
    return out.str();
}
