#include "gui/gui_callback.h"

#include <gtest/gtest.h>

#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::gui {
namespace {

TEST(GuiCallback, WorkerCallsRunOnTheGuiThreadInOrderAndStopWithTheReceiver) {
    auto receiver = std::make_unique<QObject>();
    std::vector<std::string> seen;
    bool allOnGuiThread = true;
    const std::function<void(int, std::string)> report =
        guiCallback<int, std::string>(receiver.get(), [&](int n, const std::string& text) {
            allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
            seen.push_back(std::to_string(n) + " " + text);
        });

    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) report(i, "Import");
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // posted, not run on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"1 Import", "2 Import", "3 Import"}));
    EXPECT_TRUE(allOnGuiThread);

    // A call still queued when the window goes is dropped, and so is every later one.
    std::thread late([&] { report(4, "spät"); });
    late.join();
    receiver.reset();
    report(5, "danach");
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace tessaro::gui
