// Runs Lumvex_Demo and the floor side by side and prints a Markdown table of
// what a person waits for: start-up (process creation until the main dialog
// is visible) and one read (a synchronous click on the read button until its
// handler returns), plus peak working set and executable size.
//
//   bench_driver <program.exe> <floor.exe> <pairs> <reads per start> [samples.csv]
//
// Each executable runs with its own folder as the working directory. A round
// starts both, one after the other, clicks them in turn and closes them; a
// pair is two rounds in opposite orders, so that going first or second in a
// round, or a drifting machine, favours neither. A pair's ratio compares the
// sums over its two rounds; the table gives the median of those ratios.

#include "ui/res/resource.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const DWORD kStartTimeoutMs = 30000;
const UINT kReadTimeoutMs = 30000;
// Lets a program paint and the system settle after each step, so that no
// step is charged with the previous one's repaint or clean-up.
const DWORD kSettleMs = 300;
const DWORD kReadSettleMs = 30;

struct Contestant {
    const wchar_t* label;
    std::wstring path;
    std::wstring folder;
    PROCESS_INFORMATION process;
    HWND dialog;
    std::vector<double> startMs;
    std::vector<double> firstReadMs;
    std::vector<double> laterReadMs;
    std::vector<double> peakMiB;
};

double g_ticksPerMs;

double NowMs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / g_ticksPerMs;
}

[[noreturn]] void Fail(const Contestant& who, const char* what) {
    fprintf(stderr, "bench_driver: %ls: %s\n", who.label, what);
    ExitProcess(1);
}

struct DialogSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search->processId || !IsWindowVisible(window) ||
        !GetDlgItem(window, IDC_READ_CARD))
        return TRUE;
    search->found = window;
    return FALSE;
}

void Start(Contestant& who) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    std::wstring commandLine = L"\"" + who.path + L"\"";
    double begin = NowMs();
    if (!CreateProcessW(who.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        who.folder.c_str(), &startup, &who.process))
        Fail(who, "cannot start");
    DialogSearch search = {who.process.dwProcessId, nullptr};
    // Waiting on the process doubles as a 1 ms poll that notices an early exit.
    while (EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search))) {
        if (WaitForSingleObject(who.process.hProcess, 1) == WAIT_OBJECT_0)
            Fail(who, "exited before its dialog showed");
        if (NowMs() - begin > kStartTimeoutMs)
            Fail(who, "no visible dialog");
    }
    who.startMs.push_back(NowMs() - begin);
    who.dialog = search.found;
}

double Read(Contestant& who) {
    HWND button = GetDlgItem(who.dialog, IDC_READ_CARD);
    SetDlgItemTextA(who.dialog, IDC_NAME, "");
    DWORD_PTR ignored;
    double begin = NowMs();
    // Returns when the handler has: the button notifies its dialog synchronously.
    LRESULT sent =
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, kReadTimeoutMs, &ignored);
    double elapsed = NowMs() - begin;
    if (!sent)
        Fail(who, "the read did not return (a message box?)");
    char name[64] = {};
    GetDlgItemTextA(who.dialog, IDC_NAME, name, sizeof(name));
    if (!name[0])
        Fail(who, "the read filled no name");
    return elapsed;
}

void Stop(Contestant& who) {
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(who.process.hProcess, &memory, sizeof(memory)))
        who.peakMiB.push_back(static_cast<double>(memory.PeakWorkingSetSize) / (1024 * 1024));
    PostMessageW(who.dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(who.process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(who.process.hProcess, 1);
        Fail(who, "did not close");
    }
    CloseHandle(who.process.hThread);
    CloseHandle(who.process.hProcess);
}

// The floor shows whatever photo lies in its folder: a 24-bit bottom-up
// bitmap of the size the reader writes.
bool WritePhoto(const std::wstring& folder) {
    const LONG width = 102, height = 126;
    const DWORD stride = (width * 3 + 3) & ~3u;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = stride * height;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::vector<BYTE> pixels(info.biSizeImage);
    for (LONG y = 0; y < height; y++) {
        for (LONG x = 0; x < width; x++) {
            BYTE* pixel = &pixels[y * stride + x * 3];
            pixel[0] = static_cast<BYTE>(2 * y);
            pixel[1] = static_cast<BYTE>(2 * x);
            pixel[2] = 160;
        }
    }
    FILE* out = _wfopen((folder + L"\\zp.bmp").c_str(), L"wb");
    if (!out)
        return false;
    bool written = fwrite(&file, sizeof(file), 1, out) == 1 &&
                   fwrite(&info, sizeof(info), 1, out) == 1 &&
                   fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    return fclose(out) == 0 && written;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    double upper = values[middle];
    if (values.size() % 2)
        return upper;
    return (upper + *std::max_element(values.begin(), values.begin() + middle)) / 2;
}

// Both series hold `perRound` values per round, rounds in order; a pair is
// rounds 2k and 2k + 1, and each value of the first meets its counterpart in
// the second.
std::vector<double> PairRatios(const std::vector<double>& numerators,
                               const std::vector<double>& denominators, size_t perRound) {
    std::vector<double> ratios;
    size_t pairLength = 2 * perRound;
    for (size_t pair = 0; pair + pairLength <= numerators.size(); pair += pairLength) {
        for (size_t i = pair; i < pair + perRound; i++) {
            ratios.push_back((numerators[i] + numerators[i + perRound]) /
                             (denominators[i] + denominators[i + perRound]));
        }
    }
    return ratios;
}

// What a row is held to: the median of the pairs' ratios, or the program's
// own median (its executable's size); 0 where the row has no such limit.
struct Target {
    const char* text;
    double maxRatio;
    double maxProgram;
};

const Target kNoTarget = {"", 0, 0};
const char kOver[] = " ! over";

// Compares what the table shows, so a value printed as the limit is not over it.
bool Over(double value, int decimals, double limit) {
    double scale = std::pow(10.0, decimals);
    return limit > 0 && std::round(value * scale) / scale > limit;
}

void PrintRow(const char* measure, const std::vector<double>& program,
              const std::vector<double>& floor, size_t perRound, const Target& target) {
    double programMedian = Median(program);
    double ratio = Median(PairRatios(program, floor, perRound));
    printf("| %s | %.2f%s | %.2f | %.3f%s | %s |\n", measure, programMedian,
           Over(programMedian, 2, target.maxProgram) ? kOver : "", Median(floor), ratio,
           Over(ratio, 3, target.maxRatio) ? kOver : "", target.text);
}

double FileKB(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<double>(data.nFileSizeLow) / 1000;
}

void WriteSeries(FILE* out, const char* measure, const std::vector<double>& program,
                 const std::vector<double>& floor) {
    for (size_t i = 0; i < program.size() && i < floor.size(); i++)
        fprintf(out, "%s,%zu,%.3f,%.3f\n", measure, i, program[i], floor[i]);
}

// Every sample, for a closer look than the table's medians.
bool WriteSamples(const wchar_t* path, const Contestant& program, const Contestant& floor) {
    FILE* out = _wfopen(path, L"wb");
    if (!out)
        return false;
    fprintf(out, "measure,index,program,floor\n");
    WriteSeries(out, "start", program.startMs, floor.startMs);
    WriteSeries(out, "first_read", program.firstReadMs, floor.firstReadMs);
    WriteSeries(out, "read", program.laterReadMs, floor.laterReadMs);
    WriteSeries(out, "peak_mib", program.peakMiB, floor.peakMiB);
    return fclose(out) == 0;
}

bool SetUp(Contestant& who, const wchar_t* label, const wchar_t* path) {
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    if (!GetFullPathNameW(path, MAX_PATH, full, &name) || !name)
        return false;
    who.label = label;
    who.path = full;
    who.folder.assign(full, name - full - 1);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool usage = argc == 5 || argc == 6;
    int pairs = usage ? _wtoi(argv[3]) : 0;
    int reads = usage ? _wtoi(argv[4]) : 0;
    Contestant program = {}, floor = {};
    if (pairs < 1 || reads < 2 || !SetUp(program, L"program", argv[1]) ||
        !SetUp(floor, L"floor", argv[2])) {
        fprintf(stderr,
                "usage: bench_driver <program.exe> <floor.exe> <pairs> <reads>=2> [samples.csv]\n");
        return 2;
    }
    if (!WritePhoto(floor.folder))
        Fail(floor, "cannot write zp.bmp");
    // The table goes to a file or a pipe: plain LF line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    // Progress: one line rewritten on a terminal, a line per pair in a log.
    const bool terminal = _isatty(_fileno(stderr));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000;

    for (int round = 0; round < 2 * pairs; round++) {
        Contestant* order[2] = {&program, &floor};
        if (round % 2)
            std::swap(order[0], order[1]);
        for (Contestant* who : order) {
            Start(*who);
            Sleep(kSettleMs);
        }
        for (int read = 0; read < reads; read++) {
            for (Contestant* who : order) {
                double elapsed = Read(*who);
                (read == 0 ? who->firstReadMs : who->laterReadMs).push_back(elapsed);
                Sleep(kReadSettleMs);
            }
        }
        for (Contestant* who : order) {
            Stop(*who);
            Sleep(kSettleMs);
        }
        if (round % 2)
            fprintf(stderr,
                    terminal ? "\rbench_driver: pair %d of %d" : "bench_driver: pair %d of %d\n",
                    round / 2 + 1, pairs);
    }
    if (terminal)
        fprintf(stderr, "\n");

    if (argc == 6 && !WriteSamples(argv[5], program, floor))
        fprintf(stderr, "bench_driver: cannot write %ls\n", argv[5]);

    printf("| measure | Lumvex_Demo | floor | Lumvex_Demo / floor | target |\n");
    printf("|---|---:|---:|---:|---|\n");
    // Each label counts the samples behind each program's median; a pair is
    // two rounds, so every program starts twice in it.
    char label[96];
    size_t laterReads = static_cast<size_t>(reads - 1);
    snprintf(label, sizeof(label), "start-up, ms (%zu starts each, %d pairs)",
             program.startMs.size(), pairs);
    PrintRow(label, program.startMs, floor.startMs, 1, {"<= 1.10", 1.10, 0});
    snprintf(label, sizeof(label), "one read, ms (%zu reads each, %d pairs)",
             program.laterReadMs.size(), pairs);
    PrintRow(label, program.laterReadMs, floor.laterReadMs, laterReads, {"<= 1.10", 1.10, 0});
    snprintf(label, sizeof(label), "first read after start, ms (%zu reads each)",
             program.firstReadMs.size());
    PrintRow(label, program.firstReadMs, floor.firstReadMs, 1, {"<= 1.10", 1.10, 0});
    snprintf(label, sizeof(label), "peak working set, MiB (%zu runs each)", program.peakMiB.size());
    PrintRow(label, program.peakMiB, floor.peakMiB, 1, kNoTarget);
    std::vector<double> programKB(2, FileKB(program.path)), floorKB(2, FileKB(floor.path));
    PrintRow("executable, KB", programKB, floorKB, 1, {"<= 300 KB", 0, 300});
    return 0;
}
