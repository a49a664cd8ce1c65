// Shedule: the import scheduler. No window and no output: it owns the window class "ShdClass" (one
// scheduler per namespace; a second one ends at once) and starts the web import once a day at the
// configured time (scheduler/shedule.h). It ends when a quit message is posted to "ShdClass". Exit
// code 6 in both cases.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/window_message.h"
#include "scheduler/shedule.h"

int main() {
    using namespace tessaro;
    auto window = WindowClassListener::listen(scheduler::kWindowClass);
    if (!window) return scheduler::kExitCode;

    std::mutex lock;
    std::condition_variable wake;
    bool ending = false;
    Settings settings;
    scheduler::SheduleLoop loop(settings, SystemClock::instance(),
                                {[&](std::int64_t ms) {
                                     std::unique_lock guard(lock);
                                     return !wake.wait_for(guard, std::chrono::milliseconds(ms),
                                                           [&] { return ending; });
                                 },
                                 scheduler::startImport});
    std::thread worker([&] { loop.run(); });

    for (;;) {
        const auto message = window->wait(-1);
        if (message && message->message == kWmQuit) break;
    }
    {
        std::lock_guard guard(lock);
        ending = true;
    }
    wake.notify_all();
    worker.join();
    return scheduler::kExitCode;
}
