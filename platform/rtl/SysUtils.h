#pragma once
// The run-time library's basic services as the rest of the system expects them: exceptions with a
// message, blank trimming, text-to-number conversion and number formatting with the Delphi rules.

#include "platform/VxlPlatformExport.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <exception>

namespace vxl
{

// Base of every error the system raises on purpose; what() is the UTF-8 form of Message. The
// message is for the user; detail, when there is one, keeps what a technician needs (the
// database's own text), shown apart from it.
class VXLPLATFORM_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message, QString detail = QString());
    const QString &message() const { return m_message; }
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_detail;
    QByteArray m_utf8;
};

class VXLPLATFORM_EXPORT EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class VXLPLATFORM_EXPORT EInvalidCast : public Exception
{
public:
    using Exception::Exception;
};

// The message of any exception: a system error's own, else what() read as UTF-8.
VXLPLATFORM_EXPORT QString messageOf(const std::exception &e);

// Removes every character up to and including the blank (control characters too) at both ends.
VXLPLATFORM_EXPORT QString trim(const QString &text);
VXLPLATFORM_EXPORT QString trimLeft(const QString &text);
VXLPLATFORM_EXPORT QString trimRight(const QString &text);

// Decimal integer, optional sign, blanks allowed around it; EConvertError otherwise.
VXLPLATFORM_EXPORT int strToInt(const QString &text);
VXLPLATFORM_EXPORT bool tryStrToInt(const QString &text, int &value);
// A number as a person writes it, with the session's separators (readNumber).
VXLPLATFORM_EXPORT double strToFloat(const QString &text);

// Number formatting with Delphi's FormatFloat rules: up to three sections (positive;negative;zero),
// '0' and '#' digit places, '.' decimal point, ',' anywhere in the digits for thousands, quoted
// literals. Separators come from the system locale.
VXLPLATFORM_EXPORT QString formatFloat(const QString &format, double value);
// The most decimals a format shows for positive numbers ("$ #,##0.00" shows 2), or -1 when it
// has no digit places.
VXLPLATFORM_EXPORT int formatDecimals(const QString &format);
// General float text with 15 significant digits and the locale's decimal separator.
VXLPLATFORM_EXPORT QString floatToStr(double value);

struct FormatSettings {
    QChar decimalSeparator;
    QChar thousandSeparator;
    QString currencyString;
};
VXLPLATFORM_EXPORT FormatSettings formatSettings();
// The separators and currency of a locale; the C locale (no locale chosen: a server, a bare
// container) gets the suite's Spanish conventions, so an amount never reads as the English one.
VXLPLATFORM_EXPORT FormatSettings formatSettingsFor(const QLocale &locale);
// Tests and hosts may pin the process-wide settings; an empty optional goes back to the locale.
VXLPLATFORM_EXPORT void setFormatSettings(const FormatSettings &settings);
VXLPLATFORM_EXPORT void resetFormatSettings();

// The process-wide short date format (Delphi's ShortDateFormat), in Qt's date-format notation.
// It starts as "dd/MM/yyyy", the suite's convention; whoever changes it changes it for every
// module of the process.
VXLPLATFORM_EXPORT QString shortDateFormat();
VXLPLATFORM_EXPORT void setShortDateFormat(const QString &format);

} // namespace vxl
