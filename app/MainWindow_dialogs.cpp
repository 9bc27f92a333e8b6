// MainWindow: the About, properties, legal and preferences dialogs, the terms check, the loupe and Read
// Aloud.

#include "MainWindow.h"

#include "AboutDialog.h"
#include "DocPropertiesDialog.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "LegalDialog.h"
#include "LoupeWindow.h"
#include "PreferencesDialog.h"
#include "Prefs.h"
#include "ReadAloud.h"
#include "program/App.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <utility>

void MainWindow::buildReadAloudActions()
{
    const auto key = [](const char* text) { return QKeySequence(QLatin1String(text)); };
    QAction* activate = makeAction(QStringLiteral("read.activate"), QStringLiteral("Activate Read Aloud"),
                                   {key("Ctrl+Shift+Y")});
    activate->setCheckable(true);
    connect(activate, &QAction::toggled, m_readAloud, &ReadAloud::setActive);
    addViewAction(QStringLiteral("read.page"), QStringLiteral("Read this page only"), {key("Ctrl+Shift+V")},
                  [this](DocumentView* view) { m_readAloud->read(view, false); });
    addViewAction(QStringLiteral("read.toEnd"), QStringLiteral("Read to end of document"),
                  {key("Ctrl+Shift+B")}, [this](DocumentView* view) { m_readAloud->read(view, true); });
    QAction* pause =
        makeAction(QStringLiteral("read.pause"), QStringLiteral("Pause / resume"), {key("Ctrl+Shift+C")});
    connect(pause, &QAction::triggered, m_readAloud, &ReadAloud::togglePause);
    QAction* stop = makeAction(QStringLiteral("read.stop"), QStringLiteral("Stop"), {key("Ctrl+Shift+E")});
    connect(stop, &QAction::triggered, m_readAloud, &ReadAloud::stop);
}

void MainWindow::showPreferences(const QString& category)
{
    // The dialog opens at once; the voices fill in when the speech service
    // answers (its first answer in a process can take seconds).
    PreferencesDialog dialog(this);
    m_readAloud->askVoiceNames(&dialog, [&dialog](const QStringList& voices) { dialog.setVoices(voices); });
    if (!category.isEmpty()) {
        dialog.showCategory(category);
    }
    // Signatures are validated against the trusted list as it was: a change
    // to it is checked again in the documents that show signatures.
    QStringList trusted = Prefs::value(Prefs::signatures::trustedCertificates).toStringList();
    connect(&dialog, &PreferencesDialog::applied, this, [this, &trusted] {
        applyPreferences();
        QStringList now = Prefs::value(Prefs::signatures::trustedCertificates).toStringList();
        if (now != trusted) {
            trusted = std::move(now);
            revalidateForTrust();
        }
    });
    connect(&dialog, &PreferencesDialog::checkUpdatesNow, this, [this] { checkForUpdates(false, 0); });
    connect(&dialog, &PreferencesDialog::makeDefaultRequested, this, &MainWindow::makeDefaultApp);
    // Once the desktop's tools have ended, the status says what the desktop now does.
    connect(this, &MainWindow::defaultAppRequestEnded, &dialog, &PreferencesDialog::showDefaultAppStatus);
    dialog.exec();
}

void MainWindow::checkTermsAccepted()
{
    if (App::testMode()) {
        return;
    }
    if (Prefs::value(Prefs::general::acceptedTermsVersion).toInt() >= LegalDialog::termsVersion) {
        return;
    }
    LegalDialog dialog(true, 0, this);
    if (dialog.exec() == QDialog::Accepted) {
        Prefs::setValue(Prefs::general::acceptedTermsVersion, LegalDialog::termsVersion);
    } else {
        // The program entry goes on to its event loop, which then ends at once.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void MainWindow::showAbout()
{
    AboutDialog(this).exec();
}

void MainWindow::showLegal()
{
    LegalDialog(false, 0, this).exec();
}

void MainWindow::showProperties()
{
    DocumentTab* tab = currentTab();
    DocumentView* view = currentView();
    if (!tab || !view) {
        return;
    }
    DocPropertiesDialog dialog(m_engine, tab->doc, view->currentPage, this);
    dialog.showTab(0);
    dialog.exec();
}

void MainWindow::showLoupe(DocumentView* view, int page, QPointF center)
{
    if (!m_loupe) {
        m_loupe = new LoupeWindow(m_engine, this);
        connect(m_loupe, &LoupeWindow::areaChanged, this, [this](int areaPage, QRectF area) {
            if (m_loupeView) {
                m_loupeView->setLoupeArea(areaPage, area);
            }
        });
        connect(m_loupe, &LoupeWindow::closed, this, [this] {
            if (m_loupeView) {
                m_loupeView->setLoupeArea(-1, QRectF());
            }
        });
    }
    if (m_loupeView && m_loupeView != view) {
        m_loupeView->setLoupeArea(-1, QRectF());
    }
    m_loupeView = view;
    if (m_loupe->isHidden()) {
        m_loupe->show();
        m_loupe->move(mapToGlobal(QPoint(width() - m_loupe->width() - 260, 120)));
    }
    m_loupe->setTarget(view->docId(), page, view->rotatedPageSize(page), view->rotation, center);
}
