/*
 * Shows a dataset record's audit trail and the deleted rows of the dataset's table, and lets the
 * user ask for either to be restored. Rows come from the server as positional lists, entryOf turns
 * each into an Entry, and changesOf compares its before and after JSON column by column, with
 * labels and formats taken from the dataset's fields. Each top-level tree item stores the index of
 * its Entry in a parallel vector, so a tree and its vector must be cleared and filled together.
 * The dialog restores nothing itself: it emits a signal carrying the chosen Entry. The history
 * loads on construction, the deleted rows when their tab is first opened.
 */
#include "Vhistoria.h"
#include "Usclientdataset.h"

#include "platform/db/Field.h"
#include "platform/rtl/Unicode.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Reads a trail time from a QDateTime or a text; a text is taken as local time without any shift,
// and one that fits no format gives an invalid QDateTime.
QDateTime dateOf(const QVariant &value)
{
    // An instant (PostgreSQL's trail) is shown in the user's own time.
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().toLocalTime();
    // The engines write times as "2026-03-01 10:20:30.000" or "2026-03-01T10:20:30".
    QString text = value.toString().trimmed().replace(u'T', u' ');
    // The longest format goes first: the date-only one would accept any of these texts and lose
    // the time.
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        // The text is cut to the format's length, so extra digits or a zone suffix do not spoil
        // the match: "2026-03-01 10:20:30.123456" is read as "2026-03-01 10:20:30.123".
        const QDateTime dt =
            QDateTime::fromString(text.left(int(qstrlen(format))), QString::fromLatin1(format));
        if (dt.isValid()) return dt;
    }
    return QDateTime();
}

// How the dataset's field shows the value the trail holds; a column without a field as it is.
QString shown(const vxl::TDataSet *ds, const QString &column, const QJsonValue &json)
{
    if (json.isNull() || json.isUndefined()) return QString();
    vxl::TField *f = ds ? ds->FindField(column) : nullptr;
    if (!f) return json.isString() ? json.toString() : json.toVariant().toString();
    try {
        return f->textOf(TVHistoria::valueOf(f, json), true);
    } catch (const vxl::Exception &) {
        // A stored value that no longer converts to the field's type is shown raw, so one odd
        // value does not stop the whole list from loading.
        return json.toVariant().toString();
    }
}

// The heading the user knows from the dataset, or the bare column name when the dataset has no
// such field.
QString label(const vxl::TDataSet *ds, const QString &column)
{
    vxl::TField *f = ds ? ds->FindField(column) : nullptr;
    return f ? f->DisplayLabel() : column;
}

// Lists the columns found in either object: first in the dataset's field order, then those without
// a field, in key order. Field names are lowercased for the lookup, so a key with capitals misses
// the first pass and is added by the second.
QStringList columnsInOrder(const vxl::TDataSet *ds, const QJsonObject &a, const QJsonObject &b)
{
    QStringList columns;
    for (int i = 0; ds && i < ds->FieldCount(); ++i) {
        const QString name = ds->Fields(i)->FieldName().toLower();
        if (a.contains(name) || b.contains(name)) columns << name;
    }
    for (const QJsonObject &o : {a, b})
        for (const QString &key : o.keys())
            if (!columns.contains(key)) columns << key;
    return columns;
}

QTreeWidget *tree(const QStringList &titles, QWidget *parent)
{
    auto *t = new QTreeWidget(parent);
    t->setHeaderLabels(titles);
    t->setRootIsDecorated(true);
    t->setAlternatingRowColors(true);
    t->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

} // namespace

// Converts a trail value to the type of its field. Null and missing both become an invalid
// QVariant; dates pass through dateOf first because JSON can only hold them as text. A failed
// conversion may throw, which shown catches.
QVariant TVHistoria::valueOf(const vxl::TField *field, const QJsonValue &json)
{
    if (json.isNull() || json.isUndefined()) return QVariant();
    QVariant value = json.toVariant();
    if (field->DataType() == vxl::TFieldType::ftDateTime) value = dateOf(value);
    return vxl::convertValue(field->DataType(), value);
}

// Builds an Entry from a server row by position: 0 id, 1 time, 2 operation, 3 and 4 user, 5
// before, 6 after, 8 restored mark. A row that is too short yields empty values, since
// QVariantList::value tolerates a missing index.
TVHistoria::Entry TVHistoria::entryOf(const QVariantList &row)
{
    Entry e;
    e.id = row.value(0).toLongLong();
    e.kind = row.value(2).toString();
    const QDateTime when = dateOf(row.value(1));
    // A time that cannot be read is shown just as the server sent it.
    e.when = when.isValid() ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                            : row.value(1).toString();
    const QString op = row.value(2).toString();
    e.operation = op == u"A"   ? QStringLiteral("Adición")
                  : op == u"M" ? QStringLiteral("Modificación")
                  : op == u"B" ? QStringLiteral("Borrado")
                               : op;
    e.user = row.value(3).toString();
    // The second user column only stands in when the first is empty.
    if (e.user.isEmpty()) e.user = row.value(4).toString();
    if (e.user.isEmpty()) e.user = QStringLiteral("(sin usuario)");
    // Null, malformed or non-object JSON gives an empty object, which the rest of the code takes
    // as "no image on this side".
    const auto json = [](const QVariant &v) {
        return QJsonDocument::fromJson(vxl::jsonUtf8(v.toString())).object();
    };
    e.restored = !vxl::isNullValue(row.value(8));
    e.before = json(row.value(5));
    e.after = json(row.value(6));
    return e;
}

// With both images present, only the columns that differ are returned: {a:1, b:2} against {a:1,
// b:3} gives just b. With one image, as in an addition or a deletion, every column is listed and
// the other side stays blank.
QVector<TVHistoria::Change> TVHistoria::changesOf(const Entry &entry, const vxl::TDataSet *ds)
{
    const bool both = !entry.before.isEmpty() && !entry.after.isEmpty();
    QVector<Change> changes;
    for (const QString &column : columnsInOrder(ds, entry.before, entry.after)) {
        // Columns starting with act_ are left out even when they changed.
        if (column.startsWith(QLatin1String("act_"))) continue;
        // A key missing from an image reads as undefined, which differs from null, so such a
        // column is listed even though both sides show blank.
        const QJsonValue before = entry.before.value(column), after = entry.after.value(column);
        if (both && before == after) continue;
        changes.append({label(ds, column), shown(ds, column, before), shown(ds, column, after)});
    }
    return changes;
}

TVHistoria::TVHistoria(QWidget *parent, vxl::SDCOMConnection *server, vxl::TDataSet *ds,
                       int company)
    : QDialog(parent), m_server(server), m_ds(ds), m_company(company)
{
    setObjectName(QStringLiteral("TVHistoria"));
    setWindowTitle(QStringLiteral("Historial de cambios"));
    // Any other kind of dataset leaves m_table empty, and then neither list asks the server for
    // anything.
    if (auto *cds = qobject_cast<SClientDataSet *>(ds)) m_table = cds->SMainTable();
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    m_history =
        tree({QStringLiteral("Fecha"), QStringLiteral("Operación"), QStringLiteral("Usuario"),
              QStringLiteral("Antes"), QStringLiteral("Después")},
             tabs);
    auto *historyPage = new QWidget(tabs);
    auto *hl = new QVBoxLayout(historyPage);
    m_history->setParent(historyPage);
    hl->addWidget(m_history);
    m_restore = new QPushButton(QStringLiteral("Restaurar los valores &anteriores a este cambio"),
                                historyPage);
    m_restore->setObjectName(QStringLiteral("btnRestaurar"));
    m_restore->setEnabled(false);
    hl->addWidget(m_restore, 0, Qt::AlignLeft);
    tabs->addTab(historyPage, QStringLiteral("Este &registro"));

    auto *deletedPage = new QWidget(tabs);
    auto *dl = new QVBoxLayout(deletedPage);
    auto *searchLabel = new QLabel(QStringLiteral("&Buscar (cualquier valor):"), deletedPage);
    m_search = new QLineEdit(deletedPage);
    m_search->setObjectName(QStringLiteral("edtBuscar"));
    m_search->setClearButtonEnabled(true);
    searchLabel->setBuddy(m_search);
    m_deleted = tree(
        {QStringLiteral("Fecha"), QStringLiteral("Usuario"), QStringLiteral("Registro borrado")},
        deletedPage);
    dl->addWidget(searchLabel);
    dl->addWidget(m_search);
    dl->addWidget(m_deleted);
    m_undelete = new QPushButton(QStringLiteral("Restaurar el registro &borrado"), deletedPage);
    m_undelete->setObjectName(QStringLiteral("btnRestaurarBorrado"));
    m_undelete->setEnabled(false);
    dl->addWidget(m_undelete, 0, Qt::AlignLeft);
    tabs->addTab(deletedPage, QStringLiteral("Registros &borrados"));
    layout->addWidget(tabs);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    addVerifyButton(buttons);
    layout->addWidget(buttons);
    connect(m_search, &QLineEdit::textChanged, this, &TVHistoria::filterDeleted);
    // Index 1 is the deleted rows page, so this depends on the order of the addTab calls. The flag
    // keeps later visits from fetching again.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && !m_deletedLoaded) loadDeleted();
    });
    connect(m_history, &QTreeWidget::currentItemChanged, this, [this] {
        const Entry *e = selected(m_history, m_historyEntries);
        // Only a modification with a before image has values to go back to; additions and
        // deletions leave the button off.
        m_restore->setEnabled(e && e->kind == u"M" && !e->before.isEmpty());
    });
    connect(m_deleted, &QTreeWidget::currentItemChanged, this, [this] {
        const Entry *e = selected(m_deleted, m_deletedEntries);
        m_undelete->setEnabled(e && !e->restored);
    });
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (const Entry *e = selected(m_history, m_historyEntries)) emit restoreRequested(*e);
    });
    connect(m_undelete, &QPushButton::clicked, this, [this] {
        if (const Entry *e = selected(m_deleted, m_deletedEntries)) emit undeleteRequested(*e);
    });
    resize(760, 420);
    // Runs last because it needs m_table and the finished history tree.
    loadHistory();
}

// Finds the Entry behind the current item, or null if there is none. The pointer refers into the
// vector, so it holds only until that list is loaded again.
const TVHistoria::Entry *TVHistoria::selected(QTreeWidget *tree,
                                              const QVector<Entry> &entries) const
{
    QTreeWidgetItem *item = tree->currentItem();
    // A changed-field row carries no index of its own, so the search climbs to the entry it
    // belongs to.
    while (item && item->parent())
        item = item->parent();
    if (!item) return nullptr;
    bool ok = false;
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    // The "no changes" placeholder item has no stored index, so ok is false and it selects
    // nothing.
    return ok && index >= 0 && index < entries.size() ? &entries.at(index) : nullptr;
}

// Deleted rows are fetched again only if they were already loaded; otherwise the first visit to
// their tab brings them.
void TVHistoria::reload()
{
    loadHistory();
    if (m_deletedLoaded) loadDeleted();
}

// Asks the server for the trail of the dataset's current record. Names and values travel as two
// parallel lists, so both must be appended together. An inactive or empty dataset, or one without
// a main table, gives an empty list without a call.
QVariantList TVHistoria::historyRows(vxl::SDCOMConnection *server, vxl::TDataSet *ds, int company)
{
    auto *cds = qobject_cast<SClientDataSet *>(ds);
    if (!cds || !ds->Active() || ds->IsEmpty() || cds->SMainTable().isEmpty()) return {};
    QVariantList fields, values;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        vxl::TField *f = ds->Fields(i);
        // Only fkData fields are sent to describe the record; other kinds, such as calculated
        // ones, are skipped.
        if (f->FieldKind() != vxl::TFieldKind::fkData) continue;
        fields << f->FieldName();
        values << f->Value();
    }
    QVariantList args{cds->SMainTable(), company, fields, values};
    return server->call(QStringLiteral("HistoriaRegistro"), args).toList();
}

void TVHistoria::addVerifyButton(QDialogButtonBox *buttons)
{
    // A server that does not know the question answers no administrator.
    QVariantList none;
    bool admin = false;
    try {
        admin = m_server->call(QStringLiteral("EsAdministrador"), none).toBool();
    } catch (const vxl::Exception &) {
    }
    if (!admin) return;
    m_verify = buttons->addButton(QStringLiteral("&Verificar la cadena"),
                                  QDialogButtonBox::ActionRole);
    m_verify->setObjectName(QStringLiteral("btnVerificar"));
    m_verify->setToolTip(QStringLiteral("Comprueba que nadie cambió, borró, insertó ni reordenó "
                                        "filas de la auditoría de esta empresa"));
    connect(m_verify, &QPushButton::clicked, this, [this] {
        bool intact = false;
        const QString text = verifyChain(&intact);
        QMessageBox box(intact ? QMessageBox::Information : QMessageBox::Warning,
                        QStringLiteral("Cadena de auditoría"), text, QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        box.exec();
    });
}

// Joins the text of every check, one per line, and sets intact only if each has zero in position
// 1: results 0, 0, 3 give false. With no checks it reports intact, with a message that there are
// no rows. The intact pointer may be null.
QString TVHistoria::verifyChain(bool *intact)
{
    QVariantList args{m_company};
    QStringList lines;
    bool whole = true;
    for (const QVariant &check : m_server->call(QStringLiteral("VerificaAuditoria"), args).toList()) {
        const QVariantList c = check.toList();
        whole = whole && c.value(1).toInt() == 0;
        lines << c.value(7).toString();
    }
    if (lines.isEmpty()) lines << QStringLiteral("La auditoría de esta empresa no tiene filas.");
    if (intact) *intact = whole;
    return lines.join(u'\n');
}

void TVHistoria::loadHistory()
{
    m_history->clear();
    m_historyEntries.clear();
    if (!m_ds || !m_ds->Active() || m_ds->IsEmpty() || m_table.isEmpty()) return;
    const QVariantList rows = historyRows(m_server, m_ds, m_company);
    for (const QVariant &row : rows) {
        const Entry e = entryOf(row.toList());
        auto *item = new QTreeWidgetItem(m_history, {e.when, e.operation, e.user});
        // The size before the append is the index this entry is about to take; setting it after
        // the append would point one too far.
        item->setData(0, Qt::UserRole, int(m_historyEntries.size()));
        m_historyEntries << e;
        // The two blank texts skip the operation and user columns, so the values fall under
        // "Antes" and "Después".
        for (const Change &c : changesOf(e, m_ds))
            new QTreeWidgetItem(item, {c.field, QString(), QString(), c.before, c.after});
        item->setExpanded(true);
    }
    if (rows.isEmpty())
        new QTreeWidgetItem(m_history,
                            {QStringLiteral("No hay cambios registrados de este registro.")});
}

void TVHistoria::loadDeleted()
{
    // Must be set before the closing filterDeleted call, which does nothing while the flag is
    // false.
    m_deletedLoaded = true;
    m_deleted->clear();
    m_deletedEntries.clear();
    if (m_table.isEmpty()) return;
    QVariantList args{m_table, m_company};
    for (const QVariant &row : m_server->call(QStringLiteral("RegistrosBorrados"), args).toList()) {
        const Entry e = entryOf(row.toList());
        QStringList values;
        // Blank values are dropped, so the line holds only what the deleted row really contained,
        // as "label: value" pairs.
        for (const Change &c : changesOf(e, m_ds))
            if (!c.before.isEmpty()) values << c.field + QStringLiteral(": ") + c.before;
        QString text = values.join(QStringLiteral("; "));
        if (e.restored) text.prepend(QStringLiteral("(restaurado) "));
        auto *item = new QTreeWidgetItem(m_deleted, {e.when, e.user, text});
        item->setData(0, Qt::UserRole, int(m_deletedEntries.size()));
        m_deletedEntries << e;
        item->setToolTip(2, values.join(u'\n'));
    }
    // Applies the text already in the search box to the new items, which would otherwise all
    // appear after a reload.
    filterDeleted(m_search->text());
}

// Hides the rows that lack any of the typed words. Case, word order and column do not matter, so
// "2026 ana" finds a row with 2026 in its date and Ana in its values. An empty search has no words
// and shows every row.
void TVHistoria::filterDeleted(const QString &text)
{
    if (!m_deletedLoaded) return;
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < m_deleted->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_deleted->topLevelItem(i);
        const QString all = item->text(0) + u' ' + item->text(1) + u' ' + item->text(2);
        bool match = true;
        for (const QString &w : words)
            match = match && all.contains(w, Qt::CaseInsensitive);
        item->setHidden(!match);
    }
}
