// ConvertCommands: creating PDFs from files, web pages and the clipboard, in the background.
#include "ConvertCommands.h"

#include "CreateDialog.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// Shown by createPdf and createFromClipboard while createJob is set, because a window runs one
// creation at a time.
const QString createBusy =
    QStringLiteral("A PDF is being created: wait until it is done, or stop it (bottom right).");
const QString createDialogTitle = QStringLiteral("Create a PDF");
// Also the note when no work folder could be made or the copy could not be written:
// createFromClipboard sees an empty path in each of these cases.
const QString createNoClipboard = QStringLiteral("The clipboard holds no picture or text.");

// The settings keys of the creation options.
const QString createKeyFitPaper = QStringLiteral("create/fitPaper");
// Holds a paper name rather than a size; an empty name stands for the default paper, so a stored
// "default" still follows the locale when it is read later.
const QString createKeyPaper = QStringLiteral("create/paper");
const QString createKeyTextFont = QStringLiteral("create/textFont");
const QString createKeyTextSize = QStringLiteral("create/textSize");
const QString createKeyWebScripts = QStringLiteral("create/webScripts");
const QString createKeyFileScripts = QStringLiteral("create/fileScripts");
const QString createKeyOffice = QStringLiteral("create/office");

// The longest "createwait" of a test run without a limit of its own.
constexpr int createWaitDefaultMs = 600000;

// Writes bytes as a new file; false leaves nothing behind.
bool createWriteNew(const QString& path, const QByteArray& bytes)
{
    int error = 0;
    return SafeWrite::writeNewFile(path, bytes, SafeWrite::Attributes{}, &error);
}

// The clipboard's picture as "Clipboard.png", else its non-empty text as
// "Clipboard.txt" (UTF-8, no byte-order mark), in folder; empty when there is
// neither or the file could not be written.
QString createKeepClipboard(const QString& folder)
{
    // The clipboard may offer no data object at all, which counts as neither picture nor text.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) {
        return QString();
    }
    // A picture wins over text. Once the clipboard says it has one, this branch returns either
    // way, so a picture that can't be converted or written gives an empty path and the text is not
    // tried.
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        const QString path = folder + QStringLiteral("/Clipboard.png");
        // The order of the conditions matters: the buffer has to be open before the picture is
        // encoded into it, and png holds the whole file only once save has succeeded.
        const bool ok = !image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG") &&
                        createWriteNew(path, png);
        return ok ? path : QString();
    }
    const QString text = data->hasText() ? data->text() : QString();
    const QString path = folder + QStringLiteral("/Clipboard.txt");
    return !text.isEmpty() && createWriteNew(path, text.toUtf8()) ? path : QString();
}

} // namespace

// A key that was never stored takes its value from a default Options, so a first run behaves like
// an untouched record. The time limit has no key and keeps its default of 300 seconds.
Convert::Options loadCreateOptions()
{
    const Convert::Options defaults;
    Convert::Options options;
    const QSettings settings;
    options.fitPaper = settings.value(createKeyFitPaper, defaults.fitPaper).toBool();
    const QString paper = settings.value(createKeyPaper).toString();
    // An empty name gives an empty size, which the converters read as the default paper; a stored
    // name goes through paperFromName.
    options.paper = paper.isEmpty() ? QSizeF() : Convert::paperFromName(paper);
    options.textFont = settings.value(createKeyTextFont, defaults.textFont).toString();
    options.textSize = settings.value(createKeyTextSize, defaults.textSize).toDouble();
    options.webScripts = settings.value(createKeyWebScripts, defaults.webScripts).toBool();
    options.fileScripts = settings.value(createKeyFileScripts, defaults.fileScripts).toBool();
    // 1 chose Microsoft Office, which this system never offers: automatic.
    const int office = settings.value(createKeyOffice, defaults.office).toInt();
    options.office = office == 1 ? 0 : office;
    return options;
}

// Called by createPdf once the dialog is accepted, so a cancelled dialog leaves the stored
// settings alone. An empty paper is written as an empty name and comes back from loadCreateOptions
// as an empty size.
void saveCreateOptions(const Convert::Options& options)
{
    Prefs::setValues({
        {createKeyFitPaper, options.fitPaper},
        {createKeyPaper, options.paper.isEmpty() ? QString() : createPaperName(options.paper)},
        {createKeyTextFont, options.textFont},
        {createKeyTextSize, options.textSize},
        {createKeyWebScripts, options.webScripts},
        {createKeyFileScripts, options.fileScripts},
        {createKeyOffice, options.office},
    });
}

// Example: "fit=picture;size=12;office=libreoffice" gives fitPaper false, textSize 12 and office
// 2, with the other fields at their starting values. Keys are matched in any letter case, but the
// values of fit, the script switches and office must be in lower case.
Convert::Options parseCreateSpec(const QString& spec)
{
    Convert::Options options;
    options.paper = Convert::paperFromName(QStringLiteral("letter"));
    const QStringList words = spec.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        // A word without "=" is a key with an empty value, so "webscripts" alone switches the
        // scripts of web pages off, just as "webscripts=0" does.
        const int equals = word.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? word : word.left(equals)).trimmed().toLower();
        const QString value = equals < 0 ? QString() : word.mid(equals + 1).trimmed();
        if (key == QLatin1String("fit")) {
            options.fitPaper = value != QLatin1String("picture");
        } else if (key == QLatin1String("paper")) {
            options.paper = Convert::paperFromName(value);
        } else if (key == QLatin1String("font")) {
            options.textFont = value;
        } else if (key == QLatin1String("size")) {
            // Text that is not a number gives 0, which the clamp at the point of use raises to 4
            // points.
            options.textSize = value.toDouble();
        } else if (key == QLatin1String("webscripts")) {
            options.webScripts = value == QLatin1String("1");
        } else if (key == QLatin1String("filescripts")) {
            options.fileScripts = value == QLatin1String("1");
        } else if (key == QLatin1String("office")) {
            options.office = value == QLatin1String("microsoft") ? 1 : value == QLatin1String("libreoffice") ? 2 : 0;
        } else if (key == QLatin1String("timeout")) {
            // At least one second: a zero, negative or unreadable number becomes 1.
            options.timeout = std::max(1, value.toInt());
        }
    }
    return options;
}

void ConvertCommands::registerCreateActions()
{
    // The summary is an argument of a signal that can be queued between threads, and Qt can only
    // queue argument types it knows.
    qRegisterMetaType<CreateJob::Summary>("CreateJob::Summary");
    MainWindow& w = window();
    // No key of its own: Ctrl+Shift+N is "Go to page…", and a key two actions
    // share would start neither.
    QObject::connect(w.makeAction(QStringLiteral("file.create"), QStringLiteral("Create a PDF…"), {}),
                     &QAction::triggered, &w, [&w] { w.createPdf({}, QString()); });
    QObject::connect(
        w.makeAction(QStringLiteral("file.createClipboard"), QStringLiteral("Create a PDF from the clipboard"), {}),
        &QAction::triggered, &w, [&w] { w.createFromClipboard(); });
}

// Outside test mode there are two ways in: given files start at once with the stored options,
// while an empty list leads through the file picker and then the dialog, whose item list and
// options replace both. Cancelling either one starts nothing and stores nothing.
void ConvertCommands::createPdf(QStringList files, QString title)
{
    MainWindow& w = window();
    if (createJob) {
        w.showNote(createBusy, 4000);
        return;
    }
    Convert::Options options = loadCreateOptions();
    if (!App::testMode()) {
        if (files.isEmpty()) {
            files = QFileDialog::getOpenFileNames(&w, QStringLiteral("Create a PDF from"),
                                                  QSettings().value(QStringLiteral("lastDir")).toString(),
                                                  Convert::openFilter());
            if (files.isEmpty()) {
                return;
            }
            CreateDialog dialog(files, options, &w);
            if (dialog.exec() != QDialog::Accepted) {
                return;
            }
            files = dialog.items();
            options = dialog.options();
            saveCreateOptions(options);
        }
        if (!files.isEmpty()) {
            startCreateJob(files, options, title);
        }
        return;
    }
    if (files.isEmpty()) {
        // Taken and emptied in one step, so the next command of the script can't pick up the same
        // files again.
        files = std::exchange(w.nextPaths, {});
    }
    // The stored options are replaced as a whole, not merged, so a scripted run does not depend on
    // the settings of the machine.
    options = parseCreateSpec(std::exchange(nextCreateSpec, {}));
    if (!createShotPath.isEmpty()) {
        grabCreateDialog(files, options);
    }
    if (!files.isEmpty()) {
        startCreateJob(files, options, title);
    }
}

// Shows the dialog without running it, lets it settle and saves a picture of
// it to createShotPath; the run itself is not changed by it.
void ConvertCommands::grabCreateDialog(const QStringList& files, const Convert::Options& options)
{
    CreateDialog dialog(files, options, &window());
    dialog.show();
    // Showing and laying out a window posts further events, so one pass would not be enough; the
    // number of passes is fixed and no time is waited for.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // The path is cleared before the picture is saved, so a failed save is reported once and not
    // tried again by the next creation.
    const QString path = std::exchange(createShotPath, {});
    if (!dialog.grab().save(path)) {
        window().showNote(QStringLiteral("The picture of the dialog couldn't be saved to %1.").arg(path), 2500);
    }
}

// This base destructor runs after MainWindow's own part is gone, so it may touch nothing but the
// members of this class; window() is no longer usable here.
ConvertCommands::~ConvertCommands()
{
    for (const QString& folder : std::as_const(m_createFolders)) {
        QDir(folder).removeRecursively();
    }
}

// Only a folder still in m_createFolders is deleted, and its entry goes first, so a second call
// does nothing. The check also keeps an empty path away from QDir, which would take it for the
// current directory.
void ConvertCommands::removeCreateFolder(const QString& folder)
{
    if (m_createFolders.removeAll(folder) > 0) {
        QDir(folder).removeRecursively();
    }
}

void ConvertCommands::keepCreateFolder(DocumentTab* tab, const QString& folder)
{
    // The window is the context of both the connection and the timer, so neither handler runs once
    // the window has been destroyed.
    MainWindow* w = &window();
    // The tab goes before its document is closed: the folder goes after.
    QObject::connect(tab, &QObject::destroyed, w, [this, w, folder] {
        // A timer of 0 ms fires when control is back in the event loop, after the code that is
        // deleting the tab has had the chance to close the document.
        QTimer::singleShot(0, w, [this, folder] { removeCreateFolder(folder); });
    });
}

void ConvertCommands::createFromClipboard()
{
    MainWindow& w = window();
    if (createJob) {
        w.showNote(createBusy, 4000);
        return;
    }
    const QString root = createWorkRoot();
    // The random name gives each clipboard run a fresh folder, so the copy written into it can't
    // meet a file of an earlier run. An empty root leaves the folder name empty too.
    const QString folder =
        root.isEmpty() ? QString()
                       : root + QStringLiteral("/clipboard-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        m_createFolders.append(folder);
    }
    // Being in the list is the sign that the folder was really made; without it nothing is
    // written.
    const QString file = m_createFolders.contains(folder) ? createKeepClipboard(folder) : QString();
    if (file.isEmpty()) {
        removeCreateFolder(folder);
        w.showNote(createNoClipboard, 4000);
        return;
    }
    // Remembered until createFinished takes it: the job reads the copy while it runs, so the
    // folder has to outlast the run.
    m_clipboardFolder = folder;
    startCreateJob({file}, loadCreateOptions(), QStringLiteral("Clipboard"));
}

// The job's fields are filled in and its signals connected before start, because its thread reads
// the fields from then on. createJob is set early as well, since the finished handler acts only
// when it still points to this job.
void ConvertCommands::startCreateJob(const QStringList& items, const Convert::Options& options, QString title)
{
    MainWindow& w = window();
    auto* job = new CreateJob(&w);
    job->engine = w.m_engine;
    job->items = items;
    job->options = options;
    createJob = job;

    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Creating a PDF…"), widget);
    auto* bar = new QProgressBar(widget);
    // One step per source, however many pages each of them gives.
    bar->setRange(0, int(items.size()));
    bar->setValue(0);
    bar->setFixedWidth(160);
    auto* stop = new QPushButton(QStringLiteral("Stop"), widget);
    stop->setObjectName(QStringLiteral("createStop"));
    row->addWidget(label);
    row->addWidget(bar);
    row->addWidget(stop);
    w.statusBar()->addPermanentWidget(widget);
    m_createProgress = widget;

    // The click only raises the flag and changes the label. The run then ends through the finished
    // signal like any other, and that is where the widget is removed.
    QObject::connect(stop, &QPushButton::clicked, job, [job, label] {
        label->setText(QStringLiteral("Stopping…"));
        job->stop.exchange(true);
    });
    // The widget is the context, so progress that arrives after its deletion is dropped. With done
    // 0 of 3 the label says "1 of 3"; at done 3 the minimum keeps it at "3 of 3". The source's
    // name is filled in last, so a "%1" within it is not taken for a placeholder.
    QObject::connect(job, &CreateJob::progress, widget, [bar, label](int done, int total, const QString& what) {
        bar->setValue(done);
        if (!what.isEmpty()) {
            label->setText(QStringLiteral("Creating a PDF (%1 of %2): %3")
                               .arg(std::min(done + 1, total))
                               .arg(total)
                               .arg(what));
        }
    });
    // A single file "report.v2.docx" gives "report.v2". Several sources are numbered from the
    // window's count, so with two new documents so far the title is "Created 3"; createFinished
    // raises the count once the tab exists.
    if (title.isEmpty()) {
        if (items.size() == 1) {
            title = Convert::isWebAddress(items.first()) ? QStringLiteral("Web page")
                                                         : QFileInfo(items.first()).completeBaseName();
        } else {
            title = QStringLiteral("Created %1").arg(w.newDocumentCount + 1);
        }
    }
    const int total = int(items.size());
    // A job that stopJobs took away has been deleted; what it still queued is
    // dropped here.
    QObject::connect(job, &CreateJob::finished, &w, [this, job, title, total](const CreateJob::Summary& summary) {
        if (createJob == job) {
            createFinished(summary, title, total);
        }
    });
    job->start();
}

// Clears the state of the run first, so a new creation can start even while the warning box at the
// end is open. It then opens the result, hands its folder to the tab or removes it, and reports.
void ConvertCommands::createFinished(const CreateJob::Summary& summary, const QString& title, int total)
{
    MainWindow& w = window();
    if (QWidget* widget = std::exchange(m_createProgress, nullptr)) {
        w.statusBar()->removeWidget(widget);
        widget->deleteLater();
    }
    if (CreateJob* job = std::exchange(createJob, nullptr)) {
        // Deleted later rather than at once, because this runs inside a handler of the job's own
        // signal.
        job->deleteLater();
    }
    // The clipboard's copy is read by now.
    removeCreateFolder(std::exchange(m_clipboardFolder, {}));
    // A converted file lies in a folder of the run's own, made for it alone.
    const QString convertedFolder = summary.path.isEmpty() ? QString() : QFileInfo(summary.path).absolutePath();
    if (!convertedFolder.isEmpty()) {
        // Listed first in either case, since removeCreateFolder ignores folders that are not in
        // the list.
        m_createFolders.append(convertedFolder);
    }

    DocInfo info;
    // The result comes in one of two forms: a document the engine already holds (docId), or a
    // converted file that is opened here (path). After a stop neither is looked at, and info keeps
    // docId 0, which means nothing was made.
    if (!summary.cancelled) {
        if (summary.path.isEmpty()) {
            if (summary.docId != 0) {
                info = w.m_engine->info(summary.docId);
            }
        } else {
            info = w.m_engine->open(summary.path, QByteArray());
        }
    }
    uint pages = 0;
    if (info.docId != 0) {
        pages = summary.path.isEmpty() ? summary.pages : uint(info.pageSizes.size());
        // The tab is to count as a new unsaved document, so it must not carry the path of the work
        // file.
        info.path.clear();
        DocumentTab* tab = w.addDocumentTab(info, false);
        ++w.newDocumentCount;
        tab->displayName = title;
        w.updateTabTitle(tab);
        w.m_tabs->setCurrentWidget(tab);
        tab->view->setFocus();
        // The engine may still read the converted file, so its folder stays as long as the tab and
        // its document do.
        if (!convertedFolder.isEmpty()) {
            keepCreateFolder(tab, convertedFolder);
        }
    } else {
        // No tab uses the folder after a stop or a failed open, so it goes now; an empty name is
        // ignored.
        removeCreateFolder(convertedFolder);
    }

    const bool made = info.docId != 0;
    QString message;
    if (summary.cancelled) {
        message = QStringLiteral("Stopped. Nothing was created.");
    } else if (made) {
        message = QStringLiteral("\"%1\" is ready (%2 page%3, from %4 of %5 item%6, made with %7). Save it with Ctrl+S.")
                      .arg(title)
                      .arg(pages)
                      .arg(pages == 1 ? QString() : QStringLiteral("s"))
                      .arg(summary.made)
                      .arg(total)
                      .arg(total == 1 ? QString() : QStringLiteral("s"))
                      .arg(summary.programs.join(QStringLiteral(", ")));
    } else {
        message = QStringLiteral("No PDF was created.");
    }
    // The reasons are added to each of the three messages, so a PDF made from only some of its
    // sources also names the rest.
    if (!summary.leftOut.isEmpty()) {
        message += QLatin1Char('\n') + Convert::leftOutText(summary.leftOut);
    }

    // Test mode uses a note and a printed line instead of a box, which would wait for a click.
    // direct=1 means a converted file was opened as it is.
    if (App::testMode()) {
        w.showNote(message, 2500);
        MainWindow::printTestLine(QStringLiteral("CREATE<<pages=%1|made=%2|failed=%3|cancelled=%4|direct=%5|programs=%6>>")
                                      .arg(pages)
                                      .arg(summary.made)
                                      .arg(summary.leftOut.size())
                                      .arg(summary.cancelled ? 1 : 0)
                                      .arg(summary.path.isEmpty() ? 0 : 1)
                                      .arg(summary.programs.join(QLatin1Char(',')))
                                      .toUtf8());
    } else if (summary.leftOut.isEmpty() && made) {
        w.showNote(message, 6000);
    } else if (summary.cancelled) {
        w.showNote(message, 5000);
    } else {
        // Reached when nothing was made without a stop, or when sources were left out. A box stays
        // until it is closed, so the reasons can be read.
        w.showWarning(createDialogTitle, message);
    }
}

// The return value says whether the step succeeded, *handled whether it belongs here; an unknown
// step therefore gives true with *handled false.
bool ConvertCommands::runCreateTestStep(const QString& step, bool* handled)
{
    *handled = true;
    if (step.startsWith(QLatin1String("openprinted:"))) {
        // "openprinted:path|title", a missing field empty.
        const QStringList fields = step.mid(12).split(QLatin1Char('|'));
        return window().openPrinted(fields.value(0), fields.value(1));
    }
    if (step.startsWith(QLatin1String("createwait"))) {
        const int colon = int(step.indexOf(QLatin1Char(':')));
        // "createwait:5000" waits up to 5 seconds and a bare "createwait" 10 minutes. Text that is
        // not a number gives 0, which fails at once if a creation is running.
        const int limitMs = colon < 0 ? createWaitDefaultMs : step.mid(colon + 1).toInt();
        return waitForCreateJob(limitMs) ||
               window().failStep(QStringLiteral("The document was still being created after %1 ms.").arg(limitMs));
    }
    if (step.startsWith(QLatin1String("nextcreate:"))) {
        nextCreateSpec = step.mid(11);
    } else if (step.startsWith(QLatin1String("createshot:"))) {
        createShotPath = step.mid(11);
    } else if (step == QLatin1String("createstop")) {
        if (createJob) {
            // Only asks for the stop and returns at once; a following "createwait" waits for the
            // end.
            createJob->stop.exchange(true);
        }
    } else {
        *handled = false;
    }
    return true;
}

// Lets the window run, 50 ms at a time, until the creation has finished or
// limitMs have passed; says so when it still runs.
bool ConvertCommands::waitForCreateJob(int limitMs)
{
    if (!createJob) {
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    // createJob is read anew on each round because createFinished, run by the inner event loop,
    // sets it to null.
    while (createJob && timer.elapsed() < limitMs) {
        QEventLoop loop;
        // With a limit of 120 ms the slices are about 50, 50 and 20 ms. The lower bound of 1
        // covers the limit passing between the loop's check and this line.
        const int slice = int(std::clamp<qint64>(limitMs - timer.elapsed(), 1, 50));
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        // Ends the slice early once the finished job is deleted, instead of sitting out the rest
        // of it.
        QObject::connect(createJob, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (createJob) {
        MainWindow::printTestLine(QStringLiteral("NOTE<<still creating after %1 ms>>").arg(limitMs).toUtf8());
        return false;
    }
    return true;
}

// createJob is null before the deletion begins, so a finished signal of this job no longer matches
// and createFinished does not run. A clipboard folder in use stays in m_createFolders and goes
// with the window.
void ConvertCommands::stopCreateJob()
{
    // Deleting the job raises its stop flag and waits for its thread.
    delete std::exchange(createJob, nullptr);
    // The progress widget is normally removed by createFinished, which is skipped here; it goes
    // after the job that reports to it.
    delete std::exchange(m_createProgress, nullptr);
}
