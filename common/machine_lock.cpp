#include "common/machine_lock.h"

#include "common/system_function.h"

#include <sddl.h>

namespace {

// Full control for the system and administrators; waiting and releasing for every signed-in
// user, so that a lock first made by SYSTEM does not lock users out, nor the other way round.
// The owner rights entry (OW) holds its owner to that too: without it, a user whose press made
// the lock would own it, and an owner may always read and rewrite an object's rights.
constexpr wchar_t kLockSecurity[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100001;;;AU)(A;;0x00100001;;;OW)";
constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// advapi32 is loaded only by a process that makes the lock, from System32: the console's
// status, which only looks, does without it.
using ConvertFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);

ConvertFn SecurityFromText() {
    return system_function::FunctionOf<ConvertFn>(system_function::SystemDll(L"advapi32.dll"),
                                                  "ConvertStringSecurityDescriptorToSecurityDescriptorW");
}

HANDLE CreateOrOpen(const wchar_t* name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES security{sizeof(security), nullptr, FALSE};
    static const ConvertFn convert = SecurityFromText();
    if (convert && convert(kLockSecurity, SDDL_REVISION_1, &descriptor, nullptr))
        security.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexW(&security, FALSE, name);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    // Made by another user with other rights: waiting and releasing is all that is needed.
    if (!mutex && error == ERROR_ACCESS_DENIED)
        return OpenMutexW(kWaitAndRelease, FALSE, name);
    SetLastError(error);
    return mutex;
}

} // namespace

MachineLock::MachineLock(const wchar_t* name, DWORD waitMs) : mutex_(CreateOrOpen(name)) {
    if (!mutex_) {
        error_ = GetLastError();
        return;
    }
    switch (WaitForSingleObject(mutex_.get(), waitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // its holder was ended; what it left half done is for the caller to put right
        state_ = State::Taken;
        break;
    case WAIT_TIMEOUT:
        state_ = State::Busy;
        break;
    default:
        error_ = GetLastError();
        break;
    }
}

MachineLock::~MachineLock() {
    if (state_ == State::Taken)
        ReleaseMutex(mutex_.get());
}

bool MachineLock::HeldElsewhere(const wchar_t* name) {
    // Opened, not made: a lock nobody has made is held by nobody.
    const ScopedHandle<HandleTraits> mutex(OpenMutexW(kWaitAndRelease, FALSE, name));
    if (!mutex)
        return false;
    switch (WaitForSingleObject(mutex.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        ReleaseMutex(mutex.get());
        return false;
    default:
        return true;
    }
}
