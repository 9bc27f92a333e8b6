// The form-field scripts as the program reads them without running them: the
// first call of a format, keystroke, validate or calculate script, and its
// evaluation on a value. The input is a script, then a NUL and the value.
// Covers: engine/forms/FieldScripts.cpp
#include "FuzzSupport.h"

#include "forms/FieldScripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const qsizetype split = bytes.indexOf('\0');
    const QString script = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString value = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));

    FieldScripts::parseCall(script);
    const FieldScripts::Calculation calculation = FieldScripts::parseCalculation(script);
    QList<double> numbers;
    for (const QString& word : value.split(QLatin1Char(' '))) {
        for (int sepStyle = -1; sepStyle <= 4; ++sepStyle) {
            double number = 0;
            if (FieldScripts::parseNumber(word, &number, sepStyle)) {
                numbers.append(number);
            }
        }
    }
    FieldScripts::calculate(calculation.op, numbers);
    FieldScripts::formatValue(script, value);
    QString normalized;
    QString error;
    FieldScripts::checkKeystroke(script, QStringLiteral("Field"), value, &normalized, &error);
    FieldScripts::validateValue(script, value, &error);
    return 0;
}
