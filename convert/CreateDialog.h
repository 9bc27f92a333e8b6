#pragma once

#include "Convert.h"

#include <QDialog>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// Puts together the sources of a new PDF (files and web pages) in the order
// they will have in it, and the creation options. Every row says which program
// will make its source, or why none can, before anything starts. The sources
// live only in the rows of the list: column 0 holds each one in its user role.
// Lives for one command; read items and options only after it was accepted.
class CreateDialog : public QDialog
{
public:
    CreateDialog(const QStringList& items, const Convert::Options& options, QWidget* parent);

    // The sources of all rows in row order, those that can't be converted too.
    QStringList items() const;
    // The chosen options over the defaults; scripts of web addresses stay on
    // and the time limit at its default, whatever the dialog was given.
    Convert::Options options() const;
    // One row per non-empty source, then the notes. Every file (not web
    // address) stores its folder as "lastDir". Nothing checks that it exists.
    void addItems(const QStringList& sources);
    // "Add files…": asks for files and adds them.
    void addFiles();
    // "Add web page…": asks for an address; one without "http://" or
    // "https://" gets "https://" in front. Nothing for an empty answer or the
    // preset left as it was.
    void addWebPage();
    // Moves the current row by delta (-1 or +1); nothing at the ends.
    void moveCurrent(int delta);
    // The "Made with" column, the "Left out: " note and whether "Create" is
    // enabled (exactly when some row can be converted).
    void updateNotes();

    // The widgets, in the order of the options they hold.
    QTreeWidget* list = nullptr;
    QComboBox* pictures = nullptr;
    QComboBox* paper = nullptr;
    QComboBox* font = nullptr;
    QDoubleSpinBox* size = nullptr;
    QCheckBox* scripts = nullptr;
    QComboBox* office = nullptr;
    QLabel* notes = nullptr;
    QPushButton* createButton = nullptr;

private:
    void buildLayout();
    void setChoices(const Convert::Options& options);
    void appendRow(const QString& source);
};

// The named paper ("a4", "legal" or "letter") a size stands for, by its height
// alone: within a point of 841.89 is A4, within a point of 1008 Legal, any
// other size Letter.
QString createPaperName(const QSizeF& paper);
