// The main program put together: the data module, the main window with the services it takes (the
// price server through the client library, the chart windows, help pages, the launcher's splash, the
// settings dialog) and the picture mode for a machine without a display. TSTV0206's main and the
// tests of the main window build the same parts. GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/frm_trial_main.h"
#include "app/tdm.h"
#include "client/price_server.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace tessaro::app {

class ProgramParts {
  public:
    // adjust: changes to the main window's services before it is made (tests hand in their stand-ins
    // for programs, help and chart windows).
    using Adjust = std::function<void(TfrmTrialMain::Services&)>;
    explicit ProgramParts(Settings& settings, Adjust adjust = {});
    ~ProgramParts();
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

    // The main window (its start-up timer runs once the loop does) and the event loop; the exit code.
    int run();
    // Starts up (offscreen), opens the first list with securities in a chart window, waits for its
    // charts and writes "hauptfenster.png", "chartfenster.png" and "desktop.png" (both side by side),
    // then "wertpapierinfo.png" (the security information of the list's first row),
    // "listenbearbeitung.png" (the list edited beside every security) and "einstellungen.png" into
    // dir. 0 when every picture was written.
    int renderPictures(const std::string& dir);

    // Made by run() and renderPictures(), or by a test: the window whose timer starts it up.
    TfrmTrialMain& MakeMainWindow();
    [[nodiscard]] TfrmTrialMain* MainWindow() const { return main_.get(); }
    [[nodiscard]] Tdm& DataModule() { return *dm_; }
    [[nodiscard]] client::PriceServer& Prices() { return prices_; }
    // The installation's help page of a context ("Help/Tessaro/<context>.html"), opened when present.
    void ShowHelp(int context);
    // The settings dialog, modal.
    void ShowSettings();

  private:
    Settings& settings_;
    client::ChannelPriceServer prices_;
    SystemClock clock_;
    std::unique_ptr<Tdm> dm_;
    std::unique_ptr<ChartWindowFactory> charts_;
    std::unique_ptr<TfrmTrialMain> main_;
    Adjust adjust_;
    bool stopped_ = false;
};

}  // namespace tessaro::app
