// EditingCommands: adding, replacing and saving pictures on a page.
#include "EditingCommands.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "ObjectGeometry.h"
#include "PdfEngine.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>

#include <memory>
#include <utility>

namespace {

// The picture file chosen, read whole through the checked reader: only a
// regular file of at most SafeWrite::maxPictureFileBytes is read (a FIFO or a
// device would hold the window until something wrote to it). The bytes go to
// the engine with the edit, so that a redo puts in the picture read here.
// False with the sentence in *refusal.
bool picturesRead(const QString& path, QByteArray* bytes, QString* refusal)
{
    // The failure sentence is fetched whatever the outcome, so only the returned flag tells
    // success from failure. Both callers look at *refusal only after a false.
    const SafeWrite::Outcome read = SafeWrite::readFile(path, SafeWrite::maxPictureFileBytes, bytes);
    *refusal = SafeWrite::readFailedText(read, path, SafeWrite::maxPictureFileBytes);
    return read.ok();
}

// The pixel size Qt reads in a picture file's bytes; invalid for no picture.
QSize picturesSize(const QByteArray& bytes)
{
    // QBuffer wants a pointer to an array it may change, which the const parameter can't give. The
    // copy shares its data with the caller's array, so even a large picture isn't duplicated here.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    return reader.size();
}

} // namespace

// An empty result means that nothing was chosen, and both callers then stop without a note. In
// test mode no dialog opens: queued paths are used up first, front to back, then the single path,
// which is cleared as it is taken so that a later pick can't use it again.
QString EditingCommands::pickPictureFile(const QString& caption)
{
    MainWindow& w = window();
    if (App::testMode()) {
        if (!w.nextPaths.isEmpty()) {
            return w.nextPaths.takeFirst();
        }
        return std::exchange(w.nextPath, QString());
    }
    return QFileDialog::getOpenFileName(
        &w, caption, QString(),
        QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp);;All files (*)"));
}

// Returns null unless exactly one object is selected and it is a picture, so callers may take the
// first selected object without testing the list. The refusal is shown only for a wrong selection,
// not when there is no view.
DocumentView* EditingCommands::onePictureView(const QString& refusal)
{
    DocumentView* view = objectSelectionView();
    if (!view) {
        return nullptr;
    }
    const QList<DocumentView::ObjectItem> items = view->selectedObjects();
    // The count is tested first because first() on an empty list is not allowed.
    if (items.size() != 1 || items.first().kind != 1) {
        window().showNote(refusal, 4000);
        return nullptr;
    }
    return view;
}

// An empty reason stands for bytes that were read but hold no picture, and gets the general
// sentence with the file's name. A file that couldn't be read comes with its own sentence.
void EditingCommands::refusePicture(const QString& command, const QString& path, const QString& reason)
{
    MainWindow& w = window();
    const QString text = !reason.isEmpty() ? reason
                                           : QStringLiteral("%1 isn't a picture Quorvale can read.")
                                                 .arg(SafeWrite::shownName(path));
    if (App::testMode()) {
        w.showNote(text, 2500);
    } else {
        w.showWarning(command, text);
    }
}

void EditingCommands::addImageFromFile()
{
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    DocumentView* view = w.currentView();
    // Edits are refused before a file is asked for, so nobody picks a picture in vain. The null
    // tests come first because the tab is handed on to the refusal check.
    if (!tab || !view || w.refusesEdit(tab, GateCategory::editObjects)) {
        return;
    }
    const QString command = QStringLiteral("Add image");
    const QString path = pickPictureFile(command);
    if (path.isEmpty()) {
        return;
    }
    QByteArray bytes;
    QString refusal;
    if (!picturesRead(path, &bytes, &refusal)) {
        refusePicture(command, path, refusal);
        return;
    }
    const QSize pixels = picturesSize(bytes);
    if (!pixels.isValid()) {
        refusePicture(command, path);
        return;
    }
    const int page = view->currentPage;
    // A page number outside the list yields an empty page size here instead of an index out of
    // range.
    const QRectF rect = ObjectGeometry::picturePlacement(pixels, tab->doc.pageSizes.value(page, QSizeF()));
    w.setTool(DocumentView::editObjects);
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    // A redo adds the picture again, as a new object whose index it keeps.
    auto added = std::make_shared<int>(-1);
    // The request can run again on a redo, after this method has returned, so it holds copies of
    // all it needs. The new index comes back through the shared integer, which stays at -1 if the
    // engine refuses.
    const bool done = w.formBuild(tab, GateCategory::editObjects, command, [e, docId, page, bytes, path, rect, added] {
        PdfEngine::EditResult result = e->addImage(docId, page, bytes, path, rect);
        if (result.ok) {
            *added = result.added;
        }
        return result;
    });
    if (done && *added >= 0) {
        if (DocumentView* current = w.currentView()) {
            // Kind 1 is the one onePictureView() accepts, so the picture just added can be
            // replaced or saved at once.
            current->setObjectSelection(page, {{1, *added}});
        }
    }
}

// Unlike adding, this works out no rectangle and so reads no pixel size: the engine gets the raw
// bytes with the page and index of the picture to replace.
void EditingCommands::replaceSelectedImage()
{
    DocumentView* view = onePictureView(QStringLiteral("Select one picture to replace."));
    if (!view) {
        return;
    }
    MainWindow& w = window();
    if (DocumentTab* current = w.currentTab(); !current || w.refusesEdit(current, GateCategory::editObjects)) {
        return;
    }
    const QString command = QStringLiteral("Replace image");
    const QString path = pickPictureFile(command);
    if (path.isEmpty()) {
        return;
    }
    QByteArray bytes;
    QString refusal;
    if (!picturesRead(path, &bytes, &refusal)) {
        refusePicture(command, path, refusal);
        return;
    }
    DocumentTab* tab = w.currentTab();
    if (!tab) {
        return;
    }
    PdfEngine* e = tab->engine;
    const int docId = tab->doc.docId;
    const int page = view->objectSelectionPage;
    // An object without parts gives -1, which is no valid index, rather than an access outside the
    // list.
    const int index = view->selectedObjects().first().parts.value(0, -1);
    w.formBuild(tab, GateCategory::editObjects, command,
                [e, docId, page, index, bytes, path] { return e->replaceImage(docId, page, index, bytes, path); });
}

// Saving leaves the document as it is, so no edit check is made and nothing goes through
// formBuild().
void EditingCommands::saveSelectedImage()
{
    DocumentView* view = onePictureView(QStringLiteral("Select one picture to save."));
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    if (!view || !tab) {
        return;
    }
    const int page = view->objectSelectionPage;
    const int index = view->selectedObjects().first().parts.value(0, -1);
    QString suffix;
    // The engine also fills in the suffix, and the proposed name, the dialog's filter, the final
    // extension and the closing note depend on it, so this has to come first.
    const QByteArray bytes = tab->engine->imageFile(tab->doc.docId, page, index, &suffix);
    if (bytes.isEmpty()) {
        w.showNote(QStringLiteral("This picture couldn't be read."), 4000);
        return;
    }
    const QFileInfo document(tab->path);
    // Only the last extension is dropped: "report.v2.pdf" with page index 0 and suffix "png"
    // proposes "report.v2 - page 1 picture.png". A tab without a path falls back to "Picture".
    const QString base =
        document.completeBaseName().isEmpty() ? QStringLiteral("Picture") : document.completeBaseName();
    const QString proposed =
        QStringLiteral("%1 - page %2 picture.%3").arg(base, QString::number(page + 1), suffix);
    QString target;
    if (App::testMode()) {
        target = std::exchange(w.nextPath, QString());
    } else {
        const QString filter = suffix == QLatin1String("jpg") ? QStringLiteral("JPEG pictures (*.jpg)")
                                                              : QStringLiteral("PNG pictures (*.png)");
        const QString folder = tab->path.isEmpty() ? QString() : document.absolutePath();
        target = QFileDialog::getSaveFileName(&w, QStringLiteral("Save image as"),
                                              QDir(folder).filePath(proposed), filter);
    }
    if (target.isEmpty()) {
        return;
    }
    // The extension is settled before the checks, so that the name tested is exactly the name
    // written.
    target = SafeWrite::withExtension(target, suffix);
    // The file a tab shows (by any name) is refused like a device or a
    // read-only file: the picture never takes a document's place.
    QString refusal = w.writeTargetRefusal(target);
    // Nothing is written once the target has been refused. An empty sentence after this point
    // means that the write went through.
    if (refusal.isEmpty()) {
        refusal = SafeWrite::targetRefusedText(SafeWrite::writeWhole(target, bytes), target);
    }
    if (!refusal.isEmpty()) {
        w.showNote(QStringLiteral("Couldn't save %1. %2").arg(SafeWrite::shownName(target), refusal), 5000);
        return;
    }
    w.showNote(QStringLiteral("Saved the picture as %1 (%2, as stored in the PDF%3).")
                   .arg(QDir::toNativeSeparators(target), suffix.toUpper(),
                        suffix == QLatin1String("jpg") ? QString() : QStringLiteral(": lossless")),
               5000);
}
