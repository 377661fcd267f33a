#include "motor/motor_propio.h"

// On Windows the own yt-dlp is its unpacked x64 build, run directly: a
// Windows machine has no Python.
const FormaMotor &forma_motor()
{
    return forma_motor_windows();
}
