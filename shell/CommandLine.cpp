/*
 * Turns the argument list into checked option values or one Spanish error text, and builds the
 * help. The constructor registers the option members with the Qt parser, parse fills it, and
 * callers then ask it for values with those same members as keys. The help is built from the
 * members alone, so it needs no parse first.
 */
#include "CommandLine.h"

#include <QRegularExpression>

CommandLine::CommandLine()
{
    // In Qt's default mode -demo would be read as the letters d, e, m and o; here it means --demo,
    // and -h and -v still work.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, database, protocol, server, service, alias, user, company,
                       params, screenshot, report, exportFile, importFile, decimal, module, init,
                       demo, registerServers, verifyAudit});
}

bool CommandLine::parse(const QStringList &arguments)
{
    if (parser.parse(arguments)) {
        // Switches take no value, so in --demo yes the word yes ends up here and is refused
        // instead of being ignored.
        if (!parser.positionalArguments().isEmpty()) {
            error = QStringLiteral("argumento no esperado: %1. Use vorlix --help.")
                        .arg(parser.positionalArguments().first());
            return false;
        }
        const QString exported = parser.value(exportFile);
        // An option not given reads as empty text, which would fail the ending test, hence isSet
        // first. With --export filas.CSV the check passes; with filas.txt it fails.
        if (parser.isSet(exportFile) &&
            !exported.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) &&
            !exported.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
            error = QStringLiteral("el archivo de --export debe terminar en .csv o en .xlsx: %1.")
                        .arg(exported);
            return false;
        }
        const QString mark = parser.value(decimal);
        if (parser.isSet(decimal) && mark != u"," && mark != u".") {
            error = QStringLiteral("--decimal es \",\" o \".\": %1.").arg(mark);
            return false;
        }
        return true;
    }
    // Qt's own texts are English: only the option it names is kept.
    if (!parser.unknownOptionNames().isEmpty()) {
        // Qt gives the name without dashes, so its length decides them: foo is shown as --foo even
        // when typed -foo.
        const QString name = parser.unknownOptionNames().first();
        error = QStringLiteral("opción desconocida: %1%2. Use vorlix --help.")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
        return false;
    }
    // Qt quotes the option as it was typed, so the captured text, such as --server, already has
    // its dashes.
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const auto m = quoted.match(parser.errorText());
    error = QStringLiteral("falta el valor de la opción %1. Use vorlix --help.")
                .arg(m.hasMatch() ? m.captured(1) : QString());
    return false;
}

QString CommandLine::helpText() const
{
    QString text = QStringLiteral("Uso: vorlix [opciones]\n"
                                  "Movimiento contable de nómina.\n\n"
                                  "Opciones:\n");
    // This order is the order of the help. An option registered in the constructor but absent here
    // would work without being listed.
    const QList<QCommandLineOption> all{help,       version, database,   protocol,       server,
                                        service,    alias,   user,       company,        params,
                                        screenshot, report,  exportFile, importFile,     decimal,
                                        module,     init,    demo,       registerServers, verifyAudit};
    QStringList heads;
    int width = 0;
    for (const QCommandLineOption &o : all) {
        QStringList names;
        for (const QString &n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString head = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) head += u' ' + o.valueName();
        heads << head;
        // The longest head, --screenshot ARCHIVO.png, has 24 characters, so room is 79 - 24 - 4 =
        // 51 and descriptions start after 28 columns.
        width = std::max(width, int(head.size()));
    }
    // Descriptions wrap at the width of a terminal, under their own column.
    const int room = std::max(30, 79 - width - 4);
    for (int i = 0; i < all.size(); ++i) {
        // The first empty line keeps last() valid for an empty description. A word longer than
        // room gets its own line, uncut.
        QStringList lines{QString()};
        for (const QString &word : all.at(i).description().split(u' ', Qt::SkipEmptyParts)) {
            if (!lines.last().isEmpty() && lines.last().size() + 1 + word.size() > room)
                lines << QString();
            lines.last() += (lines.last().isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        text += QStringLiteral("  %1  %2\n")
                    .arg(heads.at(i), -width)
                    .arg(lines.join(u'\n' + QString(width + 4, u' ')));
    }
    // Written by hand: the three tries must match kAttempts in main.cpp, and the options named
    // must match its scripted test.
    text += QStringLiteral(
        "\nVariables de entorno:\n"
        "  VORLIX_PASSWORD  Contraseña del usuario de PostgreSQL. Sin ella vorlix la pide en la\n"
        "                   terminal (o en una ventana) y, si no es válida, la pide otra vez, "
        "hasta\n"
        "                   tres veces; nunca se da en la línea de órdenes.\n"
        "  DISPLAY, WAYLAND_DISPLAY\n"
        "                   Sin ninguna de las dos, --screenshot, --report, --export e --import\n"
        "                   trabajan sin pantalla (plataforma offscreen de Qt), como en una\n"
        "                   tarea de cron.\n");
    return text;
}

// main.cpp repeats the version and date in the text it passes to VxlLoadDllW, so change both
// together.
QString CommandLine::versionText()
{
    return QStringLiteral("vorlix 1.0 (2026-12-23)\n");
}
