// EditingCommands: page marks on the current document, Bates numbering of several files, and their scripted steps.
#include "EditingCommands.h"
#include "DialogTexts.h"

#include "BackgroundJob.h"
#include "BatesFiles.h"
#include "BatesFilesDialog.h"
#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PageMarkDialog.h"
#include "PageMarkNotes.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "WindowWait.h"
#include "program/App.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int marksNoteMs = 4000;
constexpr int marksTestNoteMs = 2500;

// The kind a step names the way a stored mark names it: anything unknown is a
// header.
PageMarks::Kind marksStepKind(const QString& name)
{
    return PageMarks::Options::fromJson(QJsonObject{{QStringLiteral("kind"), name}}).kind;
}

// The options of a JSON text; a text that is no JSON object gives the defaults.
PageMarks::Options marksJsonOptions(const QString& text)
{
    return PageMarks::Options::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
}

// The options a step draws with: its "imagePath" is the picture file the
// step chooses, as a user would in the dialog. Why there are none: a text
// that is no JSON object, or options the mark's dialog couldn't show
// (PageMarkDialog::optionsRefusal); empty when *options holds them.
QString marksStepOptions(const QString& text, int pageCount, PageMarks::Options* options)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return QStringLiteral("The page mark takes its options as a JSON object, as {\"kind\":\"Header\"}.");
    }
    const QJsonObject json = document.object();
    PageMarks::Options read = PageMarks::Options::fromJson(json);
    read.pictureFile = json.value(QLatin1String("imagePath")).toString();
    if (QString refusal = PageMarkDialog::optionsRefusal(read, pageCount); !refusal.isEmpty()) {
        return refusal;
    }
    *options = read;
    return {};
}

// The gate's category of a kind of mark: the tool that makes it (a
// background comes with the watermarks).
const QString& marksCategory(PageMarks::Kind kind)
{
    switch (kind) {
    case PageMarks::Header:
        return GateCategory::headerFooter;
    case PageMarks::Bates:
        return GateCategory::bates;
    default:
        return GateCategory::watermark;
    }
}

// A Yes/No question to the user, No the default.
using BatesAsk = std::function<bool(QWidget* parent, const QString& text)>;

// What a Bates run over files asks the window, from the run's thread: an
// answer the window didn't give (Stop, or the window went) counts as the
// careful one (unsaved, refused, not replaced). Progress goes by files.
BatesFiles::Questions batesQuestions(MainWindow* w, const BatesAsk& ask, const std::atomic<bool>& stop,
                                     const BackgroundJob::Progress& progress)
{
    BatesFiles::Questions questions;
    questions.hasUnsavedChanges = [w, &stop](const QString& path) {
        auto modified = std::make_shared<bool>(true);
        const bool asked = BackgroundJob::askWindow(
            w,
            [w, path, modified] {
                const DocumentTab* tab = w->tabOfFile(path);
                *modified = tab && tab->isModified();
            },
            stop);
        return !asked || *modified;
    };
    questions.writeRefusal = [w, &stop](const QString& path) {
        auto refusal = std::make_shared<QString>();
        if (!BackgroundJob::askWindow(w, [w, path, refusal] { *refusal = w->writeTargetRefusal(path); }, stop)) {
            return QStringLiteral("the numbering was stopped.");
        }
        return *refusal;
    };
    // Test runs never replace a file: there is nobody to ask.
    questions.mayReplace = [w, ask, &stop](const QString& outputName) {
        auto yes = std::make_shared<bool>(false);
        const bool asked = BackgroundJob::askWindow(
            w,
            [w, ask, outputName, yes] {
                *yes = !App::testMode() && ask(w, QStringLiteral("%1 already exists. Replace it?").arg(outputName));
            },
            stop);
        return asked && *yes;
    };
    questions.proceed = [&stop, &progress](int done, int total) {
        progress(done, total);
        return !stop.load();
    };
    questions.stopping = [&stop] { return stop.load(); };
    return questions;
}

// The kinds of mark the document has, read while the window goes on
// answering: the whole document is read for them.
QList<PageMarks::Kind> pageMarkKindsOf(PdfEngine* engine, int docId)
{
    return WindowWait::value([engine, docId] { return engine->pageMarkKinds(docId); });
}

} // namespace

bool EditingCommands::showPageMarkDialog(PageMarks::Kind kind, bool update)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    if (w.refusesEdit(tab, marksCategory(kind))) {
        return false;
    }
    PageMarks::Options options;
    options.kind = kind;
    // The marks are read from the whole document, which costs as much as
    // the file is large: the window goes on answering meanwhile.
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;
    const bool exists = WindowWait::value([engine, docId, kind, &options] {
        return engine->pageMarkOptions(docId, kind, &options);
    });
    if (update && !exists) {
        w.showNote(QStringLiteral("There is nothing to update: add one first."), marksNoteMs);
        return false;
    }
    if (!exists) {
        options = PageMarkNotes::startingOptions(kind);
    }
    auto dialog = std::make_unique<PageMarkDialog>(kind, &options, exists, int(tab->doc.pageSizes.size()), &w);
    if (App::testMode()) {
        const PageMarks::Options chosen = dialog->options();
        const QString shot = std::exchange(nextMarkShot, QString());
        if (!shot.isEmpty()) {
            w.grabAndClose(dialog.release(), shot);
        }
        return applyPageMarks(tab, chosen);
    }
    if (exists && !update &&
        !askYes(&w, dialog->windowTitle(), QStringLiteral("This document already has one. Replace it?"))) {
        return false;
    }
    return dialog->exec() == QDialog::Accepted && applyPageMarks(tab, dialog->options());
}

bool EditingCommands::applyPageMarks(DocumentTab* tab, const PageMarks::Options& options)
{
    if (!tab) {
        return false;
    }
    MainWindow& w = window();
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;
    const QString text =
        PageMarkNotes::applyText(options.kind, pageMarkKindsOf(engine, docId).contains(options.kind));
    // Filled by every run of the edit, redos included; read here after the first.
    auto result = std::make_shared<PageMarks::Result>();
    const QString fileName = tab->path.isEmpty() ? QString() : QFileInfo(tab->path).fileName();
    const bool made = w.formBuild(tab, marksCategory(options.kind), text, [engine, docId, options, fileName, result] {
        return engine->applyPageMarks(docId, options, fileName, result.get());
    });
    if (!made) {
        return false;
    }
    const QString note = PageMarkNotes::appliedNote(text, options, *result);
    if (result->missing.isEmpty()) {
        w.showNote(note, marksNoteMs);
        return true;
    }
    const QString explanation = PageMarkNotes::missingExplanation(options.font, result->missing);
    if (App::testMode()) {
        w.showNote(note + QLatin1Char(' ') + explanation, marksTestNoteMs);
        return true;
    }
    w.showNote(note, marksNoteMs);
    QMessageBox box(QMessageBox::Information, text, explanation, QMessageBox::Ok, &w);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return true;
}

bool EditingCommands::removePageMarks(DocumentTab* tab, PageMarks::Kind kind)
{
    if (!tab) {
        return false;
    }
    // The gate speaks first, as for adding one: whether there is one to
    // remove is no news to someone who may not change the document.
    if (window().refusesEdit(tab, marksCategory(kind))) {
        return false;
    }
    PdfEngine* engine = tab->engine;
    const int docId = tab->doc.docId;
    if (!pageMarkKindsOf(engine, docId).contains(kind)) {
        window().showNote(QStringLiteral("There is nothing to remove: Quorvale didn't find one in this document."),
                          marksNoteMs);
        return false;
    }
    return window().formBuild(tab, marksCategory(kind), PageMarkNotes::removeText(kind),
                              [engine, docId, kind] { return engine->removePageMarks(docId, kind); });
}

bool EditingCommands::batesNumberFiles()
{
    MainWindow& w = window();
    BatesFilesDialog files(&w);
    PageMarks::Options options;
    options.kind = PageMarks::Bates;
    options.size = 9.0;
    if (App::testMode()) {
        files.addFiles(std::exchange(w.nextPaths, {}));
        options = marksJsonOptions(std::exchange(nextBatesOptions, QString()));
        options.kind = PageMarks::Bates;
    } else {
        if (DocumentTab* tab = w.currentTab(); tab && !tab->path.isEmpty()) {
            files.addFiles({tab->path});
        }
        if (files.exec() != QDialog::Accepted) {
            return false;
        }
        PageMarkDialog look(PageMarks::Bates, &options, false, DialogTexts::anyPageCount, &w);
        if (look.exec() != QDialog::Accepted) {
            return false;
        }
        options = look.options();
        options.pages.clear();
        options.subset = 0;
    }

    if (m_batesRun) {
        w.showNote(QStringLiteral("Bates numbering is under way already: wait for it or stop it first."),
                   marksNoteMs);
        return false;
    }
    // The files are read, numbered and written beside the window, with a row
    // and Stop in the status bar; what is asked of the window and the user is
    // asked on its own thread.
    const QStringList paths = files.files();
    const QString suffix = files.suffix();
    MainWindow* wp = &w;
    const BatesAsk ask = [](QWidget* parent, const QString& text) {
        return askYes(parent, QStringLiteral("Bates numbering"), text);
    };
    auto numbered = std::make_shared<bool>(false);
    w.runTabJob(
        &m_batesRun, nullptr, QStringLiteral("Bates numbering…"), QStringLiteral("batesRun"),
        [wp, ask, paths, options, suffix](const std::atomic<bool>& stop, const BackgroundJob::Progress& progress) {
            return std::any(
                BatesFiles::numberFiles(paths, options, suffix, batesQuestions(wp, ask, stop, progress)));
        },
        [wp, numbered](const BackgroundJob& job) {
            const auto* outcome = std::any_cast<BatesFiles::Outcome>(&job.outcome());
            const QString summary =
                outcome ? BatesFiles::summary(*outcome) : QStringLiteral("No file was numbered.");
            *numbered = outcome && !outcome->numbered.isEmpty();
            if (App::testMode()) {
                wp->showNote(QString(summary).replace(QLatin1Char('\n'), QStringLiteral(" / ")), marksTestNoteMs);
                return;
            }
            QMessageBox box(QMessageBox::Information, QStringLiteral("Bates numbering"), summary, QMessageBox::Ok,
                            wp);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        });
    // A test run's numbering has ended here; another's goes on beside the
    // window.
    return !App::testMode() || *numbered;
}

bool EditingCommands::runPageMarkTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    const QString prefixes[] = {QStringLiteral("pagemark:"), QStringLiteral("markdialog:"),
                                QStringLiteral("batesfiles:"), QStringLiteral("pagemarkremove:")};
    if (step.startsWith(prefixes[1])) {
        const QStringList fields = step.mid(prefixes[1].size()).split(QLatin1Char('|'));
        nextMarkShot = fields.value(2);
        const bool drawn =
            showPageMarkDialog(marksStepKind(fields.value(0)), fields.value(1) == QLatin1String("update"));
        // The picture was for this dialog only, also when none was shown.
        nextMarkShot.clear();
        return drawn;
    }
    if (step.startsWith(prefixes[2])) {
        nextBatesOptions = step.mid(prefixes[2].size());
        // With no file numbered, the summary's note says why.
        return batesNumberFiles();
    }
    const bool apply = step.startsWith(prefixes[0]);
    const bool remove = step.startsWith(prefixes[3]);
    const bool list = step == QLatin1String("pagemarks");
    if (!apply && !remove && !list) {
        *handled = false;
        return false;
    }
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return w.failStep(StepSentences::noDocument());
    }
    // A refusal, nothing to remove or a failed edit: the command's note says why.
    if (apply) {
        QString json;
        if (!argumentText(step.mid(prefixes[0].size()), &json)) {
            return false;
        }
        PageMarks::Options options;
        if (const QString refusal = marksStepOptions(json, int(tab->doc.pageSizes.size()), &options);
            !refusal.isEmpty()) {
            return w.failStep(refusal);
        }
        return applyPageMarks(tab, options);
    }
    if (remove) {
        return removePageMarks(tab, marksStepKind(step.mid(prefixes[3].size())));
    }
    for (PageMarks::Kind kind : tab->engine->pageMarkKinds(tab->doc.docId)) {
        PageMarks::Options options;
        tab->engine->pageMarkOptions(tab->doc.docId, kind, &options);
        MainWindow::printTestLine("MARK<<" + PageMarks::kindName(kind).toLocal8Bit() + '|' +
                                  QJsonDocument(options.toJson()).toJson(QJsonDocument::Compact) + ">>");
    }
    return true;
}
