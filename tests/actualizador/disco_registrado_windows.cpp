// On Windows nothing is recorded (disco_registrado.h): a program cannot
// stand in for the system's own calls there, and the case that reads them
// back skips.

#include "disco_registrado.h"

bool se_registran_sucesos()
{
    return false;
}

void grabar_sucesos(bool)
{
}

std::vector<Suceso> sucesos_grabados()
{
    return {};
}
