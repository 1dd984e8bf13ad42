#pragma once

#include "common/file_replace.h"
#include "common/programs_running.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A fresh folder under the temp folder, removed with everything in it at the end of a test.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
// The same for a file that a handle holds open with writing and deletion, as the engine holds a
// temporary file of its own until it takes its place or goes: the open shares everything.
std::string ReadSharingAll(const std::wstring& path);
bool Exists(const std::wstring& path);
// Marks a file hidden: an attribute of its own, which a copy over it keeps by the way through a
// second name and ReplaceFileW (a file with nothing of its own is simply renamed over).
void GiveItsOwnAttribute(const std::wstring& path);

struct ShownMessage {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};

// Catches every message box the program would show, for the life of the object.
class MessageRecorder {
  public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<ShownMessage>& messages() const;

    // Called while a message is "on screen", before the recorder returns IDOK.
    void (*onShow)(const ShownMessage&) = nullptr;
};

// Points the program's settings file at a path for one test and puts it back after.
class SettingsFileAt {
  public:
    explicit SettingsFileAt(const std::wstring& path);
    ~SettingsFileAt();

  private:
    std::wstring previous_;
};

// The file system the copy engine is told each volume has, for the life of the object: for a
// volume Wine cannot make (it calls every fixed drive NTFS).
class FileSystemSeam {
  public:
    explicit FileSystemSeam(file_replace::FileSystemReader reader)
        : previous_(file_replace::SetFileSystemReader(reader)) {}
    ~FileSystemSeam() { file_replace::SetFileSystemReader(previous_); }
    FileSystemSeam(const FileSystemSeam&) = delete;
    FileSystemSeam& operator=(const FileSystemSeam&) = delete;

  private:
    file_replace::FileSystemReader previous_;
};

// Answers for the copy engine's steps, for the life of the object: a non-zero answer makes
// that step fail with it, as if the system had said so. Every step is also recorded.
class StepFaults {
  public:
    using Answer = std::function<DWORD(file_replace::Step step, const std::wstring& path)>;
    explicit StepFaults(Answer answer = nullptr);
    ~StepFaults();
    StepFaults(const StepFaults&) = delete;
    StepFaults& operator=(const StepFaults&) = delete;

    struct Seen {
        file_replace::Step step;
        std::wstring path;
    };
    // Read once the copies are done.
    const std::vector<Seen>& seen() const;
    // How often a step has been attempted so far.
    int Count(file_replace::Step step) const;
};

// One process as the system would answer for it when opened and asked: its id, and its image
// path or the error of the call that failed.
struct FedProcess {
    DWORD id = 0;
    std::wstring image;
    DWORD error = 0;
};

// The processes the program looks at for running programs, fed for the life of the object
// (see programs_running::SetSystemAnswers) as Wine answers: no image name by id, so each one is
// opened and asked, and answers as fed. asked counts how often the list was read.
class FedProcesses {
  public:
    explicit FedProcesses(std::vector<FedProcess> processes);
    ~FedProcesses();
    FedProcesses(const FedProcesses&) = delete;
    FedProcesses& operator=(const FedProcesses&) = delete;

    int asked() const;
};
