/*
 * Shows the query's movements grouped by one or two chosen keys, as a tree with sums, and exports
 * or prints the same figures. refresh() is the centre: it computes m_groups for m_levels, fills
 * the tree and keeps the total line in m_line, which pendingNote() extends. Tree items carry an
 * index into m_groups, so tree and groups must be rebuilt together. Export and print start from
 * rows(), which turns m_groups into a dataset, and so write what was last computed.
 * installSummary() puts the panel beside the grid and refreshes it whenever it is shown.
 */
#include "UNmMovtoSummary.h"
#include "UNmMovto.h"

#include "host/ctl/Scexcelexport.h"
#include "host/ctl/Vdbqbe.h"
#include "data/DNmMovto.h"
#include "host/base/Ugnnorma.h"
#include "platform/report/PdfExport.h"
#include "platform/rtl/SysUtils.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

using MovementSummary::Group;
using MovementSummary::Key;

// Sums stay whole cents until they are shown, so adding them rounds nothing: 12345 is formatted as
// 123.45, and -50 takes the section after the semicolon as -0.50.
QString money(qint64 cents)
{
    return vxl::formatFloat(QStringLiteral("#,##0.00;-#,##0.00"), double(cents) / 100.0);
}

// A null key gets a visible label, so its group can be read and clicked like the others.
QString keyText(const QVariant &value)
{
    return vxl::isNullValue(value) ? QStringLiteral("(sin valor)") : value.toString();
}

// The groups for export and print, as a local client dataset holds them.
class SummaryRows : public vxl::TDataSet
{
public:
    using vxl::TDataSet::TDataSet;
    // Filled by rows() before it opens the dataset; the columns must match the fields added there,
    // in order and type.
    vxl::TDataPacket packet;

protected:
    vxl::TDataPacket fetchRows() override { return packet; }
};

// Writes debit, credit and difference side by side from `column`; called with 1, it fills columns
// 1 to 3 and leaves 0 to the group's name.
void fill(QTreeWidgetItem *item, const Group &g, int column)
{
    item->setText(column, money(g.debit));
    item->setText(column + 1, money(g.credit));
    item->setText(column + 2, money(g.difference()));
    for (int c = column; c < column + 3; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

// The listing of the groups: a title and the columns' captions on every page, a line a group
// (the total last), the page number at the foot. Screen units, as the report engine's.
vxl::report::ReportTemplate listingTemplate(const vxl::TDataSet &rows, const QString &conditions)
{
    using namespace vxl::report;
    ReportTemplate t;
    t.pageName = QStringLiteral("Page1");
    t.paperName = QStringLiteral("Letter");
    t.paperSize = 1;
    t.paperWidth = 215.9;
    t.paperHeight = 279.4;
    t.marginLeft = t.marginRight = t.marginTop = t.marginBottom = 10;
    // This name has to agree with the data band, the cells' expressions and the TfrxDBDataset in
    // withListing(), or the lines find no data.
    t.dataSets = {QStringLiteral("Resumen")};
    // Places an item at the top of its band; those that belong lower are moved with moveTop
    // afterwards, which keeps their height of 18.
    const auto memo = [](const QString &name, double x, double w, const QString &text,
                         bool bold, HAlign align) {
        ItemDef item;
        item.name = name;
        item.rect = QRectF(x, 0, w, 18);
        item.text = text;
        item.font.bold = bold;
        item.hAlign = align;
        item.wordWrap = false;
        return item;
    };
    BandDef header;
    header.name = QStringLiteral("PageHeader1");
    header.kind = BandKind::PageHeader;
    // Room for three lines: title at 0, conditions at 20, captions at 42, the last ending at 60.
    header.height = 62;
    ItemDef title = memo(QStringLiteral("Titulo"), 0, 560,
                         QStringLiteral("Resumen de movimientos contables"), true, HAlign::Left);
    title.font.pixelSize = 16;
    header.items.push_back(title);
    header.items.push_back(memo(QStringLiteral("Fecha"), 560, 180, QStringLiteral("[DATE]"),
                                false, HAlign::Right));
    ItemDef where = memo(QStringLiteral("Condiciones"), 0, 740, conditions, false, HAlign::Left);
    where.rect.moveTop(20);
    header.items.push_back(where);
    BandDef data;
    data.name = QStringLiteral("MasterData1");
    data.kind = BandKind::MasterData;
    data.dataSet = QStringLiteral("Resumen");
    data.height = 18;
    // The last three fields are the amounts, as rows() adds them; those before are keys.
    const int keys = rows.FieldCount() - 3;
    // Either way the line is 740 wide: 380 + 3 x 120 for one key, 2 x 190 + 3 x 120 for two. The
    // date and page number end at the same edge, 560 + 180.
    const double keyWidth = keys == 1 ? 380 : 190, amountWidth = 120;
    for (int i = 0; i < rows.FieldCount(); ++i) {
        const vxl::TField *f = rows.Fields(i);
        const bool amount = i >= keys;
        // With two keys, field 3 is the second amount and starts at 2 x 190 + 1 x 120 = 500.
        const double x = amount ? keys * keyWidth + (i - keys) * amountWidth : i * keyWidth;
        const double w = amount ? amountWidth : keyWidth;
        ItemDef caption = memo(QStringLiteral("Titulo%1").arg(i), x, w, f->DisplayLabel(), true,
                               amount ? HAlign::Right : HAlign::Left);
        caption.rect.moveTop(42);
        header.items.push_back(caption);
        data.items.push_back(memo(QStringLiteral("Valor%1").arg(i), x, w,
                                  QStringLiteral("[Resumen.\"%1\"]").arg(f->FieldName()), false,
                                  amount ? HAlign::Right : HAlign::Left));
    }
    BandDef footer;
    footer.name = QStringLiteral("PageFooter1");
    footer.kind = BandKind::PageFooter;
    footer.height = 20;
    footer.items.push_back(memo(QStringLiteral("Pagina"), 560, 180,
                                QStringLiteral("Página [PAGE#]"), false, HAlign::Right));
    t.bands = {header, data, footer};
    return t;
}

} // namespace

// The panel does not own ds or qbe, and either may be null: refresh() then leaves the panel empty,
// narrowTo() does nothing. The combos are filled before their signals are connected, so filling
// them computes nothing.
TFrmResumen::TFrmResumen(QWidget *parent, SClientDataSet *ds, TVSDBQbe *qbe)
    : QWidget(parent), m_ds(ds), m_qbe(qbe)
{
    setObjectName(QStringLiteral("FrmResumen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("<b>Resumen</b>"), this);
    layout->addWidget(title);
    auto *keys = new QHBoxLayout;
    m_first = new QComboBox(this);
    m_first->setObjectName(QStringLiteral("cmbAgrupar1"));
    m_second = new QComboBox(this);
    m_second->setObjectName(QStringLiteral("cmbAgrupar2"));
    // -1 means no second key; levels() tells it from a real one by its sign.
    m_second->addItem(QStringLiteral("(nada más)"), -1);
    for (Key k : MovementSummary::keys()) {
        m_first->addItem(MovementSummary::caption(k), int(k));
        m_second->addItem(MovementSummary::caption(k), int(k));
    }
    auto *by = new QLabel(QStringLiteral("&Por"), this);
    by->setBuddy(m_first);
    auto *then = new QLabel(QStringLiteral("&y"), this);
    then->setBuddy(m_second);
    keys->addWidget(by);
    keys->addWidget(m_first, 1);
    keys->addWidget(then);
    keys->addWidget(m_second, 1);
    layout->addLayout(keys);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("trvResumen"));
    m_tree->setHeaderLabels({QStringLiteral("Grupo"), QStringLiteral("Débitos"),
                             QStringLiteral("Créditos"), QStringLiteral("Diferencia")});
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->setToolTip(QStringLiteral("Doble clic: consultar solo los movimientos del grupo"));
    layout->addWidget(m_tree, 1);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lblTotalResumen"));
    m_total->setWordWrap(true);
    layout->addWidget(m_total);
    auto *buttons = new QHBoxLayout;
    auto *exportButton = new QPushButton(QStringLiteral("E&xportar..."), this);
    exportButton->setObjectName(QStringLiteral("btnExportarResumen"));
    auto *printButton = new QPushButton(QStringLiteral("&Imprimir..."), this);
    printButton->setObjectName(QStringLiteral("btnImprimirResumen"));
    auto *againButton = new QPushButton(QStringLiteral("&Actualizar"), this);
    againButton->setObjectName(QStringLiteral("btnActualizarResumen"));
    againButton->setToolTip(QStringLiteral("Calcular el resumen de nuevo con los movimientos de "
                                           "ahora"));
    connect(againButton, &QPushButton::clicked, this, [this] { guarded([this] { refresh(); }); });
    buttons->addWidget(againButton);
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(exportButton);
    connect(printButton, &QPushButton::clicked, this, [this] { guarded([this] { preview(); }); });
    layout->addLayout(buttons);

    // While the panel is hidden a change of key computes nothing; showing it refreshes and reads
    // the combos then.
    const auto again = [this] {
        if (isVisible()) refresh();
    };
    connect(m_first, qOverload<int>(&QComboBox::currentIndexChanged), this, again);
    connect(m_second, qOverload<int>(&QComboBox::currentIndexChanged), this, again);
    // Shown, it follows the query: read again once after the rows were (a new query, another
    // company, a refresh), however many times they were.
    // Every post and delete, whether or not the status line's totals are being counted then.
    if (m_ds)
        connect(m_ds, &vxl::TDataSet::recordChanged, this, [this] { markChanged(); });
    if (m_ds)
        connect(m_ds, &vxl::TDataSet::layoutReset, this, [this] {
            // m_pending folds several resets into one read, which the zero timer runs once control
            // is back in the event loop.
            if (!isVisible() || m_pending) return;
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                // Lowered before the read, so that a reset during it, or a failure in it, does not
                // block later ones.
                m_pending = false;
                if (isVisible()) guarded([this] { refresh(); });
            });
        });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { narrowTo(item); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Exportar el resumen"), QStringLiteral("resumen.xlsx"),
            QStringLiteral("Libro de Excel (*.xlsx);;Texto separado (*.csv)"));
        // The path is empty when the file dialog was cancelled.
        if (!path.isEmpty()) guarded([&] { exportTo(path); });
    });
}

TFrmResumen::~TFrmResumen() = default;

// Gives one or two keys, never the same one twice: nesting a key in itself would add nothing, so 2
// and 2 give just [2], as 2 and "(nada más)" do.
QVector<Key> TFrmResumen::levels() const
{
    QVector<Key> keys{Key(m_first->currentData().toInt())};
    const int second = m_second->currentData().toInt();
    if (second >= 0 && Key(second) != keys.first()) keys << Key(second);
    return keys;
}

void TFrmResumen::refresh()
{
    // Everything computed is dropped first, so a closed dataset or a failing computation leaves an
    // empty panel rather than old sums. This also deletes the tree's items, so pointers to them
    // end here.
    m_tree->clear();
    m_groups.clear();
    m_total->clear();
    m_line.clear();
    if (!m_ds || !m_ds->Active()) return;
    // Kept with the groups it produced: rows() and narrowTo() use this copy, as the combos can
    // change while the panel is hidden.
    m_levels = levels();
    m_groups = MovementSummary::compute(*m_ds, m_levels);
    QTreeWidgetItem *parent = nullptr;
    Group subtotal;
    // A parent's sums are complete only after its last child, so they are written when the next
    // parent begins and once more after the loop. With one level there is no parent and nothing is
    // written.
    const auto closeParent = [&] {
        if (parent) fill(parent, subtotal, 1);
    };
    for (int i = 0; i < m_groups.size(); ++i) {
        const Group &g = m_groups.at(i);
        if (m_levels.size() == 1) {
            auto *item = new QTreeWidgetItem(m_tree, {keyText(g.keys.value(0))});
            item->setData(0, Qt::UserRole, i);
            fill(item, g, 1);
            continue;
        }
        // Groups sharing a first key must come one after another; a key that returned later would
        // open a second parent. Debits of 100.00 and 50.00 under key 1 give its parent 150.00,
        // written when key 2 turns up.
        if (!parent || parent->data(0, Qt::UserRole + 1) != g.keys.value(0)) {
            closeParent();
            parent = new QTreeWidgetItem(m_tree, {keyText(g.keys.value(0))});
            // The first child's index serves the parent too: that group holds the first key they
            // share, which is all narrowTo() needs from it.
            parent->setData(0, Qt::UserRole, i);
            parent->setData(0, Qt::UserRole + 1, g.keys.value(0));
            subtotal = Group();
        }
        auto *item = new QTreeWidgetItem(parent, {keyText(g.keys.value(1))});
        item->setData(0, Qt::UserRole, i);
        fill(item, g, 1);
        subtotal.debit += g.debit;
        subtotal.credit += g.credit;
    }
    closeParent();
    const Group t = MovementSummary::total(m_groups);
    QString line = QStringLiteral("Total: débitos %1   créditos %2   diferencia %3")
                       .arg(money(t.debit), money(t.credit), money(t.difference()));
    // `other` has no column in the tree or in rows(), so this line is where it is reported.
    if (t.other != 0) line += QStringLiteral("   sin naturaleza %1").arg(money(t.other));
    m_line = line;
    // Cleared before the note is built, or fresh sums would be announced as outdated.
    m_changed = false;
    m_total->setText(line + pendingNote());
}

QString TFrmResumen::pendingNote() const
{
    // The server sums what it has: changes not applied yet are not among them.
    const int pending = m_ds && m_ds->Active() ? m_ds->ChangeCount() : 0;
    // Unapplied changes take precedence over the advice to press Actualizar, since computing again
    // would not include them.
    if (pending > 0)
        return pending == 1 ? QStringLiteral("\nNo incluye 1 cambio sin aplicar.")
                            : QStringLiteral("\nNo incluye %1 cambios sin aplicar.").arg(pending);
    if (m_changed)
        return QStringLiteral("\nHubo cambios después de calcularlo: pulse Actualizar.");
    return QString();
}

void TFrmResumen::markChanged()
{
    // Without a computed line there are no sums on show that could be outdated.
    if (m_line.isEmpty()) return;
    m_changed = true;
    m_total->setText(m_line + pendingNote());
    // The window applies right after a post: the line says then whether anything still waits.
    QTimer::singleShot(0, this, [this] {
        // Tested again because refresh() may have emptied m_line since the timer was set.
        if (!m_line.isEmpty()) m_total->setText(m_line + pendingNote());
    });
}

void TFrmResumen::narrowTo(QTreeWidgetItem *item)
{
    if (!item || !m_qbe) return;
    const int index = item->data(0, Qt::UserRole).toInt();
    if (index < 0 || index >= m_groups.size()) return;
    // A first-level item of a two-level tree stands for all its children, so only the first key is
    // passed on; a child, or an item of a one-level tree, narrows by every level.
    const bool whole = !item->parent() && m_levels.size() == 2;
    // The group is read straight from m_groups, which must not change meanwhile; a layout reset
    // raised by this call only queues a refresh.
    MovementSummary::narrow(*m_qbe, whole ? m_levels.mid(0, 1) : m_levels, m_groups.at(index));
    // This deletes `item` along with the tree, so it must not be used afterwards.
    refresh();
}

// Works from the groups last computed, without asking the server. Each column is declared twice,
// in the packet and as a field, and each row lists its values in that order: keys, debit, credit,
// difference.
std::unique_ptr<vxl::TDataSet> TFrmResumen::rows() const
{
    using vxl::TFieldType;
    auto ds = std::make_unique<SummaryRows>(nullptr, QStringLiteral("Resumen"));
    QStringList names;
    for (int i = 0; i < m_levels.size(); ++i) {
        const QString name = QStringLiteral("grupo%1").arg(i + 1);
        ds->packet.columns << vxl::TColumnDef{name, TFieldType::ftString, 40};
        ds->addField(name, TFieldType::ftString, 40)
            ->setDisplayLabel(MovementSummary::caption(m_levels.at(i)));
    }
    for (const char *name : {"debitos", "creditos", "diferencia"}) {
        ds->packet.columns << vxl::TColumnDef{QString::fromLatin1(name), TFieldType::ftFloat, 0};
        vxl::TField *f = ds->addField(QString::fromLatin1(name), TFieldType::ftFloat);
        f->setDisplayFormat(QStringLiteral("#,##0.00"));
    }
    ds->FieldByName(QStringLiteral("debitos"))->setDisplayLabel(QStringLiteral("Débitos"));
    ds->FieldByName(QStringLiteral("creditos"))->setDisplayLabel(QStringLiteral("Créditos"));
    ds->FieldByName(QStringLiteral("diferencia"))->setDisplayLabel(QStringLiteral("Diferencia"));
    const auto row = [&](const QStringList &keys, const Group &g) {
        QVector<QVariant> r;
        for (const QString &k : keys)
            r << k;
        // The columns hold units, not cents: 12345 goes in as 123.45.
        r << double(g.debit) / 100.0 << double(g.credit) / 100.0
          << double(g.difference()) / 100.0;
        ds->packet.rows << r;
    };
    for (const Group &g : m_groups) {
        QStringList keys;
        for (const QVariant &k : g.keys)
            keys << keyText(k);
        row(keys, g);
    }
    // Padded to the number of keys so the amounts stay under their columns: with two levels the
    // row is "Total", an empty text and three amounts.
    QStringList total{QStringLiteral("Total")};
    while (total.size() < m_levels.size())
        total << QString();
    row(total, MovementSummary::total(m_groups));
    // Opened last, because fetchRows() returns the packet as it stands.
    ds->Open();
    return ds;
}

int TFrmResumen::exportTo(const QString &path) const
{
    std::unique_ptr<vxl::TDataSet> ds = rows();
    QStringList fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        fields << ds->Fields(i)->FieldName();
    // The ending counts in any case, so "resumen.CSV" is CSV; any other name, even one without an
    // ending, is written as XLSX, which also carries the title and conditions.
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return Scexcelexport::exportCsv(ds.get(), fields, path);
    return Scexcelexport::exportXlsx(
        ds.get(), fields, path,
        {QStringLiteral("Resumen de movimientos contables"),
         {{QStringLiteral("Condiciones"),
           m_qbe ? m_qbe->describe().join(QStringLiteral("; ")) : QString()}}});
}

namespace
{

// Runs `use` on the listing of `rows`, which it reads.
void withListing(const vxl::TDataSet &rows, vxl::TDataSet *data, const QString &conditions,
                 const std::function<void(vxl::report::TfrxReport &)> &use)
{
    // Report and source last only for this call, so `use` must be done with them when it returns.
    // `rows` gives the columns and `data` the lines; both callers pass one dataset for the two.
    vxl::report::TfrxReport report(nullptr, QStringLiteral("frxResumen"));
    report.Title = QStringLiteral("Resumen de movimientos contables");
    report.setReportTemplate(listingTemplate(rows, conditions));
    vxl::report::TfrxDBDataset source(QStringLiteral("Resumen"), data);
    report.addDataSet(&source);
    use(report);
}

} // namespace

void TFrmResumen::preview() const
{
    std::unique_ptr<vxl::TDataSet> ds = rows();
    withListing(*ds, ds.get(), m_qbe ? m_qbe->describe().join(QStringLiteral("; ")) : QString(),
                [](vxl::report::TfrxReport &r) { r.ShowReport(); });
}

int TFrmResumen::printToPdf(const QString &path) const
{
    std::unique_ptr<vxl::TDataSet> ds = rows();
    int pages = 0;
    withListing(*ds, ds.get(), m_qbe ? m_qbe->describe().join(QStringLiteral("; ")) : QString(),
                [&](vxl::report::TfrxReport &r) {
                    vxl::report::TfrxPDFExport pdf;
                    pdf.Title = r.Title;
                    // The callback runs inside withListing(), so the count is set before it is
                    // returned below.
                    pages = pdf.exportTo(r, path);
                });
    return pages;
}

// The grid must already sit in its parent's layout, and the data module must exist, when this is
// called.
TFrmResumen *installSummary(TFrmNmMovto *form)
{
    QWidget *grid = form->PnlGrdFrm;
    QLayout *layout = grid->parentWidget()->layout();
    auto *split = new QSplitter(Qt::Horizontal, grid->parentWidget());
    split->setObjectName(QStringLiteral("splResumen"));
    // The splitter takes the grid's place before the grid moves into it; moved first, the grid
    // would have left the layout and there would be nothing to replace.
    layout->replaceWidget(grid, split);
    split->addWidget(grid);
    auto *summary = new TFrmResumen(split, DtmNmMovto->QryNmMovto, form->VSDBQbeFrm);
    split->addWidget(summary);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // Hidden explicitly, so that showing the window does not show it too; this agrees with the
    // action, which starts unchecked.
    summary->hide();
    form->Registro1->addSeparator();
    QAction *toggle = form->Registro1->addAction(QStringLiteral("Res&umen"));
    toggle->setObjectName(QStringLiteral("actResumen"));
    toggle->setCheckable(true);
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(toggle, &QAction::toggled, summary, [summary](bool on) {
        // Resets are ignored while the panel is hidden, so each showing reads the groups anew.
        summary->setVisible(on);
        if (on) guarded([summary] { summary->refresh(); });
    });
    return summary;
}
