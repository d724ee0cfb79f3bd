#include "RNmMovto.h"

#include "data/DNmMovto.h"
#include "host/base/ModuleUnits.h"
#include "data/MovementColumns.h"
#include "host/base/Ugnnorma.h"

#include <QSet>

using vxl::report::BandDef;
using vxl::report::HAlign;
using vxl::report::ItemDef;
using vxl::report::ReportTemplate;

// Deleted by the plugin's releaseObjects before DtmNmMovto, whose query the report is bound to,
// and then set back to null.
TRptNmMovto *RptNmMovto = nullptr;

namespace
{

// field("cod_cuen") gives [Detalle."cod_cuen"]; the prefix must equal the name under which the
// base constructor registers its detail data set.
QString field(const char *name)
{
    return QStringLiteral("[Detalle.\"%1\"]").arg(QString::fromLatin1(name));
}

// The labels whose words DetailBand1BeforePrint writes in place of a column's value or name;
// each starts with its own name as its design caption.
const std::pair<const char *, const char *> kComputedLabels[] = {
    {"nat_tran", "QRLblNat_Tran"},
    {"tip_apli", "QRLbltip_apli"},
    {"DtfNmbConcepto", "QRLblnom_conc"}};

const char *computedLabel(const char *field)
{
    for (const auto &[f, label] : kComputedLabels)
        if (field && qstrcmp(f, field) == 0) return label;
    return nullptr;
}

bool isText(vxl::TFieldType type)
{
    return type == vxl::TFieldType::ftString || type == vxl::TFieldType::ftFixedChar;
}

// The movement block: the printed columns (MovementColumns), a line every 18 units, each a bold
// caption with its value. On the left a code or number right-aligned with its name after it (as
// far as the right half, or the whole line when nothing is on the right), a text as wide as the
// half; beside it a caption aligned left, the code and its name; on the right a caption and a
// value.
void addMovementDetail(ReportTemplate &t,
                       ItemDef (*label)(const char *, QRectF, const QString &, bool, HAlign))
{
    const auto text = [label](const QString &name, double left, double top, double width,
                              const QString &content, bool bold = false,
                              HAlign align = HAlign::Left) {
        return label(name.toLatin1().constData(), QRectF(left, top, width, 17), content, bold,
                     align);
    };
    const auto columns = MovementColumns::listingColumns();
    QSet<int> right;
    for (const MovementColumns::Column *c : columns)
        if (c->listing.side == MovementColumns::ListingPlace::Right) right << c->listing.line;
    // A column's value (or name) as a data text, or the label the script words.
    const auto valueOf = [&](const char *f, double left, double top, double width, HAlign align) {
        if (const char *computed = computedLabel(f))
            return text(QString::fromLatin1(computed), left, top, width,
                        QString::fromLatin1(computed));
        return text(QStringLiteral("QRDBTxt") + QString::fromLatin1(f), left, top, width, field(f),
                    false, align);
    };
    for (BandDef &band : t.bands) {
        if (band.name != u"DetailBand1" && band.name != u"ColumnHeaderBand1") continue;
        // The inherited audit captions and texts move past the printable width: they do not
        // print in this report.
        for (ItemDef &item : band.items)
            if (item.kind == ItemDef::Memo) item.rect.moveLeft(754 + (item.rect.left() - 560));
        if (band.name != u"DetailBand1") continue;
        const HAlign alignRight = HAlign::Right;
        int last = 0;
        for (const MovementColumns::Column *c : columns) {
            const MovementColumns::ListingPlace &place = c->listing;
            last = std::max(last, place.line);
            const double y = 3 + 18 * place.line;
            const QString caption = QString::fromUtf8(place.caption);
            // The caption's name is the column's, unless a computed label has it already.
            QString captionName = QStringLiteral("QRLbl") + QString::fromLatin1(c->field);
            if (const char *computed = computedLabel(c->field);
                computed && captionName == QLatin1String(computed))
                captionName = QStringLiteral("QRLblCap") + QString::fromLatin1(c->field);
            switch (place.side) {
            case MovementColumns::ListingPlace::Left:
                band.items.push_back(text(captionName, 0, y, 90, caption, true, alignRight));
                if (isText(c->type) && !c->nameField) {
                    band.items.push_back(valueOf(c->field, 92, y, 296, HAlign::Left));
                    break;
                }
                band.items.push_back(valueOf(c->field, 92, y, 80, alignRight));
                if (c->nameField)
                    band.items.push_back(valueOf(c->nameField, 176, y,
                                                 right.contains(place.line) ? 212 : 564,
                                                 HAlign::Left));
                break;
            case MovementColumns::ListingPlace::Beside:
                band.items.push_back(text(captionName, 240, y, 60, caption, true));
                band.items.push_back(valueOf(c->field, 300, y, 80, HAlign::Left));
                if (c->nameField)
                    band.items.push_back(valueOf(c->nameField, 382, y, 358, HAlign::Left));
                break;
            case MovementColumns::ListingPlace::Right:
                band.items.push_back(text(captionName, 390, y, 170, caption, true, alignRight));
                band.items.push_back(valueOf(c->field, 562, y, 178, HAlign::Left));
                break;
            }
        }
        // The space under the last line, as designed.
        band.height = 3 + 18 * last + 17 + 14;
    }
}

} // namespace

TRptNmMovto::TRptNmMovto(Session &session, QWidget *parent)
    : TRptReporteMaestro(parent), m_session(session)
{
    setObjectName(QStringLiteral("RptNmMovto"));
    ReportTemplate t = baseTemplate();
    addMovementDetail(t, &TRptReporteMaestro::label);
    setTemplate(std::move(t));
    QCKReporte->setScriptHandler(QStringLiteral("DetailBand1BeforePrint"),
                                 [this](vxl::report::TfrxReport &) { DetailBand1BeforePrint(); });
    if (DtmNmMovto) setDetailDataSet(DtmNmMovto->QryNmMovto);
}

void TRptNmMovto::FormCreate(QObject *sender)
{
    TRptReporteMaestro::FormCreate(sender);
    // Printed through the base's OnGetValue for [ReportTitle], and also used as the PDF's title.
    QCKReporte->Title = QStringLiteral("NOMINA - Movimiento Contable");
    QCKReporte->setDesignText(QStringLiteral("QRLblDescripcion"),
                              QStringLiteral("Definición Movimiento Contable"));
}

// Works on the row Detalle currently stands on. A row with tip_apli P and nat_tran C prints
// PROVISION, the name in DtfNmbParaf and CREDITO; types S and O set no concept, so that label is
// blank.
void TRptNmMovto::DetailBand1BeforePrint()
{
    vxl::report::TfrxDBDataset *row = QCKReporte->dataSet(QStringLiteral("Detalle"));
    const auto value = [row](const char *name) {
        return row->value(QString::fromLatin1(name)).toString();
    };
    // The match is exact and case-sensitive, so "n" counts as an unknown code.
    const QString type = value("tip_apli");
    QString typeWord, concept;
    if (type == u"N") {
        typeWord = QStringLiteral("NOMINA");
        concept = value("DtfNmbConcepto");
    } else if (type == u"A") {
        typeWord = QStringLiteral("PARAFISCAL");
        concept = value("DtfNmbParaf");
    } else if (type == u"P") {
        typeWord = QStringLiteral("PROVISION");
        concept = value("DtfNmbParaf");
    } else if (type == u"S") {
        typeWord = QStringLiteral("SEGURIDAD SOCIAL");
    } else if (type == u"O") {
        typeWord = QStringLiteral("OTROS");
    }
    // A code outside the tables prints empty labels, never the last block's words nor the
    // design captions.
    const QString nature = value("nat_tran");
    const QString natureWord = nature == u"D"   ? QStringLiteral("DEBITO")
                               : nature == u"C" ? QStringLiteral("CREDITO")
                                                : QString();
    // All three are set on each call, blank or not, so that no text stays from the row before.
    QCKReporte->FindObject(QStringLiteral("QRLbltip_apli"))->setText(typeWord);
    QCKReporte->FindObject(QStringLiteral("QRLblnom_conc"))->setText(concept);
    QCKReporte->FindObject(QStringLiteral("QRLblNat_Tran"))->setText(natureWord);
}

void TRptNmMovto::exportMovements(const QString &fileName)
{
    if (!DtmNmMovto) throw vxl::Exception(QStringLiteral("No hay datos de movimientos."));
    setDetailDataSet(DtmNmMovto->QryNmMovto);
    openCompany(DtmNmMovto->QryNmMovto->RemoteServer(), m_session.company());
    exportTo(fileName);
}

namespace RNmMovto
{
void registerUnit(ModuleUnits &units)
{
    DNmMovto::registerUnit(units);
    units.add({QStringLiteral("RNmMovto"),
               {},
               {},
               [](Session &session) { Application()->CreateForm(RptNmMovto, session); },
               [] {
                   delete RptNmMovto;
                   RptNmMovto = nullptr;
               }});
}
} // namespace RNmMovto
