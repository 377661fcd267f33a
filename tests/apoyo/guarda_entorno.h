#pragma once

// PATH and the working directory while a test runs.

#include <QByteArray>
#include <QString>

// While it lives, the programs in `programas`, when given, come first on PATH
// (with Path::solo, they are all there is: a missing yt-dlp), and `trabajo`,
// when given, is the working directory, where the engine writes its
// temporary files. Both are back as they were when it goes, however the test
// ended.
class GuardaEntorno
{
public:
    enum class Path { delante, solo };

    explicit GuardaEntorno(const QString &programas, const QString &trabajo = QString(),
                           Path path = Path::delante);
    ~GuardaEntorno();
    GuardaEntorno(const GuardaEntorno &) = delete;
    GuardaEntorno &operator=(const GuardaEntorno &) = delete;

    // False when the working directory could not be changed.
    bool valido() const { return en_trabajo; }

private:
    const bool habia_path;
    const QByteArray path_antes;
    const QString directorio_antes;
    bool en_trabajo = false;
};
