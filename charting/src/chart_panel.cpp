/*
 * TChartPanel is a Qt widget that keeps an off-screen picture of a page of chart frames and copies
 * it to the screen in paintEvent. A ChartPipeline, given the panel as its PipelineHost, paints
 * into that picture through PageStarts, DrawFrame and PageDrawn, while GUI-side methods change the
 * date window, the page, how the charts look and the cursor. Painting into picture_ happens under
 * pictureMutex_, and settings changes go through redraw, which stops the display thread, repaints
 * under the lock and resumes it. The day cursor and the date selection are vertical lines whose
 * underlying pixel columns are saved first, so they can be taken off again without a repaint.
 */
#include "charting/chart_panel.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

#include "charting/date_axis.h"
#include "paint_helpers.h"

namespace tessaro::charting {

using paint::fill;
using paint::textOut;

namespace {

// A vertical line in a pen (its style) from y1 to y2, both included.
void penLine(QPainter& p, const QPen& pen, int x, int y1, int y2) {
    // Nothing is drawn for an empty range or an invisible pen, and a one-pixel range is drawn as a
    // point.
    if (y2 < y1 || pen.style() == Qt::NoPen) return;
    p.setPen(pen);
    if (y1 == y2)
        p.drawPoint(x, y1);
    else
        p.drawLine(x, y1, x, y2);
}

}  // namespace

// A function-local static shared by every panel: the scale new panels start with, where 2 means
// logarithmic.
int& TChartPanel::SharedScaleDefault() {
    static int scale = 1;
    return scale;
}

TChartPanel::TChartPanel(ChartPanelSources sources, ChartPanelHost& host, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), host_(host) {
    // The creation day is kept in today_ because SetLastDays later measures the window from it,
    // not from the current date.
    const LocalTime now = sources_.clock.now();
    today_ = now.day;
    currentYear_ = dateFromDay(today_).year;
    endDay_ = lastCompleteDay(now);
    // paintEvent covers every pixel from picture_ or with the button face, so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
    // Every frame slot up to kMaxFrames exists from the start; page and frame-count changes only
    // bind rows to these slots.
    for (int i = 0; i < kMaxFrames; ++i)
        frames_[static_cast<std::size_t>(i)] = std::make_unique<TChartFrame>(i);
    res_ = ChartResources::make(defaultChartLayout(), sources_.pens);
    // ctx_.res points at the member res_ itself, so it stays valid when res_ is later reassigned.
    ctx_.res = &res_;
    ctx_.logarithmic = SharedScaleDefault() == 2;
    pipeline_ =
        std::make_unique<ChartPipeline>(sources_.prices, sources_.models, static_cast<PipelineHost&>(*this));
}

TChartPanel::~TChartPanel() {
    // The threads end before anything they draw with goes.
    pipeline_.reset();
}

// ---- picture ------------------------------------------------------------------------------------------

QImage TChartPanel::Picture() const {
    // A deep copy, so the caller can keep the image after the lock is released while the pipeline
    // goes on painting.
    std::lock_guard lock(pictureMutex_);
    return picture_.copy();
}

FrameContext TChartPanel::Context() const {
    std::lock_guard lock(pictureMutex_);
    // Copied under the lock, so the caller gets one consistent snapshot even while a pipeline
    // thread paints.
    return ctx_;
}

// Adds the pipeline's indicator readiness and show mode, which ctx_ does not hold, to a copy of
// ctx_; frames are drawn with this copy.
FrameContext TChartPanel::drawingContext() const {
    FrameContext c = ctx_;
    c.indicatorsReady = pipeline_->IndicatorsReady();
    c.showMode = pipeline_->Mode();
    return c;
}

void TChartPanel::requestUpdate() {
    // Queued, so update() runs on the widget's thread even when a pipeline thread calls this.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

void TChartPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The lock keeps a pipeline thread from painting into picture_ while it is copied out; before
    // the first layout the picture is null and the plain button face is shown.
    std::lock_guard lock(pictureMutex_);
    if (picture_.isNull())
        p.fillRect(rect(), res_.buttonFace);
    else
        p.drawImage(0, 0, picture_);
}

// Runs fn with the display thread stopped and picture_ locked, so fn can paint without racing it;
// the display is resumed only if it was running beforehand.
template <class Fn>
void TChartPanel::redraw(Fn&& fn) {
    // Read before StopDisplay, which leaves the display idle.
    const bool displayRan = !pipeline_->Display().Idle();
    pipeline_->StopDisplay();
    {
        std::lock_guard lock(pictureMutex_);
        fn();
    }
    if (displayRan) pipeline_->ResumeDisplay(false);
    update();
}

void TChartPanel::RunStarted() {
    // Queued to the widget's thread, whichever thread reports that the run started.
    QMetaObject::invokeMethod(
        this, [this] { host_.StatusTimerNeeded(); }, Qt::QueuedConnection);
}

// ---- layout ---------------------------------------------------------------------------------------------

void TChartPanel::buildResources(const ChartLayout& layout) {
    // Locked because paintEvent and Context read res_ and ctx_ from other threads.
    std::lock_guard lock(pictureMutex_);
    res_ = ChartResources::make(layout, sources_.pens);
    ctx_.res = &res_;
    ctx_.g = panelGeometry(res_.measure());
    // A layout chart type outside 1..4 is clamped, e.g. 7 becomes 4 and 0 becomes 1.
    ctx_.chartType = static_cast<ChartType>(std::clamp(layout.chartType, 1, 4));
}

// The caller holds pictureMutex_. Horizontal layout follows width and day count, vertical layout
// follows height and frame count.
void TChartPanel::layoutAll() {
    ctx_.width = width();
    ctx_.dayCount = pipeline_->Axis().dayCount;
    ctx_.h = horizontalLayout(ctx_.g, width(), ctx_.dayCount);
    ctx_.v = verticalLayout(ctx_.g, height(), pipeline_->FrameCount());
    lastLayoutHeight_ = height();
    // Recreated only on a size change, and at least 1x1 so a zero-sized widget still has a
    // non-null picture.
    if (picture_.size() != size())
        picture_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    // One saved column per cursor line, as tall as the picture; after a height change the saved
    // pixels no longer fit, so the cursor counts as not drawn and removeCursor will not paste them
    // back.
    if (saveUnder_.height() != picture_.height()) {
        saveUnder_ = QImage(2, picture_.height(), QImage::Format_RGB32);
        selectionUnder_ = QImage(2, picture_.height(), QImage::Format_RGB32);
        cursorDrawn_ = false;
    }
}

void TChartPanel::resizeEvent(QResizeEvent*) {
    // With no list open there are no charts: the picture is only resized and filled, and the
    // pipeline is left alone.
    if (!listOpen_) {
        std::lock_guard lock(pictureMutex_);
        picture_ = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
        picture_.fill(res_.buttonFace);
        return;
    }
    redraw([this] {
        layoutAll();
        renderAll();
    });
}

// ---- drawing --------------------------------------------------------------------------------------------

void TChartPanel::drawBorders(QPainter& p) {
    // The button face everywhere outside the frames and the date bar (which paint every pixel of
    // their own), then a sunken border around each.
    const int w = width(), h = height(), right = w - 4;
    fill(p, 0, 0, 4, h, res_.buttonFace);
    fill(p, right, 0, w, h, res_.buttonFace);
    int y = 0;
    // y follows the bottom of the previous frame, so each fill covers exactly the gap above the
    // next frame.
    for (int i = 0; i < pipeline_->FrameCount(); ++i) {
        const FrameBand b = frameBand(ctx_.g, ctx_.v, i);
        fill(p, 4, y, right, b.top, res_.buttonFace);
        y = b.frameBottom;
    }
    const int dateTop = ctx_.v.dateBarTop, dateBottom = dateTop + ctx_.g.dateBarHeight;
    fill(p, 4, y, right, dateTop, res_.buttonFace);
    fill(p, 4, dateBottom, right, h, res_.buttonFace);
    // Two pixels of shadow above and to the left, two of highlight below and to the right.
    auto sunken = [&](int top, int bottom) {
        fill(p, 2, top - 2, right + 2, top, res_.buttonShadow);
        fill(p, 2, top, 4, bottom, res_.buttonShadow);
        fill(p, 2, bottom, right + 2, bottom + 2, res_.buttonHighlight);
        fill(p, right, top, right + 2, bottom, res_.buttonHighlight);
    };
    for (int i = 0; i < pipeline_->FrameCount(); ++i) {
        const FrameBand b = frameBand(ctx_.g, ctx_.v, i);
        sunken(b.top, b.frameBottom + 1);
    }
    sunken(dateTop, dateBottom);
}

// Repaints the whole picture from the current state; the caller holds pictureMutex_. Data windows
// and cursor go over the frames, and the grid is ANDed in last, only once the display thread has
// drawn every frame; otherwise PageDrawn adds it later.
void TChartPanel::renderAll() {
    if (picture_.isNull()) return;
    QPainter p(&picture_);
    drawBorders(p);
    drawDateBar(p);
    const FrameContext c = drawingContext();
    const int drawn = pipeline_->DrawProgress();
    for (int i = 0; i < pipeline_->FrameCount(); ++i) {
        TChartFrame& f = *frames_[static_cast<std::size_t>(i)];
        // Frames the display thread has not reached yet show their row as it stands.
        f.BindRow(*pipeline_->List(), i < drawn ? f.Row() : pipeline_->RowOfFrame(i), c);
        f.Layout(c);
        f.DrawBackground(p, c);
        f.DrawContent(p, c);
    }
    // The frames painted over the old cursor lines, so the saved columns are stale; clearing the
    // flag keeps placeCursor from pasting them back.
    cursorDrawn_ = false;
    drawDataWindows(p);
    // The print look draws no cursor.
    if (!cursorHidden_ && !printLook_) placeCursor(p);
    if (drawn >= pipeline_->FrameCount()) drawGrid(p);
}

// Draws the page with every frame unbound and empty, and no grid.
void TChartPanel::renderEmpty() {
    if (picture_.isNull()) return;
    QPainter p(&picture_);
    drawBorders(p);
    drawDateBar(p);
    const FrameContext c = drawingContext();
    for (int i = 0; i < pipeline_->FrameCount(); ++i) {
        TChartFrame& f = *frames_[static_cast<std::size_t>(i)];
        f.Unbind();
        f.Layout(c);
        f.DrawEmpty(p, c);
    }
    cursorDrawn_ = false;
    if (!cursorHidden_) placeCursor(p);
}

// Locks itself, since the pipeline calls it when a page begins.
void TChartPanel::PageStarts() {
    std::lock_guard lock(pictureMutex_);
    layoutAll();
    renderEmpty();
}

// The caller holds pictureMutex_. Repaints one frame with its data window; if the cursor lines are
// up, the pixels under them in this frame are saved again, so a later removeCursor restores the
// new chart and not the old one.
void TChartPanel::drawFrame(QPainter& p, int position, int row) {
    const FrameContext c = drawingContext();
    TChartFrame& f = *frames_[static_cast<std::size_t>(position)];
    f.BindRow(*pipeline_->List(), row, c);
    f.Layout(c);
    f.DrawBackground(p, c);
    f.DrawContent(p, c);
    f.DrawDataWindow(p, c, cursorIndex_.load(std::memory_order_relaxed));
    if (cursorDrawn_) {
        // The frame was painted over its part of the cursor lines: take the new pixels under them
        // and draw the lines again there.
        const int top = cursorTop(position), bottom = cursorBottom(position);
        // Only the rows between this frame's cursor top and bottom are refreshed; saved pixels of
        // other frames stay as they were.
        for (int y = top; y <= bottom && y < picture_.height(); ++y) {
            if (savedLeft_ >= 0) saveUnder_.setPixel(0, y, picture_.pixel(savedLeft_, y));
            if (savedRight_ >= 0) saveUnder_.setPixel(1, y, picture_.pixel(savedRight_, y));
        }
        drawCursorLines(p, position, position + 1);
    }
}

// Ignored while no list is open or before the picture exists; the lock is released before the
// repaint is queued.
void TChartPanel::DrawFrame(int position, int row) {
    {
        std::lock_guard lock(pictureMutex_);
        if (picture_.isNull() || !listOpen_) return;
        QPainter p(&picture_);
        drawFrame(p, position, row);
    }
    requestUpdate();
}

// Called once the page is drawn: the grid goes over all frames.
void TChartPanel::PageDrawn() {
    {
        std::lock_guard lock(pictureMutex_);
        if (picture_.isNull() || !listOpen_) return;
        QPainter p(&picture_);
        drawGrid(p);
    }
    requestUpdate();
}

// Each frame's data window shows the values at the cursor's day, followed by the date readout.
void TChartPanel::drawDataWindows(QPainter& p) {
    const FrameContext c = drawingContext();
    for (int i = 0; i < pipeline_->FrameCount(); ++i)
        frames_[static_cast<std::size_t>(i)]->DrawDataWindow(p, c,
                                                             cursorIndex_.load(std::memory_order_relaxed));
    drawDateReadout(p);
}

// The caller holds pictureMutex_; nothing is drawn when gridVisible rejects the layout.
void TChartPanel::drawGrid(QPainter& p) {
    const DateAxis& axis = pipeline_->Axis();
    if (!gridVisible(ctx_.h, axis.gridDays)) return;
    p.save();
    // Combined with the picture by a bitwise AND: the grid never covers chart lines.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    for (int i = 0; i < pipeline_->FrameCount(); ++i) {
        const int top = cursorTop(i), bottom = cursorBottom(i);
        // Grid lines run per frame between the cursor rows, so titles and the gaps between frames
        // stay clear.
        for (int g : axis.gridDays) penLine(p, res_.verticalGrid, gridLineX(ctx_.h, g), top, bottom);
    }
    p.restore();
}

// Row 1 carries the day numbers, row 2 the caption, weekday names or fifth-day numbers, row 3 the
// month names. Labels are clipped to the strip between the axis column and dataLeft so they never
// reach the readout.
void TChartPanel::drawDateBar(QPainter& p) {
    const PanelGeometry& g = ctx_.g;
    const HorizontalLayout& h = ctx_.h;
    const DateAxis& axis = pipeline_->Axis();
    const int top = ctx_.v.dateBarTop, bottom = top + g.dateBarHeight;
    const int row1 = top, row2 = top + g.dateRowHeight, row3 = top + 2 * g.dateRowHeight;

    fill(p, 4, top, g.axisWidth, bottom, res_.dateBackground);
    QFont plain = res_.dateFont;
    p.setFont(plain);
    p.setPen(Qt::black);
    textOut(p, 10, row2, QStringLiteral("Datum"));
    fill(p, g.axisWidth, top, g.axisWidth + 1, bottom, res_.axisPen);

    fill(p, g.axisWidth + 1, top, h.dataLeft, bottom, res_.dateBackground);
    p.save();
    p.setClipRect(QRect(g.axisWidth + 1, top, std::max(h.dataLeft - g.axisWidth - 1, 0), g.dateBarHeight));
    // The plan picks how dense labels and ticks are from the label width against the width of one
    // day.
    const DateBarPlan plan = dateBarPlan(g.dayLabelWidth, h.dayWidth);
    auto tick = [&](int i) { fill(p, h.dayX(i), top, h.dayX(i) + 1, top + 5, res_.datePen); };
    // The index of the first day whose weekdayCode is 2; fifth-day labels and ticks count from it,
    // e.g. with firstMonday 3 at days 3, 8 and 13. If no day matches, it ends at dayCount and no
    // fifth-day marks appear.
    int firstMonday = 0;
    while (firstMonday < axis.dayCount &&
           weekdayCode(axis.dayLabels[static_cast<std::size_t>(firstMonday)].day) != 2)
        ++firstMonday;
    p.setPen(res_.dateText);
    for (int i = 0; i < axis.dayCount; ++i) {
        const DayLabel& d = axis.dayLabels[static_cast<std::size_t>(i)];
        const int x = h.dayX(i) - g.halfDigits;
        if (plan.dayTicks) tick(i);
        if (plan.everyDayLabels) {
            textOut(p, x, row1, QString::fromStdString(d.dd));
            textOut(p, x, row2, QString::fromStdString(d.ddd));
        }
        const bool fifth = i >= firstMonday && (i - firstMonday) % 5 == 0;
        if (plan.fifthDayLabels && fifth) textOut(p, x, row2, QString::fromStdString(d.dd));
        if (plan.fifthDayTicks && fifth) tick(i);
    }
    if (plan.monthLabels) {
        QFont bold = res_.dateFont;
        bold.setBold(true);
        p.setFont(bold);
        for (int m = 0; m < axis.monthCount; ++m) {
            const MonthLabel& label = axis.monthLabels[static_cast<std::size_t>(m)];
            // The first month label is left out when firstMonthLabelFits reports it does not fit
            // before the second label's position.
            if (m == 0 && !firstMonthLabelFits(g.dayLabelWidth, h.dayWidth, axis.monthLabels[1].index))
                continue;
            textOut(p, h.dayX(label.index) - g.halfDigits, row3, QString::fromStdString(label.text));
        }
    }
    p.restore();
    // The readout is drawn after restore, outside the clip.
    drawDateReadout(p);
}

// Fills the area right of dataLeft and writes the cursor's date there; on an empty axis only the
// background is drawn.
void TChartPanel::drawDateReadout(QPainter& p) {
    const int top = ctx_.v.dateBarTop, bottom = top + ctx_.g.dateBarHeight;
    const int left = ctx_.h.dataLeft;
    fill(p, left, top, left + 1, bottom, res_.axisPen);
    fill(p, left + 1, top, width() - 4, bottom, res_.titleBackground);
    const DateAxis& axis = pipeline_->Axis();
    if (axis.dayCount == 0) return;
    // Clamped, so an index left over from a longer axis still names a day of this one.
    const int k = std::clamp(cursorIndex_.load(std::memory_order_relaxed), 0, axis.dayCount - 1);
    p.setFont(res_.dataFont);
    p.setPen(res_.dataText);
    textOut(p, left + 4, top + ctx_.g.dateRowHeight,
            QString::fromStdString(formatDay(axis.dayLabels[static_cast<std::size_t>(k)].day, "dd.mm.yy")));
}

// ---- cursor ---------------------------------------------------------------------------------------------

int TChartPanel::cursorTop(int frame) const {
    // Five pixels below the frame's title.
    return frameBand(ctx_.g, ctx_.v, frame).top + ctx_.g.titleHeight + 5;
}

int TChartPanel::cursorBottom(int frame) const {
    const FrameBand b = frameBand(ctx_.g, ctx_.v, frame);
    // FrameHeight - TitleHeight - 9 pixels from the top, kept inside the frame.
    return std::min(b.top + ctx_.v.frameHeight - 5, b.frameBottom - 1);
}

// Columns are clamped into the picture so pixel() stays in range; the whole height is saved so
// removeCursor can paste full columns.
void TChartPanel::saveColumns(int left, int right) {
    savedLeft_ = std::clamp(left, 0, picture_.width() - 1);
    savedRight_ = std::clamp(right, 0, picture_.width() - 1);
    for (int y = 0; y < picture_.height(); ++y) {
        saveUnder_.setPixel(0, y, picture_.pixel(savedLeft_, y));
        saveUnder_.setPixel(1, y, picture_.pixel(savedRight_, y));
    }
}

// Lines are drawn only within each frame's cursor rows, leaving titles and gaps untouched.
void TChartPanel::drawCursorLines(QPainter& p, int fromFrame, int toFrame) {
    for (int i = fromFrame; i < toFrame; ++i) {
        penLine(p, res_.selection, savedLeft_, cursorTop(i), cursorBottom(i));
        penLine(p, res_.selection, savedRight_, cursorTop(i), cursorBottom(i));
    }
}

// Does nothing when no cursor is up; painting that covers the lines must therefore clear
// cursorDrawn_ rather than let stale columns be pasted.
void TChartPanel::removeCursor(QPainter& p) {
    if (!cursorDrawn_) return;
    p.drawImage(savedLeft_, 0, saveUnder_, 0, 0, 1, saveUnder_.height());
    p.drawImage(savedRight_, 0, saveUnder_, 1, 0, 1, saveUnder_.height());
    cursorDrawn_ = false;
}

// The caller holds pictureMutex_. The index is clamped and stored back, so moves past either end
// do not pile up: with 60 days and index 59, a +1 gives 60, clamped back to 59; with no days it is
// 0.
void TChartPanel::placeCursor(QPainter& p) {
    removeCursor(p);
    const int days = pipeline_->Axis().dayCount;
    const int index = std::clamp(cursorIndex_.load(std::memory_order_relaxed), 0, std::max(days - 1, 0));
    cursorIndex_.store(index, std::memory_order_relaxed);
    const CursorColumns cols = cursorColumns(ctx_.h, index);
    saveColumns(cols.left, cols.right);
    drawCursorLines(p, 0, pipeline_->FrameCount());
    cursorDrawn_ = true;
    drawDataWindows(p);
}

// delta may be negative; a hidden cursor is shown again.
void TChartPanel::MoveCursor(int delta) {
    if (!listOpen_) return;
    cursorIndex_.fetch_add(delta, std::memory_order_relaxed);
    cursorHidden_ = false;
    {
        std::lock_guard lock(pictureMutex_);
        QPainter p(&picture_);
        placeCursor(p);
    }
    update();
}

// ---- date window ----------------------------------------------------------------------------------------

void TChartPanel::SetLastDays(int n) {
    // The creation day, not the current date; the time of day is the current one.
    const LocalTime now = sources_.clock.now();
    // Made on one day and used the next, the window still ends from the creation day, only with
    // today's clock time.
    endDay_ = lastCompleteDay(LocalTime{today_, now.hour, now.minute, now.second});
    startDay_ = startForLastDays(endDay_, n);
    SetDateRange();
}

// Starts the new window with the cursor on its first day.
void TChartPanel::SetDateRange() {
    if (!listOpen_) return;
    cursorIndex_.store(0, std::memory_order_relaxed);
    startDay_ = moveStartOffWeekend(startDay_);
    DateAxis axis = buildDateAxis(startDay_, endDay_, currentYear_);
    {
        std::lock_guard lock(pictureMutex_);
        QPainter p(&picture_);
        removeCursor(p);
    }
    pipeline_->NewDateWindow(std::move(axis));  // stops the threads, clears the rows, starts again
    update();
    // The host is told only after the pipeline has the new axis.
    host_.DateWindowChanged();
}

// ---- list and page --------------------------------------------------------------------------------------

void TChartPanel::OpenList(std::int32_t listId, int frameCount, int pageStart, int /*securityCount*/,
                           const ChartLayout& layout) {
    // The display stops before res_ is rebuilt, since frames draw with it.
    pipeline_->StopDisplay();
    buildResources(layout);
    startDay_ = startForLastDays(endDay_, periodDays_);
    DateAxis axis = buildDateAxis(startDay_, endDay_, currentYear_);
    // The cursor starts on the last day but stays hidden until the user places it.
    cursorIndex_.store(std::max(axis.dayCount - 1, 0), std::memory_order_relaxed);
    cursorHidden_ = true;
    auto rows =
        std::make_shared<const std::vector<ChartListRow>>(sources_.rows.rows(listId, sources_.indexName));
    {
        // Old bindings are dropped under the lock, so no paint sees frames tied to the previous
        // list.
        std::lock_guard lock(pictureMutex_);
        for (auto& f : frames_) f->Unbind();
        cursorDrawn_ = false;
        listOpen_ = true;
    }
    showModeSetting_ = 0;
    // The page is drawn empty (PageStarts) before the display thread draws its charts.
    pipeline_->OpenList(listId, layout.modelId, std::move(rows), pageStart, frameCount, std::move(axis));
    newPageShown();
}

// Clamps n to 1..kMaxFrames. When growing onto a row that is not loaded, it waits in 50 ms steps
// while handling non-input events so the window still paints.
void TChartPanel::SetFrameCount(int n) {
    if (!listOpen_) return;
    n = std::clamp(n, 1, kMaxFrames);
    const int lastRow = pipeline_->PageStart() + n - 1;
    if (n > pipeline_->FrameCount() && lastRow < pipeline_->List()->EntryCount() &&
        !pipeline_->List()->IsLoaded(lastRow)) {
        const auto& rows = *pipeline_->Rows();
        // The security of the awaited row, e.g. row 13 with three rows per security is security 4,
        // whose title goes into the status text.
        const int s = lastRow / pipeline_->List()->RowsPerSecurity();
        host_.SetStatusText(
            QStringLiteral("Lade Kursdaten ") +
            QString::fromStdString(static_cast<std::size_t>(s) < rows.size() ? rowTitle(rows[s]) : ""));
        // A row that never arrives must not hold the window: a loading thread that has stopped is
        // started again (it reads only what is missing).
        while (!pipeline_->List()->IsLoaded(lastRow)) {
            if (pipeline_->Loading().Suspended()) (void)pipeline_->StartLoading();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        host_.SetStatusText(QString());
    }
    // The new minimum height can grow the widget; the host then moves the window up by the growth.
    const int before = height();
    redraw([&] {
        // Runs with the display stopped, so the pipeline's page and ctx_.v change together.
        pipeline_->SetPage(pipeline_->PageStart(), n);
        ctx_.v = verticalLayout(ctx_.g, height(), n);
        // Frames drawn so far keep their binding; the new last frame is bound here.
        renderAll();
    });
    setMinimumHeight(minimumPanelHeight(ctx_.g, n));
    if (height() > before) host_.MoveWindowUp(height() - before);
}

// The cursor is taken off before the pipeline switches page, because the frames under it get
// repainted.
void TChartPanel::ShowPage(int row) {
    if (!listOpen_) return;
    {
        std::lock_guard lock(pictureMutex_);
        QPainter p(&picture_);
        removeCursor(p);
    }
    const bool drawnAtOnce = pipeline_->ShowPage(row);
    // If the page was not drawn at once, the status text tells the user data is being read.
    if (!drawnAtOnce) host_.SetStatusText(QStringLiteral("Lese Kursdaten"));
    {
        std::lock_guard lock(pictureMutex_);
        QPainter p(&picture_);
        drawDataWindows(p);
        if (!cursorHidden_) placeCursor(p);
    }
    update();
}

void TChartPanel::GotoSecurity(int security) {
    if (!listOpen_) return;
    // In ChartPlusIndicators mode each security fills FrameCount rows, so security 3 with 4 frames
    // starts at row 12; otherwise the page starts at the security's own row.
    const int start =
        pipeline_->Mode() == ShowMode::ChartPlusIndicators ? security * pipeline_->FrameCount() : security;
    ShowPage(host_.LimitPageStart(start));
}

void TChartPanel::SetSortIndex(const std::string& indexName) {
    // Stored even with no list open, so the next OpenList sorts by it.
    sources_.indexName = indexName;
    if (!listOpen_) return;
    pipeline_->Resort(std::make_shared<const std::vector<ChartListRow>>(
        sources_.rows.rows(pipeline_->ListId(), sources_.indexName)));
}

// ---- how the charts look --------------------------------------------------------------------------------

void TChartPanel::SetChartType(int type) {
    // Out-of-range types are clamped as in buildResources.
    const auto t = static_cast<ChartType>(std::clamp(type, 1, 4));
    redraw([&] {
        ctx_.chartType = t;
        if (listOpen_) renderAll();
    });
}

void TChartPanel::SetShowVolume(bool on) {
    redraw([&] {
        ctx_.showVolume = on;
        if (listOpen_) renderAll();
    });
}

// Only frame titles are recoloured; the caller holds the lock through redraw.
void TChartPanel::recolourTitles() {
    QPainter p(&picture_);
    const FrameContext c = drawingContext();
    for (int i = 0; i < pipeline_->FrameCount(); ++i)
        frames_[static_cast<std::size_t>(i)]->UpdateTitleColour(p, c, *pipeline_->List());
}

void TChartPanel::SetMarkBuy(bool on) {
    redraw([&] {
        ctx_.markBuy = on;
        if (listOpen_) recolourTitles();
    });
}

void TChartPanel::SetMarkSell(bool on) {
    redraw([&] {
        ctx_.markSell = on;
        if (listOpen_) recolourTitles();
    });
}

void TChartPanel::SetScale(int scale) {
    redraw([&] {
        ctx_.logarithmic = scale == 2;
        if (!listOpen_) return;
        QPainter p(&picture_);
        const FrameContext c = drawingContext();
        const int frames = pipeline_->Mode() == ShowMode::ChartPlusIndicators ? 1 : pipeline_->FrameCount();
        for (int i = 0; i < frames && i < pipeline_->DrawProgress(); ++i) {
            TChartFrame& f = *frames_[static_cast<std::size_t>(i)];
            f.ComputeLogScale(c);
            f.Layout(c);
            f.DrawBackground(p, c);
            f.DrawContent(p, c);
        }
        cursorDrawn_ = false;
        if (!cursorHidden_) placeCursor(p);
        if (pipeline_->DrawProgress() >= pipeline_->FrameCount()) drawGrid(p);
    });
}

void TChartPanel::SetPrintLook(bool on) {
    // Returning on no change keeps screenRes_ from being overwritten with the whitened set.
    if (on == printLook_) return;
    redraw([&] {
        printLook_ = on;
        if (on) {
            // The screen colours are kept so switching the print look off restores them exactly.
            screenRes_ = res_;
            for (QColor* c :
                 {&res_.dateBackground, &res_.titleBackground, &res_.axisBackground, &res_.plotBackground,
                  &res_.dataBackground, &res_.buttonFace, &res_.markedBuyTitle, &res_.markedSellTitle})
                *c = Qt::white;
        } else {
            res_ = screenRes_;
        }
        if (listOpen_) renderAll();
    });
}

// ---- modes and models -----------------------------------------------------------------------------------

int TChartPanel::ShowIndicators() {
    // Returns 0 with no list open, otherwise the pipeline's count.
    if (!listOpen_) return 0;
    host_.SetStatusText(QStringLiteral("Berechne Indikatoren ..."));
    const int n = pipeline_->ShowIndicators();  // the page becomes the security's n + 1 rows
    newPageShown();
    return n;
}

void TChartPanel::ShowChartsOnly(int pageStart, int frameCount) {
    if (!listOpen_) return;
    pipeline_->ShowChartsOnly(pageStart, frameCount);
    newPageShown();
}

// The minimum height follows the pipeline's frame count for the page just shown.
void TChartPanel::newPageShown() {
    setMinimumHeight(minimumPanelHeight(ctx_.g, pipeline_->FrameCount()));
    update();
}

// With checkOnly it only reports whether a match exists from the current page start. Otherwise it
// jumps to the found security, then searches again from the new page start and returns that
// result.
bool TChartPanel::findSignal(bool (TDisplayList::*find)(int, int&) const, bool checkOnly) {
    if (!listOpen_) return false;
    int security = 0;
    if (!checkOnly) {
        if (!(pipeline_->List()->*find)(pipeline_->PageStart(), security)) return false;
        GotoSecurity(security);
    }
    return (pipeline_->List()->*find)(pipeline_->PageStart(), security);
}

bool TChartPanel::NextBuy(bool checkOnly) { return findSignal(&TDisplayList::FindNextBuy, checkOnly); }
bool TChartPanel::PriorBuy(bool checkOnly) { return findSignal(&TDisplayList::FindPriorBuy, checkOnly); }
bool TChartPanel::NextSell(bool checkOnly) { return findSignal(&TDisplayList::FindNextSell, checkOnly); }
bool TChartPanel::PriorSell(bool checkOnly) { return findSignal(&TDisplayList::FindPriorSell, checkOnly); }

void TChartPanel::ModelChanged(std::int32_t modelId) {
    // The host is told of the new model even while no list is open.
    host_.ListModelChanged(pipeline_->ListId(), modelId);
    if (!listOpen_) return;
    pipeline_->ModelReplaced(modelId);
    afterModelReplaced();
}

void TChartPanel::IndicatorsChanged() {
    if (!listOpen_) return;
    pipeline_->ModelReplaced(pipeline_->ModelId());
    afterModelReplaced();
}

// Only in ChartPlusIndicators mode does the frame count follow the model, so other modes need no
// new page.
void TChartPanel::afterModelReplaced() {
    if (pipeline_->Mode() != ShowMode::ChartPlusIndicators) return;
    // The security keeps its page; the frames follow the new number of shown indicators.
    newPageShown();
    host_.FrameCountChanged(pipeline_->FrameCount(), pipeline_->PageStart());
}

void TChartPanel::RestartIndicators() {
    if (!listOpen_) return;
    pipeline_->RestartIndicators();
}

void TChartPanel::AbortAll() { pipeline_->AbortAll(); }

// Only frame 0 is redrawn, and only if its row is loaded; the grid follows if the page is
// complete.
void TChartPanel::ShowSignalMarks() {
    if (!listOpen_ || pipeline_->Mode() != ShowMode::ChartPlusIndicators || !pipeline_->IndicatorsReady())
        return;
    redraw([this] {
        QPainter p(&picture_);
        const int row = pipeline_->RowOfFrame(0);
        if (row >= 0 && pipeline_->List()->IsLoaded(row)) {
            drawFrame(p, 0, row);
            if (pipeline_->DrawProgress() >= pipeline_->FrameCount()) drawGrid(p);
        }
    });
}

// ---- mouse ----------------------------------------------------------------------------------------------

void TChartPanel::drawSelectionLine(QPainter& p, int column, int x) {
    for (int y = 0; y < picture_.height(); ++y) selectionUnder_.setPixel(column, y, picture_.pixel(x, y));
    for (int i = 0; i < pipeline_->FrameCount(); ++i)
        penLine(p, res_.selection, x, cursorTop(i), cursorBottom(i));
}

void TChartPanel::restoreSelectionColumn(QPainter& p, int column, int x) {
    p.drawImage(x, 0, selectionUnder_, column, 0, 1, selectionUnder_.height());
}

// Right click opens the chart menu above dateLine and the period menu below it. A left click in
// the date bar resets the period or starts a range selection; in the plots it sets or hides the
// cursor.
void TChartPanel::mousePressEvent(QMouseEvent* event) {
    if (!listOpen_) return;
    const int x = static_cast<int>(event->position().x()), y = static_cast<int>(event->position().y());
    const int dateLine = height() - ctx_.g.dateBarHeight - 8;
    if (event->button() == Qt::RightButton) {
        host_.ShowPopup(y < dateLine ? PanelPopup::ChartMenu : PanelPopup::PeriodMenu,
                        event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (y >= dateLine) {
        if (x < ctx_.g.axisWidth + 1) {
            SetLastDays(host_.PeriodDays());
        } else if (x < ctx_.h.dataLeft - 1) {
            // The lines are taken off again from their saved columns: nothing else may paint meanwhile.
            selectionStoppedDisplay_ = !pipeline_->Display().Idle();
            pipeline_->StopDisplay();
            setCursor(Qt::SizeHorCursor);
            selecting_ = true;
            selectStart_ = x;
            selectX_ = -1;
            std::lock_guard lock(pictureMutex_);
            QPainter p(&picture_);
            drawSelectionLine(p, 0, x);
            update();
        }
        return;
    }
    if (x <= ctx_.g.axisWidth + 3) return;
    // When the host reports this, the whole picture is rendered again instead of only moving the
    // cursor.
    const bool repaintAll = host_.TakeDeactivated();
    if (x < ctx_.h.dataLeft) {
        cursorIndex_.store(ctx_.h.dayIndexAt(x), std::memory_order_relaxed);
        cursorHidden_ = false;
        if (repaintAll) {
            redraw([this] { renderAll(); });
        } else {
            std::lock_guard lock(pictureMutex_);
            QPainter p(&picture_);
            placeCursor(p);
            update();
        }
    } else if (!cursorHidden_) {
        // A click right of the plots hides the cursor and parks it on the last day.
        cursorIndex_.store(std::max(pipeline_->Axis().dayCount - 1, 0), std::memory_order_relaxed);
        cursorHidden_ = true;
        if (repaintAll) {
            redraw([this] { renderAll(); });
        } else {
            std::lock_guard lock(pictureMutex_);
            QPainter p(&picture_);
            removeCursor(p);
            drawDataWindows(p);
            update();
        }
    }
}

void TChartPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    const int x = static_cast<int>(event->position().x());
    // Only inside the strip between the axis column and dataLeft, and only when x changed.
    if (x <= ctx_.g.axisWidth + 1 || x >= ctx_.h.dataLeft - 1 || x == selectX_) return;
    std::lock_guard lock(pictureMutex_);
    QPainter p(&picture_);
    // The previous moving line is taken off before a new one is drawn, so each saved column holds
    // picture pixels and not a line.
    if (selectX_ >= 0) restoreSelectionColumn(p, 1, selectX_);
    selectX_ = -1;
    // The starting line stays where it is; the moving one follows inside the plots.
    if (x != selectStart_) {
        drawSelectionLine(p, 1, x);
        selectX_ = x;
    }
    update();
}

// Lines come off in reverse order of drawing, before the display resumes, so the saved columns
// still match the picture.
void TChartPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_ || event->button() != Qt::LeftButton) return;
    selecting_ = false;
    unsetCursor();
    const int end = selectX_ >= 0 ? selectX_ : selectStart_;
    {
        std::lock_guard lock(pictureMutex_);
        QPainter p(&picture_);
        if (selectX_ >= 0) restoreSelectionColumn(p, 1, selectX_);
        restoreSelectionColumn(p, 0, selectStart_);
    }
    update();
    if (selectionStoppedDisplay_) pipeline_->ResumeDisplay(false);
    const DateAxis& axis = pipeline_->Axis();
    // An invalid range leaves the date window as it was.
    const DayRange r = selectedRange(ctx_.h, axis.dayCount, selectStart_, end);
    if (!r.valid) return;
    startDay_ = axis.dayLabels[static_cast<std::size_t>(r.first)].day;
    endDay_ = axis.dayLabels[static_cast<std::size_t>(r.last)].day;
    SetDateRange();
    // The count includes both end days.
    host_.DateRangeSelected(endDay_ - startDay_ + 1);
}

void TChartPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!listOpen_) return;
    const int y = static_cast<int>(event->position().y());
    const int frames = pipeline_->FrameCount();
    // Clicks on or below the last frame's bottom four pixels are ignored.
    if (y >= frameBand(ctx_.g, ctx_.v, frames - 1).frameBottom - 4) return;
    // E.g. frameHeight 150 and y 320 give (320 - 4) / 150 = 2, the third frame.
    int frame = std::clamp((y - 4) / std::max(ctx_.v.frameHeight, 1), 0, frames - 1);
    if (pipeline_->Mode() == ShowMode::ChartPlusIndicators) frame = 0;
    const int row = pipeline_->RowOfFrame(frame);
    // Only loaded price rows report their security to the host.
    if (row < 0 || !pipeline_->List()->IsLoaded(row) || !pipeline_->List()->IsPriceRow(row)) return;
    host_.SecurityDoubleClicked(pipeline_->List()->Entry(row).WKN);
}

}  // namespace tessaro::charting
