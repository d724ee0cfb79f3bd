/*
 * Binds the shared data module DtmNmMovto to this window, opens its queries and keeps the detail
 * controls in step with the current record. The constructor hands the module the window's
 * connection, company list and user, and the destructor takes them back. FormCreate configures the
 * main query before the base class's own FormCreate runs and opens the module's queries after it.
 * From then on a change of record reaches dtsFrmDataChange, which picks the concept page through
 * applyType, and a change of company reopens the queries.
 */
#include "UNmMovto.h"
#include "UNmMovtoQueries.h"
#include "UNmMovtoSummary.h"
#include "data/DNmMovtoSummary.h"

#include "data/DNmMovto.h"
#include "data/MovementNames.h"
#include "platform/rtl/RtlConsts.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <algorithm>
#include <cmath>

TFrmNmMovto *FrmNmMovto = nullptr;

namespace
{
QString g_tipoAplicacion; // application type whose notebook page was chosen last
// The keys stand in the same order as the labels given to AsignarEventosMouseDown in
// informationHelp; keep the two orders together.
const char *const kInformationKeys = "\"VGnCcost\",\"VNmUnest\",\"VNmctaco\",\"VGnTerce\"";
} // namespace

TFrmNmMovto::TFrmNmMovto(Session &session, QWidget *parent) : TfrmFormaMaestro(session, parent)
{
    setObjectName(QStringLiteral("FrmNmMovto"));
    FrmNmMovto = this;
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Movimiento Contable"));
    DCOMCnction->setServerGUID(QStringLiteral("{52DD5EF8-32CE-4AA3-8129-3D9F1E72A9DA}"));
    DCOMCnction->setServerName(QStringLiteral("VNmMovto.VNmMovtoDmr"));
    qryError = new SClientDataSet(this, QStringLiteral("qryError"));
    qryError->setProviderName(QStringLiteral("DtsPError"));
    qryError->setRemoteServer(DCOMCnction);
    QryGnUempr = new SClientDataSet(this, QStringLiteral("QryGnUempr"));
    QryGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    QryGnUempr->setRemoteServer(DCOMCnction);
    VInfoAyuda1 = new TVInfoAyuda(this, QStringLiteral("VInfoAyuda1"));
    if (DtmNmMovto) {
        DtmNmMovto->setRemoteServer(DCOMCnction);
        DtmNmMovto->setCompanyList(CdsGnEmpre);
        // This callback holds the window's pointer, so the destructor has to replace it before the
        // window is gone.
        DtmNmMovto->CodiUsua = [this] { return CodiUsua(); };
    }
    auto sums = std::make_unique<SumsByKind<MovementTotals>>(QStringLiteral("nat_tran"),
                                                             QStringLiteral("val_tran"));
    // Taken before the move below empties the unique_ptr. The controller owns the sums; this
    // pointer only reads them, for debitCents, creditCents and unsignedCents.
    m_sums = sums.get();
    controller()->setTotalsRule(std::move(sums));
    // The controls are created here, so whatever connects to them has to come after.
    buildLayout();
    wireLookups();
    connectReversal();
    resize(815, 470 + MMnFrm->sizeHint().height());
}

TFrmNmMovto::~TFrmNmMovto()
{
    if (DtmNmMovto) {
        // The replacement captures the data module's own pointer instead of the window, so the
        // module can still name the user once the window is closed.
        DtmNmMovto->CodiUsua = [dtm = DtmNmMovto] { return dtm->session().userCode(); };
        DtmNmMovto->setRemoteServer(nullptr);
        DtmNmMovto->setCompanyList(nullptr);
    }
    // A newer window may have taken the global since; closing the older one must not clear it.
    if (FrmNmMovto == this) FrmNmMovto = nullptr;
}

QString TFrmNmMovto::tipoAplicacionRecordada()
{
    return g_tipoAplicacion;
}

void TFrmNmMovto::finalization()
{
    g_tipoAplicacion.clear();
}

QString TFrmNmMovto::CodiUsua() const
{
    return session().userCode();
}

void TFrmNmMovto::FormCreate(QObject *sender)
{
    dtsFrm->setDataSet(DtmNmMovto->QryNmMovto);
    VSDBQbeFrm->SetDataset(DtmNmMovto->QryNmMovto);
    if (!m_resumen) m_resumen = installSummary(this);
    if (!m_consultas) m_consultas = new TSavedQueries(this);
    VSDBQbeFrm->setOrderBy({QStringLiteral("fec_proc"), QStringLiteral("cod_cuen")});
    DtmNmMovto->QryNmMovto->setSortFields(QStringLiteral("fec_proc;cod_cuen"));
    // The first screenful at once, the rest as the user scrolls or in the background: as many
    // rows as the tallest grid this screen could show.
    const QScreen *screen = this->screen();
    // Integer division drops the partly visible row, hence the 1 added: 2160 pixels with rows of
    // 24 give 90 + 1 = 91. Without a screen the upper limit of 200 is taken.
    const int screenRows = screen ? screen->availableGeometry().height() /
                                            DBGFrm->verticalHeader()->defaultSectionSize() +
                                        1
                                  : 200;
    // A short screen is raised to 50, so the limit on rows held, set below at 16 packets, lies
    // between 800 and 3200; 91 rows a packet give 1456.
    DtmNmMovto->QryNmMovto->setPacketRecords(std::clamp(screenRows, 50, 200));
    // The rows held are a window of a few packets around what the grid shows and the cursor
    // visits, whatever the rows of the query.
    DtmNmMovto->QryNmMovto->setMaxRecords(16 * DtmNmMovto->QryNmMovto->PacketRecords());
    session().setProgram(QStringLiteral("VNmMovto"));
    TfrmFormaMaestro::FormCreate(sender);
    DtmNmMovto->AbrirQrys();
    DtmNmMovto->QryNmMovto->invalidateCalcFields(); // names need the queries just opened
    setLevelControls();
    // With nothing remembered, the next record that has a type gets its page and filter applied,
    // even if an earlier window had stopped on that same type.
    g_tipoAplicacion.clear();
    VNotas1->setUsuario(CodiUsua());
}

void TFrmNmMovto::cmbEmpresaChange(QObject *sender)
{
    // The base handler goes first, because the parameter below is read from the session's company.
    TfrmFormaMaestro::cmbEmpresaChange(sender);
    DtmNmMovto->QryGnEmpre->Close();
    DtmNmMovto->QryGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"))
        .setAsSmallInt(session().company());
    DtmNmMovto->QryGnEmpre->Open();
    DtmNmMovto->AbrirQrys();
    // Calculated names still held for the rows came from the queries as they were before the
    // reopening.
    DtmNmMovto->QryNmMovto->invalidateCalcFields();
    setLevelControls();
}

// The level controls are usable only when all three tree fields of the parameters have a value.
// The fields are read from the current row, so both callers run this after AbrirQrys.
void TFrmNmMovto::setLevelControls()
{
    const bool tree = !DtmNmMovto->QryNmParICCOD_ARBO->IsNull() &&
                      !DtmNmMovto->QryNmParICIDE_ARBO->IsNull() &&
                      !DtmNmMovto->QryNmParICNUM_NIVE->IsNull();
    DBEdtcod_niv1->setEnabled(tree);
    DBEdit1->setEnabled(tree);
    VPField1->setEnabled(tree);
}

void TFrmNmMovto::FormKeyPress(QObject *sender, QChar &key)
{
    TfrmFormaMaestro::FormKeyPress(sender, key);
    // The form acted on is the sender, not this window; a sender of another class ends in
    // EInvalidCast.
    auto *form = qobject_cast<TfrmFormaMaestro *>(sender);
    if (!form) throw vxl::EInvalidCast(vxl::msg::invalidCast());
    if (key == QChar(13)) {
        // A cell being edited is the grid's: Enter there moves to the next column as well,
        // which writes the cell and keeps the focus in the grid.
        if (auto *grid = TVorlixDBgrid::owning(form->focusWidget())) {
            // The cell editor hands an unused Enter on to the grid: it is used up here.
            if (grid != form->focusWidget()) key = QChar(0);
            // Past the last column Enter returns to the first one of the same row: with 5 columns,
            // index 4 goes to 0.
            if (grid->SelectedIndex() < grid->FieldCount() - 1)
                grid->setSelectedIndex(grid->SelectedIndex() + 1);
            else
                grid->setSelectedIndex(0);
            return;
        }
        key = QChar(0);
        form->NextDlgCtl();
        return;
    }
    // Only the plain letters a to z are raised, so "b" becomes "B" while "ñ" and accented vowels
    // stay as typed.
    if (key >= u'a' && key <= u'z') key = QChar(key.unicode() - u'a' + u'A');
}

void TFrmNmMovto::informationHelp()
{
    const Session &s = session();
    const QString text = s.userType + s.hostCompany + u' ' + s.userPassword + u' ' + s.userCode();
    const QString request = text + u'\n' + s.userType + u'\n' + s.userCode();
    // The server is asked only when the request text differs from the last one answered. The text
    // is stored after the call, so a call that throws is repeated next time.
    if (request != m_helpRequest) {
        QVariantList args;
        args << QVariant(QVariantList{QString::fromLatin1(kInformationKeys)});
        args << text << s.userType << s.userCode() << QVariant();
        const QVariant result =
            DCOMCnction->call(QStringLiteral("BuscarPathProgramaArreglo"), args);
        m_helpPaths = vxl::parseCommaText(result.toList().value(0).toString());
        m_helpRequest = request;
    }
    QVariantList values;
    for (const QString &p : m_helpPaths)
        values << p;
    VInfoAyuda1->AsignarEventosMouseDown({Lblcod_ccos, Lblcod_unes, Lblcod_cuen, Lblnit_terc},
                                         int(values.size()), values);
}

// Chooses the concept page for a type: N shows page 0, A and P share page 1, S shows page 2. For
// "P" the filter becomes IND_PROV = 'P'; N and S leave the filter as it was last set.
void TFrmNmMovto::applyType(const QString &type)
{
    SClientDataSet *paraf = DtmNmMovto->QryNmParaf;
    const auto key = [this] {
        VInfoAyuda1->CrearLlavesInformacion(QStringLiteral("cod_terc"), QStringLiteral("nit_terc"),
                                            Lblnit_terc);
    };
    if (type == u"N") {
        NBConceptos->setPageIndex(0);
        key();
    } else if (type == u"A" || type == u"P") {
        NBConceptos->setPageIndex(1);
        paraf->setFilter(QStringLiteral("IND_PROV = '%1'").arg(type));
        paraf->setFiltered(true);
        key();
    } else if (type == u"S") {
        NBConceptos->setPageIndex(2);
        key();
    }
    // "O" (Otros) and anything else keep page, filter and keys.
}

void TFrmNmMovto::dtsFrmDataChange(QObject *sender, vxl::TField *field)
{
    TfrmFormaMaestro::dtsFrmDataChange(sender, field);
    if (!DtmNmMovto || !DCOMCnction->Connected()) return;
    informationHelp();
    vxl::TDataSet *ds = DtmNmMovto->QryNmMovto;
    // A field given means that one value changed; only a null field, a change of the whole record,
    // goes on to choose the page.
    if (field || !ds->Active() || ds->IsEmpty() || DtmNmMovto->QryNmMovtotip_apli->IsNull()) return;
    const QString type = DtmNmMovto->QryNmMovtotip_apli->AsString().left(1);
    // Scrolling through rows of one type stops here, without setting the filter again for each
    // row.
    if (type == g_tipoAplicacion) return;
    g_tipoAplicacion = type;
    applyType(type);
}

void TFrmNmMovto::DBRdGrptip_apliChange(QObject *)
{
    if (!DtmNmMovto || !DCOMCnction->Connected()) return;
    informationHelp();
    if (DtmNmMovto->QryNmMovto->state() != vxl::TDataSet::State::dsInsert) return;
    // Same order as the values given to the radio group in buildLayout. Otros, at index 4, and no
    // choice, at -1, fall outside the table and change nothing.
    static const char *const types[] = {"N", "A", "P", "S"};
    const int index = DBRdGrptip_apli->ItemIndex();
    if (index >= 0 && index < 4) applyType(QString::fromLatin1(types[index]));
}

QString TFrmNmMovto::recordDescription(vxl::TDataSet *ds)
{
    const auto shown = [ds](const char *field) {
        return vxl::trim(ds->FieldByName(QString::fromLatin1(field))->DisplayText());
    };
    // The amount stays on one line with its sign: "$" alone at a line's end reads as no amount.
    QString amount = shown("val_tran");
    amount.replace(u' ', QChar(0x00A0));
    // The three texts go in with a single arg call, so a "%1" inside one of them is not taken for
    // a placeholder.
    return QStringLiteral("el movimiento del %1, cuenta %2, valor %3")
        .arg(shown("fec_proc"), shown("cod_cuen"), amount);
}

// The nature is worded here, and any other field is looked up in the data module's names. The
// field name is compared in lower case, and a code without a name gives an empty text.
QString TFrmNmMovto::codeName(const QString &field, const QVariant &value)
{
    const int company = session().company();
    const QString name = field.toLower();
    std::optional<QString> found;
    if (name == u"nat_tran")
        found = value.toString() == u"D"   ? QStringLiteral("Débito")
                : value.toString() == u"C" ? QStringLiteral("Crédito")
                                           : QStringLiteral("Sin naturaleza");
    else
        found = DtmNmMovto->names().codeName(name, company, value);
    return found.value_or(QString());
}

QString TFrmNmMovto::emptyQueryText() const
{
    return QStringLiteral("La consulta no encontró movimientos");
}

QString TFrmNmMovto::exportName()
{
    DtmNmMovto->openCompanyRecord(); // for the company's name
    return DtmNmMovto->documentName();
}
