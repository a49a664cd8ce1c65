// The main program's start, measured on a demo installation (300 securities, three years of history)
// with the price server running, offscreen:
//   startup_vs_bare  from process start to the main window shown with the tree restored (through the
//                    start-up timer, as the program runs it), against a bare Qt program that
//                    shows an empty main window. Both are this program started again (--bare, --main),
//                    so both load the same binary; each child reports the monotonic time at which its
//                    window stood, the parent took it before starting the child. Median of the rounds.
//                    0.5 or more is the goal (at most twice a bare Qt start).
//   resident memory  of the main program after the largest demo list was opened in a chart window and
//                    its charts were drawn (--memory).
// The last line is "RATIO startup_vs_bare <x>" (higher is better). Option: --quick (fewer rounds).
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/chart_windows.h"
#include "app/list_editor.h"
#include "app/program_parts.h"
#include "client/operations.h"
#include "gui/application.h"
#include "platform/settings.h"
#include "testing/temp_installation.h"

extern char** environ;

namespace {

using namespace tessaro;
using Steady = std::chrono::steady_clock;

constexpr int kSecurities = 300;
constexpr int kHistoryYears = 3;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/app: %s\n", what.c_str());
    std::exit(1);
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

double residentMegabytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// ---- the children -------------------------------------------------------------------------------------

int runBare(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(216, 600);
    window.show();
    // Once the event loop has handled the show, as the main program's window is seen.
    QTimer::singleShot(0, [] {
        std::printf("SHOWN %lld\n", nowNs());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}

// The main program as TSTV0206 starts it; quits once the window stands with its tree (memory: after
// the largest list's chart window has drawn its charts).
int runMain(int argc, char** argv, bool memory) {
    QApplication application(argc, argv);
    gui::startApplication(application, QStringLiteral("Tessaro"));
    Settings settings;
    int rc = 0;
    {
        app::ProgramParts parts(settings);
        app::TfrmTrialMain& w = parts.MakeMainWindow();
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!w.StartedUp() || !w.isVisible()) return;
            poll.stop();
            std::printf("SHOWN %lld\n", nowNs());
            std::fflush(stdout);
            if (!memory) {
                QCoreApplication::exit(0);
                return;
            }
            app::TListEditor editor(parts.DataModule());
            app::TreeItem* largest = nullptr;
            int rows = 0;
            for (app::TreeItem* n : w.Tree().inOrder())
                if (n->isList() && editor.RowCount(n->state) > rows) {
                    rows = editor.RowCount(n->state);
                    largest = n;
                }
            if (!largest) {
                std::fprintf(stderr, "no list with securities\n");
                QCoreApplication::exit(1);
                return;
            }
            for (app::TreeItem* p = largest->parent(); p; p = p->parent()) p->expanded = true;
            w.SelectNode(largest);
            auto* chart = static_cast<app::ChartWindow*>(largest->data);
            const auto t0 = Steady::now();
            while (chart && !chart->ChartsReady() && Steady::now() - t0 < std::chrono::seconds(60)) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
            QCoreApplication::processEvents();
            std::printf("LIST %s %d %s\n", largest->text.c_str(), rows, chart ? "chart" : "none");
            std::printf("RSS %.1f\n", residentMegabytes());
            std::fflush(stdout);
            w.Terminate();
            QCoreApplication::exit(chart ? 0 : 1);
        });
        poll.start();
        rc = QApplication::exec();
    }
    (void)client::SrvDisconnect();
    return rc;
}

// ---- the parent ---------------------------------------------------------------------------------------

struct ChildRun {
    double seconds = 0;  // start to window shown
    std::string out;
};

ChildRun runChild(const std::string& mode) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    std::string modeArg = mode;
    char* args[] = {self, modeArg.data(), nullptr};
    pid_t pid = 0;
    const long long started = nowNs();
    if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) die("cannot start " + mode);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    ChildRun r;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(mode + " failed:\n" + r.out);
    const auto at = r.out.find("SHOWN ");
    if (at == std::string::npos) die(mode + " did not show its window:\n" + r.out);
    r.seconds = static_cast<double>(std::atoll(r.out.c_str() + at + 6) - started) / 1e9;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--bare" || mode == "--main" || mode == "--memory") {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (mode == "--bare") return runBare(argc, argv);
        return runMain(argc, argv, mode == "--memory");
    }
    const bool quick = mode == "--quick";
    if (!mode.empty() && !quick) die("usage: app [--quick]");

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    auto inst = testing::TempInstallation::createDemo(error, kSecurities, kHistoryYears);
    if (!inst) die(error);
    if (!inst->startServer({"--no-term-if-no-client"})) die("the price server did not start");

    const int rounds = quick ? 3 : 9;
    std::vector<double> bare, main;
    (void)runChild("--bare");  // the binary and Qt's libraries into the page cache
    (void)runChild("--main");
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(runChild("--bare").seconds);
        main.push_back(runChild("--main").seconds);
    }
    const ChildRun mem = runChild("--memory");

    const double b = median(bare), m = median(main);
    std::printf("bare Qt window shown:          %7.1f ms (median of %d)\n", b * 1000, rounds);
    std::printf("main window with its tree:     %7.1f ms (median of %d)\n", m * 1000, rounds);
    const auto list = mem.out.find("LIST ");
    const auto rss = mem.out.find("RSS ");
    if (list != std::string::npos)
        std::printf("largest list:                  %s\n",
                    mem.out.substr(list + 5, mem.out.find('\n', list) - list - 5).c_str());
    if (rss != std::string::npos)
        std::printf("resident memory, its charts drawn: %.1f MB\n", std::atof(mem.out.c_str() + rss + 4));
    std::printf("RATIO startup_vs_bare %.3f\n", b / m);
    return 0;
}
