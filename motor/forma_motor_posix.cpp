#include "motor/motor_propio.h"

// On POSIX the own yt-dlp is the platform-independent release, run by the
// system's python3.
const FormaMotor &forma_motor()
{
    return forma_motor_posix();
}
