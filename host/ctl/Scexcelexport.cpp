/*
 * Exports chosen fields of a dataset, as CSV text or as an Excel workbook. Both exports turn the
 * field names into columns, walk the rows with a RowPass, write to a temporary file that takes the
 * target's name only at the end, and return the number of data rows without the titles. CSV cells
 * pass through machineText and then csvCell, while the workbook gets typed cells through function
 * pointers that xlsx() looks up on first use. Failures are thrown as vxl::Exception with a message
 * for the user.
 */
#include "Scexcelexport.h"

#include "platform/db/RowPass.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>
#include <xlsxwriter.h>

#include <cerrno>
#include <clocale>
#include <dlfcn.h>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace Scexcelexport
{

namespace
{

// The order of the names is the order of the columns. Both exports call this before creating a
// file, so an exception here leaves nothing on disk.
QList<vxl::TField *> resolve(vxl::TDataSet *ds, const QStringList &fields)
{
    QList<vxl::TField *> out;
    for (const QString &name : fields)
        out << ds->FieldByName(name);
    return out;
}

QString csvCell(const QString &text, QChar separator)
{
    // Quotes are added only where the text would otherwise break the row apart. Inner quotes are
    // doubled before the outer ones go on: 5" tubo becomes "5"" tubo".
    if (text.contains(separator) || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        QString q = text;
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }
    return text;
}

// Text for a program to read back, not the field's display format. A null gives an empty cell,
// never a zero.
QString machineText(vxl::TField *f, const QVariant &v, QChar decimal)
{
    if (vxl::isNullValue(v)) return QString();
    switch (f->DataType()) {
    case vxl::TFieldType::ftFloat: {
        // Every digit, no group marks: the spreadsheet reads the number, not a picture of it.
        QString n = QString::number(v.toDouble(), 'g', 15);
        // Fifteen significant digits hide the binary tail, so 0.1 + 0.2 is written as 0.3.
        // QString::number always uses a point, hence the swap: 1234.5 becomes 1234,5 when decimal
        // is a comma.
        n.replace(u'.', decimal);
        return n;
    }
    case vxl::TFieldType::ftDateTime: {
        const QDateTime dt = v.toDateTime();
        // A time of exactly midnight is taken as a date without time and written as the date
        // alone.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    default:
        return f->textOf(v, false);
    }
}

// The C library's numbers in the C convention on this thread while it lives: the writer prints
// its numbers and widths with printf, and a file format's numbers never follow the user's
// locale ("8995100,25" in the XML is no number to a spreadsheet).
class CNumbers
{
public:
    // uselocale with a null argument only asks for the current locale. It is duplicated because
    // newlocale takes over the one it is given and changes it; the categories other than numbers
    // keep the user's settings.
    CNumbers() : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(locale_t(nullptr)))))
    {
        if (m_c) m_previous = uselocale(m_c);
    }
    ~CNumbers()
    {
        // The previous locale goes back before the other is freed, since a locale still in use
        // must not be freed. uselocale acts on the calling thread, so the object has to die on the
        // thread that made it.
        if (!m_c) return;
        uselocale(m_previous);
        freelocale(m_c);
    }
    // A copy would free the same locale twice.
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    locale_t m_c;
    locale_t m_previous = locale_t(nullptr);
};

vxl::Exception tooManyRows(int rows)
{
    return vxl::Exception(QStringLiteral("La consulta tiene %1 filas y una hoja de Excel admite "
                                         "1.048.575 además de los títulos: acote la consulta o "
                                         "expórtela a CSV.")
                              .arg(QLocale(QLocale::Spanish).toString(rows)));
}

} // namespace

CsvFormat csvFormat()
{
    const QChar decimal = vxl::formatSettings().decimalSeparator;
    // With a decimal comma the cells are separated by semicolons; otherwise 1234,5 would need
    // quotes in every row.
    return {decimal == u',' ? QChar(u';') : QChar(u','), decimal};
}

int exportCsv(vxl::TDataSet *ds, const QStringList &fields, const QString &path,
              const CsvFormat &format)
{
    const QList<vxl::TField *> cols = resolve(ds, fields);
    // QSaveFile writes to a temporary file. An exception before commit() discards it and leaves an
    // earlier file under that name untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw vxl::Exception(
            QStringLiteral("No se pudo escribir %1: %2").arg(path, file.errorString()));
    QStringList header;
    for (vxl::TField *f : cols)
        header << csvCell(f->DisplayLabel(), format.separator);
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding and read accented
    // letters properly.
    QByteArray out("\xEF\xBB\xBF");
    out += header.join(format.separator).toUtf8() + "\r\n";
    // The rows a packet at a time, written as they come: the file grows, not the memory.
    vxl::RowPass pass(*ds);
    int rows = 0;
    while (pass.next()) {
        QStringList line;
        for (vxl::TField *f : cols)
            line << csvCell(machineText(f, pass.value(f), format.decimal), format.separator);
        out += line.join(format.separator).toUtf8() + "\r\n";
        ++rows;
        // Flushed once a mebibyte has gathered, which bounds the memory used and avoids one write
        // per row.
        if (out.size() >= (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
    // QSaveFile remembers a failed write, so errors from the write calls above also surface here,
    // and the target is then not replaced.
    if (!file.commit())
        throw vxl::Exception(
            QStringLiteral("No se pudo escribir %1: %2").arg(path, file.errorString()));
    return rows;
}

namespace
{

// libxlsxwriter is loaded when the first workbook is written, not with the window: a process
// that never exports does not pay for mapping and binding it (and the zip library under it).
struct Xlsx {
// One list feeds both the members and the lookup in xlsx(). A function added here is declared with
// the header's own signature and resolved by name, so the two cannot drift apart.
#define VX_XLSX_FUNCTIONS(X)                                                                       \
    X(workbook_new_opt) X(workbook_add_worksheet) X(workbook_add_format) X(format_set_bold)        \
        X(format_set_num_format) X(worksheet_write_string) X(worksheet_set_column)                 \
            X(workbook_close) X(worksheet_write_number) X(worksheet_write_datetime) X(lxw_strerror)
#define VX_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    VX_XLSX_FUNCTIONS(VX_XLSX_MEMBER)
#undef VX_XLSX_MEMBER
    QString error;
};

const Xlsx &xlsx()
{
    // Runs once, even with several threads calling. The library is never closed, as the pointers
    // must stay valid for the life of the process.
    static const Xlsx loaded = [] {
        Xlsx api;
        // RTLD_NOW makes missing dependencies fail here and not in the middle of an export;
        // RTLD_LOCAL keeps the library's symbols from serving others.
        void *library = dlopen(VX_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            api.error = QString::fromLocal8Bit(dlerror());
            return api;
        }
        bool complete = true;
#define VX_XLSX_RESOLVE(name)                                                                      \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                         \
    complete = complete && api.name;
        VX_XLSX_FUNCTIONS(VX_XLSX_RESOLVE)
#undef VX_XLSX_RESOLVE
        if (!complete) api.error = QStringLiteral("le faltan funciones a " VX_XLSXWRITER_SONAME);
        return api;
    }();
    // Thrown outside the initializer, so a failed load is kept and each later call reports the
    // same error without trying again.
    if (!loaded.error.isEmpty())
        throw vxl::Exception(
            QStringLiteral("No se puede exportar a Excel: no se pudo cargar la biblioteca "
                           "libxlsxwriter (%1).")
                .arg(loaded.error));
    return loaded;
}
#undef VX_XLSX_FUNCTIONS

} // namespace

int exportXlsx(vxl::TDataSet *ds, const QStringList &fields, const QString &path,
               const ExportInfo &info)
{
    // Comes first, so that a missing library is reported before the dataset is walked or a file
    // created.
    const Xlsx &xl = xlsx();
    const QList<vxl::TField *> cols = resolve(ds, fields);
    // Has to outlive workbook_close, which also prints numbers while it assembles the file.
    const CNumbers numbers;
    // Written beside the file asked for and put in its place only once complete, so that a
    // failure leaves the earlier file (or none) and never half a workbook under that name.
    const QFileInfo target(path);
    // Kept in the target's own directory because rename() works only within one file system. The
    // random part keeps two exports to the same name apart.
    const QString partial = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part")
            .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    const QByteArray file = QFile::encodeName(partial);
    vxl::RowPass pass(*ds);
    // A worksheet ends at row 1,048,576: rows past it would be dropped without a word.
    constexpr int kSheetRows = 1048575;
    // Checked before the workbook exists, so there is nothing to clean up yet.
    if (pass.rowCount() > kSheetRows) throw tooManyRows(pass.rowCount());
    // Rows go to disk as they are written (they come in order), so that the workbook's size
    // is not held in memory.
    lxw_workbook_options options{};
    // In this mode a row is flushed when a later one begins and cannot be returned to, so titles
    // and rows must be written from top to bottom.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = xl.workbook_new_opt(file.constData(), &options);
    if (!book) throw vxl::Exception(QStringLiteral("No se pudo escribir %1.").arg(path));
    lxw_worksheet *sheet = xl.workbook_add_worksheet(book, "Movimientos");
    lxw_format *bold = xl.workbook_add_format(book);
    xl.format_set_bold(bold);
    lxw_format *money = xl.workbook_add_format(book);
    xl.format_set_num_format(money, "#,##0.00;(#,##0.00)");
    lxw_format *date = xl.workbook_add_format(book);
    xl.format_set_num_format(date, "dd/mm/yyyy");
    for (int c = 0; c < cols.size(); ++c) {
        xl.worksheet_write_string(sheet, 0, lxw_col_t(c), cols[c]->DisplayLabel().toUtf8().constData(),
                               bold);
        // Widths are held between 10 and 40 characters, so a field 200 wide gets 40 and one 3 wide
        // gets 10.
        xl.worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             std::min(40, std::max(10, cols[c]->DisplayWidth())), nullptr);
    }
    int rows = 0;
    // A pass that fails partway leaves no half workbook behind.
    const auto abandon = [&] {
        // Closing is what frees the workbook, and it also writes the file, so the removal has to
        // follow it.
        xl.workbook_close(book);
        QFile::remove(partial);
    };
    try {
        while (pass.next()) {
            // Counts the rows really delivered, in case the pass yields more than rowCount()
            // announced.
            if (rows == kSheetRows) throw tooManyRows(pass.rowCount() + 1);
            const int r = rows++;
            for (int c = 0; c < cols.size(); ++c) {
                vxl::TField *f = cols[c];
                const QVariant v = pass.value(f);
                if (vxl::isNullValue(v)) continue;
                // Sheet row 0 holds the titles, so the first record goes to row 1.
                const lxw_row_t row = lxw_row_t(r + 1);
                switch (f->DataType()) {
                case vxl::TFieldType::ftFloat:
                    // Written as a number so that it can be summed; the two-decimal format applies
                    // only to fields with a display format of their own.
                    xl.worksheet_write_number(sheet, row, lxw_col_t(c), v.toDouble(),
                                           f->DisplayFormat().isEmpty() ? nullptr : money);
                    break;
                case vxl::TFieldType::ftSmallint:
                case vxl::TFieldType::ftInteger:
                    xl.worksheet_write_number(sheet, row, lxw_col_t(c), v.toInt(), nullptr);
                    break;
                case vxl::TFieldType::ftDateTime: {
                    const QDateTime dt = v.toDateTime();
                    lxw_datetime x{dt.date().year(),   dt.date().month(),
                                   dt.date().day(),    dt.time().hour(),
                                   dt.time().minute(), double(dt.time().second())};
                    // The cell shows only the day, but its value keeps hours, minutes and seconds.
                    xl.worksheet_write_datetime(sheet, row, lxw_col_t(c), &x, date);
                    break;
                }
                default:
                    xl.worksheet_write_string(sheet, row, lxw_col_t(c),
                                           f->textOf(v, false).toUtf8().constData(), nullptr);
                }
            }
        }
    } catch (...) {
        abandon();
        throw;
    }
    lxw_worksheet *about = xl.workbook_add_worksheet(book, "Consulta");
    xl.worksheet_set_column(about, 0, 0, 22, nullptr);
    xl.worksheet_set_column(about, 1, 1, 70, nullptr);
    xl.worksheet_write_string(about, 0, 0, info.title.toUtf8().constData(), bold);
    // Row 1 stays blank under the title. Three facts take rows 2 to 4 and the row count goes to
    // row 5.
    lxw_row_t line = 2;
    for (const auto &fact : info.facts) {
        xl.worksheet_write_string(about, line, 0, fact.first.toUtf8().constData(), bold);
        xl.worksheet_write_string(about, line, 1, fact.second.toUtf8().constData(), nullptr);
        ++line;
    }
    xl.worksheet_write_string(about, line, 0, "Filas", bold);
    xl.worksheet_write_number(about, line, 1, rows, nullptr);
    // Frees the workbook whatever it returns, so book must not be used or closed again afterwards;
    // the error path below only removes the file.
    const lxw_error err = xl.workbook_close(book);
    if (err != LXW_NO_ERROR) {
        QFile::remove(partial);
        throw vxl::Exception(QStringLiteral("No se pudo escribir %1: %2")
                                 .arg(path, QString::fromUtf8(xl.lxw_strerror(err))));
    }
    // rename() replaces the earlier file in one step.
    if (std::rename(file.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) !=
        0) {
        QFile::remove(partial);
        throw vxl::Exception(QStringLiteral("No se pudo escribir %1: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return rows;
}

} // namespace Scexcelexport
