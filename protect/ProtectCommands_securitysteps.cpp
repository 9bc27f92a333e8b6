// ProtectCommands: the scripted steps of the security, redaction and sanitize slices.
#include "ProtectCommands.h"

#include "CertificateSecurityDialog.h"
#include "DocumentTab.h"
#include "FindRedactDialog.h"
#include "MainWindow.h"
#include "PasswordSecurityDialog.h"
#include "PdfEngine.h"
#include "RedactPropertiesDialog.h"
#include "StepPages.h"
#include "WinCrypto.h"
#include "WindowWait.h"
#include "annotations/AnnotInfo.h"
#include "security/PdfPassword.h"

#include <QCoreApplication>
#include <QPixmap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Field index of a step's arguments; fallback only when the field is missing
// (an empty field stays empty).
QString protectField(const QStringList& fields, int index, const QString& fallback)
{
    return index < fields.size() ? fields.at(index) : fallback;
}

// A level field read as a decimal integer: text that is no number reads as 0.
int protectLevel(const QStringList& fields, int index, const char* fallback)
{
    // An empty field is not a missing one: "a|b" has no field 2 and takes the fallback, while
    // "a|b|" has an empty one, which reads as 0.
    return protectField(fields, index, QLatin1String(fallback)).toInt();
}

// On only for exactly "1": "true", " 1" and an empty field all read as off, even where the
// fallback is "1".
bool protectFlag(const QStringList& fields, int index, const char* fallback)
{
    return protectField(fields, index, QLatin1String(fallback)) == QLatin1String("1");
}

// Whether step begins with word; the rest of the step goes to rest.
bool protectArgument(const QString& step, const char* word, QString* rest)
{
    const QLatin1String prefix(word);
    // The comparison minds case. Without a match rest keeps what it held, so one variable can
    // serve a whole row of tests.
    if (!step.startsWith(prefix)) {
        return false;
    }
    *rest = step.mid(prefix.size());
    return true;
}

// The renderer's number for /Redact annotations.
constexpr int protectRedactSubtype = 28;

QByteArray protectBit(bool on)
{
    return on ? "1" : "0";
}

// The switches of "sanitize:" by their keys, in the options' order.
struct ProtectSanitizeKey
{
    const char* key;
    // A pointer to the member, so that one loop can set the switch belonging to each key without a
    // branch per key.
    bool Redactor::SanitizeOptions::*option;
};
// A switch without an entry here can't be reached by a key and keeps its default, whatever list
// the step gives.
constexpr ProtectSanitizeKey protectSanitizeKeys[] = {
    {"metadata", &Redactor::SanitizeOptions::metadata},
    {"attachments", &Redactor::SanitizeOptions::attachments},
    {"bookmarks", &Redactor::SanitizeOptions::bookmarks},
    {"comments", &Redactor::SanitizeOptions::comments},
    {"fields", &Redactor::SanitizeOptions::fields},
    {"hiddentext", &Redactor::SanitizeOptions::hiddenText},
    {"layers", &Redactor::SanitizeOptions::layers},
    {"links", &Redactor::SanitizeOptions::links},
    {"deleted", &Redactor::SanitizeOptions::deleted},
    {"thumbs", &Redactor::SanitizeOptions::thumbs},
};

// "all", or the keys of the switches to turn on (none for an empty list).
Redactor::SanitizeOptions protectSanitizeOptions(const QString& arguments)
{
    Redactor::SanitizeOptions options;
    // "all" means the options as constructed, the same ones removeHiddenInformation uses in test
    // mode.
    if (arguments == QLatin1String("all")) {
        return options;
    }
    const QStringList keys = arguments.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Each switch of the table is written, not only those named: "metadata,links" turns two on and
    // the other eight off. A key that isn't in the table is passed over, and keys aren't trimmed,
    // so " links" with a space matches nothing.
    for (const ProtectSanitizeKey& entry : protectSanitizeKeys) {
        options.*(entry.option) = keys.contains(QLatin1String(entry.key));
    }
    return options;
}

// The look of "redact.look:": fill (none, or no colour name, for no fill),
// overlay text, text colour, font size, repeat; centred.
RedactLook protectLook(const QString& arguments)
{
    // Empty parts are kept so that later fields hold their places: in "none||#ff0000" the colour
    // is still field 2, with an empty overlay text before it.
    const QStringList fields = arguments.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    RedactLook look;
    const QString fill = protectField(fields, 0, {});
    look.fill = fill == QLatin1String("none") ? QColor() : QColor::fromString(fill);
    look.overlayText = protectField(fields, 1, {});
    look.textColor = QColor::fromString(protectField(fields, 2, QStringLiteral("#ffffff")));
    look.fontSize = protectField(fields, 3, QStringLiteral("0")).toDouble();
    look.repeat = protectFlag(fields, 4, "0");
    return look;
}

// "x,y,w,h" in view points, missing numbers 0.
QRectF protectBox(const QString& text)
{
    // value() gives an empty string past the end, which reads as 0: "10,20,30" becomes a box of
    // height 0, and protectBoxRefusal then turns it away.
    const QStringList n = text.split(QLatin1Char(','));
    return {n.value(0).toDouble(), n.value(1).toDouble(), n.value(2).toDouble(), n.value(3).toDouble()};
}

// Why a box of "redact.box:" on a page of the document can mark nothing: a
// number that is no finite number, a box without area, or one beside the page
// (view points of a page are its displayed size); empty when it can.
QString protectBoxRefusal(const QSizeF& pageSize, int page, const QRectF& box)
{
    for (const double n : {box.x(), box.y(), box.width(), box.height()}) {
        if (!std::isfinite(n)) {
            return QStringLiteral("The box takes four finite numbers (x,y,w,h).");
        }
    }
    // Tested before the overlap, since QRectF::intersects also accepts negative sizes, reading
    // them as a box drawn the other way.
    if (box.width() <= 0 || box.height() <= 0) {
        return QStringLiteral("The box has no area: its width and height must be above 0.");
    }
    // Touching the edge isn't enough: on a page 600 wide, a box starting at x 600 is refused and
    // one starting at 599 passes. Pages count from 0 in the code and from 1 in the sentence.
    if (!QRectF(QPointF(0, 0), pageSize).intersects(box)) {
        return QStringLiteral("The box lies outside page %1.").arg(page + 1);
    }
    return {};
}

// The search of "redact.find:" over every page of the tab's document.
QList<Redactor::Hit> protectFind(PdfEngine& engine, DocumentTab* tab, const QString& arguments, QString* refusal)
{
    const QStringList fields = arguments.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    Redactor::FindOptions options;
    const QString terms = protectField(fields, 1, {});
    if (protectField(fields, 0, {}) == QLatin1String("patterns")) {
        // The place in this list is the category number handed to the search, so the order
        // matters: "email,date" gives 1 and 4. A name that isn't listed has index -1 and is
        // dropped.
        const QStringList names = {QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("ssn"),
                                   QStringLiteral("card"), QStringLiteral("date")};
        for (const QString& part : terms.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (const int category = int(names.indexOf(part)); category >= 0) {
                options.patterns.append(category);
            }
        }
    } else {
        // Any first field other than "patterns" leads here. Phrases are parted by ";" and fields
        // by "|", so a phrase in a step can contain neither character.
        options.phrases = terms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    options.matchCase = protectFlag(fields, 2, "0");
    options.wholeWords = protectFlag(fields, 3, "0");
    *refusal = Redactor::phrasesRefusal(options);
    // Ends before any page is searched; the caller tells a refusal from a search without hits by
    // this text, as both return an empty list.
    if (!refusal->isEmpty()) {
        return {};
    }
    // Every page's text: the window goes on answering meanwhile.
    QList<Redactor::Hit> hits;
    const std::atomic<bool> never{false};
    int pagesDone = 0;
    // The id and the page count are taken out of the tab first, so the search itself doesn't touch
    // the tab while the window goes on answering.
    const int docId = tab->doc.docId;
    const int pageCount = int(tab->doc.pageSizes.size());
    // The work writes to hits and pagesDone by reference, so this counts on run coming back only
    // when the work is done.
    WindowWait::run([&] {
        hits = FindRedactDialog::findInPages(&engine, docId, pageCount, options, never, {}, &pagesDone);
    });
    return hits;
}

} // namespace

// Tries the security steps in turn and passes what is left to runRedactTestStep. The return value
// says whether the step succeeded, and handled whether it was recognized. A step tested together
// with tab falls through when no document is open and ends as not handled.
bool ProtectCommands::runProtectTestStep(const QString& step, bool* handled)
{
    *handled = true;
    MainWindow& w = window();
    DocumentTab* tab = w.currentTab();
    const auto argument = [&step](const char* word, QString* rest) { return protectArgument(step, word, rest); };
    QString rest;

    if (tab && argument("protect.password:", &rest)) {
        return protectPasswordStep(tab, rest);
    }
    // A security change that failed or was refused has said why in its note.
    if (tab && argument("protect.certificate:", &rest)) {
        return protectCertificateStep(tab, rest);
    }
    // Without a colon the step takes the command's own path, with its check for a document that
    // has no security and its password from the environment. With a colon, the text after it is
    // the password and securityEdit is called directly.
    if (step == QLatin1String("protect.remove")) {
        return window().stepOutcome(removeSecurityUi());
    }
    if (tab && argument("protect.remove:", &rest)) {
        PdfEngine* e = &engine();
        const int docId = tab->doc.docId;
        // Captured by value, like the engine pointer and the id: securityEdit wraps the change in
        // callbacks it hands to formEdit, which may run after this function's locals are gone.
        const QByteArray password = rest.toUtf8();
        return securityEdit(tab, QStringLiteral("Security removed"),
                            [e, docId, password] { return e->removeSecurity(docId, password); });
    }
    if (step == QLatin1String("protect.unlock")) {
        return window().stepOutcome(unlockDocument());
    }
    if (tab && step == QLatin1String("protect.info")) {
        const int docId = tab->doc.docId;
        const Security::Info info = engine().securityInfo(docId);
        const unsigned int permissions = engine().effectivePermissions(docId);
        // The first arg call fills %1 to %9 at once; the two after it fill the lowest markers
        // left, %10 and %11. The permissions are written in base 16 without a prefix, so 20
        // appears as 14.
        MainWindow::printTestLine(
            QStringLiteral("SECURITY<<encrypted=%1|cert=%2|method=%3|owner=%4|open=%5|print=%6|changes=%7|copy=%8|"
                           "access=%9|recipients=%10|perms=%11>>")
                .arg(QString::fromLatin1(protectBit(info.encrypted)), QString::fromLatin1(protectBit(info.certificate)),
                     info.method, QString::fromLatin1(protectBit(info.ownerRights)),
                     QString::fromLatin1(protectBit(info.openPassword)), QString::number(info.permissions.print),
                     QString::number(info.permissions.changes), QString::fromLatin1(protectBit(info.permissions.copy)),
                     QString::fromLatin1(protectBit(info.permissions.screenReaders)))
                .arg(info.recipients)
                .arg(permissions, 0, 16)
                .toUtf8());
        return true;
    }
    if (argument("protectshot:", &rest)) {
        return protectDialogShot(rest);
    }
    if (step == QLatin1String("protect.properties")) {
        showSecurityProperties();
        return true;
    }
    // A question, not a demand: the step succeeds whether the action is allowed or not, and the
    // answer is in the printed line, such as ALLOWED<<redact=0>>.
    if (argument("trytool:", &rest)) {
        const bool allowed = w.securityAllows(rest);
        MainWindow::printTestLine("ALLOWED<<" + rest.toUtf8() + "=" + protectBit(allowed) + ">>");
        return true;
    }
    if (tab && step == QLatin1String("securitybar")) {
        // Refreshed first, so the printed text follows the engine's present state; after a
        // security edit the bar is otherwise refreshed only once the current event has been
        // handled.
        showSecurityBar(tab);
        MainWindow::printTestLine("SECURITYBAR<<" + tab->securityBarText().toUtf8() + ">>");
        return true;
    }
    return runRedactTestStep(step, handled);
}

// Second half of the dispatch, sharing handled with runProtectTestStep. It is cleared only at the
// very end, so each branch that returns earlier counts as handled, even when it fails.
bool ProtectCommands::runRedactTestStep(const QString& step, bool* handled)
{
    *handled = true;
    DocumentTab* tab = window().currentTab();
    const auto argument = [&step](const char* word, QString* rest) { return protectArgument(step, word, rest); };
    QString rest;

    if (argument("redact.look:", &rest)) {
        setRedactLook(protectLook(rest));
        return true;
    }
    if (tab && argument("redact.box:", &rest)) {
        const QStringList fields = rest.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        Redactor::Mark mark;
        const int pageCount = int(tab->doc.pageSizes.size());
        // The page is settled before anything else, because mark.page is used below as an index
        // into pageSizes, and at() needs one within range.
        if (QString refusal = StepPages::refusal(protectField(fields, 0, {}), pageCount, StepPages::fromZero,
                                                 &mark.page);
            !refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        // The box is judged as given and only then clipped, so one beside the page gets its own
        // sentence. On a page of 600 by 800, "580,10,50,20" passes and is cut to 580,10,20,20.
        mark.rects = {protectBox(protectField(fields, 1, {}))};
        const QString refusal = protectBoxRefusal(tab->doc.pageSizes.at(mark.page), mark.page, mark.rects.first());
        if (!refusal.isEmpty()) {
            return window().failStep(refusal);
        }
        // What reaches past the page marks nothing there.
        mark.rects = {mark.rects.first().intersected(QRectF(QPointF(0, 0), tab->doc.pageSizes.at(mark.page)))};
        return addRedaction(tab, {mark}, QStringLiteral("Marked for redaction"));
    }
    if (tab && argument("redact.pages:", &rest)) {
        // A list naming none of the document's pages marks nothing.
        return redactPages(tab, parseRedactPages(rest, int(tab->doc.pageSizes.size())));
    }
    if (tab && argument("redact.find:", &rest)) {
        QString refusal;
        const QList<Redactor::Hit> hits = protectFind(engine(), tab, rest, &refusal);
        if (!refusal.isEmpty()) {
            window().showNote(refusal, 4000);
            return false;
        }
        // entries lists every hit and texts each distinct text once, in the order first found.
        // "Bob" on the first and third pages prints FOUND<<2|p1:Bob;p3:Bob>> and leaves a single
        // text. The comparison minds case, so "bob" would be a second one.
        QStringList entries;
        QStringList texts;
        for (const Redactor::Hit& hit : hits) {
            entries.append(QStringLiteral("p%1:%2").arg(hit.page + 1).arg(hit.text));
            if (!texts.contains(hit.text)) {
                texts.append(hit.text);
            }
        }
        MainWindow::printTestLine(
            QStringLiteral("FOUND<<%1|%2>>").arg(hits.size()).arg(entries.join(QLatin1Char(';'))).toLocal8Bit());
        // Finding nothing is no failure: the line reads FOUND<<0|>> and the step still succeeds.
        markHits(tab, hits, texts);
        return true;
    }
    if (tab && step == QLatin1String("redact.marks")) {
        // Counts annotations over all pages of the document, so a mark made of several rectangles
        // in one annotation counts once.
        int count = 0;
        for (int page = 0; page < tab->doc.pageSizes.size(); ++page) {
            const QList<AnnotInfo> annots = engine().annotations(tab->doc.docId, page);
            count += int(std::count_if(annots.cbegin(), annots.cend(), [](const AnnotInfo& annot) {
                return annot.subtype == protectRedactSubtype;
            }));
        }
        MainWindow::printTestLine("MARKS<<" + QByteArray::number(count) + ">>");
        return true;
    }
    if (step == QLatin1String("redact.apply")) {
        return window().stepOutcome(applyRedactionsUi());
    }
    if (tab && step == QLatin1String("sanitize.survey")) {
        // An empty survey prints SURVEY<<>>, unlike the removal, which puts a sentence in place of
        // an empty list.
        const Redactor::SanitizeReport survey = engine().sanitizeSurvey(tab->doc.docId);
        MainWindow::printTestLine("SURVEY<<" + survey.lines.join(QLatin1String("; ")).toLocal8Bit() + ">>");
        return true;
    }
    if (tab && argument("sanitize:", &rest)) {
        return window().stepOutcome(runSanitize(tab, protectSanitizeOptions(rest)));
    }
    *handled = false;
    // Known steps that need a document also arrive here when no tab is open.
    return false;
}

// The fields are open password, permissions password, print, changes, copy, screen readers and
// metadata. "abc|xyz|1|0" sets print to 1 and changes to 0, and leaves the three missing switches
// on.
bool ProtectCommands::protectPasswordStep(DocumentTab* tab, const QString& arguments)
{
    const QStringList fields = arguments.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    Security::PasswordOptions options;
    QString refusal;
    options.openPassword = PdfPassword::prepare(protectField(fields, 0, {}), &refusal);
    // Both passwords share one refusal text, so the second is prepared only if the first was
    // accepted; otherwise it could replace the reason to be shown.
    if (refusal.isEmpty()) {
        options.permissionsPassword = PdfPassword::prepare(protectField(fields, 1, {}), &refusal);
    }
    if (!refusal.isEmpty()) {
        window().showNote(refusal, 5000);
        return false;
    }
    options.permissions.print = protectLevel(fields, 2, "2");
    options.permissions.changes = protectLevel(fields, 3, "4");
    options.permissions.copy = protectFlag(fields, 4, "1");
    options.permissions.screenReaders = protectFlag(fields, 5, "1");
    options.encryptMetadata = protectFlag(fields, 6, "1");
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    return securityEdit(tab, QStringLiteral("Password security applied"),
                        [e, docId, options] { return e->applyPasswordSecurity(docId, options); });
}

// The fields are the recipients, print, changes and copy. All recipients are gathered before
// securityEdit is called, so a certificate file that can't be used ends the step with the document
// unchanged.
bool ProtectCommands::protectCertificateStep(DocumentTab* tab, const QString& arguments)
{
    const QStringList fields = arguments.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    Security::Permissions levels;
    levels.print = protectLevel(fields, 1, "2");
    levels.changes = protectLevel(fields, 2, "4");
    levels.copy = protectFlag(fields, 3, "1");
    // Fixed, as the step has no field for it.
    levels.screenReaders = true;

    QList<Security::Recipient> recipients;
    // The name comes from the certificate itself, so recipients read from a file and from a
    // digital ID are labelled the same way.
    const auto add = [&recipients](const QByteArray& certificate, const Security::Permissions& permissions) {
        Security::Recipient recipient;
        recipient.certificate = certificate;
        recipient.permissions = permissions;
        recipient.name = WinCrypto::certificateInfo(certificate).name;
        recipients.append(recipient);
    };
    const QStringList entries = protectField(fields, 0, {}).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (entry == QLatin1String("myid")) {
            // "myid" stands for every digital ID whose reference begins with "file:"; the others
            // are passed over. These recipients get default permissions, not the levels given in
            // the step.
            for (const WinCrypto::CertInfo& id : WinCrypto::digitalIds()) {
                if (id.ref.startsWith(QLatin1String("file:"))) {
                    add(WinCrypto::certificateBytes(id.ref), {});
                }
            }
            continue;
        }
        // A file named that gives no certificate ends the step with the
        // reader's sentence, as the dialog refuses it.
        QString error;
        const QList<QByteArray> certificates = WinCrypto::readCertificateFile(entry, &error);
        if (certificates.isEmpty()) {
            return window().failStep(error.isEmpty() ? QStringLiteral("There's no certificate in %1.").arg(entry)
                                                     : error);
        }
        // One file may hold several certificates; each becomes a recipient of its own with the
        // same levels.
        for (const QByteArray& certificate : certificates) {
            add(certificate, levels);
        }
    }
    // Printed before the change is tried, so the count appears even if the edit is then refused.
    // With one matching ID and a file of two certificates, "myid" and that file together give 3.
    MainWindow::printTestLine("RECIPIENTS<<" + QByteArray::number(recipients.size()) + ">>");
    PdfEngine* e = &engine();
    const int docId = tab->doc.docId;
    return securityEdit(tab, QStringLiteral("Certificate security applied"),
                        [e, docId, recipients] { return e->applyCertificateSecurity(docId, recipients); });
}

// Takes a picture of a dialog: field 0 names the dialog and field 1 the file to write. It needs no
// open document.
bool ProtectCommands::protectDialogShot(const QString& arguments)
{
    const QStringList fields = arguments.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    const QString kind = protectField(fields, 0, {});
    // The dialog has the window as parent and this pointer as owner. Deleting a child takes it off
    // its parent's list, so it goes at the end of the step and isn't deleted twice.
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("password")) {
        dialog = std::make_unique<PasswordSecurityDialog>(&window());
    } else if (kind == QLatin1String("certificate")) {
        dialog = std::make_unique<CertificateSecurityDialog>(&window());
    } else if (kind == QLatin1String("redact")) {
        dialog = std::make_unique<RedactPropertiesDialog>(RedactLook::load(), &window());
    } else {
        return window().failStep(
            QStringLiteral("There's no dialog %1: the pictures are of password, certificate and redact.").arg(kind));
    }
    // show() and not exec(), which would hold the step until somebody closed the dialog.
    dialog->show();
    // Several rounds, because handling layout and paint events can post further events that a
    // single pass may leave waiting.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // No format is given, so Qt picks it from the file name's suffix.
    dialog->grab().save(protectField(fields, 1, {}));
    return true;
}
