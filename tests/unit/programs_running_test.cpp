// Which processes run from a program folder, decided from the system's answers as Windows would
// give them. Wine lets every process open every other and read its image path, has no image name
// by process id (SystemProcessIdInformation) and no process without a program file, so those
// answers are fed here; the real list is read by the end-to-end tests, with a stand-in for
// MicroStation.
#include "common/programs_running.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <map>

using programs_running::Running;

namespace {

constexpr wchar_t kFolder[] = L"C:\\Bentley\\Program\\MicroStation\\";
constexpr DWORD kDenied = ERROR_ACCESS_DENIED;

struct LookCase {
    const char* name;
    std::vector<FedProcess> processes;
    Running running;
    std::vector<std::wstring> images;
    size_t unreadable;
};

} // namespace

TEST(ProgramsRunningTest, YesNoOrUnknownFromTheImagePathsItCouldRead) {
    const DWORD self = GetCurrentProcessId();
    const std::wstring ustation = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
    // Each row: name, the processes as the system would answer when each is opened and asked
    // (id, image path, error), then what is found. Aligned by hand, one row a case.
    // clang-format off
    const LookCase cases[] = {
        {"nothing runs from the folder",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {11, L"C:\\Elsewhere\\ustation.exe", 0}},
         Running::No, {}, 0},
        {"a program in the folder, written in other cases",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {12, L"c:\\BENTLEY\\program\\microstation\\UStation.exe", 0}},
         Running::Yes, {L"c:\\BENTLEY\\program\\microstation\\UStation.exe"}, 0},
        {"two programs, one below the folder",
         {{12, ustation, 0}, {13, L"C:\\Bentley\\Program\\MicroStation\\mdlsys\\tool.exe", 0}},
         Running::Yes, {ustation, L"C:\\Bentley\\Program\\MicroStation\\mdlsys\\tool.exe"}, 0},
        {"a folder whose name only begins the same",
         {{14, L"C:\\Bentley\\Program\\MicroStationX\\ustation.exe", 0},
          {15, L"C:\\Bentley\\Program\\MicroStation.exe", 0}},
         Running::No, {}, 0},
        {"processes that could not be read, none found",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {20, L"", kDenied}, {21, L"", ERROR_PARTIAL_COPY}},
         Running::Unknown, {}, 2},
        {"found, beside processes that could not be read",
         {{20, L"", kDenied}, {12, ustation, 0}}, Running::Yes, {ustation}, 1},
        {"processes without a program file (Registry, Memory Compression: 31) are read, and none is MicroStation",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {88, L"", ERROR_GEN_FAILURE}, {92, L"", ERROR_GEN_FAILURE}},
         Running::No, {}, 0},
        {"a process that ended since the list was read (87) counts as neither",
         {{10, L"C:\\Windows\\explorer.exe", 0}, {22, L"", ERROR_INVALID_PARAMETER}},
         Running::No, {}, 0},
        {"the idle and system processes, and this one, count as neither",
         {{0, L"", kDenied}, {4, L"", kDenied}, {self, ustation, 0}}, Running::No, {}, 0},
    };
    // clang-format on
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FedProcesses fed(c.processes);
        for (const std::wstring folder : {kFolder, L"C:\\Bentley\\Program\\MicroStation"}) {
            const programs_running::Look look = programs_running::RunningFrom(folder);
            EXPECT_EQ(look.running, c.running);
            EXPECT_EQ(look.images, c.images);
            EXPECT_EQ(look.unreadable, c.unreadable);
        }
    }
}

namespace {

constexpr LONG kSuccess = 0;
constexpr LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003); // Wine 8's answer
constexpr LONG kNotImplemented = static_cast<LONG>(0xC0000002);
constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kInvalidCid = static_cast<LONG>(0xC000000B); // no process has that id
constexpr LONG kNotAsked = 1;                               // a marker: this answer must not be asked for

// One process as the system answers for it: by id (SystemProcessIdInformation: its status, and
// the image name in NT form), and when opened and asked (the error, and the image path).
struct Answered {
    DWORD id;
    LONG byIdStatus;
    // The two names are read through the pointer Find returns, which cppcheck does not follow.
    // cppcheck-suppress unusedStructMember
    const wchar_t* byIdImage;
    DWORD openedError;
    // cppcheck-suppress unusedStructMember
    const wchar_t* openedImage;
};

std::vector<Answered> g_answered;
int g_askedById = 0;
int g_opened = 0;

const Answered* Find(DWORD id) {
    for (const Answered& each : g_answered)
        if (each.id == id)
            return &each;
    return nullptr;
}

const programs_running::SystemAnswers kAnswered = {
    [] {
        std::vector<DWORD> ids;
        ids.reserve(g_answered.size());
        for (const Answered& each : g_answered)
            ids.push_back(each.id);
        return ids;
    },
    [](DWORD id, std::wstring& image) {
        ++g_askedById;
        const Answered* answered = Find(id);
        EXPECT_NE(answered->byIdStatus, kNotAsked) << "process " << id << " was asked by id";
        image = answered->byIdImage;
        return answered->byIdStatus;
    },
    [](DWORD id, std::wstring& image) {
        ++g_opened;
        const Answered* answered = Find(id);
        image = answered->openedImage;
        return answered->openedError;
    },
    // D:'s device begins as C:'s does, and is another one; it comes first, as nothing says in
    // which order the drive letters are to be tried.
    []() -> std::vector<std::pair<std::wstring, std::wstring>> {
        return {{L"D:", L"\\Device\\HarddiskVolume3"}, {L"C:", L"\\Device\\HarddiskVolume30"}};
    },
};

// The system's answers as fed, for the life of the object.
class AnsweredProcesses {
  public:
    explicit AnsweredProcesses(std::vector<Answered> answered) {
        g_answered = std::move(answered);
        g_askedById = 0;
        g_opened = 0;
        previous_ = programs_running::SetSystemAnswers(&kAnswered);
    }
    ~AnsweredProcesses() { programs_running::SetSystemAnswers(previous_); }
    AnsweredProcesses(const AnsweredProcesses&) = delete;
    AnsweredProcesses& operator=(const AnsweredProcesses&) = delete;

  private:
    const programs_running::SystemAnswers* previous_;
};

struct ByIdCase {
    const char* name;
    std::vector<Answered> answered;
    Running running;
    std::vector<std::wstring> images;
    size_t unreadable;
    int askedById; // how many processes were asked by id
    int opened;    // how many were opened
};

} // namespace

// The image name by process id is asked first and needs no open; where the system has no such
// question, every process is opened as before, and a process it does not answer is opened too.
TEST(ProgramsRunningTest, EachProcessIsAskedByIdWhereTheSystemAnswersAndOpenedWhereItDoesNot) {
    const wchar_t* const onC = L"\\Device\\HarddiskVolume30\\Bentley\\Program\\MicroStation\\ustation.exe";
    const wchar_t* const onD = L"\\Device\\HarddiskVolume3\\Bentley\\Program\\MicroStation\\ustation.exe";
    const wchar_t* const explorer = L"\\Device\\HarddiskVolume30\\Windows\\explorer.exe";
    const std::wstring ustation = L"C:\\Bentley\\Program\\MicroStation\\ustation.exe";
    // Each row: name, each process's answers (id; by id: status, NT name; opened: error, path),
    // then what is found, and how many processes were asked by id and opened.
    // clang-format off
    const ByIdCase cases[] = {
        {"by id, in NT form, on the drive its device stands for; nothing is opened",
         {{10, kSuccess, explorer, kDenied, L""}, {12, kSuccess, onC, kDenied, L""}},
         Running::Yes, {ustation}, 0, 2, 0},
        {"a device whose name is the beginning of C:'s is another drive",
         {{12, kSuccess, onD, kDenied, L""}},
         Running::No, {}, 0, 1, 0},
        {"a name on a volume without a drive letter, or no path at all (the Registry process), lies in no folder",
         {{12, kSuccess, L"\\Device\\HarddiskVolume9\\Bentley\\Program\\MicroStation\\ustation.exe", 0, L""},
          {16, kSuccess, L"Registry", ERROR_GEN_FAILURE, L""}, {17, kSuccess, L"", ERROR_GEN_FAILURE, L""}},
         Running::No, {}, 0, 3, 0},
        {"no such question here (Wine 8): every process is opened, and asked by id no more",
         {{10, kInvalidInfoClass, L"", 0, L"C:\\Windows\\explorer.exe"},
          {12, kNotAsked, L"", 0, ustation.c_str()}, {20, kNotAsked, L"", kDenied, L""}},
         Running::Yes, {ustation}, 1, 1, 3},
        {"not implemented: the same",
         {{10, kNotImplemented, L"", 0, L"C:\\Windows\\explorer.exe"}, {12, kNotAsked, L"", 0, ustation.c_str()}},
         Running::Yes, {ustation}, 0, 1, 2},
        {"one process refused by id is opened, and read; the next is asked by id again",
         {{10, kAccessDenied, L"", 0, ustation.c_str()}, {11, kSuccess, explorer, kDenied, L""}},
         Running::Yes, {ustation}, 0, 2, 1},
        {"refused by id and when opened: unreadable",
         {{10, kAccessDenied, L"", kDenied, L""}, {11, kSuccess, explorer, kDenied, L""}},
         Running::Unknown, {}, 1, 2, 1},
        {"refused by id, and opened it has no program file (31): read, and not MicroStation",
         {{10, kAccessDenied, L"", ERROR_GEN_FAILURE, L""}, {11, kSuccess, explorer, kDenied, L""}},
         Running::No, {}, 0, 2, 1},
        {"ended between the list and the question: counts as neither",
         {{10, kInvalidCid, L"", ERROR_INVALID_PARAMETER, L""}, {11, kSuccess, explorer, kDenied, L""}},
         Running::No, {}, 0, 2, 1},
    };
    // clang-format on
    for (const ByIdCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AnsweredProcesses answered(c.answered);
        const programs_running::Look look = programs_running::RunningFrom(kFolder);
        EXPECT_EQ(look.running, c.running);
        EXPECT_EQ(look.images, c.images);
        EXPECT_EQ(look.unreadable, c.unreadable);
        EXPECT_EQ(g_askedById, c.askedById);
        EXPECT_EQ(g_opened, c.opened);
    }
}

// The NT name is made a path with a drive letter by the drive letters the system has: the image
// name this process has in NT form (QueryFullProcessImageNameW's PROCESS_NAME_NATIVE, which Wine
// gives), answered by id for another process, is found in this program's folder under the path
// it was started by.
TEST(ProgramsRunningTest, AnNtNameIsReadWithTheSystemsOwnDriveLetters) {
    static std::wstring s_native;
    wchar_t buffer[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), PROCESS_NAME_NATIVE, buffer, &size));
    s_native.assign(buffer, size);
    ASSERT_EQ(s_native.rfind(L"\\Device\\", 0), 0u) << "not in NT form";
    size = MAX_PATH * 4;
    ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer, &size));
    const std::wstring path(buffer, size);

    static const programs_running::SystemAnswers answers = {
        [] { return std::vector<DWORD>{9001}; },
        [](DWORD, std::wstring& image) {
            image = s_native;
            return LONG{0};
        },
        [](DWORD, std::wstring&) { return static_cast<DWORD>(ERROR_ACCESS_DENIED); },
        programs_running::WindowsAnswers().driveDevices,
    };
    const programs_running::SystemAnswers* previous = programs_running::SetSystemAnswers(&answers);
    const programs_running::Look look = programs_running::RunningFrom(path.substr(0, path.rfind(L'\\')));
    programs_running::SetSystemAnswers(previous);

    EXPECT_EQ(look.running, Running::Yes);
    EXPECT_EQ(look.images, std::vector<std::wstring>{path});
}

// An image path with short 8.3 names in it (C:\Bentley\Program\MICROS~1\ustation.exe, from an
// old launcher) is made long before it is compared. Wine gives a program started by its short
// name its long image path, so the short path is fed; it is a real folder's short name, which
// Wine makes of its own (MICR~OYI, not MICROS~1) and makes long again. A short name of a file
// that is not there stays as it is, and matches nothing.
TEST(ProgramsRunningTest, AnImagePathWithShortNamesIsFoundInTheFolderItsLongNamesGive) {
    const TempFolder temp;
    const std::wstring folder = temp / L"MicroStation";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring ustation = folder + L"\\ustation.exe";
    WriteBytes(ustation, "MZ");
    wchar_t buffer[MAX_PATH * 4];
    const DWORD size = GetShortPathNameW(ustation.c_str(), buffer, MAX_PATH * 4);
    ASSERT_GT(size, 0u);
    const std::wstring shortPath(buffer, size);
    ASSERT_NE(shortPath.find(L'~'), std::wstring::npos) << "Wine made no short name here";
    ASSERT_NE(shortPath.find(L"\\MICR"), std::wstring::npos) << "the short name is not the folder's";

    const std::wstring missing = temp / L"MICROS~1\\ustation.exe";
    const FedProcesses fed({{10, shortPath, 0}, {11, missing, 0}});
    const programs_running::Look look = programs_running::RunningFrom(folder);
    EXPECT_EQ(look.running, Running::Yes);
    EXPECT_EQ(look.images, std::vector<std::wstring>{ustation});
    EXPECT_EQ(look.unreadable, 0u);
}
