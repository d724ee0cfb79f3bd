/*
 * Builds the lookup button and passes any exception from its OnClick handler to
 * vxl::handleControlError, so none escapes into Qt's event loop.
 */
#include "Vpfield.h"

#include "platform/dbctrls/DBCtrls.h"

TVPField::TVPField(QWidget *parent, const QString &name) : QToolButton(parent)
{
    setObjectName(name);
    setText(QStringLiteral("?"));
    connect(this, &QToolButton::clicked, this, [this] {
        try {
            if (OnClick) OnClick(this);
        } catch (...) {
            vxl::handleControlError();
        }
    });
}
