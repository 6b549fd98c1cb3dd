// The whole program as a user runs it (as scripts/run-demo.sh starts it, the
// simulated temperature controller included): the real window (MainWindow) on the
// offscreen platform at 1280x800 (or, on the platform QT_QPA_PLATFORM names,
// e.g. xcb under Xvfb, maximised as the program shows it; run-platforms.sh
// runs both), a simulated device on the `sim` back end, connected with a
// click on "Connect" in the Connection dock, the rate chosen in the controls
// dock, disconnected with a click on "Disconnect".
// For the four-channel board (4/3/129) and the type-24 board (3/14/129) at
// 1.25, 20 and 200 kHz it prints:
// - connect_block_ms, disconnect_block_ms: the GUI thread's longest stall
//   from the click until three seconds (one second) after it (a 2 ms
//   timer's longest gap between ticks); the first case of a process is the
//   first connect of a process;
// - cpu_%: the program's processor time per second of wall-clock time over a
//   steady window (after a warm-up), summed over its threads as
//   /proc/self/task/*/schedstat counts them, the bench's own watcher thread
//   left out; the threads' shares are printed by name before the figures
//   (the simulated device makes its packets in the receive thread), with
//   each name's wake-ups per second (its threads' voluntary context switches);
// - simulator_%: the processor time the simulated device took making its
//   packets (inside the library's receive threads, measured by the `sim`
//   back end), tc_simulator_%: the simulated temperature controller's thread
//   (answering the program's temperature polls), and own_cpu_%: cpu_%
//   without either, what the program itself costs;
// - age_p50_ms, age_p90_ms, age_max_ms: the live view's age, i.e. at each
//   paint of the channel canvases that shows new rows the age of the oldest
//   sample drawn for the first time, since that sample was due on the device
//   (its ring
//   position / rate after t0, t0 the earliest line through the ring's
//   arrivals as a watcher polling the ring every 2 ms sees them: the
//   ages are lower bounds, short by the fastest delivery);
// - ring_spacing_p50_ms: the median time between two arrivals of rows in
//   the sample ring, as the watcher sees them;
// - writer_x_realtime (recording cases only): seconds of data recorded per
//   second of processor time of the two live writers, while they record.
// - faults_per_s: the process's minor page faults per second in the window.
// Once connected, the process locks the memory it has (mlockall), so that
// every page of the rings is present, as it is a few minutes after a connect
// at 200 kHz (an hour at 1.25 kHz): the window shows the steady cost, not the
// first touches of the rings' pages (VX4_PROGRAM_FRESH=1 leaves that out).
// VX4_PROGRAM_GAPS=1 prints every stall of the GUI thread over 30 ms around
// the click. VX4_PROGRAM_SNAPSHOT=<folder> saves what the window shows at the end of
// each window there (program-<board>-<rate>.png).
// VX4_PROGRAM_WARMUP_S and VX4_PROGRAM_MEASURE_S set the warm-up (5 s) and
// the steady window (10 s). recordAndStop times the Record and Stop clicks
// (record_p50_ms, record_max_ms, stop_p50_ms, stop_max_ms) and how long a
// recording takes from the Stop click to its end (stop_to_end_p50_ms,
// stop_to_end_max_ms; see there).
#include "acquisition/datawriterconsumer.h"
#include "acquisition/recordsettingsdialog.h"
#include "acquisition/samplering.h"
#include "app/demotemperaturecontroller.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "app/windowfit.h"
#include "bench/support/canvaspaints.h"
#include "bench/support/qtbenchmain.h"
#include "devicelib/vx4commlib.h"
#include "devices/devicefamilies.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "plots/gapfreeplotconsumer.h"
#include "plots/protocoldataplot.h"
#include "simulator/simtemperaturecontroller.h"
#include "simulator/simulator.h"
#include "tests/app/connectedguitestaccess.h"
#include "widgets/appinfo.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Access = ConnectedGuiTestAccess;

struct Board_t {
    const char *name;
    const char *serial;
    const char *identity;
};
// The heavy boards first; then a default board of every other family, timed
// at 1.25 kHz only (connect, disconnect and the idle cost).
const Board_t boards[] = {{"four-channel", "SIMPRG04", "4/3/129"},  {"type 24", "SIMPRG24", "3/14/129"},
                          {"one-channel", "SIMPRG09", "9/12/1"},    {"nanopore", "SIMPRG08", "8/2/129"},
                          {"sixteen HC", "SIMPRG23", "3/11/130"},   {"sixteen washer", "SIMPRG44", "3/5/135"},
                          {"fast pulses", "SIMPRG42", "3/4/130"}};

const char *const watcherName = "benchWatcher";
// The process's name as its threads inherit it (at most 15 characters).
const char *const programName = "program_bench";

double envSeconds(const char *name, double fallback) {
    const char *text = std::getenv(name);
    return text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : fallback;
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000.0), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` or `seconds` passed.
template <typename Done> bool runUntil(Done done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000.0) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processor time (s) of every thread of the process, by thread id, with its name.
struct ThreadTime_t {
    std::string name;
    double seconds = 0.0;
    // Times the thread went to sleep of its own accord (a wait or a sleep
    // that blocked): each is one wake-up later.
    double wakeUps = 0.0;
};
std::map<std::string, ThreadTime_t> threadTimes() {
    std::map<std::string, ThreadTime_t> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::string base = "/proc/self/task/" + tid.toStdString();
        ThreadTime_t entry;
        std::ifstream comm(base + "/comm");
        std::getline(comm, entry.name);
        // The threads that keep the process's name are the main (GUI) thread
        // and the device library's std::threads (receive, transmit, detection).
        if (tid.toLongLong() == getpid()) {
            entry.name = "GUI thread";
        } else if (entry.name == QCoreApplication::applicationName().left(15).toStdString() ||
                   entry.name == programName) {
            entry.name = "library threads";
        }
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                entry.wakeUps = std::atof(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
            }
        }
        // Nanoseconds on a processor; the clock ticks of stat where that is missing.
        std::ifstream schedstat(base + "/schedstat");
        unsigned long long ns = 0;
        if (schedstat >> ns) {
            entry.seconds = double(ns) * 1e-9;
        } else {
            std::ifstream stat(base + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::vector<std::string> fields;
            size_t at = close + 2;
            while (at < line.size()) {
                const size_t next = line.find(' ', at);
                fields.push_back(line.substr(at, next - at));
                if (next == std::string::npos) {
                    break;
                }
                at = next + 1;
            }
            if (fields.size() > 12) {
                entry.seconds = (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
            }
        }
        times[tid.toStdString()] = entry;
    }
    return times;
}

// Processor time per thread name between two samples (threads that ended
// in between are lost; threads that began count from zero).
std::map<std::string, double> timeByName(const std::map<std::string, ThreadTime_t> &before,
                                         const std::map<std::string, ThreadTime_t> &after,
                                         std::map<std::string, int> &threads, std::map<std::string, double> &wakeUps) {
    std::map<std::string, double> byName;
    for (const auto &[tid, entry] : after) {
        const auto earlier = before.find(tid);
        const double start = earlier != before.end() ? earlier->second.seconds : 0.0;
        const double startWakeUps = earlier != before.end() ? earlier->second.wakeUps : 0.0;
        byName[entry.name] += std::max(entry.seconds - start, 0.0);
        wakeUps[entry.name] += std::max(entry.wakeUps - startWakeUps, 0.0);
        threads[entry.name]++;
    }
    return byName;
}

// Minor page faults of the process so far.
double minorFaults() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // state ppid pgrp session tty_nr tpgid flags minflt
    for (int i = 0; i < 8 && fields >> field; ++i) {
    }
    return std::atof(field.c_str());
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto at = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Polls the sample ring's write position every 2 ms and keeps the
// earliest line through the arrivals: t0 = min(arrival - position / rate).
class ArrivalWatcher {
public:
    explicit ArrivalWatcher(double rate) : rate(rate) {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), watcherName);
            uint64_t seen = SampleRing::instance().rowsWritten();
            while (!stop) {
                const uint64_t written = SampleRing::instance().rowsWritten();
                const double now = nowSeconds();
                if (written > seen) {
                    seen = written;
                    std::lock_guard<std::mutex> lock(mutex);
                    best = std::min(best, now - double(written - 1) / this->rate);
                    arrivals.push_back(now);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~ArrivalWatcher() {
        stop = true;
        thread.join();
    }
    double t0() const {
        std::lock_guard<std::mutex> lock(mutex);
        return best;
    }
    // Times between two arrivals of rows in the ring (as seen every 2 ms).
    std::vector<double> spacings() const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> gaps;
        for (size_t i = 1; i < arrivals.size(); ++i) {
            gaps.push_back(arrivals[i] - arrivals[i - 1]);
        }
        return gaps;
    }

private:
    const double rate;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    double best = HUGE_VAL;
    std::vector<double> arrivals;
    std::thread thread;
};

// The program's process-wide setup, as main() does it for the demonstration
// (the simulated temperature controller included), with the settings and
// recordings in a folder of the bench.
class Program {
public:
    Program() {
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        setenv("USERPROFILE", home.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("VEXA4_FTDI_BACKEND", "sim", 1);
        std::string devices;
        for (const Board_t &board : boards) {
            devices += (devices.empty() ? "" : ",") + std::string(board.serial) + ":" + board.identity;
        }
        setenv("VEXA4_SIM_DEVICES", devices.c_str(), 1);
        registerMetaTypes();
        QCoreApplication::setOrganizationName(QLatin1String(vx4::appinfo::organizationName));
        QCoreApplication::setApplicationName(QLatin1String(vx4::appinfo::applicationName));
        createHomeFolders();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        vx4CommLib::registerDeviceFamilies();
        vx4sim::installSimulator();
        temperatureController = std::make_unique<DemoTemperatureController>();
    }
    QString recordings() const { return home.path() + "/Vexa4/Recordings"; }

private:
    QTemporaryDir home;
    std::unique_ptr<DemoTemperatureController> temperatureController;
};

Program &program() {
    static Program instance;
    return instance;
}

// Shows the window and chooses the board in the connection dock; returns its
// Connect button (null when the board is not listed in time). Offscreen (an
// 800x600 screen) the window is 1280x800; on a display it is shown as the
// program shows it (maximised).
QPushButton *chooseDevice(MainWindow &window, const Board_t &board) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        window.resize(1280, 800);
        window.show();
    } else {
        windowfit::showOnScreen(window);
    }
    auto *deviceBox = window.findChild<QComboBox *>(QStringLiteral("deviceBox"));
    auto *connectButton = window.findChild<QPushButton *>(QStringLiteral("connectButton"));
    const QString serial = QString::fromLatin1(board.serial);
    if (deviceBox == nullptr || connectButton == nullptr ||
        !runUntil([&] { return deviceBox->findText(serial) >= 0 && connectButton->isEnabled(); }, 20.0)) {
        return nullptr;
    }
    deviceBox->setCurrentIndex(deviceBox->findText(serial));
    return connectButton;
}

// Clicks the controls dock's rate closest to `target` Hz; the real rate in Hz.
double chooseRate(MainWindow &window, double target) {
    std::vector<vx4cl::Measurement_t> rates;
    std::vector<vx4cl::Measurement_t> reals;
    uint16_t defaultIdx = 0;
    if (vx4cl::getSamplingRates(rates, defaultIdx) != vx4cl::Success ||
        vx4cl::getRealSamplingRates(reals) != vx4cl::Success || rates.size() != reals.size() || rates.empty()) {
        return 0.0;
    }
    size_t best = 0;
    for (size_t i = 0; i < rates.size(); ++i) {
        rates[i].convertValue(vx4cl::noPrefixIndex);
        if (std::abs(rates[i].value - target) < std::abs(rates[best].value - target)) {
            best = i;
        }
    }
    auto *section = window.findChild<QWidget *>(QStringLiteral("Sampling rate"));
    if (section == nullptr) {
        return 0.0;
    }
    const QList<QRadioButton *> radios = section->findChildren<QRadioButton *>();
    if (int(best) >= radios.size()) {
        return 0.0;
    }
    radios[int(best)]->click();
    vx4cl::Measurement_t real = reals[best];
    real.convertValue(vx4cl::noPrefixIndex);
    return real.value;
}

// Clicks `button` with a 2 ms timer ticking around it: the GUI thread's
// longest stall (s) from the click until `after` seconds later.
double clickBlock(QPushButton *button, double after) {
    std::vector<double> ticks;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(nowSeconds()); });
    ticker.start(2);
    runFor(0.2);
    const QByteArray name = button->text().toLocal8Bit();
    QTimer::singleShot(0, button, [button] { button->click(); });
    runFor(after);
    ticker.stop();
    double longestGap = 0.0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
        if (std::getenv("VX4_PROGRAM_GAPS") != nullptr && ticks[i] - ticks[i - 1] > 0.03) {
            std::printf("%s: gap %.0f ms at +%.0f ms\n", name.constData(), 1e3 * (ticks[i] - ticks[i - 1]),
                        1e3 * (ticks[i - 1] - ticks[0]) - 200.0);
        }
    }
    return longestGap;
}

void wholeProgram(benchmark::State &state) {
    Program &setup = program();
    const Board_t &board = boards[state.range(0)];
    const auto targetRate = double(state.range(1));
    const bool recording = state.range(2) != 0;
    const double warmUp = envSeconds("VX4_PROGRAM_WARMUP_S", 5.0);
    const double measure = envSeconds("VX4_PROGRAM_MEASURE_S", 10.0);

    for (auto _ : state) {
        MainWindow window;
        QPushButton *connectButton = chooseDevice(window, board);
        if (connectButton == nullptr) {
            state.SkipWithError("the device is not listed");
            return;
        }
        runFor(0.5);

        const double longestGap = clickBlock(connectButton, 3.0);
        GapFreePlotConsumer *consumer = Access::plotConsumer(window);
        if (consumer == nullptr) {
            state.SkipWithError("not connected");
            return;
        }

        const double rate = chooseRate(window, targetRate);
        if (!(rate > 0.0)) {
            state.SkipWithError("no rate could be chosen");
            return;
        }
        // Every page of the rings present now, as after the first minutes of a
        // connection (at 1.25 kHz the library's rings are written through only
        // after an hour): the window measures the steady cost, not the first
        // touches. After the click, so that the connect is timed as it is.
        const bool locked = std::getenv("VX4_PROGRAM_FRESH") == nullptr && mlockall(MCL_CURRENT) == 0;
        const QList<DataWriterConsumer *> writers = Access::writers(window);
        if (recording) {
            for (DataWriterConsumer *writer : writers) {
                writer->onStartConsuming();
            }
        }
        runFor(warmUp);

        // The steady window.
        std::vector<double> ages;
        uint64_t shownEnd = consumer->shownRowsEnd();
        bool measuring = false;
        std::unique_ptr<ArrivalWatcher> watcher;
        struct Redraw_t {
            double at;
            uint64_t oldest;
        };
        std::vector<Redraw_t> redraws;
        // The first channel canvas to paint after a hand-over draws its rows
        // (the arrays hold them from the hand-over on); the others of the
        // same pass find nothing newer.
        CanvasPaints paints([&] {
            const uint64_t end = consumer->shownRowsEnd();
            if (measuring && end > shownEnd) {
                redraws.push_back({nowSeconds(), shownEnd});
            }
            shownEnd = end;
        });
        QList<QWidget *> canvases;
        for (ProtocolDataPlot *plot : window.findChildren<ProtocolDataPlot *>()) {
            if (plot->channel() >= 0 && plot->isVisible()) {
                canvases << plot->canvas();
                plot->canvas()->installEventFilter(&paints);
            }
        }
        watcher = std::make_unique<ArrivalWatcher>(rate);
        auto *simDriver = dynamic_cast<ftdi::SimDriver *>(&ftdi::activeDriver());
        const double simulatorBefore = simDriver != nullptr ? simDriver->modelProcessorSeconds() : 0.0;
        const auto before = threadTimes();
        const double faultsBefore = minorFaults();
        const double start = nowSeconds();
        measuring = true;
        runFor(measure);
        measuring = false;
        const double wall = nowSeconds() - start;
        const auto after = threadTimes();
        const double simulator = simDriver != nullptr ? simDriver->modelProcessorSeconds() - simulatorBefore : 0.0;
        const double faults = minorFaults() - faultsBefore;
        const double t0 = watcher->t0();
        const std::vector<double> spacings = watcher->spacings();
        watcher.reset();
        for (QWidget *canvas : qAsConst(canvases)) {
            canvas->removeEventFilter(&paints);
        }
        for (const Redraw_t &r : redraws) {
            ages.push_back(1000.0 * (r.at - (t0 + double(r.oldest) / rate)));
        }

        // What the window shows (its backing store), for a look at the live view.
        if (const char *folder = std::getenv("VX4_PROGRAM_SNAPSHOT")) {
            const QString file = QStringLiteral("%1/program-%2-%3.png")
                                     .arg(QString::fromLocal8Bit(folder))
                                     .arg(state.range(0))
                                     .arg(state.range(1));
            QGuiApplication::primaryScreen()->grabWindow(window.winId()).save(file);
        }
        std::map<std::string, int> threads;
        std::map<std::string, double> wakeUps;
        const std::map<std::string, double> byName = timeByName(before, after, threads, wakeUps);
        double total = 0.0;
        double writersCpu = 0.0;
        int writerThreads = 0;
        std::printf("\n%s at %.4g kHz%s, %s %dx%d, %.1f s (load %s): processor time per thread name, %% of a core, "
                    "and wake-ups per second\n",
                    board.name, rate / 1000.0, recording ? ", recording" : "",
                    QGuiApplication::platformName().toLocal8Bit().constData(), window.width(), window.height(), wall,
                    [] {
                        static char load[64];
                        std::ifstream file("/proc/loadavg");
                        std::string a, b, c;
                        file >> a >> b >> c;
                        std::snprintf(load, sizeof load, "%s %s %s", a.c_str(), b.c_str(), c.c_str());
                        return load;
                    }());
        for (const auto &[name, seconds] : byName) {
            if (name == watcherName) {
                continue;
            }
            total += seconds;
            if (name.find("Writer") != std::string::npos || name.find("writer") != std::string::npos) {
                writersCpu += seconds;
                writerThreads += threads[name];
            }
            if (seconds / wall >= 0.0005) {
                std::printf("  %-20s %6.2f %7.1f/s  (%d thread%s)\n", name.c_str(), 100.0 * seconds / wall,
                            wakeUps[name] / wall, threads[name], threads[name] == 1 ? "" : "s");
            }
        }
        std::printf("  %-20s %6.2f          (made in the library threads)\n", "simulated device",
                    100.0 * simulator / wall);
        // The simulated temperature controller's thread is the demo's, not
        // the program's.
        const auto controllerEntry = byName.find(vx4sim::SimTemperatureController::kThreadName);
        const double temperatureController = controllerEntry != byName.end() ? controllerEntry->second : 0.0;
        std::fflush(stdout);
        state.counters["cpu_%"] = 100.0 * total / wall;
        state.counters["simulator_%"] = 100.0 * simulator / wall;
        state.counters["tc_simulator_%"] = 100.0 * temperatureController / wall;
        state.counters["own_cpu_%"] = 100.0 * (total - simulator - temperatureController) / wall;
        state.counters["connect_block_ms"] = 1000.0 * longestGap;
        state.counters["age_p50_ms"] = percentile(ages, 0.5);
        state.counters["age_p90_ms"] = percentile(ages, 0.9);
        state.counters["age_max_ms"] = ages.empty() ? 0.0 : *std::max_element(ages.begin(), ages.end());
        state.counters["redraws_per_s"] = double(redraws.size()) / wall;
        state.counters["canvases"] = canvases.size();
        state.counters["ring_spacing_p50_ms"] = 1000.0 * percentile(spacings, 0.5);
        state.counters["faults_per_s"] = faults / wall;
        if (recording) {
            for (DataWriterConsumer *writer : writers) {
                writer->onStopConsuming();
            }
            // Each live writer takes every row: seconds of data per second of
            // a writer thread's processor time, on average.
            state.counters["writer_x_realtime"] = writersCpu > 0.0 ? writerThreads * wall / writersCpu : 0.0;
        }
        char label[96];
        std::snprintf(label, sizeof label, "%s at %.4g kHz%s", board.name, rate / 1000.0,
                      recording ? ", recording" : "");
        state.SetLabel(label);
        // The Disconnect click, timed as the connect was.
        state.counters["disconnect_block_ms"] = 1000.0 * clickBlock(connectButton, 1.0);
        if (locked) {
            munlockall();
        }
        QDir(setup.recordings()).removeRecursively();
        QDir().mkpath(setup.recordings());
    }
}

// Board (0 four-channel, 1 type 24, 2.. the other families, see `boards`),
// rate (Hz), recording (1: both live writers record during the steady
// window).
BENCHMARK(wholeProgram)
    ->ArgNames({"board", "rate_hz", "recording"})
    ->Args({0, 1250, 0})
    ->Args({0, 20000, 0})
    ->Args({0, 200000, 0})
    ->Args({1, 1250, 0})
    ->Args({1, 20000, 0})
    ->Args({1, 200000, 0})
    ->Args({1, 200000, 1})
    ->Args({2, 1250, 0})
    ->Args({3, 1250, 0})
    ->Args({4, 1250, 0})
    ->Args({5, 1250, 0})
    ->Args({6, 1250, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Record and Stop as the user clicks them in the protocol dock, on the
// type-24 board at its rate closest to 200 kHz: how long each click keeps
// the GUI thread (the click's own duration; the click returns when the
// window can take its next event), and how long the recording takes from the
// Stop click to its end: its files closed and the writer's recording(false)
// received in the GUI thread, with no writer storing any more.
// VX4_PROGRAM_RECORDS cycles (8) of Record, a second of recording, Stop and
// a rest of half a second from the click that lasts until the recording has
// ended (at most endLimit: a recording still storing then is a failure,
// printed and counted in end_failures); run it beside a busy loop on every
// core to see the answer under load. Any message box the recording raises is
// closed (and counted) so that it cannot hold the run.
void recordAndStop(benchmark::State &state) {
    program();
    const Board_t &board = boards[1];
    const char *cyclesText = std::getenv("VX4_PROGRAM_RECORDS");
    const int cycles = cyclesText != nullptr && std::atoi(cyclesText) > 0 ? std::atoi(cyclesText) : 8;
    QSettings().setValue(QLatin1String(RecordSettingsDialog::recordNameKey), QStringLiteral("bench"));
    QSettings().setValue(QLatin1String(RecordSettingsDialog::recordFormatKey), 0);

    for (auto _ : state) {
        MainWindow window;
        QPushButton *connectButton = chooseDevice(window, board);
        if (connectButton == nullptr) {
            state.SkipWithError("the device is not listed");
            return;
        }
        connectButton->click();
        runFor(2.0);
        const double rate = Access::plotConsumer(window) != nullptr ? chooseRate(window, 200000.0) : 0.0;
        if (!(rate > 0.0)) {
            state.SkipWithError("not connected");
            return;
        }
        QPushButton *recordButton = nullptr;
        QPushButton *stopButton = nullptr;
        for (QPushButton *button : window.findChildren<QPushButton *>()) {
            if (button->toolTip().startsWith(QLatin1String("Start recording"))) {
                recordButton = button;
            } else if (button->toolTip() == QLatin1String("Stop recording")) {
                stopButton = button;
            }
        }
        if (recordButton == nullptr || stopButton == nullptr) {
            state.SkipWithError("no record buttons");
            return;
        }
        int boxesClosed = 0;
        QTimer boxCloser;
        QObject::connect(&boxCloser, &QTimer::timeout, [&] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                ++boxesClosed;
                box->close();
            }
        });
        boxCloser.start(100);
        runFor(2.0); // the new rate in force

        // Every recording(false) of the writers (siblings speak through
        // them), as it reaches the GUI thread.
        const QList<DataWriterConsumer *> writers = Access::writers(window);
        int ends = 0;
        double lastEndAt = 0.0;
        QObject receiver;
        for (DataWriterConsumer *writer : writers) {
            QObject::connect(writer, &DataWriterConsumer::recording, &receiver, [&](bool on) {
                if (!on) {
                    ++ends;
                    lastEndAt = nowSeconds();
                }
            });
        }
        const auto anyStoring = [&] {
            return std::any_of(writers.begin(), writers.end(), [](DataWriterConsumer *w) { return w->isStoring(); });
        };
        const double endLimit = 15.0;
        int endFailures = 0;

        std::vector<double> recordMs, stopMs, stopToEndMs;
        for (int i = 0; i < cycles; ++i) {
            double at = nowSeconds();
            recordButton->click();
            recordMs.push_back(1000.0 * (nowSeconds() - at));
            runFor(1.0);
            const bool storingAtStop = anyStoring();
            const int endsBefore = ends;
            at = nowSeconds();
            stopButton->click();
            stopMs.push_back(1000.0 * (nowSeconds() - at));
            const bool ended = runUntil([&] { return ends > endsBefore && !anyStoring(); }, endLimit);
            if (!storingAtStop || !ended) {
                ++endFailures;
                if (!storingAtStop) {
                    std::printf("\nrecording %d: nothing stored at the Stop click\n", i + 1);
                } else {
                    std::printf("\nrecording %d: still storing %.0f s after the Stop click\n", i + 1, endLimit);
                }
            } else {
                stopToEndMs.push_back(1000.0 * (lastEndAt - at));
            }
            runFor(std::max(0.0, 0.5 - (nowSeconds() - at)));
        }
        boxCloser.stop();
        std::printf("\n%s at %.4g kHz, load %s: Record blocks", board.name, rate / 1000.0, [] {
            static char load[64];
            std::ifstream file("/proc/loadavg");
            std::string a, b, c;
            file >> a >> b >> c;
            std::snprintf(load, sizeof load, "%s %s %s", a.c_str(), b.c_str(), c.c_str());
            return load;
        }());
        for (double ms : recordMs) {
            std::printf(" %.1f", ms);
        }
        std::printf(" ms; Stop blocks");
        for (double ms : stopMs) {
            std::printf(" %.1f", ms);
        }
        std::printf(" ms; Stop to end");
        for (double ms : stopToEndMs) {
            std::printf(" %.1f", ms);
        }
        std::printf(" ms\n");
        std::fflush(stdout);
        state.counters["stop_to_end_p50_ms"] = percentile(stopToEndMs, 0.5);
        state.counters["stop_to_end_max_ms"] =
            stopToEndMs.empty() ? 0.0 : *std::max_element(stopToEndMs.begin(), stopToEndMs.end());
        state.counters["end_failures"] = endFailures;
        state.counters["record_p50_ms"] = percentile(recordMs, 0.5);
        state.counters["record_max_ms"] = *std::max_element(recordMs.begin(), recordMs.end());
        state.counters["stop_p50_ms"] = percentile(stopMs, 0.5);
        state.counters["stop_max_ms"] = *std::max_element(stopMs.begin(), stopMs.end());
        state.counters["boxes_closed"] = boxesClosed;
        window.onConnect(false);
        QDir(program().recordings()).removeRecursively();
        QDir().mkpath(program().recordings());
    }
}

BENCHMARK(recordAndStop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

VX4_BENCHMARK_MAIN_WITH_QT(QApplication)
