#pragma once

#include "WinCrypto.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class IdListing;

// The choices for one signature: the digital ID and its password, reason and
// location, the changes still allowed when certifying, and the look of a
// visible signature with its preview. Accepting remembers the choices in the
// settings; test runs fill it through setTestAnswers and never show it. Made,
// run and read within one signing. GUI thread.
class SignDialog : public QDialog
{
public:
    // boxSize in points, empty for an invisible signature.
    SignDialog(QSizeF boxSize, bool certify, QWidget* parent = nullptr);
    ~SignDialog() override;

    // The chosen ID's reference; empty when none is chosen.
    QString digitalId() const;
    // As typed, not trimmed.
    QString password() const;
    // The chosen ID's name; empty when none is chosen.
    QString signerName() const;
    QString reason() const;   // trimmed
    QString location() const; // trimmed
    // The DocMDP permission chosen when certifying (1 to 3); 0 otherwise.
    int docMdpP() const;
    // The look's picture: the saved signature for "signature", the chosen
    // picture for "picture", read through PictureFile; null otherwise, or
    // when it can't be read (then why in *refusal, when given). A file is
    // read once while its name, size and time stay the same: typing in the
    // dialog never reads it again.
    QImage lookPicture(QString* refusal = nullptr) const;
    // The look for a signing at time; null for an invisible signature.
    QImage appearance(const QDateTime& time) const;
    // Who signed, when, why and where.
    QStringList detailLines(const QDateTime& time) const;
    // Test runs: the choices without the user; nothing is remembered.
    void setTestAnswers(const QString& id, const QString& password, const QString& reason,
                        const QString& look);

    // Lists the IDs anew beside the window and then chooses selectRef
    // (compared ignoring case, with a "file:" path's separators as "/"),
    // else the first. Until the list comes, none can be chosen.
    void fillDigitalIds(const QString& selectRef);
    // Whether the IDs are being listed.
    bool isListing() const;
    void digitalIdChanged();
    void manageDigitalIds();
    void lookActivated();
    void updatePreview();
    // OK: a chosen ID is needed; then the choices are remembered.
    void tryAccept();

private:
    // Shows the IDs of the listing that ended, choosing m_wantedRef.
    void showDigitalIds();
    QString lookWord() const;
    // The look for a signing at time with picture as the look's picture.
    QImage appearance(const QDateTime& time, const QImage& picture) const;

    QSizeF m_boxSize;
    bool m_certify = false;
    QList<WinCrypto::CertInfo> m_ids;
    IdListing* m_listing = nullptr;
    QString m_wantedRef;
    QComboBox* m_idCombo = nullptr;
    QLabel* m_storesNote = nullptr;
    QPushButton* m_okButton = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_reasonEdit = nullptr;
    QLineEdit* m_locationEdit = nullptr;
    QComboBox* m_lookCombo = nullptr;
    QComboBox* m_changesCombo = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_timestampNote = nullptr;
    QString m_picturePath;
    // The last picture file read for the look, and what came of it; the
    // preview draws a copy scaled down to what it shows.
    struct PictureRead
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QImage picture;
        QImage forPreview;
        QString refusal;
    };
    mutable PictureRead m_pictureRead;
    // The picture of path through m_pictureRead, read only when its file changed.
    const PictureRead& pictureRead(const QString& path) const;
    // lookPicture's file: empty when the look draws no picture.
    QString lookPicturePath() const;
};
