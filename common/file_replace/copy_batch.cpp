#include "common/file_replace/copy_batch.h"

#include "common/file_facts.h"
#include "common/file_replace/in_place_journal.h"
#include "common/file_replace/rename_commit.h"
#include "common/file_replace/temporary_names.h"

#include <utility>

namespace file_replace {

using file_facts::AttributesOf;
using file_facts::FolderOf;

namespace {

// Why a destination with these attributes is not written: a folder is never replaced by a
// file, as CopyFileW answers too (Wine's ReplaceFileW would move the folder aside); a
// read-only file, as file_facts::ReadOnlyRefusal says. 0 for a file that may be, or nothing.
DWORD Refusal(DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_ACCESS_DENIED;
    return file_facts::ReadOnlyRefusal(attributes);
}

// One copy made ready to take its destination's place: its temporary file complete, flushed
// and closed; or, without the right to create a file beside the destination, the source kept
// open to be written into it at its turn; or why neither.
struct PreparedCopy {
    DWORD error = 0;
    DWORD attributes = INVALID_FILE_ATTRIBUTES; // the destination's, when it was there
    bool replacing() const { return attributes != INVALID_FILE_ATTRIBUTES; }
    TempFile temp;
    HANDLE fillFrom = nullptr; // the source, until the temporary file is filled from it
    ScopedFile source;         // opened here, until every copy is ready
    ScopedFile inPlaceFrom;
};

// The source of a copy open for reading: handed over by the caller, opened already for an
// earlier copy of the same source, or opened now and kept in prepared.
HANDLE OpenSource(const Copy& copy, HANDLE openAlready, PreparedCopy& prepared) {
    if (!openAlready && copy.sourceOpen)
        openAlready = copy.sourceOpen->get();
    if (openAlready)
        return openAlready;
    prepared.source = OpenForReading(copy.source, prepared.error);
    return prepared.source ? prepared.source.get() : nullptr;
}

void PrepareCopy(const Copy& copy, HANDLE openAlready, const std::wstring& keepFolder,
                 PreparedCopy& prepared) {
    const std::wstring& destination = copy.destination;
    // Asked once: whether it is there, a folder, read-only, and what the copy keeps of it.
    prepared.attributes = AttributesOf(destination);
    prepared.error = Refusal(prepared.attributes);
    if (prepared.error)
        return;
    const HANDLE in = OpenSource(copy, openAlready, prepared);
    if (!in)
        return;
    prepared.error = prepared.temp.Create(FolderOf(destination));
    if (!prepared.error) {
        prepared.fillFrom = in;
        return;
    }
    // Without the right to create files beside the destination, a user who may write it
    // still gets the copy at its turn, as a plain copy would give it: from a handle of its own.
    if (prepared.replacing() && prepared.error == ERROR_ACCESS_DENIED && !keepFolder.empty())
        prepared.inPlaceFrom = OpenForReading(copy.source, prepared.error);
}

// Fills the temporary files from their sources, each from its start, and flushes them to disk,
// so that a power cut after a replace cannot leave a half file in its place. Each stays open
// through its creating handle, which renames it into its place, or removes it should it not
// take it. The copies of one source (one handle) are written from the same reads: ON reads
// msconfig.cfg once for its two copies of it.
void FillAll(std::vector<PreparedCopy>& prepared) {
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const HANDLE source = prepared[i].fillFrom;
        if (!source)
            continue;
        std::vector<PreparedCopy*> filled;
        std::vector<StreamTarget> targets;
        for (std::size_t j = i; j < prepared.size(); ++j)
            if (prepared[j].fillFrom == source) {
                prepared[j].fillFrom = nullptr;
                filled.push_back(&prepared[j]);
                targets.push_back({prepared[j].temp.file(), &prepared[j].temp.path()});
            }
        if (const DWORD error = Rewind(source)) {
            for (StreamTarget& target : targets)
                target.error = error;
        } else {
            StreamToEach(source, targets, Step::WriteTemp);
        }
        for (std::size_t k = 0; k < filled.size(); ++k) {
            const TempFile& temp = filled[k]->temp;
            DWORD error = targets[k].error;
            if (!error)
                error = Injected(Step::FlushTemp, temp.path());
            if (!error)
                error = LastErrorUnless(FlushFileBuffers(temp.file()));
            filled[k]->error = error;
        }
    }
}

// Prepares every copy, one after another on this thread, all before any is put in place.
// A configuration file is a few kilobytes: threads would cost more to start than they save.
// The sources opened here, and those handed over, are closed once all are ready, before any
// destination (which may be a source too) is replaced.
void PrepareAll(const std::vector<Copy>& copies, const std::wstring& keepFolder,
                std::vector<PreparedCopy>& prepared) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
        HANDLE openAlready = nullptr;
        for (std::size_t earlier = 0; earlier < i && !openAlready; ++earlier)
            if (prepared[earlier].source && SamePath(copies[earlier].source, copies[i].source))
                openAlready = prepared[earlier].source.get();
        PrepareCopy(copies[i], openAlready, keepFolder, prepared[i]);
    }
    FillAll(prepared);
    for (PreparedCopy& copy : prepared)
        copy.source.reset();
    for (const Copy& copy : copies)
        if (copy.sourceOpen)
            copy.sourceOpen->reset();
}

// The prepared copy takes its destination's place, or is written into it.
Result PutPreparedCopyInPlace(const Copy& copy, PreparedCopy& prepared, const std::wstring& keepFolder,
                              RenameCommit& commit) {
    if (prepared.inPlaceFrom) {
        Result result = WriteInPlace(prepared.inPlaceFrom.get(), copy.destination, keepFolder);
        prepared.inPlaceFrom.reset();
        return result;
    }
    Replaced placed = ReplaceWhole(prepared.temp, copy.destination, prepared.attributes, &commit);
    // Written into the destination instead only where the user may not rename it, never
    // because another program holds it: from the complete, flushed temporary file, read through
    // its creating handle (no other program knows its name, and a second open of ours would
    // have to share that handle's writing and deletion).
    if (!placed.renameRefused || keepFolder.empty() || !prepared.temp.file())
        return placed.result;
    return WriteInPlace(prepared.temp.file(), copy.destination, keepFolder);
}

} // namespace

CopiesResult CopyAll(const std::vector<Copy>& copies, const std::wstring& keepFolder) {
    // A source that an earlier copy replaces: refused before anything is done (copy_batch.h).
    for (std::size_t i = 0; i < copies.size(); ++i)
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (SamePath(copies[i].source, copies[earlier].destination))
                return {0, i, {ERROR_INVALID_PARAMETER}};

    // Every temporary file that is not put in place is removed with these, on every way out.
    std::vector<PreparedCopy> prepared(copies.size());
    PrepareAll(copies, keepFolder, prepared);
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (prepared[i].error)
            return {0, i, {prepared[i].error}};
    // The renames are made durable together, once the last is made or a copy fails: the copies
    // made before a failed one stay made.
    RenameCommit commit;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        commit.Settle(copies[i].destination);
        Result placed = PutPreparedCopyInPlace(copies[i], prepared[i], keepFolder, commit);
        if (!placed.ok())
            return {i, i, std::move(placed)};
    }
    return {copies.size(), 0, {}};
}

Result CopyWhole(const std::wstring& source, const std::wstring& destination,
                 const std::wstring& keepFolder) {
    return CopyAll({{source, destination}}, keepFolder).result;
}

Result WriteWhole(const std::string& bytes, const std::wstring& destination) {
    const DWORD attributes = AttributesOf(destination);
    if (const DWORD refused = Refusal(attributes))
        return {refused};
    TempFile temp;
    DWORD error = temp.Create(FolderOf(destination));
    if (!error)
        error = WriteAll(temp.file(), bytes.data(), bytes.size());
    if (!error)
        error = LastErrorUnless(FlushFileBuffers(temp.file()));
    if (error)
        return {error};
    return ReplaceWhole(temp, destination, attributes).result;
}

} // namespace file_replace
