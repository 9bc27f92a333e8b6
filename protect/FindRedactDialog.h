#pragma once

#include "security/RedactorFind.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class PdfEngine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// "Find Text & Redact": searches every page of one document for a word or
// phrase, a list of them, or the personal-data patterns, lists the hits page
// by page with a check box each, and hands the checked ones back. The search
// runs on the GUI thread with blocking text requests, under the wait cursor.
class FindRedactDialog : public QDialog
{
    Q_OBJECT

public:
    FindRedactDialog(PdfEngine* engine, int docId, int pageCount, QWidget* parent = nullptr);

    // Enables the controls of the chosen mode: the phrase field, the list of
    // phrases or the pattern boxes; the case and whole-word options belong to
    // the first two.
    void updateMode();
    // Searches every page with the current mode and options and lists the
    // hits; "%1 found" tells how many.
    void search();
    // Checks or unchecks every hit row.
    void setAllChecked(bool checked);
    // The hits whose rows are checked, in the order of the list.
    QList<Redactor::Hit> checkedHits() const;
    // The words the words and phrases searched for, and the distinct texts
    // that the hits left checked matched: what applying the marks must also
    // take out of the metadata and bookmarks. A hit left unchecked is not
    // redacted, so its text is not taken out elsewhere either, unless it is
    // one of the phrases itself.
    QStringList terms() const;

private:
    PdfEngine* m_engine;
    int m_docId;
    int m_pageCount;
    QComboBox* m_mode = nullptr;
    QLineEdit* m_phrase = nullptr;
    QPlainTextEdit* m_phrases = nullptr;
    QList<QCheckBox*> m_patterns;
    QCheckBox* m_matchCase = nullptr;
    QCheckBox* m_wholeWords = nullptr;
    QTreeWidget* m_results = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_mark = nullptr;
    // The hits of the last search, in the order found.
    QList<Redactor::Hit> m_hits;
    // The phrases of the last search.
    QStringList m_searched;
};
