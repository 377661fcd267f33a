#include "download/reglas_descarga.h"
