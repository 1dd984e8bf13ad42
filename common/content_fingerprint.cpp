/*
 * Streams an open file through SHA-256 in blocks and writes the digest out as text. A table of
 * bcrypt functions, filled on first use and shared by the process, supplies the calls, while a
 * hash object made for each run owns the handle the blocks go into. If a function or the provider
 * could not be had, that handle stays null and Of gives up before touching the file.
 */
#include "common/content_fingerprint.h"

#include "common/system_function.h"

#include <bcrypt.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace content_fingerprint {

namespace {

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG,
                                       ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

// bcrypt is loaded only by a run that asks for a fingerprint, from System32; its SHA-256
// provider is opened once and kept for the process.
struct Sha256 {
    CreateHashFn create = nullptr;
    HashDataFn data = nullptr;
    FinishHashFn finish = nullptr;
    DestroyHashFn destroy = nullptr;
    BCRYPT_ALG_HANDLE algorithm = nullptr;

    Sha256() {
        const HMODULE bcrypt = system_function::SystemDll(L"bcrypt.dll");
        const auto open = system_function::FunctionOf<OpenAlgorithmFn>(bcrypt, "BCryptOpenAlgorithmProvider");
        create = system_function::FunctionOf<CreateHashFn>(bcrypt, "BCryptCreateHash");
        data = system_function::FunctionOf<HashDataFn>(bcrypt, "BCryptHashData");
        finish = system_function::FunctionOf<FinishHashFn>(bcrypt, "BCryptFinishHash");
        destroy = system_function::FunctionOf<DestroyHashFn>(bcrypt, "BCryptDestroyHash");
        // A negative NTSTATUS is a failure. The provider is opened only once all five functions
        // are found, so a non-null algorithm also means that every pointer here can be called.
        if (open && create && data && finish && destroy &&
            open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
            algorithm = nullptr;
    }
};

const Sha256& System() {
    static const Sha256 sha256;
    return sha256;
}

class ScopedHash {
  public:
    explicit ScopedHash(const Sha256& sha256) : sha256_(sha256) {
        if (sha256_.algorithm && sha256_.create(sha256_.algorithm, &hash_, nullptr, 0, nullptr, 0, 0) < 0)
            hash_ = nullptr;
    }
    ~ScopedHash() {
        if (hash_)
            sha256_.destroy(hash_);
    }
    // A copy would destroy the same hash handle twice.
    ScopedHash(const ScopedHash&) = delete;
    ScopedHash& operator=(const ScopedHash&) = delete;
    BCRYPT_HASH_HANDLE get() const { return hash_; }

  private:
    const Sha256& sha256_;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

} // namespace

DWORD Of(HANDLE file, std::wstring& fingerprint, ULONGLONG upTo) {
    const Sha256& sha256 = System();
    const ScopedHash hash(sha256);
    if (!hash.get())
        return ERROR_NOT_SUPPORTED;
    LARGE_INTEGER start{};
    // Moves the caller's own file position, which is not put back afterwards.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return GetLastError();
    std::vector<UCHAR> chunk(std::size_t{64} * 1024);
    for (ULONGLONG left = upTo; left > 0;) {
        DWORD got = 0;
        // With upTo at 100000 this asks for 65536 bytes, then 34464.
        const auto want = static_cast<DWORD>(std::min<ULONGLONG>(left, chunk.size()));
        if (!ReadFile(file, chunk.data(), want, &got, nullptr))
            return GetLastError();
        // The end of the file came before upTo: the fingerprint covers what was there.
        if (got == 0)
            break;
        if (sha256.data(hash.get(), chunk.data(), got, 0) < 0)
            return ERROR_INVALID_DATA;
        left -= got;
    }
    UCHAR digest[32];
    if (sha256.finish(hash.get(), digest, sizeof digest, 0) < 0)
        return ERROR_INVALID_DATA;
    // Changed only now, so a failed run leaves the caller's string as it was.
    fingerprint.clear();
    for (const UCHAR byte : digest) {
        // Two digits and the terminator: byte 10 becomes "0a".
        wchar_t two[3];
        std::swprintf(two, 3, L"%02x", byte);
        fingerprint += two;
    }
    return 0;
}

} // namespace content_fingerprint
