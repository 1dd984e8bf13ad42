// A stand-in for a DLL that a user planted beside the program under a system DLL's name: when
// it is ever loaded, it leaves a mark (C:\planted-dll-loaded.txt) and does nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark =
            CreateFileW(L"C:\\planted-dll-loaded.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (mark != INVALID_HANDLE_VALUE)
            CloseHandle(mark);
    }
    return TRUE;
}
