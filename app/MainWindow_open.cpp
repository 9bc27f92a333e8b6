// MainWindow: opening documents, the last page read in each file, and the list of recent files.

#include "MainWindow.h"

#include "Convert.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "JobProgress.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "ShellIntegration.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QSettings>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <any>
#include <cstdio>
#include <memory>

namespace {

// Files whose last page is remembered; beyond it the entries with the
// smallest paths go.
constexpr int openLastPagesLimit = 200;

// Password prompts after the first attempt before giving up.
constexpr int openPasswordPrompts = 3;

const QString openLastPagesKey = QStringLiteral("documents/lastPages");
const QString openFileFilter = QStringLiteral("PDF files (*.pdf);;All files (*)");

// The fit of a "pageDisplay/defaultZoom" value; a percentage or "actual" has none.
DocumentView::Fit openInitialFit(const QString& zoom)
{
    static const QHash<QString, DocumentView::Fit> fits{
        {QStringLiteral("fitPage"), DocumentView::fitPage},
        {QStringLiteral("fitWidth"), DocumentView::fitWidth},
        {QStringLiteral("fitVisible"), DocumentView::fitVisible},
        {QStringLiteral("fitHeight"), DocumentView::fitHeight},
        {QStringLiteral("automatic"), DocumentView::automatic},
    };
    return fits.value(zoom, DocumentView::none);
}

// The zoom of a "pageDisplay/defaultZoom" value: "actual" is 1, otherwise a
// percentage of at least 10 (a fit word reads as none, giving 0.1, which only
// a fit of none would use).
double openInitialZoom(const QString& zoom)
{
    if (zoom == QLatin1String("actual")) {
        return 1.0;
    }
    return std::max(zoom.toInt(), 10) / 100.0;
}

// The name a file is remembered under (recent files, last pages): its
// absolute path with links and dots resolved, so that every way of naming one
// file finds the same entry; the absolute path when it does not exist.
QString openRememberedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

DocumentView::Layout openInitialLayout(const QString& layout)
{
    if (layout == QLatin1String("singlePage")) {
        return DocumentView::singlePage;
    }
    if (layout == QLatin1String("twoPages")) {
        return DocumentView::twoPages;
    }
    if (layout == QLatin1String("twoScrolling")) {
        return DocumentView::twoScrolling;
    }
    return DocumentView::singleScrolling;
}

} // namespace

bool MainWindow::openFile(QString path)
{
    const QString given = path;
    // Said in a box; a test run gets a line on its error output instead.
    const auto refuse = [this, &given](const QString& sentence, const QString& testReason) {
        if (App::testMode()) {
            std::fprintf(stderr, "couldn't open %s: %s\n", given.toLocal8Bit().constData(),
                         testReason.toLocal8Bit().constData());
            std::fflush(stderr);
        } else {
            showWarning(QStringLiteral("Quorvale"), sentence);
        }
        return false;
    };
    if (path.isEmpty()) {
        // An empty argument on the command line or from a second start.
        const QString none = QStringLiteral("No file was named, so nothing was opened.");
        return refuse(none, none);
    }
    // The tab keeps the file under a name that stays good whatever the
    // current folder becomes.
    if (!Convert::isWebAddress(path)) {
        path = QFileInfo(path).absoluteFilePath();
    }
    const QFileInfo wanted(path);
    // Pictures, text, web pages and Office files become PDFs first. A path
    // with nothing at it goes on as a PDF, so that the engine says what is wrong.
    const Convert::Kind kind = Convert::kindOf(path);
    if (kind != Convert::Unknown && kind != Convert::Pdf && wanted.exists()) {
        createPdf({path}, QString());
        return true;
    }

    // One tab per file: a file already open only brings its tab forward.
    if (DocumentTab* open = tabOfFile(path)) {
        m_tabs->setCurrentWidget(open);
        return true;
    }

    DocInfo info = openBeside(path, {});
    if (info.error == QLatin1String("password") && App::testMode()) {
        info = openBeside(path, qEnvironmentVariable("QUORVALE_TEST_PASSWORD").toUtf8());
    }
    for (int prompt = 0;
         !App::testMode() && info.error == QLatin1String("password") && prompt < openPasswordPrompts;
         ++prompt) {
        bool ok = false;
        const QString password = askPassword(path, prompt > 0, &ok);
        if (!ok) {
            return false;
        }
        info = openBeside(path, password.toUtf8());
    }
    if (info.error == QLatin1String("certificate")) {
        info = openWithDigitalId(path);
    }

    if (info.error == PdfEngine::openStoppedText()) {
        return false; // the user's own choice needs no word
    }
    if (info.docId == 0) {
        const QString reason = info.error == QLatin1String("password")
                                   ? QStringLiteral("The password was not correct.")
                               : wanted.isDir() ? QStringLiteral("It is a folder, not a file.")
                                                : info.error;
        return refuse(QStringLiteral("Couldn't open %1.\n\n%2").arg(SafeWrite::shownName(path), reason), info.error);
    }

    // The download mark is read only when the setting asks for it.
    const bool isProtected =
        Prefs::value(Prefs::security::protectedView).toString() == QLatin1String("internet") &&
        Shell::isFromInternet(path);
    DocumentTab* tab = addDocumentTab(info, isProtected);
    showSecurityBar(tab);

    const QString zoom = Prefs::value(Prefs::pageDisplay::defaultZoom).toString();
    tab->view->applyInitialView(
        openInitialFit(zoom), openInitialZoom(zoom),
        openInitialLayout(Prefs::value(Prefs::pageDisplay::defaultLayout).toString()));

    if (Prefs::value(Prefs::documents::reopenAtLastPage).toBool()) {
        const int page = QSettings().value(openLastPagesKey).toMap().value(openRememberedPath(path)).toInt();
        if (page > 0 && page < tab->view->pageCount()) {
            tab->view->goToPage(page);
        }
    }

    m_tabs->setCurrentWidget(tab);
    tab->view->setFocus();
    addRecent(path);
    return true;
}

DocumentTab* MainWindow::tabOfFile(const QString& path, const DocumentTab* except) const
{
    if (path.isEmpty()) {
        return nullptr;
    }
    const QFileInfo wanted(path);
    for (int i = 1; i < m_tabs->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(m_tabs->widget(i));
        // A hard link or a link to the tab's file is that file too.
        if (tab && tab != except && !tab->doc.path.isEmpty() &&
            (QFileInfo(tab->doc.path) == wanted || SafeWrite::sameFile(tab->doc.path, path))) {
            return tab;
        }
    }
    return nullptr;
}

void MainWindow::removeAbandonedSaves() const
{
    QStringList folders;
    for (const QString& path : QSettings().value(QStringLiteral("recent")).toStringList()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    // A folder on a slow or gone network share must not hold up the window.
    QThreadPool::globalInstance()->start([folders] {
        for (const QString& folder : folders) {
            SafeWrite::removeAbandonedTemps(folder);
        }
    });
}

DocInfo MainWindow::openBeside(const QString& path, const QByteArray& password)
{
    PdfEngine* engine = m_engine;
    BackgroundJob job([engine, path, password](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
        return std::any(engine->open(path, password, false, JobWatch{&stop, progress}));
    });
    QEventLoop loop;
    bool ended = false;
    connect(&job, &BackgroundJob::finished, &loop, [&loop, &ended] {
        ended = true;
        loop.quit();
    });
    // Most files open at once: the row shows only for one that takes a while
    // (it follows the job from the start).
    const std::unique_ptr<JobProgress> row(
        JobProgress::showFor(&job, statusBar(),
                             QStringLiteral("Opening \u201c%1\u201d\u2026").arg(SafeWrite::shownName(path)),
                             QStringLiteral("openProgress"), QStringLiteral("Opening")));
    row->hide();
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, row.get(), &QWidget::show);
    later.start(openProgressDelayMs);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    job.start();
    // The window answers meanwhile; the loop also ends when the program
    // quits, and the job is then stopped (its destructor waits for it).
    loop.exec();
    QApplication::restoreOverrideCursor();
    later.stop();
    if (ended) {
        if (const auto* info = std::any_cast<DocInfo>(&job.outcome())) {
            return *info;
        }
    } else {
        job.stop();
    }
    DocInfo failed;
    failed.path = path;
    failed.error = ended ? QStringLiteral("Could not read this PDF.") : PdfEngine::openStoppedText();
    return failed;
}

QString MainWindow::writeTargetRefusal(const QString& path) const
{
    QString target;
    const SafeWrite::Outcome prepared = SafeWrite::prepareTarget(path, &target);
    if (!prepared.ok()) {
        return SafeWrite::targetRefusedText(prepared, path);
    }
    if (tabOfFile(path)) {
        return QStringLiteral("%1 is open in Quorvale, so Quorvale won't replace it. Choose another name.")
            .arg(SafeWrite::shownName(path));
    }
    return {};
}

QString MainWindow::askPassword(const QString& path, bool again, bool* ok)
{
    const QString name = SafeWrite::shownName(path);
    // After a wrong password the same question would read as if nothing had
    // been typed.
    const QString label = again
                              ? QStringLiteral("The password was not correct. Enter the password of %1:").arg(name)
                              : QStringLiteral("%1 is protected. Enter its password:").arg(name);
    return QInputDialog::getText(this, QStringLiteral("Password required"), label, QLineEdit::Password,
                                 QString(), ok);
}

void MainWindow::openRecent(const QString& path)
{
    if (QFileInfo::exists(path)) {
        // A file that is there but does not open stays listed: the failure
        // may pass (a disk not mounted yet, a password mistyped).
        openFile(path);
        return;
    }
    const QString text =
        QStringLiteral("%1 is no longer there (moved or deleted).").arg(QDir::toNativeSeparators(path));
    QStringList recent = QSettings().value(QStringLiteral("recent")).toStringList();
    recent.removeAll(path);
    Prefs::setValue(QStringLiteral("recent"), recent);
    rebuildRecentList();
    if (App::testMode()) {
        showNote(text, 2500);
    } else {
        showWarning(QStringLiteral("Quorvale"), text);
    }
}

void MainWindow::openDialog()
{
    const QStringList files = chooseOpenFiles(QStringLiteral("Open"), true);
    if (files.isEmpty()) {
        return;
    }
    Prefs::setValue(QStringLiteral("lastDir"), QFileInfo(files.first()).absolutePath());
    for (const QString& file : files) {
        openFile(file);
    }
}

QStringList MainWindow::chooseOpenFiles(const QString& title, bool multiple)
{
    if (App::testMode()) {
        return std::exchange(nextPaths, {});
    }
    const QString lastDir = QSettings().value(QStringLiteral("lastDir")).toString();
    if (multiple) {
        return QFileDialog::getOpenFileNames(this, title, lastDir, openFileFilter);
    }
    const QString file = QFileDialog::getOpenFileName(this, title, lastDir, openFileFilter);
    return file.isEmpty() ? QStringList() : QStringList{file};
}

void MainWindow::rememberLastPage(DocumentTab* tab)
{
    if (!tab || tab->path.isEmpty() || !Prefs::value(Prefs::documents::reopenAtLastPage).toBool()) {
        return;
    }
    QVariantMap pages = QSettings().value(openLastPagesKey).toMap();
    const QString key = openRememberedPath(tab->path);
    pages.insert(key, tab->activeView->currentPage);
    // The smallest paths in text order go, but never the entry just written:
    // the file closed last is the one most likely to be opened again.
    while (pages.size() > openLastPagesLimit) {
        auto smallest = pages.begin();
        if (smallest.key() == key) {
            ++smallest;
        }
        pages.erase(smallest);
    }
    Prefs::setValue(openLastPagesKey, pages);
}

void MainWindow::rebuildRecentList()
{
    recentList->clear();
    const QStringList recent = QSettings().value(QStringLiteral("recent")).toStringList();
    for (const QString& path : recent) {
        auto* item = new QListWidgetItem(QStringLiteral("%1    %2").arg(SafeWrite::shownName(path), path));
        item->setData(Qt::UserRole, path);
        recentList->addItem(item);
    }
}

void MainWindow::addRecent(const QString& path)
{
    const QString remembered = openRememberedPath(path);
    const int limit = std::max(1, Prefs::value(Prefs::documents::maxRecent).toInt());
    QStringList recent = QSettings().value(QStringLiteral("recent")).toStringList();
    recent.removeAll(remembered);
    recent.prepend(remembered);
    while (recent.size() > limit) {
        recent.removeLast();
    }
    Prefs::setValue(QStringLiteral("recent"), recent);
    rebuildRecentList();
}
