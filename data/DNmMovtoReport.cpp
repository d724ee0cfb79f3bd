// The movement listing frxRNmMovto: its report datasets, variables, the script handler of the
// movement block and the PDF export settings. The template itself is frxRNmMovto.json.

#include "DNmMovto.h"
#include "host/base/Session.h"

#include "host/base/Ugnnorma.h"
#include "platform/report/PdfExport.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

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
    if (code.isEmpty()) return QString();
    const std::pair<const char *, const char *> words[] = {
        {"gStChNomina", "NOMINA"},
        {"gStChParafiscal", "PARAFISCAL"},
        {"gStChProvision", "PROVISION"},
        {"gStChSeguridadSocial", "SEGURIDAD SOCIAL"}};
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
} // namespace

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

void TDtmNmMovto::prepareListing()
{
    if (frxRNmMovto->reportTemplate().bands.empty())
        frxRNmMovto->LoadFromFile(reportTemplateFile(QString::fromLatin1(kTemplateFile)));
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
    prepareListing();
    frxPDFExport1->exportTo(*frxRNmMovto, fileName);
}
