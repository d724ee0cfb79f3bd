/*
 * Shows the rows of a lookup statement in one shared modal dialog and hands the chosen row back to
 * the caller. RunLookup stores a button's settings and passes its lists to PrepareAndShowLookup,
 * which binds the session values, runs the statement with a condition no row meets and then shows
 * the dialog. FormShow runs the real query or starts the query window, and fills the column list.
 * Typing moves the grid by a partial-key search; accepting copies the row into FValores and the
 * destination fields. Launch and dialog share the globals below, so they describe one lookup at a
 * time.
 */
#include "DLLUFORM.h"

#include "host/base/ModuleUnits.h"
#include "host/base/Session.h"
#include "host/base/Ugnnorma.h"
#include "host/ctl/IconCache.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>

// Filled through registerUnit and reused from one lookup to the next, so the form has to be
// created before RunLookup or PrepareAndShowLookup is called.
TCaptura *Captura = nullptr;
TVPField *CurrentLookupField = nullptr;
// Borrowed from the caller's title list, not owned; FormShow and CdsTmpAfterOpen read it.
vxl::TStringList *CurrentTitles = nullptr;
bool AcceptedByDoubleClick = false;
// The search box text as it stood before the last printable key; edtBusquedaChange puts it back
// when the new text does not convert to the column's type.
QString SearchText;

namespace
{

QLabel *label(const char *name, const char *caption, QWidget *parent, int x, int y)
{
    auto *l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    l->adjustSize();
    return l;
}

QPushButton *button(const char *name, const char *caption, QStyle::StandardPixmap icon,
                    QWidget *parent, int y)
{
    auto *b =
        new QPushButton(IconCache::standard(parent->style(), icon), QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(8, y, 129, 30);
    // In a QDialog a focused auto-default button takes over Enter; with this off, Enter stays with
    // the button that buildLayout makes the default.
    b->setAutoDefault(false);
    return b;
}

// On these Qt platforms nobody can see or close a modal box, so showMessage asks here before it
// opens one.
bool headless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

} // namespace

TCaptura::TCaptura(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Captura"));
    vxl::useUnshapedText(this);
    setWindowTitle(QStringLiteral("Captura"));
    setModal(true);
    // A dialog border without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);
    buildLayout();

    // The handlers are attached only after buildLayout because they use widgets it creates:
    // Datos1DataChange touches BitBtnAceptar, which is made later than the moment Datos1 receives
    // its data set.
    CdsTmp->AfterOpen = [this](vxl::TDataSet *ds) { CdsTmpAfterOpen(ds); };
    Datos1->OnDataChange = [this](QObject *sender, vxl::TField *field) {
        Datos1DataChange(sender, field);
    };
    Datos1->OnStateChange = [this](QObject *sender) { Datos1DataChange(sender, nullptr); };
    CmbCampos->OnClick = [this](QObject *sender) { CmbCamposClick(sender); };
    // textChanged also fires for setText and clear, so m_restoring mutes the changes that must not
    // start a search. The initial text and the value button set the box with the flag off, and
    // that is what runs their search.
    connect(edtBusqueda, &QLineEdit::textChanged, this, [this] {
        if (!m_restoring) guarded([this] { edtBusquedaChange(edtBusqueda); });
    });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton1Click(SpeedButton1); }); });
    connect(BitBtnAceptar, &QPushButton::clicked, this, [this] {
        // The button's modal result closes the dialog whatever the handler did.
        guarded([this] { BitBtnAceptarClick(BitBtnAceptar); });
        done(1);
    });
    // PrepareAndShowLookup reads 1 as accepted; 2 counts as cancelled unless AcceptedByDoubleClick
    // is set.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { DBGrid1DblClick(DBGrid1); }); });
    // The filter gets each key before the line edit does, which lets eventFilter save the text
    // while it is still unchanged.
    edtBusqueda->installEventFilter(this);
}

TCaptura::~TCaptura()
{
    // The global is cleared only when it points at this instance, so destroying another TCaptura
    // leaves it alone.
    if (Captura == this) Captura = nullptr;
}

void TCaptura::buildLayout()
{
    Label3 = label("Label3", "Campo", this, 13, 7);
    CmbCampos = new TVsCmbCodigo(this, QStringLiteral("CmbCampos"));
    CmbCampos->setGeometry(13, 23, 190, 24);
    CmbCampos->setDropDownCount(15);
    Label4 = label("Label4", "Busqueda Incremental", this, 203, 7);
    edtBusqueda = new QLineEdit(this);
    vxl::shapeAsTyped(edtBusqueda);
    edtBusqueda->setObjectName(QStringLiteral("edtBusqueda"));
    edtBusqueda->setGeometry(203, 23, 356, 24);
    Label5 = label("Label5", "Busqueda por Valor", this, 560, 7);
    edtValor = new QLineEdit(this);
    vxl::shapeAsTyped(edtValor);
    edtValor->setObjectName(QStringLiteral("edtValor"));
    edtValor->setGeometry(560, 23, 121, 24);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(681, 19, 28, 28);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setIcon(IconCache::standard(style(), QStyle::SP_FileDialogContentsView));
    SpeedButton1->setToolTip(QStringLiteral("Buscar el valor"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    CdsTmp = new SClientDataSet(this, QStringLiteral("CdsTmp"));
    CdsTmp->setProviderName(QStringLiteral("DtsPTemporal"));
    Datos1 = new vxl::TDataSource(this, QStringLiteral("Datos1"));
    Datos1->setDataSet(CdsTmp);

    DBGrid1 = new TVorlixDBgrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(13, 50, 546, 327);
    DBGrid1->setDataSource(Datos1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setShowGrid(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The names take the grid's width beyond what the codes need.
    DBGrid1->setFillsWidth(true);
    DBGrid1->verticalHeader()->setVisible(true); // the indicator column
    QPalette colours = DBGrid1->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::AlternateBase, colours.color(QPalette::ToolTipBase));
    DBGrid1->setPalette(colours);
    DBGrid1->setAlternatingRowColors(true);

    VNavegador1 = new TVNavegador(this, QStringLiteral("VNavegador1"));
    // This relies on the order of the Button enum: everything from nbInsert through nbRefresh is
    // hidden, and a button added inside that range would be hidden too.
    for (int b = TVNavegador::nbInsert; b <= TVNavegador::nbRefresh; ++b)
        VNavegador1->button(TVNavegador::Button(b))->hide();
    VNavegador1->setDataSource(Datos1);
    VNavegador1->move(291, 378);
    VNavegador1->adjustSize();

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setGeometry(565, 50, 145, 148);
    BitBtnAceptar = button("BitBtnAceptar", "Aceptar", QStyle::SP_DialogOkButton, Panel2, 6);
    BitBtnAceptar->setDefault(true);
    BitBtn2 = button("BitBtn2", "Cancelar", QStyle::SP_DialogCancelButton, Panel2, 41);
    VSDBQbe1 = new TVSDBQbe(Panel2, QStringLiteral("VSDBQbe1"));
    VSDBQbe1->setText(QStringLiteral("Query     "));
    VSDBQbe1->setToolTip(QStringLiteral("Query By Example"));
    VSDBQbe1->setGeometry(8, 76, 129, 30);
    VSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    VSDBQbe1->setIcon(IconCache::standard(style(), QStyle::SP_FileDialogDetailedView));
    VSDBQbe1->PermiteFiltro = false;
    VSDBQbe1->show();
    BitBtn3 = button("BitBtn3", "Ayuda", QStyle::SP_DialogHelpButton, Panel2, 111);

    LblVersion = label("LblVersion", "", this, 13, 386);

    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(CmbCampos, edtBusqueda);
    setTabOrder(edtBusqueda, edtValor);
    setTabOrder(edtValor, DBGrid1);
    setTabOrder(DBGrid1, BitBtnAceptar);
    setTabOrder(BitBtnAceptar, BitBtn2);
    setTabOrder(BitBtn2, VSDBQbe1);
    setTabOrder(VSDBQbe1, BitBtn3);
}

// A sink takes the message first, then stderr on a platform without a screen, and only then a box.
// The error flag changes nothing but the kind of box.
void TCaptura::showMessage(const QString &text, bool error)
{
    if (m_sink) {
        m_sink(text);
        return;
    }
    if (headless()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    if (error)
        QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
    else
        QMessageBox::information(this, windowTitle(), text);
}

// The same dialog is shown again for later lookups, so FormShow rebuilds its state on each show
// instead of the constructor doing it once.
void TCaptura::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guarded([this] { FormShow(this); });
    edtBusqueda->setFocus(Qt::OtherFocusReason);
}

// Returning true keeps a key from the search box, false lets the box handle it as usual. Only the
// movement keys are held back.
bool TCaptura::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != edtBusqueda || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *ke = static_cast<QKeyEvent *>(event);
    // The arrows move in the grid while the typing stays in the search box.
    int move = 0;
    switch (ke->key()) {
    case Qt::Key_Up:
        move = -1;
        break;
    case Qt::Key_Down:
        move = 1;
        break;
    // A page is the number of default-height rows that fit the viewport, at least 1: a viewport of
    // 300 with rows of 24 gives 300 / 24 = 12. Without the minimum, a viewport lower than one row
    // would give 0 and the key would fall through to the box.
    case Qt::Key_PageUp:
        move = -qMax(1, DBGrid1->viewport()->height() /
                            DBGrid1->verticalHeader()->defaultSectionSize());
        break;
    case Qt::Key_PageDown:
        move = qMax(1, DBGrid1->viewport()->height() /
                           DBGrid1->verticalHeader()->defaultSectionSize());
        break;
    default:
        break;
    }
    if (move != 0) {
        if (CdsTmp->Active()) guarded([&] { CdsTmp->MoveBy(move); });
        return true;
    }
    // Keys without printable text, such as Backspace, leave SearchText as it was.
    if (!ke->text().isEmpty() && ke->text().at(0).isPrint()) {
        QChar key = ke->text().at(0);
        edtBusquedaKeyPress(edtBusqueda, key);
    }
    return false;
}

// Order matters here: the query step comes before the column list is read from CdsTmp, and the
// initial search comes last because it needs both the rows and the selected column.
void TCaptura::FormShow(QObject *)
{
    VSDBQbe1->setAutoRaise(false);
    const QDate today = QDate::currentDate();
    // The version text comes from the current date: a two-digit year, then ".0 " and the full
    // year, so any day in 2031 shows "Versión 31.0 2031". The label was sized for an empty text,
    // hence the new adjustSize.
    LblVersion->setText(QStringLiteral("Versión ") + today.toString(QStringLiteral("yy")) +
                        QStringLiteral(".0 ") + today.toString(QStringLiteral("yyyy")));
    LblVersion->adjustSize();
    // Set by RunLookup when the button's Tag is 0: the query runs at once without a further
    // condition. Otherwise the user is taken to the query window first.
    if (FBoAbrir)
        VSDBQbe1->Kquery(QString());
    else
        // Once the dialog is on screen, so that the query window opens over it.
        QTimer::singleShot(0, VSDBQbe1, [q = VSDBQbe1] {
            // The dialog may already be closed when the timer fires; the button is then hidden and
            // no query window opens.
            if (q->isVisible()) q->click();
        });
    CmbCampos->Clear();
    // The combo keeps the field name as its code and shows the title beside it or, past the end of
    // a short title list, the name again. Searches use the code, so titles never affect them.
    const bool titles = CurrentTitles && CurrentTitles->count() > 0;
    for (int i = 0; i < CdsTmp->FieldCount(); ++i) {
        const QString name = CdsTmp->Fields(i)->FieldName();
        CmbCampos->Add(name, titles && i < CurrentTitles->count() ? (*CurrentTitles)[i] : name);
    }
    vxl::shapeForItems(CmbCampos);
    CmbCampos->setItemIndex(CmbCampos->count() > 0 ? 0 : -1);
    m_restoring = true;
    edtBusqueda->clear();
    m_restoring = false;
    edtValor->clear();
    // The text is used once: it is emptied below so that a later show does not repeat the search.
    if (!FBusquedaInicial.isEmpty()) {
        // The search runs on the column the lookup takes, when the statement has it.
        const QString taken = FVariables.count() > 0 ? vxl::trim(FVariables[0]) : QString();
        // indexOf with a regular expression wants the whole code to match, and escape makes the
        // name literal, so "cod" does not pick "cod_cuen" while "COD_CUEN" does. With no match the
        // first column stays selected.
        const int column = CmbCampos->Codigos().indexOf(QRegularExpression(
            QRegularExpression::escape(taken), QRegularExpression::CaseInsensitiveOption));
        if (column >= 0) CmbCampos->setItemIndex(column);
        // Should the initial text not convert to the column's type, edtBusquedaChange restores
        // this empty text rather than one left from an earlier lookup.
        SearchText.clear();
        edtBusqueda->setText(FBusquedaInicial);
        FBusquedaInicial.clear();
    }
}

// Titles are matched to fields by position, so they are applied only when both counts agree;
// otherwise the message is shown and the labels stay as they are. An empty list means no titles
// were asked for and is no error.
void TCaptura::CdsTmpAfterOpen(vxl::TDataSet *ds)
{
    if (CurrentTitles && CurrentTitles->count() > 0) {
        if (CurrentTitles->count() != ds->FieldCount())
            showMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        else
            for (int i = 0; i < ds->FieldCount(); ++i)
                ds->Fields(i)->setDisplayLabel((*CurrentTitles)[i]);
    }
    // The grid lays its columns out anew with the labels just set.
    if (ds->FieldCount() > 0)
        emit DBGrid1->dataModel()->headerDataChanged(Qt::Horizontal, 0, ds->FieldCount() - 1);
    // Resizing to the current size would cause no resize event, so the width goes up one pixel and
    // back, leaving the grid's size as it was.
    DBGrid1->resize(DBGrid1->width() + 1, DBGrid1->height());
    DBGrid1->resize(DBGrid1->width() - 1, DBGrid1->height());
}

// Serves both data and state changes and ignores its arguments. Aceptar is enabled only while
// there is a row to take, since BitBtnAceptarClick reads the current row without checking for one.
void TCaptura::Datos1DataChange(QObject *, vxl::TField *)
{
    BitBtnAceptar->setEnabled(CdsTmp->Active() && !CdsTmp->IsEmpty());
}

// Walks FVariables and FDestino in parallel: line i names the query column to read and the
// destination field to write. With FVariables "cod_cuen" and FDestino "cod_cta", the current row's
// COD_CUEN goes into FValores and then into COD_CTA. A faulty line ends the walk with a message;
// lines before it have already been applied.
void TCaptura::BitBtnAceptarClick(QObject *)
{
    if (FVariables.count() == 0) {
        showMessage(QStringLiteral("[Error en VARIABLES][No hay variables definidas ]"));
        return;
    }
    for (int i = 0; i < FVariables.count(); ++i) {
        const QString number = QString::number(i + 1);
        const QString name = vxl::trim(FVariables[i]).toUpper();
        if (name.isEmpty()) {
            showMessage(QStringLiteral("[Error en VARIABLES][Linea (%1) vacia ]").arg(number));
            return;
        }
        FVariables.setStrings(i, name);
        vxl::TField *column = nullptr;
        // With a destination, a missing column is reported in the dialog's own message; without
        // one, the lookup by name is left to FieldByName.
        if (FDataSet) {
            for (int f = 0; f < CdsTmp->FieldCount() && !column; ++f)
                if (vxl::trim(CdsTmp->Fields(f)->FieldName()).toUpper() == name)
                    column = CdsTmp->Fields(f);
            if (!column) {
                showMessage(
                    QStringLiteral("[Error en VARIABLES][no existe variable <%1> en Query ]")
                        .arg(name));
                return;
            }
        } else {
            column = CdsTmp->FieldByName(name);
        }
        // The value is collected before the destination is looked at, so the result list is filled
        // even when there is no data set or it is not being edited.
        const QString value = column->AsString();
        FValores.add(value);
        if (!FDataSet) continue;

        const QString target = i < FDestino.count() ? vxl::trim(FDestino[i]).toUpper() : QString();
        if (target.isEmpty()) {
            showMessage(QStringLiteral("[Error en DESTINO][Linea (%1) vacia ]").arg(number));
            return;
        }
        FDestino.setStrings(i, target);
        // Destination fields are written only while the data set is editing or inserting; in other
        // states the loop goes on just to collect and check the remaining lines.
        const vxl::TDataSet::State state = FDataSet->state();
        if (state != vxl::TDataSet::State::dsEdit && state != vxl::TDataSet::State::dsInsert)
            continue;
        // The button may also want the value of one more column, which need not be among
        // FVariables. An unknown column is reported, but the destination field is still written.
        if (TVPField *b = CurrentLookupField) {
            const QString lookUp = vxl::trim(b->LookUpField);
            if (lookUp.isEmpty()) {
                b->LookUpValue.clear();
            } else if (vxl::TField *f = CdsTmp->FindField(lookUp)) {
                b->LookUpValue = f->AsString();
            } else {
                showMessage(QStringLiteral(" Error de parametrización de componente [%1] campo "
                                           "LookUpField [%2] no encontrado en query de consulta ")
                                .arg(b->objectName(), b->LookUpField),
                            true);
            }
        }
        vxl::TField *destination = FDataSet->FieldByName(target);
        // The tag reads 1000 higher for the length of the write, so a tag of 5 is 1005 to any code
        // the assignment triggers. It is put back on both the normal and the throwing path;
        // otherwise the offset would add up with each lookup.
        const int tag = destination->Tag();
        destination->setTag(tag + 1000);
        try {
            destination->setAsString(value);
        } catch (...) {
            destination->setTag(tag);
            throw;
        }
        destination->setTag(tag);
    }
}

// A double click on an empty or closed grid does nothing; otherwise it accepts the row just as the
// button does.
void TCaptura::DBGrid1DblClick(QObject *sender)
{
    if (!CdsTmp->Active() || CdsTmp->IsEmpty()) return;
    BitBtnAceptarClick(sender);
    done(2);
    // exec() returns only after this handler has finished, so the flag is already set when
    // PrepareAndShowLookup tests it and it outweighs the result 2.
    AcceptedByDoubleClick = true;
}

// The typed text belonged to the previous column, so both boxes are emptied without starting a
// search.
void TCaptura::CmbCamposClick(QObject *)
{
    m_restoring = true;
    edtBusqueda->clear();
    m_restoring = false;
    edtValor->clear();
}

// Runs from eventFilter before the key reaches the box, so this is the text without the new
// character.
void TCaptura::edtBusquedaKeyPress(QObject *, QChar &)
{
    SearchText = edtBusqueda->text();
}

// Converts the text to the selected column's type and moves the grid to a matching row. On an
// integer column showing "12", typing "a" first saves "12", then "12a" fails to convert and "12"
// returns.
void TCaptura::edtBusquedaChange(QObject *)
{
    const QString text = edtBusqueda->text();
    // An emptied box leaves the grid on its current row.
    if (text.isEmpty() || !CdsTmp->Active()) return;
    vxl::TField *field = CdsTmp->FieldByName(CmbCampos->Codigo());
    QVariant key;
    try {
        key = vxl::convertValue(field->DataType(), text);
    } catch (const vxl::EConvertError &) {
        // Not a value of the column: the last good text comes back, the grid stays put.
        m_restoring = true;
        edtBusqueda->setText(SearchText);
        m_restoring = false;
        edtValor->clear();
        return;
    }
    // Partial and case-insensitive: on a text column "ca" can stop at "Caja".
    CdsTmp->Locate(field->FieldName(), key, vxl::loCaseInsensitive | vxl::loPartialKey);
}

// The value goes through the search box, whose textChanged runs the search. The old text is saved
// first, so a value that does not convert is undone just like a mistyped key.
void TCaptura::SpeedButton1Click(QObject *)
{
    SearchText = edtBusqueda->text();
    edtBusqueda->setText(edtValor->text());
}

namespace
{

// The session's values a lookup statement may name, bound by name; a statement that does not
// name one leaves it unused.
void bindSession(SClientDataSet &ds, const Session &session)
{
    using vxl::TFieldType;
    const Session::Tree &tree = session.tree();
    vxl::TParams &params = ds.Params();
    // Values left by the previous statement go first; the current ones are read from the session
    // again for each lookup, so a change of company takes effect at the next launch.
    params.Clear();
    const auto bind = [&params](TFieldType type, const char *name, const QVariant &value) {
        params.CreateParam(type, QString::fromLatin1(name), vxl::TParamType::ptInput)
            .setValue(value);
    };
    bind(TFieldType::ftSmallint, "CODEMPR", session.company());
    bind(TFieldType::ftSmallint, "CODARBO", tree.codArbo);
    bind(TFieldType::ftString, "IDEARBO", tree.ideArbo);
    bind(TFieldType::ftSmallint, "NUMNIVE", tree.numNive);
}

} // namespace

// Sets what PrepareAndShowLookup does not set itself: the opening mode, the initial text and the
// button whose LookUpValue is to be filled. These must be in place before the dialog is shown.
bool RunLookup(TVPField *button, const QString &startText)
{
    Captura->FBoAbrir = button->Tag == 0;
    Captura->FBusquedaInicial = vxl::trim(startText);
    CurrentLookupField = button;
    return PrepareAndShowLookup(button->RemoteServer, button->DataSet, button->SQL,
                                button->Variables, button->Destino, button->Valores,
                                button->Titulos, button->Titulo);
}

bool PrepareAndShowLookup(vxl::TCustomRemoteServer *connection, vxl::TDataSet *destination,
                          const vxl::TStringList &sql, const vxl::TStringList &variables,
                          const vxl::TStringList &destino, vxl::TStringList &result,
                          vxl::TStringList &titulos, const QString &titulo)
{
    TCaptura *c = Captura;
    AcceptedByDoubleClick = false;
    bool accepted = false;
    // The dialog still holds the lists of the previous lookup; an FValores left over would be
    // taken for this one's result.
    c->FVariables.clear();
    c->FValores.clear();
    c->FDestino.clear();
    for (const QString &line : variables.lines())
        c->FVariables.add(line);
    for (const QString &line : destino.lines())
        c->FDestino.add(line);
    c->FDataSet = destination;
    c->setWindowTitle(titulo);

    // Closes the data set on every way out, exceptions included. The result is already copied as
    // strings by then.
    struct CloseAtEnd {
        SClientDataSet *ds;
        ~CloseAtEnd() { ds->Close(); }
    } closeAtEnd{c->CdsTmp};
    c->CdsTmp->setRemoteServer(connection);
    c->CdsTmp->setCommandText(QString());
    c->CdsTmp->setCommandText(sql.lines().join(QStringLiteral("\r\n")));
    bindSession(*c->CdsTmp, c->session());
    c->VSDBQbe1->SetDataset(c->CdsTmp);
    CurrentTitles = &titulos;

    bool where = false;
    // Looks for WHERE in any line, whatever its case, to know how a further condition must be
    // joined. The statements of codeListSql and levelSql have one, so they continue with " AND
    // 1=0"; a plain select and from would get " WHERE 1=0".
    for (const QString &line : sql.lines())
        if (line.toUpper().contains(QLatin1String("WHERE"))) {
            where = true;
            break;
        }
    c->VSDBQbe1->Tag = where ? 1 : 0;

    // A blank short date format is replaced for the whole program, not just for this dialog.
    if (vxl::trim(vxl::shortDateFormat()).isEmpty())
        vxl::setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    c->VSDBQbe1->FormatoFecha = vxl::shortDateFormat();
    c->VSDBQbe1->Opciones |= TVSDBQbe::qoFormatoFecha;
    c->VSDBQbe1->Inicializar();

    // A condition that is never true gives the data set its columns without fetching rows, so
    // FormShow can fill the column list even when the user is to enter a query first.
    c->VSDBQbe1->Kquery(where ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    c->DBGrid1->setEnabled(true);

    const int modalResult = c->exec();
    accepted = modalResult == 1 || AcceptedByDoubleClick;
    // When nothing was collected, as after Cancelar, the caller's list keeps its earlier content.
    if (c->FValores.count() > 0) {
        result.clear();
        for (const QString &v : c->FValores.lines())
            result.add(v);
    }
    return accepted;
}

namespace DLLUFORM
{
void finalization()
{
    SearchText.clear();
}

// Ugnnorma's units are added before this one, which keeps the dialog's unit last in the list.
void registerUnit(ModuleUnits &units)
{
    Ugnnorma::registerUnits(units);
    units.add({QStringLiteral("DLLUFORM"),
               {},
               finalization,
               [](Session &session) { Application()->CreateForm(Captura, session); },
               [] {
                   delete Captura;
                   Captura = nullptr;
               }});
}

// Returns the statement one clause per item; PrepareAndShowLookup joins the items with line
// breaks. Both arguments become part of the SQL text unchanged, so they take column and table
// names, while the company arrives as a parameter.
QStringList codeListSql(const QString &columns, const QString &table)
{
    return {QStringLiteral("select ") + columns, QStringLiteral("from ") + table,
            QStringLiteral("where cod_empr = :CODEMPR")};
}

// Filtering gn_anive alone is enough because the join repeats the company, tree and depth columns
// besides cod_nive. Leaving one out could pair a level with names from another company or tree.
QStringList levelSql()
{
    return {QStringLiteral("select a.cod_nive, b.nom_nive, a.rmt_aniv"),
            QStringLiteral("from gn_anive a, gn_nivel b"),
            QStringLiteral("where a.cod_empr = :CODEMPR"),
            QStringLiteral("  and a.cod_arbo = :CODARBO"),
            QStringLiteral("  and a.ide_arbo = :IDEARBO"),
            QStringLiteral("  and a.num_nive = :NUMNIVE"),
            QStringLiteral("  and a.cod_empr = b.cod_empr"),
            QStringLiteral("  and a.cod_arbo = b.cod_arbo"),
            QStringLiteral("  and a.ide_arbo = b.ide_arbo"),
            QStringLiteral("  and a.num_nive = b.num_nive"),
            QStringLiteral("  and a.cod_nive = b.cod_nive")};
}
} // namespace DLLUFORM
