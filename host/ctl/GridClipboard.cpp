/*
 * Converts rows of cells to tab-separated text and back, and pastes such text into a dataset as
 * new records, all or none. pasteRows splits the text, lets titlesOf decide whether the first line
 * names columns, then appends and posts line by line inside a batch. Refusals are collected on the
 * way, and a single one drops the whole batch. refusalReport turns that outcome into the message
 * for the user.
 */
#include "GridClipboard.h"

#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace GridClipboard
{

namespace
{

// Quotes a cell only where its text would be mistaken for structure: a tab, a line break or a
// leading quote. So 5" pipe stays as it is, while "A" becomes """A""", its inner quotes doubled.
QString quoted(const QString &cell)
{
    if (!cell.contains(u'\t') && !cell.contains(u'\n') && !cell.contains(u'\r') &&
        !cell.startsWith(u'"'))
        return cell;
    QString out = cell;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// A line without cells counts as blank too.
bool blank(const QStringList &cells)
{
    for (const QString &c : cells)
        if (!vxl::trim(c).isEmpty()) return false;
    return true;
}

// A first line that names columns: every cell it fills is the title of a column, each once.
bool titlesOf(const QStringList &cells, const QList<vxl::TField *> &columns,
              QList<vxl::TField *> &mapping)
{
    // Holds one entry per cell, null under an empty title, so a cell's index finds its field. With
    // columns Code and Name, the line "name", "", "CODE" gives Name, null, Code.
    QList<vxl::TField *> found;
    bool any = false;
    for (const QString &cell : cells) {
        const QString title = vxl::trim(cell);
        vxl::TField *match = nullptr;
        if (!title.isEmpty()) {
            // A column already taken is passed over, so two columns with the same label are
            // matched from left to right.
            for (vxl::TField *f : columns)
                if (!found.contains(f) &&
                    f->DisplayLabel().compare(title, Qt::CaseInsensitive) == 0) {
                    match = f;
                    break;
                }
            // One unknown title makes the whole line data, and mapping keeps the grid's order.
            if (!match) return false;
            any = true;
        }
        found << match;
    }
    if (any) mapping = found;
    return any;
}

} // namespace

QString toText(const QVector<QStringList> &rows)
{
    QString out;
    for (const QStringList &row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString &c : row)
            cells << quoted(c);
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

QVector<QStringList> fromText(const QString &text)
{
    return vxl::splitDelimited(text, u'\t');
}

PasteOutcome pasteRows(vxl::TDataSet *ds, const QList<vxl::TField *> &columns,
                       const QString &text)
{
    PasteOutcome out;
    const QVector<QStringList> lines = fromText(text);
    if (lines.isEmpty()) return out;
    QList<vxl::TField *> mapping = columns;
    const bool titled = titlesOf(lines.first(), columns, mapping);
    // Runs before controls are disabled and the batch begins, so an exception here leaves nothing
    // to put back.
    ds->CheckBrowseMode();
    // A refused paste leaves the user on the record they were on.
    const int current = ds->currentRow();
    const auto backToCurrent = [ds, current] {
        if (current >= 0 && current < ds->RecordCount()) ds->setCurrentRow(current);
    };
    // Controls look again once, at the end; the records themselves go through every event.
    ds->DisableControls();
    ds->beginBatch();
    try {
        for (int i = titled ? 1 : 0; i < lines.size(); ++i) {
            const QStringList &cells = lines.at(i);
            if (blank(cells)) continue;
            ++out.rows;
            const QString line = QStringLiteral("Línea %1: ").arg(i + 1);
            // Without titles cells go by position, so a line wider than the grid has no field for
            // its last cells. It is refused before Append and needs no Cancel; a shorter line is
            // accepted.
            if (!titled && cells.size() > columns.size()) {
                out.refused << line + QStringLiteral("tiene %1 celdas y la grilla %2 columnas.")
                                          .arg(cells.size())
                                          .arg(columns.size());
                continue;
            }
            try {
                ds->Append();
                for (int c = 0; c < cells.size() && c < mapping.size(); ++c) {
                    vxl::TField *f = mapping.at(c);
                    const QString value = vxl::trim(cells.at(c));
                    // A skipped cell leaves the field as Append and the dataset's events set it;
                    // an empty cell therefore doesn't clear a default.
                    if (!f || f->isCalculatedOrLookup() || f->ReadOnly() || value.isEmpty())
                        continue;
                    f->setAsString(value);
                }
                ds->Post();
            } catch (const std::exception &e) {
                // The half-filled record is cancelled and the loop goes on, so the user sees every
                // refused line at once.
                out.refused << line + vxl::messageOf(e);
                ds->Cancel();
            }
        }
    } catch (...) {
        // The batch goes first, because the remembered row number refers to the rows as they were
        // before the paste.
        ds->dropBatch();
        backToCurrent();
        ds->EnableControls();
        throw;
    }
    // Lines that posted well don't survive a refusal elsewhere: of five rows with one refused,
    // none is added.
    if (out.refused.isEmpty()) {
        ds->EnableControls();
        ds->endBatch();
    } else {
        ds->dropBatch();
        backToCurrent();
        ds->EnableControls();
    }
    return out;
}

// Meant for an outcome with at least one refusal. The refusals are joined on after the numbers are
// filled in, so a percent sign in their text is not taken for a placeholder.
QString refusalReport(const PasteOutcome &outcome)
{
    const qsizetype bad = outcome.refused.size();
    const QString head =
        bad == 1 ? QStringLiteral("No se pegó ninguna fila: 1 de %1 tiene errores; corríjala y "
                                  "vuelva a pegarlas todas.")
                       .arg(outcome.rows)
                 : QStringLiteral("No se pegó ninguna fila: %1 de %2 tienen errores; corríjalas "
                                  "y vuelva a pegarlas todas.")
                       .arg(bad)
                       .arg(outcome.rows);
    return head + QStringLiteral("\n\n") + outcome.refused.join(u'\n');
}

} // namespace GridClipboard
