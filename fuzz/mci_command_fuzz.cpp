// Sends arbitrary MCI command strings, one a line, to a system with a MIDI file and a wave file at
// hand (C:\S.MID and C:\W.WAV, drive C: being a folder of this process's own, removed when it
// ends), with return buffers of every size, and runs the message loop after each so that plays
// end and post their notices. The system and its window are made once; each input ends with
// "close all", after which no device may be open, so that the next begins as this one did.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win16/mmsystem.h"
#include "platform/win16/system.h"
#include "platform/win16/user.h"

namespace {

std::filesystem::path& DriveC() {
    static std::filesystem::path dir;
    return dir;
}

void RemoveDriveC() {
    std::error_code ignored;
    std::filesystem::remove_all(DriveC(), ignored);
}

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND Start() {
    DriveC() =
        std::filesystem::temp_directory_path() / ("klx_fuzz_mci_" + std::to_string(getpid()));
    std::filesystem::create_directories(DriveC());
    std::atexit(&RemoveDriveC);
    const std::filesystem::path seeds = KLX_FUZZ_SEEDS;
    std::filesystem::copy_file(seeds / "midi" / "song.mid", DriveC() / "S.MID",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(seeds / "wave" / "pcm8.wav", DriveC() / "W.WAV",
                               std::filesystem::copy_options::overwrite_existing);
    win16::SystemConfig config;
    config.drives['C'] = DriveC().string();
    win16::SystemStart(config);
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "fuzz";
    RegisterClass(&wc);
    return CreateWindow("fuzz", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const HWND window = Start();
    size_t start = 0;
    for (int n = 0; n < 16 && start <= size; ++n) {
        size_t end = start;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string command(reinterpret_cast<const char*>(data) + start, end - start);
        char answer[64];
        const UINT length = static_cast<UINT>(command.size() % (sizeof answer + 1));
        mciSendString(command.c_str(), length ? answer : nullptr, length, window);
        if (length > 0 && std::memchr(answer, '\0', length) == nullptr)
            std::abort();  // the answer must end within its buffer
        win16::RunMessagesFor(100);
        start = end + 1;
    }
    if (win16::OpenMciDeviceCount() > 64)
        std::abort();
    mciSendString("close all", nullptr, 0, window);
    win16::RunMessagesFor(100);
    if (win16::OpenMciDeviceCount() != 0)
        std::abort();  // "close all" closes every device
    return 0;
}
