#include "engine/reglas_motor.h"

#include <QRegularExpression>

QDate fecha_version_ytdlp(QStringView version)
{
    static const QRegularExpression forma(
            QStringLiteral(R"(^(\d{4})\.(\d{2})\.(\d{2})(?:\.\d+)?$)"));
    const auto m = forma.match(version.trimmed().toString());
    if (!m.hasMatch())
        return {};
    return QDate(m.capturedView(1).toInt(), m.capturedView(2).toInt(), m.capturedView(3).toInt());
}
