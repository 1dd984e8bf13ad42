#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A stand-in for a program that runs from a given place, such as MicroStation from its own
// folder: the tests' stand_in_program.exe, copied there under the name given and started. The
// end of the object ends the process, waits for it, and removes the copy and the folders it made.
class StandInProgram {
  public:
    explicit StandInProgram(const std::wstring& path) : path_(path) {
        for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
            const std::wstring folder = path.substr(0, at);
            if (CreateDirectoryW(folder.c_str(), nullptr))
                made_.push_back(folder);
        }
        if (!CopyFileW(Built().c_str(), path_.c_str(), FALSE))
            return;
        copied_ = true;
        std::wstring commandLine = L"\"" + path_ + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_)) {
            process_ = {};
            return;
        }
        // Started once the system tells its image path, as another process asks for it.
        for (int tries = 0; tries < 500 && !ImageKnown(); ++tries)
            Sleep(10);
    }
    ~StandInProgram() {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (copied_)
            DeleteFileW(path_.c_str());
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
    }
    StandInProgram(const StandInProgram&) = delete;
    StandInProgram& operator=(const StandInProgram&) = delete;

    bool running() const {
        return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
    }

  private:
    bool ImageKnown() const {
        wchar_t image[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        return QueryFullProcessImageNameW(process_.hProcess, 0, image, &size) && size > 0;
    }

    // Built beside the test program that uses it.
    static std::wstring Built() {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder = path;
        return folder.substr(0, folder.find_last_of(L'\\')) + L"\\stand_in_program.exe";
    }

    std::wstring path_;
    std::vector<std::wstring> made_;
    bool copied_ = false;
    PROCESS_INFORMATION process_{};
};
