/*
 * Runs one file copy through file_replace::CopyWhole and, when it fails, turns the result into a
 * CopyFailure that DescribeCopyFailure can put into words. Success is an empty optional, so a
 * caller's plain if on the result enters the failure branch.
 */
#include "window/named_copy.h"

#include "common/error_text.h"
#include "common/file_replace.h"

namespace named_copy {

std::optional<CopyFailure> CopyNamingFiles(const std::wstring& source, const std::wstring& destination,
                                           const std::wstring& keepFolder) {
    const file_replace::Result result = file_replace::CopyWhole(source, destination, keepFolder);
    if (result.ok())
        return std::nullopt;
    // Filled by position, so the values must follow the field order of CopyFailure; source and
    // destination share a type, and swapping them would still compile.
    return CopyFailure{source,       destination,     result.error, result.destinationWhole,
                       result.aside, result.undoError};
}

std::wstring DescribeCopyFailure(const CopyFailure& failure) {
    // A failure that does not know its destination names none, rather than an empty line.
    const bool named = !failure.destination.empty();
    std::wstring text =
        DescribeFailure(L"The configuration file\n" + failure.source + L"\ncould not be copied" +
                            (named ? L" to\n" + failure.destination : L""),
                        failure.error);
    // With an aside path the text says where the old content is now; without one it can only send
    // the reader to the destination, if that is named.
    if (!failure.destinationWhole && !failure.aside.empty())
        text += L"\n\nIts old content could not be put back in its place either. " +
                (named ? L"The content of\n" + failure.destination + L"\nis now in\n" : L"It is now in\n") +
                failure.aside + L"\nand the next switch puts it back.";
    else if (!failure.destinationWhole)
        text += L"\n\nIts old content could not be written back either" +
                (named ? L": check " + failure.destination + L"." : L".");
    if (failure.undoError)
        text += L"\n\nAnother way to put the copy in place could not be tried either: " +
                ErrorReason(failure.undoError) + L".";
    return text;
}

} // namespace named_copy
