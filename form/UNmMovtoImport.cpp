// Importing a file of movements into the window: the menu item, the dialog, and the same for a
// host without a screen. What a file's rows are and how they are checked is import/'s.

#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "import/ImportMapping.h"
#include "import/MovementImporter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace
{

// Stamped by the data module for every new movement, never read from a file.
const QStringList kStamped{QStringLiteral("act_usua"), QStringLiteral("act_hora"),
                           QStringLiteral("act_esta")};

MovementImport::Target importTarget()
{
    MovementImport::Target t;
    t.dataSet = DtmNmMovto->QryNmMovto;
    t.table = QStringLiteral("NM_MOVTO");
    t.companyField = QStringLiteral("cod_empr");
    t.company = Application()->Tag();
    t.stamped = kStamped;
    t.beginRows = [] { DtmNmMovto->beginRowsTogether(); };
    t.endRows = [] { DtmNmMovto->endRowsTogether(); };
    return t;
}

// The window's labels that name a field (through the edit they label) and its radio groups.
QVector<MovementImport::Caption> windowCaptions(QWidget *form)
{
    QVector<MovementImport::Caption> captions;
    for (QLabel *label : form->findChildren<QLabel *>())
        if (auto *edit = qobject_cast<vxl::TDBEdit *>(label->buddy()))
            captions.append({label->text().remove(u'&'), edit->link()->DataField()});
    for (vxl::TDBRadioGroup *group : form->findChildren<vxl::TDBRadioGroup *>())
        captions.append({group->title().remove(u'&'), group->link()->DataField()});
    return captions;
}

QSettings &importSettings()
{
    static QSettings settings;
    return settings;
}

} // namespace

void TFrmNmMovto::connectImport()
{
    auto *importar = new QAction(QStringLiteral("&Importar..."), this);
    importar->setObjectName(QStringLiteral("Importar1"));
    const QList<QAction *> items = Archivo1->actions();
    const int exportAt = items.indexOf(actExportar);
    Archivo1->insertAction(items.value(exportAt + 1), importar);
    connect(importar, &QAction::triggered, this, [this] { guarded([this] { Importar1Click(); }); });
}

void TFrmNmMovto::Importar1Click() {}

QVariantMap TFrmNmMovto::importFile(const QString &fileName, const QString &decimal)
{
    QVariantMap answer{{QStringLiteral("ok"), false}, {QStringLiteral("rows"), 0}};
    try {
        const MovementImport::ImportTable table = MovementImport::readImportFile(fileName);
        const MovementImport::Target target = importTarget();
        const QList<vxl::TField *> fields =
            MovementImport::importableFields(target.dataSet, kStamped);
        const QVector<vxl::TField *> mapping = MovementImport::initialMapping(
            importSettings(), table.titles, fields, windowCaptions(this));
        MovementImport::Convention convention = MovementImport::Convention::Comma;
        if (decimal == u",")
            convention = MovementImport::Convention::Comma;
        else if (decimal == u".")
            convention = MovementImport::Convention::Point;
        else if (!MovementImport::detectConvention(table, mapping, convention))
            throw vxl::Exception(QStringLiteral(
                "Los números del archivo se leen de dos maneras: diga si usan coma decimal "
                "(1.234,56) o punto decimal (1,234.56)."));
        // A column of names or stamps (as the grid exports them) is left out; one that names
        // nothing may be a misspelt field, and is not.
        QList<vxl::TField *> all;
        for (int i = 0; i < target.dataSet->FieldCount(); ++i)
            all << target.dataSet->Fields(i);
        const QVector<vxl::TField *> named =
            MovementImport::guessMapping(table.titles, all, windowCaptions(this));
        QStringList unmapped;
        for (int c = 0; c < mapping.size(); ++c)
            if (!mapping.at(c) && !named.at(c) && !table.titles.at(c).isEmpty())
                unmapped << table.titles.at(c);
        if (!unmapped.isEmpty())
            throw vxl::Exception(QStringLiteral("Estas columnas del archivo no corresponden a "
                                                "ningún campo del movimiento: %1.")
                                     .arg(unmapped.join(QStringLiteral(", "))));
        MovementImport::MovementImporter importer(target);
        const MovementImport::Outcome outcome =
            importer.apply(table, mapping, MovementImport::settingsOf(convention));
        answer[QStringLiteral("rows")] = outcome.rows;
        answer[QStringLiteral("ok")] = outcome.applied;
        answer[QStringLiteral("lines")] = MovementImport::issueLines(outcome);
        if (outcome.applied) updateTotals();
    } catch (const vxl::Exception &e) {
        answer[QStringLiteral("lines")] =
            QStringList{e.detail().isEmpty() ? e.message()
                                             : e.message() + QStringLiteral("\nDetalle: ") +
                                                   e.detail()};
    } catch (const std::exception &e) {
        answer[QStringLiteral("lines")] = QStringList{QString::fromLocal8Bit(e.what())};
    }
    return answer;
}
