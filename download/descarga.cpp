#include "app/zedozirazovevaz.h"

void ZedozIrazoVevaz::descargar(const QString &, const std::optional<QString> &, const QString &) {}
void ZedozIrazoVevaz::hilo_descarga(QPointer<ZedozIrazoVevaz>, FabricaMotor, QString,
                                    std::optional<QString>, QString)
{
}
