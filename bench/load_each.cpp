// Loads the DLLs named on its command line, one after another, and writes how long each
// load took: which of the program's DLLs make its start-up slow. Built with the program's
// resources so comctl32 comes in version 6, as for the program.
//   load_each <result file> <dll> [<dll> ...]
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc < 3)
        return 2;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::ofstream out{std::filesystem::path(__wargv[1]), std::ios::binary};
    if (!out)
        return 1;
    for (int i = 2; i < __argc; ++i) {
        LARGE_INTEGER before;
        LARGE_INTEGER after;
        QueryPerformanceCounter(&before);
        // Each library stays loaded, as in the program, whose loads are what is timed.
        // cppcheck-suppress leakReturnValNotUsed
        const bool loaded = LoadLibraryW(__wargv[i]) != nullptr;
        QueryPerformanceCounter(&after);
        char line[160];
        snprintf(line, sizeof line, "%ls %.3f %d\n", __wargv[i],
                 static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                     static_cast<double>(frequency.QuadPart),
                 loaded ? 1 : 0);
        out << line;
    }
    return 0;
}
