// SignCommands: the sign actions, the Sign bar, the views' signing
// connections and the saved hand-written signature and initials.
#include "SignCommands.h"

#include "DigitalIdsDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "GateCategory.h"
#include "MainWindow.h"
#include "Marks.h"
#include "Prefs.h"
#include "SignatureInk.h"
#include "SignatureMakerDialog.h"
#include "program/App.h"
#include "save/PictureFile.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QToolBar>

namespace {

constexpr int signBarNoteMs = 5000;
// Height in pixels that a newly made picture is scaled down to before it is kept and placed.
constexpr int signBarMaxPictureHeight = 240;
// Ties the mark's height to the Fill & Sign text size: at 12 points it is 12 * 2.8 = 33.6 high.
constexpr double signBarMarkHeightPerTextPoint = 2.8;

} // namespace

// The drawn signatures take two stages: an action here sets certifyNextBox and picks the
// signature-box tool, and the handler made in connectSigning signs once the box is drawn.
void SignCommands::registerSignActions()
{
    MainWindow& w = window();
    w.addToolActions({
        {"sign.toolbar", QStringLiteral("Sign with certificate"), QString(),
         [this] { showSignBar(!signBar || signBar->isHidden()); }, true},
        {"sign.sign", QStringLiteral("Digitally sign"),
         QStringLiteral("Sign with a digital ID in a box you draw"),
         [this, &w] {
             // Set anew by each of the two drawing actions, as the flag keeps its value after use;
             // without this line, a plain signature after a certification would certify too.
             certifyNextBox = false;
             w.setTool(DocumentView::signBox);
             w.showNote(
                 QStringLiteral("Drag a box where the signature goes (or click an empty signature field)."),
                 signBarNoteMs);
         }},
        {"sign.certify", QStringLiteral("Certify (visible signature)"),
         QStringLiteral("Certify the document as its author and choose which changes stay allowed"),
         [this, &w] {
             certifyNextBox = true;
             w.setTool(DocumentView::signBox);
             w.showNote(QStringLiteral("Drag a box where the certification signature goes."), signBarNoteMs);
         }},
        {"sign.certifyInvisible", QStringLiteral("Certify (invisible signature)"), QString(),
         [this, &w] {
             if (DocumentTab* tab = w.currentTab()) {
                 // The empty rectangle makes the signature invisible. No box is drawn, so
                 // certifyNextBox plays no part and signing begins at once on page 0.
                 signDocument(tab, 0, QRectF(), QString(), true);
             }
         }},
        {"sign.validate", QStringLiteral("Validate all signatures"), QString(),
         [this, &w] {
             validateSignatures(w.currentTab(), true);
             // The panel comes up while the check still runs; its contents follow when the outcome
             // arrives.
             w.showPanel(signaturesPanelIndex);
         }},
        {"sign.panel", QStringLiteral("Signatures panel"), QString(),
         [&w] { w.showPanel(signaturesPanelIndex); }},
        {"fill.changeSignature", QStringLiteral("Change saved signature and initials\u2026"), QString(),
         [this] { forgetSavedSignature(); }},
    });
    // Made apart from the list above, but buildSignBar refers to it by this same name.
    QAction* ids = w.makeAction(QStringLiteral("sign.digitalIds"), QStringLiteral("Digital IDs\u2026"), {});
    QObject::connect(ids, &QAction::triggered, &w, [&w] {
        DigitalIdsDialog dialog(&w);
        dialog.exec();
    });
}

void SignCommands::buildSignBar()
{
    MainWindow& w = window();
    // The names must match those given in registerSignActions letter by letter; "-" stands between
    // groups. The close callback goes through closeSignBar, so that the toggle and the tool follow
    // the bar.
    signBar =
        w.makeFeatureBar(QStringLiteral("Sign with certificate"), "SignBar",
                         {"tool.select", "tool.hand", "-", "sign.sign", "sign.certify",
                          "sign.certifyInvisible", "-", "sign.validate", "sign.panel", "sign.digitalIds"},
                         [this] { closeSignBar(); });
    w.addToolBar(Qt::TopToolBarArea, signBar);
    // Starts hidden, which is what the toggle action looks at to decide that its first use shows
    // the bar.
    signBar->hide();
}

void SignCommands::showSignBar(bool on)
{
    MainWindow& w = window();
    if (on) {
        // Named so that the Sign bar itself is spared.
        w.closeOtherFeatureBars("SignBar");
    }
    // The bar and the toggle are each checked for null, so a call before either exists still does
    // the rest.
    if (signBar) {
        signBar->setVisible(on);
    }
    if (QAction* toggle = w.action(QStringLiteral("sign.toolbar"))) {
        toggle->setChecked(on);
    }
    // Just the signature-box tool belongs to this bar; any other tool the user picked stays when
    // the bar goes.
    if (!on && w.currentTool == DocumentView::signBox) {
        w.setTool(DocumentView::select);
    }
}

// Leaves the same state as showSignBar(false): bar hidden, toggle unchecked, signature-box tool
// put away. A change to what hiding means has to be made in both.
void SignCommands::closeSignBar()
{
    MainWindow& w = window();
    if (signBar) {
        signBar->hide();
    }
    if (QAction* toggle = w.action(QStringLiteral("sign.toolbar"))) {
        toggle->setChecked(false);
    }
    if (w.currentTool == DocumentView::signBox) {
        w.setTool(DocumentView::select);
    }
}

// Call it once for each view; a second call would sign or place twice for one click. The handlers
// act on the window's current tab, so page and position make sense only while that tab is the one
// showing the view.
void SignCommands::connectSigning(DocumentView* view)
{
    MainWindow* w = &window();
    // A view that is gone by the time its report is handled reads as null.
    const QPointer<DocumentView> guard(view);
    QObject::connect(view, &DocumentView::rectMarked, w,
                     [this, w, guard](DocumentView::Tool tool, int page, QRectF rect) {
                         // The view reports the rectangles of other tools through the same signal;
                         // they are not for signing.
                         if (tool != DocumentView::signBox || !guard) {
                             return;
                         }
                         // Put back before signing starts, so one choice of the tool gives one
                         // box: a stray drag afterwards doesn't begin another signature.
                         w->setTool(DocumentView::select);
                         if (DocumentTab* tab = w->currentTab()) {
                             signDocument(tab, page, rect, QString(), certifyNextBox);
                         }
                     });
    QObject::connect(view, &DocumentView::signatureFieldClicked, w, [this, guard](int page, int index) {
        if (guard) {
            activateSignatureField(page, index);
        }
    });
    QObject::connect(view, &DocumentView::pointMarked, w,
                     [this, w, guard](DocumentView::Tool tool, int page, QPointF at, double) {
                         // Other tools mark points as well, so all but the two signature tools are
                         // passed over. Unlike the box above, this handler doesn't change the tool
                         // after a click.
                         if (!guard ||
                             (tool != DocumentView::fillSignature && tool != DocumentView::fillInitials)) {
                             return;
                         }
                         if (DocumentTab* tab = w->currentTab()) {
                             placeSavedSignature(tab, page, at, tool == DocumentView::fillInitials);
                         }
                     });
}

bool SignCommands::placeSavedSignature(DocumentTab* tab, int page, QPointF point, bool initials)
{
    MainWindow& w = window();
    // Asked before the picture is looked for, so nobody draws a signature for a document that
    // refuses it.
    if (!tab || w.refusesEdit(tab, GateCategory::fillSign)) {
        return false;
    }
    // Signature and initials have a file each, chosen by initials; having one saved doesn't spare
    // the question for the other.
    const QString path = SignatureInk::savedSignaturePath(initials);
    // A saved signature that is gone, or no picture any more, is made anew.
    QImage picture = PictureFile::read(path);
    if (picture.isNull()) {
        const QPointer<DocumentTab> guard(tab);
        SignatureMakerDialog dialog(initials, &w);
        if (App::testMode()) {
            // Taking the answer empties it, so a second placement without a new answer gets empty
            // input. Missing parts read as empty strings, and anything after a second "|" is
            // ignored.
            const QStringList answer = std::exchange(testMakerAnswer, {}).split(QLatin1Char('|'));
            dialog.applyTestInput(answer.value(0), answer.value(1));
        } else if (dialog.exec() != QDialog::Accepted || !guard) {
            // The dialog runs an event loop of its own, which may see the tab go.
            return false;
        }
        picture = dialog.makePicture();
        // Accepting the dialog doesn't mean something was drawn; an empty picture ends here,
        // before anything is saved or placed.
        if (picture.isNull()) {
            return w.failStep(initials ? QStringLiteral("The initials are empty: nothing was placed.")
                                       : QStringLiteral("The signature is empty: nothing was placed."));
        }
        // Only taller pictures are scaled, with the proportions kept: 1000 x 480 becomes 500 x
        // 240, while one 100 high stays as it is. This comes before saving, so the kept file has
        // the reduced size as well.
        if (picture.height() > signBarMaxPictureHeight) {
            picture = picture.scaledToHeight(signBarMaxPictureHeight, Qt::SmoothTransformation);
        }
        // Not being able to keep it costs only the next time's question.
        if (dialog.saveRequested()) {
            picture.save(path, "PNG");
        }
    }
    // Worked out at each placement, so a changed text size applies to a saved signature without
    // making it again.
    const double height = Prefs::value(Prefs::forms::fillTextSize).toDouble() * signBarMarkHeightPerTextPoint;
    const QString label = initials ? QStringLiteral("Add initials") : QStringLiteral("Add signature");
    // Initials take their author from the signature tool's style too.
    const QString author = w.markStyle(DocumentView::fillSignature).author;
    return w.addMarks(tab, GateCategory::fillSign,
                      {Marks::signatureImage(page, point, picture, height, initials, author)}, label);
}

void SignCommands::forgetSavedSignature()
{
    MainWindow& w = window();
    if (!App::testMode()) {
        QMessageBox question(
            QMessageBox::Question, QStringLiteral("Fill & Sign"),
            QStringLiteral("Forget your saved signature and initials? The next time you add one, "
                           "you make it again."),
            QMessageBox::Yes | QMessageBox::No, &w);
        if (question.exec() != QMessageBox::Yes) {
            return;
        }
    }
    // Both go together. A file that doesn't exist is no error here, and the next
    // placeSavedSignature finds no picture and opens the maker.
    QFile::remove(SignatureInk::savedSignaturePath(false));
    QFile::remove(SignatureInk::savedSignaturePath(true));
    w.showNote(QStringLiteral("Saved signature and initials removed."), 2500);
}
