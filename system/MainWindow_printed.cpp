// MainWindow: documents printed to the "Quorvale PDF" printer, handed over by
// the user's printer agent or given on the command line.

#include "MainWindow.h"

#include "DocumentTab.h"
#include "HandoffListener.h"
#include "HandoffMessage.h"
#include "PdfEngine.h"
#include "PdfPrinter.h"
#include "PrinterPaths.h"
#include "PrintedNote.h"
#include "program/App.h"

#include <QFile>
#include <QStatusBar>
#include <QTabWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a program answers on the socket at path.
bool printedListenerAlive(const QString& path)
{
    const int fd = PrinterPaths::connectTo(QFile::encodeName(path).toStdString(), 1000);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool printedIsRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void MainWindow::startHandoffServer()
{
    const QString path = PdfPrinter::handoffPath(true);
    if (path.isEmpty() || m_handoffServer) {
        return;
    }
    // Another program of this user that listens keeps the documents; a socket
    // file that nobody answers on is left over and goes (listen replaces it).
    if (QFile::exists(path) && printedListenerAlive(path)) {
        return;
    }
    auto* listener = new HandoffListener([this] { return handoffLimitMs; }, handoffLimitBytes, this);
    if (!listener->listen(path)) {
        delete listener;
        return;
    }
    m_handoffServer = listener;
    connect(listener, &HandoffListener::received, this, &MainWindow::readPrintedHandoff);
}

void MainWindow::readPrintedHandoff(const QByteArray& bytes)
{
    const HandoffMessage::Printed printed = HandoffMessage::read(bytes);
    // Only a file: opening a FIFO or a device would hang the engine.
    if (printed.path.isEmpty() || !printedIsRegularFile(printed.path)) {
        return;
    }
    // Never opened, raised or focused by itself: the note offers it.
    if (!m_printedNote) {
        m_printedNote = new PrintedNote(this);
        statusBar()->addPermanentWidget(m_printedNote);
        connect(m_printedNote, &PrintedNote::openRequested, this, [this](const QList<PrintedNote::Printed>& list) {
            for (const PrintedNote::Printed& each : list) {
                openPrinted(each.path, each.title);
            }
        });
    }
    m_printedNote->add({printed.path, printed.title});
    viewShowedNote(m_printedNote->text());
}

bool MainWindow::openPrinted(const QString& path, const QString& title)
{
    DocInfo info = m_engine->open(path, {});
    if (info.docId == 0) {
        const QString message = QStringLiteral("The printed document couldn't be opened: %1").arg(info.error);
        if (App::testMode()) {
            showNote(message, 2500);
        } else {
            showWarning(QStringLiteral("Quorvale PDF printer"), message);
        }
        return false;
    }
    // A new document that was never saved: saving it asks for a name.
    info.path.clear();
    const qsizetype pages = info.pageSizes.size();
    DocumentTab* tab = addDocumentTab(info, false);
    tab->displayName = title.isEmpty() ? QStringLiteral("Printed document") : title;
    updateTabTitle(tab);
    m_tabs->setCurrentWidget(tab);
    tab->view->setFocus(Qt::OtherFocusReason);
    showNote(QStringLiteral("Printed to Quorvale PDF: %1 page%2. Save it with Ctrl+S.")
                 .arg(pages)
                 .arg(pages == 1 ? QString() : QStringLiteral("s")),
             6000);
    return true;
}
