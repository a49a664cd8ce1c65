/*
 * Shows a small window that follows a running price import. It asks two sources, the import's
 * progress and the commit progress, for their state every 200 ms and turns them into texts through
 * importDisplay. When importDisplay reports close, the window stops its timer and closes, which
 * also deletes it. The user is given no close button.
 */
#include "server/tfrm_import.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/form_parts.h"

namespace tessaro {

namespace {
constexpr int kUpdateIntervalMs = 200;
}

// CustomizeWindowHint with only the title and minimise hints gives the frame no close button. The
// window ends only when a timer tick sees the import finished.
TfrmImport::TfrmImport(ImportSource import, CommitSource commit, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      import_(std::move(import)),
      commit_(std::move(commit)) {
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QString::fromUtf8(kImportTitle));
    // After close() the widget deletes itself, so an owner must hold it only through a pointer
    // that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);

    disPlatzName_ = gui::displayField(this, "disPlatzName", 8);
    disPlatzName_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    disDatum_ = gui::displayField(this, "disDatum", 8);
    disDatum_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(gui::captionLabel(this, QStringLiteral("Platz")));
    top->addWidget(disPlatzName_, 1);
    top->addSpacing(6);
    top->addWidget(gui::captionLabel(this, QStringLiteral("Datum")));
    top->addWidget(disDatum_);

    // The raised bevel with what is being done.
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    disCurrentAction_ = new QLabel(bevel);
    disCurrentAction_->setObjectName(QStringLiteral("disCurrentAction"));
    disAnzDone_ = new QLabel(bevel);
    disAnzDone_->setObjectName(QStringLiteral("disAnzDone"));
    disAnzToDo_ = new QLabel(bevel);
    disAnzToDo_->setObjectName(QStringLiteral("disAnzToDo"));
    for (QLabel* l : {disAnzDone_, disAnzToDo_}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_ = new QProgressBar(bevel);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(12);
    auto* counts = new QHBoxLayout;
    counts->addWidget(disCurrentAction_, 1);
    counts->addWidget(disAnzDone_);
    counts->addWidget(new QLabel(QStringLiteral("-"), bevel));
    counts->addWidget(disAnzToDo_);
    auto* bevelLayout = new QVBoxLayout(bevel);
    bevelLayout->setContentsMargins(6, 3, 6, 5);
    bevelLayout->setSpacing(3);
    bevelLayout->addLayout(counts);
    bevelLayout->addWidget(progress_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(5);
    layout->addLayout(top);
    layout->addWidget(bevel);

    // The client area of old, or what the texts need where the font is larger.
    const QSize need = minimumSizeHint();
    // The window is never smaller than kImportWidth by kImportHeight. It grows only where the
    // layout's minimum hint needs more, for example with a larger font.
    setFixedSize(std::max(kImportWidth, need.width()), std::max(kImportHeight, need.height()));
    // The window is centred in the primary screen's free area. Without a screen it stays where the
    // window system puts it.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    UpdateTimer_ = new QTimer(this);
    UpdateTimer_->setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer_->setInterval(kUpdateIntervalMs);
    connect(UpdateTimer_, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
    UpdateTimer_->start();
    // The values of the moment at once; closing is the timer's business, so that the window shows at
    // least until its first tick.
    if (const ImportDisplay d = importDisplay(import_(), commit_()); !d.close) showValues(d);
}

// Each tick queries both sources again. On close the timer stops first, so no further tick runs
// against a window that is being deleted.
void TfrmImport::UpdateTimerTimer() {
    const ImportDisplay d = importDisplay(import_(), commit_());
    if (d.close) {
        UpdateTimer_->stop();
        close();
        return;
    }
    showValues(d);
}

// The date and action are always replaced. The counts and the progress change only when present,
// so an absent value leaves the last one shown.
void TfrmImport::showValues(const ImportDisplay& d) {
    disDatum_->setText(QString::fromStdString(d.date));
    disCurrentAction_->setText(QString::fromStdString(d.action));
    if (d.done) disAnzDone_->setText(QString::fromStdString(*d.done));
    if (d.toDo) disAnzToDo_->setText(QString::fromStdString(*d.toDo));
    if (d.progress) progress_->setValue(*d.progress);
}

}  // namespace tessaro
