// EditingCommands: writing a retyped paragraph back into its page.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TextEditNotes.h"
#include "program/App.h"

#include <QMessageBox>

#include <memory>

bool EditingCommands::editTextBlock(DocumentTab* tab, const TextBlock& block, const QString& text)
{
    MainWindow& w = window();
    if (!tab || text == block.text) {
        return false;
    }
    if (w.refusesEdit(tab, GateCategory::edit) || !w.signaturesAllowPageChange(tab)) {
        return false;
    }
    // Every run of the edit fills the report again; only the first is told.
    auto report = std::make_shared<TextEditReport>();
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    const bool made = w.formBuild(tab, GateCategory::edit, QStringLiteral("Edit text"),
                                  [e, docId, block, text, report] {
        *report = TextEditReport();
        return e->editTextBlock(docId, block.page, block.objects, block.text, text, report.get());
    });
    if (!made) {
        return false;
    }
    const TextEditNotes::Explanation said = TextEditNotes::explain(*report, App::testMode());
    w.showNote(said.note, said.msecs);
    if (!said.boxText.isEmpty()) {
        QMessageBox box(QMessageBox::Information, said.boxTitle, said.boxText, QMessageBox::Ok, &w);
        // Font names come from the document.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    return true;
}
