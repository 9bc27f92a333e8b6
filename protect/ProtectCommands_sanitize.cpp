// ProtectCommands: the sanitize slice (removing hidden information).
#include "ProtectCommands.h"

#include "DocumentTab.h"
#include "GateCategory.h"
#include "HiddenInfoDialog.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "StepSentences.h"
#include "program/App.h"

#include <QPointer>

#include <memory>

// Removes hidden information from the current document in two stages. A survey of the document
// feeds a dialog, and the options accepted there go to runSanitize, which does the removal and
// shows the lines its report gathered. In test mode the survey and the dialog are skipped and
// default options are used. The scripted "sanitize:" step enters at runSanitize directly, with
// options of its own.
void ProtectCommands::removeHiddenInformation(bool sanitize)
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!tab || !w.securityAllows(QStringLiteral("redact"))) {
        return;
    }
    if (App::testMode()) {
        runSanitize(tab, Redactor::SanitizeOptions{});
        return;
    }
    const Redactor::SanitizeReport survey = engine().sanitizeSurvey(tab->doc.docId);
    const QPointer<DocumentTab> guard(tab);
    HiddenInfoDialog dialog(survey.lines, sanitize, engine().isSigned(tab->doc.docId), &w);
    // The dialog runs an event loop of its own, which may see the tab go.
    if (dialog.exec() != QDialog::Accepted || !guard) {
        return;
    }
    runSanitize(tab, dialog.options());
}

CommandOutcome ProtectCommands::runSanitize(DocumentTab* tab, const Redactor::SanitizeOptions& options)
{
    if (!tab) {
        return CommandOutcome::refusal(StepSentences::noDocument());
    }
    MainWindow& w = window();
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    // Shared, so that the build callback holds the report by itself; it is read only after
    // formBuild has returned true.
    auto report = std::make_shared<Redactor::SanitizeReport>();
    if (!w.formBuild(tab, GateCategory::redact, QStringLiteral("Hidden information removed"),
                     [e, docId, options, report] { return e->sanitize(docId, options, report.get()); })) {
        // Refused or failed, as its note said.
        return CommandOutcome::failure();
    }
    const QString nothing = QStringLiteral("Nothing hidden was found.");
    // The printed form joins the lines with "; " to stay on one output line, and returns before
    // the message box, which would wait for somebody to close it.
    if (App::testMode()) {
        const QString text = report->lines.isEmpty() ? nothing : report->lines.join(QLatin1String("; "));
        MainWindow::printTestLine("SANITIZE<<" + text.toLocal8Bit() + ">>");
        return {};
    }
    const QString text = report->lines.isEmpty() ? nothing : report->lines.join(QLatin1Char('\n'));
    w.showInformation(QStringLiteral("Remove hidden information"),
                      QStringLiteral("Removed:\n\n%1\n\nSave the document to keep the result.").arg(text));
    return {};
}
