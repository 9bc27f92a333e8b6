#pragma once

#include "links/LinkInfo.h"

#include <QColor>
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// What a link does when clicked (a page of this document, a web page, another
// PDF file) and how it looks. Opened on a link, it hands back a link; it never
// touches the document. Invalid input keeps the dialog open without a message:
// the field gets a red border and the focus. GUI thread only.
class LinkDialog : public QDialog
{
    Q_OBJECT

public:
    // currentPage is the 0-based page shown in the view, viewTop the view's
    // top on it in view points (-1 without a current page); creating only
    // chooses the title.
    LinkDialog(const LinkInfo& link, int pageCount, int currentPage, double viewTop, bool creating,
               QWidget* parent = nullptr);

    // The link as set in the dialog, on the one it was opened with (its
    // annotation index, page and rectangle pass through). A web address is
    // completed with "https://" where it names no scheme and comes back fully
    // percent-encoded.
    LinkInfo link() const;
    // Test mode: kind "web" or "file" puts text into that field, any other
    // kind chooses a page (text, when not empty, is its number).
    void applyTestAnswer(const QString& kind, const QString& text, bool visible);
    // Why the answer as it stands cannot be a link (a web address that is
    // missing or not http, https or mailto; no file named), in one sentence;
    // empty when it can. OK checks it, and so does whoever reads link().
    QString refusal() const;

    // The web address as typed, trimmed and given "https://" when it has no
    // "://" and is no mail address.
    static QString completedAddress(const QString& typed);
    // Whether a completed address is one a link may hold: a valid http,
    // https or mailto URL.
    static bool isAcceptableAddress(const QString& address);

private:
    void validateAndAccept();
    void useCurrentView();
    void browse();
    void chooseColor();
    void showColor();
    void updateAppearanceControls();
    int kind() const;

    LinkInfo m_link;
    int m_currentPage = 0;
    double m_viewTop = -1;
    double m_top = -1; // the remembered height, view points of the target page
    QColor m_color;

    QComboBox* m_kind = nullptr;
    QStackedWidget* m_pages = nullptr;
    QSpinBox* m_page = nullptr;
    QCheckBox* m_atHeight = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_file = nullptr;
    QCheckBox* m_visible = nullptr;
    QPushButton* m_colorButton = nullptr;
    QComboBox* m_thickness = nullptr;
    QComboBox* m_style = nullptr;
    QComboBox* m_highlight = nullptr;
};
