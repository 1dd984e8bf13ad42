#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

// Owns one Windows handle and releases it exactly once. Traits name the empty
// value and the release call, so every kind of handle gets the same rules.
template <typename Traits> class ScopedHandle {
  public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { reset(); }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::empty(); }

    Handle release() { return std::exchange(handle_, Traits::empty()); }
    void reset(Handle handle = Traits::empty()) {
        if (handle_ != Traits::empty())
            Traits::close(handle_);
        handle_ = handle;
    }

  private:
    Handle handle_ = Traits::empty();
};

// CreateFile reports failure as INVALID_HANDLE_VALUE rather than null.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};

// Kernel objects that are null on failure and closed with CloseHandle: mutexes, events, threads,
// access tokens.
struct HandleTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { CloseHandle(h); }
};

// A FindFirstFileW search, which reports failure as INVALID_HANDLE_VALUE and ends with FindClose.
struct FindTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};

struct FontTraits {
    using Handle = HFONT;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteObject(h); }
};

struct BitmapTraits {
    using Handle = HBITMAP;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteObject(h); }
};

struct MemoryDCTraits {
    using Handle = HDC;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteDC(h); }
};

struct WindowTraits {
    using Handle = HWND;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DestroyWindow(h); }
};

using ScopedFile = ScopedHandle<FileHandleTraits>;
using ScopedFind = ScopedHandle<FindTraits>;
using ScopedFont = ScopedHandle<FontTraits>;
using ScopedBitmap = ScopedHandle<BitmapTraits>;
using ScopedMemoryDC = ScopedHandle<MemoryDCTraits>;
using ScopedWindow = ScopedHandle<WindowTraits>;

// A window's device context, given back to the window when done.
class ScopedWindowDC {
  public:
    explicit ScopedWindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ~ScopedWindowDC() {
        if (dc_)
            ReleaseDC(hwnd_, dc_);
    }
    ScopedWindowDC(const ScopedWindowDC&) = delete;
    ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;
    HDC get() const { return dc_; }

  private:
    HWND hwnd_;
    HDC dc_;
};

// Selects a GDI object into a DC for one scope and puts the previous one back.
class ScopedSelect {
  public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelect() { SelectObject(dc_, previous_); }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// One COM interface pointer, released once.
template <typename T> class ScopedCom {
  public:
    ScopedCom() = default;
    explicit ScopedCom(T* adopted) : ptr_(adopted) {} // takes over the caller's reference
    ~ScopedCom() { reset(); }
    ScopedCom(const ScopedCom&) = delete;
    ScopedCom& operator=(const ScopedCom&) = delete;
    ScopedCom(ScopedCom&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ScopedCom& operator=(ScopedCom&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For functions that hand out a new reference through an out parameter.
    T** put() {
        reset();
        return &ptr_;
    }
    void reset() {
        if (ptr_)
            ptr_->Release();
        ptr_ = nullptr;
    }

  private:
    T* ptr_ = nullptr;
};
