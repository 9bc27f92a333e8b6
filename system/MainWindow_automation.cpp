// MainWindow: the step dispatcher of screenshot runs; its own steps are CoreTestSteps'.

#include "MainWindow.h"

#include "DocumentView.h"
#include "FormReads.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointingDevice>
#include <QScopeGuard>

#include <cstdio>
#include <utility>

namespace {

// The dynamic property of an action that holds why it is disabled.
constexpr char automationUnavailableProperty[] = "quorvaleUnavailableText";
// How long a step waits for the form of a document just opened to be read.
constexpr int automationFormReadMs = 120000;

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

    // A step goes on with what a user would find once the document's form
    // is read, which follows the opening beside the window.
    if (DocumentTab* tab = currentTab()) {
        FormReads::waitFor(tab, automationFormReadMs);
    }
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
