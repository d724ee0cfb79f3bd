#pragma once
// The lookup button: runs the query its AssignSQL handler writes and copies the chosen row's
// Variables columns into the Destino fields of DataSet.

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/StringList.h"

#include <QPointer>
#include <QToolButton>
#include <functional>

class VORLIXCTL_EXPORT TVPField : public QToolButton
{
    Q_OBJECT
public:
    explicit TVPField(QWidget *parent = nullptr, const QString &name = QString());
    vxl::TStringList Variables, Valores, Destino, Titulos, SQL;
    QString Titulo;
    QString DataBaseName;
    QPointer<vxl::TDataSet> DataSet;
    std::function<void(QObject *)> AssignSQL;
    std::function<void(QObject *)> OnClick;
};
