#include "test_support.h"

#include "common/message_box.h"
#include "startup/settings_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

std::vector<ShownMessage> g_messages;
MessageRecorder* g_recorder = nullptr;
MessageSink g_previousSink = nullptr;

StepFaults::Answer g_answer;
std::vector<StepFaults::Seen> g_seen;
file_replace::StepHook g_previousHook = nullptr;
DWORD AnswerStep(file_replace::Step step, const std::wstring& path) {
    g_seen.push_back({step, path});
    return g_answer ? g_answer(step, path) : 0;
}

int RecordMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    g_messages.push_back({owner, text, caption, type});
    if (g_recorder && g_recorder->onShow)
        g_recorder->onShow(g_messages.back());
    return IDOK;
}

} // namespace

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static unsigned counter = 0;
    path_ = std::wstring(base) + L"zorv-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Read-only files left by a test must not stop the clean-up.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadSharingAll(const std::wstring& path) {
    const ScopedFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (file && ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void GiveItsOwnAttribute(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

MessageRecorder::MessageRecorder() {
    g_messages.clear();
    g_recorder = this;
    g_previousSink = SetMessageSink(RecordMessage);
}

MessageRecorder::~MessageRecorder() {
    SetMessageSink(g_previousSink);
    g_recorder = nullptr;
}

const std::vector<ShownMessage>& MessageRecorder::messages() const {
    return g_messages;
}

SettingsFileAt::SettingsFileAt(const std::wstring& path) : previous_(Module1::SettingsFilePath) {
    Module1::SettingsFilePath = path;
}

SettingsFileAt::~SettingsFileAt() {
    Module1::SettingsFilePath = previous_;
}

StepFaults::StepFaults(Answer answer) {
    g_answer = std::move(answer);
    g_seen.clear();
    g_previousHook = file_replace::SetStepHook(AnswerStep);
}

StepFaults::~StepFaults() {
    file_replace::SetStepHook(g_previousHook);
    g_answer = nullptr;
}

const std::vector<StepFaults::Seen>& StepFaults::seen() const {
    return g_seen;
}

int StepFaults::Count(file_replace::Step step) const {
    int count = 0;
    for (const Seen& each : g_seen)
        count += each.step == step;
    return count;
}

namespace {

std::vector<FedProcess> g_fed;
int g_asked = 0;
const programs_running::SystemAnswers* g_previousAnswers = nullptr;

const programs_running::SystemAnswers kFedAnswers = {
    [] {
        ++g_asked;
        std::vector<DWORD> ids;
        ids.reserve(g_fed.size());
        for (const FedProcess& process : g_fed)
            ids.push_back(process.id);
        return ids;
    },
    [](DWORD, std::wstring&) { return static_cast<LONG>(0xC0000003); }, // STATUS_INVALID_INFO_CLASS
    [](DWORD id, std::wstring& image) {
        for (const FedProcess& process : g_fed) {
            if (process.id == id) {
                image = process.image;
                return process.error;
            }
        }
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    },
    programs_running::WindowsAnswers().driveDevices,
};

} // namespace

FedProcesses::FedProcesses(std::vector<FedProcess> processes) {
    g_fed = std::move(processes);
    g_asked = 0;
    g_previousAnswers = programs_running::SetSystemAnswers(&kFedAnswers);
}

FedProcesses::~FedProcesses() {
    programs_running::SetSystemAnswers(g_previousAnswers);
    g_fed.clear();
}

int FedProcesses::asked() const {
    return g_asked;
}
