#pragma once
// Session: who the host logged in, where, for which company and with which parameters. The
// load export makes one from what the host hands over and gives it to the units it creates (the
// data module, the window, the report form, the lookup dialog), which read it instead of the
// suite's globals. The globals stay, since the suite's other programs read them: publish()
// writes them from the session once at load, and each setter below writes its own again when
// its value changes while loaded (another company, the user code the server gives).

#include "VorlixBaseExport.h"
#include "platform/remote/ServerRegistry.h"

#include <QStringList>
#include <QVariant>
#include <cstdint>

class VORLIXBASE_EXPORT Session
{
public:
    // The company's level tree as its imputation parameters name it (nm_paric); null values
    // where the company has none.
    struct Tree {
        QVariant codArbo;
        QString ideArbo;
        QVariant numNive;
        QString tipNive;
    };

    int32_t hostWindow = 0;
    // The login and where it connects.
    QString protocol, server, alias, user, password;
    // The company the host named, as it named it (a code the user may not open, or nothing).
    QString companyAsked;
    // What the parameter string carried: its entries, whether it carried any at all (a blank
    // one leaves the host's list as it was), and its AND condition for the program's query.
    QStringList params;
    bool paramsGiven = false;
    QString condition;
    // The client's version and date.
    QString version, clientDate;
    // The program's application server, by both of its identities.
    QString serverGUID, serverName, serverGUIDNet, serverNameNet, publicKeyToken;
    // What the host's session says of the user: type and password; and the company code it set.
    QString userType, userPassword, hostCompany;

    // The session a host described by writing the suite's globals itself (a host of the suite,
    // a test): the login, the user and the company it set.
    static Session fromGlobals();
    // Writes every global of the suite from this session: the load does it once.
    void publish() const;

    vxl::TConnectionParams connection() const;

    // The current company (the application object's Tag, gStCodiEmpr).
    int company() const { return m_company; }
    void setCompany(int company);
    // The suite user's code, as the server names it (gStCodiUsua).
    const QString &userCode() const { return m_userCode; }
    void setUserCode(const QString &code);
    // The program the window is (gStNombProg).
    const QString &program() const { return m_program; }
    void setProgram(const QString &name);
    // The current company's level tree, read with its imputation parameters.
    const Tree &tree() const { return m_tree; }
    void setTree(const Tree &tree) { m_tree = tree; }

private:
    int m_company = 0;
    QString m_userCode, m_program;
    Tree m_tree;
};
