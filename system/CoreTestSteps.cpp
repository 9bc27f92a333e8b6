// CoreTestSteps: the table of steps, the window's scripted answers, the organiser, the clipboard, settings and updates.
#include "CoreTestSteps.h"

#include "DocumentTab.h"
#include "MainWindow.h"
#include "OrganizeView.h"
#include "PageLists.h"
#include "Prefs.h"
#include "StepArguments.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "UpdateChecker.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>

namespace {

// How long the update steps wait for a check and its download to end.
constexpr int coreStepsUpdateWaitMs = 10000;

// Runs the event loop until done() holds, at most ms.
template <typename Done>
void coreStepsWaitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// "MINUTES" or "never", optionally followed by "|declined:VERSION": the last
// update check that many minutes ago (never: none), and the version declined
// ten minutes ago.
void coreStepsSetLastChecks(const QString& argument)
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

// A volatile store through a pointer the compiler cannot see to be null: it
// must emit the store (and so the access violation that the crash handler
// reports), neither dropping it nor putting a trap of its own in its place.
// A sanitizer build's null check, which would end the program first, is off
// here.
__attribute__((noinline, no_sanitize("null"))) void coreStepsCrash()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

const QList<CoreTestSteps::Step>& CoreTestSteps::steps()
{
    // No word is the start of another that takes an argument, so the order
    // decides nothing; it follows the kinds of step.
    static const QList<Step> table = {
        {QLatin1String("wait:"), &CoreTestSteps::coreWait},
        {QLatin1String("drag:"), &CoreTestSteps::coreDrag},
        {QLatin1String("dblclick:"), &CoreTestSteps::coreDoubleClick},
        {QLatin1String("handle:"), &CoreTestSteps::coreHandle},
        {QLatin1String("click:"), &CoreTestSteps::coreClick},
        {QLatin1String("stroke:"), &CoreTestSteps::coreStroke},
        {QLatin1String("key:"), &CoreTestSteps::coreKey},
        {QLatin1String("size:"), &CoreTestSteps::coreSize},
        {QLatin1String("find:"), &CoreTestSteps::coreFind},
        {QLatin1String("nexttext:"), &CoreTestSteps::coreNextText},
        {QLatin1String("nextpaths:"), &CoreTestSteps::coreNextPaths},
        {QLatin1String("nextpath:"), &CoreTestSteps::coreNextPath},
        {QLatin1String("saveas:"), &CoreTestSteps::coreSaveAs},
        {QLatin1String("save"), &CoreTestSteps::coreSave},
        {QLatin1String("reopen"), &CoreTestSteps::coreReopen},
        {QLatin1String("attach:"), &CoreTestSteps::coreAttach},
        {QLatin1String("print:"), &CoreTestSteps::corePrint},
        {QLatin1String("printshot:"), &CoreTestSteps::corePrintShot},
        {QLatin1String("closetab"), &CoreTestSteps::coreCloseTab},
        {QLatin1String("modified"), &CoreTestSteps::coreModified},
        {QLatin1String("pagebox:"), &CoreTestSteps::corePageBox},
        {QLatin1String("icons"), &CoreTestSteps::coreIcons},
        {QLatin1String("shotnow:"), &CoreTestSteps::coreShotNow},
        {QLatin1String("shotloupe:"), &CoreTestSteps::coreShotLoupe},
        {QLatin1String("props:"), &CoreTestSteps::coreProperties},
        {QLatin1String("prefs:"), &CoreTestSteps::corePreferences},
        {QLatin1String("about:"), &CoreTestSteps::coreAbout},
        {QLatin1String("legal:"), &CoreTestSteps::coreLegal},
        {QLatin1String("annots"), &CoreTestSteps::coreAnnots},
        {QLatin1String("pagetext"), &CoreTestSteps::corePageText},
        {QLatin1String("orgselect:"), &CoreTestSteps::coreOrganizeSelect},
        {QLatin1String("orgmove:"), &CoreTestSteps::coreOrganizeMove},
        {QLatin1String("clipimage:"), &CoreTestSteps::coreClipImage},
        {QLatin1String("clipset:"), &CoreTestSteps::coreClipSet},
        {QLatin1String("clip"), &CoreTestSteps::coreClip},
        {QLatin1String("set:"), &CoreTestSteps::coreSet},
        {QLatin1String("startupcheck:"), &CoreTestSteps::coreStartupCheck},
        {QLatin1String("updatecheck"), &CoreTestSteps::coreUpdateCheck},
        {QLatin1String("updatecheckquiet"), &CoreTestSteps::coreQuietUpdateCheck},
        {QLatin1String("crashnow"), &CoreTestSteps::coreCrash},
    };
    return table;
}

MainWindow& CoreTestSteps::window()
{
    return static_cast<MainWindow&>(*this);
}

bool CoreTestSteps::runCoreTestStep(const QString& step, bool* handled)
{
    *handled = true;
    for (const Step& row : steps()) {
        const bool takesArgument = row.word.endsWith(QLatin1Char(':'));
        if (takesArgument ? step.startsWith(row.word) : step == row.word) {
            return (this->*row.run)(takesArgument ? step.mid(row.word.size()) : QString());
        }
    }
    // "color:", "stamp:", "quick:" and "quickshown": the comment tools' own.
    return window().runCommentToolStep(step, handled);
}

void CoreTestSteps::waitEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool CoreTestSteps::coreSize(const QString& size)
{
    const QStringList parts = size.split(QLatin1Char('x'), Qt::KeepEmptyParts);
    if (parts.size() != 2) {
        return window().failStep(QStringLiteral("The step takes a width and a height, as 800x600."));
    }
    int width = 0;
    int height = 0;
    QString refusal =
        StepArguments::wholeRefusal(parts.at(0), 1, QWIDGETSIZE_MAX, QStringLiteral("The width"), &width);
    if (refusal.isEmpty()) {
        refusal = StepArguments::wholeRefusal(parts.at(1), 1, QWIDGETSIZE_MAX, QStringLiteral("The height"), &height);
    }
    if (!refusal.isEmpty()) {
        return window().failStep(refusal);
    }
    window().resize(width, height);
    return true;
}

bool CoreTestSteps::coreFind(const QString& text)
{
    window().showFindBar(text);
    return true;
}

bool CoreTestSteps::coreNextText(const QString& text)
{
    window().nextText = QString(text).replace(QLatin1String("\\n"), QLatin1String("\n"));
    return true;
}

bool CoreTestSteps::coreNextPaths(const QString& paths)
{
    window().nextPaths = paths.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return true;
}

bool CoreTestSteps::coreNextPath(const QString& path)
{
    window().nextPath = path;
    return true;
}

bool CoreTestSteps::coreOrganizeSelect(const QString& pages)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    QList<int> chosen;
    const QString refusal =
        StepPages::listRefusal(pages, int(tab->doc.pageSizes.size()), StepPages::fromOne, &chosen);
    if (!refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    if (!tab->isOrganizing()) {
        w.setOrganizeMode(true);
    }
    tab->organizer->selectPages(chosen);
    return true;
}

bool CoreTestSteps::coreOrganizeMove(const QString& place)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    if (!tab->isOrganizing()) {
        return w.failStep(QStringLiteral("The pages aren't being organized: select them with orgselect: first."));
    }
    const OrganizeView* organizer = tab->organizer;
    const int moved = int(organizer->selectedPages().size());
    // The moved pages stand where the order puts them: a place among the
    // pages left, as a drop in the organiser gives. An order that changes
    // nothing (nothing selected, or the pages already there) is no edit.
    int target = 0;
    if (const QString refusal = StepArguments::wholeRefusal(place, 0, organizer->pageCount() - moved,
                                                            QStringLiteral("The place"), &target);
        !refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    const QList<int> order = organizer->moveOrder(target);
    return PageLists::isIdentity(order) || w.stepOutcome(w.reorderPages(order, PageLists::run(target, moved)));
}

bool CoreTestSteps::coreClipImage(const QString& path)
{
    const QImage picture(path);
    if (picture.isNull()) {
        return window().failStep(
            QStringLiteral("Couldn't read the picture %1.").arg(QDir::toNativeSeparators(path)));
    }
    QGuiApplication::clipboard()->setImage(picture);
    return true;
}

bool CoreTestSteps::coreClipSet(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    return true;
}

bool CoreTestSteps::coreClip(const QString&)
{
    MainWindow::printTestLine("CLIPBOARD<<" + QGuiApplication::clipboard()->text().toUtf8() + ">>");
    return true;
}

bool CoreTestSteps::coreSet(const QString& keyValue)
{
    const int equals = keyValue.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return window().failStep(StepSentences::keyValue());
    }
    Prefs::setValue(Prefs::storedKey(keyValue.left(equals)), keyValue.mid(equals + 1));
    window().applyPreferences();
    return true;
}

bool CoreTestSteps::coreStartupCheck(const QString& checks)
{
    MainWindow& w = window();
    coreStepsSetLastChecks(checks);
    w.startupCheckInTest = true;
    const bool downloading = w.m_updateChecker->isDownloading();
    w.startUpdateChecks();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    // A download this check started is checked on a worker; its note
    // comes back through the event loop. One already under way goes on.
    if (!downloading) {
        coreStepsWaitFor([&w] { return !w.m_updateChecker->isDownloading(); }, coreStepsUpdateWaitMs);
    }
    return true;
}

bool CoreTestSteps::coreUpdateCheck(const QString&)
{
    return runUpdateCheck(false);
}

bool CoreTestSteps::coreQuietUpdateCheck(const QString&)
{
    return runUpdateCheck(true);
}

bool CoreTestSteps::runUpdateCheck(bool quiet)
{
    // The check reports through its own notes; the step gives its download
    // the time to finish.
    MainWindow& w = window();
    w.checkForUpdates(quiet, 0);
    coreStepsWaitFor([&w] { return !w.m_updateChecker->isDownloading() && !w.m_updateChecker->isChecking(); },
                     coreStepsUpdateWaitMs);
    return true;
}

bool CoreTestSteps::coreCrash(const QString&)
{
    coreStepsCrash();
    return false;
}
