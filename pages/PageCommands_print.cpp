// PageCommands: printing the current document, and the scripted print steps.

#include "PageCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PrintDialog.h"
#include "PrintService.h"
#include "StepSentences.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>

namespace {

// Where the question for a PDF file to print into starts: beside the
// document, named after it, never the document's own name.
QString printFileSuggestion(const DocumentTab* tab)
{
    // completeBaseName drops only the last suffix: "a.b.pdf" suggests "a.b (printed).pdf" in the
    // same folder. A document without a path is named by its tab title and gets no folder.
    const QString name = tab->path.isEmpty() ? tab->title() : QFileInfo(tab->path).completeBaseName();
    const QString file = QStringLiteral("%1 (printed).pdf").arg(name);
    return tab->path.isEmpty() ? file : QFileInfo(tab->path).dir().filePath(file);
}

} // namespace

// The dialog collects the options and also does the printing; this method picks the printer for it
// and asks for the output file where one is needed. Each early return leaves nothing printed.
void PageCommands::printDocument()
{
    MainWindow& w = mainWindow();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    // Field edits are committed before the dialog is built on the document, so that what was typed
    // last is printed too. If that fails, printing ends here.
    if (!tab || !view ||
        !w.commitFieldEditsOrSay(tab, QStringLiteral("Nothing was printed"), QStringLiteral("Print"))) {
        return;
    }
    PrintDialog dialog(&engine(), tab->doc, view->currentPage, &w);
    const int result = dialog.exec();
    // Result 2 is the dialog's request for a comment summary in place of a print. Only result 1
    // goes on to print.
    if (result == 2) {
        w.summarizeComments(true);
        return;
    }
    if (result != 1) {
        return;
    }
    // The PDF file is no printer the system knows. Without pages the run
    // refuses before anything is asked.
    const std::unique_ptr<QPrinter> printer =
        dialog.printsToPdfFile() ? PrintService::pdfFilePrinter() : PrintService::printerFor(dialog.printerName());
    if (!printer) {
        QMessageBox::warning(&w, QStringLiteral("Print"),
                             PrintService::printerNotStartedText(),
                             QMessageBox::Ok);
        return;
    }
    if (dialog.printsToPdfFile() && dialog.hasPages()) {
        const QString target = w.chooseSaveFile(QStringLiteral("Print to a PDF file"), printFileSuggestion(tab));
        // An empty name means the file question was cancelled, which ends the print without a
        // message.
        if (target.isEmpty()) {
            return;
        }
        printer->setOutputFileName(target);
        printer->setPageSize(PrintDialog::pdfFilePaper());
    }
    printer->setDocName(tab->title());
    QString error;
    // A false return with an empty error stays silent; only a failure that brings its own sentence
    // is shown.
    if (!dialog.print(printer.get(), &error) && !error.isEmpty()) {
        QMessageBox::warning(&w, QStringLiteral("Print"), error, QMessageBox::Ok);
    }
}

// Takes "options|target" and prints without showing the dialog, which serves here only to hold the
// options and run the print. A target such as "printer=Office" names a printer; anything else is
// the path of the PDF file to write.
bool PageCommands::printStep(const QString& argument)
{
    MainWindow& w = mainWindow();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    const QStringList fields = argument.split(QLatin1Char('|'));
    if (fields.size() != 2) {
        return w.failStep(StepSentences::fields(2, QStringLiteral("options|target"), fields.size()));
    }
    if (!tab || !view) {
        return w.failStep(StepSentences::noDocument());
    }
    // Checked before the dialog is made, so parseOptions only gets text that optionsRefusal let
    // through.
    if (const QString refusal = PrintDialog::optionsRefusal(fields.at(0)); !refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    PrintDialog dialog(&engine(), tab->doc, view->currentPage, &w);
    dialog.setOptions(PrintDialog::parseOptions(fields.at(0)));
    const QString& target = fields.at(1);
    const bool toPrinter = target.startsWith(QLatin1String("printer="));
    const std::unique_ptr<QPrinter> printer =
        toPrinter ? PrintService::printerFor(target.mid(8)) : PrintService::pdfFilePrinter();
    if (!printer) {
        return w.failStep(PrintService::printerNotStartedText());
    }
    if (toPrinter) {
        printer->setDocName(tab->title());
    } else {
        printer->setOutputFileName(target);
    }
    // Set for both kinds of target, so the paper doesn't depend on a printer's default.
    printer->setPageSize(QPageSize(QPageSize::A4));
    QString error;
    const bool ok = dialog.print(printer.get(), &error);
    // Written for a failed print as well, with ok=0, before the step itself fails.
    MainWindow::printTestLine(
        QStringLiteral("PRINTED<<%1 sheets, ok=%2>>").arg(dialog.sheetCount()).arg(ok ? 1 : 0).toUtf8());
    // A print that was stopped or could not be ended has no sentence of its own.
    return ok || w.failStep(error.isEmpty() ? QStringLiteral("Printing didn't finish.") : error);
}

// Takes "options|picture|sheet|printer", the last two optional, and saves a picture of the print
// dialog without putting it on the screen.
bool PageCommands::printShotStep(const QString& argument)
{
    MainWindow& w = mainWindow();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    const QStringList fields = argument.split(QLatin1Char('|'));
    if (fields.size() < 2) {
        return w.failStep(StepSentences::fields(2, QStringLiteral("options|picture"), fields.size()));
    }
    if (!tab || !view) {
        return w.failStep(StepSentences::noDocument());
    }
    if (const QString refusal = PrintDialog::optionsRefusal(fields.at(0)); !refusal.isEmpty()) {
        return w.failStep(refusal);
    }
    // Lives on the heap because grabAndClose takes it at the end. A way out before that call has
    // to delete the dialog itself, as the sheet check below does.
    auto* dialog = new PrintDialog(&engine(), tab->doc, view->currentPage, &w);
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->setOptions(PrintDialog::parseOptions(fields.at(0)));
    if (fields.size() > 3) {
        dialog->setPrinterName(fields.at(3));
    }
    // value(2) gives an empty string when the field is missing, so the dialog then stays on the
    // sheet it shows.
    if (const QString sheetText = fields.value(2).trimmed(); !sheetText.isEmpty()) {
        // Sheets are numbered from 1, as the dialog shows them.
        bool ok = false;
        const int sheet = sheetText.toInt(&ok);
        const int sheets = dialog->sheetCount();
        if (!ok || sheet < 1 || sheet > sheets) {
            delete dialog;
            return w.failStep(QStringLiteral("The preview has no sheet %1 (it has %2).").arg(sheetText).arg(sheets));
        }
        // Back to counting from 0: sheet "3" becomes index 2.
        dialog->setCurrentSheet(sheet - 1);
    }
    return w.grabAndClose(dialog, fields.at(1)) || w.failStep(StepSentences::picture(fields.at(1)));
}
