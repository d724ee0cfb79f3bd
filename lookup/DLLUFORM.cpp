#include "DLLUFORM.h"

TCaptura *Captura = nullptr;

TCaptura::TCaptura(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Captura"));
    setWindowTitle(QStringLiteral("Captura"));
    setModal(true);
}
