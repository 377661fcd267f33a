/*
 * Defines the interface's virtual destructor out of line, with the default body.
 */
#include "engine/motor.h"

Motor::~Motor() = default;
