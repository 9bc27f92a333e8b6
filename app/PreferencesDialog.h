#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QWidget;

// The one place where the user changes the settings: ten categories in a list
// on the left, one page of controls each on the right, OK, Cancel and Apply.
//
// The controls are read from the settings when the dialog is made (load) and
// all written back, changed or not and in a fixed order, on OK and Apply
// (apply), which then emits applied once. Combo boxes hold each choice's value
// as item data; the value, never the index, is stored. "Check now" and the
// default-app button act at once through their signals; nothing else is
// stored before OK or Apply. GUI thread only.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens without the installed voices: until setVoices gives them, the
    // voice list offers the default voice and the one stored.
    explicit PreferencesDialog(QWidget* parent);

    // The names of the installed voices, offered after the default one; the
    // voice chosen stays chosen when offered, else the default voice is.
    void setVoices(const QStringList& voices);

    // Makes current every category whose name starts with prefix, ignoring
    // case, in list order: the last match stays. No match changes nothing.
    void showCategory(const QString& prefix);
    // Every control from the settings.
    void load();
    // Every setting from the controls, then applied. While time stamps are
    // on from another server whose address is no web address, nothing is
    // stored: the Signatures page comes forward with the reason under the
    // address, and the result is false (OK then leaves the dialog open).
    bool apply();
    // Whether the desktop opens PDF files with this program, asked anew.
    void showDefaultAppStatus();

signals:
    void applied();
    void checkUpdatesNow();
    void makeDefaultRequested();

private:
    using Choices = QList<std::pair<QVariant, QString>>;

    // One page of the stack and its category entry; its form layout.
    QFormLayout* addPage(const QString& name, const QString& icon);
    QComboBox* choiceCombo(const Choices& choices, const QString& name);
    void buildGeneral();
    void buildDocuments();
    void buildPageDisplay();
    void buildAccessibility();
    void buildReading();
    // Chooses the voice of that name; one not offered is added while the
    // installed voices are not known yet, else the default voice is chosen.
    void selectVoice(const QString& voice);
    void buildCommenting();
    void buildIdentity();
    void buildSignatures();
    void buildSecurity();
    void buildUpdater();
    // The server choice only while timestamps are on; the address only for
    // a server of the user's own.
    void updateTimestampControls();
    // Managing digital IDs belongs to the signing area.
    void showDigitalIds();

    QListWidget* m_categories = nullptr;
    QStackedWidget* m_pages = nullptr;
    QComboBox* m_theme = nullptr;
    QLabel* m_defaultAppStatus = nullptr;
    QComboBox* m_defaultZoom = nullptr;
    QComboBox* m_defaultLayout = nullptr;
    QCheckBox* m_logicalPageNumbers = nullptr;
    QCheckBox* m_reopenAtLastPage = nullptr;
    QSpinBox* m_recentFiles = nullptr;
    QComboBox* m_textSize = nullptr;
    QCheckBox* m_strongFocus = nullptr;
    QComboBox* m_voice = nullptr;
    bool m_voicesKnown = false; // setVoices came
    QSlider* m_speed = nullptr;
    QSlider* m_volume = nullptr;
    QComboBox* m_protectedView = nullptr;
    QLineEdit* m_author = nullptr;
    QList<QLineEdit*> m_identity;
    QCheckBox* m_checkUpdates = nullptr;
    QCheckBox* m_timestamp = nullptr;
    QComboBox* m_timestampServer = nullptr;
    QLabel* m_timestampProblem = nullptr; // why apply refused the server address
    QLineEdit* m_serverAddress = nullptr;
    QCheckBox* m_validateOnOpen = nullptr;
    QListWidget* m_trusted = nullptr;
};
