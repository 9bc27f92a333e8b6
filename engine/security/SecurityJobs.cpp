// PdfEngine: the protect entry points (password and certificate security, unlocking, the security report).
#include "security/SecurityJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "program/AppData.h"
#include "security/PdfPassword.h"


#include <new>

namespace {

// Changes PDF security by passing a document's whole bytes through Security and loading the result
// into PDFium again. The public methods run jobs on the engine, which find the document by id and
// use a default answer when there is none. The three edits each hand transformSecurity a lambda
// that turns the saved bytes into new ones and says which password and certificate state go with
// them. transformSecurityJob then reloads the document and files the earlier bytes, password and
// state under one undo token. Unlocking reloads the same bytes under another password, and opening
// with a digital ID adds a new record to the engine's documents.
const QString securityJobsLog = QStringLiteral("protect.log");
const QString securityJobsCouldNot = QStringLiteral("Couldn't %1.");
const QString securityJobsCertificateRefusal =
    QStringLiteral("Your certificate doesn't allow changing this document's security.");

// A whole certificate-secured file is read into memory, then copied twice
// (masked, decrypted): files past this size are refused.
constexpr qint64 securityJobsMaxFileBytes = qint64(1) << 31;

// Whether the certificate security in force, if any, lets its holder change
// the document's security. Replacing it or taking it off would drop the
// restrictions the envelope carries, so only full rights (or security
// applied while the document was open) may.
bool securityJobsMayChange(const Security::PubSecState& state)
{
    // An inactive state passes, so plain and password-secured documents aren't stopped here. -1 is
    // every bit set; other values are decoded from the same bit pattern, which the cast to quint32
    // keeps.
    return !state.isActive() || state.permissions == -1 ||
           Security::Permissions::fromBits(quint32(state.permissions)).isFull();
}

// Zero-based page indexes: a document of 3 pages gives 0, 1, 2, and a count of 0 gives an empty
// list.
QList<int> securityJobsAllPages(FPDF_DOCUMENT doc)
{
    QList<int> pages;
    const int count = FPDF_GetPageCount(doc);
    for (int i = 0; i < count; ++i) {
        pages.append(i);
    }
    return pages;
}

// Runs the transform; an exception counts as a failure with its text.
QByteArray securityJobsRun(const SecurityJobs::SecurityTransform& transform, const QByteArray& bytes,
                           const QByteArray& password, QByteArray* newPassword, Security::PubSecState* state,
                           QString* error)
{
    // bad_alloc derives from std::exception, so its handler has to stand first or it would never
    // be reached.
    try {
        return transform(bytes, password, newPassword, state, error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        *error = Security::failureSentence(e);
    } catch (...) {
        *error = QStringLiteral("unknown exception");
    }
    // Empty bytes are how transformSecurityJob recognises failure. The transform may have written
    // to newPassword or state before it threw; both are the caller's copies and are dropped.
    return {};
}

} // namespace

// The cast is unchecked. It holds because PdfEngine derives from this class and the protected
// constructor keeps anyone from creating a SecurityJobs on its own.
PdfEngine& SecurityJobs::engine()
{
    return static_cast<PdfEngine&>(*this);
}

EditResult SecurityJobs::applyPasswordSecurity(int docId, const Security::PasswordOptions& options)
{
    return transformSecurity(
        docId, QStringLiteral("apply password security"),
        [options](const QByteArray& bytes, const QByteArray& password, QByteArray* newPassword,
                  Security::PubSecState* state, QString* error) -> QByteArray {
            // Checked before any work on the bytes: they are held decrypted under certificate
            // security, so nothing further down would stop a holder with limited rights.
            if (!securityJobsMayChange(*state)) {
                *error = securityJobsCertificateRefusal;
                return {};
            }
            QByteArray secured = Security::applyPassword(bytes, password, options, error);
            // Password and state change only once there are new bytes. With open password "a" and
            // permissions password "b" the document is held with "b"; with "a" alone, with "a".
            // Clearing the state ends any certificate security, which the new bytes no longer
            // carry.
            if (!secured.isEmpty()) {
                // The engine keeps the document open with owner rights.
                *newPassword = options.permissionsPassword.isEmpty() ? options.openPassword
                                                                     : options.permissionsPassword;
                *state = Security::PubSecState();
            }
            return secured;
        });
}

EditResult SecurityJobs::applyCertificateSecurity(int docId, const QList<Security::Recipient>& recipients)
{
    return transformSecurity(
        docId, QStringLiteral("apply certificate security"),
        [recipients](const QByteArray& bytes, const QByteArray& password, QByteArray* newPassword,
                     Security::PubSecState* state, QString* error) -> QByteArray {
            if (!securityJobsMayChange(*state)) {
                *error = securityJobsCertificateRefusal;
                return {};
            }
            // Filled apart from *state, so the current state stays as it is if encrypting or
            // reading back fails.
            Security::PubSecState made;
            const QByteArray encrypted = Security::applyCertificate(bytes, password, recipients, &made, error);
            if (encrypted.isEmpty()) {
                return {};
            }
            // The engine holds the plain document with its key and encrypts
            // only the files it writes; the read-back proves the key.
            QByteArray plain = Security::decryptAll(encrypted, made, error);
            if (plain.isEmpty()) {
                // A sentence from decryptAll is kept; this one only fills the gap when it left
                // none.
                if (error->isEmpty()) {
                    *error = QStringLiteral("The encrypted document didn't read back.");
                }
                return {};
            }
            // The bytes returned are plain, so no password goes with them; the key needed for
            // writing files travels in the state.
            newPassword->clear();
            *state = made;
            return plain;
        });
}

EditResult SecurityJobs::removeSecurity(int docId, const QByteArray& permissionsPassword)
{
    return transformSecurity(
        docId, QStringLiteral("remove security"),
        [permissionsPassword](const QByteArray& bytes, const QByteArray& password, QByteArray* newPassword,
                              Security::PubSecState* state, QString* error) -> QByteArray {
            // Without certificate security the bytes themselves may be encrypted, so they have to
            // be rewritten by removePassword. Under certificate security only the state has to
            // change.
            if (!state->isActive()) {
                QByteArray plain = Security::removePassword(
                    bytes, permissionsPassword.isEmpty() ? password : permissionsPassword, error);
                if (!plain.isEmpty()) {
                    newPassword->clear();
                }
                return plain;
            }
            if (!securityJobsMayChange(*state)) {
                *error = securityJobsCertificateRefusal;
                return {};
            }
            // The bytes held are already plain: forgetting the key removes it.
            *state = Security::PubSecState();
            newPassword->clear();
            // The same bytes come back, and as they aren't empty this counts as success: the
            // document is reloaded and gets an undo token whose stored state still has the key.
            return bytes;
        });
}

EditResult SecurityJobs::unlock(int docId, const QByteArray& permissionsPassword)
{
    return engine().call([](PdfEngine& engine, int docId, const QByteArray& permissionsPassword) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? engine.unlockJob(*doc, permissionsPassword) : EditResult{};
    }, docId, permissionsPassword);
}

Security::Info SecurityJobs::securityInfo(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? engine.securityInfoJob(*doc) : Security::Info{};
    }, docId);
}

unsigned int SecurityJobs::effectivePermissions(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? PdfEngine::permissionsOf(*doc) : 0xFFFFFFFFu;
    }, docId);
}

QString SecurityJobs::certificateOpenedWith(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        // applyCertificate leaves certificateName unset, so security applied while the document
        // was open gives an empty name too, though its state is active.
        return doc && doc->security.isActive() ? doc->security.certificateName : QString();
    }, docId);
}

int SecurityJobs::certificationLevel(int docId)
{
    return engine().call([](PdfEngine& engine, int docId) {
        OpenDocument* doc = engine.findDocument(docId);
        if (!doc || !doc->doc) {
            return 0;
        }
        // A document carries one certification, the first signature that
        // names DocMDP permissions; the others only approve.
        const int count = FPDF_GetSignatureCount(doc->doc);
        // Signatures with levels 0, 2, 0 give 2: a level outside 1 to 3 is passed over. PDFium
        // reports a failed count as -1, which skips the loop and gives 0.
        for (int i = 0; i < count; ++i) {
            const unsigned int level = FPDFSignatureObj_GetDocMDPPermission(FPDF_GetSignatureObject(doc->doc, i));
            if (level >= 1 && level <= 3) {
                return int(level);
            }
        }
        return 0;
    }, docId);
}

DocInfo SecurityJobs::openCertificate(const QString& path, const QString& idPassword)
{
    return engine().call([](PdfEngine& engine, const QString& path, const QString& idPassword) {
        // The answer handed to trapErrors as the fallback for a job that throws; it already names
        // the path.
        DocInfo failed;
        failed.path = path;
        failed.error = QStringLiteral("Could not read this PDF.");
        return trapErrors<DocInfo>(
            securityJobsLog, QStringLiteral("open with a digital ID"),
            [&] { return engine.openCertificateJob(path, idPassword); }, failed);
    }, path, idPassword);
}

// The common way into the three edits. The label completes "Couldn't %1." and starts the log line,
// so it is worded as an action.
EditResult SecurityJobs::transformSecurity(int docId, const QString& label, const SecurityTransform& transform)
{
    return engine().call([](PdfEngine& engine, int docId, const QString& label, const SecurityTransform& transform) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? engine.transformSecurityJob(*doc, label, transform) : EditResult{};
    }, docId, label, transform);
}

// Password, security state and snapshots keep their values unless the transform and the reload
// both succeed. Keep that order: recording the undo step earlier would leave a token for an edit
// that never happened. Each way out goes through finishEdit.
EditResult SecurityJobs::transformSecurityJob(OpenDocument& doc, const QString& label,
                                              const SecurityTransform& transform)
{
    PdfEngine& owner = engine();
    EditResult result;
    // The page labels are left unread: every security change keeps the
    // catalog's /PageLabels, and what the document moves into opens with the
    // password it is then held with (plain bytes under certificate security).
    QString error;
    // These bytes serve twice: as the transform's input and, on success, as the undo snapshot.
    const QByteArray before = owner.saveToMemory(doc, &error);
    if (before.isEmpty()) {
        result.message = error;
        return owner.finishEdit(doc, result);
    }

    // Working copies, preset to the current values: a transform that leaves them alone keeps the
    // password and state, and a failed one can't disturb the document's own.
    QByteArray newPassword = doc.password;
    Security::PubSecState state = doc.security;
    QByteArray after = securityJobsRun(transform, before, doc.password, &newPassword, &state, &error);
    if (after.isEmpty()) {
        result.message = error.isEmpty() ? securityJobsCouldNot.arg(label) : error;
        AppData::appendLog(securityJobsLog, QStringLiteral("%1: %2").arg(label, error));
        return owner.finishEdit(doc, result);
    }

    const QByteArray oldPassword = doc.password;
    // reloadFromBytes is given no password of its own, so the new one must be in the record before
    // the call, and the old one goes back if the reload fails.
    doc.password = newPassword;
    if (!owner.reloadFromBytes(doc, std::move(after), &result.message)) {
        doc.password = oldPassword;
        return owner.finishEdit(doc, result);
    }
    // One token keys all three maps. With nextUndoToken at 5, this edit stores under 5 and the
    // next one gets 6.
    const int token = doc.nextUndoToken++;
    doc.snapshots.insert(token, before);
    doc.snapshotPasswords.insert(token, oldPassword);
    // Must come before the next line: doc.security is still the state from before the edit here,
    // while doc.password has already been replaced and is taken from oldPassword.
    doc.snapshotSecurity.insert(token, doc.security);
    doc.security = state;
    result.undoToken = token;
    result.changedPages = securityJobsAllPages(doc.doc);
    result.ok = true;
    return owner.finishEdit(doc, result);
}

// Tests the password against freshly saved bytes, then reloads those same bytes with it, so only
// the rights PDFium grants change, not the content.
EditResult SecurityJobs::unlockJob(OpenDocument& doc, const QByteArray& permissionsPassword)
{
    PdfEngine& owner = engine();
    EditResult result;
    const QByteArray bytes = owner.saveToMemory(doc, &result.message);
    if (bytes.isEmpty()) {
        return owner.finishEdit(doc, result);
    }
    // Holds the answer for the candidate tested last. It is what decides success, since the
    // password returned doesn't by itself tell whether it was accepted.
    bool matched = false;
    const QByteArray password =
        PdfPassword::firstAccepted(permissionsPassword, [&](const QByteArray& candidate) {
            matched = Security::isPermissionsPassword(bytes, candidate);
            return matched;
        });
    if (!matched) {
        result.message = QStringLiteral("That isn't the permissions password.");
        return owner.finishEdit(doc, result);
    }
    const QByteArray oldPassword = doc.password;
    doc.password = password;
    // The accepted password is already in the record for this reload; on failure the old one is
    // put back.
    if (owner.reloadFromBytes(doc, bytes, &result.message)) {
        result.ok = true;
    } else {
        doc.password = oldPassword;
    }
    return owner.finishEdit(doc, result);
}

Security::Info SecurityJobs::securityInfoJob(OpenDocument& doc)
{
    // The bytes held under certificate security are plain and would report no encryption, so the
    // report is built from the state instead.
    if (doc.security.isActive()) {
        return Security::certificateSecurityInfo(doc.security);
    }
    QString error;
    const QByteArray bytes = engine().saveToMemory(doc, &error);
    Security::Info info = Security::readInfo(bytes, doc.password);
    // When saving fails, its error replaces whatever readInfo said about the bytes.
    if (!error.isEmpty()) {
        info.error = error;
    }
    return info;
}

DocInfo SecurityJobs::openCertificateJob(const QString& path, const QString& idPassword)
{
    DocInfo info;
    info.path = path;
    // Through the checked reader, as every document is opened: a pipe or a
    // device named like a document is refused, never waited on.
    QByteArray bytes;
    const SafeWrite::Outcome read = SafeWrite::readFile(path, securityJobsMaxFileBytes, &bytes);
    // The limit is 2^31, or 2147483648, bytes. Only going past it has its own sentence; other
    // refusals share the general one.
    if (!read.ok()) {
        info.error = read.refusal == SafeWrite::Refusal::tooLarge
                         ? QStringLiteral("The file is too large (over 2 GB).")
                         : QStringLiteral("Could not open the file.");
        return info;
    }

    Security::PubSecState state;
    QString idReference;
    QString error;
    QByteArray plain = Security::openCertificate(bytes, idPassword, &state, &idReference, &error);
    if (plain.isEmpty()) {
        // Security::openCertificate returns the bare word "password" as a signal, not a sentence.
        // It becomes the prefix plus the ID's reference here; other errors pass through as they
        // are.
        info.error = error == QLatin1String("password") ? QStringLiteral("idpassword:") + idReference : error;
        return info;
    }
    // PDFium reads the plain bytes in place; they move into the record whole.
    PdfiumDocument loaded(
        FPDF_LoadMemDocument64(plain.constData(), static_cast<unsigned long>(plain.size()), nullptr));
    if (!loaded) {
        // The error code is read straight after the failed load, before another PDFium call can
        // replace it.
        info.error = QStringLiteral("The decrypted document didn't open (PDFium error %1).")
                         .arg(static_cast<unsigned long>(FPDF_GetLastError()));
        return info;
    }
    PdfEngine& owner = engine();
    PdfEngine::fillDocInfo(loaded.get(), &info);
    OpenDocument& record = owner.documents.emplace_back();
    record.docId = owner.nextDocId;
    // Ownership of the PDFium handle passes to the record; without release, loaded would close the
    // document on return.
    record.doc = loaded.release();
    record.path = path;
    // Moving a QByteArray hands over its buffer without relocating it, so the addresses PDFium
    // holds stay valid. The bytes must live as long as record.doc.
    record.bytes = std::move(plain);
    record.heldInMemory = true;
    record.security = state;
    // Record and answer get the same id: with nextDocId at 7 both carry 7 and the next document
    // gets 8. Failed openings return earlier and use up no id.
    info.docId = owner.nextDocId++;
    owner.initFormFill(record);
    return info;
}
