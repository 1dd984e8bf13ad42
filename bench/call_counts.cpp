#include "call_counts.h"

#include "support/import_patch.h"

#include <windows.h>
#include <psapi.h>

#include <memory>

namespace {

// The file-system functions the program imports (objdump -p on ZorvBridgeOnOff.exe), the
// yardsticks' CopyFileW, and the other calls of a press that go to the system: the switch lock,
// the profile functions, the event log, the look at the processes that run from MicroStation's folder.
#define COUNTED_FUNCTIONS(X)                                                                                 \
    X(CreateFileW)                                                                                           \
    X(CloseHandle)                                                                                           \
    X(ReadFile)                                                                                              \
    X(WriteFile)                                                                                             \
    X(SetFilePointerEx)                                                                                      \
    X(SetEndOfFile)                                                                                          \
    X(FlushFileBuffers)                                                                                      \
    X(GetFileSizeEx)                                                                                         \
    X(GetFileInformationByHandle)                                                                            \
    X(GetFileInformationByHandleEx)                                                                          \
    X(SetFileInformationByHandle)                                                                            \
    X(GetFileAttributesW)                                                                                    \
    X(GetFileAttributesExW)                                                                                  \
    X(SetFileAttributesW)                                                                                    \
    X(FindFirstFileW)                                                                                        \
    X(FindFirstFileExW)                                                                                      \
    X(FindNextFileW)                                                                                         \
    X(FindClose)                                                                                             \
    X(FindFirstStreamW)                                                                                      \
    X(FindNextStreamW)                                                                                       \
    X(GetVolumePathNameW)                                                                                    \
    X(GetVolumeInformationByHandleW)                                                                         \
    X(CreateHardLinkW)                                                                                       \
    X(ReplaceFileW)                                                                                          \
    X(MoveFileExW)                                                                                           \
    X(DeleteFileW)                                                                                           \
    X(CreateDirectoryW)                                                                                      \
    X(CopyFileW)                                                                                             \
    X(CreateMutexW)                                                                                          \
    X(WaitForSingleObject)                                                                                   \
    X(ReleaseMutex)                                                                                          \
    X(GetPrivateProfileStringA)                                                                              \
    X(WritePrivateProfileStringA)                                                                            \
    X(RegisterEventSourceW)                                                                                  \
    X(ReportEventW)                                                                                          \
    X(DeregisterEventSource)                                                                                 \
    X(K32EnumProcesses)                                                                                      \
    X(OpenProcess)                                                                                           \
    X(QueryFullProcessImageNameW)

enum Function {
#define AS_ENUM(name) k##name,
    COUNTED_FUNCTIONS(AS_ENUM)
#undef AS_ENUM
        kFunctionCount
};

constexpr const char* kNames[kFunctionCount] = {
#define AS_NAME(name) #name,
    COUNTED_FUNCTIONS(AS_NAME)
#undef AS_NAME
};

volatile long g_calls[kFunctionCount];
volatile LONG64 g_ticks[kFunctionCount]; // QueryPerformanceCounter ticks spent inside
void* g_originals[kFunctionCount];

// One counting stand-in per function, of the function's own type: it counts, then calls the
// function it stands for. (On x64 there is one calling convention, so the type carries over.)
template <int Index, typename Fn> struct Counting;
template <int Index, typename R, typename... Args> struct Counting<Index, R (*)(Args...)> {
    static R WINAPI Call(Args... args) {
        InterlockedIncrement(&g_calls[Index]);
        LARGE_INTEGER from{};
        LARGE_INTEGER to{};
        QueryPerformanceCounter(&from);
        const R result = reinterpret_cast<R (*)(Args...)>(g_originals[Index])(args...);
        const DWORD error = GetLastError();
        QueryPerformanceCounter(&to);
        InterlockedAdd64(&g_ticks[Index], to.QuadPart - from.QuadPart);
        SetLastError(error);
        return result;
    }
};

std::unique_ptr<ImportPatch> g_patches[kFunctionCount];

} // namespace

CallCounts::CallCounts() {
#define PATCH(name)                                                                                          \
    g_calls[k##name] = 0;                                                                                    \
    g_ticks[k##name] = 0;                                                                                    \
    g_patches[k##name] = std::make_unique<ImportPatch>(                                                      \
        #name, reinterpret_cast<void*>(&Counting<k##name, decltype(&(name))>::Call));                        \
    g_originals[k##name] = g_patches[k##name]->original<void*>();
    COUNTED_FUNCTIONS(PATCH)
#undef PATCH
}

CallCounts::~CallCounts() {
    for (auto& patch : g_patches)
        patch.reset();
}

std::vector<CallCounts::Count> CallCounts::Calls() const {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    std::vector<Count> counts;
    counts.reserve(kFunctionCount);
    for (int i = 0; i < kFunctionCount; ++i)
        counts.push_back(
            {kNames[i], g_calls[i],
             1000.0 * static_cast<double>(g_ticks[i]) / static_cast<double>(frequency.QuadPart)});
    return counts;
}
