// SignCommands: the signing steps of screenshot runs (digital IDs, scripted
// answers, signing at a place, time-stamp settings, pictures of the dialogs).
#include "SignCommands.h"

#include "DigitalIdsDialog.h"
#include "DocumentTab.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "Prefs.h"
#include "SignDialog.h"
#include "Timestamps.h"
#include "SignatureMakerDialog.h"
#include "StepPages.h"
#include "StepSentences.h"
#include "WinCrypto.h"

#include <QDir>

namespace {

constexpr int stepNoteMs = 2500;

// The text after word when step begins with it.
bool stepArgument(const QString& step, QLatin1String word, QString* argument)
{
    // The argument is written only on a match, so a caller can try one word after another with the
    // same string. A step that is nothing but the word gives an empty argument and still counts as
    // a match.
    if (!step.startsWith(word)) {
        return false;
    }
    *argument = step.mid(word.size());
    return true;
}

// "x,y,w,h" as a rectangle; unreadable numbers count as 0.
QRectF stepBox(const QString& text)
{
    // Numbers that are absent count as 0 as well. A list of just 10 and 20 gives a rectangle at
    // (10, 20) without width or height, which signDocument takes as an empty box and signs without
    // a look.
    const QList<int> n = MainWindow::parseIntList(text);
    return QRectF(n.value(0), n.value(1), n.value(2), n.value(3));
}

// The path of a "file:" reference in native separators.
QString stepPfxPath(const QString& reference)
{
    // The first five characters go without being compared, so the reference passed in has to begin
    // with "file:".
    return QDir::toNativeSeparators(reference.mid(QLatin1String("file:").size()));
}

// Pictures of dialogs are taken off screen; whether the picture could be
// saved does not decide the step.
bool stepGrab(MainWindow& w, QWidget* dialog, const QString& path)
{
    // The attribute has to be set before the dialog is first shown, since Qt reads it at that
    // moment.
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    w.grabAndClose(dialog, path);
    return true;
}

} // namespace

// The prefix of the step picks the branch. handled is set at the start, so every return inside a
// branch means "this step was ours", and false then means that it failed; only a step that matches
// no prefix resets it at the end. Steps build on each other through the remembered last digital ID
// and through testSignAnswer and testMakerAnswer, so the steps that set these go before the ones
// that sign.
bool SignCommands::runSigningTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    QString arg;
    if (stepArgument(step, QLatin1String("signid:"), &arg)) {
        const QStringList f = arg.split(QLatin1Char('|'));
        QString reference;
        QString error;
        if (!WinCrypto::createDigitalId(f.value(0), f.value(1), f.value(2), f.value(3), &reference, &error)) {
            const QString text = QStringLiteral("Create ID failed: %1").arg(error);
            w.showNote(text, stepNoteMs);
            return w.failStep(text);
        }
        // signAnswerId falls back to this preference when the scripted ID is empty or "last", so a
        // later signing step can use the new ID without knowing its reference.
        Prefs::setValue(Prefs::signatures::lastDigitalId, reference);
        w.showNote(QStringLiteral("Created digital ID %1").arg(stepPfxPath(reference)), stepNoteMs);
        return true;
    }
    if (stepArgument(step, QLatin1String("importid:"), &arg)) {
        const QStringList f = arg.split(QLatin1Char('|'));
        QString reference;
        QString error;
        if (!WinCrypto::importDigitalId(f.value(0), f.value(1), &reference, &error)) {
            const QString text = QStringLiteral("Import ID failed: %1").arg(error);
            w.showNote(text, stepNoteMs);
            return w.failStep(text);
        }
        Prefs::setValue(Prefs::signatures::lastDigitalId, reference);
        w.showNote(QStringLiteral("Imported digital ID %1").arg(stepPfxPath(reference)), stepNoteMs);
        return true;
    }
    if (stepArgument(step, QLatin1String("signwith:"), &arg)) {
        // Nothing is signed yet: signDocument splits the text when a signing step runs, and it
        // stays in force until the next "signwith:". With "last|pw|Checked|none|2" the remembered
        // ID signs with password "pw", reason "Checked" and the look "none"; the 2 is read as
        // docMdpP only when certifying.
        testSignAnswer = arg;
        return true;
    }
    const bool certifying = step.startsWith(QLatin1String("certifybox:"));
    if (certifying || stepArgument(step, QLatin1String("signbox:"), &arg)) {
        // A certifying step skips stepArgument through the short-circuit above, so its argument
        // still has to be cut out here.
        if (certifying) {
            arg = step.mid(QLatin1String("certifybox:").size());
        }
        DocumentTab* tab = w.currentTab();
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        const QStringList f = arg.split(QLatin1Char('|'));
        int page = 0;
        if (!StepPages::take(w, f.value(0), int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
            return false;
        }
        // A signing that failed or was refused has said why in its note.
        return signDocument(tab, page, stepBox(f.value(1)), QString(), certifying);
    }
    if (stepArgument(step, QLatin1String("signfield:"), &arg)) {
        DocumentTab* tab = w.currentTab();
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        // The first signature field of that name in page order is signed. The loop is left at
        // once, because a successful signing replaces the document whose pages are being walked.
        for (int page = 0; page < tab->doc.pageSizes.size(); ++page) {
            for (const FormField& field : engine().formFields(tab->doc.docId, page)) {
                if (field.type == FieldKind::Signature && field.name == arg) {
                    return signDocument(tab, page, field.rect, field.name, false);
                }
            }
        }
        const QString text = QStringLiteral("No signature field %1").arg(arg);
        w.showNote(text, stepNoteMs);
        return w.failStep(text);
    }
    if (stepArgument(step, QLatin1String("fillsig:"), &arg)) {
        DocumentTab* tab = w.currentTab();
        if (!tab) {
            return w.failStep(StepSentences::noDocument());
        }
        // For "initials|a|b|2|100,200" the page is read from "2", testMakerAnswer becomes "a|b"
        // and the point is (100, 200).
        const QStringList f = arg.split(QLatin1Char('|'));
        int page = 0;
        if (!StepPages::take(w, f.value(3), int(tab->doc.pageSizes.size()), StepPages::fromOne, &page)) {
            return false;
        }
        testMakerAnswer = f.value(1) + QLatin1Char('|') + f.value(2);
        const QList<int> point = MainWindow::parseIntList(f.value(4));
        return placeSavedSignature(tab, page, QPointF(point.value(0), point.value(1)),
                                   f.value(0) == QLatin1String("initials"));
    }
    if (stepArgument(step, QLatin1String("timestamp:"), &arg)) {
        const bool off = arg == QLatin1String("off");
        const bool named = arg == QLatin1String("sectigo") || arg == QLatin1String("digicert");
        // Only an address typed out is checked. A refused one ends the step before any preference
        // is written, so the former settings stay whole.
        const QString refusal = off || named ? QString() : Timestamps::timestampAddressRefusal(arg);
        if (!refusal.isEmpty()) {
            w.showNote(refusal, 4000);
            return false;
        }
        // Turning time stamps off changes this switch alone; the chosen server and the custom
        // address are kept.
        Prefs::setValue(Prefs::signatures::timestamp, !off);
        if (arg == QLatin1String("sectigo") || arg == QLatin1String("digicert")) {
            Prefs::setValue(Prefs::signatures::timestampServer, arg);
        } else if (!off) {
            Prefs::setValue(Prefs::signatures::timestampServer, QStringLiteral("custom"));
            Prefs::setValue(Prefs::signatures::timestampCustomUrl, arg);
        }
        return true;
    }
    if (stepArgument(step, QLatin1String("signshot:"), &arg)) {
        const QStringList f = arg.split(QLatin1Char('|'));
        const QList<int> size = MainWindow::parseIntList(f.value(1));
        auto* dialog =
            new SignDialog(QSizeF(size.value(0), size.value(1)), f.value(2) == QLatin1String("certify"), &w);
        // The ID, password and reason come from the last "signwith:", but the look comes from this
        // step's own fourth part; when that is empty, the remembered look stays.
        const QStringList answer = testSignAnswer.split(QLatin1Char('|'));
        dialog->setTestAnswers(signAnswerId(answer.value(0)), answer.value(1), answer.value(2), f.value(3));
        return stepGrab(w, dialog, f.value(0));
    }
    if (stepArgument(step, QLatin1String("idshot:"), &arg)) {
        return stepGrab(w, new DigitalIdsDialog(&w), arg);
    }
    if (stepArgument(step, QLatin1String("makershot:"), &arg)) {
        const QStringList f = arg.split(QLatin1Char('|'));
        auto* dialog = new SignatureMakerDialog(f.value(1) == QLatin1String("initials"), &w);
        dialog->applyTestInput(f.value(2), f.value(3));
        return stepGrab(w, dialog, f.value(0));
    }
    *handled = false;
    return false;
}
