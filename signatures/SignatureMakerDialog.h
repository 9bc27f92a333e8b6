#pragma once

#include <QDialog>
#include <QImage>

class InkPad;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

// Makes the picture of a hand-written signature or initials: typed in a
// handwriting font, drawn on an InkPad, or taken from a photo or scan. Each
// tab keeps its input while the user switches; the tab current at "Done"
// makes the picture. GUI thread.
class SignatureMakerDialog : public QDialog
{
    Q_OBJECT

public:
    SignatureMakerDialog(bool initials, QWidget* parent = nullptr);

    // The picture of the current tab, cut to its ink; null when there is
    // nothing to make (blank text, no strokes, no usable picture).
    QImage makePicture() const;
    // Whether the user wants the picture kept for the next time.
    bool saveRequested() const;
    // Fills the dialog without the user: "draw" draws the test strokes,
    // "image" takes the picture file named by value, anything else types
    // value (when not empty).
    void applyTestInput(const QString& mode, const QString& value);

    // The handwriting fonts offered: (name as offered, installed family that
    // draws it), for each of the usual ones that is installed itself or
    // through its stand-in; the application font's family alone when none is.
    // The font box names the family that draws each, and the name it stands
    // in for.
    static QList<std::pair<QString, QString>> handwritingFonts();

public slots:
    void updatePreview();
    void choosePicture();
    void acceptIfReady();

private:
    void takePicture(const QImage& loaded);
    // The picture file through PictureFile::read; a refusal clears the
    // picture and says why in the picture's place.
    void takePictureFile(const QString& path);

    bool m_initials = false;
    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_text = nullptr;
    QComboBox* m_font = nullptr;
    QLabel* m_preview = nullptr;
    InkPad* m_pad = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QImage m_picture;
    QCheckBox* m_save = nullptr;
};
