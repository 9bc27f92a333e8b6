#pragma once

#include "program/App.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Test mode for the life of the object, with the program's temp folder (and so
// its test settings and logs) inside folder; the earlier state comes back at
// the end. For tests that drive a MainWindow as a screenshot run does.
class TestModeScope
{
public:
    explicit TestModeScope(const QTemporaryDir& folder)
        : m_hadTmp(qEnvironmentVariableIsSet("TMPDIR")), m_oldTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
        App::setTestMode(true);
    }
    ~TestModeScope()
    {
        App::setTestMode(false);
        // An empty TMPDIR is not an unset one: child processes (LibreOffice)
        // then fail to write their temporary files.
        if (m_hadTmp) {
            qputenv("TMPDIR", m_oldTmp);
        } else {
            qunsetenv("TMPDIR");
        }
    }
    TestModeScope(const TestModeScope&) = delete;
    TestModeScope& operator=(const TestModeScope&) = delete;

private:
    bool m_hadTmp = false;
    QByteArray m_oldTmp;
};
