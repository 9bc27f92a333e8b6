// MainWindow: the files attached to the current document: listing, opening and saving them.

#include "MainWindow.h"

#include "Attachments.h"
#include "BackgroundJob.h"
#include "AttachmentsPanel.h"
#include "DesktopHandlers.h"
#include "DocumentTab.h"
#include "PdfEngine.h"
#include "program/App.h"
#include "program/AppData.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The largest attached file read into memory; the engine hands over nothing
// for a larger one.
constexpr qint64 attachmentMaxBytes = 536870912;


const QString attachmentBlockedTitle = QStringLiteral("Attachment blocked");

QString attachmentBlockedText(const QString& name)
{
    return QStringLiteral("Quorvale does not open \"%1\": files of this type can run programs on your "
                          "computer.\n\nYou can still save it with Save, then check it with your antivirus "
                          "before using it.")
        .arg(Attachments::shownName(name));
}

// How long a scripted run waits for the attached files to be listed.
constexpr int attachmentListingStepMs = 120000;

// One attached file is read at a time.
const QString attachmentBusyNote = QStringLiteral("An attachment is being read already: wait for it or stop it first.");

// Said after the refusal when an attached file was too large to read.
const QString attachmentTooLargeNote = QStringLiteral("\n\nThe attached file is larger than 512 MiB.");

} // namespace

void MainWindow::refreshAttachments()
{
    DocumentTab* tab = currentTab();
    if (tab && !tab->attachments) {
        listAttachments(tab);
    }
    m_attachments = tab && tab->attachments ? *tab->attachments : QList<AttachmentInfo>();
    attachmentsPanel->setAttachments(m_attachments, tab != nullptr);
    if (railActions.size() > 2) {
        railActions.at(2)->setText(m_attachments.isEmpty()
                                       ? QStringLiteral("Attachments")
                                       : QStringLiteral("Attachments (%1)").arg(m_attachments.size()));
    }
}

void MainWindow::listAttachments(DocumentTab* tab)
{
    if (tab->attachmentListing) {
        return;
    }
    PdfEngine* engine = m_engine;
    const int docId = tab->doc.docId;
    const int changes = tab->attachmentsChanges;
    startTabJob(
        &DocumentTab::attachmentListing, tab,
        [engine, docId](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            return std::any(engine->attachments(docId, JobWatch{&stop, {}}));
        },
        [this, tab, changes](const BackgroundJob& job) {
            if (job.isStopping()) {
                return;
            }
            // A listing begun before a change of the attached files is not
            // the document's.
            const auto* listed = std::any_cast<QList<AttachmentInfo>>(&job.outcome());
            if (tab->attachmentsChanges == changes) {
                tab->attachments = listed ? *listed : QList<AttachmentInfo>();
            }
            // Shown, or listed again for the document as it is now.
            if (currentTab() == tab) {
                refreshAttachments();
            }
        });
}

void MainWindow::waitForAttachments()
{
    const QPointer<DocumentTab> tab(currentTab());
    if (tab && !tab->attachments) {
        listAttachments(tab);
    }
    BackgroundJob::waitWhile([tab] { return tab && tab->attachmentListing; }, attachmentListingStepMs);
}

void MainWindow::openAttachment(int index)
{
    DocumentTab* tab = currentTab();
    if (!tab || index < 0 || index >= m_attachments.size()) {
        return;
    }
    const int docId = tab->doc.docId;
    const AttachmentInfo which = m_attachments.at(index);
    openAttachedFile(which, [engine = m_engine, docId, which](bool* tooLarge, const std::atomic<bool>& stop) {
        return engine->attachmentData(docId, which, attachmentMaxBytes, tooLarge, JobWatch{&stop, {}});
    });
}

void MainWindow::openAttachedFile(const AttachmentInfo& info, AttachmentFetch fetch)
{
    const auto refuse = [this](const QString& title, const QString& text) { refuseAttachment(title, text); };

    DocumentTab* tab = currentTab();
    if (!tab) {
        return;
    }
    const QString name = Attachments::fileNamePart(info.name);
    if (tab->isProtected) {
        refuse(QStringLiteral("Protected View"),
               QStringLiteral("This file came from the internet, so its attachments stay closed. Choose "
                              "Enable editing in the yellow bar first if you trust it."));
        return;
    }
    if (Attachments::isBlockedName(name)) {
        refuse(attachmentBlockedTitle, attachmentBlockedText(name));
        return;
    }
    if (m_attachmentRead) {
        showNote(attachmentBusyNote, 4000);
        return;
    }
    runTabJob(
        &m_attachmentRead, tab, QStringLiteral("Reading \u201c%1\u201d…").arg(name), QStringLiteral("attachmentRead"),
        [fetch](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            AttachmentOutcome outcome;
            outcome.bytes = fetch(&outcome.tooLarge, stop);
            return std::any(outcome);
        },
        [this, info](const BackgroundJob& job) {
            const auto* outcome = std::any_cast<AttachmentOutcome>(&job.outcome());
            if (job.isStopping()) {
                // What the read gave, if it ended before the stop, is let go.
                showNote(QStringLiteral("Stopped: the attachment wasn't opened."), 4000);
            } else {
                attachedFileRead(info, outcome ? outcome->bytes : QByteArray(), outcome && outcome->tooLarge);
            }
        });
}

void MainWindow::refuseAttachment(const QString& title, const QString& text)
{
    // Test runs ask nobody: every refusal becomes a note.
    if (App::testMode()) {
        showNote(title + QStringLiteral(": ") + text, 2500);
    } else {
        showWarning(title, text);
    }
}

void MainWindow::attachedFileRead(const AttachmentInfo& info, const QByteArray& bytes, bool tooLarge)
{
    const auto refuse = [this](const QString& title, const QString& text) { refuseAttachment(title, text); };
    const QString name = Attachments::fileNamePart(info.name);
    // The content decides as much as the name: a script called "report.pdf"
    // is still a script.
    if (Attachments::isExecutableContent(bytes)) {
        refuse(attachmentBlockedTitle, attachmentBlockedText(name));
        return;
    }

    const QString suffix = QFileInfo(name).suffix().toLower();
    if (App::testMode()) {
        showNote(QStringLiteral("Would ask to open %1").arg(name), 2500);
        return;
    }
    // Asked for nothing when nothing here could open it.
    if (!DesktopHandlers::hasProgramFor(name)) {
        refuse(QStringLiteral("Attachment"), DesktopHandlers::noProgramSentence(name));
        return;
    }
    QMessageBox question(
        QMessageBox::Question, QStringLiteral("Open attachment?"),
        QStringLiteral("Open \"%1\"?\n\nAttachments can contain harmful content. Only open "
                       "files from people you trust. It opens in the program %3 uses for .%2 "
                       "files.")
            .arg(name, suffix, QStringLiteral("your desktop")),
        QMessageBox::NoButton, this);
    question.setTextFormat(Qt::PlainText);
    QAbstractButton* open = question.addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    question.setDefaultButton(question.addButton(QMessageBox::Cancel));
    question.exec();
    if (question.clickedButton() != open) {
        return;
    }

    if (bytes.isEmpty()) {
        refuse(QStringLiteral("Attachment"),
               QStringLiteral("Couldn't read \"%1\" from the PDF.").arg(name) +
                   (tooLarge ? attachmentTooLargeNote : QString()));
        return;
    }
    const QString temp = AppData::tempFolder();
    if (!m_attachmentFolder && !temp.isEmpty()) {
        m_attachmentFolder = new QTemporaryDir(temp + QStringLiteral("/quorvale-attachments-XXXXXX"));
    }
    QString copy;
    if (temp.isEmpty() || !m_attachmentFolder->isValid() ||
        !Attachments::writePrivateCopy(m_attachmentFolder->path(), name, bytes, &copy)) {
        refuse(QStringLiteral("Attachment"), QStringLiteral("Couldn't save a temporary copy."));
        return;
    }
    // The desktop starts its handler for the type as a program with the file's
    // address as one argument; no shell sees the name.
    const QString refusal = DesktopHandlers::open(copy);
    if (!refusal.isEmpty()) {
        refuse(QStringLiteral("Attachment"), refusal);
    }
}

void MainWindow::saveAttachment(int index)
{
    DocumentTab* tab = currentTab();
    if (!tab || index < 0 || index >= m_attachments.size()) {
        return;
    }
    const int docId = tab->doc.docId;
    const AttachmentInfo which = m_attachments.at(index);
    saveAttachedFile(which, [engine = m_engine, docId, which](bool* tooLarge, const std::atomic<bool>& stop) {
        return engine->attachmentData(docId, which, attachmentMaxBytes, tooLarge, JobWatch{&stop, {}});
    });
}

void MainWindow::saveAttachedFile(const AttachmentInfo& info, AttachmentFetch fetch)
{
    DocumentTab* tab = currentTab();
    if (!tab) {
        return;
    }
    const QString name = Attachments::fileNamePart(info.name);
    if (m_attachmentRead) {
        // Asked before the file question, which would be asked in vain.
        showNote(attachmentBusyNote, 4000);
        return;
    }
    QString target;
    if (App::testMode()) {
        target = std::exchange(nextPath, {});
        if (target.isEmpty()) {
            const QString temp = AppData::tempFolder();
            target = temp.isEmpty() ? QString() : temp + QStringLiteral("/quorvale-test-attachment-") + name;
            // A copy of the run's own making: it goes when the run ends.
            if (!target.isEmpty() && !m_testAttachmentCopies.contains(target)) {
                m_testAttachmentCopies.append(target);
            }
        }
    } else {
        const QString lastDir = QSettings().value(QStringLiteral("lastDir")).toString();
        target = QFileDialog::getSaveFileName(this, QStringLiteral("Save attachment"),
                                              QDir(lastDir).filePath(name));
    }
    if (target.isEmpty() || !currentTab()) {
        return;
    }
    const QString shown = Attachments::shownName(info.name);
    // The file a tab shows (by any name), a folder, a device or a read-only
    // file is refused before the attachment is read.
    if (const QString refusal = writeTargetRefusal(target); !refusal.isEmpty()) {
        AttachmentOutcome refused;
        refused.refused = refusal;
        attachedFileSaved(shown, target, refused, false);
        return;
    }
    runTabJob(
        &m_attachmentRead, currentTab(), QStringLiteral("Saving \u201c%1\u201d…").arg(shown), QStringLiteral("attachmentSave"),
        [fetch, target](const std::atomic<bool>& stop, const BackgroundJob::Progress&) {
            AttachmentOutcome outcome;
            const QByteArray bytes = fetch(&outcome.tooLarge, stop);
            outcome.size = bytes.size();
            // Written as documents are: a link leads to the file it names,
            // which keeps its permissions and is replaced only by a complete
            // copy; a pipe, a device or a read-only file is refused before
            // anything is written. A stop before the write writes nothing.
            if (!bytes.isEmpty() && !stop.load()) {
                outcome.refused = PdfEngine::replaceWithBytes(target, bytes);
                outcome.written = true;
            }
            return std::any(outcome);
        },
        [this, shown, target](const BackgroundJob& job) {
            const auto* outcome = std::any_cast<AttachmentOutcome>(&job.outcome());
            attachedFileSaved(shown, target, outcome ? *outcome : AttachmentOutcome(), job.isStopping());
        });
}

void MainWindow::attachedFileSaved(const QString& name, const QString& target, const AttachmentOutcome& outcome,
                                   bool stopped)
{
    if (outcome.written && outcome.refused.isEmpty()) {
        showNote(QStringLiteral("Saved %1 (%2)")
                     .arg(QDir::toNativeSeparators(target),
                          QLocale().formattedDataSize(outcome.size, 2, QLocale::DataSizeIecFormat)),
                 2500);
        return;
    }
    if (stopped && !outcome.written) {
        showNote(QStringLiteral("Stopped: the attachment wasn't saved."), 4000);
        return;
    }
    const QString text = QStringLiteral("Couldn't save \"%1\".").arg(name) +
                         (outcome.tooLarge ? attachmentTooLargeNote : QString()) +
                         (outcome.refused.isEmpty() ? QString() : QStringLiteral("\n\n") + outcome.refused);
    if (App::testMode()) {
        showNote(QStringLiteral("Attachment: ") + text, 2500);
    } else {
        showWarning(QStringLiteral("Attachment"), text);
    }
}
