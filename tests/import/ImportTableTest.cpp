// Reading a file of movements into cells, the mapping of its columns and the convention of its
// numbers, without a display.
#include "import/ImportMapping.h"
#include "import/MovementImporter.h"
#include "platform/db/DataSet.h"
#include "tests/support/TestDb.h"

#include <QTemporaryDir>
#include <xlsxwriter.h>

using namespace MovementImport;

namespace
{

// Checks the way from an import file to values that can be assigned to fields. Bytes are first
// decoded to text, then a CSV or XLSX file becomes an ImportTable of titles, rows of text cells
// and the line each row came from. The titles are matched to dataset fields, by guessing or from a
// mapping remembered in the settings, and the amounts decide whether comma or point is the decimal
// mark. The files are written into temporary directories by the tests themselves, and the mapping
// tests share a dataset that has fields but no rows.
struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QString text;
};

class Decoding : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Decoding, ReadsTheTextTheBytesHold)
{
    EXPECT_EQ(decodeText(GetParam().bytes), GetParam().text);
}

// The accented letters used here all exist in Latin-1, so the same string can be written in each
// of the encodings below.
const QString kAccented = QStringLiteral("Año;Descripción\nñ;é");

// Without a mark the bytes themselves must tell: in Latin-1 the ñ of "Año" is one byte above 127
// followed by a plain "o", which is not valid UTF-8, so the text has to be read as Latin-1. For
// UTF-16, utf16() gives the machine's own byte order, which agrees with the mark written here on a
// little-endian machine; size() counts 16-bit units, hence the doubling.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Decoding,
    ::testing::Values(DecodeCase{"utf8_with_mark", QByteArray("\xEF\xBB\xBF") + kAccented.toUtf8(),
                                 kAccented},
                      DecodeCase{"utf8_without_mark", kAccented.toUtf8(), kAccented},
                      DecodeCase{"latin1_bytes_that_are_no_utf8", kAccented.toLatin1(), kAccented},
                      DecodeCase{"utf16_little_endian_with_mark",
                                 QByteArray("\xFF\xFE") +
                                     QByteArray(reinterpret_cast<const char *>(kAccented.utf16()),
                                                kAccented.size() * 2),
                                 kAccented}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Csv, TakesTheSeparatorOfTheTitleLineAndKeepsQuotedCellsWhole)
{
    struct Case {
        const char *text;
        QStringList titles;
        QVector<QStringList> rows;
    };
    // The third line of the blank-line case, a lone separator, has nothing but empty cells and is
    // dropped like an empty line. In the quoted case the doubled quotes become single ones, and
    // the separator and line break stay inside the cell, so two physical lines give one row.
    const Case cases[] = {
        // The comma of a decimal does not make the separator of a semicolon file.
        {"Cuenta;Valor\n510506;\"1.234,56\"\n", {"Cuenta", "Valor"}, {{"510506", "1.234,56"}}},
        {"Cuenta,Valor\r\n510506,\"1,234.56\"\r\n", {"Cuenta", "Valor"}, {{"510506", "1,234.56"}}},
        {"Cuenta\tValor\n510506\t1234\n", {"Cuenta", "Valor"}, {{"510506", "1234"}}},
        // A quoted cell holds the separator, a line break and a doubled quote.
        {"Cuenta;Detalle\n5105;\"uno; \"\"dos\"\"\ntres\"\n",
         {"Cuenta", "Detalle"},
         {{"5105", "uno; \"dos\"\ntres"}}},
        // Blank lines and a row without its last line break.
        {"Cuenta;Valor\n\n;\n5105;1", {"Cuenta", "Valor"}, {{"5105", "1"}}},
        // Titles are trimmed; a title-only file has no rows.
        {"  Cuenta ; Valor \n", {"Cuenta", "Valor"}, {}},
    };
    for (const Case &c : cases) {
        // readCsv takes text that is already decoded; the reading of bytes is covered by the file
        // test further down.
        const ImportTable t = readCsv(QString::fromUtf8(c.text));
        EXPECT_EQ(t.titles, c.titles) << c.text;
        EXPECT_EQ(t.rows, c.rows) << c.text;
    }
}

TEST(Csv, NumbersEachRowByTheLineItStartsOn)
{
    const ImportTable t =
        readCsv(QStringLiteral("Cuenta;Detalle\n5105;\"dos\nlíneas\"\n\n2505;otra\n"));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.lines, (QVector<int>{2, 5}));
}

TEST(Csv, AFileIsReadByItsPathAndAnEmptyOneIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movimientos.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Written in Latin-1, so the accents checked below also prove that a file goes through the
    // decoding before it is split into cells.
    f.write(QStringLiteral("Cuenta;Descripción\n5105;Año\n").toLatin1());
    // Closing flushes what QFile has buffered; the reader opens the file by its path and would
    // otherwise find it incomplete.
    f.close();
    const ImportTable t = readImportFile(path);
    // The table keeps the bare name, while the error messages further down give the full path.
    EXPECT_EQ(t.fileName, QStringLiteral("movimientos.csv"));
    EXPECT_EQ(t.titles, (QStringList{"Cuenta", "Descripción"}));
    // value(0) gives an empty list if there are no rows, so a failure is reported instead of
    // reading past the end.
    EXPECT_EQ(t.rows.value(0), (QStringList{"5105", "Año"}));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file has bytes but no titles, and it counts as empty all the same.
    f.write("\n\n");
    f.close();
    try {
        readImportFile(path);
        ADD_FAILURE() << "an empty file was read";
    } catch (const vxl::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El archivo %1 está vacío: su primera línea debe "
                                              "tener los títulos de las columnas.")
                                   .arg(path));
    }
    // A missing file is reported with the same exception type, so callers need a single handler.
    EXPECT_THROW(readImportFile(dir.filePath(QStringLiteral("no-existe.csv"))), vxl::Exception);
}

TEST(Xlsx, TheFirstSheetIsReadAsItsCellsShowTextsNumbersAndDates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nómina.xlsx"));
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(file.constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Movimientos");
    workbook_add_worksheet(wb, "Otra"); // only the first sheet is read
    // A workbook stores a date as a plain number; the cell's format is what marks it as a date.
    lxw_format *day = workbook_add_format(wb);
    format_set_num_format(day, "dd/mm/yyyy");
    // The format shows group marks and two decimals, yet the cell is expected as "1234.56": the
    // number is taken from its value, not from its displayed text.
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    const char *titles[] = {"Fecha Proceso", "Cuenta Contable", "Valor Transacción", "Detalle"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, c, titles[c], nullptr);
    lxw_datetime jan15 = {2026, 1, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 1, 0, &jan15, day);
    worksheet_write_string(ws, 1, 1, "510506", nullptr);
    worksheet_write_number(ws, 1, 2, 1234.56, money);
    worksheet_write_string(ws, 1, 3, "Año nuevo", nullptr);
    // Row 3 left blank; row 4 skips a column and holds a sum with binary noise.
    worksheet_write_number(ws, 3, 1, 250505, nullptr);
    // In binary the sum is 0.30000000000000004; the reader must give "0.3", as the user sees it.
    worksheet_write_number(ws, 3, 2, 0.1 + 0.2, nullptr);
    // Closing is what writes the file and frees the workbook, so it must come before the reading.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    const ImportTable t = readImportFile(path);
    EXPECT_EQ(t.fileName, QStringLiteral("nómina.xlsx"));
    EXPECT_EQ(t.titles,
              (QStringList{"Fecha Proceso", "Cuenta Contable", "Valor Transacción", "Detalle"}));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.rows[0], (QStringList{"15/01/2026", "510506", "1234.56", "Año nuevo"}));
    // The skipped first column yields an empty cell, but nothing is added after the last cell
    // written. A row can therefore be shorter than the titles, and code that reads it by column
    // must allow for that.
    EXPECT_EQ(t.rows[1], (QStringList{"", "250505", "0.3"}));
    EXPECT_EQ(t.lines, (QVector<int>{2, 4}));
    // Its numbers are the workbook's, never read in the other convention.
    ASSERT_TRUE(t.numbersKnown());
    // Starts at the opposite of the expected answer, so the check below proves that it was set.
    Convention c = Convention::Comma;
    // No fields are passed: for a workbook the answer does not depend on which columns hold
    // amounts.
    ASSERT_TRUE(detectConvention(t, {}, c));
    EXPECT_EQ(c, Convention::Point);
}

TEST(Xlsx, WhatIsNoWorkbookIsRefusedInTheUsersWords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movimientos.xlsx"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // CSV text under an .xlsx name. The expected message complains of the missing zip, so the file
    // is not quietly read as CSV.
    f.write("Cuenta;Valor\n5105;1\n");
    f.close();
    try {
        readImportFile(path);
        ADD_FAILURE() << "a CSV named .xlsx was read";
    } catch (const vxl::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("El archivo %1 no es un libro XLSX que se pueda "
                                              "leer: no es un archivo zip.")
                                   .arg(path));
    }
    // A workbook cut short.
    const QString whole = dir.filePath(QStringLiteral("entero.xlsx"));
    lxw_workbook *wb = workbook_new(QFile::encodeName(whole).constData());
    worksheet_write_string(workbook_add_worksheet(wb, nullptr), 0, 0, "Cuenta", nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A zip file ends with the record that leads to its directory. Keeping the last 200 bytes
    // leaves that ending in place while the contents it refers to are cut, so a check of the
    // ending alone would not be enough.
    f.write(bytes.left(bytes.size() / 2) + bytes.right(200));
    f.close();
    EXPECT_THROW(readImportFile(path), vxl::Exception);
}

// A dataset's fields only: the mapping and the convention need no rows.
class Fields : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Returns the new field so that a caller can go on setting it, as val_tran does with its
        // display format.
        const auto add = [this](const char *name, vxl::TFieldType type, const char *label,
                                vxl::TFieldKind kind = vxl::TFieldKind::fkData) {
            vxl::TField *f = ds.addField(QString::fromLatin1(name), type, 0, kind);
            f->setDisplayLabel(QString::fromUtf8(label));
            return f;
        };
        add("cod_empr", vxl::TFieldType::ftSmallint, "Código Empresa");
        add("fec_proc", vxl::TFieldType::ftDateTime, "Fecha Proceso");
        add("cod_cuen", vxl::TFieldType::ftString, "Cuenta Contable");
        add("cod_ccos", vxl::TFieldType::ftSmallint, "Centro de Costo");
        add("val_tran", vxl::TFieldType::ftFloat, "Valor Transacción")
            ->setDisplayFormat(QStringLiteral("$ #,##0.00;(#,##0.00)"));
        add("act_usua", vxl::TFieldType::ftString, "Usuario");
        // Its label matches a title used below, but it is calculated and so has no column to
        // import into.
        add("DtfNmbCuentas", vxl::TFieldType::ftString, "Nombre Cuenta",
            vxl::TFieldKind::fkCalculated);
    }
    // Turns a mapping into names by position, with an empty text for a column that has no field,
    // so two mappings can be compared as lists.
    QStringList names(const QVector<vxl::TField *> &mapping)
    {
        QStringList out;
        for (vxl::TField *f : mapping)
            out << (f ? f->FieldName() : QString());
        return out;
    }
    vxl::TDataSet ds;
};

TEST_F(Fields, ColumnsAreGuessedByNameCaptionAndWindowLabelWhateverTheirCaseAndAccents)
{
    const QList<vxl::TField *> fields = importableFields(&ds, {QStringLiteral("act_usua")});
    // The field's own label is "Centro de Costo"; the title "centro costo" can match only through
    // this caption.
    const QVector<Caption> captions{{QStringLiteral("Centro Costo"), QStringLiteral("cod_ccos")}};
    // The first four titles match by field name, by label, by caption and by label without its
    // accent. "Usuario" is the field excluded above, "Nombre Cuenta" is calculated, the second
    // "Cuenta Contable" finds cod_cuen already taken by the second column, and "Otra" matches
    // nothing.
    EXPECT_EQ(
        names(guessMapping({"FEC_PROC", "cuenta contable", "centro costo", "Valor Transaccion",
                            "Usuario", "Nombre Cuenta", "Cuenta Contable", "Otra"},
                           fields, captions)),
        (QStringList{"fec_proc", "cod_cuen", "cod_ccos", "val_tran", "", "", "", ""}))
        << "stamps and names are no columns to import, and a field takes one column";
}

TEST_F(Fields, TheMappingChosenForATitleLineIsOfferedForTheSameTitlesOnly)
{
    QTemporaryDir dir;
    // An INI file in the temporary directory keeps the test away from the user's own settings.
    QSettings settings(dir.filePath(QStringLiteral("vorlix.conf")), QSettings::IniFormat);
    const QList<vxl::TField *> fields = importableFields(&ds, {});
    // Neither title resembles a field, so guessing finds nothing and a later match can come only
    // from what was remembered.
    const QStringList titles{"Importe", "Cta"};
    EXPECT_EQ(names(initialMapping(settings, titles, fields, {})), (QStringList{"", ""}));
    rememberMapping(
        settings, titles,
        {ds.FieldByName(QStringLiteral("val_tran")), ds.FieldByName(QStringLiteral("cod_cuen"))});
    EXPECT_EQ(names(initialMapping(settings, {"importe", " CTA "}, fields, {})),
              (QStringList{"val_tran", "cod_cuen"}));
    // One more column makes it another title line, and then not even the two known columns are
    // filled in.
    EXPECT_EQ(names(initialMapping(settings, {"Importe", "Cta", "Detalle"}, fields, {})),
              (QStringList{"", "", ""}));
}

TEST_F(Fields, TheConventionOfTheNumbersIsTheOneEveryCellReadsInAndNeverAGuess)
{
    struct Case {
        const char *name;
        QStringList amounts;
        bool known;
        Convention convention;
    };
    // "1.234,56" reads only with a decimal comma, and "10,5" too, since a group of thousands needs
    // three digits. "1,500" and "2.500" each read under both conventions, so the answer stays
    // unknown, while a file with both "1.234,56" and "1,234.56" fits neither. Whole numbers are
    // the same either way and count as known.
    const Case cases[] = {
        {"comma_and_thousands_point", {"1.234,56", "12"}, true, Convention::Comma},
        {"point_and_thousands_comma", {"1,234.56", "7"}, true, Convention::Point},
        {"decimal_comma_alone", {"10,5"}, true, Convention::Comma},
        {"only_ambiguous_thousands", {"1,500", "2.500"}, false, Convention::Comma},
        {"both_conventions_in_one_file", {"1.234,56", "1,234.56"}, false, Convention::Comma},
        {"whole_numbers_read_alike", {"1500", "-20"}, true, Convention::Comma},
    };
    // These settings belong to the whole process. The loop uses EXPECT and not ASSERT, so the
    // reset after it is reached even when a case fails.
    vxl::setFormatSettings(vxl::formatSettingsFor(QLocale(QLocale::Spanish, QLocale::Colombia)));
    for (const Case &c : cases) {
        ImportTable t;
        t.titles = {"Valor"};
        for (const QString &a : c.amounts)
            t.rows << QStringList{a};
        // Starts as Point, so the cases that expect Comma prove that the result was written.
        Convention found = Convention::Point;
        EXPECT_EQ(detectConvention(t, {ds.FieldByName(QStringLiteral("val_tran"))}, found), c.known)
            << c.name;
        // When the convention is not known the value in found means nothing and is not looked at.
        if (c.known) {
            EXPECT_EQ(found, c.convention) << c.name;
        }
    }
    vxl::resetFormatSettings();
}

} // namespace
