#include "common/programs_running.h"

#include "common/scoped_win.h"
#include "common/system_function.h"

#include <psapi.h>
#include <winternl.h>

namespace programs_running {

namespace {

// The pseudo-processes of the kernel, which have no program file.
constexpr DWORD kIdleProcessId = 0;
constexpr DWORD kSystemProcessId = 4;

// The longest path Windows has, in characters, so that no image path is cut.
constexpr size_t kLongestPath = 32767;

// NtQuerySystemInformation's SystemProcessIdInformation: given a process id, the kernel copies
// that process's image name into the caller's UNICODE_STRING, without opening the process. It is
// not in the SDK's headers; the class number and the layout are those psutil uses since its pull
// request #1677, which moved to it so that users read other users' processes (and System
// Informer's phnt headers give the same).
constexpr ULONG kSystemProcessIdInformation = 88;
struct SystemProcessIdInformation {
    HANDLE processId;
    UNICODE_STRING imageName;
};

// The answers that mean the system has no such question at all, rather than that one process
// was not read: STATUS_INVALID_INFO_CLASS (Wine 8, and a Windows without the class),
// STATUS_NOT_IMPLEMENTED, and STATUS_PROCEDURE_NOT_FOUND, which ImageById gives when ntdll has no
// NtQuerySystemInformation.
constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kProcedureNotFound = static_cast<LONG>(0xC000007A);

bool NotAvailableHere(LONG status) {
    return status == kInvalidInfoClass || status == kNotImplemented || status == kProcedureNotFound;
}

// The ids of the running processes, in one call (kernel32's K32EnumProcesses, which psapi's
// EnumProcesses forwards to): where a snapshot of the process list would also be read back one
// entry per call. Empty when the system does not answer.
std::vector<DWORD> ProcessIds() {
    std::vector<DWORD> ids(256);
    for (;;) {
        DWORD bytes = 0;
        const DWORD room = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!K32EnumProcesses(ids.data(), room, &bytes))
            return {};
        if (bytes < room) {
            ids.resize(bytes / sizeof(DWORD));
            return ids;
        }
        ids.resize(ids.size() * 2); // filled to the end: there may be more
    }
}

LONG ImageById(DWORD id, std::wstring& image) {
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const QueryFn query = system_function::FunctionOf<QueryFn>(
        system_function::SystemDll(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query)
        return kProcedureNotFound;
    // As much room as a UNICODE_STRING can describe (its lengths are 16-bit counts of bytes).
    image.resize(0xFFFE / sizeof(wchar_t));
    SystemProcessIdInformation info{};
    info.processId = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id));
    info.imageName.Buffer = image.data();
    info.imageName.MaximumLength = static_cast<USHORT>(image.size() * sizeof(wchar_t));
    const LONG status = query(kSystemProcessIdInformation, &info, sizeof(info), nullptr);
    image.resize(status == 0 ? info.imageName.Length / sizeof(wchar_t) : 0);
    return status;
}

DWORD ImageOpened(DWORD id, std::wstring& image) {
    // PROCESS_QUERY_LIMITED_INFORMATION is all QueryFullProcessImageNameW needs, and what
    // Windows grants most widely; another user's process still refuses it to a user without
    // rights.
    const ScopedHandle<HandleTraits> handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!handle)
        return GetLastError();
    image.resize(kLongestPath + 1);
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(handle.get(), 0, image.data(), &size)) {
        const DWORD error = GetLastError();
        image.clear();
        return error;
    }
    image.resize(size);
    return 0;
}

using Drives = std::vector<std::pair<std::wstring, std::wstring>>;

Drives DriveDevices() {
    Drives drives;
    const DWORD letters = GetLogicalDrives();
    std::vector<wchar_t> device(4096);
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (!(letters & (1u << (letter - L'A'))))
            continue;
        const std::wstring drive{letter, L':'};
        // The first of the names QueryDosDeviceW gives is the one the drive letter now stands for.
        if (QueryDosDeviceW(drive.c_str(), device.data(), static_cast<DWORD>(device.size())))
            drives.emplace_back(drive, device.data());
    }
    return drives;
}

const SystemAnswers kWindows = {ProcessIds, ImageById, ImageOpened, DriveDevices};
const SystemAnswers* g_answers = &kWindows;

// True when path begins with start, case-insensitively.
bool BeginsWith(const std::wstring& path, const std::wstring& start) {
    return path.size() >= start.size() &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(start.size()), start.c_str(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// True when path lies in folder, which ends with a backslash.
bool LiesIn(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && BeginsWith(path, folder);
}

// The image name in NT form as a path with a drive letter: "\Device\HarddiskVolume3\Bentley\u.exe"
// becomes "C:\Bentley\u.exe" where C: stands for \Device\HarddiskVolume3, as in
// Microsoft's sample "Obtaining a File Name From a File Handle". A name on a volume with no
// drive letter, and a name that is no path (the kernel's own processes), stay as they are: they
// lie in no folder that a drive letter names.
std::wstring WithDriveLetter(const std::wstring& image, const Drives& drives) {
    for (const auto& [drive, device] : drives) {
        if (image.size() > device.size() && image[device.size()] == L'\\' && BeginsWith(image, device))
            return drive + image.substr(device.size());
    }
    return image;
}

// The path with its short 8.3 names made long ("MICROS~1" from an old launcher), when it has
// any and the file is still there to ask; otherwise as it is.
std::wstring Long(const std::wstring& path) {
    if (path.find(L'~') == std::wstring::npos)
        return path;
    std::wstring longer(kLongestPath + 1, L'\0');
    const DWORD size = GetLongPathNameW(path.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (size == 0 || size >= longer.size())
        return path;
    longer.resize(size);
    return longer;
}

// What became of one process's image path.
enum class Answer { Read, NoProgramFile, Ended, Unreadable };

// Reads image paths one process at a time: by id while the system answers that question, by
// opening the process where it does not, and for a process it did not answer.
class ImageReader {
  public:
    explicit ImageReader(const SystemAnswers& system) : system_(system) {}

    Answer Read(DWORD id, std::wstring& image) {
        if (byId_) {
            const LONG status = system_.imageById(id, image);
            if (status == 0) {
                if (!drivesRead_) {
                    drives_ = system_.driveDevices();
                    drivesRead_ = true;
                }
                image = WithDriveLetter(image, drives_);
                return Answer::Read;
            }
            byId_ = !NotAvailableHere(status);
        }
        switch (system_.imageOpened(id, image)) {
        case 0:
            return Answer::Read;
        // OpenProcess's answer for an id that no process has: it ended since the list was read.
        case ERROR_INVALID_PARAMETER:
            return Answer::Ended;
        // QueryFullProcessImageNameW's answer, since Windows 10 1803, for a process made without
        // a program file (Registry, Memory Compression, Secure System, vmmem), even to SYSTEM:
        // not on Microsoft's pages, reported in psutil issue #1501 and pypykatz issue #90.
        case ERROR_GEN_FAILURE:
            return Answer::NoProgramFile;
        default:
            return Answer::Unreadable;
        }
    }

  private:
    const SystemAnswers& system_;
    bool byId_ = true; // until the system says it has no such question
    bool drivesRead_ = false;
    Drives drives_;
};

} // namespace

Look RunningFrom(const std::wstring& folder) {
    const std::wstring within = !folder.empty() && folder.back() == L'\\' ? folder : folder + L'\\';
    const DWORD self = GetCurrentProcessId();
    ImageReader reader(*g_answers);
    std::wstring image;
    Look look;
    for (const DWORD id : g_answers->processIds()) {
        if (id == self || id == kIdleProcessId || id == kSystemProcessId)
            continue;
        switch (reader.Read(id, image)) {
        case Answer::Read:
            if (const std::wstring path = Long(image); LiesIn(path, within))
                look.images.push_back(path);
            break;
        case Answer::Unreadable:
            ++look.unreadable;
            break;
        case Answer::NoProgramFile:
        case Answer::Ended:
            break;
        }
    }
    look.running = !look.images.empty() ? Running::Yes : look.unreadable ? Running::Unknown : Running::No;
    return look;
}

const SystemAnswers* SetSystemAnswers(const SystemAnswers* answers) {
    const SystemAnswers* previous = g_answers;
    g_answers = answers ? answers : &kWindows;
    return previous == &kWindows ? nullptr : previous;
}

const SystemAnswers& WindowsAnswers() {
    return kWindows;
}

} // namespace programs_running
