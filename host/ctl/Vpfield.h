#pragma once
// The lookup button: its AssignSQL handler writes the lookup statement into SQL, and its OnClick
// handler hands the button to the lookup dialog, which copies the chosen row's Variables columns
// into the Destino fields of DataSet, line for line, and the taken values into Valores.

#include "VorlixCtlExport.h"
#include "platform/db/DataSet.h"
#include "platform/protocol/AppServer.h"
#include "platform/rtl/StringList.h"

#include <QPointer>
#include <QToolButton>
#include <functional>

class VORLIXCTL_EXPORT TVPField : public QToolButton
{
    Q_OBJECT
public:
    explicit TVPField(QWidget *parent = nullptr, const QString &name = QString());
    // Valores is the result list: the values taken from the chosen row, in Variables order.
    vxl::TStringList Variables, Valores, Destino, Titulos, SQL;
    QString Titulo;
    QString DataBaseName;
    QPointer<vxl::TDataSet> DataSet;
    // The connection the lookup statement runs on.
    vxl::TCustomRemoteServer *RemoteServer = nullptr;
    // 0: the dialog shows every row at once; anything else opens the query-by-example window
    // first.
    int Tag = 0;
    // A column of the lookup statement whose value, after acceptance, is the button's lookup
    // value.
    QString LookUpField;
    QString LookUpValue;
    std::function<void(QObject *)> AssignSQL;
    std::function<void(QObject *)> OnClick;
};
