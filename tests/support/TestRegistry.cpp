/*
 * Holds a map from class name to factory: static initialisers fill it through add, and run walks
 * it in name order, building a test object just before its turn.
 */
#include "TestRegistry.h"

#include <QTest>

#include <map>
#include <string>

namespace {

std::map<std::string, TestRegistry::Factory>& factories()
{
    // Made at first use, so the initialisation order of source files doesn't matter.
    static std::map<std::string, TestRegistry::Factory> all;
    return all;
}

} // namespace

bool TestRegistry::add(const char* name, Factory factory)
{
    factories().emplace(name, std::move(factory));
    return true;
}

int TestRegistry::run(const QString& name, const QStringList& qtestArguments)
{
    int failures = 0;
    bool found = false;
    for (const auto& [className, factory] : factories()) {
        if (!name.isEmpty() && name != QString::fromStdString(className)) {
            continue;
        }
        found = true;
        std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), qtestArguments);
    }
    if (!found) {
        qWarning("no test class named %s", qPrintable(name));
        return 1;
    }
    return failures;
}
