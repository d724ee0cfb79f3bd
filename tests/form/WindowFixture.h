#pragma once
// The movement window over the demo database, created for each test on each engine, with the
// helpers the window tests share: focus, key presses as the keyboard sends them, company choice.
#include "appserver/VNmMovtoServer.h"
#include "data/DNmMovto.h"
#include "form/UNmMovto.h"
#include "tests/support/TestDb.h"
#include "tests/support/WindowSession.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <functional>

class Window : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        REQUIRE_ENGINE(GetParam());
        // As the module's load does: Qt's own texts in Spanish among them.
        Ugnnorma::initialization();
        VNmMovto::registerServer();
        db = std::make_unique<testdb::TestDatabase>(GetParam(), testdb::TestDatabase::Demo);
        // A row of type "O" for the page rules.
        db->exec("UPDATE nm_movto SET tip_apli = 'O' WHERE cod_empr = 1 AND des_deta = 'Ajuste "
                 "liquidación'");
        session = startSession(db->params());
        Application()->setExceptionSink([this](const QString &m) { messages << m; });
        Application()->setConfirmSink([this](const QString &q) {
            questions << q;
            return answer;
        });
        Application()->setAskSink([this](const QString &q, const QStringList &) {
            questions << q;
            return choice;
        });
        Application()->CreateForm(DtmNmMovto, session);
        Application()->CreateForm(FrmNmMovto, session);
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        form = FrmNmMovto;
        form->show();
        QApplication::setActiveWindow(form);
        m = DtmNmMovto;
    }
    void TearDown() override
    {
        answer = true;
        choice = 0;
        delete FrmNmMovto;
        delete DtmNmMovto;
        Application()->setExceptionSink(nullptr);
        Application()->setConfirmSink(nullptr);
        Application()->setAskSink(nullptr);
        Ugnnorma::finalization();
    }
    int sql(const QString &query) { return db->scalar(query).toInt(); }
    void focus(QWidget *w)
    {
        QApplication::setActiveWindow(form);
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(w->hasFocus()) << w->objectName().toStdString() << " focus is on "
                                   << (QApplication::focusWidget()
                                           ? QApplication::focusWidget()->objectName().toStdString()
                                           : "nothing");
    }
    // Key presses as the keyboard sends them, accented letters included.
    static void keys(QWidget *w, const QString &text)
    {
        for (const QChar c : text) {
            const QChar up = c.toUpper();
            const int key = up >= u'A' && up <= u'Z' ? Qt::Key_A + (up.unicode() - u'A')
                            : c >= u'0' && c <= u'9' ? Qt::Key_0 + (c.unicode() - u'0')
                            : c == u' '              ? Qt::Key_Space
                                                     : Qt::Key_unknown;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    void type(QWidget *w, const QString &text)
    {
        focus(w);
        keys(w, text);
    }
    // Runs f on the next modal window (a question, a dialog) as soon as it shows; f answers it.
    void onNextModal(std::function<void(QWidget *)> f)
    {
        auto *poll = new QTimer(form);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, form, [poll, f] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) return;
            poll->stop();
            poll->deleteLater();
            f(modal);
        });
        poll->start();
    }
    void chooseCompany(int code)
    {
        form->cmbEmpresa->setCurrentIndex(form->cmbEmpresa->findData(code));
        emit form->cmbEmpresa->activated(form->cmbEmpresa->currentIndex());
    }

    std::unique_ptr<testdb::TestDatabase> db;
    Session session;
    TFrmNmMovto *form = nullptr;
    TDtmNmMovto *m = nullptr;
    QStringList messages, questions;
    bool answer = true; // to a yes/no question
    int choice = 0;     // the answer's index, to any other question
};
