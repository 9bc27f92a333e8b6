#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Test classes register themselves by name; the area's executable runs all of
// them, or the one named by its first argument.
namespace TestRegistry {

using Factory = std::function<std::unique_ptr<QObject>()>;

bool add(const char* name, Factory factory);

// Runs the named class (or every class when name is empty) with the remaining
// Qt Test arguments; returns the number of failed classes' exit codes summed.
int run(const QString& name, const QStringList& qtestArguments);

} // namespace TestRegistry

#define QUORVALE_TEST(Class)                                                                             \
    namespace {                                                                                          \
    const bool registered##Class = TestRegistry::add(#Class, [] { return std::make_unique<Class>(); }); \
    }
