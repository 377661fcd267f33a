#pragma once

// One save of a video's audio as an MP3 in a folder the user chose, from
// start to end: the temporary name reserved, the engine's download (which
// converts and tags), the move into the folder under a free name of its
// series, and the temporary files gone.

#include "motor/motor.h"
#include "reglas/resultado.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Guardado : public QObject
{
    Q_OBJECT

public:
    // Saves the audio of `url` into `folder` under a name made from `tit`
    // (nombre_archivo), through `motor`'s download. Nothing happens before
    // empezar(), called once its signals are connected. Deleting it cancels
    // the save: a download under way ends (its process and all it started,
    // waited for) and its files go; a move under way finishes on its own,
    // its file in place, and nothing else of the save is left: its name is
    // held until the move has ended, so that the next start clears what a
    // kill before then left.
    Guardado(std::shared_ptr<Motor> motor, QString url, std::optional<QString> tit, QString folder,
             QObject *parent = nullptr);
    ~Guardado() override;

    void empezar();
    // Whether deleting it still cancels it: the MP3 is not made yet (a made
    // one only goes into place, stage ProgresoDescarga::Etapa::moviendo).
    bool cancelable() const { return !moviendo; }

signals:
    // How far it has got: the download's own reports, then once the
    // "moviendo" stage.
    void progreso(const ProgresoDescarga &p);
    // The end, once: the MP3's final path, or why there is none, in Spanish
    // words to show as they stand (a move that failed keeps the MP3 in the
    // temporary folder and says where). On success, `nota` says what could
    // not be made of it (its cover, its tags), if anything.
    void terminado(const Resultado<QString> &fin, const QString &nota);

private:
    void descargado(bool bien, const QString &motivo);
    void movido(const Resultado<QString> &movida, const QString &nota);
    // Ends the save: its temporary files but `conservar` go, and its name.
    void acabar(const QString &conservar);

    std::shared_ptr<Motor> motor;
    const QString url;
    const std::optional<QString> tit;
    const QString folder;
    QString base; // the temporary base name, while it is held
    OperacionDescarga *operacion = nullptr;
    bool moviendo = false;
    QFuture<Resultado<QString>> mudanza; // the move into place, once it runs
};
