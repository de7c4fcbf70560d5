#include "modelpack/model_pack_reader.h"
