/*
 * Defines abrir_selector with an empty body: calling it does nothing.
 */
#include "app/zedozirazovevaz.h"

void ZedozIrazoVevaz::abrir_selector(const QString &, const std::optional<QString> &) {}
