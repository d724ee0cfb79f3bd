/*
 * Stores the conditions of the window's query by example under a name, through calls on the
 * window's connection, and lists, runs, shares and deletes them. Nothing is cached: the menu, the
 * query window's callback and the delete dialog each call list() again when they open or ask.
 * Running an entry replaces the conditions in the query window and executes them there. Errors
 * travel as exceptions up to the guarded() wrapper of the menu handler or callback that started
 * the work.
 */
#include "UNmMovtoQueries.h"
#include "UNmMovto.h"

#include "host/base/Ugnnorma.h"

#include <QInputDialog>
#include <QMenu>

QString TSavedQueries::Entry::shown() const
{
    // The suffix is for display only: a shared "Ventas" shows as "Ventas (de la empresa)", while
    // running uses conditions and deleting uses id.
    return shared ? QStringLiteral("%1 (de la empresa)").arg(name) : name;
}

// The form is the QObject parent and so deletes this object. Its Registro1 and VSDBQbeFrm must
// exist before construction, as both are used here.
TSavedQueries::TSavedQueries(TFrmNmMovto *form) : QObject(form), m_form(form)
{
    m_menu = form->Registro1->addMenu(QStringLiteral("Consultas &guardadas"));
    m_menu->setObjectName(QStringLiteral("mnuConsultasGuardadas"));
    connect(m_menu, &QMenu::aboutToShow, this, [this] { guarded([this] { fillMenu(); }); });
    form->VSDBQbeFrm->setSavedQueries([this] {
        QVector<TVSDBQbe::SavedQuery> saved;
        // If list() throws, nothing has been appended yet, so the query window gets an empty list.
        guarded([&] {
            for (const Entry &e : list())
                saved.append({e.shown(), e.conditions});
        });
        return saved;
    });
}

QVector<TSavedQueries::Entry> TSavedQueries::list() const
{
    QVariantList args{m_form->session().company()};
    QVector<Entry> entries;
    for (const QVariant &v : m_form->DCOMCnction->call(QStringLiteral("ConsultasGuardadas"), args)
                                 .toList()) {
        // Columns are read by position and column 3 is not used. QVariantList::value() gives an
        // invalid variant past the end, so a short row yields 0, an empty text or false.
        const QVariantList q = v.toList();
        entries.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toBool(),
                        q.value(4).toString()});
    }
    return entries;
}

qlonglong TSavedQueries::save(const QString &name, bool shared)
{
    QVariantList args{m_form->session().company(), name, m_form->VSDBQbeFrm->conditionsText(), shared};
    return m_form->DCOMCnction->call(QStringLiteral("GuardaConsulta"), args).toLongLong();
}

void TSavedQueries::run(const Entry &entry)
{
    TVSDBQbe *qbe = m_form->VSDBQbeFrm;
    // Copied before the replacement, so that a query that fails to run can give way to the user's
    // earlier conditions.
    const QList<TVSDBQbe::Condition> before = qbe->conditions();
    qbe->setConditionsText(entry.conditions);
    try {
        qbe->Ejecutar();
    } catch (...) {
        // Emptied first, or the earlier conditions would be added to those of the failed query.
        // The rethrow lets the caller's guarded() see the error.
        qbe->setConditionsText(QString::fromUtf8("[]"));
        for (const TVSDBQbe::Condition &c : before)
            qbe->addCondition(c.field, c.op, c.value);
        throw;
    }
}

bool TSavedQueries::remove(qlonglong id)
{
    QVariantList args{id};
    return m_form->DCOMCnction->call(QStringLiteral("BorraConsulta"), args).toBool();
}

bool TSavedQueries::administrator() const
{
    QVariantList none;
    return m_form->DCOMCnction->call(QStringLiteral("EsAdministrador"), none).toBool();
}

void TSavedQueries::fillMenu()
{
    m_menu->clear();
    const QVector<Entry> entries = list();
    for (const Entry &e : entries) {
        QAction *a = m_menu->addAction(e.shown());
        // The entry is captured by value because entries ends with this method, long before the
        // user clicks.
        connect(a, &QAction::triggered, this, [this, e] { guarded([&] { run(e); }); });
    }
    if (entries.isEmpty()) m_menu->addAction(QStringLiteral("(ninguna)"))->setEnabled(false);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("&Guardar la consulta actual...")),
            &QAction::triggered, this, [this] { guarded([this] { askAndSave(false); }); });
    if (administrator())
        connect(m_menu->addAction(QStringLiteral("&Compartir la consulta actual con la "
                                                 "empresa...")),
                &QAction::triggered, this, [this] { guarded([this] { askAndSave(true); }); });
    QAction *remove = m_menu->addAction(QStringLiteral("&Borrar una consulta guardada..."));
    remove->setEnabled(!entries.isEmpty());
    connect(remove, &QAction::triggered, this, [this] { guarded([this] { askAndRemove(); }); });
}

void TSavedQueries::askAndSave(bool shared)
{
    bool ok = false;
    const QString name = QInputDialog::getText(
        m_form, QStringLiteral("Guardar la consulta"),
        shared ? QStringLiteral("Nombre de la consulta para toda la empresa:")
               : QStringLiteral("Nombre de la consulta:"),
        QLineEdit::Normal, QString(), &ok);
    if (ok) save(name, shared);
}

void TSavedQueries::askAndRemove()
{
    const QVector<Entry> entries = list();
    QStringList names;
    for (const Entry &e : entries)
        names << e.shown();
    bool ok = false;
    const QString chosen = QInputDialog::getItem(m_form, QStringLiteral("Borrar una consulta"),
                                                 QStringLiteral("Consulta:"), names, 0, false, &ok);
    // names and entries run in parallel, so position 1 in one is position 1 in the other.
    const int index = names.indexOf(chosen);
    if (!ok || index < 0) return;
    if (!remove(entries.at(index).id))
        throw vxl::Exception(QStringLiteral("La consulta \"%1\" no es suya: solo un administrador "
                                            "borra las de la empresa.")
                                 .arg(entries.at(index).name));
}
