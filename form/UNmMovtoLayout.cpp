// The controls of the movement window, their captions, fields and tab order.
#include "UNmMovto.h"

#include "data/DNmMovto.h"
#include "data/MovementColumns.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>

namespace
{

// Creates the window's controls, binds them to their fields and only then arranges, sizes and
// chains them, so a control must exist before the later steps that name it. Edits, combo boxes and
// radio groups read and write through the one data source dtsFrm and so follow the same current
// record, while the lookup and note buttons hold the query QryNmMovto directly. The three helpers
// set what controls of a kind have in common; textWidth measures a sample text for the code and
// amount fields. buildLayout ends with the grid's columns and colours and the printing
// connections.
QLabel *label(const char *name, const char *caption, QWidget *parent)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The parent owns the edit and must be the box whose grid will hold it. The buddy may be null, as
// for DBEdit1, which shares the caption of the code field beside it.
vxl::TDBEdit *edit(const char *name, const char *field, vxl::TDataSource *source, QWidget *parent,
                   QLabel *buddy)
{
    auto *e = new vxl::TDBEdit(parent, QString::fromLatin1(name));
    e->setDataSource(source);
    e->setDataField(QString::fromLatin1(field));
    if (buddy) buddy->setBuddy(e);
    return e;
}

// The width a line edit needs to show the sample text whole, frame and margins included.
int textWidth(QLineEdit *edit, const QString &sample)
{
    // initFrom copies the widget's state, font metrics and palette but not the frame's thickness,
    // so lineWidth is filled in by hand; left at zero, the style would reserve no room for the
    // frame and cut the sample short.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins margins = edit->textMargins();
    // 2 x 2: the line edit's own horizontal margin on each side, as its size hint counts it.
    const int text =
        edit->fontMetrics().horizontalAdvance(sample) + margins.left() + margins.right() + 4;
    // The style adds its frame to the text size and only the width of the answer is used. With a
    // sample 60 pixels wide, no text margins and a frame of 2, text is 64 and a style that adds
    // just the frame returns 68.
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, edit->height()), edit)
        .width();
}

// Gives a lookup button its hint, look, query and database name, but no SQL: the statement depends
// on the company, so the click handlers write it just before the list opens. Without the data
// module the button is still built, with a null DataSet. Passing false for flat keeps the button's
// raised border, as VPFNmUnest does.
TVPField *lookupButton(const char *name, const char *hint, QWidget *parent, bool flat = true)
{
    auto *b = new TVPField(parent, QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    b->setAutoRaise(flat);
    b->DataSet = DtmNmMovto ? DtmNmMovto->QryNmMovto : nullptr;
    b->DataBaseName = QStringLiteral("DBVorlix");
    return b;
}

} // namespace

void TFrmNmMovto::buildLayout()
{
    QWidget *box = ScBFrmContent;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    Label1 = label("Label1", "Fecha Proceso", box);
    DBEdtfec_proc = edit("DBEdtfec_proc", "fec_proc", dtsFrm, box, Label1);
    VsFecha1 = new TVsFecha(box, QStringLiteral("VsFecha1"));
    VsFecha1->setToolTip(QStringLiteral("Fecha"));
    VsFecha1->setDatField(QStringLiteral("fec_proc"));
    VsFecha1->setDataSource(dtsFrm);
    Lblcod_cuen = label("Lblcod_cuen", "Cuenta", box);
    DBEdtcod_cuen = edit("DBEdtcod_cuen", "cod_cuen", dtsFrm, box, Lblcod_cuen);
    VNotas1 = new TVNotas(box, QStringLiteral("VNotas1"));
    VNotas1->setToolTip(QStringLiteral("Notas Vorlix"));
    VNotas1->setDataSet(DtmNmMovto ? DtmNmMovto->QryNmMovto : nullptr);
    VNotas1->setCampo(QStringLiteral("cod_cuen"));
    VNotas1->setTituloForma(QStringLiteral("Movimiento Contable"));
    VNotas1->setForma(QStringLiteral("FrmNmMovto"));
    VNotas1->setServidor(DCOMCnction);
    VNotas1->company = [this] { return session().company(); };
    Label2 = label("Label2", "Nombre Cuenta", box);
    DBEDtfNmbCuentas = edit("DBEDtfNmbCuentas", "DtfNmbCuentas", dtsFrm, box, Label2);
    VPFNmCtaco = lookupButton("VPFNmCtaco", "Lupa de Ayuda Cuentas", box);
    VPFNmCtaco->Variables.add(QStringLiteral("cod_cuen"));
    VPFNmCtaco->Destino.add(QStringLiteral("cod_cuen"));
    VPFNmCtaco->Titulo = QStringLiteral(" Lista de Cuentas");
    VPFNmCtaco->Titulos.assign({QStringLiteral("Cuenta"), QStringLiteral("Nombre de la Cuenta")});

    Lblcod_ccos = label("Lblcod_ccos", "Centro Costo", box);
    DBEdtcod_ccos = edit("DBEdtcod_ccos", "cod_ccos", dtsFrm, box, Lblcod_ccos);
    Label3 = label("Label3", "Nombre Centro Costo", box);
    DBEDtfNmbCcos = edit("DBEDtfNmbCcos", "DtfNmbCcos", dtsFrm, box, Label3);
    VPFGnCcost = lookupButton("VPFGnCcost", "Lupa de Ayuda Centros de Costo", box);
    VPFGnCcost->Variables.add(QStringLiteral("cod_ccos"));
    VPFGnCcost->Destino.add(QStringLiteral("cod_ccos"));
    VPFGnCcost->Titulo = QStringLiteral(" Lista de Centros de Costo");
    VPFGnCcost->Titulos.assign(
        {QStringLiteral("Centro de Costo"), QStringLiteral("Nombre del Centro de Costo")});

    Label9 = label("Label9", "Detalle", box);
    DBEdtdes_deta = edit("DBEdtdes_deta", "des_deta", dtsFrm, box, Label9);
    Lblnit_terc = label("Lblnit_terc", "Nit Tercero", box);
    DBEdtnit_terc = edit("DBEdtnit_terc", "nit_terc", dtsFrm, box, Lblnit_terc);

    GroupBox2 = new QGroupBox(QStringLiteral("  Detalle  "), box);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *g2 = new QGridLayout(GroupBox2);
    Lblcod_conc = label("Lblcod_conc", "Concepto", GroupBox2);
    DBEdtcod_conc = edit("DBEdtcod_conc", "cod_conc", dtsFrm, GroupBox2, Lblcod_conc);
    NBConceptos = new vxl::TNotebook(GroupBox2, QStringLiteral("NBConceptos"));
    QWidget *nomina = NBConceptos->addPage(QStringLiteral("Nomina"));
    QWidget *parafiscal = NBConceptos->addPage(QStringLiteral("Parafiscal"));
    NBConceptos->addPage(QStringLiteral("Seguridad Social"));
    DBLkpCmbBxDtfNmbConcepto =
        new vxl::TDBLookupComboBox(nomina, QStringLiteral("DBLkpCmbBxDtfNmbConcepto"));
    DBLkpCmbBxDtfNmbConcepto->setDataSource(dtsFrm);
    DBLkpCmbBxDtfNmbConcepto->setDataField(QStringLiteral("DtfNmbConcepto"));
    (new QHBoxLayout(nomina))->addWidget(DBLkpCmbBxDtfNmbConcepto);
    nomina->layout()->setContentsMargins(0, 0, 0, 0);
    DBLookupComboBox1 = new vxl::TDBLookupComboBox(parafiscal, QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setDataSource(dtsFrm);
    DBLookupComboBox1->setDataField(QStringLiteral("DtfNmbParaf"));
    (new QHBoxLayout(parafiscal))->addWidget(DBLookupComboBox1);
    parafiscal->layout()->setContentsMargins(0, 0, 0, 0);
    Label6 = label("Label6", "Nivel 1", GroupBox2);
    DBEdtcod_niv1 = edit("DBEdtcod_niv1", "cod_niv1", dtsFrm, GroupBox2, Label6);
    DBEdit1 = edit("DBEdit1", "DtfNmbNivel1", dtsFrm, GroupBox2, nullptr);
    VPField1 = lookupButton("VPField1", "Lupa", GroupBox2);
    VPField1->Variables.add(QStringLiteral("rmt_aniv"));
    VPField1->Valores.add(QStringLiteral("rmt_aniv"));
    VPField1->Destino.add(QStringLiteral("cod_niv1"));
    VPField1->Titulo = QStringLiteral(" Lista de Nivel");
    VPField1->Titulos.assign(
        {QStringLiteral("Codigo"), QStringLiteral("Nombre"), QStringLiteral("Consecutivo")});
    Lblcod_unes = label("Lblcod_unes", "Unidad", GroupBox2);
    DBEdtcod_unes = edit("DBEdtcod_unes", "cod_unes", dtsFrm, GroupBox2, Lblcod_unes);
    Label4 = label("Label4", "Nombre Unidad", GroupBox2);
    DBEDtfNmbUnidades = edit("DBEDtfNmbUnidades", "DtfNmbUnidades", dtsFrm, GroupBox2, Label4);
    VPFNmUnest = lookupButton("VPFNmUnest", "Lupa de Ayuda Unidades", GroupBox2, false);
    VPFNmUnest->Variables.add(QStringLiteral("cod_unes"));
    VPFNmUnest->Destino.add(QStringLiteral("cod_unes"));
    VPFNmUnest->Titulo = QStringLiteral(" Lista de Unidades");
    VPFNmUnest->Titulos.assign({QStringLiteral("Unidad"), QStringLiteral("Nombre de la Unidad")});
    g2->addWidget(Lblcod_conc, 0, 0);
    g2->addWidget(DBEdtcod_conc, 0, 1);
    g2->addWidget(NBConceptos, 0, 2, 1, 3);
    g2->addWidget(Label6, 1, 0);
    g2->addWidget(DBEdtcod_niv1, 1, 1);
    g2->addWidget(DBEdit1, 1, 2, 1, 2);
    g2->addWidget(VPField1, 1, 4);
    g2->addWidget(Lblcod_unes, 2, 0);
    g2->addWidget(DBEdtcod_unes, 2, 1);
    g2->addWidget(Label4, 2, 2);
    g2->addWidget(DBEDtfNmbUnidades, 2, 3);
    g2->addWidget(VPFNmUnest, 2, 4);

    GroupBox1 = new QGroupBox(QStringLiteral("Transacción"), box);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *g1 = new QGridLayout(GroupBox1);
    Label8 = label("Label8", "Valor", GroupBox1);
    DBEdtval_tran = edit("DBEdtval_tran", "val_tran", dtsFrm, GroupBox1, Label8);
    DBRdGrpnat_tran = new vxl::TDBRadioGroup(GroupBox1, QStringLiteral("DBRdGrpnat_tran"));
    DBRdGrpnat_tran->setTitle(QStringLiteral("  Naturaleza"));
    DBRdGrpnat_tran->setDataSource(dtsFrm);
    DBRdGrpnat_tran->setDataField(QStringLiteral("nat_tran"));
    DBRdGrpnat_tran->setItems({QStringLiteral("Débito"), QStringLiteral("Crédito")},
                              {QStringLiteral("D"), QStringLiteral("C")}, 2);
    g1->addWidget(Label8, 0, 0);
    g1->addWidget(DBEdtval_tran, 0, 1);
    g1->addWidget(DBRdGrpnat_tran, 1, 0, 1, 2);

    DBRdGrptip_apli = new vxl::TDBRadioGroup(box, QStringLiteral("DBRdGrptip_apli"));
    DBRdGrptip_apli->setTitle(QStringLiteral("  Tipo Aplicación  "));
    DBRdGrptip_apli->setDataSource(dtsFrm);
    DBRdGrptip_apli->setDataField(QStringLiteral("tip_apli"));
    DBRdGrptip_apli->setItems({QStringLiteral("Nómina"), QStringLiteral("Parafiscal"),
                               QStringLiteral("Provision"), QStringLiteral("Seguridad Social"),
                               QStringLiteral("Otros")},
                              {QStringLiteral("N"), QStringLiteral("A"), QStringLiteral("P"),
                               QStringLiteral("S"), QStringLiteral("O")},
                              2);
    DBRdGrptip_apli->OnChange = [this](QObject *sender) {
        guarded([&] { DBRdGrptip_apliChange(sender); });
    };

    // Three rows of codes and names above the three boxes. Labels and codes keep the width
    // their text needs; the names take what is left, so everything shows at the window's own
    // size (815 pixels) and a wider window widens the names.
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DBEdtfec_proc, 0, 1);
    grid->addWidget(VsFecha1, 0, 2);
    grid->addWidget(Lblcod_cuen, 0, 3);
    grid->addWidget(DBEdtcod_cuen, 0, 4);
    grid->addWidget(VNotas1, 0, 5);
    grid->addWidget(Label2, 0, 6);
    grid->addWidget(DBEDtfNmbCuentas, 0, 7);
    grid->addWidget(VPFNmCtaco, 0, 8);
    grid->addWidget(Lblcod_ccos, 1, 0);
    grid->addWidget(DBEdtcod_ccos, 1, 1, Qt::AlignLeft);
    grid->addWidget(Label3, 1, 6);
    grid->addWidget(DBEDtfNmbCcos, 1, 7);
    grid->addWidget(VPFGnCcost, 1, 8);
    // The detail grows with the window beside the third party's number, as the names do.
    grid->addWidget(Label9, 2, 0);
    auto *detail = new QHBoxLayout;
    detail->setSpacing(6);
    detail->addWidget(DBEdtdes_deta, 1);
    detail->addWidget(Lblnit_terc);
    detail->addWidget(DBEdtnit_terc);
    grid->addLayout(detail, 2, 1, 1, 8);
    // Past the length of their longest value the fields stop growing; the rest of a wide
    // window is left empty at the right.
    // Names take the width first; only past their longest text does the rest go to the empty
    // column at the right, so the help buttons stay beside them.
    grid->setColumnStretch(7, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 9);
    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(6);
    boxes->addWidget(GroupBox2, 1);
    boxes->addWidget(GroupBox1);
    boxes->addWidget(DBRdGrptip_apli);
    boxes->addStretch(0);
    grid->addLayout(boxes, 3, 0, 1, 10);
    grid->setRowStretch(4, 1);
    g2->setContentsMargins(6, 4, 6, 4);
    g2->setVerticalSpacing(4);
    g2->setColumnStretch(3, 1);
    g1->setContentsMargins(6, 4, 6, 4);
    g1->setVerticalSpacing(4);
    // Codes and amounts as wide as their longest value: a small integer has up to five digits
    // and a sign, a date ten characters, an amount its display text.
    const QList<QPair<QLineEdit *, QString>> widths = {
        {DBEdtfec_proc, QStringLiteral("00/00/0000")},
        {DBEdtcod_cuen, QStringLiteral("0000000000")},
        {DBEdtcod_ccos, QStringLiteral("-00000")},
        {DBEdtcod_conc, QStringLiteral("-00000")},
        {DBEdtcod_niv1, QStringLiteral("-00000")},
        {DBEdtcod_unes, QStringLiteral("-00000")},
        {DBEdtnit_terc, QStringLiteral("0000000000000")},
        {DBEdtval_tran, QStringLiteral("$ 0.000.000.000,00")}};
    for (const auto &w : widths)
        w.first->setFixedWidth(textWidth(w.first, w.second));
    for (QWidget *w :
         {static_cast<QWidget *>(DBEDtfNmbCuentas), static_cast<QWidget *>(DBEDtfNmbCcos),
          static_cast<QWidget *>(DBEDtfNmbUnidades), static_cast<QWidget *>(DBEdit1),
          static_cast<QWidget *>(NBConceptos)})
        w->setMinimumWidth(90);
    // Names and the detail as wide as their field's longest text at most.
    const auto longest = [](vxl::TDBEdit *e) {
        const vxl::TField *f =
            DtmNmMovto ? DtmNmMovto->QryNmMovto->FindField(e->link()->DataField()) : nullptr;
        return textWidth(e, QString(f ? std::max(f->Size(), 10) : 40, u'n'));
    };
    for (vxl::TDBEdit *e :
         {DBEDtfNmbCuentas, DBEDtfNmbCcos, DBEDtfNmbUnidades, DBEdit1, DBEdtdes_deta})
        e->setMaximumWidth(longest(e));
    NBConceptos->setMaximumWidth(longest(DBEDtfNmbUnidades));

    // Tab order as the resource sets it, the group boxes' controls in their turn.
    const QList<QWidget *> order = {DBEdtfec_proc,
                                    DBEdtcod_cuen,
                                    DBEDtfNmbCuentas,
                                    DBEdtcod_ccos,
                                    DBEDtfNmbCcos,
                                    DBEdtdes_deta,
                                    DBEdtnit_terc,
                                    DBEdtcod_conc,
                                    DBLkpCmbBxDtfNmbConcepto,
                                    DBLookupComboBox1,
                                    DBEdtcod_niv1,
                                    DBEdit1,
                                    DBEdtcod_unes,
                                    DBEDtfNmbUnidades,
                                    DBEdtval_tran,
                                    DBRdGrpnat_tran->button(0),
                                    DBRdGrpnat_tran->button(1)};
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    for (int i = 0; i < 5; ++i)
        QWidget::setTabOrder(i == 0 ? DBRdGrpnat_tran->button(1) : DBRdGrptip_apli->button(i - 1),
                             DBRdGrptip_apli->button(i));
    for (QWidget *w : {static_cast<QWidget *>(VsFecha1), static_cast<QWidget *>(VNotas1)})
        w->setFocusPolicy(Qt::NoFocus);

    // Maximised, the names and the detail take the room the window gives.
    DBGFrm->setFillsWidth(true);
    // Nature and application type read as the detail panel words them; a movement without a
    // nature (which neither Débitos nor Créditos counts) is marked.
    DBGFrm->setWords(QStringLiteral("nat_tran"), DBRdGrpnat_tran->Values(),
                     DBRdGrpnat_tran->Items(), QStringLiteral("Sin naturaleza"));
    DBGFrm->setWords(QStringLiteral("tip_apli"), DBRdGrptip_apli->Values(),
                     DBRdGrptip_apli->Items());
    DBGFrm->setColumns(MovementColumns::gridColumns());
    // The ledger's pale yellow rows, as colours of the grid's own palette (a style sheet would
    // send every cell, title and scroll bar of the grid through the style sheet's painting).
    // The grid lines are drawn from the window colour; the titles and scroll bars keep theirs.
    const QPalette plain = DBGFrm->palette();
    QPalette rows = plain;
    rows.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    rows.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
    rows.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF4, 0xD4));
    DBGFrm->setPalette(rows);
    QPalette own = plain;
    own.setColor(QPalette::Window, plain.color(QPalette::Window));
    for (QWidget *part : DBGFrm->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (part != DBGFrm->viewport()) part->setPalette(own);
    VNvgdrFrm->setHints({});
    NotasVorlix->setTituloForma(QStringLiteral("Movimiento Contable"));
    NotasVorlix->setForma(QStringLiteral("FrmNmMovto"));
    NotasVorlix->setCampo(QStringLiteral("cod_cuen"));
    connectPrinting();
    connectImport();
}
