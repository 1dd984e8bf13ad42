/*
 * Compares two files byte for byte, by path or by open handle, and tells which one could not be
 * read. The path form settles size and absence first, then passes its open handles to the other
 * form.
 */
#include "window/file_compare.h"

#include "common/file_facts.h"
#include "common/scoped_win.h"

namespace file_compare {

Comparison SameBytes(const std::wstring& a, const std::wstring& b, UnreadFile* unread) {
    if (file_facts::SizeOf(a) != file_facts::SizeOf(b))
        return Comparison::Different;
    // A file that is not there differs from any that is; one that is there but cannot be
    // opened cannot be compared.
    auto open = [&](const std::wstring& path, ScopedFile& file) {
        DWORD error = 0;
        file = file_replace::OpenForReading(path, error);
        if (file || file_facts::IsNotFound(error))
            return true;
        if (unread)
            *unread = {path, error};
        return false;
    };
    ScopedFile first;
    ScopedFile second;
    if (!open(a, first) || !open(b, second))
        return Comparison::Unreadable;
    // Two missing files whose SizeOf agrees end here too: absence counts as Different, never as
    // Same.
    if (!first || !second)
        return Comparison::Different;
    return SameBytesOpen({first.get(), a}, {second.get(), b}, unread);
}

Comparison SameBytesOpen(const OpenFile& a, const OpenFile& b, UnreadFile* unread) {
    file_replace::ReadFailure failure;
    const Comparison compared = file_replace::SameContents(a.handle, b.handle, &failure);
    // The failure carries only a handle, so it is matched against a's to find the path to report.
    if (compared == Comparison::Unreadable && unread)
        *unread = {failure.file == a.handle ? a.path : b.path, failure.error};
    return compared;
}

} // namespace file_compare
