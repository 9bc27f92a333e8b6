#pragma once

#include "App.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Test mode for the life of the object, with the program's temp folder (and so
// its test settings and logs) inside folder; the earlier state comes back at
// the end. For tests that drive a MainWindow as a screenshot run does.
class TestModeScope
{
public:
    explicit TestModeScope(const QTemporaryDir& folder) : m_oldTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
        App::setTestMode(true);
    }
    ~TestModeScope()
    {
        App::setTestMode(false);
        qputenv("TMPDIR", m_oldTmp);
    }
    TestModeScope(const TestModeScope&) = delete;
    TestModeScope& operator=(const TestModeScope&) = delete;

private:
    QByteArray m_oldTmp;
};
