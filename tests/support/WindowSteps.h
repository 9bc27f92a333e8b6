#pragma once

#include "CapturedOutput.h"
#include "MainWindow.h"

#include <QByteArray>
#include <QStringList>

// What the window prints while it runs scripted steps, as a screenshot run
// would; "failed: <step>" instead at the first step that fails.
inline QByteArray windowSteps(MainWindow& window, const QStringList& steps)
{
    CapturedOutput out(stdout);
    for (const QString& step : steps) {
        if (!window.runTestStep(step)) {
            return "failed: " + step.toUtf8();
        }
    }
    return out.ownLines();
}
