#pragma once

#include <windows.h>

// Functions of system DLLs found at run time: in a DLL that only some runs need, loaded then,
// and functions newer than the oldest Windows the program runs on.
namespace system_function {

// The DLL from System32, loaded now unless it is already; nullptr when it cannot be. Never by
// a plain load, which would look in the program's own folder first for a DLL that is no known
// DLL.
inline HMODULE SystemDll(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A function of a module, as its own type; nullptr when the module or the function is not there.
template <typename Fn> Fn FunctionOf(HMODULE module, const char* name) {
    FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

} // namespace system_function
