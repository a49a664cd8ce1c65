// TempInstallation::createDemo: the demo content of the installation builder in a throw-away
// installation (a library of its own, so that only the tests that want the demo link the builder).
#include "platform/clock.h"
#include "platform/settings.h"
#include "setup/installation.h"
#include "testing/temp_installation.h"

namespace tessaro::testing {

std::unique_ptr<TempInstallation> TempInstallation::createDemo(std::string& error, int securities,
                                                               int historyYears) {
    std::unique_ptr<TempInstallation> inst = prepare(error);
    if (!inst) return nullptr;
    Settings settings(inst->registryPath());
    setup::DemoOptions options;
    options.securities = securities;
    options.historyYears = historyYears;
    const setup::SetupResult r =
        setup::createDemoInstallation(inst->root_.string(), settings, SystemClock::instance(), options);
    if (!r.ok) {
        error = "cannot create the demo installation: " + r.message;
        return nullptr;
    }
    if (!inst->enterProgramDir(error)) return nullptr;
    return inst;
}

}  // namespace tessaro::testing
