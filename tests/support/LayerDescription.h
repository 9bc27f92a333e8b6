#pragma once

#include "layers/QpdfToolsLayers.h"
#include "qpdf/QpdfTools.h"

#include <QStringList>

// A layer tree as one line of text, for comparing in tests: "name#id", with
// " off" and " locked" where they apply and the children in braces.
inline QString describeLayers(const QList<QpdfTools::Layer>& layers)
{
    QStringList parts;
    for (const QpdfTools::Layer& layer : layers) {
        QString part = QStringLiteral("%1#%2").arg(layer.name).arg(layer.id);
        if (!layer.on) {
            part += QLatin1String(" off");
        }
        if (layer.locked) {
            part += QLatin1String(" locked");
        }
        if (!layer.children.isEmpty()) {
            part += QStringLiteral(" {%1}").arg(describeLayers(layer.children));
        }
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}
