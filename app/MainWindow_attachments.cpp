// MainWindow: the files attached to the current document: listing, opening and saving them.

#include "MainWindow.h"

#include "Attachments.h"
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
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The largest attached file read into memory; the engine hands over nothing
// for a larger one.
constexpr qint64 attachmentMaxBytes = 536870912;

// Said after the refusal when an attached file was too large to read.
const QString attachmentTooLargeNote = QStringLiteral("\n\nThe attached file is larger than 512 MiB.");

} // namespace

void MainWindow::refreshAttachments()
{
    DocumentTab* tab = currentTab();
    if (tab && !tab->attachments) {
        tab->attachments = m_engine->attachments(tab->doc.docId);
    }
    m_attachments = tab ? *tab->attachments : QList<AttachmentInfo>();
    attachmentsPanel->setAttachments(m_attachments, tab != nullptr);
    if (railActions.size() > 2) {
        railActions.at(2)->setText(m_attachments.isEmpty()
                                       ? QStringLiteral("Attachments")
                                       : QStringLiteral("Attachments (%1)").arg(m_attachments.size()));
    }
}

void MainWindow::openAttachment(int index)
{
    DocumentTab* tab = currentTab();
    if (!tab || index < 0 || index >= m_attachments.size()) {
        return;
    }
    const int docId = tab->doc.docId;
    const AttachmentInfo which = m_attachments.at(index);
    m_attachmentTooLarge = false;
    openAttachedFile(which, [this, docId, which] {
        return m_engine->attachmentData(docId, which, attachmentMaxBytes, &m_attachmentTooLarge);
    });
    m_attachmentTooLarge = false;
}

void MainWindow::openAttachedFile(const AttachmentInfo& info, std::function<QByteArray()> fetch)
{
    // Test runs ask nobody: every refusal becomes a note.
    const auto refuse = [this](const QString& title, const QString& text) {
        if (App::testMode()) {
            showNote(title + QStringLiteral(": ") + text, 2500);
        } else {
            showWarning(title, text);
        }
    };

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
    const auto block = [&refuse, &name] {
        refuse(
            QStringLiteral("Attachment blocked"),
            QStringLiteral("Quorvale does not open \"%1\": files of this type can run programs on your "
                           "computer.\n\nYou can still save it with Save, then check it with your antivirus "
                           "before using it.")
                .arg(name.isEmpty() ? QStringLiteral("(no name)") : name));
    };
    if (Attachments::isBlockedName(name)) {
        block();
        return;
    }
    // The content decides as much as the name: a script called "report.pdf"
    // is still a script.
    const QByteArray bytes = fetch();
    if (Attachments::isExecutableContent(bytes)) {
        block();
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
                   (m_attachmentTooLarge ? attachmentTooLargeNote : QString()));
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
    const QString name = Attachments::fileNamePart(m_attachments.at(index).name);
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
    if (target.isEmpty()) {
        return;
    }

    bool tooLarge = false;
    const QByteArray bytes =
        m_engine->attachmentData(tab->doc.docId, m_attachments.at(index), attachmentMaxBytes, &tooLarge);
    // Written as documents are: a link leads to the file it names, which
    // keeps its permissions and is replaced only by a complete copy; a pipe,
    // a device or a read-only file is refused before anything is written.
    const QString refused = bytes.isEmpty() ? QString() : PdfEngine::replaceWithBytes(target, bytes);
    if (!bytes.isEmpty() && refused.isEmpty()) {
        showNote(QStringLiteral("Saved %1 (%2)")
                     .arg(QDir::toNativeSeparators(target),
                          QLocale().formattedDataSize(bytes.size(), 2, QLocale::DataSizeIecFormat)),
                 2500);
        return;
    }
    const QString text = QStringLiteral("Couldn't save \"%1\".").arg(name) +
                         (tooLarge ? attachmentTooLargeNote : QString()) +
                         (refused.isEmpty() ? QString() : QStringLiteral("\n\n") + refused);
    if (App::testMode()) {
        showNote(QStringLiteral("Attachment: ") + text, 2500);
    } else {
        showWarning(QStringLiteral("Attachment"), text);
    }
}
