// Texts cross to each database and back code unit for code unit, through the provider and the
// resolver the module uses, or they are refused before anything is sent.
#include "MovementFixture.h"
#include "platform/rtl/Unicode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace vxl;

namespace
{

struct TextCase {
    const char *name;
    std::u16string text;
};

// Code unit for code unit (QString::fromUtf16 would take a leading U+FEFF for a byte order mark).
QString qs(const std::u16string &s)
{
    return QString(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
}

// The code units of a text, for a failure that shows what came back.
std::string units(const QString &s)
{
    std::string out;
    for (const QChar c : s)
        out += QString::asprintf("%04X ", c.unicode()).toStdString();
    return out;
}

const TextCase kKept[] = {
    {"leading byte order mark", u"\uFEFFabc"},
    {"two leading byte order marks", u"\uFEFF\uFEFFx"},
    {"reversed byte order mark first", u"\uFFFEy"},
    {"reversed byte order mark alone", u"\uFFFE"},
    {"byte order mark inside", u"a\uFEFFb"},
    {"the other noncharacter", u"\uFFFFz"},
    {"byte order mark last", u"fin\uFEFF"},
    {"surrogate pair", u"\U0001F600 y \U00010078"},
    {"accented Spanish", u"Año niño: acción, pingüino, ÁÉÍÓÚ Ñ ¿¡"},
    {"empty", u""},
};

// Half of a surrogate pair is no character: no database can keep it.
const TextCase kRefused[] = {
    {"lone high surrogate", u"a\xD800"
                            u"b"},
    {"lone low surrogate", u"\xDC00"},
    {"high surrogate at the end", u"x\xD83D"},
    {"low before high", u"\xDE00\xD83D"},
};

class Text : public ConnectedMovementFixture
{
protected:
    // The text as the database holds it, in UTF-8, read by the database itself.
    QString storedHex(int nit)
    {
        const QString hex = db->isPostgres()
                                ? QStringLiteral("encode(convert_to(des_deta, 'UTF8'), 'hex')")
                                : QStringLiteral("lower(hex(des_deta))");
        return db
            ->scalar(
                QStringLiteral("SELECT %1 FROM nm_movto WHERE nit_terc = %2").arg(hex).arg(nit))
            .toString();
    }

    // Rows by tax number, read through the provider whole or a row at a time.
    std::unique_ptr<SClientDataSet> readBack(int packetRecords)
    {
        auto ds = MovementFixture::movements(&connection);
        ds->setCommandText(QStringLiteral("SELECT * FROM NM_MOVTO ORDER BY nit_terc"));
        ds->setPacketRecords(packetRecords);
        ds->Open();
        return ds;
    }
};

TEST_P(Text, EveryTextIsWrittenReadAndMatchedExactlyAsItWasTyped)
{
    if (!db->isPostgres()) db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    auto ds = MovementFixture::movements(&connection);
    ds->Open();
    int nit = 0;
    for (const TextCase &c : kKept) {
        ds->Append();
        ds->FieldByName("cod_empr")->setAsInteger(1);
        ds->FieldByName("cod_cuen")->setAsString("510506");
        ds->FieldByName("nit_terc")->setAsFloat(++nit);
        ds->FieldByName("val_tran")->setAsFloat(10);
        ds->FieldByName("des_deta")->setValue(qs(c.text));
        ds->Post();
    }
    ASSERT_EQ(ds->ApplyUpdates(0), 0);
    ASSERT_EQ(count("1 = 1"), int(std::size(kKept)));

    nit = 0;
    for (const TextCase &c : kKept)
        EXPECT_EQ(storedHex(++nit), QString::fromLatin1(qs(c.text).toUtf8().toHex())) << c.name;

    // Whole and a row at a time (on SQLite the first row of a read comes another way than the
    // rest; on PostgreSQL a read in packets is a statement of its own).
    for (const int packet : {-1, 1}) {
        auto back = readBack(packet);
        back->First();
        for (const TextCase &c : kKept) {
            ASSERT_FALSE(back->Eof()) << c.name;
            const QString got = back->FieldByName("des_deta")->AsString();
            EXPECT_EQ(got, qs(c.text)) << c.name << " packet " << packet << ": " << units(got);
            back->Next();
        }
        EXPECT_TRUE(back->Eof());
    }

    // Each text as a query's parameter finds its own row and no other.
    nit = 0;
    for (const TextCase &c : kKept) {
        ++nit;
        for (const int packet : {-1, 1}) {
            SClientDataSet q(nullptr, QStringLiteral("QryTexto"));
            q.setRemoteServer(&connection);
            q.setProviderName(QStringLiteral("DtsPNmMovto"));
            q.setCommandText(
                QStringLiteral("SELECT nit_terc, des_deta FROM nm_movto WHERE des_deta = :texto"));
            q.Params().CreateParam(TFieldType::ftString, QStringLiteral("texto"),
                                   TParamType::ptInput);
            q.ParamByName("texto").setAsString(qs(c.text));
            q.setPacketRecords(packet);
            q.Open();
            ASSERT_FALSE(q.IsEmpty()) << c.name << " packet " << packet;
            EXPECT_EQ(q.FieldByName("nit_terc")->AsInteger(), nit) << c.name;
            EXPECT_EQ(q.FieldByName("des_deta")->AsString(), qs(c.text)) << c.name;
            q.Next();
            EXPECT_TRUE(q.Eof()) << c.name << " packet " << packet;
        }
    }

    // An update finds each row by its text as read (the text is one of the "where" fields).
    auto edit = readBack(-1);
    edit->First();
    for (const TextCase &c : kKept) {
        edit->Edit();
        edit->FieldByName("val_tran")->setAsFloat(20);
        edit->FieldByName("des_deta")->setValue(qs(c.text) + u'!');
        edit->Post();
        edit->Next();
    }
    ASSERT_EQ(edit->ApplyUpdates(0), 0);
    nit = 0;
    for (const TextCase &c : kKept)
        EXPECT_EQ(storedHex(++nit), QString::fromLatin1((qs(c.text) + u'!').toUtf8().toHex()))
            << c.name;
    EXPECT_EQ(count("val_tran = 20"), int(std::size(kKept)));

    // The trail holds each text as written, and the history walks from the row to its insert.
    auto now = readBack(-1);
    now->First();
    for (const TextCase &c : kKept) {
        QVariantList fields, values;
        for (int i = 0; i < now->FieldCount(); ++i) {
            fields << now->Fields(i)->FieldName();
            values << now->Fields(i)->Value();
        }
        QVariantList args{QStringLiteral("NM_MOVTO"), 1, fields, values};
        const QVariantList history =
            connection.appServer()->callMethod(QStringLiteral("HistoriaRegistro"), args).toList();
        ASSERT_EQ(history.size(), 2) << c.name;
        const auto detail = [](const QVariant &json) {
            return QJsonDocument::fromJson(jsonUtf8(json.toString()))
                .object()
                .value(QStringLiteral("des_deta"))
                .toString();
        };
        EXPECT_EQ(detail(history[0].toList().value(6)), qs(c.text) + u'!') << c.name;
        EXPECT_EQ(detail(history[0].toList().value(5)), qs(c.text)) << c.name;
        EXPECT_EQ(detail(history[1].toList().value(6)), qs(c.text)) << c.name;
        now->Next();
    }
}

TEST_P(Text, HalfASurrogatePairIsRefusedBeforeAnythingIsSentNamingWhereItWas)
{
    auto ds = MovementFixture::movements(&connection);
    ds->FieldByName("des_deta")->setDisplayLabel(QStringLiteral("Detalle"));
    ds->Open();
    ds->Append();
    ds->FieldByName("cod_empr")->setAsInteger(1);
    ds->FieldByName("cod_cuen")->setAsString("510506");
    ds->FieldByName("des_deta")->setValue(QStringLiteral("bueno"));
    for (const TextCase &c : kRefused) {
        // Typed or pasted into a field: refused there, and the field keeps its value.
        try {
            ds->FieldByName("des_deta")->setValue(qs(c.text));
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("El valor del campo 'Detalle' contiene un carácter incompleto "
                                     "(medio par sustituto UTF-16), que no se puede guardar."))
                << c.name;
        }
        EXPECT_EQ(ds->FieldByName("des_deta")->AsString(), QStringLiteral("bueno"));
    }
    ds->Cancel();

    // A change log made by another client goes no further than the server.
    IAppServer *server = connection.appServer();
    for (const TextCase &c : kRefused) {
        TDelta delta;
        delta.tableName = QStringLiteral("NM_MOVTO");
        delta.fields = {{QStringLiteral("cod_empr"), TFieldType::ftSmallint},
                        {QStringLiteral("cod_cuen"), TFieldType::ftString},
                        {QStringLiteral("des_deta"), TFieldType::ftString}};
        TDeltaEntry insert;
        insert.current = {1, QStringLiteral("510506"), qs(c.text)};
        delta.entries = {insert};
        try {
            server->applyUpdates(QStringLiteral("DtsPNmMovto"), delta);
            ADD_FAILURE() << "applied " << c.name;
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("La columna 'des_deta' lleva un carácter incompleto (medio "
                                     "par sustituto UTF-16), que la base de datos no puede "
                                     "guardar ni buscar; no se envió. Corrija el texto."))
                << c.name;
        }
    }
    EXPECT_EQ(count("1 = 1"), 0);

    // A query's parameter, on every way a query is read.
    for (const int packet : {-1, 1}) {
        SClientDataSet q(nullptr, QStringLiteral("QryTexto"));
        q.setRemoteServer(&connection);
        q.setProviderName(QStringLiteral("DtsPNmMovto"));
        q.setCommandText(QStringLiteral("SELECT * FROM nm_movto WHERE des_deta = :texto"));
        q.Params().CreateParam(TFieldType::ftString, QStringLiteral("texto"), TParamType::ptInput);
        q.ParamByName("texto").setAsString(qs(kRefused[0].text));
        q.setPacketRecords(packet);
        try {
            q.Open();
            ADD_FAILURE() << "a query ran with half a pair, packet " << packet;
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("El parámetro 'texto' lleva un carácter incompleto (medio par "
                               "sustituto UTF-16)")))
                << e.message().toStdString();
        }
    }
}

TEST_P(Text, ACommandTextWithHalfASurrogatePairIsNotRun)
{
    SClientDataSet q(nullptr, QStringLiteral("QryTexto"));
    q.setRemoteServer(&connection);
    q.setProviderName(QStringLiteral("DtsPNmMovto"));
    q.setCommandText(QStringLiteral("SELECT * FROM nm_movto WHERE des_deta = '") +
                     qs(kRefused[1].text) + u'\'');
    try {
        q.Open();
        ADD_FAILURE() << "the text ran";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("El texto de la consulta de DtsPNmMovto lleva un carácter "
                                 "incompleto (medio par sustituto UTF-16), que la base de datos no "
                                 "puede guardar ni buscar; no se envió. Corrija el texto."));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Text, ::testing::ValuesIn(testdb::engines()),
                         testdb::EngineName());

} // namespace
