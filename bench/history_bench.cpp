// The history trend view on a 1 GB recording (80 channels at 1 s, about 6.7
// million rows): the first window loaded and painted, one zoom step and one
// page step (navigation, write-back, reload and repaint), and a full repaint
// of 80 x 1198 segments into an offscreen 1280 x 800 image. The file is
// written once into $TMPDIR (or /tmp) and removed at exit; reads run warm.
//
// Besides the times, the counters report the view's data size and how much
// the process grew while loading a window of the 1 GB file.

#include "benchrecording.h"
#include "cursorreadout.h"
#include "qpainterdc.h"
#include "tdafile.h"
#include "tdasummary.h"
#include "timearith.h"
#include "trendnavigator.h"
#include "trendstatistics.h"
#include "trendwindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = kBenchChannels;
constexpr long long kRows = kGigabyteRows;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
const DcRect kClient{0, 0, kWidth, kHeight};

// A window of 7 days at 1 s: 604,801 rows thinned to 1200 points.
constexpr int32_t kWindowMinutes = 7 * 24 * 60;

// All channels shown, a window of kWindowMinutes; slow, distinct curves.
CurveParameters Parameters() {
    CurveParameters p = MakeFreshCurveParameters();
    p.channelCount = kChannels;
    std::fill(std::begin(p.visibleChannels), std::end(p.visibleChannels), 0xFF);
    p.timeLength = kWindowMinutes;
    p.hasChannelNames = 1;
    return p;
}
int16_t Value(long long r, int c) {
    return int16_t(200 + 30 * c + (r / 600 + c * 37) % 300);
}
const ChannelNameTable kNames = MakeEmptyChannelNameTable();

const BenchRecording& File() {
    static const BenchRecording f("history.tda", kRows, kChannels, Parameters(), Value, &kNames);
    return f;
}

long MaxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void Paint(const CTrendWindow& w, QImage& image, CursorReadout& readout) {
    QPainter painter(&image);
    CQPainterDc dc(painter);
    w.Draw(dc, kClient, readout, 0);
}

struct Loaded {
    std::unique_ptr<CTrendWindow> window = std::make_unique<CTrendWindow>();
    QImage image{kWidth, kHeight, QImage::Format_RGB32};
    CursorReadout readout{};
    explicit Loaded(bool extremes = false) {
        window->SetShowExtremes(extremes);
        if (window->FirstLoad(File().path, MakeEmptyChannelNameTable()) !=
            CTrendWindow::LoadResult::Loaded)
            std::abort();
        readout.cursorState = kCursorShown;
        readout.cursorX = kWidth / 3;
    }
    DcRect Plot() const { return PlotRect(kClient, window->m_curvePara); }
};

void BM_FirstLoadAndPaint(benchmark::State& state) {
    const std::string& path = File().path;
    auto window = std::make_unique<CTrendWindow>();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    CursorReadout readout{};
    const long rssBefore = MaxRssKb();
    for (auto _ : state) {
        if (window->FirstLoad(path, MakeEmptyChannelNameTable()) !=
            CTrendWindow::LoadResult::Loaded)
            state.SkipWithError("load failed");
        Paint(*window, image, readout);
    }
    state.counters["points"] = window->m_pointsPerScreen;
    state.counters["window_bytes"] = double(sizeof(CTrendWindow));
    state.counters["rss_growth_kb"] = double(MaxRssKb() - rssBefore);
}
BENCHMARK(BM_FirstLoadAndPaint)->Unit(benchmark::kMillisecond);

// Zoom in at the middle of the plot and back out again: two steps per
// iteration, each a write-back, a reload and a repaint.
void ZoomInAndOut(benchmark::State& state, Loaded& l) {
    const DcRect p = l.Plot();
    const int x = (p.left + p.right) / 2;
    const int y = (p.top + p.bottom) / 2;
    for (auto _ : state) {
        CTrendNavigator::ZoomIn(l.window->m_curvePara, l.window->m_header, p, x, y);
        l.window->Reload();
        Paint(*l.window, l.image, l.readout);
        CTrendNavigator::ZoomOut(l.window->m_curvePara, l.window->m_header, p, x, y);
        l.window->Reload();
        Paint(*l.window, l.image, l.readout);
    }
    state.counters["steps"] = 2;
}

void BM_ZoomStep(benchmark::State& state) {
    Loaded l;
    ZoomInAndOut(state, l);
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

// One page forward (back to the start at the end of the recording).
void PageForward(benchmark::State& state, Loaded& l) {
    const DcRect p = l.Plot();
    for (auto _ : state) {
        const SYSTEMTIME before = l.window->m_curvePara.startTime;
        CTrendNavigator::Page(l.window->m_curvePara, l.window->m_header, p, p.right);
        if (CompareTime(before, l.window->m_curvePara.startTime) == 0)
            CTrendNavigator::HeadOrTail(l.window->m_curvePara, l.window->m_header, p, p.left);
        l.window->Reload();
        Paint(*l.window, l.image, l.readout);
    }
}

void BM_PageStep(benchmark::State& state) {
    Loaded l;
    PageForward(state, l);
}
BENCHMARK(BM_PageStep)->Unit(benchmark::kMillisecond);

// The draw hook alone: background, grid, labels, 80 x 1198 segments each
// with its own pen, and the readout box.
void BM_FullRepaint(benchmark::State& state) {
    Loaded l;
    for (auto _ : state)
        Paint(*l.window, l.image, l.readout);
    state.counters["segments"] = double(kChannels) * (l.window->m_displayPos - 1);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// ---- extremes ("显示极值") and statistics from the row summary ----

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread, in ms: a step's own work, without the time
// a loaded machine keeps it waiting.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The summary built in the background while the GUI thread goes on as the
// view does: every 100 ms it takes the extremes that are ready and repaints.
// Reports the build's duration and the longest single GUI step, which is
// what the user would feel as a stall. Runs first, on a cold summary.
void BM_SummaryBuildWhileViewing(benchmark::State& state) {
    double buildMs = 0, longestStepMs = 0, longestStepCpuMs = 0;
    int steps = 0;
    for (auto _ : state) {
        Loaded l(false);
        const auto start = std::chrono::steady_clock::now();
        l.window->SetShowExtremes(true); // starts the shared summary's build
        while (l.window->ExtremesPending()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto t0 = std::chrono::steady_clock::now();
            const double cpu0 = ThreadCpuMs();
            if (l.window->RefreshExtremes())
                Paint(*l.window, l.image, l.readout);
            longestStepMs = std::max(longestStepMs, Ms(std::chrono::steady_clock::now() - t0));
            longestStepCpuMs = std::max(longestStepCpuMs, ThreadCpuMs() - cpu0);
            ++steps;
        }
        buildMs = Ms(std::chrono::steady_clock::now() - start);
    }
    state.counters["build_ms"] = buildMs;
    state.counters["longest_gui_step_ms"] = longestStepMs;
    state.counters["longest_gui_step_cpu_ms"] = longestStepCpuMs;
    state.counters["gui_steps"] = steps;
}
BENCHMARK(BM_SummaryBuildWhileViewing)->Unit(benchmark::kMillisecond)->Iterations(1);

// The summary built at once on one thread (what the CLI's --extremes waits
// for), for the build rate.
void BM_SummaryBuild(benchmark::State& state) {
    CTdaFile file;
    if (file.Open(File().path) != TdaError::None)
        std::abort();
    for (auto _ : state) {
        CTdaSummary summary(file);
        summary.Build();
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SummaryBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// The shared summary of the file, complete (what "warm" means below).
void WarmSummary() {
    CTdaFile file;
    if (file.Open(File().path) != TdaError::None)
        std::abort();
    SharedTdaSummary(file)->Build();
}

// The first window with extremes, the summary in memory (warm).
void BM_FirstWindowWithExtremes(benchmark::State& state) {
    WarmSummary();
    auto window = std::make_unique<CTrendWindow>();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    CursorReadout readout{};
    window->ShowCompleteExtremes(); // nothing loaded yet: only the option
    for (auto _ : state) {
        if (window->FirstLoad(File().path, MakeEmptyChannelNameTable()) !=
                CTrendWindow::LoadResult::Loaded ||
            window->ExtremesPending())
            state.SkipWithError("load failed or extremes missing");
        Paint(*window, image, readout);
    }
}
BENCHMARK(BM_FirstWindowWithExtremes)->Unit(benchmark::kMillisecond);

void BM_ZoomStepWithExtremes(benchmark::State& state) {
    WarmSummary();
    Loaded l(true);
    ZoomInAndOut(state, l);
}
BENCHMARK(BM_ZoomStepWithExtremes)->Unit(benchmark::kMillisecond);

void BM_PageStepWithExtremes(benchmark::State& state) {
    WarmSummary();
    Loaded l(true);
    PageForward(state, l);
}
BENCHMARK(BM_PageStepWithExtremes)->Unit(benchmark::kMillisecond);

// The draw hook with extremes: up to three lines per point and channel.
void BM_FullRepaintWithExtremes(benchmark::State& state) {
    WarmSummary();
    Loaded l(true);
    for (auto _ : state)
        Paint(*l.window, l.image, l.readout);
}
BENCHMARK(BM_FullRepaintWithExtremes)->Unit(benchmark::kMillisecond);

// "统计..." over the whole file, every channel: with the summary in memory
// (the dialog) and without one (vantrel-cli stats reads every row).
void BM_StatisticsFullSpan(benchmark::State& state) {
    const bool withSummary = state.range(0) != 0;
    CTdaFile file;
    if (file.Open(File().path) != TdaError::None)
        std::abort();
    const auto summary = SharedTdaSummary(file);
    summary->Build();
    for (auto _ : state) {
        SpanStatistics s;
        if (!CTrendStatistics::Compute(file, withSummary ? summary.get() : nullptr, 0, kRows,
                                       Parameters(), kNames, false, true, s))
            state.SkipWithError("statistics failed");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StatisticsFullSpan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    File(); // written before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
