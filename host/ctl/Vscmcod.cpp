/*
 * Stores each code as the item data of the combo entry that shows its name. Codigos and Items both
 * walk the entries in order, so position i in one belongs to position i in the other.
 */
#include "Vscmcod.h"

#include "platform/dbctrls/DBCtrls.h"

TVsCmbCodigo::TVsCmbCodigo(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        try {
            if (OnClick) OnClick(this);
        } catch (...) {
            vxl::handleControlError();
        }
    });
}

void TVsCmbCodigo::Clear()
{
    clear();
}

void TVsCmbCodigo::Add(const QString &codigo, const QString &item)
{
    addItem(item, codigo);
}

QStringList TVsCmbCodigo::Codigos() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemData(i).toString();
    return out;
}

QStringList TVsCmbCodigo::Items() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

QString TVsCmbCodigo::Codigo() const
{
    // Qt reports index -1 when nothing is selected.
    return currentIndex() < 0 ? QString() : itemData(currentIndex()).toString();
}
