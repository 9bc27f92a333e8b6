#pragma once

#include "program/AppData.h"

#include <QString>

#include <exception>
#include <new>
#include <utility>

// Runs fn and turns any exception that escapes it into its failure value, with
// "label: what happened" in the given log. qpdf reports damaged input by
// throwing and any allocation can fail; one bad document must never take the
// engine thread, and with it the process, down.
template <typename T, typename Fn>
T trapErrors(const QString& logFile, const QString& label, Fn&& fn, T failure = T{})
{
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::bad_alloc&) {
        AppData::appendLog(logFile, QStringLiteral("%1: out of memory").arg(label));
    } catch (const std::exception& e) {
        AppData::appendLog(logFile, QStringLiteral("%1: %2").arg(label, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        AppData::appendLog(logFile, QStringLiteral("%1: unknown exception").arg(label));
    }
    return failure;
}

// The same for work that returns nothing.
template <typename Fn>
void trapErrorsVoid(const QString& logFile, const QString& label, Fn&& fn)
{
    trapErrors<bool>(logFile, label, [&] {
        std::forward<Fn>(fn)();
        return true;
    }, false);
}
