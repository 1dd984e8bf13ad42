// A program that does nothing until it is ended: the end-to-end tests start copies of it, from
// MicroStation's folder as MicroStation itself would run and from elsewhere under the same name.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Sleep(INFINITE);
    return 0;
}
