/*
 * Lets the user match a file's columns to dataset fields, see the first rows as those fields would
 * show them, correct refused cells and import the rows. The work on the data is done by two
 * callbacks in m_steps: check, a dry run, and apply. An edit of the convention, the mapping or a
 * cell ends in changed(), which clears m_checked and disables the import; only a passed check sets
 * it again, so apply runs on exactly what was checked. m_outcome holds the latest result and feeds
 * both the issue list and the export.
 */
#include "ImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace MovementImport;

namespace
{
// The issue list's columns before the row's own cells.
constexpr int kIssueColumns = 3;
} // namespace

// mapping needs an entry for each title, null for a column that is not imported: the combo handler
// writes m_mapping[c] by column number.
ImportDialog::ImportDialog(ImportTable table, QList<vxl::TField *> fields,
                           QVector<vxl::TField *> mapping, bool conventionKnown,
                           Convention convention, Steps steps, QWidget *parent)
    : QDialog(parent), m_table(std::move(table)), m_fields(std::move(fields)),
      m_mapping(std::move(mapping)), m_steps(std::move(steps))
{
    setObjectName(QStringLiteral("ImportDialog"));
    setWindowTitle(QStringLiteral("Importar movimientos de %1").arg(m_table.fileName));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_convention = new QComboBox(this);
    m_convention->setObjectName(QStringLiteral("cmbConvencion"));
    // The -1 item goes in first, so it is the current one until the user picks; changed() and
    // runCheck() hold back the check while the data is negative.
    if (!conventionKnown) m_convention->addItem(QStringLiteral("(diga cuál)"), -1);
    m_convention->addItem(conventionName(Convention::Comma), int(Convention::Comma));
    m_convention->addItem(conventionName(Convention::Point), int(Convention::Point));
    if (conventionKnown) m_convention->setCurrentIndex(m_convention->findData(int(convention)));
    form->addRow(QStringLiteral("Números del archivo:"), m_convention);
    form->addRow(QStringLiteral("Filas:"), new QLabel(QString::number(m_table.rows.size()), this));
    layout->addLayout(form);

    auto *split = new QSplitter(Qt::Vertical, this);
    const auto boxed = [split](const QString &title, QTableWidget *&table, const char *name) {
        auto *box = new QGroupBox(title, split);
        auto *inner = new QVBoxLayout(box);
        table = new QTableWidget(box);
        table->setObjectName(QString::fromLatin1(name));
        inner->addWidget(table);
        split->addWidget(box);
    };
    boxed(QStringLiteral("Columnas del archivo y campo de cada una"), m_columns, "grdColumnas");
    boxed(QStringLiteral("Primeras filas, como las mostrará la grilla"), m_preview, "grdVista");
    boxed(QStringLiteral("Filas con errores (corríjalas aquí y revise de nuevo)"), m_issues,
          "grdErrores");
    layout->addWidget(split, 1);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("lblEstado"));
    m_state->setWordWrap(true);
    layout->addWidget(m_state);

    auto *buttons = new QDialogButtonBox(this);
    m_check = buttons->addButton(QStringLiteral("&Revisar"), QDialogButtonBox::ActionRole);
    m_export =
        buttons->addButton(QStringLiteral("&Exportar errores..."), QDialogButtonBox::ActionRole);
    // The box's accepted() is not connected, so this button does not close the dialog by itself;
    // runImport() calls accept() once the rows are in.
    m_import = buttons->addButton(QStringLiteral("&Importar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(m_check, &QPushButton::clicked, this, &ImportDialog::runCheck);
    connect(m_import, &QPushButton::clicked, this, &ImportDialog::runImport);
    connect(m_export, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getSaveFileName(this, QStringLiteral("Exportar errores"),
                                         QStringLiteral("errores de %1.csv").arg(m_table.fileName),
                                         QStringLiteral("CSV (*.csv)"));
        if (!file.isEmpty()) exportIssues(file);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_convention, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    connect(m_issues, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // cellChanged also fires for items set by code, so m_filling keeps fillIssues() from
        // writing back what it shows. The first three columns describe the issue and hold no cell
        // of the file.
        if (m_filling || column < kIssueColumns) return;
        const int r = m_issues->item(row, 0)->data(Qt::UserRole).toInt();
        QStringList &cells = m_table.rows[r];
        const int c = column - kIssueColumns;
        // Rows may be shorter than the titles. An edit in list column 7 is file column 4; a row of
        // 2 cells is padded to 5 before cells[4] is set.
        while (cells.size() <= c)
            cells << QString();
        cells[c] = m_issues->item(row, column)->text();
        // The issue list is not refilled here, so several cells can be corrected in turn before
        // the next check.
        changed();
    });
    fillMapping();
    fillPreview();
    fillIssues();
    changed();
    resize(900, 640);
}

// Comma stands in while no convention is chosen. That serves the preview alone, since runCheck()
// refuses an undecided convention and runImport() needs a passed check.
vxl::FormatSettings ImportDialog::numbers() const
{
    const int chosen = m_convention->currentData().toInt();
    return settingsOf(chosen < 0 ? Convention::Comma : Convention(chosen));
}

void ImportDialog::fillMapping()
{
    m_columns->setColumnCount(2);
    m_columns->setHorizontalHeaderLabels({QStringLiteral("Columna"), QStringLiteral("Campo")});
    m_columns->setRowCount(m_table.titles.size());
    m_columns->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < m_table.titles.size(); ++c) {
        auto *title = new QTableWidgetItem(m_table.titles.at(c));
        title->setFlags(title->flags() & ~Qt::ItemIsEditable);
        m_columns->setItem(c, 0, title);
        auto *combo = new QComboBox(m_columns);
        combo->addItem(QStringLiteral("(no se importa)"));
        for (vxl::TField *f : m_fields)
            combo->addItem(f->DisplayLabel(), f->FieldName());
        // Item 0 is "(no se importa)", so field i sits at item i + 1; a null or unknown field
        // gives indexOf -1 and lands on item 0. Set before the connection, so it does not count as
        // a change by the user.
        combo->setCurrentIndex(m_fields.indexOf(m_mapping.value(c)) + 1);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, c](int index) {
            vxl::TField *chosen = index > 0 ? m_fields.at(index - 1) : nullptr;
            // A field takes one column: the one it was in gives it up.
            for (int other = 0; chosen && other < m_mapping.size(); ++other)
                if (other != c && m_mapping.at(other) == chosen) {
                    m_mapping[other] = nullptr;
                    auto *box = qobject_cast<QComboBox *>(m_columns->cellWidget(other, 1));
                    // Without the blocker the other combo's own handler would run and call
                    // changed() before m_mapping[c] has its new field.
                    const QSignalBlocker block(box);
                    box->setCurrentIndex(0);
                }
            m_mapping[c] = chosen;
            changed();
        });
        m_columns->setCellWidget(c, 1, combo);
    }
    m_columns->resizeColumnToContents(0);
}

void ImportDialog::fillPreview()
{
    // Maps preview columns to file columns: with columns 0 and 3 mapped, shown is {0, 3} and
    // preview column 1 reads cell 3.
    QList<int> shown;
    QStringList heads;
    for (int c = 0; c < m_mapping.size(); ++c)
        if (m_mapping.at(c)) {
            shown << c;
            heads << m_mapping.at(c)->DisplayLabel();
        }
    m_preview->clear();
    m_preview->setColumnCount(shown.size());
    m_preview->setHorizontalHeaderLabels(heads);
    const int rows = std::min(int(m_table.rows.size()), kPreviewRows);
    m_preview->setRowCount(rows);
    const vxl::FormatSettings fs = numbers();
    for (int r = 0; r < rows; ++r) {
        m_preview->setVerticalHeaderItem(
            r, new QTableWidgetItem(QString::number(m_table.lines.value(r))));
        for (int i = 0; i < shown.size(); ++i) {
            vxl::TField *f = m_mapping.at(shown.at(i));
            const QString cell = vxl::trim(m_table.rows.at(r).value(shown.at(i)));
            auto *item = new QTableWidgetItem;
            try {
                // The text becomes a value and then text again, so the cell shows the field's own
                // format. If the conversion throws, the raw text stays, in red, with the reason as
                // its tooltip.
                item->setText(f->textOf(f->valueOfText(cell, fs), true));
                if (f->DataType() == vxl::TFieldType::ftFloat)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } catch (const vxl::Exception &e) {
                item->setText(cell);
                item->setToolTip(e.message());
                item->setForeground(Qt::red);
            }
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_preview->setItem(r, i, item);
        }
    }
    m_preview->resizeColumnsToContents();
}

void ImportDialog::fillIssues()
{
    m_filling = true;
    m_issues->clear();
    QStringList heads{QStringLiteral("Línea"), QStringLiteral("Columna"), QStringLiteral("Error")};
    heads << m_table.titles;
    m_issues->setColumnCount(heads.size());
    m_issues->setHorizontalHeaderLabels(heads);
    // A file refused whole lists what a person reads; the export has every refusal.
    const int shown = std::min(int(m_outcome.issues.size()), kShownIssues);
    m_issues->setRowCount(shown);
    for (int i = 0; i < shown; ++i) {
        const Issue &issue = m_outcome.issues.at(i);
        const QStringList fixed{QString::number(issue.line), issue.column, issue.message};
        for (int c = 0; c < kIssueColumns; ++c) {
            auto *item = new QTableWidgetItem(fixed.at(c));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The index into m_table.rows, which the edit handler needs; issue.line is there for
            // the user to read and cannot replace it.
            if (c == 0) item->setData(Qt::UserRole, issue.row);
            m_issues->setItem(i, c, item);
        }
        // Each issue shown has to name an existing row, as at() requires. Title c goes to list
        // column 3 + c, and the cellChanged handler subtracts the same offset.
        const QStringList &cells = m_table.rows.at(issue.row);
        for (int c = 0; c < m_table.titles.size(); ++c)
            m_issues->setItem(i, kIssueColumns + c, new QTableWidgetItem(cells.value(c)));
    }
    m_issues->resizeColumnsToContents();
    m_filling = false;
}

void ImportDialog::changed()
{
    if (m_filling) return;
    m_checked = false;
    fillPreview();
    const bool chosen = m_convention->currentData().toInt() >= 0;
    m_check->setEnabled(chosen);
    m_import->setEnabled(false);
    // The issues of the last result stay listed and can still be exported after an edit, though a
    // new check is due.
    m_export->setEnabled(!m_outcome.issues.isEmpty());
    m_state->setText(chosen ? QStringLiteral("Revise las filas: nada se escribe hasta que todas "
                                             "pasen.")
                            : QStringLiteral("Los números del archivo se leen de dos maneras: "
                                             "diga cuál usa."));
}

void ImportDialog::runCheck()
{
    if (m_convention->currentData().toInt() < 0) return;
    try {
        m_outcome = m_steps.check(m_table, m_mapping, numbers());
    } catch (const vxl::Exception &e) {
        m_state->setText(e.message());
        return;
    }
    fillIssues();
    m_checked = m_outcome.passed();
    m_import->setEnabled(m_checked);
    m_export->setEnabled(!m_outcome.issues.isEmpty());
    // arg() fills the lowest marker left. The form for one error has no %1, so the issue count
    // goes to the plural form alone, and the row count then meets %2 in both: 3 errors in 40 rows
    // read "3 errores en 40 filas". %3 takes the hint about the shown limit, or nothing.
    m_state->setText(m_checked
                         ? (m_outcome.rows == 1
                                ? QStringLiteral("La fila pasa la revisión: puede importarla.")
                                : QStringLiteral("Las %1 filas pasan la revisión: puede "
                                                 "importarlas.")
                                      .arg(m_outcome.rows))
                         : (m_outcome.issues.size() == 1
                                ? QStringLiteral("1 error en %2 filas: corríjalo aquí, o en el "
                                                 "archivo, y revise de nuevo.%3")
                                : QStringLiteral("%1 errores en %2 filas: corríjalos aquí, o en "
                                                 "el archivo, y revise de nuevo.%3")
                                      .arg(m_outcome.issues.size()))
                               .arg(m_outcome.rows)
                               .arg(m_outcome.issues.size() > kShownIssues
                                        ? QStringLiteral(" Se ven los primeros %1; exporte la "
                                                         "lista para verlos todos.")
                                              .arg(kShownIssues)
                                        : QString()));
}

void ImportDialog::runImport()
{
    if (!m_checked) return;
    try {
        m_outcome = m_steps.apply(m_table, m_mapping, numbers());
    } catch (const vxl::Exception &e) {
        m_state->setText(QStringLiteral("No se importó ninguna fila: %1").arg(e.message()));
        // Enabling it again takes a new check that passes.
        m_import->setEnabled(false);
        return;
    }
    // applied decides, not the absence of an exception: the rows can also be refused without one,
    // and their issues then fill the list to be corrected.
    if (m_outcome.applied) {
        accept();
        return;
    }
    // Something changed on the server since the dry run.
    fillIssues();
    m_checked = false;
    m_import->setEnabled(false);
    m_state->setText(QStringLiteral("No se importó ninguna fila: %1 errores nuevos.")
                         .arg(m_outcome.issues.size()));
}

// Answers false when the file cannot be opened, with the reason in the status line. An existing
// file is overwritten.
bool ImportDialog::exportIssues(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_state->setText(
            QStringLiteral("No se pudo escribir %1: %2.").arg(fileName, f.errorString()));
        return false;
    }
    // With its mark, so that a spreadsheet opens the accents as they are.
    f.write("\xEF\xBB\xBF");
    // The whole outcome goes in, not just the kShownIssues lines of the list.
    f.write(issuesCsv(m_table, m_outcome).toUtf8());
    m_state->setText(QStringLiteral("Errores guardados en %1.").arg(fileName));
    return true;
}
