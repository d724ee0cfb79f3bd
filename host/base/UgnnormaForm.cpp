// TfrmFormaMaestro: the frame every maintenance window shares.
#include "UgnnormaForm.h"
#include "ConflictDialog.h"

#include "UgnnormaIcons.h"
#include "host/ctl/Vhistoria.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/protocol/DbTypes.h"
#include "platform/rtl/RtlConsts.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace
{
// COD_USUA is the parameter that createComponents creates on CdsGnUempr. The join drops a code in
// gn_uempr that has no row in gn_empre.
const char *const kCompaniesOfUser = "select u.cod_empr, e.nom_empr\r\n"
                                     "from gn_uempr u, gn_empre e\r\n"
                                     "where u.cod_usua = :COD_USUA and e.cod_empr = u.cod_empr\r\n"
                                     "order by u.cod_empr\r\n";
const int kWidestCompany = 320; // pixels
const char *const kCompanies = "select cod_empr, nom_empr, ini_empr, nit_empr\r\nfrom gn_empre\r\n";

QWidget *panel(const char *name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Without a focus policy the button leaves the keyboard in the grid or edit when it is clicked.
// Callers that pass an empty text and icon give the button a default action afterwards, which
// supplies both.
QToolButton *toolButton(const char *name, const QString &text, const QIcon &icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A line of the status panels: a text longer than the line is cut with "…" and shown whole in
// its tip, never clipped.
class StatusLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Returns early only when both the text and the width it was last fitted to are unchanged,
    // since updateStatus sends the same texts again and again while the user moves through the
    // rows.
    void setFullText(const QString &text)
    {
        if (text == m_full && contentsRect().width() == m_fittedTo) return;
        m_full = text;
        vxl::shapeFor(this, text); // a user's name, a condition: data
        refit();
    }

protected:
    // A new width changes how much of the text fits, so it is cut again here without waiting for
    // the next status update.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Cuts from m_full and not from text(), which may be cut already; that way a label made wider
    // gets its words back. The tip is emptied when the whole text fits, and setText is skipped
    // when nothing changes, which spares a layout update.
    void refit()
    {
        m_fittedTo = contentsRect().width();
        const QString shown =
            fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()));
        if (shown != text()) setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }
    QString m_full;
    // The contents width of the last fit; -1 until the first one, so that the first setFullText is
    // not taken for a repeat.
    int m_fittedTo = -1;
};

void statusText(QLabel *label, const QString &text)
{
    // The cast is not checked, so the label must have been created as a StatusLabel: lblEstado,
    // lblAuditoria and lblCondicion are, lblTotales is a plain QLabel and must not be passed.
    static_cast<StatusLabel *>(label)->setFullText(text);
}

} // namespace

// The session is kept by reference and must outlive the window. The build order counts: the
// toolbar takes actions made by buildMenus, createComponents wires widgets made by the panels, and
// connectActions uses all of them. No connection is opened here; FormCreate does that.
TfrmFormaMaestro::TfrmFormaMaestro(Session &session, QWidget *parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("frmFormaMaestro"));
    vxl::useUnshapedText(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildMenus(outer);
    buildToolbar(outer);
    buildPanels(outer);
    buildStatusPanels(outer);
    createComponents();
    connectActions();
    // Installed on the application, so eventFilter sees the keys of every child control before the
    // control does, and also the closing of a host window. The destructor takes it off again.
    qApp->installEventFilter(this);
    resize(815, 470);
}

void TfrmFormaMaestro::buildMenus(QVBoxLayout *outer)
{
    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    outer->setMenuBar(MMnFrm);
    Archivo1 = MMnFrm->addMenu(QStringLiteral("&Archivo"));
    Archivo1->setObjectName(QStringLiteral("Archivo1"));
    PrepararPgina1 = Archivo1->addAction(QStringLiteral("Preparar página..."));
    PrepararPgina1->setObjectName(QStringLiteral("PrepararPgina1"));
    Imprimir1 = Archivo1->addAction(QStringLiteral("Imprimir..."));
    Imprimir1->setObjectName(QStringLiteral("Imprimir1"));
    Imprimir1->setShortcut(QKeySequence(QKeySequence::Print));
    actExportar = Archivo1->addAction(Ugnnorma::toolIcon(Ugnnorma::ToolIcon::Export),
                                      QStringLiteral("E&xportar..."));
    actExportar->setObjectName(QStringLiteral("actExportar"));
    Archivo1->addSeparator();
    actSalir = Archivo1->addAction(QStringLiteral("&Salir"));
    actSalir->setObjectName(QStringLiteral("actSalir"));
    actSalir->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Registro1 = MMnFrm->addMenu(QStringLiteral("&Registro"));
    Registro1->setObjectName(QStringLiteral("Registro1"));
    // Created without a menu, as are the two actions for pending changes: setupRecordKeys adds
    // them to Registro1 after the navigator's record actions, and that gives the menu its order.
    actConsulta = new QAction(Ugnnorma::toolIcon(Ugnnorma::ToolIcon::Query),
                              QStringLiteral("C&onsultar..."), this);
    actConsulta->setObjectName(QStringLiteral("actConsulta"));
    actConsulta->setShortcut(QKeySequence(Qt::Key_F3));
    actAplicar = new QAction(QStringLiteral("&Aplicar cambios pendientes"), this);
    actDescartar = new QAction(QStringLiteral("&Descartar cambios pendientes"), this);
    // The toolbar button shows this action's tip, so the key is written into it: "Consultar (F3)".
    actConsulta->setToolTip(QStringLiteral("Consultar (%1)")
                                .arg(actConsulta->shortcut().toString(QKeySequence::NativeText)));
    actExportar->setToolTip(QStringLiteral("Exportar"));
}

void TfrmFormaMaestro::buildToolbar(QVBoxLayout *outer)
{
    PnlMenu = panel("PnlMenu", this);
    auto *tools = new QHBoxLayout(PnlMenu);
    tools->setContentsMargins(4, 2, 4, 2);
    spbReporte = toolButton("spbReporte", QStringLiteral("Imprimir"),
                            Ugnnorma::toolIcon(Ugnnorma::ToolIcon::Print), PnlMenu);
    spbPreview = toolButton("spbPreview", QStringLiteral("Vista previa"),
                            Ugnnorma::toolIcon(Ugnnorma::ToolIcon::Preview), PnlMenu);
    spbConsulta = toolButton("spbConsulta", QString(), QIcon(), PnlMenu);
    // The default action gives the button its text, icon, tip and enabled state, so the button and
    // the menu entry cannot disagree.
    spbConsulta->setDefaultAction(actConsulta);
    spbExportar = toolButton("spbExportar", QString(), QIcon(), PnlMenu);
    spbExportar->setDefaultAction(actExportar);
    VNvgdrFrm = new TVNavegador(PnlMenu, QStringLiteral("VNvgdrFrm"));
    NotasVorlix = new TVNotas(PnlMenu, QStringLiteral("NotasVorlix"));
    for (QWidget *w : std::initializer_list<QWidget *>{spbReporte, spbPreview, spbConsulta,
                                                       spbExportar, VNvgdrFrm, NotasVorlix})
        tools->addWidget(w);
    tools->addStretch(1);
    auto *lblEmpresa = new QLabel(QStringLiteral("&Empresa"), PnlMenu);
    cmbEmpresa = new QComboBox(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    // Wide enough for the companies' names once they are loaded (fitCompanies).
    cmbEmpresa->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbEmpresa->setMinimumContentsLength(12);
    // Reached by a click but not by Tab, so that tabbing through the record does not stop at the
    // company.
    cmbEmpresa->setFocusPolicy(Qt::ClickFocus);
    lblEmpresa->setBuddy(cmbEmpresa);
    tools->addWidget(lblEmpresa);
    tools->addWidget(cmbEmpresa);
    outer->addWidget(PnlMenu);
}

void TfrmFormaMaestro::buildPanels(QVBoxLayout *outer)
{
    PnlFrmPrncpal = panel("PnlFrmPrncpal", this);
    auto *main = new QVBoxLayout(PnlFrmPrncpal);
    main->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, PnlFrmPrncpal);
    Panel2 = panel("Panel2", split);
    auto *p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    PnlGrdFrm = panel("PnlGrdFrm", Panel2);
    auto *gl = new QVBoxLayout(PnlGrdFrm);
    gl->setContentsMargins(0, 0, 0, 0);
    DBGFrm = new TVorlixDBgrid(PnlGrdFrm, QStringLiteral("DBGFrm"));
    gl->addWidget(DBGFrm);
    p2->addWidget(PnlGrdFrm);
    ScBFrm = new QScrollArea(split);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(true);
    // It has no layout yet. Until one is set, fitDetail finds nothing to measure and leaves the
    // box alone.
    ScBFrmContent = new QWidget;
    ScBFrmContent->setObjectName(QStringLiteral("ScBFrmContent"));
    ScBFrm->setWidget(ScBFrmContent);
    // The order sets the indexes used below and in fitDetail: 0 is the grid's panel, 1 the detail
    // box.
    split->addWidget(Panel2);
    split->addWidget(ScBFrm);
    // A taller window gives its room to the grid: the detail box is never taller than what it
    // holds (fitDetail), and the grid stretches.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // Neither part can be dragged down to nothing, so the grid and the detail both stay reachable.
    split->setChildrenCollapsible(false);
    m_split = split;
    main->addWidget(split);
    outer->addWidget(PnlFrmPrncpal, 1);
}

void TfrmFormaMaestro::buildStatusPanels(QVBoxLayout *outer)
{
    GridPanel1 = panel("GridPanel1", this);
    auto *bottom = new QVBoxLayout(GridPanel1);
    bottom->setContentsMargins(4, 1, 4, 1);
    bottom->setSpacing(0);
    pnlAuditor = panel("pnlAuditor", GridPanel1);
    auto *al = new QHBoxLayout(pnlAuditor);
    al->setContentsMargins(0, 0, 0, 0);
    lblAuditoria = new StatusLabel(pnlAuditor);
    lblAuditoria->setObjectName(QStringLiteral("lblAuditoria"));
    al->addWidget(lblAuditoria, 1);
    // The trail of the current record and the records deleted, as the server keeps them.
    auto *historia = new QToolButton(pnlAuditor);
    historia->setObjectName(QStringLiteral("spbHistoria"));
    historia->setText(QStringLiteral("Historial..."));
    historia->setToolTip(
        QStringLiteral("Quién cambió este registro y cuándo; registros borrados (Ctrl+H)"));
    historia->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    historia->setAutoRaise(true);
    historia->setFocusPolicy(Qt::NoFocus);
    // An exception must not pass through Qt's event loop, so guarded shows it here and the window
    // goes on.
    connect(historia, &QToolButton::clicked, this, [this] { guarded([this] { openHistory(); }); });
    al->addWidget(historia);
    PnlStatus = panel("PnlStatus", GridPanel1);
    auto *sl = new QHBoxLayout(PnlStatus);
    sl->setContentsMargins(0, 0, 0, 0);
    lblEstado = new StatusLabel(PnlStatus);
    lblEstado->setObjectName(QStringLiteral("lblEstado"));
    lblTotales = new QLabel(PnlStatus);
    lblTotales->setObjectName(QStringLiteral("lblTotales"));
    // An amount cut at the window's edge reads as another amount: the totals keep their whole
    // width and the record's place gives way (it shows itself whole in its tip).
    lblTotales->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    sl->addWidget(lblEstado, 1);
    sl->addWidget(lblTotales);
    // The user's conditions get a line of their own, shown while some are in force.
    lblCondicion = new StatusLabel(GridPanel1);
    lblCondicion->setObjectName(QStringLiteral("lblCondicion"));
    // Hidden until updateStatus finds conditions to show; a hidden widget takes no room in the
    // layout.
    lblCondicion->hide();
    // Long texts must not widen the window past the host's size.
    for (QLabel *l : {lblAuditoria, lblEstado, lblCondicion})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(pnlAuditor);
    bottom->addWidget(PnlStatus);
    bottom->addWidget(lblCondicion);
    outer->addWidget(GridPanel1);
}

// Creates the non-visual parts and wires them, opening nothing. The connection comes before the
// datasets that are pointed at it, and the datasets before the controller, whose constructor
// receives them. dtsFrm has no dataset yet; when it gets one, bindMainDataSet does the rest.
void TfrmFormaMaestro::createComponents()
{
    dtsFrm = new vxl::TDataSource(this, QStringLiteral("dtsFrm"));
    DtsGnEmpre = new vxl::TDataSource(this, QStringLiteral("DtsGnEmpre"));
    DCOMCnction = new vxl::SDCOMConnection(this, QStringLiteral("DCOMCnction"));
    CdsGnEmpre = new SClientDataSet(this, QStringLiteral("CdsGnEmpre"));
    CdsGnUempr = new SClientDataSet(this, QStringLiteral("CdsGnUempr"));
    CdsTemporal = new SClientDataSet(this, QStringLiteral("CdsTemporal"));
    CdsTmpExpExcel = new SClientDataSet(this, QStringLiteral("CdsTmpExpExcel"));
    VSDBQbeFrm = new TVSDBQbe(this, QStringLiteral("VSDBQbeFrm"));
    for (SClientDataSet *ds : {CdsGnEmpre, CdsGnUempr, CdsTemporal, CdsTmpExpExcel})
        ds->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setProviderName(QStringLiteral("DtsPEmpresa"));
    CdsGnEmpre->setCommandText(QString::fromLatin1(kCompanies));
    CdsGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    CdsGnUempr->setCommandText(QString::fromLatin1(kCompaniesOfUser));
    // The parameter is only declared here, without a value: the user's code is not settled until
    // FormCreate has opened the connection.
    CdsGnUempr->Params().CreateParam(vxl::TFieldType::ftString, QStringLiteral("COD_USUA"),
                                     vxl::TParamType::ptInput);
    CdsTemporal->setProviderName(QStringLiteral("DtsPTemporal"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);
    m_controller = new MaintenanceController(*this, m_session, DCOMCnction, CdsGnUempr, CdsGnEmpre, this);
    connect(m_controller, &MaintenanceController::statusChanged, this,
            &TfrmFormaMaestro::updateStatus);
    // The totals go straight to their label; updateStatus never writes it.
    connect(m_controller, &MaintenanceController::totalsShown, lblTotales, &QLabel::setText);
    // Rows pasted in the grid, and the order a title asks for, are the controller's.
    DBGFrm->setPasteHandler([this](const QString &text, const QList<vxl::TField *> &columns) {
        return m_controller->paste(text, columns);
    });
    DBGFrm->setSortHandler(
        [this](vxl::TField *field, Qt::SortOrder order, const std::function<void(int)> &progress) {
            m_controller->sort(field, order, progress);
        });
    DBGFrm->setDataSource(dtsFrm);
    VNvgdrFrm->setDataSource(dtsFrm);
    NotasVorlix->setServidor(DCOMCnction);
    // A function and not a number: it reads the session at each call, so the notes follow a change
    // of company without being told.
    NotasVorlix->company = [this] { return m_session.company(); };
}

void TfrmFormaMaestro::connectActions()
{
    setupRecordKeys();
    // Runs ahead of the navigator's own action. It returns false when the user declines or a check
    // fails, and true to let the action go on.
    VNvgdrFrm->BeforeAction = [this](TVNavegador::Button b) {
        if (b == TVNavegador::nbDelete) {
            QString record;
            // If the description cannot be made, the error is shown and nothing is deleted, as the
            // user could not be asked about a record that has no name.
            if (!guarded([&] { record = recordDescription(dtsFrm->DataSet()); })) return false;
            // The two false arguments make "No" the answer both where nobody can reply and when
            // Enter is pressed, so a deletion needs an explicit yes.
            return Application()->Confirm(QStringLiteral("¿Borra %1?").arg(record), false, false);
        }
        // Pending changes are settled first, because a refresh reads the rows anew. Only then is
        // the company checked, and a failure there stops the refresh.
        if (b == TVNavegador::nbRefresh && dtsFrm->DataSet()) {
            if (dtsFrm->DataSet()->ChangeCount() > 0 &&
                !ResolvePending(QStringLiteral("Antes de refrescar")))
                return false;
            // A company taken away meanwhile would read as a company without rows: said, and
            // the rows shown stay.
            return guarded([this] { m_controller->checkCompanyAvailable(); });
        }
        // The last row needs every row (a window reads only the last packet): they are read
        // showing how far.
        if (b == TVNavegador::nbLast && !dtsFrm->DataSet()->Windowed()) FetchAllRows();
        return true;
    };
    // The handler runs while a dataset is moving or changing, so its exceptions are shown here and
    // do not break into that operation.
    dtsFrm->OnDataChange = [this](QObject *sender, vxl::TField *field) {
        guarded([&] { dtsFrmDataChange(sender, field); });
    };
    connect(dtsFrm, &vxl::TDataSource::stateChange, this, &TfrmFormaMaestro::updateStatus);
    connect(dtsFrm, &vxl::TDataSource::dataSetChanged, this, &TfrmFormaMaestro::bindMainDataSet);
    connect(actAplicar, &QAction::triggered, this, [this] { ApplyChanges(); });
    connect(actDescartar, &QAction::triggered, this, [this] {
        // Where nobody can answer, the changes are kept. In the box Enter means yes, since
        // defaultYes is left at its default.
        if (Application()->Confirm(QStringLiteral("¿Descarta los cambios sin aplicar?"), false))
            DiscardChanges();
    });
    connect(actConsulta, &QAction::triggered, this,
            [this] { guarded([this] { VSDBQbeFrm->showDialog(this); }); });
    connect(actSalir, &QAction::triggered, this, [this] { window()->close(); });
    connect(actExportar, &QAction::triggered, this, [this] { guarded([this] { exportRows(); }); });
    connect(cmbEmpresa, qOverload<int>(&QComboBox::activated), this, [this](int) {
        // The signal used is activated, which Qt sends for a user's choice and not for
        // setCurrentIndex; the flag also shuts out anything that arrives while the list is being
        // refilled.
        if (!m_loadingCompanies) m_controller->switchCompany(cmbEmpresa->currentData().toInt());
    });
    // Focus moving into the detail box (Enter, Tab) brings the control into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Qt passes a null widget when the application loses the focus. Controls outside the
        // detail box, such as the grid, are left alone.
        if (!now || !ScBFrmContent->isAncestorOf(now)) return;
        // The whole control, not only its text cursor (what ensureWidgetVisible shows of an
        // edit).
        const QRect r(now->mapTo(ScBFrmContent, QPoint(0, 0)), now->size());
        // ensureVisible takes a point and margins around it, so the centre with half the size plus
        // 4 pixels covers the whole control: one of 200 by 20 gets margins of 104 and 14.
        ScBFrm->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 4,
                              r.height() / 2 + 4);
    });
}

void TfrmFormaMaestro::setupRecordKeys()
{
    using B = TVNavegador;
    // The conventional keys, none that the grid or an edit needs for itself: F2 edits the
    // record and, in the grid, the cell too.
    const struct {
        B::Button button;
        QList<QKeySequence> keys;
    } items[] = {{B::nbInsert, {Qt::Key_Insert, Qt::CTRL | Qt::Key_N}},
                 {B::nbEdit, {Qt::Key_F2}},
                 {B::nbPost, {Qt::CTRL | Qt::Key_S}},
                 {B::nbCancel, {Qt::Key_Escape}},
                 {B::nbDelete, {Qt::CTRL | Qt::Key_Delete}},
                 {B::nbRefresh, {Qt::Key_F5}}};
    // The menu shares the navigator's own actions, so a key, a menu entry and a button all do the
    // same thing and are enabled together. The order of the table is the order of the menu.
    for (const auto &item : items) {
        VNvgdrFrm->setShortcuts(item.button, item.keys);
        Registro1->addAction(VNvgdrFrm->action(item.button));
    }
    // A second step after F2 or the edit button: the cell's editor opens only if the grid has the
    // focus and the dataset is in its edit state, so an edit that was refused leaves the cell
    // closed.
    connect(VNvgdrFrm->action(B::nbEdit), &QAction::triggered, this, [this] {
        vxl::TDataSet *ds = dtsFrm->DataSet();
        if (DBGFrm->hasFocus() && ds && ds->state() == vxl::TDataSet::State::dsEdit)
            DBGFrm->edit(DBGFrm->currentIndex());
    });
    Registro1->addSeparator();
    Registro1->addAction(actConsulta);
    Registro1->addSeparator();
    Registro1->addAction(actAplicar);
    Registro1->addAction(actDescartar);
    actDeshacer = new QAction(QStringLiteral("&Deshacer el último cambio aplicado"), this);
    actDeshacer->setObjectName(QStringLiteral("actDeshacer"));
    // An edit control's own Ctrl+Z (its typing) comes first; elsewhere in the window it is this.
    actDeshacer->setShortcut(QKeySequence::Undo);
    connect(actDeshacer, &QAction::triggered, this, [this] { UndoLastApplied(); });
    Registro1->addAction(actDeshacer);
    // The keys work wherever the focus is in the window, embedded or not.
    for (QAction *a : Registro1->actions() + Archivo1->actions()) {
        // This context goes by the widgets an action was added to, so addAction is needed as well:
        // it makes the key count for this window and its children. With Qt's default context, an
        // embedded window would answer keys typed anywhere in its host window.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // The application object may be gone already when the window is destroyed, hence the test.
    if (qApp) qApp->removeEventFilter(this);
    // The hook calls checkRequiredFields on this window, so a dataset that outlives the window
    // must not keep it.
    if (m_requiredHooked) m_requiredHooked->removeUpdateRecordHook(m_requiredHook);
}

int32_t TfrmFormaMaestro::handle32()
{
    // winId creates the native window if there is none yet. The value is narrowed to 32 bits, the
    // width in which the session and the application object keep window handles.
    return int32_t(winId());
}

// The order is needed: the connection must be open before it can name the user, the notes take the
// code it gave, and the rows come last because their query is limited to the session's company. A
// step that throws leaves the later ones undone.
void TfrmFormaMaestro::FormCreate(QObject *)
{
    DCOMCnction->setConnectionParams(m_session.connection());
    DCOMCnction->Open();
    // The server names the session's user: a shared database by the login it authenticated.
    m_session.setUserCode(DCOMCnction->sessionUser(m_session.userCode()));
    for (const QString &warning : DCOMCnction->warnings())
        Application()->ShowWarning(warning);
    m_controller->loadCompanies();
    NotasVorlix->setUsuario(m_session.userCode());
    openMainDataSet();
}

void TfrmFormaMaestro::bindMainDataSet()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    // A repeat for the same dataset does nothing; without this the hook would be added twice and
    // each post checked twice.
    if (ds == m_bound) return;
    // Drops the old dataset's signals to this window only; its connections to other objects stay.
    if (m_bound) disconnect(m_bound, nullptr, this, nullptr);
    if (m_requiredHooked) m_requiredHooked->removeUpdateRecordHook(m_requiredHook);
    // Cleared before the null test below, so a window left without a dataset has no stale hook to
    // remove later, here or in the destructor.
    m_requiredHooked = nullptr;
    m_bound = ds;
    m_controller->setDataSet(ds);
    if (!ds) return;
    // Every post of the record (the navigator, Ctrl+S, leaving the row in the grid, closing)
    // first names all the required fields left empty, before the dataset names one.
    m_requiredHook = ds->addUpdateRecordHook([this] { checkRequiredFields(); });
    m_requiredHooked = ds;
    // Only a client dataset can be queried. The first one bound is given to the query dialog; a
    // dataset already set there is kept.
    if (auto *cds = qobject_cast<SClientDataSet *>(ds)) {
        if (!VSDBQbeFrm->dataSet()) VSDBQbeFrm->SetDataset(cds);
    }
    NotasVorlix->setDataSet(ds);
}

void TfrmFormaMaestro::openMainDataSet()
{
    // The dataset opened is the query dialog's. Without one there is nothing to open, and that is
    // not an error.
    SClientDataSet *ds = VSDBQbeFrm->dataSet();
    if (!ds) return;
    // The company condition is added only when the dataset has a cod_empr field, and it takes the
    // session's company as it is now. A table without that field is read for all companies.
    if (ds->FindField(QStringLiteral("cod_empr")))
        VSDBQbeFrm->setFixedConditions(
            {{QStringLiteral("cod_empr"), QStringLiteral("="), m_session.company()}});
    // Set before Ejecutar, so that the host's condition is part of the query that runs.
    VSDBQbeFrm->setSessionCondition(m_session.condition);
    VSDBQbeFrm->Ejecutar(); // the rows read anew ask for their totals (layoutReset)
    updateStatus();
}

void TfrmFormaMaestro::showCompanies(const QVector<MaintenanceCompany> &companies, int current)
{
    // Clearing and filling moves the combo's current index; the flag tells its handler that this
    // is not the user choosing a company.
    m_loadingCompanies = true;
    cmbEmpresa->clear();
    for (const MaintenanceCompany &c : companies)
        cmbEmpresa->addItem(c.text, c.code);
    vxl::shapeForItems(cmbEmpresa);
    // findData gives -1 for a company that is not in the list, and the combo then shows no
    // selection.
    cmbEmpresa->setCurrentIndex(cmbEmpresa->findData(current));
    m_loadingCompanies = false;
    fitCompanies();
}

// Only moves the combo to the company; nothing is loaded, as switchCompany and enterCompany belong
// to other paths.
void TfrmFormaMaestro::showCompany(int company)
{
    m_loadingCompanies = true;
    cmbEmpresa->setCurrentIndex(cmbEmpresa->findData(company));
    m_loadingCompanies = false;
}

void TfrmFormaMaestro::companyChosen(int company)
{
    // The combo must show the company first, because cmbEmpresaChange reads it back from there.
    if (cmbEmpresa->currentData().toInt() != company) showCompany(company);
    cmbEmpresaChange(cmbEmpresa);
}

int TfrmFormaMaestro::askPending(const QString &question, const QStringList &answers,
                                 int defaultAnswer, int escapeAnswer, int headlessAnswer)
{
    // Asked through the application object, so that a sink or the headless answer can reply in
    // place of a box.
    return Application()->Ask(question, answers, defaultAnswer, escapeAnswer, headlessAnswer);
}

// Measures the longest name in the combo's font and lets the style add its frame and arrow. The
// result is capped: a needed width of 410 becomes 320, while one of 210 stays 210.
void TfrmFormaMaestro::fitCompanies()
{
    int widest = 0;
    for (int i = 0; i < cmbEmpresa->count(); ++i)
        widest =
            std::max(widest, cmbEmpresa->fontMetrics().horizontalAdvance(cmbEmpresa->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(cmbEmpresa);
    const int needed = cmbEmpresa->style()
                           ->sizeFromContents(QStyle::CT_ComboBox, &option,
                                              QSize(widest + 4, cmbEmpresa->height()), cmbEmpresa)
                           .width();
    // A name longer than the toolbar can hold is cut, not the toolbar: the tip shows it whole.
    cmbEmpresa->setMinimumWidth(std::min(needed, kWidestCompany));
    cmbEmpresa->setToolTip(cmbEmpresa->currentText());
}

// Limits the detail box to the height of its content each time the window is shown, but shares out
// the splitter only the first time, so that a division the user dragged later is kept.
void TfrmFormaMaestro::fitDetail()
{
    QWidget *content = ScBFrm->widget();
    // Leaving before m_detailFitted is set means that a window whose content gets its layout later
    // still has its first fit at the next show.
    if (!content || !content->layout()) return;
    const int frame = 2 * ScBFrm->frameWidth();
    int height = content->layout()->sizeHint().height() + frame;
    // Narrower than its content, the box scrolls sideways and needs the bar's height too.
    if (content->layout()->minimumSize().width() + frame > ScBFrm->width())
        height += ScBFrm->horizontalScrollBar()->sizeHint().height();
    ScBFrm->setMaximumHeight(height);
    if (!m_detailFitted) {
        m_detailFitted = true;
        // With a splitter of 400, a detail of 150 and a handle of 5 pixels, the grid gets 245. The
        // minimum of 1 covers a detail taller than the window, where the difference would be
        // negative.
        m_split->setSizes(
            {std::max(1, m_split->height() - height - m_split->handleWidth()), height});
    }
}

void TfrmFormaMaestro::showEvent(QShowEvent *event)
{
    // Fitted at show and not in the constructor, where the detail has no content yet and the
    // splitter no final height.
    QWidget::showEvent(event);
    fitDetail();
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
    m_controller->enterCompany(cmbEmpresa->currentData().toInt());
}

void TfrmFormaMaestro::dtsFrmDataChange(QObject *, vxl::TField *)
{
    updateStatus();
}

ConflictChoice TfrmFormaMaestro::askConflict(const ConflictCase &conflict)
{
    // A row that is no longer there may be one of a company the user lost: that is said, and
    // the change stays.
    if (conflict.gone && !guarded([this] { m_controller->checkCompanyAvailable(); }))
        return ConflictChoice::Edit;
    const QVector<ConflictChoice> choices = ConflictResolver::choices(conflict);
    // Tested ahead of answersForUser, which is true in this case as well; the other way round the
    // conflict would be answered without being reported.
    if (Application()->nobodyAnswers()) {
        // Nobody to choose: the change stays pending, and the conflict is said.
        Application()->ShowException(
            conflict.text() +
            QStringLiteral("\n\nLos cambios quedan pendientes: aplíquelos de nuevo para "
                           "resolverlo, o descártelos para recargar."));
        return ConflictChoice::Edit;
    }
    if (Application()->answersForUser()) {
        QStringList answers;
        for (ConflictChoice c : choices)
            answers << ConflictResolver::choiceText(c, conflict);
        // Relies on choices() ending with the choice that keeps the change pending: of three
        // answers it is number 2, used both for Escape and where nobody can reply.
        const int edit = int(choices.size()) - 1;
        const int answer = Application()->Ask(conflict.text(), answers, 0, edit, edit);
        // A sink may return an index outside the list; that too counts as Edit, so the change is
        // not lost.
        return choices.value(answer, ConflictChoice::Edit);
    }
    ConflictDialog dialog(conflict, this);
    dialog.exec();
    return dialog.choice();
}

void TfrmFormaMaestro::checkRequiredFields()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    // The flag stops the recursion: UpdateRecord below runs the hooks, this method among them.
    // Outside edit and insert there is no record being written, so nothing is checked.
    if (m_checkingRequired || !ds ||
        (ds->state() != vxl::TDataSet::State::dsEdit &&
         ds->state() != vxl::TDataSet::State::dsInsert))
        return;
    {
        // What the controls hold counts, as the post will write it; their hooks run here
        // and this one not again.
        const QScopedValueRollback<bool> inside(m_checkingRequired, true);
        ds->UpdateRecord();
    }
    // A record nobody changed is cancelled by leaving it, not posted.
    if (!ds->Modified()) return;
    QList<vxl::TField *> missing;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        // Only stored fields are checked; calculated and lookup fields are not what the user has
        // to fill in.
        if (f->FieldKind() == vxl::TFieldKind::fkData && f->Required() && f->IsNull()) missing << f;
    }
    if (missing.isEmpty()) return;
    // The first of them gets the focus, in the first control of the window that edits it.
    const QList<vxl::TFieldDataLink *> links = findChildren<vxl::TFieldDataLink *>();
    // Goes through the missing fields until one has a control that can take the focus. A link's
    // parent is taken as its control, which must be enabled and not hidden within this window. A
    // field without such a control is passed over here but still named in the message.
    for (vxl::TField *f : std::as_const(missing)) {
        QWidget *control = nullptr;
        for (vxl::TFieldDataLink *link : links) {
            auto *w = qobject_cast<QWidget *>(link->parent());
            if (w && link->DataSource() == dtsFrm && w->isEnabled() && w->isVisibleTo(this) &&
                link->DataField().compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                control = w;
                break;
            }
        }
        if (!control) continue;
        control->setFocus(Qt::OtherFocusReason);
        // Only a control in the detail box needs scrolling to; one elsewhere is not inside the
        // scroll area.
        if (ScBFrmContent->isAncestorOf(control)) ScBFrm->ensureWidgetVisible(control);
        break;
    }
    // The exception is what stops the post, so it is thrown after the focus has been moved.
    if (missing.size() == 1)
        throw vxl::EDatabaseError(vxl::msg::fieldRequired().arg(missing.first()->DisplayLabel()));
    QStringList labels;
    for (const vxl::TField *f : std::as_const(missing))
        labels << u'\'' + f->DisplayLabel() + u'\'';
    // At least two labels are left here, so the list is not empty after taking one: 'A', 'B' and
    // 'C' read as "'A', 'B' y 'C'".
    const QString last = labels.takeLast();
    throw vxl::EDatabaseError(vxl::msg::fieldsRequired().arg(labels.join(QStringLiteral(", ")) +
                                                             QStringLiteral(" y ") + last));
}

void TfrmFormaMaestro::setNotice(const QString &text)
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    m_notice = text;
    // The notice belongs to the row that is current now; updateStatus drops it once another row is
    // current. Without an active dataset the row is -1.
    m_noticeRow = ds && ds->Active() ? ds->currentRow() : -1;
    updateStatus();
}

QString TfrmFormaMaestro::emptyQueryText() const
{
    return QStringLiteral("La consulta no encontró registros");
}

QString TfrmFormaMaestro::recordDescription(vxl::TDataSet *)
{
    // A general wording that fits the question asked before deleting: "¿Borra el registro?".
    return QStringLiteral("el registro");
}

void TfrmFormaMaestro::FetchAllRows()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    // With nothing open, or with all rows here already, it returns before a dialog is made.
    if (!ds || !ds->Active() || ds->AllRowsFetched()) return;
    const int total = rowTotal();
    // A null cancel text gives the dialog no cancel button, so the reading goes on to its end. The
    // maximum is at least 1, because Qt shows a range from 0 to 0 as a busy bar without progress.
    QProgressDialog progress(QStringLiteral("Leyendo las filas de la consulta..."), QString(), 0,
                             std::max(total, 1), this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    ds->FetchAll([&](int read) {
        progress.setLabelText(
            QStringLiteral("Leyendo las filas de la consulta: %1 de %2").arg(read).arg(total));
        // Held to the maximum in case more rows arrive than were counted: 120 read of 100 shows
        // 100. On a modal dialog setValue also processes events, so other handlers can run during
        // the fetch.
        progress.setValue(std::min(read, std::max(total, 1)));
    });
}

QString TfrmFormaMaestro::writeListingPdf(const QString &)
{
    return QStringLiteral("la ventana no tiene listado.");
}

QVariantMap TfrmFormaMaestro::importFile(const QString &, const QString &)
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("lines"), QStringList{QStringLiteral("el módulo no sabe importar.")}}};
}

int TfrmFormaMaestro::ExportTo(const QString &path)
{
    // Only the ending decides, in either case of letters: "datos.CSV" is written as CSV, and
    // "datos.txt" as an Excel book.
    return ExportTo(path, path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
                              ? ExportFormat::Csv
                              : ExportFormat::Xlsx);
}

int TfrmFormaMaestro::ExportTo(const QString &path, ExportFormat format)
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    // Without an open dataset nothing is written and 0 rows are reported.
    if (!ds || !ds->Active()) return 0;
    // A window over the server's rows is read a packet at a time by the export itself.
    if (!ds->Windowed()) FetchAllRows();
    // The grid's columns decide which fields are written, in both formats.
    const QStringList fields = DBGFrm->columns();
    // The title and the facts gathered below go only into the Excel book; the CSV gets none of
    // them.
    if (format == ExportFormat::Csv) return Scexcelexport::exportCsv(ds, fields, path);
    Scexcelexport::ExportInfo info;
    info.title = windowTitle();
    info.facts << qMakePair(QStringLiteral("Empresa"), cmbEmpresa->currentText());
    const QStringList conditions = VSDBQbeFrm->describe();
    info.facts << qMakePair(QStringLiteral("Condiciones"),
                            conditions.isEmpty() ? QStringLiteral("ninguna")
                                                 : conditions.join(QStringLiteral("; ")));
    info.facts << qMakePair(QStringLiteral("Usuario"), m_session.userCode());
    info.facts << qMakePair(QStringLiteral("Fecha"), QDateTime::currentDateTime().toString(
                                                         QStringLiteral("dd/MM/yyyy HH:mm")));
    return Scexcelexport::exportXlsx(ds, fields, path, info);
}

void TfrmFormaMaestro::exportRows()
{
    const bool semicolon = Scexcelexport::csvFormat().separator == u';';
    const QString xlsx = QStringLiteral("Libro de Excel (*.xlsx)");
    const QString csv = semicolon ? QStringLiteral("Texto separado por punto y coma, con coma "
                                                   "decimal (*.csv)")
                                  : QStringLiteral("Texto separado por comas, con punto decimal "
                                                   "(*.csv)");
    QSettings settings(QStringLiteral("Vorlix"), QStringLiteral("Vorlix"));
    // The folder is remembered separately for each program.
    const QString folderKey = m_session.program() + QStringLiteral("/carpetaExportar");
    QString folder = settings.value(folderKey).toString();
    // The remembered folder may have been deleted or be on a drive that is not there now; the
    // user's documents folder takes its place.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    QFileDialog dialog(this, QStringLiteral("Exportar las filas de la consulta"), folder);
    dialog.setObjectName(QStringLiteral("Exportar"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The name may still get its extension below: whether it exists is asked then.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // No default suffix: the dialog would add the first type's to a name typed for another.
    dialog.setNameFilters({xlsx, csv});
    // With the first type's extension, which the dialog changes when another type is chosen
    // (a name without one would lose what follows its last point: "S.A. 2026-01-15").
    dialog.selectFile(exportName() + QStringLiteral(".xlsx"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

    // A name typed with a known extension is of that type; otherwise the type chosen decides,
    // and its extension is added.
    QString path = dialog.selectedFiles().first();
    ExportFormat format =
        dialog.selectedNameFilter() == csv ? ExportFormat::Csv : ExportFormat::Xlsx;
    // With the CSV type chosen, "ventas" becomes "ventas.csv", but "ventas.xlsx" keeps its name
    // and is written as an Excel book. With the Excel type, "S.A. 2026" becomes "S.A. 2026.xlsx".
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        format = ExportFormat::Csv;
    else if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        format = ExportFormat::Xlsx;
    else
        path += format == ExportFormat::Csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    const QFileInfo file(path);
    // Asked about the final name, after any extension was added. Enter and a place where nobody
    // can answer both mean no, so an existing file is replaced only on an explicit yes.
    if (file.exists() &&
        !Application()->Confirm(QStringLiteral("El archivo %1 ya existe. ¿Lo reemplaza?")
                                    .arg(QDir::toNativeSeparators(path)),
                                false, false))
        return;
    // Stored before the export, so the chosen folder is remembered even if writing fails.
    settings.setValue(folderKey, file.absolutePath());
    // An exception from here goes to the guarded call in connectActions, which shows it; the
    // notice of success is then not set.
    const int rows = ExportTo(path, format);
    setNotice(rows == 1
                  ? QStringLiteral("Exportada 1 fila a %1").arg(file.fileName())
                  : QStringLiteral("Exportadas %1 filas a %2").arg(rows).arg(file.fileName()));
}

QString TfrmFormaMaestro::exportName()
{
    // Only a suggestion for the file dialog; "consulta" serves when the session has no program
    // name.
    return m_session.program().isEmpty() ? QStringLiteral("consulta") : m_session.program();
}

// Rewrites the status lines from the dataset's present state. It runs at each move, state change
// and controller signal, so it should stay cheap and must not itself move or change the dataset.
void TfrmFormaMaestro::updateStatus()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    if (!ds || !ds->Active()) {
        statusText(lblEstado, QStringLiteral("Inactivo"));
        statusText(lblAuditoria, QString());
        statusText(lblCondicion, QString());
        lblCondicion->hide();
        return;
    }
    // A window's own count may still be on its way: the line waits for it, the window does not.
    const QString total = (totalsPending() || !ds->RecordCountKnown()) && !ds->AllRowsFetched()
                              ? QStringLiteral("...")
                              : QString::number(rowTotal());
    QString state;
    switch (ds->state()) {
    case vxl::TDataSet::State::dsEdit:
        state = QStringLiteral("Editando registro %1 de %2").arg(ds->RecNo()).arg(total);
        break;
    case vxl::TDataSet::State::dsInsert:
        // A new record has no place among the rows yet, so no number is shown.
        state = QStringLiteral("Insertando registro nuevo");
        break;
    default:
        state = ds->IsEmpty() ? emptyQueryText()
                              : QStringLiteral("Registro %1 de %2").arg(ds->RecNo()).arg(total);
        break;
    }
    const int pending = ds->ChangeCount();
    if (pending) state += QStringLiteral("   ") + pendingText(pending);
    // A notice set on row 5 stays while row 5 is current and being browsed; moving to row 6 or
    // starting an edit clears it for good.
    if (ds->currentRow() != m_noticeRow || ds->state() != vxl::TDataSet::State::dsBrowse)
        m_notice.clear();
    if (!m_notice.isEmpty()) state += QStringLiteral("   ") + m_notice;
    statusText(lblEstado, state);
    const QStringList conditions = VSDBQbeFrm->describe(false);
    statusText(lblCondicion, conditions.isEmpty()
                                 ? QString()
                                 : (conditions.size() == 1 ? QStringLiteral("Condición: ")
                                                           : QStringLiteral("Condiciones: ")) +
                                       conditions.join(QStringLiteral("; ")));
    lblCondicion->setVisible(!conditions.isEmpty());
    // Both actions follow the count of pending changes, so with none there is nothing to apply or
    // discard from the menu or by key.
    actAplicar->setEnabled(pending > 0);
    actDescartar->setEnabled(pending > 0);
    vxl::TField *u = ds->FindField(QStringLiteral("act_usua"));
    vxl::TField *h = ds->FindField(QStringLiteral("act_hora"));
    vxl::TField *o = ds->FindField(QStringLiteral("act_esta"));
    // The audit line is written only when the dataset has all three fields. The codes "A" and "M"
    // are spelled out, and another code is shown as it is stored.
    if (u && h && o) {
        const QString op = o->AsString() == u"A"   ? QStringLiteral("Adición")
                           : o->AsString() == u"M" ? QStringLiteral("Modificación")
                                                   : o->AsString();
        statusText(lblAuditoria, QStringLiteral("Usuario: %1   Fecha: %2   Operación: %3")
                                     .arg(u->AsString(), h->AsString(), op));
    }
}

void TfrmFormaMaestro::CloseForUnload()
{
    vxl::TDataSet *ds = dtsFrm->DataSet();
    if (ds && ds->Active()) {
        // Settles a record still being edited before the changes are applied. guarded keeps a post
        // that fails from stopping the unload.
        guarded([&] { ds->CheckBrowseMode(); });
        ApplyChanges();
    }
    // Makes closeEvent and eventFilter skip ResolvePending, so that no question can hold up or
    // refuse the unload.
    m_closing = true;
    close();
    m_closing = false;
}

// The empty body leaves the key as it came, which eventFilter takes as nothing to do. Setting the
// key to null swallows it, and another character replaces it.
void TfrmFormaMaestro::FormKeyPress(QObject *, QChar &) {}

// Called by closeEvent once the close is agreed, not when the user refuses it.
void TfrmFormaMaestro::FormClose() {}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    // A refusal must ignore the event, or Qt would close the window with the changes still
    // pending. FormClose has not run at that point.
    if (!m_closing && !ResolvePending(QStringLiteral("Al cerrar"))) {
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmFormaMaestro::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

bool TfrmFormaMaestro::eventFilter(QObject *watched, QEvent *event)
{
    // Embedded in a host window, closing that window is closing this one.
    if (event->type() == QEvent::Close && watched == window() && window() != this && !m_closing) {
        // Only for a host window: when this window is its own top level, closeEvent asks, and
        // asking here too would put the question twice. Returning true keeps the refused event
        // from the host; false lets the host close as usual.
        if (!ResolvePending(QStringLiteral("Al cerrar"))) {
            event->ignore();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // The filter sees the events of the whole application. Only the focused control of this window
    // counts: a dialog opened from it has another top level, and an unhandled key passed on to
    // parent widgets would otherwise be treated again for each.
    if (!w || (w != this && !isAncestorOf(w)) || w->window() != window() || !w->hasFocus())
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    // Arrows and function keys carry no single character and go on untouched, as do Ctrl and Alt
    // combinations, which are shortcuts.
    if (ke->text().size() != 1 || (ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
    // Both Enter keys are handed on as character 13, so FormKeyPress has one value to compare
    // with.
    const QChar original = enter ? QChar(13) : ke->text().at(0);
    QChar key = original;
    bool handled = false;
    guarded([&] {
        FormKeyPress(this, key);
        handled = true;
    });
    // If FormKeyPress threw, its error has been shown and the key goes on to the control as typed.
    if (!handled || key == original) return false;
    if (key.isNull()) return true;
    // The key was replaced: deliver the new character instead.
    QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(key));
    // The new event passes through this filter again: an "a" made "A" comes back as "A", is left
    // unchanged the second time, and so reaches the control. Returning true drops the original
    // key.
    QCoreApplication::sendEvent(w, &replaced);
    return true;
}

void TfrmFormaMaestro::CambiarTamano(int a, int b)
{
    resize(a, b);
}

void TfrmFormaMaestro::CambiarAltura(int height)
{
    resize(width(), height);
}
