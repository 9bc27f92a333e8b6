#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A stand-in for the headless browser: a shell script that writes the given
// replies and events on its descriptor 4 at once, then runs its ending (by
// default: keeps the commands it reads on descriptor 3 in "commands.log" of
// its folder until the client closes its end). Its replies answer the
// client's commands by their ids, whenever they are asked.
namespace BrowserStandIn {

// The default ending.
QString keepReading();
// The script "<folder>/<name>", executable; empty when it couldn't be written.
QString write(const QString& folder, const QString& name, const QByteArray& replies,
              const QString& ending = keepReading());

// One message: the JSON text and its NUL.
QByteArray message(const char* json);
// The replies up to a loaded page, in the order the client asks (ids 1 to 4:
// target, session "S", page events, navigation), the load event among them.
QByteArray loadedPage();
// The reply with id that carries printed data (base64).
QByteArray printed(int id, const QByteArray& base64);
// The commands the stand-in in folder read, in order.
QList<QJsonObject> commands(const QString& folder);

} // namespace BrowserStandIn
