/*
 * Answers two remote look-ups, a user's data and the paths of programs, by writing results back
 * into the caller's argument list. CallServerMethod picks the handler, and both handlers find the
 * user through findUser. Lists of codes and paths travel as one text, which splitQuoted takes
 * apart and joinQuoted builds. Nothing is kept between calls, and the statements here only select.
 */
#include "servermethods.h"

#include "engine.h"
#include "sqltext.h"

#include "core/exceptions.h"

#include <QCoreApplication>

namespace ServerMethods {

// Walks the text once, with quoted telling whether a comma separates items or belongs to one.
// "A,1","B""C" gives two items, A,1 and B"C. Items are trimmed even when quoted, and an unclosed
// quote runs to the end of the text.
QStringList splitQuoted(const QString &text)
{
    QStringList items;
    // Without this, blank text would give one empty item instead of none.
    if (text.trimmed().isEmpty())
        return items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    // Skips the second quote of the pair, which would otherwise close the item.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            items.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no comma after it; a text ending in a comma therefore ends in an empty
    // item.
    items.append(current.trimmed());
    return items;
}

QString joinQuoted(const QStringList &items)
{
    QStringList quoted;
    // The item is a copy because replace changes it in place.
    for (QString item : items)
        quoted.append(QLatin1Char('"') + item.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'));
    return quoted.join(QLatin1Char(','));
}

}  // namespace ServerMethods

namespace {

struct User
{
    QString code;
    int company = 0;
    QString type;
};

// Leaves user untouched when no row matches. The code is compared trimmed and in upper case.
bool findUser(Engine &engine, const QString &code, User &user)
{
    const SqlStatement st = SqlText::bindNamed(
        engine, QStringLiteral("SELECT COD_USUA, COD_EMPR, TIP_USUA FROM GN_USUAR WHERE COD_USUA = :P_COD_USUA"),
        {{QStringLiteral("P_COD_USUA"), ftString, code.trimmed().toUpper()}});
    const SqlAnswer a = engine.read(st);
    if (a.rows.isEmpty())
        return false;
    const SRow &r = a.rows.first();
    user.code = r.value(0).toString().trimmed();
    user.company = r.value(1).toInt();
    user.type = r.value(2).toString().trimmed();
    return true;
}

// Grows the list with null values until index i exists, so a caller may leave out trailing output
// arguments. The reference holds only until the list next changes.
QVariant &slot(QVariantList &args, int i)
{
    while (args.size() <= i)
        args.append(QVariant());
    return args[i];
}

QString textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        return list.isEmpty() ? QString() : list.first().toString();
    }
    return v.toString();
}

void programPaths(Engine &engine, QVariantList &args)
{
    if (args.size() < 5)
        throw EServerError(QStringLiteral("BuscarPathProgramaArreglo takes five arguments"));
    const QStringList codes = ServerMethods::splitQuoted(textOf(args[0]));

    // user, blank, password, blank, company code and user type run together;
    // only the user and the type matter here, the password is no business of
    // this server (the database's login checked it)
    const QString identification = args[1].toString().trimmed();
    const qsizetype first = identification.indexOf(QLatin1Char(' '));
    const QString userCode = first < 0 ? identification : identification.left(first);
    // Searching from the end allows blanks inside the middle part. With fewer than two blanks last
    // equals first, and no company or type is taken.
    const qsizetype last = identification.lastIndexOf(QLatin1Char(' '));
    const QString companyAndType = last > first ? identification.mid(last + 1) : QString();
    QString type = args[2].toString().trimmed();
    if (type.isEmpty()) {
        // The type is what follows the leading digits: 12V gives V.
        qsizetype digits = 0;
        while (digits < companyAndType.size() && companyAndType.at(digits).isDigit())
            ++digits;
        type = companyAndType.mid(digits);
    }

    User user;
    if (!userCode.isEmpty() && findUser(engine, userCode, user)) {
        // The stored type wins over the one sent. For an unregistered user both arguments stay as
        // they came.
        type = user.type;
        args[2] = user.type;
        args[3] = user.code;
    }

    QStringList paths;
    for (const QString &code : codes) {
        const SqlStatement st = SqlText::bindNamed(
            engine,
            QStringLiteral(
                "SELECT PAT_PROG FROM GN_PROGR WHERE UPPER(COD_PROG) = :P_COD_PROG AND TIP_USUA = :P_TIP_USUA"),
            {{QStringLiteral("P_COD_PROG"), ftString, code.toUpper()}, {QStringLiteral("P_TIP_USUA"), ftString, type}});
        const SqlAnswer a = engine.read(st);
        // An unknown program still adds an empty entry, so that paths and codes keep the same
        // positions.
        paths.append(a.rows.isEmpty() ? QString() : a.rows.first().value(0).toString());
    }
    args[4] = QVariantList{ServerMethods::joinQuoted(paths)};
}

void userData(Engine &engine, QVariantList &args)
{
    if (args.isEmpty())
        throw EServerError(QStringLiteral("DatosUsuario takes the user's code"));
    const QString code = args[0].toString().trimmed();
    User user;
    if (code.isEmpty() || !findUser(engine, code, user))
        throw EServerError(QCoreApplication::translate("CNmPrdef", "User '%1' is not registered").arg(code));
    // Written only after the user is found, so a failed call leaves the arguments unchanged.
    slot(args, 1) = user.code;
    slot(args, 2) = QString::number(user.company);
    slot(args, 3) = user.type;
}

}  // namespace

void CallServerMethod(Engine &engine, const QString &method, QVariantList &args)
{
    const QString name = method.trimmed();
    if (name.compare(QLatin1String("BuscarPathProgramaArreglo"), Qt::CaseInsensitive) == 0)
        programPaths(engine, args);
    else if (name.compare(QLatin1String("DatosUsuario"), Qt::CaseInsensitive) == 0)
        userData(engine, args);
    else
        throw EServerError(QStringLiteral("Unknown server method '%1'").arg(method));
}
