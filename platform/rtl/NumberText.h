#pragma once
// Reading a number a person typed, the way the window shows numbers: the session's decimal and
// group separators, with or without the currency sign or the display format's own literals
// around it, a negative with a sign or in brackets. Whatever formatFloat or floatToStr wrote
// with the same settings reads back to the same number. A text that could be read two ways
// (a group separator where groups of three digits cannot be, a decimal separator twice, the
// other locale's marks) is refused, never guessed.

#include "SysUtils.h"

namespace vxl
{

enum class NumberReading { Ok, Invalid, Ambiguous };

// `value` is set only when the reading is Ok.
VXLPLATFORM_EXPORT NumberReading tryReadNumber(const QString &text, const QString &displayFormat,
                                               const FormatSettings &settings, double &value);
// With the process-wide settings; EConvertError says why the text is no number, or that it has
// more significant digits than a double keeps exactly (kExactDigits).
VXLPLATFORM_EXPORT double readNumber(const QString &text, const QString &displayFormat = QString());

// The digits of a typed number, its exponent apart: the significant ones (from the first digit
// not zero to the last one), and all those after the decimal separator (trailing zeros too:
// "1,500" has three).
struct TypedDigits {
    int significant = 0;
    int decimals = 0;
};
VXLPLATFORM_EXPORT TypedDigits typedDigits(const QString &text, QChar decimalSeparator);
constexpr int kExactDigits = 15;

// The other common way of writing numbers, the decimal point and the comma swapped ("1.500" is
// one and a half written one way, fifteen hundred the other); false for settings that use
// neither (a blank or an apostrophe for the thousands).
VXLPLATFORM_EXPORT bool otherConvention(const FormatSettings &settings, FormatSettings &other);

// How the settings write numbers, for messages: "la coma (,) separa los decimales y el punto
// (.) los miles" and an example such as "1.234,56".
VXLPLATFORM_EXPORT QString separatorRule(const FormatSettings &settings);
VXLPLATFORM_EXPORT QString numberExample(const FormatSettings &settings);

} // namespace vxl
