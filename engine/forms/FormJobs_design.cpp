// FormJobs: designing fields over the bytes (adding, changing, deleting, order, pictures); flattening.
#include "FormJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "forms/QpdfToolsDesign.h"
#include "forms/QpdfToolsForms.h"
#include "qpdf/QpdfTools.h"
#include "annotations/AnnotRead.h"
#include "pdfium/PdfiumHandle.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

// Designs a document's fields by handing jobs to the engine, each wrapping a QpdfTools function
// that takes the PDF's bytes and password and gives back new bytes. Adding and changing first turn
// the rectangles from view points into page space, in an engine call of its own, because the byte
// transform has no loaded page to convert with. Deleting and flattening make annotations go, so
// they use other runners than the rest, which pass through transformForm. The transforms capture
// their input by value; what they report besides bytes and error, such as new names or kept
// fields, travels through shared pointers.
EditResult FormJobs::addFields(int docId, const QList<FieldDef>& defs)
{
    const QList<FieldDef> inPageSpace = defsInPageSpace(docId, defs, true);
    // Filled on the engine thread; shared with the job, which may outlive a
    // caller that stopped waiting.
    auto names = std::make_shared<QStringList>();
    auto refusal = std::make_shared<QString>();
    EditResult result = engine().transformForm(
        docId, QStringLiteral("add the fields"),
        [inPageSpace, names, refusal](const QByteArray& pdf, const QByteArray& password, QString* error) {
            // Starts from an empty list, so that running the transform again can't leave names of
            // an earlier run beside the new ones.
            names->clear();
            return QpdfTools::addFields(pdf, password, inPageSpace, names.get(), error, refusal.get());
        });
    if (result.ok) {
        result.names = *names;
    } else if (!refusal->isEmpty()) {
        // A reason given by addFields itself takes the place of the runner's message; without one,
        // the runner's message stands.
        result.message = *refusal;
    }
    return result;
}

EditResult FormJobs::updateFields(int docId, const QList<FieldDef>& defs)
{
    const QList<FieldDef> inPageSpace = defsInPageSpace(docId, defs, true);
    return engine().transformForm(
        docId, QStringLiteral("change the fields"),
        [inPageSpace](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::updateFields(pdf, password, inPageSpace, error);
        });
}

EditResult FormJobs::deleteFields(int docId, const QList<QPair<int, int>>& widgets)
{
    return engine().callWithDocument([](PdfEngine& engine, OpenDocument& doc, const QList<QPair<int, int>>& widgets) {
        // Worked out while the widgets are still in the document, since afterwards their places on
        // the pages no longer point at them. The keys are dropped only once the delete has
        // succeeded; after a failure the widgets are still there and keep theirs.
        const QMap<int, QList<int>> going = PdfEngine::annotsGoing(doc, widgets, FPDF_ANNOT_WIDGET);
        const PdfEngine::Transform remove = [widgets](const QByteArray& pdf, const QByteArray& password,
                                                      QString* error) {
            return QpdfTools::deleteWidgets(pdf, password, widgets, error);
        };
        EditResult result = engine.transformJob(doc, QStringLiteral("delete the fields"), remove,
                                                PdfEngine::TextEffect::mayChange, {});
        if (result.ok) {
            PdfEngine::keysRemoved(doc, going);
        }
        return result;
    }, docId, widgets);
}

EditResult FormJobs::setTabOrder(int docId, int page, const QList<int>& order)
{
    return engine().transformForm(
        docId, QStringLiteral("set the tab order"),
        [page, order](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::setTabOrder(pdf, password, page, order, error);
        });
}

EditResult FormJobs::setFieldImage(int docId, int page, int widget, const QImage& picture)
{
    return engine().transformForm(
        docId, QStringLiteral("put the picture in"),
        [page, widget, picture](const QByteArray& pdf, const QByteArray& password, QString* error) {
            return QpdfTools::setFieldImage(pdf, password, page, widget, picture, error);
        });
}

EditResult FormJobs::flattenForm(int docId, const QString& subject)
{
    // Asked first in a job of its own; a document that is not open counts as
    // unsigned and fails in the runner.
    if (isSigned(docId)) {
        EditResult refused;
        refused.message = QStringLiteral("This document is signed. Flattening it would break the signatures.");
        return refused;
    }
    auto kept = std::make_shared<QStringList>();
    const PdfEngine::TakingTransform flatten = [subject, kept](const QByteArray& pdf, const QByteArray& password,
                                                               QString* error, QList<QPair<int, int>>* taken) {
        QByteArray flat = QpdfTools::flattenForm(pdf, password, subject, error, kept.get(), taken);
        // No bytes together with a list of kept fields means that nothing came out because of
        // those fields, so the error names them. An empty result without kept fields keeps the
        // error flattenForm set.
        if (flat.isEmpty() && !kept->isEmpty()) {
            QpdfTools::refuse(error, QpdfTools::keptFieldsSentence(*kept));
        }
        return flat;
    };
    EditResult result = engine().callWithDocument(
        [](PdfEngine& engine, OpenDocument& doc, const PdfEngine::TakingTransform& flatten) {
            return engine.transformTakingAnnots(doc, QStringLiteral("flatten"), flatten);
        },
        docId, flatten);
    // A flattening that succeeded may still have left fields as they were. The result then is ok
    // and carries a message all the same, so a caller can't take a message alone for a failure.
    if (result.ok && !kept->isEmpty()) {
        result.message = QpdfTools::keptFieldsSentence(*kept);
    }
    return result;
}
