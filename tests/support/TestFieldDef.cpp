/*
 * Turns a field definition into a map from member name to value and checks chosen members of it
 * against expected ones. A test can so list just the members it cares about, and a failure names
 * the member.
 */
#include "TestFieldDef.h"

#include <QTest>

// The keys are what tests write in their expected maps. A member without an entry here can't be
// compared: naming it fails as an unknown key.
QVariantMap TestFieldDef::members(const FieldDef& d)
{
    return {{"kind", d.kind},
            {"special", d.special},
            {"name", d.name},
            {"page", d.page},
            {"widget", d.widget},
            {"rect", d.rect},
            {"tooltip", d.tooltip},
            {"required", d.required},
            {"readOnly", d.readOnly},
            {"hidden", d.hidden},
            {"noPrint", d.noPrint},
            {"fontSize", d.fontSize},
            {"textColor", d.textColor},
            {"borderColor", d.borderColor},
            {"fillColor", d.fillColor},
            {"borderWidth", d.borderWidth},
            {"borderStyle", d.borderStyle},
            {"alignment", d.alignment},
            {"multiline", d.multiline},
            {"password", d.password},
            {"comb", d.comb},
            {"doNotScroll", d.doNotScroll},
            {"doNotSpellCheck", d.doNotSpellCheck},
            {"maxLen", d.maxLen},
            {"options", d.options},
            {"exportValues", d.exportValues},
            {"edit", d.edit},
            {"multiSelect", d.multiSelect},
            {"sort", d.sort},
            {"value", d.value},
            {"defaultValue", d.defaultValue},
            {"onState", d.onState},
            {"checkStyle", d.checkStyle},
            {"checkedByDefault", d.checkedByDefault},
            {"caption", d.caption},
            {"buttonAction", d.buttonAction},
            {"barcodeType", d.barcodeType},
            {"barcodeFields", d.barcodeFields},
            {"barcodeSeparator", d.barcodeSeparator},
            {"formatScript", d.formatScript},
            {"keystrokeScript", d.keystrokeScript},
            {"validateScript", d.validateScript},
            {"calculateScript", d.calculateScript}};
}

// Stops at the first difference, in the order of the keys. The test macros return from this
// function only, so the caller runs on after a failure unless it checks for one itself.
void TestFieldDef::compareMembers(const FieldDef& def, const QVariantMap& expected)
{
    const QVariantMap actual = members(def);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Without this a misspelt key would be compared as an invalid value and reported as a
        // wrong one.
        QVERIFY2(actual.contains(it.key()), qPrintable(it.key()));
        // The variants are compared, not their texts. A type without a text form, such as a
        // rectangle, prints as empty in the message.
        if (actual.value(it.key()) != it.value()) {
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                 .arg(it.key(), actual.value(it.key()).toString(), it.value().toString())));
        }
    }
}
