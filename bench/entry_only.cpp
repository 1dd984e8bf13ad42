// Ends as soon as it starts: timing it from launch to end shows what Wine's process start
// costs with nothing of the program in it (built bare, and again with the program's
// resources, to see what the manifest adds).
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
