// Runs Lumvex_Demo and the floor side by side and prints a Markdown table of
// what a person waits for: start-up (process creation until the main dialog
// is visible) and one read (a synchronous click on the read button until its
// handler returns), plus peak working set and executable size.
//
//   bench_driver <program.exe> <floor.exe> <rounds> <pairs per round> <reads per start>
//                [samples.csv]
//
// Each executable runs with its own folder as the working directory. A pass
// starts both, one after the other, clicks them in turn and closes them; a
// pair is two passes in opposite orders, so that going first or second, or a
// drifting machine, favours neither. A pair's ratio compares the sums over
// its two passes; a round's ratio is the median of its pairs' ratios. One
// round's ratio swings by several hundredths on a shared machine, so the
// table gives the median of the rounds' ratios and their lowest and highest.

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

struct Samples {
    std::vector<double> startMs;
    std::vector<double> firstReadMs;
    std::vector<double> laterReadMs;
    std::vector<double> peakMiB;
};

struct Contestant {
    const wchar_t* label;
    std::wstring path;
    std::wstring folder;
    PROCESS_INFORMATION process;
    HWND dialog;
    Samples round; // this round's
    Samples all;   // every round's
};

double g_ticksPerMs;

double NowMs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / g_ticksPerMs;
}

[[noreturn]] void Fail(const Contestant& who, const char* what) {
    fprintf(stderr, "bench_driver: %ls: %s (last error %lu)\n", who.label, what, GetLastError());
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
    who.round.startMs.push_back(NowMs() - begin);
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
        who.round.peakMiB.push_back(static_cast<double>(memory.PeakWorkingSetSize) / (1024 * 1024));
    PostMessageW(who.dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(who.process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(who.process.hProcess, 1);
        Fail(who, "did not close");
    }
    CloseHandle(who.process.hThread);
    CloseHandle(who.process.hProcess);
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

// Both series hold `perPass` values per pass, passes in order; a pair is
// passes 2k and 2k + 1, and each value of the first meets its counterpart in
// the second.
std::vector<double> PairRatios(const std::vector<double>& numerators,
                               const std::vector<double>& denominators, size_t perPass) {
    std::vector<double> ratios;
    size_t pairLength = 2 * perPass;
    for (size_t pair = 0; pair + pairLength <= numerators.size(); pair += pairLength) {
        for (size_t i = pair; i < pair + perPass; i++) {
            ratios.push_back((numerators[i] + numerators[i + perPass]) /
                             (denominators[i] + denominators[i + perPass]));
        }
    }
    return ratios;
}

// One row of the table: every round's samples of both programs, and each
// round's ratio.
struct Measure {
    std::vector<double> Samples::*series;
    size_t perPass;
    std::vector<double> roundRatios;
};

// What a row is held to: the median of the rounds' ratios, or the program's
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
              const std::vector<double>& floor, const std::vector<double>& roundRatios,
              const Target& target) {
    double programMedian = Median(program);
    printf("| %s | %.2f%s | %.2f |", measure, programMedian,
           Over(programMedian, 2, target.maxProgram) ? kOver : "", Median(floor));
    if (roundRatios.empty()) {
        printf(" %.3f | | %s |\n", programMedian / Median(floor), target.text);
        return;
    }
    double ratio = Median(roundRatios);
    auto [low, high] = std::minmax_element(roundRatios.begin(), roundRatios.end());
    printf(" %.3f%s | %.3f - %.3f | %s |\n", ratio, Over(ratio, 3, target.maxRatio) ? kOver : "",
           *low, *high, target.text);
}

double FileKB(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return static_cast<double>(data.nFileSizeLow) / 1000;
}

// Every sample, for a closer look than the table's medians. Each row names
// its round and its place in that round.
class SampleFile {
  public:
    explicit SampleFile(const wchar_t* path) : m_path(path) {
        if (!m_path)
            return;
        m_out = _wfopen(m_path, L"wb");
        if (m_out)
            fprintf(m_out, "measure,round,index,program,floor\n");
    }
    ~SampleFile() {
        if (m_path && !(m_out && fclose(m_out) == 0))
            fprintf(stderr, "bench_driver: cannot write %ls\n", m_path);
    }
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    void Write(int round, const char* measure, const std::vector<double>& program,
               const std::vector<double>& floor) {
        for (size_t i = 0; m_out && i < program.size() && i < floor.size(); i++)
            fprintf(m_out, "%s,%d,%zu,%.3f,%.3f\n", measure, round, i, program[i], floor[i]);
    }

  private:
    const wchar_t* m_path;
    FILE* m_out = nullptr;
};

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

void RunPass(Contestant* order[2], int reads) {
    for (int i = 0; i < 2; i++) {
        Start(*order[i]);
        Sleep(kSettleMs);
    }
    for (int read = 0; read < reads; read++) {
        for (int i = 0; i < 2; i++) {
            Contestant& who = *order[i];
            double elapsed = Read(who);
            (read == 0 ? who.round.firstReadMs : who.round.laterReadMs).push_back(elapsed);
            Sleep(kReadSettleMs);
        }
    }
    for (int i = 0; i < 2; i++) {
        Stop(*order[i]);
        Sleep(kSettleMs);
    }
}

void Append(std::vector<double>& to, const std::vector<double>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool usage = argc == 6 || argc == 7;
    int rounds = usage ? _wtoi(argv[3]) : 0;
    int pairs = usage ? _wtoi(argv[4]) : 0;
    int reads = usage ? _wtoi(argv[5]) : 0;
    Contestant program = {}, floor = {};
    if (rounds < 1 || pairs < 1 || reads < 2 || !SetUp(program, L"program", argv[1]) ||
        !SetUp(floor, L"floor", argv[2])) {
        fprintf(stderr, "usage: bench_driver <program.exe> <floor.exe> <rounds> <pairs per round> "
                        "<reads>=2> [samples.csv]\n");
        return 2;
    }
    // The table goes to a file or a pipe: plain LF line ends.
    _setmode(_fileno(stdout), _O_BINARY);
    // Progress: one line rewritten on a terminal, a line per pair in a log.
    const bool terminal = _isatty(_fileno(stderr));
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000;

    const size_t laterReads = static_cast<size_t>(reads - 1);
    Measure start = {&Samples::startMs, 1, {}};
    Measure laterRead = {&Samples::laterReadMs, laterReads, {}};
    Measure firstRead = {&Samples::firstReadMs, 1, {}};
    Measure peak = {&Samples::peakMiB, 1, {}};
    Measure* measures[] = {&start, &laterRead, &firstRead, &peak};
    const char* csvNames[] = {"start", "read", "first_read", "peak_mib"};
    SampleFile samples(argc == 7 ? argv[6] : nullptr);

    for (int round = 0; round < rounds; round++) {
        program.round = {};
        floor.round = {};
        for (int pass = 0; pass < 2 * pairs; pass++) {
            Contestant* order[2] = {&program, &floor};
            if (pass % 2)
                std::swap(order[0], order[1]);
            RunPass(order, reads);
            if (pass % 2)
                fprintf(stderr,
                        terminal ? "\rbench_driver: round %d of %d, pair %d of %d"
                                 : "bench_driver: round %d of %d, pair %d of %d\n",
                        round + 1, rounds, pass / 2 + 1, pairs);
        }
        for (size_t m = 0; m < 4; m++) {
            Measure& measure = *measures[m];
            const std::vector<double>& mine = program.round.*measure.series;
            const std::vector<double>& its = floor.round.*measure.series;
            measure.roundRatios.push_back(Median(PairRatios(mine, its, measure.perPass)));
            samples.Write(round + 1, csvNames[m], mine, its);
            Append(program.all.*measure.series, mine);
            Append(floor.all.*measure.series, its);
        }
    }
    if (terminal)
        fprintf(stderr, "\n");

    printf("| measure | Lumvex_Demo | floor | Lumvex_Demo / floor | rounds' lowest - highest "
           "| target |\n");
    printf("|---|---:|---:|---:|---:|---|\n");
    // Each label counts the samples behind each program's median; a pair is
    // two passes, so every program starts twice in it.
    char label[128];
    snprintf(label, sizeof(label), "start-up, ms (%zu starts each, %d rounds of %d pairs)",
             program.all.startMs.size(), rounds, pairs);
    PrintRow(label, program.all.startMs, floor.all.startMs, start.roundRatios,
             {"<= 1.05", 1.05, 0});
    snprintf(label, sizeof(label), "one read, ms (%zu reads each)", program.all.laterReadMs.size());
    PrintRow(label, program.all.laterReadMs, floor.all.laterReadMs, laterRead.roundRatios,
             {"<= 1.05", 1.05, 0});
    snprintf(label, sizeof(label), "first read after start, ms (%zu reads each)",
             program.all.firstReadMs.size());
    PrintRow(label, program.all.firstReadMs, floor.all.firstReadMs, firstRead.roundRatios,
             {"<= 1.05", 1.05, 0});
    snprintf(label, sizeof(label), "peak working set, MiB (%zu runs each)",
             program.all.peakMiB.size());
    PrintRow(label, program.all.peakMiB, floor.all.peakMiB, peak.roundRatios, kNoTarget);
    std::vector<double> programKB(1, FileKB(program.path)), floorKB(1, FileKB(floor.path));
    PrintRow("executable, KB", programKB, floorKB, {}, {"<= 200 KB", 0, 200});
    return 0;
}
