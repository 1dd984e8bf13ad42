#include "crash_states.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// The maps of names are keyed by this form, since Windows paths normally ignore case. A lookup
// with an unlowered path would miss its entry, so the original spelling is kept beside the key.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Only a backslash separates: C:\a\b gives C:\a, and a path without one gives an empty string.
std::wstring ParentOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::string Narrow(const std::wstring& text) {
    return fs::path(text).filename().string();
}

// A change of a file's bytes: a write, or (write false) its size set to offset.
struct DataChange {
    bool write = true;
    std::uint64_t offset = 0;
    std::string bytes;
};

// zeros: the change's size reached the disk, its bytes did not.
void Apply(std::string& data, const DataChange& change, bool zeros) {
    if (!change.write) {
        // A size change takes effect even when zeros is set, because what is lost there is bytes,
        // not sizes. Growing the file this way fills it with zeros.
        data.resize(change.offset, '\0');
        return;
    }
    // With "abc" on disk and "XYZ" written at offset 2, end is 5. The file first grows to "abc"
    // and two zeros, and the bytes then make it "abXYZ". With zeros set it stays at the first
    // form, so old bytes inside the old size survive.
    const size_t end = change.offset + change.bytes.size();
    if (data.size() < end)
        data.resize(end, '\0');
    if (!zeros)
        data.replace(change.offset, change.bytes.size(), change.bytes);
}

// A file apart from its names: renames and links move or add names that lead to the same inode,
// and its bytes stay here.
struct Inode {
    std::string durable;             // as its last flush left it
    std::vector<DataChange> pending; // since then
    std::string name;                // for the report: the name it was first known by

    // The file as the running program sees it: every pending change replayed over the durable
    // bytes, in the order made. Order matters, since a later write may overlap an earlier one or
    // follow a truncation.
    std::string Now() const {
        std::string data = durable;
        for (const DataChange& change : pending)
            Apply(data, change, false);
        return data;
    }
};

// One change of names or attributes, in the order it was made.
struct NameChange {
    enum Kind { Create, Rename, Delete, Attributes, MakeFolder, Link } kind;
    // Only Rename and Link use the second path.
    std::wstring path, to;
    bool replace = false;
    // Set only for Create. The other kinds look their file up by path at replay, because after a
    // loss another file, or none, may be under that name.
    int inode = -1;
    DWORD value = 0;
    std::set<int> concerns; // the files whose flush makes it durable (weak model)
    std::string text;
};

// The names at one moment. The same Apply serves the live view, where every change happened, and
// the replays with losses, so each case must do nothing when what it relies on is absent.
struct Names {
    // Lower-case path to the path as spelled and the inode it leads to; two linked names hold the
    // same inode.
    std::map<std::wstring, std::pair<std::wstring, int>> files;
    std::map<std::wstring, std::wstring> folders;
    // Kept by inode, so attributes follow a file through a rename and are shared by its links.
    // Each inode that has a name has an entry here, which Build relies on.
    std::map<int, DWORD> attributes;

    int Find(const std::wstring& path) const {
        const auto found = files.find(Lower(path));
        return found == files.end() ? -1 : found->second.second;
    }

    void Apply(const NameChange& change) {
        switch (change.kind) {
        case NameChange::Create:
            // If the making of the folder was lost, a file created in it cannot appear either.
            if (folders.count(Lower(ParentOf(change.path)))) {
                // If an earlier delete of this name was lost, the new file takes the name over
                // from the old one.
                files[Lower(change.path)] = {change.path, change.inode};
                attributes.emplace(change.inode, FILE_ATTRIBUTE_ARCHIVE);
            }
            break;
        case NameChange::Rename: {
            const int moved = Find(change.path);
            if (moved < 0 || (!change.replace && Find(change.to) >= 0) ||
                !folders.count(Lower(ParentOf(change.to))))
                break; // what it moved never reached the disk: nor can the move
            // Erase before insert: when the two paths differ only in case they share a key, and
            // the other order would remove the name just set.
            files.erase(Lower(change.path));
            files[Lower(change.to)] = {change.to, moved};
            break;
        }
        case NameChange::Delete:
            files.erase(Lower(change.path));
            break;
        case NameChange::Link:
            if (const int inode = Find(change.path);
                inode >= 0 && Find(change.to) < 0 && folders.count(Lower(ParentOf(change.to))))
                files[Lower(change.to)] = {change.to, inode};
            break;
        case NameChange::Attributes:
            if (const int inode = Find(change.path); inode >= 0)
                attributes[inode] = change.value;
            break;
        case NameChange::MakeFolder:
            if (folders.count(Lower(ParentOf(change.path))))
                folders[Lower(change.path)] = change.path;
            break;
        }
    }
};

// How one file's unflushed changes end up after the power cut. Its data is not journalled: the
// system writes its cached pages when it chooses, so any of the changes may have reached the disk
// and any other not, whatever their order. A write that did not reach it leaves the bytes the
// disk held there, zeros past the old end. The size is metadata, which the log keeps in order:
// the sizes of the first sized changes reached it, and a kept write beyond that size is cut.
struct DataChoice {
    std::vector<bool> kept; // by change, in the order made
    size_t sized = 0;

    static DataChoice All(size_t n) { return {std::vector<bool>(n, true), n}; }
    bool all() const {
        return sized == kept.size() && std::find(kept.begin(), kept.end(), false) == kept.end();
    }

    std::string Of(const Inode& inode) const {
        std::string data = inode.durable;
        for (size_t i = 0; i < inode.pending.size(); ++i) {
            const DataChange& change = inode.pending[i];
            if (i < sized) {
                Apply(data, change, !kept[i]);
            } else if (change.write && kept[i] && change.offset < data.size()) {
                const size_t room = data.size() - static_cast<size_t>(change.offset);
                data.replace(change.offset, std::min(room, change.bytes.size()), change.bytes, 0, room);
            }
        }
        return data;
    }
    std::string Describe(const Inode& inode) const {
        if (all())
            return "";
        std::string reached;
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i])
                reached += (reached.empty() ? "" : ",") + std::to_string(i + 1);
        return "of " + std::to_string(kept.size()) + " unflushed changes of " + inode.name + ", " +
               (reached.empty() ? "none" : reached) + " reached the disk, with the size of the first " +
               std::to_string(sized);
    }
};

// Sets of count things, each a choice of which of them are taken: every set when there are at
// most everyUpTo; otherwise none, all, and each one alone (taken, or the only one left out).
std::vector<std::vector<bool>> SomeSets(size_t count, size_t everyUpTo) {
    std::vector<std::vector<bool>> sets;
    if (count <= everyUpTo) {
        for (size_t bits = 0; bits < (size_t{1} << count); ++bits) {
            std::vector<bool> taken(count);
            for (size_t i = 0; i < count; ++i)
                taken[i] = (bits >> i) & 1;
            sets.push_back(taken);
        }
        return sets;
    }
    sets.emplace_back(count, false);
    sets.emplace_back(count, true);
    for (size_t i = 0; i < count; ++i) {
        std::vector<bool> one(count, false);
        one[i] = true;
        sets.push_back(one);
        std::vector<bool> allBut(count, true);
        allBut[i] = false;
        sets.push_back(allBut);
    }
    return sets;
}

// The sets of name changes to lose, when each of those listed may be lost or kept.
std::vector<std::vector<bool>> LossSets(size_t count) {
    return SomeSets(count, 5);
}

// Up to this many unflushed changes of a file, every set of them is tried; beyond, a few.
constexpr size_t kEverySetUpTo = 4;

// The ways one file's unflushed changes may end up: each set of them reaching the disk (all sets
// for a few changes; otherwise none, all, each one alone lost or alone kept, and the first 1, half
// or all but one), with the new size or the old one; and the first k kept with the size they gave.
std::vector<DataChoice> ChoicesFor(const Inode& inode) {
    const size_t n = inode.pending.size();
    std::vector<DataChoice> choices{DataChoice::All(n)};
    if (n == 0)
        return choices;
    std::vector<std::vector<bool>> sets = SomeSets(n, kEverySetUpTo);
    std::set<size_t> prefixes;
    for (size_t k : {size_t{1}, n / 2, n - 1})
        if (k > 0 && k < n)
            prefixes.insert(k);
    for (size_t k : prefixes) {
        std::vector<bool> first(n, false);
        std::fill(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(k), true);
        if (n > kEverySetUpTo)
            sets.push_back(first);
        choices.push_back({first, k});
    }
    for (const std::vector<bool>& kept : sets)
        for (size_t sized : {n, size_t{0}})
            if (!(sized == n && kept == std::vector<bool>(n, true)))
                choices.push_back({kept, sized});
    return choices;
}

class Explorer {
  public:
    Explorer(const DiskImage& start, PersistenceModel model) : model_(model) {
        for (const auto& [key, file] : start.files) {
            // The inode's number is its place in inodes_, so the size is read before the push.
            // Bytes in the start image count as durable.
            initial_.files[key] = {file.path, static_cast<int>(inodes_.size())};
            initial_.attributes[static_cast<int>(inodes_.size())] = file.attributes;
            inodes_.push_back({file.bytes, {}, Narrow(file.path)});
        }
        initial_.folders = start.folders;
        live_ = initial_;
    }

    std::vector<CrashState> Run(const std::vector<DiskCall>& calls) {
        // Nothing is pending yet, so this yields just the start image.
        Emit(0, "before the first call");
        for (size_t k = 0; k < calls.size(); ++k) {
            Take(calls[k]);
            // The states after the last call are all kept, seen before or not: each is checked
            // against what the press left.
            last_ = k + 1 == calls.size();
            Emit(k + 1, "after " + calls[k].Describe());
        }
        return std::move(states_);
    }

  private:
    void AddName(NameChange change) {
        // The live names change at once and the log keeps the change for replays. covered_ gets
        // its entry here too, as it must stay as long as names_.
        live_.Apply(change);
        names_.push_back(std::move(change));
        covered_.push_back(false);
    }

    // Folders outside the start image are not known, and calls that lie wholly there are left out
    // of the model.
    bool Inside(const std::wstring& path) const { return live_.folders.count(Lower(ParentOf(path))) > 0; }

    int NewInode(const std::wstring& path) {
        inodes_.push_back({"", {}, Narrow(path)});
        return static_cast<int>(inodes_.size() - 1);
    }

    // The file under path, made when there is none; emptied when empty is set.
    int FileNamed(const std::wstring& path, bool empty) {
        // The live names decide, so a file created or renamed by an earlier call is found even
        // though a power cut could still undo that.
        int inode = live_.Find(path);
        if (inode < 0) {
            inode = NewInode(path);
            AddName({NameChange::Create, path, {}, false, inode, 0, {inode}, "create " + Narrow(path)});
        } else if (empty) {
            // Emptying is a pending change like any other: until a flush, the old contents can
            // come back.
            inodes_[inode].pending.push_back({false, 0, {}});
        }
        return inode;
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    void Take(const DiskCall& call) {
        switch (call.kind) {
        case DiskCall::Open: {
            if (!Inside(call.path)) {
                // Writes and flushes through this handle are then ignored.
                bound_[call.file] = -1;
                break;
            }
            bound_[call.file] = FileNamed(call.path, call.created);
            break;
        }
        case DiskCall::Write:
        case DiskCall::SetSize:
            if (const int inode = Bound(call.file); inode >= 0)
                inodes_[inode].pending.push_back({call.kind == DiskCall::Write, call.offset, call.bytes});
            break;
        case DiskCall::Flush:
            // The folder test comes first. A flushed folder settles names only; the pending bytes
            // of the files in it stay at risk.
            if (live_.folders.count(Lower(call.path))) {
                // A folder flushed: the changes of names in it reach the disk (and, as any
                // flush does on NTFS, all before them).
                if (model_ == PersistenceModel::Ntfs)
                    durableNames_ = names_.size();
                else
                    for (size_t i = 0; i < names_.size(); ++i)
                        if (Lower(ParentOf(names_[i].path)) == Lower(call.path) ||
                            Lower(ParentOf(names_[i].to)) == Lower(call.path))
                            covered_[i] = true;
            } else if (const int inode = Bound(call.file); inode >= 0) {
                // The pending changes must be folded into the durable bytes before they are
                // cleared.
                inodes_[inode].durable = inodes_[inode].Now();
                inodes_[inode].pending.clear();
                if (model_ == PersistenceModel::Ntfs)
                    durableNames_ = names_.size();
                else
                    for (size_t i = 0; i < names_.size(); ++i)
                        if (names_[i].concerns.count(inode))
                            covered_[i] = true;
            }
            break;
        case DiskCall::Rename: {
            if (!Inside(call.path) && !Inside(call.to))
                break;
            // Looked up before AddName, which moves the name in live_. A path with no known file
            // gives -1, which no file's flush matches. With replace, flushing the overwritten file
            // also covers the rename.
            std::set<int> concerns{live_.Find(call.path)};
            if (call.replace)
                concerns.insert(live_.Find(call.to));
            // MOVEFILE_WRITE_THROUGH is not taken to commit anything: Microsoft documents its wait
            // only for a move made as a copy and a delete, which a rename in one volume is not.
            AddName({NameChange::Rename, call.path, call.to, call.replace, -1, 0, concerns,
                     "rename " + Narrow(call.path) + " to " + Narrow(call.to)});
            break;
        }
        case DiskCall::Link:
            if (Inside(call.to))
                AddName({NameChange::Link,
                         call.path,
                         call.to,
                         false,
                         -1,
                         0,
                         {live_.Find(call.path)},
                         "link " + Narrow(call.to) + " to " + Narrow(call.path)});
            break;
        case DiskCall::Delete:
            if (Inside(call.path))
                AddName({NameChange::Delete,
                         call.path,
                         {},
                         false,
                         -1,
                         0,
                         {live_.Find(call.path)},
                         "delete " + Narrow(call.path)});
            break;
        case DiskCall::Attributes:
            if (Inside(call.path))
                AddName({NameChange::Attributes,
                         call.path,
                         {},
                         false,
                         -1,
                         call.value,
                         {live_.Find(call.path)},
                         "attributes of " + Narrow(call.path)});
            break;
        case DiskCall::MakeFolder:
            // No file concerns a folder's making, so in the weak model only a flush of its parent
            // folder covers it.
            if (Inside(call.path))
                AddName(
                    {NameChange::MakeFolder, call.path, {}, false, -1, 0, {}, "folder " + Narrow(call.path)});
            break;
        case DiskCall::Profile: {
            if (!Inside(call.path))
                break;
            // A profile write is modelled as emptying the file and writing its whole new contents
            // at offset 0, without a flush, so a power cut can leave the old text, the new text or
            // zeros.
            inodes_[FileNamed(call.path, true)].pending.push_back({true, 0, call.bytes});
            break;
        }
        }
    }

    int Bound(std::uint64_t file) const {
        const auto found = bound_.find(file);
        return found == bound_.end() ? -1 : found->second;
    }

    // Every names variant the model allows now, with what it lost.
    std::vector<std::pair<Names, std::string>> NameVariants() const {
        return model_ == PersistenceModel::Ntfs ? OrderedNameVariants() : UnorderedNameVariants();
    }

    // Ntfs: every tail of the changes after the last commit lost.
    std::vector<std::pair<Names, std::string>> OrderedNameVariants() const {
        std::vector<std::pair<Names, std::string>> variants;
        Names names = initial_;
        for (size_t i = 0; i < durableNames_; ++i)
            names.Apply(names_[i]);
        // Each pass records the names before change m, then applies it. With five changes of which
        // three are durable, the variants lose the last two, the last one, and none.
        for (size_t m = durableNames_; m < names_.size(); ++m) {
            variants.emplace_back(names, "last " + std::to_string(names_.size() - m) +
                                             " name change(s) lost, from " + names_[m].text);
            names.Apply(names_[m]);
        }
        variants.emplace_back(std::move(names), "");
        return variants;
    }

    // Weak: any set of the changes no flush covers lost.
    std::vector<std::pair<Names, std::string>> UnorderedNameVariants() const {
        std::vector<std::pair<Names, std::string>> variants;
        std::vector<size_t> open;
        for (size_t i = 0; i < names_.size(); ++i)
            if (!covered_[i])
                open.push_back(i);
        for (const std::vector<bool>& lost : LossSets(open.size())) {
            // Each set replays the whole log from the start. A kept change that builds on a lost
            // one, such as the rename of a file whose creation was lost, has no effect.
            Names names = initial_;
            std::string how;
            size_t next = 0;
            for (size_t i = 0; i < names_.size(); ++i) {
                // open holds ascending positions in names_, so one running index pairs each
                // uncovered change with its entry in lost.
                const bool isOpen = next < open.size() && open[next] == i;
                const bool skip = isOpen && lost[next];
                next += isOpen ? 1 : 0;
                if (skip)
                    how += (how.empty() ? "lost: " : ", ") + names_[i].text;
                else
                    names.Apply(names_[i]);
            }
            variants.emplace_back(std::move(names), how);
        }
        return variants;
    }

    // The files with unflushed changes under these names.
    std::vector<int> Unsettled(const Names& names) const {
        std::vector<int> unsettled;
        // A file with no name in this variant cannot be seen after the cut, so its bytes need no
        // choice. A file with two names is listed once, so that both show the same outcome.
        for (const auto& [key, named] : names.files)
            if (!inodes_[named.second].pending.empty() &&
                std::find(unsettled.begin(), unsettled.end(), named.second) == unsettled.end())
                unsettled.push_back(named.second);
        return unsettled;
    }

    CrashState Build(size_t calls, const std::string& how, const Names& names,
                     const std::map<int, DataChoice>& choice) const {
        CrashState state;
        state.calls = calls;
        state.how = how;
        for (const auto& [inode, picked] : choice)
            if (const std::string lost = picked.Describe(inodes_[inode]); !lost.empty())
                state.how += "; " + lost;
        state.disk.folders = names.folders;
        for (const auto& [key, named] : names.files) {
            const auto picked = choice.find(named.second);
            DiskImage::File& file = state.disk.files[key];
            file.path = named.first;
            // A file without an entry in choice keeps all its changes.
            file.bytes = picked == choice.end() ? inodes_[named.second].Now()
                                                : picked->second.Of(inodes_[named.second]);
            file.attributes = names.attributes.at(named.second);
        }
        return state;
    }

    // Pairs every variant of names with every outcome of the bytes. Two uncommitted name changes
    // in the NTFS model and one file with a single pending write give at most 3 times 3 states.
    void Emit(size_t calls, const std::string& moment) {
        for (const auto& [names, namesLost] : NameVariants())
            for (const std::map<int, DataChoice>& choice : DataVariants(Unsettled(names))) {
                CrashState state =
                    Build(calls, namesLost.empty() ? moment : moment + "; " + namesLost, names, choice);
                // A disk met before is dropped, so a kept state usually tells the first moment it
                // can arise. The insert stands first so that it also runs for the last call.
                if (seen_.insert(Key(state.disk)).second || last_)
                    states_.push_back(std::move(state));
            }
    }

    // How the files with unflushed changes end up: every combination for two of them or fewer;
    // otherwise all kept, all lost, and each one's choices with the others kept.
    std::vector<std::map<int, DataChoice>> DataVariants(const std::vector<int>& unsettled) const {
        std::vector<std::map<int, DataChoice>> variants{{}};
        if (unsettled.size() <= 2) {
            for (int inode : unsettled) {
                std::vector<std::map<int, DataChoice>> wider;
                for (const auto& partial : variants)
                    for (const DataChoice& choice : ChoicesFor(inodes_[inode])) {
                        auto more = partial;
                        more[inode] = choice;
                        wider.push_back(std::move(more));
                    }
                variants = std::move(wider);
            }
            return variants;
        }
        std::map<int, DataChoice> allLost;
        for (int inode : unsettled) {
            allLost[inode] = {std::vector<bool>(inodes_[inode].pending.size(), false),
                              inodes_[inode].pending.size()};
            for (const DataChoice& choice : ChoicesFor(inodes_[inode]))
                variants.push_back({{inode, choice}});
        }
        variants.push_back(allLost);
        return variants;
    }

    // One number stands for a whole disk, so seen_ need not hold file contents. The maps are
    // sorted, so equal disks give equal keys whatever calls led to them.
    static size_t Key(const DiskImage& disk) {
        std::string key;
        for (const auto& [path, file] : disk.files) {
            key += fs::path(path).string() + '\0' + std::to_string(file.attributes) + '\0';
            key += std::to_string(std::hash<std::string>()(file.bytes)) + '\n';
        }
        for (const auto& [path, name] : disk.folders)
            key += fs::path(path).string() + '\n';
        return std::hash<std::string>()(key);
    }

    PersistenceModel model_;
    // initial_ stays as the constructor left it, since every replay starts from a copy of it.
    Names initial_, live_;
    // Entries are never removed, not even for deleted files, because the log and bound_ refer to
    // them by position.
    std::vector<Inode> inodes_;
    std::vector<NameChange> names_;
    std::vector<bool> covered_;
    // How many changes at the front of names_ are committed. The NTFS model uses this count and
    // the weak model uses covered_, where covered changes can lie anywhere in the log.
    size_t durableNames_ = 0;
    // File handle to inode, or -1 for a file outside the known folders. Opening again under the
    // same number replaces the entry.
    std::map<std::uint64_t, int> bound_;
    std::unordered_set<size_t> seen_;
    bool last_ = false;
    std::vector<CrashState> states_;
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A root that does not exist adds nothing, not even a folder entry, so an image can also record
// that a folder was missing.
DiskImage DiskImage::Read(const std::vector<std::wstring>& roots) {
    DiskImage image;
    std::error_code ignored;
    for (const std::wstring& root : roots) {
        if (!fs::is_directory(root, ignored))
            continue;
        image.folders[Lower(root)] = root;
        for (auto it = fs::recursive_directory_iterator(root, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            const std::wstring path = it->path().wstring();
            if (it->is_directory(ignored)) {
                image.folders[Lower(path)] = path;
                continue;
            }
            File& file = image.files[Lower(path)];
            file.path = path;
            file.bytes = ReadBytes(it->path());
            file.attributes = GetFileAttributesW(path.c_str());
        }
    }
    return image;
}

// Compares the disk with the image first and rewrites only files whose name or bytes differ, which
// spares work when many similar states are laid out in turn. The result turns false when a delete
// or a file write reports failure; folder and attribute calls do not affect it.
bool DiskImage::Write(const std::vector<std::wstring>& roots) const {
    const DiskImage now = Read(roots);
    std::error_code ignored;
    bool ok = true;
    // A name that differs only in case is deleted too, so that the file is made again with the
    // image's spelling.
    for (const auto& [key, file] : now.files)
        if (!files.count(key) || files.at(key).path != file.path) {
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ok = DeleteFileW(file.path.c_str()) && ok;
        }
    // A folder's path sorts before the paths inside it, so walking backwards removes inner folders
    // before outer ones.
    for (auto folder = now.folders.rbegin(); folder != now.folders.rend(); ++folder)
        if (!folders.count(folder->first))
            fs::remove_all(folder->second, ignored);
    // Folders come before files, because opening a file for writing does not make its folder.
    for (const auto& [key, folder] : folders)
        fs::create_directories(folder, ignored);
    for (const auto& [key, file] : files) {
        const auto was = now.files.find(key);
        const bool same = was != now.files.end() && was->second.path == file.path;
        if (!same || was->second.bytes != file.bytes) {
            SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
            std::ofstream out(fs::path(file.path), std::ios::binary | std::ios::trunc);
            out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
            ok = static_cast<bool>(out) && ok;
        }
        if (!same || was->second.attributes != file.attributes)
            SetFileAttributesW(file.path.c_str(), file.attributes);
    }
    return ok;
}

std::vector<CrashState> CrashStates(const DiskImage& start, const std::vector<DiskCall>& calls,
                                    PersistenceModel model) {
    return Explorer(start, model).Run(calls);
}
