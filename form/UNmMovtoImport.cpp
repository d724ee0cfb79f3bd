// Importing a file of movements into the window: the menu item, the dialog, and the same for a
// host without a screen. What a file's rows are and how they are checked is import/'s.

#include "ImportDialog.h"
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "data/MovementColumns.h"
#include "import/ImportMapping.h"
#include "import/ImportUndo.h"
#include "import/MovementImporter.h"

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>

namespace
{

// Stamped by the data module for every new movement, never read from a file.
const QStringList kStamped = MovementColumns::stampedFields();

// Built anew for each operation, so it carries the session's company at that moment. Listing and
// undoing an import must share one target, or they could refer to different companies.
MovementImport::Target importTarget()
{
    MovementImport::Target t;
    t.dataSet = DtmNmMovto->QryNmMovto;
    t.table = QStringLiteral("NM_MOVTO");
    t.companyField = QStringLiteral("cod_empr");
    t.company = DtmNmMovto->session().company();
    t.stamped = kStamped;
    // The importer brackets its rows with this pair; both lambdas reach the data module through
    // its global and hold nothing of the window.
    t.beginRows = [] { DtmNmMovto->beginRowsTogether(); };
    t.endRows = [] { DtmNmMovto->endRowsTogether(); };
    return t;
}

// The window's labels that name a field (through the edit they label) and its radio groups.
QVector<MovementImport::Caption> windowCaptions(QWidget *form)
{
    QVector<MovementImport::Caption> captions;
    // Only labels whose buddy is a data edit count, which is why buildLayout sets the buddies:
    // "Valor" leads to val_tran and "Concepto" to cod_conc. The mnemonic mark is removed so that
    // it does not spoil the comparison with a file's titles.
    for (QLabel *label : form->findChildren<QLabel *>())
        if (auto *edit = qobject_cast<vxl::TDBEdit *>(label->buddy()))
            captions.append({label->text().remove(u'&'), edit->link()->DataField()});
    for (vxl::TDBRadioGroup *group : form->findChildren<vxl::TDBRadioGroup *>())
        captions.append({group->title().remove(u'&'), group->link()->DataField()});
    return captions;
}

// One QSettings for the whole process, created at the first call. It takes the organisation and
// application names in force then, so these must be set earlier.
QSettings &importSettings()
{
    static QSettings settings;
    return settings;
}

// A file read, with the mapping remembered for its titles or guessed, and its convention.
struct Prepared {
    MovementImport::ImportTable table;
    // The fields belong to the query's data set; these pointers are valid only while it keeps
    // them.
    QList<vxl::TField *> fields;
    // One entry for each column of the file, in the same order as the titles; null where the
    // column goes to no field.
    QVector<vxl::TField *> mapping;
    // Just a starting value: it says nothing about the file while conventionKnown is false.
    MovementImport::Convention convention = MovementImport::Convention::Comma;
    bool conventionKnown = false;
};

// The order matters: the mapping needs the titles just read, and the convention is looked for with
// the mapping, which tells which field each column feeds.
Prepared prepare(const QString &fileName, QWidget *form)
{
    Prepared p;
    p.table = MovementImport::readImportFile(fileName);
    p.fields = MovementImport::importableFields(DtmNmMovto->QryNmMovto, kStamped);
    p.mapping = MovementImport::initialMapping(importSettings(), p.table.titles, p.fields,
                                               windowCaptions(form));
    p.conventionKnown = MovementImport::detectConvention(p.table, p.mapping, p.convention);
    return p;
}

} // namespace

void TFrmNmMovto::connectImport()
{
    auto *importar = new QAction(QStringLiteral("&Importar..."), this);
    importar->setObjectName(QStringLiteral("Importar1"));
    const QList<QAction *> items = Archivo1->actions();
    const int exportAt = items.indexOf(actExportar);
    // When Exportar is the last item, value() gives null and insertAction appends. If it is not in
    // the menu, indexOf gives -1 and the item goes before the first one.
    Archivo1->insertAction(items.value(exportAt + 1), importar);
    connect(importar, &QAction::triggered, this, [this] { guarded([this] { Importar1Click(); }); });
    auto *deshacer = new QAction(QStringLiteral("&Deshacer una importación..."), this);
    deshacer->setObjectName(QStringLiteral("DeshacerImportacion1"));
    // The list was taken before Importar went in, so this is the same neighbour as above, and the
    // order comes out as Exportar, Importar, Deshacer.
    Archivo1->insertAction(items.value(exportAt + 1), deshacer);
    connect(deshacer, &QAction::triggered, this,
            [this] { guarded([this] { DeshacerImportacion1Click(); }); });
}

void TFrmNmMovto::DeshacerImportacion1Click()
{
    if (!ResolvePending(QStringLiteral("Antes de deshacer una importación"))) return;
    const MovementImport::Target target = importTarget();
    QStringList choices;
    QVector<qlonglong> ids;
    for (const MovementImport::ImportRecord &r : MovementImport::companyImports(target)) {
        // Skipped before either list grows: choices and ids must stay parallel, since the chosen
        // text's position is what finds the id.
        if (r.undone) continue;
        // The id opens the text, which keeps apart two imports of the same file by the same user
        // within one minute.
        choices << QStringLiteral("%1 · %2 · %3 · %4")
                       .arg(r.id)
                       .arg(r.detail, r.user, r.when.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        ids << r.id;
    }
    if (choices.isEmpty()) {
        Application()->ShowWarning(
            QStringLiteral("La empresa no tiene importaciones que se puedan deshacer."));
        return;
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(window(), QStringLiteral("Deshacer una importación"),
                              QStringLiteral("Importación:"), choices, 0, false, &ok);
    if (!ok) return;
    // The list is not editable, so the text is one of the choices and its position gives the id.
    const qlonglong id = ids.value(choices.indexOf(chosen));
    if (!Application()->Confirm(QStringLiteral("Se borrarán todos los movimientos que insertó la "
                                               "importación %1, en una sola operación. ¿Sigue?")
                                    .arg(chosen),
                                false, false))
        return;
    const int rows = MovementImport::undoImport(target, id);
    // The rows are already deleted at this point, so reloading the query is guarded as a step of
    // its own, apart from the undo.
    guarded([] { DtmNmMovto->QryNmMovto->Refresh(); });
    updateTotals();
    setNotice(
        QStringLiteral("Importación %1 deshecha: %2 movimientos borrados.").arg(id).arg(rows));
}

void TFrmNmMovto::Importar1Click()
{
    if (!ResolvePending(QStringLiteral("Antes de importar"))) return;
    const QString fileName = QFileDialog::getOpenFileName(
        window(), QStringLiteral("Importar movimientos"), QString(),
        QStringLiteral("Hojas de cálculo y CSV (*.xlsx *.csv *.txt);;Todos los archivos (*)"));
    if (fileName.isEmpty()) return;
    Prepared p = prepare(fileName, this);
    // Declared before the dialog and alive until this method returns: the steps hold it by
    // reference, and the dialog calls them while exec() runs.
    MovementImport::MovementImporter importer(importTarget());
    ImportDialog::Steps steps;
    steps.check = [&importer](const MovementImport::ImportTable &t, const QVector<vxl::TField *> &m,
                              const vxl::FormatSettings &n) { return importer.check(t, m, n); };
    steps.apply = [&importer](const MovementImport::ImportTable &t, const QVector<vxl::TField *> &m,
                              const vxl::FormatSettings &n) { return importer.apply(t, m, n); };
    // The dialog takes the table and mapping by value. Cells corrected there do not reach p, so
    // the mapping and the outcome are read back from the dialog.
    ImportDialog dialog(p.table, p.fields, p.mapping, p.conventionKnown, p.convention, steps,
                        window());
    const int answer = dialog.exec();
    // Remembered under the file's titles even when the user cancels, so the work of assigning
    // columns is not lost for the next file with those titles.
    MovementImport::rememberMapping(importSettings(), p.table.titles, dialog.mapping());
    // Closing with acceptance is not enough: the totals and the notice are due only when rows were
    // applied.
    if (answer != QDialog::Accepted || !dialog.outcome().applied) return;
    updateTotals();
    setNotice(dialog.outcome().rows == 1
                  ? QStringLiteral("Importada 1 fila de %1.").arg(p.table.fileName)
                  : QStringLiteral("Importadas %1 filas de %2.")
                        .arg(dialog.outcome().rows)
                        .arg(p.table.fileName));
}

QVariantMap TFrmNmMovto::importFile(const QString &fileName, const QString &decimal)
{
    // Starts as a refusal with no rows, so an exception at any later step leaves "ok" false and
    // only has to fill "lines".
    QVariantMap answer{{QStringLiteral("ok"), false}, {QStringLiteral("rows"), 0}};
    try {
        const Prepared p = prepare(fileName, this);
        const MovementImport::ImportTable &table = p.table;
        const QVector<vxl::TField *> &mapping = p.mapping;
        const MovementImport::Target target = importTarget();
        MovementImport::Convention convention = p.convention;
        // A convention given by the caller wins over the detected one. Any other text counts as
        // none given, and then an undecided file is refused: "1.234" would be 1234 with a decimal
        // comma but 1.234 with a decimal point.
        if (decimal == u",")
            convention = MovementImport::Convention::Comma;
        else if (decimal == u".")
            convention = MovementImport::Convention::Point;
        else if (!p.conventionKnown)
            throw vxl::Exception(QStringLiteral(
                "Los números del archivo se leen de dos maneras: diga si usan coma decimal "
                "(1.234,56) o punto decimal (1,234.56)."));
        // A column of names or stamps (as the grid exports them) is left out; one that names
        // nothing may be a misspelt field, and is not.
        QList<vxl::TField *> all;
        for (int i = 0; i < target.dataSet->FieldCount(); ++i)
            all << target.dataSet->Fields(i);
        // A second guess, against every field of the data set and not just the importable ones,
        // tells a known column that cannot be imported from an unknown title.
        const QVector<vxl::TField *> named =
            MovementImport::guessMapping(table.titles, all, windowCaptions(this));
        QStringList unmapped;
        // "Nombre Cuenta" labels DtfNmbCuentas in the window, so it can be recognised and left out
        // quietly; a title that neither mapping places stops the import. Columns without a title
        // are ignored.
        for (int c = 0; c < mapping.size(); ++c)
            if (!mapping.at(c) && !named.at(c) && !table.titles.at(c).isEmpty())
                unmapped << table.titles.at(c);
        if (!unmapped.isEmpty())
            throw vxl::Exception(QStringLiteral("Estas columnas del archivo no corresponden a "
                                                "ningún campo del movimiento: %1.")
                                     .arg(unmapped.join(QStringLiteral(", "))));
        MovementImport::MovementImporter importer(target);
        // There is no separate dry run here: apply returns the refusals in its outcome, and they
        // go to the caller as "lines" along with the row count, whether or not it was applied.
        const MovementImport::Outcome outcome =
            importer.apply(table, mapping, MovementImport::settingsOf(convention));
        answer[QStringLiteral("rows")] = outcome.rows;
        answer[QStringLiteral("ok")] = outcome.applied;
        answer[QStringLiteral("lines")] = MovementImport::issueLines(outcome);
        if (outcome.applied) updateTotals();
    } catch (const vxl::Exception &e) {
        // Handled ahead of the general case because this type also carries a detail, added on a
        // second line when there is one.
        answer[QStringLiteral("lines")] = QStringList{
            e.detail().isEmpty() ? e.message()
                                 : e.message() + QStringLiteral("\nDetalle: ") + e.detail()};
    } catch (const std::exception &e) {
        answer[QStringLiteral("lines")] = QStringList{QString::fromLocal8Bit(e.what())};
    }
    return answer;
}
