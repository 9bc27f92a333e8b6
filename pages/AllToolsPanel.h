#pragma once

#include <QString>
#include <QTreeWidget>

// The catalogue of the program's tools at the left of the window: tool
// categories, each with its tools, from the one compiled-in catalogue. A
// click on a tool asks the window to open it by its id (kept in Qt::UserRole
// of each tool row). Tools the program does not offer are listed greyed and
// marked as coming; category rows can't be selected and carry no id.
//
// GUI thread only.
class AllToolsPanel : public QTreeWidget
{
    Q_OBJECT

public:
    explicit AllToolsPanel(QWidget* parent = nullptr);

    // Whether the tool of that id is offered.
    static bool isOffered(const char* toolId);

signals:
    void toolChosen(QString toolId);
};
