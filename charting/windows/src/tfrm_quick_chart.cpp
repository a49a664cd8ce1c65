/*
 * Provides a search-and-pick tool window: an edit for a WKN or a name, a place box, and a grid of
 * the search's securities shown through QuickChartModel. OpenWithKey (started by a typed key,
 * quick-list receiver) and OpenForPick (caller's position, receiver and title) both reload the
 * search and reset the model before showing. Each text change runs the search, makes the find the
 * grid's current row and titles the window with its name. Enter or a double click picks that row,
 * and closing comes before the receiver call; Enter on an unlisted number can instead offer a new
 * master record through TfrmWKNStammEdit, after which the new row is picked. Losing activation
 * closes the window unless modal_ is set.
 */
#include "charting/tfrm_quick_chart.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>

#include "charting/tfrm_wkn_stamm_edit.h"
#include "platform/message_box.h"

namespace tessaro::charting {

// The grid's rows: the search's securities in name order, columns WKN and "Name".
class QuickChartModel final : public QAbstractTableModel {
  public:
    // Keeps only a reference, so the search must outlive the model.
    explicit QuickChartModel(const QuickChartSearch& search, QObject* parent)
        : QAbstractTableModel(parent), search_(search) {}
    // Rows are read from the search on every call, so after a reload only a full reset tells the
    // view that the count and contents changed.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // Flat table: a valid parent has no children.
        return parent.isValid() ? 0 : static_cast<int>(search_.Rows().size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const QuickChartRow& r = search_.Rows()[static_cast<std::size_t>(index.row())];
        // Column 0 gives the wkn as stored; any other column gives the name converted from
        // std::string.
        return index.column() == 0 ? QVariant(r.wkn) : QVariant(QString::fromStdString(r.name));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
        return section == 0 ? QStringLiteral("WKN") : QStringLiteral("Name");
    }

  private:
    const QuickChartSearch& search_;
};

namespace {

constexpr int kWidth = 232;

}  // namespace

TfrmQuickChart::TfrmQuickChart(QuickChartData data, client::PriceServer& prices,
                               QuickChartReceivers receivers)
    : QWidget(nullptr, Qt::Tool),
      data_(data),
      prices_(prices),
      receivers_(std::move(receivers)),
      search_(data.master),
      model_(new QuickChartModel(search_, this)) {
    setObjectName(QStringLiteral("frmQuickChart"));
    setWindowTitle(caption_);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    auto* lblWKN = new QLabel(QStringLiteral("WKN oder Name"), this);
    lblWKN->setObjectName(QStringLiteral("lblWKN"));
    auto* lblPlatz = new QLabel(QStringLiteral("Platz"), this);
    lblPlatz->setObjectName(QStringLiteral("lblPlatz"));
    edtWKN_ = new QLineEdit(this);
    edtWKN_->setObjectName(QStringLiteral("edtWKN"));
    QFont big = edtWKN_->font();
    big.setPixelSize(16);
    edtWKN_->setFont(big);
    // Key presses in the edit reach eventFilter, and so edtWKNKey, before the edit itself sees
    // them.
    edtWKN_->installEventFilter(this);
    connect(edtWKN_, &QLineEdit::textChanged, this, &TfrmQuickChart::edtWKNChange);

    cbloPlatz_ = new QComboBox(this);
    cbloPlatz_->setObjectName(QStringLiteral("cbloPlatz"));
    cbloPlatz_->setMaxVisibleItems(10);
    cbloPlatz_->view()->setMinimumWidth(120);
    // Filtering the popup view lets eventFilter catch its Hide and send focus back to the edit.
    cbloPlatz_->view()->installEventFilter(this);
    for (int r = 0; r < data_.loPlatz.recordCount(); ++r)
        cbloPlatz_->addItem(QString::fromStdString(data_.loPlatz.value(r, "Text").asString()),
                            static_cast<int>(data_.loPlatz.value(r, "ID").asInt()));
    // Preselects the place whose ID is kQuickDefaultPlatz. If no item has it, findData gives -1
    // and max falls back to the first item.
    cbloPlatz_->setCurrentIndex(std::max(cbloPlatz_->findData(kQuickDefaultPlatz), 0));

    grdWKNNames_ = new QTableView(this);
    grdWKNNames_->setObjectName(QStringLiteral("grdWKNNames"));
    grdWKNNames_->setModel(model_);
    grdWKNNames_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdWKNNames_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdWKNNames_->setSelectionMode(QAbstractItemView::SingleSelection);
    grdWKNNames_->verticalHeader()->hide();
    grdWKNNames_->verticalHeader()->setDefaultSectionSize(18);
    grdWKNNames_->horizontalHeader()->setStretchLastSection(true);
    grdWKNNames_->setColumnWidth(0, 60);
    grdWKNNames_->installEventFilter(this);
    // A double click has already made the clicked cell current, so pick takes that row.
    connect(grdWKNNames_, &QTableView::doubleClicked, this, [this] { pick(); });

    layout->addWidget(lblWKN, 0, 0);
    layout->addWidget(lblPlatz, 0, 1);
    layout->addWidget(edtWKN_, 1, 0);
    layout->addWidget(cbloPlatz_, 1, 1);
    layout->addWidget(grdWKNNames_, 2, 0, 1, 2);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    setFixedWidth(kWidth);
    setHeight(kQuickGridHeight);
}

TfrmQuickChart::~TfrmQuickChart() = default;

void TfrmQuickChart::setHeight(int height) {
    setFixedHeight(height);
    // Below kGridVisibleHeight the grid is hidden, leaving only the edit and the place box.
    grdWKNNames_->setVisible(height >= kGridVisibleHeight);
}

int TfrmQuickChart::gridRow() const {
    const QModelIndex i = grdWKNNames_->currentIndex();
    // -1 means no current cell; pick and moveGrid both handle it.
    return i.isValid() ? i.row() : -1;
}

// Gives the ID stored with the chosen place, or 0 when the box is empty.
int TfrmQuickChart::platz() const { return cbloPlatz_->currentData().toInt(); }

// ---- opening -------------------------------------------------------------------------------------------

void TfrmQuickChart::OpenWithKey(QChar ch) {
    // The model reads rows live, so the reset must follow the reload.
    search_.Reload();
    model_->reset();
    // Setting flags hides a visible window, so show has to come after this.
    setWindowFlags(Qt::Tool);
    // Receiver 2 sends the pick to addWKNToQuickList.
    receiver_ = 2;
    caption_ = QStringLiteral("QuickChart");
    // A leading digit starts a number search and anything else a name search. The mode is set
    // before setText, so the search fired by textChanged uses it.
    nameMode_ = !isDigit(ch.unicode());
    edtWKN_->setText(QString(ch));
    setHeight(kQuickEditHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
    // Puts the cursor after the first character, so the next key typed follows it.
    focusEdit();
}

void TfrmQuickChart::OpenForPick(int top, int left, int receiver, const QString& title) {
    search_.Reload();
    model_->reset();
    // No close box: the pick or Escape or another window ends it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // A close without a pick leaves both at 0.
    chosenWKN_ = 0;
    chosenPlatz_ = 0;
    receiver_ = receiver;
    caption_ = title;
    setHeight(kQuickGridHeight);
    edtWKN_->clear();
    // clear only emits textChanged if the edit held text, so this call runs the empty search and
    // resets the title in every case.
    edtWKNChange();
    move(left, top);
    show();
    raise();
    activateWindow();
    focusEdit();
}

// ---- typing --------------------------------------------------------------------------------------------

void TfrmQuickChart::edtWKNChange() {
    const std::string text = edtWKN_->text().toStdString();
    const QuickSearchResult r = search_.Search(text, nameMode_);
    // The search may switch the mode, and the switched mode is kept for the next keystroke. Name
    // mode grows the window so the grid shows.
    nameMode_ = r.nameMode;
    if (nameMode_) setHeight(kQuickGridHeight);
    if (r.row && *r.row < model_->rowCount()) {
        // In name mode or on empty text the cell goes to column 0. A number search keeps the
        // user's column, or 0 when there is none.
        const int column = nameMode_ || text.empty() ? 0 : std::max(grdWKNNames_->currentIndex().column(), 0);
        grdWKNNames_->setCurrentIndex(model_->index(*r.row, column));
        // The find at the top: the names below it are the ones further typing narrows to.
        grdWKNNames_->scrollTo(model_->index(*r.row, 0), QAbstractItemView::PositionAtTop);
    }
    // found_ is what enterAction later uses to decide what Enter does.
    found_ = r.found;
    // The found row's name becomes the title; without a find, the caption set by the open call is
    // used.
    setWindowTitle(found_ && gridRow() >= 0
                       ? QString::fromStdString(search_.Rows()[static_cast<std::size_t>(gridRow())].name)
                       : caption_);
}

void TfrmQuickChart::focusEdit() {
    edtWKN_->setFocus();
    edtWKN_->setCursorPosition(static_cast<int>(edtWKN_->text().size()));
}

void TfrmQuickChart::moveGrid(int rows) {
    const int count = model_->rowCount();
    if (count == 0) return;
    // A missing row counts as 0. With 25 rows, PageDown from none gives min(10, 24) = 10, and Up
    // at row 0 stays at 0.
    const int row = std::clamp(std::max(gridRow(), 0) + rows, 0, count - 1);
    grdWKNNames_->setCurrentIndex(model_->index(row, 0));
}

bool TfrmQuickChart::edtWKNKey(QKeyEvent* e) {
    // Uses the same threshold setHeight uses to hide the grid.
    const bool gridShown = height() >= kGridVisibleHeight;
    switch (e->key()) {
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enter();
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // While the grid is hidden, the edit handles these keys itself.
            if (!gridShown) return false;
            moveGrid(e->key() == Qt::Key_PageUp     ? -10
                     : e->key() == Qt::Key_PageDown ? 10
                     : e->key() == Qt::Key_Up       ? -1
                                                    : 1);
            return true;
        case Qt::Key_Backspace:
            // Backspace reaches the edit, and the textChanged that follows reruns the search.
            return false;
        default:
            break;
    }
    const QString text = e->text();
    // Keys without a printable character pass through to the edit.
    if (text.isEmpty() || !text[0].isPrint()) return false;
    const std::string current = edtWKN_->text().toStdString();
    // The mode changes before the text does, so that the search that follows takes it.
    return !acceptTypedKey(current, false, text[0].unicode(), nameMode_);
}

bool TfrmQuickChart::gridKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // In the grid, the page keys return focus to the edit rather than paging.
            focusEdit();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pick();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
    }
    const QString text = e->text();
    // A key that would open the quick chart is moved to the edit, and appended only if
    // acceptTypedKey allows it. Focus goes to the edit either way, so typing continues the search.
    if (text.size() == 1 && opensQuickChart(text[0].unicode())) {
        if (acceptTypedKey(edtWKN_->text().toStdString(), false, text[0].unicode(), nameMode_))
            edtWKN_->setText(edtWKN_->text() + text);
        focusEdit();
        return true;
    }
    return false;
}

bool TfrmQuickChart::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The handler's result decides whether the key is swallowed.
        if (watched == edtWKN_) return edtWKNKey(key);
        if (watched == grdWKNNames_) return gridKey(key);
    } else if (event->type() == QEvent::Hide && watched == cbloPlatz_->view()) {
        focusEdit();  // the place box closed
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Enter, pick, master record -------------------------------------------------------------------------

void TfrmQuickChart::enter() {
    const std::string text = edtWKN_->text().toStdString();
    // enterAction chooses from the found flag, the current row and the text.
    switch (enterAction(found_, gridRow(), text)) {
        case EnterAction::Pick:
            pick();
            return;
        case EnterAction::AskServer:
            // The optional is dereferenced unchecked, so this relies on AskServer coming only for
            // text that wknOfText turns into a number.
            offerMasterRecord(*wknOfText(text));
            return;
        case EnterAction::Nothing:
            return;
    }
}

void TfrmQuickChart::offerMasterRecord(std::int32_t wkn) {
    client::LastQuote quote;
    const protocol::Status s =
        prices_.readLastQuote(static_cast<std::uint32_t>(wkn), static_cast<std::uint16_t>(platz()), quote);
    // 200: the series is there, its last day just holds no quote.
    if (s != protocol::kStatusOk && s != protocol::kStatusNoQuote) return;
    // Keeps changeEvent from closing the window while the message box or dialog holds activation.
    modal_ = true;
    const MsgAnswer answer =
        messageBox("", kCreateMasterRecordText, MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No);
    bool saved = false;
    if (answer == MsgAnswer::Yes) {
        db::TTable stamm(data_.master);
        // The dialog opens only if the table opens and beginMasterRecord succeeds; otherwise saved
        // stays false.
        if (db::ok(stamm.open("WKNStamm.DB")) && beginMasterRecord(stamm, wkn)) {
            TfrmWKNStammEdit dialog(stamm, data_.loLand, data_.loIndex, data_.loBranche, this);
            if (dialog.exec() == QDialog::Accepted) {
                const db::DbStatus posted = stamm.post();
                saved = db::ok(posted);
                if (!saved) {
                    // The failed record is cancelled before the warning shows the database's
                    // reason.
                    stamm.cancel();
                    (void)messageBox("",
                                     std::string("Der Stammdatensatz kann nicht gespeichert werden: ") +
                                         db::describe(posted),
                                     MsgIcon::Warning);
                }
            } else {
                // Leaving the dialog without saving cancels the record.
                stamm.cancel();
            }
        }
    }
    // Cleared on every path before the window can be deactivated again by the user.
    modal_ = false;
    // Unsaved: the window stays open with focus back in the edit for more typing.
    if (!saved) {
        activateWindow();
        focusEdit();
        return;
    }
    // Reloads and resets so the new record is listed, reruns the search on the same text to make
    // it current, then picks it.
    search_.Reload();
    model_->reset();
    edtWKNChange();
    pick();
}

void TfrmQuickChart::pick() {
    const int row = gridRow();
    // With no valid row nothing is chosen and the window stays open.
    if (row < 0 || row >= model_->rowCount()) return;
    chosenPlatz_ = platz();
    chosenWKN_ = search_.Rows()[static_cast<std::size_t>(row)].wkn;
    // The window goes first: a receiver may open a chart window that takes the focus.
    close();
    // Only receivers 1 and 2 are routed. Any other value, or an unset callback, just closes the
    // window.
    if (receiver_ == 1 && receivers_.addWKNToList) receivers_.addWKNToList(chosenWKN_, chosenPlatz_);
    if (receiver_ == 2 && receivers_.addWKNToQuickList)
        receivers_.addWKNToQuickList(chosenWKN_, chosenPlatz_);
}

void TfrmQuickChart::changeEvent(QEvent* event) {
    // Activating another window closes this one; isVisible skips the deactivation that the close
    // itself causes, and modal_ exempts the form's own dialogs.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !modal_) close();
    QWidget::changeEvent(event);
}

}  // namespace tessaro::charting
