// MainWindow: the step dispatcher of screenshot runs and its own steps.

#include "MainWindow.h"

#include "AboutDialog.h"
#include "DocPropertiesDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LegalDialog.h"
#include "LoupeWindow.h"
#include "OrganizeView.h"
#include "PageLists.h"
#include "PdfEngine.h"
#include "PreferencesDialog.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "StepArguments.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "Theme.h"
#include "UpdateChecker.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// The dynamic property of an action that holds why it is disabled.
constexpr char automationUnavailableProperty[] = "quorvaleUnavailableText";

// "pagetext" prints at most this many pages, each cut to this many characters.
constexpr int automationPageTextPages = 60;
constexpr int automationPageTextLength = 34;
// How long the update steps wait for a check and its download to end.
constexpr int automationUpdateWaitMs = 10000;

// Runs the event loop for ms milliseconds in slices of at most 20 ms.
void automationWait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Runs the event loop until done() holds, at most ms.
template <typename Done>
void automationWaitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        automationWait(20);
    }
}

// The step's argument when step is word followed by it (word ends in a colon).
bool automationArgument(const QString& step, QLatin1String word, QString* argument)
{
    if (!step.startsWith(word)) {
        return false;
    }
    *argument = step.mid(word.size());
    return true;
}

// One "annot:" line per comment of every page of the tab's document (the
// engine lists no links, pop-ups or widgets), then "annots: <count>".
void automationPrintAnnots(const DocumentTab* tab)
{
    int count = 0;
    const int pages = int(tab->doc.pageSizes.size());
    for (int page = 0; page < pages; ++page) {
        const QList<AnnotInfo> annots = tab->engine->annotations(tab->doc.docId, page);
        for (const AnnotInfo& annot : annots) {
            const QString text = annot.contents.left(40).replace(QLatin1Char('\n'), QLatin1Char('|'));
            const QRectF& r = annot.rect;
            char rect[160];
            std::snprintf(rect, sizeof rect, "%.0f,%.0f,%.0f,%.0f", r.x(), r.y(), r.width(), r.height());
            MainWindow::printTestLine(
                QByteArray("annot: p") + QByteArray::number(page + 1) +
                " type=" + QByteArray::number(annot.subtype) + " subj=\"" + annot.subject.toLocal8Bit() +
                "\" ap=" + (annot.hasAppearance ? "1" : "0") + " author=\"" + annot.author.toLocal8Bit() +
                "\" text=\"" + text.toLocal8Bit() + "\" rect=" + rect);
            ++count;
        }
    }
    MainWindow::printTestLine("annots: " + QByteArray::number(count));
}

// "MINUTES" or "never", optionally followed by "|declined:VERSION": the last
// update check that many minutes ago (never: none), and the version declined
// ten minutes ago.
void automationSetLastChecks(const QString& argument)
{
    const QStringList fields = argument.split(QLatin1Char('|'));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString minutes = fields.at(0).trimmed();
    Prefs::setValue(Prefs::general::lastUpdateCheck,
                    minutes == QLatin1String("never")
                        ? QString()
                        : now.addSecs(-60 * minutes.toLongLong()).toString(Qt::ISODate));
    const QString declined = fields.value(1);
    if (declined.startsWith(QLatin1String("declined:"))) {
        Prefs::setValue(Prefs::general::declinedUpdate,
                        declined.mid(9) + QLatin1Char('|') + now.addSecs(-600).toString(Qt::ISODate));
    }
}

// Cancels a window the way a person would: Escape (which a message box
// answers with its escape button and any other dialog with Cancel), then the
// dialog's rejection, then closing, for a window that ignored what came before.
void automationCancel(QWidget* window)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    if (!window->isVisible()) {
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
    }
    if (window->isVisible()) {
        window->close();
    }
}

// While a step of a test run runs, a modal window that shows is one that no
// step answers (steps answer questions through the scripted answers, and show
// the dialogs they take pictures of without modality): it is dismissed as
// Cancel would, and "DISMISSED<<title>>" says so, so that a run never waits on
// it. The outermost step watches the whole application, including nested
// event loops and dialogs that open while another is being dismissed.
class AutomationDismissal : public QObject
{
public:
    AutomationDismissal()
    {
        if (s_depth++ == 0 && App::testMode()) {
            qApp->installEventFilter(this);
        }
    }
    ~AutomationDismissal() override { --s_depth; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && window->isModal()) {
                MainWindow::printTestLine("DISMISSED<<" + window->windowTitle().toUtf8() + ">>");
                // Once its own event loop runs: rejected during its show, a
                // dialog would still enter that loop and wait there.
                QMetaObject::invokeMethod(window, [window] { automationCancel(window); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    static inline int s_depth = 0;
};

// A volatile store through a pointer the compiler cannot see to be null: it
// must emit the store (and so the access violation that the crash handler
// reports), neither dropping it nor putting a trap of its own in its place.
// A sanitizer build's null check, which would end the program first, is off
// here.
__attribute__((noinline, no_sanitize("null"))) void automationCrash()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

const QList<MainWindow::AreaTestHandler>& MainWindow::areaTestHandlers()
{
    // The comment area's handler serves the Layers panel and page labels too.
    static const QList<AreaTestHandler> handlers = {
        {"edit", [](MainWindow& w, const QString& s, bool* h) { return w.runEditTestStep(s, h); }},
        {"object", [](MainWindow& w, const QString& s, bool* h) { return w.runObjectTestStep(s, h); }},
        {"export", [](MainWindow& w, const QString& s, bool* h) { return w.runExportTestStep(s, h); }},
        {"office", [](MainWindow& w, const QString& s, bool* h) { return w.runOfficeTestStep(s, h); }},
        {"create", [](MainWindow& w, const QString& s, bool* h) { return w.runCreateTestStep(s, h); }},
        {"ocr", [](MainWindow& w, const QString& s, bool* h) { return w.runOcrTestStep(s, h); }},
        {"sign", [](MainWindow& w, const QString& s, bool* h) { return w.runSignTestStep(s, h); }},
        {"protect", [](MainWindow& w, const QString& s, bool* h) { return w.runProtectTestStep(s, h); }},
        {"measure", [](MainWindow& w, const QString& s, bool* h) { return w.runMeasureTestStep(s, h); }},
        {"form", [](MainWindow& w, const QString& s, bool* h) { return w.runFormTestStep(s, h); }},
        {"prepare", [](MainWindow& w, const QString& s, bool* h) { return w.runPrepareTestStep(s, h); }},
        {"comment", [](MainWindow& w, const QString& s, bool* h) { return w.runCommentTestStep(s, h); }},
    };
    return handlers;
}

MainWindow::StepResult MainWindow::runStep(const QString& step)
{
    const AutomationDismissal dismissal;
    // A step run from inside another (a dialog's event loop) keeps the outer
    // one's reason and note apart.
    const QString outerFailure = std::exchange(m_stepFailure, {});
    const QString outerNote = std::exchange(m_stepNote, {});
    const std::optional<CommandOutcome> outerReported = std::exchange(m_reportedOutcome, std::nullopt);
    ++m_stepDepth;
    const auto leave = qScopeGuard([this, &outerFailure, &outerNote, &outerReported] {
        --m_stepDepth;
        m_stepFailure = outerFailure;
        m_stepNote = outerNote;
        m_reportedOutcome = outerReported;
    });

    bool handled = false;
    bool ok = automationDispatch(step, &handled);
    // A key or a click that ran a command which was refused or failed, or a
    // change the gate refused.
    if (ok && m_reportedOutcome) {
        ok = stepOutcome(*m_reportedOutcome);
    }
    StepResult result;
    if (!handled) {
        return result;
    }
    result.outcome = ok ? StepResult::done : StepResult::failed;
    if (!ok) {
        result.sentence = !m_stepFailure.isEmpty() ? m_stepFailure
                          : !m_stepNote.isEmpty()  ? m_stepNote
                                                   : QStringLiteral("It didn't work.");
    }
    return result;
}

bool MainWindow::runTestStep(const QString& step)
{
    return runStep(step).outcome == StepResult::done;
}

bool MainWindow::automationDispatch(const QString& step, bool* handled)
{
    // The first area handler that takes the step decides its result; a
    // handler that leaves it may still return true, which counts for nothing.
    for (const AreaTestHandler& handler : areaTestHandlers()) {
        *handled = false;
        const bool ok = handler.run(*this, step, handled);
        if (*handled) {
            return ok;
        }
    }
    *handled = false;
    const bool ok = runCoreTestStep(step, handled);
    if (*handled) {
        return ok;
    }
    QAction* a = action(step);
    *handled = a != nullptr;
    return a && stepOutcome(runAction(a));
}

bool MainWindow::stepOutcome(const CommandOutcome& outcome)
{
    // Without a sentence of its own the command said why in its note.
    return outcome.isDone() || failStep(outcome.sentence());
}

void MainWindow::reportOutcome(const CommandOutcome& outcome)
{
    if (m_stepDepth > 0 && !outcome.isDone() && !m_reportedOutcome) {
        m_reportedOutcome = outcome;
    }
}

bool MainWindow::failStep(const QString& sentence)
{
    if (m_stepDepth > 0 && m_stepFailure.isEmpty()) {
        m_stepFailure = sentence;
    }
    return false;
}

QByteArray MainWindow::stepErrorLine(const QString& step, const StepResult& result)
{
    if (result.outcome == StepResult::unknown) {
        return "unknown step: " + step.toLocal8Bit();
    }
    // One line: a sentence set apart for a box ("\n\n") reads as one.
    return QStringLiteral("step failed: %1: %2").arg(step, result.sentence.simplified()).toLocal8Bit();
}

QString MainWindow::unavailableText(const QAction* action)
{
    const QString kept = action->property(automationUnavailableProperty).toString();
    if (!kept.isEmpty()) {
        return kept;
    }
    // The text as shown: "&&" is an ampersand, a lone "&" marks the mnemonic.
    QString shown;
    const QString text = action->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text.at(i));
    }
    return QStringLiteral("\u201C%1\u201D isn't available now.").arg(shown);
}

void MainWindow::setUnavailableText(QAction* action, const QString& sentence)
{
    action->setProperty(automationUnavailableProperty, sentence.isEmpty() ? QVariant() : QVariant(sentence));
}

void MainWindow::printTestLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QList<int> MainWindow::parseIntList(const QString& text)
{
    QList<int> numbers;
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        numbers.append(ok ? value : 0);
    }
    return numbers;
}

bool MainWindow::sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    DocumentView* view = currentView();
    if (!view) {
        return false;
    }
    QWidget* target = view->viewport();
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons, modifiers,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &event);
    return true;
}

bool MainWindow::grabAndClose(QWidget* window, const QString& path)
{
    window->show();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    const bool saved = window->grab().save(path);
    window->close();
    delete window;
    return saved;
}

bool MainWindow::runCoreTestStep(const QString& step, bool* handled)
{
    *handled = true;
    QString arg;

    if (automationArgument(step, QLatin1String("wait:"), &arg)) {
        automationWait(arg.trimmed().toInt());
        return true;
    }
    if (automationArgument(step, QLatin1String("drag:"), &arg)) {
        QList<int> n;
        if (const QString refusal = StepArguments::wholeListRefusal(arg, 4, QStringLiteral("x1,y1,x2,y2"), &n);
            !refusal.isEmpty()) {
            return failStep(refusal);
        }
        const QPoint from(n[0], n[1]);
        const QPoint to(n[2], n[3]);
        if (!sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton)) {
            return failStep(StepSentences::noDocument());
        }
        for (int k = 1; k <= 7; ++k) {
            // Integer steps, truncated towards zero.
            const QPoint at(from.x() + (to.x() - from.x()) * k / 8, from.y() + (to.y() - from.y()) * k / 8);
            sendMouse(QEvent::MouseMove, at, Qt::LeftButton);
        }
        sendMouse(QEvent::MouseMove, to, Qt::LeftButton);
        return sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    if (automationArgument(step, QLatin1String("dblclick:"), &arg)) {
        QList<int> n;
        if (const QString refusal = StepArguments::wholeListRefusal(arg, 2, QStringLiteral("x,y"), &n);
            !refusal.isEmpty()) {
            return failStep(refusal);
        }
        const QPoint at(n[0], n[1]);
        if (!sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton)) {
            return failStep(StepSentences::noDocument());
        }
        sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        return sendMouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    }
    if (automationArgument(step, QLatin1String("handle:"), &arg)) {
        const QList<int> n = parseIntList(arg);
        DocumentView* view = currentView();
        if (n.size() != 3) {
            return failStep(StepSentences::numbers(3, QStringLiteral("handle,dx,dy"), n.size()));
        }
        if (!view) {
            return failStep(StepSentences::noDocument());
        }
        // Nothing is sent without a selected annotation.
        const QPoint from = view->selectedHandlePos(n[0]);
        if (from.x() < 0 || from.y() < 0) {
            return failStep(QStringLiteral("No comment with a handle %1 is selected.").arg(n[0]));
        }
        const QPoint to = from + QPoint(n[1], n[2]);
        sendMouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int k = 1; k <= 8; ++k) {
            const QPointF travel = QPointF(to - from) * (k * 0.125);
            sendMouse(QEvent::MouseMove, from + DocumentView::roundedPos(travel), Qt::LeftButton);
        }
        return sendMouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    if (automationArgument(step, QLatin1String("click:"), &arg)) {
        QList<int> n;
        if (const QString refusal = StepArguments::wholeListRefusal(arg, 2, QStringLiteral("x,y"), &n);
            !refusal.isEmpty()) {
            return failStep(refusal);
        }
        const QPoint at(n[0], n[1]);
        if (!sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton)) {
            return failStep(StepSentences::noDocument());
        }
        return sendMouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    if (automationArgument(step, QLatin1String("stroke:"), &arg)) {
        const QStringList points = arg.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (points.size() < 2) {
            return failStep(QStringLiteral("A stroke takes at least 2 points (x,y;x,y), not %1.").arg(points.size()));
        }
        QPoint last;
        for (int i = 0; i < points.size(); ++i) {
            const QList<int> n = parseIntList(points.at(i));
            if (n.size() != 2) {
                return failStep(QStringLiteral("Point %1 of the stroke takes 2 numbers (x,y), not %2.")
                                    .arg(i + 1)
                                    .arg(n.size()));
            }
            last = QPoint(n[0], n[1]);
            if (i == 0) {
                if (!sendMouse(QEvent::MouseButtonPress, last, Qt::LeftButton)) {
                    return failStep(StepSentences::noDocument());
                }
            } else {
                sendMouse(QEvent::MouseMove, last, Qt::LeftButton);
            }
        }
        sendMouse(QEvent::MouseButtonRelease, last, Qt::NoButton);
        return true;
    }
    if (automationArgument(step, QLatin1String("key:"), &arg)) {
        const QKeySequence sequence = QKeySequence::fromString(arg, QKeySequence::NativeText);
        if (sequence.isEmpty()) {
            return failStep(QStringLiteral("\u201C%1\u201D isn't a key sequence.").arg(arg));
        }
        const QList<QAction*> windowActions = actions();
        for (QAction* a : windowActions) {
            if (a->isEnabled() && a->shortcuts().contains(sequence)) {
                return stepOutcome(runAction(a));
            }
        }
        QWidget* target = focusWidget();
        if (!target) {
            target = currentView();
        }
        if (!target) {
            return failStep(QStringLiteral("No action has the shortcut %1, and nothing has the keyboard focus.")
                                .arg(sequence.toString(QKeySequence::NativeText)));
        }
        const QKeyCombination combination = sequence[0];
        QKeyEvent press(QEvent::KeyPress, int(combination.key()), combination.keyboardModifiers(), QString(),
                        false, 1);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, int(combination.key()), combination.keyboardModifiers(),
                          QString(), false, 1);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    if (automationArgument(step, QLatin1String("size:"), &arg)) {
        const QStringList parts = arg.split(QLatin1Char('x'), Qt::KeepEmptyParts);
        if (parts.size() != 2) {
            return failStep(QStringLiteral("The step takes a width and a height, as 800x600."));
        }
        int width = 0;
        int height = 0;
        QString refusal = StepArguments::wholeRefusal(parts.at(0), 1, QWIDGETSIZE_MAX, QStringLiteral("The width"), &width);
        if (refusal.isEmpty()) {
            refusal = StepArguments::wholeRefusal(parts.at(1), 1, QWIDGETSIZE_MAX, QStringLiteral("The height"), &height);
        }
        if (!refusal.isEmpty()) {
            return failStep(refusal);
        }
        resize(width, height);
        return true;
    }
    if (automationArgument(step, QLatin1String("find:"), &arg)) {
        showFindBar(arg);
        return true;
    }
    if (automationArgument(step, QLatin1String("nexttext:"), &arg)) {
        nextText = arg.replace(QLatin1String("\\n"), QLatin1String("\n"));
        return true;
    }
    // "color:", "stamp:", "quick:" and "quickshown".
    bool commentToolStep = false;
    const bool commentToolOk = runCommentToolStep(step, &commentToolStep);
    if (commentToolStep) {
        return commentToolOk;
    }
    if (automationArgument(step, QLatin1String("nextpaths:"), &arg)) {
        nextPaths = arg.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return true;
    }
    if (automationArgument(step, QLatin1String("nextpath:"), &arg)) {
        nextPath = arg;
        return true;
    }
    // A save reports its outcome in its own note; the run goes on either way,
    // so that a script can look at a failed save.
    if (automationArgument(step, QLatin1String("saveas:"), &arg)) {
        nextPath = arg;
        saveTab(currentTab(), true);
        return true;
    }
    if (step == QLatin1String("save")) {
        saveTab(currentTab(), false);
        return true;
    }
    if (step == QLatin1String("reopen")) {
        DocumentTab* tab = currentTab();
        if (!tab) {
            return failStep(StepSentences::noDocument());
        }
        const QString path = tab->path;
        const QString title = tab->title();
        const QPointer<DocumentTab> closing = tab;
        closeTab(m_tabs->currentIndex());
        // Test runs never close a tab with unsaved changes: opening the file
        // again would only switch back to that tab.
        if (closing) {
            return failStep(
                QStringLiteral("%1 has unsaved changes: it stays open and isn't opened again.").arg(title));
        }
        // Why it did not open is on standard error already.
        return openFile(path) ||
               failStep(QStringLiteral("Couldn't open %1 again.").arg(QDir::toNativeSeparators(path)));
    }
    if (automationArgument(step, QLatin1String("attach:"), &arg)) {
        const QStringList fields = arg.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (fields.size() != 2) {
            return failStep(StepSentences::fields(2, QStringLiteral("open or save|index"), fields.size()));
        }
        bool ok = false;
        const int index = fields.at(1).trimmed().toInt(&ok);
        // Without a document there is nothing to open or save.
        if (currentTab() && !(ok && index >= 0 && index < m_attachments.size())) {
            return failStep(QStringLiteral("There's no attached file %1 (the document has %2).")
                                .arg(fields.at(1).trimmed())
                                .arg(m_attachments.size()));
        }
        if (fields.at(0) == QLatin1String("open")) {
            openAttachment(index);
        } else {
            saveAttachment(index);
        }
        return true;
    }
    if (automationArgument(step, QLatin1String("print:"), &arg)) {
        return printStep(arg);
    }
    if (automationArgument(step, QLatin1String("printshot:"), &arg)) {
        return printShotStep(arg);
    }
    if (step == QLatin1String("closetab")) {
        if (currentTab()) {
            closeTab(m_tabs->currentIndex());
        }
        return true;
    }
    if (step == QLatin1String("modified")) {
        const DocumentTab* tab = currentTab();
        printTestLine(QByteArray("MODIFIED<<") + (tab && tab->isModified() ? "1" : "0") + ">>");
        return true;
    }
    if (automationArgument(step, QLatin1String("pagebox:"), &arg)) {
        pageField->setText(arg);
        emit pageField->returnPressed();
        return true;
    }
    if (step == QLatin1String("icons")) {
        const QStringList names = Theme::iconNames();
        const auto failed = std::count_if(names.begin(), names.end(),
                                          [](const QString& name) { return Theme::icon(name).isNull(); });
        printTestLine(QStringLiteral("ICONS<<%1 icons, %2 failed>>").arg(names.size()).arg(failed).toUtf8());
        return failed == 0 ||
               failStep(QStringLiteral("%1 of the %2 icons couldn't be drawn.").arg(failed).arg(names.size()));
    }
    if (automationArgument(step, QLatin1String("shotnow:"), &arg)) {
        QCoreApplication::processEvents();
        return grab().save(arg) || failStep(StepSentences::picture(arg));
    }
    if (automationArgument(step, QLatin1String("shotloupe:"), &arg)) {
        if (!m_loupe || !m_loupe->isVisible()) {
            return failStep(QStringLiteral("The loupe isn't open."));
        }
        QCoreApplication::processEvents();
        return m_loupe->grab().save(arg) || failStep(StepSentences::picture(arg));
    }
    if (automationArgument(step, QLatin1String("props:"), &arg)) {
        DocumentTab* tab = currentTab();
        DocumentView* view = currentView();
        if (!view) {
            return failStep(StepSentences::noDocument());
        }
        const QStringList fields = arg.split(QLatin1Char('|'));
        auto dialog = std::make_unique<DocPropertiesDialog>(m_engine, tab->doc, view->currentPage, this);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        // The first tab unless the step names another.
        const QString tabText = fields.value(1).trimmed();
        bool ok = tabText.isEmpty();
        const int shownTab = ok ? 0 : tabText.toInt(&ok);
        if (!ok || !dialog->showTab(shownTab)) {
            return failStep(QStringLiteral("The document properties have no tab %1.").arg(tabText));
        }
        dialog->show();
        // The fonts come from the engine meanwhile.
        automationWait(1500);
        return grabAndClose(dialog.release(), fields.at(0)) || failStep(StepSentences::picture(fields.at(0)));
    }
    if (automationArgument(step, QLatin1String("prefs:"), &arg)) {
        const QStringList fields = arg.split(QLatin1Char('|'));
        auto* dialog = new PreferencesDialog(m_readAloud->voiceNames(), this);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        if (!fields.value(1).isEmpty()) {
            dialog->showCategory(fields.at(1));
        }
        return grabAndClose(dialog, fields.at(0)) || failStep(StepSentences::picture(fields.at(0)));
    }
    if (automationArgument(step, QLatin1String("about:"), &arg)) {
        auto* dialog = new AboutDialog(this);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        return grabAndClose(dialog, arg) || failStep(StepSentences::picture(arg));
    }
    if (automationArgument(step, QLatin1String("legal:"), &arg)) {
        const QStringList fields = arg.split(QLatin1Char('|'));
        auto* dialog = new LegalDialog(fields.value(1) == QLatin1String("first"), 0, this);
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        return grabAndClose(dialog, fields.at(0)) || failStep(StepSentences::picture(fields.at(0)));
    }
    if (step == QLatin1String("annots")) {
        const DocumentTab* tab = currentTab();
        if (!tab) {
            return failStep(StepSentences::noDocument());
        }
        automationPrintAnnots(tab);
        return true;
    }
    if (step == QLatin1String("pagetext")) {
        DocumentView* view = currentView();
        if (!view) {
            return failStep(StepSentences::noDocument());
        }
        QStringList texts;
        const int shown = std::min(view->pageCount(), automationPageTextPages);
        for (int page = 0; page < shown; ++page) {
            texts.append(view->pageText(page).left(automationPageTextLength).trimmed());
        }
        printTestLine(QStringLiteral("PAGES<<%1: %2>>")
                          .arg(view->pageCount())
                          .arg(texts.join(QLatin1String(" | ")))
                          .toUtf8());
        return true;
    }
    if (automationArgument(step, QLatin1String("orgselect:"), &arg)) {
        DocumentTab* tab = currentTab();
        if (!tab) {
            return failStep(StepSentences::noDocument());
        }
        QList<int> pages;
        const QString refusal =
            StepPages::listRefusal(arg, int(tab->doc.pageSizes.size()), StepPages::fromOne, &pages);
        if (!refusal.isEmpty()) {
            return failStep(refusal);
        }
        if (!tab->isOrganizing()) {
            setOrganizeMode(true);
        }
        tab->organizer->selectPages(pages);
        return true;
    }
    if (automationArgument(step, QLatin1String("orgmove:"), &arg)) {
        DocumentTab* tab = currentTab();
        if (!tab) {
            return failStep(StepSentences::noDocument());
        }
        if (!tab->isOrganizing()) {
            return failStep(QStringLiteral("The pages aren't being organized: select them with orgselect: first."));
        }
        const OrganizeView* organizer = tab->organizer;
        const int moved = int(organizer->selectedPages().size());
        // The moved pages stand where the order puts them: a place among the
        // pages left, as a drop in the organiser gives. An order that changes
        // nothing (nothing selected, or the pages already there) is no edit.
        int target = 0;
        if (const QString refusal = StepArguments::wholeRefusal(arg, 0, organizer->pageCount() - moved,
                                                                QStringLiteral("The place"), &target);
            !refusal.isEmpty()) {
            return failStep(refusal);
        }
        const QList<int> order = organizer->moveOrder(target);
        return PageLists::isIdentity(order) || stepOutcome(reorderPages(order, PageLists::run(target, moved)));
    }
    if (automationArgument(step, QLatin1String("clipimage:"), &arg)) {
        const QImage picture(arg);
        if (picture.isNull()) {
            return failStep(QStringLiteral("Couldn't read the picture %1.").arg(QDir::toNativeSeparators(arg)));
        }
        QGuiApplication::clipboard()->setImage(picture);
        return true;
    }
    if (automationArgument(step, QLatin1String("clipset:"), &arg)) {
        QGuiApplication::clipboard()->setText(arg);
        return true;
    }
    if (step == QLatin1String("clip")) {
        printTestLine("CLIPBOARD<<" + QGuiApplication::clipboard()->text().toUtf8() + ">>");
        return true;
    }
    if (automationArgument(step, QLatin1String("set:"), &arg)) {
        const int equals = arg.indexOf(QLatin1Char('='));
        if (equals < 0) {
            return failStep(StepSentences::keyValue());
        }
        QSettings().setValue(Prefs::storedKey(arg.left(equals)), arg.mid(equals + 1));
        applyPreferences();
        return true;
    }
    if (automationArgument(step, QLatin1String("startupcheck:"), &arg)) {
        automationSetLastChecks(arg);
        startupCheckInTest = true;
        const bool downloading = m_updateChecker->isDownloading();
        startUpdateChecks();
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
        }
        // A download this check started is checked on a worker; its note
        // comes back through the event loop. One already under way goes on.
        if (!downloading) {
            automationWaitFor([this] { return !m_updateChecker->isDownloading(); }, automationUpdateWaitMs);
        }
        return true;
    }
    // The check reports through its own notes; the step gives its download
    // the time to finish.
    if (step == QLatin1String("updatecheck") || step == QLatin1String("updatecheckquiet")) {
        checkForUpdates(step == QLatin1String("updatecheckquiet"), 0);
        automationWaitFor([this] { return !m_updateChecker->isDownloading() && !m_updateChecker->isChecking(); },
                          automationUpdateWaitMs);
        return true;
    }
    if (step == QLatin1String("crashnow")) {
        automationCrash();
        return false;
    }

    *handled = false;
    return false;
}
