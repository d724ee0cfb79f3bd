// The movement listing frxRNmMovto: its report datasets, variables, the movement block's lines
// (from MovementColumns), the script handler of the block and the PDF export settings. The rest
// of the template is frxRNmMovto.json.

#include "DNmMovto.h"
#include "host/base/Session.h"
#include "MovementColumns.h"

#include "host/base/Ugnnorma.h"
#include "platform/report/PdfExport.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <dlfcn.h>

using vxl::report::BandDef;
using vxl::report::HAlign;
using vxl::report::ItemDef;
using vxl::report::ReportTemplate;
using vxl::report::TfrxDBDataset;
using vxl::report::TfrxPDFExport;
using vxl::report::TfrxReport;

namespace
{
const char *const kTemplateFile = "frxRNmMovto.json";

// The words of an application type and of a nature. A code outside the tables prints nothing:
// the memo never keeps the previous block's word.
QString applicationTypeWord(const QString &code, TfrxReport &report)
{
    // An empty code has to leave here: the type variables are empty until DataModuleCreate, so it
    // would equal the first of them and print NOMINA.
    if (code.isEmpty()) return QString();
    const std::pair<const char *, const char *> words[] = {
        {"gStChNomina", "NOMINA"},
        {"gStChParafiscal", "PARAFISCAL"},
        {"gStChProvision", "PROVISION"},
        {"gStChSeguridadSocial", "SEGURIDAD SOCIAL"}};
    // The codes are read from the report variables of these names, which frxRNmMovtoGetValue
    // answers from the module's globals. The first match wins.
    for (const auto &[variable, word] : words)
        if (code == report.variableValue(QString::fromLatin1(variable)).toString())
            return QString::fromLatin1(word);
    if (code == u"O") return QStringLiteral("OTROS");
    return QString();
}

QString natureWord(const QString &code)
{
    if (code == u"D") return QStringLiteral("DEBITO");
    if (code == u"C") return QStringLiteral("CREDITO");
    return QString();
}

// The memos whose words MasterData1OnBeforePrint writes, by the column they word.
const std::pair<const char *, const char *> kWordMemos[] = {{"nat_tran", "Memo18"},
                                                            {"tip_apli", "Memo19"}};

ItemDef memo(const QString &name, QRectF rect, const QString &text, bool bold, HAlign align)
{
    ItemDef item;
    item.name = name;
    item.rect = rect;
    item.text = text;
    item.font.family = QStringLiteral("Arial");
    item.font.pixelSize = 13;
    item.font.bold = bold;
    item.hAlign = align;
    return item;
}

QString value(const char *field)
{
    return QStringLiteral("[QryNmMovto.\"%1\"]").arg(QString::fromLatin1(field));
}

// The movement block: a line every half centimetre for the printed columns, each a bold caption
// and its value (a code with its name). On the left half a caption and a value as wide as the
// half, the whole line when nothing else is on it, or a short one when a column stands beside it
// (a narrower caption, aligned left); on the right half a caption and a short value.
void addMovementLines(BandDef &band)
{
    constexpr double height = 18.9;
    const auto top = [](int line) { return std::round(line * 18.89765 * 100) / 100; };
    const auto columns = MovementColumns::listingColumns();
    QSet<int> beside, right;
    for (const MovementColumns::Column *c : columns) {
        if (c->listing.side == MovementColumns::ListingPlace::Beside) beside << c->listing.line;
        if (c->listing.side == MovementColumns::ListingPlace::Right) right << c->listing.line;
    }
    int last = 0;
    for (const MovementColumns::Column *c : columns) {
        const MovementColumns::ListingPlace &place = c->listing;
        const double y = top(place.line);
        last = std::max(last, place.line);
        const QString name = QString::fromLatin1(place.name);
        const QString caption = QString::fromUtf8(place.caption);
        QString text = value(c->field);
        if (c->nameField) text += u' ' + value(c->nameField);
        QString memoName = QStringLiteral("Memo") + name;
        if (place.word) {
            text.clear();
            for (const auto &[field, wordMemo] : kWordMemos)
                if (qstrcmp(field, c->field) == 0) memoName = QString::fromLatin1(wordMemo);
        }
        ItemDef label, shown;
        switch (place.side) {
        case MovementColumns::ListingPlace::Left: {
            const double width = beside.contains(place.line)  ? 143.62
                                 : right.contains(place.line) ? 245.67
                                                              : 646.3;
            label = memo(QStringLiteral("Lbl") + name, {0, y, 94.49, height}, caption, true,
                         HAlign::Right);
            shown = memo(memoName, {94.49, y, width, height}, text, false, HAlign::Left);
            break;
        }
        case MovementColumns::ListingPlace::Beside:
            label = memo(QStringLiteral("Lbl") + name, {238.11, y, 56.69, height}, caption, true,
                         HAlign::Left);
            shown = memo(memoName, {294.8, y, 347.72, height}, text, false, HAlign::Left);
            break;
        case MovementColumns::ListingPlace::Right:
            label = memo(QStringLiteral("Lbl") + name, {340.16, y, 170.08, height}, caption, true,
                         HAlign::Right);
            shown = memo(memoName, {510.24, y, place.word ? 94.49 : 79.37, height}, text, false,
                         HAlign::Left);
            shown.wordWrap = shown.clipped = false;
            break;
        }
        band.items.push_back(label);
        band.items.push_back(shown);
    }
    // The space under the last line, as designed.
    band.height = std::round((top(last) + height + 15.11) * 100) / 100;
}
} // namespace

// Needs QryGnEmpre and QryNmMovto already created, because the report datasets wrap those
// pointers. The report gets raw pointers while the module's unique_ptr members own the datasets,
// so neither may be reset while the report can still read it.
void TDtmNmMovto::createReport()
{
    frxRNmMovto = new TfrxReport(this, QStringLiteral("frxRNmMovto"));
    frxRNmMovto->ScriptLanguage = QStringLiteral("PascalScript");
    frxRNmMovto->PreviewZoom = 1.0;
    frxRNmMovto->PrinterName = QStringLiteral("Por defecto");
    frxRNmMovto->IniFile = QStringLiteral("\\Software\\Fast Reports");
    frxRNmMovto->Title = QStringLiteral("Reporte Movimiento Contable");
    frxRNmMovto->OnGetValue = [this](const QString &name, QVariant &value) {
        frxRNmMovtoGetValue(name, value);
    };
    frxRNmMovto->setScriptHandler(QStringLiteral("MasterData1OnBeforePrint"),
                                  [this](TfrxReport &) { MasterData1OnBeforePrint(); });

    frxDBQryGnEmpre = std::make_unique<TfrxDBDataset>(QStringLiteral("QryGnEmpre"), QryGnEmpre);
    frxDBQryNmMovto = std::make_unique<TfrxDBDataset>(QStringLiteral("QryNmMovto"), QryNmMovto);
    frxRNmMovto->addDataSet(frxDBQryGnEmpre.get());
    frxRNmMovto->addDataSet(frxDBQryNmMovto.get());

    frxPDFExport1 = std::make_unique<TfrxPDFExport>();
    frxPDFExport1->Author = QStringLiteral("FastReport");
    frxPDFExport1->Subject = QStringLiteral("FastReport PDF export");
    frxPDFExport1->Quality = 95;
}

void TDtmNmMovto::frxRNmMovtoGetValue(const QString &VarName, QVariant &Value)
{
    if (VarName == u"gStCodUsua")
        Value = CodiUsua ? CodiUsua() : m_session.userCode();
    else if (VarName == u"gStDateFormat")
        Value = QStringLiteral("dd/MM/yyyy");
    else if (VarName == u"gStNomProg")
        Value = QStringLiteral("VNmMovto");
    else if (VarName == u"gSmCodEmpr")
        Value = m_session.company();
    else if (VarName == u"gStChNomina")
        Value = gStChNomina;
    else if (VarName == u"gStChParafiscal")
        Value = gStChParafiscal;
    else if (VarName == u"gStChProvision")
        Value = gStChProvision;
    else if (VarName == u"gStChSeguridadSocial")
        Value = gStChSeguridadSocial;
}

// Writes both memos again for the row the report stands on, even when the word is empty: nat_tran
// "C" puts CREDITO in Memo18. A memo the template lacks is skipped.
void TDtmNmMovto::MasterData1OnBeforePrint()
{
    TfrxReport &report = *frxRNmMovto;
    const QString type = frxDBQryNmMovto->value(QStringLiteral("tip_apli")).toString();
    const QString nature = frxDBQryNmMovto->value(QStringLiteral("nat_tran")).toString();
    if (auto *memo = report.FindObject(QStringLiteral("Memo19")))
        memo->setText(applicationTypeWord(type, report));
    if (auto *memo = report.FindObject(QStringLiteral("Memo18"))) memo->setText(natureWord(nature));
}

QString TDtmNmMovto::reportTemplateFile(const QString &fileName)
{
    Dl_info info{};
    QStringList dirs;
    if (dladdr(reinterpret_cast<void *>(&TDtmNmMovto::reportTemplateFile), &info) &&
        info.dli_fname) {
        const QString here = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
        // Beside the module in the build tree; the installed data folder from <libdir>/vorlix.
#ifndef VORLIX_DATA_FROM_LIBDIR
#define VORLIX_DATA_FROM_LIBDIR "../../share/vorlix"
#endif
        dirs << here + QStringLiteral("/reports")
             << QDir::cleanPath(here + u'/' + QStringLiteral(VORLIX_DATA_FROM_LIBDIR) +
                                QStringLiteral("/reports"));
    }
    for (const QString &dir : dirs) {
        const QString file = dir + u'/' + fileName;
        if (QFileInfo::exists(file)) return file;
    }
    throw vxl::Exception(QStringLiteral("No se encontró la plantilla de reporte %1 (buscada en %2).")
                             .arg(fileName, dirs.join(QStringLiteral(", "))));
}

ReportTemplate TDtmNmMovto::listingTemplate()
{
    ReportTemplate t = ReportTemplate::load(reportTemplateFile(QString::fromLatin1(kTemplateFile)));
    for (BandDef &band : t.bands)
        if (band.name == u"MasterData1") addMovementLines(band);
    return t;
}

void TDtmNmMovto::prepareListing()
{
    if (frxRNmMovto->reportTemplate().bands.empty())
        frxRNmMovto->setReportTemplate(listingTemplate());
    openCompanyRecord();
    frxRNmMovto->ExportName = documentName();
}

void TDtmNmMovto::openCompanyRecord()
{
    // The header is always the current company's, also when the window has not opened the
    // company record yet.
    const int company = m_session.company();
    vxl::TParam &param = QryGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"));
    if (!QryGnEmpre->Active() || param.Value().toInt() != company) {
        QryGnEmpre->Close();
        param.setAsSmallInt(company);
        QryGnEmpre->Open();
    }
}

QString TDtmNmMovto::documentName()
{
    QString company;
    if (QryGnEmpre->Active() && !QryGnEmpre->IsEmpty() &&
        QryGnEmpre->FieldByName(QStringLiteral("cod_empr"))->AsInteger() == m_session.company())
        company = QryGnEmpre->FieldByName(QStringLiteral("nom_empr"))->AsString();
    QString name = QStringLiteral("Movimiento contable %1 %2")
                       .arg(company, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // What no file system takes (a folder separator in a company's name, control characters).
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u' ';
    return name.simplified();
}

void TDtmNmMovto::exportListing(const QString &fileName)
{
    // Must come before the export, which needs the template and header. A missing template throws
    // here, before the export starts.
    prepareListing();
    frxPDFExport1->exportTo(*frxRNmMovto, fileName);
}
