/*
 * Widget-free checks for the update dialog: whether a manifest version is offered, whether a file
 * name can be joined to a folder, and whether two MD5 digests match.
 */
#include "updaterules.h"

#include <QRegularExpression>

namespace updaterules {

bool offersVersion(const QString& current, const QString& latest) { return !latest.isEmpty() && latest != current; }

bool offersVersionAtStartup(const QString& current, const QString& latest)
{
    return offersVersion(current, latest) && !latest.contains(QLatin1String("test_"));
}

bool isPlainFileName(const QString& name)
{
    // ".." anywhere in the name is refused, so a name such as "a..b" fails too.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains('/') || name.contains('\\') || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool sameDigest(const QString& computed, const QString& expected)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    // Only computed is matched against the pattern, while expected is trimmed and compared
    // ignoring case. An empty computed digest, as returned for an unreadable file, therefore never
    // matches.
    return md5.match(computed).hasMatch() && computed.compare(expected.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace updaterules
