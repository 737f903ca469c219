#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The range fields hold 32-bit signed numbers as text.

// The number that `text` holds: leading spaces, one optional sign, then decimal digits or "$", "x",
// "X", "0x", "0X" and hexadecimal digits, nothing after the last digit. A decimal number must fit
// in 32 bits signed; a hexadecimal one is a 32-bit pattern. Nothing when the text breaks the rule.
std::optional<qint32> readInteger(QStringView text);

// readInteger, throwing the "'%s' is not a valid integer value" Failure for a text that breaks the rule.
qint32 StrToInt(QStringView text);

// Plain decimal digits, "-" before a negative number, no grouping.
QString IntToStr(qint32 value);

// 32-bit two's-complement sum, wrapping around at both ends.
qint32 wrappingAdd(qint32 a, qint32 b);
