// DocumentView: moving between pages, the page history, wheel and keys, auto-scroll, the note and page names.

#include "DocumentView.h"

#include "ViewReads.h"

#include "program/App.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Entries of the back history; beyond it the oldest jump is forgotten.
constexpr int navigationHistoryLimit = 100;
// Auto-scroll speeds 0-9 in pixels per second.
constexpr std::array<double, 10> navigationScrollSpeeds{0, 15, 30, 50, 80, 120, 170, 240, 330, 450};
// A stalled event loop never makes one auto-scroll step longer than this (seconds).
constexpr double navigationMaxScrollStep = 0.1;
constexpr int navigationScrollInterval = 16;
// One wheel notch.
constexpr int navigationNotch = 120;

} // namespace

void DocumentView::goToPage(int page)
{
    if (rows.isEmpty()) {
        return;
    }
    page = std::clamp(page, 0, pageCount() - 1);
    const int row = rowOf(page, 0);
    if (isContinuous()) {
        verticalScrollBar()->setValue(int(rows.at(row).top - 16));
    } else {
        showRow(row, false);
    }
    updateCurrentPage();
}

void DocumentView::jumpToPage(int page)
{
    if (rows.isEmpty()) {
        return;
    }
    page = std::clamp(page, 0, std::max(pageCount() - 1, 0));
    if (page == currentPage) {
        return;
    }
    backPages.append(currentPage);
    if (backPages.size() > navigationHistoryLimit) {
        backPages.removeFirst();
    }
    forwardPages.clear();
    goToPage(page);
    emit viewChanged();
}

void DocumentView::goBack()
{
    if (backPages.isEmpty()) {
        return;
    }
    forwardPages.append(currentPage);
    goToPage(backPages.takeLast());
    emit viewChanged();
}

void DocumentView::goForward()
{
    if (forwardPages.isEmpty()) {
        return;
    }
    backPages.append(currentPage);
    goToPage(forwardPages.takeLast());
    emit viewChanged();
}

void DocumentView::nextPage()
{
    const int row = rowOf(currentPage, 0);
    if (row + 1 < rows.size()) {
        goToPage(rows.at(row + 1).firstPage);
    }
}

void DocumentView::previousPage()
{
    const int row = rowOf(currentPage, -1);
    if (row > 0) {
        goToPage(rows.at(row - 1).firstPage);
    }
}

void DocumentView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if ((event->modifiers() & Qt::ControlModifier) || tool == dynamic) {
        fit = none;
        zoomAt(event->position().toPoint(), zoom * std::pow(1.1, dy / double(navigationNotch)));
        event->accept();
        return;
    }
    if (isContinuous()) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Paged layouts: wheeling on past a row's edge gathers until a whole notch
    // turns to the next or previous row.
    QScrollBar* bar = verticalScrollBar();
    const bool atEdge =
        (dy < 0 && bar->value() == bar->maximum()) || (dy > 0 && bar->value() == bar->minimum());
    if (!atEdge) {
        wheelCarry = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A wheel turned the other way starts afresh: what was gathered against
    // the document's first or last row must not hold back the way back.
    if ((wheelCarry < 0 && dy > 0) || (wheelCarry > 0 && dy < 0)) {
        wheelCarry = 0;
    }
    wheelCarry += dy;
    if (wheelCarry <= -navigationNotch && currentRow + 1 < rows.size()) {
        wheelCarry = 0;
        showRow(currentRow + 1, false);
    } else if (wheelCarry >= navigationNotch && currentRow > 0) {
        wheelCarry = 0;
        showRow(currentRow - 1, true);
    }
    event->accept();
}

void DocumentView::keyPressEvent(QKeyEvent* event)
{
    // A key acts on the lists of the page it concerns (Ctrl+A on the shown
    // page's objects or fields, a nudge of the selected link): one not held
    // yet is read with the window answering meanwhile.
    const ViewReads::Beside beside;
    const int key = event->key();
    if (isAutoScrolling()) {
        if (key == Qt::Key_Escape) {
            setAutoScroll(false);
            return;
        }
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            autoScrollSpeed = key - Qt::Key_0;
            showAutoScrollNote();
            return;
        }
        if (key == Qt::Key_Minus) {
            autoScrollDirection = -autoScrollDirection;
            showAutoScrollNote();
            return;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The arrow pointing the way of scrolling speeds up.
            const int way = key == Qt::Key_Down ? 1 : -1;
            autoScrollSpeed = std::clamp(autoScrollSpeed + (way == autoScrollDirection ? 1 : -1), 0, 9);
            showAutoScrollNote();
            return;
        }
        if (key == Qt::Key_Right) {
            nextPage();
            return;
        }
        if (key == Qt::Key_Left) {
            previousPage();
            return;
        }
    }
    // The editing areas and the tools: polygons, strokes, the selected annotation.
    if (toolKeyPress(event)) {
        return;
    }

    QScrollBar* horizontal = horizontalScrollBar();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Home:
        jumpToPage(0);
        return;
    case Qt::Key_End:
        showDocumentEnd();
        return;
    case Qt::Key_Left:
        if (horizontal->maximum() > horizontal->minimum() && horizontal->value() > horizontal->minimum()) {
            horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        } else {
            previousPage();
        }
        return;
    case Qt::Key_Right:
        if (horizontal->value() < horizontal->maximum()) {
            horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        } else {
            nextPage();
        }
        return;
    case Qt::Key_Up:
        stepUp(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        stepDown(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        stepUp(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        stepDown(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Space:
        if (shift) {
            stepUp(QAbstractSlider::SliderPageStepSub);
        } else {
            stepDown(QAbstractSlider::SliderPageStepAdd);
        }
        return;
    case Qt::Key_Escape:
        // The loupe first, then a running copy, then the selection.
        if (loupePage >= 0) {
            emit loupeDismissed();
            return;
        }
        if (copyState.active) {
            cancelCopy();
            return;
        }
        if (hasTextSelection()) {
            clearSelection();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void DocumentView::stepUp(QAbstractSlider::SliderAction action)
{
    QScrollBar* bar = verticalScrollBar();
    if (isContinuous() || bar->value() > bar->minimum()) {
        bar->triggerAction(action);
    } else {
        showRow(currentRow - 1, true);
    }
}

void DocumentView::stepDown(QAbstractSlider::SliderAction action)
{
    QScrollBar* bar = verticalScrollBar();
    if (isContinuous() || bar->value() < bar->maximum()) {
        bar->triggerAction(action);
    } else {
        nextPage();
    }
}

void DocumentView::showDocumentEnd()
{
    if (rows.isEmpty()) {
        return;
    }
    const int last = pageCount() - 1;
    QScrollBar* bar = verticalScrollBar();
    const bool lastRowShown = isContinuous() || currentRow == rowOf(last, currentRow);
    if (lastRowShown && bar->value() == bar->maximum()) {
        return;
    }
    jumpToPage(last);
    // The jump shows the top of the last page; its row may hold more below.
    if (isContinuous()) {
        bar->setValue(bar->maximum());
    } else {
        showRow(rowOf(last, currentRow), true);
    }
    updateCurrentPage();
}

bool DocumentView::isAutoScrolling() const
{
    return autoScrollTimer && autoScrollTimer->isActive();
}

void DocumentView::setAutoScroll(bool on)
{
    if (on == isAutoScrolling()) {
        return;
    }
    if (on) {
        if (!autoScrollTimer) {
            autoScrollTimer = new QTimer(this);
            autoScrollTimer->setInterval(navigationScrollInterval);
            connect(autoScrollTimer, &QTimer::timeout, this, &DocumentView::autoScrollTick);
        }
        autoScrollCarry = 0;
        autoScrollClock.restart();
        autoScrollTimer->start();
        showAutoScrollNote();
    } else {
        autoScrollTimer->stop();
        showNote(QStringLiteral("Auto-scroll off"), 1200);
    }
    emit autoScrollChanged(on);
}

void DocumentView::autoScrollTick()
{
    const double seconds = autoScrollClock.restart() / 1000.0;
    const double d = navigationScrollSpeeds.at(std::clamp(autoScrollSpeed, 0, 9)) * autoScrollDirection *
                         std::min(navigationMaxScrollStep, seconds) +
                     autoScrollCarry;
    autoScrollCarry = d;
    const int n = int(d);
    if (n == 0) {
        return;
    }
    autoScrollCarry = d - n;
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + n);
    if (bar->value() != before) {
        return;
    }
    // An end was reached: the paged layouts go on with the next or previous row.
    if (!isContinuous() && n > 0 && currentRow + 1 < rows.size()) {
        showRow(currentRow + 1, false);
    } else if (!isContinuous() && n < 0 && currentRow > 0) {
        showRow(currentRow - 1, true);
    } else {
        setAutoScroll(false);
    }
}

void DocumentView::showAutoScrollNote()
{
    const bool down = autoScrollDirection == 1;
    // The key that slows first, the key that speeds second.
    const QChar slower = down ? QChar(0x2191) : QChar(0x2193);
    const QChar faster = down ? QChar(0x2193) : QChar(0x2191);
    showNote(QStringLiteral("Auto-scroll %1, speed %2   \u00B7   %3/%4 or 0\u20139: speed   \u00B7   "
                            "\u2212: reverse   \u00B7   Esc: stop")
                 .arg(down ? QStringLiteral("down") : QStringLiteral("up"))
                 .arg(autoScrollSpeed)
                 .arg(slower)
                 .arg(faster),
             2500);
}

void DocumentView::showNote(const QString& text, int ms)
{
    if (!noteLabel) {
        noteLabel = new QLabel(this);
        noteLabel->setObjectName(QStringLiteral("ViewNote"));
        noteLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        noteTimer = new QTimer(this);
        noteTimer->setSingleShot(true);
        connect(noteTimer, &QTimer::timeout, noteLabel, &QWidget::hide);
    }
    noteLabel->setText(text);
    placeNote();
    noteLabel->show();
    noteLabel->raise();
    if (ms < 1) {
        noteTimer->stop();
    } else {
        noteTimer->start(ms);
    }
}

void DocumentView::placeNote()
{
    if (!noteLabel) {
        return;
    }
    // A long note wraps within the page area instead of running off its
    // sides, also when the area narrows while the note is shown.
    const QRect g = viewport()->geometry();
    const int room = g.width();
    // As wide as the note on one line, where that fits.
    noteLabel->setWordWrap(false);
    const int oneLine = noteLabel->sizeHint().width();
    noteLabel->setWordWrap(true);
    const int width = std::min(oneLine, room > 168 ? room - 48 : std::max(room - 8, 1));
    noteLabel->resize(width, noteLabel->heightForWidth(width));
    noteLabel->move(g.center().x() - noteLabel->width() / 2, g.bottom() - noteLabel->height() - 16);
}

QString DocumentView::pageName(int page) const
{
    return App::pageName(doc.pageLabels, page);
}

int DocumentView::pageFromText(const QString& text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return -1;
    }
    if (App::useLogicalPageNumbers) {
        for (int page = 0; page < doc.pageLabels.size(); ++page) {
            if (doc.pageLabels.at(page).compare(t, Qt::CaseInsensitive) == 0) {
                return page;
            }
        }
    }
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    return ok && n >= 1 && n <= pageCount() ? n - 1 : -1;
}
