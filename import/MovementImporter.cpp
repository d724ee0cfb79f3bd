/*
 * Feeds the rows of an import table into a client dataset as new records and collects a reason for
 * each one refused. The check and the apply are the same pass: rows are posted inside a batch,
 * which is dropped at the end unless the caller wants to keep it and there are no issues. Before
 * the pass, the rows already on the server are read into a map of text keys. Each posted row is
 * then turned into a key of the same form and looked up there, so both sides must use the same
 * fields in the same order. The remaining functions choose how numbers are read and turn the
 * issues into lines or CSV.
 */
#include "MovementImporter.h"

#include "platform/protocol/CommandText.h"
#include "platform/rtl/NumberText.h"

#include <QHash>
#include <memory>

namespace MovementImport
{

namespace
{

// Controls look again once, at the end, and the user is left on the record they were on.
class QuietDataSet
{
public:
    explicit QuietDataSet(vxl::TDataSet *ds) : m_ds(ds), m_row(ds->currentRow())
    {
        m_ds->DisableControls();
    }
    ~QuietDataSet()
    {
        // The row goes back before the controls are enabled, so they see only the final position.
        // A negative row, or one past the present record count, is not restored.
        if (m_back && m_row >= 0 && m_row < m_ds->RecordCount()) m_ds->setCurrentRow(m_row);
        m_ds->EnableControls();
    }
    void stayOnNewRows() { m_back = false; }

private:
    vxl::TDataSet *m_ds;
    int m_row;
    bool m_back = true;
};

} // namespace

// Starts from the current format settings, so everything but the two separators stays as it is.
// Both are set together because they must never be the same character.
vxl::FormatSettings settingsOf(Convention convention)
{
    vxl::FormatSettings fs = vxl::formatSettings();
    fs.decimalSeparator = convention == Convention::Comma ? u',' : u'.';
    fs.thousandSeparator = convention == Convention::Comma ? u'.' : u',';
    return fs;
}

QString conventionName(Convention convention)
{
    return convention == Convention::Comma ? QStringLiteral("coma decimal (1.234,56)")
                                           : QStringLiteral("punto decimal (1,234.56)");
}

// Reads each non-empty cell of the mapped float columns under both conventions and keeps three
// flags about how the readings compare. A cell that reads in neither raises no flag and so has no
// say. The output argument is written only when the answer is true.
bool detectConvention(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                      Convention &convention)
{
    // A table that already knows its separators settles the matter without looking at a cell,
    // which keeps a text such as 1.234 from being taken as doubtful.
    if (table.numbersKnown()) {
        convention = table.numbers.decimalSeparator == u',' ? Convention::Comma : Convention::Point;
        return true;
    }
    const vxl::FormatSettings comma = settingsOf(Convention::Comma),
                              point = settingsOf(Convention::Point);
    bool commaOnly = false, pointOnly = false, differ = false;
    for (int c = 0; c < mapping.size(); ++c) {
        const vxl::TField *f = mapping.at(c);
        if (!f || (f->DataType() != vxl::TFieldType::ftFloat)) continue;
        for (const QStringList &row : table.rows) {
            const QString cell = vxl::trim(row.value(c));
            if (cell.isEmpty()) continue;
            double a = 0, b = 0;
            const bool byComma =
                vxl::tryReadNumber(cell, f->DisplayFormat(), comma, a) == vxl::NumberReading::Ok;
            const bool byPoint =
                vxl::tryReadNumber(cell, f->DisplayFormat(), point, b) == vxl::NumberReading::Ok;
            if (byComma && !byPoint) commaOnly = true;
            if (byPoint && !byComma) pointOnly = true;
            // A cell that reads both ways matters only if the values differ: 1.234 may be 1234 or
            // 1.234, while 15 is the same number in both.
            if (byComma && byPoint && a != b) differ = true;
        }
    }
    if (commaOnly == pointOnly) {
        // Every number reads the same either way (whole numbers), or the file mixes both.
        if (commaOnly || differ) return false;
        // Either convention gives the same numbers here, also when there were no number cells, so
        // the application's own separator decides.
        convention =
            vxl::formatSettings().decimalSeparator == u'.' ? Convention::Point : Convention::Comma;
        return true;
    }
    // Doubtful cells are settled by the clear ones: if 1.234,56 reads only with the comma, a 1.234
    // elsewhere in the file is read as 1234.
    convention = commaOnly ? Convention::Comma : Convention::Point;
    return true;
}

// The dataset is borrowed: nothing here frees it, and it must stay alive for as long as runs are
// made.
MovementImporter::MovementImporter(Target target) : m_target(std::move(target)) {}

QString MovementImporter::operationDetail(const ImportTable &table)
{
    return QStringLiteral("%1: %2 filas").arg(table.fileName).arg(table.rows.size());
}

// Chooses the fields that decide whether two rows are the same. Both rowKey and existingRows take
// their fields from here, so a change in the choice or the order reaches both kinds of key.
QList<vxl::TField *> MovementImporter::compared() const
{
    QList<vxl::TField *> fields;
    vxl::TDataSet *ds = m_target.dataSet;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        if (!f->isCalculatedOrLookup() && f->DataType() != vxl::TFieldType::ftBlob &&
            !m_target.stamped.contains(f->FieldName(), Qt::CaseInsensitive))
            fields << f;
    }
    return fields;
}

// Describes the dataset's current record, so it has to be called while the dataset still stands on
// the row just posted.
QString MovementImporter::rowKey(const QList<vxl::TField *> &fields) const
{
    QString key;
    for (vxl::TField *f : fields) {
        key += f->textOf(f->Value(), false);
        // The separator closes each value, so that "ab" and "c" do not give the same key as "a"
        // and "bc".
        key += QChar(0x1f);
    }
    return key;
}

// Returns the keys of the company's rows on the server, each with the value 0. The run adds file
// rows to the same map with their line number, and the 0 is how it tells a server row from an
// earlier line.
QHash<QString, int> MovementImporter::existingRows(const ImportTable &table,
                                                   const QVector<vxl::TField *> &mapping,
                                                   const vxl::FormatSettings &numbers)
{
    Q_UNUSED(numbers);
    const QList<vxl::TField *> fields = compared();
    QStringList columns;
    // Names are written into the SQL text itself, so only those that are plain identifiers go in;
    // the values travel as parameters.
    for (vxl::TField *f : fields)
        if (vxl::isSqlIdentifier(f->FieldName())) columns << f->FieldName();
    // Only the days of the file: a company's other years need not travel.
    vxl::TField *date = nullptr;
    int dateColumn = -1;
    // Takes the first mapped date column whose field is also among the selected columns; later
    // ones do not narrow the query.
    for (int c = 0; c < mapping.size() && !date; ++c)
        if (mapping.at(c) && mapping.at(c)->DataType() == vxl::TFieldType::ftDateTime &&
            columns.contains(mapping.at(c)->FieldName())) {
            date = mapping.at(c);
            dateColumn = c;
        }
    QDate first, last;
    for (int r = 0; date && r < table.rows.size(); ++r) {
        QVariant v;
        // A text that cannot be read as a date leaves the value null and is treated like an empty
        // one: the date range is given up.
        try {
            v = date->valueOfText(vxl::trim(table.rows.at(r).value(dateColumn)));
        } catch (const vxl::Exception &) {
        }
        if (vxl::isNullValue(v)) {
            date = nullptr; // a row without a day may match any: every row is read
            break;
        }
        const QDate d = v.toDateTime().date();
        if (!first.isValid() || d < first) first = d;
        if (!last.isValid() || d > last) last = d;
    }

    // A separate dataset over the same server and provider, so that this query leaves the target's
    // own records alone.
    vxl::TClientDataSet reader;
    reader.setRemoteServer(m_target.dataSet->RemoteServer());
    reader.setProviderName(m_target.dataSet->ProviderName());
    QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :EMPRESA")
            .arg(columns.join(QStringLiteral(", ")), m_target.table, m_target.companyField);
    reader.Params().CreateParam(vxl::TFieldType::ftInteger, QStringLiteral("EMPRESA"),
                                vxl::TParamType::ptInput);
    reader.ParamByName(QStringLiteral("EMPRESA")).setValue(m_target.company);
    // With no rows in the table the first day is never set, and the query then goes out without a
    // range.
    if (date && first.isValid()) {
        sql += QStringLiteral(" AND %1 >= :DESDE AND %1 < :HASTA").arg(date->FieldName());
        reader.Params().CreateParam(vxl::TFieldType::ftDateTime, QStringLiteral("DESDE"),
                                    vxl::TParamType::ptInput);
        reader.Params().CreateParam(vxl::TFieldType::ftDateTime, QStringLiteral("HASTA"),
                                    vxl::TParamType::ptInput);
        // A day's margin each side, whatever form the engine keeps a day in ("2026-01-03" sorts
        // before "2026-01-03 00:00:00" as text): the rows are compared by their values after.
        reader.ParamByName(QStringLiteral("DESDE")).setValue(first.addDays(-1).startOfDay());
        // The upper bound is exclusive, hence two days: for a file covering 3 to 5 January the
        // range runs from the 2nd up to, but not including, the 7th, so the 6th is the margin.
        reader.ParamByName(QStringLiteral("HASTA")).setValue(last.addDays(2).startOfDay());
    }
    reader.setCommandText(sql);
    reader.Open();
    QVector<vxl::TField *> read;
    for (vxl::TField *f : fields)
        read << reader.FindField(f->FieldName());
    QHash<QString, int> keys;
    for (reader.First(); !reader.Eof(); reader.Next()) {
        QString key;
        for (int i = 0; i < fields.size(); ++i) {
            // The value comes from the reader but is formatted by the target's field, as in
            // rowKey; otherwise equal values could give different texts. A field the query did not
            // bring adds an empty text and so keeps its place.
            key += read.at(i) ? fields.at(i)->textOf(read.at(i)->Value(), false) : QString();
            key += QChar(0x1f);
        }
        keys.insert(key, 0);
    }
    reader.Close();
    return keys;
}

Outcome MovementImporter::check(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                                const vxl::FormatSettings &numbers,
                                const std::function<void(int)> &progress)
{
    return run(table, mapping, numbers, false, progress);
}

// Does not rely on an earlier check: the server's rows are read again, so those that arrived in
// between are compared too.
Outcome MovementImporter::apply(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                                const vxl::FormatSettings &numbers,
                                const std::function<void(int)> &progress)
{
    return run(table, mapping, numbers, true, progress);
}

// Faults of a row become issues and the pass goes on; a failed precondition, a failed Append or a
// failed apply is thrown to the caller.
Outcome MovementImporter::run(const ImportTable &table, const QVector<vxl::TField *> &mapping,
                              const vxl::FormatSettings &numbers, bool keep,
                              const std::function<void(int)> &progress)
{
    vxl::TClientDataSet *ds = m_target.dataSet;
    ds->CheckBrowseMode();
    // Changes already waiting would be sent by the same ApplyUpdates as the imported rows, so the
    // run will not start with them.
    if (ds->ChangeCount() > 0)
        throw vxl::Exception(QStringLiteral("Hay cambios sin aplicar; aplíquelos o descártelos "
                                            "antes de importar."));
    bool mapped = false;
    for (vxl::TField *f : mapping)
        mapped = mapped || f;
    if (!mapped)
        throw vxl::Exception(QStringLiteral("Ninguna columna del archivo va a un campo del "
                                            "movimiento: asigne al menos una."));

    Outcome out;
    const QList<vxl::TField *> fields = compared();
    QHash<QString, int> seen = existingRows(table, mapping, numbers);
    vxl::TField *company =
        m_target.companyField.isEmpty() ? nullptr : ds->FindField(m_target.companyField);

    QuietDataSet quiet(ds);
    // Declared after the quiet guard and so destroyed before it: endRows runs on every way out
    // while the controls are still disabled. If beginRows itself throws, endRows is not called.
    struct Rows {
        const Target &t;
        explicit Rows(const Target &target) : t(target)
        {
            if (t.beginRows) t.beginRows();
        }
        ~Rows()
        {
            if (t.endRows) t.endRows();
        }
    } together(m_target);
    ds->beginBatch();
    try {
        for (int r = 0; r < table.rows.size(); ++r) {
            if (progress && r % 1000 == 0) progress(r);
            const QStringList &cells = table.rows.at(r);
            const int line = table.lines.value(r);
            ++out.rows;
            // Several cells of one row may each add an issue; a count above this one means that
            // the row has been refused.
            const int before = out.issues.size();
            const auto refuse = [&](const QString &column, const QString &message) {
                out.issues.append({r, line, column, message});
            };
            int filled = int(cells.size());
            // Blank cells past the titles are forgiven: with 5 titles, a row of 7 cells whose last
            // two are blank counts as 5, but text in the seventh makes it 7 and the row is
            // refused. No record has been appended yet, so there is none to cancel.
            while (filled > table.titles.size() && vxl::trim(cells.at(filled - 1)).isEmpty())
                --filled;
            if (filled > table.titles.size()) {
                refuse(QString(), QStringLiteral("tiene %1 celdas y la línea de títulos %2.")
                                      .arg(filled)
                                      .arg(table.titles.size()));
                continue;
            }
            // A new record that cannot be made (the company lacks its set-up) is no fault of
            // the row: the run stops there, with the dataset's words.
            ds->Append();
            try {
                for (int c = 0; c < cells.size() && c < mapping.size(); ++c) {
                    vxl::TField *f = mapping.at(c);
                    const QString value = vxl::trim(cells.at(c));
                    // An empty cell is not written, so the field keeps what the new record gave
                    // it.
                    if (!f || value.isEmpty()) continue;
                    // Caught cell by cell, so that one pass reports each unreadable cell of the
                    // row and not just the first.
                    try {
                        f->setValue(f->valueOfText(value, numbers));
                    } catch (const std::exception &e) {
                        refuse(table.titles.value(c), vxl::messageOf(e));
                    }
                }
                // Compared after the cells are in, so it sees the company whether it came from the
                // file or from the new record.
                if (company && company->AsInteger() != m_target.company)
                    refuse(company->DisplayLabel(),
                           QStringLiteral("la fila es de la empresa %1 y la importación es a la "
                                          "empresa %2.")
                               .arg(company->AsString())
                               .arg(m_target.company));
                if (out.issues.size() > before) {
                    ds->Cancel();
                    continue;
                }
                ds->Post();
            } catch (const std::exception &e) {
                refuse(QString(), vxl::messageOf(e));
                ds->Cancel();
                continue;
            }
            // The key is taken after Post, so it holds the values as stored, with defaults and
            // whatever the dataset's checks filled in.
            const QString key = rowKey(fields);
            const auto found = seen.constFind(key);
            if (found == seen.constEnd()) {
                seen.insert(key, line);
            } else {
                refuse(
                    QString(),
                    found.value() == 0
                        ? QStringLiteral("ya existe un movimiento con los mismos "
                                         "valores.")
                        : QStringLiteral("repite los valores de la línea %1.").arg(found.value()));
            }
        }
        if (progress) progress(table.rows.size());
        // One issue is enough to drop every row, in an apply as in a check, and the outcome then
        // still says it was not applied.
        if (!keep || !out.passed()) {
            ds->dropBatch();
            return out;
        }
        ds->setNextApplyOperation(
            vxl::TApplyOperation{QStringLiteral("IMPORTA"), operationDetail(table), 0});
        ds->ApplyUpdates(0);
    } catch (...) {
        // Takes back the operation named for this import, so that a later apply of other changes
        // is not recorded under it.
        ds->setNextApplyOperation(vxl::TApplyOperation());
        ds->dropBatch();
        throw;
    }
    // Nothing left to apply for whoever applies after every post.
    ds->endBatch();
    quiet.stayOnNewRows();
    out.applied = true;
    return out;
}

QStringList issueLines(const Outcome &outcome)
{
    QStringList lines;
    // Column and message are filled in by a single call, so a column title that happens to contain
    // a place marker such as %3 is not itself replaced.
    for (const Issue &i : outcome.issues)
        lines << (i.column.isEmpty()
                      ? QStringLiteral("Línea %1: %2").arg(i.line).arg(i.message)
                      : QStringLiteral("Línea %1, %2: %3").arg(i.line).arg(i.column, i.message));
    return lines;
}

// Writes one line per issue, so a row with two bad cells appears twice. The cells are the file's
// own texts, not the values the dataset made of them.
QString issuesCsv(const ImportTable &table, const Outcome &outcome)
{
    // Quoting every text lets semicolons and line breaks stay inside a cell; inner quotes are
    // doubled, so say "a" becomes "say ""a""".
    const auto quoted = [](const QString &cell) {
        QString out = cell;
        out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + out + u'"';
    };
    QStringList head{quoted(QStringLiteral("Línea")), quoted(QStringLiteral("Columna")),
                     quoted(QStringLiteral("Error"))};
    for (const QString &t : table.titles)
        head << quoted(t);
    QString text = head.join(u';') + QStringLiteral("\r\n");
    for (const Issue &i : outcome.issues) {
        QStringList cells{QString::number(i.line), quoted(i.column), quoted(i.message)};
        for (const QString &c : table.rows.value(i.row))
            cells << quoted(c);
        text += cells.join(u';') + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace MovementImport
