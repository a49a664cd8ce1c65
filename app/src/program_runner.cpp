/*
 * Finds external programs and starts them, either waiting for their end or detached. Both ways go
 * through `locate`, which asks the given finder or `findProgram` and warns when no path comes
 * back. Start errors show the system text for the returned error number. `runProgramAndWait` keeps
 * painting alive with a local event loop that polls the child every 50 ms.
 */
#include "app/program_runner.h"

#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "platform/message_box.h"
#include "platform/process.h"

namespace tessaro::app {

std::string programMissingText(const std::string& name) {
    return "Das Programm " + name + " ist nicht vorhanden.";
}

namespace {

std::string locate(const ProgramFinder& find, const std::string& name) {
    // An empty `ProgramFinder` falls back to `findProgram`.
    const std::string path = find ? find(name) : findProgram(name);
    if (path.empty()) (void)messageBox("", programMissingText(name), MsgIcon::Warning);
    return path;
}

void startFailed(const std::string& name, int error) {
    (void)messageBox("", "Das Programm " + name + " kann nicht gestartet werden:\n" + std::strerror(error),
                     MsgIcon::Warning);
}

}  // namespace

bool runProgramAndWait(const ProgramFinder& find, const std::string& name,
                       const std::vector<std::string>& args) {
    const std::string path = locate(find, name);
    if (path.empty()) return false;
    int error = 0;
    auto child = ChildProcess::start(path, args, {}, &error);
    if (!child) {
        startFailed(name, error);
        return false;
    }
    // Painting and timers go on while the program runs; clicks and keys wait for its end.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // `wait(0)` checks for the child's end without blocking.
        if (child->wait(0)) loop.quit();
    });
    poll.start(50);
    // A child that has already ended returns at once without entering the loop.
    if (!child->wait(0)) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
}

bool startProgram(const ProgramFinder& find, const std::string& name, const std::vector<std::string>& args) {
    const std::string path = locate(find, name);
    if (path.empty()) return false;
    int error = 0;
    if (!startDetached(path, args, &error)) {
        startFailed(name, error);
        return false;
    }
    return true;
}

}  // namespace tessaro::app
