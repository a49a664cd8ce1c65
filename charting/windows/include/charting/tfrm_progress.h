// TfrmProgress: the small tool window a chart window shows while it waits for its threads to stop
// before it closes: caption "Tessaro", the text "Bitte einen Augenblick Geduld ..." and a progress bar
// from 0 to 100 that steps every 250 ms (and starts again at the end), centred on its owner.
// User-interface thread only.
#pragma once

#include <QWidget>

class QProgressBar;
class QTimer;

namespace tessaro::charting {

class TfrmProgress final : public QWidget {
    Q_OBJECT

  public:
    // A tool window of `owner` (which deletes it).
    explicit TfrmProgress(QWidget* owner);

    // Centred on the owner, bar at 0, stepping.
    void ShowCentred();
    [[nodiscard]] int Position() const;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QProgressBar* bar_;
    QTimer* timer_;
};

}  // namespace tessaro::charting
