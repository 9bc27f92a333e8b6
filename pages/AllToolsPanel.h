#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

// The catalogue of the program's tools at the left of the window: tool
// categories, each with its tools, from the one compiled-in catalogue. A
// click on a tool, or Enter, Return or Space on the current one, asks the
// window to open it by its id (kept in Qt::UserRole of each tool row).
// Tools the program does not offer are listed greyed and marked as coming; category rows can't be selected and carry no id.
//
// GUI thread only.
class AllToolsPanel : public QTreeWidget
{
    Q_OBJECT

public:
    explicit AllToolsPanel(QWidget* parent = nullptr);

    // Whether the tool of that id is offered.
    static bool isOffered(const char* toolId);

    // Highlights the tool that is open: the row chosen last stays when its
    // id is one of toolIds (tools that open the same bar), else the row of
    // the first of them; no row with none. Emits nothing.
    void showActiveTool(const QStringList& toolIds);

signals:
    void toolChosen(QString toolId);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(QTreeWidgetItem* item);
};
